/*
 * BASE_BACKUP: the WAL sender puts the server in backup mode, sends one tar
 * stream per tablespace and the data directory last (each as a copy-out),
 * optionally the WAL that makes the copy consistent, and leaves backup mode.
 *
 * The tar streams have no end-of-archive blocks: the client writes them.
 * Member names longer than the header's 100 bytes go into the ustar prefix
 * field; a link target longer than 100 bytes (a tablespace location) goes
 * into a pax extended header before its member. A name that still does not
 * fit fails the backup: a cut name would restore a different file or link.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogbackup.h"
#include "catalog/qx_control.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "replication/basebackup.h"
#include "replication/walsender.h"
#include "replication/walsender_private.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

/* Size of the pieces file data is read and sent in. */
#define TAR_SEND_SIZE 32768

namespace {

struct BackupTablespaceEntry {
    char *oid;      /* the entry name in qx_tblspc; null for the main directory */
    char *path;     /* the link's target; null for the main directory */
    int64 size;     /* bytes in the stream; -1 without PROGRESS */
};

/* Writes value right-aligned in digits characters of base, leading zeros, no terminator. */
void print_val(char *s, uint64 val, unsigned int base, size_t len)
{
    for (size_t i = len; i > 0; i--) {
        s[i - 1] = char('0' + (val % base));
        val /= base;
    }
}

/* "%07o " style: digits octal digits, then a space. */
void print_octal_field(char *s, uint64 val, size_t digits)
{
    print_val(s, val, 8, digits);
    s[digits] = ' ';
}

/* Where the member name is split into prefix and name fields: the '/' index, -1 if it fits whole, -2 if never. */
int split_member_name(const char *name, size_t len)
{
    if (len <= 100)
        return -1;
    if (len > MAX_TAR_MEMBER_NAME)
        return -2;
    /* The prefix takes at most 155 bytes, the rest after the '/' at most 100 and at least one. */
    for (size_t i = len - 1; i > 0; i--) {
        if (name[i] != '/' || i == len - 1)
            continue;
        if (len - i - 1 > 100)
            return -2;
        if (i <= 155)
            return (int) i;
    }
    return -2;
}

void fill_ustar_header(char *h, const char *name, size_t namelen, const char *linktarget, const struct stat *st,
                       char type, uint64 size)
{
    memset(h, 0, TAR_BLOCK_SIZE);
    int split = split_member_name(name, namelen);
    if (split == -1) {
        memcpy(h, name, namelen);
    } else {
        memcpy(h + 345, name, (size_t) split);
        memcpy(h, name + split + 1, namelen - (size_t) split - 1);
    }
    print_octal_field(h + 100, (uint64) st->st_mode, 7);
    print_octal_field(h + 108, (uint64) st->st_uid, 7);
    print_octal_field(h + 116, (uint64) st->st_gid, 7);
    print_octal_field(h + 124, size, 11);
    print_octal_field(h + 136, (uint64) (uint32) st->st_mtime, 11);
    h[156] = type;
    if (linktarget != nullptr && strlen(linktarget) <= 100)
        memcpy(h + 157, linktarget, strlen(linktarget));
    /* The POSIX magic and version: readers take the prefix field and the owner names only then. */
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    snprintf(h + 265, 32, "%.31s", "corvex");
    snprintf(h + 297, 32, "%.31s", "corvex");
    print_val(h + 329, 0, 8, 6);
    h[335] = ' ';
    print_val(h + 337, 0, 8, 6);
    h[343] = ' ';
    /* The checksum last, over everything else: six octal digits, a space, a NUL. */
    print_val(h + 148, _tarChecksum(h), 8, 6);
    h[154] = ' ';
    h[155] = '\0';
}

/* Bytes a file's data takes in the stream. */
int64 padded(int64 len)
{
    return (len + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
}

/* Bytes the header blocks of a member take (a pax record for a long link target included). */
int64 header_bytes(const char *linktarget)
{
    char buf[tar_header_space()];
    struct stat st {};
    return (int64) tar_build_header(buf, "x", linktarget, &st);
}

void send_data(const char *data, size_t len, const char *routine = __builtin_FUNCTION())
{
    if (zq_putmessage('d', data, len) != 0)
        ereport_as(routine, ERROR, (errmsg("base backup could not send data, aborting backup")));
}

/* Sends len zero bytes in pieces of at most TAR_SEND_SIZE. */
void send_zeros(int64 len, const char *routine = __builtin_FUNCTION())
{
    static const char zeros[TAR_SEND_SIZE] = {};
    while (len > 0) {
        size_t n = (size_t) Min(len, (int64) TAR_SEND_SIZE);
        send_data(zeros, n, routine);
        len -= (int64) n;
    }
}

void check_shutdown(const char *routine = __builtin_FUNCTION())
{
    if (walsender_shutdown_requested || walsender_ready_to_stop) {
        /* The signal also asked the general interrupt check to end the process; this ERROR does. */
        InterruptPending = false;
        ProcDiePending = false;
        ereport_as(routine, ERROR, (errmsg("shutdown requested, aborting active base backup")));
    }
}

void _tarWriteHeader(const char *filename, const char *linktarget, const struct stat *st)
{
    char buf[tar_header_space()];
    size_t n = tar_build_header(buf, filename, linktarget, st);
    if (n == 0)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("archive member name \"%s\" too long for tar format", filename)));
    send_data(buf, n);
}

