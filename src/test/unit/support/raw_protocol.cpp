/*
 * Connects backend code to an in-process client over a socketpair, so that a test can feed it
 * protocol bytes and read the replies as text lines. Requests are assembled big-endian, written to
 * the client end, and handled by the backend code through MyProcPort. Replies are drained from the
 * socket, cut into messages by their length words, then formatted by type. Malformed bytes add a
 * test failure instead of ending the process. Both exchange functions commit the caller's
 * transaction, point whereToSendOutput at the remote client, and put the destination and an open
 * transaction back at the end.
 */
#include "corvex.h"

#include "support/raw_protocol.h"

#include "access/xact.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "support/child_report.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

RawClient::RawClient()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed";
        // With both ends at -1, read_available finds nothing to read, because poll skips negative
        // descriptors.
        fds[0] = fds[1] = -1;
    }
    server_fd_ = fds[0];
    client_fd_ = fds[1];
    port_ = new ClientPort{};
    port_->socket_fd = server_fd_;
    port_->protocol_version = QX_PROTOCOL_LATEST;
    port_->local_address.addr.ss_family = AF_UNIX;
    // An unnamed Unix socket address consists of its family alone, so the length covers no path.
    port_->local_address.salen = sizeof(sa_family_t);
    port_->remote_address = port_->local_address;
    saved_port_ = MyProcPort;
    MyProcPort = port_;
    zq_init();
}

RawClient::~RawClient()
{
    /* Output still queued belongs to this connection only. */
    zq_init();
    // The global is put back before the port is deleted, so it never points to freed memory.
    MyProcPort = saved_port_;
    if (client_fd_ >= 0)
        close(client_fd_);
    close(server_fd_);
    delete port_;
}

std::string RawClient::take_sent()
{
    /* A blocking flush of more than the socket holds would wait for this very reader. */
    std::string out;
    // Each pass moves as much as the socket accepts and then empties it, making room for the next
    // flush. The body runs at least once, so bytes already in the socket are returned even when
    // nothing is queued.
    do {
        (void) zq_flush_if_writable();
        out += read_available();
    } while (zq_is_send_pending());
    return out + read_available();
}

std::string RawClient::read_available()
{
    std::string out;
    char buf[8192];
    for (;;) {
        // The zero timeout makes poll return at once, so read is called only when it has data or
        // end of file to report and never waits on the blocking socket.
        struct pollfd p = {client_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0)
            break;
        ssize_t n = read(client_fd_, buf, sizeof(buf));
        if (n <= 0)
            break;
        out.append(buf, (size_t) n);
    }
    return out;
}

void RawClient::send(std::string_view bytes)
{
    // A write may take only part of the bytes, so the rest is retried. It blocks once the socket
    // is full, and serve_messages starts the server's reading only after this returns, so its
    // whole batch has to fit in the socket's buffer.
    while (!bytes.empty()) {
        ssize_t n = write(client_fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ADD_FAILURE() << "client write failed";
            return;
        }
        bytes.remove_prefix((size_t) n);
    }
}

void RawClient::close_client()
{
    if (client_fd_ >= 0)
        close(client_fd_);
    // The -1 keeps the destructor from closing the descriptor a second time.
    client_fd_ = -1;
}

MessageBuilder &MessageBuilder::int8(int v)
{
    body_.push_back((char) (v & 0xff));
    return *this;
}

MessageBuilder &MessageBuilder::int16(int v)
{
    body_.push_back((char) ((v >> 8) & 0xff));
    body_.push_back((char) (v & 0xff));
    return *this;
}

MessageBuilder &MessageBuilder::int32(int32_t v)
{
    // Shifting an unsigned copy gives the two's complement bytes of negative values: 258 becomes
    // 00 00 01 02 and -1 becomes ff ff ff ff.
    uint32_t u = (uint32_t) v;
    for (int shift = 24; shift >= 0; shift -= 8)
        body_.push_back((char) ((u >> shift) & 0xff));
    return *this;
}

MessageBuilder &MessageBuilder::str(std::string_view s)
{
    body_.append(s);
    body_.push_back('\0');
    return *this;
}

MessageBuilder &MessageBuilder::bytes(std::string_view b)
{
    body_.append(b);
    return *this;
}

