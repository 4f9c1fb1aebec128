/*
 * Checks the Linux file layer by calling it and then looking at the disk through std::filesystem
 * and plain streams, so that a wrong result cannot be hidden by the code under test. Most tests
 * share a fixture that makes a temporary base folder, against which relative paths are resolved,
 * and removes it afterwards. The base folder, the working directory and the environment variables
 * belong to the whole process, so a test that changes them has to put them back. The cases go from
 * path handling and opening through locking, reading and writing to deletion and listing, and end
 * with the per-user folders, whose results are cached for the life of the process.
 */
#include "PlatformDependent/Linux/File.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/PathUnicodeConversion.h"
#include "PlatformDependent/Linux/SystemFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Core/CoreTestSupport.h"

namespace fs = std::filesystem;

namespace
{
// A fresh folder per test, made the base folder. The working directory is moved to a sibling
// folder, so that an operation acting on the relative path as given lands in the wrong place.
class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // holds the real folder name afterwards.
        std::string pattern = testing::TempDir() + "korvu-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        m_Base = m_Root + "/base";
        m_WorkingDirectory = m_Root + "/cwd";
        fs::create_directory(m_Base);
        fs::create_directory(m_WorkingDirectory);
        // Saved before the move below, since TearDown has no other record of where the process
        // started.
        m_OldWorkingDirectory = fs::current_path();
        fs::current_path(m_WorkingDirectory);
        SetBaseFolder(m_Base);
    }

    void TearDown() override
    {
        // The process has to leave the temporary tree before it is deleted, or it would be left
        // standing in a removed directory.
        fs::current_path(m_OldWorkingDirectory);
        SetBaseFolder("");
        // With an error code remove_all does not throw, so a leftover folder does not fail a test
        // that has already passed.
        std::error_code ignored;
        fs::remove_all(m_Root, ignored);
    }

    std::string Abs(const std::string& relative) const { return m_Base + "/" + relative; }

    // Creates the parent folders and replaces old content. The stream is a temporary, so it is
    // flushed and closed at the end of its statement and holds nothing open when the code under
    // test runs next.
    void WriteRaw(const std::string& relative, const std::string& content) const
    {
        fs::path path = Abs(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // A file that can't be opened reads as an empty string, the same as an empty file. Use
    // ExistsRaw where the difference matters.
    std::string ReadRaw(const std::string& relative) const
    {
        std::ifstream in(Abs(relative), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // Takes an absolute path, unlike the two helpers above, so that it can also look into the
    // working directory. It does not follow links: a link counts as existing even when its target
    // is gone.
    bool ExistsRaw(const std::string& absolute) const
    {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(absolute, ignored));
    }

    std::string m_Root;
    std::string m_Base;
    std::string m_WorkingDirectory;
    fs::path m_OldWorkingDirectory;
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the units without the terminator, so the result compares directly with a slice of a
// buffer. A character outside the basic plane gives two units, its surrogate pair.
std::vector<UTF16> UnitsOf(const char16_t* text)
{
    std::vector<UTF16> units;
    for (; *text; ++text)
        units.push_back(static_cast<UTF16>(*text));
    return units;
}
} // namespace

TEST(FilePaths, AbsolutePathsAndBaseFolder)
{
    struct Case { const char* path; bool absolute; };
    // A leading separator of either kind makes a path absolute, and so does a colon as the second
    // character: "c:" and "a:b" count, while in "ab:" the colon comes too late.
    const Case cases[] = {
        {"/a", true}, {"\\a", true}, {"C:/a", true}, {"c:", true}, {"a:b", true}, {"", false},
        {"a/b", false}, {"ab:", false},
    };
    // Backslashes in the base folder are turned into slashes when it is set. An absolute path
    // given to MakeAbsolutePath below keeps its own, so "\a" comes back unchanged.
    SetBaseFolder("\\base\\data");
    EXPECT_EQ(GetBaseFolder(), "/base/data");
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
        EXPECT_EQ(MakeAbsolutePath(c.path), c.absolute ? std::string(c.path) : JoinPath("/base/data", c.path))
            << c.path;
    }
    EXPECT_EQ(MakeAbsolutePath("a/b"), "/base/data/a/b");
    SetBaseFolder("");
}

TEST(FilePaths, WideConversions)
{
    UTF16 buffer[16];
    ASSERT_TRUE(UTF8ToWidePath("a/\xC3\xA9/\xF0\x9F\x98\x80", buffer, 16));
    // Six units are expected: "a", a backslash, one unit for the accented letter, another
    // backslash and a surrogate pair for the emoji. The terminator therefore stands at index 6.
    EXPECT_EQ(std::vector<UTF16>(buffer, buffer + 6), UnitsOf(u"a\\\u00E9\\\U0001F600"));
    EXPECT_EQ(buffer[6], 0);

    // The terminator needs a unit of its own; a failure leaves an empty string behind.
    EXPECT_TRUE(UTF8ToWide("abc", buffer, 4));
    EXPECT_FALSE(UTF8ToWide("abcd", buffer, 4));
    EXPECT_EQ(buffer[0], 0);
    // The byte 0xFF can't occur in UTF-8. The "a" before it must not survive in the buffer as a
    // partial result.
    EXPECT_FALSE(UTF8ToWide("a\xFF", buffer, 16));
    EXPECT_EQ(buffer[0], 0);

    std::string utf8 = "stale";
    EXPECT_TRUE(WideToUTF8Path(UnitsOf(u"C:\\Users\\\u00E9"), utf8));
    EXPECT_EQ(utf8, "C:/Users/\xC3\xA9");
    // At most kPathBufferSize - 1 bytes come back; two-byte characters reach the limit sooner.
    std::vector<UTF16> fits(kPathBufferSize - 1, 'x');
    EXPECT_TRUE(WideToUTF8Path(fits, utf8));
    EXPECT_EQ(utf8.size(), size_t(kPathBufferSize - 1));
    // Each of these characters takes two bytes in UTF-8, so half the buffer size in units fills
    // the whole buffer in bytes and leaves no room for the terminator. The string is emptied
    // rather than cut.
    std::vector<UTF16> tooLong(kPathBufferSize / 2, 0xE9);
    EXPECT_FALSE(WideToUTF8Path(tooLong, utf8));
    EXPECT_EQ(utf8, "");

    WideStringBuffer wide("\xC3\xA9t\xC3\xA9");
    ASSERT_NE(wide.GetBuffer(), nullptr);
    // The length includes the terminator: three characters give 4 and an empty string gives 1. A
    // length of 0 together with a null buffer is thus left to mark a failed conversion, here a
    // lead byte without its continuation.
    EXPECT_EQ(wide.GetLength(), 4);
    EXPECT_EQ(std::vector<UTF16>(wide.GetBuffer(), wide.GetBuffer() + 4), (std::vector<UTF16>{0xE9, 't', 0xE9, 0}));
    WideStringBuffer empty("");
    EXPECT_EQ(empty.GetLength(), 1);
    WideStringBuffer invalid("\xC3");
    EXPECT_EQ(invalid.GetBuffer(), nullptr);
    EXPECT_EQ(invalid.GetLength(), 0);
}

TEST_F(FileTest, OpenModesCreateTruncateAndAppend)
{
    File file;
    EXPECT_FALSE(file.Open("missing.txt", kReadPermission));
    EXPECT_FALSE(ExistsRaw(Abs("missing.txt")));

    // Write mode creates, then truncates; relative paths land in the base folder.
    ASSERT_TRUE(file.Open("data.bin", kWritePermission));
    EXPECT_TRUE(file.Write("0123456789", 10));
    file.Close();
    EXPECT_EQ(ReadRaw("data.bin"), "0123456789");
    EXPECT_FALSE(ExistsRaw(m_WorkingDirectory + "/data.bin"));

    // Read-write keeps the content.
    ASSERT_TRUE(file.Open("data.bin", kReadWritePermission));
    // The overload with an offset overwrites in place: two bytes at offset 2 replace "23" and
    // leave the rest of the file alone.
    EXPECT_TRUE(file.Write(2, "ab", 2));
    file.Close();
    EXPECT_EQ(ReadRaw("data.bin"), "01ab456789");

    // Append stands at the end.
    ASSERT_TRUE(file.Open("data.bin", kAppendPermission));
    EXPECT_EQ(file.GetPosition(), 10);
    EXPECT_TRUE(file.Write("!", 1));
    EXPECT_EQ(file.GetPosition(), 11);
    file.Close();
    EXPECT_EQ(ReadRaw("data.bin"), "01ab456789!");

    ASSERT_TRUE(file.Open("data.bin", kWritePermission));
    file.Close();
    EXPECT_EQ(ReadRaw("data.bin"), "");

    // Read-write and append create missing files; a directory never opens as a file.
    ASSERT_TRUE(file.Open("new1", kReadWritePermission));
    // The object still has "new1" open here. Opening it again moves it on to the new file without
    // an explicit Close.
    ASSERT_TRUE(file.Open("new2", kAppendPermission));
    file.Close();
    EXPECT_TRUE(ExistsRaw(Abs("new1")) && ExistsRaw(Abs("new2")));
    fs::create_directory(Abs("folder"));
    for (int mode = 0; mode <= 3; ++mode)
        EXPECT_FALSE(file.Open("folder", FileMode(mode))) << mode;

    // Backslashes are separators.
    WriteRaw("sub/x.txt", "x");
    ASSERT_TRUE(file.Open("sub\\x.txt", kReadPermission));
    // The path is kept as the caller gave it, not in its converted or absolute form, and is
    // cleared by Close.
    EXPECT_EQ(file.GetPath(), "sub\\x.txt");
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetPath(), "");
}

