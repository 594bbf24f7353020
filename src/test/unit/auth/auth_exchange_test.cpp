// The authentication exchange against the real role catalog: the access
// rule's method, the request and password messages, the password check and
// the failure reports, with the client on the other end of a socketpair.
#include "corvex.h"

#include "auth/auth_backend.h"

#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "libzq/md5.h"
#include "nodes/list.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace {

class AuthExchange : public Template1Suite<AuthExchange> {};

// The user name is the salt here, so the same password has a different stored form for another
// user.
std::string stored_md5(const std::string &password, const std::string &user)
{
    char buf[36];
    qx_md5_encrypt(password.c_str(), user.c_str(), user.size(), buf);
    return buf;
}

// Puts the prefix back in lower case, so "md5ab1" becomes "md5AB1" and a refusal can come only
// from the case of the hex digits.
std::string upper(std::string s)
{
    for (char &c : s)
        c = (char) toupper((unsigned char) c);
    return "md5" + s.substr(3);
}

// Searches the backend's whole output, where a refusal's reason is found even when the session
// ended without returning any lines.
bool logged(const AuthOutcome &out, const std::string &text)
{
    return out.log.find(text) != std::string::npos;
}

const std::string local_md5 = "local all all md5\n";
const std::string local_password = "local all all password\n";
// Makes "secret" the right password for corvex in the trials that store it.
const std::string right_md5 = stored_md5("secret", "corvex");
constexpr const char *password_failed = "password authentication failed for user \"corvex\"";

// The trials fill AuthTrial in field order: access file, client bytes, stored password, expiry
// offset, setup, user. "R 3" asks for clear text, "R 5" for an md5 answer and "R 0" reports
// success. "auth ok" comes first because run_auth records the verdict before it reads what the
// client received, not because it was sent first.
TEST_F(AuthExchange, SuccessfulMethodsSendTheirRequestsThenOk)
{
    struct Case {
        const char *name;
        AuthTrial trial;
        std::vector<std::string> lines;
    } cases[] = {
        {"trust", {"local all all trust\n", ""}, {"auth ok", "R 0"}},
        {"md5", {local_md5, password_message(md5_answer("secret", "corvex")), right_md5}, {"auth ok", "R 5 salt", "R 0"}},
        {"password against the md5 form", {local_password, password_message("secret"), right_md5},
         {"auth ok", "R 3", "R 0"}},
        {"expiry in the future", {local_md5, password_message(md5_answer("secret", "corvex")), right_md5, 3600000000L},
         {"auth ok", "R 5 salt", "R 0"}},
        // The string up to the inner NUL is the password.
        {"inner NUL", {local_password, password_message(std::string("secret\0junk", 11)), right_md5},
         {"auth ok", "R 3", "R 0"}},
        {"peer as the backend's own user", {"local all all peer\n", ""}, {"auth ok", "R 0"}},
    };
    for (const Case &c : cases) {
        AuthOutcome out = run_auth(*db_, c.trial);
        EXPECT_EQ(out.lines, c.lines) << c.name << "\n" << out.log;
        EXPECT_EQ(out.status, 0) << c.name;
    }
    // The text is 11 bytes but its string ends after 6. The mismatch is logged and does not stop
    // the login, as the same trial above shows.
    AuthOutcome inner = run_auth(*db_, {local_password, password_message(std::string("secret\0junk", 11)), right_md5});
    EXPECT_TRUE(logged(inner, "invalid password packet size")) << inner.log;
}

