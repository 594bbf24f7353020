// A stand-in supervisor for qx_ctl's tests: takes -D DIR and -p PORT, writes
// qxmaster.pid (six lines) and qxmaster.opts, listens on DIR/.s.QXSQL.PORT and
// answers every start-up with ReadyForQuery (or, with --starting, with the
// "starting up" refusal). SIGTERM, SIGINT and SIGQUIT remove the lock file and
// end it, each leaving a file named after the signal; SIGHUP and SIGUSR1 leave
// such a file too. --die ends it at once, lock file left behind.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The pid and options files are written before the socket is opened, so --die can leave between
// the two steps. One loop then does the remaining work: it acts on a recorded signal, waits
// briefly for a connection, answers it and closes it. The handler and the loop share got_signal,
// and every file goes under dir.
static std::string dir;
// Zero means none is pending; a second signal that comes before the loop looks replaces the first.
static volatile sig_atomic_t got_signal = 0;

// Only stores the number: opening files or building strings is not allowed in a signal handler, so
// the loop does that.
static void on_signal(int signo)
{
    got_signal = signo;
}

static void touch(const std::string &name)
{
    FILE *f = fopen((dir + "/" + name).c_str(), "w");
    if (f != nullptr)
        fclose(f);
}

// The length goes in network byte order and counts its own four bytes but not the type byte: body
// "I" gives 5.
static std::string message(char type, const std::string &body)
{
    uint32_t len = htonl(uint32_t(body.size() + 4));
    return std::string(1, type) + std::string(reinterpret_cast<char *>(&len), 4) + body;
}

int main(int argc, char **argv)
{
    int port = 5999;
    bool starting = false, die = false;
    std::string opts = argv[0];
    for (int i = 1; i < argc; i++) {
        opts += std::string(" \"") + argv[i] + "\"";
        if (strcmp(argv[i], "-D") == 0 && i + 1 < argc)
            dir = argv[i + 1];
        else if (strcmp(argv[i], "-p") == 0 && i + 1 < argc)
            port = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--starting") == 0)
            starting = true;
        else if (strcmp(argv[i], "--die") == 0)
            die = true;
    }
    if (dir.empty()) {
        const char *env = getenv("QXDATA");
        dir = env != nullptr ? env : ".";
    }
    std::string pidfile = dir + "/qxmaster.pid";
    FILE *f = fopen(pidfile.c_str(), "w");
    fprintf(f, "%d\n%s\n%ld\n%d\n%s\n\n", int(getpid()), dir.c_str(), long(time(nullptr)), port, dir.c_str());
    fclose(f);
    f = fopen((dir + "/qxmaster.opts").c_str(), "w");
    fprintf(f, "%s\n", opts.c_str());
    fclose(f);
    if (die)
        return 1;
    for (int s : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1}) {
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sigaction(s, &sa, nullptr);
    }
    std::string path = dir + "/.s.QXSQL." + std::to_string(port);
    // bind fails on a path that exists, even a socket left by an earlier run.
    unlink(path.c_str());
    int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    if (bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(lfd, 8) != 0)
        return 2;
    printf("fake supervisor listening\n");
    // Without the flush the line could stay in the buffer while a test already reads the log.
    fflush(stdout);
    for (;;) {
        if (got_signal != 0) {
            int s = got_signal;
            // Cleared before the work, so a signal arriving during it is kept for the next pass.
            got_signal = 0;
            if (s == SIGHUP) {
                touch("got_HUP");
            } else if (s == SIGUSR1) {
                touch("got_USR1");
            } else {
                // The marker comes first: whoever waits for the lock file to go then finds it in
                // place.
                touch(s == SIGTERM ? "got_TERM" : s == SIGINT ? "got_INT" : "got_QUIT");
                unlink(pidfile.c_str());
                unlink(path.c_str());
                return 0;
            }
        }
        pollfd p = {lfd, POLLIN, 0};
        // A signal that slips in between the check above and poll is noticed within 50 ms.
        if (poll(&p, 1, 50) <= 0)
            continue;
        int fd = accept(lfd, nullptr, nullptr);
        if (fd < 0)
            continue;
        char buf[10000];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        (void) n;
        std::string answer;
        if (starting) {
            // The zero bytes are added as characters because a literal would be cut at its first
            // one.
            std::string body = std::string("SFATAL") + '\0' + "C57P03" + '\0' + "Mthe database system is starting up" +
                               '\0' + '\0';
            answer = message('E', body);
        } else {
            uint32_t zero = 0;
            answer = message('R', std::string(reinterpret_cast<char *>(&zero), 4)) + message('Z', "I");
        }
        ssize_t w = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        (void) w;
        close(fd);
    }
}
