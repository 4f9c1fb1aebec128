// The single-instance guard: the first instance serves its window, a later start (a forked
// process) finds it, brings it to the front and ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Windows/Clock.h"
#include "Platform/Windows/WindowQueries.h"
#include "PlatformDependent/Win/SingleInstance.h"
#include "Tests/Core/CoreTestSupport.h"

namespace fs = std::filesystem;

namespace
{
// Results a later start reports through its exit code.
enum : int
{
    kRunsAsFirst = 10,
    kRunsBesideIt = 11,
    kFoundAndActivated = 12,
};

LRESULT GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (LRESULT identity = SingleInstance::AnswerIdentity(window, message, wParam, lParam))
        return identity;
    return DefWindowProcW(window, message, wParam, lParam);
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = MakeTemporaryFolder("korvu_single_instance");
        ASSERT_FALSE(m_Folder.empty());
        Override("XDG_RUNTIME_DIR", m_Folder.c_str());
        Override("WAYLAND_DISPLAY", nullptr);
        Override("DISPLAY", ":7");
        ResetWindowLayer();
        WNDCLASSEXW windowClass = {};
        windowClass.lpfnWndProc = &GameWindowProc;
        windowClass.lpszClassName = L"SingleInstanceGame";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        m_Name = "Game-" + std::to_string(getpid());
    }
    void TearDown() override
    {
        ResetSingleInstance();
        ResetWindowLayer();
        fs::remove_all(m_Folder);
    }

    void Override(const char* name, const char* value) { m_Environment.Set(name, value); }

    static HWND CreateGameWindow()
    {
        HWND window = CreateWindowExW(0, L"SingleInstanceGame", L"Game", WS_CAPTION, 0, 0, 320, 240, nullptr, nullptr,
                                      nullptr, nullptr);
        ShowWindow(window, SW_SHOW);
        return window;
    }

    static void PumpMessages()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }

    // Runs a later start in a forked process and returns its exit code. The child ends with
    // _exit, so nothing of this process (its guard, its windows) is torn down twice. With pump,
    // this process answers its window's messages meanwhile, as a running game does.
    static int RunLaterStart(const std::function<int()>& start, bool pump = true)
    {
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0)
            _exit(start());
        if (child < 0)
            return -1;
        int status = 0;
        for (int waited = 0; waited < 20000; ++waited)
        {
            const pid_t done = pump ? waitpid(child, &status, WNOHANG) : waitpid(child, &status, 0);
            if (done == child)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            PumpMessages();
            Sleep(1);
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -2;
    }

    // A later start's steps with a guard of its own.
    int LaterStart(const char* display = nullptr) const
    {
        if (display != nullptr)
            setenv("DISPLAY", display, 1);
        SingleInstance guard(m_Name);
        if (!guard.AcquireMutex())
            return kRunsAsFirst;
        if (!guard.FindRunningWindow())
            return kRunsBesideIt;
        guard.Activate("dummy");
        return kFoundAndActivated;
    }

    std::string m_Folder;
    std::string m_Name;
    EnvironmentOverride m_Environment;
};
} // namespace

TEST_F(SingleInstanceTest, ASecondStartRestoresTheFirstInstancesWindowAndEnds)
{
    SingleInstance first(m_Name);
    ASSERT_FALSE(first.AcquireMutex());
    HWND game = CreateGameWindow();
    HWND other = CreateGameWindow();
    ShowWindow(game, SW_MINIMIZE);
    SetForegroundWindow(other);
    ASSERT_TRUE(IsIconic(game));

    const std::string name = m_Name;
    EXPECT_EQ(RunLaterStart([&] { return StartSingleInstance(name) ? 1 : 0; }), 0) << "the second start ends";
    PumpMessages();
    EXPECT_FALSE(IsIconic(game));
    EXPECT_EQ(GetForegroundWindow(), game);
}

TEST_F(SingleInstanceTest, TheStarterKeepsOneGuardForTheProcess)
{
    ASSERT_TRUE(StartSingleInstance(m_Name)) << "the first start runs";
    ASSERT_TRUE(StartSingleInstance(m_Name)) << "start-up again in the same process keeps its guard";
    EXPECT_TRUE(SingleInstance(m_Name).AcquireMutex()) << "the guard holds the lock";
    ResetSingleInstance();
    EXPECT_FALSE(SingleInstance(m_Name).AcquireMutex()) << "released with the guard";
}

TEST_F(SingleInstanceTest, AStartBeforeTheFirstInstanceHasItsWindowRunsAsWell)
{
    SingleInstance first(m_Name);
    ASSERT_FALSE(first.AcquireMutex());
    EXPECT_EQ(first.GetMutexName(), m_Name + "-SingleInstanceMutex-:7");
    EXPECT_NE(first.GetIdentityMessage(), 0u);
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(); }), kRunsBesideIt);

    HWND game = CreateGameWindow();
    EXPECT_EQ(first.GetServedWindow(), game);
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(); }), kFoundAndActivated);

    // A window that does not answer in time (its thread is busy) is not found.
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(); }, false), kRunsBesideIt);
    PumpMessages();

    DestroyWindow(game);
    EXPECT_EQ(first.GetServedWindow(), nullptr);
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(); }), kRunsBesideIt);
}

