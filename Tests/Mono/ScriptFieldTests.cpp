// The serialized fields of script objects: which fields take part, the type tree and the bytes of
// every field kind, reads in both byte orders and with the checked reader against stored trees,
// reference remapping, and corrupt data. The scripts are the field zoo of the test assembly.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// A script object of the zoo, pinned while the test holds it; constructed or left with every
// field zero (as the runtime makes it).
class Script
{
public:
    // Pass false for construct when the object is the target of a read: its fields then start at
    // zero, and a value found later must have come from the bytes and not from the constructor.
    explicit Script(const char* className, bool construct = true)
    {
        m_Class = FindTestClass(className);
        EXPECT_NE(m_Class, nullptr) << className;
        MonoObject* object = NewManagedObject(m_Class);
        if (construct)
            RunDefaultConstructorLogged(object);
        // The second argument asks for a pinned handle: the collector neither frees nor moves the
        // object, so the raw pointers handed out by object() and fields() stay valid. Handle 0
        // stands for an object that could not be made.
        m_Handle = object != nullptr ? mono.mono_gchandle_new(object, true) : 0;
    }
    ~Script()
    {
        if (m_Handle != 0)
            mono.mono_gchandle_free(m_Handle);
    }
    // A copy would hold the same handle and free it a second time in its destructor.
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    MonoObject* object() const { return m_Handle != 0 ? mono.mono_gchandle_get_target(m_Handle) : nullptr; }
    MonoClass* klass() const { return m_Class; }

    MonoClassField* Field(const char* name) const { return mono.mono_class_get_field_from_name(m_Class, name); }
    // T has to match the managed type in size; Mono copies the field's bytes without checking. For
    // a reference field T is a pointer and receives the object.
    template<class T>
    T Get(const char* name) const
    {
        T value{};
        mono.mono_field_get_value(object(), Field(name), &value);
        return value;
    }
    template<class T>
    void Set(const char* name, T value) const
    {
        // The address of the value is what Mono expects for value types. References go through
        // SetObject, which passes the object pointer itself.
        mono.mono_field_set_value(object(), Field(name), &value);
    }
    MonoObject* GetObject(const char* name) const { return Get<MonoObject*>(name); }
    void SetObject(const char* name, MonoObject* value) const { mono.mono_field_set_value(object(), Field(name), value); }

    // The record the transfer fixtures run: only the script fields.
    struct Fields
    {
        MonoObject* object;
        MonoClass* klass;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            TransferScriptFields(object, klass, transfer);
        }
    };
    Fields fields() const { return Fields{object(), m_Class}; }

private:
    MonoClass* m_Class = nullptr;
    uint32_t m_Handle = 0;
};

// Writes a node as name, type, byte size and flags, indented by one space for each level, then its
// children in order. The version appears only when it is not 1, and the word "array" only on array
// nodes: a Color32 field gives "value ColorRGBA 4 0x2800 v2".
void DumpNode(const TypeTree& node, int depth, std::string& out)
{
    out += std::string(size_t(depth), ' ') +
           Format("%s %s %d 0x%x", node.m_Name.c_str(), node.m_Type.c_str(), node.m_ByteSize, node.m_MetaFlag);
    if (node.m_Version != 1)
        out += Format(" v%d", node.m_Version);
    if (node.m_IsArray)
        out += " array";
    out += "\n";
    for (const TypeTree& child : node.m_Children)
        DumpNode(child, depth + 1, out);
}

// The field nodes under the root, one line each: name, type, byte size, meta flags.
std::string DumpFields(const TypeTree& root)
{
    // The root is left out, so the fields themselves start at depth 0. A script with no serialized
    // fields gives an empty string.
    std::string out;
    for (const TypeTree& child : root.m_Children)
        DumpNode(child, 0, out);
    return out;
}

// Generating a tree is not free of effects: the walk has a live object, and it fills null nested
// objects, lists and curves on the way. The const covers the Script wrapper, not the managed
// object behind it.
TypeTree GenerateTree(const Script& script)
{
    Script::Fields fields = script.fields();
    return GenerateFixtureTypeTree(fields, "MonoBehaviour");
}

// As with the tree, writing can store new instances in the managed object where it finds null
// ones.
std::vector<uint8_t> Write(const Script& script, uint32_t options = 0)
{
    Script::Fields fields = script.fields();
    return WriteFixtureBytes(fields, options);
}

// Returns the position at which the read ended, so a caller proves full consumption by comparing
// it with the size. A list of three ints ends at 4 + 3 * 4 = 16.
int64_t Read(const Script& script, std::vector<uint8_t> bytes, uint32_t options = 0)
{
    Script::Fields fields = script.fields();
    return ReadFixtureBytes(fields, bytes, options);
}

// The stored tree describes the bytes and may come from another class than the script's;
// differences between the two are resolved by the checked reader.
int64_t ReadChecked(const Script& script, const TypeTree& stored, std::vector<uint8_t> bytes, uint32_t options = 0)
{
    Script::Fields fields = script.fields();
    return ReadFixtureBytesChecked(fields, "MonoBehaviour", stored, bytes, options);
}

// Swaps its own copy of the bytes and leaves the caller's alone. The tree must be the one the
// bytes were written with, and the check fails if walking it does not end exactly at the last
// byte.
std::vector<uint8_t> BigEndian(const TypeTree& root, std::vector<uint8_t> bytes)
{
    EXPECT_EQ(SwapByTree(root, bytes, 0), bytes.size());
    return bytes;
}

// Bytes are compared as text so that a failed check prints them readably. The separator is put
// before each byte except the first, which gives the same form as the strings in the table.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    for (uint8_t byte : bytes)
        out += Format(out.empty() ? "%02x" : " %02x", byte);
    return out;
}

// Classes derived from this one must call its SetUp first, because making managed objects needs
// the runtime and converting stored fields needs the registered converters.
class ScriptFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMonoRuntime();
        RegisterTypeConverters();
    }
};

