// SIGTERM, SIGINT and SIGHUP become WM_CLOSE: the handler only writes the signal number to a pipe;
// a watcher thread reads it and posts the messages, so a terminated run takes the normal,
// cancellable close path.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "Platform/Windows/WindowInternal.h"

namespace
{
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

std::mutex gInstallLock;
bool gInstalled = false;
std::atomic<int> gWriteFd{-1};
int gReadFd = -1;
struct sigaction gPrevious[kSignalCount];
std::thread gWatcher;

void OnTerminationSignal(int signalNumber)
{
    int savedErrno = errno;
    int fd = gWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0)
    {
        unsigned char byte = (unsigned char)signalNumber;
        ssize_t written = write(fd, &byte, 1); // a full pipe already holds a pending close
        (void)written;
    }
    errno = savedErrno;
}

void WatchSignals(int readFd)
{
    for (;;)
    {
        unsigned char byte = 0;
        ssize_t got = read(readFd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return; // the write end was closed: uninstalled
        WindowLayer::PostCloseToTopLevelWindows();
    }
}
} // namespace

void InstallCloseOnTerminationSignals()
{
    std::lock_guard<std::mutex> lock(gInstallLock);
    if (gInstalled)
        return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    gReadFd = fds[0];
    gWriteFd = fds[1];
    gWatcher = std::thread(WatchSignals, gReadFd);

    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &gPrevious[i]);
    gInstalled = true;
}

void UninstallCloseOnTerminationSignals()
{
    std::lock_guard<std::mutex> lock(gInstallLock);
    if (!gInstalled)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &gPrevious[i], nullptr);
    int writeFd = gWriteFd.exchange(-1);
    close(writeFd); // the watcher reads what is left, then the end of the pipe
    gWatcher.join();
    close(gReadFd);
    gReadFd = -1;
    gInstalled = false;
}
