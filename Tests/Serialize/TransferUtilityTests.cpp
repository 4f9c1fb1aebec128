/*
 * Tests the helpers that copy, save, load, describe and remap whole objects, using Referrer, an
 * object with one reference for each kind of remapping flag. Its Transfer feeds all of these
 * helpers, while plain counters and lists outside the transferred fields record which hooks ran.
 * ReferrerPersistence takes the global persistence slot during a test and is set up through its
 * lists of stored and loadable IDs. RegisterReferrer has to run before a test creates a Referrer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// A class ID the engine does not use, registered by the tests with the referrer's size.
constexpr int kReferrerClassID = 7;

// An object with plain data and references under each remapping flag. Like a component with its
// game object, it clears its "owner" reference in ClearFlagsAndReferences.
class Referrer : public Object
{
public:
    static const char* GetClassStringStatic() { return "TestReferrer"; }
    typedef Object Super;
    int GetClassID() const override { return kReferrerClassID; }

    explicit Referrer(InstanceID id = 0) : Object(DefaultMemoryLabel(), kCreateObjectDefault)
    {
        // An ID of 0 leaves the object out of the instance table, so no reference can find it. For
        // other IDs the order matters: the insertion is given only the object, which must already
        // carry its ID.
        if (id != 0)
        {
            SetInstanceID(id);
            InsertInstanceIDLocked(this);
        }
    }

    DECLARE_OBJECT_SERIALIZE()
public:
    void ClearFlagsAndReferences() override
    {
        Object::ClearFlagsAndReferences();
        // Saves the ID before the next line clears it. By the time a copy returns the reference is
        // gone, and this is the only trace of what had been copied.
        ownerWhenCleared = owner.GetInstanceID();
        owner = PPtr<Object>();
    }
    // Keeps every mode in order, so a test can check both how often the hook ran and with which
    // mode.
    void AfterLoad(int mode) override { afterLoadModes.push_back(mode); }

    int32_t value = 0;
    std::string text;
    PPtr<Object> owner;
    PPtr<Object> plain;
    PPtr<Object> kept;
    PPtr<Object> clearable;
    PPtr<Object> father;
    PPtr<Object> strong;
    std::vector<PPtr<Object>> strongList;

    // Stays at -1 until the clearing hook runs, which keeps "not called" apart from "called with a
    // null owner".
    InstanceID ownerWhenCleared = -1;
    std::vector<int> afterLoadModes;
    int referenceWalks = 0;
};

template<class TransferFunction>
void Referrer::Transfer(TransferFunction& transfer)
{
    // Counts only walks by the remapping transfer; reading, writing and tree generation leave the
    // counter alone. The counter is not transferred, so it cannot affect the bytes being compared.
    if constexpr (std::is_same_v<TransferFunction, ReferenceRemapTransfer>)
        referenceWalks++;
    Super::Transfer(transfer);
    transfer.Transfer(value, "m_Value");
    transfer.Transfer(text, "m_Text");
    transfer.Align();
    transfer.Transfer(owner, "m_Owner");
    transfer.Transfer(plain, "m_Plain");
    transfer.Transfer(kept, "m_Kept", kKeepReferenceOnRemap);
    transfer.Transfer(clearable, "m_Clearable", kClearReferenceOnRemapOption);
    transfer.Transfer(father, "m_Father", kClearReferenceWhenNotRemapped);
    transfer.Transfer(strong, "m_Strong", kStrongPPtrMask);
    transfer.Transfer(strongList, "m_StrongList", kStrongPPtrMask);
}

IMPLEMENT_OBJECT_SERIALIZE(Referrer)

void RegisterReferrer()
{
    // The registry must exist before a class can be added to it. Tests call this repeatedly in one
    // process, each time with the same values.
    EnsureClassRegistry();
    Object::RegisterClass(kReferrerClassID, ClassID::Object, Referrer::GetClassStringStatic(), int(sizeof(Referrer)),
                          nullptr, false);
}

// Answers which objects are stored in a file, loads objects on request and maps references in
// file form to something other than the raw instance ID (so tests see when file form was used).
class ReferrerPersistence : public ObjectPersistence
{
public:
    ReferrerPersistence() { SetObjectPersistence(this); }
    ~ReferrerPersistence() override { SetObjectPersistence(nullptr); }
    Object* LoadFromDisk(InstanceID id) override
    {
        // Noted before the check, so requests that fail are visible to the tests as well.
        loads.push_back(id);
        if (std::find(loadable.begin(), loadable.end(), id) == loadable.end())
            return nullptr;
        // The new object enters itself in the instance table through its constructor. This list
        // owns it, and because it holds pointers, the address handed out stays valid when the list
        // grows.
        loaded.push_back(std::make_unique<Referrer>(id));
        return loaded.back().get();
    }
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID) override { return false; }
    InstanceID LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID) override { return 0; }
    void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) override
    {
        // A fixed pair that matches no ID used in the tests. If a helper wrote references in file
        // form, they would come back as 0 through the function above instead of as the original
        // ID.
        fileID = 99;
        pathID = 99;
    }
    std::string InstanceIDToPathName(InstanceID id) override
    {
        // A non-empty path name is what marks an object as stored in a file; an empty one marks a
        // run-time object.
        return std::find(stored.begin(), stored.end(), id) != stored.end() ? "sharedassets0.assets" : "";
    }

    std::vector<InstanceID> stored, loadable, loads;
    std::vector<std::unique_ptr<Referrer>> loaded;
};
}

TEST(TransferUtility, CopySerializedObjectStateCopiesRawStateThenClearsAndAwakes)
{
    RegisterReferrer();
    ReferrerPersistence persistence; // would map references if file form were used
    Referrer source(-20), destination(-22);
    source.value = 123;
    source.text = "copied text";
    source.owner = PPtr<Object>(-20); // a reference to the source itself
    source.plain = PPtr<Object>(44);
    source.strongList = {PPtr<Object>(46), PPtr<Object>(0)};
    // Flags and text start out different from the source, so the checks below fail if the copy
    // leaves old state behind.
    destination.SetHideFlags(5);
    destination.text = "overwritten";

    CopySerializedObjectState(source, destination);

    // This also proves the order of steps. Had the references been cleared before the copy, the
    // destination's own null owner would have been recorded here.
    EXPECT_EQ(destination.ownerWhenCleared, -20); // raw ID, no file mapping
    EXPECT_EQ(destination.owner.GetInstanceID(), 0);
    EXPECT_EQ(destination.GetHideFlags(), 0);
    EXPECT_EQ(destination.afterLoadModes, (std::vector<int>{kAfterLoadInstantiate}));
    EXPECT_TRUE(source.afterLoadModes.empty());

    // Apart from the cleared reference the two now serialize identically.
    source.owner = PPtr<Object>();
    // The second vector starts with content, so bytes left over from before the write would make
    // the two differ.
    std::vector<uint8_t> sourceBytes, destinationBytes = {1, 2, 3};
    WriteObjectToMemory(source, sourceBytes);
    WriteObjectToMemory(destination, destinationBytes);
    EXPECT_FALSE(sourceBytes.empty());
    EXPECT_EQ(sourceBytes, destinationBytes);
}

TEST(TransferUtility, MemoryRoundTripAndShortData)
{
    RegisterReferrer();
    Referrer source;
    source.value = -7;
    source.text = "abc";
    source.plain = PPtr<Object>(64);
    source.strongList = {PPtr<Object>(2), PPtr<Object>(4), PPtr<Object>(6)};
    std::vector<uint8_t> bytes(1000, 0xCD); // emptied first
    LogRecorder log;
    WriteObjectToMemory(source, bytes);
    // value, text (count, 3 bytes, aligned), six references of two words, list count, 3 x 2 words
    EXPECT_EQ(bytes.size(), 4u + 8u + 6u * 8u + 4u + 3u * 8u);

    Referrer copy;
    ReadObjectFromMemory(copy, bytes);
    EXPECT_EQ(copy.value, -7);
    EXPECT_EQ(copy.text, "abc");
    EXPECT_EQ(copy.plain.GetInstanceID(), 64);
    ASSERT_EQ(copy.strongList.size(), 3u);
    EXPECT_EQ(copy.strongList[2].GetInstanceID(), 6);
    EXPECT_TRUE(log.entries().empty());

    // Cut inside the reference list: the reader stays inside the vector and reports it.
    std::vector<uint8_t> shortBytes(bytes.begin(), bytes.begin() + 20);
    Referrer partial;
    ReadObjectFromMemory(partial, shortBytes);
    EXPECT_EQ(partial.value, -7);
    EXPECT_EQ(partial.text, "abc");
    EXPECT_TRUE(partial.strongList.empty());
    EXPECT_FALSE(log.entries().empty());
}

TEST(TransferUtility, GenerateTypeTreeOfObjectReplacesTheTreeWithOffsets)
{
    RegisterReferrer();
    Referrer object;
    TypeTree tree;
    // The old name and child must both disappear, since the function replaces the tree instead of
    // adding to it.
    tree.m_Name = "stale";
    tree.AddChild().m_Name = "stale child";

    GenerateTypeTreeOfObject(object, tree);

    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "TestReferrer");
    EXPECT_EQ(tree.m_Father, nullptr);
    std::vector<std::string> names;
    // Children appear in the order of the Transfer calls. The align step and the base class add no
    // node of their own.
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_Value", "m_Text", "m_Owner", "m_Plain", "m_Kept", "m_Clearable",
                                               "m_Father", "m_Strong", "m_StrongList"}));
    const char* base = reinterpret_cast<const char*>(&object);
    const TypeTree* value = FindTypeTreeNodeByPath(tree, "m_Value");
    const TypeTree* strong = FindTypeTreeNodeByPath(tree, "m_Strong");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(strong, nullptr);
    // Offsets are measured from the start of the object, so the expected ones are worked out from
    // the addresses of this very instance.
    EXPECT_EQ(value->m_ByteOffset, int32_t(reinterpret_cast<const char*>(&object.value) - base));
    EXPECT_EQ(strong->m_ByteOffset, int32_t(reinterpret_cast<const char*>(&object.strong) - base));
    EXPECT_EQ(value->m_Type, "SInt32");
}

TEST(TransferUtility, InstanceIDRemapFunctorTestsInOrder)
{
    ReferrerPersistence persistence;
    persistence.stored = {20};
    const InstanceIDRemapTable table = {{10, 100}, {-12, -120}};
    struct Case
    {
        InstanceID id;
        int32_t metaFlags;
        uint32_t options;
        InstanceID expected;
    };
    const uint32_t both = kClearReferencesToUnstoredObjects | kClearFlaggedReferences;
    // The expected results follow one order of tests. A flagged reference is cleared if the option
    // is set, then a kept one is returned unchanged, then the table is consulted. Only an ID
    // missing from the table can be cleared by kClearReferenceWhenNotRemapped or for not being
    // stored in a file. Whatever remains keeps its ID.
    const Case cases[] = {
        {10, 0, 0, 100},
        {-12, 0, both, -120},
        {10, kClearReferenceOnRemapOption, kClearFlaggedReferences, 0},
        {10, kClearReferenceOnRemapOption, 0, 100},                       // the flag needs the option
        {10, kClearReferenceOnRemapOption | kKeepReferenceOnRemap, both, 0}, // clearing comes first
        {10, kKeepReferenceOnRemap, both, 10},                            // kept although mapped
        {-30, kKeepReferenceOnRemap, both, -30},
        {10, kClearReferenceWhenNotRemapped, 0, 100},
        {-30, kClearReferenceWhenNotRemapped, 0, 0},
        {20, kClearReferenceWhenNotRemapped, 0, 0},
        {-30, 0, kClearReferencesToUnstoredObjects, 0}, // a run-time object
        {20, 0, kClearReferencesToUnstoredObjects, 20}, // an asset stored in a file
        {-30, 0, kClearFlaggedReferences, -30},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        InstanceIDRemapFunctor functor(table, c.options);
        EXPECT_EQ(functor.Remap(c.id, c.metaFlags), c.expected)
            << "id " << c.id << " flags " << c.metaFlags << " options " << c.options;
    }

    // Without a persistent manager no object is stored in a file.
    SetObjectPersistence(nullptr);
    InstanceIDRemapFunctor functor(table, kClearReferencesToUnstoredObjects);
    // ID 20 was kept under the same option while the persistence object was installed. Now it has
    // no path name to be found by and counts as unstored.
    EXPECT_EQ(functor.Remap(20, 0), 0);
    SetObjectPersistence(&persistence);
}

TEST(TransferUtility, RemapReferencesOfObjectRewritesEveryReference)
{
    RegisterReferrer();
    ReferrerPersistence persistence;
    Referrer object;
    object.value = 5;
    object.owner = PPtr<Object>(2);
    object.plain = PPtr<Object>(4);
    object.kept = PPtr<Object>(2);
    object.clearable = PPtr<Object>(4);
    object.father = PPtr<Object>(8);
    object.strong = PPtr<Object>(6);
    object.strongList = {PPtr<Object>(2), PPtr<Object>(8)};

    // ID 8 is missing from the table. The father reference is therefore cleared by its flag, while
    // the 8 in the strong list, which lacks that flag, stays as it is. The clearable reference
    // becomes null even though 4 is in the table.
    RemapReferencesOfObject(object, {{2, -2}, {4, -4}, {6, -6}}, kClearFlaggedReferences);

    EXPECT_EQ(object.owner.GetInstanceID(), -2);
    EXPECT_EQ(object.plain.GetInstanceID(), -4);
    EXPECT_EQ(object.kept.GetInstanceID(), 2);
    EXPECT_EQ(object.clearable.GetInstanceID(), 0);
    EXPECT_EQ(object.father.GetInstanceID(), 0);
    EXPECT_EQ(object.strong.GetInstanceID(), -6);
    ASSERT_EQ(object.strongList.size(), 2u);
    EXPECT_EQ(object.strongList[0].GetInstanceID(), -2);
    EXPECT_EQ(object.strongList[1].GetInstanceID(), 8);
    EXPECT_EQ(object.value, 5);
}

TEST(TransferUtility, CollectStrongReferencesFollowsStrongReferencesOnce)
{
    RegisterReferrer();
    ReferrerPersistence persistence;
    persistence.loadable = {40};
    Referrer a(-50), b(-52), weak(-54);
    a.strong = PPtr<Object>(-52);
    a.plain = PPtr<Object>(-54);                              // not strong: not followed
    // The first entry points back to a and closes a cycle. Of the others, 40 can be loaded, 42
    // cannot, and 0 is null and must not cause a load.
    b.strongList = {PPtr<Object>(-50), PPtr<Object>(40), PPtr<Object>(42), PPtr<Object>(0)};
    weak.strong = PPtr<Object>(-50);

    std::set<InstanceID> collected;
    CollectStrongReferences(a, collected);

    // The starting object's own ID is part of the result, and 42 is not, because only objects that
    // were found are collected.
    EXPECT_EQ(collected, (std::set<InstanceID>{-52, -50, 40}));
    // One walk per object shows that the cycle between a and b ends: an ID already collected is
    // not followed again.
    EXPECT_EQ(a.referenceWalks, 1);
    EXPECT_EQ(b.referenceWalks, 1);
    EXPECT_EQ(weak.referenceWalks, 0);
    EXPECT_EQ(persistence.loads, (std::vector<InstanceID>{40, 42})); // 42 cannot be loaded
    // Nothing was rewritten.
    EXPECT_EQ(b.strongList[2].GetInstanceID(), 42);
}