// One row of the table: a script class, the dump expected from DumpFields, and the little-endian
// bytes expected when an object fresh from its constructor is written.
struct FieldKind
{
    const char* script;
    const char* tree;
    const char* bytes;
};

// In these trees 0x4000 marks a node whose data is padded to a multiple of four bytes, and 0x8000
// marks a node that has such a node somewhere below it. A string therefore has 0x8800 itself and
// 0x4801 on its Array.
const char* const kStringTree = "value string -1 0x8800\n"
                                " Array Array -1 0x4801 array\n"
                                "  size SInt32 4 0x801\n"
                                "  data char 1 0x801\n";
// Serves both the int array and the int list, since the two are stored alike: a count, then the
// elements. Four-byte elements need no padding, so neither flag appears.
const char* const kIntVectorTree = "value vector -1 0x800\n"
                                   " Array Array -1 0x800 array\n"
                                   "  size SInt32 4 0x800\n"
                                   "  data int 4 0x800\n";
// Shared by the array and the list of nested classes. The outer node has the element class's name
// as its type, while each element is called "Generic Mono". The string inside sets 0x8000 on the
// nodes above it.
const char* const kInnerArrayTree = "value Inner -1 0x8800\n"
                                    " Array Array -1 0x8800 array\n"
                                    "  size SInt32 4 0x800\n"
                                    "  data Generic Mono -1 0x8800\n"
                                    "   a int 4 0x800\n"
                                    "   b string -1 0x8800\n"
                                    "    Array Array -1 0x4801 array\n"
                                    "     size SInt32 4 0x801\n"
                                    "     data char 1 0x801\n";
// Each string is padded by itself, so the elements differ in length: "ab" takes 4 + 2 + 2 bytes,
// an empty or null string 4, and "cde" 4 + 3 + 1.
const char* const kStringVectorTree = "value vector -1 0x8800\n"
                                      " Array Array -1 0x8800 array\n"
                                      "  size SInt32 4 0x800\n"
                                      "  data string -1 0x8800\n"
                                      "   Array Array -1 0x4801 array\n"
                                      "    size SInt32 4 0x801\n"
                                      "    data char 1 0x801\n";
// The native float curve's own layout: keys, then the stored wrap codes of both ends.
const char* const kCurveTree = "value AnimationCurve -1 0x800 v2\n"
                               " m_Curve vector -1 0x801\n"
                               "  Array Array -1 0x801 array\n"
                               "   size SInt32 4 0x801\n"
                               "   data Keyframe 16 0x801\n"
                               "    time float 4 0x801\n"
                               "    value float 4 0x801\n"
                               "    inSlope float 4 0x801\n"
                               "    outSlope float 4 0x801\n"
                               " m_PreInfinity int 4 0x801\n"
                               " m_PostInfinity int 4 0x801\n";

