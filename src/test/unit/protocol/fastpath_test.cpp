// Function calls of the protocol ('F') through the main loop's own message
// handling in a template1 backend: argument formats, the message checks,
// the rights check and its place before the arguments, the result formats,
// and the older protocol's body read from the socket.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "parser/parse_func.h"
#include "utils/acl.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "support/raw_protocol.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "tcop/dest.h"
#include "tcop/fastpath.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FunctionCallMessage : public Template1Suite<FunctionCallMessage> {};

constexpr int32_t kInt4pl = 177;   /* int4pl(int4, int4) */
constexpr int32_t kTextlen = 1257; /* textlen(text) */
constexpr int32_t kSubstr = 877;   /* substr(text, int4, int4) */

std::string be32(int32_t v)
{
    return MessageBuilder().int32(v).body();
}

struct Arg {
    bool null;
    std::string bytes;
};

std::string fcall(int32_t fid, const std::vector<int> &formats, const std::vector<Arg> &args, int rformat,
                  const std::string &trailer = "")
{
    MessageBuilder m;
    m.int32(fid).int16((int) formats.size());
    for (int f : formats)
        m.int16(f);
    m.int16((int) args.size());
    for (const Arg &a : args) {
        if (a.null) {
            m.int32(-1);
        } else {
            m.int32((int32_t) a.bytes.size()).bytes(a.bytes);
        }
    }
    m.int16(rformat).bytes(trailer);
    return m.message('F');
}

/* A role that may log in; CREATE ROLE is not built yet. */
void make_login_role(const char *name)
{
    InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue(name)},
                                        {"rolinherit", BoolGetDatum(true)},
                                        {"rolcanlogin", BoolGetDatum(true)},
                                        {"rolconnlimit", Int32GetDatum(-1)}});
    CommandCounterIncrement();
}

std::string sync_msg()
{
    return MessageBuilder().message('S');
}

/* Result messages as "V <length> <bytes>" (binary shown as hex), the others as message_table does. */
std::vector<std::string> show(const std::string &raw)
{
    std::vector<std::string> out;
    for (const RawMessage &m : split_messages(raw)) {
        if (m.type == 'V') {
            int32_t len = read_int32(m.body, 0);
            std::string line = "V " + std::to_string(len);
            if (len > 0) {
                std::string v = m.body.substr(4);
                bool printable = true;
                for (char c : v)
                    printable = printable && c >= 32 && c < 127;
                if (printable) {
                    line += " " + v;
                } else {
                    static const char *hex = "0123456789abcdef";
                    line += " \\x";
                    for (unsigned char c : v) {
                        line += hex[c >> 4];
                        line += hex[c & 15];
                    }
                }
            }
            out.push_back(line);
        } else {
            std::string bytes(1, m.type);
            bytes += be32((int32_t) m.body.size() + 4) + m.body;
            for (const std::string &l : message_table(bytes))
                out.push_back(l);
        }
    }
    return out;
}

/* Serves the messages as serve_messages does, keeping the raw reply so that results can be shown. */
std::vector<std::string> converse(const std::vector<std::string> &messages)
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    CommandDest saved = whereToSendOutput;
    whereToSendOutput = DestRemote;
    CommitTransactionCommand();
    std::string raw;
    {
        RawClient client;
        std::string all;
        for (const std::string &m : messages)
            all += m;
        client.send(all);
        bool ready = false;
        for (size_t i = 0; i < messages.size(); i++)
            ProcessOneMessage(&ready);
        if (ready)
            ReadyForQuery(DestRemote);
        MemoryContextSwitchTo(TopMemoryContext);
        raw = client.take_sent();
    }
    whereToSendOutput = saved;
    StartTransactionCommand();
    return show(raw);
}

TEST_F(FunctionCallMessage, ArgumentFormats)
{
    std::vector<std::string> lines = db_->run([] {
        return converse({
            /* one code for all: binary */
            fcall(kInt4pl, {1}, {{false, be32(40)}, {false, be32(2)}}, 0),
            /* no codes: all text */
            fcall(kInt4pl, {}, {{false, "40"}, {false, "3"}}, 0),
            /* one code per argument, binary result */
            fcall(kInt4pl, {0, 1}, {{false, "1"}, {false, be32(4)}}, 1),
            /* a strict function with a null argument is not called */
            fcall(kInt4pl, {0}, {{true, ""}, {false, "1"}}, 0),
            fcall(kTextlen, {0}, {{false, "hello"}}, 0),
            /* one code per argument for three */
            fcall(kSubstr, {0, 1, 0}, {{false, "hello"}, {false, be32(2)}, {false, "3"}}, 0),
        });
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"V 2 42", "Z I", "V 2 43", "Z I", "V 4 \\x00000005", "Z I", "V -1",
                                               "Z I", "V 1 5", "Z I", "V 3 ell", "Z I"}));
}

