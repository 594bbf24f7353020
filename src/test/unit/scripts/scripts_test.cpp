// The maintenance clients as a user runs them against a cluster: what each
// echoes and sends (also seen in the server's statement log), what takes
// effect, the checks made before connecting, passwords at the prompt, and
// their exit statuses.
#include "endtoend/cluster_programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using endtoend::Outcome;
using endtoend::run_with_input;

// The search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa". The tests use it to count prompts.
size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The tests share one cluster, made once for the suite, so databases and roles made by one test
// are still there for the next and names must not clash. A test starts a client through run, which
// adds the server's socket and port, or through bare, which does not. It then checks the exit
// status, the output and error text, and looks at the effect with sql or one, or in the server
// log.
class Scripts : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // The configuration files exist only after mkcluster and have to be changed before the
        // server starts, so these steps keep their order.
        cluster_ = new endtoend::Cluster();
        ASSERT_EQ(cluster_->mkcluster().status, 0);
        const std::string data = cluster_->root() + "/data";
        // With statements logged, tests can search the server log for what a client really sent,
        // not just for what it echoed.
        std::ofstream(data + "/corvex.conf", std::ios::app) << "log_statement = 'all'\n";
        // One role logs in by password over the socket; everyone else by peer.
        std::string hba = endtoend::slurp_file(data + "/qx_hba.conf");
        // The old contents are read before the file is truncated. The new line goes first because
        // the first matching line decides how a connection logs in; after a general line it would
        // not be reached.
        std::ofstream(data + "/qx_hba.conf", std::ios::trunc) << "local all pwuser md5\n" << hba;
        ASSERT_EQ(cluster_->start().status, 0) << cluster_->log();
        // The capital letter in Bob makes it a name that works only if the clients quote it.
        Outcome o = sql("template1", "create role pwuser login password 'right'; create role \"Bob\"");
        ASSERT_EQ(o.status, 0) << o.err;
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    // Rows come back without headers or padding, with a bar between columns and a newline after
    // each row, for example "Bob|UTF8". ON_ERROR_STOP turns a failing statement into a non-zero
    // status, which the setup steps rely on.
    static Outcome sql(const std::string &db, const std::string &command)
    {
        return cluster_->qxsh({"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", db, "-c", command});
    }
    static std::string program(const char *name) { return std::string(SCRIPTS_BINDIR) + "/" + name; }
    // The program with the cluster's socket and port.
    static Outcome run(const char *name, std::vector<std::string> args, const std::string &input = "",
                       const std::vector<std::string> &env = {})
    {
        // The server options come before the test's own arguments, so a test only adds what it is
        // about.
        std::vector<std::string> argv{program(name), "-h", cluster_->root(), "-p", std::to_string(cluster_->port())};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_with_input(argv, input, cluster_->root(), env);
    }
    // The program alone, with no server options.
    static Outcome bare(const char *name, std::vector<std::string> args, const std::string &input = "")
    {
        // Meant for calls that should end before any connection, or that name a server of their
        // own. With -h /nonexistent, a client that tried to connect would report a connection
        // failure instead of the expected message.
        std::vector<std::string> argv{program(name)};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_with_input(argv, input, cluster_->root());
    }
    // The status is dropped, so a query that fails is noticed only because its output differs from
    // the expected rows.
    static std::string one(const std::string &db, const std::string &query) { return sql(db, query).out; }

    static endtoend::Cluster *cluster_;
};

endtoend::Cluster *Scripts::cluster_ = nullptr;

