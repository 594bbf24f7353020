// mkcluster run as a program. Most tests run it from a scratch installation
// (bin/mkcluster, a stand-in server script bin/corvex, share/corvex with the
// samples and a small catalog script) whose server records its command
// lines and standard input and fails or sleeps when told; one test runs the
// build tree's program with the real server. The program refuses root, so
// under root it runs as the unprivileged "corvex" account.
#include <gtest/gtest.h>

#include "libzq/md5.h"
#include "port/checkdir.h"
#include "qx_config.h"

#include "support/scratch_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Status stays -1 when the program was ended by a signal, so it can never be mistaken for an exit
// code.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// One read may return only part of the output, so the loop goes on until read gives 0, when all
// write ends of the pipe are closed, or an error.
std::string slurp_fd(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        s.append(buf, size_t(n));
    return s;
}

// A missing file reads as an empty string. Callers that must tell the two apart check existence
// first, as runs() does.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/* The account the program runs as: ourselves, or "corvex" when we are root. */
const passwd *run_as()
{
    // Null means that no change of account is needed, but it is also the result when root has no
    // "corvex" account. The fixture's SetUp skips the tests in that second case.
    if (geteuid() != 0)
        return nullptr;
    // The entry lies in storage owned by the C library, which a later getpwnam or getpwuid call
    // may overwrite. It must not be freed or kept for long.
    return getpwnam("corvex");
}

