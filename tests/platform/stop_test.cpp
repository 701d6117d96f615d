// The stop requests of the demo and the tools: which signal is recorded,
// which stays ignored, and how a call blocked at a stop comes back. Each
// case runs in a child process of its own, whose signal handling it sets.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/stop.h"
#include "tools/common/tool_start.h"

namespace {

// The demo's handling without its deadline, which would start a thread;
// the tools' as they take it.
constexpr stop_handling demo_stops = {.signals = stop_signals::interrupt_terminate_alarm};
constexpr int max_sent = 2;
constexpr int child_failed = 255;

// Runs body in a child process and returns its exit status, or -1 when it
// did not exit (a signal ended it).
template <typename Body>
int in_child(Body body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void ignore(int sig)
{
    if (sig != 0)
        std::signal(sig, SIG_IGN);
}

struct recorded_case {
    const char* name;
    stop_handling how;
    int ignored_at_start; // 0: none
    int sent[max_sent];   // sent to itself in turn; 0 ends the list
    bool held;            // sent while hold_stop_signals holds them back
    int recorded;         // received_stop_signal() at the end
};

void PrintTo(const recorded_case& c, std::ostream* out)
{
    *out << c.name;
}

struct StopRecorded : ::testing::TestWithParam<recorded_case> { };

TEST_P(StopRecorded, FirstStopOnlyAndIgnoredOnesStayIgnored)
{
    const recorded_case& c = GetParam();
    const int status = in_child([&c] {
        ignore(c.ignored_at_start);
        catch_stop_requests(c.how);
        if (c.held)
            hold_stop_signals(true);
        for (int sig : c.sent)
            if (sig != 0)
                kill(getpid(), sig);
        if (c.held) {
            if (received_stop_signal() != 0)
                return child_failed; // got through while held
            hold_stop_signals(false);
        }
        return received_stop_signal();
    });
    EXPECT_EQ(status, c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopRecorded,
    ::testing::Values(
        // The demo's three, the first one kept.
        recorded_case{"demo_alarm", demo_stops, 0, {SIGALRM, SIGTERM}, false, SIGALRM},
        recorded_case{"demo_alarm_ignored", demo_stops, SIGALRM, {SIGALRM, SIGTERM}, false, SIGTERM},
        recorded_case{"demo_interrupt_ignored", demo_stops, SIGINT, {SIGINT}, false, 0},
        // The tools' wider set; their wake-up alarm is caught even where ALRM
        // was ignored, but one from outside is then dropped.
        recorded_case{"tool_hangup", tool_stops, 0, {SIGHUP, SIGINT}, false, SIGHUP},
        recorded_case{"tool_hangup_ignored", tool_stops, SIGHUP, {SIGHUP}, false, 0},
        recorded_case{"tool_alarm_ignored", tool_stops, SIGALRM, {SIGALRM, SIGUSR2}, false, SIGUSR2},
        recorded_case{"tool_held_until_released", tool_stops, 0, {SIGTERM}, true, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

struct blocked_case {
    const char* name;
    stop_handling how;
    int ignored_at_start;
    bool stop_first;    // the stop comes before the read blocks
    long byte_after_ms; // when a byte comes for the read
    bool interrupted;   // the read fails with EINTR, else it gets the byte
};

void PrintTo(const blocked_case& c, std::ostream* out)
{
    *out << c.name;
}

struct StopBlockedCall : ::testing::TestWithParam<blocked_case> { };

void sleep_ms(long ms)
{
    constexpr long ns_per_ms = 1000000;
    constexpr long ms_per_s = 1000;
    const timespec t = {ms / ms_per_s, (ms % ms_per_s) * ns_per_ms};
    nanosleep(&t, nullptr);
}

TEST_P(StopBlockedCall, ReturnsOrGoesOnAsAsked)
{
    const blocked_case& c = GetParam();
    const int status = in_child([&c] {
        constexpr long stop_after_ms = 200;
        ignore(c.ignored_at_start);
        catch_stop_requests(c.how);
        int fds[2];
        if (pipe(fds) != 0)
            return child_failed;
        if (c.stop_first)
            kill(getpid(), SIGTERM);
        // A helper with every signal blocked sends the stop while the read
        // waits, then the byte; the signals all go to this thread.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        std::thread helper([&c, fds] {
            if (!c.stop_first) {
                sleep_ms(stop_after_ms);
                kill(getpid(), SIGTERM);
            }
            sleep_ms(c.byte_after_ms);
            const ssize_t ignored = write(fds[1], "x", 1);
            (void)ignored;
        });
        helper.detach();
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        char byte = 0;
        const ssize_t n = read(fds[0], &byte, 1);
        if (received_stop_signal() != SIGTERM)
            return child_failed;
        return n == 1 ? 1 : errno == EINTR ? 0 : child_failed;
    });
    EXPECT_EQ(status, c.interrupted ? 0 : 1);
}

// A read that was never interrupted gets its byte after 20 s, which fails
// the cases that expect EINTR instead of hanging.
constexpr long late_byte_ms = 20000;
constexpr long soon_byte_ms = 500;

INSTANTIATE_TEST_SUITE_P(Table, StopBlockedCall,
                         ::testing::Values(
                             // The demo looks at the stop between frames: the
                             // read goes on.
                             blocked_case{"demo_restarts", demo_stops, 0, false, soon_byte_ms, false},
                             blocked_case{"tool_interrupted", tool_stops, 0, false, late_byte_ms, true},
                             // Stopped just before the read: the wake-up alarm
                             // ends it, also where ALRM was ignored at start.
                             blocked_case{"tool_woken_up", tool_stops, 0, true, late_byte_ms, true},
                             blocked_case{"tool_woken_up_alarm_ignored", tool_stops, SIGALRM, true, late_byte_ms,
                                          true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
