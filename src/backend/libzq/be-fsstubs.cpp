/*
 * Large-object SQL functions: the session's table of open descriptors,
 * privilege checks, server-side import and export, and the clean-up at
 * transaction and subtransaction end.
 */
#include "corvex.h"

#include "libzq/be-fsstubs.h"

#include "access/commitwait.h"
#include "access/xact.h"
#include "catalog/qx_largeobject.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/large_object.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{

// Import and export copy through a stack buffer of this size, so a file never has to fit in
// memory. When each read fills the buffer, 20000 bytes move as 8192, 8192 and 3616.
constexpr int BUFSIZE = 8192;
constexpr int InitialCookies = 64;

/* Exists from the first descriptor of a transaction to its end. */
MemoryContext fscxt = nullptr;
// Indexed by the descriptor number that SQL callers hold; a null entry is a free slot. The array
// lives in fscxt, as do the descriptors lo_open puts in it, so none of these pointers may be used
// once that context is deleted.
LoDescriptor **cookies = nullptr;
// The allocated length, not the number of open descriptors. It can be 0 while fscxt exists, for
// example after lo_creat alone.
int cookies_size = 0;

void create_fscxt()
{
    // A child of TopMemoryContext, so descriptors last from one statement to the next within a
    // transaction. Repeated calls keep the existing context.
    if (fscxt == nullptr)
        fscxt = AllocSetContextCreate(TopMemoryContext, "Filesystem", ALLOCSET_DEFAULT_SIZES);
}

void check_descriptor(const char *routine, int fd)
{
    // The range tests must come before the array access. With no table cookies_size is 0, so every
    // number fails here and the null array is never read. Callers index cookies[fd] without
    // further tests.
    if (fd < 0 || fd >= cookies_size || cookies[fd] == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("invalid large-object descriptor: %d", fd)));
}

// Needs create_fscxt first. The lowest free slot is taken, so numbers are reused: with 0, 1 and 2
// open, closing 1 makes the next descriptor 1 again.
int newLOfd(LoDescriptor *lobjCookie)
{
    int i;
    if (cookies_size <= 0) {
        cookies = static_cast<LoDescriptor **>(MemoryContextAllocZero(fscxt, InitialCookies * sizeof(LoDescriptor *)));
        cookies_size = InitialCookies;
        i = 0;
    } else {
        for (i = 0; i < cookies_size; i++)
            if (cookies[i] == nullptr)
                break;
        if (i == cookies_size) {
            /* All taken: double the table; the first new entry is the old length. */
            int newsize = cookies_size * 2;
            // repalloc may move the array and leaves the added part uninitialized, so the memset
            // must follow before anyone looks for null slots. With 64 entries in use the table
            // grows to 128, entries 64 to 127 are cleared and the new descriptor gets 64.
            cookies = static_cast<LoDescriptor **>(repalloc(cookies, Size(newsize) * sizeof(LoDescriptor *)));
            memset(cookies + cookies_size, 0, Size(newsize - cookies_size) * sizeof(LoDescriptor *));
            cookies_size = newsize;
        }
    }
    cookies[i] = lobjCookie;
    return i;
}

// Only frees the slot: the caller closes the descriptor itself and has already made sure that fd
// is in range.
void deleteLOfd(int fd)
{
    cookies[fd] = nullptr;
}

void check_privilege(const char *routine, const LoDescriptor *desc, AclMode mode)
{
    if (lo_compat_privileges)
        return;
    // The access list is looked up under the descriptor's own snapshot, and for whoever is the
    // current user at this call, not the user who opened the object.
    if (qx_largeobject_aclcheck_snapshot(desc->objectId, GetUserId(), mode, desc->readSnapshot) != ACLCHECK_OK)
        ereport_as(routine, ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied for large object %u", desc->objectId)));
}

int lo_read(int fd, char *buf, int len)
{
    check_descriptor(QX_FUNCNAME_MACRO, fd);
    check_privilege(QX_FUNCNAME_MACRO, cookies[fd], ACL_SELECT);
    return inv_read(cookies[fd], buf, len);
}

int lo_write(int fd, const char *buf, int len)
{
    check_descriptor(QX_FUNCNAME_MACRO, fd);
    // Separate from the privilege test below: a role with UPDATE rights still fails on a
    // descriptor that lacks the write bit.
    if ((cookies[fd]->accessBits & LO_CAN_WRITE) == 0)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("large object descriptor %d was not opened for writing", fd)));
    check_privilege(QX_FUNCNAME_MACRO, cookies[fd], ACL_UPDATE);
    return inv_write(cookies[fd], buf, len);
}