/* A status for generated members: mode 0600, this process's owner and group, now. */
struct stat generated_stat(int64 size)
{
    struct stat st {};
    st.st_mode = S_IFREG | 0600;
    st.st_uid = geteuid();
    st.st_gid = getegid();
    st.st_mtime = time(nullptr);
    st.st_size = (off_t) size;
    return st;
}

} // namespace

void sendFileWithContent(const char *filename, const char *content)
{
    size_t len = strlen(content);
    struct stat st = generated_stat((int64) len);
    _tarWriteHeader(filename, nullptr, &st);
    send_data(content, len);
    int64 pad = padded((int64) len) - (int64) len;
    if (pad > 0)
        send_zeros(pad);
}

void sendFile(const char *readfilename, const char *tarfilename, const struct stat *st)
{
    FILE *fp = AllocateFile(readfilename, "rb");
    if (fp == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", readfilename)));
    if ((int64) st->st_size > MAX_TAR_MEMBER_FILELEN)
        ereport(ERROR, (errmsg("archive member \"%s\" too large for tar format", tarfilename)));
    _tarWriteHeader(tarfilename, nullptr, st);

    char buf[TAR_SEND_SIZE];
    int64 len = 0;
    /* What the file gained since its status was taken is not sent: replay restores it. */
    while (len < (int64) st->st_size) {
        size_t want = (size_t) Min((int64) sizeof(buf), (int64) st->st_size - len);
        size_t cnt = fread(buf, 1, want, fp);
        if (cnt == 0)
            break;
        send_data(buf, cnt);
        len += (int64) cnt;
        check_shutdown();
    }
    if (ferror(fp)) {
        int save_errno = errno;
        FreeFile(fp);
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", readfilename)));
    }
    /* A file that shrank meanwhile keeps its stated size: the header promised it. */
    if (len < (int64) st->st_size)
        send_zeros((int64) st->st_size - len);
    int64 pad = padded((int64) st->st_size) - (int64) st->st_size;
    if (pad > 0)
        send_zeros(pad);
    FreeFile(fp);
}

namespace {

/* The target of a link; an ERROR (or at warn level, a WARNING and false) when unreadable or too long. */
bool read_link(const char *path, char *target, int elevel, const char *routine = __builtin_FUNCTION())
{
    ssize_t rllen = readlink(path, target, MAXQXPATH);
    if (rllen < 0) {
        ereport_as(routine, elevel, (errmsg("could not read symbolic link \"%s\": %m", path)));
        return false;
    }
    if (rllen >= MAXQXPATH) {
        ereport_as(routine, elevel, (errmsg("symbolic link \"%s\" target is too long", path)));
        return false;
    }
    target[rllen] = '\0';
    return true;
}

} // namespace

int64 sendDir(const char *path, int basepathlen, bool sizeonly)
{
    int64 size = 0;
    DIR *dir = AllocateDir(path);
    while (struct dirent *de = ReadDir(dir, path)) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        if (strncmp(de->d_name, "qxsql_tmp", strlen("qxsql_tmp")) == 0)
            continue;
        /* A label left by an exclusive backup would make the copy recover from that backup's start. */
        if (strcmp(de->d_name, BACKUP_LABEL_FILE) == 0)
            continue;
        check_shutdown();

        char pathbuf[MAXQXPATH];
        snprintf(pathbuf, sizeof(pathbuf), "%s/%s", path, de->d_name);
        if (strcmp(pathbuf, "./qxmaster.pid") == 0 || strcmp(pathbuf, "./qxmaster.opts") == 0)
            continue;
        /* The control file goes last, after everything it describes. */
        if (strcmp(pathbuf, "./global/qx_control") == 0)
            continue;

        struct stat statbuf;
        if (lstat(pathbuf, &statbuf) != 0) {
            if (errno != ENOENT)
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file or directory \"%s\": %m",
                                                                  pathbuf)));
            continue;
        }
        const char *member = pathbuf + basepathlen + 1;

        if (strcmp(pathbuf, "./qx_xlog") == 0) {
            if (!sizeonly) {
                /* Only the directory: the WAL comes with the WAL option or from the archive. */
                if (S_ISLNK(statbuf.st_mode))
                    statbuf.st_mode = S_IFDIR | 0700;
                std::string dirname = std::string(member) + "/";
                _tarWriteHeader(dirname.c_str(), nullptr, &statbuf);
            }
            size += TAR_BLOCK_SIZE;
            continue;
        }
        if (S_ISLNK(statbuf.st_mode) && strcmp(path, "./qx_tblspc") == 0) {
            char linkpath[MAXQXPATH];
            read_link(pathbuf, linkpath, ERROR);
            if (!sizeonly) {
                std::string name = std::string(member) + "/";
                _tarWriteHeader(name.c_str(), linkpath, &statbuf);
            }
            size += header_bytes(linkpath);
        } else if (S_ISDIR(statbuf.st_mode)) {
            if (!sizeonly) {
                std::string name = std::string(member) + "/";
                _tarWriteHeader(name.c_str(), nullptr, &statbuf);
            }
            size += TAR_BLOCK_SIZE;
            size += sendDir(pathbuf, basepathlen, sizeonly);
        } else if (S_ISREG(statbuf.st_mode)) {
            if (!sizeonly)
                sendFile(pathbuf, member, &statbuf);
            size += TAR_BLOCK_SIZE + padded((int64) statbuf.st_size);
        } else {
            ereport(WARNING, (errmsg("skipping special file \"%s\"", pathbuf)));
        }
    }
    FreeDir(dir);
    return size;
}

