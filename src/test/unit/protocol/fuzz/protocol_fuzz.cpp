// libFuzzer target of the backend's message handling (built with clang
// only): each input is a client's message stream after start-up, fed over
// a socketpair to the main loop of a stand-alone backend of a template1
// booted once. Errors, FATAL reports and the end of the session are all
// fine; a backend that dies any other way is a finding.
#include "corvex.h"

#include "access/xact.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <sys/socket.h>

#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
Template1 *db;

/*
 * The session ends through proc_exit, which runs the backend's exit steps
 * and then exit(): this handler, registered last, runs first among the
 * program's own and leaves with the session's status, so that the fuzzer's
 * handlers (which take any exit for a finding) never run in the backend.
 */
void leave_quietly(int status, void *)
{
    fflush(nullptr);
    _exit(status);
}

// The session: the input already waits in the socket and the client end is
// closed, so the server reads it, then sees the end, and its replies never block.
void serve(const uint8_t *data, size_t size)
{
    on_exit(leave_quietly, nullptr);
    /* As the main loop's start-up does: a client that is gone is an error, not a signal. */
    qxsignal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(fds[1], data + sent, size - sent);
        if (n <= 0)
            abort();
        sent += (size_t) n;
    }
    close(fds[1]);

    ClientPort *port = new ClientPort{};
    port->socket_fd = fds[0];
    port->protocol_version = QX_PROTOCOL_LATEST;
    port->local_address.addr.ss_family = AF_UNIX;
    port->local_address.salen = sizeof(sa_family_t);
    port->remote_address = port->local_address;
    MyProcPort = port;
    FrontendProtocol = QX_PROTOCOL_LATEST;
    zq_init();

    MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    whereToSendOutput = DestRemote;
    SetConfigOption("statement_timeout", "1000", QXC_SUPERUSER, GUC_SOURCE_SESSION);
    CommitTransactionCommand();
    bool ready = true;
    /* Ends through proc_exit at the end of the input or a Terminate, or through a FATAL report. */
    for (;;)
        ProcessOneMessage(&ready);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    log_min_messages = FATAL; // the reports of refused input are noise here
    db = new Template1();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines = db->run([data, size] {
        serve(data, size);
        return std::vector<std::string>{};
    });
    /* A normal end leaves no lines; a FATAL one exits with status 1 (and a sanitizer's report is no FATAL). */
    bool fatal_only = !lines.empty() && lines[0].rfind("backend failed (status 1)", 0) == 0 &&
                      lines[0].find("runtime error") == std::string::npos &&
                      lines[0].find("Sanitizer") == std::string::npos;
    if (!lines.empty() && !fatal_only) {
        fprintf(stderr, "%s\n", lines.back().c_str());
        abort();
    }
    return 0;
}
