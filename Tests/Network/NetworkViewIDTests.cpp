// View IDs: text forms, the compact wire encoding and its reader's bounds, and the batch allocator.

#include <gtest/gtest.h>

#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Tests/Network/NetworkTestSupport.h"

using namespace NetworkTest;
using NetKit::BitStream;

namespace
{
// The prefix takes part in comparison, and scene ID 0 counts as assigned, so a zero number alone
// does not mean unassigned.
TEST(NetworkViewID, TextFormsNameKindIDAndPrefix)
{
    EXPECT_EQ(NetworkViewID::Scene(7, 3).ToString(), "SceneID: 7 Level Prefix: 3");
    EXPECT_EQ(NetworkViewID::Allocated(42).ToString(), "AllocatedID: 42");
    EXPECT_TRUE(NetworkViewID().IsUnassigned());
    EXPECT_FALSE(NetworkViewID::Scene(0).IsUnassigned());
    EXPECT_NE(NetworkViewID::Scene(5, 1), NetworkViewID::Scene(5, 2));
}

// Each ID is written, compared with the expected bits and read back, which must use up the stream.
// Both sizes fill whole bytes: 2 + 4 + 10 or 2 + 14 bits make 16, 3 + 15 + 14 or 3 + 29 make 32.
TEST(NetworkViewID, CompactEncodingTakesSixteenOrThirtyTwoBits)
{
    struct Case
    {
        NetworkViewID id;
        const char* bits;
    };
    // The cases sit on the edges between forms: 1023 with prefix 15 is the last short scene, and
    // ID 1024 or prefix 16 alone forces the long form. Numbers go low byte first: 677 = 2 * 256 +
    // 165 gives 10100101, then its upper six bits, 000010.
    const Case cases[] = {
        // short scene: 0, 0, prefix (4 low bits), ID (10 low bits, low byte first)
        {NetworkViewID::Scene(1023, 15), "00" "1111" "11111111" "11"},
        // long scene: 1, 0, 0, prefix (15), ID (14)
        {NetworkViewID::Scene(1024, 0), "100" "00000000" "0000000" "00000000" "000100"},
        {NetworkViewID::Scene(5, 16), "100" "00010000" "0000000" "00000101" "000000"},
        // short allocated: 0, 1, ID (14)
        {NetworkViewID::Allocated(677), "01" "10100101" "000010"},
        {NetworkViewID::Allocated(16383), "01" "11111111" "111111"},
        // long allocated: 1, 0, 1, ID (29)
        {NetworkViewID::Allocated(16384), "101" "00000000" "01000000" "00000000" "00000"},
        // beyond the encoding: nothing is written
        {NetworkViewID::Allocated(NetworkViewID::kMaxAllocatedID), ""},
        {NetworkViewID::Scene(NetworkViewID::kMaxSceneID), ""},
        {NetworkViewID::Scene(1, NetworkViewID::kMaxLevelPrefix), ""},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        WriteViewID(stream, c.id);
        EXPECT_EQ(BitString(stream), c.bits) << c.id.ToString();
        // An ID that cannot be encoded leaves the stream empty, so there is nothing to read back.
        if (stream.GetNumberOfBitsUsed() == 0)
            continue;
        NetworkViewID read;
        ASSERT_TRUE(ReadViewID(stream, read)) << c.id.ToString();
        EXPECT_EQ(read, c.id);
        EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
    }
}

TEST(NetworkViewID, ReaderRefusesShortInputWithoutConsumingIt)
{
    struct Case
    {
        const char* bits;
        bool ok;
        NetworkViewID expected;
    };
    // Preloaded into the output of each read, so a refused read that still wrote to it would show.
    const NetworkViewID untouched = NetworkViewID::Scene(9, 9);
    const Case cases[] = {
        {"01" "0000000000000", false, untouched},                // 15 bits
        {"101" "00000000000000000000000000000", true, NetworkViewID::Allocated(0)}, // exactly 32
        {"101" "0000000000000000000000000000", false, untouched}, // 31: the long form needs 30 after its header
        {"110" "00000000000000000000000000000", false, untouched}, // the 64-bit form needs 62 more
        {"111" "00000000000000000000000000000000000000000000000000000000000000", true, NetworkViewID::Allocated(0)},
    };
    for (const Case& c : cases)
    {
        BitStream stream = StreamOfBits(c.bits);
        NetworkViewID id = untouched;
        EXPECT_EQ(ReadViewID(stream, id), c.ok) << c.bits;
        EXPECT_EQ(id, c.expected) << c.bits;
        if (!c.ok)
        {
            // The header bits must be given back too, not just the number behind them.
            EXPECT_EQ(stream.GetReadOffset(), 0u) << c.bits;
        }
    }
}

// Batch 0 covers IDs 0 to 49 but hands out 1 to 49: the loop takes 2 to 48, and the call after 49
// finds nothing left. ID 50 belongs to batch 1, which was never assigned, so it has no owner.
TEST(NetworkViewIDAllocator, ServerBatchZeroSkipsIDZero)
{
    NetworkViewIDAllocator allocator;
    ASSERT_TRUE(allocator.Clear(50, 100, 0, -1));
    ASSERT_EQ(allocator.AssignBatch(0), 0);
    ASSERT_TRUE(allocator.AddServerBatch(0));
    EXPECT_EQ(allocator.Allocate(), NetworkViewID::Allocated(1));
    for (int i = 2; i < 49; ++i)
        allocator.Allocate();
    EXPECT_EQ(allocator.Allocate(), NetworkViewID::Allocated(49));
    EXPECT_TRUE(allocator.Allocate().IsUnassigned());
    EXPECT_EQ(allocator.FindOwner(NetworkViewID::Allocated(49)), 0);
    EXPECT_EQ(allocator.FindOwner(NetworkViewID::Allocated(50)), -1);
    EXPECT_EQ(allocator.FindOwner(NetworkViewID::Scene(3)), 0);
}

// Batches 1 and 2 hold IDs 50 to 149, exactly the 100 to be kept available, so a batch is needed
// only once an ID is taken. A requested batch counts in full before it arrives, which keeps the
// client from asking twice. ID 120 lies in batch 120 / 50 = 2.
TEST(NetworkViewIDAllocator, ClientCountsRequestedBatchesAsAvailable)
{
    NetworkViewIDAllocator allocator;
    allocator.Clear(50, 100, 0, 3);
    allocator.AddOwnBatch(1);
    allocator.AddOwnBatch(2);
    EXPECT_EQ(allocator.BatchesNeeded(), 0);
    EXPECT_EQ(allocator.Allocate(), NetworkViewID::Allocated(50));
    EXPECT_EQ(allocator.BatchesNeeded(), 1); // 99 left
    allocator.AddOutstandingRequests(1);
    allocator.Allocate();
    EXPECT_EQ(allocator.BatchesNeeded(), 0); // 98 + 50 requested
    EXPECT_EQ(allocator.FindOwner(NetworkViewID::Allocated(120)), 3);
    EXPECT_EQ(allocator.FindOwner(NetworkViewID::Allocated(10)), 0); // not ours: the scene owner
}

TEST(NetworkViewIDAllocator, RefusesBatchesThatCannotBeAllocatedFrom)
{
    NetworkViewIDAllocator allocator;
    // After a refused batch size of 0 the allocator stays inert: it takes no batch, asks for none
    // and hands out nothing.
    EXPECT_FALSE(allocator.Clear(0, 100, 0, 2));
    EXPECT_FALSE(allocator.AddOwnBatch(0));
    EXPECT_EQ(allocator.BatchesNeeded(), 0);
    EXPECT_EQ(allocator.FindOwner(NetworkViewID::Allocated(7)), -1);
    EXPECT_TRUE(allocator.Allocate().IsUnassigned());

    allocator.Clear(50, 100, 0, 2);
    // The quotient is rounded down, so the last ID of this batch is at least kMaxAllocatedID,
    // which the encoding cannot carry.
    EXPECT_FALSE(allocator.AddOwnBatch(NetworkViewID::kMaxAllocatedID / 50)); // IDs beyond the encoding
    EXPECT_FALSE(allocator.AddOwnBatch(0xFFFFFFFFu));
    EXPECT_TRUE(allocator.AddOwnBatch(4));
    EXPECT_FALSE(allocator.AddOwnBatch(4)); // given twice
    EXPECT_EQ(allocator.CountFreeIDs(), 50);
}

TEST(NetworkViewIDAllocator, CapsTheBatchesOfEachPlayer)
{
    NetworkViewIDAllocator allocator;
    allocator.Clear(1, 1, 0, -1);
    for (int i = 0; i < NetworkViewIDAllocator::kMaxBatchesPerPlayer; ++i)
        ASSERT_GE(allocator.AssignBatch(5), 0);
    // A refused request uses up no batch number, so player 6 gets the one right after player 5's
    // last.
    EXPECT_EQ(allocator.AssignBatch(5), -1);
    EXPECT_EQ(allocator.AssignBatch(6), NetworkViewIDAllocator::kMaxBatchesPerPlayer);
    EXPECT_EQ(allocator.CountBatchesOf(5), NetworkViewIDAllocator::kMaxBatchesPerPlayer);
}
} // namespace