// The name is copied into a string, so it outlives the library's static entry. Tests use it both
// for the default superuser name and for the account named in the program's output.
std::string account_name()
{
    const passwd *pw = run_as();
    if (pw != nullptr)
        return pw->pw_name;
    pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

/*
 * Runs program with args in a clean environment (PATH, LANG=C, then env),
 * as the server account unless as_root; while_running gets the child's pid
 * while its output is being read; stdin_text is its standard input.
 */
Outcome run_program(const std::string &program, const std::vector<std::string> &args,
                    const std::vector<std::string> &env = {}, bool as_root = false,
                    const std::function<void(pid_t)> &while_running = {},
                    const std::string &stdin_text = "")
{
    int out[2], err[2], in[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    EXPECT_EQ(pipe(in), 0);
    // Buffered output of all streams is written out before the fork, so that the child does not
    // hold a second copy.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // After the dup2 calls the child needs none of the six originals. Above all it must not
        // keep in[1]: with a write end of its own standard input open, it would never see end of
        // file there.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        /* The sanitizers' settings stay: a sanitized build's programs read them. */
        std::vector<std::string> kept;
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char *value = getenv(name))
                kept.push_back(std::string(name) + "=" + value);
        // The sanitizer settings were copied into strings first, because clearenv drops the
        // variables that getenv points into.
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("LANG", "C", 1);
        for (const std::string &e : kept)
            putenv(strdup(e.c_str()));
        // putenv stores the pointer itself and not a copy, so each string is duplicated and left
        // allocated. A name given here replaces an earlier value, including PATH and LANG.
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        const passwd *pw = run_as();
        if (pw != nullptr && !as_root) {
            // The group goes first: once setuid has given up root, setgid would no longer be
            // permitted. Code 99 marks a failed switch and 98, below, a failed execv, so neither
            // is taken for a result of the program.
            if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(99);
        }
        std::vector<char *> argv = {const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    }
    close(in[0]);
    // The parent must drop its copies of the write ends. The readers below wait for end of file,
    // which cannot come while this process itself could still write.
    close(out[1]);
    close(err[1]);
    // Input and both outputs are handled by separate threads because a pipe holds a limited
    // amount. If they were served in turn, the child could block on a full error pipe while the
    // parent waited for its standard output, and neither would go on.
    std::thread feeder([&] {
        if (!stdin_text.empty()) {
            EXPECT_EQ(write(in[1], stdin_text.data(), stdin_text.size()), ssize_t(stdin_text.size()));
        }
        // The write end is closed even when there is no text, so a program that reads its standard
        // input gets end of file and does not wait forever.
        close(in[1]);
    });
    Outcome o;
    std::thread errs([&] { o.err = slurp_fd(err[0]); });
    std::thread outs([&] { o.out = slurp_fd(out[0]); });
    // The callback runs before the child is waited for, so the identifier it gets still belongs to
    // that child and is fit for kill, even if the program has already ended.
    if (while_running)
        while_running(pid);
    // The readers finish only when every process holding the output pipes has closed them, servers
    // started by the program included. The output is therefore complete before the status is
    // collected.
    outs.join();
    errs.join();
    feeder.join();
    close(out[0]);
    close(err[0]);
    int status;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

void give_to_account(const std::string &path)
{
    const passwd *pw = run_as();
    if (pw == nullptr)
        return;
    // lchown changes a symbolic link itself and not its target. The scratch installation links its
    // timezone directory to the build tree, whose owner must not change.
    EXPECT_EQ(lchown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
    // symlink_status does not follow a link, so a path that is a link to a directory is not
    // walked. The iterator by default does not descend into linked directories either.
    if (fs::is_directory(fs::symlink_status(path))) {
        for (const auto &entry : fs::recursive_directory_iterator(path))
            EXPECT_EQ(lchown(entry.path().c_str(), pw->pw_uid, pw->pw_gid), 0) << entry.path();
    }
}

/* Every token the catalog script may hold, some twice on a line. */
const char test_bki[] = "# Corvex 9.2\n"
                        "create qx_proc 1255 ( NAMEDATALEN SIZEOF_POINTER ALIGNOF_POINTER )\n"
                        "insert ( FLOAT4PASSBYVAL FLOAT8PASSBYVAL FLOAT4PASSBYVAL )\n"
                        "insert OID = 10 ( \"CORVEX\" CORVEX )\n"
                        "insert OID = 1 ( template1 10 ENCODING \"LC_COLLATE\" \"LC_CTYPE\" )\n"
                        "close qx_proc";

/*
 * The stand-in server: answers -V; in check mode (-x0) succeeds only for the
 * "max_connections=N,shared_buffers=M" pairs listed in STANDIN_TRIALS_OK and
 * logs each trial; other runs are numbered, their arguments and standard
 * input kept as run.N.args and run.N.in, and run STANDIN_FAIL_AT exits 3,
 * run STANDIN_SLEEP_AT sleeps two seconds first.
 */
const char standin_server[] = "#!/bin/sh\n"
                              "if [ \"$1\" = \"-V\" ]; then echo 'corvex (Corvex) 9.2.0'; exit 0; fi\n"
                              "if [ \"$2\" = \"-x0\" ]; then\n"
                              "  echo \"$5,$7\" >> \"$STANDIN_LOG/trials\"\n"
                              "  for ok in $STANDIN_TRIALS_OK; do [ \"$5,$7\" = \"$ok\" ] && exit 0; done\n"
                              "  exit 1\n"
                              "fi\n"
                              "n=$(ls \"$STANDIN_LOG\" | grep -c 'args$')\n"
                              "n=$((n+1))\n"
                              "cat > \"$STANDIN_LOG/run.$n.in\"\n"
                              "echo \"$@\" > \"$STANDIN_LOG/run.$n.args\"\n"
                              "[ \"$STANDIN_SLEEP_AT\" = \"$n\" ] && sleep 2\n"
                              "[ \"$STANDIN_FAIL_AT\" = \"$n\" ] && exit 3\n"
                              "exit 0\n";

// These files are copied unchanged from the build tree. The catalog script corvex.bki is not among
// them, because the installation gets the small test_bki under that name.
const char *const share_files[] = {"corvex.description", "corvex.shdescription", "qx_hba.conf.sample",
                                   "qx_ident.conf.sample", "corvex.conf.sample", "conversion_create.sql",
                                   "snowball_create.sql", "information_schema.sql", "sql_features.txt",
                                   "system_views.sql"};

/* A scratch installation with the stand-in server, owned by the account mkcluster runs as. */
class Install {
  public:
    // The program is copied and not linked or run in place, so that it finds the server and the
    // share directory of this scratch tree from its own location. ShowPrintsTheSettingsAndStops
    // checks the paths it derives that way.
    Install()
    {
        std::string tmpl = scratch_template("mkcluster_XXXXXX");
        root_ = mkdtemp(tmpl.data());
        // mkdtemp creates the directory with mode 0700; this opens it for reading and searching by
        // other accounts.
        chmod(root_.c_str(), 0755);
        fs::create_directories(root_ + "/bin");
        fs::create_directories(share());
        fs::create_directories(root_ + "/log");
        fs::copy_file(MKCLUSTER_PATH, root_ + "/bin/mkcluster");
        std::ofstream(root_ + "/bin/corvex") << standin_server;
        chmod((root_ + "/bin/corvex").c_str(), 0755);
        for (const char *name : share_files)
            fs::copy_file(std::string(BUILD_SHARE_DIR) + "/" + name, share() + "/" + name);
        std::ofstream(share() + "/corvex.bki") << test_bki;
        fs::create_symlink(std::string(BUILD_SHARE_DIR) + "/timezone", share() + "/timezone");
        give_to_account(root_);
    }
    ~Install()
    {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string share() const { return root_ + "/share/corvex"; }
    std::string data() const { return root_ + "/data"; }
    std::string program() const { return root_ + "/bin/mkcluster"; }
    const std::string &root() const { return root_; }

    Outcome run(std::vector<std::string> args, std::vector<std::string> env = {},
                const std::function<void(pid_t)> &while_running = {}) const
    {
        env.push_back("STANDIN_LOG=" + root_ + "/log");
        return run_program(program(), args, env, false, while_running);
    }
    /* A full run on data() with the given extra arguments. */
    Outcome make(std::vector<std::string> args = {}, std::vector<std::string> env = {}) const
    {
        // The directory is added as the last, positional argument, so args should hold only
        // options, each complete with its value.
        args.push_back(data());
        return run(args, env);
    }
    std::string file(const std::string &rel) const { return slurp(data() + "/" + rel); }
    std::string run_args(int n) const { return slurp(root_ + "/log/run." + std::to_string(n) + ".args"); }
    std::string run_input(int n) const { return slurp(root_ + "/log/run." + std::to_string(n) + ".in"); }
    int runs() const
    {
        int n = 0;
        while (fs::exists(root_ + "/log/run." + std::to_string(n + 1) + ".args"))
            n++;
        return n;
    }
    std::string trials() const { return slurp(root_ + "/log/trials"); }

  private:
    std::string root_;
};

// An empty part is found in every text, so an empty expected string in the case tables below means
// that this stream is not checked.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const std::string TRY = "Try \"mkcluster --help\" for more information.\n";
// The arguments shared by the single-user runs. Tests add " -j" where a script is sent as whole
// text, and then the database name.
const std::string SINGLE = "--single -F -O -c search_path=qx_catalog -c exit_on_error=true";

class MkclusterTest : public ::testing::Test {
  protected:
    // The fixture's installation is already built at this point, since members are constructed
    // before SetUp. Without the account, give_to_account has simply left the ownership alone.
    void SetUp() override
    {
        if (geteuid() == 0 && run_as() == nullptr)
            GTEST_SKIP() << "running as root without the corvex account (scripts/install-deps.sh makes it)";
    }
    Install inst;
};

// Command lines that end before anything is made: status, and a text that
// must be on standard output or standard error.
TEST_F(MkclusterTest, CommandLineRefusalsAndShortExits)
{
    const std::string d = inst.data();
    const std::string name63(63, 'a'), name64(64, 'a');
    // A data directory path of exactly n bytes below d, in components short enough for any file system.
    auto path_of = [&d](size_t n) {
        // A slash is put in whenever the length reaches a multiple of 200, which gives components
        // of at most about 200 characters. It never follows another slash and is never the last
        // character, since the program drops a trailing slash and the length would then be one
        // short.
        std::string p = d + "/";
        while (p.size() < n)
            p += p.size() % 200 == 0 && p.back() != '/' && p.size() + 1 < n ? '/' : 'a';
        return p;
    };
    // With its terminating zero byte, a path of MAXQXPATH - 1 bytes just fits a buffer of
    // MAXQXPATH. One byte more must be refused, whether it comes from -D or from QXDATA.
    const std::string longest = path_of(MAXQXPATH - 1), too_long = path_of(MAXQXPATH);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string out, err;
    };
    // Accepted values are shown with -s, which prints the settings and stops before anything is
    // made. The limits are tested from both sides, such as a user name of 63 characters and one of
    // 64. --help and -V count only as the first argument; after -D they are refused like an
    // unknown option. An empty -U falls back to the account's name.
    const Case cases[] = {
        {{"-V"}, {}, 0, "mkcluster (Corvex) 9.2.0\n", ""},
        {{"--version", "-D", d}, {}, 0, "mkcluster (Corvex) 9.2.0\n", ""},
        {{"--help"}, {}, 0, "mkcluster initializes a Corvex database cluster.\n\nUsage:\n", ""},
        {{"-D", d, "--help"}, {}, 1, "", TRY},
        {{"-D", d, "-V"}, {}, 1, "", TRY},
        {{"-Z", d}, {}, 1, "", TRY},
        {{"a", "b"}, {}, 1, "", "mkcluster: too many command-line arguments (first is \"b\")\n" + TRY},
        {{"-D", d, "a"}, {}, 1, "", "mkcluster: too many command-line arguments (first is \"a\")\n" + TRY},
        {{"--auth-local=ident", d}, {}, 1, "",
         "mkcluster: invalid authentication method \"ident\" for \"local\" connections\n"},
        {{"--auth-host=peer", d}, {}, 1, "",
         "mkcluster: invalid authentication method \"peer\" for \"host\" connections\n"},
        {{"--auth-host=pamx svc", d}, {}, 1, "",
         "mkcluster: invalid authentication method \"pamx svc\" for \"host\" connections\n"},
        {{"--auth-host=pam mysvc", "-s", d}, {}, 0, "", "VERSION=9.2.0\n"},
        {{"-A", "md5", d}, {}, 1, "",
         "mkcluster: must specify a password for the superuser to enable md5 authentication\n"},
        {{"--auth-local=password", d}, {}, 1, "",
         "mkcluster: must specify a password for the superuser to enable password authentication\n"},
        {{"--auth-local=md5", "--auth-host=trust", "-s", d}, {}, 0, "", "VERSION=9.2.0\n"},
        {{"-W", "--pwfile=pw", d}, {}, 1, "",
         "mkcluster: password prompt and password file cannot be specified together\n"},
        {{}, {}, 1, "", "mkcluster: no data directory specified\n"},
        {{}, {"QXDATA="}, 1, "", "mkcluster: no data directory specified\n"},
        {{"-L", "share", d}, {}, 1, "", "mkcluster: input file location must be an absolute path\n"},
        {{"-U", name63, "-s", d}, {}, 0, "", "CORVEX_SUPERUSERNAME=" + name63 + "\n"},
        {{"-U", name64, "-s", d}, {}, 1, "", "mkcluster: invalid superuser name \"" + name64 + "\""},
        {{"-U", "a\"b", "-s", d}, {}, 1, "", "mkcluster: invalid superuser name \"a\"b\""},
        {{"-U", "a\nb", "-s", d}, {}, 1, "", "mkcluster: invalid superuser name"},
        {{"-U", "a\\b", "-s", d}, {}, 1, "", "mkcluster: invalid superuser name"},
        {{"-U", "", "-s", d}, {}, 0, "", "CORVEX_SUPERUSERNAME=" + account_name() + "\n"},
        {{"-E", "SJIS", d}, {}, 1, "", "mkcluster: \"SJIS\" is not a valid server encoding name\n"},
        {{"-E", "", d}, {}, 1, "", "mkcluster: \"\" is not a valid server encoding name\n"},
        {{"-E", "LATIN1", "--locale=C.UTF-8", d}, {}, 1, "", "mkcluster: encoding mismatch\n"},
        // Either locale not matching the encoding is enough.
        {{"-E", "UTF8", "--lc-ctype=C.utf8", "--lc-collate=de_DE.ISO-8859-1", d}, {}, 1, "",
         "mkcluster: encoding mismatch\n"},
        {{"-E", "UTF8", "--lc-ctype=de_DE.ISO-8859-1", "--lc-collate=C.utf8", d}, {}, 1, "",
         "mkcluster: encoding mismatch\n"},
        {{"-s", "-D", longest}, {}, 0, "", "QXDATA=" + longest + "\n"},
        {{"-s", "-D", too_long}, {}, 1, "", "mkcluster: data directory path is too long\n"},
        {{"-s"}, {"QXDATA=" + too_long}, 1, "", "mkcluster: data directory path is too long\n"},
        {{"-L", "/nonexistent/share", d}, {}, 1, "",
         "mkcluster: file \"/nonexistent/share/corvex.bki\" does not exist\n"
         "This might mean you have a corrupted installation or identified\n"
         "the wrong directory with the invocation option -L.\n"},
    };
    for (const Case &c : cases) {
        std::string label;
        for (const std::string &a : c.args)
            label += "[" + a + "]";
        Outcome o = inst.run(c.args, c.env);
        EXPECT_EQ(o.status, c.status) << label << "\n" << o.err;
        EXPECT_TRUE(has(o.out, c.out)) << label << "\nstdout: " << o.out;
        EXPECT_TRUE(has(o.err, c.err)) << label << "\nstderr: " << o.err;
        // This holds for the successful cases too. The cases share one installation, so a
        // directory left by one of them would also spoil those after it.
        EXPECT_FALSE(fs::exists(d)) << label << " made the data directory";
    }
}

// The help, every line in its group and column, whichever way it is asked.
TEST_F(MkclusterTest, TheHelpShowsEveryOptionInItsGroup)
{
    // The text is compared as a whole and not searched for parts, so a changed column, a moved
    // option or an added line makes the test fail.
    const std::string help =
        "mkcluster initializes a Corvex database cluster.\n"
        "\n"
        "Usage:\n"
        "  mkcluster [OPTION]... [DATADIR]\n"
        "\n"
        "Options:\n"
        "  -A, --auth=METHOD         default authentication method for local connections\n"
        "      --auth-host=METHOD    default authentication method for local TCP/IP connections\n"
        "      --auth-local=METHOD   default authentication method for local-socket connections\n"
        " [-D, --qxdata=]DATADIR     location for this database cluster\n"
        "  -E, --encoding=ENCODING   set default encoding for new databases\n"
        "      --locale=LOCALE       set default locale for new databases\n"
        "      --lc-collate=, --lc-ctype=, --lc-messages=LOCALE\n"
        "      --lc-monetary=, --lc-numeric=, --lc-time=LOCALE\n"
        "                            set default locale in the respective category for\n"
        "                            new databases (default taken from environment)\n"
        "      --no-locale           equivalent to --locale=C\n"
        "      --pwfile=FILE         read password for the new superuser from file\n"
        "  -T, --text-search-config=CFG\n"
        "                            default text search configuration\n"
        "  -U, --username=NAME       database superuser name\n"
        "  -W, --pwprompt            prompt for a password for the new superuser\n"
        "  -X, --xlogdir=XLOGDIR     location for the transaction log directory\n"
        "\n"
        "Less commonly used options:\n"
        "  -d, --debug               generate lots of debugging output\n"
        "  -L DIRECTORY              where to find the input files\n"
        "  -n, --noclean             do not clean up after errors\n"
        "  -s, --show                show internal settings\n"
        "\n"
        "Other options:\n"
        "  -V, --version             output version information, then exit\n"
        "  -?, --help                show this help, then exit\n"
        "\n"
        "If the data directory is not specified, the environment variable QXDATA\n"
        "is used.\n"
        "\n"
        "Report bugs to <bugs@corvex.invalid>.\n";
    for (const char *asked : {"--help", "-?"}) {
        Outcome o = inst.run({asked, inst.data()});
        EXPECT_EQ(o.status, 0) << asked;
        EXPECT_EQ(o.out, help) << asked;
        EXPECT_EQ(o.err, "") << asked;
    }
}

// getopt's own refusals: the candidates of an ambiguous abbreviation in the
// order of the option table (not the help's), a missing or unwanted
// argument; and abbreviations that are not ambiguous reach their option.
TEST_F(MkclusterTest, AbbreviationsAndGetoptRefusals)
{
    const std::string d = inst.data();
    // getopt starts its messages with argv[0], which run_program sets to the full path of the
    // program. The program's own messages start with plain "mkcluster: ".
    const std::string me = inst.program() + ": ";
    // This is the order of the option table, where --lc-messages comes last. The help text lists
    // it in third place.
    const std::string lc = "'--lc-collate' '--lc-ctype' '--lc-monetary' '--lc-numeric' '--lc-time' '--lc-messages'";
    // "--he" is unrecognized and not an abbreviation of --help, because help is handled ahead of
    // getopt and only as the first argument. For the same reason "-?" after -s is an invalid
    // option.
    struct Case {
        std::vector<std::string> args;
        std::string err; /* the whole of standard error, before the line that points to --help */
    } refused[] = {
        {{"--a", d}, "option '--a' is ambiguous; possibilities: '--auth' '--auth-local' '--auth-host'\n"},
        {{"--auth-", d}, "option '--auth-' is ambiguous; possibilities: '--auth-local' '--auth-host'\n"},
        {{"--no", d}, "option '--no' is ambiguous; possibilities: '--no-locale' '--noclean'\n"},
        {{"--pw=x", d}, "option '--pw=x' is ambiguous; possibilities: '--pwprompt' '--pwfile'\n"},
        {{"--l", d}, "option '--l' is ambiguous; possibilities: '--locale' " + lc + "\n"},
        {{"--lc-=C", d}, "option '--lc-=C' is ambiguous; possibilities: " + lc + "\n"},
        {{"--lc-m", d}, "option '--lc-m' is ambiguous; possibilities: '--lc-monetary' '--lc-messages'\n"},
        {{"--w", d}, "unrecognized option '--w'\n"},
        {{"--he", d}, "unrecognized option '--he'\n"},
        {{"-A"}, "option requires an argument -- 'A'\n"},
        {{"--auth"}, "option '--auth' requires an argument\n"},
        {{"-s", "-L"}, "option requires an argument -- 'L'\n"},
        {{"--no-locale=x", d}, "option '--no-locale' doesn't allow an argument\n"},
        {{"-s", "-?", d}, "invalid option -- '?'\n"},
    };
    for (const Case &c : refused) {
        Outcome o = inst.run(c.args);
        EXPECT_EQ(o.status, 1) << c.args[0];
        // Standard error must be exactly the getopt message followed by the pointer to the help,
        // so a second complaint from the program itself would fail here.
        EXPECT_EQ(o.err, me + c.err + TRY) << c.args[0];
        EXPECT_EQ(o.out, "") << c.args[0];
    }
    // Each abbreviation here fits one option only: --no-l can only be --no-locale, while --no
    // alone also fits --noclean. Likewise --pwp is enough for --pwprompt where --pw is not. Every
    // command line asks for the settings, so none of them goes on to build a cluster or prompt for
    // a password.
    struct Reached {
        std::vector<std::string> args;
        std::string err_part;
    } reached[] = {
        {{"-s", "--auth-h=trust", "--auth-l=trust", d}, "QXDATA=" + d + "\n"},
        {{"-s", "--user=su", "--qx=" + d}, "QXDATA=" + d + "\nshare_path=" + inst.share() + "\n"},
        {{"-s", "--u=su", d}, "CORVEX_SUPERUSERNAME=su\n"},
        {{"--sh", "--no-l", "--lc-me=C", "--pwp", d}, "VERSION=9.2.0\n"},
    };
    for (const Reached &c : reached) {
        Outcome o = inst.run(c.args);
        EXPECT_EQ(o.status, 0) << c.args[1] << "\n" << o.err;
        EXPECT_TRUE(has(o.err, c.err_part)) << c.args[1] << "\n" << o.err;
    }
    EXPECT_FALSE(fs::exists(d));
}

TEST_F(MkclusterTest, ShowPrintsTheSettingsAndStops)
{
    fs::remove(inst.share() + "/system_views.sql"); /* -s does not check the input files */
    // The trailing slash must be gone from the QXDATA line, which is compared with inst.data() as
    // it stands.
    Outcome o = inst.run({"-s", "-U", "su", inst.data() + "/"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string s = inst.share();
    EXPECT_EQ(o.err, "VERSION=9.2.0\nQXDATA=" + inst.data() + "\nshare_path=" + s +
                         "\nQXPATH=" + inst.root() + "/bin\nCORVEX_SUPERUSERNAME=su\nCORVEX_BKI=" + s +
                         "/corvex.bki\nCORVEX_DESCR=" + s + "/corvex.description\nCORVEX_SHDESCR=" + s +
                         "/corvex.shdescription\nCORVEX_CONF_SAMPLE=" + s +
                         "/corvex.conf.sample\nQX_HBA_SAMPLE=" + s + "/qx_hba.conf.sample\nQX_IDENT_SAMPLE=" +
                         s + "/qx_ident.conf.sample\n");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(inst.data()));

    // The same installation without -s now fails on the file removed above, which shows that the
    // check was skipped before and not passed.
    o = inst.run({inst.data()});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.err, "mkcluster: file \"" + s + "/system_views.sql\" does not exist\n")) << o.err;
}

TEST_F(MkclusterTest, RootIsRefusedWithNothingMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // The as_root argument keeps the child from changing to the unprivileged account. In the other
    // tests that change would hide this refusal.
    Outcome o = run_program(MKCLUSTER_PATH, {"-D", inst.data()}, {}, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "mkcluster: cannot be run as root\n"
                     "Please log in (using, e.g., \"su\") as the (unprivileged) user that will\n"
                     "own the server process.\n");
    EXPECT_FALSE(fs::exists(inst.data()));
}

TEST_F(MkclusterTest, FullRunWithTheStandInServer)
{
    // The quote in the superuser name has to survive several quoting rules: the catalog script,
    // the access file and SQL strings, each checked below. TZ fixes the time zone written to the
    // configuration, which would otherwise depend on the machine.
    Outcome o = inst.make({"-U", "o'neil"}, {"TZ=Europe/Paris"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string d = inst.data();
    const std::string bin = inst.root() + "/bin/";
    EXPECT_EQ(o.out, "The files belonging to this database system will be owned by user \"" + account_name() +
                         "\".\nThis user must also own the server process.\n\n"
                         "The database cluster will be initialized with locale \"C\".\n"
                         "The default database encoding has accordingly been set to \"SQL_ASCII\".\n"
                         "The default text search configuration will be set to \"english\".\n\n"
                         "creating directory " + d + " ... ok\n"
                         "creating subdirectories ... ok\n"
                         "selecting default max_connections ... 10\n"
                         "selecting default shared_buffers ... 400kB\n"
                         "creating configuration files ... ok\n"
                         "creating template1 database in " + d + "/base/1 ... ok\n"
                         "initializing qx_authid ... ok\n"
                         "initializing dependencies ... ok\n"
                         "creating system views ... ok\n"
                         "loading system objects' descriptions ... ok\n"
                         "creating collations ... not supported on this platform\n"
                         "creating conversions ... ok\n"
                         "creating dictionaries ... ok\n"
                         "setting privileges on built-in objects ... ok\n"
                         "creating information schema ... ok\n"
                         "loading PL/qxSQL server-side language ... ok\n"
                         "vacuuming database template1 ... ok\n"
                         "copying template1 to template0 ... ok\n"
                         "copying template1 to corvex ... ok\n"
                         "\nSuccess. You can now start the database server using:\n\n"
                         "    " + bin + "corvex -D " + d + "\nor\n"
                         "    " + bin + "qx_ctl -D " + d + " -l logfile start\n\n");
    /* No trust anywhere, so no warning. */
    EXPECT_EQ(o.err, "");

    /* Files and directories: private to the owner. */
    struct stat st;
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    // Masking with 07777 also covers the set-ID and sticky bits, so the mode must be 0700 and
    // nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const char *subdirs[] = {"global", "qx_xlog", "qx_xlog/archive_status", "qx_clog", "qx_notify",
                             "qx_serial", "qx_snapshots", "qx_subtrans", "qx_twophase", "qx_multixact/members",
                             "qx_multixact/offsets", "base", "base/1", "qx_tblspc", "qx_stat_tmp"};
    for (const char *sub : subdirs) {
        ASSERT_EQ(stat((d + "/" + sub).c_str(), &st), 0) << sub;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << sub;
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto &e : fs::recursive_directory_iterator(d))
        entries++;
    /* 15 directories (qx_multixact made as a parent), 2 version files and 3 configuration files. */
    EXPECT_EQ(entries, 16u + 2u + 3u);
    for (const char *f : {"corvex.conf", "qx_hba.conf", "qx_ident.conf", "QX_VERSION", "base/1/QX_VERSION"}) {
        ASSERT_EQ(stat((d + "/" + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_EQ(inst.file("QX_VERSION"), "9.2\n");
    EXPECT_EQ(inst.file("base/1/QX_VERSION"), "9.2\n");
    EXPECT_EQ(inst.file("qx_ident.conf"), slurp(inst.share() + "/qx_ident.conf.sample"));

    std::string conf = inst.file("corvex.conf");
    // Each pattern starts with a newline, so a setting that is still commented out in the file
    // does not match.
    for (const char *line : {"\nmax_connections = 10\t", "\nshared_buffers = 400kB\t", "\nlc_messages = 'C'\t",
                             "\nlc_monetary = 'C'\t", "\nlc_numeric = 'C'\t", "\nlc_time = 'C'\t",
                             "\ndatestyle = 'iso, mdy'\n", "\ndefault_text_search_config = 'qx_catalog.english'\n",
                             "\ntimezone = 'Europe/Paris'\n", "\nlog_timezone = 'Europe/Paris'\n"})
        EXPECT_TRUE(has(conf, line)) << line;
    EXPECT_FALSE(has(conf, "#max_connections = 100"));

    /* Without -A: peer on the local socket, md5 over TCP/IP, and no trust comment. */
    std::string hba = inst.file("qx_hba.conf");
    EXPECT_TRUE(has(hba, "\nlocal   all             all                                     peer\n")) << hba;
    EXPECT_TRUE(has(hba, "\nhost    all             all             127.0.0.1/32            md5\n")) << hba;
    EXPECT_TRUE(has(hba, "replication     o'neil ")) << hba;
    // No placeholder of the sample may be left in the finished file. "CAUTION" belongs to the
    // comment that appears only when trust is chosen.
    for (const char *token : {"@remove-line-for-nolocal@", "@authmethodhost@", "@authmethodlocal@", "@authcomment@",
                              "@default_username@", "CAUTION"})
        EXPECT_FALSE(has(hba, token)) << token;

    /* The catalog script reaches the bootstrap run with its tokens replaced, first one per line. */
    EXPECT_EQ(inst.run_args(1), "--boot -x1 -F\n");
    // Only the first match of a token on a line is replaced, so the second FLOAT4PASSBYVAL stays.
    // The user name replaces the quoted "CORVEX" and leaves the bare word alone. ENCODING becomes
    // 0, the number of SQL_ASCII, and both locale tokens become "C". The missing newline at the
    // end is kept.
    EXPECT_EQ(inst.run_input(1), "# Corvex 9.2\n"
                                 "create qx_proc 1255 ( 64 8 d )\n"
                                 "insert ( true true FLOAT4PASSBYVAL )\n"
                                 "insert OID = 10 ( \"o'neil\" CORVEX )\n"
                                 "insert OID = 1 ( template1 10 0 \"C\" \"C\" )\n"
                                 "close qx_proc");

    /* Then one single-user run per step, whole-text mode for the three scripts. */
    ASSERT_EQ(inst.runs(), 14);
    // The order of the runs follows the progress output: 2 authorization, 3 dependencies, 4 system
    // views, 5 descriptions, 6 conversions, 7 dictionaries, 8 privileges, 9 and 10 information
    // schema, 11 procedural language, 12 vacuum, 13 template0, 14 corvex. Collations report no
    // support and use no run. A new step shifts all the numbers after it.
    for (int n = 2; n <= 14; n++) {
        bool whole_text = n == 4 || n == 7 || n == 9;
        EXPECT_EQ(inst.run_args(n), SINGLE + (whole_text ? " -j" : "") + " template1\n") << n;
    }
    /* Only load_plqxsql creates an extension: the procedural language, in template1. */
    for (int n = 2; n <= 14; n++) {
        if (n == 11)
            continue;
        // Only a line that starts with the command counts, so the words may still appear elsewhere
        // in a script, for example in a comment.
        std::istringstream in(inst.run_input(n));
        for (std::string line; std::getline(in, line);)
            EXPECT_NE(line.rfind("CREATE EXTENSION", 0), 0u) << n << ": " << line;
    }
    EXPECT_EQ(inst.run_input(11), "CREATE EXTENSION plqxsql;\n");
    /* The operators' implementation descriptions are sent. */
    EXPECT_NE(inst.run_input(5).find("INSERT INTO qx_description   SELECT p_oid, (SELECT oid FROM qx_class WHERE "
                                     "relname = 'qx_proc'), 0,     'implementation of ' || oprname || ' operator'"),
              std::string::npos)
        << inst.run_input(5);
    /* The information schema script whole, then its version row and its features table. */
    EXPECT_EQ(inst.run_input(9), slurp(inst.share() + "/information_schema.sql"));
    // The server version 9.2.0 is written here as "09.02.0000", with two digits, two digits and
    // four digits.
    EXPECT_EQ(inst.run_input(10), "UPDATE information_schema.sql_implementation_info   SET character_value = "
                                  "'09.02.0000'   WHERE implementation_info_name = 'DBMS VERSION';\n"
                                  "COPY information_schema.sql_features   (feature_id, feature_name, "
                                  "sub_feature_id,   sub_feature_name, is_supported, comments)  FROM E'" +
                                      inst.share() + "/sql_features.txt';\n");
    /* The descriptions are loaded by COPY into the temporary tables their joins read. */
    EXPECT_NE(inst.run_input(5).find("COPY tmp_qx_description FROM E'"), std::string::npos) << inst.run_input(5);
    EXPECT_NE(inst.run_input(5).find("INSERT INTO qx_shdescription  SELECT"), std::string::npos)
        << inst.run_input(5);
    /* The databases' comments are sent with their copies. */
    EXPECT_NE(inst.run_input(13).find("COMMENT ON DATABASE template0 IS 'unmodifiable empty database';\n"),
              std::string::npos) << inst.run_input(13);
    EXPECT_NE(inst.run_input(14).find("COMMENT ON DATABASE corvex IS 'default administrative connection database';\n"),
              std::string::npos) << inst.run_input(14);
    /* The database is analysed, rebuilt and frozen. */
    int vacuum_runs = 0;
    // The comparison adds 1 for a run whose whole input is these three commands. Exactly one such
    // run is required, wherever it stands in the sequence.
    for (int n = 2; n <= 14; n++)
        vacuum_runs += inst.run_input(n) == "ANALYZE;\nVACUUM FULL;\nVACUUM FREEZE;\n";
    EXPECT_EQ(vacuum_runs, 1);
    /* template0 and corvex are copies of template1 as the earlier steps left it. */
    EXPECT_EQ(inst.run_input(13).rfind("CREATE DATABASE template0;\n", 0), 0u) << inst.run_input(13);
    /* Every database records the last OID the set-up used: template0's, the last one made. */
    EXPECT_NE(inst.run_input(13).find("UPDATE qx_database SET datlastsysoid =     (SELECT oid FROM qx_database     "
                                      "WHERE datname = 'template0');\n"),
              std::string::npos)
        << inst.run_input(13);
    EXPECT_EQ(inst.run_input(14).rfind("CREATE DATABASE corvex;\n", 0), 0u) << inst.run_input(14);
    EXPECT_EQ(inst.run_input(4), slurp(inst.share() + "/system_views.sql"));
    /* What does run is sent as written: every built-in object pinned. */
    std::string depend = "DELETE FROM qx_depend;\nVACUUM qx_depend;\nDELETE FROM qx_shdepend;\nVACUUM qx_shdepend;\n";
    // Each entry is pasted behind FROM, so the one for qx_namespace can carry its own WHERE
    // clause: only schemas whose names begin with "qx" are pinned, and public is not.
    for (const char *catalog : {"qx_class", "qx_proc", "qx_type", "qx_cast", "qx_constraint", "qx_attrdef",
                                "qx_language", "qx_operator", "qx_opclass", "qx_opfamily", "qx_amop", "qx_amproc",
                                "qx_rewrite", "qx_trigger", "qx_namespace     WHERE nspname LIKE 'qx%'",
                                "qx_ts_parser", "qx_ts_dict", "qx_ts_template", "qx_ts_config", "qx_collation"})
        depend += std::string("INSERT INTO qx_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM ") + catalog + ";\n";
    depend += "INSERT INTO qx_shdepend SELECT 0,0,0,0, tableoid,oid, 'p'  FROM qx_authid;\n";
    EXPECT_EQ(inst.run_input(3), depend);
    /* Read access for everyone to the built-in tables, granted by the superuser (a quote doubled); mapping options hidden. */
    EXPECT_EQ(inst.run_input(8), "UPDATE qx_class   SET relacl = E'{\"=r/\\\\\"o''neil\\\\\"\"}'   WHERE "
                                 "relkind IN ('r', 'v', 'S') AND relacl IS NULL;\n"
                                 "GRANT USAGE ON SCHEMA qx_catalog TO PUBLIC;\n"
                                 "GRANT CREATE, USAGE ON SCHEMA public TO PUBLIC;\n"
                                 "REVOKE ALL ON qx_largeobject FROM PUBLIC;\n"
                                 "REVOKE ALL ON qx_user_mapping FROM PUBLIC;\n"
                                 "GRANT SELECT (oid, umuser, umserver) ON qx_user_mapping TO PUBLIC;\n");
}

TEST_F(MkclusterTest, AuthenticationMethodsReachTheAccessFile)
{
    struct Case {
        std::vector<std::string> args;
        const char *local, *host;
        bool trust;
    };
    // One -A value can give two methods: ident becomes peer on the local socket, and peer becomes
    // ident over TCP/IP. No password is given, although some cases end up with md5 on one side,
    // because the other side uses a method without a password.
    const Case cases[] = {
        {{"-A", "ident"}, "peer", "ident", false},
        {{"-A", "peer"}, "peer", "ident", false},
        {{"--auth-local=trust"}, "trust", "md5", true},
        {{"--auth-local=md5", "--auth-host=reject"}, "md5", "reject", false},
    };
    for (const Case &c : cases) {
        // Each case needs an installation of its own, since a second run would find the data
        // directory of the first one filled.
        Install install;
        Outcome o = install.make(c.args);
        ASSERT_EQ(o.status, 0) << c.local << o.err;
        std::string hba = install.file("qx_hba.conf");
        EXPECT_TRUE(has(hba, std::string("\nlocal   all             all                                     ") +
                                 c.local + "\n"))
            << hba;
        EXPECT_TRUE(has(hba, std::string("\nhost    all             all             127.0.0.1/32            ") +
                                 c.host + "\n"))
            << hba;
        EXPECT_EQ(has(hba, "# CAUTION: Configuring the system for local \"trust\" authentication\n"), c.trust);
        // The access file's comment and the warning on standard error go together: trust brings
        // both, and without it standard error must be empty.
        EXPECT_EQ(o.err, c.trust ? "\nWARNING: enabling \"trust\" authentication for local connections\n"
                                   "You can change this by editing qx_hba.conf or using the option -A, or\n"
                                   "--auth-local and --auth-host, the next time you run mkcluster.\n"
                                 : "");
    }
}

// Which trial starts of the server succeed decides the settings written.
TEST_F(MkclusterTest, TrialStartsChooseTheSettings)
{
    // The search for connections goes down from 100 and tries ten buffers for each connection, so
    // 20 connections are tried with 200 buffers.
    const std::string tried_under_20 = "max_connections=100,shared_buffers=1000\n"
                                       "max_connections=50,shared_buffers=500\n"
                                       "max_connections=40,shared_buffers=400\n"
                                       "max_connections=30,shared_buffers=300\n"
                                       "max_connections=20,shared_buffers=200\n";
    struct Case {
        std::string ok;
        const char *conns, *buffers;
        std::string trials; /* empty: not compared */
    };
    // The connections are settled first, then the buffers from 4096 downwards with that number. In
    // the third case 20 connections work with 200 buffers and no larger number does; the buffer
    // search stops at 300, because 200 is already known to work. A buffer is 8 kB, so 200 make
    // 1600kB, 1536 make 12MB and 4096 make 32MB.
    const Case cases[] = {
        {"", "10", "400kB", ""},
        {"max_connections=100,shared_buffers=1000 max_connections=100,shared_buffers=4096", "100", "32MB",
         "max_connections=100,shared_buffers=1000\nmax_connections=100,shared_buffers=4096\n"},
        {"max_connections=20,shared_buffers=200", "20", "1600kB",
         tried_under_20 + [] {
             std::string s;
             for (int b : {4096, 3584, 3072, 2560, 2048, 1536, 1000, 900, 800, 700, 600, 500, 400, 300})
                 s += "max_connections=20,shared_buffers=" + std::to_string(b) + "\n";
             return s;
         }()},
        {"max_connections=10,shared_buffers=100 max_connections=10,shared_buffers=1536", "10", "12MB", ""},
    };
    for (const Case &c : cases) {
        Install install;
        Outcome o = install.make({}, {"STANDIN_TRIALS_OK=" + c.ok});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.out, std::string("selecting default max_connections ... ") + c.conns +
                                   "\nselecting default shared_buffers ... " + c.buffers + "\n"))
            << o.out;
        std::string conf = install.file("corvex.conf");
        EXPECT_TRUE(has(conf, std::string("\nmax_connections = ") + c.conns + "\t")) << c.ok;
        EXPECT_TRUE(has(conf, std::string("\nshared_buffers = ") + c.buffers + "\t")) << c.ok;
        if (!c.trials.empty()) {
            EXPECT_EQ(install.trials(), c.trials) << c.ok;
        }
    }
}

// A failing step removes what this run made, unless -n keeps it.
TEST_F(MkclusterTest, FailedStepCleansUp)
{
    struct Case {
        const char *label;
        int fail_at;
        bool noclean, existing_dir, xlog;
        std::string err; /* after the server's report */
        bool data_left, data_empty;
    };
    const std::string d = inst.data();
    // A directory the run created is removed altogether, while one that was there before is only
    // emptied. With -n the directory stays, half-built contents included. A separate log directory
    // is removed along with the data directory.
    const Case cases[] = {
        {"new directory", 2, false, false, false, "mkcluster: removing data directory \"" + d + "\"\n", false,
         false},
        {"noclean", 2, true, false, false,
         "mkcluster: data directory \"" + d + "\" not removed at user's request\n", true, false},
        {"reused directory", 1, false, true, false,
         "mkcluster: removing contents of data directory \"" + d + "\"\n", true, true},
        {"separate log directory", 5, false, false, true,
         "mkcluster: removing data directory \"" + d + "\"\nmkcluster: removing transaction log directory \"" +
             d + "_xlog\"\n",
         false, false},
    };
    for (const Case &c : cases) {
        Install install;
        std::string data = install.data();
        if (c.existing_dir) {
            // The directory exists but is empty, so the program may take it over. It is given to
            // the account that has to change its mode and fill it.
            ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
            give_to_account(data);
        }
        std::vector<std::string> args;
        if (c.noclean)
            args.push_back("-n");
        if (c.xlog)
            args.push_back("--xlogdir=" + data + "_xlog");
        Outcome o = install.make(args, {"STANDIN_FAIL_AT=" + std::to_string(c.fail_at)});
        EXPECT_EQ(o.status, 1) << c.label;
        const std::string expected = "child process exited with exit code 3\n";
        std::string want = c.err;
        // The table was written with the fixture's path, but every case runs in its own
        // installation, so the path is swapped, also within "_xlog" names. The loop ends because
        // the two scratch names differ and the new path does not contain the old one.
        for (size_t pos; (pos = want.find(d)) != std::string::npos;)
            want.replace(pos, d.size(), data);
        // Joining the two texts checks the order as well: the cleanup message must directly follow
        // the report of the failed server.
        EXPECT_TRUE(has(o.err, expected + want)) << c.label << "\n" << o.err;
        EXPECT_EQ(fs::exists(data), c.data_left) << c.label;
        if (c.data_empty) {
            EXPECT_TRUE(fs::is_empty(data)) << c.label;
        }
        if (c.xlog) {
            EXPECT_FALSE(fs::exists(data + "_xlog")) << c.label;
        }
        EXPECT_EQ(install.runs(), c.fail_at) << c.label << ": no step after the failed one";
    }
}

TEST_F(MkclusterTest, DebugSwitchReachesTheBootstrapRun)
{
    Outcome o = inst.make({"-d"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("Running in debug mode.\n", 0), 0u) << o.out;
    // -d prints the settings as -s does, but the run then goes on to build the cluster.
    EXPECT_EQ(o.err.rfind("VERSION=9.2.0\n", 0), 0u) << o.err;
    EXPECT_EQ(inst.run_args(1), "--boot -x1 -F -d 5\n");
}

TEST_F(MkclusterTest, ConversionScriptLinesThatDropAreNotRun)
{
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before the program reads it. A line is dropped whole when DROP CONVERSION stands anywhere in
    // it, as in the fourth line, while comments and a last line without a newline go through
    // unchanged.
    std::ofstream(inst.share() + "/conversion_create.sql")
        << "-- one\nDROP CONVERSION qx_catalog.x;\n-- two\n  drop later: DROP CONVERSION y;\n-- three";
    Outcome o = inst.make();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(inst.run_input(6), "-- one\n-- two\n-- three");
}

/* -X onto an empty directory: taken over, linked from the data directory, and holding the archive status. */
TEST_F(MkclusterTest, SeparateTransactionLogDirectory)
{
    std::string xlog = inst.root() + "/xlog";
    // The mode starts as 0755 so that the later check for 0700 proves that the program changed it.
    ASSERT_EQ(mkdir(xlog.c_str(), 0755), 0);
    give_to_account(xlog);
    Outcome o = inst.make({"-X", xlog + "/"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(has(o.out, "fixing permissions on existing directory " + xlog + " ... ok\n")) << o.out;
    // The link must hold the path without the trailing slash that was given on the command line.
    EXPECT_EQ(fs::read_symlink(inst.data() + "/qx_xlog"), xlog);
    EXPECT_TRUE(fs::is_directory(xlog + "/archive_status"));
    struct stat st;
    ASSERT_EQ(stat(xlog.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A relative log path is found out only after the data directory has been made, so this
    // refusal also has to clean up. That differs from the command-line refusals, which make
    // nothing.
    Install other;
    o = other.make({"-X", "relative/xlog"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.err, "mkcluster: transaction log directory location must be an absolute path\n"
                           "mkcluster: removing data directory \"" + other.data() + "\"\n"))
        << o.err;
    EXPECT_FALSE(fs::exists(other.data()));
}

// TZ is taken as it stands when it names a usable zone of the share
// directory's zone tree; a zone that does not load or counts leap seconds is
// passed over for the zone that matches the system's local time.
TEST_F(MkclusterTest, TimeZoneFromTheEnvironment)
{
    struct Case {
        const char *tz;
        const char *written; /* null: TZ's own text must not be written */
    };
    // A leading colon is kept as part of the text, and "XST-3" is accepted although no file has
    // that name, because it is a complete zone specification in itself.
    const Case cases[] = {
        {"Europe/Paris", "Europe/Paris"},
        {"America/New_York", "America/New_York"},
        {"XST-3", "XST-3"}, /* a zone specification, no file */
        {"Nowhere/Zone", nullptr},
        {"right/UTC", nullptr},
        {":Europe/Paris", ":Europe/Paris"},
    };
    for (const Case &c : cases) {
        Install install;
        Outcome o = install.make({}, {std::string("TZ=") + c.tz});
        ASSERT_EQ(o.status, 0) << o.err;
        std::string conf = install.file("corvex.conf");
        if (c.written != nullptr) {
            EXPECT_TRUE(has(conf, std::string("\ntimezone = '") + c.written + "'\n")) << c.tz;
            EXPECT_TRUE(has(conf, std::string("\nlog_timezone = '") + c.written + "'\n")) << c.tz;
        } else {
            // Which zone is written instead depends on the system's local time, so the test only
            // requires that the rejected text is not used.
            EXPECT_FALSE(has(conf, std::string("timezone = '") + c.tz + "'")) << c.tz;
        }
    }

    /* A zone file outside the tree, which the system reads and we do not: the scan finds its match. */
    std::string outside = fs::canonical(std::string(BUILD_SHARE_DIR) + "/timezone").string() + "/Europe/Paris";
    Outcome o = inst.make({}, {"TZ=" + outside});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string conf = inst.file("corvex.conf");
    EXPECT_TRUE(has(conf, "\ntimezone = 'Europe/Paris'\n")) << outside;
    EXPECT_TRUE(has(conf, "\nlog_timezone = 'Europe/Paris'\n")) << outside;
}

TEST_F(MkclusterTest, ForeignCatalogScriptIsRefusedBeforeTheServerRuns)
{
    // Only the first line matters here: it names version 9.1, and the program expects 9.2.
    std::ofstream(inst.share() + "/corvex.bki") << "# Corvex 9.1\n";
    Outcome o = inst.make();
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.err, "mkcluster: input file \"" + inst.share() +
                               "/corvex.bki\" does not belong to Corvex 9.2.0\n"
                               "Check your installation or specify the correct path using the option -L.\n"
                               "mkcluster: removing data directory \"" + inst.data() + "\"\n"))
        << o.err;
    // The check comes after the data directory is made, hence the removal message, but before the
    // bootstrap run, hence no runs.
    EXPECT_EQ(inst.runs(), 0);
    EXPECT_FALSE(fs::exists(inst.data()));
}

TEST_F(MkclusterTest, InterruptFinishesTheStepThenCleansUp)
{
    // Run 1 records its arguments and then sleeps for two seconds, which leaves time to interrupt
    // it in the middle of its step. The polling waits at most 500 times 10 ms, about five seconds,
    // so a run that never starts cannot hang the test.
    Outcome o = inst.run({inst.data()}, {"STANDIN_SLEEP_AT=1"}, [&](pid_t pid) {
        /* Interrupt once the bootstrap run has started. */
        for (int i = 0; i < 500 && inst.runs() < 1; i++)
            usleep(10000);
        // The signal goes to mkcluster alone and not to the server it started. The server
        // completes its run, and the program reports the signal afterwards.
        kill(pid, SIGINT);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.out, "creating template1 database in " + inst.data() + "/base/1 ... caught signal\n"))
        << o.out;
    EXPECT_TRUE(has(o.err, "mkcluster: removing data directory \"" + inst.data() + "\"\n")) << o.err;
    EXPECT_FALSE(fs::exists(inst.data()));
    // A second run would mean that the signal was noticed too late or ignored.
    EXPECT_EQ(inst.runs(), 1);
}

// The password file: read to its first line end before anything is
// written, and stored only in its MD5 form. A file others can read is used
// with a warning naming it.
TEST_F(MkclusterTest, PasswordFile)
{
    struct Case {
        const char *label;
        std::string content;
        mode_t mode;
        int status;
        std::string err;
        std::string password; /* stored when status is 0 */
    };
    // Only the first line is the password, and both "\r" and "\n" are cut from its end. The quote
    // and the backslash show that nothing in it is interpreted, and 1500 characters show that it
    // is not shortened. Wide permissions bring a warning but no failure; an empty file is an
    // error.
    const Case cases[] = {
        {"private", "pa'ss\\word\r\nsecond line\n", 0600, 0, "", "pa'ss\\word"},
        {"owner read only", "Zq7-x\n", 0400, 0, "", "Zq7-x"},
        {"longer than any buffer", std::string(1500, 'p') + "\n", 0600, 0, "", std::string(1500, 'p')},
        {"as echo makes it", "secret\n", 0644, 0, "can be read by other users", "secret"},
        {"group readable", "secret\n", 0640, 0, "can be read by other users", "secret"},
        {"world readable", "secret\n", 0604, 0, "can be read by other users", "secret"},
        {"empty", "", 0600, 1, "could not read password from file", ""},
    };
    for (const Case &c : cases) {
        Install install;
        std::string pwfile = install.root() + "/pw";
        std::ofstream(pwfile) << c.content;
        give_to_account(pwfile);
        // The mode is set last, since a file with mode 0400 could not be opened for writing by an
        // ordinary owner.
        chmod(pwfile.c_str(), c.mode);
        Outcome o = install.make({"--pwfile=" + pwfile, "-A", "md5"});
        EXPECT_EQ(o.status, c.status) << c.label << "\n" << o.err;
        EXPECT_TRUE(has(o.err, c.err)) << c.label << "\n" << o.err;
        // 044 covers reading by the group and by others, and either bit is enough: 0640 leaves 040
        // and 0604 leaves 004. With 0600 or 0400 nothing remains and no warning may appear.
        if ((c.mode & 044) != 0)
            EXPECT_TRUE(has(o.err, "mkcluster: warning: password file \"" + pwfile + "\" can be read by other users\n"))
                << c.label << "\n" << o.err;
        else
            EXPECT_FALSE(has(o.err, "warning")) << c.label << "\n" << o.err;
        // A refused password file must stop the program before the data directory is made and
        // before any server run, so the checks on stored passwords do not apply.
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(install.data())) << c.label;
            EXPECT_EQ(install.runs(), 0) << c.label;
            continue;
        }
        EXPECT_TRUE(has(o.out, "initializing qx_authid ... ok\nsetting password ... ok\n")) << o.out;
        std::string user = account_name();
        char md5[36];
        // The hash takes in the user name as well as the password, so the expected value is
        // computed for whichever account runs the test.
        ASSERT_TRUE(qx_md5_encrypt(c.password.c_str(), user.c_str(), user.size(), md5));
        // Setting the password adds a step right after the authorization step, so it is run 3
        // here, and the runs after it are numbered one higher than in a run without a password.
        EXPECT_EQ(install.run_input(3), "ALTER USER \"" + user + "\" WITH PASSWORD E'" + std::string(md5) + "';\n")
            << c.label;
        // The bootstrap run is included: no server run may receive the password itself, only its
        // hash.
        for (int n = 1; n <= install.runs(); n++)
            EXPECT_FALSE(has(install.run_input(n), c.password)) << c.label << ": clear text in run " << n;
    }
}

// A password file that is missing or empty fails before anything is
// written: a data directory that was there and empty is left as it was.
TEST_F(MkclusterTest, UnreadablePasswordFileTouchesNothing)
{
    struct Case {
        const char *label;
        bool exists;
        std::string err;
    };
    // Both ways of failing give their own message but must have the same effect, which is none at
    // all on the directory.
    const Case cases[] = {
        {"missing", false, "could not open file \""},
        {"empty", true, "could not read password from file \""},
    };
    for (const Case &c : cases) {
        Install install;
        std::string pwfile = install.root() + "/pw";
        if (c.exists) {
            std::ofstream(pwfile) << "";
            give_to_account(pwfile);
            chmod(pwfile.c_str(), 0600);
        }
        // The directory exists beforehand, empty and already with the right owner and mode. Any
        // change would then come from the program, and even the message about emptying it must not
        // appear.
        fs::create_directory(install.data());
        give_to_account(install.data());
        chmod(install.data().c_str(), 0700);
        Outcome o = install.make({"--pwfile=" + pwfile, "-A", "md5"});
        EXPECT_EQ(o.status, 1) << c.label << "\n" << o.err;
        EXPECT_TRUE(has(o.err, "mkcluster: " + c.err + pwfile + "\"")) << c.label << "\n" << o.err;
        EXPECT_FALSE(has(o.err, "removing")) << c.label << "\n" << o.err;
        EXPECT_FALSE(has(o.out, "creating")) << c.label << "\n" << o.out;
        EXPECT_EQ(install.runs(), 0) << c.label;
        ASSERT_TRUE(fs::is_directory(install.data())) << c.label;
        EXPECT_TRUE(fs::is_empty(install.data())) << c.label;
    }
}

TEST_F(MkclusterTest, LocaleChoices)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The C locale goes with any encoding, and SQL_ASCII with any locale, so the first two pairs
    // are accepted where LATIN1 with C.UTF-8 is a mismatch. A text search configuration that does
    // not fit the locale brings only a warning. One differing category is enough to have all six
    // listed.
    const Case cases[] = {
        {{"--no-locale", "-E", "UTF8"}, "locale \"C\".\nThe default text search configuration will be set to \"english\"."},
        {{"--locale=C.UTF-8", "-E", "SQL_ASCII"}, "locale \"C.UTF-8\".\nThe default text search"},
        {{"--locale=C", "-T", "german"},
         "mkcluster: warning: specified text search configuration \"german\" might not match locale \"C\"\n"},
        {{"--lc-time=C.UTF-8"}, "The database cluster will be initialized with locales\n  COLLATE:  C\n"
                                "  CTYPE:    C\n  MESSAGES: C\n  MONETARY: C\n  NUMERIC:  C\n  TIME:     C.UTF-8\n"},
        {{"--lc-ctype=C.UTF-8", "--lc-collate=C.UTF-8"},
         "The default database encoding has accordingly been set to \"UTF8\".\n"
         "The default text search configuration will be set to \"english\".\n"},
    };
    for (const Case &c : cases) {
        Install install;
        Outcome o = install.make(c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.out, c.out)) << o.out;
    }
}

/* The program from the build tree with the real server: the cluster it makes opens and answers. */
TEST_F(MkclusterTest, RealServerMakesAWorkingCluster)
{
    std::string pwfile = inst.root() + "/pw";
    std::ofstream(pwfile) << "s3cret\n";
    give_to_account(pwfile);
    chmod(pwfile.c_str(), 0600);
    // The program is started from the build tree, so it finds the real server and the real catalog
    // script there. Only the data directory and the password file lie in the scratch installation.
    Outcome o = run_program(MKCLUSTER_PATH, {"-D", inst.data(), "-A", "md5", "--pwfile=" + pwfile}, {"TZ=UTC"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    // In single-user mode the server reads its queries from standard input and prints each column
    // as name = "value", which is the form the checks below look for.
    Outcome q = run_program(CORVEX_PATH, {"--single", "-D", inst.data(), "template1"}, {}, false, {},
                            "SELECT 1 AS answer;\nSELECT rolpassword FROM qx_authid;\n"
                            "SELECT conname FROM qx_conversion WHERE condefault;\n"
                            "SELECT probin FROM qx_proc WHERE probin IS NOT NULL;\n");
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_TRUE(has(q.out, "answer = \"1\"")) << q.out << q.err;
    /* The conversion script made its default conversions, from the modules in $libdir. */
    for (const char *conversion : {"ascii_to_mic", "mic_to_ascii", "ascii_to_utf8", "utf8_to_ascii",
                                   "iso_8859_1_to_utf8", "utf8_to_iso_8859_1"})
        EXPECT_TRUE(has(q.out, "conname = \"" + std::string(conversion) + "\"")) << conversion << q.out;
    EXPECT_TRUE(has(q.out, "probin = \"$libdir/utf8_latin1_conv\"")) << q.out;
    std::string user = account_name();
    char md5[36];
    // The stored password must equal the hash computed here, so the value passed through the
    // quoting of the ALTER USER command unchanged.
    ASSERT_TRUE(qx_md5_encrypt("s3cret", user.c_str(), user.size(), md5));
    EXPECT_TRUE(has(q.out, "rolpassword = \"" + std::string(md5) + "\"")) << q.out;
}

} // namespace

// Directory checks and creation with parents.
TEST(CheckDirTest, States)
{
    ScratchDir s;
    ASSERT_FALSE(s.path().empty());
    // The results tell the states apart: 0 for a missing directory, 1 for an empty one, 2 for one
    // with contents and -1 for an error with errno set. A hidden file counts as contents.
    EXPECT_EQ(qx_check_dir((s / "missing").c_str()), 0);
    EXPECT_EQ(qx_check_dir(s.path().c_str()), 1);
    std::ofstream(s / ".hidden") << "x";
    EXPECT_EQ(qx_check_dir(s.path().c_str()), 2);
    errno = 0;
    // A path below a regular file is an error and not a missing directory. errno is cleared first
    // so that ENOTDIR must come from this call.
    EXPECT_EQ(qx_check_dir((s / ".hidden/below").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST(MkdirPTest, ParentsModesAndRefusals)
{
    ScratchDir s;
    // A known mask makes the modes predictable wherever the test runs: parents get 0777 without
    // 022, which is 0755. The caller's mask is put back at the end.
    mode_t old = umask(022);
    std::string rel = s / "a/b/c/";
    // The path is edited in place, so it must be a writable buffer. The trailing slash is cut with
    // a zero byte that the string object does not know about, which is why the result is read back
    // through c_str().
    EXPECT_EQ(qx_mkdir_p(rel.data(), 0700), 0);
    EXPECT_EQ(std::string(rel.c_str()), s / "a/b/c");
    struct stat st;
    ASSERT_EQ(stat((s / "a/b/c").c_str(), &st), 0);
    // The given mode applies to the last directory only; the parents "a" and "b" follow the mask.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((s / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    std::string again = s / "a/b/c";
    // An existing directory counts as success, so the call can be repeated.
    EXPECT_EQ(qx_mkdir_p(again.data(), 0700), 0);

    /* The owner keeps write and search on parents whatever the mask. */
    umask(0300);
    // The mask 0300 would take write and search permission from the owner of "m", and an ordinary
    // user could then not create "n" inside it.
    std::string masked = s / "m/n";
    EXPECT_EQ(qx_mkdir_p(masked.data(), 0700), 0);
    ASSERT_EQ(stat((s / "m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0700u);
    // umask returns the mask that was in force, so this line both checks that the function
    // restored 0300 and sets 022 again.
    EXPECT_EQ(umask(022), mode_t(0300)) << "the mask is restored";

    std::ofstream(s / "file") << "x";
    std::string under_file = s / "file/x/y";
    errno = 0;
    EXPECT_EQ(qx_mkdir_p(under_file.data(), 0700), -1);
    EXPECT_EQ(errno, ENOTDIR);
    std::string is_file = s / "file";
    errno = 0;
    // An existing name is accepted only if it is a directory. A regular file in the last place
    // gives EEXIST, while one in the middle of the path, as above, gives ENOTDIR.
    EXPECT_EQ(qx_mkdir_p(is_file.data(), 0700), -1);
    EXPECT_EQ(errno, EEXIST);
    umask(old);
}
