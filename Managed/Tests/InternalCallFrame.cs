using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Text;

namespace KorvuTests
{
    // What KorvuEngine.dll declares as internal calls, read by reflection, for the frame's checks
    // against the table the engine registers.
    public static class InternalCallFrame
    {
        private const BindingFlags kAll = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static |
                                          BindingFlags.Instance | BindingFlags.DeclaredOnly;

        private static IEnumerable<MethodBase> InternalCallMethods()
        {
            Assembly engine = typeof(KorvuEngine.Object).Assembly;
            foreach (Type type in engine.GetTypes())
            {
                foreach (MethodInfo method in type.GetMethods(kAll))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        yield return method;
                foreach (ConstructorInfo constructor in type.GetConstructors(kAll))
                    if ((constructor.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        yield return constructor;
            }
        }

        // How a value crosses the frame; the same words as the engine's table.
        private static string Kind(Type type)
        {
            string prefix = "";
            if (type.IsByRef)
            {
                prefix = "&";
                type = type.GetElementType();
            }
            if (type == typeof(void))
                return "void";
            if (type.IsEnum)
                return prefix + "i32";
            switch (Type.GetTypeCode(type))
            {
                case TypeCode.Boolean: return prefix + "bool";
                case TypeCode.Byte: return prefix + "u8";
                case TypeCode.SByte: return prefix + "i8";
                case TypeCode.Int16: return prefix + "i16";
                case TypeCode.UInt16: return prefix + "u16";
                case TypeCode.Char: return prefix + "u16";
                case TypeCode.Int32: return prefix + "i32";
                case TypeCode.UInt32: return prefix + "u32";
                case TypeCode.Int64: return prefix + "i64";
                case TypeCode.UInt64: return prefix + "u64";
                case TypeCode.Single: return prefix + "f32";
                case TypeCode.Double: return prefix + "f64";
                case TypeCode.String: return prefix + "string";
            }
            if (type == typeof(IntPtr))
                return prefix + "ptr";
            if (type.IsValueType)
                return prefix + "struct:" + type.Name;
            return prefix + "object";
        }

        // One line per internal call: "Namespace.Class::member|static or instance|result|kinds", the
        // kinds in native order (an instance call's own object first).
        public static string[] DeclaredInternalCalls()
        {
            List<string> lines = new List<string>();
            foreach (MethodBase method in InternalCallMethods())
            {
                StringBuilder kinds = new StringBuilder();
                if (!method.IsStatic)
                    kinds.Append(method.DeclaringType.IsValueType ? "&struct:" + method.DeclaringType.Name : "object");
                foreach (ParameterInfo parameter in method.GetParameters())
                {
                    if (kinds.Length > 0)
                        kinds.Append(',');
                    kinds.Append(Kind(parameter.ParameterType));
                }
                MethodInfo info = method as MethodInfo;
                string result = info != null ? Kind(info.ReturnType) : "void";
                lines.Add(method.DeclaringType.FullName + "::" + method.Name + "|" +
                          (method.IsStatic ? "static" : "instance") + "|" + result + "|" + kinds);
            }
            return lines.ToArray();
        }

        // Application.isEditor's body only answers false: what remains is the frame's own cost. The two
        // loops differ only in the call, so their ratio is the frame's cost against a managed call's.
        public static int TrivialInternalCallLoop(int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += KorvuEngine.Application.isEditor ? 1 : 0;
            return sum;
        }

        public static int TrivialManagedCallLoop(int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += ManagedTrivial() ? 1 : 0;
            return sum;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static bool ManagedTrivial()
        {
            return false;
        }
    }
}
