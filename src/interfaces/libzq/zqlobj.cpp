/*
 * Large objects from the client: the server's large-object functions called
 * over the fast path, and the import and export of client files built on
 * them.
 */
#include "libzq-int.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

/* The built-in identifiers of the server's large-object functions. */
constexpr int F_LO_OPEN = 952;
constexpr int F_LO_CLOSE = 953;
constexpr int F_LOREAD = 954;
constexpr int F_LOWRITE = 955;
constexpr int F_LO_LSEEK = 956;
constexpr int F_LO_CREAT = 957;
constexpr int F_LO_TELL = 958;
constexpr int F_LO_UNLINK = 964;

// Size of the stack buffer, and so the largest piece lo_import and lo_export move per server call.
constexpr size_t LO_BUFSIZE = 8192;

ZQArgBlock int_arg(int value)
{
    ZQArgBlock a;
    a.len = 4;
    a.isint = 1;
    a.u.integer = value;
    return a;
}

/* Calls an integer-valued function; false (reason in the connection) on failure. */
bool call_int(ZQconn *conn, int fnid, const ZQArgBlock *args, int nargs, int *value)
{
    int len = 4;
    // The 1 marks an integer result, which is stored in value. The length check then rejects a
    // call that succeeded with a null or a value of another size.
    ZQresult *res = ZQfn(conn, fnid, value, &len, 1, args, nargs);
    bool ok = ZQresultStatus(res) == ZQRES_COMMAND_OK && len == 4;
    // A failed call has its own reason already; this text covers a call that succeeded without a
    // usable value.
    if (res != nullptr && !ok && ZQresultStatus(res) == ZQRES_COMMAND_OK)
        appendZQExpBufferStr(&conn->errorMessage, "large-object function returned no value\n");
    ZQclear(res);
    return ok;
}

} // namespace

int lo_open(ZQconn *conn, Oid lobjId, int mode)
{
    // The identifier travels as an int with the same 32 bits: 3000000000 becomes -1294967296, and
    // the cast in lo_creat turns such a value back.
    ZQArgBlock args[2] = {int_arg(int(lobjId)), int_arg(mode)};
    int fd;
    return call_int(conn, F_LO_OPEN, args, 2, &fd) ? fd : -1;
}

int lo_close(ZQconn *conn, int fd)
{
    ZQArgBlock args[1] = {int_arg(fd)};
    int rv;
    return call_int(conn, F_LO_CLOSE, args, 1, &rv) ? rv : -1;
}

int lo_read(ZQconn *conn, int fd, char *buf, size_t len)
{
    if (conn == nullptr)
        return -1;
    // Lengths travel as int, so anything above 2147483647 is refused before the cast could make it
    // negative.
    if (len > 0x7FFFFFFF) {
        resetZQExpBuffer(&conn->errorMessage);
        appendZQExpBufferStr(&conn->errorMessage, "argument of lo_read exceeds integer range\n");
        return -1;
    }
    ZQArgBlock args[2] = {int_arg(fd), int_arg(int(len))};
    int result_len = int(len);
    // The result is raw bytes, not an integer, hence the 0 where call_int passes 1.
    ZQresult *res = ZQfn(conn, F_LOREAD, reinterpret_cast<int *>(buf), &result_len, 0, args, 2);
    bool ok = ZQresultStatus(res) == ZQRES_COMMAND_OK;
    ZQclear(res);
    if (!ok)
        return -1;
    // A null result has a negative length and is reported as no data, so that -1 keeps meaning a
    // failed call.
    return result_len < 0 ? 0 : result_len;
}

int lo_write(ZQconn *conn, int fd, const char *buf, size_t len)
{
    if (conn == nullptr)
        return -1;
    if (len > 0x7FFFFFFF) {
        resetZQExpBuffer(&conn->errorMessage);
        appendZQExpBufferStr(&conn->errorMessage, "argument of lo_write exceeds integer range\n");
        return -1;
    }
    // An empty write succeeds without a round trip to the server.
    if (len == 0)
        return 0;
    ZQArgBlock args[2];
    args[0] = int_arg(fd);
    // Built by hand rather than by int_arg, because this argument is a pointer with its own byte
    // count.
    args[1].len = int(len);
    args[1].isint = 0;
    args[1].u.ptr = reinterpret_cast<int *>(const_cast<char *>(buf));
    int written;
    return call_int(conn, F_LOWRITE, args, 2, &written) ? written : -1;
}

int lo_lseek(ZQconn *conn, int fd, int offset, int whence)
{
    // Offset and resulting position are both ints, so positions beyond 2147483647 cannot be
    // expressed here.
    ZQArgBlock args[3] = {int_arg(fd), int_arg(offset), int_arg(whence)};
    int pos;
    return call_int(conn, F_LO_LSEEK, args, 3, &pos) ? pos : -1;
}

int lo_tell(ZQconn *conn, int fd)
{
    ZQArgBlock args[1] = {int_arg(fd)};
    int pos;
    return call_int(conn, F_LO_TELL, args, 1, &pos) ? pos : -1;
}

