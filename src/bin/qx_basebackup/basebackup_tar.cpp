/*
 * The tar streams of a base backup: one COPY OUT stream per tablespace,
 * written unchanged as a tar file (closed with two empty blocks) or
 * unpacked on the fly. The unpacker relies on the server's framing: a
 * header is one 512-byte message, a file's data follow in one or more
 * messages, and its padding comes alone as one message. Entry names come
 * from the server and are not trusted: nothing is written outside the base
 * directory.
 */
#include "corvex_fe.h"

#include "basebackup.h"
#include "streamutil.h"

#include "port/path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr int TAR_BLOCK = 512;
static constexpr int TAR_NAME_LEN = 100;
static constexpr int TAR_PREFIX_LEN = 155;

/* The text of a gzip handle's last failure. */
static const char *get_gz_error(gzFile gzf)
{
    int errnum;
    const char *errmsg = gzerror(gzf, &errnum);
    if (errnum == Z_ERRNO)
        return strerror(errno);
    return errmsg;
}

void tar_output_open(TarOutput *out, ZQresult *res, int rownum)
{
    out->filename[0] = '\0';
    out->tarfile = nullptr;
    out->ztarfile = nullptr;
    if (ZQgetisnull(res, rownum, 0)) {
        /* The main data directory. */
        if (strcmp(basedir, "-") == 0) {
            if (compresslevel != 0) {
                out->ztarfile = gzdopen(dup(fileno(stdout)), "wb");
            } else {
                out->tarfile = stdout;
            }
        } else if (compresslevel != 0) {
            snprintf(out->filename, sizeof(out->filename), "%s/base.tar.gz", basedir);
            out->ztarfile = gzopen(out->filename, "wb");
        } else {
            snprintf(out->filename, sizeof(out->filename), "%s/base.tar", basedir);
            out->tarfile = fopen(out->filename, "wb");
        }
    } else {
        const char *oid = ZQgetvalue(res, rownum, 0);
        if (compresslevel != 0) {
            snprintf(out->filename, sizeof(out->filename), "%s/%s.tar.gz", basedir, oid);
            out->ztarfile = gzopen(out->filename, "wb");
        } else {
            snprintf(out->filename, sizeof(out->filename), "%s/%s.tar", basedir, oid);
            out->tarfile = fopen(out->filename, "wb");
        }
    }

    if (compresslevel != 0) {
        if (out->ztarfile == nullptr) {
            /* No handle to ask: the system's text is all there is. */
            fprintf(stderr, "%s: could not create compressed file \"%s\": %s\n", progname, out->filename,
                    strerror(errno));
            disconnect_and_exit();
        }
        int level = compresslevel > 0 ? compresslevel : Z_DEFAULT_COMPRESSION;
        if (gzsetparams(out->ztarfile, level, Z_DEFAULT_STRATEGY) != Z_OK) {
            fprintf(stderr, "%s: could not set compression level %d: %s\n", progname, compresslevel,
                    get_gz_error(out->ztarfile));
            disconnect_and_exit();
        }
    } else if (out->tarfile == nullptr) {
        fprintf(stderr, "%s: could not create file \"%s\": %s\n", progname, out->filename, strerror(errno));
        disconnect_and_exit();
    }
}

void tar_output_write(TarOutput *out, const char *buf, int len)
{
    if (out->ztarfile != nullptr) {
        if (gzwrite(out->ztarfile, buf, unsigned(len)) != len) {
            fprintf(stderr, "%s: could not write to compressed file \"%s\": %s\n", progname, out->filename,
                    get_gz_error(out->ztarfile));
            disconnect_and_exit();
        }
    } else if (fwrite(buf, size_t(len), 1, out->tarfile) != 1) {
        fprintf(stderr, "%s: could not write to file \"%s\": %s\n", progname, out->filename, strerror(errno));
        disconnect_and_exit();
    }
}