TEST_F(SingleInstanceTest, OtherDesktopsAndEndedInstancesDoNotCount)
{
    auto first = std::make_unique<SingleInstance>(m_Name);
    ASSERT_FALSE(first->AcquireMutex());
    CreateGameWindow();
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(":8"); }), kRunsAsFirst) << "another desktop";
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(":7"); }), kFoundAndActivated);

    // In one process too, a second guard of the same name sees the first.
    {
        SingleInstance second(m_Name);
        EXPECT_TRUE(second.AcquireMutex());
        EXPECT_TRUE(second.IsOtherInstanceRunning());
    }

    // The lock ends with its holder.
    first.reset();
    SingleInstance next(m_Name);
    ASSERT_FALSE(next.AcquireMutex());
    const std::string lockFile = m_Folder + "/korvu-single-instance/" + m_Name + "-SingleInstanceMutex-%3A7.lock";
    EXPECT_TRUE(fs::exists(lockFile));
    const std::string socketFile = m_Folder + "/korvu-single-instance/" + m_Name + "-SingleInstanceMutex-%3A7.sock";
    EXPECT_TRUE(fs::exists(socketFile));
}

TEST_F(SingleInstanceTest, AStaleSocketFileIsReplacedByTheNextFirstInstance)
{
    const std::string folder = SingleInstance::GetPrivateFolder(nullptr);
    ASSERT_EQ(folder, m_Folder + "/korvu-single-instance");
    const std::string socketFile = folder + "/" + m_Name + "-SingleInstanceMutex-%3A7.sock";
    // What a crashed instance leaves behind: a bound socket file nobody listens on.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socketFile.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(stale);

    SingleInstance first(m_Name);
    ASSERT_FALSE(first.AcquireMutex());
    CreateGameWindow();
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(); }), kFoundAndActivated);
}

TEST_F(SingleInstanceTest, LongNamesAreHashedIntoTheSocketAddress)
{
    m_Name = std::string(200, 'n') + "/../" + std::to_string(getpid());
    SingleInstance first(m_Name);
    ASSERT_FALSE(first.AcquireMutex());
    CreateGameWindow();
    EXPECT_EQ(RunLaterStart([&] { return LaterStart(); }), kFoundAndActivated);
    for (const auto& entry : fs::directory_iterator(m_Folder + "/korvu-single-instance"))
        EXPECT_EQ(entry.path().filename().string().rfind("guard-", 0), 0u) << entry.path();
}

TEST_F(SingleInstanceTest, AnUnsafeFolderTurnsTheGuardOff)
{
    // A runtime folder open to others is not used: the user's folder under /tmp is.
    const std::string open = m_Folder + "/open";
    fs::create_directory(open);
    chmod(open.c_str(), 0777);
    Override("XDG_RUNTIME_DIR", open.c_str());
    const std::string userFolder = "/tmp/korvu-single-instance-" + std::to_string(geteuid());
    const bool userFolderExisted = fs::exists(userFolder);
    EXPECT_EQ(SingleInstance::GetPrivateFolder(nullptr), userFolder);
    if (!userFolderExisted)
        rmdir(userFolder.c_str()); // made here and still empty: not left behind

    // A guard folder that is a link to elsewhere is refused, with the reason in the log.
    Override("XDG_RUNTIME_DIR", m_Folder.c_str());
    fs::create_directory_symlink(open, m_Folder + "/korvu-single-instance");
    std::string error;
    EXPECT_EQ(SingleInstance::GetPrivateFolder(&error), "");
    EXPECT_NE(error.find("korvu-single-instance"), std::string::npos) << error;
    LogRecorder log;
    SingleInstance guard(m_Name);
    EXPECT_FALSE(guard.AcquireMutex()) << "the start runs";
    EXPECT_EQ(log.Count("Single instance: no private folder"), 1);
    EXPECT_TRUE(fs::is_empty(open));
}

TEST_F(SingleInstanceTest, OnlyTheServingGuardAnswersAndOnlyItsIdentityMessage)
{
    SingleInstance guard(m_Name);
    const UINT identity = guard.GetIdentityMessage();
    EXPECT_EQ(SingleInstance(m_Name).GetIdentityMessage(), identity) << "the same text gives the same number";
    EXPECT_NE(SingleInstance(m_Name + "2").GetIdentityMessage(), identity);
    HWND window = CreateGameWindow();
    EXPECT_EQ(SingleInstance::AnswerIdentity(window, identity, 0, 0), 0) << "no guard serves yet";

    ASSERT_FALSE(guard.AcquireMutex());
    EXPECT_EQ(SendMessageW(window, identity, 0, 0), LRESULT(identity));
    EXPECT_EQ(SingleInstance::AnswerIdentity(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(SingleInstance::AnswerIdentity(window, identity + 1, 0, 0), 0);

    // Only the first top-level window created is served; children never are.
    HWND served = CreateGameWindow();
    CreateWindowExW(0, L"SingleInstanceGame", L"", 0, 0, 0, 10, 10, served, nullptr, nullptr, nullptr);
    EXPECT_EQ(guard.GetServedWindow(), served);
    CreateGameWindow();
    EXPECT_EQ(guard.GetServedWindow(), served);
}

TEST(SingleInstancePeerTest, OnlyAProcessOfTheSameUserIsTrusted)
{
    const struct
    {
        pid_t pid;
        uid_t uid, self;
        bool trusted;
    } cases[] = {
        {1234, 1000, 1000, true},
        {1234, 0, 0, true},
        {1234, 1001, 1000, false}, // another user
        {1234, 0, 1000, false},    // even root
        {1234, 1000, 0, false},    // root trusts only root
        {0, 1000, 1000, false},    // no process
        {-1, 1000, 1000, false},
        {1234, uid_t(-1), uid_t(-1), false}, // the unknown user
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleInstance::IsTrustedPeer(c.pid, c.uid, c.self), c.trusted) << c.pid << " " << c.uid << " " << c.self;
}
