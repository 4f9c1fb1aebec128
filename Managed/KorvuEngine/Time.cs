using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    public sealed partial class Time
    {
        private Time()
        {
        }

    }
}
