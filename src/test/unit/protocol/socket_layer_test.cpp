// The socket layer over a socketpair: message framing and its limits, the
// byte and string readers, sending, flushing and COPY OUT.
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "support/raw_protocol.h"
#include "support/report_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Drives the zq_ functions against a RawClient in the same process: what the client end writes is
// read by the getters, and what the put functions queue is read back with take_sent. Incoming
// messages are framed by a four-byte length word that counts itself, built here. Two tests fork a
// child as the writer, because the data must arrive while the parent is reading. The connection,
// the protocol version and the lost-connection flags are globals, so tests that change them set
// them back. Framing and send failures show up as COMMERROR reports, which a ReportRecorder
// collects.
std::string length_word(int32_t len)
{
    return MessageBuilder().int32(len).body();
}

// The limit applies to the length word, not to the body: with maxlen 10 a word of 10 (six body
// bytes) passes and 11 is refused. A maxlen of 0 means no upper limit, but words below 4 are still
// refused.
struct FramingCase {
    const char *name;
    std::string input; // what the client sent before closing
    int maxlen;
    int result;             // 0 or EOF
    std::string body;       // on success
    const char *logged;     // the COMMERROR message, or null
};

TEST(SocketLayer, FramingCasesAsATable)
{
    const FramingCase cases[] = {
        {"length word 4: empty body", length_word(4), 100, 0, "", nullptr},
        {"body within the limit", length_word(7) + "abc", 100, 0, "abc", nullptr},
        {"exactly the limit", length_word(10) + "abcdef", 10, 0, "abcdef", nullptr},
        {"one past the limit", length_word(11) + "abcdefg", 10, EOF, "", "invalid message length"},
        {"length word 3", length_word(3), 100, EOF, "", "invalid message length"},
        {"length word 0", length_word(0), 100, EOF, "", "invalid message length"},
        {"negative length word", length_word(-5), 0, EOF, "", "invalid message length"},
        {"no limit: large length accepted as far as EOF", length_word(1 << 20) + "xy", 0, EOF, "",
         "incomplete message from client"},
        {"EOF inside the length word", std::string("\0\0", 2), 100, EOF, "",
         "unexpected EOF within message length word"},
        {"EOF inside the body", length_word(10) + "abc", 100, EOF, "", "incomplete message from client"},
    };
    for (const FramingCase &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        client.send(c.input);
        // Closing before the read turns missing bytes into EOF; with the client end still open,
        // the short cases would wait forever.
        client.close_client();
        ReportRecorder recorder;
        StringInfoData buf;
        initStringInfo(&buf);
        EXPECT_EQ(zq_getmessage(&buf, c.maxlen), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(buf.data, buf.len), c.body);
            // The buffer keeps a NUL just past its counted length, so a body can also be read as a
            // C string.
            EXPECT_EQ(buf.data[buf.len], '\0');
        }
        // A row without an expected message demands that no COMMERROR was reported at all.
        if (c.logged != nullptr)
            EXPECT_TRUE(recorder.has(COMMERROR, c.logged)) << recorder.all_text();
        else
            EXPECT_TRUE(recorder.messages(COMMERROR).empty()) << recorder.all_text();
        pfree(buf.data);
    }
}

// A bad length gives no way to tell where the message ends, so only the length word is consumed
// and 'Q' is the next byte. After this EOF the caller can't rely on the stream being in step.
TEST(SocketLayer, InvalidLengthLeavesTheBodyUnread)
{
    RawClient client;
    client.send(length_word(2) + "Q");
    ReportRecorder recorder;
    StringInfoData buf;
    initStringInfo(&buf);
    EXPECT_EQ(zq_getmessage(&buf, 0), EOF);
    EXPECT_EQ(zq_getbyte(), 'Q');
}

TEST(SocketLayer, BodyTooLargeForMemoryIsSkippedThenTheErrorRaised)
{
    // A length the string buffer cannot hold: the body leaves the socket
    // before the error goes up, so the stream stays in step.
    RawClient client;
    // Just above the largest allocation, yet still a positive int32, so it passes the length check
    // with no limit set and fails only when the buffer has to grow.
    int32_t huge = (int32_t) MaxAllocSize + 8;
    std::string body(1 << 16, 'x');
    (void) body;
    // Feed the body in the background of the discard: a child writes it all.
    pid_t pid = fork();
    // The body is far larger than a socket buffer, so a single process would block in write with
    // nobody reading.
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a test that failed
        std::string payload = length_word(huge);
        size_t left = (size_t) huge - 4;
        std::string chunk(1 << 16, 'x');
        ssize_t w = write(client.client_fd(), payload.data(), payload.size());
        while (left > 0 && w >= 0) {
            size_t n = left < chunk.size() ? left : chunk.size();
            // A write may take only part of the chunk, so the rest is counted down by what was
            // really written.
            w = write(client.client_fd(), chunk.data(), n);
            if (w > 0)
                left -= (size_t) w;
        }
        // The marker shows that the discard was exact: one byte too few would return 'x' below,
        // one too many would swallow the 'S'.
        const char after = 'S';
        w = write(client.client_fd(), &after, 1);
        // Leaves without running the test framework's exit code a second time in the child.
        _exit(0);
    }
    StringInfoData buf;
    initStringInfo(&buf);
    std::optional<CaughtError> err = catch_error([&] { (void) zq_getmessage(&buf, 0); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate, ERRCODE_PROGRAM_LIMIT_EXCEEDED) << err->message;
    EXPECT_EQ(zq_getbyte(), 'S');
    int status;
    // Waiting comes last, since the child can't finish until the parent has read the body.
    waitpid(pid, &status, 0);
}