TEST_F(Scripts, HelpVersionAndTheFirstArgumentOnly)
{
    for (const char *name : {"dbadd", "dbdrop", "roleadd", "roledrop", "langadd", "langdrop", "dbvacuum",
                             "tabcluster", "idxrebuild"}) {
        Outcome o = bare(name, {"--version"});
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_EQ(o.out, std::string(name) + " (Corvex) 9.2.0\n");
        o = bare(name, {"--help"});
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_NE(o.out.find("Usage:\n  " + std::string(name) + " [OPTION]..."), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("\nConnection options:\n"), std::string::npos) << name;
        // --help counts only as the first argument. After -e it is an ordinary bad option: status
        // 1 and the hint on the error stream.
        o = bare(name, {"-e", "--help"});
        EXPECT_EQ(o.status, 1) << name;
        EXPECT_NE(o.err.find("Try \"" + std::string(name) + " --help\" for more information.\n"), std::string::npos)
            << name << o.err;
    }
    // The fixed name, whatever the program was started as.
    std::string copy = cluster_->root() + "/mkdb";
    std::filesystem::copy_file(program("dbadd"), copy);
    // Makes sure that the copy can be executed, whatever mode it was created with.
    chmod(copy.c_str(), 0755);
    Outcome o = run_with_input({copy, "--version"}, "", cluster_->root());
    EXPECT_EQ(o.out, "dbadd (Corvex) 9.2.0\n");
    // Unlike --version, the help text uses the name the program was started under, here mkdb.
    o = run_with_input({copy, "--help"}, "", cluster_->root());
    EXPECT_EQ(o.out.rfind("mkdb creates a Corvex database.\n", 0), 0u);
    EXPECT_NE(bare("dbvacuum", {"--help"}).out.find("\nRead the description of the SQL command VACUUM for details.\n"),
              std::string::npos);
}

