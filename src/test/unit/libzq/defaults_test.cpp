// Where a connection's options come from when the caller does not give
// them: the environment, the service file and the password file, their
// order of precedence, connect_timeout, and the SQLSTATE of a FATAL that
// ends a session.
#include "fake_server.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct ConnDeleter {
    void operator()(ZQconn *c) const { ZQfinish(c); }
};
using ConnPtr = std::unique_ptr<ZQconn, ConnDeleter>;

/* Every variable the library reads for a connection; each test starts with none of them set. */
const char *const connection_variables[] = {
    "QXHOST",        "QXHOSTADDR",    "QXPORT",        "QXDATABASE",        "QXUSER",        "QXPASSWORD",
    "QXPASSFILE",    "QXSERVICE",     "QXSERVICEFILE", "QXOPTIONS",         "QXAPPNAME",     "QXSSLMODE",
    "QXREQUIRESSL",  "QXSSLCERT",     "QXSSLKEY",      "QXSSLROOTCERT",     "QXSSLCRL",      "QXKRBSRVNAME",
    "QXCONNECT_TIMEOUT", "QXCLIENTENCODING", "QXSYSCONFDIR",
};

/* Clears the connection variables and gives a scratch directory; puts both back afterwards. */
class Defaults : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *name : connection_variables) {
            const char *v = getenv(name);
            if (v != nullptr)
                saved_[name] = v;
            unsetenv(name);
        }
        char tmpl[] = "/tmp/zqdefaults_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        /* No system service file unless a test writes one. */
        setenv("QXSYSCONFDIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        for (const char *name : connection_variables)
            unsetenv(name);
        for (const auto &s : saved_)
            setenv(s.first.c_str(), s.second.c_str(), 1);
        for (const std::string &f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string write_file(const std::string &name, const std::string &text, mode_t mode = 0600)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::trunc) << text;
        chmod(path.c_str(), mode);
        files_.push_back(path);
        return path;
    }
    /* A connection string to a socket directory where nothing listens: the attempt fails at once. */
    std::string nowhere(const std::string &extra = "") const { return "host=" + dir_ + " " + extra; }

    std::string dir_;

  private:
    std::map<std::string, std::string> saved_;
    std::vector<std::string> files_;
};

/* The options in effect for the connection that this string opens. */
std::map<std::string, std::string> options_of(const std::string &conninfo, std::string *error = nullptr)
{
    ConnPtr conn(ZQconnectdb(conninfo.c_str()));
    std::map<std::string, std::string> out;
    if (error != nullptr)
        *error = ZQerrorMessage(conn.get());
    ZQconninfoOption *opts = ZQconninfo(conn.get());
    for (ZQconninfoOption *o = opts; o != nullptr && o->keyword != nullptr; o++) {
        if (o->val != nullptr)
            out[o->keyword] = o->val;
    }
    ZQconninfoFree(opts);
    return out;
}

/* The options ZQconninfoResolve gives for this string, without connecting; error set when it gives none. */
std::map<std::string, std::string> resolved_options(const std::string &conninfo, std::string *error = nullptr)
{
    char *errmsg = nullptr;
    ZQconninfoOption *opts = ZQconninfoResolve(conninfo.c_str(), &errmsg);
    std::map<std::string, std::string> out;
    if (error != nullptr)
        *error = errmsg != nullptr ? errmsg : "";
    free(errmsg);
    for (ZQconninfoOption *o = opts; o != nullptr && o->keyword != nullptr; o++) {
        if (o->val != nullptr)
            out[o->keyword] = o->val;
    }
    ZQconninfoFree(opts);
    return out;
}

std::string value_or_none(const std::map<std::string, std::string> &m, const char *key)
{
    auto it = m.find(key);
    return it == m.end() ? "(none)" : it->second;
}

} // namespace

