/*
 * Cancelling a running command from anywhere, a signal handler included:
 * ZQcancel uses only calls that are safe there (no allocation, no stdio, no
 * strerror) and keeps errno as it found it.
 */
#include "libzq-int.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Cancels a server command over a second, short-lived socket, so the connection running it is
// never touched. ZQgetCancel copies the server address and the process id and key from a live
// connection; ZQcancel later turns that copy into one request packet, and ZQfreeCancel releases
// it. zqsignal stands apart and installs signal handlers.
static constexpr int32_t CANCEL_REQUEST_CODE = (1234 << 16) | 5678;

ZQcancelRequest *ZQgetCancel(ZQconn *conn)
{
    if (conn == nullptr || conn->sock < 0)
        return nullptr;
    auto cancel = static_cast<ZQcancelRequest *>(malloc(sizeof(ZQcancelRequest)));
    if (cancel == nullptr)
        return nullptr;
    // Copies, not pointers: the object stays usable after ZQfinish, but after ZQreset it still
    // names the old server process.
    memcpy(&cancel->raddr, &conn->raddr, sizeof(conn->raddr));
    cancel->raddr_len = conn->raddr_len;
    cancel->be_pid = conn->be_pid;
    cancel->be_key = conn->be_key;
    return cancel;
}

void ZQfreeCancel(ZQcancelRequest *cancel)
{
    free(cancel);
}

/* Copies src into errbuf and appends the errno value in decimal; signal-safe. */
static void cancel_error(char *errbuf, int errbufsize, const char *src, int err)
{
    if (errbuf == nullptr || errbufsize <= 0)
        return;
    int i = 0;
    for (; src[i] != '\0' && i < errbufsize - 1; i++)
        errbuf[i] = src[i];
    char digits[12];
    int nd = 0;
    unsigned value = unsigned(err);
    // Digits come out lowest first, so 104 is stored as 4, 0, 1 and then written backwards;
    // do-while gives 0 its one digit.
    do {
        digits[nd++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && nd < int(sizeof(digits)));
    // Stopping at errbufsize - 2 keeps room for the newline and the terminator; a number that does
    // not fit loses its last digits.
    while (nd > 0 && i < errbufsize - 2)
        errbuf[i++] = digits[--nd];
    if (i < errbufsize - 1)
        errbuf[i++] = '\n';
    errbuf[i] = '\0';
}

int ZQcancel(ZQcancelRequest *cancel, char *errbuf, int errbufsize)
{
    if (cancel == nullptr) {
        cancel_error(errbuf, errbufsize, "ZQcancel() -- no cancel object supplied, errno ", 0);
        return 0;
    }
    int save_errno = errno;
    int result = 0;
    int sock = socket(cancel->raddr.ss_family, SOCK_STREAM, 0);
    if (sock < 0) {
        cancel_error(errbuf, errbufsize, "ZQcancel() -- socket() failed, errno ", errno);
        errno = save_errno;
        return 0;
    }
    // Four words in network byte order; the leading 16 counts the length word itself.
    uint32_t packet[4] = {htonl(16), htonl(uint32_t(CANCEL_REQUEST_CODE)), htonl(uint32_t(cancel->be_pid)),
                          htonl(uint32_t(cancel->be_key))};
    int rc;
    do {
        rc = connect(sock, reinterpret_cast<const sockaddr *>(&cancel->raddr), cancel->raddr_len);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        cancel_error(errbuf, errbufsize, "ZQcancel() -- connect() failed, errno ", errno);
        goto done;
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
        // the process.
        n = send(sock, packet, sizeof(packet), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof(packet))) {
        cancel_error(errbuf, errbufsize, "ZQcancel() -- send() failed, errno ", errno);
        goto done;
    }
    /* The server closes the connection once it has the request; wait for that. */
    char c;
    do {
        n = recv(sock, &c, 1, 0);
    } while (n < 0 && errno == EINTR);
    // 1 means the request was sent, not that a command was stopped; how recv ended is ignored.
    result = 1;
done:
    close(sock);
    // Restored after close, which may itself change errno.
    errno = save_errno;
    return result;
}

zqsigfunc zqsignal(int signo, zqsigfunc func)
{
    struct sigaction act = {}, oact = {};
    act.sa_handler = func;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    if (sigaction(signo, &act, &oact) < 0)
        return SIG_ERR;
    return oact.sa_handler;
}
