// COPY over the client connection, message by message: the copy-out
// response, one copy-data message per row and copy-done; copy-in with a
// client's copy-fail, a stray message type, a flush and sync in the middle,
// and a client that goes away during copy-in (no row stays behind).
#include "corvex.h"

#include "access/xact.h"
#include "libzq/libzq-be.h"
#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

class CopyProtocol : public Template1Suite<CopyProtocol> {};

std::string query(const char *sql) { return MessageBuilder().str(sql).message('Q'); }
std::string copy_data(std::string_view bytes) { return MessageBuilder().bytes(bytes).message('d'); }
std::string copy_done() { return MessageBuilder().message('c'); }

// Serves the bytes as a remote client's session, handling `commands` messages
// through the main loop (the copy messages are read by the COPY itself);
// with close_after the client closes its end once everything is sent.
std::vector<std::string> serve(const std::string &bytes, int commands, bool close_after = false)
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    CommandDest saved = whereToSendOutput;
    whereToSendOutput = DestRemote;
    CommitTransactionCommand();
    std::vector<std::string> out;
    {
        RawClient client;
        client.send(bytes);
        /* Half-closed: the server's next read meets the end, its replies still arrive. */
        if (close_after)
            shutdown(client.client_fd(), SHUT_WR);
        bool ready = false;
        for (int i = 0; i < commands; i++)
            ProcessOneMessage(&ready);
        if (ready)
            ReadyForQuery(DestRemote);
        MemoryContextSwitchTo(TopMemoryContext);
        out = message_table(client.take_sent());
    }
    whereToSendOutput = saved;
    StartTransactionCommand();
    return out;
}

TEST_F(CopyProtocol, CopyOutSendsOneMessagePerRow)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out = serve(query("CREATE TABLE po (a int4, b text)") +
                                                 query("INSERT INTO po VALUES (1, 'x'), (2, NULL), (3, 'z')") +
                                                 query("COPY po TO STDOUT") + query("COPY po (b) TO STDOUT BINARY"),
                                             4);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE", "Z I", "C INSERT 0 3", "Z I",
                         // format 0, 2 columns of format 0
                         "H 7", "d 4", "d 5", "d 4", "c 0", "C COPY 3", "Z I",
                         // binary: the header travels with the first row, the trailer alone
                         "H 5", "d 26", "d 6", "d 7", "d 2", "c 0", "C COPY 3", "Z I",
                     }));
}

TEST_F(CopyProtocol, CopyInMessages)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out = serve(
            query("CREATE TABLE pi (a int4, b text)") +
                /* a row split over two messages, an empty one, a flush and a sync in between */
                query("COPY pi (a, b) FROM STDIN") + copy_data("1\tx\n2") + copy_data("") +
                MessageBuilder().message('H') + MessageBuilder().message('S') + copy_data("\ty\n") + copy_done() +
                /* the client gives up */
                query("COPY pi FROM STDIN") + copy_data("3\tz\n") + MessageBuilder().str("stop").message('f') +
                /* a message that has no place in a copy */
                query("COPY pi FROM STDIN") + copy_data("4\tw\n") + query("SELECT 1") +
                /* after the end-of-data line the rest up to copy-done is ignored */
                query("COPY pi FROM STDIN") + copy_data("5\tv\n\\.\nignored\n") + copy_data("more") + copy_done() +
                query("SELECT count(*) FROM pi"),
            6);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE", "Z I",
                         "G 7", "C COPY 2", "Z I",
                         "G 7", "E 57014 COPY from stdin failed: stop", "Z I",
                         "G 7", "E 08P01 unexpected message type 0x51 during COPY from stdin", "Z I",
                         "G 7", "C COPY 1", "Z I",
                         "T count:0:0:20:8:-1:0", "D 3", "C SELECT 1", "Z I",
                     }));
}

TEST_F(CopyProtocol, ClientGoneDuringCopyInLeavesNoRow)
{
    std::vector<std::string> lines = db_->run(
        [] {
            std::vector<std::string> out = serve(query("CREATE TABLE pg (a int4)"), 1);
            std::vector<std::string> copy = serve(query("COPY pg FROM STDIN") + copy_data("1\n2\n"), 1, true);
            out.insert(out.end(), copy.begin(), copy.end());
            std::vector<std::string> count = simple_query_exchange({"SELECT count(*) FROM pg"});
            out.insert(out.end(), count.begin(), count.end());
            return out;
        },
        true);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE", "Z I",
                         "G 5", "E 08006 unexpected EOF on client connection with an open transaction", "Z I",
                         "T count:0:0:20:8:-1:0", "D 0", "C SELECT 1", "--",
                     }));
}

// The older protocol: COPY OUT and COPY IN are announced by empty messages,
// the rows travel unframed and end with the end-of-data line; binary is
// refused before anything is announced.
TEST_F(CopyProtocol, OlderProtocol)
{
    std::vector<std::string> lines = db_->run([] {
        simple_query_exchange({"CREATE TABLE p2 (a int4, b text)", "INSERT INTO p2 VALUES (1, 'x'), (2, NULL)"});
        ProtocolVersion saved = FrontendProtocol;
        FrontendProtocol = QX_PROTOCOL(2, 0);
        auto q = [](const char *sql) { return std::string("Q") + sql + std::string(1, '\0'); };
        if (MessageContext == nullptr)
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
        whereToSendOutput = DestRemote;
        CommitTransactionCommand();
        std::string sent;
        {
            RawClient client;
            client.send(q("COPY p2 TO STDOUT") + q("COPY p2 FROM STDIN BINARY") + q("COPY p2 FROM STDIN") +
                        "3\tz\n\\.\n");
            bool ready = false;
            for (int i = 0; i < 3; i++)
                ProcessOneMessage(&ready);
            MemoryContextSwitchTo(TopMemoryContext);
            sent = client.take_sent();
        }
        FrontendProtocol = saved;
        whereToSendOutput = DestNone;
        StartTransactionCommand();
        std::vector<std::string> out;
        out.push_back(sent.find(std::string("H1\tx\n2\t\\N\n\\.\nCCOPY 2") + '\0') != std::string::npos
                          ? "copy out framed as expected"
                          : "copy out: " + sent);
        size_t error = sent.find("COPY BINARY is not supported to stdout or from stdin");
        size_t copy_in = sent.find(std::string("GCCOPY 1") + '\0');
        out.push_back(error != std::string::npos && sent.find('G') > error ? "binary refused before G"
                                                                            : "binary: " + sent);
        out.push_back(copy_in != std::string::npos ? "copy in read to the end-of-data line" : "copy in: " + sent);
        std::vector<std::string> count = simple_query_exchange({"SELECT count(*) FROM p2"});
        out.push_back(count.at(1));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"copy out framed as expected", "binary refused before G",
                                               "copy in read to the end-of-data line", "D 3"}));
}

} // namespace
