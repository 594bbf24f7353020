#include "support/fake_radius.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <csignal>
#include <cstring>

namespace {

constexpr int MESSAGE_AUTHENTICATOR = 80;
constexpr int USER_PASSWORD = 2;

int bind_udp(const char *host, int port)
{
    struct sockaddr_storage st = {};
    socklen_t len;
    if (strchr(host, ':') != nullptr) {
        auto *a = (struct sockaddr_in6 *) &st;
        a->sin6_family = AF_INET6;
        a->sin6_port = htons((uint16_t) port);
        inet_pton(AF_INET6, host, &a->sin6_addr);
        len = sizeof(*a);
    } else {
        auto *a = (struct sockaddr_in *) &st;
        a->sin_family = AF_INET;
        a->sin_port = htons((uint16_t) port);
        inet_pton(AF_INET, host, &a->sin_addr);
        len = sizeof(*a);
    }
    int s = socket(st.ss_family, SOCK_DGRAM, 0);
    if (s >= 0 && bind(s, (struct sockaddr *) &st, len) != 0) {
        close(s);
        return -1;
    }
    return s;
}

void put_length(std::string &p)
{
    p[2] = (char) ((p.size() >> 8) & 0xff);
    p[3] = (char) (p.size() & 0xff);
}

// A reply to request, signed as RFC 2865 and RFC 3579 say, then spoiled as kind asks.
std::string make_reply(const RadiusRequest &req, const std::string &secret, RadiusReply kind)
{
    int code = kind == RadiusReply::Reject ? 3 : kind == RadiusReply::Challenge ? 11 : 2;
    std::string p(20, '\0');
    p[0] = (char) code;
    p[1] = (char) (kind == RadiusReply::AcceptWrongId ? (req.id + 1) & 0xff : req.id);
    if (kind != RadiusReply::AcceptNoMessageAuthenticator)
        p += std::string("\x50\x12", 2) + std::string(16, '\0');
    p += std::string("\x12\x06", 2) + "hi!!"; // Reply-Message
    put_length(p);
    if (kind != RadiusReply::AcceptNoMessageAuthenticator) {
        std::string signing = p;
        signing.replace(4, 16, req.authenticator);
        std::string ma = test_hmac_md5(secret, signing);
        if (kind == RadiusReply::AcceptBadMessageAuthenticator)
            ma[0] ^= 1;
        p.replace(22, 16, ma);
    }
    std::string signing = p;
    signing.replace(4, 16, req.authenticator);
    std::string sig = test_md5(signing + secret);
    if (kind == RadiusReply::AcceptBadSignature)
        sig[5] ^= 0x40;
    p.replace(4, 16, sig);
    if (kind == RadiusReply::AcceptCorruptLength) {
        p += "x";
    }
    return p;
}

RadiusRequest parse_request(const std::string &bytes, const std::string &secret)
{
    RadiusRequest r;
    if (bytes.size() < 20)
        return r;
    r.received = true;
    r.bytes = bytes;
    r.code = (unsigned char) bytes[0];
    r.id = (unsigned char) bytes[1];
    r.authenticator = bytes.substr(4, 16);
    size_t pos = 20;
    size_t ma_at = 0;
    while (pos + 2 <= bytes.size()) {
        size_t len = (unsigned char) bytes[pos + 1];
        if (len < 2 || pos + len > bytes.size())
            break;
        RadiusAttribute a{(unsigned char) bytes[pos], bytes.substr(pos + 2, len - 2)};
        if (a.type == MESSAGE_AUTHENTICATOR && len == 18)
            ma_at = pos + 2;
        if (a.type == USER_PASSWORD && a.value.size() == 16) {
            std::string key = test_md5(secret + r.authenticator);
            for (size_t i = 0; i < 16; i++)
                r.password += (char) (a.value[i] ^ key[i]);
        }
        r.attributes.push_back(a);
        pos += len;
    }
    r.well_formed = pos == bytes.size() && (((unsigned char) bytes[2] << 8) | (unsigned char) bytes[3]) == (int) pos;
    if (ma_at != 0) {
        std::string zeroed = bytes;
        zeroed.replace(ma_at, 16, std::string(16, '\0'));
        r.message_authenticator_valid = test_hmac_md5(secret, zeroed) == bytes.substr(ma_at, 16);
    }
    return r;
}

} // namespace