std::string MessageBuilder::message(char type) const
{
    MessageBuilder whole;
    whole.body_.push_back(type);
    // The length counts its own four bytes but not the type byte: a three-byte body gets length 7
    // and makes an eight-byte message.
    whole.int32((int32_t) (body_.size() + 4));
    whole.body_.append(body_);
    return whole.body_;
}

int32_t read_int32(std::string_view b, size_t pos)
{
    if (pos + 4 > b.size()) {
        ADD_FAILURE() << "int32 read past the body at " << pos;
        return 0;
    }
    // Plain char may be signed, so without the casts a byte such as 0xff would extend its sign
    // over the higher bytes.
    uint32_t u = ((uint32_t) (unsigned char) b[pos] << 24) | ((uint32_t) (unsigned char) b[pos + 1] << 16) |
                 ((uint32_t) (unsigned char) b[pos + 2] << 8) | (uint32_t) (unsigned char) b[pos + 3];
    return (int32_t) u;
}

int16_t read_int16(std::string_view b, size_t pos)
{
    if (pos + 2 > b.size()) {
        ADD_FAILURE() << "int16 read past the body at " << pos;
        return 0;
    }
    return (int16_t) (((unsigned char) b[pos] << 8) | (unsigned char) b[pos + 1]);
}

std::vector<RawMessage> split_messages(std::string_view bytes)
{
    std::vector<RawMessage> out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (pos + 5 > bytes.size()) {
            ADD_FAILURE() << "truncated message header at " << pos;
            break;
        }
        int32_t len = read_int32(bytes, pos + 1);
        // Testing for less than 4 first keeps a negative length out of the size_t conversion, and
        // also guarantees that pos advances. For Z with length 5, the body is the one byte at pos
        // + 5 and the next message starts at pos + 6.
        if (len < 4 || pos + 1 + (size_t) len > bytes.size()) {
            ADD_FAILURE() << "bad message length " << len << " at " << pos;
            break;
        }
        out.push_back({bytes[pos], std::string(bytes.substr(pos + 5, (size_t) len - 4))});
        pos += 1 + (size_t) len;
    }
    return out;
}

