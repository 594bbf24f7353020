// The rule lookup for a connection, against template1's real role catalogs:
// connection kinds, addresses and masks (IPv4 rules for IPv4-mapped
// clients), databases and roles with their keywords, role membership,
// the interfaces of this host, and host names.
#include "hba_fixture.h"

#include "access/xact.h"
#include "libzq/be-secure.h"
#include "libzq/libzq-be.h"
#include "replication/walsender.h"
#include "support/template1_checks.h"

#include <gtest/gtest.h>

#include <sys/un.h>

namespace hbatest {
namespace {

// Each test gets its database as db_ and passes it to lookups(), which makes the roles, the rule
// file and the settings anew, so the tests share no rules.
class AccessRuleLookup : public Template1Suite<AccessRuleLookup> {};

// A connection: "local", or a numeric IPv4/IPv6 address; ssl for an SSL session.
struct Conn {
    const char *label;
    const char *address;
    const char *database;
    const char *user;
    bool ssl = false;
    bool walsender = false;
    const char *known_host_name = nullptr; // a name already resolved for the connection
    // What is already known of known_host_name: 1 when it leads back to the address, -1 when it
    // does not, 0 when check_hba still has to find out. Only the HostNames test sets it.
    int host_name_check = 0;
};

void set_address(ClientPort *port, const char *address)
{
    SockAddr &ra = port->remote_address;
    // Clearing the whole structure first leaves the port number and whatever else is not set below
    // at zero.
    memset(&ra, 0, sizeof(ra));
    if (strcmp(address, "local") == 0) {
        auto *un = reinterpret_cast<sockaddr_un *>(&ra.addr);
        un->sun_family = AF_UNIX;
        strcpy(un->sun_path, "/tmp/.s.QXSQL.5432");
        ra.salen = sizeof(sockaddr_un);
    } else if (strchr(address, ':') != nullptr) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ra.addr);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &in6->sin6_addr);
        ra.salen = sizeof(sockaddr_in6);
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&ra.addr);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, address, &in->sin_addr);
        ra.salen = sizeof(sockaddr_in);
    }
}

// "<label> -> <line>" ("none" for the implicit reject), plus the host-name check left behind when one was made.
std::string lookup(const Conn &c)
{
    // A port made by hand takes the place of a real connection: zeroed, then given just the fields
    // below. check_hba leaves the rule it picked in access_rule. A connection that matches nothing
    // gets a rule as well, the implicit reject, so access_rule can be read straight after the
    // call.
    ClientPort port;
    memset(&port, 0, sizeof(port));
    set_address(&port, c.address);
    port.database = const_cast<char *>(c.database);
    port.user = const_cast<char *>(c.user);
    port.ssl_session = c.ssl ? reinterpret_cast<ssl_st *>(&port) : nullptr; // never looked into here
    // The field is a plain char *, so the constant name is copied into the current memory context.
    // Null means that no name is known yet and that check_hba has to look for one if a rule asks
    // for it.
    port.remote_host_name = c.known_host_name ? pstrdup(c.known_host_name) : nullptr;
    port.remote_host_name_check = c.host_name_check;
    // am_walsender is a global and not part of the port, so it is set for this one check and put
    // back to false. Left on, it would make the next user of the flag look like a wal sender too.
    am_walsender = c.walsender;
    check_hba(&port);
    am_walsender = false;
    AccessFileLine *rule = port.access_rule;
    std::string s = std::string(c.label) + " -> " +
                    (rule->method == AuthMethodImplicitReject ? "none" : std::to_string(rule->line_number));
    // Compares with the value the connection came with: a 0 that ends as 1 adds "(host name check
    // 1)", while a known 1 or -1 that stays as it was adds nothing.
    if (port.remote_host_name_check != c.host_name_check)
        s += " (host name check " + std::to_string(port.remote_host_name_check) + ")";
    return s;
}

// Returns the Oid of the new row, which add_member needs for both ends of a membership.
Oid add_role(const char *name)
{
    return InsertCatalogRow(AuthIdRelationId,
                            {{"rolname", CatalogNameValue(name)}, {"rolinherit", BoolGetDatum(true)}});
}

