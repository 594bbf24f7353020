// Editing the query buffer and function definitions (\e, \ef) with a
// stand-in editor, showing definitions (\sf, \sf+), and the line-number
// suffix of function descriptions.
#include "corvex_fe.h"

#include "qxsh/command.h"
#include "qxsh/scripts.h"
#include "qxsh/settings.h"
#include "session_server.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

using Outcome = qxsh_test::SlashOutcome;

// A file that cannot be opened yields an empty string, so it looks the same as an empty file to
// the caller.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The server sends this text and the tests compare against it byte for byte. Its "AS " line is the
// fourth, which fixes the line numbers expected from \ef and \sf+.
const char *kDefinition = "CREATE OR REPLACE FUNCTION public.f(integer)\n"
                          " RETURNS integer\n"
                          " LANGUAGE sql\n"
                          "AS $function$select $1$function$\n";

// Each test runs a slash command against a scripted server. The editor script leaves its arguments
// in "args" and the text it was handed in "given", and the test reads both back afterwards.
class Edit : public ::testing::Test {
  protected:
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        state = qxsh_scan_create();
        query = createZQExpBuffer();
        // The script replaces the file only if "new" exists, so a test that never calls
        // editor_writes gets an edit without changes. The later modification time tells a
        // rewritten file from an untouched one even when both were written within the same second.
        editor = dir / "editor.sh";
        /* Records its arguments and what it was given; writes new text (unless told not to) a few seconds ahead. */
        std::ofstream(editor) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do echo \"[$a]\"; done > " + dir / "args" + "\n"
                                 "for last in \"$@\"; do :; done\n"
                                 "cp \"$last\" " + dir / "given" + "\n"
                                 "if [ -f " + dir / "new" + " ]; then cp " + dir / "new" + " \"$last\";\n"
                                 "  touch -d \"@$(( $(date +%s) + 5 ))\" \"$last\"; fi\n";
        chmod(editor.c_str(), 0700);
        setenv("QXSH_EDITOR", editor.c_str(), 1);
        setenv("TMPDIR", dir.path().c_str(), 1);
        fake::Server::Options o;
        // Queries are matched by their exact text, and the oid 4242 from the first answer has to
        // reappear in the second query. Anything else gets the "does not exist" error.
        o.on_query = [](const std::string &q, fake::Server &) -> std::string {
            /* the description keeps the blank before a line number, as the server's input accepts */
            if (q == "SELECT 'f'::qx_catalog.regproc::qx_catalog.oid" ||
                q == "SELECT 'f '::qx_catalog.regproc::qx_catalog.oid")
                return fake::row_description({{"oid", 26}}) + fake::data_row({"4242"}) +
                       fake::command_complete("SELECT 1") + fake::ready('I');
            if (q == "SELECT qx_catalog.qx_get_functiondef(4242)")
                return fake::row_description({{"def", 25}}) + fake::data_row({kDefinition}) +
                       fake::command_complete("SELECT 1") + fake::ready('I');
            return fake::error_response("ERROR", "42883", "function \"nosuch\" does not exist") + fake::ready('I');
        };
        server = std::make_unique<fake::Server>(o);
        pset.connection = ZQconnectdb(server->conninfo().c_str());
        SyncVariables();
    }
    // The environment and pset outlive the fixture, so both are put back here. The connection is
    // finished while the server member still exists.
    void TearDown() override
    {
        unsetenv("QXSH_EDITOR");
        unsetenv("TMPDIR");
        qxsh_scan_destroy(state);
        destroyZQExpBuffer(query);
        ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
    Outcome slash(const std::string &line) { return qxsh_test::run_slash(state, line, query); }
    // The text stays in place, so each later editor run in the same test writes it again.
    void editor_writes(const std::string &text) { std::ofstream(dir / "new") << text; }

    ScratchDir dir;
    std::string editor;
    std::unique_ptr<fake::Server> server;
    QxshScanState *state = nullptr;
    ZQExpBuffer query = nullptr;
};

