using System;
using System.Collections.Generic;
using KorvuEngine;

// Scripts whose serialized fields the engine's script-field tests check: one script per field kind,
// the access and attribute variants, base classes, nesting nine levels deep, arrays and lists.
namespace KorvuTests
{
#pragma warning disable 169, 414, 649 // fields only the engine reads and writes

    public enum ByteEnum : byte { A = 1, B = 2, C = 200 }
    public enum IntEnum { X = 5, Y = 1000 }
    public enum ShortEnum : short { P = 3 }

    [Serializable]
    public class Inner
    {
        public int a = 1;
        public string b = "x";
    }

    // A serializable class outside the engine's reach: no [Serializable].
    public class NotSerializable
    {
        public int hidden = 1;
    }

    [Serializable]
    public struct ScriptStruct
    {
        public int value;
    }

    // --- One field per kind ---------------------------------------------------------------------
    public class ZooInt : MonoBehaviour { public int value = 0x01020304; }
    public class ZooFloat : MonoBehaviour { public float value = 1.5f; }
    public class ZooDouble : MonoBehaviour { public double value = 2.25; }
    public class ZooBool : MonoBehaviour { public bool value = true; }
    public class ZooByte : MonoBehaviour { public byte value = 0xAB; }
    public class ZooByteEnum : MonoBehaviour { public ByteEnum value = ByteEnum.C; }
    public class ZooIntEnum : MonoBehaviour { public IntEnum value = IntEnum.Y; }
    public class ZooString : MonoBehaviour { public string value = "h\u00e9llo"; }
    public class ZooNullString : MonoBehaviour { public string value; }
    public class ZooVector2 : MonoBehaviour { public Vector2 value = new Vector2(1f, 2f); }
    public class ZooVector3 : MonoBehaviour { public Vector3 value = new Vector3(1f, 2f, 3f); }
    public class ZooVector4 : MonoBehaviour { public Vector4 value = new Vector4(1f, 2f, 3f, 4f); }
    public class ZooRect : MonoBehaviour { public Rect value = new Rect(1f, 2f, 3f, 4f); }
    public class ZooQuaternion : MonoBehaviour { public Quaternion value = new Quaternion(1f, 2f, 3f, 4f); }
    public class ZooColor : MonoBehaviour { public Color value = new Color(0.5f, 0.25f, 1f, 2f); }
    public class ZooColor32 : MonoBehaviour { public Color32 value = new Color32(1, 2, 3, 4); }
    public class ZooLayerMask : MonoBehaviour { public LayerMask value = 0x10203; }
    public class ZooMatrix : MonoBehaviour
    {
        public Matrix4x4 value;
        public ZooMatrix() { value.m01 = 1f; value.m10 = 2f; value.m23 = 3f; }
    }
    public class ZooReference : MonoBehaviour { public Mesh value; }
    public class ZooScriptReference : MonoBehaviour { public ZooInt value; }
    public class ZooNested : MonoBehaviour { public Inner value = new Inner(); }
    public class ZooCurve : MonoBehaviour
    {
        public AnimationCurve value = new AnimationCurve(new Keyframe(0f, 1f, 0f, 2f), new Keyframe(2f, 3f, 0.5f, 0f));
        public ZooCurve() { value.postWrapMode = WrapMode.Loop; }