TEST(SocketLayer, MessageLimitsByType)
{
    // Only the messages that carry query texts, values or copy data may be large.
    for (char type : {'Q', 'P', 'B', 'F', 'd'})
        EXPECT_EQ(zq_message_limit(type), (int) ZQ_LARGE_MESSAGE_LIMIT) << type;
    for (char type : {'S', 'H', 'C', 'D', 'E', 'X', 'c', 'f', '?'})
        EXPECT_EQ(zq_message_limit(type), ZQ_SMALL_MESSAGE_LIMIT) << type;

    RawClient client;
    ReportRecorder recorder;
    StringInfoData buf;
    initStringInfo(&buf);
    // A word equal to the limit carries limit - 4 body bytes and is accepted. One more is refused
    // from the word alone, so no body needs to be sent for it.
    client.send(length_word(ZQ_SMALL_MESSAGE_LIMIT) + std::string(ZQ_SMALL_MESSAGE_LIMIT - 4, 'n'));
    EXPECT_EQ(zq_getmessage(&buf, zq_message_limit('D')), 0);
    EXPECT_EQ(buf.len, ZQ_SMALL_MESSAGE_LIMIT - 4);
    client.send(length_word(ZQ_SMALL_MESSAGE_LIMIT + 1));
    EXPECT_EQ(zq_getmessage(&buf, zq_message_limit('E')), EOF);
    EXPECT_TRUE(recorder.has(COMMERROR, "invalid message length"));
}

TEST(SocketLayer, ReadersAcrossSeveralReads)
{
    RawClient client;
    // The string arrives in pieces; it comes back whole with its NUL counted.
    client.send("hel");
    // The pauses make the string arrive in separate reads. The NUL comes together with XYZ, so
    // zq_getstring must stop right after it and leave the rest for the next reader.
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        usleep(20000);
        ssize_t w = write(client.client_fd(), "lo", 2);
        usleep(20000);
        w = write(client.client_fd(), "\0XYZ", 4);
        (void) w;
        _exit(0);
    }
    StringInfoData s;
    initStringInfo(&s);
    EXPECT_EQ(zq_getstring(&s), 0);
    EXPECT_EQ(std::string(s.data, s.len), std::string("hello\0", 6));
    EXPECT_EQ(zq_peekbyte(), 'X');
    EXPECT_EQ(zq_getbyte(), 'X');
    char two[2];
    EXPECT_EQ(zq_getbytes(two, 2), 0);
    EXPECT_EQ(std::string(two, 2), "YZ");
    int status;
    waitpid(pid, &status, 0);
    // The child held its own copy of the client descriptor, so EOF can arrive only once the child
    // has ended and this copy is closed too.
    client.close_client();
    EXPECT_EQ(zq_getbyte(), EOF);
    EXPECT_EQ(zq_peekbyte(), EOF);
}

TEST(SocketLayer, ByteIfAvailableDoesNotWaitAndBlockingReadsSwitchBack)
{
    RawClient client;
    unsigned char c = 0;
    // 0 means nothing has arrived yet, unlike EOF, which the last call returns once the peer has
    // closed. The call leaves the socket non-blocking until a blocking reader such as zq_getbyte
    // switches it back.
    EXPECT_EQ(zq_getbyte_if_available(&c), 0);
    EXPECT_TRUE(client.port()->non_blocking);
    EXPECT_NE(fcntl(client.port()->socket_fd, F_GETFL) & O_NONBLOCK, 0);
    client.send("ab");
    EXPECT_EQ(zq_getbyte_if_available(&c), 1);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(zq_getbyte(), 'b');
    EXPECT_FALSE(client.port()->non_blocking);
    // Checks the descriptor as well as the port's flag, since the two must agree.
    EXPECT_EQ(fcntl(client.port()->socket_fd, F_GETFL) & O_NONBLOCK, 0);
    client.close_client();
    EXPECT_EQ(zq_getbyte_if_available(&c), EOF);
}

