// Calls of script methods by name with one argument: numeric conversion of boxes, the direct
// hand-over when the argument fits, the managed fallback (SetupCoroutine.InvokeMember) when it
// does not, and the messages for wrong parameter counts. The targets are CallProbe's methods.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptCalls.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// Each test starts with the Mono runtime up and CallProbe's record cleared. The tests box a value
// through managed code, hand it to the call under test, then read from CallProbe's joined record
// what arrived and in what form. The helpers reach the managed side by name, so renaming a
// CallProbe method breaks them at run time, not at compile time.
class ScriptCallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMonoRuntime();
        Probe("Clear");
    }

    // A managed exception is only a non-fatal failure here, so the result is still handed back and
    // the test runs on; callers that dereference it need their own check.
    static MonoObject* Probe(const char* method, void** arguments = nullptr)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = InvokeTest(FindTestMethod("CallProbe", method), arguments, &exception);
        EXPECT_EQ(exception, nullptr) << method;
        return result;
    }
    // The cast is unchecked and relies on Joined returning a managed string.
    static std::string Calls() { return ManagedStringToUtf8(reinterpret_cast<MonoString*>(Probe("Joined"))); }
    static MonoObject* Box(const char* kind, double value)
    {
        // Mono's invoke convention: a reference type goes in as the object pointer itself, a value
        // type as a pointer to its data. So the string is passed directly and the double by
        // address.
        void* arguments[] = {NewManagedString(kind), &value};
        return Probe("Box", arguments);
    }
    static MonoMethod* Method(const char* name)
    {
        // A parameter count of -1 matches any signature, which lets the tests get hold of TakesTwo
        // and then call it with too few arguments.
        return MonoEntryPoints.mono_class_get_method_from_name(FindTestClass("CallProbe"), name, -1);
    }
    static int TypeCode(MonoObject* object)
    {
        // Goes from object to class to type to the type's code, comparable with the kMonoType
        // constants. The object must not be null.
        return MonoEntryPoints.mono_type_get_type(
            MonoEntryPoints.mono_class_get_type(MonoEntryPoints.mono_object_get_class(object)));
    }
};

TEST_F(ScriptCallTest, NumericBoxesConvertBetweenIntFloatAndDouble)
{
    struct Case
    {
        const char* kind;
        double value;
        int target;
        // When false, the conversion must give null and the expected value is not looked at.
        bool converts;
        double expected;
    };
    // Fractions are cut toward zero (-2.75 gives -2, 3.99 gives 3), values beyond int's range stop
    // at its limits and NaN gives 0; a plain C++ cast is undefined for those last two. Only int,
    // float and double take part: bool and long boxes are turned down, as is a bool target.
    const Case cases[] = {
        {"int", 5, kMonoTypeR4, true, 5.0},
        {"int", -7, kMonoTypeR8, true, -7.0},
        {"float", -2.75, kMonoTypeI4, true, -2.0},
        {"float", 2.5, kMonoTypeR8, true, 2.5},
        {"double", 3.99, kMonoTypeI4, true, 3.0},
        {"double", 0.25, kMonoTypeR4, true, 0.25},
        {"double", 1e20, kMonoTypeI4, true, double(INT_MAX)},
        {"double", -1e20, kMonoTypeI4, true, double(INT_MIN)},
        {"double", NAN, kMonoTypeI4, true, 0.0},
        {"string", 5, kMonoTypeI4, false, 0},
        {"bool", 1, kMonoTypeI4, false, 0},
        {"long", 5, kMonoTypeI4, false, 0},
        {"int", 5, kMonoTypeBoolean, false, 0},
        {"vector", 5, kMonoTypeR4, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.value) + " to " + std::to_string(c.target));
        MonoObject* converted = ConvertNumericBox(Box(c.kind, c.value), c.target);
        if (!c.converts)
        {
            EXPECT_EQ(converted, nullptr);
            continue;
        }
        ASSERT_NE(converted, nullptr);
        // Must stop the test on a mismatch, since the read below picks its pointer type from the
        // target and would misread a box of another type.
        ASSERT_EQ(TypeCode(converted), c.target);
        const void* data = MonoEntryPoints.mono_object_unbox(converted);
        double value = c.target == kMonoTypeI4   ? double(*static_cast<const int32_t*>(data))
                       : c.target == kMonoTypeR4 ? double(*static_cast<const float*>(data))
                                                 : *static_cast<const double*>(data);
        // Exact comparison works because the fractions used are exact in binary and int and float
        // widen to double without loss.
        EXPECT_EQ(value, c.expected);
    }
    // The same type gives the box itself.
    MonoObject* same = Box("int", 4);
    EXPECT_EQ(ConvertNumericBox(same, kMonoTypeI4), same);
    EXPECT_EQ(ConvertNumericBox(nullptr, kMonoTypeI4), nullptr);
}

