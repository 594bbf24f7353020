// A stand-in server for the client library's tests: it listens on a Unix
// socket in a scratch directory, speaks the start-up, authentication and
// query messages of protocol 3, answers queries from a script, and records
// what it received. Every connection runs on its own thread, so a cancel
// request can arrive while a query is being "executed".
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fake {

/* Message builders: a type byte, the length word, the body. */
std::string int32be(int32_t v);
std::string int16be(int v);
std::string cstr(const std::string &s);
std::string message(char type, const std::string &body);
std::string error_response(const std::string &severity, const std::string &sqlstate, const std::string &text,
                           char type = 'E');
std::string ready(char status);
/* RowDescription of text-format columns given as (name, type OID). */
std::string row_description(const std::vector<std::pair<std::string, int>> &cols);
/* DataRow; a value of nullptr-like "\x01NULL" stands for a null. */
std::string data_row(const std::vector<std::string> &values);
extern const std::string NULL_VALUE;
std::string command_complete(const std::string &tag);

struct Received {
    char type;
    std::string body;
};

class Server {
  public:
    struct Options {
        std::string auth = "trust"; /* trust, password, md5 */
        std::string password = "secret";
        /* When set, the start-up ends with this error instead of ReadyForQuery. */
        std::string startup_sqlstate;
        std::string startup_message;
        std::map<std::string, std::string> params = {{"server_version", "9.2.0"},
                                                     {"client_encoding", "UTF8"},
                                                     {"standard_conforming_strings", "on"},
                                                     {"is_superuser", "on"},
                                                     {"session_authorization", "tester"}};
        /* Answers a simple query; the default knows "select 1", "begin", "commit", "fail", "sleep". */
        std::function<std::string(const std::string &query, Server &self)> on_query;
        /* Closes the connection after answering the first query (a stream that is cut short ends). */
        bool close_after_answer = false;
        /* Answers any other message (CopyData 'd', CopyDone 'c', CopyFail 'f'); by default nothing. */
        std::function<std::string(char type, const std::string &body, Server &self)> on_message;
        /* Answers an extended-protocol Sync. */
        std::function<std::string(Server &self)> on_sync;
    };

    explicit Server(Options options);
    ~Server();

    std::string dir() const { return dir_; }
    int port() const { return port_; }
    /* host, port, user and dbname for a connection to this server. */
    std::string conninfo(const std::string &extra = "") const;
    std::vector<Received> received();
    std::map<std::string, std::string> startup_params();
    int cancel_requests() const { return cancels_.load(); }
    /* Waits (up to 10 s) for a cancel request; true when one came. */
    bool wait_for_cancel();

  private:
    void accept_loop();
    void session(int fd);
    std::string default_answer(const std::string &query);

    Options opt_;
    std::string dir_;
    int port_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> cancels_{0};
    std::thread acceptor_;
    std::vector<std::thread> sessions_;
    std::vector<int> session_fds_; /* shut down at destruction so no session waits forever */
    std::mutex mu_;
    std::vector<Received> received_;
    std::map<std::string, std::string> startup_;
};

} // namespace fake