namespace {

void send_int8_string(StringInfo buf, int64 intval)
{
    char is[32];
    snprintf(is, sizeof(is), "%ld", (long) intval);
    zq_sendint(buf, (int) strlen(is), 4);
    zq_sendbytes(buf, is, (int) strlen(is));
}

void send_text_field(StringInfo buf, const char *text)
{
    if (text == nullptr) {
        zq_sendint(buf, -1, 4);
        return;
    }
    zq_sendint(buf, (int) strlen(text), 4);
    zq_sendbytes(buf, text, (int) strlen(text));
}

void send_column(StringInfo buf, const char *name, Oid type, int len)
{
    zq_sendstring(buf, name);
    zq_sendint(buf, 0, 4); /* table */
    zq_sendint(buf, 0, 2); /* column */
    zq_sendint(buf, (int) type, 4);
    zq_sendint(buf, len, 2);
    zq_sendint(buf, 0, 4); /* modifier */
    zq_sendint(buf, 0, 2); /* format */
}

void SendBackupHeader(List *tablespaces)
{
    StringInfoData buf;
    zq_beginmessage(&buf, 'T');
    zq_sendint(&buf, 3, 2);
    send_column(&buf, "spcoid", OIDOID, 4);
    send_column(&buf, "spclocation", TEXTOID, -1);
    send_column(&buf, "size", INT8OID, 8);
    zq_endmessage(&buf);

    ListItem *lc;
    foreach (lc, tablespaces) {
        auto *ti = (BackupTablespaceEntry *) lfirst(lc);
        zq_beginmessage(&buf, 'D');
        zq_sendint(&buf, 3, 2);
        send_text_field(&buf, ti->oid);
        send_text_field(&buf, ti->path);
        if (ti->size >= 0)
            send_int8_string(&buf, ti->size / 1024);
        else
            zq_sendint(&buf, -1, 4);
        zq_endmessage(&buf);
    }
    zq_puttextmessage('C', "SELECT");
}

void SendXlogRecPtrResult(XLogRecPtr ptr)
{
    StringInfoData buf;
    zq_beginmessage(&buf, 'T');
    zq_sendint(&buf, 1, 2);
    send_column(&buf, "recptr", TEXTOID, -1);
    zq_endmessage(&buf);

    char str[MAXFNAMELEN];
    snprintf(str, sizeof(str), "%X/%X", ptr.xlogid, ptr.xrecoff);
    zq_beginmessage(&buf, 'D');
    zq_sendint(&buf, 1, 2);
    send_text_field(&buf, str);
    zq_endmessage(&buf);
    zq_puttextmessage('C', "SELECT");
}

void send_copy_out_start()
{
    StringInfoData buf;
    zq_beginmessage(&buf, 'H');
    zq_sendbyte(&buf, 0);
    zq_sendint(&buf, 0, 2);
    zq_endmessage(&buf);
}

void base_backup_cleanup(int, Datum)
{
    do_qx_abort_backup();
}

/* Appends the WAL segments from the one holding startptr to the one holding the byte before endptr. */
void send_wal_segments(XLogRecPtr startptr, XLogRecPtr endptr, const char *routine = __builtin_FUNCTION())
{
    XLogSegNo seg{startptr.xlogid, XLByteToSeg(startptr)};
    XLogSegNo last = XLByteToPrevSegNo(endptr);
    char *buf = (char *) palloc(TAR_SEND_SIZE);
    for (;;) {
        char name[MAXFNAMELEN];
        XLogFileName(name, ThisTimeLineID, seg.log, seg.seg);
        char member[MAXQXPATH];
        snprintf(member, sizeof(member), "%s/%s", XLOGDIR, name);
        struct stat st = generated_stat((int64) XLogSegSize);
        _tarWriteHeader(member, nullptr, &st);
        XLogRecPtr ptr{seg.log, seg.seg * XLogSegSize};
        for (uint32 off = 0; off < XLogSegSize; off += TAR_SEND_SIZE) {
            XLogRead(buf, ptr, TAR_SEND_SIZE);
            send_data(buf, TAR_SEND_SIZE, routine);
            ptr.xrecoff += TAR_SEND_SIZE;
        }
        if (seg.log == last.log && seg.seg == last.seg)
            break;
        seg = NextLogSeg(seg);
    }
    pfree(buf);
}

void perform_base_backup(const BaseBackupOptions *opt, DIR *tblspcdir)
{
    char *labelfile = nullptr;
    XLogRecPtr startptr = do_qx_start_backup(opt->label, opt->fastcheckpoint, &labelfile);
    SendXlogRecPtrResult(startptr);

    /* From here an error or an exit ends backup mode: a backup left counted would force full pages forever. */
    on_shmem_exit(base_backup_cleanup, (Datum) 0);
    QX_TRY();
    {
        List *tablespaces = NIL;
        while (struct dirent *de = ReadDir(tblspcdir, "qx_tblspc")) {
            if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
                continue;
            char fullpath[MAXQXPATH];
            char linkpath[MAXQXPATH];
            snprintf(fullpath, sizeof(fullpath), "qx_tblspc/%s", de->d_name);
            if (!read_link(fullpath, linkpath, WARNING))
                continue;
            auto *ti = (BackupTablespaceEntry *) palloc(sizeof(BackupTablespaceEntry));
            ti->oid = pstrdup(de->d_name);
            ti->path = pstrdup(linkpath);
            ti->size = opt->progress ? sendDir(linkpath, (int) strlen(linkpath), true) : -1;
            tablespaces = lappend(tablespaces, ti);
        }
        auto *main = (BackupTablespaceEntry *) palloc0(sizeof(BackupTablespaceEntry));
        main->size = opt->progress ? sendDir(".", 1, true) : -1;
        tablespaces = lappend(tablespaces, main);

        SendBackupHeader(tablespaces);

        ListItem *lc;
        foreach (lc, tablespaces) {
            auto *ti = (BackupTablespaceEntry *) lfirst(lc);
            send_copy_out_start();
            if (ti->path == nullptr) {
                sendFileWithContent(BACKUP_LABEL_FILE, labelfile);
                sendDir(".", 1, false);
                struct stat statbuf;
                if (lstat(XLOG_CONTROL_FILE, &statbuf) != 0)
                    ereport(ERROR, (errcode_for_file_access(),
                                    errmsg("could not stat control file \"%s\": %m", XLOG_CONTROL_FILE)));
                sendFile(XLOG_CONTROL_FILE, XLOG_CONTROL_FILE, &statbuf);
            } else {
                sendDir(ti->path, (int) strlen(ti->path), false);
            }
            /* With the WAL the main stream stays open for the segments. */
            if (ti->path != nullptr || !opt->includewal)
                zq_putemptymessage('c');
        }
    }
    QX_CATCH();
    {
        cancel_shmem_exit(base_backup_cleanup, (Datum) 0);
        base_backup_cleanup(0, (Datum) 0);
        QX_RE_THROW();
    }
    QX_END_TRY();
    cancel_shmem_exit(base_backup_cleanup, (Datum) 0);

    XLogRecPtr endptr = do_qx_stop_backup(labelfile, !opt->nowait);

    if (opt->includewal) {
        send_wal_segments(startptr, endptr);
        zq_putemptymessage('c');
    }
    SendXlogRecPtrResult(endptr);
}

} // namespace