// A refusal ends the session inside ClientAuthentication, so the status is 1 and no lines come
// back. The general message is the same whichever check failed; just the user name varies. The md5
// form is exactly 35 characters, "md5" and 32 digits, so stored strings of 34 and 36 characters
// are refused even when the client sends the identical text.
TEST_F(AuthExchange, WrongOrUnusableStoredPasswordsFail)
{
    // The correct answer for "secret", used where the refusal has to come from the stored password
    // or its expiry and not from the client.
    std::string right = md5_answer("secret", "corvex");
    struct Case {
        const char *name;
        AuthTrial trial;
    } cases[] = {
        {"wrong password, md5", {local_md5, password_message(md5_answer("guess", "corvex")), right_md5}},
        {"upper-case answer", {local_md5, password_message(upper(right)), right_md5}},
        {"answer salted for another user", {local_md5, password_message(md5_answer("secret", "other")), right_md5}},
        {"wrong password, password", {local_password, password_message("Secret"), right_md5}},
        {"the stored form sent as the password", {local_password, password_message(right_md5), right_md5}},
        // A stored password not in MD5 form is never compared in clear.
        {"clear-text stored, password", {local_password, password_message("secret"), std::string("secret")}},
        {"clear-text stored, md5", {local_md5, password_message(right), std::string("secret")}},
        {"34 characters after md5 is not the md5 form",
         {local_password, password_message(right_md5.substr(0, 34)), right_md5.substr(0, 34)}},
        {"36 characters", {local_password, password_message(right_md5 + "0"), right_md5 + "0"}},
        {"no password", {local_md5, password_message(right), std::nullopt}},
        {"empty password", {local_password, password_message(""), std::string("")}},
        {"expired an hour ago", {local_md5, password_message(right), right_md5, -3600000000L}},
        {"no such role", {local_md5, password_message(md5_answer("secret", "nobody")), right_md5, {}, {}, "nobody"}},
    };
    for (const Case &c : cases) {
        AuthOutcome out = run_auth(*db_, c.trial);
        EXPECT_EQ(out.status, 1) << c.name;
        EXPECT_TRUE(out.lines.empty()) << c.name;
        // The report names the role the client asked for, whether or not that role exists.
        std::string msg = c.trial.user == "corvex" ? password_failed
                                                   : "password authentication failed for user \"nobody\"";
        EXPECT_TRUE(logged(out, msg)) << c.name << "\n" << out.log;
    }
    // Besides the general failure, the log tells the particular reason, which the loop above does
    // not look at.
    AuthOutcome clear = run_auth(*db_, {local_password, password_message("secret"), std::string("secret")});
    EXPECT_TRUE(logged(clear, "stored password of role \"corvex\" is not in MD5 form")) << clear.log;
}

