// libFuzzer target of the start-up packet (built with clang only): each
// input is what a client sends on a new connection (start-up, SSL or cancel
// packets), read by ProcessStartupPacket in a forked child. A report or a
// close (status 0 or 1) is fine; a child that dies any other way is a finding.
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "qxmaster/backend_startup.h"
#include "qxmaster/qxmaster.h"
#include "tcop/dest.h"
#include "utils/elog.h"
#include "utils/memutils.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

/* FATAL ends the child through exit(): leave before the fuzzer's handlers take that for a finding. */
void leave_quietly(int status, void *)
{
    fflush(nullptr);
    _exit(status);
}

void serve(const uint8_t *data, size_t size)
{
    on_exit(leave_quietly, nullptr);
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
    auto *port = new ClientPort{};
    port->socket_fd = fds[0];
    port->local_address.addr.ss_family = AF_UNIX;
    port->local_address.salen = sizeof(sa_family_t);
    port->remote_address = port->local_address;
    MyProcPort = port;
    zq_init();
    whereToSendOutput = DestRemote;
    /* A child-table entry that no input can match by chance (the key is random). */
    auto *entry = (ChildEntry *) malloc(sizeof(ChildEntry));
    *entry = ChildEntry{};
    entry->pid = 0x3ffffff0;
    entry->cancel_key = QxmasterRandom();
    AddChildEntry(entry);
    (void) ProcessStartupPacket(port, false);
    _exit(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    log_min_messages = PANIC; // the reports of refused packets are noise here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        serve(data, size);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        ;
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
        fprintf(stderr, "start-up child ended with status %d\n", status);
        abort();
    }
    return 0;
}
