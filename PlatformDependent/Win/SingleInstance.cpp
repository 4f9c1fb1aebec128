/*
 * Lets the first start of a user on a desktop keep running and has later starts bring its window
 * forward instead. An exclusive file lock decides who is first; its holder serves a local socket
 * from a thread. A later start connects, asks whether the window answers and then asks for its
 * activation. The serving thread posts both questions to the window, whose messages reach
 * AnswerIdentity, and the identity answer comes back through a pipe. A later start calls
 * AcquireMutex, FindRunningWindow and Activate in this order; where a step before the activation
 * fails, it runs as a further instance.
 */
#include "PlatformDependent/Win/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Platform/Windows/RegisteredMessages.h"
#include "Platform/Windows/WideText.h"
#include "Platform/Windows/WindowQueries.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// How long the running instance's main thread has to answer the identity message.
const int kIdentityTimeoutMilliseconds = 200;
// How long a later start waits for each reply (the identity wait included).
const int kReplyTimeoutMilliseconds = 1000;
// Both ends use this limit: Activate cuts its text to it, and ServeConnection drops a connection
// that announces more before any memory is taken for the text.
const uint32_t kMaxActivationText = 4096;

const char kIdentifyRequest = 'I';
const char kActivateRequest = 'A';
const char kYes = 'Y';
const char kNo = 'N';

// The guard of this process that is the first instance, for the window procedure.
std::atomic<SingleInstance*> gServingGuard{nullptr};
// The guard of StartSingleInstance.
std::unique_ptr<SingleInstance> gProcessGuard;

// Setting the descriptor to -1 makes a second call harmless; without it, a repeated close could
// hit an unrelated descriptor that got the same number.
void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void ClosePipe(int (&pipe)[2])
{
    CloseDescriptor(pipe[0]);
    CloseDescriptor(pipe[1]);
}

// The monotonic clock keeps the deadlines right when the system time is changed. The value is only
// good for differences.
int64_t NowMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The desktop the guard is scoped to: the Wayland display, else the X display; empty without one.
std::string DesktopName()
{
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"})
    {
        const char* value = getenv(variable);
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return std::string();
}

// Every process must get the same value for the same text, because the lock and socket paths of
// both starts can depend on it. The multiplication wraps modulo 2^64.
uint64_t HashText(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// A file name for the mutex name: letters, digits, "-" and "_" stay, every other byte becomes
// "%XX"; a name too long for a socket address becomes a hash of it.
std::string FileBaseName(const std::string& folder, const std::string& mutexName)
{
    std::string name;
    for (unsigned char c : mutexName)
    {
        // Escaping '/' keeps the name a single path component, and escaping '%' keeps two
        // different names from giving the same text. A display ":0" becomes "%3A0".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            name += char(c);
        else
        {
            char escaped[4];
            snprintf(escaped, sizeof(escaped), "%%%02X", c);
            name += escaped;
        }
    }
    const size_t limit = sizeof(sockaddr_un::sun_path) - 1;
    // The 5 bytes are for ".sock" or ".lock", the 1 for the slash. Where sun_path has 108 bytes
    // the limit is 107, so a folder of 36 bytes leaves 107 - 36 - 1 - 5 = 65 bytes for the
    // readable name.
    if (folder.size() + 1 + name.size() + 5 > limit || name.size() + 5 > 255)
    {
        char hashed[32];
        snprintf(hashed, sizeof(hashed), "guard-%016llx", static_cast<unsigned long long>(HashText(mutexName)));
        name = hashed;
    }
    return folder + "/" + name;
}

bool MakeSocketAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit as well. A very long folder can still end here after the name
    // was hashed, and then StartServing and FindRunningWindow both fail.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until fd is readable (or, with write, writable) or the wake descriptor fires; false on
// timeout, wake-up or error.
bool WaitFor(int fd, bool write, int timeoutMilliseconds, int wake = -1)
{
    // The deadline is fixed once, so signals that interrupt poll do not lengthen the wait: after
    // 300 of 1000 ms, the next poll gets 700.
    const int64_t deadline = NowMilliseconds() + timeoutMilliseconds;
    for (;;)
    {
        pollfd fds[2] = {{fd, short(write ? POLLOUT : POLLIN), 0}, {wake, POLLIN, 0}};
        const int remaining = int(std::max<int64_t>(0, deadline - NowMilliseconds()));
        const int result = poll(fds, wake >= 0 ? 2 : 1, remaining);
        if (result < 0 && errno == EINTR)
            continue;
        // The wake descriptor wins even when fd is ready as well, so a stop request is not held up
        // by a busy connection.
        if (result <= 0 || (wake >= 0 && fds[1].revents != 0))
            return false;
        // A hang-up counts as ready: the caller's next recv then returns the remaining bytes or 0,
        // and so learns that the peer closed.
        return (fds[0].revents & (write ? POLLOUT : POLLIN)) != 0 || (fds[0].revents & POLLHUP) != 0;
    }
}

// Moves all the bytes through the non-blocking socket, waiting up to the timeout whenever it
// would block; false when it closed, failed or timed out.
bool TransferAll(int fd, char* bytes, size_t size, bool sending, int timeoutMilliseconds, int wake)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; the default
        // SIGPIPE would end the process.
        const ssize_t n = sending ? send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT) : recv(fd, bytes, size, MSG_DONTWAIT);
        if (n > 0)
        {
            bytes += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The timeout starts anew for each wait, so it limits the silence between two pieces and
        // not the whole transfer. A return of 0 from recv, the peer's close, falls through to the
        // failure below.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, sending, timeoutMilliseconds, wake))
            continue;
        return false;
    }
    return true;
}