TEST_F(Defaults, EveryKeywordTakesItsEnvironmentVariable)
{
    struct Case {
        const char *variable;
        const char *keyword;
        const char *value;
    } cases[] = {
        {"QXHOST", "host", "/some/dir"},          {"QXHOSTADDR", "hostaddr", "127.0.0.2"},
        {"QXPORT", "port", "6001"},               {"QXDATABASE", "dbname", "envdb"},
        {"QXUSER", "user", "envuser"},            {"QXPASSWORD", "password", "envpass"},
        {"QXPASSFILE", "passfile", "/x/qxpass"},  {"QXSERVICE", "service", "envsvc"},
        {"QXOPTIONS", "options", "-c geqo=off"},  {"QXAPPNAME", "application_name", "envapp"},
        {"QXSSLMODE", "sslmode", "disable"},      {"QXSSLCERT", "sslcert", "/x/cert"},
        {"QXSSLKEY", "sslkey", "/x/key"},         {"QXSSLROOTCERT", "sslrootcert", "/x/root"},
        {"QXSSLCRL", "sslcrl", "/x/crl"},         {"QXKRBSRVNAME", "krbsrvname", "envkrb"},
        {"QXCONNECT_TIMEOUT", "connect_timeout", "7"}, {"QXCLIENTENCODING", "client_encoding", "LATIN1"},
    };
    for (const Case &c : cases) {
        setenv(c.variable, c.value, 1);
        ZQconninfoOption *opts = ZQconndefaults();
        ASSERT_NE(opts, nullptr);
        bool seen = false;
        for (ZQconninfoOption *o = opts; o->keyword != nullptr; o++) {
            if (strcmp(o->keyword, c.keyword) != 0)
                continue;
            seen = true;
            EXPECT_STREQ(o->envvar, c.variable);
            EXPECT_STREQ(o->val, c.value) << c.variable;
        }
        EXPECT_TRUE(seen) << c.keyword;
        ZQconninfoFree(opts);
        unsetenv(c.variable);
    }
}

TEST_F(Defaults, RequireSslVariableMeansRequireUnlessTheModeIsSet)
{
    struct Case {
        const char *requiressl; /* null: unset */
        const char *sslmode;
        const char *expect;
    } cases[] = {
        {nullptr, nullptr, "prefer"}, {"1", nullptr, "require"}, {"0", nullptr, "prefer"},
        {"1", "disable", "disable"},  {"0", "allow", "allow"},
    };
    for (const Case &c : cases) {
        c.requiressl != nullptr ? setenv("QXREQUIRESSL", c.requiressl, 1) : unsetenv("QXREQUIRESSL");
        c.sslmode != nullptr ? setenv("QXSSLMODE", c.sslmode, 1) : unsetenv("QXSSLMODE");
        EXPECT_EQ(value_or_none(options_of(nowhere()), "sslmode"), c.expect)
            << (c.requiressl ? c.requiressl : "-") << " " << (c.sslmode ? c.sslmode : "-");
    }
    /* A keyword beats both. */
    setenv("QXREQUIRESSL", "1", 1);
    EXPECT_EQ(value_or_none(options_of(nowhere("sslmode=allow")), "sslmode"), "allow");
}

// A keyword beats the service file, which beats the environment, which beats the built-in default.
TEST_F(Defaults, PrecedenceIsKeywordThenServiceThenEnvironmentThenDefault)
{
    std::string file = write_file("services", "[svc]\nport=6002\napplication_name=from_service\n");
    setenv("QXSERVICEFILE", file.c_str(), 1);
    struct Case {
        const char *keyword;     /* added to the connection string, or "" */
        const char *env_port;    /* QXPORT, or null */
        const char *env_service; /* QXSERVICE, or null */
        const char *port;        /* expected */
        const char *app;
    } cases[] = {
        {"", nullptr, nullptr, "5432", "(none)"},
        {"", "6001", nullptr, "6001", "(none)"},
        {"service=svc", nullptr, nullptr, "6002", "from_service"},
        {"service=svc", "6001", nullptr, "6002", "from_service"},
        {"", "6001", "svc", "6002", "from_service"},
        {"service=svc port=6003", "6001", nullptr, "6003", "from_service"},
        {"port=6003", "6001", "svc", "6003", "from_service"},
        {"port=6003", "6001", nullptr, "6003", "(none)"},
    };
    for (const Case &c : cases) {
        c.env_port != nullptr ? setenv("QXPORT", c.env_port, 1) : unsetenv("QXPORT");
        c.env_service != nullptr ? setenv("QXSERVICE", c.env_service, 1) : unsetenv("QXSERVICE");
        std::string error;
        auto got = options_of(nowhere(c.keyword), &error);
        EXPECT_EQ(value_or_none(got, "port"), c.port) << c.keyword << " / " << error;
        EXPECT_EQ(value_or_none(got, "application_name"), c.app) << c.keyword;
        /* The directory of the string stays: the service only fills what was not given. */
        EXPECT_EQ(value_or_none(got, "host"), dir_);
        /* Resolving the string without connecting gives the options the connection used. */
        std::string resolve_error = "unset";
        EXPECT_EQ(resolved_options(nowhere(c.keyword), &resolve_error), got) << c.keyword;
        EXPECT_EQ(resolve_error, "") << c.keyword;
    }
    /* The keyword's service beats the variable's. */
    write_file("services", "[svc]\nport=6002\n[other]\nport=6004\n");
    setenv("QXSERVICE", "svc", 1);
    EXPECT_EQ(value_or_none(options_of(nowhere("service=other")), "port"), "6004");
}

