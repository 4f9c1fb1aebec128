using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    // The scripts' random generator: one per process, seeded with the start-up time.
    public sealed partial class Random
    {
        // An integer from min to max, max excluded.
        public static int Range(int min, int max)
        {
            return RandomRangeInt(min, max);
        }

        public static Vector2 insideUnitCircle
        {
            get
            {
                Vector2 point;
                GetRandomUnitCircle(out point);
                return point;
            }
        }

    }
}
