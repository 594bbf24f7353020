// Every command-line option of qxsh, as a user types it, against the
// stand-in server: each option's short and long form, with and without its
// value, bad values, the orders in which a later option overrides an earlier
// one, the operands, and the help and version. What the program prints and
// returns, what it sent the server, the start-up parameters it connected
// with and the files it wrote are compared byte for byte with the outcomes
// recorded under data/options; QXSH_OPTIONS_RECORD=1 writes them instead.
//
// Each case runs in a directory of its own (also its HOME), with no
// controlling terminal (a prompt reads standard input), and an environment
// of only what the case names: the server is found through QXHOST and
// QXPORT unless the case finds it by its options.
#include "corvex_fe.h"

#include "session_server.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// One command line and its surroundings. Rows are filled by position and stop at the last field
// that differs from its default, so a new field belongs at the end: "host-and-port" has to spell
// out an empty input, env and files just to reach the false after them.
struct Case {
    // Names the case's directory, the prefix of its stream files and the file of its recorded
    // outcome, so it must be unique and usable as a file name. Renaming a case means renaming its
    // recorded file too.
    const char *name;
    // Without the program's name, which run_qxsh() puts in front.
    Strings args;
    // The whole of standard input, for scripts as well as for answers to prompts. The default is
    // an empty file, so a read meets the end of input at once instead of waiting.
    std::string input = "";
    Strings env = {};  /* added to the case's environment */
    Files files = {};  /* written into the case's directory first */
    // False for cases that name the server by options and for help cases that set QXHOST
    // themselves or should show the defaults without it.
    bool server_from_environment = true;
    // Handed to the server as its authentication method; the password cases use "password" and put
    // the answer to the prompt in input.
    const char *auth = "trust";
};

// One query and one slash command, so an outcome shows how an option treats each of the two kinds
// of input.
const std::string kScript = "select 1;\n\\echo done\n";
// 300 characters, for the help case whose default database name is too long to be shown whole.
const std::string kLongName(300, 'n');

