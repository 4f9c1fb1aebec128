/*
 * Compares the registry's records with the static table of engine classes, then exercises lookups
 * by name and ID, the derivation matrix, the list of derived classes and the callbacks registered
 * per class ID. The query tests share one process-wide registry, so each calls EnsureClassRegistry
 * before asking anything. Checks that need exact totals, an unregistered class or a deliberately
 * small matrix run in a fresh process, where the block's returned bool is the verdict. The
 * callback tests work on a separate table and record their calls in file-level counters.
 */
#include <algorithm>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/EngineClassTable.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// Walks the IDs upwards and skips the gaps, so the result is ascending. The limit itself is
// excluded: with a limit of 200 the last ID asked about is 199.
std::vector<int> RegisteredClassIDs()
{
    std::vector<int> ids;
    for (int id = 0; id < Object::GetMaxClassID(); id++)
        if (Object::IsClassRegistered(id))
            ids.push_back(id);
    return ids;
}
}

TEST(ClassRegistry, HoldsEveryEngineClassWithItsNameAndBase)
{
    // Other tests of the same process may register test-only classes: count in a new process.
    EXPECT_IN_FRESH_PROCESS({
        EnsureClassRegistry();
        return Object::GetMaxClassID() == 200 && RegisteredClassIDs().size() == 118u;
    });
    EnsureClassRegistry();

    int count = 0;
    const EngineClassInfo* table = GetEngineClassTable(count);
    for (int i = 0; i < count; i++)
    {
        const ClassRecord* record = Object::GetClassRecord(table[i].classID);
        // ASSERT ends the test at a missing record, before the lines below dereference it.
        ASSERT_NE(record, nullptr) << table[i].name;
        EXPECT_EQ(record->className, table[i].name);
        EXPECT_EQ(record->isAbstract, table[i].isAbstract) << table[i].name;
        EXPECT_EQ(Object::ClassIDFromName(table[i].name), table[i].classID);
        // A negative base ID means there is no base to compare. GetBaseClassID answers 0 for the
        // root, not a negative number, so comparing such a row would fail.
        if (table[i].baseClassID >= 0)
        {
            EXPECT_EQ(Object::GetBaseClassID(table[i].classID), table[i].baseClassID) << table[i].name;
        }
    }
    EXPECT_EQ(Object::GetClassRecord(0)->base, nullptr);
}

TEST(ClassRegistry, NameAndIDQueries)
{
    EnsureClassRegistry();
    EXPECT_EQ(Object::ClassIDFromName("Transform"), 4);
    EXPECT_EQ(Object::ClassIDFromNameString(std::string("MonoBehaviour")), 114);
    // Names are matched with their case. A miss and a null name both give -1, which cannot be
    // mistaken for a class because IDs start at 0.
    EXPECT_EQ(Object::ClassIDFromName("transform"), -1);
    EXPECT_EQ(Object::ClassIDFromName("NoSuchClass"), -1);
    EXPECT_EQ(Object::ClassIDFromName(nullptr), -1);
    EXPECT_EQ(Object::ClassNameFromID(7), "");
    EXPECT_EQ(Object::ClassNameFromID(-5), "");
    EXPECT_EQ(Object::ClassNameFromID(193), "Tree");
    // A base of 0 does not prove that the class exists: the unregistered 7 and the root 0 both
    // answer 0. GetClassRecord tells them apart by returning null for 7.
    EXPECT_EQ(Object::GetBaseClassID(7), 0);
    EXPECT_EQ(Object::GetBaseClassID(0), 0);
    EXPECT_EQ(Object::GetClassRecord(7), nullptr);
}

TEST(ClassRegistry, DerivationMatrix)
{
    EnsureClassRegistry();
    for (int id : RegisteredClassIDs())
    {
        EXPECT_TRUE(Object::IsClassDerivedFrom(id, id)) << id;
        EXPECT_TRUE(Object::IsClassDerivedFrom(id, 0)) << id;
    }
    EXPECT_FALSE(Object::IsClassDerivedFrom(2, 1));  // Component is no GameObject
    EXPECT_TRUE(Object::IsClassDerivedFrom(4, 2));   // Transform is a Component
    EXPECT_TRUE(Object::IsClassDerivedFrom(185, 130)); // ProceduralMaterial -> Material -> NamedObject
    EXPECT_FALSE(Object::IsClassDerivedFrom(130, 185));
    EXPECT_FALSE(Object::IsClassDerivedFrom(7, 0));   // unregistered rows are empty
    EXPECT_FALSE(Object::IsClassDerivedFrom(4, 7));
    // 200 is the first ID past the limit. It answers false both as the class and as the base, as
    // -1 does, instead of indexing outside the matrix.
    EXPECT_FALSE(Object::IsClassDerivedFrom(200, 0));
    EXPECT_FALSE(Object::IsClassDerivedFrom(-1, 0));
    EXPECT_FALSE(Object::IsClassDerivedFrom(4, 200));
    // A class registered before its base (15 before 88) still has the whole chain.
    EXPECT_EQ(Object::GetBaseClassID(15), 88);
    EXPECT_TRUE(Object::IsClassDerivedFrom(15, 2));
}

