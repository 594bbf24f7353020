// A whole server for black-box tests: a cluster made by a bootstrap run in
// a scratch directory owned by the unprivileged "corvex" account, a
// configuration file with a free TCP port and a socket directory of its own,
// an access file that trusts local connections, and the server program
// started in the background as that account with its output in a log file.
// Tests start it, talk to it over raw sockets, signal it and read its log.
#pragma once

#include "support/boot_cluster.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ClusterFixture {
  public:
    // Boots template1; throws when the bootstrap run fails.
    ClusterFixture();
    // Ends a server still running (immediate shutdown, then SIGKILL) and removes everything.
    ~ClusterFixture();
    ClusterFixture(const ClusterFixture &) = delete;
    ClusterFixture &operator=(const ClusterFixture &) = delete;

    const std::string &data_dir() const { return boot_.data_dir(); }
    const std::string &socket_dir() const { return socket_dir_; }
    int port() const { return port_; }
    // The Unix-domain socket file of the server.
    std::string socket_path() const;

    // Appends a line to corvex.conf.
    void add_conf(const std::string &line) const;
    // Replaces corvex.conf with the fixture's own lines plus extra.
    void rewrite_conf(const std::string &extra = "") const;

    // Starts `corvex -D <data> args...` in the background; the log starts afresh.
    void start(const std::vector<std::string> &args = {});
    // Runs the server program to its end (args given whole) and returns status and output.
    BootRun run(const std::vector<std::string> &args) const;
    // Starts and waits for "database system is ready to accept connections"; false on time-out or exit.
    bool start_and_wait(const std::vector<std::string> &args = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Sends signo to the supervisor.
    void signal(int signo) const;
    // Waits for the supervisor to end: its exit code, 128+signal when killed, -1 on time-out
    // (or when no server was started since the last report).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The whole log so far, and its last n lines.
    std::string log() const;
    std::string log_tail(int lines = 20) const;
    // Waits until the log contains text at or after byte offset from; the offset past it, or npos.
    size_t wait_for_log(const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                        size_t from = 0) const;

    // A connected client socket on the Unix-domain socket, or -1.
    int connect_unix() const;
    // A connected client socket to 127.0.0.1 on the port, or -1.
    int connect_tcp() const;

    // Process ids of the server's processes other than the supervisor (by their parent).
    std::vector<pid_t> children() const;

  private:
    BootCluster boot_;
    std::string socket_dir_;
    std::string log_path_;
    int port_ = 0;
    pid_t pid_ = -1;
    int exit_code_ = -1; // of the last server reaped and not yet reported by wait_exit
    // Collects the server's exit (blocking or not); true once it has exited.
    bool reap(bool block);
};

// Protocol helpers for a raw client socket.
namespace rawclient {
// Big-endian integers and whole messages (kind byte, length, body) of the protocol.
void put_int32(std::string &out, uint32_t v);
void put_int16(std::string &out, uint16_t v);
std::string message(char kind, const std::string &body);
// Parse and Sync of statement name with one int4 parameter.
std::string parse_int4_statement(const std::string &name, const std::string &sql);
// Bind (value as text), Execute and Sync of that statement.
std::string execute_int4_statement(const std::string &name, int value);
// A protocol-3 start-up packet with these name/value pairs (user, database, options...).
std::string startup_packet(const std::vector<std::pair<std::string, std::string>> &params);
// Writes everything; false on failure.
bool send_all(int fd, const std::string &bytes);
// Reads what arrives until the peer closes or timeout passes without data.
std::string read_until_close(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Reads protocol-3 messages until ReadyForQuery ('Z') or an ErrorResponse ('E');
// returns the bytes read (possibly incomplete when the peer closed).
std::string read_until_ready(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The SQLSTATE and message of the first ErrorResponse in bytes, as "SQLSTATE message", or "".
std::string first_error(const std::string &bytes);
// Start-up as user "corvex" to template1, waits for ReadyForQuery: the socket, or -1.
int login(int fd);
// Sends a simple query without reading its answer; false on failure.
bool send_query(int fd, const std::string &sql);
// Reads, after the bytes already in *so_far, until a whole answer ending in ReadyForQuery is
// there: returns it and leaves what followed it in *so_far. On the peer's close or a wait of
// timeout without data returns "" and keeps everything read in *so_far.
std::string read_query_answer(int fd, std::string *so_far, std::chrono::milliseconds timeout);
// Sends a simple query and reads its messages until ReadyForQuery, the peer's close, or a wait
// of timeout without data (then the bytes are incomplete: callers check for the 'Z').
std::string simple_query(int fd, const std::string &sql,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
} // namespace rawclient