// Each faulty message ends with its error, and the Sync after it is answered.
TEST_F(FunctionCallMessage, MessageErrors)
{
    struct Case {
        const char *what;
        std::string message;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"three arguments for two", fcall(kInt4pl, {0, 0}, {{false, "1"}, {false, "2"}, {false, "3"}}, 0),
         "E 08P01 function call message contains 3 arguments but function requires 2"},
        {"two formats, three arguments", fcall(kSubstr, {0, 1}, {{false, "hello"}, {false, be32(2)}, {false, be32(3)}}, 0),
         "E 08P01 function call message contains 2 argument formats but 3 arguments"},
        {"formats and arguments disagree", fcall(kInt4pl, {0, 0, 0}, {{false, "1"}, {false, "2"}}, 0),
         "E 08P01 function call message contains 3 argument formats but 2 arguments"},
        {"trailing byte of a binary argument", fcall(kInt4pl, {1}, {{false, be32(1) + "x"}, {false, be32(2)}}, 0),
         "E 22P03 incorrect binary data format in function argument 1"},
        {"trailing byte of the second argument", fcall(kInt4pl, {1}, {{false, be32(1)}, {false, be32(2) + "x"}}, 0),
         "E 22P03 incorrect binary data format in function argument 2"},
        {"binary argument too short", fcall(kInt4pl, {1}, {{false, be32(1)}, {false, "xy"}}, 0),
         "E 08P01 insufficient data left in message"},
        {"argument format 2", fcall(kInt4pl, {2}, {{false, "1"}, {false, "2"}}, 0),
         "E 22023 unsupported format code: 2"},
        {"result format 2", fcall(kInt4pl, {0}, {{false, "1"}, {false, "2"}}, 2), "E 22023 unsupported format code: 2"},
        {"byte after the result format", fcall(kInt4pl, {0}, {{false, "1"}, {false, "2"}}, 0, "!"),
         "E 08P01 invalid message format"},
        {"unknown function", fcall(999999, {}, {}, 0), "E XX000 cache lookup failed for function 999999"},
        /* The invalid id and the largest one are unknown ids like any other. */
        {"function id 0", fcall(0, {}, {}, 0), "E XX000 cache lookup failed for function 0"},
        {"largest function id", fcall((int32_t) 0xFFFFFFFFu, {}, {}, 0),
         "E XX000 cache lookup failed for function 4294967295"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = db_->run([&] { return converse({c.message, sync_msg()}); });
        EXPECT_EQ(lines, (std::vector<std::string>{c.error, "Z I", "Z I"})) << c.what;
    }

    /* An argument length of -2, written by hand (the builder writes real lengths). */
    std::string bad = MessageBuilder()
                          .int32(kInt4pl)
                          .int16(0)
                          .int16(2)
                          .int32(-2)
                          .int32(1)
                          .bytes("1")
                          .int16(0)
                          .message('F');
    std::vector<std::string> lines = db_->run([&] { return converse({bad, sync_msg()}); });
    EXPECT_EQ(lines, (std::vector<std::string>{"E 08P01 invalid argument size -2 in function call message", "Z I",
                                               "Z I"}));
}

// The rights check comes after the statement log line and before the
// arguments: a message whose arguments are faulty still fails with 42501.
TEST_F(FunctionCallMessage, ExecuteRightCheckedBeforeArguments)
{
    std::vector<std::string> setup = db_->run(
        [] {
            make_login_role("fp_user");
            return simple_query_exchange({"CREATE FUNCTION fp_secret(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql",
                                          "REVOKE EXECUTE ON FUNCTION fp_secret(int4) FROM PUBLIC",
                                          "GRANT USAGE ON SCHEMA public TO PUBLIC"});
        },
        true);
    ASSERT_EQ(setup, (std::vector<std::string>{"C CREATE FUNCTION", "--", "C REVOKE", "--", "C GRANT", "--"}));

    std::vector<std::string> lines = db_->run([] {
        List *names = list_make1(makeString(const_cast<char *>("fp_secret")));
        Oid argtype = INT4OID;
        Oid fid = LookupFuncName(names, 1, &argtype, false);
        std::vector<std::string> out;
        SetConfigOption("log_statement", "all", QXC_SUPERUSER, GUC_SOURCE_SESSION);
        SetUserIdAndSecContext(get_role_oid("fp_user", false), 0);
        ReportRecorder recorder;
        /* Three arguments for a function of one: a count error were the arguments read first. */
        for (const std::string &l : converse({fcall((int32_t) fid, {0}, {{false, "1"}, {false, "2"}, {false, "3"}}, 0),
                                               sync_msg()}))
            out.push_back(l);
        for (const std::string &m : recorder.messages(LOG))
            out.push_back("LOG " + m);
        out.push_back(std::string("oid ") + (out.size() > 0 ? std::to_string(fid) : ""));
        return out;
    });
    ASSERT_EQ(lines.size(), 5u);
    std::string oid = lines[4].substr(4);
    EXPECT_EQ(lines[0], "E 42501 permission denied for function fp_secret");
    EXPECT_EQ(lines[1], "Z I");
    EXPECT_EQ(lines[2], "Z I");
    EXPECT_EQ(lines[3], "LOG fastpath function call: \"fp_secret\" (OID " + oid + ")");
}

