// Fast-path calls and the large-object calls built on them, against a
// stand-in server that keeps the objects in memory.
#include "lo_server.h"

#include "libzq-int.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ConnDeleter {
    void operator()(ZQconn *c) const { ZQfinish(c); }
};
using ConnPtr = std::unique_ptr<ZQconn, ConnDeleter>;

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LargeObjects : public ::testing::Test {
  protected:
    void SetUp() override
    {
        server = std::make_unique<fake::Server>(fake::lo_options(st));
        conn.reset(ZQconnectdb(server->conninfo().c_str()));
        ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK);
    }
    void exec(const char *q)
    {
        ZQclear(ZQexec(conn.get(), q));
    }
    /* The FunctionCall messages the server received. */
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        for (const fake::Received &r : server->received())
            if (r.type == 'F')
                out.push_back(r.body);
        return out;
    }

    std::shared_ptr<fake::LoState> st = std::make_shared<fake::LoState>();
    std::unique_ptr<fake::Server> server;
    ConnPtr conn;
    ScratchDir dir;
};

TEST_F(LargeObjects, FastPathCallsCarryArgumentsAndValues)
{
    fake::Server::Options o;
    o.on_message = [](char type, const std::string &, fake::Server &) -> std::string {
        if (type != 'F')
            return "";
        return fake::fn_value("abcdef") + fake::ready('I');
    };
    fake::Server raw(o);
    ConnPtr c(ZQconnectdb(raw.conninfo().c_str()));
    char data[3] = {'x', 'y', 'z'};
    ZQArgBlock args[2];
    args[0].len = 4;
    args[0].isint = 1;
    args[0].u.integer = -2;
    args[1].len = 3;
    args[1].isint = 0;
    args[1].u.ptr = reinterpret_cast<int *>(data);
    char buf[16] = {};
    int len = 6;
    ZQresult *res = ZQfn(c.get(), 955, reinterpret_cast<int *>(buf), &len, 0, args, 2);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_COMMAND_OK);
    ZQclear(res);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    auto last_call = [&raw] {
        std::string body;
        for (const fake::Received &r : raw.received())
            if (r.type == 'F')
                body = r.body;
        return body;
    };
    std::string expected = fake::int32be(955) + fake::int16be(1) + fake::int16be(1) + fake::int16be(2) +
                           fake::int32be(4) + fake::int32be(-2) + fake::int32be(3) + "xyz" + fake::int16be(1);
    EXPECT_EQ(last_call(), expected);

    /* Shorter integers go in their own width, in network order. */
    ZQArgBlock small_ints[2];
    small_ints[0].len = 2;
    small_ints[0].isint = 1;
    small_ints[0].u.integer = 0x1234;
    small_ints[1].len = 1;
    small_ints[1].isint = 1;
    small_ints[1].u.integer = 7;
    len = 16;
    ZQclear(ZQfn(c.get(), 1, reinterpret_cast<int *>(buf), &len, 0, small_ints, 2));
    EXPECT_EQ(last_call(), fake::int32be(1) + fake::int16be(1) + fake::int16be(1) + fake::int16be(2) +
                               fake::int32be(2) + std::string("\x12\x34", 2) + fake::int32be(1) + "\x07" +
                               fake::int16be(1));

    /* The exact room is accepted, one byte less refused without a write past it. */
    char small[8];
    memset(small, '#', sizeof(small));
    len = 5;
    res = ZQfn(c.get(), 954, reinterpret_cast<int *>(small), &len, 0, nullptr, 0);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR);
    EXPECT_STREQ(ZQerrorMessage(c.get()), "function result of 6 bytes does not fit the buffer\n");
    ZQclear(res);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(ZQtransactionStatus(c.get()), ZQTRANS_IDLE) << "the connection stays usable";
    int integer = 0;
    len = 0;
    res = ZQfn(c.get(), 954, &integer, &len, 1, nullptr, 0);
    EXPECT_EQ(ZQresultStatus(res), ZQRES_FATAL_ERROR) << "six bytes are no integer";
    ZQclear(res);
}

TEST_F(LargeObjects, ImportAndExportRoundTripInChunks)
{
    std::string content;
    for (int i = 0; i < 20000; i++)
        content += static_cast<char>(i * 7 % 251);
    std::string in = dir / "in.bin";
    std::ofstream(in, std::ios::binary) << content;
    exec("BEGIN");
    Oid oid = lo_import(conn.get(), in.c_str());
    ASSERT_NE(oid, 0U) << ZQerrorMessage(conn.get());
    EXPECT_EQ(st->objects[oid], content);
    /* creat, open, three writes of at most 8192 bytes, close */
    EXPECT_EQ(st->calls, (std::vector<int>{957, 952, 955, 955, 955, 953}));
    std::string out = dir / "out.bin";
    EXPECT_EQ(lo_export(conn.get(), oid, out.c_str()), 1) << ZQerrorMessage(conn.get());
    EXPECT_EQ(read_file(out), content);
    EXPECT_TRUE(st->open.empty()) << "every descriptor is closed";
    int fd = lo_open(conn.get(), oid, INV_READ);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lo_lseek(conn.get(), fd, 100, 0), 100);
    EXPECT_EQ(lo_lseek(conn.get(), fd, 5, 1), 105);
    EXPECT_EQ(lo_tell(conn.get(), fd), 105);
    char piece[3];
    EXPECT_EQ(lo_read(conn.get(), fd, piece, sizeof(piece)), 3);
    EXPECT_EQ(std::string(piece, 3), content.substr(105, 3));
    EXPECT_EQ(lo_close(conn.get(), fd), 0);
    EXPECT_EQ(lo_unlink(conn.get(), oid), 1);
    EXPECT_EQ(lo_unlink(conn.get(), oid), -1);
    EXPECT_STREQ(ZQerrorMessage(conn.get()),
                 ("ERROR:  large object " + std::to_string(oid) + " does not exist\n").c_str());
    exec("ROLLBACK");
    exec("BEGIN");
    EXPECT_EQ(lo_tell(conn.get(), fd), -1) << "a closed descriptor is gone";
}

TEST_F(LargeObjects, FailuresReportTheirReason)
{
    exec("BEGIN");
    std::string missing = dir / "missing";
    EXPECT_EQ(lo_import(conn.get(), missing.c_str()), 0U);
    EXPECT_EQ(std::string(ZQerrorMessage(conn.get())),
              "could not open file \"" + missing + "\": No such file or directory\n");

    std::string in = dir / "in";
    std::ofstream(in) << std::string(10000, 'a');
    st->fail_write_after = 9000;
    EXPECT_EQ(lo_import(conn.get(), in.c_str()), 0U);
    EXPECT_STREQ(ZQerrorMessage(conn.get()), "ERROR:  could not extend file: No space left on device\n");
    exec("ROLLBACK");

    exec("BEGIN");
    st->fail_write_after = -1;
    Oid oid = lo_import(conn.get(), in.c_str());
    ASSERT_NE(oid, 0U);
    std::string bad = dir / "no/such/dir";
    EXPECT_EQ(lo_export(conn.get(), oid, bad.c_str()), -1);
    EXPECT_EQ(std::string(ZQerrorMessage(conn.get())),
              "could not open file \"" + bad + "\": No such file or directory\n");
    EXPECT_TRUE(st->open.empty()) << "the descriptor is closed after a failed export";
    exec("COMMIT");
    EXPECT_EQ(lo_open(conn.get(), oid, INV_READ), -1) << "descriptors need a transaction";
}

} // namespace
