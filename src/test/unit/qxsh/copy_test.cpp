// Client-side COPY: the tokenizer and quoting helpers, \copy's argument
// parsing, and the transfer loops against the stand-in server, from a
// script, files and the terminal's streams.
#include "corvex_fe.h"

#include "common/fe_memutils.h"
#include "qxsh/command.h"
#include "qxsh/copy.h"
#include "qxsh/mainloop.h"
#include "qxsh/query.h"
#include "qxsh/settings.h"
#include "qxsh/stringutils.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Returns the whole token list of one string. The first call hands strtokx the text, and the later
// calls pass null to go on from where it stopped, until null comes back. Each token is copied into
// a std::string before the next call is made.
Strings tokens(const char *s, const char *ws, const char *delim, const char *quote, char escape, bool e_strings,
               bool del_quotes)
{
    Strings out;
    for (char *t = strtokx(s, ws, delim, quote, escape, e_strings, del_quotes, 0); t != nullptr;
         t = strtokx(nullptr, ws, delim, quote, escape, e_strings, del_quotes, 0))
        out.emplace_back(t);
    return out;
}

} // namespace

TEST(Strtokx, TokensByWhiteSpaceDelimitersAndQuotes)
{
    const char *ws = " \t\n\r";
    // A delimiter comes back as a one-character token of its own, and a quoted run is a token of
    // its own even where it touches a word: ab"c d"e gives ab, "c d" and e. An opening quote that
    // is never closed takes the rest of the text.
    struct Case {
        const char *text;
        const char *delim;
        const char *quote;
        char escape;
        // With this set, an E right before a quote belongs to the string and a backslash inside
        // hides the next quote, so E'a\'b' c gives two tokens. Without it the same text falls into
        // four: E, 'a\', b and the unclosed ' c.
        bool e_strings;
        // With this set, the outer quotes go and an inner doubled or escaped quote becomes one:
        // 'a''b' gives a'b. Otherwise the token keeps its quotes as written.
        bool del_quotes;
        Strings want;
    } cases[] = {
        {"tab.col(x)", ".,()", "\"", 0, false, false, {"tab", ".", "col", "(", "x", ")"}},
        {"  a \t b\n", ".,()", "\"", 0, false, false, {"a", "b"}},
        {"", ".,()", "\"", 0, false, false, {}},
        {"( a )", "()", "\"", 0, false, false, {"(", "a", ")"}},
        {"E'a\\'b' c", "()", "'", 0, true, false, {"E'a\\'b'", "c"}},
        {"e'x' y", "()", "'", 0, true, false, {"e'x'", "y"}},
        {"E'a\\'b' c", "()", "'", 0, false, false, {"E", "'a\\'", "b", "' c"}},
        {"'abc", nullptr, "'", 0, false, false, {"'abc"}},
        {"'a''b' x", nullptr, "'", 0, false, true, {"a'b", "x"}},
        {"'a\\'b' x", nullptr, "'", '\\', false, true, {"a'b", "x"}},
        {"\"q\"x", ".,()", "\"", 0, false, false, {"\"q\"", "x"}},
        {"ab\"c d\"e", ".,()", "\"", 0, false, false, {"ab", "\"c d\"", "e"}},
        {"a,b", ".,()", nullptr, 0, false, false, {"a", ",", "b"}},
        {"'caf\xc3\xa9' z", nullptr, "'", 0, false, true, {"caf\xc3\xa9", "z"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokens(c.text, ws, c.delim, c.quote, c.escape, c.e_strings, c.del_quotes), c.want) << c.text;
    /* With no white space the rest of the line is one token, as written. */
    EXPECT_EQ(tokens("x  rest of it ", "", nullptr, nullptr, 0, false, false), Strings{"x  rest of it "});
    /* Without a string nothing is left to continue. */
    EXPECT_EQ(strtokx(nullptr, ws, nullptr, nullptr, 0, false, false, 0), nullptr);
}

TEST(Strtokx, StripQuotesAndQuoteIfNeeded)
{
    // Only a quote at the start makes the text count as quoted: a missing closing quote is
    // tolerated, and plain text comes back unchanged.
    struct Strip {
        const char *in;
        char quote;
        char escape;
        const char *out;
    } strips[] = {
        {"'abc'", '\'', 0, "abc"},       {"'a''b'", '\'', 0, "a'b"},   {"'a\\'b'", '\'', '\\', "a'b"},
        {"'open", '\'', 0, "open"},      {"plain", '\'', 0, "plain"},  {"\"x\"\"\"", '"', 0, "x\""},
        {"'a\\\\b'", '\'', '\\', "a\\b"},
    };
    for (const Strip &s : strips) {
        // strip_quotes edits its argument in place, so each case works on a writable copy. The
        // shortened text ends at an earlier NUL while buf keeps its old size, so the check goes
        // through c_str().
        std::string buf = s.in;
        strip_quotes(buf.data(), s.quote, s.escape, 0);
        EXPECT_STREQ(buf.c_str(), s.out) << s.in;
    }
    // A forcing character, the quote itself or the escape character makes quoting necessary. So
    // back\slash is quoted when the escape is a backslash and left alone when the escape is 0. An
    // empty string needs no quotes here.
    struct Quote {
        const char *in;
        const char *forcing;
        char escape;
        const char *out; /* null: no quoting needed */
    } quotes[] = {
        {"word", " ", 0, nullptr},
        {"two words", " ", 0, "'two words'"},
        {"it's", " ", 0, "'it''s'"},
        {"back\\slash", " ", '\\', "'back\\\\slash'"},
        {"back\\slash", " ", 0, nullptr},
        {"", " ", 0, nullptr},
    };
    for (const Quote &q : quotes) {
        char *got = quote_if_needed(q.in, q.forcing, '\'', q.escape, 0);
        if (q.out == nullptr) {
            EXPECT_EQ(got, nullptr) << q.in;
        } else {
            EXPECT_STREQ(got, q.out) << q.in;
        }
        // The caller owns the returned string. For the cases that need no quoting this is
        // free(nullptr), which does nothing.
        free(got);
    }
}

TEST(SlashCopy, ArgumentsParsedOrRefused)
{
    qxsh_test::fresh_settings();
    // expand_tilde takes the address of the pointer, so the text sits on the heap. The expected
    // path is built with the same expansion as the parser's, which keeps the ~/data.txt case
    // independent of the account that runs the test.
    char *home = qx_strdup("~");
    expand_tilde(&home);
    std::string home_file = std::string(home) + "/data.txt";
    free(home);
    struct Case {
        const char *args;
        // The parser puts a space before each piece it adds, so a target without the word binary
        // starts with a space: s.t (a, b) becomes " s.t ( a, b )".
        const char *target; /* null: refused with err */
        const char *tail;
        const char *file;
        // Set for pstdin and pstdout. Plain stdin and stdout also have a null file, so this flag
        // is what tells the two kinds of stream apart.
        bool terminal;
        bool from;
        // The text names the token where parsing stopped. In "s. from f" the word from is taken as
        // the table name after the dot, so the complaint is about f. An unclosed parenthesis runs
        // on to the end of the line.
        const char *err;
    } cases[] = {
        {"t from 'my file' with csv", " t", "with csv", "my file", false, true, ""},
        {"t to stdout", " t", nullptr, nullptr, false, false, ""},
        {"binary t from STDIN", "binary t", nullptr, nullptr, false, true, ""},
        {"t to PSTDOUT", " t", nullptr, nullptr, true, false, ""},
        {"t from pstdin", " t", nullptr, nullptr, true, true, ""},
        {"s.t (a, b) FROM f", " s.t ( a, b )", nullptr, "f", false, true, ""},
        {"\"My T\"(\"c\") to f", " \"My T\" ( \"c\" )", nullptr, "f", false, false, ""},
        {"(select '(' , (1)) to stdout csv header", " ( select '(' , ( 1 ) )", "csv header", nullptr, false, false,
         ""},
        {"t from ~/data.txt", " t", nullptr, home_file.c_str(), false, true, ""},
        {nullptr, nullptr, nullptr, nullptr, false, false, "\\copy: arguments required\n"},
        {"", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at end of line\n"},
        {"binary", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at end of line\n"},
        {"t", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at end of line\n"},
        {"t into f", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at \"into\"\n"},
        {"t from", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at end of line\n"},
        {"s. from f", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at \"f\"\n"},
        {"s.", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at end of line\n"},
        {"t (a, b from f", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at end of line\n"},
        {"(select (1) to f", nullptr, nullptr, nullptr, false, false, "\\copy: parse error at end of line\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args != nullptr ? c.args : "(null)");
        // The error text is compared for accepted lines too, where it has to be empty, so a stray
        // warning also fails the case.
        testing::internal::CaptureStderr();
        SlashCopyOptions *o = parse_slash_copy(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        if (c.target == nullptr) {
            EXPECT_EQ(o, nullptr);
            continue;
        }
        ASSERT_NE(o, nullptr);
        // EXPECT_STREQ treats two null pointers as equal, so these three checks also prove that an
        // absent tail or file is null and not an empty string.
        EXPECT_STREQ(o->copy_target, c.target);
        EXPECT_STREQ(o->copy_tail, c.tail);
        EXPECT_STREQ(o->file_name, c.file);
        EXPECT_EQ(o->terminal_stream, c.terminal);
        EXPECT_EQ(o->from, c.from);
        free_copy_options(o);
    }
}

namespace {

/* Rows of "t" out; rows in, counted; a row "bad" fails the copy; a failure text comes back in the error. */
fake::Server::Options copy_options()
{
    fake::Server::Options o = qxsh_test::session_options();
    // The session's own handler is kept by value, since o.on_query is replaced on the next line.
    // Queries that are not copies fall through to it.
    auto base = o.on_query;
    o.on_query = [base](const std::string &q, fake::Server &self) -> std::string {
        // Builds the message that opens a copy: one byte for the overall format, a 16-bit column
        // count, then a 16-bit format for each column, all equal to the overall one. Two text
        // columns give 1 + 2 + 2 * 2 = 7 bytes of body.
        auto response = [](char type, int overall, int ncols) {
            std::string body(1, char(overall));
            body += fake::int16be(ncols);
            for (int i = 0; i < ncols; i++)
                body += fake::int16be(overall);
            return fake::message(type, body);
        };
        bool binary = q.find("binary") != std::string::npos;
        /* A copy the server refuses as soon as it has begun, before any data. */
        if (q.find("refused from stdin") != std::string::npos)
            return response('G', 0, 1) + fake::error_response("ERROR", "42809", "cannot copy to sequence \"refused\"") +
                   fake::ready('I');
        // \copy writes FROM STDIN itself, while a COPY statement arrives as it was typed, so both
        // spellings are matched. No ready message follows: the exchange stays open until
        // on_message answers the end of the data.
        if (q.find("FROM STDIN") != std::string::npos || q.find("from stdin") != std::string::npos)
            return response('G', binary ? 1 : 0, 1);
        // The whole copy out goes back in one piece: the opening, two rows, the end of data, the
        // command tag and the ready message.
        if (q.find("TO STDOUT") != std::string::npos)
            return response('H', 0, 2) + fake::message('d', "1\tx\n") + fake::message('d', "2\ty\n") +
                   fake::message('c', "") + fake::command_complete("COPY 2") + fake::ready('I');
        return base(q, self);
    };
    // The callback outlives this function and may be copied with the options, so its counters live
    // behind shared pointers that all copies use. They also carry over from one copy to the next
    // on the same server.
    auto rows = std::make_shared<int>(0);
    auto failed = std::make_shared<bool>(false);
    o.on_message = [rows, failed](char type, const std::string &body, fake::Server &) -> std::string {
        // After a failed row the error and the ready message have already gone out, so what the
        // client still sends is swallowed. For the rows 1, bad, 2, 3 the error answers bad, 2 and
        // 3 keep the flag set, and the closing message clears it without a reply.
        if (*failed) {
            *failed = type == 'd';
            return "";
        }
        if (type == 'd' && body == "bad\n") {
            *failed = true;
            *rows = 0;
            return fake::error_response("ERROR", "22P02", "invalid input syntax for integer: \"bad\"") +
                   fake::ready('I');
        }
        if (type == 'd')
            ++*rows;
        // The tag reports the rows counted since the last copy ended, and the count is reset so
        // that the next copy starts from zero.
        if (type == 'c') {
            std::string tag = "COPY " + std::to_string(*rows);
            *rows = 0;
            return fake::command_complete(tag) + fake::ready('I');
        }
        if (type == 'f') {
            *rows = 0;
            // The reason arrives with its terminating NUL inside the body. Going through c_str()
            // cuts it there, so the NUL does not end up in the error text.
            return fake::error_response("ERROR", "57014", "COPY from stdin failed: " + std::string(body.c_str())) +
                   fake::ready('I');
        }
        return "";
    };
    return o;
}

// Gives each test its own server, connection, scratch directory and a temporary file as query
// output. The client code works on the global pset, so SetUp fills it and TearDown takes the
// connection out again.
class Copying : public ::testing::Test {
  protected:
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        SetVariable(pset.variables, "AUTOCOMMIT", "on");
        out = tmpfile();
        pset.query_output = out;
        server = std::make_unique<fake::Server>(copy_options());
        pset.connection = ZQconnectdb(server->conninfo().c_str());
        ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        // The final name is copied into dir afterwards.
        char tmpl[] = "/tmp/qxsh_copy_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        if (pset.connection != nullptr)
            ZQfinish(pset.connection);
        // pset outlives the fixture, so it must not keep a pointer to the finished connection.
        pset.connection = nullptr;
        fclose(out);
        std::string cmd = "rm -rf " + dir;
        (void) system(cmd.c_str());
    }
    // Returns all that was written since the start of the test, not just what is new since the
    // last call. The flush and the rewind are needed before a stream that was being written can be
    // read, and reading to the end leaves the position there for later output.
    std::string output()
    {
        fflush(out);
        rewind(out);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), out)) > 0)
            s.append(buf, n);
        return s;
    }
    /* The copy messages the server received (CopyData, CopyDone, CopyFail). */
    std::vector<fake::Received> copy_messages()
    {
        std::vector<fake::Received> got;
        for (const auto &m : server->received())
            if (m.type == 'd' || m.type == 'c' || m.type == 'f')
                got.push_back(m);
        return got;
    }
    /* Runs the input loop over a script text. */
    int loop(const std::string &script, std::string *err)
    {
        // The stream is opened for reading, so the const_cast does not lead to a write into the
        // script.
        FILE *f = fmemopen(const_cast<char *>(script.data()), script.size(), "r");
        // This name is the source of the "s.sql:9" prefix that the error messages of a script
        // carry.
        pset.input_name = "s.sql";
        testing::internal::CaptureStderr();
        int status = MainLoop(f);
        *err = testing::internal::GetCapturedStderr();
        fclose(f);
        pset.input_name = nullptr;
        return status;
    }
    bool copy(const std::string &args, std::string *err)
    {
        testing::internal::CaptureStderr();
        bool ok = do_copy(args.c_str());
        *err = testing::internal::GetCapturedStderr();
        return ok;
    }
    std::string write_file(const std::string &name, const std::string &content)
    {
        std::string path = dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. Embedded NUL bytes are written too, since the
        // string's length counts.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    FILE *out = nullptr;
    std::unique_ptr<fake::Server> server;
    std::string dir;
};

} // namespace

TEST_F(Copying, OutToTheQueryOutputAFileAndTheTerminal)
{
    std::string err;
    ASSERT_TRUE(copy("t to stdout", &err)) << err;
    EXPECT_EQ(output(), "1\tx\n2\ty\n");
    // The two spaces come from the target's own leading space, and the one at the end stands
    // before a tail that is absent here.
    EXPECT_EQ(qxsh_test::queries(*server).back(), "COPY  t TO STDOUT ");

    std::string path = dir + "/out.txt";
    ASSERT_TRUE(copy("t to '" + path + "' with csv", &err)) << err;
    // The file name stays on the client: the server is asked for STDOUT and the client writes the
    // rows to the file.
    EXPECT_EQ(qxsh_test::queries(*server).back(), "COPY  t TO STDOUT with csv");
    std::ifstream f(path);
    std::stringstream got;
    got << f.rdbuf();
    EXPECT_EQ(got.str(), "1\tx\n2\ty\n");

    /* pstdout is the terminal's output even with the query output elsewhere. */
    testing::internal::CaptureStdout();
    ASSERT_TRUE(copy("(select 1) to pstdout", &err)) << err;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\tx\n2\ty\n");
    EXPECT_EQ(qxsh_test::queries(*server).back(), "COPY  ( select 1 ) TO STDOUT ");
    // The text is the same as after the first copy, so neither the copy to a file nor the one to
    // pstdout added anything here.
    EXPECT_EQ(output(), "1\tx\n2\ty\n") << "nothing more went to the query output";
}

TEST_F(Copying, FilesThatCannotBeUsed)
{
    std::string err;
    // On Linux a directory can be opened for reading and fails only at the first read, so it takes
    // a check of its own to refuse it up front.
    EXPECT_FALSE(copy("t from '" + dir + "'", &err));
    EXPECT_EQ(err, dir + ": cannot copy from/to a directory\n");
    EXPECT_FALSE(copy("t from '" + dir + "/missing'", &err));
    EXPECT_EQ(err, dir + "/missing: No such file or directory\n");
    // Both files are refused before the COPY statement goes out, so the server does not enter copy
    // mode for a copy that has no data source.
    EXPECT_TRUE(qxsh_test::queries(*server).empty()) << "nothing was sent";
}

TEST_F(Copying, AFailedWriteIsReportedAndTheRowsStillDrained)
{
    // This device opens normally, but each write to it fails for lack of space.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    setvbuf(full, nullptr, _IONBF, 0); /* the first row's write fails, not only the flush */
    pset.query_output = full;
    std::string err;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SendQuery("COPY t TO STDOUT"));
    err = testing::internal::GetCapturedStderr();
    fclose(full);
    // The failing stream has just been closed, so the output is put back before the next query
    // runs.
    pset.query_output = out;
    EXPECT_EQ(err, "could not write COPY data: No space left on device\n") << "reported once";
    EXPECT_TRUE(SendQuery("select 1")) << "the connection left COPY mode";
}

TEST_F(Copying, InFromTheScriptUpToTheEndMarkerThenTheScriptGoesOn)
{
    std::string err;
    std::string script = "\\copy t from stdin\n1\n2\r\n\\.\nselect 1;\ncopy t from stdin;\n3\n\\.\r\n\\nosuch\n";
    loop(script, &err);
    EXPECT_EQ(err, "qxsh:s.sql:9: invalid command \\nosuch\n") << "line numbers count the data lines";
    auto got = copy_messages();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].body, "1\n");
    EXPECT_EQ(got[1].body, "2\r\n");
    EXPECT_EQ(got[2].type, 'c');
    EXPECT_EQ(got[3].body, "3\n");
    EXPECT_EQ(got[4].type, 'c');
    EXPECT_EQ(qxsh_test::queries(*server),
              (Strings{"COPY  t FROM STDIN ", "select 1;", "copy t from stdin;"}));
}

TEST_F(Copying, DataOfACopyTheServerEndedEarlyIsNotRunAsCommands)
{
    std::string err;
    std::string script = "copy refused from stdin;\n1\n2\n\\.\nselect 1;\n";
    loop(script, &err);
    EXPECT_NE(err.find("cannot copy to sequence \"refused\""), std::string::npos) << err;
    EXPECT_EQ(err.find("invalid command"), std::string::npos) << err;
    EXPECT_EQ(qxsh_test::queries(*server), (Strings{"copy refused from stdin;", "select 1;"}));
}

TEST_F(Copying, InFromAFileLongLinesInPiecesAndALastLineWithoutNewline)
{
    // This length fills one read of the client exactly, so the next piece is "\.\n" by itself. It
    // looks like an end marker but does not stand at the start of a line, so it has to be sent on
    // as data.
    std::string longline(8191, 'x');
    std::string path = write_file("in.txt", longline + "\\.\n" + "\\.x\nlast");
    std::string err;
    ASSERT_TRUE(copy("t from '" + path + "'", &err)) << err;
    auto got = copy_messages();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].body, longline);
    EXPECT_EQ(got[1].body, "\\.\n") << "an end marker inside a long line is data";
    EXPECT_EQ(got[2].body, "\\.x\n");
    // The missing newline is not added: the last line is sent just as the file has it.
    EXPECT_EQ(got[3].body, "last");
    EXPECT_EQ(got[4].type, 'c');
}

TEST_F(Copying, BinaryDataIsSentAsItIs)
{
    // The length is given because the data starts with a NUL, which would otherwise make an empty
    // string. The bytes also hold a backslash, a dot and a newline, and the single message
    // expected below shows that binary data is neither split at lines nor searched for a marker.
    std::string data("\x00\x01\\.\n\xff", 6);
    std::string path = write_file("in.bin", data);
    std::string err;
    ASSERT_TRUE(copy("binary t from '" + path + "'", &err)) << err;
    EXPECT_EQ(qxsh_test::queries(*server).back(), "COPY binary t FROM STDIN ");
    auto got = copy_messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, data);
    EXPECT_EQ(got[1].type, 'c');
}

