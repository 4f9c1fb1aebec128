// The internal-call frame against the engine assembly: every call of the table is registered once, in
// its module, and declared in KorvuEngine.dll with the same parameter kinds; every declared call
// resolves; placeholders raise; argument helpers refuse null and short arrays; mirrored value types
// agree with the engine's layout.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Export/BindingLayouts.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/InternalCallTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// The tests compare three views of one set of calls: the rows of GetInternalCallDescriptions, the
// names recorded by GetRegisteredInternalCallNames, and the declarations that managed code reports
// as text. Mismatches are gathered into sets or lists before being checked, so one failing run
// names all of them. Tests that reach managed code call EnsureMonoRuntime first, since
// registration, class lookup and managed arrays need a running runtime. The last two tests leave
// the table and feed the argument helpers and the layout check both good and deliberately wrong
// input.
std::vector<std::string> StringsOf(MonoObject* array)
{
    std::vector<std::string> texts;
    MonoArray* strings = reinterpret_cast<MonoArray*>(array);
    for (MonoString* text : BindingArrayElements<MonoString*>(strings))
        texts.push_back(ManagedStringToUtf8(text));
    return texts;
}

// Runs a parameterless test method of the managed InternalCallFrame class. A raised exception is
// recorded as a failure without stopping the test, and a null result then turns into an empty
// list, because BindingArrayElements yields no elements for a null array.
std::vector<std::string> CallTestStrings(const char* method)
{
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeTest(FindTestMethod("InternalCallFrame", method), nullptr, &exception);
    EXPECT_EQ(exception, nullptr) << method;
    return StringsOf(result);
}

// The text has to match the managed side character for character, because the two are compared as
// whole strings. A static call N.T::F with result R and parameters P,Q becomes
// N.T::F|static|R|P,Q.
std::string DescriptionLine(const InternalCallDescription& call)
{
    return std::string(call.fullName) + "|" + (call.isStatic ? "static" : "instance") + "|" + call.result + "|" +
           call.parameters;
}
}

TEST(InternalCallFrame, EveryCallOfTheTableIsRegisteredOnceInModuleOrder)
{
    EnsureMonoRuntime();
    // Pinned row counts for the 27 modules, which add up to the 1917 names expected below. Adding
    // or removing a call means changing its module's count and that total together.
    const std::map<std::string, size_t> listed = {
        {"BaseClass", 228}, {"Animations", 105}, {"Graphics", 490}, {"GUI", 9}, {"GUIUtility", 56},
        {"GizmosEvent", 15}, {"Math", 29}, {"AsyncOperation", 5}, {"Object", 15}, {"KorvuEngineCamera", 68},
        {"Component", 27}, {"KorvuEngineGameObject", 41}, {"MonoBehaviour", 13}, {"Transform", 31}, {"Time", 16},
        {"Behaviour", 2}, {"KorvuEngineDebug", 5}, {"Light", 31}, {"Random", 9}, {"Input", 43},
        {"KorvuEngineApplication", 40}, {"Networking", 113}, {"NewDynamics", 344}, {"TextAsset", 2},
        {"Terrain", 112}, {"Utils", 40}, {"ProceduralMaterial", 28}};
    std::map<std::string, size_t> counts;
    std::set<std::string> names;
    std::vector<std::string> tableOrder;
    std::vector<std::string> moduleOrder(GetInternalCallModuleOrder().begin(), GetInternalCallModuleOrder().end());
    size_t lastModule = 0;
    for (const InternalCallDescription& call : GetInternalCallDescriptions())
    {
        EXPECT_TRUE(names.insert(call.fullName).second) << call.fullName << " is listed twice";
        ++counts[call.module];
        // A module absent from the order gets the index moduleOrder.size(), so any row of a known
        // module after it fails the order check. The comparison of counts catches it even in the
        // last row.
        size_t module = size_t(std::find(moduleOrder.begin(), moduleOrder.end(), call.module) - moduleOrder.begin());
        // Equal indexes pass and a drop fails, so the rows of one module must stand together in
        // the table.
        EXPECT_GE(module, lastModule) << call.fullName << " is out of module order";
        lastModule = module;
        tableOrder.push_back(call.fullName);
    }
    EXPECT_EQ(counts, listed);
    EXPECT_EQ(names.size(), 1917u);
    ASSERT_EQ(moduleOrder.size(), 27u);

    // The runtime got exactly the table's names, once each, in the table's order (modules in order).
    const std::vector<std::string>& registered = GetRegisteredInternalCallNames();
    // The shorter of the two lengths keeps the end iterator inside the registered list. If too few
    // names were registered, the comparison below fails instead of reading past the end.
    std::vector<std::string> firstRegistration(registered.begin(),
                                               registered.begin() + std::min(registered.size(), tableOrder.size()));
    EXPECT_EQ(firstRegistration, tableOrder);
    // Together with the prefix check above, an equal number of distinct names means that no name
    // outside the table was registered.
    EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()).size(), names.size())
        << "a name was registered twice or a name outside the table was registered";
}