namespace {

std::string c_string_at(const std::string &b, size_t *pos)
{
    size_t end = b.find('\0', *pos);
    if (end == std::string::npos) {
        ADD_FAILURE() << "unterminated string at " << *pos;
        end = b.size();
    }
    std::string s = b.substr(*pos, end - *pos);
    *pos = end + 1;
    return s;
}

std::string row_description_line(const std::string &b)
{
    std::string line = "T";
    // The first two bytes hold the column count, read separately below.
    size_t pos = 2;
    int n = read_int16(b, 0);
    for (int i = 0; i < n; i++) {
        std::string name = c_string_at(b, &pos);
        int32_t table = read_int32(b, pos);
        int16_t column = read_int16(b, pos + 4);
        int32_t type = read_int32(b, pos + 6);
        int16_t length = read_int16(b, pos + 10);
        int32_t typmod = read_int32(b, pos + 12);
        int16_t format = read_int16(b, pos + 16);
        // The fixed part after each name is 4 + 2 + 4 + 2 + 4 + 2 = 18 bytes.
        pos += 18;
        line += " " + name + ":" + std::to_string(table) + ":" + std::to_string(column) + ":" +
                std::to_string(type) + ":" + std::to_string(length) + ":" + std::to_string(typmod) + ":" +
                std::to_string(format);
    }
    if (pos != b.size())
        ADD_FAILURE() << "RowDescription has " << b.size() - pos << " bytes left over";
    return line;
}

bool printable(const std::string &v)
{
    // The unsigned loop variable makes bytes from 0x80 up compare above 0x7e. An empty value
    // counts as printable and adds nothing to the line.
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

std::string data_row_line(const std::string &b)
{
    std::string line = "D ";
    size_t pos = 2;
    int n = read_int16(b, 0);
    for (int i = 0; i < n; i++) {
        if (i > 0)
            line += "|";
        int32_t len = read_int32(b, pos);
        pos += 4;
        // Length -1 marks a null and no value bytes follow, so pos already stands at the next
        // length word.
        if (len == -1) {
            line += "NULL";
            continue;
        }
        if (len < 0 || pos + (size_t) len > b.size()) {
            ADD_FAILURE() << "DataRow value length " << len << " runs past the body";
            // Without a valid length the start of the next value is unknown, so the line ends
            // here.
            return line;
        }
        std::string v = b.substr(pos, (size_t) len);
        pos += (size_t) len;
        if (printable(v)) {
            line += v;
        } else {
            line += "\\x";
            for (unsigned char c : v) {
                char hex[3];
                snprintf(hex, sizeof(hex), "%02x", c);
                line += hex;
            }
        }
    }
    if (pos != b.size())
        ADD_FAILURE() << "DataRow has " << b.size() - pos << " bytes left over";
    return line;
}

std::string report_line(char type, const std::string &b)
{
    std::string code, message;
    size_t pos = 0;
    // Each field is a type byte and a terminated string, and a zero byte ends the list. Fields
    // other than C and M are still read, to move pos past them.
    while (pos < b.size() && b[pos] != '\0') {
        char field = b[pos++];
        std::string value = c_string_at(b, &pos);
        if (field == 'C')
            code = value;
        else if (field == 'M')
            message = value;
    }
    return std::string(1, type) + " " + code + " " + message;
}

} // namespace

std::vector<std::string> message_table(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (const RawMessage &m : split_messages(bytes)) {
        switch (m.type) {
            case 'T':
                lines.push_back(row_description_line(m.body));
                break;
            case 'D':
                lines.push_back(data_row_line(m.body));
                break;
            case 'C':
                // Going through c_str drops the terminator that the body carries after the tag.
                lines.push_back("C " + std::string(m.body.c_str()));
                break;
            case 'Z':
                lines.push_back("Z " + m.body);
                break;
            case 'E':
            case 'N':
                lines.push_back(report_line(m.type, m.body));
                break;
            default:
                lines.push_back(std::string(1, m.type) + " " + std::to_string(m.body.size()));
                break;
        }
    }
    return lines;
}

std::vector<std::string> simple_query_exchange(const std::vector<const char *> &texts, std::vector<CaughtError> *errors)
{
    // Created under TopMemoryContext, the context outlives the transactions ended here and is
    // reused by later calls.
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    CommandDest saved_dest = whereToSendOutput;
    whereToSendOutput = DestRemote;
    std::vector<std::string> out;
    CommitTransactionCommand();
    {
        RawClient client;
        for (const char *text : texts) {
            std::optional<CaughtError> err = catch_error([&] { exec_simple_query(text); });
            if (err) {
                // The error skipped whatever code would have released these locks, so they are let
                // go before the abort.
                LWLockReleaseAll();
                out.push_back(one_line("error " + err->sqlstate_text() + " " + err->message + " / " + err->detail));
                if (errors != nullptr)
                    errors->push_back(*err);
                /* The main loop's recovery: the command ends with the abort. */
                AbortCurrentTransaction();
                // The abort has ended the command, so the flag is cleared to match before the next
                // text runs.
                xact_started = false;
            }
            // Messages sent before an error are still collected, and follow its error line.
            for (const std::string &line : message_table(client.take_sent()))
                out.push_back(line);
            out.push_back("--");
        }
    }
    whereToSendOutput = saved_dest;
    StartTransactionCommand();
    return out;
}

std::vector<std::string> serve_messages(const std::vector<std::string> &messages)
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    CommandDest saved = whereToSendOutput;
    whereToSendOutput = DestRemote;
    CommitTransactionCommand();
    std::vector<std::string> out;
    {
        RawClient client;
        std::string all;
        for (const std::string &m : messages)
            all += m;
        // Everything is written up front, so each ProcessOneMessage call below finds its message
        // already waiting.
        client.send(all);
        bool ready = false;
        for (size_t i = 0; i < messages.size(); i++)
            ProcessOneMessage(&ready);
        // A flag still set after the last message means a ReadyForQuery is owed that no further
        // call will send.
        if (ready)
            ReadyForQuery(DestRemote);
        // Handling messages can leave another memory context current, so a lasting one is chosen
        // before the replies are collected.
        MemoryContextSwitchTo(TopMemoryContext);
        out = message_table(client.take_sent());
    }
    whereToSendOutput = saved;
    StartTransactionCommand();
    return out;
}