// The older protocol: the body comes straight from the socket, in binary,
// and the result is 'V' 'G' length value '0'.
TEST_F(FunctionCallMessage, OlderProtocol)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        ProtocolVersion saved = FrontendProtocol;
        FrontendProtocol = QX_PROTOCOL(2, 0);
        CommandDest saved_dest = whereToSendOutput;
        whereToSendOutput = DestRemote;
        {
            RawClient client;
            client.send(std::string("\0", 1) + be32(kInt4pl) + be32(2) + be32(4) + be32(2) + be32(4) + be32(3));
            StringInfoData msg;
            initStringInfo(&msg);
            out.push_back("rc " + std::to_string(HandleFunctionRequest(&msg)));
            std::string sent = client.take_sent();
            std::string hex;
            for (unsigned char c : sent) {
                static const char *digits = "0123456789abcdef";
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            out.push_back(hex);
        }
        whereToSendOutput = saved_dest;
        FrontendProtocol = saved;
        return out;
    });
    /* 'V' 'G' 00000004 00000005 '0' */
    EXPECT_EQ(lines, (std::vector<std::string>{"rc 0", "5647000000040000000530"}));
}

// An older-protocol argument length beyond the message limit ends the
// session before anything of that size is allocated.
TEST_F(FunctionCallMessage, OlderProtocolLengthBeyondLimit)
{
    /* What precedes the first argument's bytes: the NUL, id, count and length. */
    constexpr int32_t before_bytes = 13;
    for (int32_t claimed : {-2, 0x7fffffff, zq_message_limit('F') - before_bytes + 1}) {
        std::vector<std::string> lines = db_->run([claimed] {
            ProtocolVersion saved = FrontendProtocol;
            FrontendProtocol = QX_PROTOCOL(2, 0);
            RawClient client;
            client.send(std::string("\0", 1) + be32(kInt4pl) + be32(2) + be32(claimed));
            StringInfoData msg;
            initStringInfo(&msg);
            int rc = GetOldFunctionMessage(&msg);
            FrontendProtocol = saved;
            return std::vector<std::string>{"returned " + std::to_string(rc)};
        });
        ASSERT_EQ(lines.size(), 1u) << claimed;
        EXPECT_NE(lines[0].find("invalid argument size " + std::to_string(claimed) + " in function call message"),
                  std::string::npos)
            << lines[0];
    }

    /* A length of exactly what is left under the limit is read (here the bytes never come: EOF). */
    std::vector<std::string> lines = db_->run([] {
        ProtocolVersion saved = FrontendProtocol;
        FrontendProtocol = QX_PROTOCOL(2, 0);
        RawClient client;
        int32_t left = zq_message_limit('F') - before_bytes;
        client.send(std::string("\0", 1) + be32(kInt4pl) + be32(1) + be32(left) + "abc");
        client.close_client();
        StringInfoData msg;
        initStringInfo(&msg);
        int rc = GetOldFunctionMessage(&msg);
        FrontendProtocol = saved;
        return std::vector<std::string>{"returned " + std::to_string(rc) + " read " + std::to_string(msg.len)};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"returned -1 read 13"}));
}

// In a failed transaction block the call is refused before its body is read.
TEST_F(FunctionCallMessage, RefusedInAFailedBlock)
{
    std::vector<std::string> lines = db_->run([] {
        return converse({MessageBuilder().str("BEGIN").message('Q'), MessageBuilder().str("SELECT 1/0").message('Q'),
                         fcall(kInt4pl, {0}, {{false, "1"}, {false, "2"}}, 0),
                         MessageBuilder().str("ROLLBACK").message('Q'),
                         fcall(kInt4pl, {0}, {{false, "1"}, {false, "2"}}, 0)});
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C BEGIN", "Z T", "E 22012 division by zero", "Z E",
                         "E 25P02 current transaction is aborted, commands ignored until end of transaction block", "Z E",
                         "C ROLLBACK", "Z I", "V 1 3", "Z I"}));
}

} // namespace