void tar_output_finish(TarOutput *out)
{
    static const char zerobuf[2 * TAR_BLOCK] = {};
    tar_output_write(out, zerobuf, int(sizeof(zerobuf)));
    if (out->ztarfile != nullptr) {
        if (gzclose(out->ztarfile) != Z_OK) {
            fprintf(stderr, "%s: could not close compressed file \"%s\": %s\n", progname, out->filename,
                    strerror(errno));
            disconnect_and_exit();
        }
        out->ztarfile = nullptr;
    } else if (out->tarfile == stdout) {
        /* Standard output stays open; what we wrote must still reach it. */
        if (fflush(stdout) != 0) {
            fprintf(stderr, "%s: could not write to file \"%s\": %s\n", progname, out->filename, strerror(errno));
            disconnect_and_exit();
        }
    } else {
        if (fclose(out->tarfile) != 0) {
            fprintf(stderr, "%s: could not close file \"%s\": %s\n", progname, out->filename, strerror(errno));
            disconnect_and_exit();
        }
    }
    out->tarfile = nullptr;
}

/* Takes the COPY OUT result that starts a tablespace's stream. */
static void begin_copy_stream(ZQconn *conn)
{
    ZQresult *res = ZQgetResult(conn);
    if (ZQresultStatus(res) != ZQRES_COPY_OUT) {
        fprintf(stderr, "%s: could not get COPY data stream: %s", progname, ZQerrorMessage(conn));
        ZQclear(res);
        disconnect_and_exit();
    }
    ZQclear(res);
}

/* The next chunk of the stream: its length, or -1 at its end. */
static int next_copy_chunk(ZQconn *conn, char **copybuf)
{
    int r = ZQgetCopyData(conn, copybuf, 0);
    if (r == -2) {
        fprintf(stderr, "%s: could not read COPY data: %s", progname, ZQerrorMessage(conn));
        disconnect_and_exit();
    }
    return r;
}

void ReceiveTarFile(ZQconn *conn, ZQresult *res, int rownum)
{
    TarOutput out;
    tar_output_open(&out, res, rownum);
    begin_copy_stream(conn);

    char *copybuf = nullptr;
    int r;
    while ((r = next_copy_chunk(conn, &copybuf)) != -1) {
        tar_output_write(&out, copybuf, r);
        ZQfreemem(copybuf);
        copybuf = nullptr;
        totaldone += r;
        if (showprogress)
            progress_report(rownum, out.filename);
    }
    tar_output_finish(&out);
}

void tar_unpack_begin(TarUnpackState *state, const char *base, int tablespacenum)
{
    state->current_path[0] = '\0';
    state->file = nullptr;
    state->current_len_left = 0;
    state->current_padding = 0;
    state->tablespacenum = tablespacenum;
    state->base = base;
}

/*
 * Whether an entry name stays below the base directory: relative, and no
 * component is "..". A name is at most the header's name field.
 */
static bool entry_name_is_safe(const char *name)
{
    if (name[0] == '\0' || is_absolute_path(name))
        return false;
    const char *p = name;
    for (;;) {
        const char *slash = strchr(p, '/');
        size_t len = slash != nullptr ? size_t(slash - p) : strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.')
            return false;
        if (slash == nullptr)
            return true;
        p = slash + 1;
    }
}

/* The components of a name without a trailing '/' ("a/b/" has 2). */
static int name_depth(const char *name)
{
    int depth = 0;
    bool in_component = false;
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == '/') {
            in_component = false;
        } else if (!in_component) {
            in_component = true;
            depth++;
        }
    }
    return depth;
}

/*
 * Tablespace links are the only links a stream may make, each directly
 * under qx_tblspc; nothing may be written below one, since it points out
 * of the base directory.
 */
static bool name_is_tablespace_link(const char *name)
{
    return strncmp(name, "qx_tblspc/", 10) == 0 && name_depth(name) == 2;
}

static bool name_is_below_tablespace_link(const char *name)
{
    return strncmp(name, "qx_tblspc/", 10) == 0 && name_depth(name) > 2;
}

static void close_unpacked_file(TarUnpackState *state)
{
    if (fclose(state->file) != 0) {
        fprintf(stderr, "%s: could not write to file \"%s\": %s\n", progname, state->current_path, strerror(errno));
        disconnect_and_exit();
    }
    state->file = nullptr;
}

/* An octal field of a header, read within its own bounds: a header need not end it with NUL. */
static bool parse_octal_field(const char *field, size_t width, const char *format, void *value)
{
    char buf[16];
    memcpy(buf, field, width);
    buf[width] = '\0';
    return sscanf(buf, format, value) == 1;
}

/* A NUL-terminated text field of at most width bytes. */
static void copy_text_field(char *to, const char *field, size_t width)
{
    size_t len = strnlen(field, width);
    memcpy(to, field, len);
    to[len] = '\0';
}

