// The run time's signal on Linux. Only the six numbers of the DOS run time
// are accepted, each mapped to its host signal. The host handler records
// the arrival and returns; the script's handler runs from plat_signal_poll,
// outside the host's signal context. A fault raised by the machine itself
// (not sent by kill or raise) cannot be resumed, so it falls back to the
// default action.
//
// A signal that ends the run (one with no handler of the script, from
// outside or from a child) first removes the run's temporary files, then
// ends the process by the same signal, so the status is what it would be
// without us. That happens in the host's handler itself, with nothing but
// calls safe there, so a run blocked in a read or a wait still ends. The
// handlers are set when the first temporary file is made (ending.h).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/ending.h"

namespace {

void default_marker(int) {}
void ignore_marker(int) {}

struct SIGNAL_MAP {
    int num;
    int host;
};
constexpr SIGNAL_MAP kSignals[] = {
    {2, SIGINT}, {4, SIGILL}, {8, SIGFPE}, {11, SIGSEGV}, {15, SIGTERM}, {22, SIGABRT},
};
constexpr int kMaxNum = 23;

volatile sig_atomic_t pending[kMaxNum];
plat_sig_handler handlers[kMaxNum];

int host_of(int num) {
    for (const auto &m : kSignals)
        if (m.num == num) return m.host;
    return 0;
}

int num_of(int host) {
    for (const auto &m : kSignals)
        if (m.host == host) return m.num;
    return 0;
}

// The default action of a signal that ends the run, after the clean-up.
void end_by(int host) {
    plat_temp_remove_all();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(host, &sa, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, host);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(host);
}

void install_end(int host) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigfillset(&sa.sa_mask);  // the clean-up is not interrupted
    sa.sa_handler = end_by;
    sigaction(host, &sa, nullptr);
}

void record(int host, siginfo_t *info, void *) {
    bool fault = host == SIGSEGV || host == SIGILL || host == SIGFPE;
    if (fault && info && info->si_code > 0) {
        end_by(host);  // re-executing the faulting instruction would fault again
        return;
    }
    int num = num_of(host);
    if (num) {
        pending[num] = 1;
        plat_signal_recorded = 1;
    }
}

// In the Windows build Control-C belongs to the console window, which ends
// the program with status 255 when it notices the key; it is never signal
// 2 of the script. Here the host's SIGINT stands for the key: recorded at
// once (from the start of the run) and acted on at the next safe point.
volatile sig_atomic_t console_break;

void note_console_break(int) {
    console_break = 1;
    plat_signal_recorded = 1;
}

bool console_owns_break() { return plat_build_kind() == 'W'; }

// The host's signals whose default action ends the process.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
};

struct ConsoleBreakSetup {
    ConsoleBreakSetup() {
        if (!console_owns_break()) return;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = note_console_break;  // no SA_RESTART: a console read returns at once
        sigaction(SIGINT, &sa, nullptr);
    }
} console_break_setup;

}  // namespace

volatile sig_atomic_t plat_signal_recorded;

// Only a signal still at its default action is taken: one the parent
// ignores stays ignored, one the script or a sanitizer handles stays
// theirs, and the console's break stays the console's.
void ending::arm() {
    static bool armed = false;
    if (armed) return;
    armed = true;
    auto take = [](int host) {
        struct sigaction old;
        if (sigaction(host, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
            install_end(host);
    };
    for (int host : kEndingSignals) take(host);
    for (int host = SIGRTMIN; host <= SIGRTMAX; host++) take(host);
}

const plat_sig_handler PLAT_SIG_DEFAULT = default_marker;
const plat_sig_handler PLAT_SIG_IGNORE = ignore_marker;

int plat_signal(int num, plat_sig_handler handler) {
    int host = host_of(num);
    if (!host) return -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    if (handler == PLAT_SIG_DEFAULT) {
        sigfillset(&sa.sa_mask);
        sa.sa_handler = end_by;
    } else if (handler == PLAT_SIG_IGNORE) {
        sa.sa_handler = SIG_IGN;
    } else {
        sa.sa_sigaction = record;
        sa.sa_flags = SA_SIGINFO;  // no SA_RESTART: an interrupted read returns so the handler can run
    }
    handlers[num] = handler == PLAT_SIG_DEFAULT || handler == PLAT_SIG_IGNORE ? nullptr : handler;
    pending[num] = 0;
    if (num == 2 && console_owns_break()) return 0;  // the disposition is kept, never used
    sigaction(host, &sa, nullptr);
    return 0;
}

void plat_signal_poll() {
    if (console_break) {
        fflush(nullptr);
        plat_temp_remove_all();
        _exit(255);
    }
    while (plat_signal_recorded) {
        plat_signal_recorded = 0;
        for (int n = 1; n < kMaxNum; n++) {
            if (!pending[n]) continue;
            pending[n] = 0;
            if (handlers[n]) handlers[n](n);
        }
    }
}