bool SendAll(int fd, const void* data, size_t size, int timeoutMilliseconds, int wake = -1)
{
    return TransferAll(fd, static_cast<char*>(const_cast<void*>(data)), size, true, timeoutMilliseconds, wake);
}

bool ReceiveAll(int fd, void* data, size_t size, int timeoutMilliseconds, int wake = -1)
{
    return TransferAll(fd, static_cast<char*>(data), size, false, timeoutMilliseconds, wake);
}

// The credentials come from the kernel, not from anything the peer sends. Both ends use this
// check: the serving thread on each accepted connection and the later start on the socket it
// connected to.
bool IsTrustedSocketPeer(int fd)
{
    ucred credentials;
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return false;
    return SingleInstance::IsTrustedPeer(credentials.pid, credentials.uid, geteuid());
}

// A folder of the user's own that nobody else may enter; false with the reason otherwise.
bool IsPrivateFolder(const std::string& path, bool followLink, std::string* error)
{
    struct stat info;
    // With lstat a link is judged as the link itself and fails the folder test below; with stat
    // its target is judged.
    if ((followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0)
    {
        if (error != nullptr)
            *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
    {
        if (error != nullptr)
            *error = path + " is not a folder of this user closed to others";
        return false;
    }
    return true;
}

bool MakePrivateFolder(const std::string& path, std::string* error)
{
    // The umask can take bits away from mkdir's mode, so chmod sets exactly 0700. A folder that
    // already exists is left as it is and has to pass the same check as a new one.
    if (mkdir(path.c_str(), 0700) == 0)
        chmod(path.c_str(), 0700);
    else if (errno != EEXIST)
    {
        if (error != nullptr)
            *error = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    return IsPrivateFolder(path, false, error);
}
} // namespace

// --- The guard ---------------------------------------------------------------------------------

SingleInstance::SingleInstance(const std::string& name)
    : m_Name(name), m_IdentityMessage(RegisterWindowMessageW(UTF8ToWideText(name + "IdentityMessage").c_str())),
      m_OtherInstanceRunning(false), m_FoundWindow(false), m_LockFile(-1), m_Listener(-1), m_Connection(-1),
      m_WakePipe{-1, -1}, m_AnswerPipe{-1, -1}, m_Window(nullptr), m_RequestNumber(0)
{
}

// The order matters. The window procedure loses access to the guard first, then the thread ends
// and the socket file goes, and the lock is released last. If the lock went earlier, a new first
// instance could bind its socket and have that file removed by this StopServing.
SingleInstance::~SingleInstance()
{
    SingleInstance* self = this;
    gServingGuard.compare_exchange_strong(self, nullptr);
    StopServing();
    CloseDescriptor(m_Connection);
    CloseDescriptor(m_LockFile);
}

// A pid of 0 is what the kernel reports for a peer that is not visible in this process's pid
// namespace, and uid_t(-1) is the value for no valid user; neither may match.
bool SingleInstance::IsTrustedPeer(pid_t pid, uid_t uid, uid_t self)
{
    return pid > 0 && uid == self && uid != uid_t(-1);
}

std::string SingleInstance::GetPrivateFolder(std::string* error)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // The runtime folder itself may be reached through a link, unlike the folder made inside it.
    // Once it is accepted, a failure inside it gives an empty result and "/tmp" is not tried.
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime, true, nullptr))
    {
        const std::string folder = std::string(runtime) + "/korvu-single-instance";
        return MakePrivateFolder(folder, error) ? folder : std::string();
    }
    const std::string folder = "/tmp/korvu-single-instance-" + std::to_string(geteuid());
    return MakePrivateFolder(folder, error) ? folder : std::string();
}