TEST(ClassRegistry, FindAllDerivedClassesInClassIDOrder)
{
    EnsureClassRegistry();
    std::vector<int> concrete;
    Object::FindAllDerivedClasses(ClassID::Behaviour, concrete, true);
    // The size check must stop the test first, since begin() + 7 is invalid on a shorter list.
    // Only the first seven IDs are pinned, so classes with IDs above 108 may follow.
    ASSERT_GE(concrete.size(), 7u);
    EXPECT_EQ(std::vector<int>(concrete.begin(), concrete.begin() + 7), (std::vector<int>{20, 45, 75, 81, 82, 92, 108}));
    EXPECT_TRUE(std::is_sorted(concrete.begin(), concrete.end()));
    EXPECT_EQ(std::count(concrete.begin(), concrete.end(), 180), 0); // AudioBehaviour is abstract

    std::vector<int> all;
    Object::FindAllDerivedClasses(ClassID::Behaviour, all, false);
    ASSERT_FALSE(all.empty());
    // With abstract classes let through, 8 comes ahead of 20 and 180 appears once, which is why
    // this list is longer than the concrete one.
    EXPECT_EQ(all.front(), 8);
    EXPECT_EQ(std::count(all.begin(), all.end(), 180), 1);
    EXPECT_GT(all.size(), concrete.size());

    // The list is appended to.
    std::vector<int> appended{-7};
    Object::FindAllDerivedClasses(ClassID::Transform, appended, true);
    // (Other tests of this executable may register test classes derived from Transform.)
    ASSERT_GE(appended.size(), 2u);
    // The -7 shows that earlier content survives, and the 4 is Transform itself: a concrete class
    // is part of its own result.
    EXPECT_EQ(std::vector<int>(appended.begin(), appended.begin() + 2), (std::vector<int>{-7, 4}));
}

namespace
{
int gInitializeCalls[2];
void FirstInitialize() { gInitializeCalls[0]++; }
void SecondInitialize() { gInitializeCalls[1]++; }
// Each cleanup writes its mark at the next free slot, so the array holds the order of the calls.
int gCleanupOrder[3];
int gCleanupCount;
void CleanupA() { gCleanupOrder[gCleanupCount++] = 1; }
void CleanupB() { gCleanupOrder[gCleanupCount++] = 2; }
}

TEST(ClassRegistry, DuplicateCallbackRegistrationIsReportedAndTheSecondWins)
{
    LogRecorder log;
    RegisterClassCallbacks(199, nullptr, &FirstInitialize, nullptr);
    EXPECT_EQ(log.entries().size(), 0u);
    RegisterClassCallbacks(199, nullptr, &SecondInitialize, nullptr);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].text, "ClassID: 199 is already registered. ClassID's have to be unique\n\n");
    EXPECT_EQ(log.entries()[0].type, LogType_Error);

    // The repeated registration replaces the callback instead of adding one, so only the second
    // counter moves.
    CallClassInitializeFunctions();
    EXPECT_EQ(gInitializeCalls[0], 0);
    EXPECT_EQ(gInitializeCalls[1], 1);
}

TEST(ClassRegistry, CleanupRunsInClassIDOrderAndFreesTheTable)
{
    // 150 is registered before 20, so the marks 1, 2 can come only from ID order; registration
    // order would give 2, 1.
    RegisterClassCallbacks(150, nullptr, nullptr, &CleanupB);
    RegisterClassCallbacks(20, nullptr, nullptr, &CleanupA);
    CallClassCleanupFunctions();
    EXPECT_EQ(gCleanupCount, 2);
    EXPECT_EQ(gCleanupOrder[0], 1);
    EXPECT_EQ(gCleanupOrder[1], 2);
    CallClassCleanupFunctions(); // the table is gone: nothing runs again
    EXPECT_EQ(gCleanupCount, 2);
}

TEST(ClassRegistry, RegisteringADerivedClassRegistersItsBaseFirst)
{
    // In a shared process another test may already have registered Object, which would hide
    // whether this call does it.
    EXPECT_IN_FRESH_PROCESS({
        EditorExtension::RegisterClass();
        const ClassRecord* record = Object::GetClassRecord(ClassID::EditorExtension);
        const ClassRecord* object = Object::GetClassRecord(ClassID::Object);
        return record != nullptr && object != nullptr && record->base == object && object->isAbstract &&
               object->factory == nullptr && Object::GetBaseClassID(ClassID::EditorExtension) == 0;
    });
}

TEST(ClassRegistry, TooNarrowMatrixIsReportedAndAnswersFalseBeyondIt)
{
    // The limit is lowered after registering and before initialising. A limit of 100 covers IDs 0
    // to 99, so 4 and 2 still answer normally, while 114 and 185 lie beyond it and answer false
    // even for their real bases. The mismatch is logged once as an assert and the process carries
    // on.
    EXPECT_IN_FRESH_PROCESS({
        LogRecorder log;
        RegisterAllClasses();
        Object::SetMaxClassID(100);
        Object::InitializeClassRegistry();
        return log.Count("ms_MaxClassID < (--gRTTI.end ())->first + 1") == 1 && log.entries()[0].type == LogType_Assert &&
               Object::GetMaxClassID() == 100 && Object::IsClassDerivedFrom(4, 2) &&
               !Object::IsClassDerivedFrom(114, 8) && !Object::IsClassDerivedFrom(185, 0);
    });
}