/* Arguments may name the server as @SERVER@ (its socket directory) and @PORT@. */
const std::vector<Case> &cases()
{
    // Built on the first call, which comes from the test body, when the strings above are already
    // initialised. Many rows come in pairs that differ just in order, such as
    // "field-separator-then-zero" with -F ; -z and "field-separator-zero-then-text" with -z -F ;,
    // because the outcome to pin down is which of the two wins. The rows do not depend on each
    // other: each one has its own server and directory.
    static const std::vector<Case> all = {
        /* -a, --echo-all */
        {"echo-all", {"-a"}, kScript},
        {"echo-all-long", {"--echo-all"}, kScript},
        {"echo-all-command", {"-a", "-c", "select 1"}},
        {"echo-all-then-echo-queries", {"-a", "-e"}, kScript},
        /* -A, --no-align */
        {"no-align", {"-A", "-c", "select 1, 2"}},
        {"no-align-long", {"--no-align", "-c", "select 1, 2"}},
        {"no-align-then-html", {"-A", "-H", "-c", "select 1"}},
        {"html-then-no-align", {"-H", "-A", "-c", "select 1"}},
        /* -c, --command */
        {"command-query", {"-c", "select 1"}},
        {"command-long", {"--command=select 1"}},
        {"command-long-separate", {"--command", "select 1"}},
        {"command-slash", {"-c", "\\echo hi"}},
        {"command-slash-fails", {"-c", "\\nosuch"}},
        {"command-fails", {"-c", "fail"}},
        {"command-empty", {"-c", ""}},
        {"command-twice", {"-c", "select 1", "-c", "\\echo second"}},
        {"command-then-file", {"-c", "select 1", "-f", "s.sql"}, "", {}, {{"s.sql", kScript}}},
        {"file-then-command", {"-f", "s.sql", "-c", "\\echo command"}, "", {}, {{"s.sql", kScript}}},
        {"command-skips-startup-file", {"-c", "\\echo :X"}, "", {}, {{".qxshrc", "\\set X from-rc\n"}}},
        /* -d, --dbname and the operands */
        {"dbname", {"-d", "mydb", "-c", "select 1"}},
        {"dbname-long", {"--dbname=mydb", "-c", "select 1"}},
        {"dbname-conninfo", {"-d", "dbname=other user=someone", "-c", "select 1"}},
        {"dbname-operand", {"-c", "select 1", "mydb"}},
        {"dbname-and-user-operands", {"mydb", "myuser", "-c", "select 1"}},
        {"dbname-option-then-operand-is-user", {"-d", "mydb", "myuser", "-c", "select 1"}},
        {"extra-operand", {"mydb", "myuser", "extra", "-c", "select 1"}},
        {"extra-operands-quiet", {"mydb", "myuser", "extra", "more", "-q", "-c", "select 1"}},
        {"user-option-then-operands", {"-U", "u1", "mydb", "u2", "-c", "select 1"}},
        {"dbname-from-environment", {"-c", "select 1"}, "", {"QXDATABASE=envdb"}},
        {"end-of-options", {"-c", "select 1", "--", "-mydb"}},
        /* -e, --echo-queries */
        {"echo-queries", {"-e", "-c", "select 1"}},
        {"echo-queries-long", {"--echo-queries"}, kScript},
        /* -E, --echo-hidden */
        {"echo-hidden", {"-E", "-c", "\\dn"}},
        {"echo-hidden-long", {"--echo-hidden", "-c", "\\dn"}},
        {"without-echo-hidden", {"-c", "\\dn"}},
        /* -f, --file */
        {"file", {"-f", "s.sql"}, "", {}, {{"s.sql", kScript}}},
        {"file-long", {"--file=s.sql"}, "", {}, {{"s.sql", kScript}}},
        {"file-standard-input", {"-f", "-"}, kScript},
        {"file-missing", {"-f", "none.sql"}},
        {"file-reads-startup-file", {"-f", "s.sql"}, "", {},
         {{"s.sql", "\\echo :X\n"}, {".qxshrc", "\\set X from-rc\n"}}},
        /* -F, --field-separator; -z, --field-separator-zero */
        {"field-separator", {"-A", "-F", ";", "-c", "select 1, 2"}},
        {"field-separator-long", {"-A", "--field-separator=::", "-c", "select 1, 2"}},
        {"field-separator-empty", {"-A", "-F", "", "-c", "select 1, 2"}},
        {"field-separator-aligned", {"-F", ";", "-c", "select 1, 2"}},
        {"field-separator-zero", {"-A", "-z", "-c", "select 1, 2"}},
        {"field-separator-zero-long", {"-A", "--field-separator-zero", "-c", "select 1, 2"}},
        {"field-separator-then-zero", {"-A", "-F", ";", "-z", "-c", "select 1, 2"}},
        {"field-separator-zero-then-text", {"-A", "-z", "-F", ";", "-c", "select 1, 2"}},
        {"field-separator-expanded", {"-A", "-x", "-F", "=", "-c", "select 1, 2"}},
        /* -h, --host; -p, --port */
        {"host-and-port", {"-h", "@SERVER@", "-p", "@PORT@", "-c", "select 1"}, "", {}, {}, false},
        {"host-and-port-long", {"--host=@SERVER@", "--port=@PORT@", "-c", "select 1"}, "", {}, {}, false},
        {"host-elsewhere", {"-h", "/nonexistent", "-c", "select 1"}},
        {"port-elsewhere", {"-p", "1", "-c", "select 1"}},
        {"port-not-a-number", {"-p", "abc", "-c", "select 1"}},
        {"host-over-conninfo", {"-d", "host=/nonexistent", "-h", "@SERVER@", "-c", "select 1"}},
        /* -H, --html; -T, --table-attr */
        {"html", {"-H", "-c", "select 1"}},
        {"html-long", {"--html", "-c", "select 1"}},
        {"table-attr", {"-H", "-T", "width=90%", "-c", "select 1"}},
        {"table-attr-long", {"-H", "--table-attr=class=x", "-c", "select 1"}},
        {"table-attr-twice", {"-H", "-T", "a=1", "-T", "b=2", "-c", "select 1"}},
        {"table-attr-without-html", {"-T", "width=90%", "-c", "select 1"}},
        /* -l, --list */
        {"list", {"-l"}},
        {"list-long", {"--list"}},
        {"list-with-dbname", {"-l", "-d", "mydb"}},
        {"list-then-command", {"-l", "-c", "select 1"}},
        {"command-then-list", {"-c", "select 1", "-l"}},
        {"list-does-not-open-the-log", {"-l", "-L", "session.log"}},
        {"list-reads-startup-file", {"-l"}, "", {}, {{".qxshrc", "\\echo from rc\n"}}},
        /* -L, --log-file */
        {"log-file", {"-L", "session.log", "-c", "select 1"}},
        {"log-file-long", {"--log-file=session.log", "-f", "s.sql"}, "", {}, {{"s.sql", kScript}}},
        {"log-file-appends", {"-L", "session.log", "-c", "select 1"}, "", {}, {{"session.log", "before\n"}}},
        {"log-file-cannot-open", {"-L", "none/session.log", "-c", "select 1"}},
        /* -n, --no-readline */
        {"no-readline", {"-n"}, kScript},
        {"no-readline-long", {"--no-readline"}, kScript},
        /* -o, --output */
        {"output", {"-o", "out.txt", "-c", "select 1"}},
        {"output-long", {"--output=out.txt"}, kScript},
        {"output-pipe", {"-o", "|cat > piped.txt", "-c", "select 1"}},
        {"output-cannot-open", {"-o", "none/out.txt", "-c", "select 1"}},
        /* -P, --pset */
        {"pset", {"-P", "format=unaligned", "-c", "select 1, 2"}},
        {"pset-long", {"--pset=border=2", "-c", "select 1"}},
        {"pset-without-value", {"-P", "tuples_only", "-c", "select 1"}},
        {"pset-twice", {"-P", "format=unaligned", "-P", "fieldsep=,", "-c", "select 1, 2"}},
        {"pset-bad-value", {"-P", "format=x", "-c", "select 1"}},
        {"pset-unknown", {"-P", "nosuch=1", "-c", "select 1"}},
        {"pset-empty-name", {"-P", "=1", "-c", "select 1"}},
        {"pset-before-no-align", {"-P", "format=html", "-A", "-c", "select 1"}},
        /* -q, --quiet */
        {"quiet", {"-q", "-c", "\\echo :QUIET"}},
        {"quiet-long", {"--quiet", "-c", "\\echo :QUIET"}},
        /* -R, --record-separator; -0, --record-separator-zero */
        {"record-separator", {"-A", "-R", "#", "-c", "select * from five"}},
        {"record-separator-long", {"-A", "--record-separator=##", "-c", "select * from five"}},
        {"record-separator-zero", {"-A", "-0", "-c", "select * from five"}},
        {"record-separator-zero-long", {"-A", "--record-separator-zero", "-c", "select * from five"}},
        {"record-separator-then-zero", {"-A", "-R", "#", "-0", "-c", "select * from five"}},
        {"record-separator-zero-then-text", {"-A", "-0", "-R", "#", "-c", "select * from five"}},
        {"separators-zero-together", {"-Az0", "-c", "select 1, 2"}},
        /* -s, --single-step */
        {"single-step-proceed", {"-s", "-c", "select 1"}, "\n"},
        {"single-step-cancel", {"-s", "-c", "select 1"}, "x\n"},
        {"single-step-long", {"--single-step", "-f", "s.sql"}, "\n\n", {}, {{"s.sql", "select 1;\nselect 1;\n"}}},
        /* -S, --single-line */
        {"single-line", {"-S"}, "select 1\nselect 1\n"},
        {"single-line-long", {"--single-line"}, "select 1\nselect 1\n"},
        {"without-single-line", {}, "select 1\nselect 1\n"},
        /* -t, --tuples-only */
        {"tuples-only", {"-t", "-c", "select 1"}},
        {"tuples-only-long", {"--tuples-only", "-c", "select 1"}},
        {"tuples-only-unaligned", {"-At", "-c", "select * from five"}},
        /* -U, --username */
        {"username", {"-U", "someone", "-c", "select 1"}},
        {"username-long", {"--username=someone", "-c", "select 1"}},
        {"username-twice", {"-U", "first", "-U", "second", "-c", "select 1"}},
        /* -v, --set, --variable */
        {"set-variable", {"-v", "X=1", "-c", "\\echo :X"}},
        {"set-variable-set", {"--set=X=1", "-c", "\\echo :X"}},
        {"set-variable-set-separate", {"--set", "X=1", "-c", "\\echo :X"}},
        {"set-variable-variable", {"--variable=X=1", "-c", "\\echo :X"}},
        {"set-variable-empty-value", {"-v", "X=", "-c", "\\echo [:X]"}},
        {"set-variable-equals-in-value", {"-v", "X==a=b", "-c", "\\echo :X"}},
        {"set-variable-twice", {"-v", "X=1", "-v", "X=2", "-c", "\\echo :X"}},
        {"set-variable-then-unset", {"-v", "X=1", "-v", "X", "-c", "\\echo :X"}},
        {"unset-variable-with-hook", {"-v", "AUTOCOMMIT", "-c", "select 1"}},
        {"set-variable-bad-name", {"-v", "a-b=1", "-c", "select 1"}},
        {"set-variable-empty-name", {"-v", "=1", "-c", "select 1"}},
        {"unset-variable-bad-name", {"-v", "a-b", "-c", "\\echo unset"}},
        {"unset-variable-empty-name", {"-v", "", "-c", "\\echo unset"}},
        {"set-variable-after-echo-all", {"-a", "-v", "ECHO=none"}, kScript},
        {"set-variable-abbreviated-long", {"--var=X=1", "-c", "\\echo :X"}},
        /* -V, --version */
        {"version-after-options", {"-X", "-V"}},
        {"version-long-after-options", {"-q", "--version"}},
        {"version-abbreviated", {"--vers"}},
        {"version-after-operand", {"mydb", "-V"}},
        {"version-with-value", {"--version=1"}},
        {"version-ends-before-later-errors", {"-V", "--no-such-option"}},
        /* -w, --no-password; -W, --password */
        {"password-asked-when-needed", {"-c", "select 1"}, "secret\n", {}, {}, true, "password"},
        {"password-wrong", {"-c", "select 1"}, "wrong\n", {}, {}, true, "password"},
        {"no-password", {"-w", "-c", "select 1"}, "secret\n", {}, {}, true, "password"},
        {"no-password-long", {"--no-password", "-c", "select 1"}, "secret\n", {}, {}, true, "password"},
        {"password", {"-W", "-c", "select 1"}, "secret\n", {}, {}, true, "password"},
        {"password-long", {"--password", "-c", "select 1"}, "secret\n", {}, {}, true, "password"},
        {"password-trusted", {"-W", "-c", "select 1"}, "anything\n"},
        {"password-names-the-user", {"-W", "-U", "someone", "-c", "select 1"}, "secret\n", {}, {}, true,
         "password"},
        {"password-then-no-password", {"-W", "-w", "-c", "select 1"}, "secret\n", {}, {}, true, "password"},
        {"no-password-then-password", {"-w", "-W", "-c", "select 1"}, "secret\n", {}, {}, true, "password"},
        /* -x, --expanded */
        {"expanded", {"-x", "-c", "select 1, 2"}},
        {"expanded-long", {"--expanded", "-c", "select 1, 2"}},
        /* -X, --no-qxshrc */
        {"startup-file", {}, "\\echo :X\n", {}, {{".qxshrc", "\\set X from-rc\n"}}},
        {"no-qxshrc", {"-X"}, "\\echo :X\n", {}, {{".qxshrc", "\\set X from-rc\n"}}},
        {"no-qxshrc-long", {"--no-qxshrc"}, "\\echo :X\n", {}, {{".qxshrc", "\\set X from-rc\n"}}},
        {"startup-file-from-environment", {}, "\\echo :X\n", {"QXSHRC=rc"}, {{"rc", "\\set X from-env-rc\n"}}},
        {"no-qxshrc-from-environment", {"-X"}, "\\echo :X\n", {"QXSHRC=rc"}, {{"rc", "\\set X from-env-rc\n"}}},
        /* -1, --single-transaction */
        {"single-transaction", {"-1", "-f", "s.sql"}, "", {}, {{"s.sql", kScript}}},
        {"single-transaction-long", {"--single-transaction", "-f", "s.sql"}, "", {}, {{"s.sql", kScript}}},
        {"single-transaction-with-command", {"-1", "-c", "select 1"}},
        {"single-transaction-standard-input", {"-1"}, kScript},
        /* -?, --help */
        {"help-with-defaults", {"--help"}, "", {"QXDATABASE=envdb", "QXHOST=envhost", "QXPORT=6543"}, {}, false},
        {"help-long-default-cut", {"-?"}, "", {"QXDATABASE=" + kLongName}, {}, false},
        {"help-after-options", {"-X", "-q", "--help"}},
        {"help-qmark-after-options", {"-X", "-?"}},
        {"help-after-operand", {"mydb", "--help"}},
        {"help-abbreviated", {"--hel"}},
        {"help-with-value", {"--help=1"}},
        {"help-qmark-in-a-cluster", {"-X?"}},
        {"help-qmark-as-a-value", {"-c", "-?", "-X"}},
        {"help-qmark-before-a-bad-cluster", {"-d", "-?", "-yX"}},
        /* refused command lines */
        {"unknown-letter-after-options", {"-X", "-y"}},
        {"unknown-long-after-options", {"-X", "--nosuch"}},
        {"unknown-in-a-cluster", {"-Xy"}},
        {"missing-value-at-the-end", {"-X", "-c"}},
        {"ambiguous-single", {"--single"}},
        {"ambiguous-field-separator", {"--field"}},
        {"field-separator-exact-prefix", {"-A", "--field-separator", ";", "-c", "select 1, 2"}},
        {"argument-to-flag", {"--quiet=yes"}},
        {"bad-option-before-bad-value", {"--nosuch", "-P", "format=x"}},
        {"bad-value-before-bad-option", {"-P", "format=x", "--nosuch"}},
        {"bad-value-before-help", {"-P", "format=x", "--help"}},
        {"help-before-bad-value", {"-X", "--help", "-P", "format=x"}},
    };
    return all;
}

