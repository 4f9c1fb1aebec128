#pragma once
// The single-instance guard: a second start of the same game that finds the running instance's
// window brings that window to the front and ends instead of running.
//
// The guard has two parts:
// - A lock (flock) on "<mutex name>.lock" in a folder private to the user. The mutex name is the
//   guard's name, "-SingleInstanceMutex-" and the desktop (the Wayland or X display), so another
//   desktop starts its own instance. The first instance holds the lock for its life; the kernel
//   drops it when the process ends, however it ends.
// - A local socket "<mutex name>.sock" in the same folder, served by a thread of the first
//   instance. A later start connects, asks whether the game window answers (the identity
//   message, posted to the window and answered on the main thread within 200 milliseconds) and
//   then asks it to come to the front. Both ends accept only a peer of the same user.
//
// The private folder is $XDG_RUNTIME_DIR/korvu-single-instance, else
// /tmp/korvu-single-instance-<uid>; either must be a real folder owned by the user with no access
// for others, otherwise the guard stays off (every start runs) and says why in the log.

#include <sys/types.h>

#include <atomic>
#include <string>

#include "Platform/Windows/Window.h"
#include "Runtime/Threads/Thread.h"

class SingleInstance
{
public:
    // Stores the name and registers the identity message (the name followed by
    // "IdentityMessage"); nothing is found yet.
    explicit SingleInstance(const std::string& name);
    // Stops serving, removes the socket and releases the lock.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock of the mutex name. True when another instance holds it; false when this
    // process is the first (it then serves the socket and answers in the window procedure for
    // as long as the guard lives) or when the lock cannot be used at all.
    bool AcquireMutex();
    // Only when another instance runs: asks it whether its game window answers the identity
    // message. True when it does; false when it has no window yet, its window does not answer in
    // time or it cannot be reached.
    bool FindRunningWindow();
    // After FindRunningWindow found the window: asks the running instance to restore the window
    // when it is minimised and bring it to the front, and hands it the text.
    void Activate(const char* text);

    // The game window's procedure passes every message here first. While a guard of this process
    // is the first instance, it notes its top-level window (WM_CREATE, WM_DESTROY) and handles
    // the identity message: answers its number and carries out the requests of later starts.
    // Every other message gives 0.
    static LRESULT AnswerIdentity(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const std::string& GetName() const { return m_Name; }
    const std::string& GetMutexName() const { return m_MutexName; }
    // Whether this guard holds the lock (AcquireMutex made it the first instance).
    bool IsFirstInstance() const { return m_LockFile >= 0; }
    UINT GetIdentityMessage() const { return m_IdentityMessage; }
    bool IsOtherInstanceRunning() const { return m_OtherInstanceRunning; }
    // The window the first instance serves requests for (null before WM_CREATE reached
    // AnswerIdentity).
    HWND GetServedWindow() const { return m_Window.load(); }

    // The peer credential check of both ends: the same user, a real process.
    static bool IsTrustedPeer(pid_t pid, uid_t uid, uid_t self);
    // The folder of the lock and the socket, created when missing; empty (and the reason in
    // *error) when it is missing, not a folder, not the user's or open to others.
    static std::string GetPrivateFolder(std::string* error);

    // Identity message requests (wParam): 0 is the plain question.
    enum
    {
        kIdentify = 1, // lParam: the request number to confirm to the serving thread
        kActivate = 2,
    };

private:
    static void* ServeThread(void* self);
    void Serve();
    void ServeConnection(int connection);
    bool StartServing(const std::string& socketPath);
    void StopServing();
    LRESULT Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool Request(char command, const std::string& payload);

    std::string m_Name;
    std::string m_MutexName;
    UINT m_IdentityMessage;
    bool m_OtherInstanceRunning;
    bool m_FoundWindow;
    std::string m_SocketPath;
    int m_LockFile;
    int m_Listener;
    int m_Connection;   // a later start's connection to the running instance
    int m_WakePipe[2];  // ends the serving thread
    int m_AnswerPipe[2]; // the main thread confirms identity requests through it
    std::atomic<HWND> m_Window;
    std::atomic<uint32_t> m_RequestNumber;
    Thread m_Thread;
};

// The starter the command line calls for "-single-instance" (SetSingleInstanceStarter): keeps one
// guard for the process; false when another instance's window was brought to the front and this
// process must end. Calling it again with the same name keeps the guard (true).
bool StartSingleInstance(const std::string& name);
// Ends the guard of StartSingleInstance (tests).
void ResetSingleInstance();
