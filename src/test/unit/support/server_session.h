// A client session of a running test server (ClusterFixture) over its Unix
// socket, for black-box tests that read what statements answer.
#pragma once

#include "support/cluster_fixture.h"
#include "support/raw_protocol.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// One session: each statement is one Query message; the answer is the
// message table without the ReadyForQuery and RowDescription lines.
class Session {
  public:
    explicit Session(const ClusterFixture &cluster, const std::string &database = "template1")
    {
        fd_ = cluster.connect_unix();
        if (fd_ >= 0 && rawclient::send_all(fd_, rawclient::startup_packet({{"user", "corvex"}, {"database", database}}))) {
            std::string reply = rawclient::read_until_ready(fd_);
            if (!rawclient::first_error(reply).empty())
                fd_ = -1;
        }
    }
    ~Session()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    std::vector<std::string> run(const std::string &sql) { return lines_of(rawclient::simple_query(fd_, sql)); }

    // Sends a statement without waiting; answer() reads what it answers, as run() gives it.
    bool send(const std::string &sql) { return rawclient::send_query(fd_, sql); }
    // Whether the statement sent has not answered within wait (a statement waiting for a lock).
    bool still_waiting(std::chrono::milliseconds wait = std::chrono::milliseconds(300))
    {
        if (!answered_.empty())
            return false;
        answered_ = rawclient::read_query_answer(fd_, &pending_, wait);
        return answered_.empty();
    }
    // The answer of the statement sent; {"no answer"} when none came within timeout.
    std::vector<std::string> answer(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        if (answered_.empty())
            answered_ = rawclient::read_query_answer(fd_, &pending_, timeout);
        if (answered_.empty())
            return {"no answer"};
        std::vector<std::string> out = lines_of(answered_);
        answered_.clear();
        return out;
    }
    // The SQLSTATE of the statement's error, or "" when it succeeded.
    std::string error_of(const std::string &sql)
    {
        for (const std::string &line : run(sql))
            if (line.rfind("E ", 0) == 0)
                return line.substr(2, 5);
        return "";
    }
    // The first error or notice line whole.
    std::string error_line(const std::string &sql)
    {
        for (const std::string &line : run(sql))
            if (line.rfind("E ", 0) == 0)
                return line;
        return "";
    }

  private:
    static std::vector<std::string> lines_of(const std::string &bytes)
    {
        std::vector<std::string> out;
        for (const std::string &line : message_table(bytes))
            if (line[0] != 'Z' && line[0] != 'T' && line[0] != 'S' && line[0] != 'K')
                out.push_back(line);
        return out;
    }

    int fd_ = -1;
    std::string pending_;  // bytes read of an answer not yet whole
    std::string answered_; // a whole answer read by still_waiting, not yet taken by answer
};

