#include "corvex.h"

#include "auth/startup_child.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "support/report_recorder.h"
#include "tcop/dest.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_to_eof(int fd)
{
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, (size_t) n);
    }
    return out;
}

void write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += (size_t) n;
    }
}

} // namespace

std::string raw_packet(uint32_t code, const std::string &body, int32_t length)
{
    uint32_t len = htonl((uint32_t) (length >= 0 ? length : (int32_t) (8 + body.size())));
    uint32_t c = htonl(code);
    return std::string((const char *) &len, 4) + std::string((const char *) &c, 4) + body;
}

std::string startup_packet(std::initializer_list<std::pair<std::string, std::string>> pairs)
{
    std::string body;
    for (const auto &[name, value] : pairs)
        body += name + '\0' + value + '\0';
    body += '\0';
    return raw_packet(3u << 16, body);
}

ChildOutcome run_backend_step(const std::string &client_bytes, const std::function<std::string(ClientPort *)> &step,
                              const std::function<void(ClientPort *)> &setup,
                              const std::function<std::string(const std::string &)> &reply)
{
    int sv[2], errpipe[2], respipe[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(pipe(errpipe), 0);
    EXPECT_EQ(pipe(respipe), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(sv[1]);
        close(errpipe[0]);
        close(respipe[0]);
        dup2(errpipe[1], STDERR_FILENO);
        close(errpipe[1]);
        auto *port = new ClientPort{};
        port->socket_fd = sv[0];
        port->local_address.addr.ss_family = AF_UNIX;
        port->local_address.salen = sizeof(sa_family_t);
        port->remote_address = port->local_address;
        /* As the supervisor makes it: the backend frees it with free(). */
        port->gss_state = static_cast<GssAuthState *>(calloc(1, sizeof(GssAuthState)));
        if (setup)
            setup(port);
        MyProcPort = port;
        MyProcPid = getpid();
        zq_init();
        whereToSendOutput = DestRemote;
        std::string line;
        {
            // Reports the step writes to the server log only; those that reach the client are in its bytes.
            ReportRecorder recorder;
            line = step(port) + "\n";
            write_all(STDERR_FILENO, recorder.all_text());
        }
        write_all(respipe[1], line);
        (void) zq_flush();
        _exit(0);
    }
    close(sv[0]);
    close(errpipe[1]);
    close(respipe[1]);
    write_all(sv[1], client_bytes);
    std::string sent;
    if (reply) {
        // Wait for the server's first answer, then let the test answer it.
        struct pollfd p = {sv[1], POLLIN, 0};
        if (poll(&p, 1, 10000) > 0) {
            char buf[4096];
            ssize_t n = read(sv[1], buf, sizeof(buf));
            if (n > 0)
                sent.append(buf, (size_t) n);
        }
        write_all(sv[1], reply(sent));
    }
    shutdown(sv[1], SHUT_WR);
    sent += read_to_eof(sv[1]);
    close(sv[1]);
    ChildOutcome out;
    out.log = read_to_eof(errpipe[0]);
    out.result = read_to_eof(respipe[0]);
    if (!out.result.empty() && out.result.back() == '\n')
        out.result.pop_back();
    close(errpipe[0]);
    close(respipe[0]);
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    out.sent = sent;
    return out;
}
