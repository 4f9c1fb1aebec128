using System;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    // The generator's memory budget for one material: how much of its intermediate work it keeps.
    public enum ProceduralCacheSize { Tiny = 0, Medium = 1, Heavy = 2, NoLimit = 3 }

    // How many processors the procedural texture generator may use.
    public enum ProceduralProcessorUsage { One = 1, Half = 2, All = 3 }

    // One input of a procedural material as scripts see it; made by the engine without its
    // constructor and filled field by field.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ProceduralPropertyDescription
    {
        public string name;
        public int type;
        public bool hasRange;
        public float minimum;
        public float maximum;
        public float step;
        public string[] enumOptions;
    }

    public partial class ProceduralMaterial
    {
        public void SetProceduralVector(string inputName, Vector4 inputVector) { INTERNAL_CALL_SetProceduralVector(this, inputName, ref inputVector); }
        public void SetProceduralColor(string inputName, Color inputColor) { INTERNAL_CALL_SetProceduralColor(this, inputName, ref inputColor); }
    }
}