TEST(InternalCallFrame, TheAssemblyDeclaresExactlyTheTableWithTheSameParameterKinds)
{
    EnsureMonoRuntime();
    // Ordered sets, because std::set_difference needs both ranges sorted.
    std::set<std::string> declared;
    for (const std::string& line : CallTestStrings("DeclaredInternalCalls"))
        declared.insert(line);
    std::set<std::string> table;
    for (const InternalCallDescription& call : GetInternalCallDescriptions())
        table.insert(DescriptionLine(call));
    // Both directions are needed to tell a missing body from a missing declaration. A call whose
    // parameter kinds differ shows up in both lists, once with each spelling.
    std::vector<std::string> declaredOnly, tableOnly;
    std::set_difference(declared.begin(), declared.end(), table.begin(), table.end(), std::back_inserter(declaredOnly));
    std::set_difference(table.begin(), table.end(), declared.begin(), declared.end(), std::back_inserter(tableOnly));
    EXPECT_TRUE(declaredOnly.empty()) << "declared in KorvuEngine.dll without a registered body (or differently): "
                                      << ::testing::PrintToString(declaredOnly);
    EXPECT_TRUE(tableOnly.empty()) << "registered without a matching declaration: "
                                   << ::testing::PrintToString(tableOnly);
}

TEST(InternalCallFrame, EveryCallResolvesThroughTheRuntime)
{
    EnsureMonoRuntime();
    // The runtime's own lookup of a method's native body (by its full name), from the runtime library
    // the shim brought in.
    void* library = dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so null means that
    // the runtime was not loaded under this name. Loading a second copy would be useless, as it
    // would know none of the registered calls.
    ASSERT_NE(library, nullptr);
    using LookupFunction = void* (*)(MonoMethod*);
    auto lookup = reinterpret_cast<LookupFunction>(dlsym(library, "mono_lookup_internal_call"));
    ASSERT_NE(lookup, nullptr);
    MonoImage* engine = GetMonoManagerPtr()->GetEngineImage();
    std::vector<std::string> unresolved;
    size_t resolved = 0;
    for (const InternalCallDescription& call : GetInternalCallDescriptions())
    {
        std::string name = call.fullName;
        // Splits the full name for the class lookup: N.M.T::F gives the type N.M.T, which the last
        // dot parts into namespace N.M and class T, and the method F.
        std::string typeName = name.substr(0, name.find("::"));
        size_t dot = typeName.rfind('.');
        std::string parameters = call.parameters;
        // Commas plus one, with empty text counted as zero. The list of an instance call also
        // holds its receiver, which the runtime's parameter count leaves out, so three entries on
        // an instance call mean two parameters.
        int count = parameters.empty() ? 0 : int(std::count(parameters.begin(), parameters.end(), ',')) + 1;
        if (!call.isStatic)
            --count;
        MonoClass* klass = MonoEntryPoints.mono_class_from_name(engine, typeName.substr(0, dot).c_str(),
                                                                typeName.substr(dot + 1).c_str());
        // This lookup goes by name and parameter count alone; the kinds of the parameters are
        // compared in the declaration test above.
        MonoMethod* method = klass != nullptr ? MonoEntryPoints.mono_class_get_method_from_name(
                                                    klass, name.substr(name.find("::") + 2).c_str(), count)
                                              : nullptr;
        // The null test comes first so that lookup is never handed a missing method.
        if (method == nullptr || lookup(method) == nullptr)
            unresolved.push_back(name);
        else
            ++resolved;
    }
    // Gives back only the reference taken by dlopen above; the runtime stays loaded.
    dlclose(library);
    EXPECT_EQ(unresolved, std::vector<std::string>{});
    EXPECT_EQ(resolved, GetInternalCallDescriptions().size());
}