unsigned int _tarChecksum(const char *header)
{
    unsigned int sum = 256; /* the checksum field itself, as eight spaces */
    for (int i = 0; i < TAR_BLOCK_SIZE; i++)
        if (i < 148 || i >= 156)
            sum += (unsigned char) header[i];
    return sum;
}

size_t tar_build_header(char *out, const char *name, const char *linktarget, const struct stat *st)
{
    size_t namelen = strlen(name);
    if (split_member_name(name, namelen) == -2)
        return 0;
    size_t off = 0;
    char type;
    uint64 size;
    if (linktarget != nullptr) {
        type = '2';
        size = 0;
    } else if (S_ISDIR(st->st_mode)) {
        type = '5';
        size = 0;
    } else {
        type = '0';
        size = (uint64) st->st_size;
    }
    if (linktarget != nullptr && strlen(linktarget) > 100) {
        size_t tlen = strlen(linktarget);
        if (tlen > MAX_TAR_LINK_TARGET)
            return 0;
        /* "<len> linkpath=<target>\n", the length counting its own digits. */
        size_t body = strlen(" linkpath=") + tlen + 1;
        size_t total = body + 1;
        while (snprintf(nullptr, 0, "%zu", total) + body != total)
            total++;
        char record[MAX_TAR_LINK_TARGET + 32];
        snprintf(record, sizeof(record), "%zu linkpath=%s\n", total, linktarget);
        struct stat pst = *st;
        pst.st_mode = S_IFREG | 0600;
        fill_ustar_header(out, "././@PaxHeader", strlen("././@PaxHeader"), nullptr, &pst, 'x', total);
        memset(out + TAR_BLOCK_SIZE, 0, (size_t) padded((int64) total));
        memcpy(out + TAR_BLOCK_SIZE, record, total);
        off = TAR_BLOCK_SIZE + (size_t) padded((int64) total);
    }
    fill_ustar_header(out + off, name, namelen, linktarget, st, type, size);
    return off + TAR_BLOCK_SIZE;
}