Oid lo_creat(ZQconn *conn, int mode)
{
    ZQArgBlock args[1] = {int_arg(mode)};
    int oid;
    // Failure is 0 rather than -1, since the result is an identifier and 0 is the invalid one.
    return call_int(conn, F_LO_CREAT, args, 1, &oid) ? Oid(oid) : 0;
}

int lo_unlink(ZQconn *conn, Oid lobjId)
{
    ZQArgBlock args[1] = {int_arg(int(lobjId))};
    int rv;
    return call_int(conn, F_LO_UNLINK, args, 1, &rv) ? rv : -1;
}

// Returns the new object's identifier, or 0 on failure. Failures after lo_creat do not unlink the
// object, so whether it remains depends on the surrounding transaction.
Oid lo_import(ZQconn *conn, const char *filename)
{
    if (conn == nullptr)
        return 0;
    int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        resetZQExpBuffer(&conn->errorMessage);
        appendZQExpBuffer(&conn->errorMessage, "could not open file \"%s\": %s\n", filename, strerror(errno));
        return 0;
    }
    Oid lobjOid = lo_creat(conn, INV_READ | INV_WRITE);
    if (lobjOid == 0) {
        // Appended without a reset, so the server's reason stays in front of this line.
        appendZQExpBuffer(&conn->errorMessage, "could not create large object for file \"%s\"\n", filename);
        close(fd);
        return 0;
    }
    int lobj = lo_open(conn, lobjOid, INV_WRITE);
    if (lobj == -1) {
        close(fd);
        return 0;
    }
    char buf[LO_BUFSIZE];
    ssize_t nbytes;
    // A file of 20000 bytes goes over as pieces of 8192, 8192 and 3616; the read that returns 0
    // ends the loop.
    while ((nbytes = read(fd, buf, sizeof(buf))) > 0) {
        int written = lo_write(conn, lobj, buf, size_t(nbytes));
        if (written != nbytes) {
            /* a failed call keeps the server's reason; the descriptor goes with the transaction */
            if (written >= 0)
                appendZQExpBuffer(&conn->errorMessage, "could not write to large object %u\n", lobjOid);
            close(fd);
            return 0;
        }
    }
    if (nbytes < 0) {
        // errno is saved first because lo_close and close may change it. The message is reset only
        // after lo_close, so that the file error is what the caller sees.
        int save_errno = errno;
        lo_close(conn, lobj);
        close(fd);
        resetZQExpBuffer(&conn->errorMessage);
        appendZQExpBuffer(&conn->errorMessage, "could not read from file \"%s\": %s\n", filename,
                          strerror(save_errno));
        return 0;
    }
    close(fd);
    // The import counts as done only if the server also closes the descriptor without error.
    if (lo_close(conn, lobj) != 0)
        return 0;
    return lobjOid;
}

// Returns 1 on success and -1 on failure, unlike lo_import, which signals failure with 0.
int lo_export(ZQconn *conn, Oid lobjId, const char *filename)
{
    if (conn == nullptr)
        return -1;
    // The object is opened before the file, so a wrong identifier neither creates nor truncates
    // anything on the client.
    int lobj = lo_open(conn, lobjId, INV_READ);
    if (lobj == -1)
        return -1;
    int fd = open(filename, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        int save_errno = errno;
        lo_close(conn, lobj);
        resetZQExpBuffer(&conn->errorMessage);
        appendZQExpBuffer(&conn->errorMessage, "could not open file \"%s\": %s\n", filename, strerror(save_errno));
        return -1;
    }
    char buf[LO_BUFSIZE];
    int nbytes;
    while ((nbytes = lo_read(conn, lobj, buf, sizeof(buf))) > 0) {
        ssize_t written = write(fd, buf, size_t(nbytes));
        if (written != nbytes) {
            // A short write sets no errno. If 4096 of 8192 bytes were written, the failure is
            // reported as a full disk.
            int save_errno = written < 0 ? errno : ENOSPC;
            lo_close(conn, lobj);
            close(fd);
            resetZQExpBuffer(&conn->errorMessage);
            appendZQExpBuffer(&conn->errorMessage, "could not write to file \"%s\": %s\n", filename,
                              strerror(save_errno));
            return -1;
        }
    }
    bool read_failed = nbytes < 0;
    // lo_read has left its reason in the connection, so the message is not reset and no further
    // server call is made.
    if (read_failed) {
        close(fd);
        return -1;
    }
    if (lo_close(conn, lobj) != 0) {
        close(fd);
        return -1;
    }
    // Some file systems report a delayed write error only at close, so the export must not claim
    // success before this.
    if (close(fd) != 0) {
        resetZQExpBuffer(&conn->errorMessage);
        appendZQExpBuffer(&conn->errorMessage, "could not write to file \"%s\": %s\n", filename, strerror(errno));
        return -1;
    }
    return 1;
}