const FieldKind kFieldKinds[] = {
    {"ZooInt", "value int 4 0x800\n", "04 03 02 01"},
    {"ZooFloat", "value float 4 0x800\n", "00 00 c0 3f"},
    {"ZooDouble", "value double 8 0x800\n", "00 00 00 00 00 00 02 40"},
    {"ZooBool", "value UInt8 1 0x4900\n", "01 00 00 00"},
    {"ZooByte", "value UInt8 1 0x4900\n", "ab 00 00 00"},
    {"ZooByteEnum", "value UInt8 1 0x4800\n", "c8 00 00 00"},
    {"ZooIntEnum", "value int 4 0x800\n", "e8 03 00 00"},
    {"ZooString", kStringTree, "06 00 00 00 68 c3 a9 6c 6c 6f 00 00"},
    {"ZooNullString", kStringTree, "00 00 00 00"},
    {"ZooVector2", "value Vector2f 8 0x800\n x float 4 0x800\n y float 4 0x800\n", "00 00 80 3f 00 00 00 40"},
    {"ZooVector3", "value Vector3f 12 0x2800\n x float 4 0x2800\n y float 4 0x2800\n z float 4 0x2800\n",
     "00 00 80 3f 00 00 00 40 00 00 40 40"},
    {"ZooVector4",
     "value Vector4f 16 0x2800\n x float 4 0x2800\n y float 4 0x2800\n z float 4 0x2800\n w float 4 0x2800\n",
     "00 00 80 3f 00 00 00 40 00 00 40 40 00 00 80 40"},
    {"ZooRect",
     "value Rectf 16 0x800 v2\n x float 4 0x800\n y float 4 0x800\n width float 4 0x800\n height float 4 0x800\n",
     "00 00 80 3f 00 00 00 40 00 00 40 40 00 00 80 40"},
    {"ZooQuaternion",
     "value Quaternionf 16 0x2800\n x float 4 0x2800\n y float 4 0x2800\n z float 4 0x2800\n w float 4 0x2800\n",
     "00 00 80 3f 00 00 00 40 00 00 40 40 00 00 80 40"},
    {"ZooMatrix",
     "value Matrix4x4f 64 0x800\n e00 float 4 0x800\n e01 float 4 0x800\n e02 float 4 0x800\n e03 float 4 0x800\n"
     " e10 float 4 0x800\n e11 float 4 0x800\n e12 float 4 0x800\n e13 float 4 0x800\n e20 float 4 0x800\n"
     " e21 float 4 0x800\n e22 float 4 0x800\n e23 float 4 0x800\n e30 float 4 0x800\n e31 float 4 0x800\n"
     " e32 float 4 0x800\n e33 float 4 0x800\n",
     "00 00 00 00 00 00 80 3f 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"ZooColor",
     "value ColorRGBA 16 0x2800\n r float 4 0x2801\n g float 4 0x2801\n b float 4 0x2801\n a float 4 0x2801\n",
     "00 00 00 3f 00 00 80 3e 00 00 80 3f 00 00 00 40"},
    {"ZooColor32", "value ColorRGBA 4 0x2800 v2\n rgba UInt32 4 0x2801\n", "01 02 03 04"},
    {"ZooLayerMask", "value BitField 4 0x800 v2\n m_Bits UInt32 4 0x800\n", "03 02 01 00"},
    {"ZooReference", "value PPtr<$Mesh> 8 0x800\n m_FileID SInt32 4 0x801\n m_PathID SInt32 4 0x801\n",
     "00 00 00 00 00 00 00 00"},
    {"ZooScriptReference", "value PPtr<$ZooInt> 8 0x800\n m_FileID SInt32 4 0x801\n m_PathID SInt32 4 0x801\n",
     "00 00 00 00 00 00 00 00"},
    {"ZooNested",
     "value Inner -1 0x8800\n a int 4 0x800\n b string -1 0x8800\n  Array Array -1 0x4801 array\n"
     "   size SInt32 4 0x801\n   data char 1 0x801\n",
     "01 00 00 00 01 00 00 00 78 00 00 00"},
    {"ZooCurve", kCurveTree,
     "02 00 00 00 00 00 00 00 00 00 80 3f 00 00 00 00 00 00 00 40 00 00 00 40 00 00 40 40 00 00 00 3f 00 00 00 00 "
     "02 00 00 00 01 00 00 00"},
    {"ZooIntArray", kIntVectorTree, "03 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00"},
    {"ZooFloatArray",
     "value vector -1 0x800\n Array Array -1 0x800 array\n  size SInt32 4 0x800\n  data float 4 0x800\n",
     "01 00 00 00 00 00 00 3f"},
    {"ZooByteArray",
     "value vector -1 0x4800\n Array Array -1 0x800 array\n  size SInt32 4 0x800\n  data UInt8 1 0x800\n",
     "05 00 00 00 01 02 03 04 05 00 00 00"},
    {"ZooBoolArray",
     "value vector -1 0x4900\n Array Array -1 0x900 array\n  size SInt32 4 0x900\n  data UInt8 1 0x900\n",
     "03 00 00 00 01 00 01 00"},
    {"ZooEnumArray",
     "value vector -1 0x4800\n Array Array -1 0x800 array\n  size SInt32 4 0x800\n  data UInt8 1 0x800\n",
     "02 00 00 00 01 c8 00 00"},
    {"ZooStringArray", kStringVectorTree, "03 00 00 00 02 00 00 00 61 62 00 00 00 00 00 00 03 00 00 00 63 64 65 00"},
    {"ZooColor32Array",
     "value vector -1 0x800\n Array Array -1 0x800 array\n  size SInt32 4 0x800\n  data ColorRGBA 4 0x2800 v2\n"
     "   rgba UInt32 4 0x2801\n",
     "01 00 00 00 01 02 03 04"},
    {"ZooNestedArray", kInnerArrayTree,
     "02 00 00 00 01 00 00 00 01 00 00 00 78 00 00 00 01 00 00 00 01 00 00 00 78 00 00 00"},
    {"ZooReferenceArray",
     "value vector -1 0x800\n Array Array -1 0x800 array\n  size SInt32 4 0x800\n  data PPtr<$Mesh> 8 0x800\n"
     "   m_FileID SInt32 4 0x801\n   m_PathID SInt32 4 0x801\n",
     "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"ZooIntList", kIntVectorTree, "02 00 00 00 07 00 00 00 08 00 00 00"},
    {"ZooStringList", kStringVectorTree, "01 00 00 00 01 00 00 00 71 00 00 00"},
    {"ZooNestedList", kInnerArrayTree, "01 00 00 00 01 00 00 00 01 00 00 00 78 00 00 00"},
    {"ZooNotSerialized", "", ""},
};

// Every field kind: its type tree and bytes; then its bytes read by each reader into an object
// whose fields are all zero give the same bytes again.
TEST_F(ScriptFieldTest, EveryFieldKindHasItsTypeTreeAndBytesAndReadsBackInEveryReader)
{
    for (const FieldKind& kind : kFieldKinds)
    {
        SCOPED_TRACE(kind.script);
        // One recorder covers the whole row, so the check at its end demands silence from the
        // tree, the writes and all four readers.
        LogRecorder log;
        Script script(kind.script);
        // The tree is needed first: the swapped and checked reads below both depend on it.
        TypeTree tree = GenerateTree(script);
        EXPECT_EQ(DumpFields(tree), kind.tree);
        std::vector<uint8_t> golden = HexBytes(kind.bytes);
        EXPECT_EQ(Hex(Write(script)), Hex(golden));

        // The target starts with zero fields. Had it been constructed, it would already hold the
        // expected values, and a reader that did nothing would pass.
        Script streamed(kind.script, false);
        EXPECT_EQ(Read(streamed, golden), int64_t(golden.size()));
        EXPECT_EQ(Hex(Write(streamed)), Hex(golden));

        Script swapped(kind.script, false);
        // The bytes are swapped with the tree generated from this same script, so they are exactly
        // what a machine of the other byte order would have stored.
        EXPECT_EQ(Read(swapped, BigEndian(tree, golden), kSwapEndianess), int64_t(golden.size()));
        EXPECT_EQ(Hex(Write(swapped)), Hex(golden));

        Script checked(kind.script, false);
        // No end position is compared here; writing the object again shows whether the fields
        // arrived.
        ReadChecked(checked, tree, golden);
        EXPECT_EQ(Hex(Write(checked)), Hex(golden));

        Script checkedSwapped(kind.script, false);
        ReadChecked(checkedSwapped, tree, BigEndian(tree, golden), kSwapEndianess);
        EXPECT_EQ(Hex(Write(checkedSwapped)), Hex(golden));
        EXPECT_EQ(log.entries().size(), 0u) << (log.entries().empty() ? "" : log.entries()[0].text);
    }
}

TEST_F(ScriptFieldTest, ByteSwappedReadsReverseWordsAndKeepSingleBytes)
{
    Script color("ZooColor32", false);
    // The four colour channels are stored as one 32-bit word, so a swapped read reverses all four
    // bytes, unlike four separate byte fields, which would keep their order.
    Read(color, HexBytes("04 03 02 01"), kSwapEndianess);
    EXPECT_EQ(Hex(Write(color)), "01 02 03 04");
    Script flag("ZooBool", false);
    // A bool is a single byte followed by three bytes of padding. Swapping the whole word would
    // move the 1 into the padding and read false.
    Read(flag, HexBytes("01 00 00 00"), kSwapEndianess);
    EXPECT_EQ(flag.Get<uint8_t>("value"), 1);
    Script number("ZooDouble", false);
    // 2.25 is 0x4002000000000000. The eight bytes must be reversed as one unit; reversing two
    // halves separately would put 40 02 at the wrong end.
    Read(number, HexBytes("40 02 00 00 00 00 00 00"), kSwapEndianess);
    EXPECT_EQ(number.Get<double>("value"), 2.25);
}

// A curve field read into a script without one gets a new managed curve whose native keys the
// script sees; every transfer with an object makes a missing curve, the remapper's included.
TEST_F(ScriptFieldTest, CurveFieldsReadBackIntoManagedCurvesInBothByteOrders)
{
    MonoMethod* describe = FindTestMethod("ZooCurve", "Describe");
    ASSERT_NE(describe, nullptr);
    auto seen = [&](const Script& script) {
        // The script object is passed as an argument of Describe. For a reference parameter Mono
        // expects the object pointer itself in the array, not its address.
        void* arguments[] = {script.object()};
        MonoObject* thrown = nullptr;
        MonoObject* text = InvokeTest(describe, arguments, &thrown);
        EXPECT_EQ(thrown, nullptr);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(text));
    };
    Script original("ZooCurve");
    // Each bracketed group is one key as the script sees it: time, value, inSlope and outSlope.
    // They are the same floats that the ZooCurve row of the table has in its bytes.
    const std::string expected = "8 2 (0 1 0 2) (2 3 0.5 0)";
    EXPECT_EQ(seen(original), expected);
    TypeTree tree = GenerateTree(original);
    std::vector<uint8_t> bytes = Write(original);

    Script streamed("ZooCurve", false);
    // Confirms the starting point: without its constructor the script has no curve, so the one
    // seen after the read was made by the reader.
    EXPECT_EQ(seen(streamed), "null");
    EXPECT_EQ(Read(streamed, bytes), int64_t(bytes.size()));
    EXPECT_EQ(seen(streamed), expected);
    Script swapped("ZooCurve", false);
    EXPECT_EQ(Read(swapped, BigEndian(tree, bytes), kSwapEndianess), int64_t(bytes.size()));
    EXPECT_EQ(seen(swapped), expected);
    Script checked("ZooCurve", false);
    ReadChecked(checked, tree, BigEndian(tree, bytes), kSwapEndianess);
    EXPECT_EQ(seen(checked), expected);

    // A stored field of another type is no curve: the constructor's curve stays.
    Script kept("ZooCurve");
    // The stored tree has a "value" too, but of type int. The name matches and the type does not,
    // so the int 1 must not reach the curve.
    ReadChecked(kept, GenerateTree(Script("ZooInt")), HexBytes("01 00 00 00"));
    EXPECT_EQ(seen(kept), expected);

    // Changes no reference. The transfer is run for its side effect on the missing curve, not for
    // the mapping.
    struct Identity : ReferenceRemapFunctor
    {
        InstanceID Remap(InstanceID id, int32_t) override { return id; }
    } identity;
    Script remapped("ZooCurve", false);
    ReferenceRemapTransfer remap(identity, 0, true);
    Script::Fields fields = remapped.fields();
    fields.Transfer(remap);
    // No bracketed group follows, so the curve made for the remapper exists but has no keys.
    EXPECT_EQ(seen(remapped), "8 8");
}

