using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using KorvuEngine;

namespace KorvuTests
{
    // Enumerators the engine's coroutine tests step. Each writes what it reaches into Steps, so a
    // test reads the order in which the engine resumed them.
    public static class CoroutineProbe
    {
        public static List<string> Steps = new List<string>();

        public static void Clear()
        {
            Steps.Clear();
        }

        public static string Joined()
        {
            return string.Join(" ", Steps.ToArray());
        }

        // Yields what the test passed in (null, an instruction, a coroutine, an operation, any
        // object), then finishes.
        public static IEnumerator YieldOnce(string name, object yielded)
        {
            Steps.Add(name + ":start");
            yield return yielded;
            Steps.Add(name + ":end");
        }

        public static IEnumerator YieldTwice(string name, object first, object second)
        {
            Steps.Add(name + ":start");
            yield return first;
            Steps.Add(name + ":middle");
            yield return second;
            Steps.Add(name + ":end");
        }

        public static IEnumerator EndsAtOnce(string name)
        {
            Steps.Add(name + ":only");
            yield break;
        }

        public static IEnumerator Seconds(string name, float seconds)
        {
            return YieldOnce(name, new WaitForSeconds(seconds));
        }

        public static IEnumerator FixedStep(string name)
        {
            return YieldOnce(name, new WaitForFixedUpdate());
        }

        public static IEnumerator EndOfFrame(string name)
        {
            return YieldOnce(name, new WaitForEndOfFrame());
        }

        // Throws from its second step.
        public static IEnumerator ThrowsLater(string name)
        {
            Steps.Add(name + ":start");
            yield return null;
            Fail(name);
            Steps.Add(name + ":unreachable");
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Fail(string name)
        {
            throw new InvalidOperationException("coroutine " + name + " failed");
        }

        public static IEnumerator CurrentThrows()
        {
            return new ThrowingCurrent();
        }

        public static IEnumerator NotAnEnumerator()
        {
            return null;
        }

        // An enumerator whose Current getter throws.
        private sealed class ThrowingCurrent : IEnumerator
        {
            public bool MoveNext()
            {
                Steps.Add("current:movenext");
                return true;
            }

            public object Current
            {
                [MethodImpl(MethodImplOptions.NoInlining)]
                get { throw new NotSupportedException("no current"); }
            }

            public void Reset()
            {
            }
        }

        // Lets the finalisers of dropped coroutine handles run now.
        public static void CollectGarbage()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        public static AsyncOperation NewOperation()
        {
            return new AsyncOperation();
        }
    }
}
