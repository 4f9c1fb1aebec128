/*
 * Checks the two-way mapping between a (file, path) identifier and the even instance IDs handed
 * out for it. Identifiers go in through GetOrCreateInstanceID and come back through Lookup, which
 * also checks whether the ID was found. Entries sit in a map, except those of the one reserved
 * block, whose IDs are computed from the path. Many expected IDs are exact numbers that depend on
 * the earlier requests to the same Remapper, so adding or moving a request changes the ones after
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/Remapper.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// The low 32 bits are 5, so a path cut to 32 bits would collide with path 5 of the same file.
constexpr LocalIdentifierInFile kLongPathID = (LocalIdentifierInFile(1) << 40) + 5;
constexpr LocalIdentifierInFile kMinPath = std::numeric_limits<LocalIdentifierInFile>::min();
constexpr LocalIdentifierInFile kMaxPath = std::numeric_limits<LocalIdentifierInFile>::max();

SerializedObjectIdentifier Id(int32_t file, LocalIdentifierInFile path)
{
    return SerializedObjectIdentifier(file, path);
}

SerializedObjectIdentifier Lookup(const Remapper& remapper, InstanceID id, bool expectFound)
{
    // Starts from a value no test stores, so a failed lookup matches (-1, 0) only if the call
    // wrote that result itself.
    SerializedObjectIdentifier identifier(77, 77);
    EXPECT_EQ(remapper.InstanceIDToSerializedObjectIdentifier(id, identifier), expectFound) << "id " << id;
    return identifier;
}

// A plain object that can be entered into the instance-ID map under a chosen ID.
class PlainObject : public Object
{
public:
    explicit PlainObject(InstanceID id) : Object(DefaultMemoryLabel(), kCreateObjectDefault)
    {
        // The ID has to be set first, because the insertion is given nothing but the object.
        SetInstanceID(id);
        InsertInstanceIDLocked(this);
    }
};
}

TEST(Remapper, HandsOutEvenIDsFromTwoAndMapsBothWays)
{
    Remapper remapper;
    struct Case
    {
        SerializedObjectIdentifier identifier;
        InstanceID expected;
    };
    // Long path IDs keep all 64 bits: (3, 2^40 + 5) is not (3, 5).
    const Case cases[] = {
        {Id(1, 7), 2}, {Id(1, 8), 4}, {Id(1, 7), 2}, {Id(3, 5), 6}, {Id(3, kLongPathID), 8},
        {Id(0, 0), 10}, {Id(3, -1), 12}, {Id(3, kLongPathID), 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remapper.GetOrCreateInstanceID(c.identifier), c.expected);
    // Eight requests but six entries: (1, 7) and the long path of file 3 are each asked for twice.
    EXPECT_EQ(remapper.GetEntryCount(), 6u);
    for (const Case& c : cases)
        EXPECT_EQ(Lookup(remapper, c.expected, true), c.identifier);

    // IDs it never handed out: none, run-time IDs, a gap, past the highest.
    for (InstanceID unknown : {0, -2, -10, 3, 14, std::numeric_limits<InstanceID>::max()})
        EXPECT_EQ(Lookup(remapper, unknown, false), Id(-1, 0));

    // The maps' nodes come from the pool.
    ASSERT_GE(remapper.GetPools().GetPoolCount(), 1u);
    const MemoryPool& pool = remapper.GetPools().GetPool(0);
    EXPECT_STREQ(pool.GetName(), "Remapper pool");
    EXPECT_EQ(pool.GetAllocationSize(), 16384u);
}

TEST(Remapper, RaisedFloorMovesTheNextIDButNeverLowersIt)
{
    Remapper remapper;
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(1, 1)), 2);
    // The highest ID is 2 here, so the floor takes effect and the next ID is 10000 + 2. The second
    // raise finds 10002 already handed out and changes nothing, which gives 10004.
    remapper.RaiseInstanceIDFloor(10000);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(1, 2)), 10002);
    remapper.RaiseInstanceIDFloor(10000);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(1, 3)), 10004);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(1, 1)), 2);
}

TEST(Remapper, ReservedBlockComputesIDsOfItsFileWithoutEntries)
{
    Remapper remapper;
    remapper.RaiseInstanceIDFloor(1000);
    // The second argument is the highest path ID, not a count: paths 0 to 3 take four IDs, 1002 +
    // 2 * path.
    ASSERT_TRUE(remapper.ReserveBlock(5, 3));
    EXPECT_EQ(remapper.GetBlockFirstID(), 1002);
    EXPECT_EQ(remapper.GetBlockLastID(), 1008);

    for (LocalIdentifierInFile path = 0; path <= 3; path++)
        EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(5, path)), InstanceID(1002 + 2 * path));
    EXPECT_EQ(remapper.GetEntryCount(), 0u);
    EXPECT_EQ(Lookup(remapper, 1002, true), Id(5, 0));
    EXPECT_EQ(Lookup(remapper, 1008, true), Id(5, 3));
    EXPECT_EQ(Lookup(remapper, 1010, false), Id(-1, 0)); // past the block: looked up in the map

    // Other files, and path IDs of the block's file outside its range, go to the map after it.
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(6, 0)), 1010);
    EXPECT_EQ(Lookup(remapper, 1010, true), Id(6, 0));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(5, 4)), 1012);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(5, -1)), 1014);
    EXPECT_EQ(Lookup(remapper, 1012, true), Id(5, 4));

    // Only one block at a time.
    {
        LogRecorder log;
        EXPECT_FALSE(remapper.ReserveBlock(7, 1));
        EXPECT_EQ(log.entries().size(), 1u);
    }
    remapper.ReleaseBlock();
    EXPECT_FALSE(remapper.IsBlockReserved());
    // With the block gone nothing answers for 1004, because its path never got a map entry.
    EXPECT_EQ(Lookup(remapper, 1004, false), Id(-1, 0));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(5, 1)), 1016); // block IDs are never handed out again

    // No negative block, none that would pass the largest instance ID.
    {
        LogRecorder log;
        EXPECT_FALSE(remapper.ReserveBlock(7, -1));
        // A highest path of 2^31 would need an ID 2^32 above the first one.
        EXPECT_FALSE(remapper.ReserveBlock(7, LocalIdentifierInFile(1) << 31));
        EXPECT_EQ(log.entries().size(), 2u);
    }
    EXPECT_EQ(remapper.GetHighestInstanceID(), 1016);
}

TEST(Remapper, RemoveFileForgetsExactlyThatFile)
{
    Remapper remapper;
    const LocalIdentifierInFile paths[] = {5, 0, -3, kMaxPath, kMinPath, kLongPathID};
    std::vector<InstanceID> expected;
    // Files 1 and 3 hold the extreme paths on the sides facing file 2. If entries are ordered by
    // file and then path, a removal reaching one entry too far would take one of them.
    remapper.GetOrCreateInstanceID(Id(1, kMaxPath));
    for (LocalIdentifierInFile path : paths)
        expected.push_back(remapper.GetOrCreateInstanceID(Id(2, path)));
    InstanceID before = remapper.GetOrCreateInstanceID(Id(1, 4));
    InstanceID after = remapper.GetOrCreateInstanceID(Id(3, kMinPath));

    LogRecorder log;
    std::vector<InstanceID> removed = {999}; // appended to, not replaced
    remapper.RemoveFile(2, removed);
    EXPECT_TRUE(log.entries().empty());
    ASSERT_EQ(removed.size(), expected.size() + 1);
    EXPECT_EQ(removed[0], 999);
    removed.erase(removed.begin());
    // The order in which RemoveFile reports the IDs is left open, so both lists are sorted before
    // comparing.
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (InstanceID id : expected)
        Lookup(remapper, id, false);
    EXPECT_EQ(remapper.GetEntryCount(), 3u);
    EXPECT_EQ(Lookup(remapper, before, true), Id(1, 4));
    EXPECT_EQ(Lookup(remapper, after, true), Id(3, kMinPath));

    // Forgotten objects get new IDs when asked for again.
    EXPECT_GT(remapper.GetOrCreateInstanceID(Id(2, 0)), after);
}

TEST(Remapper, RemoveInstanceIDForgetsOneObject)
{
    Remapper remapper;
    InstanceID a = remapper.GetOrCreateInstanceID(Id(1, 1));
    InstanceID b = remapper.GetOrCreateInstanceID(Id(1, 2));
    remapper.RemoveInstanceID(a);
    remapper.RemoveInstanceID(a);    // already gone
    remapper.RemoveInstanceID(1234); // never known
    Lookup(remapper, a, false);
    EXPECT_EQ(Lookup(remapper, b, true), Id(1, 2));
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(1, 1)), 6);

    // The highest ID is 6, so paths 0 to 2 take 8, 10 and 12. Path 1 gets 10, and removing it has
    // no effect because it is computed from the block, not stored.
    ASSERT_TRUE(remapper.ReserveBlock(4, 2));
    InstanceID inBlock = remapper.GetOrCreateInstanceID(Id(4, 1));
    remapper.RemoveInstanceID(inBlock);
    EXPECT_EQ(Lookup(remapper, inBlock, true), Id(4, 1));
}

TEST(Remapper, LoadedInstanceIDsOfFileAreThoseInMemory)
{
    Remapper remapper;
    InstanceID a = remapper.GetOrCreateInstanceID(Id(2, 1));
    InstanceID b = remapper.GetOrCreateInstanceID(Id(2, 2));
    InstanceID c = remapper.GetOrCreateInstanceID(Id(2, -7));
    InstanceID other = remapper.GetOrCreateInstanceID(Id(3, 1));
    // b gets no object, and other belongs to file 3, so only a and c qualify for file 2.
    PlainObject objectA(a), objectC(c), objectOther(other);

    // The 1 put in beforehand shows that results are added to the set.
    std::set<InstanceID> loaded = {1};
    remapper.GetLoadedInstanceIDsOfFile(2, loaded);
    EXPECT_EQ(loaded, (std::set<InstanceID>{1, a, c}));
    EXPECT_EQ(Object::FindByInstanceID(b), nullptr);
}

TEST(Remapper, RefusesNewIDsOnceTheRangeIsUsedUp)
{
    Remapper remapper;
    // The first ID is 2 and the last is 2 + 2 * largestBlock. For an odd maximum M the division
    // gives (M - 3) / 2, so the last ID is M - 1, the largest even one.
    const LocalIdentifierInFile largestBlock = (std::numeric_limits<InstanceID>::max() - 2) / 2;
    ASSERT_TRUE(remapper.ReserveBlock(1, largestBlock));
    EXPECT_EQ(remapper.GetBlockLastID(), std::numeric_limits<InstanceID>::max() - 1);
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(1, largestBlock)), std::numeric_limits<InstanceID>::max() - 1);
    EXPECT_EQ(Lookup(remapper, std::numeric_limits<InstanceID>::max() - 1, true), Id(1, largestBlock));

    LogRecorder log;
    // The next even ID would pass the maximum, so the request returns 0, logs once and leaves no
    // entry behind.
    EXPECT_EQ(remapper.GetOrCreateInstanceID(Id(2, 0)), 0);
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(remapper.GetEntryCount(), 0u);
}