TEST_F(FileTest, UnknownModeFailsWithoutRetrying)
{
    WriteRaw("data.bin", "x");
    File file;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Open("data.bin", FileMode(4), kFileOpenRetry));
    EXPECT_FALSE(file.Open("data.bin", FileMode(-1), kFileOpenRetry));
    // One sleep between tries takes about 0.2 seconds, so staying below that shows that an invalid
    // mode is rejected before the first sleep.
    EXPECT_LT(SecondsSince(start), 0.2);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, RetryTriesFiveTimesOverFourSleeps)
{
    File file;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Open("missing.txt", kReadPermission, kFileOpenRetry));
    // Four sleeps of about 0.2 seconds make 0.8. The bound is slightly lower to leave room for
    // timer rounding.
    EXPECT_GE(SecondsSince(start), 0.79);

    // Other flag bits do not retry.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Open("missing.txt", kReadPermission, 1 | 4 | 8));
    EXPECT_LT(SecondsSince(start), 0.5);

    // A file that another open holds becomes available while retrying.
    WriteRaw("locked.bin", "content");
    // Both opens happen in the same process and still exclude each other, so the lock has to
    // belong to the single open and not to the process.
    File holder;
    ASSERT_TRUE(holder.Open("locked.bin", kReadWritePermission));
    EXPECT_FALSE(file.Open("locked.bin", kReadPermission));
    // The release after 300 ms falls between the tries at about 200 and 400 ms, well before the
    // last one at about 800 ms. The thread uses the holder by reference, so it must be joined
    // before the holder goes out of scope.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Close();
    });
    EXPECT_TRUE(file.Open("locked.bin", kReadPermission, kFileOpenRetry));
    release.join();
}