TEST_F(Defaults, ServiceFileLookupOrderAndErrors)
{
    struct Case {
        const char *user_file;   /* QXSERVICEFILE's text, or null for no such file */
        const char *system_file; /* qx_service.conf in QXSYSCONFDIR, or null */
        const char *port;        /* expected, or null when the connection is refused for the service */
        const char *error;       /* expected message (%s: the file that is named) */
    } cases[] = {
        /* The user's file first; the system one is not read when it has the section. */
        {"[s]\nport=7001\n", "[s]\nport=7002\n", "7001", nullptr},
        {"[t]\nport=7001\n", "[s]\nport=7002\n", "7002", nullptr},
        {nullptr, "[s]\nport=7002\n", "7002", nullptr},
        /* Comments, blanks and spaces around keys; the first section of the name; it ends at the next one. */
        {"# note\n\n[s]\n  port = 7003  \n[u]\ndbname=x\n[s]\nport=7009\n", nullptr, "7003", nullptr},
        {"[other]\nport=1\n", nullptr, nullptr, "service \"s\" is not defined\n"},
        {nullptr, nullptr, nullptr, "service \"s\" is not defined\n"},
        {"[s]\nport=7001\ncolour=red\n", nullptr, nullptr, "service file \"%s\", line 3: unknown keyword \"colour\"\n"},
        {"[s]\nservice=t\n", nullptr, nullptr, "service file \"%s\", line 2: a service cannot name another service\n"},
        {"[s]\nport\n", nullptr, nullptr, "service file \"%s\", line 2: syntax error\n"},
        /* A fault outside the section asked for is none of this connection's business. */
        {"[t]\ncolour=red\n[s]\nport=7004\n", nullptr, "7004", nullptr},
    };
    std::string user_path = dir_ + "/user_services";
    std::string system_path = dir_ + "/qx_service.conf";
    setenv("QXSERVICEFILE", user_path.c_str(), 1);
    for (const Case &c : cases) {
        unlink(user_path.c_str());
        unlink(system_path.c_str());
        if (c.user_file != nullptr)
            write_file("user_services", c.user_file);
        if (c.system_file != nullptr)
            write_file("qx_service.conf", c.system_file);
        std::string error;
        auto got = options_of(nowhere("service=s"), &error);
        if (c.port != nullptr) {
            EXPECT_EQ(value_or_none(got, "port"), c.port) << error;
            continue;
        }
        std::string expect = c.error;
        size_t at = expect.find("%s");
        if (at != std::string::npos)
            expect.replace(at, 2, user_path);
        EXPECT_EQ(error, expect);
        /* Resolving without connecting fails the same way, with nothing resolved. */
        std::string resolve_error;
        EXPECT_TRUE(resolved_options(nowhere("service=s"), &resolve_error).empty());
        EXPECT_EQ(resolve_error, expect);
    }
}

