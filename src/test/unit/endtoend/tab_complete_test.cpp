// Tab completion at qxsh's interactive prompt, through a pseudo-terminal
// against a server holding a small schema: typed text, one or two tabs, and
// the line or the candidate list that results. The server logs every
// statement, so what completion sent (or did not send) can be read back.
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using endtoend::Cluster;

// Serves as both the first and the continuation prompt, so complete() can look for one string
// whether or not a statement has been begun on an earlier line.
constexpr const char *kPrompt = "TC> ";
/* What \echo prints at the end of every exchange; its typed form differs. */
constexpr const char *kEndMark = "@@ END";

// Runs qxsh as a child process on a pseudo-terminal, because line editing needs a terminal. Keys
// go in with send(), and output collects in pending_ until read_until() hands it out up to a mark.
// The object owns the child and the terminal's descriptor, and its destructor ends both.
class PtyTerminal {
  public:
    PtyTerminal(Cluster &cluster, const std::string &cwd, const std::vector<std::string> &extra = {})
    {
        // The size keeps the output easy to search. At 250 columns a typed line is not wrapped.
        // Readline gives a candidate its longest length plus two, so a thousand five-letter names
        // take 7 columns each, 35 to a row and 29 rows, which fits in 60 without paging.
        winsize ws{};
        ws.ws_row = 60;
        ws.ws_col = 250;
        // Taken before the fork, since getpid() in the child would give the child's own number.
        pid_t test_pid = getpid();
        // In the child, standard input, output and error are now the terminal; the parent gets the
        // other end in fd_. A failure gives -1, which started() reports.
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            endtoend::become_server_user();
            die_with_test(test_pid);
            // The file arguments in the tests are relative names, so the child has to be in this
            // directory. It leaves by _exit, which does not flush buffers or run exit handlers
            // copied from the test program.
            if (chdir(cwd.c_str()) != 0)
                _exit(124);
            // The environment is fixed so that the caller's own cannot change the result. A dumb
            // terminal keeps control sequences out of the output, and an empty INPUTRC leaves
            // readline its default keys, which complete() depends on.
            setenv("QXHOST", cluster.root().c_str(), 1);
            setenv("QXPORT", std::to_string(cluster.port()).c_str(), 1);
            setenv("TERM", "dumb", 1);
            setenv("INPUTRC", "/dev/null", 1);
            setenv("QXSH_HISTORY", "/dev/null", 1);
            // Left set, these could choose another database or user, or send output through a
            // pager.
            unsetenv("QXDATABASE");
            unsetenv("QXUSER");
            unsetenv("PAGER");
            std::vector<std::string> argv{QXSH_PATH, "-X", "-q", "-v", std::string("PROMPT1=") + kPrompt, "-v",
                                          std::string("PROMPT2=") + kPrompt};
            argv.insert(argv.end(), extra.begin(), extra.end());
            // The pointers lead into the strings of argv, so argv must not change after this.
            // execv needs the null pointer at the end.
            std::vector<char *> args;
            for (std::string &a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            // Returns only on failure. The parent then sees the terminal end at its next read.
            execv(args[0], args.data());
            _exit(127);
        }
    }
    // Asks qxsh to quit, then closes the terminal before waiting: the hangup ends a child that did
    // not act on the command, so the wait does not last forever. The wait also collects the child,
    // and is repeated if a signal interrupts it.
    ~PtyTerminal()
    {
        if (pid_ > 0) {
            send("\\q\n");
            close(fd_);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // Says that the fork worked, not that qxsh was found or has connected.
    bool started() const { return pid_ > 0; }

    // A write may take fewer bytes than offered, so it goes on from where the last one stopped. An
    // error ends it silently; the read that follows finds the terminal gone and reports that.
    void send(const std::string &keys)
    {
        size_t done = 0;
        while (done < keys.size()) {
            ssize_t n = write(fd_, keys.data() + done, keys.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // The output up to and including the first mark; what follows stays for the next read.
    std::string read_until(const std::string &mark)
    {
        for (;;) {
            // The buffer is searched before more is read, so a mark that came in with an earlier
            // read is found without waiting. Searching all of pending_ also finds a mark that was
            // split between two reads.
            size_t at = pending_.find(mark);
            if (at != std::string::npos) {
                // With "a@@ ENDb" pending and the mark "@@ END", the caller gets "a@@ END" and "b"
                // is kept.
                std::string out = pending_.substr(0, at + mark.size());
                pending_.erase(0, at + mark.size());
                return out;
            }
            pollfd p{fd_, POLLIN, 0};
            // only a guard against a hung terminal, never a measure of speed
            int r = poll(&p, 1, 60000);
            if (r < 0 && errno == EINTR)
                continue;
            // Reached after a minute without output or on a poll error. What had come in is
            // returned and dropped, so it is not mistaken for part of the next answer.
            if (r <= 0) {
                ADD_FAILURE() << "no \"" << mark << "\" from the terminal; got:\n" << pending_;
                std::string out = pending_;
                pending_.clear();
                return out;
            }
            char buf[4096];
            ssize_t n = read(fd_, buf, sizeof(buf));
            // When the child has gone, Linux reports an error on this end of the terminal rather
            // than an end of file, so zero and negative results are treated alike.
            if (n <= 0) {
                ADD_FAILURE() << "the terminal ended; got:\n" << pending_;
                return pending_;
            }
            pending_.append(buf, static_cast<size_t>(n));
        }
    }

    // Runs one line of input (with its newline) and waits for the next prompt's mark.
    std::string run(const std::string &line)
    {
        // \echo prints its two arguments with a blank between them, giving "@@ END". The typed
        // command shows up as '@@' 'END' with quotes, so the terminal's echo of it is not taken
        // for the mark.
        send(line + "\\echo '@@' 'END'\n");
        return read_until(kEndMark);
    }

  private:
    // The test's end of the pseudo-terminal, which carries both the keys and the output.
    int fd_ = -1;
    pid_t pid_ = -1;
    // Output that has been read from the terminal but not yet returned.
    std::string pending_;
};

// What the tabs did: the line they left, and the candidates they listed.
struct Completion {
    std::string line;
    // Sorted, blank-separated words; empty when no list was shown.
    std::vector<std::string> listed;
    // The complete output of the exchange, for failure messages.
    std::string raw;
};

// Sorting makes the comparison independent of the order on the screen, while repeated words still
// count. A candidate with a blank in it becomes two words, so "Mixed Schema" gives "Mixed and
// Schema". The expected lists pass through here too, so both sides are split in the same way.
std::vector<std::string> tokens(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string t;
    while (in >> t)
        out.push_back(t);
    std::sort(out.begin(), out.end());
    return out;
}

// Works on its own copy of the string. strchr also matches the terminating zero of chars, so zero
// bytes are removed as well.
std::string without(std::string s, const char *chars)
{
    s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return strchr(chars, c) != nullptr; }), s.end());
    return s;
}

// Types text and the tabs, then has the line printed: it is turned into a
// comment (so nothing runs) with the query buffer printed and reset.
Completion complete(PtyTerminal &term, const std::string &text, int tabs, const std::string &answer = "")
{
    // A newline inside the text sends the lines before it to qxsh's query buffer, and the tabs
    // then act on the last line.
    term.send(text + std::string(static_cast<size_t>(tabs), '\t') + answer);
    std::string out = term.run("\x01/*<<\x05>>*/\\p\\r\n");
    Completion c;
    c.raw = out;
    // The last occurrence is the one printed by \p. Earlier ones come from the echo of the keys,
    // where redrawing of the line may be mixed in.
    size_t begin = out.rfind("/*<<");
    size_t end = begin != std::string::npos ? out.find(">>*/", begin) : std::string::npos;
    if (end != std::string::npos)
        c.line = out.substr(begin + 4, end - begin - 4);
    // a list is written on lines of its own before the prompt comes again
    size_t first_prompt = out.find(kPrompt);
    // A list starts after the line that holds the first prompt and ends where the prompt is drawn
    // again with the typed text.
    size_t nl = first_prompt != std::string::npos ? out.find('\n', first_prompt) : std::string::npos;
    size_t prompt = nl != std::string::npos ? out.find(kPrompt, nl) : std::string::npos;
    if (prompt != std::string::npos) {
        // Removes the carriage returns of the terminal's line ends and the bell, which would
        // otherwise stick to the words.
        std::string region = without(out.substr(nl, prompt - nl), "\r\a");
        // Without a list, the first thing after that line is the comment printed by \p. Finding
        // its mark in the region therefore means that nothing was listed.
        if (region.find("/*<<") == std::string::npos)
            c.listed = tokens(region);
    }
    return c;
}

// Builds the whole CREATE TABLE statement: with n = 2 the columns are "c0001 int, c0002 int". The
// padding to four digits makes the order by name the same as the order by number, and gives the
// names the five characters that the test of a thousand candidates filters by. Both hold up to n =
// 9999.
std::string columns_list(const char *table, int n)
{
    std::string sql = std::string("CREATE TABLE ") + table + " (";
    for (int i = 1; i <= n; i++) {
        char name[16];
        snprintf(name, sizeof(name), "c%04d", i);
        sql += std::string(i > 1 ? ", " : "") + name + " int";
    }
    return sql + ")";
}

// One server with one schema serves the whole suite, and each test opens its own terminal on it.
// The tests depend on the exact set of objects, so a new table, role or schema can change the
// candidates expected elsewhere. TearDown reads the server's log after each test for errors that
// completion caused.
class TabCompleteTest : public testing::Test {
  protected:
    // ready_ is set in the last step. A failed assertion returns from here before that, and SetUp
    // then fails the tests instead of letting them run against half a schema.
    static void SetUpTestSuite()
    {
        cluster_ = new Cluster();
        endtoend::Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.err;
        {
            // the test's own session logs in as the server account
            std::ofstream hba(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc);
            // The block around this closes the file before the server is started and reads it.
            hba << "local all all trust\n";
        }
        // With every statement logged, logged_statements() can tell whether a tab sent a query.
        endtoend::Outcome started = cluster_->start("-c log_statement=all");
        ASSERT_EQ(started.status, 0) << started.err << cluster_->log();
        endtoend::Session s(cluster_->conninfo());
        // The names overlap on purpose. customers, customer_notes and customer_view share the
        // beginning "customer", so one tab stops there and a second one lists them. The quoted
        // names bring in capitals, blanks and a doubled quote. orders exists both in public and in
        // sales.
        const char *setup[] = {
            "CREATE SCHEMA sales",
            "CREATE SCHEMA \"Mixed Schema\"",
            "CREATE TABLE customers (id int, full_name text, \"Zip Code\" text)",
            "CREATE TABLE customer_notes (note text)",
            "CREATE TABLE \"MixedCase\" (\"Col\" int, lower_col int)",
            "CREATE TABLE sales.orders (order_id int, amount int)",
            "CREATE TABLE sales.order_lines (line_no int)",
            "CREATE TABLE \"Mixed Schema\".items (item_no int)",
            "CREATE TABLE sales.\"Order Archive\" (archived_on date)",
            "CREATE TABLE \"Quote\"\"d\" (q_col int)",
            "CREATE VIEW customer_view AS SELECT id FROM customers",
            "CREATE SEQUENCE order_seq",
            "CREATE INDEX customers_name_idx ON customers (full_name)",
            "CREATE FUNCTION add_one(int) RETURNS int AS 'SELECT $1 + 1' LANGUAGE sql",
            "CREATE ROLE report_reader",
            "CREATE DOMAIN zip_code AS text",
            "CREATE TABLE \"CamelTable\" (camel_id int)",
            "CREATE TABLE orders (order_id int, customer_id int)",
        };
        // Run in the order written, since the view and the index need customers, and the tables in
        // a schema need that schema.
        for (const char *sql : setup)
            ASSERT_EQ(s.run(sql).rfind("ERROR", 0), std::string::npos) << sql << ": " << s.run(sql);
        // One table exactly at the limit of a thousand names and one just above it.
        for (auto [table, n] : {std::pair{"wide1000", 1000}, std::pair{"wide1001", 1001}}) {
            std::string sql = columns_list(table, n);
            ASSERT_EQ(s.run(sql.c_str()).rfind("ERROR", 0), std::string::npos) << table;
        }
        // file names for the file arguments, in the terminal's working directory
        files_ = cluster_->root() + "/files";
        // The terminal's process runs under the server account, which may not be the one that
        // creates these directories, so others get the right to enter and read them.
        mkdir(files_.c_str(), 0755);
        mkdir((files_ + "/subdir").c_str(), 0755);
        // The common beginning "script_" makes one tab stop there and leaves two candidates to
        // list.
        for (const char *f : {"script_one.sql", "script_two.sql"})
            std::ofstream(files_ + "/" + f) << "select 1;\n";
        ready_ = true;
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
        ready_ = false;
    }
    // A fatal failure here keeps the test body from running. TearDown still runs, and so checks
    // ready_ for itself.
    void SetUp() override
    {
        if (!ready_)
            GTEST_FAIL() << "the test server could not be set up";
    }
    // No completion query may fail: in a transaction block that would abort the user's work.
    void TearDown() override
    {
        if (!ready_)
            return;
        // Reads the whole log, not just this test's part, so an error caused by one test may be
        // reported again after the next. Division by zero is let through because the failed-block
        // test provokes it.
        std::istringstream log(cluster_->log());
        for (std::string line; std::getline(log, line);)
            if (line.find("ERROR:") != std::string::npos && line.find("division by zero") == std::string::npos)
                ADD_FAILURE() << "the server reported: " << line;
    }
    // The number has no meaning by itself; a test compares two readings to see whether anything
    // was sent between them.
    static size_t logged_statements()
    {
        std::string log = cluster_->log();
        size_t n = 0;
        for (size_t at = log.find("statement: "); at != std::string::npos; at = log.find("statement: ", at + 1))
            n++;
        return n;
    }

    static inline Cluster *cluster_ = nullptr;
    static inline std::string files_;
    // Tells SetUp and TearDown whether the suite's setup got to its end.
    static inline bool ready_ = false;
};


// One tab completes as far as the candidates agree, and a second one lists them. In listed, an
// empty string demands that nothing be listed, which is not the same as null.
struct Case {
    const char *typed;
    int tabs;
    const char *line;   // the line after the tabs
    const char *listed; // the candidates listed (second tab), blank-separated; null: not checked
};

// The cases run one after another on the same terminal, which works because complete() empties the
// query buffer each time. The checks do not stop the loop, so one run shows every case that fails.
void check_cases(PtyTerminal &term, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        Completion got = complete(term, c.typed, c.tabs);
        EXPECT_EQ(got.line, c.line) << "typed: " << c.typed << "\n" << got.raw;
        if (c.listed != nullptr) {
            EXPECT_EQ(got.listed, tokens(c.listed)) << "typed: " << c.typed << "\n" << got.raw;
        }
    }
}

// Readline is part of every build of the terminal, so a missing terminal
// device is the only reason to skip.
#define START_TERMINAL(term, ...)                                                                                   \
    PtyTerminal term(*cluster_, files_, ##__VA_ARGS__);                                                             \
    if (!term.started())                                                                                            \
        GTEST_SKIP() << "no pseudo-terminal: " << strerror(errno);                                                  \
    term.run("")

// Lower case typed gives lower case back; "SEL" and the mixed "Sel" both give capitals. A single
// match gets a blank after it. "drop ta" stops at "drop table" without one, because TABLESPACE
// begins the same way.
TEST_F(TabCompleteTest, CommandWordsFromTheHelpTableInTheCaseTyped)
{
    // A macro because the skip has to return from the test itself, and the terminal has to live
    // until the test's end. Its last step, an empty run(), waits for the first answer, so no keys
    // are sent before qxsh is reading them.
    START_TERMINAL(term);
    // In the expected lists a phrase such as DISABLE TRIGGER is compared word by word, so TRIGGER
    // has to appear as many times as the screen shows it.
    check_cases(term, {
                          {"SEL", 1, "SELECT ", nullptr},
                          {"sel", 1, "select ", nullptr},
                          {"Sel", 1, "SELECT ", nullptr},
                          {"RE", 2, "RE", "REASSIGN REINDEX RELEASE RESET REVOKE"},
                          {"CREATE T", 2, "CREATE T", "TABLE TABLESPACE TEMPORARY TEXT TRIGGER TYPE"},
                          {"create text search con", 1, "create text search configuration ", nullptr},
                          {"drop ta", 1, "drop table", nullptr},
                          {"ALTER TABLE customers ", 2, "ALTER TABLE customers ",
                           "ADD ALTER CLUSTER ON DISABLE TRIGGER DROP ENABLE TRIGGER INHERIT NO INHERIT OWNER TO "
                           "RENAME RESET SET VALIDATE CONSTRAINT"},
                          {"alter table customers ren", 1, "alter table customers rename ", nullptr},
                          {"GRANT ", 2, "GRANT ",
                           "SELECT INSERT UPDATE DELETE TRUNCATE REFERENCES TRIGGER CREATE CONNECT TEMPORARY "
                           "EXECUTE USAGE ALL"},
                          {"GRANT SELECT ", 2, "GRANT SELECT ", "ON TO"},
                          {"grant select on customers ", 1, "grant select on customers TO ", nullptr},
                          {"revoke all on customers ", 1, "revoke all on customers FROM ", nullptr},
                          {"BEGIN ISOLATION LEVEL ", 2, "BEGIN ISOLATION LEVEL ",
                           "READ COMMITTED READ UNCOMMITTED REPEATABLE READ SERIALIZABLE"},
                          {"start transaction isolation level ser", 1,
                           "start transaction isolation level serializable ", nullptr},
                          {"set transaction read ", 2, "set transaction read ", "ONLY WRITE"},
                          {"EXPLAIN ", 2, "EXPLAIN ",
                           "ANALYZE VERBOSE SELECT INSERT UPDATE DELETE VALUES EXECUTE DECLARE WITH"},
                          {"explain analyze update customers ", 1, "explain analyze update customers SET ", nullptr},
                          {"select * from customers order ", 1, "select * from customers order BY ", nullptr},
                      });
}

// The word before the name decides which kinds of object are offered: after FROM the view is among
// the candidates, after INSERT INTO it is not, and DROP TABLE finds nothing for "customer_v".
// Where nothing fits, the line has to stay exactly as typed and no list may appear.
TEST_F(TabCompleteTest, ObjectNamesFromTheCatalog)
{
    START_TERMINAL(term);
    // "DROP DATABASE templ" shows both steps: the first tab extends it to "template", where
    // template0 and template1 part, and two tabs from there list the two. DROP SCHEMA expects just
    // the user's schemas and public, while a system table is completed once its beginning,
    // "qx_clas", is typed.
    check_cases(term, {
                          {"select * from cust", 1, "select * from customer", nullptr},
                          {"select * from customer", 2, "select * from customer",
                           "customer_notes customer_view customers"},
                          {"select * from c join customer_v", 1, "select * from c join customer_view ", nullptr},
                          {"insert into customer", 2, "insert into customer", "customer_notes customers"},
                          {"UPDATE customer_n", 1, "UPDATE customer_notes ", nullptr},
                          {"TABLE customer_v", 1, "TABLE customer_view ", nullptr},
                          {"truncate customer_n", 1, "truncate customer_notes ", nullptr},
                          {"COPY customer_n", 1, "COPY customer_notes ", nullptr},
                          {"lock table customer_n", 1, "lock table customer_notes ", nullptr},
                          {"VACUUM FULL customer_n", 1, "VACUUM FULL customer_notes ", nullptr},
                          {"analyze customer_n", 1, "analyze customer_notes ", nullptr},
                          {"create index on customer", 2, "create index on customer", "customer_notes customers"},
                          {"GRANT SELECT ON customer_v", 1, "GRANT SELECT ON customer_view ", nullptr},
                          {"DROP VIEW cust", 1, "DROP VIEW customer_view ", nullptr},
                          {"DROP TABLE customer_v", 1, "DROP TABLE customer_v", ""},
                          {"drop table customers ", 2, "drop table customers ", "CASCADE RESTRICT"},
                          {"ALTER SEQUENCE ord", 1, "ALTER SEQUENCE order_seq ", nullptr},
                          {"drop index cust", 1, "drop index customers_name_idx ", nullptr},
                          {"DROP FUNCTION add", 1, "DROP FUNCTION add_one ", nullptr},
                          {"DROP SCHEMA ", 2, "DROP SCHEMA ", "\"Mixed Schema\" public sales"},
                          {"DROP ROLE rep", 1, "DROP ROLE report_reader ", nullptr},
                          {"alter table customers owner to rep", 1, "alter table customers owner to report_reader ",
                           nullptr},
                          {"GRANT ALL ON SCHEMA sal", 1, "GRANT ALL ON SCHEMA sales ", nullptr},
                          {"REVOKE ALL ON customers FROM rep", 1, "REVOKE ALL ON customers FROM report_reader ",
                           nullptr},
                          {"ALTER TABLE customers SET TABLESPACE qx_", 2, "ALTER TABLE customers SET TABLESPACE qx_",
                           "qx_default qx_global"},
                          {"DROP DATABASE templ", 1, "DROP DATABASE template", nullptr},
                          {"DROP DATABASE template", 2, "DROP DATABASE template", "template0 template1"},
                          {"create function f() returns int as 'select 1' language sq", 1,
                           "create function f() returns int as 'select 1' language sql ", nullptr},
                          {"SHOW search_p", 1, "SHOW search_path ", nullptr},
                          {"reset search_p", 1, "reset search_path ", nullptr},
                          {"DROP DOMAIN zip", 1, "DROP DOMAIN zip_code ", nullptr},
                          {"alter type zip", 1, "alter type zip_code ", nullptr},
                          {"drop type int", 1, "drop type int", ""},
                          {"ALTER TEXT SEARCH CONFIGURATION simp", 1, "ALTER TEXT SEARCH CONFIGURATION simple ",
                           nullptr},
                          {"CREATE EXTENSION no_such_extension", 1, "CREATE EXTENSION no_such_extension", ""},
                          {"DROP EXTENSION no_such_extension", 1, "DROP EXTENSION no_such_extension", ""},
                          {"set search_path ", 2, "set search_path ", "= TO"},
                          {"SELECT * FROM qx_clas", 1, "SELECT * FROM qx_class ", nullptr},
                      });
}

// The candidates depend on a table named elsewhere in the statement, so the terminal has to look
// at more than the word before the cursor, including lines already sent to the query buffer.
TEST_F(TabCompleteTest, ColumnsOfTheTableNamedEarlier)
{
    START_TERMINAL(term);
    // In the cases with a newline the expected line is the last one alone, because the earlier
    // lines have left the editor: "UPDATE customers\nSET f" leaves "SET full_name ". The case with
    // a semicolon really runs its update, which changes nothing since customers has no rows.
    check_cases(term, {
                          {"UPDATE customers SET ", 2, "UPDATE customers SET ", "\"Zip Code\" full_name id"},
                          {"update customers set id = 1, f", 1, "update customers set id = 1, full_name ", nullptr},
                          {"INSERT INTO customers (id, f", 1, "INSERT INTO customers (id, full_name ", nullptr},
                          {"insert into customers (", 2, "insert into customers (", "\"Zip Code\" full_name id"},
                          {"CREATE INDEX i ON customers (", 2, "CREATE INDEX i ON customers (",
                           "\"Zip Code\" full_name id"},
                          {"ALTER TABLE customers ALTER COLUMN fu", 1, "ALTER TABLE customers ALTER COLUMN full_name ",
                           nullptr},
                          {"alter table customers drop ", 2, "alter table customers drop ",
                           "COLUMN CONSTRAINT \"Zip Code\" full_name id"},
                          {"ALTER TABLE customers RENAME COLUMN \"Z", 1,
                           "ALTER TABLE customers RENAME COLUMN \"Zip Code\" ", nullptr},
                          {"select * from customers where ", 2, "select * from customers where ",
                           "\"Zip Code\" full_name id"},
                          {"select id from customers where id = 1 order by f", 1,
                           "select id from customers where id = 1 order by full_name ", nullptr},
                          {"select count(*) from customers group by i", 1, "select count(*) from customers group by id ",
                           nullptr},
                          {"select * from sales.orders where am", 1, "select * from sales.orders where amount ",
                           nullptr},
                          // the table named on an earlier line of the statement
                          {"UPDATE customers\nSET f", 1, "SET full_name ", nullptr},
                          {"select *\n  from customers\n  where i", 1, "  where id ", nullptr},
                          // a statement sent is over: the next line starts anew
                          {"update customers set id = 1;\nset search_p", 1, "set search_path ", nullptr},
                          {"select * from \"MixedCase\" where ", 2, "select * from \"MixedCase\" where ",
                           "\"Col\" lower_col"},
                          // two tables: whose columns would be ambiguous, so none
                          {"select * from customers, sales.orders where ", 2,
                           "select * from customers, sales.orders where ", ""},
                      });
}

// A schema is completed with its dot and no blank, so that the name can follow directly. A name
// that needs quotes gets them even when typed without: "MixedC" becomes "MixedCase" in quotes.
// Once the user has typed the opening quote, case counts, and "mixedc" finds nothing.
TEST_F(TabCompleteTest, SchemasAndQuotedNames)
{
    START_TERMINAL(term);
    // After "Mix the table MixedCase and the schema Mixed Schema both fit, so the line stops at
    // "Mixed with the quote still open. The list for it shows the rest of each name with its
    // closing quote, and the schema with its dot.
    check_cases(term, {
                          {"select * from sal", 1, "select * from sales.", nullptr},
                          {"select * from sales.", 2, "select * from sales.",
                           "sales.\"Order Archive\" sales.order_lines sales.orders"},
                          // unquoted, the text matches "Order Archive" too
                          {"select * from sales.o", 1, "select * from sales.o", nullptr},
                          {"select * from sales.order", 2, "select * from sales.order",
                           "sales.\"Order Archive\" sales.order_lines sales.orders"},
                          {"select * from sales.order_", 1, "select * from sales.order_lines ", nullptr},
                          {"select * from sales.orders_", 1, "select * from sales.orders_", ""},
                          {"select * from \"Mixed Schema\".i", 1, "select * from \"Mixed Schema\".items ", nullptr},
                          // the name and the schema both begin so
                          {"select * from Mix", 1, "select * from \"Mixed", nullptr},
                          {"select * from MixedC", 1, "select * from \"MixedCase\" ", nullptr},
                          {"select * from \"Mi", 1, "select * from \"Mixed", nullptr},
                          {"select * from \"Mixed", 2, "select * from \"Mixed", "Mixed Schema\". MixedCase\""},
                          {"select * from \"MixedC", 1, "select * from \"MixedCase\" ", nullptr},
                          // a name needing quotes is found by its unquoted beginning in any case
                          {"select * from mixedc", 1, "select * from \"MixedCase\" ", nullptr},
                          {"select * from \"mixedc", 1, "select * from \"mixedc", ""},
                          {"\\dt sales.order_l", 1, "\\dt sales.order_lines ", nullptr},
                          {"select * from sales.\"Or", 1, "select * from sales.\"Order Archive\" ", nullptr},
                          {"select * from sales.\"Order Archive\" where ", 1,
                           "select * from sales.\"Order Archive\" where archived_on ", nullptr},
                          {"select * from Quo", 1, "select * from \"Quote\"\"d\" ", nullptr},
                          {"select * from \"Quote\"\"d\" where ", 1, "select * from \"Quote\"\"d\" where q_col ",
                           nullptr},
                      });
}

// What users of such a terminal expect after a table's name, of aliases,
// functions, settings and \copy, against the real catalog.
TEST_F(TabCompleteTest, ClausesAliasesFunctionsSettingsAndCopy)
{
    // Each alias is resolved through the FROM list: "c." offers the columns of customers with the
    // alias in front, and "o.am" finds amount in sales.orders, not in the other orders table,
    // which has no such column.
    START_TERMINAL(term);
    // In the case with \x01 the FROM clause is typed first, then Ctrl-A goes back and "select
    // o.am" is put before it. The tab works in the middle of the line, and the result has one
    // blank before "from", not two. Function names in an expression end in an open parenthesis,
    // while after \dfS a blank follows. Settings come back in their own spelling, whatever case
    // was typed.
    check_cases(term, {
                          {"select * from customers wh", 1, "select * from customers where ", nullptr},
                          {"delete from orders wh", 1, "delete from orders where ", nullptr},
                          {"insert into customers (full_name) val", 1, "insert into customers (full_name) values ",
                           nullptr},
                          {"select * from cam", 1, "select * from \"CamelTable\" ", nullptr},
                          {"select * from \"Cam", 1, "select * from \"CamelTable\" ", nullptr},
                          {"select * from customers c where c.", 2, "select * from customers c where c.",
                           "c.\"Zip Code\" c.full_name c.id"},
                          {"select * from customers c where c.\"Zi", 1,
                           "select * from customers c where c.\"Zip Code\" ", nullptr},
                          {"select * from customers c join orders on orders.cu", 1,
                           "select * from customers c join orders on orders.customer_id ", nullptr},
                          {"select * from customers c\n  join sales.orders o on o.am", 1,
                           "  join sales.orders o on o.amount ", nullptr},
                          // the select list completed after its FROM list was written (cursor moved back)
                          {" from sales.orders o\x01select o.am", 1, "select o.amount from sales.orders o", nullptr},
                          // upper_inc and upper_inf begin so too
                          {"select upp", 1, "select upper", nullptr},
                          {"select upper_in", 2, "select upper_in", "upper_inc( upper_inf("},
                          {"select count(*), upper_inf", 1, "select count(*), upper_inf(", nullptr},
                          {"select * from customers where id = 1 and upper_inf", 1,
                           "select * from customers where id = 1 and upper_inf(", nullptr},
                          {"\\df lowe", 1, "\\df lower", nullptr},
                          {"\\dfS lower_inc", 1, "\\dfS lower_inc ", nullptr},
                          {"drop function lowe", 1, "drop function lowe", ""},
                          {"set DateS", 1, "set DateStyle ", nullptr},
                          {"set dates", 1, "set DateStyle ", nullptr},
                          {"set TimeZ", 1, "set TimeZone ", nullptr},
                          {"show timez", 2, "show timez", "TimeZone timezone_abbreviations"},
                          {"reset IntervalS", 1, "reset IntervalStyle ", nullptr},
                          {"set client_min_messages to ", 2, "set client_min_messages to ",
                           "DEFAULT debug1 debug2 debug3 debug4 debug5 error log notice warning"},
                          {"set enable_seqscan = ", 2, "set enable_seqscan = ", "DEFAULT false off on true"},
                          {"set work_mem to ", 1, "set work_mem to DEFAULT ", nullptr},
                          {"\\copy cus", 1, "\\copy customer", nullptr},
                          {"\\copy customers ", 2, "\\copy customers ", "FROM TO"},
                      });
}

// At most 1000 names are fetched: a table of 1000 columns has them all
// listed, one of 1001 columns the first 1000; the names are matched before
// they are cut, so the 1001st is still found by its own beginning.
TEST_F(TabCompleteTest, AtMostAThousandCandidates)
{
    // Both tables are expected to end their list at c1000, the first because it has no more
    // columns and the second because the list is cut there.
    START_TERMINAL(term);
    for (auto [table, last_listed] : {std::pair{"wide1000", "c1000"}, std::pair{"wide1001", "c1000"}}) {
        // The columns all begin with c and differ in the next digit, 0 or 1, so the first tab adds
        // nothing and the second asks for the list.
        Completion got = complete(term, std::string("update ") + table + " set c", 2);
        // For a list this long readline first asks whether to show it, and the question gives the
        // number of candidates.
        EXPECT_NE(got.raw.find("Display all 1000 possibilities"), std::string::npos) << table << "\n" << got.raw;
        std::vector<std::string> columns;
        // Words of that question are among the tokens too. Keeping five-character words of a c and
        // a digit leaves the column names.
        for (const std::string &t : got.listed)
            if (t.size() == 5 && t[0] == 'c' && isdigit(static_cast<unsigned char>(t[1])))
                columns.push_back(t);
        // Checked as an assertion because front() and back() need a vector that is not empty. The
        // tokens are sorted, so these are the lowest and the highest name.
        ASSERT_EQ(columns.size(), 1000u) << table << "\n" << got.raw;
        EXPECT_EQ(columns.front(), "c0001") << table;
        EXPECT_EQ(columns.back(), last_listed) << table;
    }
    // The same text "c1001" is completed for the table that has this column and left alone for the
    // one that ends at c1000.
    check_cases(term, {
                          {"update wide1001 set c1001", 1, "update wide1001 set c1001 ", nullptr},
                          {"update wide1000 set c1001", 1, "update wide1000 set c1001", ""},
                      });
}

// The command decides what its argument completes to: relations of the kind it lists, roles,
// files, variables or their values. The letters S and + after a command do not change that, so
// "\\dt+" offers the same tables as "\\dt", without the view.
TEST_F(TabCompleteTest, BackslashCommandsAndTheirArguments)
{
    START_TERMINAL(term);
    // File names are looked up in the terminal's working directory, which holds the two scripts
    // and subdir. A directory ends in a slash without a blank, so that the path can go on.
    // "\\encoding latin1" is put in capitals but gets no blank, because LATIN10 begins with it as
    // well.
    check_cases(term, {
                          {"\\conn", 2, "\\conn", "\\connect \\conninfo"},
                          {"\\pse", 1, "\\pset ", nullptr},
                          {"\\c template", 2, "\\c template", "template0 template1"},
                          {"\\dt cust", 1, "\\dt customer", nullptr},
                          {"\\dt customer", 2, "\\dt customer", "customer_notes customers"},
                          {"\\dt+ customer", 2, "\\dt+ customer", "customer_notes customers"},
                          {"\\dv cust", 1, "\\dv customer_view ", nullptr},
                          {"\\ds ord", 1, "\\ds order_seq ", nullptr},
                          {"\\di cust", 1, "\\di customers_name_idx ", nullptr},
                          {"\\d customer_v", 1, "\\d customer_view ", nullptr},
                          {"\\df add", 1, "\\df add_one ", nullptr},
                          // several kinds at once, and the variants of \df
                          {"\\dtvS customer_v", 1, "\\dtvS customer_view ", nullptr},
                          {"\\dfn+ add", 1, "\\dfn+ add_one ", nullptr},
                          {"\\dFd simp", 1, "\\dFd simp", ""},
                          {"\\dn sal", 1, "\\dn sales ", nullptr},
                          {"\\dT zip", 1, "\\dT zip_code ", nullptr},
                          {"\\dF simp", 1, "\\dF simple ", nullptr},
                          {"\\du rep", 1, "\\du report_reader ", nullptr},
                          {"\\password rep", 1, "\\password report_reader ", nullptr},
                          {"\\i scr", 1, "\\i script_", nullptr},
                          {"\\i script_", 2, "\\i script_", "script_one.sql script_two.sql"},
                          {"\\ir script_o", 1, "\\ir script_one.sql ", nullptr},
                          {"\\o sub", 1, "\\o subdir/", nullptr},
                          {"\\w script_t", 1, "\\w script_two.sql ", nullptr},
                          {"\\copy customers from script_t", 1, "\\copy customers from script_two.sql ", nullptr},
                          {"\\COPY customers to script_o", 1, "\\COPY customers to script_one.sql ", nullptr},
                          {"\\set VERB", 1, "\\set VERBOSITY ", nullptr},
                          {"\\set VERBOSITY ", 2, "\\set VERBOSITY ", "default terse verbose"},
                          {"\\set AUTOCOMMIT of", 1, "\\set AUTOCOMMIT off ", nullptr},
                          {"\\set ECHO q", 1, "\\set ECHO queries ", nullptr},
                          {"\\set ON_ERROR_ROLLBACK i", 1, "\\set ON_ERROR_ROLLBACK interactive ", nullptr},
                          {"\\set HISTCONTROL ignored", 1, "\\set HISTCONTROL ignoredups ", nullptr},
                          {"\\set ON_ERROR_S", 1, "\\set ON_ERROR_STOP ", nullptr},
                          {"\\unset PROMPT", 2, "\\unset PROMPT", "PROMPT1 PROMPT2 PROMPT3"},
                          // only variables that have a value can be unset
                          {"\\unset ON_ERROR_S", 1, "\\unset ON_ERROR_S", ""},
                          {"\\pset for", 1, "\\pset format ", nullptr},
                          {"\\pset format ", 2, "\\pset format ", "aligned html latex troff-ms unaligned wrapped"},
                          {"\\pset linestyle u", 1, "\\pset linestyle unicode ", nullptr},
                          {"\\h ALTER TA", 1, "\\h ALTER TABLE", nullptr},
                          {"\\h ALTER TABLE", 2, "\\h ALTER TABLE", "TABLE TABLESPACE"},
                          {"\\h select i", 1, "\\h select into ", nullptr},
                          {"\\encoding UTF", 1, "\\encoding UTF8 ", nullptr},
                          {"\\encoding latin1", 1, "\\encoding LATIN1", nullptr},
                          {"\\encoding LATIN1", 2, "\\encoding LATIN1", "LATIN1 LATIN10"},
                      });
}

// In a failed transaction block a tab sends nothing (the server's statement
// log stays as it was) and still completes what needs no catalog; once the
// block is over the same tab asks the catalog again.
TEST_F(TabCompleteTest, NothingIsSentInAFailedBlock)
{
    START_TERMINAL(term);
    // The division fails inside the block, and the block then refuses further queries until
    // ROLLBACK. run() returns after both lines have been worked off, so their log entries are
    // already in the count taken next.
    term.run("BEGIN;\nSELECT 1/0;\n");
    size_t before = logged_statements();
    // Two tabs, so that a list would appear if names had been fetched.
    Completion names = complete(term, "select * from cust", 2);
    EXPECT_EQ(names.line, "select * from cust") << names.raw;
    EXPECT_TRUE(names.listed.empty()) << names.raw;
    // Command words come from qxsh itself, so the way out of the block can still be completed.
    Completion words = complete(term, "ROLLB", 1);
    EXPECT_EQ(words.line, "ROLLBACK ") << words.raw;
    Completion columns = complete(term, "update customers set ", 2);
    EXPECT_TRUE(columns.listed.empty()) << columns.raw;
    // The \p, \r and \echo that complete() adds are handled in the terminal. An equal count
    // therefore means that the three completions sent no statement.
    EXPECT_EQ(logged_statements(), before) << cluster_->log();
    term.run("ROLLBACK;\n");
    // Read again here because the ROLLBACK itself has been logged; from now on only the completion
    // can raise the number.
    size_t after_block = logged_statements();
    Completion again = complete(term, "select * from cust", 1);
    // The same beginning that gave nothing inside the block now completes, and the log has grown
    // by the query behind it.
    EXPECT_EQ(again.line, "select * from customer") << again.raw;
    EXPECT_GT(logged_statements(), after_block);
}

// Once the connection is gone, words still complete and names are not looked for.
TEST_F(TabCompleteTest, NoConnectionNoCatalogNames)
{
    START_TERMINAL(term);
    // Stops the server the whole suite shares, so it has to be running again before this test
    // ends.
    endtoend::Outcome stopped = cluster_->ctl({"stop", "-m", "fast", "-w"});
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    // Sending a statement makes qxsh notice that the connection is gone. With the server down its
    // attempt to connect again fails, and the tabs that follow work without a connection.
    std::string lost = term.run("select 1;\n");
    EXPECT_NE(lost.find("Failed."), std::string::npos) << lost;
    // Command words and \pset options need no server; the table name has to stay as typed, with
    // nothing listed after two tabs.
    check_cases(term, {
                          {"sel", 1, "select ", nullptr},
                          {"select * from cust", 2, "select * from cust", ""},
                          {"\\pset for", 1, "\\pset format ", nullptr},
                      });
    // Started with the same option as in the suite's setup, since logged_statements() depends on
    // it.
    endtoend::Outcome restarted = cluster_->start("-c log_statement=all");
    ASSERT_EQ(restarted.status, 0) << restarted.err << cluster_->log();
}

// Without line editing the tab is an ordinary character of the line.
TEST_F(TabCompleteTest, NoCompletionWithoutLineEditing)
{
    // The option is added after the fixed arguments, so the terminal is otherwise the same as in
    // the other tests.
    START_TERMINAL(term, std::vector<std::string>{"-n"});
    std::string out = term.run("/*<<SEL\t>>*/\\p\\r\n");
    // The text with its tab has to appear at least twice, once as the terminal's echo of the
    // typing and once as printed by \p. If it appeared once or not at all, both searches would
    // give the same position and the check would fail.
    EXPECT_NE(out.rfind("/*<<SEL\t>>*/"), out.find("/*<<SEL\t>>*/")) << out;
    // The same input through a pipe instead of a terminal. There is neither echo nor prompt here,
    // so the output can be compared exactly: the buffer with its tab, and a newline.
    endtoend::Outcome piped = endtoend::run_with_input(
        {QXSH_PATH, "-X", "-q", "-h", cluster_->root(), "-p", std::to_string(cluster_->port())},
        "/*<<SEL\t>>*/\\p\n", cluster_->root());
    EXPECT_EQ(piped.out, "/*<<SEL\t>>*/\n") << piped.err;
}

} // namespace
