// The ldap method against a directory server of the test: a scratch
// configuration (suffix dc=test), entries loaded before it starts, StartTLS
// with a certificate from a test CA that the backend trusts through
// LDAPTLS_CACERT. The server's log of binds shows what reached it.
#include "corvex.h"

#include "auth/auth_backend.h"

#include "libzq/auth.h"
#include "libzq/libzq-be.h"
#include "support/outside_server.h"
#include "support/scratch_dir.h"
#include "support/test_certificate.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/stat.h>

#include <string>

namespace {

namespace os = outside_server;

const char *entries = R"(dn: dc=test
objectClass: dcObject
objectClass: organization
dc: test
o: test

dn: uid=alice,dc=test
objectClass: inetOrgPerson
uid: alice
cn: alice
sn: alice
userPassword: alicepw

dn: ou=people,dc=test
objectClass: organizationalUnit
ou: people

dn: uid=bob,ou=people,dc=test
objectClass: inetOrgPerson
uid: bob
cn: bob
sn: twin
userPassword: bobpw

dn: uid=carol,ou=people,dc=test
objectClass: inetOrgPerson
uid: carol
cn: carol
sn: twin
userPassword: carolpw
)";

// One directory server for the suite.
struct Directory {
    ScratchDir dir;
    int port = 0;
    pid_t pid = -1;
    std::string log;
    std::string why_not; // set when it could not be started
    std::string ca, other_ca;

    Directory()
    {
        std::string slapd = os::find_program({"/usr/sbin/slapd"});
        std::string slapadd = os::find_program({"/usr/sbin/slapadd"});
        if (slapd.empty() || slapadd.empty()) {
            why_not = "slapd not installed (packages slapd, ldap-utils)";
            return;
        }
        chmod(dir.path().c_str(), 0755);
        os::give_to_server_account(dir.path());
        ca = dir / "ca.crt";
        other_ca = dir / "other-ca.crt";
        make_ca(ca, dir / "ca.key", "corvex test CA");
        make_ca(other_ca, dir / "other-ca.key", "another test CA");
        // The backend asks for localhost, which the directory library checks
        // as this machine's own name.
        std::vector<std::string> names = {"localhost"};
        char host[256] = "";
        if (gethostname(host, sizeof(host) - 1) == 0 && host[0] != '\0')
            names.push_back(host);
        struct addrinfo hints = {}, *res = nullptr;
        hints.ai_flags = AI_CANONNAME;
        if (host[0] != '\0' && getaddrinfo(host, nullptr, &hints, &res) == 0) {
            if (res->ai_canonname != nullptr && names.back() != res->ai_canonname)
                names.push_back(res->ai_canonname);
            freeaddrinfo(res);
        }
        make_signed_certificate(ca, dir / "ca.key", dir / "server.crt", dir / "server.key", "localhost", names, 2);
        os::give_to_server_account(dir / "server.key");
        mkdir((dir / "db").c_str(), 0700);
        os::give_to_server_account(dir / "db");
        std::ofstream(dir / "slapd.conf")
            << "include /etc/ldap/schema/core.schema\n"
               "include /etc/ldap/schema/cosine.schema\n"
               "include /etc/ldap/schema/inetorgperson.schema\n"
               "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
               "pidfile " << dir / "slapd.pid" << "\n"
               "TLSCACertificateFile " << ca << "\n"
               "TLSCertificateFile " << dir / "server.crt" << "\n"
               "TLSCertificateKeyFile " << dir / "server.key" << "\n"
               "database mdb\nmaxsize 8388608\nsuffix \"dc=test\"\nrootdn \"cn=admin,dc=test\"\nrootpw adminpw\n"
               "directory " << dir / "db" << "\n";
        std::ofstream(dir / "entries.ldif") << entries;
        chmod((dir / "slapd.conf").c_str(), 0644);
        chmod((dir / "entries.ldif").c_str(), 0644);
        log = dir / "slapd.log";
        if (os::run({slapadd, "-f", dir / "slapd.conf", "-l", dir / "entries.ldif"}, {}, dir / "slapadd.log") != 0) {
            why_not = "slapadd failed: " + os::read_file(dir / "slapadd.log");
            return;
        }
        for (int attempt = 0; attempt < 3 && pid < 0; attempt++) {
            port = os::free_loopback_port();
            std::string url = "ldap://127.0.0.1:" + std::to_string(port) + "/";
            // -d stats: runs in the foreground and logs every operation.
            pid = os::start({slapd, "-f", dir / "slapd.conf", "-h", url, "-d", "stats"}, {}, log);
            if (!os::wait_for_tcp(port, pid)) {
                os::stop(pid);
                pid = -1;
            }
        }
        if (pid < 0)
            why_not = "slapd did not start: " + os::read_file(log);
    }
    ~Directory() { os::stop(pid); }

    // The binds the server logged since offset (bytes of its log).
    std::vector<std::string> binds_since(size_t offset) const
    {
        std::string text = os::read_file(log);
        std::vector<std::string> out;
        std::string rest = offset < text.size() ? text.substr(offset) : "";
        // One line per bind request, "BIND dn=\"<name>\" method=128"; the name as the server normalised it.
        for (size_t pos = 0; (pos = rest.find(" BIND dn=\"", pos)) != std::string::npos; pos++) {
            size_t start = pos + 10;
            size_t end = rest.find('"', start);
            if (rest.compare(end, 9, "\" method=") == 0)
                out.push_back(rest.substr(start, end - start));
        }
        return out;
    }
    size_t log_size() const { return os::read_file(log).size(); }
};