/* The server's own cases: one row of two columns the options' tests print. */
fake::Server::Options options_server(const char *auth)
{
    fake::Server::Options o = qxsh_test::session_options();
    // The session's handler is copied out before on_query is replaced, and the lambda holds that
    // copy by value. The new handler can thus fall back on the old one without calling itself, and
    // stays valid after o has been returned.
    auto session = o.on_query;
    o.on_query = [session](const std::string &query, fake::Server &self) {
        std::string q = query;
        // A query may arrive with or without its terminator: "select 1, 2;\n" loses the newline,
        // then the semicolon, and matches below. The trimming is for the comparison alone.
        while (!q.empty() && (q.back() == ';' || q.back() == '\n'))
            q.pop_back();
        if (q == "select 1, 2")
            return fake::row_description({{"a", 23}, {"b", 23}}) + fake::data_row({"1", "2"}) +
                   fake::command_complete("SELECT 1") + fake::ready('I');
        // Any other query goes on exactly as it was received, untrimmed, to the session's own
        // answers.
        return session(query, self);
    };
    o.auth = auth;
    return o;
}

// The whole file in binary mode, so that no byte is translated. A file that is missing or cannot
// be opened reads as an empty string, the same as an empty file; a caller that cares about the
// difference has to check for itself.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the text is in place before a child process opens the file.
void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    // The search goes on after the inserted text, so a replacement that contains the searched
    // string is not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops. An empty
    // search string matches at every position, so it is refused and the text comes back unchanged.
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/* The files of a directory, by name. */
Files files_of(const std::string &dir)
{
    // A map, so the order is by name and not the order in which readdir() happens to return the
    // entries, which would make the outcomes vary. A directory that cannot be opened gives an
    // empty map.
    Files files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            // Leaves out just the two directory links; other names with a leading dot, such as
            // .qxshrc, count as files.
            if (name != "." && name != "..")
                files[name] = read_file(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

struct Run {
    // The exit status if the program ended by itself, or the negated signal number if a signal
    // killed it.
    int status = -1;
    std::string out, err;
};

/* qxsh with these arguments and environment in dir, standard input from a file; ends by SIGALRM if it waits. */
Run run_qxsh(const Strings &args, const Strings &env, const std::string &dir, const std::string &io,
             const std::string &input)
{
    // The io prefix lies beside the case's directory, not in it, so the .in, .out and .err files
    // are not taken for files that the program wrote.
    write_file(io + ".in", input);
    const std::string in_path = io + ".in", out_path = io + ".out", err_path = io + ".err";
    /* Built before the fork: the server's threads may hold the allocator's lock then. */
    std::vector<std::string> argv_s = {"qxsh"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // A copy, because execve() wants pointers to writable characters and the caller's strings are
    // const.
    std::vector<std::string> env_s = env;
    std::vector<char *> argv, envp;
    // Pointers are taken once argv_s is complete: adding a string later could move the others and
    // leave these dangling. Both string vectors must also live until the child has called
    // execve().
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The parent has several threads, but the child starts with just the one that forked. Up to
    // execve() it should therefore make plain system calls alone, with no allocation, no streams
    // and no gtest macros.
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // The three files are opened before the chdir(), so their paths are still resolved from
        // the parent's directory.
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed set-up ends with 126 and a failed execve() with 127, which shows in the
        // rendered status. _exit() is used so that the child does not run the test program's exit
        // handlers or flush its copied buffers a second time.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The alarm survives execve(), so it limits the program itself to 20 seconds. A case that
        // waits for input or a connection for ever is ended by the signal and comes back with a
        // negative status.
        alarm(20);
        execve(QXSH_PROGRAM, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 2 gives 2, a death by signal 9 gives -9. The streams are read here, after the
    // wait, when the program has finished writing them.
    return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -(WIFSIGNALED(status) ? WTERMSIG(status) : 0),
               read_file(out_path), read_file(err_path)};
}

/* The status, each stream and file with its length (so the bytes are exact), the queries and the start-up. */
std::string render(const Case &c, const Run &r, const std::vector<std::string> &sent,
                   const std::map<std::string, std::string> &startup, const Files &written)
{
    // The arguments are shown as the table has them, with @SERVER@ and @PORT@ still in place. The
    // brackets keep an empty argument visible and one with spaces whole: {"-c", ""} becomes "args
    // [-c] []".
    std::string text = "args";
    for (const std::string &a : c.args)
        text += " [" + a + "]";
    text += "\nstatus " + std::to_string(r.status) + "\n";
    text += "stdout " + std::to_string(r.out.size()) + "\n" + r.out + "\n";
    text += "stderr " + std::to_string(r.err.size()) + "\n" + r.err + "\n";
    // Queries keep the order in which they were given, which is part of the outcome; the start-up
    // parameters and files below come from maps and are sorted by name. A change to this layout
    // makes every recorded outcome out of date.
    for (const std::string &q : sent)
        text += "sent " + std::to_string(q.size()) + "\n" + q + "\n";
    for (const auto &[key, value] : startup)
        text += "startup " + key + "=" + value + "\n";
    for (const auto &[name, content] : written)
        text += "file " + name + " " + std::to_string(content.size()) + "\n" + content + "\n";
    return text;
}

std::string run_case(const Case &c, const std::string &scratch)
{
    // A new server for each case, so the queries and start-up parameters read at the end belong to
    // this run alone.
    fake::Server server(options_server(c.auth));
    const std::string port = std::to_string(server.port());
    const std::string dir = scratch + "/" + c.name;
    // The message takes the place of an outcome and so fails the comparison, with the path in the
    // difference shown.
    if (mkdir(dir.c_str(), 0700) != 0)
        return std::string("could not make ") + dir;
    // Files go straight into the case's directory and no subdirectory is made. The cases that
    // write to none/out.txt or none/session.log rely on that to get a file that cannot be opened.
    for (const auto &[name, content] : c.files)
        write_file(dir + "/" + name, content);

    Strings args;
    // Done at run time because the directory and port are known only once the server is up. A case
    // like --host=@SERVER@ shows that the placeholder may be part of an argument.
    for (const std::string &a : c.args)
        args.push_back(replaced(replaced(a, "@SERVER@", server.dir()), "@PORT@", port));
    /* Its own directory first on the path: it finds itself there, as the start-up files' search needs. */
    const std::string program = QXSH_PROGRAM;
    // This list is the child's whole environment, as execve() passes nothing else on. The fixed
    // locale and user keep messages and the default user name from depending on who runs the
    // tests. The directory is the program's path up to its last slash: /b/bin/qxsh gives /b/bin.
    Strings env = {"PATH=" + program.substr(0, program.rfind('/')) + ":/usr/bin:/bin", "LC_ALL=C", "HOME=" + dir,
                   "QXUSER=tester"};
    // A case that sets QXHOST or QXPORT in its own env must turn this off, or the environment
    // would hold the same name twice. "help-with-defaults" does so.
    if (c.server_from_environment) {
        env.push_back("QXHOST=" + server.dir());
        env.push_back("QXPORT=" + port);
    }
    /* A sanitizer build's own settings are the run's, not the program's output. */
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), c.env.begin(), c.env.end());

    Run r = run_qxsh(args, env, dir, scratch + "/" + c.name, c.input);
    /* The files the run wrote or changed. */
    Files written;
    // Given files that come back unchanged are left out, so an outcome is not filled with its own
    // scripts. In "log-file-appends" session.log starts as "before\n" and is listed once the log
    // has been added to it, while an untouched s.sql is not. A given file that the program deleted
    // would leave no trace here.
    for (const auto &[name, content] : files_of(dir)) {
        auto given = c.files.find(name);
        if (given == c.files.end() || given->second != content)
            written[name] = content;
    }
    std::map<std::string, std::string> startup = server.startup_params();
    std::string text = render(c, r, qxsh_test::queries(server), startup, written);
    // The directories differ from run to run, so they are put back to fixed names before anything
    // is compared or recorded.
    text = replaced(replaced(text, dir, "@DIR@"), server.dir(), "@SERVER@");
    // The port goes last: it is a short string of digits that could also occur within one of the
    // paths, and replacing it first would keep that path from being found.
    return replaced(text, port, "@PORT@");
}

// Runs the table from top to bottom. A case with a different outcome is reported and the loop goes
// on, so one run shows all the differences; a duplicate name stops the test.
TEST(QxshOptions, EveryCaseAsRecorded)
{
    ScratchDir scratch;
    // With an empty path the case directories would be made directly under the root.
    ASSERT_FALSE(scratch.path().empty());
    // Being set is what counts, whatever the value: QXSH_OPTIONS_RECORD=0 records as well.
    const bool record = getenv("QXSH_OPTIONS_RECORD") != nullptr;
    const std::string expected_dir = std::string(UNIT_TEST_DATA_DIR) + "/options/";
    std::set<std::string> seen;
    for (const Case &c : cases()) {
        // Two cases of the same name would share a directory and a recorded file, and when
        // recording, the later one would overwrite the earlier.
        ASSERT_TRUE(seen.insert(c.name).second) << "two cases named " << c.name;
        const std::string got = run_case(c, scratch.path());
        // Nothing is compared in this mode, so a pass says nothing about the outcomes; the changes
        // in the recorded files have to be read. The stream does not create the options directory,
        // which must already exist.
        if (record) {
            std::ofstream(expected_dir + c.name, std::ios::binary) << got;
            continue;
        }
        // A case with no recorded file fails here, since the missing file reads as empty and a
        // rendered outcome begins with "args". A new row therefore needs a recording run first.
        EXPECT_EQ(got, read_file(expected_dir + c.name)) << c.name;
    }
}

} // namespace