        // The keys and wrap modes as the script sees them.
        public static string Describe(ZooCurve script)
        {
            if (script.value == null)
                return "null";
            string text = (int)script.value.preWrapMode + " " + (int)script.value.postWrapMode;
            foreach (Keyframe key in script.value.keys)
                text += " (" + key.time + " " + key.value + " " + key.inTangent + " " + key.outTangent + ")";
            return text;
        }
    }
    public class ZooIntArray : MonoBehaviour { public int[] value = { 1, 2, 3 }; }
    public class ZooFloatArray : MonoBehaviour { public float[] value = { 0.5f }; }
    public class ZooByteArray : MonoBehaviour { public byte[] value = { 1, 2, 3, 4, 5 }; }
    public class ZooBoolArray : MonoBehaviour { public bool[] value = { true, false, true }; }
    public class ZooStringArray : MonoBehaviour { public string[] value = { "ab", null, "cde" }; }
    public class ZooColor32Array : MonoBehaviour { public Color32[] value = { new Color32(1, 2, 3, 4) }; }
    public class ZooEnumArray : MonoBehaviour { public ByteEnum[] value = { ByteEnum.A, ByteEnum.C }; }
    public class ZooNestedArray : MonoBehaviour { public Inner[] value = { new Inner(), null }; }
    public class ZooReferenceArray : MonoBehaviour { public Mesh[] value = new Mesh[2]; }
    public class ZooIntList : MonoBehaviour { public List<int> value = new List<int> { 7, 8 }; }
    public class ZooStringList : MonoBehaviour { public List<string> value = new List<string> { "q" }; }
    public class ZooNestedList : MonoBehaviour { public List<Inner> value = new List<Inner> { new Inner() }; }

    // Every field here is left out.
    public class ZooNotSerialized : MonoBehaviour
    {
        public double[] doubles = { 1.0 };
        public List<double> doubleList = new List<double> { 1.0 };
        public int[][] jagged = { new int[] { 1 } };
        public int[,] square = new int[1, 1];
        public List<int>[] arrayOfLists = { new List<int>() };
        public List<List<int>> listOfLists = new List<List<int>>();
        public Dictionary<int, int> dictionary = new Dictionary<int, int>();
        public char c = 'c';
        public sbyte sb = 1;
        public short s = 1;
        public ushort us = 1;
        public uint ui = 1;
        public long l = 1;
        public ulong ul = 1;
        public object o = null;
        public ScriptStruct st;
        public NotSerializable notSerializable = new NotSerializable();
        public System.Version corlibSerializable = new System.Version(1, 2);
        public AnimationCurve[] curves = { new AnimationCurve() };
    }

    // --- Access and attributes ------------------------------------------------------------------
    public class ZooAccess : MonoBehaviour
    {
        public int pub = 1;
        private int priv = 2;
        [SerializeField] private int privSerialized = 3;
        protected int prot = 4;
        [SerializeField] protected int protSerialized = 5;
        internal int inter = 6;
        [SerializeField] internal int interSerialized = 7;
        protected internal int protInter = 8;
        private protected int privProt = 18;
        [NonSerialized] public int nonSerialized = 9;
        [NonSerialized, SerializeField] private int nonSerializedButField = 10;
        [HideInInspector] public int hidden = 11;
        public static int stat = 12;
        [SerializeField] private static int statSerialized = 13;
        public const int constant = 14;
        public readonly int readOnly = 15;
        [SerializeField] private readonly int readOnlySerialized = 16;
        public int last = 17;
    }

    [SerializePrivateVariables]
    public class ZooPrivateAll : MonoBehaviour
    {
        private int a = 1;
        protected int b = 2;
        internal int c = 3;
        public int d = 4;
        [NonSerialized] private int e = 5;
    }

    public class ZooBase : MonoBehaviour
    {
        public int baseField = 1;
        private int basePrivate = 2;
    }

    [SerializePrivateVariables]
    public class ZooDerived : ZooBase
    {
        public int derivedField = 3;
        private int derivedPrivate = 4;
    }

    public class ZooShortEnum : MonoBehaviour
    {
        public ShortEnum value = ShortEnum.P;
        public ShortEnum[] values = { ShortEnum.P };
        public int after = 9;
    }

    [Serializable]
    public class SelfRef
    {
        public int v = 1;
        public SelfRef next;
        public int after = 2;
    }

    public class ZooSelf : MonoBehaviour { public SelfRef value; }

