using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using KorvuEngine;

namespace KorvuTests
{
    // Methods the engine calls by name with at most one argument; each records what it received.
    public class CallProbe
    {
        public static List<string> Calls = new List<string>();

        public static void Clear()
        {
            Calls.Clear();
        }

        public static string Joined()
        {
            return string.Join(" ", Calls.ToArray());
        }

        public static CallProbe Create()
        {
            return new CallProbe();
        }

        public static object Box(string kind, double value)
        {
            switch (kind)
            {
                case "int": return (int)value;
                case "float": return (float)value;
                case "double": return value;
                case "bool": return value != 0;
                case "long": return (long)value;
                case "vector": return new Vector3((float)value, 0, 0);
                default: return ((int)value).ToString();
            }
        }

        // Formatting floating-point numbers needs a native library this runtime does not ship.
        private static string Hundredths(double value)
        {
            return ((long)Math.Round(value * 100)).ToString() + "/100";
        }

        public void NoArguments() { Calls.Add("none"); }
        public void TakesInt(int value) { Calls.Add("int:" + value); }
        public void TakesFloat(float value) { Calls.Add("float:" + Hundredths(value)); }
        public void TakesDouble(double value) { Calls.Add("double:" + Hundredths(value)); }
        public void TakesBool(bool value) { Calls.Add("bool:" + value); }
        public void TakesString(string value) { Calls.Add("string:" + value); }
        public void TakesObject(object value) { Calls.Add("object:" + value); }
        public void TakesVector(Vector3 value) { Calls.Add("vector:" + Hundredths(value.x)); }
        public void TakesProbe(CallProbe value) { Calls.Add("probe:" + (value != null)); }
        public void TakesTwo(int a, int b) { Calls.Add("two"); }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public void Throws()
        {
            Calls.Add("throws");
            throw new InvalidOperationException("called and failed");
        }

        public IEnumerator Counts(int count)
        {
            for (int i = 0; i < count; i++)
            {
                Calls.Add("count:" + i);
                yield return null;
            }
        }
    }
}
