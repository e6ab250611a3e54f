#include "platform/os/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM};
constexpr char wakeByte = 0;

// A signal handler may only write to a pipe; the waiter reads it. Both ends
// stay open for the life of the process, so a signal arriving while the
// handlers are being given back still finds a pipe.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[2];
bool caught = false;
std::mutex lock;

void onStopSignal(int signal)
{
    int savedErrno = errno;
    char byte = char(signal);
    // A full pipe already holds requests enough to act on.
    [[maybe_unused]] ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

bool catchStopSignals()
{
    std::lock_guard<std::mutex> guard(lock);
    if (caught)
        return true;
    if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction ours = {};
    ours.sa_handler = onStopSignal;
    // Interrupted system calls resume: the rest of the player does not expect EINTR.
    ours.sa_flags = SA_RESTART;
    sigemptyset(&ours.sa_mask);
    for (size_t i = 0; i < std::size(stopSignals); ++i) {
        if (sigaction(stopSignals[i], &ours, &previous[i]) != 0) {
            while (i-- > 0)
                sigaction(stopSignals[i], &previous[i], nullptr);
            return false;
        }
    }
    caught = true;
    return true;
}

void releaseStopSignals()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!caught)
        return;
    for (size_t i = 0; i < std::size(stopSignals); ++i)
        sigaction(stopSignals[i], &previous[i], nullptr);
    caught = false;
}

int waitForStopSignal(int timeoutMs)
{
    if (pipeEnds[0] < 0) {
        poll(nullptr, 0, timeoutMs);  // nothing was caught: only the time passes
        return 0;
    }
    pollfd waiting = {pipeEnds[0], POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0)
        return 0;
    char byte = wakeByte;
    if (read(pipeEnds[0], &byte, 1) != 1)
        return 0;
    return byte;
}

void wakeStopSignalWaiter()
{
    if (pipeEnds[1] < 0)
        return;
    char byte = wakeByte;
    [[maybe_unused]] ssize_t written = write(pipeEnds[1], &byte, 1);
}

const char* stopSignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

void writeStandardError(std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(size_t(n));
    }
}

void endProcessNow(int status) { _exit(status); }

}  // namespace platform