TEST_F(Copying, AServerErrorDuringTheCopyIsShown)
{
    std::string path = write_file("bad.txt", "1\nbad\n2\n3\n");
    std::string err;
    EXPECT_FALSE(copy("t from '" + path + "'", &err));
    EXPECT_NE(err.find("invalid input syntax for integer: \"bad\""), std::string::npos) << err;
    // A further query works only if the error and the ready message of the failed copy have been
    // consumed.
    EXPECT_TRUE(SendQuery("select 1"));
}

namespace {
void on_sigint(int s) { handle_sigint(s); }
// Does nothing by design: its delivery is enough to break a blocking system call.
void on_other_signal(int) {}
} // namespace

TEST_F(Copying, AnInterruptWhileWaitingForDataCancelsTheCopy)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *in = fdopen(fds[0], "r");
    struct sigaction sa = {}, old = {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART a blocked read is resumed after the handler returns, so the client cannot
    // count on a failed read to notice the interrupt.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &old);
    struct sigaction other = {}, old_other = {};
    other.sa_handler = on_other_signal;
    sigemptyset(&other.sa_mask);
    // No SA_RESTART here, so this signal makes a waiting call return with EINTR. The client has to
    // go back to waiting after it.
    sigaction(SIGUSR1, &other, &old_other);
    ASSERT_EQ(write(fds[1], "1\n", 2), 2);
    // Taken before the thread starts, because inside the lambda it would name the interrupter.
    // Aiming at this thread matters: a signal sent to the whole process could be handled by
    // another thread.
    pthread_t self = pthread_self();
    std::thread interrupter([&] {
        /* The first row is sent before the interrupt comes. */
        for (int i = 0; i < 1000 && copy_messages().empty(); i++)
            usleep(2000);
        usleep(20000);
        /* Another signal in the wait does not end it: the interrupt after it is still seen. */
        pthread_kill(self, SIGUSR1);
        usleep(20000);
        pthread_kill(self, SIGINT);
        /* Should the interrupt be missed, a row and the end of input finish the copy (and the test fails). */
        usleep(500000);
        (void) !write(fds[1], "2\n", 2);
        // Closing the write end is the end of input. The read end stays open until after join(),
        // so the write above still has a reader when the copy has already ended.
        close(fds[1]);
    });
    pset.input_stream = in;
    testing::internal::CaptureStderr();
    bool ok = SendQuery("copy t from stdin");
    std::string err = testing::internal::GetCapturedStderr();
    // The thread has to be finished before the old handlers return, since a late SIGINT or SIGUSR1
    // under its default action would end the test process.
    interrupter.join();
    sigaction(SIGINT, &old, nullptr);
    sigaction(SIGUSR1, &old_other, nullptr);
    pset.input_stream = nullptr;
    fclose(in);
    EXPECT_FALSE(ok);
    auto got = copy_messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, "1\n");
    EXPECT_EQ(got[1].type, 'f');
    // The reason is sent as a C string, so the body holds its terminating NUL as well.
    EXPECT_EQ(got[1].body, std::string("canceled by user") + '\0');
    EXPECT_NE(err.find("COPY from stdin failed: canceled by user"), std::string::npos) << err;
}