TEST_F(ScriptFieldTest, AccessAndAttributesSelectTheFields)
{
    struct Case
    {
        // The expected names in the order of the tree, separated by single spaces. A name with a
        // dot belongs to a field inside a nested class.
        const char* script;
        const char* fields;
    };
    const Case cases[] = {
        // Private, protected, internal and protected-internal fields need [SerializeField]; static,
        // read-only and non-serialized fields never take part; private protected ones (access 2)
        // count as public.
        {"ZooAccess", "pub privSerialized protSerialized interSerialized privProt hidden last"},
        {"ZooPrivateAll", "a b c d"},
        // The base class's fields come first, each class by its own attributes.
        {"ZooDerived", "baseField derivedField derivedPrivate"},
        // A class never serializes a field of its own type.
        {"ZooSelf", "value value.v value.after"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        Script script(c.script);
        TypeTree tree = GenerateTree(script);
        std::string names;
        for (const TypeTree& field : tree.m_Children)
        {
            names += (names.empty() ? "" : " ") + field.m_Name;
            // Only this nested type is opened up. Its own fields are "v" and "after", so the field
            // of its own type is seen to be missing while the one after it is kept.
            if (field.m_Type == "SelfRef")
            {
                for (const TypeTree& inner : field.m_Children)
                    names += " " + field.m_Name + "." + inner.m_Name;
            }
        }
        EXPECT_EQ(names, c.fields);
    }
}

TEST_F(ScriptFieldTest, UnsupportedEnumsAreReportedByFieldNameAndSkipped)
{
    LogRecorder log;
    Script script("ZooShortEnum");
    TypeTree tree = GenerateTree(script);
    EXPECT_EQ(DumpFields(tree), "after int 4 0x800\n");
    // The count matches parts of messages, and the text for "value" is also contained in the one
    // for "values". The two checks together therefore mean one message for each field.
    EXPECT_EQ(log.Count("Unsupported enum type: value"), 2); // "value" and "values"
    EXPECT_EQ(log.Count("Unsupported enum type: values"), 1);
    // Only "after" is written: the skipped enums leave no gap or placeholder in the bytes, in
    // agreement with the tree above.
    EXPECT_EQ(Hex(Write(script)), "09 00 00 00");
}

// Nesting: the eighth nested level ends at its first nested-class field; an array of nested
// classes at that level is skipped alone.
TEST_F(ScriptFieldTest, NestingStopsAtTheEighthLevel)
{
    Script script("ZooDeep");
    TypeTree tree = GenerateTree(script);
    // The path gets one ".child" per pass, so level 1 is "value" itself, and after seven passes it
    // points at the eighth level.
    std::string path = "value";
    for (int level = 1; level <= 7; level++)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, path);
        ASSERT_NE(node, nullptr) << path;
        EXPECT_EQ(node->m_Type, Format("Level%d", level));
        std::string names;
        for (const TypeTree& child : node->m_Children)
            names += child.m_Name + " ";
        // Levels 1 to 6 have three fields each. The seventh has an array of nested classes as
        // well, for the second way of reaching the limit.
        if (level < 7)
            EXPECT_EQ(names, Format("v%d child after%d ", level, level));
        else
            EXPECT_EQ(names, "v7 children child after7 ");
        path += ".child";
    }
    const TypeTree* eighth = FindTypeTreeNodeByPath(tree, path);
    ASSERT_NE(eighth, nullptr);
    // The fields behind the nested one at this level are left out too, unlike at the seventh
    // level, where "after7" is still present.
    EXPECT_EQ(DumpFields(*eighth), "v8 int 4 0x800\n");
    // Six times ".child" leads to the seventh level, and the elements of its array are then at the
    // eighth, where the same limit applies to them.
    const TypeTree* element = FindTypeTreeNodeByPath(tree, "value.child.child.child.child.child.child.children.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "Generic Mono");
    EXPECT_EQ(element->m_Children.size(), 1u); // v8 only
    // The cut is local to the deepest level: the walk returns to the root and still finds the
    // field after the nested one.
    EXPECT_EQ(tree.m_Children.back().m_Name, "last");

    // Generating the tree made the null nested objects, eight levels of them.
    MonoObject* level = script.GetObject("value");
    // Pass i checks that level i exists and then follows its child. After eight passes the pointer
    // stands for the ninth level.
    for (int i = 1; i <= 8; i++)
    {
        ASSERT_NE(level, nullptr) << i;
        MonoClassField* child = mono.mono_class_get_field_from_name(mono.mono_object_get_class(level), "child");
        MonoObject* next = nullptr;
        mono.mono_field_get_value(level, child, &next);
        level = next;
    }
    EXPECT_EQ(level, nullptr); // the ninth level is never walked

    // The bytes round-trip through the streamed and checked readers.
    std::vector<uint8_t> bytes = Write(script);
    Script copy("ZooDeep", false);
    // The copy begins without any nested object, so the read has to make all the levels itself
    // before it can fill them.
    EXPECT_EQ(Read(copy, bytes), int64_t(bytes.size()));
    EXPECT_EQ(Write(copy), bytes);
}

