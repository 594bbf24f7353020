/*
 * qx_basebackup's settings and steps: the backup command it sends, the
 * progress line, and the receivers of the server's per-tablespace tar
 * streams (written as tar files, gzip-compressed or not, or unpacked into
 * the target directory).
 */
#pragma once

#include "c.h"

#include "libzq/libzq-fe.h"

#include <cstdio>
#include <zlib.h>

extern char *basedir;
extern char format; /* 'p' plain (unpack) or 't' tar */
extern char *label;
extern bool showprogress;
extern int verbose;
extern int compresslevel; /* 0 none, 1-9 gzip level, -1 gzip at the library's default */
extern bool includewal;
extern bool streamwal;
extern bool fastcheckpoint;
extern int standby_message_timeout;

extern int64 totalsize; /* kB, from the header; grows when more arrives */
extern int64 totaldone; /* bytes */
extern int tablespacecount;

/* Checks that dirname is missing (then made) or empty; exits with status 1 otherwise. */
void verify_dir_is_empty_or_create(const char *dirname);

/* The progress line for tablespace tablespacenum and the file being written (or none), ended by "\r". */
void progress_report(int tablespacenum, const char *filename);

/* The escaped label and the options in the command text; false when it does not fit in buflen. */
bool build_base_backup_command(ZQconn *conn, const char *backup_label, char *buf, size_t buflen);

/* Receives row rownum's stream of the header res as a tar file (tar format). */
void ReceiveTarFile(ZQconn *conn, ZQresult *res, int rownum);
/* Receives row rownum's stream and unpacks it (plain format). */
void ReceiveAndUnpackTarFile(ZQconn *conn, ZQresult *res, int rownum);

/* An unpacking in progress: what the stream's next message must be. */
struct TarUnpackState {
    char current_path[1024]; /* the open file's path, or the last entry's */
    FILE *file;              /* the open file, or null between entries */
    int64 current_len_left;  /* data bytes still expected for it */
    int current_padding;     /* the zero padding that follows them */
    int tablespacenum;       /* for the progress line */
    const char *base;        /* directory the entry names are under */
};

void tar_unpack_begin(TarUnpackState *state, const char *base, int tablespacenum);
/* One CopyData message of the stream; a fault prints why and exits with status 1. */
void tar_unpack_chunk(TarUnpackState *state, const char *copybuf, int len);
/* The end of the stream; exits with status 1 when a file is unfinished. */
void tar_unpack_end(TarUnpackState *state);

/* A tar output being written: standard output, a file or a gzip stream. */
struct TarOutput {
    char filename[1024]; /* empty for standard output */
    FILE *tarfile;
    gzFile ztarfile;
};

/* Opens the output for row rownum of the header res; exits with status 1 on failure. */
void tar_output_open(TarOutput *out, ZQresult *res, int rownum);
void tar_output_write(TarOutput *out, const char *buf, int len);
/* Writes the two empty blocks that end the archive and closes what must be closed. */
void tar_output_finish(TarOutput *out);

/* The whole backup: connect, identify, start, receive every stream, end. */
void BaseBackup();

/* Closes conn when it is open and exits with status 1. */
[[noreturn]] void disconnect_and_exit();
