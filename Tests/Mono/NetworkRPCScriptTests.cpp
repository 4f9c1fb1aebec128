// Remote procedure calls on scripts: arguments packed by the declared parameter types (the bits
// they travel as), unpacked into calls of every script with the method, and the refusals of calls
// that do not match their declaration. The scripts are NetworkScripts.cs of the test assembly.

#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

using NetKit::BitStream;

namespace
{
// Reads up to the used bit count instead of whole bytes, so a partly filled last byte adds only
// its used bits. Bits are taken from the most significant end: bit 9 is tested in byte 1 with the
// mask 0x40.
std::string StreamBits(const BitStream& stream)
{
    std::string text;
    for (NetKit::BitSize i = 0; i < stream.GetNumberOfBitsUsed(); ++i)
        text += (stream.GetData()[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return text;
}

// Writes the low count bits from the highest down, the order StreamBits reads them in: BitsOf(3,
// 4) gives 0011. The count must stay within 32, because shifting a 32-bit value by 32 or more is
// undefined.
std::string BitsOf(uint32_t value, int count)
{
    std::string text;
    for (int i = count - 1; i >= 0; --i)
        text += (value >> i) & 1 ? '1' : '0';
    return text;
}

// Pack and Invoke share one object and one view, so a stream filled by the first can go straight
// into the second. Tests that need a payload Pack would not produce write the stream themselves
// and call only Invoke.
class NetworkRPCScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Object = &m_World.MakeGameObject("Receiver");
        m_World.Add(*m_Object, m_World.Script("RPCReceiver"));
        m_View = static_cast<NetworkView*>(CreateAndAttachComponent(*m_Object, ClassID::NetworkView));
    }
    // The name picks a static method of RPCArguments that builds the argument array; it need not
    // be the name of the remote method, as "TooFew" is packed for several. Integers for that
    // method are given by address.
    static MonoObject* Arguments(const char* name, std::vector<void*> arguments = {})
    {
        return InvokeProbe("RPCArguments", name, std::move(arguments));
    }
    bool Pack(const char* method, MonoObject* arguments, BitStream& stream)
    {
        return GetMonoNetworkScripts().PackRPC(*m_Object, method, stream, arguments, *m_View);
    }
    bool Invoke(const char* method, BitStream& stream)
    {
        // The sender is a fixed player number that stands in for the one a real connection would
        // supply.
        NetworkMessageInfo info;
        info.sender = 2;
        return GetMonoNetworkScripts().InvokeRPC(*m_Object, method, stream, info, *m_View);
    }

    ScriptTestWorld m_World;
    GameObject* m_Object = nullptr;
    NetworkView* m_View = nullptr;
};

TEST_F(NetworkRPCScriptTest, ArgumentsTravelByTheirDeclaredTypes)
{
    BitStream stream;
    ASSERT_TRUE(Pack("Mixed", Arguments("Mixed"), stream));
    // The fields follow each other with no type tags and no padding. The string is its length 2 in
    // the eight bits 1111 0010, then 0x68 and 0x69. The bool takes a single bit, so from bit 89 on
    // nothing is byte aligned. Three floats make the vector, four the rotation 0,0,0,1, and the
    // whole comes to 369 bits.
    const std::string expected = BitsOf(7, 32) + BitsOf(0x3FC00000, 32) +          // 7, 1.5
                                 "1111" "0010" "01101000" "01101001" +              // "hi"
                                 "1" +                                              // true
                                 BitsOf(0x3F800000, 32) + BitsOf(0x40000000, 32) + BitsOf(0x40400000, 32) +
                                 BitsOf(0, 32) + BitsOf(0, 32) + BitsOf(0, 32) + BitsOf(0x3F800000, 32) +
                                 BitsOf(3, 32) + "00000001" "00000010" "00000011"; // the array's byte count and bytes
    EXPECT_EQ(StreamBits(stream), expected);

    // StreamBits only looked at the data through a const reference, so the same stream can still
    // be read from its start here.
    EXPECT_TRUE(Invoke("Mixed", stream));
    EXPECT_EQ(ScriptTestWorld::Journal(), "Receiver.Mixed 7 1.5 hi True 1,2,3 0,0,0,1 [1,2,3]");
}

TEST_F(NetworkRPCScriptTest, CallsThatDoNotMatchTheirDeclarationAreRefused)
{
    struct Case
    {
        const char* arguments;
        const char* method;
        const char* error;
    };
    // Parameter numbers in the messages count from 0: in 'Mixed', 1 is the float and 2 the string.
    // "TooFew" supplies one argument where 'Mixed' declares seven; with 'NotRemote' and 'Missing'
    // the expected message is about the method itself, not about the count.
    const Case cases[] = {
        {"WrongType", "Mixed", "Sending RPC failed because 'Mixed' parameter 1 didn't match the RPC declaration. "
                               "Expected 'Single' but got 'Int32'"},
        {"WithNull", "Mixed", "Sending RPC failed because 'Mixed' parameter 2 was null"},
        {"TooFew", "Mixed", "Sending RPC 'Mixed' failed because the number of supplied parameters doesn't match the rpc "
                            "declaration. Expected 7 but got 1 parameters."},
        {"Strings", "Ints", "Sending RPC failed because 'Ints' parameter 0 (Int32[]) is not supported."},
        {"TooFew", "NotRemote", "RPC call failed because the function 'NotRemote' in 'RPCReceiver' does not have the RPC "
                                "attribute. You need to add the RPC attribute in front of the function declaration"},
        {"TooFew", "Missing", "RPC call failed because the function 'Missing' does not exist in the any script attached "
                              "to'Receiver'"},
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case keeps the count of one from including messages of the cases
        // before it.
        LogRecorder log;
        BitStream stream;
        EXPECT_FALSE(Pack(c.method, Arguments(c.arguments), stream)) << c.arguments;
        EXPECT_EQ(log.Count(c.error), 1) << c.arguments;
    }
    // Read once after the loop, so an entry left by any of the refused calls would show up here.
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

TEST_F(NetworkRPCScriptTest, ArrivingArgumentsAreReadWithinThePayload)
{
    // The payloads are written by hand because a byte count that disagrees with the data cannot be
    // asked of Pack.
    struct Case
    {
        const char* name;
        const char* method;
        std::vector<int32_t> words; // 32-bit values, then the bytes below
        std::vector<uint8_t> bytes;
        bool invoked;
        const char* journal;
    };
    // The first word is the byte count that "Bytes" reads: 2 with two bytes behind it runs, 1000
    // with the same two bytes is refused, and so is -1. For "Ints" the count 8 matches the eight
    // bytes, which leaves the element type as the reason for the refusal. "Later" gets 16 bits
    // where its integer needs 32.
    const Case cases[] = {
        {"byte count within the payload", "Bytes", {2}, {9, 9}, true, "Receiver.Bytes 2"},
        {"byte count beyond the payload", "Bytes", {1000}, {9, 9}, false, ""},
        {"negative byte count", "Bytes", {-1}, {}, false, ""},
        {"an array that is not of bytes", "Ints", {8}, {1, 0, 0, 0, 2, 0, 0, 0}, false, ""},
        {"a cut integer", "Later", {}, {0, 0}, false, ""},
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        BitStream stream;
        for (int32_t word : c.words)
            stream.Write(word);
        for (uint8_t byte : c.bytes)
            stream.Write(byte);
        EXPECT_EQ(Invoke(c.method, stream), c.invoked) << c.name;
        // Reading the journal also empties it, so each case sees only its own entries. For a
        // refused call the empty text shows that the method did not run with part of its
        // arguments.
        EXPECT_EQ(ScriptTestWorld::Journal(), c.journal) << c.name;
        if (!c.invoked)
        {
            EXPECT_EQ(log.Count("Failed to invoke arriving RPC method because the parameters didn't match the function "
                                "declaration."),
                      1)
                << c.name;
        }
    }
}

TEST_F(NetworkRPCScriptTest, LongStringsArriveCutWithAnError)
{
    struct Case
    {
        int length;
        int errors;
        const char* journal;
    };
    // The two lengths sit on either side of the limit: 4095 characters arrive whole without an
    // error, while 4096 log one error and arrive as 4095.
    const Case cases[] = {{4095, 0, "Receiver.Text 4095"}, {4096, 1, "Receiver.Text 4095"}};
    for (const Case& c : cases)
    {
        LogRecorder log;
        // The case is const and the argument list holds plain void pointers, so the length is
        // copied into a local whose address can be passed.
        int length = c.length;
        BitStream stream;
        // Packing has to succeed for both lengths: a string that is too long is shortened, not
        // refused.
        ASSERT_TRUE(Pack("Text", Arguments("Text", {&length}), stream));
        EXPECT_EQ(log.Count("Strings sent via RPC calls may not be larger than 4096 UTF8 characters"), c.errors);
        EXPECT_TRUE(Invoke("Text", stream));
        EXPECT_EQ(ScriptTestWorld::Journal(), c.journal) << c.length;
    }
}

TEST_F(NetworkRPCScriptTest, EveryScriptWithTheMethodRunsIt)
{
    // The second script joins the one SetUp added. A single stream has to serve both, each getting
    // the full argument, and the journal lists them in the order they were added.
    m_World.Add(*m_Object, m_World.Script("RPCSecondReceiver"));
    int length = 3;
    BitStream stream;
    ASSERT_TRUE(Pack("Text", Arguments("Text", {&length}), stream));
    EXPECT_TRUE(Invoke("Text", stream));
    EXPECT_EQ(ScriptTestWorld::Journal(), "Receiver.Text 3 Receiver.Second Text 3");
}

TEST_F(NetworkRPCScriptTest, AnEnumeratorMethodRunsAsACoroutine)
{
    int number = 3;
    BitStream stream;
    ASSERT_TRUE(Pack("Later", Arguments("One", {&number}), stream));
    EXPECT_TRUE(Invoke("Later", stream));
    // The part before the first yield runs inside Invoke, so its entry is there before any frame.
    // This read empties the journal, which is why the later one holds only the resumed part.
    EXPECT_EQ(ScriptTestWorld::Journal(), "Receiver.Later 3");
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Receiver.Later resumed");
}
} // namespace