TEST_F(FileTest, SharingReadersWithReadersOnly)
{
    WriteRaw("shared.bin", "keep me");
    File reader1, reader2, writer;
    ASSERT_TRUE(reader1.Open("shared.bin", kReadPermission));
    EXPECT_TRUE(reader2.Open("shared.bin", kReadPermission));
    EXPECT_TRUE(IsPathInUse("shared.bin"));
    // Each mode that can write needs the file for itself, so two readers are enough to refuse all
    // three.
    for (FileMode mode : {kWritePermission, kReadWritePermission, kAppendPermission})
        EXPECT_FALSE(writer.Open("shared.bin", mode)) << mode;
    // A refused write open does not truncate.
    EXPECT_EQ(ReadRaw("shared.bin"), "keep me");
    reader1.Close();
    reader2.Close();
    EXPECT_FALSE(IsPathInUse("shared.bin"));

    ASSERT_TRUE(writer.Open("shared.bin", kAppendPermission));
    EXPECT_FALSE(reader1.Open("shared.bin", kReadPermission));
    // The file still holds its 7 bytes, but a length query can't get at it while a writer has it
    // open, and reports 0 as it does for a missing file.
    EXPECT_EQ(GetFileLength("shared.bin"), 0);
    EXPECT_TRUE(IsPathInUse("shared.bin"));
    // A lock held by another process counts the same.
    pid_t child = fork();
    if (child == 0)
        _exit(IsPathInUse(Abs("shared.bin")) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    writer.Close();
    EXPECT_FALSE(IsPathInUse("shared.bin"));
    EXPECT_FALSE(IsPathInUse("missing.bin"));
}

TEST_F(FileTest, PathInUseLooksAtListedEntriesOfFolders)
{
    WriteRaw("cache/a/b/data.bin", "x");
    WriteRaw("cache/.lock", "x");
    WriteRaw("cache/other.bin", "x");
    // The link points back to the folder that contains it. A scan that followed links would go
    // round in circles here instead of finishing.
    fs::create_directory_symlink(Abs("cache"), Abs("cache/a/loop"));
    EXPECT_FALSE(IsPathInUse("cache"));

    File file;
    // An open for reading is enough to count as use, and it is found two levels below the folder
    // that is asked about.
    ASSERT_TRUE(file.Open("cache/a/b/data.bin", kReadPermission));
    EXPECT_TRUE(IsPathInUse("cache"));
    EXPECT_TRUE(IsPathInUse("cache/a"));
    file.Close();

    // A hidden entry is not listed, so it does not count.
    ASSERT_TRUE(file.Open("cache/.lock", kWritePermission));
    EXPECT_FALSE(IsPathInUse("cache"));
    // Asked for by name, the hidden file is checked like any other. Hidden names are skipped only
    // while going through a folder.
    EXPECT_TRUE(IsPathInUse("cache/.lock"));
}

TEST_F(FileTest, ReadsAndWritesTrackThePosition)
{
    WriteRaw("data.bin", "0123456789");
    File file;
    ASSERT_TRUE(file.Open("data.bin", kReadWritePermission));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(0, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.GetPosition(), 4);
    EXPECT_EQ(file.Read(4, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "45");
    EXPECT_EQ(file.Read(1, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "123");
    EXPECT_EQ(file.GetPosition(), 4);

    // Past the end: nothing, and the position becomes unknown; the next access seeks.
    EXPECT_EQ(file.Read(8, buffer, 4), 0);
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(file.Read(0, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "01");
    EXPECT_EQ(file.Read(-1, buffer, 1), 0);
    EXPECT_EQ(file.GetPosition(), -1);
    // Even when the caller asks for the unknown position itself.
    EXPECT_EQ(file.Read(-1, buffer, 1), 0);

    // Writing at the current offset after a failure keeps the position unknown ...
    EXPECT_TRUE(file.Write(6, "ab", 2));
    EXPECT_EQ(file.GetPosition(), 8);
    EXPECT_TRUE(file.Write("cd", 2));
    EXPECT_EQ(file.GetPosition(), 10);
    // The failed read leaves the descriptor at offset 12, two bytes past the end, while the
    // tracked position becomes unknown.
    EXPECT_EQ(file.Read(12, buffer, 1), 0);
    // This write goes where the descriptor stands, at 12, so the bytes at 10 and 11 become a gap
    // filled with zeros. The position stays unknown even though the write succeeds.
    EXPECT_TRUE(file.Write("ef", 2));
    EXPECT_EQ(file.GetPosition(), -1);
    // ... so that a read at any position still seeks and finds its bytes.
    EXPECT_EQ(file.Read(1, buffer, 1), 1);
    EXPECT_EQ(buffer[0], '1');
    file.Close();
    // The length is given explicitly because the two zero bytes of the gap would otherwise end the
    // string early: 10 bytes, 2 of gap and 2 written make 14.
    EXPECT_EQ(ReadRaw("data.bin"), std::string("012345abcd\0\0ef", 14));

    // A write-only file reads nothing.
    ASSERT_TRUE(file.Open("data.bin", kAppendPermission));
    EXPECT_EQ(file.Read(0, buffer, 1), 0);
    EXPECT_EQ(file.GetPosition(), -1);
}

TEST_F(FileTest, ClosedFileLogsReadAndWriteErrors)
{
    LogRecorder log;
    File file;
    char buffer[4];
    EXPECT_EQ(file.Read(0, buffer, 4), 0);
    EXPECT_FALSE(file.Write(0, "abcd", 4));
    EXPECT_FALSE(file.Write("abcd", 4));
    // Closing a file that isn't open succeeds and logs nothing, which is why exactly three entries
    // are expected below.
    EXPECT_TRUE(file.Close());
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.Count("Reading failed because the file was not opened"), 1);
    EXPECT_EQ(log.Count("Writing failed because the file was not opened"), 2);
    for (const LogRecorder::Entry& entry : log.entries())
        EXPECT_EQ(entry.type, LogType_Error);
}

TEST_F(FileTest, FilesBeyondFourGigabytes)
{
    // Both numbers lie above 4 GB, so a 32-bit value anywhere on the way would lose the high bits:
    // the offset would shrink to 512 MB + 3 and the marker would not be found.
    const int64_t size = (int64_t(5) << 30) + 7;
    const int64_t offset = (int64_t(9) << 29) + 3; // 4.5 GB + 3
    {
        int fd = open(Abs("big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Extending with ftruncate leaves a sparse file that takes up hardly any space. A file
        // system that refuses the size skips the test, but only after the descriptor has been
        // closed.
        bool sized = ftruncate(fd, size) == 0;
        bool written = sized && pwrite(fd, "BIG!", 4, offset) == 4;
        close(fd);
        if (!sized)
            GTEST_SKIP() << "no sparse files of this size here";
        ASSERT_TRUE(written);
    }
    EXPECT_EQ(GetFileLength("big.bin"), size);

    char buffer[4] = {};
    EXPECT_TRUE(ReadFileRange("big.bin", buffer, offset, 4));
    EXPECT_EQ(std::string(buffer, 4), "BIG!");
    // Only 2 of the 4 bytes lie inside the file, and a range has to be there completely.
    EXPECT_FALSE(ReadFileRange("big.bin", buffer, size - 2, 4));

    File file;
    ASSERT_TRUE(file.Open("big.bin", kReadWritePermission));
    EXPECT_TRUE(file.Write(offset + 4, "MORE", 4));
    EXPECT_EQ(file.GetPosition(), offset + 8);
    EXPECT_EQ(file.Read(offset, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "BIG!");
    EXPECT_EQ(file.Read(offset + 4, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "MORE");
    file.Close();

    ASSERT_TRUE(file.Open("big.bin", kAppendPermission));
    EXPECT_EQ(file.GetPosition(), size);
}

TEST_F(FileTest, WholeFileHelpers)
{
    // The zero byte in the middle shows that the helpers go by the length and do not stop as a C
    // string would.
    const std::string content("a\0b\nc", 5);
    ASSERT_TRUE(WriteBytesToFile(content.data(), content.size(), "whole.bin"));
    EXPECT_EQ(ReadRaw("whole.bin"), content);
    EXPECT_EQ(GetFileLength("whole.bin"), 5);
    EXPECT_TRUE(FileExists("whole.bin"));
    EXPECT_FALSE(DirectoryExists("whole.bin"));

    std::string data = "old";
    ASSERT_TRUE(ReadStringFromFile(data, "whole.bin"));
    EXPECT_EQ(data, content);
    EXPECT_FALSE(ReadStringFromFile(data, "missing.bin"));
    fs::create_directory(Abs("folder"));
    EXPECT_FALSE(ReadStringFromFile(data, "folder"));
    EXPECT_TRUE(DirectoryExists("folder"));
    EXPECT_FALSE(FileExists("folder"));
    // A folder and a missing file both report 0, so the length alone does not tell whether a file
    // exists.
    EXPECT_EQ(GetFileLength("folder"), 0);
    EXPECT_EQ(GetFileLength("missing.bin"), 0);
    WriteRaw("empty.bin", "");
    EXPECT_TRUE(ReadStringFromFile(data, "empty.bin"));
    EXPECT_EQ(data, "");

    char buffer[8] = {};
    EXPECT_TRUE(ReadFileRange("whole.bin", buffer, 3, 2));
    EXPECT_EQ(std::string(buffer, 2), "\nc");
    // The file has 5 bytes and the range would end at 6.
    EXPECT_FALSE(ReadFileRange("whole.bin", buffer, 4, 2)); // runs past the end
    EXPECT_FALSE(ReadFileRange("whole.bin", buffer, 0, 6)); // longer than the file
    EXPECT_FALSE(ReadFileRange("missing.bin", buffer, 0, 1));

    // The write replaces a longer file completely.
    ASSERT_TRUE(WriteBytesToFile("xy", 2, "whole.bin"));
    EXPECT_EQ(ReadRaw("whole.bin"), "xy");
    EXPECT_FALSE(WriteBytesToFile("xy", 2, "folder"));
    EXPECT_FALSE(WriteBytesToFile("xy", 2, "no/such/folder.bin"));

    // A FIFO neither blocks the open nor counts as a file.
    ASSERT_EQ(mkfifo(Abs("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(ReadStringFromFile(data, "pipe"));
    EXPECT_FALSE(WriteBytesToFile("xy", 2, "pipe"));
    EXPECT_FALSE(IsPathInUse("pipe"));

    EXPECT_TRUE(SetFileFlags("whole.bin", 0, kFileFlagTemporary | kFileFlagDontIndex));
    EXPECT_TRUE(SetFileFlags("folder", kFileFlagDontIndex, kFileFlagTemporary));
    EXPECT_FALSE(SetFileFlags("missing.bin", 0, kFileFlagDontIndex));
}

TEST_F(FileTest, NamesMissingInThisCaseAreFoundWithoutCase)
{
    WriteRaw("Data/Level0.ASSETS", "level");
    EXPECT_TRUE(FileExists("data/level0.assets"));
    EXPECT_TRUE(DirectoryExists("DATA"));
    EXPECT_EQ(GetFileLength("DATA\\LEVEL0.assets"), 5);
    std::string data;
    EXPECT_TRUE(ReadStringFromFile(data, Abs("dAtA/lEvEl0.AsSeTs")));
    EXPECT_EQ(data, "level");
    EXPECT_FALSE(FileExists("data/level1.assets"));
    // Only the case may differ; a name with a letter missing is not matched.
    EXPECT_FALSE(FileExists("dta/level0.assets"));

    // An existing file opens in any case; a new one takes the name as given in the existing folder.
    ASSERT_TRUE(WriteBytesToFile("new", 3, "data/LEVEL0.assets"));
    EXPECT_EQ(ReadRaw("Data/Level0.ASSETS"), "new");
    ASSERT_TRUE(WriteBytesToFile("x", 1, "DATA/Fresh.bin"));
    EXPECT_TRUE(ExistsRaw(Abs("Data/Fresh.bin")));
    EXPECT_TRUE(CreateDirectoryIfMissing("data/Sub"));
    EXPECT_TRUE(ExistsRaw(Abs("Data/Sub")));
    EXPECT_TRUE(CreateDirectoryRecursive("DATA/sub/deeper/Deepest"));
    EXPECT_TRUE(ExistsRaw(Abs("Data/Sub/deeper/Deepest")));
    // None of the calls above may have made a second folder next to "Data". Parts that exist are
    // matched without case, and only the missing tail is created as spelled.
    EXPECT_FALSE(ExistsRaw(Abs("DATA")));

    // Several matches: the first in byte order.
    WriteRaw("pick/ab", "lower");
    WriteRaw("pick/AB", "upper");
    WriteRaw("pick/aB", "mixed");
    std::string systemPath;
    // No entry is spelled "Ab", so all three match. In byte order capitals come first, giving
    // "AB", "aB", "ab", and the first is taken.
    ASSERT_TRUE(GetSystemPath("PICK/Ab", systemPath));
    EXPECT_EQ(systemPath, Abs("pick/AB"));
    // An exact match wins over the order: "ab" is returned although "AB" sorts before it.
    ASSERT_TRUE(GetSystemPath("pick/ab", systemPath));
    EXPECT_EQ(systemPath, Abs("pick/ab"));
    // The lookup goes part by part and does not resolve "..". "PICK" is matched to "pick", but "x"
    // doesn't exist, so everything from there on stays as given and "Ab" is not matched to "AB".
    ASSERT_TRUE(GetSystemPath("PICK/./x/../Ab", systemPath));
    EXPECT_EQ(systemPath, Abs("pick/./x/../Ab"));

    std::set<std::string> entries;
    EXPECT_TRUE(GetFolderContents("PICK", entries));
    // The entries begin with the folder as the caller spelled it, while the names inside are
    // spelled as on disk.
    EXPECT_EQ(entries, (std::set<std::string>{"PICK/AB", "PICK/aB", "PICK/ab"}));
    EXPECT_TRUE(DeletePath("pick/aB"));
    // Deletion uses the same lookup: with "aB" gone, "Ab" still resolves to "AB", and "ab" has to
    // survive.
    EXPECT_TRUE(DeletePath("PICK/Ab"));
    EXPECT_FALSE(ExistsRaw(Abs("pick/AB")));
    EXPECT_TRUE(ExistsRaw(Abs("pick/ab")));
}

TEST_F(FileTest, PathsLongerThanTheBufferFail)
{
    // A path of kPathBufferSize - 1 UTF-16 units works, one unit more fails as a missing file,
    // whatever the file system allows. "é" is two bytes but one unit.
    const int limit = kPathBufferSize - 1;
    std::string folder = "d" + std::string(200, 'x');
    std::string relative;
    // Adds 202-byte steps as long as more than 40 units remain. The last name then has 41 to 242
    // units; with ten extra bytes for the accented letters and the one or two characters appended
    // later it is at most 254 bytes, below the usual limit of 255 for a single name.
    while (int(m_Base.size() + 1 + relative.size() + folder.size() + 1) < limit - 40)
        relative += folder + "/";
    int remaining = limit - int(m_Base.size() + 1 + relative.size());
    std::string name;
    // The ten accented letters make the path ten bytes longer than its count of units. A check
    // that counted bytes would wrongly refuse the fitting path.
    for (int i = 0; i < remaining; ++i)
        name += i < 10 ? "\xC3\xA9" : "n";
    std::string fitting = relative + name;
    std::string tooLong = fitting + "n";
    WriteRaw(fitting, "fits");
    // Both files really exist, written past the layer under test, so the failures below come from
    // the length and not from a missing file.
    WriteRaw(tooLong, "too long");

    EXPECT_TRUE(FileExists(fitting));
    EXPECT_FALSE(FileExists(tooLong));
    File file;
    EXPECT_TRUE(file.Open(fitting, kReadPermission));
    EXPECT_FALSE(file.Open(tooLong, kReadPermission));
    EXPECT_FALSE(file.Open(tooLong, kWritePermission));
    EXPECT_EQ(GetFileLength(tooLong), 0);
    EXPECT_FALSE(DeletePath(tooLong));
    EXPECT_TRUE(ExistsRaw(Abs(tooLong)));
    EXPECT_FALSE(CreateDirectoryIfMissing(tooLong + "x"));

    // Bytes that are not UTF-8, and an embedded NUL, fail the same way.
    WriteRaw("bad\xFFname", "x");
    EXPECT_FALSE(FileExists("bad\xFFname"));
    WriteRaw("cut", "x");
    // A file named "cut" exists, so code that stopped at the zero byte would find it and wrongly
    // answer true.
    EXPECT_FALSE(FileExists(std::string("cut\0.png", 8)));
}

TEST_F(FileTest, CreateAndDeleteActOnTheAbsolutePath)
{
    // The working directory holds the same names: only the base folder may change.
    fs::create_directory(m_WorkingDirectory + "/victim");
    std::ofstream(m_WorkingDirectory + "/file.txt") << "cwd";

    EXPECT_TRUE(CreateDirectoryIfMissing("made"));
    EXPECT_TRUE(ExistsRaw(Abs("made")));
    EXPECT_FALSE(ExistsRaw(m_WorkingDirectory + "/made"));
    // An existing folder counts as success, but an existing file of that name does not, and a
    // missing parent is not created.
    EXPECT_TRUE(CreateDirectoryIfMissing("made"));
    EXPECT_FALSE(CreateDirectoryIfMissing("missing/child"));

    WriteRaw("file.txt", "base");
    EXPECT_FALSE(CreateDirectoryIfMissing("file.txt"));
    EXPECT_EQ(ReadRaw("file.txt"), "base");
    EXPECT_TRUE(DeletePath("file.txt"));
    EXPECT_FALSE(ExistsRaw(Abs("file.txt")));
    EXPECT_TRUE(ExistsRaw(m_WorkingDirectory + "/file.txt"));

    WriteRaw("victim/inner.txt", "x");
    EXPECT_TRUE(DeletePath("victim"));
    EXPECT_FALSE(ExistsRaw(Abs("victim")));
    EXPECT_TRUE(ExistsRaw(m_WorkingDirectory + "/victim"));
    EXPECT_FALSE(DeletePath("victim"));

    // An empty path would be the base folder itself.
    EXPECT_FALSE(DeletePath(""));
    EXPECT_TRUE(ExistsRaw(Abs("made")));
}

TEST_F(FileTest, CreateDirectoryRecursive)
{
    // Doubled and trailing separators are skipped and do not produce folders without a name.
    EXPECT_TRUE(CreateDirectoryRecursive("a/b//c/"));
    EXPECT_TRUE(DirectoryExists("a/b/c"));
    EXPECT_TRUE(CreateDirectoryRecursive("a/b"));
    EXPECT_TRUE(CreateDirectoryRecursive(Abs("x\\y")));
    EXPECT_TRUE(DirectoryExists("x/y"));
    WriteRaw("a/file", "x");
    EXPECT_FALSE(CreateDirectoryRecursive("a/file"));
    // A file in the middle of the path stops the creation and has to be left untouched.
    EXPECT_FALSE(CreateDirectoryRecursive("a/file/below"));
    EXPECT_TRUE(FileExists("a/file"));
}

TEST_F(FileTest, DeletePathRemovesTreesButNotLinkTargets)
{
    WriteRaw("tree/one.txt", "1");
    WriteRaw("tree/.hidden", "h");
    WriteRaw("tree/sub/two.txt", "2");
    WriteRaw("outside/keep.txt", "keep");
    fs::create_directory_symlink(Abs("outside"), Abs("tree/link"));
    fs::permissions(Abs("tree/sub/two.txt"), fs::perms::owner_read);
    // Removing an entry needs write permission on its folder, so for a normal user the delete only
    // works if the permissions are opened up on the way down. The read-only file inside adds the
    // same question for files.
    fs::permissions(Abs("tree/sub"), fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_TRUE(DeletePath("tree"));
    EXPECT_FALSE(ExistsRaw(Abs("tree")));
    EXPECT_EQ(ReadRaw("outside/keep.txt"), "keep");

    // Here the path to delete is itself a link: the link goes and the folder behind it keeps its
    // content.
    fs::create_directory_symlink(Abs("outside"), Abs("link"));
    EXPECT_TRUE(DeletePath("link"));
    EXPECT_FALSE(ExistsRaw(Abs("link")));
    EXPECT_EQ(ReadRaw("outside/keep.txt"), "keep");
    EXPECT_FALSE(DeletePath("missing"));
}

TEST(FileListing, IgnoredEntries)
{
    struct Case { const char* name; bool ignored; };
    // Ignored are an empty name, a leading dot, exactly "cvs" in any case, a trailing "~" and the
    // ending ".tmp" in any case. The dot is part of that ending, so "tmp" and "xtmp" are listed.
    const Case cases[] = {
        {"", true}, {".", true}, {".git", true}, {"cvs", true}, {"CvS", true}, {"cvsx", false},
        {"backup~", true}, {"~x", false}, {"a.tmp", true}, {"A.TmP", true}, {"tmp", false},
        {"a.tmpx", false}, {"xtmp", false}, {"level0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIgnoredFolderEntry(c.name), c.ignored) << c.name;
}

TEST_F(FileTest, ListingFolders)
{
    for (const char* name : {"a.txt", ".hidden", "CVS", "save~", "x.TMP", "sub/inner.txt", "sub/.git/config",
                             "sub/deeper/leaf"})
        WriteRaw(std::string("folder/") + name, "x");
    fs::create_directory_symlink(Abs("folder"), Abs("folder/sub/loop"));

    std::set<std::string> entries;
    EXPECT_TRUE(GetFolderContents("folder", entries));
    EXPECT_EQ(entries, (std::set<std::string>{"folder/a.txt", "folder/sub"}));

    // The folder as given, with "/" separators; subfolders and their content when recursing,
    // without descending through links.
    entries.clear();
    EXPECT_TRUE(ListFolderEntries("folder\\sub\\", entries, true));
    // The ".git" folder is left out together with the file inside it. The link is listed as an
    // entry, but nothing below it is.
    EXPECT_EQ(entries, (std::set<std::string>{"folder/sub/inner.txt", "folder/sub/deeper", "folder/sub/deeper/leaf",
                                              "folder/sub/loop"}));
    entries.clear();
    EXPECT_TRUE(ListFolderEntries(Abs("folder"), entries, true));
    // The six are a.txt, sub, sub/inner.txt, sub/deeper, sub/deeper/leaf and sub/loop.
    EXPECT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries.count(Abs("folder/sub/deeper/leaf")));

    entries.clear();
    EXPECT_FALSE(GetFolderContents("missing", entries));
    EXPECT_FALSE(GetFolderContents("folder/a.txt", entries));
    EXPECT_FALSE(ListFolderEntries("", entries, false));
    EXPECT_TRUE(entries.empty());

    // An unreadable subfolder fails the recursive listing, which still lists the rest.
    if (geteuid() != 0)
    {
        fs::permissions(Abs("folder/sub/deeper"), fs::perms::none);
        EXPECT_FALSE(ListFolderEntries("folder", entries, true));
        EXPECT_TRUE(entries.count("folder/sub/inner.txt"));
        EXPECT_TRUE(entries.count("folder/sub/deeper"));
        // The permissions have to come back before TearDown, which could not empty the folder
        // otherwise.
        fs::permissions(Abs("folder/sub/deeper"), fs::perms::owner_all);
    }
}

namespace
{
// Saves the variables the per-user folders come from and puts them back.
class ScopedFolderEnvironment
{
public:
    ScopedFolderEnvironment()
    {
        for (const char* name : kNames)
        {
            const char* value = std::getenv(name);
            // The value is copied because later changes to the environment can invalidate the
            // pointer from getenv. An unset variable is kept apart from an empty one, so that the
            // destructor can restore either.
            m_Saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~ScopedFolderEnvironment()
    {
        for (size_t i = 0; i < m_Saved.size(); ++i)
            Set(kNames[i], m_Saved[i] ? m_Saved[i]->c_str() : nullptr);
    }
    // Static, so that code in a fresh process can change variables without an object that restores
    // them. A null value unsets the variable.
    static void Set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    static constexpr const char* kNames[] = {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
    std::vector<std::optional<std::string>> m_Saved;
};
} // namespace

TEST(SystemFolders, PerUserFoldersFromXDGOrHome)
{
    ScopedFolderEnvironment environment;
    struct Case { const char* xdg; const char* home; const char* expected; };
    // An XDG value counts only when it is absolute; otherwise the folder name is appended to HOME,
    // which must be absolute too. Trailing slashes are dropped except for the root itself. The
    // result is empty when neither variable is usable or, as in the last case, when the value is
    // not valid UTF-8.
    const Case cases[] = {
        {"/x/cache//", "/home/u", "/x/cache"},
        {"relative", "/home/u", "/home/u/.cache"},
        {"", "/home/u/", "/home/u/.cache"},
        {nullptr, "/home/u", "/home/u/.cache"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"relative", "home", ""},
        {"/", nullptr, "/"},
        {"/c\xFF", nullptr, ""},
    };
    for (const Case& c : cases)
    {
        ScopedFolderEnvironment::Set("XDG_CACHE_HOME", c.xdg);
        ScopedFolderEnvironment::Set("HOME", c.home);
        EXPECT_EQ(GetXDGBaseFolder("XDG_CACHE_HOME", ".cache"), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(SystemFolders, CachedFromTheFirstSuccess)
{
    // The cache lasts as long as the process, so this sequence needs one where nothing has been
    // looked up yet. The empty results at the start must not be cached, or the lookup after HOME
    // is set would still fail; the first success must then outlast later changes.
    EXPECT_IN_FRESH_PROCESS({
        ScopedFolderEnvironment::Set("XDG_CACHE_HOME", nullptr);
        ScopedFolderEnvironment::Set("XDG_DATA_HOME", nullptr);
        ScopedFolderEnvironment::Set("HOME", nullptr);
        if (!GetTempFolder().empty() || !GetLocalAppDataLowFolder().empty())
            return false;
        ScopedFolderEnvironment::Set("HOME", "/home/first");
        if (GetTempFolder() != "/home/first/.cache" || GetLocalAppDataLowFolder() != "/home/first/.local/share")
            return false;
        ScopedFolderEnvironment::Set("HOME", "/home/second");
        ScopedFolderEnvironment::Set("XDG_CACHE_HOME", "/cache");
        ScopedFolderEnvironment::Set("XDG_DATA_HOME", "/data");
        return GetTempFolder() == "/home/first/.cache" && GetLocalAppDataLowFolder() == "/home/first/.local/share";
    });
    // The fresh process left no trace here, so these are the first successful lookups in this
    // process. A test that asked for either folder earlier in the same process would fix other
    // values and make the checks below fail.
    ScopedFolderEnvironment environment;
    ScopedFolderEnvironment::Set("XDG_DATA_HOME", "/data/home/");
    ScopedFolderEnvironment::Set("XDG_CACHE_HOME", "/cache/home");
    EXPECT_EQ(GetLocalAppDataLowFolder(), "/data/home");
    EXPECT_EQ(GetTempFolder(), "/cache/home");
}