    // --- Nine levels of nesting -----------------------------------------------------------------
    [Serializable] public class Level1 { public int v1 = 1; public Level2 child; public int after1 = 10; }
    [Serializable] public class Level2 { public int v2 = 2; public Level3 child; public int after2 = 20; }
    [Serializable] public class Level3 { public int v3 = 3; public Level4 child; public int after3 = 30; }
    [Serializable] public class Level4 { public int v4 = 4; public Level5 child; public int after4 = 40; }
    [Serializable] public class Level5 { public int v5 = 5; public Level6 child; public int after5 = 50; }
    [Serializable] public class Level6 { public int v6 = 6; public Level7 child; public int after6 = 60; }
    [Serializable] public class Level7 { public int v7 = 7; public Level8[] children = { null }; public Level8 child; public int after7 = 70; }
    [Serializable] public class Level8 { public int v8 = 8; public Level9[] children; public Level9 child; public int after8 = 80; }
    [Serializable] public class Level9 { public int v9 = 9; }

    public class ZooDeep : MonoBehaviour { public Level1 value; public int last = 100; }

    // A constructor that throws: the created instance is used as it is.
    [Serializable]
    public class Throwing
    {
        public int v = 1;
        public Throwing() { v = 2; throw new InvalidOperationException("nested constructor"); }
    }

    public class ZooThrowing : MonoBehaviour { public Throwing value; }

    // --- Layout changes for the checked reader --------------------------------------------------
    public class ZooOld : MonoBehaviour
    {
        public byte a = 200;
        public bool flag = true;
        public double f = 2.5;
        public Vector3 v = new Vector3(1f, 2f, 3f);
        public int extra = 77;
        public int i2f = 5;
        public Transform reference;
        public int[] numbers = { 4, 5, 6 };
        public string[] words = { "one", "two" };
        public Inner[] inners = { new Inner(), new Inner() };
        public float keep = 3f;
    }

    public class ZooNew : MonoBehaviour
    {
        public int a = -1;
        public int flag = 0;
        public float f = 0f;
        public Vector2 v = new Vector2(9f, 9f);
        public float i2f = 9f;
        public Component reference;
        public List<int> numbers;
        public List<string> words;
        public List<Inner> inners;
        public int missing = 42;
        public float keep = 0f;
    }

    // The benchmark's script.
    public class ZooBigFloatArray : MonoBehaviour { public float[] value; }

    // Everything at once, for the streamed round trips.
    public class ZooAll : MonoBehaviour
    {
        public int i = -5;
        public float f = 1.25f;
        public double d = -3.5;
        public bool b = true;
        public byte by = 9;
        public ByteEnum be = ByteEnum.B;
        public IntEnum ie = IntEnum.X;
        public string s = "text";
        public Vector2 v2 = new Vector2(1f, 2f);
        public Vector3 v3 = new Vector3(3f, 4f, 5f);
        public Vector4 v4 = new Vector4(6f, 7f, 8f, 9f);
        public Rect r = new Rect(1f, 2f, 3f, 4f);
        public Quaternion q = new Quaternion(0f, 0f, 0f, 1f);
        public Matrix4x4 m;
        public Color c = new Color(0.1f, 0.2f, 0.3f, 0.4f);
        public Color32 c32 = new Color32(10, 20, 30, 40);
        public LayerMask mask = 0x55;
        public Mesh mesh;
        public Inner inner = new Inner();
        public int[] ints = { 1, 2 };
        public bool[] bools = { true };
        public string[] strings = { "a", "bb" };
        public Vector3[] vectors = { new Vector3(1f, 1f, 1f) };
        public Matrix4x4[] matrices = new Matrix4x4[1];
        public Rect[] rects = { new Rect(5f, 6f, 7f, 8f) };
        public LayerMask[] masks = new LayerMask[2];
        public Mesh[] meshes = new Mesh[1];
        public Inner[] inners = { new Inner() };
        public List<float> floatList = new List<float> { 0.5f, 1.5f };
        public List<Inner> innerList;
    }

#pragma warning restore 169, 414, 649
}
