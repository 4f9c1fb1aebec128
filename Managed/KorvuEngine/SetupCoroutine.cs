using System;
using System.Globalization;
using System.Reflection;

namespace KorvuEngine
{
    // Calls a script method by name with one argument (or none) when the engine cannot pass the
    // argument directly, for example a float to a method that takes an int.
    public static class SetupCoroutine
    {
        private const BindingFlags kInstance = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly;
        private const BindingFlags kStatic = BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly;

        // Calls the instance method `name` of behaviour; variable null calls it without arguments.
        public static object InvokeMember(object behaviour, string name, object variable)
        {
            if (behaviour == null)
                throw new ArgumentNullException("behaviour");
            return Invoke(behaviour.GetType(), kInstance, behaviour, name, variable);
        }

        // Calls the static method `name` of klass; variable null calls it without arguments.
        public static object InvokeStatic(Type klass, string name, object variable)
        {
            if (klass == null)
                throw new ArgumentNullException("klass");
            return Invoke(klass, kStatic, null, name, variable);
        }

        private static object Invoke(Type type, BindingFlags flags, object target, string name, object variable)
        {
            if (name == null)
                throw new ArgumentNullException("name");

            MethodInfo method;
            object[] arguments = FindMethod(type, flags, name, variable, out method);
            if (method == null)
                throw new MissingMethodException(type.FullName, name);
            if (arguments == null)
            {
                string what = variable == null ? "without an argument" : "with an argument of type " + variable.GetType().Name;
                throw new ArgumentException(string.Format("{0}.{1} can not be called {2}.", type.FullName, name, what));
            }

            // An exception of the called method arrives wrapped in a TargetInvocationException; the
            // engine's exception report shows the wrapped one (StackTraceUtility).
            return method.Invoke(target, arguments);
        }

        // Finds the method, walking from the type to its bases (a class's methods hide those of its
        // bases with the same name), and the arguments to call it with. Without a variable a method
        // without parameters is preferred, else one whose parameter takes null; with one, a parameter
        // of the variable's type is preferred, else one the variable converts to. A result of null
        // with a method found means the argument fits none of that name's methods.
        private static object[] FindMethod(Type type, BindingFlags flags, string name, object variable, out MethodInfo found)
        {
            found = null;
            for (Type t = type; t != null; t = t.BaseType)
            {
                MethodInfo best = null;
                object[] bestArguments = null;
                int bestRank = int.MaxValue;
                foreach (MethodInfo method in t.GetMethods(flags))
                {
                    if (method.Name != name || method.ContainsGenericParameters)
                        continue;
                    ParameterInfo[] parameters = method.GetParameters();
                    if (parameters.Length > 1)
                        continue;
                    if (found == null)
                        found = method;

                    int rank;
                    object[] arguments = Arguments(parameters, variable, out rank);
                    if (arguments != null && rank < bestRank)
                    {
                        best = method;
                        bestArguments = arguments;
                        bestRank = rank;
                    }
                }
                if (best != null)
                {
                    found = best;
                    return bestArguments;
                }
                if (found != null)
                    return null;
            }
            return null;
        }

        // The arguments for a method with these parameters (at most one), or null when the variable
        // does not fit; rank 0 is an exact fit, 1 a fit after conversion.
        private static object[] Arguments(ParameterInfo[] parameters, object variable, out int rank)
        {
            rank = 0;
            if (parameters.Length == 0)
                return variable == null ? new object[0] : null;

            Type parameterType = parameters[0].ParameterType;
            rank = 1;
            if (variable == null)
            {
                bool takesNull = !parameterType.IsValueType || Nullable.GetUnderlyingType(parameterType) != null;
                return takesNull ? new object[] { null } : null;
            }
            if (parameterType.IsInstanceOfType(variable))
            {
                rank = 0;
                return new object[] { variable };
            }
            object converted;
            return TryConvertPrimitive(variable, parameterType, out converted) ? new object[] { converted } : null;
        }

        // Numbers convert between the primitive types (and enums); floating-point values going to an
        // integral type are truncated toward zero. Strings and other objects do not convert.
        private static bool TryConvertPrimitive(object value, Type target, out object converted)
        {
            converted = null;
            Type source = value.GetType();
            if (!(source.IsPrimitive || source.IsEnum) || !(target.IsPrimitive || target.IsEnum))
                return false;
            if (source == typeof(IntPtr) || source == typeof(UIntPtr) || target == typeof(IntPtr) || target == typeof(UIntPtr))
                return false;

            Type targetCore = target.IsEnum ? Enum.GetUnderlyingType(target) : target;
            object number = value;
            if ((source == typeof(float) || source == typeof(double)) && IsIntegral(targetCore))
                number = Math.Truncate(Convert.ToDouble(value, CultureInfo.InvariantCulture));
            try
            {
                object core = Convert.ChangeType(number, targetCore, CultureInfo.InvariantCulture);
                converted = target.IsEnum ? Enum.ToObject(target, core) : core;
                return true;
            }
            catch (InvalidCastException)
            {
                return false;
            }
            catch (OverflowException)
            {
                return false;
            }
        }

        private static bool IsIntegral(Type type)
        {
            return type == typeof(sbyte) || type == typeof(byte) || type == typeof(short) || type == typeof(ushort) ||
                   type == typeof(int) || type == typeof(uint) || type == typeof(long) || type == typeof(ulong) ||
                   type == typeof(char);
        }
    }
}