// The stand-in server asks for an md5 password; the password file supplies it.
TEST_F(Defaults, PasswordFileMatchesWildcardsAndEscapes)
{
    fake::Server::Options md5;
    md5.auth = "md5";
    md5.password = "s3cret";
    fake::Server server(md5);
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string file;
        std::string extra; /* added to the connection string */
        bool connects;
    } cases[] = {
        {"localhost:" + port + ":db:tester:s3cret\n", "", true},
        {"*:*:*:*:s3cret\n", "", true},
        {"localhost:*:db:*:s3cret\n", "", true},
        /* Lines that do not match are passed over; the first that does is the one, right or wrong. */
        {"otherhost:*:*:*:wrong\nlocalhost:1:*:*:wrong\n*:*:otherdb:*:wrong\n*:*:*:someone:wrong\n*:*:*:*:s3cret\n",
         "", true},
        {"*:*:*:*:s3cret\n*:*:*:*:wrong\n", "", true},
        /* Lines ended by a carriage return and a line feed: the password has neither. */
        {"localhost:" + port + ":db:tester:s3cret\r\n", "", true},
        {"*:*:otherdb:*:wrong\r\n*:*:*:*:s3cret\r\n*:*:*:*:wrong\r\n", "", true},
        {"*:*:*:*:wrong\n*:*:*:*:s3cret\n", "", false},
        /* A comment, a short line and a blank one are no entries. */
        {"# *:*:*:*:wrong\nlocalhost:*\n\n*:*:*:*:s3cret\n", "", true},
        /* Escaped colons and backslashes in a field; the directory of a socket is not "localhost". */
        {"*:*:d\\:b\\\\x:*:s3cret\n", "dbname=d:b\\\\x", true},
        {"*:*:d\\:b:*:s3cret\n", "dbname=d:bx", false},
        {"" + server.dir() + ":*:*:*:s3cret\n", "", false},
        /* A password given beats the file. */
        {"*:*:*:*:wrong\n", "password=s3cret", true},
    };
    for (const Case &c : cases) {
        std::string file = write_file("qxpass", c.file);
        ConnPtr conn(ZQconnectdb(server.conninfo("passfile=" + file + " " + c.extra).c_str()));
        EXPECT_EQ(ZQstatus(conn.get()) == CONNECTION_OK, c.connects) << c.file << ZQerrorMessage(conn.get());
        if (c.connects) {
            EXPECT_EQ(ZQconnectionUsedPassword(conn.get()), 1);
        }
    }

    /* The password itself keeps a colon written bare or escaped, and a backslash written doubled. */
    fake::Server::Options odd = md5;
    odd.password = "a:b\\c";
    fake::Server odd_server(odd);
    for (const char *line : {"*:*:*:*:a\\:b\\\\c\n", "*:*:*:*:a:b\\\\c\n"}) {
        std::string file = write_file("qxpass", line);
        ConnPtr conn(ZQconnectdb(odd_server.conninfo("passfile=" + file).c_str()));
        EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << line << ZQerrorMessage(conn.get());
    }

    /* QXPASSFILE names the file when the keyword does not. */
    setenv("QXPASSFILE", write_file("qxpass", "*:*:*:*:s3cret\n").c_str(), 1);
    ConnPtr by_env(ZQconnectdb(server.conninfo().c_str()));
    EXPECT_EQ(ZQstatus(by_env.get()), CONNECTION_OK) << ZQerrorMessage(by_env.get());
    EXPECT_EQ(ZQconnectionUsedPassword(by_env.get()), 1);
}