TEST_F(ScriptFieldTest, CreatedNestedObjectsRunTheirConstructorAndLogItsException)
{
    LogRecorder log;
    Script script("ZooThrowing");
    TypeTree tree = GenerateTree(script);
    EXPECT_EQ(DumpFields(tree), "value Throwing 4 0x800\n v int 4 0x800\n");
    // The message comes from creating the nested object, which happened while the tree was
    // generated.
    EXPECT_EQ(log.Count("nested constructor"), 1);
    MonoObject* created = script.GetObject("value");
    ASSERT_NE(created, nullptr);
    // The value is 2 and not 0, so an object whose constructor threw is kept with what had been
    // set in it, and the write uses it.
    EXPECT_EQ(Hex(Write(script)), "02 00 00 00");
}

TEST_F(ScriptFieldTest, ListsGetABackingArrayOfExactlyTheStoredCount)
{
    Script script("ZooIntList");
    // Three elements give 4 + 3 * 4 = 16 bytes, all of them consumed.
    EXPECT_EQ(Read(script, HexBytes("03 00 00 00 0a 00 00 00 0b 00 00 00 0c 00 00 00")), 16);
    MonoObject* list = script.GetObject("value");
    ASSERT_NE(list, nullptr);
    MonoClass* listClass = mono.mono_object_get_class(list);
    MonoObject* items = nullptr;
    // "_items" and "_size" are the private fields of the managed List class. The array's length is
    // its capacity, so a length equal to the size means that no spare room was made, as growing by
    // Add could have done.
    mono.mono_field_get_value(list, mono.mono_class_get_field_from_name(listClass, "_items"), &items);
    int32_t size = 0;
    mono.mono_field_get_value(list, mono.mono_class_get_field_from_name(listClass, "_size"), &size);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(MonoArrayLength(reinterpret_cast<MonoArray*>(items)), 3u);
    // The third stored word is 0c 00 00 00, which is 12; an offset error in filling the backing
    // array would show at the last element.
    EXPECT_EQ(static_cast<int32_t*>(MonoArrayData(reinterpret_cast<MonoArray*>(items)))[2], 12);

    // An array of the stored length is overwritten in place.
    Script array("ZooIntArray");
    // The constructor's array has three elements, the same number as the first stream. After the
    // second read this pointer is used for a comparison only, never followed.
    MonoObject* before = array.GetObject("value");
    Read(array, HexBytes("03 00 00 00 07 00 00 00 08 00 00 00 09 00 00 00"));
    EXPECT_EQ(array.GetObject("value"), before);
    EXPECT_EQ(static_cast<int32_t*>(MonoArrayData(reinterpret_cast<MonoArray*>(before)))[0], 7);
    // One element does not fit the array of three exactly, so a new array takes its place; the old
    // one is neither shortened nor partly filled.
    Read(array, HexBytes("01 00 00 00 05 00 00 00"));
    EXPECT_NE(array.GetObject("value"), before);
    EXPECT_EQ(MonoArrayLength(reinterpret_cast<MonoArray*>(array.GetObject("value"))), 1u);

    // A null list is made by any transfer that has an object, the type tree's included.
    Script all("ZooAll");
    EXPECT_EQ(all.GetObject("innerList"), nullptr);
    // The call is made only for its effect on the object, and the tree it returns is dropped.
    GenerateTree(all);
    EXPECT_NE(all.GetObject("innerList"), nullptr);
}

