// The access-file rule parser: each line of text and the rule stored for
// it, or the report that refuses it.
#include "hba_fixture.h"

#include "libzq/auth.h"
#include "libzq/be-secure.h"

#include <gtest/gtest.h>

namespace hbatest {
namespace {

struct RuleCase {
    std::string line;
    std::string expected; // the stored rule, or "ERR <message>"; " +warning" when a WARNING came with it
};

// The rule stored for a one-line file, or the first refusal.
std::string parse_one(HbaFiles &files, const std::string &line)
{
    // files outlives the call and may still hold the rule of an earlier line, as a failed load
    // leaves it in place. The rules are therefore read only after load reports success.
    ReportRecorder rec;
    bool ok = files.load(line + "\n", rec);
    if (!ok) {
        // Of several LOG reports just the first is returned. A token past the limit logs twice,
        // once for the token and once for the line, and the caller sees the one for the token.
        for (const RecordedReport &r : rec.reports())
            if (r.level == LOG)
                return "ERR " + r.message;
        return "ERR (nothing logged)";
    }
    std::vector<std::string> rules = current_rules();
    // The file has one line, so its rule reads like "1: local all all peer", and dropping 3
    // characters leaves the bare rule. Another count of rules comes back as a text that no case
    // expects.
    std::string s = rules.size() == 1 ? rules[0].substr(3) : "rules: " + std::to_string(rules.size());
    // Warnings are looked at only once the load has worked, so a refusal does not carry this mark.
    if (!rec.messages(WARNING).empty())
        s += " +warning";
    return s;
}

// Gives n groups of "ffff:", and an empty string for 0. ones(7) + "ffff" is the eight-group text
// of a /128 mask, the way inet_ntop prints it.
const std::string ones(int n)
{
    std::string s;
    while (n-- > 0)
        s += "ffff:";
    return s;
}

TEST(AccessRuleParse, LinesToRules)
{
    // 254 characters is the longest token kept whole. The refusal of a 255-character token quotes
    // it as cut, so the expected message holds long_db and not too_long_db.
    const std::string long_db(254, 'd');
    const std::string too_long_db(255, 'd');
    const std::vector<RuleCase> cases = {
        // connection types and methods
        {"local all all trust", "local all all trust"},
        {"local all all ident", "local all all peer"},
        {"host all all 10.0.0.0/8 ident", "host all all 10.0.0.0/255.0.0.0 ident"},
        {"local all all peer", "local all all peer"},
        {"local all all reject", "local all all reject"},
        {"local all all password", "local all all password"},
        {"hostnossl all all 10.0.0.0/8 md5", "hostnossl all all 10.0.0.0/255.0.0.0 md5"},
        {"\"local\" all all md5", "local all all md5"},
        {"local all all \"md5\"", "local all all md5"},
        {"hosts all all trust", "ERR invalid connection type \"hosts\""},
        {"local,host all all trust", "ERR multiple values specified for connection type"},
        {"hostssl all all ::1/128 cert", "ERR hostssl requires SSL to be turned on"},
        {"host all all 0.0.0.0/0 peer", "ERR peer authentication is only supported on local sockets"},
        {"host all all 10.0.0.0/8 cert", "ERR cert authentication is only supported on hostssl connections"},
        {"local all all cert", "ERR cert authentication is only supported on hostssl connections"},
        {"local all all md5,trust", "ERR multiple values specified for authentication type"},
        {"local all all secret", "ERR invalid authentication method \"secret\""},
        {"local all all sspi", "ERR invalid authentication method \"sspi\": not supported by this build"},
        // a network rule with trust is kept, with a warning; a local one without
        {"host all all 10.0.0.0/8 trust", "host all all 10.0.0.0/255.0.0.0 trust +warning"},
        {"hostnossl all all samehost trust", "hostnossl all all samehost trust +warning"},
        // missing fields
        {"local", "ERR end-of-line before database specification"},
        {"local all", "ERR end-of-line before role specification"},
        {"local all all", "ERR end-of-line before authentication method"},
        {"host all all", "ERR end-of-line before IP address specification"},
        {"host all all 10.0.0.0/8", "ERR end-of-line before authentication method"},
        {"host all all 10.0.0.0", "ERR end-of-line before netmask specification"},
        // addresses and masks
        {"host all all 10.0.0.0 255.0.0.0 md5", "host all all 10.0.0.0/255.0.0.0 md5"},
        {"host all all 10.0.0.0 ffff:: md5", "ERR IP address and mask do not match"},
        {"host all all 10.0.0.0 255.0.0.x md5", "ERR invalid IP mask \"255.0.0.x\": Name or service not known"},
        {"host all all 10.0.0.0 255.0.0.0,255.0.0.0 md5", "ERR multiple values specified for netmask"},
        {"host all all 10.1.2.3/32 md5", "host all all 10.1.2.3/255.255.255.255 md5"},
        {"host all all 10.1.2.3/33 md5", "ERR invalid CIDR mask in address \"10.1.2.3/33\""},
        {"host all all 0.0.0.0/0 md5", "host all all 0.0.0.0/0.0.0.0 md5"},
        {"host all all ::1/128 md5", "host all all ::1/" + ones(7) + "ffff md5"},
        {"host all all ::1/129 md5", "ERR invalid CIDR mask in address \"::1/129\""},
        {"host all all 10.0.0.1,10.0.0.2 md5", "ERR multiple values specified for host address"},
        {"host all all db.example.com md5", "host all all name:db.example.com md5"},
        {"host all all .example.com md5", "host all all name:.example.com md5"},
        {"host all all db.example.com/24 md5",
         "ERR specifying both host name and CIDR mask is invalid: \"db.example.com/24\""},
        {"host all all samehost md5", "host all all samehost md5"},
        {"host all all samenet md5", "host all all samenet md5"},
        {"host all all all md5", "host all all all md5"},
        {"host all all \"samenet\" md5", "host all all name:samenet md5"},
        // databases and roles keep their tokens, quoting included
        {"local \"all\",db1 +admins,\"+x\",bob md5", "local \"all\",db1 +admins,\"+x\",bob md5"},
        {"local " + long_db + " all md5", "local " + long_db + " all md5"},
        {"local " + too_long_db + " all md5", "ERR authentication file token too long, skipping: \"" + long_db + "\""},
        // options
        {"local all all peer map=m1", "local all all peer map=m1"},
        {"local all all ident map=m1 map=m2", "local all all peer map=m2"},
        {"host all all 10.0.0.0/8 ident map=a, map=b", "host all all 10.0.0.0/255.0.0.0 ident map=b"},
        {"local all all peer map", "ERR authentication option not in name=value format: map"},
        {"local all all md5 map=m1",
         "ERR authentication option \"map\" is only valid for authentication methods ident, peer, krb5, gssapi, "
         "sspi, and cert"},
        {"local all all md5 ldapport=abc",
         "ERR authentication option \"ldapport\" is only valid for authentication methods ldap"},
        {"local all all md5 krb_realm=R",
         "ERR authentication option \"krb_realm\" is only valid for authentication methods krb5, gssapi, and sspi"},
        {"local all all peer colour=blue", "ERR unrecognized authentication option name: \"colour\""},
        {"host all all 10.0.0.0/8 md5 clientcert=1", "ERR clientcert can only be configured for \"hostssl\" rows"},
    };
    HbaFiles files;
    // One scratch file serves all the cases, each load overwriting it. EXPECT lets the remaining
    // lines run after a mismatch.
    for (const RuleCase &c : cases)
        EXPECT_EQ(parse_one(files, c.line), c.expected) << c.line;
}

// Rules that depend on the server's settings: SSL, a root certificate store, db_user_namespace.
TEST(AccessRuleParse, SettingsDecide)
{
    HbaFiles files;
    bool saved_ssl = EnableSSL;
    // With SSL off, the hostssl lines below would be refused for that alone and the client
    // certificate rules would not be reached.
    EnableSSL = true;
    const std::string loopback = "::1/" + ones(7) + "ffff";
    // cert turns clientcert on without the option being given, which is why the stored rule shows
    // it.
    EXPECT_EQ(parse_one(files, "hostssl all all ::1/128 cert"), "hostssl all all " + loopback + " cert clientcert");
    EXPECT_EQ(parse_one(files, "hostssl all all ::1/128 cert clientcert=0"),
              "ERR clientcert can not be set to 0 when using \"cert\" authentication");
    // With md5 a 0 is accepted and leaves the flag off, so rule_text prints nothing for it.
    EXPECT_EQ(parse_one(files, "hostssl all all ::1/128 md5 clientcert=0"), "hostssl all all " + loopback + " md5");
    // No root certificate store is loaded here.
    ASSERT_FALSE(secure_loaded_verify_locations());
    // The assertion above makes sure that there is no store, so this refusal comes from its
    // absence and not from the value 1.
    EXPECT_EQ(parse_one(files, "hostssl all all ::1/128 md5 clientcert=1"),
              "ERR client certificates can only be checked if a root certificate store is available");
    // The setting is a global that outlives this test, and LinesToRules expects hostssl to be
    // refused.
    EnableSSL = saved_ssl;

    bool saved_ns = Db_user_namespace;
    Db_user_namespace = true;
    // db_user_namespace rules out md5 but not password, so the refusal hangs on the method and not
    // on the local line.
    EXPECT_EQ(parse_one(files, "local all all md5"),
              "ERR MD5 authentication is not supported when \"db_user_namespace\" is enabled");
    EXPECT_EQ(parse_one(files, "local all all password"), "local all all password");
    Db_user_namespace = saved_ns;
}

// Every bad line is reported with its place, and one bad line fails the whole load.
TEST(AccessRuleParse, EveryBadLineReportedWithItsLine)
{
    HbaFiles files;
    ReportRecorder rec;
    EXPECT_FALSE(files.load("# rules\nlocal all all trust\nlocal all all nonsense\n\nhost all all\n"
                            "local all all md5\n",
                            rec));
    std::vector<std::string> where;
    for (const RecordedReport &r : rec.reports())
        if (r.level == LOG)
            where.push_back(r.message + " @ " + r.context);
    const std::string file = "configuration file \"" + files.hba() + "\"";
    EXPECT_EQ(where, (std::vector<std::string>{
                         "invalid authentication method \"nonsense\" @ line 3 of " + file,
                         "end-of-line before IP address specification @ line 5 of " + file,
                     }));
    EXPECT_EQ(parsed_hba_lines, nullptr);
    for (const RecordedReport &r : rec.reports()) {
        if (r.level == LOG) {
            // F0000 is the SQLSTATE for an error in a configuration file.
            EXPECT_EQ(r.sqlstate, MAKE_SQLSTATE('F', '0', '0', '0', '0')) << r.message;
        }
    }
}

// The methods that check the client elsewhere: what each needs of its
// rule, and the warnings for rules that load but protect less than they seem.
TEST(AccessRuleParse, ExternalMethods)
{
    const std::string nobuild = "ERR invalid authentication method \"%s\": not supported by this build";
    // Picks the expectation by what the build holds, so one table fits builds with and without
    // krb5, gss, pam or ldap. For a gss that is not built, the two characters %s give way to the
    // name and the result reads: ERR invalid authentication method "gss": not supported by this
    // build. The radius cases are not wrapped, so they expect that method in every build.
    auto built = [&](AuthMethod m, const char *name, const std::string &ok) {
        if (auth_method_built(m))
            return ok;
        std::string e = nobuild;
        return e.replace(e.find("%s"), 2, name);
    };
    // The trailing underscore keeps the name apart from requires, a keyword since C++20.
    const std::string requires_ = "ERR authentication method ";
    const std::string any_realm_warning = "+warning";
    // The length byte of a RADIUS attribute reaches 255 and counts the type and length bytes too,
    // which leaves 253 for the value.
    const std::string id253(253, 'n');
    // For gss, include_realm=1 or a krb_realm with a value is enough to avoid the warning; an
    // empty krb_realm= is not. ldap needs a server and then one way to name the user: ldapbasedn,
    // or ldapprefix and ldapsuffix, but not both ways at once. ldaptls=0 warns just as a missing
    // ldaptls does. An option splits at its first equals sign, so ldapprefix=uid= carries the
    // value uid=, and the quotes around ,dc=x keep its comma from ending the token. Names under
    // .invalid are reserved and do not resolve.
    const std::vector<RuleCase> cases = {
        {"local all all krb5", built(AuthMethodKrb5, "krb5", "ERR krb5 authentication is not supported on local sockets")},
        {"local all all gss", built(AuthMethodGSS, "gss", "ERR gssapi authentication is not supported on local sockets")},
        {"host all all 10.0.0.0/8 gss include_realm=0 krb_realm=TEST.LOCAL",
         built(AuthMethodGSS, "gss", "host all all 10.0.0.0/255.0.0.0 gss")},
        {"host all all 10.0.0.0/8 gss include_realm=1", built(AuthMethodGSS, "gss", "host all all 10.0.0.0/255.0.0.0 gss")},
        {"host all all 10.0.0.0/8 gss", built(AuthMethodGSS, "gss", "host all all 10.0.0.0/255.0.0.0 gss +warning")},
        {"host all all 10.0.0.0/8 gss krb_realm=", built(AuthMethodGSS, "gss", "host all all 10.0.0.0/255.0.0.0 gss +warning")},
        {"host all all 10.0.0.0/8 krb5 krb_realm=R",
         built(AuthMethodKrb5, "krb5", "host all all 10.0.0.0/255.0.0.0 krb5")},
        {"host all all 10.0.0.0/8 krb5", built(AuthMethodKrb5, "krb5", "host all all 10.0.0.0/255.0.0.0 krb5 +warning")},
        {"local all all pam", built(AuthMethodPAM, "pam", "local all all pam")},
        {"local all all pam pamservice=x", built(AuthMethodPAM, "pam", "local all all pam")},
        {"local all all ldap", built(AuthMethodLDAP, "ldap", requires_ + "\"ldap\" requires argument \"ldapserver\" to be set")},
        {"local all all ldap ldapserver=h ldapprefix=uid= ldapbasedn=dc=x",
         built(AuthMethodLDAP, "ldap",
               "ERR cannot use ldapbasedn, ldapbinddn, ldapbindpasswd, or ldapsearchattribute together with ldapprefix")},
        {"local all all ldap ldapserver=h ldapsuffix=\",dc=x\" ldapsearchattribute=cn",
         built(AuthMethodLDAP, "ldap",
               "ERR cannot use ldapbasedn, ldapbinddn, ldapbindpasswd, or ldapsearchattribute together with ldapprefix")},
        {"local all all ldap ldapserver=h",
         built(AuthMethodLDAP, "ldap",
               "ERR authentication method \"ldap\" requires argument \"ldapbasedn\", \"ldapprefix\", or "
               "\"ldapsuffix\" to be set")},
        {"local all all ldap ldapserver=h ldapbasedn=dc=x ldaptls=1", built(AuthMethodLDAP, "ldap", "local all all ldap")},
        {"local all all ldap ldapserver=h ldapsuffix=\",dc=x\" ldaptls=1", built(AuthMethodLDAP, "ldap", "local all all ldap")},
        {"local all all ldap ldapserver=h ldapprefix=uid=", built(AuthMethodLDAP, "ldap", "local all all ldap +warning")},
        {"local all all ldap ldapserver=h ldapbasedn=dc=x ldaptls=0",
         built(AuthMethodLDAP, "ldap", "local all all ldap +warning")},
        {"local all all ldap ldapserver=h ldapbasedn=dc=x ldapport=abc",
         built(AuthMethodLDAP, "ldap", "ERR invalid LDAP port number: \"abc\"")},
        {"local all all radius", requires_ + "\"radius\" requires argument \"radiusserver\" to be set"},
        {"local all all radius radiusserver=127.0.0.1",
         requires_ + "\"radius\" requires argument \"radiussecret\" to be set"},
        {"local all all radius radiusserver=127.0.0.1 radiussecret=s", "local all all radius"},
        {"local all all radius radiusserver=127.0.0.1 radiussecret=s radiusport=0",
         "ERR invalid RADIUS port number: \"0\""},
        {"local all all radius radiusserver=no-such-host.invalid radiussecret=s",
         "ERR could not translate RADIUS server name \"no-such-host.invalid\" to address: "},
    };
    HbaFiles files;
    for (const RuleCase &c : cases) {
        std::string got = parse_one(files, c.line);
        // The resolver's own text ends the name-translation message.
        if (c.expected.find("could not translate") != std::string::npos)
            got = got.substr(0, c.expected.size());
        // Only the name-translation case has been shortened, to the length of its expected text;
        // for the others the whole message has to agree.
        EXPECT_EQ(got, c.expected) << c.line;
    }

    // A RADIUS attribute holds at most 253 bytes. The token limit of the
    // file keeps identifiers shorter, so the option is tried by itself.
    {
        // Option name and value share one token: radiusidentifier= takes 17 of the 254 characters,
        // which leaves at most 237 for the value, so a file cannot reach the limit of 253.
        ReportRecorder rec;
        AccessFileLine line{};
        // Set before the calls because an option is refused for a method it does not belong to, as
        // the ldapport and krb_realm cases with md5 show.
        line.method = AuthMethodRADIUS;
        EXPECT_TRUE(parse_hba_auth_opt("radiusidentifier", id253.c_str(), &line, 1));
        EXPECT_EQ(std::string(line.radiusidentifier), id253);
        const std::string id254 = id253 + "x";
        EXPECT_FALSE(parse_hba_auth_opt("radiusidentifier", id254.c_str(), &line, 1));
        EXPECT_TRUE(rec.has(LOG, "RADIUS identifier \"" + id254 + "\" is longer than 253 bytes"));
        // The refused value neither replaced nor cleared the one stored by the first call.
        EXPECT_EQ(std::string(line.radiusidentifier), id253);
    }

    // The warnings name what is wrong.
    if (auth_method_built(AuthMethodGSS)) {
        // The table sees only that some WARNING came; here its text is checked. Without gss in the
        // build this line would be refused and the assertion on the load would fail, hence the
        // condition around the block.
        ReportRecorder rec;
        ASSERT_TRUE(files.load("host all all 10.0.0.0/8 gss\n", rec));
        EXPECT_TRUE(rec.has(WARNING, "\"gss\" authentication with neither \"include_realm\" nor \"krb_realm\" set "
                                     "accepts a principal of any realm"));
    }
    if (auth_method_built(AuthMethodLDAP)) {
        ReportRecorder rec;
        // The prefix alone is enough for the rule to load, and with no ldaptls=1 on the line the
        // warning is due.
        ASSERT_TRUE(files.load("local all all ldap ldapserver=h ldapprefix=uid=\n", rec));
        EXPECT_TRUE(rec.has(WARNING, "\"ldap\" authentication without \"ldaptls=1\" sends passwords to the LDAP "
                                     "server in clear text"));
    }
}

TEST(AccessRuleParse, LdapServerUrl)
{
    // Port 0 gives 389, the standard LDAP port, while 3890 is used as it stands.
    EXPECT_EQ(std::string(ldap_server_url("dir.example", 0)), "ldap://dir.example:389");
    EXPECT_EQ(std::string(ldap_server_url("127.0.0.1", 3890)), "ldap://127.0.0.1:3890");
}

TEST(AccessRuleParse, LdapNamesEscapeTheRoleName)
{
    // The role name goes into two places with different escapes. In the bind name a comma, plus,
    // double quote, backslash, angle bracket or semicolon gets a backslash before it, as does a
    // space at either end or a # at the start; in " #x " the # is not first and stays plain.
    // Unescaped, alice,dc=evil would add a component of its own to the name. In the filter an
    // asterisk, a parenthesis or a backslash becomes a backslash and its hex code, so a*(b) turns
    // into a\2a\28b\29.
    struct Case {
        const char *user, *bind_name, *filter_value;
    } cases[] = {
        {"alice", "uid=alice,dc=test", "alice"},
        {"alice,dc=evil", "uid=alice\\,dc=evil,dc=test", "alice,dc=evil"},
        {"a+b\"c\\d<e>f;g=h", "uid=a\\+b\\\"c\\\\d\\<e\\>f\\;g=h,dc=test", "a+b\"c\\5cd<e>f;g=h"},
        {" #x ", "uid=\\ #x\\ ,dc=test", " #x "},
        {"#x", "uid=\\#x,dc=test", "#x"},
        {"a*(b)", "uid=a*(b),dc=test", "a\\2a\\28b\\29"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(ldap_simple_bind_name("uid=", c.user, ",dc=test")), c.bind_name) << c.user;
        EXPECT_EQ(std::string(ldap_filter_value(c.user)), c.filter_value) << c.user;
    }
    // A null prefix or suffix counts as empty text, so the role name stands alone.
    EXPECT_EQ(std::string(ldap_simple_bind_name(nullptr, "bob", nullptr)), "bob");
}

// A file holding a secret option must not be readable by group or others.
TEST(AccessRuleParse, SecretsNeedAPrivateFile)
{
    HbaFiles files;
    const std::string secret_msg =
        "configuration file \"" + files.hba() + "\" holds a secret but group or others may read it";
    // The second line names no radiusserver, so this file fails to load whatever its mode. The
    // result of load cannot tell whether the secret was noticed, and the test goes by the message
    // instead.
    const std::string with_secret = "host all all 10.0.0.0/8 md5\nhost all all 10.0.0.0/8 radius radiussecret=s3\n";
    struct Case {
        mode_t mode;
        const char *text;
        bool secret_refused;
    };
    const std::string plain = "local all all md5\n";
    // 0640 lets the group read and 0604 lets others read, and either is enough for a refusal; 0600
    // and 0400 leave reading to the owner. The plain file holds no secret, so 0644 does not stop
    // it from loading.
    const Case cases[] = {
        {0644, with_secret.c_str(), true},
        {0640, with_secret.c_str(), true},
        {0604, with_secret.c_str(), true},
        {0600, with_secret.c_str(), false},
        {0400, with_secret.c_str(), false},
        {0644, plain.c_str(), false},
    };
    for (const Case &c : cases) {
        ReportRecorder rec;
        bool ok = files.load(c.text, rec, c.mode);
        EXPECT_EQ(rec.has(LOG, secret_msg), c.secret_refused) << std::oct << c.mode << " " << c.text;
        // The radius line is refused anyway; the plain file loads.
        EXPECT_EQ(ok, c.text == plain) << std::oct << c.mode;
    }
    // The secret's check also covers "ldapbindpasswd".
    ReportRecorder rec;
    // The option does not belong to md5, so the result of the load is dropped and only the report
    // counts: the secret is noticed even on a line with the wrong method.
    files.load("local all all md5 ldapbindpasswd=pw\n", rec, 0644);
    EXPECT_TRUE(rec.has(LOG, secret_msg));

    // A secret brought in from an included file needs that file private too.
    const std::string opts = files.dir() / "opts";
    const std::string opts_msg = "configuration file \"" + opts + "\" holds a secret but group or others may read it";
    for (mode_t mode : {mode_t(0644), mode_t(0600)}) {
        // @opts brings the tokens of this file into the radius line. The access file keeps the
        // default mode 0600, so the mode of opts is all that differs between the two rounds.
        write_file(opts, "radiussecret=s3\n", mode);
        // Puts a good rule in force ahead of the load that must fail. load clears the recorder
        // each time, so the reports checked below come from the second load alone.
        files.load("host all all 10.0.0.0/8 md5\n", rec);
        ASSERT_TRUE(parsed_hba_lines != nullptr);
        EXPECT_FALSE(files.load("host all all 10.0.0.0/8 md5\nhost all all 10.0.0.0/8 radius @opts\n", rec));
        // The report names opts, which holds the secret, and not the access file that includes it.
        // The load fails in both rounds, as the radius line still has no server, so only the
        // message shows the effect of the mode.
        EXPECT_EQ(rec.has(LOG, opts_msg), mode == 0644) << std::oct << mode;
        EXPECT_FALSE(rec.has(LOG, secret_msg)) << std::oct << mode;
    }
}

} // namespace
} // namespace hbatest