TEST(SocketLayer, MessagesAreQueuedUntilFlushed)
{
    RawClient client;
    FrontendProtocol = QX_PROTOCOL_LATEST;
    EXPECT_EQ(zq_putmessage('Z', "I", 1), 0);
    EXPECT_TRUE(zq_is_send_pending());
    EXPECT_EQ(zq_flush(), 0);
    EXPECT_FALSE(zq_is_send_pending());
    // The length is 5: four bytes for itself and one for 'I'. The explicit size 6 is needed
    // because the literal contains NULs.
    EXPECT_EQ(client.take_sent(), std::string("Z\0\0\0\5I", 6));

    // Type byte 0 is raw data; below protocol 3 no length word.
    EXPECT_EQ(zq_putmessage('\0', "raw", 3), 0);
    FrontendProtocol = QX_PROTOCOL(2, 0);
    EXPECT_EQ(zq_putmessage('Z', "", 0), 0);
    FrontendProtocol = QX_PROTOCOL_LATEST;
    // Raw data has no type byte but keeps its length word, 4 + 3 = 7, while the 'Z' sent under
    // protocol 2 is a bare byte. Nothing was flushed here, so take_sent must also deliver what is
    // still queued.
    EXPECT_EQ(client.take_sent(), std::string("\0\0\0\7rawZ", 8));
}

TEST(SocketLayer, LargeOutputIsSentInBufferSizedPieces)
{
    // More than the 8192-byte buffer: the first part goes out while queueing.
    RawClient client;
    std::string body(20000, 'b');
    EXPECT_EQ(zq_putmessage('d', body.data(), body.size()), 0);
    std::string sent = client.take_sent();
    // The 5 extra bytes are the type byte and the length word.
    ASSERT_EQ(sent.size(), body.size() + 5);
    EXPECT_EQ(sent.substr(5), body);
}

TEST(SocketLayer, CopyOutDropsMessagesAndEndsWithTheMarkerOnError)
{
    RawClient client;
    zq_startcopyout();
    // The message is dropped but still reported as success, so callers need not know that a copy
    // is running. Plain bytes from zq_putbytes do go out.
    EXPECT_EQ(zq_putmessage('N', "x", 1), 0);
    EXPECT_EQ(zq_putbytes("row\n", 4), 0);
    zq_endcopyout(true);
    zq_endcopyout(true); // a second end does nothing
    EXPECT_EQ(client.take_sent(), "row\n\n\n\\.\n");
    zq_startcopyout();
    // A reset during a copy ends it as an error does, with the same marker.
    zq_comm_reset();
    EXPECT_EQ(client.take_sent(), "\n\n\\.\n");
}

TEST(SocketLayer, NoblockGrowsTheBufferAndKeepsIt)
{
    RawClient client;
    std::string body(100 * 1024, 'w');
    // The body is far above the 8192-byte buffer; this variant enlarges the buffer where
    // zq_putmessage would send, so it can't block on the client.
    zq_putmessage_noblock('d', body.data(), body.size());
    // Nothing went out: the buffer held it whole.
    EXPECT_TRUE(zq_is_send_pending());
    EXPECT_EQ(client.take_sent().size(), body.size() + 5);
}

TEST(SocketLayer, FlushIfWritableLeavesWhatTheSocketRefusesQueued)
{
    RawClient client;
    // A small kernel buffer makes sure that 600 kB can't leave in one go.
    int small = 4096;
    setsockopt(client.port()->socket_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    std::string body(600 * 1024, 'q');
    zq_putmessage_noblock('d', body.data(), body.size());
    EXPECT_EQ(zq_flush_if_writable(), 0);
    EXPECT_TRUE(zq_is_send_pending()); // the peer reads nothing, so the rest waits
    size_t got = 0;
    // Each read makes room for the next flush, which returns 0 even when it sends only part. The
    // read after the loop collects what the last flush sent.
    while (zq_is_send_pending()) {
        got += client.read_available().size();
        EXPECT_EQ(zq_flush_if_writable(), 0);
    }
    got += client.read_available().size();
    EXPECT_EQ(got, body.size() + 5);
}

TEST(SocketLayer, SendFailureDropsOutputLogsOnceAndMarksTheConnectionLost)
{
    RawClient client;
    client.close_client();
    ReportRecorder recorder;
    bool saved_lost = ClientConnectionLost, saved_pending = InterruptPending;
    // Writing to a closed peer raises SIGPIPE, which would end the test process by default.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(zq_putmessage('Z', "I", 1), 0);
    EXPECT_EQ(zq_flush(), EOF);
    EXPECT_FALSE(zq_is_send_pending());
    EXPECT_TRUE(ClientConnectionLost);
    EXPECT_TRUE(InterruptPending);
    EXPECT_EQ(zq_putmessage('Z', "I", 1), 0);
    EXPECT_EQ(zq_flush(), EOF);
    // Two flushes failed but only the first was logged, so a lost client does not fill the log.
    EXPECT_EQ(recorder.messages(COMMERROR).size(), 1u);
    EXPECT_EQ(recorder.messages(COMMERROR)[0].rfind("could not send data to client: ", 0), 0u);
    // Left set, these flags would make later code in this process act on a lost connection.
    ClientConnectionLost = saved_lost;
    InterruptPending = saved_pending;
}

TEST(SocketLayer, NoConnectionSendsNothing)
{
    ClientPort *saved = MyProcPort;
    // With no port there is nothing to read from, and the reader must answer EOF instead of
    // following the null pointer.
    MyProcPort = nullptr;
    EXPECT_EQ(zq_getbyte(), EOF);
    MyProcPort = saved;
}

} // namespace