// Every call of the table has its body: a placeholder row (which raises "not implemented") would be
// a script call that a game can reach but that does nothing.
TEST(InternalCallFrame, EveryCallOfTheTableHasItsBody)
{
    // Reads only the native table, so no runtime is needed here.
    std::vector<std::string> placeholders;
    for (const InternalCallDescription& call : GetInternalCallDescriptions())
        if (call.placeholder)
            placeholders.push_back(call.fullName);
    EXPECT_EQ(placeholders, std::vector<std::string>{});
}

TEST(InternalCallFrame, ArgumentArraysAndStringsAreCheckedBeforeTheyAreRead)
{
    EnsureMonoRuntime();
    MonoClass* intClass = MonoEntryPoints.mono_get_int32_class();
    // The values differ from their indexes, so a wrong start offset shows: the range from 1 with
    // length 2 must begin with 5.
    const int32_t values[] = {4, 5, 6};
    MonoArray* array = CreateMonoArrayFromBuffer(values, 3, intClass);
    // BindingArrayElements accepts a null array as empty, while RequireBindingArray below must
    // raise for it.
    EXPECT_TRUE(BindingArrayElements<int32_t>(nullptr).empty());
    std::span<int32_t> all = BindingArrayElements<int32_t>(array);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], 6);
    EXPECT_EQ(RequireBindingArrayRange<int32_t>(array, 1, 2, "values")[0], 5);
    // The span is cut to the length asked for, 2, although the array holds 3.
    EXPECT_EQ(RequireBindingArrayOfAtLeast<int32_t>(array, 2, "values").size(), 2u);

    // One bad call with the exact exception class and message it must raise.
    struct Refusal
    {
        std::function<void()> call;
        const char* exceptionClass;
        const char* message;
    };
    // The range 2 + 2 starts inside the array but ends at 4, past its 3 elements. The range -1 + 1
    // ends at 0, which is within bounds, so only a check of the start itself can refuse it.
    const Refusal refusals[] = {
        {[] { RequireBindingArray<int32_t>(nullptr, "values"); }, "NullReferenceException", "values is null"},
        {[&] { RequireBindingArrayOfAtLeast<int32_t>(array, 4, "values"); }, "IndexOutOfRangeException",
         "values holds 3 elements, 4 needed"},
        {[&] { RequireBindingArrayRange<int32_t>(array, 2, 2, "values"); }, "IndexOutOfRangeException",
         "values: range 2 + 2 is outside its 3 elements"},
        {[&] { RequireBindingArrayRange<int32_t>(array, -1, 1, "values"); }, "IndexOutOfRangeException",
         "values: range -1 + 1 is outside its 3 elements"},
        {[] { RequireBindingString(nullptr, "path"); }, "NullReferenceException", "path is null"},
    };
    for (const Refusal& refusal : refusals)
    {
        // The helpers report a refusal as a C++ ManagedExceptionRequest, so it can be caught here
        // without a managed caller.
        try
        {
            refusal.call();
            ADD_FAILURE() << refusal.message << ": nothing was raised";
        }
        catch (const ManagedExceptionRequest& request)
        {
            EXPECT_EQ(request.className, refusal.exceptionClass);
            EXPECT_EQ(request.message, refusal.message);
        }
    }
    EXPECT_EQ(RequireBindingString(NewManagedString("a/b"), "path"), "a/b");
}

TEST(InternalCallFrame, MirroredValueTypesAgreeWithTheEngineAndADifferenceIsLogged)
{
    EnsureMonoRuntime();
    MonoImage* engine = GetMonoManagerPtr()->GetEngineImage();
    // With no mirrored fields the layout check would have nothing to compare and would prove
    // nothing.
    ASSERT_FALSE(GetMirroredFields().empty());
    EXPECT_TRUE(CheckMirroredLayouts(engine));

    // Each row fails in its own way: an offset of 4 for z, which managed code has at 8 after two
    // four-byte floats, then an unknown field, then an unknown type. All three messages are
    // expected, so the check must go on after its first mismatch.
    const MirroredField wrong[] = {{"Vector3", "z", 4, 12}, {"Vector3", "w", 12, 12}, {"NoSuchStruct", "x", 0, 4}};
    LogRecorder log;
    EXPECT_FALSE(CheckMirroredLayouts(engine, wrong));
    EXPECT_EQ(log.Count("Managed value type layout: KorvuEngine.Vector3.z at offset 8, the engine's at 4"), 1);
    EXPECT_EQ(log.Count("Managed value type layout: KorvuEngine.Vector3 has no field w"), 1);
    EXPECT_EQ(log.Count("Managed value type layout: KorvuEngine.NoSuchStruct is missing from the engine assembly"), 1);
}