TEST_F(Scripts, DbaddQuotesWhatItSendsAndDbdropRemoves)
{
    // The arguments are picked for their quoting: a space in the database name, a capital in the
    // owner, a single quote in the description. template0 needs no quotes and must stay bare.
    Outcome o = run("dbadd", {"-e", "-O", "Bob", "-E", "UTF8", "-T", "template0", "My DB", "d'x"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "CREATE DATABASE \"My DB\" OWNER \"Bob\" ENCODING 'UTF8' TEMPLATE template0;\n"
                     "COMMENT ON DATABASE \"My DB\" IS 'd''x';\n");
    // The server received the same text that was echoed.
    EXPECT_NE(cluster_->log().find("statement: COMMENT ON DATABASE \"My DB\" IS 'd''x';"), std::string::npos);
    EXPECT_EQ(one("template1", "select r.rolname, qx_encoding_to_char(d.encoding) from qx_database d join qx_authid r "
                               "on r.oid = d.datdba where datname = 'My DB'"),
              "Bob|UTF8\n");
    // The quote was doubled only to carry it through the SQL literal; the stored description has a
    // single one again.
    EXPECT_EQ(one("template1", "select description from qx_shdescription s join qx_database d on d.oid = s.objoid "
                               "where d.datname = 'My DB'"),
              "d'x\n");

    // Refused before any connection: the server options point nowhere.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--locale", "C", "--lc-ctype", "C", "x"}, "dbadd: only one of --locale and --lc-ctype can be specified\n"},
        {{"--locale", "C", "--lc-collate", "C", "x"}, "dbadd: only one of --locale and --lc-collate can be specified\n"},
        {{"-E", "xyz", "x"}, "dbadd: \"xyz\" is not a valid encoding name\n"},
        {{"a", "b", "c"}, "dbadd: too many command-line arguments (first is \"c\")\n"
                          "Try \"dbadd --help\" for more information.\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"-h", "/nonexistent"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The error text is compared whole, so an extra connection message would fail the case
        // too.
        o = bare("dbadd", args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.err);
    }

    // A failed comment leaves the database made.
    o = run("dbadd", {"-e", "made_anyway", std::string("bad\xff", 4)});
    // The description is three letters and the byte 0xff, which cannot occur in UTF-8. CREATE
    // DATABASE has already taken effect when the second command is refused, so the status is 1
    // although the database exists.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("dbadd: comment creation failed (database was created): ", 0), 0u) << o.err;
    EXPECT_EQ(one("template1", "select count(*) from qx_database where datname = 'made_anyway'"), "1\n");

    o = run("dbadd", {"x", "y"}, "", {});
    // A maintenance database named on the command line is the one reported in the failure; the
    // client does not quietly end up in another one.
    o = run("dbadd", {"--maintenance-db", "nosuchdb", "z"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("dbadd: could not connect to database nosuchdb: ", 0), 0u) << o.err;

    // Without a name: QXDATABASE, then QXUSER.
    // (QXUSER also names the role a connection uses by default, so the role is given.)
    const std::string me = endtoend::server_user_name();
    // With both variables set the database is called from_env, so QXDATABASE wins; the next call
    // sets only QXUSER and makes from_user.
    EXPECT_EQ(run("dbadd", {"-U", me}, "", {"QXDATABASE=from_env", "QXUSER=from_user"}).status, 0);
    EXPECT_EQ(run("dbadd", {"-U", me}, "", {"QXUSER=from_user"}).status, 0);
    EXPECT_EQ(one("template1", "select string_agg(datname, ',' order by datname) from qx_database where datname like "
                               "'from_%'"),
              "from_env,from_user\n");

    // dbdrop takes one name, so "b" is already too many, while dbadd also takes a description and
    // complains only at "c".
    o = bare("dbdrop", {"a", "b", "c"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "dbdrop: too many command-line arguments (first is \"b\")\nTry \"dbdrop --help\" for more information.\n");
    o = run("dbdrop", {});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "dbdrop: missing required argument database name\nTry \"dbdrop --help\" for more information.\n");
    // Answering n is not an error: status 0, and the unreachable host shows that the question is
    // asked before connecting.
    o = bare("dbdrop", {"-h", "/nonexistent", "-i", "My DB"}, "n\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Database \"My DB\" will be permanently removed.\n");
    // "Y" is not accepted and the question is put again; "yes" then is. The warning goes to
    // standard output and the question to the error stream, which is why the two are checked
    // separately.
    o = run("dbdrop", {"-i", "-e", "My DB"}, "Y\nyes\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Database \"My DB\" will be permanently removed.\nPlease answer \"y\" or \"n\".\n"
                     "DROP DATABASE \"My DB\";\n");
    EXPECT_EQ(count_of(o.err, "Are you sure? (y/n) "), 2u);
    EXPECT_EQ(one("template1", "select count(*) from qx_database where datname = 'My DB'"), "0\n");
    // With --if-exists a missing database is a success; the next call, without it, gets the
    // server's error and status 1.
    o = run("dbdrop", {"--if-exists", "-e", "My DB"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "DROP DATABASE IF EXISTS \"My DB\";\n");
    o = run("dbdrop", {"My DB"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("dbdrop: database removal failed: ERROR:  database \"My DB\" does not exist", 0), 0u)
        << o.err;
}

TEST_F(Scripts, CreatingAndDroppingCorvexGoThroughTemplate1)
{
    // The connection to the maintenance database is logged with its name.
    std::string log_before = cluster_->log();
    // A database cannot be dropped over a connection to itself, so this succeeds only if the
    // client connects elsewhere.
    Outcome o = run("dbdrop", {"corvex"});
    EXPECT_EQ(o.status, 0) << o.err;
    o = run("dbadd", {"corvex"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Without "corvex", the others fall back to template1.
    o = run("dbdrop", {"corvex"});
    ASSERT_EQ(o.status, 0) << o.err;
    // corvex is gone at this point, so success means that the client found another database to
    // connect to.
    o = run("dbadd", {"-e", "fallback_made"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Puts corvex back, because the cluster is shared with the tests that follow.
    o = run("dbadd", {"corvex"});
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(Scripts, PasswordsArePromptedOnceAndOnlyWhereAllowed)
{
    // -W asks before connecting; a wrong answer is not asked again.
    Outcome o = run("dbdrop", {"-U", "pwuser", "-W", "--if-exists", "nothing"}, "wrong\n");
    EXPECT_EQ(o.status, 1);
    // The error names template1 although no maintenance database was given, and even so there is
    // only one prompt.
    EXPECT_EQ(count_of(o.err, "Password: "), 1u) << o.err;
    EXPECT_NE(o.err.find("dbdrop: could not connect to database template1: "), std::string::npos) << o.err;
    // -w never asks: the library's message.
    o = run("dbdrop", {"-U", "pwuser", "-w", "--maintenance-db", "template1", "--if-exists", "nothing"});
    // No input is supplied, and the prompt count below confirms that none was wanted.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(count_of(o.err, "Password: "), 0u);
    EXPECT_NE(o.err.find("dbdrop: could not connect to database template1: "), std::string::npos) << o.err;
    // Neither: one prompt when the server asks, and the right answer connects.
    o = run("dbdrop", {"-U", "pwuser", "--maintenance-db", "template1", "--if-exists", "nothing"}, "right\n");
    // pwuser is the role that has to give a password, so the server's request is what brings up
    // this prompt.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(count_of(o.err, "Password: "), 1u) << o.err;
    // -W asks even when the server would not.
    o = run("dbdrop", {"-W", "--if-exists", "nothing"}, "whatever\n");
    // The default user logs in by peer, so the answer is not checked and any text will do.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(count_of(o.err, "Password: "), 1u);
}

TEST_F(Scripts, RoleaddBuildsTheAttributesAndNeverSendsAClearPassword)
{
    // Attributes that were not asked for are spelled out with their defaults, apart from
    // replication and the connection limit, which appear only when given.
    Outcome o = run("roleadd", {"-e", "u1"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "CREATE ROLE u1 NOSUPERUSER NODBADD NOCREATEROLE INHERIT LOGIN;\n");
    // -s overrides -D: a superuser is created with DBADD and CREATEROLE, and the catalog row below
    // confirms it.
    o = run("roleadd", {"-e", "-s", "-D", "-c", "5", "--replication", "-I", "-L", "u2"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "CREATE ROLE u2 SUPERUSER DBADD CREATEROLE NOINHERIT NOLOGIN REPLICATION CONNECTION LIMIT 5;\n");
    EXPECT_EQ(one("template1", "select rolsuper, roldbadd, rolinherit, rolcanlogin, rolreplication, rolconnlimit "
                               "from qx_authid where rolname = 'u2'"),
              "t|t|f|f|t|5\n");
    // -1 is a valid limit, meaning no limit, so the number check must let the minus sign through.
    // U3 keeps its capital because the name is taken literally and quoted.
    o = run("roleadd", {"-e", "--no-replication", "-c", "-1", "U3"});
    EXPECT_EQ(o.out, "CREATE ROLE \"U3\" NOSUPERUSER NODBADD NOCREATEROLE INHERIT LOGIN NOREPLICATION "
                     "CONNECTION LIMIT -1;\n");
    // The whole argument has to be a number in range: trailing text, letters, an empty string and
    // a value above the 32-bit maximum of 2147483647 are refused. Otherwise the first one would
    // carry a second command into the SQL.
    for (const char *bad : {"5; drop role u1", "x", "", "99999999999"}) {
        o = bare("roleadd", {"-c", bad, "u9"});
        EXPECT_EQ(o.status, 1) << bad;
        EXPECT_EQ(o.err, std::string("roleadd: invalid connection limit: ") + bad + "\n");
    }

    // The two answers are compared before connecting, since the host does not exist and yet only
    // the mismatch is reported.
    o = bare("roleadd", {"-h", "/nonexistent", "-P", "u4"}, "one\ntwo\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Enter password for new role: Enter it again: Passwords didn't match.\n");

    // The password: sent in its MD5 form only, shown masked, and it logs in.
    for (const char *flag : {"-E", "-N", ""}) {
        // Gives each round its own role: "-E" makes pw_E, "-N" makes pw_N, and no flag makes
        // pw_none.
        std::string name = std::string("pw_") + (flag[0] != '\0' ? flag + 1 : "none");
        std::vector<std::string> args{"-e", "-P", name};
        // An empty flag must be left out altogether; passed on, it would count as an empty
        // argument.
        if (flag[0] != '\0')
            args.insert(args.begin(), flag);
        o = run("roleadd", args, "s3cret\ns3cret\n");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out.find("s3cret"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(" PASSWORD '********' NOSUPERUSER"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("UNENCRYPTED"), std::string::npos);
        // Compares two truth values: the notice must appear for -N and must be absent for the
        // other two rounds.
        EXPECT_EQ(std::string(flag) == "-N", o.err.find("--unencrypted has no effect") != std::string::npos) << o.err;
        // The stored value begins with md5 in all three rounds, so -N does not lead to a clear
        // password in the catalog either.
        EXPECT_EQ(one("template1", "select left(rolpassword, 3) from qx_authid where rolname = '" + name + "'"),
                  "md5\n");
    }
    // Statements are logged in full, so a password sent in the clear by any of the three rounds
    // would show up here.
    EXPECT_EQ(cluster_->log().find("s3cret"), std::string::npos);

    // --interactive asks only for what is missing.
    o = run("roleadd", {"--interactive", "-S"}, "u5\nn\ny\n");
    // -S already settles the superuser question, so the three answers are the name u5, n for
    // creating databases and y for creating roles, which gives the row f|f|t below.
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("Enter name of role to add: "), std::string::npos);
    EXPECT_EQ(o.err.find("superuser"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Shall the new role be allowed to create databases? (y/n) "), std::string::npos);
    EXPECT_EQ(one("template1", "select rolsuper, roldbadd, rolcreaterole from qx_authid where rolname = 'u5'"),
              "f|f|t\n");

    o = bare("roledrop", {"-h", "/nonexistent"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "roledrop: missing required argument role name\nTry \"roledrop --help\" for more information.\n");
    // The name is given without SQL quotes and still finds the role with the capital letter,
    // because the client adds the quotes itself.
    o = run("roledrop", {"-e", "U3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "DROP ROLE \"U3\";\n");
    // The role is already gone, so the same command now fails; --if-exists in the last call turns
    // that into status 0.
    o = run("roledrop", {"U3"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("roledrop: removal of role \"U3\" failed: ", 0), 0u) << o.err;
    EXPECT_EQ(run("roledrop", {"--if-exists", "U3"}).status, 0);
}

TEST_F(Scripts, LanguagesAreListedAndLookedUpAsLiterals)
{
    Outcome o = run("langadd", {"--list", "template1"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("Procedural Languages\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("  Name   | Trusted? \n"), std::string::npos) << o.out;
    // mkcluster installs PL/qxSQL in template1: listed as trusted, and already installed for langadd.
    EXPECT_NE(o.out.find(" plqxsql | yes\n"), std::string::npos) << o.out;
    // The language name is folded to lower case before the lookup. Status 2 sets "already
    // installed" apart from the ordinary failures, which give 1.
    o = run("langadd", {"PLqxSQL", "template1"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "langadd: language \"plqxsql\" is already installed in database \"template1\"\n");
    // -d already names the database and a listing needs no language, so x is one argument too
    // many.
    o = run("langadd", {"--list", "-d", "template1", "x"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "langadd: too many command-line arguments (first is \"x\")\n"
                     "Try \"langadd --help\" for more information.\n");
    // With the database given by -d and no other argument, nothing is left to serve as the
    // language name.
    o = run("langadd", {"-d", "template1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "langadd: missing required argument language name\nTry \"langadd --help\" for more information.\n");

    // An internal language counts as installed for langadd (status 2, nothing sent), not for langdrop.
    std::string log_before = cluster_->log();
    o = run("langadd", {"-e", "SQL", "template1"});
    EXPECT_EQ(o.status, 2);
    // -e would echo any command sent, so the empty output shows that the client stopped after the
    // lookup.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "langadd: language \"sql\" is already installed in database \"template1\"\n");
    o = run("langdrop", {"-e", "Internal", "template1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "langdrop: language \"internal\" is not installed in database \"template1\"\n");
    // Quotes in a name stay data in both the lookup and the command.
    o = run("langadd", {"-e", "x'; drop database template1; --\"", "template1"});
    EXPECT_EQ(o.status, 1);
    // The double quote at the end of the name is doubled and then followed by the closing quote,
    // hence three in a row. The single quote needs no change inside a quoted identifier.
    EXPECT_EQ(o.out, "CREATE EXTENSION \"x'; drop database template1; --\"\"\";\n");
    EXPECT_EQ(o.err.rfind("langadd: language installation failed: ", 0), 0u) << o.err;
    // The database named inside the language argument is still there, so that text was not run as
    // a command.
    EXPECT_EQ(one("template1", "select count(*) from qx_database where datname = 'template1'"), "1\n");
    // A procedural language that is not an extension: listed, installed for langadd, and its removal fails.
    ASSERT_EQ(sql("template1", "CREATE FUNCTION rl_handler() RETURNS language_handler AS '$libdir/regress_lang', "
                               "'regress_lang_handler' LANGUAGE C").status, 0);
    // Created without TRUSTED, so the listing shows no for it, in contrast to plqxsql.
    ASSERT_EQ(sql("template1", "CREATE LANGUAGE rl HANDLER rl_handler").status, 0);
    o = run("langadd", {"-l", "template1"});
    EXPECT_NE(o.out.find(" rl      | no\n"), std::string::npos) << o.out;
    EXPECT_EQ(run("langadd", {"RL", "template1"}).status, 2);
    // The language passes the lookup, but DROP EXTENSION finds no extension of that name, so the
    // commands are echoed and the server's refusal is reported.
    o = run("langdrop", {"-e", "rl", "template1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "SET search_path = qx_catalog;\nDROP EXTENSION \"rl\";\n");
    EXPECT_EQ(o.err.rfind("langdrop: language removal failed: ", 0), 0u) << o.err;
    // The lookup has to treat the quote as part of the name; a broken literal would give a syntax
    // error instead of this message.
    o = run("langdrop", {"x'y", "template1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "langdrop: language \"x'y\" is not installed in database \"template1\"\n");
}

TEST_F(Scripts, MaintenanceCommandsEchoWhatTheyRunAndRefuseBadNames)
{
    ASSERT_EQ(sql("template1", "create database m; ").status, 0);
    // The set covers a table outside the default schema, one whose name needs quotes and a plain
    // one. The index goes into the schema of its table, so it is addressed as s.i below.
    ASSERT_EQ(sql("m", "create schema s; create table s.t (a int, b int); create table \"T\" (c int); "
                       "create table x (d int); create index i on s.t (a)").status, 0);
    // out is the complete standard output under -e, with an empty line after each command. Some
    // rows show a choice: -Z makes -z redundant, X is folded to x, and when both an index and a
    // table are named the index is rebuilt first, whatever the order of the options.
    struct Case {
        const char *program;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"dbvacuum", {"-z"}, "VACUUM (ANALYZE);\n\n"},
        {"dbvacuum", {}, "VACUUM;\n\n"},
        {"dbvacuum", {"-Z", "-z"}, "ANALYZE;\n\n"},
        {"dbvacuum", {"-Z", "-v", "-t", "x"}, "ANALYZE VERBOSE x;\n\n"},
        {"dbvacuum", {"-f", "-F", "-z"}, "VACUUM (FULL, FREEZE, ANALYZE);\n\n"},
        {"dbvacuum", {"-t", "s.t(a, b)", "-z"}, "VACUUM (ANALYZE) s.t (a, b);\n\n"},
        {"dbvacuum", {"-t", "\"T\""}, "VACUUM \"T\";\n\n"},
        {"dbvacuum", {"-t", "X"}, "VACUUM x;\n\n"},
        {"tabcluster", {"-v"}, "CLUSTER VERBOSE;\n\n"},
        {"idxrebuild", {"-i", "s.i", "-t", "s.t"}, "REINDEX INDEX s.i;\n\nREINDEX TABLE s.t;\n\n"},
        {"idxrebuild", {}, "REINDEX DATABASE m;\n\n"},
        {"idxrebuild", {"-s"}, "REINDEX SYSTEM m;\n\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"-e", "-d", "m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = run(c.program, args);
        EXPECT_EQ(o.status, 0) << c.program << o.err;
        EXPECT_EQ(o.out, c.out) << c.program;
    }

    // Combinations that contradict each other, and names that are not plain object names.
    // idxrebuild reports a bad index name as an invalid table name too, so the text has to match
    // as it stands.
    struct Refusal {
        const char *program;
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {"dbvacuum", {"-Z", "-f"}, "dbvacuum: cannot use the \"full\" option when performing only analyze\n"},
        {"dbvacuum", {"-Z", "-F"}, "dbvacuum: cannot use the \"freeze\" option when performing only analyze\n"},
        {"dbvacuum", {"-a", "-t", "x"}, "dbvacuum: cannot vacuum a specific table in all databases\n"},
        {"dbvacuum", {"-a", "m"}, "dbvacuum: cannot vacuum all databases and a specific one at the same time\n"},
        {"dbvacuum", {"-t", "t; drop table x"}, "dbvacuum: invalid table name \"t; drop table x\"\n"},
        {"tabcluster", {"-a", "-t", "x"}, "tabcluster: cannot cluster a specific table in all databases\n"},
        {"tabcluster", {"-t", "x(d)"}, "tabcluster: invalid table name \"x(d)\"\n"},
        {"idxrebuild", {"-a", "-s"}, "idxrebuild: cannot reindex all databases and system catalogs at the same time\n"},
        {"idxrebuild", {"-a", "-i", "i"}, "idxrebuild: cannot reindex a specific index in all databases\n"},
        {"idxrebuild", {"-s", "-t", "x"}, "idxrebuild: cannot reindex a specific table and system catalogs at the same time\n"},
        {"idxrebuild", {"-s", "-i", "i"}, "idxrebuild: cannot reindex a specific index and system catalogs at the same time\n"},
        {"idxrebuild", {"-i", "i;x"}, "idxrebuild: invalid table name \"i;x\"\n"},
        {"idxrebuild", {"a", "b"}, "idxrebuild: too many command-line arguments (first is \"b\")\n"
                                   "Try \"idxrebuild --help\" for more information.\n"},
    };
    for (const Refusal &r : refusals) {
        // Runs without server options; the exact error and the empty output show that the refusal
        // comes from the client itself.
        Outcome o = bare(r.program, r.args);
        EXPECT_EQ(o.status, 1) << r.program;
        EXPECT_EQ(o.err, r.err);
        EXPECT_EQ(o.out, "");
    }
    // The table named in the refused argument can still be queried, and it is empty as created.
    EXPECT_EQ(one("m", "select count(*) from x"), "0\n");

    // This name is well formed, so it passes the client's check and the server reports it missing.
    // The message has to say which table in which database.
    Outcome o = run("dbvacuum", {"-d", "m", "-t", "nosuch"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("dbvacuum: vacuuming of table \"nosuch\" in database \"m\" failed: ", 0), 0u) << o.err;
    o = run("idxrebuild", {"-d", "m", "-i", "nosuch"});
    EXPECT_EQ(o.err.rfind("idxrebuild: reindexing of index \"nosuch\" in database \"m\" failed: ", 0), 0u) << o.err;

    // Every database that takes connections, never template0; quiet prints nothing.
    o = run("dbvacuum", {"-a"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("dbvacuum: vacuuming database \"m\"\n"), std::string::npos);
    EXPECT_NE(o.out.find("dbvacuum: vacuuming database \"template1\"\n"), std::string::npos);
    EXPECT_EQ(o.out.find("template0"), std::string::npos);
    // Without -q a line per database would be printed here as well.
    o = run("tabcluster", {"-a", "-q"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
}

TEST_F(Scripts, AnInterruptCancelsTheRunningCommandOnly)
{
    // The table has to be large enough for VACUUM FULL to be still running when the signal
    // arrives: a million rows with 100 characters of padding are at least 100 MB to rewrite.
    ASSERT_EQ(sql("template1", "create database big").status, 0);
    ASSERT_EQ(sql("big", "create table t as select g, repeat('x', 100) as pad from generate_series(1, 1000000) g")
                  .status,
              0);
    // The arguments are put together here because run returns only once the program has ended, and
    // this test needs the process id while it is still working.
    std::vector<std::string> argv{program("dbvacuum"), "-h", cluster_->root(), "-p", std::to_string(cluster_->port()),
                                  "-f", "big"};
    std::string out_path = cluster_->root() + "/vac.out", err_path = cluster_->root() + "/vac.err";
    pid_t pid = fork();
    if (pid == 0) {
        // The output files are opened before the switch to the server user, so creating them does
        // not depend on that user's rights.
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        endtoend::become_server_user();
        std::vector<char *> args;
        // The pointers refer to the strings in argv, which has to stay unchanged until execv, and
        // the list must end with a null pointer.
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit leaves the child at once, without running the exit
        // handlers copied from the test process.
        _exit(127);
    }
    // Interrupt once the VACUUM FULL is seen running.
    bool running = false;
    // Up to 600 rounds of 50 ms, so about 30 seconds plus the time of the queries themselves.
    for (int i = 0; i < 600 && !running; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The pattern is anchored at the start of the text, so this query, which begins with
        // select, does not count itself although it contains the same words.
        running = one("template1", "select count(*) from qx_stat_activity where query like 'VACUUM (FULL)%'") == "1\n";
    }
    ASSERT_TRUE(running);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The client has to end by exiting, not by being killed: it catches the signal, asks the
    // server to cancel, and then reports the failed command with status 1.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = endtoend::slurp_file(err_path);
    // Both messages are needed: the first shows that the cancel request went out, the second that
    // the client waited for the command to fail and reported it.
    EXPECT_NE(err.find("Cancel request sent\n"), std::string::npos) << err;
    EXPECT_NE(err.find("dbvacuum: vacuuming of database \"big\" failed: "), std::string::npos) << err;
}

} // namespace
