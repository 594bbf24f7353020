// A stand-in server session that keeps a transaction state, so the
// terminal's BEGIN, savepoint and cursor handling can be checked from what
// it sent and from the answers a real server would give.
#pragma once

#include "fake_server.h"
#include "qxsh/command.h"

#include <memory>
#include <string>
#include <vector>

namespace qxsh_test {

/*
 * Knows: begin/commit/rollback/end, savepoint, release, rollback to, vacuum,
 * "select 1", "select 1/0" and "fail" (errors), "sleep" (waits for a cancel),
 * "insert ... returning" (one row and "INSERT 0 1"), "notify" (a
 * notification, then OK) and a cursor over the five rows of "select * from
 * five" (DECLARE, FETCH FORWARD n, CLOSE). Anything else answers "OK". In a
 * failed transaction everything but the ends of it fails.
 */
fake::Server::Options session_options();

/* A fresh settings record as the program sets it up: aligned tables with border 1, output to stdout. */
void fresh_settings();

/* The simple queries the server received, in order. */
std::vector<std::string> queries(fake::Server &server);

/* What one backslash command line did. */
struct SlashOutcome {
    SlashCommandStatus status;
    std::string out;
    std::string err;
    std::vector<std::string> sent; /* the simple queries the server got meanwhile, when one is given */
};

/* Runs a backslash command line (the text after the backslash) with query_buf as the query buffer. */
SlashOutcome run_slash(QxshScanState *state, const std::string &line, ZQExpBuffer query_buf,
                       fake::Server *server = nullptr);

} // namespace qxsh_test