// Reading many nested elements allocates enough for the collector to run and move young objects
// on the way; every element still gets its own values.
TEST_F(ScriptFieldTest, LargeNestedArraysSurviveCollectionsDuringTheRead)
{
    constexpr int32_t kCount = 40000;
    // The stream starts with the element count, in the four bytes this vector is created with.
    std::vector<uint8_t> bytes(4);
    memcpy(bytes.data(), &kCount, 4);
    for (int32_t i = 0; i < kCount; i++)
    {
        std::string text = Format("element %d %s", i, std::string(64, 'x').c_str());
        int32_t length = int32_t(text.size());
        size_t at = bytes.size();
        // An element is its int, the string's byte length and the text rounded up to a multiple of
        // four. "element 0 " with 64 more characters has 74 bytes, padded to 76, so the element
        // takes 84. The resize zeroes the padding.
        bytes.resize(at + 8 + ((text.size() + 3) & ~size_t(3)));
        memcpy(&bytes[at], &i, 4);
        memcpy(&bytes[at + 4], &length, 4);
        memcpy(&bytes[at + 8], text.data(), text.size());
    }
    Script script("ZooNestedArray", false);
    EXPECT_EQ(Read(script, bytes), int64_t(bytes.size()));
    MonoArray* array = reinterpret_cast<MonoArray*>(script.GetObject("value"));
    ASSERT_EQ(MonoArrayLength(array), uintptr_t(kCount));
    // A step of 997 samples 41 elements, from 0 to 39880, which covers the whole array without
    // 40000 lookups by field name.
    for (int32_t i = 0; i < kCount; i += 997)
    {
        MonoObject* element = static_cast<MonoObject**>(MonoArrayData(array))[i];
        ASSERT_NE(element, nullptr);
        MonoClass* inner = mono.mono_object_get_class(element);
        int32_t a = 0;
        mono.mono_field_get_value(element, mono.mono_class_get_field_from_name(inner, "a"), &a);
        MonoString* b = nullptr;
        mono.mono_field_get_value(element, mono.mono_class_get_field_from_name(inner, "b"), &b);
        // The number appears both in the int and in the text, so an element that was given another
        // one's string is caught as well as one with the wrong int.
        EXPECT_EQ(a, i);
        EXPECT_EQ(ManagedStringToUtf8(b), Format("element %d %s", i, std::string(64, 'x').c_str()));
    }
}

TEST_F(ScriptFieldTest, WritingANestedArrayStoresNewInstancesForNullElements)
{
    Script script("ZooNestedArray");
    MonoArray* array = reinterpret_cast<MonoArray*>(script.GetObject("value"));
    // The constructor leaves the second element null. Without this check the test could pass with
    // an array that was full from the start.
    ASSERT_EQ(static_cast<MonoObject**>(MonoArrayData(array))[1], nullptr);
    Write(script);
    // Read through the same array pointer as before, so the instance was put into the existing
    // array and not only into the bytes.
    EXPECT_NE(static_cast<MonoObject**>(MonoArrayData(array))[1], nullptr);
}

// --- References ------------------------------------------------------------------------------

class ScriptReferenceTest : public ScriptFieldTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, so the runtime is up before the tests ask for managed peers
        // of these objects.
        ScriptFieldTest::SetUp();
        // The loop variable is a reference to the pointer, so the assignment fills the array and
        // not a copy.
        for (Object*& mesh : m_Meshes)
            mesh = Object::CreateByClassID(ClassID::Mesh);
        m_Transform = Object::CreateByClassID(ClassID::Transform);
    }
    void TearDown() override
    {
        for (Object* mesh : m_Meshes)
            Object::DeleteObject(mesh);
        Object::DeleteObject(m_Transform);
    }
    Object* m_Meshes[2] = {};
    Object* m_Transform = nullptr;
};

// Maps the first mesh to the second and records the meta flags it sees.
class SwapMeshes : public ReferenceRemapFunctor
{
public:
    SwapMeshes(InstanceID from, InstanceID to) : m_From(from), m_To(to) {}
    InstanceID Remap(InstanceID id, int32_t metaFlags) override
    {
        // Recorded for every ID, mapped or not, so the number of flags equals the number of
        // references visited.
        flags.push_back(metaFlags);
        return id == m_From ? m_To : id;
    }
    std::vector<int32_t> flags;

private:
    InstanceID m_From, m_To;
};

