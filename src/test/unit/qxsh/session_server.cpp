/*
 * Plays the server's side of a session: each query text is matched against a fixed list and
 * answered with protocol messages, while a small state record follows the transaction and the
 * cursor. session_options() creates that record and ties it to the callback that the fake server
 * runs for a query, so a later answer depends on the earlier ones. The other helpers work on the
 * program's side: they reset the global settings, read back the queries the server recorded, and
 * run a backslash command while capturing what it prints and sends.
 */
#include "session_server.h"

#include "qxsh/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace qxsh_test {

namespace {

struct SessionState {
    std::mutex mu;
    char status = 'I';
    int cursor_pos = -1; /* -1: no cursor */
};

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// A text shorter than the prefix compares unequal, so it gives false and no error.
bool starts(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string answer(SessionState &st, const std::string &query, fake::Server &self)
{
    using namespace fake;
    std::lock_guard<std::mutex> guard(st.mu);
    std::string q = lower(query);
    /* the terminal sends a statement with its semicolon */
    while (!q.empty() && (q.back() == ';' || isspace(static_cast<unsigned char>(q.back()))))
        q.pop_back();
    // Stores the new state and reports it in the same reply, so the client's view and the record
    // agree.
    auto done = [&](const std::string &tag, char status) {
        st.status = status;
        return command_complete(tag) + ready(status);
    };
    auto failure = [&](const std::string &sqlstate, const std::string &text) {
        if (st.status == 'T')
            st.status = 'E';
        return error_response("ERROR", sqlstate, text) + ready(st.status);
    };
    if (q == "begin")
        return done("BEGIN", 'T');
    // Committing a failed transaction succeeds but is reported as ROLLBACK, as PostgreSQL does.
    if (q == "commit" || q == "end")
        return done(st.status == 'E' ? "ROLLBACK" : "COMMIT", 'I');
    if (q == "rollback")
        return done("ROLLBACK", 'I');
    // Has to stand before the check for E, because going back to a savepoint is what turns E into
    // T again.
    if (starts(q, "rollback to "))
        return st.status == 'I' ? failure("25P01", "ROLLBACK TO SAVEPOINT can only be used in transaction blocks")
                                : done("ROLLBACK", 'T');
    if (st.status == 'E')
        return failure("25P02", "current transaction is aborted, commands ignored until end of transaction block");
    if (starts(q, "savepoint "))
        return st.status == 'I' ? failure("25P01", "SAVEPOINT can only be used in transaction blocks")
                                : done("SAVEPOINT", 'T');
    if (starts(q, "release "))
        return done("RELEASE", st.status);
    if (starts(q, "vacuum"))
        return st.status == 'T' ? failure("25001", "VACUUM cannot run inside a transaction block")
                                : done("VACUUM", st.status);
    if (q == "select 1")
        return row_description({{"?column?", 23}}) + data_row({"1"}) + command_complete("SELECT 1") +
               ready(st.status);
    if (q == "select 1/0" || q == "fail")
        return failure("22012", "division by zero");
    if (q == "sleep") {
        // The wait may be long, so the lock is given up meanwhile. It must be taken again before
        // any return, since the guard unlocks the mutex at the end.
        st.mu.unlock();
        bool cancelled = self.wait_for_cancel();
        st.mu.lock();
        if (cancelled)
            return failure("57014", "canceling statement due to user request");
        return done("SELECT 0", st.status);
    }
    if (starts(q, "insert") && q.find("returning") != std::string::npos)
        return row_description({{"id", 23}}) + data_row({"7"}) + command_complete("INSERT 0 1") +
               ready(st.status);
    if (q == "notify") {
        std::string body = int32be(4242) + cstr("chan") + cstr("hello");
        return message('A', body) + command_complete("NOTIFY") + ready(st.status);
    }
    if (starts(q, "declare _qxsh_cursor no scroll cursor for\n")) {
        if (st.status != 'T')
            return failure("25P01", "DECLARE CURSOR can only be used in transaction blocks");
        // The position counts the rows already delivered; 0 means the next one is row 1.
        st.cursor_pos = 0;
        return done("DECLARE CURSOR", st.status);
    }
    if (starts(q, "fetch forward ")) {
        // 14 is the length of "fetch forward ", and atoi stops at the blank after the number:
        // "fetch forward 2 from _qxsh_cursor" gives 2.
        int n = atoi(q.c_str() + 14);
        std::string rows = row_description({{"n", 23}});
        int sent = 0;
        // With n = 2 successive calls send rows 1 and 2, then 3 and 4, then 5 alone; a further
        // call sends no row and "FETCH 0".
        while (sent < n && st.cursor_pos < 5) {
            rows += data_row({std::to_string(++st.cursor_pos)});
            sent++;
        }
        return rows + command_complete("FETCH " + std::to_string(sent)) + ready(st.status);
    }
    if (q == "close _qxsh_cursor") {
        st.cursor_pos = -1;
        return done("CLOSE CURSOR", st.status);
    }
    if (q == "select * from five") {
        std::string rows = row_description({{"n", 23}});
        for (int i = 1; i <= 5; i++)
            rows += data_row({std::to_string(i)});
        return rows + command_complete("SELECT 5") + ready(st.status);
    }
    if (starts(q, "update"))
        return done("UPDATE 3", st.status);
    if (q == "copy t to stdout") {
        // The header of a copy-out reply: text format overall, one column, and that column in text
        // format.
        std::string head = std::string(1, '\0') + int16be(1) + int16be(0);
        return message('H', head) + message('d', "7\n") + message('c', "") + command_complete("COPY 1") +
               ready(st.status);
    }
    if (q == "odd tag")
        return done("TAG <a & \"b\">", st.status);
    return done("OK", st.status);
}

} // namespace

fake::Server::Options session_options()
{
    fake::Server::Options o;
    // The callback holds a shared pointer, so the record lives as long as the options or a copy of
    // them. Each call makes a new record, so every server starts idle.
    auto st = std::make_shared<SessionState>();
    o.on_query = [st](const std::string &query, fake::Server &self) { return answer(*st, query, self); };
    return o;
}

void fresh_settings()
{
    pset = QxshSettings{};
    pset.program_name = "qxsh";
    pset.query_output = stdout;
    TableOutputOptions &topt = pset.print_options.table;
    topt.format = PRINT_ALIGNED;
    topt.border = 1;
    topt.default_footer = true;
    topt.open_table = true;
    topt.close_table = true;
    // Has to follow the assignment to pset above, which would throw away the variables it sets up.
    EstablishVariableSpace();
}

std::vector<std::string> queries(fake::Server &server)
{
    std::vector<std::string> out;
    for (const fake::Received &r : server.received()) {
        if (r.type != 'Q')
            continue;
        std::string body = r.body;
        // A query message carries its text with a closing zero byte; without it the text compares
        // equal to a plain literal.
        if (!body.empty() && body.back() == '\0')
            body.pop_back();
        out.push_back(body);
    }
    return out;
}

SlashOutcome run_slash(QxshScanState *state, const std::string &line, ZQExpBuffer query_buf, fake::Server *server)
{
    // The server's list only grows, so the count taken before the command marks where its own
    // queries begin.
    size_t before = server != nullptr ? queries(*server).size() : 0;
    qxsh_scan_setup(state, line.c_str(), static_cast<int>(line.size()));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SlashCommandStatus status = HandleSlashCmds(state, query_buf);
    // Pushes out buffered text while stdout is still captured, so that it ends up in the result.
    fflush(stdout);
    SlashOutcome r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr(), {}};
    qxsh_scan_finish(state);
    if (server != nullptr) {
        std::vector<std::string> all = queries(*server);
        r.sent.assign(all.begin() + static_cast<long>(before), all.end());
    }
    return r;
}

} // namespace qxsh_test
