// The running-server fixture: a booted cluster, its configuration, the
// server started as the "corvex" account, its log, raw client sockets.
#include "support/cluster_fixture.h"

#include "corvex.h"

#include "support/die_with_test.h"
#include "support/leftover_ipc.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// A TCP port that nothing listens on now: the kernel picks one for a bound socket.
int pick_free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    // bind() does not write the chosen port back into addr; getsockname() does.
    if (bind(fd, (sockaddr *) &addr, sizeof(addr)) != 0 || getsockname(fd, (sockaddr *) &addr, &len) != 0) {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    int port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// Does nothing unless the test runs as root. Groups are dropped before the user, because after
// setuid() the process would no longer have the right to change them. It runs in a forked child,
// so failure ends the process with _exit(125) rather than an exception.
void drop_to_server_account()
{
    if (geteuid() != 0)
        return;
    struct passwd *pw = getpwnam("corvex");
    if (pw == nullptr || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
        _exit(125);
}

// The counterpart for files the test creates: as root they would otherwise belong to root and the
// server account could not use them as their owner. Without root both sides are the same account
// and nothing is done.
void chown_to_server_account(const std::string &path)
{
    if (geteuid() != 0)
        return;
    struct passwd *pw = getpwnam("corvex");
    if (pw == nullptr || chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("chown failed: " + path);
}

// A file that is missing or cannot be opened reads as an empty string. The log polling and the
// /proc scan rely on this, since a process may vanish between listing and reading.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// In a new child of the test test_pid: standard input from /dev/null, output
// to outfd, no blocked signals, the server account, death with the test, then
// the server program with args.
[[noreturn]] void exec_server(pid_t test_pid, int outfd, const std::string &data_dir,
                              const std::vector<std::string> &args, bool with_data_dir)
{
    int nullfd = open("/dev/null", O_RDONLY);
    dup2(nullfd, 0);
    dup2(outfd, 1);
    dup2(outfd, 2);
    // The test's own blocked signals must not leak into the server.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The account is switched before the tie to the test is made. On Linux a change of user or
    // group ids clears a parent-death signal, so a setting of that kind has to come afterwards.
    drop_to_server_account();
    die_with_test(test_pid);
    std::string bin = QX_BUILD_BINDIR "/corvex";
    std::vector<std::string> all;
    // start() wants the data directory put in front; run() passes its arguments unchanged, so its
    // callers name a directory themselves if they need one.
    if (with_data_dir) {
        all.push_back("-D");
        all.push_back(data_dir);
    }
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into bin and all, so both must be complete before this and stay unchanged
    // until execv().
    std::vector<char *> argv = {bin.data()};
    for (const std::string &a : all)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // Reached only when execv() failed. _exit() skips the exit handlers and buffers inherited from
    // the test, and 127 shows up as the exit status.
    _exit(127);
}

} // namespace

// Prepares everything but does not start the server. The socket directory and the port have to be
// set before rewrite_conf(), which writes both into the configuration.
ClusterFixture::ClusterFixture()
{
    BootRun r = boot_.boot(BootCluster::generated_script());
    if (r.status != 0)
        throw std::runtime_error("bootstrap failed: " + r.output);
    // The parent of the data directory: for "/a/b/data" this is "/a/b". The socket directory and
    // the log lie beside the data, not inside it.
    std::string base = data_dir().substr(0, data_dir().rfind('/'));
    socket_dir_ = base + "/sock";
    if (mkdir(socket_dir_.c_str(), 0700) != 0)
        throw std::runtime_error("mkdir failed: " + socket_dir_);
    chown_to_server_account(socket_dir_);
    log_path_ = base + "/server.log";
    port_ = pick_free_port();
    rewrite_conf();
    std::string hba = data_dir() + "/qx_hba.conf";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its owner changes. The trust entries matter to login(), which does not answer a password
    // request.
    std::ofstream(hba) << "local all all trust\nhost all all 127.0.0.1/32 trust\n";
    chown_to_server_account(hba);
    std::string ident = data_dir() + "/qx_ident.conf";
    std::ofstream(ident) << "";
    chown_to_server_account(ident);
}

// Asks for a quick end with SIGQUIT and after ten seconds forces it with SIGKILL, so that no
// server outlives its fixture.
ClusterFixture::~ClusterFixture()
{
    pid_t killed = 0;
    if (pid_ > 0) {
        kill(pid_, SIGQUIT);
        if (wait_exit(std::chrono::seconds(10)) == -1 && pid_ > 0) {
            // Saved now, because reap() resets pid_ and the number is needed below.
            killed = pid_;
            kill(pid_, SIGKILL);
            reap(true);
        }
    }
    // Children that outlived their supervisor notice its death and go; give them the moment.
    for (int i = 0; i < 50 && !children().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only after SIGKILL, which leaves a process no chance to remove its shared segments. It comes
    // after the wait of up to 50 times 100 ms, so that remaining children have had time to detach.
    if (killed > 0)
        remove_segments_of_killed_process(killed);
}

// The name is built from the configured port, so port 5433 gives ".s.QXSQL.5433" in the socket
// directory.
std::string ClusterFixture::socket_path() const
{
    return socket_dir_ + "/.s.QXSQL." + std::to_string(port_);
}

// Appends only; a running server is not signalled.
void ClusterFixture::add_conf(const std::string &line) const
{
    std::ofstream(data_dir() + "/corvex.conf", std::ios::app) << line << "\n";
}

// Starts the file afresh, so lines from add_conf() are lost. The extra text goes in as it is and
// has to bring its own line breaks.
void ClusterFixture::rewrite_conf(const std::string &extra) const
{
    std::string path = data_dir() + "/corvex.conf";
    {
        // The inner block closes the stream, and so writes the file out, before the owner is
        // changed.
        std::ofstream conf(path, std::ios::trunc);
        conf << "port = " << port_ << "\n"
             << "unix_socket_directory = '" << socket_dir_ << "'\n"
             << "listen_addresses = '127.0.0.1'\n"
             << "max_connections = 10\n"
             << "shared_buffers = 1MB\n"
             << "fsync = off\n"
             << extra;
    }
    chown_to_server_account(path);
}

// Returns right after the fork, without waiting for the server to accept connections;
// start_and_wait() adds that.
void ClusterFixture::start(const std::vector<std::string> &args)
{
    if (pid_ > 0)
        throw std::runtime_error("the server is running already");
    // Truncating matters: a ready line from an earlier run would make start_and_wait() succeed at
    // once. With O_APPEND writes go to the current end of the file.
    int logfd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (logfd < 0)
        throw std::runtime_error("cannot open the log");
    fflush(nullptr);
    // Taken before the fork, since in the child getpid() would give the child's own number.
    pid_t test_pid = getpid();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        exec_server(test_pid, logfd, data_dir(), args, true);
    close(logfd);
    pid_ = pid;
    // -1 means that no exit status is waiting to be collected.
    exit_code_ = -1;
}

// Runs the server program to its end, without a time limit, and returns its output. It uses a file
// of its own, so the log of a server running meanwhile is not touched.
BootRun ClusterFixture::run(const std::vector<std::string> &args) const
{
    std::string out_path = log_path_ + ".run";
    int outfd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outfd < 0)
        throw std::runtime_error("cannot open the output file");
    fflush(nullptr);
    pid_t test_pid = getpid();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        exec_server(test_pid, outfd, data_dir(), args, false);
    close(outfd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    BootRun result;
    // Death by a signal gives -1 here, while reap() reports it as 128 plus the signal number.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = read_file(out_path);
    return result;
}

bool ClusterFixture::start_and_wait(const std::vector<std::string> &args, std::chrono::milliseconds timeout)
{
    start(args);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The log is looked at before the process, so a server that became ready and ended at once
        // still counts as started. On false the server may be gone, with its code left for
        // wait_exit(), or still running after the timeout.
        if (log().find("database system is ready to accept connections") != std::string::npos)
            return true;
        if (reap(false) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Collects the ended server and stores its exit code. With no process left it answers whether a
// code is still uncollected, so it can be called repeatedly.
bool ClusterFixture::reap(bool block)
{
    if (pid_ <= 0)
        return exit_code_ != -1;
    int status = 0;
    pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (got != pid_)
        return false;
    pid_ = -1;
    // An exit with 1 gives 1; death by SIGKILL, signal 9, gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

void ClusterFixture::signal(int signo) const
{
    // The test is essential: kill() with 0 or -1 would signal the test's own process group or
    // every process it may reach.
    if (pid_ > 0)
        kill(pid_, signo);
}

int ClusterFixture::wait_exit(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (reap(false)) {
            // The code is handed out once. A second call without a new start returns -1, the same
            // as a timeout.
            int code = exit_code_;
            exit_code_ = -1;
            return code;
        }
        if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ClusterFixture::log() const
{
    return read_file(log_path_);
}

std::string ClusterFixture::log_tail(int lines) const
{
    std::string text = log();
    size_t pos = text.size();
    // Goes back over one newline more than asked for, because the text normally ends with one. For
    // "a\nb\nc\n" and one line it passes positions 5 and 3 and returns "\nc\n", including the
    // newline before the line. A shorter log is returned whole.
    for (int n = 0; n <= lines && pos > 0; n++) {
        size_t nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos) {
            pos = 0;
            break;
        }
        pos = nl;
    }
    return text.substr(pos);
}

// Returns the offset just past the match, to be passed as from in the next call so that the same
// line is not found twice: a five-letter text at 100 gives 105. start() truncates the log, so
// offsets from an earlier run no longer apply.
size_t ClusterFixture::wait_for_log(const std::string &text, std::chrono::milliseconds timeout, size_t from) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string current = log();
        size_t at = current.size() > from ? current.find(text, from) : std::string::npos;
        if (at != std::string::npos)
            return at + text.size();
        if (std::chrono::steady_clock::now() >= deadline)
            return std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int ClusterFixture::connect_unix() const
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = socket_path();
    // The path must fit with its terminating zero; a cut path would name another socket.
    if (path.size() >= sizeof(addr.sun_path)) {
        close(fd);
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, (sockaddr *) &addr, sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ClusterFixture::connect_tcp() const
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t) port_);
    if (connect(fd, (sockaddr *) &addr, sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<pid_t> ClusterFixture::children() const
{
    std::vector<pid_t> result;
    std::string bin = QX_BUILD_BINDIR "/corvex";
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return result;
    while (struct dirent *de = readdir(proc)) {
        // Names that are not numbers give 0 and are skipped.
        pid_t pid = (pid_t) atoi(de->d_name);
        if (pid <= 0 || pid == pid_)
            continue;
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The program name in parentheses may itself contain spaces and parentheses, so the fields
        // are read after the last one. From "12 (a) b) S 77" this gets state S and parent 77.
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2 || state == 'Z')
            continue;
        // A child of the supervisor, or an orphan of the server program working in our data directory.
        bool ours = ppid == pid_ && pid_ > 0;
        char exe[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof(exe) - 1);
        // An orphan has a new parent, so it is recognised by its program and working directory. If
        // the links cannot be read the process is not counted.
        if (!ours && n > 0) {
            exe[n] = '\0';
            std::string cwd_link = "/proc/" + std::to_string(pid) + "/cwd";
            char cwd[4096];
            ssize_t m = readlink(cwd_link.c_str(), cwd, sizeof(cwd) - 1);
            if (m > 0) {
                cwd[m] = '\0';
                ours = bin == exe && data_dir() == cwd;
            }
        }
        if (ours)
            result.push_back(pid);
    }
    closedir(proc);
    return result;
}

namespace rawclient {

void put_int32(std::string &out, uint32_t v)
{
    uint32_t be = htonl(v);
    out.append((const char *) &be, 4);
}

void put_int16(std::string &out, uint16_t v)
{
    uint16_t be = htons(v);
    out.append((const char *) &be, 2);
}

std::string message(char kind, const std::string &body)
{
    std::string out(1, kind);
    // The length counts its own four bytes but not the kind byte: an empty body gives length 4 and
    // five bytes in all.
    put_int32(out, uint32_t(body.size() + 4));
    return out + body;
}

std::string parse_int4_statement(const std::string &name, const std::string &sql)
{
    // The zeros are added as characters; a literal "\0" would append nothing.
    std::string body = name + '\0' + sql + '\0';
    put_int16(body, 1);
    put_int32(body, 23); /* int4 */
    return message('P', body) + message('S', "");
}

std::string execute_int4_statement(const std::string &name, int value)
{
    std::string text = std::to_string(value);
    // Binds to the unnamed portal. No format codes means text for the parameter and the results,
    // so the value 42 is sent as length 2 and the characters "42".
    std::string bind = std::string(1, '\0') + name + '\0';
    put_int16(bind, 0);
    put_int16(bind, 1);
    put_int32(bind, uint32_t(text.size()));
    bind += text;
    put_int16(bind, 0);
    std::string execute(1, '\0');
    // A row limit of 0 means no limit.
    put_int32(execute, 0);
    return message('B', bind) + message('E', execute) + message('S', "");
}

namespace {

uint32_t get_int32(const std::string &b, size_t pos)
{
    uint32_t be;
    // Copied because the position in the string need not be aligned. The caller makes sure that
    // four bytes are there.
    memcpy(&be, b.data() + pos, 4);
    return ntohl(be);
}

// Reads what is there within timeout; "" with closed set when the peer closed.
std::string read_some(int fd, std::chrono::milliseconds timeout, bool *closed)
{
    pollfd p{fd, POLLIN, 0};
    *closed = false;
    // A timeout or a failed poll returns "" with closed still false, which sets it apart from a
    // closed connection.
    if (poll(&p, 1, (int) timeout.count()) <= 0)
        return "";
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) {
        *closed = true;
        return "";
    }
    return std::string(buf, (size_t) n);
}
} // namespace

std::string startup_packet(const std::vector<std::pair<std::string, std::string>> &params)
{
    std::string body;
    // Protocol version 3.0. This packet has no kind byte. With only user=corvex the body is 4 + 5
    // + 7 + 1 = 17 bytes and the length field 21.
    put_int32(body, 3u << 16);
    for (const auto &[name, value] : params) {
        body += name;
        body += '\0';
        body += value;
        body += '\0';
    }
    body += '\0';
    std::string packet;
    put_int32(packet, (uint32_t) (body.size() + 4));
    return packet + body;
}

bool send_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a false result instead of a SIGPIPE that would end the test.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

// The timeout starts anew with each piece received, and a silent peer ends the reading just as a
// closed one does.
std::string read_until_close(int fd, std::chrono::milliseconds timeout)
{
    std::string all;
    for (;;) {
        bool closed;
        std::string more = read_some(fd, timeout, &closed);
        if (closed || more.empty())
            return all;
        all += more;
    }
}

std::string read_until_ready(int fd, std::chrono::milliseconds timeout)
{
    std::string all;
    size_t pos = 0;
    for (;;) {
        // Walk complete messages.
        while (all.size() >= pos + 5) {
            uint32_t len = get_int32(all, pos + 1);
            if (all.size() < pos + 1 + len)
                break;
            char type = all[pos];
            pos += 1 + len;
            // Stops at an error as well, because a refused login is not followed by ReadyForQuery.
            // The result may hold further bytes that came in the same read.
            if (type == 'Z' || type == 'E')
                return all;
        }
        bool closed;
        std::string more = read_some(fd, timeout, &closed);
        if (closed || more.empty())
            return all;
        all += more;
    }
}

// Returns "code message" of the first ErrorResponse, or "" when there is none or the bytes end
// inside a message.
std::string first_error(const std::string &bytes)
{
    size_t pos = 0;
    while (bytes.size() >= pos + 5) {
        uint32_t len = get_int32(bytes, pos + 1);
        if (bytes.size() < pos + 1 + len)
            return "";
        if (bytes[pos] == 'E') {
            std::string code, message;
            size_t f = pos + 5;
            size_t end = pos + 1 + len;
            // Each field is a kind byte and a zero-terminated string; a zero in place of a kind
            // ends the list.
            while (f < end && bytes[f] != '\0') {
                char kind = bytes[f++];
                size_t z = bytes.find('\0', f);
                if (z == std::string::npos || z > end)
                    break;
                if (kind == 'C')
                    code = bytes.substr(f, z - f);
                else if (kind == 'M')
                    message = bytes.substr(f, z - f);
                f = z + 1;
            }
            return code + " " + message;
        }
        pos += 1 + len;
    }
    return "";
}

int login(int fd)
{
    // Lets a failed connect be passed straight in, as in login(connect_unix()).
    if (fd < 0)
        return -1;
    if (!send_all(fd, startup_packet({{"user", "corvex"}, {"database", "template1"}})))
        return -1;
    std::string reply = read_until_ready(fd);
    if (!first_error(reply).empty() || reply.find('Z') == std::string::npos)
        return -1;
    return fd;
}

bool send_query(int fd, const std::string &sql)
{
    std::string msg = "Q";
    // Four bytes for the length itself and one for the final zero: "SELECT 1" has 8 characters and
    // gives 13.
    put_int32(msg, (uint32_t) (sql.size() + 5));
    msg += sql;
    msg += '\0';
    return send_all(fd, msg);
}

std::string read_query_answer(int fd, std::string *so_far, std::chrono::milliseconds timeout)
{
    // Walk whole messages: an ErrorResponse is followed by ReadyForQuery too, and the bytes of a
    // 'Z' may occur inside row data.
    std::string &all = *so_far;
    for (;;) {
        size_t pos = 0;
        while (all.size() >= pos + 5) {
            uint32_t len = get_int32(all, pos + 1);
            if (all.size() < pos + 1 + len)
                break;
            char type = all[pos];
            pos += 1 + len;
            if (type == 'Z') {
                // Bytes after this answer stay in the caller's buffer for the next call, which
                // matters when several queries were sent together. On a timeout the partial answer
                // stays there too.
                std::string answer = all.substr(0, pos);
                all.erase(0, pos);
                return answer;
            }
        }
        bool closed;
        std::string more = read_some(fd, timeout, &closed);
        if (closed || more.empty())
            return "";
        all += more;
    }
}

std::string simple_query(int fd, const std::string &sql, std::chrono::milliseconds timeout)
{
    if (!send_query(fd, sql))
        return "";
    std::string all;
    std::string answer = read_query_answer(fd, &all, timeout);
    // Without a complete answer the bytes received so far are returned, so that a test can still
    // look at them.
    return answer.empty() ? all : answer;
}

} // namespace rawclient
