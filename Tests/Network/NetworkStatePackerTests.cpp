// The state packer: plain and delta-compressed round trips, what travels for unchanged values, and
// reads past the end of a stream or a record.

#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Network/BitstreamPacker.h"
#include "Tests/Network/NetworkTestSupport.h"

using namespace NetworkTest;
using NetKit::BitStream;

namespace
{
// Runs one sample state through the packer in both directions and compares the values, the bits on
// the stream and the record kept for the next delta. One field list serves writing and reading, so
// both sides agree on the order, and the packer's mode decides which way the data flows. The delta
// tests chain records: what one pass fills in becomes the previous record of the next, on the
// sending and the receiving side alike. The last tests feed in short streams, a broken record and
// an oversized string to pin down the limits.
struct PackedState
{
    bool flag = false;
    uint8_t byte = 0;
    int16_t shortValue = 0;
    int32_t number = 0;
    float value = 0;
    Vector3f position = Vector3f(0, 0, 0);
    NetworkViewID id;
    std::string text;

    // The order of these calls is the wire format, since values carry no tags: a reader that
    // called them in another order would take one value's bits for another's. The maximum
    // difference reaches only the float and the vector; the other types are compared without one.
    void Serialize(BitstreamPacker& packer, float maxDelta = 0.0f)
    {
        packer.Serialize(flag);
        packer.Serialize(byte);
        packer.Serialize(shortValue);
        packer.Serialize(number);
        packer.Serialize(value, maxDelta);
        packer.Serialize(position, maxDelta);
        packer.Serialize(id);
        packer.Serialize(text);
    }
    // Floats are compared exactly, so a round trip that lost precision on the sample values would
    // fail.
    bool operator==(const PackedState& o) const
    {
        return flag == o.flag && byte == o.byte && shortValue == o.shortValue && number == o.number && value == o.value &&
               position == o.position && id == o.id && text == o.text;
    }
};

// The plain values all differ from the defaults of a new PackedState, so a value the reader failed
// to set shows up in the comparison. The byte 200 needs its top bit and -3 needs its sign to
// survive.
PackedState SampleState()
{
    PackedState state;
    state.flag = true;
    state.byte = 200;
    state.shortValue = -3;
    state.number = 123456;
    state.value = 2.5f;
    state.position = Vector3f(1, -2, 3);
    state.id = NetworkViewID::Allocated(77);
    state.text = "hello";
    return state;
}

// Writes the state against the previous record; returns the stream and fills the new record.
BitStream WriteDelta(PackedState state, const std::vector<uint8_t>& previous, std::vector<uint8_t>& record,
                     bool& changed, float maxDelta = 0.00001f)
{
    BitStream stream;
    // An empty previous record passes size 0, which makes this the initial state: there is nothing
    // to compare with but zeros.
    BitstreamPacker packer(stream, &record, previous.data(), previous.size(), false);
    state.Serialize(packer, maxDelta);
    changed = packer.HasChanged();
    return stream;
}

TEST(NetworkStatePacker, PlainValuesRoundTrip)
{
    BitStream stream;
    PackedState written = SampleState();
    BitstreamPacker writer(stream, false);
    written.Serialize(writer);
    EXPECT_TRUE(writer.HasChanged());

    PackedState read;
    // The reader takes the same stream without a rewind, because reading keeps its own position
    // apart from writing.
    BitstreamPacker reader(stream, true);
    read.Serialize(reader);
    EXPECT_TRUE(reader.IsReadOK());
    EXPECT_EQ(read, written);
}

TEST(NetworkStatePacker, DeltaSendsNothingForAStillState)
{
    std::vector<uint8_t> first, second;
    bool changed = false;
    WriteDelta(SampleState(), {}, first, changed);
    EXPECT_TRUE(changed);
    BitStream again = WriteDelta(SampleState(), first, second, changed);
    EXPECT_FALSE(changed);
    // One 0 bit per value except bools, which always travel as their bit.
    EXPECT_EQ(BitString(again), "1" "0" "0" "0" "0" "000" "0" "0");
    // The record is filled in completely even when nothing is sent. If unchanged values were left
    // out, the next delta would have no base for them.
    EXPECT_EQ(second, first);

    // Without a maximum difference every float travels, changed or not.
    std::vector<uint8_t> third;
    WriteDelta(SampleState(), first, third, changed, 0.0f);
    EXPECT_TRUE(changed);
}

TEST(NetworkStatePacker, DeltaReaderRebuildsTheStateFromChangesOnly)
{
    std::vector<uint8_t> sentFirst, sentSecond, readFirst, readSecond;
    bool changed = false;
    BitStream initial = WriteDelta(SampleState(), {}, sentFirst, changed);
    PackedState next = SampleState();
    // Only the number and the text differ, so the reader has to find the other values in its own
    // record.
    next.number = 9;
    next.text = "bye";
    BitStream update = WriteDelta(next, sentFirst, sentSecond, changed);

    PackedState receiver;
    // No previous record here matches the empty one the writer used; both sides must start from
    // the same base.
    BitstreamPacker firstReader(initial, &readFirst, nullptr, 0, true);
    receiver.Serialize(firstReader);
    EXPECT_EQ(receiver, SampleState());
    // The records must agree byte for byte, because the sender encodes the next delta against its
    // copy and the reader decodes it against its own.
    EXPECT_EQ(readFirst, sentFirst);
    BitstreamPacker secondReader(update, &readSecond, readFirst.data(), readFirst.size(), true);
    receiver.Serialize(secondReader);
    EXPECT_TRUE(secondReader.IsReadOK());
    EXPECT_EQ(receiver, next);
    EXPECT_EQ(readSecond, sentSecond);
}

TEST(NetworkStatePacker, SmallFloatStepsAddUpUntilTheyCount)
{
    const float maxDelta = 0.00001f;
    std::vector<uint8_t> record;
    {
        BitStream stream;
        float value = 0.0f;
        BitstreamPacker packer(stream, &record, nullptr, 0, false);
        packer.Serialize(value, maxDelta);
    }
    float value = 0.0f;
    int sends = 0;
    for (int step = 1; step <= 2; ++step)
    {
        value += 0.000009f;
        std::vector<uint8_t> next;
        BitStream stream;
        BitstreamPacker packer(stream, &next, record.data(), record.size(), false);
        packer.Serialize(value, maxDelta);
        sends += packer.HasChanged();
        if (step == 1)
        {
            EXPECT_FALSE(packer.HasChanged()); // 0.000009 is below the difference
        }
        // The new record keeps the last sent value, not the current one. Step 1 compares 0.000009
        // with 0 and sends nothing, so 0 stays recorded; step 2 compares 0.000018 with 0 and
        // sends. Were the unsent value recorded, each step would be only 0.000009 and a slow drift
        // would never travel.
        record.swap(next);
    }
    EXPECT_EQ(sends, 1); // 0.000018 away from the recorded 0
}

TEST(NetworkStatePacker, AnAllZeroInitialStateStillSetsEveryValue)
{
    std::vector<uint8_t> record;
    bool changed = false;
    BitStream stream = WriteDelta(PackedState(), {}, record, changed);
    // Default values equal the zeros that a missing record reads as, so nothing counts as changed
    // although the stream still holds its bits.
    EXPECT_FALSE(changed);

    // The receiver starts with other values on purpose: an "unchanged" bit must write the record's
    // zero into them, not leave them as they were.
    PackedState receiver = SampleState();
    std::vector<uint8_t> received;
    BitstreamPacker reader(stream, &received, nullptr, 0, true);
    receiver.Serialize(reader);
    EXPECT_TRUE(reader.IsReadOK());
    EXPECT_EQ(receiver, PackedState());
}

TEST(NetworkStatePacker, FailedReadsKeepTheCallersValues)
{
    struct Case
    {
        const char* name;
        bool delta;
        const char* bits; // the bool, then too little for the next value
    };
    // The plain stream has the bool and four of the byte's eight bits; the delta stream ends
    // before the byte's changed bit.
    const Case cases[] = {{"plain", false, "1" "1100"}, {"delta", true, "1"}};
    for (const Case& c : cases)
    {
        BitStream stream = StreamOfBits(c.bits);
        PackedState state = SampleState();
        // Cleared so that the expected true can only have come from the stream's first bit.
        state.flag = false;
        std::vector<uint8_t> record;
        // The delta case has no previous record, whose values would read as zero, so keeping the
        // sample values shows that a failed read does not fall back on the record.
        BitstreamPacker reader = c.delta ? BitstreamPacker(stream, &record, nullptr, 0, true) : BitstreamPacker(stream, true);
        state.Serialize(reader);
        EXPECT_FALSE(reader.IsReadOK()) << c.name;
        PackedState expected = SampleState();
        expected.text.clear(); // a failed string decode gives the empty string
        EXPECT_EQ(state, expected) << c.name;
    }
}

TEST(NetworkStatePacker, RecordsShorterThanTheStateReadAsZero)
{
    // A string's announced length beyond the record ends the record.
    std::vector<uint8_t> previous = {1, 0xFF, 0xFF, 0xFF, 0x7F};
    BitStream stream;
    std::vector<uint8_t> record;
    BitstreamPacker packer(stream, &record, previous.data(), previous.size(), false);
    bool flag = true;
    std::string text;
    int32_t number = 0;
    packer.Serialize(flag);
    packer.Serialize(text);
    packer.Serialize(number);
    // The flag equals the recorded 1, and its bit in the stream is its value, not a sign of
    // change. The empty text and the number 0 match what is read once the record has ended.
    EXPECT_FALSE(packer.HasChanged());
    EXPECT_EQ(BitString(stream), "1" "0" "0");
}

TEST(NetworkStatePacker, StringsTravelWithAtMost4095Bytes)
{
    BitStream stream;
    std::string longText(5000, 'x');
    BitstreamPacker writer(stream, false);
    writer.Serialize(longText);
    std::string read = "unchanged";
    BitstreamPacker reader(stream, true);
    // A long string is cut, not refused: 5000 bytes go in, 4095 come out, and the old text is
    // replaced.
    reader.Serialize(read);
    EXPECT_EQ(read, std::string(4095, 'x'));
}

TEST(NetworkStatePacker, ByteBlocksAreReadOnlyWhenWhollyThere)
{
    BitStream stream = StreamOfBits("00000001" "00000010");
    uint8_t block[3] = {7, 7, 7};
    BitstreamPacker reader(stream, true);
    // Three bytes need 24 bits and only 16 are there, so even the two bytes that could be read are
    // left alone.
    reader.SerializeBytes(block, 3);
    EXPECT_FALSE(reader.IsReadOK());
    EXPECT_EQ(block[0], 7);
    // Rewinds to the first bit for the second attempt, which uses a new packer because the first
    // one has already noted a failure.
    stream.ResetReadPointer();
    BitstreamPacker second(stream, true);
    second.SerializeBytes(block, 2);
    EXPECT_TRUE(second.IsReadOK());
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
}
} // namespace