// Makes member belong to role, in that order of arguments: add_member(admins, mid) puts mid into
// admins. A row covers one step only, so carol's place in admins rests on two rows and the lookup
// has to follow the chain.
void add_member(Oid role, Oid member)
{
    InsertCatalogRow(AuthMemRelationId, {{"roleid", ObjectIdGetDatum(role)},
                                         {"member", ObjectIdGetDatum(member)},
                                         {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                         {"admin_option", BoolGetDatum(false)}});
}

// Runs the connections against the rules in a template1 backend.
std::vector<std::string> lookups(const Template1 &db, const std::string &rules, const std::vector<Conn> &conns)
{
    return db.run([&] {
        // admins <- mid <- carol: carol belongs to admins through mid; dave to nothing.
        Oid admins = add_role("admins");
        Oid mid = add_role("mid");
        Oid carol = add_role("carol");
        add_role("dave");
        add_member(admins, mid);
        add_member(mid, carol);
        // Inserted rows become visible to later catalog lookups only once the command counter
        // moves on. Without this step the role checks below would not find the new memberships.
        CommandCounterIncrement();

        // Built before the load because its constructor points HbaFileName at the scratch file and
        // forgets earlier rules. The destructor forgets the rules again and restores the names
        // when the lambda ends.
        HbaFiles files;
        ReportRecorder rec;
        // A hostssl line is refused while SSL is off, and one refused line fails the whole file,
        // so SSL is turned on for the load. The setting is put back before the lookups, which tell
        // an SSL session by the port's ssl_session.
        bool saved_ssl = EnableSSL;
        EnableSSL = true;
        // None of the rules holds a secret option, so mode 0644 does not stand in the way of the
        // load.
        bool ok = files.load(rules, rec, 0644);
        EnableSSL = saved_ssl;
        // A failed load puts its reports at the head of the result, so the comparison in the test
        // fails with the reason in sight.
        std::vector<std::string> out;
        if (!ok)
            out.push_back("load failed: " + rec.all_text());
        for (const Conn &c : conns)
            out.push_back(lookup(c));
        return out;
    });
}

TEST_F(AccessRuleLookup, AddressesDatabasesAndRoles)
{
    const std::string rules = "local all all peer\n"                              // 1
                              "host \"all\" all 127.0.0.1/32 md5\n"                // 2
                              "host all +admins 10.0.0.0 255.0.0.0 md5\n"          // 3
                              "host all \"+quoted\",dave 10.0.0.0/8 password\n"    // 4
                              "host sameuser all 192.168.0.0/16 md5\n"             // 5
                              "host samerole all 192.168.0.0/16 password\n"        // 6
                              "hostssl all all 172.16.0.0/12 md5\n"                // 7
                              "hostnossl all all 172.16.0.0/12 password\n"         // 8
                              "host db1,db2 carol ::1/128 md5\n"                   // 9
                              "host replication all 198.51.100.0/24 md5\n"         // 10
                              "host all all 198.51.100.0/24 reject\n";             // 11
    const std::vector<Conn> conns = {
        {"unix socket", "local", "x", "dave"},
        {"db named all", "127.0.0.1", "all", "dave"},
        {"db not named all", "127.0.0.1", "x", "dave"},
        {"127.0.0.2 outside /32", "127.0.0.2", "all", "dave"},
        {"member through mid", "10.1.2.3", "x", "carol"},
        {"direct member", "10.255.255.255", "x", "mid"},
        {"mapped IPv6 member", "::ffff:10.1.2.3", "x", "carol"},
        {"mapped IPv6 outside", "::ffff:11.1.2.3", "x", "carol"},
        {"plain IPv6 is not mapped", "::10.1.2.3", "x", "carol"},
        {"non-member listed", "10.1.2.3", "x", "dave"},
        {"role named +quoted", "10.1.2.3", "x", "+quoted"},
        {"superuser is no member", "10.1.2.3", "x", "corvex"},
        {"unknown role", "10.1.2.3", "x", "nobody"},
        {"role named +admins", "10.1.2.3", "x", "+admins"},
        {"sameuser", "192.168.1.1", "dave", "dave"},
        {"samerole", "192.168.1.1", "admins", "carol"},
        {"neither", "192.168.1.1", "x", "carol"},
        {"ssl", "172.16.0.1", "x", "dave", true},
        {"no ssl", "172.16.0.1", "x", "dave", false},
        {"outside /12", "172.32.0.1", "x", "dave", true},
        {"IPv6 listed db", "::1", "db2", "carol"},
        {"IPv6 other db", "::1", "db3", "carol"},
        {"IPv6 /128 neighbour", "::2", "db1", "carol"},
        {"replication keyword is no db name", "198.51.100.9", "replication", "dave"},
        {"wal sender", "198.51.100.9", "x", "dave", false, true},
        {"wal sender off its rule", "127.0.0.1", "all", "dave", false, true},
    };
    EXPECT_EQ(lookups(*db_, rules, conns), (std::vector<std::string>{
                                               "unix socket -> 1",
                                               "db named all -> 2",
                                               "db not named all -> none",
                                               "127.0.0.2 outside /32 -> none",
                                               "member through mid -> 3",
                                               "direct member -> 3",
                                               "mapped IPv6 member -> 3",
                                               "mapped IPv6 outside -> none",
                                               "plain IPv6 is not mapped -> none",
                                               "non-member listed -> 4",
                                               "role named +quoted -> 4",
                                               "superuser is no member -> none",
                                               "unknown role -> none",
                                               "role named +admins -> none",
                                               "sameuser -> 5",
                                               "samerole -> 6",
                                               "neither -> none",
                                               "ssl -> 7",
                                               "no ssl -> 8",
                                               "outside /12 -> none",
                                               "IPv6 listed db -> 9",
                                               "IPv6 other db -> none",
                                               "IPv6 /128 neighbour -> none",
                                               "replication keyword is no db name -> 11",
                                               "wal sender -> 10",
                                               "wal sender off its rule -> none",
                                           }));
}

TEST_F(AccessRuleLookup, InterfacesOfThisHost)
{
    // The loopback interface is 127.0.0.1 in 127.0.0.0/8.
    const std::string rules = "host all all samehost md5\n"
                              "host all all samenet password\n";
    EXPECT_EQ(lookups(*db_, rules,
                      {{"own address", "127.0.0.1", "x", "dave"},
                       {"own network", "127.0.0.5", "x", "dave"},
                       {"elsewhere", "203.0.113.7", "x", "dave"},
                       {"unix socket", "local", "x", "dave"}}),
              (std::vector<std::string>{"own address -> 1", "own network -> 2", "elsewhere -> none",
                                        "unix socket -> none"}));
}

TEST_F(AccessRuleLookup, HostNames)
{
    const std::string rules = "host all all .example.org md5\n"   // 1
                              "host all all DB.Example.com md5\n" // 2
                              "host all all localhost md5\n";     // 3
    EXPECT_EQ(lookups(*db_, rules,
                      {
                          {"suffix any case", "203.0.113.7", "x", "dave", false, false, "www.EXAMPLE.org", 1},
                          {"suffix needs its dot", "203.0.113.7", "x", "dave", false, false, "example.org", 1},
                          {"suffix of a longer label", "203.0.113.7", "x", "dave", false, false, "wwwexample.org", 1},
                          {"whole name any case", "203.0.113.7", "x", "dave", false, false, "db.example.com", 1},
                          {"known not to resolve back", "203.0.113.7", "x", "dave", false, false, "db.example.com", -1},
                          {"resolved here", "127.0.0.1", "x", "dave"},
                          {"name does not lead back", "127.0.0.2", "x", "dave", false, false, "localhost", 0},
                      }),
              (std::vector<std::string>{
                  "suffix any case -> 1",
                  "suffix needs its dot -> none",
                  "suffix of a longer label -> none",
                  "whole name any case -> 2",
                  "known not to resolve back -> none",
                  "resolved here -> 3 (host name check 1)",
                  "name does not lead back -> none (host name check -1)",
              }));
}

} // namespace
} // namespace hbatest