/*
 * The records of a pax extended header ("<len> <key>=<value>\n" each) that
 * the server uses for link targets longer than the header's field: the
 * value of key, or false when it is not there or a record is malformed.
 */
static bool pax_value(const char *data, size_t len, const char *key, char *value, size_t valuesize)
{
    size_t pos = 0;
    size_t keylen = strlen(key);
    while (pos < len) {
        char *end;
        unsigned long reclen = strtoul(data + pos, &end, 10);
        if (end == data + pos || *end != ' ' || reclen == 0 || reclen > len - pos || data[pos + reclen - 1] != '\n')
            return false;
        const char *kv = end + 1;
        const char *recend = data + pos + reclen - 1;
        if (size_t(recend - kv) > keylen && strncmp(kv, key, keylen) == 0 && kv[keylen] == '=') {
            size_t vlen = size_t(recend - kv) - keylen - 1;
            if (vlen >= valuesize)
                return false;
            memcpy(value, kv + keylen + 1, vlen);
            value[vlen] = '\0';
            return true;
        }
        pos += reclen;
    }
    return false;
}

/* A header message: a directory or link made at once, or a file opened for the data that follow. */
static void unpack_header(TarUnpackState *state, const char *copybuf, int len)
{
    /* A long link target comes in a pax header sent together with the member's own header. */
    char paxlink[MAXQXPATH];
    bool has_paxlink = false;
    if (len > TAR_BLOCK && copybuf[156] == 'x') {
        unsigned long long paxsize;
        if (parse_octal_field(copybuf + 124, 12, "%11llo", &paxsize)) {
            int64 padded = int64((paxsize + TAR_BLOCK - 1) & ~uint64(TAR_BLOCK - 1));
            if (int64(len) == TAR_BLOCK + padded + TAR_BLOCK) {
                has_paxlink = pax_value(copybuf + TAR_BLOCK, size_t(paxsize), "linkpath", paxlink, sizeof(paxlink));
                if (!has_paxlink) {
                    fprintf(stderr, "%s: could not parse extended tar header\n", progname);
                    disconnect_and_exit();
                }
                totaldone += TAR_BLOCK + padded;
                copybuf += TAR_BLOCK + padded;
                len = TAR_BLOCK;
            }
        }
    }
    if (len != TAR_BLOCK) {
        fprintf(stderr, "%s: invalid tar block header size: %d\n", progname, len);
        disconnect_and_exit();
    }
    totaldone += TAR_BLOCK;

    unsigned long long size;
    if (!parse_octal_field(copybuf + 124, 12, "%11llo", &size)) {
        fprintf(stderr, "%s: could not parse file size\n", progname);
        disconnect_and_exit();
    }
    unsigned int filemode;
    if (!parse_octal_field(copybuf + 100, 8, "%07o ", &filemode)) {
        fprintf(stderr, "%s: could not parse file mode\n", progname);
        disconnect_and_exit();
    }
    state->current_len_left = int64(size);
    state->current_padding = int(((size + TAR_BLOCK - 1) & ~uint64(TAR_BLOCK - 1)) - size);

    /* Long names are split: the ustar prefix field holds their leading directories. */
    char name[TAR_PREFIX_LEN + 1 + TAR_NAME_LEN + 1];
    char prefix[TAR_PREFIX_LEN + 1];
    copy_text_field(prefix, copybuf + 345, TAR_PREFIX_LEN);
    if (memcmp(copybuf + 257, "ustar", 5) == 0 && prefix[0] != '\0') {
        char base[TAR_NAME_LEN + 1];
        copy_text_field(base, copybuf, TAR_NAME_LEN);
        snprintf(name, sizeof(name), "%s/%s", prefix, base);
    } else {
        copy_text_field(name, copybuf, TAR_NAME_LEN);
    }
    if (!entry_name_is_safe(name) || name_is_below_tablespace_link(name)) {
        fprintf(stderr, "%s: invalid file name \"%s\" in tar stream\n", progname, name);
        disconnect_and_exit();
    }
    if (snprintf(state->current_path, sizeof(state->current_path), "%s/%s", state->base, name) >=
        int(sizeof(state->current_path))) {
        fprintf(stderr, "%s: file name \"%s/%s\" is too long\n", progname, state->base, name);
        disconnect_and_exit();
    }

    size_t pathlen = strlen(state->current_path);
    if (state->current_path[pathlen - 1] == '/') {
        state->current_path[pathlen - 1] = '\0';
        char typeflag = copybuf[156];
        if (typeflag == '5') {
            if (mkdir(state->current_path, S_IRWXU) != 0) {
                /* The streaming child made qx_xlog already. */
                size_t tl = strlen(state->current_path);
                bool made_by_child = streamwal && errno == EEXIST && tl >= 8 &&
                                     strcmp(state->current_path + tl - 8, "/qx_xlog") == 0;
                if (!made_by_child) {
                    fprintf(stderr, "%s: could not create directory \"%s\": %s\n", progname, state->current_path,
                            strerror(errno));
                    disconnect_and_exit();
                }
            }
            if (chmod(state->current_path, mode_t(filemode)) != 0)
                fprintf(stderr, "%s: could not set permissions on directory \"%s\": %s\n", progname,
                        state->current_path, strerror(errno));
        } else if (typeflag == '2') {
            char target[MAXQXPATH];
            if (has_paxlink)
                snprintf(target, sizeof(target), "%s", paxlink);
            else
                copy_text_field(target, copybuf + 157, TAR_NAME_LEN);
            if (!name_is_tablespace_link(name)) {
                fprintf(stderr, "%s: symbolic link \"%s\" in tar stream is not a tablespace link\n", progname,
                        name);
                disconnect_and_exit();
            }
            if (symlink(target, state->current_path) != 0) {
                fprintf(stderr, "%s: could not create symbolic link from \"%s\" to \"%s\": %s\n", progname,
                        state->current_path, target, strerror(errno));
                disconnect_and_exit();
            }
        } else {
            fprintf(stderr, "%s: unrecognized link indicator \"%c\"\n", progname, typeflag);
            disconnect_and_exit();
        }
        state->file = nullptr;
        return;
    }

    /* A regular file: never through a link, never over an existing entry's link. */
    int fd = open(state->current_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    state->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (state->file == nullptr) {
        fprintf(stderr, "%s: could not create file \"%s\": %s\n", progname, state->current_path, strerror(errno));
        if (fd >= 0)
            close(fd);
        disconnect_and_exit();
    }
    if (fchmod(fileno(state->file), mode_t(filemode)) != 0)
        fprintf(stderr, "%s: could not set permissions on file \"%s\": %s\n", progname, state->current_path,
                strerror(errno));
    if (state->current_len_left == 0)
        close_unpacked_file(state);
}

void tar_unpack_chunk(TarUnpackState *state, const char *copybuf, int len)
{
    if (state->file == nullptr) {
        unpack_header(state, copybuf, len);
        return;
    }
    if (state->current_len_left == 0 && len == state->current_padding) {
        /* The padding after the file's data: not part of the file. */
        close_unpacked_file(state);
        totaldone += len;
        return;
    }
    if (len > state->current_len_left) {
        /* More than the header announced: the stream and the header disagree. */
        fprintf(stderr, "%s: COPY stream sent more data than the tar header of \"%s\" announced\n", progname,
                state->current_path);
        disconnect_and_exit();
    }
    if (fwrite(copybuf, size_t(len), 1, state->file) != 1) {
        fprintf(stderr, "%s: could not write to file \"%s\": %s\n", progname, state->current_path, strerror(errno));
        disconnect_and_exit();
    }
    totaldone += len;
    if (showprogress)
        progress_report(state->tablespacenum, state->current_path);
    state->current_len_left -= len;
    if (state->current_len_left == 0 && state->current_padding == 0)
        close_unpacked_file(state);
}

void tar_unpack_end(TarUnpackState *state)
{
    if (state->file != nullptr) {
        fclose(state->file);
        state->file = nullptr;
        fprintf(stderr, "%s: COPY stream ended before last file was finished\n", progname);
        disconnect_and_exit();
    }
}

void ReceiveAndUnpackTarFile(ZQconn *conn, ZQresult *res, int rownum)
{
    const char *base = ZQgetisnull(res, rownum, 0) ? basedir : ZQgetvalue(res, rownum, 1);
    TarUnpackState state;
    tar_unpack_begin(&state, base, rownum);
    begin_copy_stream(conn);

    char *copybuf = nullptr;
    int r;
    while ((r = next_copy_chunk(conn, &copybuf)) != -1) {
        tar_unpack_chunk(&state, copybuf, r);
        ZQfreemem(copybuf);
        copybuf = nullptr;
    }
    tar_unpack_end(&state);
}
