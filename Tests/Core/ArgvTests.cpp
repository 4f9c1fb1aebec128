/*
 * Checks how a command line is split into options and their values. Each test loads an argument
 * array through SetupArguments and then queries the result, and a new setup replaces what the
 * previous one stored.
 */
#include "Runtime/Utilities/Argv.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
const char* const kArgs[] = {
    "/games/Player", "-LOGFILE", "out.log", "second", "--batchmode", "/adapter",
    "-adapter", "-1", "-screen", "a", "-Screen", "b", "-empty",
};

// Each value must be non-null, since a std::string is built from it.
std::vector<std::string> ValueList(std::initializer_list<const char*> values)
{
    return std::vector<std::string>(values.begin(), values.end());
}
} // namespace

TEST(Argv, OptionsMatchOneDashWithoutCase)
{
    SetupArguments(static_cast<int>(std::size(kArgs)), kArgs);
    EXPECT_TRUE(HasArgument("logfile"));
    EXPECT_TRUE(HasArgument("Empty"));
    EXPECT_FALSE(HasArgument("batchmode")); // "--batchmode" is not "-batchmode"
    EXPECT_FALSE(IsBatchmode());
    EXPECT_FALSE(HasArgument("missing"));
    // A prefix of "-LOGFILE" is no match; the whole name has to agree.
    EXPECT_FALSE(HasArgument("log"));
}

TEST(Argv, ValuesRunToTheNextOption)
{
    SetupArguments(static_cast<int>(std::size(kArgs)), kArgs);
    EXPECT_EQ(GetArgumentValues("logfile"), ValueList({"out.log", "second"})); // "--batchmode" ends the list
    EXPECT_EQ(GetFirstArgumentValue("logfile"), "out.log");
    EXPECT_TRUE(GetArgumentValues("adapter").empty()); // "-1" is an option, not a value
    EXPECT_EQ(GetArgumentValues("screen"), ValueList({"a"})); // the second "-Screen" ends the list
    EXPECT_TRUE(GetArgumentValues("empty").empty());
    EXPECT_EQ(GetFirstArgumentValue("empty"), "");
    EXPECT_EQ(GetFirstArgumentValue("missing"), "");
}

TEST(Argv, BatchmodeFlagIsSetOnSetup)
{
    const char* const args[] = {"player", "-BatchMode"};
    SetupArguments(2, args);
    EXPECT_TRUE(IsBatchmode());
    // With a count of 1 "-BatchMode" is out of range, so setup must clear the flag as well as set
    // it.
    SetupArguments(1, args);
    EXPECT_FALSE(IsBatchmode());
}

TEST(Argv, EmptyOrNullArgumentsAreHarmless)
{
    const char* const args[] = {"player", nullptr, "-x", "", "v"};
    SetupArguments(5, args);
    // The null entry is skipped, while the empty string counts as a value.
    EXPECT_EQ(GetArgumentValues("x"), ValueList({"", "v"}));
    SetupArguments(3, nullptr);
    EXPECT_FALSE(HasArgument("x"));
    SetupArguments(-1, args);
    EXPECT_TRUE(GetArgumentValues("x").empty());
}