class LdapAuth : public Template1Suite<LdapAuth> {
  protected:
    static void SetUpTestSuite()
    {
        Template1Suite<LdapAuth>::SetUpTestSuite();
        directory_ = new Directory();
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
        Template1Suite<LdapAuth>::TearDownTestSuite();
    }
    static inline Directory *directory_ = nullptr;
};

bool logged(const AuthOutcome &out, const std::string &text)
{
    return out.log.find(text) != std::string::npos;
}

constexpr const char *ldap_failed_fmt = "LDAP authentication failed for user \"";

TEST_F(LdapAuth, BindsAndSearches)
{
    if (!directory_->why_not.empty())
        GTEST_SKIP() << directory_->why_not;
    setenv("LDAPTLS_CACERT", directory_->ca.c_str(), 1);
    const std::string server = "ldap ldapserver=localhost ldapport=" + std::to_string(directory_->port) + " ldaptls=1";
    const std::string simple = server + " ldapprefix=\"uid=\" ldapsuffix=\",dc=test\"";
    const std::string search = server + " ldapbasedn=\"dc=test\"";
    const std::string search_as_admin = search + " ldapbinddn=\"cn=admin,dc=test\" ldapbindpasswd=adminpw";
    struct Case {
        const char *name;
        std::string options;
        std::string user;
        std::string password;
        bool ok;
        std::vector<std::string> binds; // the binds the directory saw
        std::string log;
    } cases[] = {
        {"simple bind", simple, "alice", "alicepw", true, {"uid=alice,dc=test"}, ""},
        {"simple bind, wrong password", simple, "alice", "nope", false, {"uid=alice,dc=test"},
         "LDAP login failed for user \"uid=alice,dc=test\" on server \"localhost\": error code 49"},
        {"anonymous search", search, "bob", "bobpw", true, {"", "uid=bob,ou=people,dc=test"}, ""},
        {"search with a bind name", search_as_admin, "bob", "bobpw", true,
         {"cn=admin,dc=test", "uid=bob,ou=people,dc=test"}, ""},
        {"search, wrong password", search, "bob", "alicepw", false, {"", "uid=bob,ou=people,dc=test"},
         "LDAP login failed for user \"uid=bob,ou=people,dc=test\""},
        {"search bind name refused", search + " ldapbinddn=\"cn=admin,dc=test\" ldapbindpasswd=wrong", "bob", "bobpw",
         false, {"cn=admin,dc=test"},
         "could not perform initial LDAP bind for ldapbinddn \"cn=admin,dc=test\" on server \"localhost\": error code "
         "49"},
        {"two entries", search + " ldapsearchattribute=sn", "twin", "bobpw", false, {""},
         "LDAP search failed for filter \"(sn=twin)\" on server \"localhost\": user is not unique (2 matches)"},
        {"missing base", server + " ldapbasedn=\"dc=nowhere\"", "bob", "bobpw", false, {""},
         "could not search LDAP for filter \"(uid=bob)\" on server \"localhost\": error code 32"},
        {"no entry", search, "nobody", "pw", false, {""},
         "LDAP search failed for filter \"(uid=nobody)\" on server \"localhost\": no such user"},
        {"filter characters", search, "a*", "pw", false, {}, "invalid character in user name for LDAP authentication"},
        // The comma stays part of the value: the server shows it in hexadecimal form.
        {"name injection", simple, "alice,dc=evil", "alicepw", false, {"uid=alice\\2Cdc\\3Devil,dc=test"},
         "LDAP login failed for user \"uid=alice\\,dc=evil,dc=test\""},
        {"empty password, simple", simple, "alice", "", false, {}, "empty password returned by client"},
        {"empty password, search", search, "bob", "", false, {}, "empty password returned by client"},
    };
    for (const Case &c : cases) {
        size_t before = directory_->log_size();
        AuthOutcome out = run_auth(*db_, {"local all all " + c.options + "\n", password_message(c.password),
                                          std::nullopt, {}, {}, c.user});
        if (c.ok) {
            EXPECT_EQ(out.lines, (std::vector<std::string>{"auth ok", "R 3", "R 0"})) << c.name << "\n" << out.log;
        } else {
            EXPECT_EQ(out.status, 1) << c.name << "\n" << out.log;
            EXPECT_TRUE(logged(out, ldap_failed_fmt + c.user + "\"")) << c.name << "\n" << out.log;
        }
        if (!c.log.empty()) {
            EXPECT_TRUE(logged(out, c.log)) << c.name << "\n" << out.log;
        }
        EXPECT_EQ(directory_->binds_since(before), c.binds) << c.name;
    }
    unsetenv("LDAPTLS_CACERT");
    if (HasFailure())
        ADD_FAILURE() << "the directory's log:\n" << os::read_file(directory_->log);
}

TEST_F(LdapAuth, AServerNobodyVouchesForIsRefusedAtStartTls)
{
    if (!directory_->why_not.empty())
        GTEST_SKIP() << directory_->why_not;
    setenv("LDAPTLS_CACERT", directory_->other_ca.c_str(), 1);
    size_t before = directory_->log_size();
    AuthOutcome out = run_auth(*db_, {"local all all ldap ldapserver=localhost ldapport=" +
                                          std::to_string(directory_->port) +
                                          " ldaptls=1 ldapprefix=\"uid=\" ldapsuffix=\",dc=test\"\n",
                                      password_message("alicepw"), std::nullopt, {}, {}, "alice"});
    unsetenv("LDAPTLS_CACERT");
    EXPECT_EQ(out.status, 1) << out.log;
    EXPECT_TRUE(logged(out, "could not start LDAP TLS session: error code ")) << out.log;
    EXPECT_TRUE(directory_->binds_since(before).empty());
}

} // namespace
