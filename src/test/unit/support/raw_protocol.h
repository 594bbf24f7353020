// A raw protocol driver for tests: a socketpair standing in for a client
// connection (the server end becomes MyProcPort), messages built byte by
// byte as a client sends them, and the server's replies split into messages
// and shown as lines of a table ("T n:0:0:20:8:-1:0", "D 42|NULL",
// "C SELECT 1", "Z I") so that tests compare whole exchanges at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ClientPort;

// The client end of a connection whose server end is MyProcPort. The
// constructor sets up the socket layer's buffers (zq_init) on a fresh
// socketpair; the destructor puts the previous MyProcPort back.
class RawClient {
  public:
    RawClient();
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    ClientPort *port() { return port_; }
    int client_fd() const { return client_fd_; }
    // Flushes what the server queued and returns every byte the client can read now.
    std::string take_sent();
    // The bytes the client can read now, without flushing the server's queue.
    std::string read_available();
    // The client writes these bytes (all of them, blocking).
    void send(std::string_view bytes);
    // The client closes its end: the server's next read that needs more sees EOF.
    void close_client();

  private:
    ClientPort *port_;
    ClientPort *saved_port_;
    int client_fd_;
    int server_fd_;
};

// A message body built field by field, in network byte order.
class MessageBuilder {
  public:
    MessageBuilder &int8(int v);
    MessageBuilder &int16(int v);
    MessageBuilder &int32(int32_t v);
    // The text and its NUL.
    MessageBuilder &str(std::string_view s);
    MessageBuilder &bytes(std::string_view b);
    const std::string &body() const { return body_; }
    // The whole message: type byte, length word counting itself, body.
    std::string message(char type) const;

  private:
    std::string body_;
};

// One protocol-3 message: type byte and body (the length word checked and removed).
struct RawMessage {
    char type;
    std::string body;
};

// Splits protocol-3 output into messages; a truncated tail fails the test.
std::vector<RawMessage> split_messages(std::string_view bytes);

// One line per message: RowDescription as "T name:table:column:type:length:typmod:format ...",
// DataRow as "D v1|v2" (NULL for a null column, binary values as hex "\x0102"),
// CommandComplete "C tag", ReadyForQuery "Z I", ErrorResponse/Notice "E SQLSTATE message";
// any other type as its letter and the body's length.
std::vector<std::string> message_table(std::string_view bytes);

// Inside a template1 backend with a transaction open: runs each text as one
// Query message as the main loop would (outside any transaction command; an
// error aborts the transaction, shown as "error <SQLSTATE> <message>"), one
// line of message_table per message sent back, "--" after each text. The
// transaction is open again afterwards. errors (when given) receives every
// error whole.
struct CaughtError;
std::vector<std::string> simple_query_exchange(const std::vector<const char *> &texts,
                                               std::vector<CaughtError> *errors = nullptr);

// Serves the messages, one by one, through the main loop's message handling
// in this backend, a template1 backend with a transaction open (committed
// first and opened again after), as a remote client's session; the reply
// table, with the ReadyForQuery still due at the end.
std::vector<std::string> serve_messages(const std::vector<std::string> &messages);

// Big-endian readers for checking bodies by hand.
int32_t read_int32(std::string_view b, size_t pos);
int16_t read_int16(std::string_view b, size_t pos);