TEST_F(Edit, QueryBufferGoesThroughATemporaryFile)
{
    appendZQExpBufferStr(query, "select 1");
    editor_writes("select 2;\n");
    // A lone number is taken as a line, not a file name: the editor gets +12 and the temporary
    // file's path.
    Outcome r = slash("e 12");
    EXPECT_EQ(r.status, QXSH_CMD_NEWEDIT) << r.err;
    EXPECT_STREQ(query->data, "select 2;\n");
    EXPECT_EQ(read_file(dir / "given"), "select 1\n") << "a newline is added before editing";
    std::string tmp = dir / ("qxsh.edit." + std::to_string(getpid()) + ".sql");
    EXPECT_EQ(read_file(dir / "args"), "[+12]\n[" + tmp + "]\n");
    EXPECT_NE(access(tmp.c_str(), F_OK), 0) << "the temporary file is removed";

    EXPECT_EQ(slash("e 0").err, "invalid line number: 0\n");
    // The script overwrites "args" on each run, so this sees the latest call only: without a
    // number there is no + argument.
    Outcome none = slash("e");
    EXPECT_EQ(none.status, QXSH_CMD_NEWEDIT);
    EXPECT_EQ(read_file(dir / "args"), "[" + tmp + "]\n");
}

TEST_F(Edit, FileNamesReachTheEditorUnchanged)
{
    // The name holds a quote, blanks and a command substitution. Splitting would show up as extra
    // bracketed lines in "args", and expansion would lose the $(touch x).
    std::string odd = dir / "it's $(touch x) a.sql";
    std::ofstream(odd) << "select 3;\n";
    Outcome r = slash("e '" + std::string(dir / "it\\'s $(touch x) a.sql") + "' 4");
    EXPECT_EQ(r.status, QXSH_CMD_NEWEDIT) << r.err;
    EXPECT_EQ(read_file(dir / "args"), "[+4]\n[" + odd + "]\n");
    EXPECT_EQ(read_file(dir / "given"), "select 3;\n");
    EXPECT_STREQ(query->data, "") << "an unchanged file leaves the buffer as it was";
}

TEST_F(Edit, FunctionDefinitionsAreEditedAndShown)
{
    // Without a name the editor is given an empty CREATE FUNCTION template. Nothing has been
    // written to "new" yet, so the template comes back untouched and is not loaded as a query.
    Outcome blank = slash("ef");
    EXPECT_EQ(blank.status, QXSH_CMD_SKIP_LINE) << blank.err;
    EXPECT_EQ(blank.out, "No changes\n");
    EXPECT_EQ(read_file(dir / "given").rfind("CREATE FUNCTION ( )\n RETURNS \n LANGUAGE \n", 0), 0U);

    editor_writes("select 4;\n");
    Outcome f = slash("ef f 2");
    EXPECT_EQ(f.status, QXSH_CMD_NEWEDIT) << f.err;
    EXPECT_EQ(read_file(dir / "given"), kDefinition);
    EXPECT_EQ(read_file(dir / "args").substr(0, 5), "[+5]\n") << "line 2 counted from the \"AS \" line";

    Outcome missing = slash("ef nosuch");
    EXPECT_EQ(missing.status, QXSH_CMD_ERROR);
    EXPECT_EQ(missing.err, "ERROR:  function \"nosuch\" does not exist\n");

    // Numbering starts at 1 on the "AS " line; the header lines before it get eight blanks
    // instead.
    Outcome sf = slash("sf+ f");
    EXPECT_EQ(sf.status, QXSH_CMD_SKIP_LINE) << sf.err;
    EXPECT_EQ(sf.out, "        CREATE OR REPLACE FUNCTION public.f(integer)\n"
                      "         RETURNS integer\n"
                      "         LANGUAGE sql\n"
                      "1       AS $function$select $1$function$\n");
    EXPECT_EQ(slash("sf f").out, kDefinition);
    EXPECT_EQ(slash("sf").err, "function name is required\n");
}

TEST(FunctionDescription, TrailingLineNumber)
{
    // lineno is -1 when there is no line number and 0 when the number is invalid; in both cases
    // the text stays whole. The digits of "f5" belong to the name, and "12" has nothing before it
    // to be a name, while the parenthesis in "f(int)7" is enough to set the number apart.
    struct Case {
        const char *in;
        int lineno;
        const char *left;
    } cases[] = {
        {"f 5", 5, "f "}, {"f(int) 12 ", 12, "f(int) "}, {"f(int)7", 7, "f(int)"}, {"f5", -1, "f5"},
        {"12", -1, "12"}, {"f 0", 0, "f 0"},         {"", -1, ""},
    };
    for (const Case &c : cases) {
        // The function cuts the number off in place, so it needs a writable copy. The string keeps
        // its old size, which is why the result is compared as a C string.
        std::string text = c.in;
        testing::internal::CaptureStderr();
        int lineno = strip_lineno_from_funcdesc(text.data());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineno, c.lineno) << c.in;
        EXPECT_STREQ(text.c_str(), c.left) << c.in;
        if (c.lineno == 0) {
            EXPECT_EQ(err, "invalid line number: 0\n");
        }
    }
}

} // namespace
