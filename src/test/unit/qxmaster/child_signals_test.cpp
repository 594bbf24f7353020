// The signal set-up every supervisor child shares: each signal it answers
// gets the handler given for it, and every other one is reset from whatever
// the child inherited.
#include "corvex.h"

#include "qxmaster/qxmaster.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

// The handlers are empty because no signal is raised; only their addresses are compared.
void inherited(int) {}
void on_hup(int) {}
void on_int(int) {}
void on_term(int) {}
void on_quit(int) {}
void on_alarm(int) {}
void on_usr1(int) {}
void on_usr2(int) {}

struct Expected {
    int signo;
    qxsigfunc handler;
};

qxsigfunc installed(int signo)
{
    // A null new action makes sigaction report the current handler without changing it.
    struct sigaction now {};
    sigaction(signo, nullptr, &now);
    return now.sa_handler;
}

TEST(ChildSignals, EachSignalGetsItsOwnHandlerAndTheRestAreReset)
{
    const std::vector<Expected> expected = {
        {SIGHUP, on_hup},    {SIGINT, on_int},   {SIGTERM, on_term}, {SIGQUIT, on_quit},
        {SIGALRM, on_alarm}, {SIGUSR1, on_usr1}, {SIGUSR2, on_usr2}, {SIGPIPE, SIG_IGN},
        {SIGCHLD, SIG_DFL},  {SIGTTIN, SIG_DFL}, {SIGTTOU, SIG_DFL}, {SIGCONT, SIG_DFL},
        {SIGWINCH, SIG_DFL},
    };
    std::vector<struct sigaction> saved(expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        sigaction(expected[i].signo, nullptr, &saved[i]);
        // Every signal first gets a marker handler, after its real action is saved. A signal that
        // InstallChildSignals left alone would still show the marker and fail the comparison, even
        // where the default is expected.
        qxsignal(expected[i].signo, inherited);
    }

    InstallChildSignals({.hup = on_hup,
                         .intr = on_int,
                         .term = on_term,
                         .quit = on_quit,
                         .alarm = on_alarm,
                         .usr1 = on_usr1,
                         .usr2 = on_usr2});

    for (size_t i = 0; i < expected.size(); i++) {
        // The handler is read before the saved action goes back. A failed EXPECT does not leave
        // the loop, so the remaining signals are still restored for later tests in this process.
        EXPECT_EQ(installed(expected[i].signo), expected[i].handler) << strsignal(expected[i].signo);
        sigaction(expected[i].signo, &saved[i], nullptr);
    }
}

} // namespace