/* The path argument of the server-side functions, cut to 1024 bytes as the file layer's names. */
void path_argument(const text *filename, char *fnamebuf)
{
    text_to_cstring_buffer(filename, fnamebuf, MAXQXPATH);
}

Oid lo_import_internal(const text *filename, Oid lobjOid)
{
    /* A superuser only: the caller names files of the server's own account. */
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to use server-side lo_import()"),
                        errhint("Anyone can use the client-side lo_import() provided by libzq.")));
    create_fscxt();
    char fnamebuf[MAXQXPATH];
    path_argument(filename, fnamebuf);
    // Opened before inv_create, so a path that can't be opened fails before any object is made.
    File fd = PathNameOpenFile(fnamebuf, O_RDONLY, S_IRWXU);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open server file \"%s\": %m", fnamebuf)));

    Oid oid = inv_create(lobjOid);
    // This descriptor never enters the cookies table, so the end-of-transaction loops don't see it
    // and it has to be closed here.
    LoDescriptor *lobj = inv_open(oid, LO_MODE_WRITE, fscxt);
    char buf[BUFSIZE];
    int nbytes;
    while ((nbytes = FileRead(fd, buf, BUFSIZE)) > 0)
        (void) inv_write(lobj, buf, nbytes);
    // The loop ends on both end of file (0) and failure (negative); only this test tells them
    // apart.
    if (nbytes < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read server file \"%s\": %m", fnamebuf)));
    inv_close(lobj);
    FileClose(fd);
    return oid;
}

} // namespace

Datum lo_open(QX_FUNCTION_ARGS)
{
    Oid lobjId = QX_GETARG_OID(0);
    int32 mode = QX_GETARG_INT32(1);
    create_fscxt();
    LoDescriptor *lobjDesc = inv_open(lobjId, mode, fscxt);
    QX_RETURN_INT32(newLOfd(lobjDesc));
}

Datum lo_close(QX_FUNCTION_ARGS)
{
    int32 fd = QX_GETARG_INT32(0);
    check_descriptor(QX_FUNCNAME_MACRO, fd);
    inv_close(cookies[fd]);
    deleteLOfd(fd);
    QX_RETURN_INT32(0);
}

Datum loread(QX_FUNCTION_ARGS)
{
    int32 fd = QX_GETARG_INT32(0);
    int32 len = QX_GETARG_INT32(1);
    // A negative length would turn into a huge Size in the allocation below.
    if (len < 0)
        len = 0;
    auto *retval = static_cast<bytea *>(palloc(Size(len) + VARHDRSZ));
    int totalread = lo_read(fd, VARDATA(retval), len);
    // The header records what was read, not what was asked for: a request for 100 bytes with 30
    // left gives a value of 30 + VARHDRSZ.
    SET_VARSIZE(retval, uint32(totalread) + VARHDRSZ);
    return PointerGetDatum(retval);
}

Datum lowrite(QX_FUNCTION_ARGS)
{
    int32 fd = QX_GETARG_INT32(0);
    Datum arg = QX_GETARG_DATUM(1);
    // The value may keep a short header, so its length and data are taken with the _ANY macros.
    bytea *wbuf = DatumGetByteaPP(arg);
    int bytestowrite = int(VARSIZE_ANY_EXHDR(wbuf));
    int totalwritten = lo_write(fd, VARDATA_ANY(wbuf), bytestowrite);
    QX_RETURN_INT32(totalwritten);
}

Datum lo_lseek(QX_FUNCTION_ARGS)
{
    int32 fd = QX_GETARG_INT32(0);
    int32 offset = QX_GETARG_INT32(1);
    int32 whence = QX_GETARG_INT32(2);
    check_descriptor(QX_FUNCNAME_MACRO, fd);
    QX_RETURN_INT32(inv_seek(cookies[fd], offset, whence));
}

Datum lo_creat(QX_FUNCTION_ARGS)
{
    (void) fcinfo; /* the mode is ignored */
    // No descriptor is opened, but AtEOXact_LargeObject returns early while fscxt is null and
    // would then skip close_lo_relation.
    create_fscxt();
    QX_RETURN_OID(inv_create(InvalidOid));
}

Datum lo_create(QX_FUNCTION_ARGS)
{
    Oid lobjId = QX_GETARG_OID(0);
    create_fscxt();
    QX_RETURN_OID(inv_create(lobjId));
}

Datum lo_tell(QX_FUNCTION_ARGS)
{
    int32 fd = QX_GETARG_INT32(0);
    check_descriptor(QX_FUNCNAME_MACRO, fd);
    QX_RETURN_INT32(inv_tell(cookies[fd]));
}