TEST_F(ScriptReferenceTest, ReferencesTravelAsInstanceIDsAndComeBackAsWrappers)
{
    // The managed object that stands for the native mesh. The same one comes back for the same
    // mesh, which lets the test compare pointers.
    MonoObject* wrapper = GetOrCreateManagedPeer(m_Meshes[0]);
    ASSERT_NE(wrapper, nullptr);
    Script script("ZooAll");
    script.SetObject("mesh", wrapper);
    MonoArray* meshes = reinterpret_cast<MonoArray*>(script.GetObject("meshes"));
    // The element is set through the helper and not by a plain store into the array's data,
    // because the collector must learn of references written into managed arrays.
    SetManagedArrayElement(meshes, 0, wrapper);
    std::vector<uint8_t> bytes = Write(script);

    Script copy("ZooAll", false);
    EXPECT_EQ(Read(copy, bytes), int64_t(bytes.size()));
    // The bytes contain an ID and no pointer, so getting the very same wrapper back proves that
    // the ID was resolved to the same native mesh.
    EXPECT_EQ(copy.GetObject("mesh"), wrapper);
    MonoArray* copied = reinterpret_cast<MonoArray*>(copy.GetObject("meshes"));
    ASSERT_EQ(MonoArrayLength(copied), 1u);
    EXPECT_EQ(static_cast<MonoObject**>(MonoArrayData(copied))[0], wrapper);
    EXPECT_EQ(Write(copy), bytes);
}

TEST_F(ScriptReferenceTest, TheRemapperMapsEveryReferenceField)
{
    MonoObject* first = GetOrCreateManagedPeer(m_Meshes[0]);
    MonoObject* second = GetOrCreateManagedPeer(m_Meshes[1]);
    Script script("ZooAll");
    script.SetObject("mesh", first);
    SetManagedArrayElement(reinterpret_cast<MonoArray*>(script.GetObject("meshes")), 0, first);

    SwapMeshes functor(m_Meshes[0]->GetInstanceID(), m_Meshes[1]->GetInstanceID());
    Script::Fields fields = script.fields();
    {
        // Without write-back only the functor sees them.
        ReferenceRemapTransfer look(functor, 0, false);
        fields.Transfer(look);
        EXPECT_EQ(script.GetObject("mesh"), first);
        // Two visits: the "mesh" field and the single element of "meshes".
        EXPECT_EQ(functor.flags.size(), 2u);
    }
    // The same functor serves both runs, so its flags are cleared, or the count below would be
    // four.
    functor.flags.clear();
    ReferenceRemapTransfer remap(functor, 0, true);
    fields.Transfer(remap);
    EXPECT_EQ(script.GetObject("mesh"), second);
    // References inside arrays are rewritten as well as those directly in fields.
    EXPECT_EQ(static_cast<MonoObject**>(MonoArrayData(reinterpret_cast<MonoArray*>(script.GetObject("meshes"))))[0],
              second);
    ASSERT_EQ(functor.flags.size(), 2u);
    for (int32_t flags : functor.flags)
        EXPECT_TRUE(flags & 0x800);
}

// A reference is kept across a change of the declared class; an object that the new class
// cannot hold reads as null.
TEST_F(ScriptReferenceTest, CheckedReadsKeepReferencesWhoseDeclaredClassChanged)
{
    Script old("ZooOld");
    old.SetObject("reference", GetOrCreateManagedPeer(m_Transform));
    // Tree and bytes are taken after the reference is set, so the stored ID is the transform's and
    // not zero.
    TypeTree stored = GenerateTree(old);
    std::vector<uint8_t> bytes = Write(old);
    Script now("ZooNew");
    ReadChecked(now, stored, bytes);
    EXPECT_EQ(now.GetObject("reference"), GetOrCreateManagedPeer(m_Transform));

    Script mesh("ZooReference");
    TypeTree meshTree = GenerateTree(mesh);
    // A reference takes eight bytes. The instance ID goes into the first word, and the second
    // stays zero.
    std::vector<uint8_t> transformBytes(8, 0);
    InstanceID id = m_Transform->GetInstanceID();
    memcpy(transformBytes.data(), &id, 4);
    Read(mesh, transformBytes);
    // The ID leads to a live object, but the field is declared as a mesh and a transform is not
    // one. The field is left null instead of holding an object of the wrong class.
    EXPECT_EQ(mesh.GetObject("value"), nullptr);
}

// --- Checked reads of changed layouts ----------------------------------------------------------

TEST_F(ScriptFieldTest, CheckedReadsConvertWhatTheyCanAndKeepTheRest)
{
    // The source is constructed, so the values expected below are those its constructor set,
    // written with its own layout.
    Script old("ZooOld");
    TypeTree stored = GenerateTree(old);
    std::vector<uint8_t> bytes = Write(old);

    LogRecorder log;
    // Constructed on purpose: fields that are not stored, or cannot be converted, should show the
    // constructor's values afterwards and not zero.
    Script now("ZooNew");
    ReadChecked(now, stored, bytes);
    EXPECT_EQ(now.Get<int32_t>("a"), 200);             // stored UInt8
    EXPECT_EQ(now.Get<int32_t>("flag"), 1);            // stored bool (UInt8)
    EXPECT_EQ(now.Get<float>("f"), 2.5f);              // stored double
    // The fields are matched by name inside the vector too, so x and y are taken and the stored z
    // is dropped.
    EXPECT_EQ(now.Get<Vector2f>("v").x, 1.f);          // stored Vector3f
    EXPECT_EQ(now.Get<Vector2f>("v").y, 2.f);
    EXPECT_EQ(now.Get<float>("i2f"), 9.f);             // an int is not converted to float
    EXPECT_EQ(now.Get<int32_t>("missing"), 42);        // not stored: the constructor's value
    EXPECT_EQ(now.Get<float>("keep"), 3.f);            // found after the skipped "extra"

    // Arrays become lists of the stored length.
    Script::Fields fields = now.fields();
    std::vector<uint8_t> rewritten = WriteFixtureBytes(fields);
    TypeTree nowTree = GenerateTree(now);
    // This time the target is left at zero, so that a second pass through the checked reader, now
    // with a matching tree, has to supply every value.
    Script again("ZooNew", false);
    ReadChecked(again, nowTree, rewritten);
    EXPECT_EQ(Write(again), rewritten);
    // A count of 3 and the ints 4, 5 and 6.
    EXPECT_NE(Hex(rewritten).find("03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00"), std::string::npos);
    // A count of 2, then "one" and "two", each with a length of 3 and one byte of padding.
    EXPECT_NE(Hex(rewritten).find("02 00 00 00 03 00 00 00 6f 6e 65 00 03 00 00 00 74 77 6f 00"), std::string::npos);
    EXPECT_EQ(log.entries().size(), 0u);
}