TEST_F(ScriptCallTest, AnArgumentIsHandedOverConvertedOrThroughManagedCode)
{
    struct Case
    {
        const char* method;
        const char* kind; // null: no argument
        double value;
        const char* calls;
        const char* logged; // a text the log must show, or null for none
    };
    // Floating-point arguments are recorded in hundredths, so 0.5 reads "double:50/100". An empty
    // record means the method body was never reached; Throws leaves both a record and a log entry
    // because it runs before it fails.
    const Case cases[] = {
        {"NoArguments", nullptr, 0, "none", nullptr},
        {"NoArguments", "int", 1, "none", nullptr}, // an argument for no parameter is ignored
        {"TakesInt", "int", 7, "int:7", nullptr},
        {"TakesInt", "float", 2.7, "int:2", nullptr},
        {"TakesInt", "double", -3.5, "int:-3", nullptr},
        {"TakesFloat", "int", 3, "float:300/100", nullptr},
        {"TakesDouble", "float", 0.5, "double:50/100", nullptr},
        {"TakesBool", "bool", 1, "bool:True", nullptr},
        {"TakesString", "string", 4, "string:4", nullptr},
        {"TakesObject", "int", 9, "object:9", nullptr},
        {"TakesVector", "vector", 6, "vector:600/100", nullptr},
        // Does not fit: managed code converts what it can (a long to an int) ...
        {"TakesInt", "long", 11, "int:11", nullptr},
        {"TakesVector", "int", 1, "", "ArgumentException"},
        // ... and refuses text for a number, logged as an exception; the process goes on.
        {"TakesInt", "string", 5, "", "ArgumentException"},
        {"TakesInt", nullptr, 0, "",
         "Failed to call function TakesInt of class CallProbe\nCalling function TakesInt with no parameters but the "
         "function requires 1."},
        {"TakesTwo", "int", 1, "",
         "Failed to call function TakesTwo of class CallProbe\nCalling function TakesTwo with 1 parameter but the "
         "function requires 2."},
        {"TakesTwo", nullptr, 0, "", "Calling function TakesTwo with no parameters but the function requires 2."},
        {"Throws", nullptr, 0, "throws", "InvalidOperationException: called and failed"},
    };
    MonoObject* instance = Probe("Create");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " with " + (c.kind != nullptr ? c.kind : "nothing"));
        // The instance is shared by all cases, so without this a record left by one case would
        // show up in the next.
        Probe("Clear");
        LogOutputCapture capture;
        MonoObject* argument = c.kind != nullptr ? Box(c.kind, c.value) : nullptr;
        // Null comes back from successful and failed calls alike in these cases, so the record and
        // the log below tell them apart.
        EXPECT_EQ(InvokeScriptMethodWithArgument(instance, Method(c.method), argument, 0, "CallProbe"), nullptr);
        std::string out = capture.Finish();
        EXPECT_EQ(Calls(), c.calls);
        if (c.logged != nullptr)
            EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
    // A class parameter takes an object of that class.
    Probe("Clear");
    EXPECT_EQ(InvokeScriptMethodWithArgument(instance, Method("TakesProbe"), instance, 0, "CallProbe"), nullptr);
    EXPECT_EQ(Calls(), "probe:True");
    // The method's result is handed back (an enumerator here).
    MonoObject* enumerator = InvokeScriptMethodWithArgument(instance, Method("Counts"), Box("float", 2), 0, "CallProbe");
    ASSERT_NE(enumerator, nullptr);
    // Asks about the method's signature, not about the object just returned.
    EXPECT_TRUE(MethodReturnsEnumerator(Method("Counts")));
}

TEST_F(ScriptCallTest, CheckedCallsHandArgumentsThatDoNotFitToManagedCode)
{
    MonoObject* instance = Probe("Create");
    struct Case
    {
        const char* method;
        const char* kind;
        double value;
        const char* calls;
        const char* logged;
    };
    // The float 3.9 ends as 3 here too, although it takes the managed route instead of the numeric
    // box conversion.
    const Case cases[] = {
        {"TakesInt", "int", 3, "int:3", nullptr},
        {"TakesInt", "float", 3.9, "int:3", nullptr}, // exact types only: the float goes through InvokeMember
        {"TakesInt", "string", 5, "", "ArgumentException"},
        {"TakesVector", "string", 5, "", "ArgumentException"},
        {"TakesVector", "vector", 2, "vector:200/100", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " with " + c.kind);
        Probe("Clear");
        LogOutputCapture capture;
        // Takes the method's name instead of a looked-up MonoMethod, so the lookup on the instance
        // is part of what is tested.
        EXPECT_EQ(CallMonoMethodOnInstance(instance, c.method, Box(c.kind, c.value), 0), nullptr);
        std::string out = capture.Finish();
        EXPECT_EQ(Calls(), c.calls);
        if (c.logged != nullptr)
            EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
}
}