Datum lo_unlink(QX_FUNCTION_ARGS)
{
    Oid lobjId = QX_GETARG_OID(0);
    if (!lo_compat_privileges && !qx_largeobject_ownercheck(lobjId, GetUserId()))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be owner of large object %u", lobjId)));
    /* This backend's own descriptors of the object go first. */
    if (fscxt != nullptr) {
        // The scan doesn't stop at the first match, because one object can be open under several
        // numbers. Those numbers are then rejected by check_descriptor.
        for (int i = 0; i < cookies_size; i++) {
            if (cookies[i] != nullptr && cookies[i]->objectId == lobjId) {
                inv_close(cookies[i]);
                deleteLOfd(i);
            }
        }
    }
    QX_RETURN_INT32(inv_drop(lobjId));
}

Datum lo_truncate(QX_FUNCTION_ARGS)
{
    int32 fd = QX_GETARG_INT32(0);
    int32 len = QX_GETARG_INT32(1);
    check_descriptor(QX_FUNCNAME_MACRO, fd);
    // Truncation changes the object, so it needs the same right as lowrite.
    check_privilege(QX_FUNCNAME_MACRO, cookies[fd], ACL_UPDATE);
    inv_truncate(cookies[fd], len);
    QX_RETURN_INT32(0);
}

Datum lo_import(QX_FUNCTION_ARGS)
{
    text *filename = DatumGetTextPP(QX_GETARG_DATUM(0));
    QX_RETURN_OID(lo_import_internal(filename, InvalidOid));
}

Datum lo_import_with_oid(QX_FUNCTION_ARGS)
{
    text *filename = DatumGetTextPP(QX_GETARG_DATUM(0));
    Oid oid = QX_GETARG_OID(1);
    QX_RETURN_OID(lo_import_internal(filename, oid));
}

Datum lo_export(QX_FUNCTION_ARGS)
{
    Oid lobjId = QX_GETARG_OID(0);
    text *filename = DatumGetTextPP(QX_GETARG_DATUM(1));
    /* A superuser only: the caller names files of the server's own account. */
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to use server-side lo_export()"),
                        errhint("Anyone can use the client-side lo_export() provided by libzq.")));
    create_fscxt();
    // Opened before the file, so an error here comes before O_TRUNC can empty an existing file.
    LoDescriptor *lobj = inv_open(lobjId, LO_MODE_READ, fscxt);
    char fnamebuf[MAXQXPATH];
    path_argument(filename, fnamebuf);
    // The umask belongs to the whole process, so it is put back right after the open. Setting it
    // makes a new file's mode 0644 even if the inherited mask was 0077, which would have given
    // 0600.
    mode_t oumask = umask(S_IWGRP | S_IWOTH);
    File fd = PathNameOpenFile(fnamebuf, O_CREAT | O_WRONLY | O_TRUNC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    umask(oumask);
    if (fd < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not create server file \"%s\": %m", fnamebuf)));
    char buf[BUFSIZE];
    int nbytes;
    while ((nbytes = inv_read(lobj, buf, BUFSIZE)) > 0) {
        /* The file outlives a crash: only durable commits go into it. */
        WaitBeforeWritingOut();
        // A short write counts as a failure too.
        if (FileWrite(fd, buf, nbytes) != nbytes)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not write server file \"%s\": %m", fnamebuf)));
    }
    FileClose(fd);
    inv_close(lobj);
    QX_RETURN_INT32(1);
}

void AtEOXact_LargeObject(bool isCommit)
{
    if (fscxt == nullptr)
        return;
    /* At abort the snapshots go with the resource owner: only the entries are dropped. */
    for (int i = 0; i < cookies_size; i++) {
        if (cookies[i] != nullptr) {
            if (isCommit)
                inv_close(cookies[i]);
            deleteLOfd(i);
        }
    }
    // Array and descriptors go with the context, so the pointer and length are reset with it. A
    // length of 0 makes newLOfd build a new table in the next transaction.
    cookies = nullptr;
    cookies_size = 0;
    MemoryContextDelete(fscxt);
    fscxt = nullptr;
    close_lo_relation(isCommit);
}

void AtEOSubXact_LargeObject(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    if (fscxt == nullptr)
        return;
    for (int i = 0; i < cookies_size; i++) {
        LoDescriptor *lo = cookies[i];
        // Descriptors opened by an outer level stay untouched, whatever the outcome.
        if (lo == nullptr || lo->openedIn != mySubid)
            continue;
        if (isCommit) {
            // The parent takes over the descriptor, so its own end decides. Opened in
            // subtransaction 3 under parent 2, it is retagged 2 on commit, and a later abort of 2
            // closes it.
            lo->openedIn = parentSubid;
        } else {
            // The slot is emptied first, so an error in inv_close can't leave the table pointing
            // at a half-closed descriptor.
            deleteLOfd(i);
            inv_close(lo);
        }
    }
}