// Needs no backend, as the current time is an argument, here 1000000. An expiry of 999999 has
// passed, while 1000000 and 1000001 still accept. Without an expiry the value is ignored, so 0 is
// accepted too.
TEST(PasswordExpiry, TheExpiryInstantItselfStillAccepts)
{
    struct Case {
        bool has_validuntil;
        TimestampMicros validuntil;
        bool valid;
    } cases[] = {
        {false, 0, true}, {true, 1000000, true}, {true, 999999, false}, {true, 1000001, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(password_valid_at(c.has_validuntil, c.validuntil, 1000000), c.valid) << c.validuntil;
}

// These sessions end with status 0 and no FATAL report, unlike a wrong password, which ends with
// status 1. The md5 request does not show up as a line, because the exchange never returns to
// run_auth.
TEST_F(AuthExchange, ClientsThatDoNotAnswerEndTheSessionQuietly)
{
    // The query's length word is 0x0d, 13: 4 for itself, 8 for "select 1" and 1 for the NUL; type
    // 81 is the code of 'Q'. The long message declares 0x03e9, 1001, one more than the limit of
    // 1000.
    struct Case {
        const char *name;
        std::string client;
        const char *logged_text; // null: nothing about it in the log
    } cases[] = {
        {"hangs up", "", nullptr},
        {"answers with a query", std::string("Q\0\0\0\x0dselect 1\0", 14), "expected password response, got message type 81"},
        {"too long a password message", "p" + std::string("\0\0\x03\xe9", 4) + std::string(997, 'x') + '\0',
         "invalid message length"},
    };
    for (const Case &c : cases) {
        AuthOutcome out = run_auth(*db_, {local_md5, c.client, right_md5});
        EXPECT_EQ(out.status, 0) << c.name << "\n" << out.log;
        EXPECT_TRUE(out.lines.empty()) << c.name;
        EXPECT_FALSE(logged(out, "FATAL")) << c.name << "\n" << out.log;
        // A plain hang-up must not be logged as a wrong message type either.
        if (c.logged_text != nullptr)
            EXPECT_TRUE(logged(out, c.logged_text)) << c.name << "\n" << out.log;
        else
            EXPECT_FALSE(logged(out, "expected password response")) << out.log;
    }
    // A message of exactly the limit is read and checked.
    std::string at_limit = password_message(md5_answer("secret", "corvex") + std::string(1000 - 4 - 35 - 1, '\0'));
    // One type byte, 4 length bytes, the 35-character answer, 960 padding NULs and the final NUL
    // make 1001. The length word leaves out the type byte and so holds exactly 1000. The password
    // still matches because its string ends at the first NUL.
    ASSERT_EQ(at_limit.size(), 1001u);
    AuthOutcome limit = run_auth(*db_, {local_md5, at_limit, right_md5});
    EXPECT_EQ(limit.lines, (std::vector<std::string>{"auth ok", "R 5 salt", "R 0"})) << limit.log;
}

// Each trial must end with status 1 and its own reason in the log. Where a role or password is
// needed, the right one is supplied, so that the refusal comes from the rule, the connection or a
// setting.
TEST_F(AuthExchange, RefusalsBeforeAnyMethod)
{
    // Sets the flag on the first parsed rule instead of writing it in the access file's text. This
    // works because a trial's setup runs in the backend after load_hba has filled the list.
    auto require_cert = [](ClientPort *) { ((AccessFileLine *) linitial(parsed_hba_lines))->clientcert = true; };
    struct Case {
        const char *name;
        AuthTrial trial;
        const char *message;
    } cases[] = {
        {"clientcert without a certificate, trust", {"local all all trust\n", "", right_md5, {}, require_cert},
         "connection requires a valid client certificate"},
        {"md5 with db_user_namespace", {local_md5, "", right_md5, {}, [](ClientPort *) { Db_user_namespace = true; }},
         "MD5 authentication is not supported when \"db_user_namespace\" is enabled"},
        {"reject rule", {"local all all reject\n", ""},
         "qx_hba.conf rejects connection for host \"[local]\", user \"corvex\", database \"template1\", SSL off"},
        {"no rule", {"local nosuchdb all trust\n", ""},
         "no qx_hba.conf entry for host \"[local]\", user \"corvex\", database \"template1\", SSL off"},
        // The resolved host name is told in the log only.
        {"no rule, host name resolved",
         {"local nosuchdb all trust\n", "", {}, {}, [](ClientPort *port) {
              port->remote_host_name = (char *) "client.example";
              // A check value of 1 gives the "forward lookup matches" wording expected below.
              port->remote_host_name_check = 1;
          }},
         "Client IP address resolved to \"client.example\", forward lookup matches."},
        // Clear text never crosses the network outside SSL.
        {"password over TCP without SSL", {"host all all 127.0.0.1/32 password\n", password_message("secret"), right_md5, {}, as_tcp},
         password_failed},
        {"peer for another role", {"local all all peer\n", "", {}, {}, {}, "alice"},
         "Peer authentication failed for user \"alice\""},
    };
    for (const Case &c : cases) {
        AuthOutcome out = run_auth(*db_, c.trial);
        EXPECT_EQ(out.status, 1) << c.name;
        EXPECT_TRUE(logged(out, c.message)) << c.name << "\n" << out.log;
        EXPECT_FALSE(logged(out, "R 5")) << c.name;
    }
    // The password sent is the right one, so the connection type alone causes the refusal. The
    // loop checks the general message for this trial, and this run checks the specific reason in
    // the log.
    AuthOutcome tcp = run_auth(*db_, {"host all all 127.0.0.1/32 password\n", password_message("secret"), right_md5, {}, as_tcp});
    EXPECT_TRUE(logged(tcp, "clear-text password authentication refused")) << tcp.log;
}

// Acts on a successful result and lets other results pass. It raises ERROR, which run_auth catches
// and returns as a verdict, so this refusal does give lines, unlike those that end the session.
void veto(ClientPort *, int status)
{
    if (status == STATUS_OK)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("vetoed by the hook")));
}
// Does nothing, to show that an installed hook by itself leaves the exchange unchanged.
void observe(ClientPort *, int) {}

TEST_F(AuthExchange, HookMayVetoSuccess)
{
    AuthOutcome vetoed = run_auth(*db_, {"local all all trust\n", "", {}, {}, [](ClientPort *) { ClientAuthentication_hook = veto; }});
    // Has to stop the test here, since the next check reads the first line.
    ASSERT_FALSE(vetoed.lines.empty()) << vetoed.log;
    // Finding the text at position 0 makes this a prefix test, so the verdict may go on after the
    // message. 42501 is the state of ERRCODE_INSUFFICIENT_PRIVILEGE.
    EXPECT_EQ(vetoed.lines[0].rfind("auth error 42501 vetoed by the hook", 0), 0u) << vetoed.lines[0];
    // The client must not have been told of success before the hook refused, so the hook has to
    // run ahead of the "R 0" message.
    EXPECT_EQ(std::count(vetoed.lines.begin(), vetoed.lines.end(), "R 0"), 0);

    AuthOutcome observed = run_auth(*db_, {"local all all trust\n", "", {}, {}, [](ClientPort *) { ClientAuthentication_hook = observe; }});
    EXPECT_EQ(observed.lines, (std::vector<std::string>{"auth ok", "R 0"}));
}

} // namespace
