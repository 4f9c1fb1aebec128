/*
 * Starts a program as a child process with its output and errors captured in temporary files,
 * polls files for expected text, and collects the exit result. Start must come first, as it sets
 * the process id and the two capture paths. A positive m_Pid means a child that has not been
 * reaped, and signals, waits and the destructor all depend on it. A child can be reaped only once,
 * so when WaitForFileText notices the end it keeps the status in m_Status and m_Ended for Wait to
 * report.
 */
#include "Tests/PlayerExecutable/PlayerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace
{
double Now()
{
    // The steady clock keeps the deadlines right when the system time is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}

// A file that cannot be opened reads as empty, which lets callers poll for one that does not exist
// yet.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool LinkOrCopyFile(const std::string& from, const std::string& to)
{
    // A hard link fails across file systems, hence the copy below, which needs chmod because a
    // newly created stream file is not executable.
    if (link(from.c_str(), to.c_str()) == 0)
        return true;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out)
        return false;
    out << in.rdbuf();
    out.close();
    return chmod(to.c_str(), 0755) == 0;
}

// A test that leaves early without calling Wait must not leave a running player or a zombie
// behind.
PlayerProcess::~PlayerProcess()
{
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
}

bool PlayerProcess::Start(const std::string& executable, const std::vector<std::string>& arguments,
                          const std::string& workingFolder, const std::vector<std::string>& extraEnvironment)
{
    // mkstemp writes the final name over the X's, so these must be writable arrays.
    char outputTemplate[] = "/tmp/korvu-player-out-XXXXXX";
    char errorTemplate[] = "/tmp/korvu-player-err-XXXXXX";
    int outputFd = mkstemp(outputTemplate);
    int errorFd = mkstemp(errorTemplate);
    if (outputFd < 0 || errorFd < 0)
        return false;
    m_OutputPath = outputTemplate;
    m_ErrorPath = errorTemplate;

    // The extra entries replace inherited ones of the same name (the first of a name would win).
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // With an inherited "DISPLAY=:0" and an extra "DISPLAY=", the inherited entry is dropped and
    // only the empty one reaches the child.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string inherited = *entry;
        bool replaced = false;
        for (const std::string& extra : extraEnvironment)
            replaced = replaced || nameOf(extra) == nameOf(inherited);
        if (!replaced)
            environment.push_back(inherited);
    }
    for (const std::string& entry : extraEnvironment)
        environment.push_back(entry);
    // These pointers refer into the strings of environment, which must not change or go away
    // before the spawn.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvStrings = {executable};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    // The child reads end of file at once instead of waiting on the test's own input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = -1;
    int error = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outputFd);
    close(errorFd);
    if (error != 0)
        return false;
    m_Pid = pid;
    return true;
}

bool PlayerProcess::WaitForFileText(const std::string& path, const std::string& text, double seconds)
{
    const double deadline = Now() + seconds;
    while (Now() < deadline)
    {
        const std::string contents = ReadWholeFile(path);
        // An empty text asks for any content at all, as for a screenshot whose bytes are unknown.
        if (text.empty() ? !contents.empty() : contents.find(text) != std::string::npos)
            return true;
        // Once the child has ended, the wait fails at once instead of running to its deadline.
        if (m_Pid > 0 && waitpid(m_Pid, &m_Status, WNOHANG) == m_Pid)
        {
            m_Pid = -1;
            m_Ended = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PlayerProcess::Signal(int signal)
{
    if (m_Pid > 0)
        kill(m_Pid, signal);
}

PlayerRunResult PlayerProcess::Wait(double seconds)
{
    PlayerRunResult result;
    // If WaitForFileText has already reaped the child, its saved status is used and the loop is
    // skipped.
    int status = m_Status;
    bool ended = m_Ended;
    const double deadline = Now() + seconds;
    while (!ended && m_Pid > 0)
    {
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
        {
            ended = true;
            break;
        }
        // After a timeout ended stays false, so the SIGKILL sent here is not reported as the
        // player's own signal.
        if (Now() >= deadline)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The system may reuse a reaped id, so later signals and the destructor must not see it.
    m_Pid = -1;
    result.exited = ended;
    if (ended && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (ended && WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    // The files are read after the child is gone and then deleted, so a second Wait would find no
    // output.
    result.output = ReadWholeFile(m_OutputPath);
    result.errors = ReadWholeFile(m_ErrorPath);
    unlink(m_OutputPath.c_str());
    unlink(m_ErrorPath.c_str());
    return result;
}