std::string test_md5(const std::string &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    return std::string((const char *) out, len);
}

std::string test_hmac_md5(const std::string &key, const std::string &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_md5(), key.data(), (int) key.size(), (const unsigned char *) data.data(), data.size(), out, &len);
    return std::string((const char *) out, len);
}

FakeRadius::FakeRadius(std::string secret, std::vector<RadiusReply> script, int port, const char *host)
    : secret_(std::move(secret)), script_(std::move(script))
{
    sock_ = bind_udp(host, port);
    if (sock_ < 0)
        return;
    struct sockaddr_storage a = {};
    socklen_t alen = sizeof(a);
    getsockname(sock_, (struct sockaddr *) &a, &alen);
    port_ = a.ss_family == AF_INET6 ? ntohs(((struct sockaddr_in6 *) &a)->sin6_port)
                                    : ntohs(((struct sockaddr_in *) &a)->sin_port);
}

FakeRadius::~FakeRadius()
{
    if (pid_ > 0 && pipe_ < 0)
        stop();
    else if (pid_ > 0)
        (void) finish();
    if (sock_ >= 0)
        close(sock_);
}

void FakeRadius::start(int wait_ms)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ != 0) {
        close(fds[1]);
        pipe_ = fds[0];
        return;
    }
    close(fds[0]);
    struct pollfd p = {sock_, POLLIN, 0};
    std::string request;
    struct sockaddr_storage from = {};
    if (poll(&p, 1, wait_ms) == 1) {
        char buf[4096];
        socklen_t flen = sizeof(from);
        ssize_t n = recvfrom(sock_, buf, sizeof(buf), 0, (struct sockaddr *) &from, &flen);
        if (n > 0)
            request.assign(buf, (size_t) n);
    }
    (void) !write(fds[1], request.data(), request.size());
    close(fds[1]);
    if (request.empty())
        _exit(0);
    answer(request, from);
    _exit(0);
}

void FakeRadius::answer(const std::string &request, const struct sockaddr_storage &from) const
{
    RadiusRequest req = parse_request(request, secret_);
    for (RadiusReply kind : script_) {
        std::string reply = make_reply(req, secret_, kind);
        int s = sock_;
        if (kind == RadiusReply::AcceptFromOtherHost)
            s = bind_udp("127.0.0.2", port_);
        else if (kind == RadiusReply::AcceptFromOtherPort)
            s = bind_udp("127.0.0.1", 0);
        if (s < 0)
            _exit(3);
        socklen_t len = from.ss_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
        (void) sendto(s, reply.data(), reply.size(), 0, (const struct sockaddr *) &from, len);
        if (s != sock_)
            close(s);
    }
}

void FakeRadius::serve()
{
    pid_ = fork();
    if (pid_ != 0)
        return;
    for (;;) {
        char buf[4096];
        struct sockaddr_storage from = {};
        socklen_t flen = sizeof(from);
        ssize_t n = recvfrom(sock_, buf, sizeof(buf), 0, (struct sockaddr *) &from, &flen);
        if (n > 0)
            answer(std::string(buf, (size_t) n), from);
    }
}

void FakeRadius::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }
}

RadiusRequest FakeRadius::finish()
{
    std::string got;
    if (pipe_ >= 0) {
        char buf[4096];
        for (ssize_t n; (n = read(pipe_, buf, sizeof(buf))) > 0;)
            got.append(buf, (size_t) n);
        close(pipe_);
        pipe_ = -1;
    }
    if (pid_ > 0) {
        int st;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    return parse_request(got, secret_);
}