// True means that another process holds the lock. False means either that this is the first
// instance or that the question could not be settled, in which case the start goes on without a
// guard. Once settled, a repeated call returns the same result without touching the files.
bool SingleInstance::AcquireMutex()
{
    if (m_LockFile >= 0 || m_OtherInstanceRunning)
        return m_OtherInstanceRunning;
    const std::string desktop = DesktopName();
    m_MutexName = m_Name + "-SingleInstanceMutex-" + desktop;

    std::string error;
    const std::string folder = GetPrivateFolder(&error);
    if (folder.empty())
    {
        WarningStringMsg("Single instance: no private folder for the instance lock (%s); starting anyway.",
                         error.c_str());
        return false;
    }
    const std::string base = FileBaseName(folder, m_MutexName);
    m_SocketPath = base + ".sock";

    const std::string lockPath = base + ".lock";
    // O_CLOEXEC matters for the lock's lifetime: a started program that inherited the descriptor
    // would keep the lock after this process ended. The file is never deleted here, because a
    // start that created a new one could lock it while the old one is still held.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
    {
        WarningStringMsg("Single instance: cannot open %s (%s); starting anyway.", lockPath.c_str(), strerror(errno));
        return false;
    }
    int result;
    // LOCK_NB gives EWOULDBLOCK at once when another process holds the lock, instead of waiting
    // for it to end. The kernel drops the lock with its process, so a crash leaves none behind.
    while ((result = flock(lock, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
    {
    }
    if (result != 0)
    {
        const int lockError = errno;
        close(lock);
        if (lockError == EWOULDBLOCK)
        {
            m_OtherInstanceRunning = true;
            return true;
        }
        WarningStringMsg("Single instance: cannot lock %s (%s); starting anyway.", lockPath.c_str(),
                         strerror(lockError));
        return false;
    }

    // The first instance.
    m_LockFile = lock;
    if (!StartServing(m_SocketPath))
        WarningStringMsg("Single instance: cannot serve %s; later starts will run as further instances.",
                         m_SocketPath.c_str());
    gServingGuard.store(this);
    return false;
}

// On failure everything made here is undone and the descriptors are -1 again, so StopServing finds
// nothing to remove. The lock is kept, and the process remains the first instance without
// answering later starts.
bool SingleInstance::StartServing(const std::string& socketPath)
{
    sockaddr_un address;
    if (!MakeSocketAddress(socketPath, address))
        return false;
    // Only the holder of the lock gets here, so a socket file left there is stale.
    unlink(socketPath.c_str());
    m_Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_Listener < 0 || bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        CloseDescriptor(m_Listener);
        return false;
    }
    chmod(socketPath.c_str(), 0600);
    // Connections are refused until listen, so the file mode is already set when the first one can
    // arrive. The thread starts last because it uses the listener and both pipes.
    if (listen(m_Listener, 8) != 0 || pipe2(m_WakePipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(m_AnswerPipe, O_CLOEXEC | O_NONBLOCK) != 0 || !m_Thread.Run(&SingleInstance::ServeThread, this))
    {
        CloseDescriptor(m_Listener);
        ClosePipe(m_WakePipe);
        ClosePipe(m_AnswerPipe);
        unlink(socketPath.c_str());
        return false;
    }
    return true;
}

// The wake byte is never read, so the pipe stays readable and ends both the poll in Serve and
// every later WaitFor of the thread. The descriptors are closed only after the thread has exited;
// otherwise it could poll a closed or reused number.
void SingleInstance::StopServing()
{
    const char wake = 1;
    if (m_WakePipe[1] >= 0 && write(m_WakePipe[1], &wake, 1) < 0)
    {
        // A full pipe already wakes the thread.
    }
    m_Thread.WaitForExit();
    if (m_Listener >= 0)
    {
        CloseDescriptor(m_Listener);
        unlink(m_SocketPath.c_str());
    }
    ClosePipe(m_WakePipe);
    ClosePipe(m_AnswerPipe);
}

void* SingleInstance::ServeThread(void* self)
{
    static_cast<SingleInstance*>(self)->Serve();
    return nullptr;
}

void SingleInstance::Serve()
{
    for (;;)
    {
        pollfd fds[2] = {{m_Listener, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
        const int result = poll(fds, 2, -1);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 || fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // The peer may have gone since poll returned. The listener is non-blocking, so accept4
        // then fails instead of holding the thread where the wake pipe could not reach it.
        const int connection = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            continue;
        if (IsTrustedSocketPeer(connection))
            ServeConnection(connection);
        close(connection);
    }
}

// Connections are handled one at a time, so each wait has a timeout and watches the wake pipe.
// Returning early makes Serve close the connection, which the later start sees as a failed
// request. It also closes after an "N", which ends the wait for the second question.
void SingleInstance::ServeConnection(int connection)
{
    // A later start asks at most these two questions, in this order.
    for (int request = 0; request < 2; ++request)
    {
        char command = 0;
        if (!ReceiveAll(connection, &command, 1, kReplyTimeoutMilliseconds, m_WakePipe[0]))
            return;
        const HWND window = m_Window.load();
        char reply = kNo;
        if (command == kIdentifyRequest)
        {
            // Answers left over from requests that timed out say nothing about this one.
            uint32_t stale;
            while (read(m_AnswerPipe[0], &stale, sizeof(stale)) > 0)
            {
            }
            // The number ties an answer to its request: if request 1 timed out and its answer
            // arrives during request 2, 1 differs from 2 and is ignored.
            const uint32_t number = m_RequestNumber.fetch_add(1) + 1;
            // Posting does not block this thread when the main thread hangs; the missing answer
            // then shows up as the timeout below. Before a window is recorded, the reply stays
            // "N".
            if (window != nullptr && PostMessageW(window, m_IdentityMessage, kIdentify, LPARAM(number)))
            {
                const int64_t deadline = NowMilliseconds() + kIdentityTimeoutMilliseconds;
                for (int64_t now = NowMilliseconds(); now < deadline && reply == kNo; now = NowMilliseconds())
                {
                    if (!WaitFor(m_AnswerPipe[0], false, int(deadline - now), m_WakePipe[0]))
                        break;
                    uint32_t answered;
                    // The pipe is emptied because late answers may lie before the awaited one. It
                    // is non-blocking, so read fails once nothing is left and the outer loop goes
                    // on with the time that remains.
                    while (read(m_AnswerPipe[0], &answered, sizeof(answered)) == sizeof(answered))
                    {
                        if (answered == number)
                            reply = kYes;
                    }
                }
            }
        }
        else if (command == kActivateRequest)
        {
            uint32_t length = 0;
            if (!ReceiveAll(connection, &length, sizeof(length), kReplyTimeoutMilliseconds, m_WakePipe[0]) ||
                length > kMaxActivationText)
                return;
            // The text is read off the connection; the game window has no use for it.
            std::string text(length, '\0');
            if (!ReceiveAll(connection, text.data(), length, kReplyTimeoutMilliseconds, m_WakePipe[0]))
                return;
            if (window != nullptr && PostMessageW(window, m_IdentityMessage, kActivate, 0))
                reply = kYes;
        }
        else
            return;
        if (!SendAll(connection, &reply, 1, kReplyTimeoutMilliseconds, m_WakePipe[0]))
            return;
    }
}

// False covers a refusal, a timeout and a closed connection alike; the callers treat them all as
// no answer.
bool SingleInstance::Request(char command, const std::string& payload)
{
    std::string message(1, command);
    message += payload;
    char reply = kNo;
    if (!SendAll(m_Connection, message.data(), message.size(), kReplyTimeoutMilliseconds) ||
        !ReceiveAll(m_Connection, &reply, 1, kReplyTimeoutMilliseconds))
        return false;
    return reply == kYes;
}

// Success keeps the connection open, since Activate sends its request over the same one, and a
// repeated call returns true without asking again. Each failure after the connection is made
// closes it.
bool SingleInstance::FindRunningWindow()
{
    if (!m_OtherInstanceRunning || m_IdentityMessage == 0)
        return false;
    if (m_FoundWindow)
        return true;
    sockaddr_un address;
    if (!MakeSocketAddress(m_SocketPath, address))
        return false;
    CloseDescriptor(m_Connection);
    m_Connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_Connection < 0)
        return false;
    // A local connection completes at once or fails (EAGAIN: the running instance's backlog is
    // full, which counts as not answering).
    if (connect(m_Connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        !IsTrustedSocketPeer(m_Connection) || !Request(kIdentifyRequest, std::string()))
    {
        CloseDescriptor(m_Connection);
        return false;
    }
    m_FoundWindow = true;
    return true;
}

void SingleInstance::Activate(const char* text)
{
    if (!m_FoundWindow || m_Connection < 0)
        return;
    std::string payload;
    // The length includes the NUL: "dummy" gives 6, so the whole request is 1 + 4 + 6 = 11 bytes.
    // A text of 5000 characters is cut to 4096 bytes and goes without a NUL. A null text sends
    // length 0.
    const size_t length = text != nullptr ? std::min<size_t>(strlen(text) + 1, kMaxActivationText) : 0;
    const uint32_t size = uint32_t(length);
    payload.append(reinterpret_cast<const char*>(&size), sizeof(size));
    payload.append(text != nullptr ? text : "", length);
    // The reply tells that the request reached the running instance before this process ends.
    Request(kActivateRequest, payload);
    CloseDescriptor(m_Connection);
    // The connection is used up, so another activation needs a new FindRunningWindow.
    m_FoundWindow = false;
}

LRESULT SingleInstance::AnswerIdentity(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SingleInstance* guard = gServingGuard.load();
    return guard != nullptr ? guard->Answer(window, message, wParam, lParam) : 0;
}

LRESULT SingleInstance::Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE)
    {
        const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        HWND none = nullptr;
        // The exchange succeeds only while no window is recorded, so the first top-level window
        // stays the served one and later ones do not replace it. The serving thread reads the
        // handle, hence the atomic access.
        if (create != nullptr && create->hwndParent == nullptr)
            m_Window.compare_exchange_strong(none, window);
        return 0;
    }
    if (message == WM_DESTROY)
    {
        HWND served = window;
        // Only the recorded window clears the entry; destroying any other leaves it. The next
        // top-level window created can then take the place.
        m_Window.compare_exchange_strong(served, nullptr);
        return 0;
    }
    if (message != m_IdentityMessage || m_IdentityMessage == 0)
        return 0;
    if (wParam == kIdentify && m_AnswerPipe[1] >= 0)
    {
        const uint32_t number = uint32_t(lParam);
        // The write end is non-blocking, so the window's thread cannot stall here. Four bytes are
        // below PIPE_BUF and are written as a whole, so the reader gets complete numbers.
        if (write(m_AnswerPipe[1], &number, sizeof(number)) < 0)
        {
            // A full pipe: the serving thread is not reading, so nobody waits for this answer.
        }
    }
    else if (wParam == kActivate && window == m_Window.load())
    {
        // SetForegroundWindow does not restore a minimized window, so that is done first.
        if (IsIconic(window))
            ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
    }
    return LRESULT(m_IdentityMessage);
}

// --- The starter -------------------------------------------------------------------------------

bool StartSingleInstance(const std::string& name)
{
    // A start-up that runs again in this process keeps the guard it already holds.
    if (gProcessGuard != nullptr && gProcessGuard->GetName() == name && gProcessGuard->IsFirstInstance())
        return true;
    // A lock held by the old guard must be gone before AcquireMutex: flock treats a second open of
    // the same file as another holder even within one process, and this start would take itself
    // for a later one.
    gProcessGuard.reset();
    gProcessGuard = std::make_unique<SingleInstance>(name);
    if (!gProcessGuard->AcquireMutex())
        return true;
    // A running instance that does not answer must not block the user, so this process starts as
    // well. False is returned only after the window has answered and the activation was requested.
    if (!gProcessGuard->FindRunningWindow())
        return true;
    gProcessGuard->Activate("dummy");
    return false;
}

// Destroying the guard releases the lock, so another start can become the first instance while
// this process still runs.
void ResetSingleInstance()
{
    gProcessGuard.reset();
}