void parse_basebackup_options(List *options, BaseBackupOptions *opt)
{
    memset(opt, 0, sizeof(*opt));
    bool o_label = false, o_progress = false, o_fast = false, o_nowait = false, o_wal = false;
    auto once = [](bool *seen, const char *name) {
        if (*seen)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("duplicate option \"%s\"", name)));
        *seen = true;
    };
    ListItem *lopt;
    foreach (lopt, options) {
        auto *defel = (DefElem *) lfirst(lopt);
        if (strcmp(defel->defname, "label") == 0) {
            once(&o_label, defel->defname);
            opt->label = strVal(defel->arg);
        } else if (strcmp(defel->defname, "progress") == 0) {
            once(&o_progress, defel->defname);
            opt->progress = true;
        } else if (strcmp(defel->defname, "fast") == 0) {
            once(&o_fast, defel->defname);
            opt->fastcheckpoint = true;
        } else if (strcmp(defel->defname, "nowait") == 0) {
            once(&o_nowait, defel->defname);
            opt->nowait = true;
        } else if (strcmp(defel->defname, "wal") == 0) {
            once(&o_wal, defel->defname);
            opt->includewal = true;
        } else {
            ereport(ERROR, (errmsg("option \"%s\" not recognized", defel->defname)));
        }
    }
    if (opt->label == nullptr)
        opt->label = "base backup";
}

void SendBaseBackup(BaseBackupCommand *cmd)
{
    BaseBackupOptions opt;
    parse_basebackup_options(cmd->options, &opt);
    /* Checked before the label reaches the process title. */
    CheckBackupLabel(opt.label);

    MemoryContext backup_context = AllocSetContextCreate(CurrentMemoryContext, "Streaming base backup context",
                                                         ALLOCSET_DEFAULT_SIZES);
    MemoryContext old_context = MemoryContextSwitchTo(backup_context);

    WalSndSetState(WALSNDSTATE_BACKUP);
    if (update_process_title) {
        char activitymsg[50];
        snprintf(activitymsg, sizeof(activitymsg), "sending backup \"%s\"", opt.label);
        set_ps_display(activitymsg, false);
    }

    DIR *dir = AllocateDir("qx_tblspc");
    if (dir == nullptr)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", "qx_tblspc")));
    perform_base_backup(&opt, dir);
    FreeDir(dir);

    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(backup_context);
}