TEST_F(ScriptFieldTest, RenamedFieldsAreFoundUnderTheirFormerNamesForTheScriptClass)
{
    Script old("ZooInt");
    TypeTree stored = GenerateTree(old);
    // Changing the name in the generated tree imitates data stored before the field was renamed;
    // type and bytes stay as they are.
    stored.m_Children.front().m_Name = "formerValue";
    // The entry is made for the class ZooInt and leads from the stored name to the present one.
    // Without it the reader would find no stored "value" and leave the field at zero.
    RegisterOldFieldName("ZooInt", "formerValue", "value");
    Script now("ZooInt", false);
    ReadChecked(now, stored, HexBytes("2a 00 00 00"));
    EXPECT_EQ(now.Get<int32_t>("value"), 42);
}

// --- Corrupt data ------------------------------------------------------------------------------

TEST_F(ScriptFieldTest, ImpossibleCountsAreRefusedBeforeAnythingIsAllocated)
{
    const char* const scripts[] = {"ZooIntArray", "ZooString", "ZooStringArray", "ZooNestedArray", "ZooIntList",
                                   "ZooReferenceArray", "ZooNestedList"};
    for (const char* name : scripts)
    {
        SCOPED_TRACE(name);
        Script shape(name);
        TypeTree tree = GenerateTree(shape);
        // Read as signed 32-bit numbers these are 2147483647, the most negative value, -1 and
        // 65536. The last is a reasonable count in itself and is refused only because eight bytes
        // follow it.
        for (const char* count : {"ff ff ff 7f", "00 00 00 80", "ff ff ff ff", "00 00 01 00"})
        {
            LogRecorder log;
            std::vector<uint8_t> bytes = HexBytes(std::string(count) + " 01 00 00 00 02 00 00 00");
            Script streamed(name);
            Read(streamed, bytes);
            Script swapped(name);
            std::vector<uint8_t> reversed = bytes;
            // Only the count is reversed, so that the swapping reader sees the same number as the
            // streamed one. The words behind it do not matter, as the count is refused first.
            std::reverse(reversed.begin(), reversed.begin() + 4);
            Read(swapped, reversed, kSwapEndianess);
            Script checked(name);
            ReadChecked(checked, tree, bytes);
            // At least one message from each of the three reads.
            EXPECT_GE(log.entries().size(), 3u);
        }
    }
}

// A stored count of nested-class elements is bound by the smallest stored element of that class
// ("Inner": an int and a string's length, 8 bytes), before the managed array and its instances
// are made.
TEST_F(ScriptFieldTest, NestedArrayCountsAreBoundByTheElementClassLayout)
{
    Script nested("ZooNestedArray");
    MonoObject* before = nested.GetObject("value");
    LogRecorder log;
    // Three elements need at least 3 * 8 = 24 bytes, and only 8 follow. A limit of one byte per
    // element would have let this count through.
    Read(nested, HexBytes("03 00 00 00 01 00 00 00 02 00 00 00"));
    EXPECT_EQ(log.Count("is corrupted"), 1);
    // The refused read leaves the old array in place: the same object, still with its two
    // elements.
    EXPECT_EQ(nested.GetObject("value"), before);
    EXPECT_EQ(MonoArrayLength(reinterpret_cast<MonoArray*>(before)), 2u);

    // One element in its 8 bytes still reads.
    Read(nested, HexBytes("01 00 00 00 05 00 00 00 00 00 00 00"));
    EXPECT_EQ(MonoArrayLength(reinterpret_cast<MonoArray*>(nested.GetObject("value"))), 1u);
}

// Every prefix of a full stream, read by each reader: errors, never a crash or a read outside it.
TEST_F(ScriptFieldTest, TruncatedAndMismatchedStreamsAreReadSafely)
{
    Script all("ZooAll");
    TypeTree tree = GenerateTree(all);
    std::vector<uint8_t> bytes = Write(all);
    std::vector<uint8_t> swappedBytes = BigEndian(tree, bytes);
    // The cut moves by three bytes each time, so it falls at every possible offset within a
    // four-byte word: 0, 3, 2, 1 and again.
    for (size_t size = 0; size < bytes.size(); size += 3)
    {
        LogRecorder log;
        // A vector of exactly the shortened size, so the bytes that were cut off are not behind it
        // in the same buffer.
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + long(size));
        std::vector<uint8_t> swappedPrefix(swappedBytes.begin(), swappedBytes.begin() + long(size));
        Script streamed("ZooAll");
        Read(streamed, prefix);
        Script swapped("ZooAll");
        Read(swapped, swappedPrefix, kSwapEndianess);
        // The checked reader gets the full tree with the shortened bytes, so the layout promises
        // more data than there is.
        Script checked("ZooAll");
        ReadChecked(checked, tree, prefix);
    }

    // Another script's bytes: the read runs out of them (reported), and nothing breaks.
    Script old("ZooOld");
    std::vector<uint8_t> oldBytes = Write(old);
    LogRecorder log;
    Script mismatched("ZooAll");
    Read(mismatched, oldBytes);
    EXPECT_GE(log.entries().size(), 1u);
    Script checked("ZooAll");
    // The same bytes with their own tree: the reader now knows the stored layout and matches
    // fields by name instead of running through ZooAll's layout.
    ReadChecked(checked, GenerateTree(old), oldBytes);
    // ZooOld has no "i", so -5 is the value ZooAll's constructor gave the field.
    EXPECT_EQ(checked.Get<int32_t>("i"), -5); // not stored: kept
}
} // namespace