TEST_F(Defaults, PasswordFileOpenToOthersIsIgnoredWithAWarningAndAMissingOneSilently)
{
    fake::Server::Options md5;
    md5.auth = "md5";
    md5.password = "s3cret";
    fake::Server server(md5);
    struct Case {
        mode_t mode;
        bool exists;
        bool warned;
    } cases[] = {
        {0600, true, false}, {0400, true, false}, {0640, true, true},
        {0604, true, true},  {0620, true, true},  {0600, false, false},
    };
    for (const Case &c : cases) {
        std::string file = dir_ + "/qxpass";
        unlink(file.c_str());
        if (c.exists)
            write_file("qxpass", "*:*:*:*:s3cret\n", c.mode);
        testing::internal::CaptureStderr();
        ConnPtr conn(ZQconnectdb(server.conninfo("passfile=" + file).c_str()));
        std::string err = testing::internal::GetCapturedStderr();
        bool used = c.exists && !c.warned;
        EXPECT_EQ(ZQstatus(conn.get()) == CONNECTION_OK, used) << std::oct << c.mode;
        std::string expected_warning;
        if (c.warned)
            expected_warning = "password file \"" + file + "\" is readable by group or others and is ignored; make it 0600\n";
        EXPECT_EQ(err, expected_warning) << std::oct << c.mode;
        if (!used) {
            EXPECT_STREQ(ZQerrorMessage(conn.get()), "fe_sendauth: no password supplied\n");
            EXPECT_EQ(ZQconnectionNeedsPassword(conn.get()), 1);
            EXPECT_EQ(ZQconnectionUsedPassword(conn.get()), 0);
        }
    }

    /* A server that asks for nothing: the file is never read, so even an open one draws no warning. */
    fake::Server trusting({});
    std::string open_file = write_file("qxpass", "*:*:*:*:s3cret\n", 0644);
    testing::internal::CaptureStderr();
    ConnPtr conn(ZQconnectdb(trusting.conninfo("passfile=" + open_file).c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_OK);
    EXPECT_EQ(ZQconnectionUsedPassword(conn.get()), 0);
}

namespace {

/* A socket that takes connections into its queue and never answers them. */
class SilentListener {
  public:
    /*
     * On a Unix socket in dir (port is the socket's number), or on loopback TCP when dir is empty. A full
     * Unix socket has its queue taken by one connection of its own, so that the next connect waits.
     */
    explicit SilentListener(const std::string &dir, bool full = false)
    {
        if (!dir.empty()) {
            port_ = 50000 + getpid() % 10000;
            path_ = dir + "/.s.QXSQL." + std::to_string(port_);
            fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            strncpy(a.sun_path, path_.c_str(), sizeof(a.sun_path) - 1);
            ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && listen(fd_, full ? 0 : 8) == 0;
            if (ok_ && full) {
                filler_ = socket(AF_UNIX, SOCK_STREAM, 0);
                ok_ = connect(filler_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
            }
        } else {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof(a);
            ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && listen(fd_, 8) == 0 &&
                  getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0;
            port_ = ntohs(a.sin_port);
        }
    }
    ~SilentListener()
    {
        if (filler_ >= 0)
            close(filler_);
        close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int filler_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::string path_;
};

/* Connects and returns the seconds it took, with the message. */
double timed_connect(const std::string &conninfo, std::string *message, ConnStatusType *status)
{
    auto start = std::chrono::steady_clock::now();
    ConnPtr conn(ZQconnectdb(conninfo.c_str()));
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *message = ZQerrorMessage(conn.get());
    *status = ZQstatus(conn.get());
    return took;
}

} // namespace

// The whole attempt ends at the timeout (raised to 2 s) over either transport, however far the server got.
TEST_F(Defaults, ConnectTimeoutEndsAnAttemptTheServerNeverAnswers)
{
    SilentListener local(dir_);
    SilentListener tcp("");
    ASSERT_TRUE(local.ok());
    ASSERT_TRUE(tcp.ok());
    struct Case {
        std::string conninfo;
        double at_least;
    } cases[] = {
        {"host=" + dir_ + " port=" + std::to_string(local.port()) + " user=u connect_timeout=1", 2.0},
        {"host=" + dir_ + " port=" + std::to_string(local.port()) + " user=u connect_timeout=2", 2.0},
        {"hostaddr=127.0.0.1 port=" + std::to_string(tcp.port()) + " user=u connect_timeout=1", 2.0},
        {"hostaddr=127.0.0.1 port=" + std::to_string(tcp.port()) + " user=u sslmode=disable connect_timeout=3", 3.0},
    };
    for (const Case &c : cases) {
        std::string message;
        ConnStatusType status;
        double took = timed_connect(c.conninfo, &message, &status);
        EXPECT_EQ(status, CONNECTION_BAD) << c.conninfo;
        EXPECT_EQ(message, "timeout expired\n") << c.conninfo;
        EXPECT_GE(took, c.at_least - 0.05) << c.conninfo;
        EXPECT_LT(took, c.at_least + 5) << c.conninfo;
    }
    /* A local server whose queue is full holds the connect itself: that wait ends at the timeout too. */
    {
        std::string full_dir = dir_ + "/full";
        ASSERT_EQ(mkdir(full_dir.c_str(), 0700), 0);
        {
            SilentListener full(full_dir, true);
            ASSERT_TRUE(full.ok());
            std::string message;
            ConnStatusType status;
            double took = timed_connect("host=" + full_dir + " port=" + std::to_string(full.port()) +
                                            " user=u connect_timeout=2",
                                        &message, &status);
            EXPECT_EQ(message, "timeout expired\n");
            EXPECT_GE(took, 1.95);
            EXPECT_LT(took, 7.0);
        }
        rmdir(full_dir.c_str());
    }
    /* From the environment too. */
    setenv("QXCONNECT_TIMEOUT", "1", 1);
    std::string message;
    ConnStatusType status;
    double took = timed_connect("host=" + dir_ + " port=" + std::to_string(local.port()) + " user=u", &message,
                                &status);
    EXPECT_EQ(message, "timeout expired\n");
    EXPECT_GE(took, 1.95);
}

TEST_F(Defaults, ConnectTimeoutValuesAreChecked)
{
    struct Case {
        const char *value;
        bool valid;
    } cases[] = {
        {"0", true}, {"2147483", true}, {"2147484", false}, {"-1", false}, {"5s", false}, {"99999999999999999999", false},
    };
    for (const Case &c : cases) {
        std::string message;
        ConnStatusType status;
        timed_connect(nowhere("port=5999 connect_timeout=" + std::string(c.value)), &message, &status);
        EXPECT_EQ(status, CONNECTION_BAD);
        if (c.valid) {
            EXPECT_NE(message.find("could not connect to server"), std::string::npos) << c.value << message;
        } else {
            EXPECT_EQ(message, "invalid connect_timeout value: \"" + std::string(c.value) + "\"\n");
        }
    }
}

// A server that sends FATAL and closes: the error the caller gets is that FATAL, SQLSTATE and all.
TEST_F(Defaults, FatalBeforeTheServerClosesKeepsItsSqlstate)
{
    const std::string fatal =
        fake::error_response("FATAL", "57P01", "terminating connection due to administrator command");
    struct Case {
        const char *name;
        std::function<std::string(const std::string &, fake::Server &)> answer;
    } cases[] = {
        /* In the middle of the command. */
        {"during", [&](const std::string &, fake::Server &) { return fatal; }},
        /* Right after it, while the session is idle: the next command reports it. */
        {"after",
         [&](const std::string &, fake::Server &) {
             return fake::row_description({{"x", 23}}) + fake::data_row({"1"}) +
                    fake::command_complete("SELECT 1") + fake::ready('I') + fatal;
         }},
    };
    for (const Case &c : cases) {
        fake::Server::Options o;
        o.on_query = c.answer;
        o.close_after_answer = true;
        fake::Server server(o);
        ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
        ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
        ZQresult *res = ZQexec(conn.get(), "select 1");
        if (strcmp(c.name, "after") == 0) {
            ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << c.name;
            ZQclear(res);
            res = ZQexec(conn.get(), "select 1");
        }
        EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR) << c.name;
        const char *state = ZQresultErrorField(res, 'C');
        EXPECT_STREQ(state != nullptr ? state : "(none)", "57P01") << c.name;
        const char *severity = ZQresultErrorField(res, 'S');
        EXPECT_STREQ(severity != nullptr ? severity : "(none)", "FATAL") << c.name;
        std::string message = ZQerrorMessage(conn.get());
        EXPECT_EQ(message.rfind("FATAL:  terminating connection due to administrator command\n", 0), 0u)
            << c.name << ": " << message;
        EXPECT_EQ(std::string(ZQresultErrorMessage(res)), message) << c.name;
        EXPECT_STREQ(ZQerrorSQLState(conn.get()), "57P01") << c.name;
        EXPECT_EQ(ZQstatus(conn.get()), CONNECTION_BAD) << c.name;
        ZQclear(res);
    }
}
