// A RADIUS server for authentication tests: a child process on a UDP port
// of loopback that waits for one Access-Request, records it, and sends the
// scripted replies in order, each signed with the shared secret unless the
// script says how to spoil it.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

enum class RadiusReply {
    Accept,
    Reject,
    Challenge,           // code 11, otherwise valid
    AcceptFromOtherHost, // a valid Accept sent from 127.0.0.2, same port
    AcceptFromOtherPort, // a valid Accept sent from another port of 127.0.0.1
    AcceptWrongId,
    AcceptCorruptLength,
    AcceptBadSignature,
    AcceptNoMessageAuthenticator,
    AcceptBadMessageAuthenticator,
};

// One attribute of a recorded request.
struct RadiusAttribute {
    int type;
    std::string value;
};

struct RadiusRequest {
    bool received = false;
    int code = 0;
    int id = 0;
    std::string authenticator; // 16 bytes
    std::string bytes;         // the whole packet
    std::vector<RadiusAttribute> attributes;
    bool well_formed = false;  // the attribute list fills the packet exactly
    // The Message-Authenticator checked with the secret (false when absent).
    bool message_authenticator_valid = false;
    // The User-Password attribute unhidden with the secret (zero padding kept).
    std::string password;
};

class FakeRadius {
  public:
    // Binds host:port (0: any free port; host 127.0.0.1 or ::1); ok() false when that fails.
    // The replies from another host or port are sent over IPv4.
    FakeRadius(std::string secret, std::vector<RadiusReply> script, int port = 0, const char *host = "127.0.0.1");
    ~FakeRadius();
    bool ok() const { return sock_ >= 0; }
    int port() const { return port_; }
    // Starts the child, which waits up to wait_ms for the request.
    void start(int wait_ms = 15000);
    // Waits for the child and returns what it received.
    RadiusRequest finish();
    // Starts a child that answers every request with the script until stop().
    void serve();
    void stop();

  private:
    void answer(const std::string &request, const struct sockaddr_storage &from) const;
    std::string secret_;
    std::vector<RadiusReply> script_;
    int sock_ = -1;
    int port_ = 0;
    int pipe_ = -1;
    int pid_ = -1;
};

// The 16 bytes of MD5 and HMAC-MD5, as the tests compute them on their own.
std::string test_md5(const std::string &data);
std::string test_hmac_md5(const std::string &key, const std::string &data);
