/*
 * BASE_BACKUP: a consistent copy of the data directory and of every
 * tablespace, streamed by a WAL sender as one tar stream per tablespace.
 */
#pragma once

#include "c.h"

#include "nodes/list.h"
#include "replication/replnodes.h"

#include <sys/stat.h>

struct BaseBackupOptions {
    const char *label;
    bool progress;
    bool fastcheckpoint;
    bool nowait;
    bool includewal;
};

/* Fills opt from BASE_BACKUP's option list (DefElem nodes); duplicates and unknown names are errors. */
void parse_basebackup_options(List *options, BaseBackupOptions *opt);

/*
 * The members of a stream, each sent as copy-data messages: a directory's
 * contents below it (member names are the paths after the first
 * basepathlen bytes and a '/'; returns the bytes they take in the stream,
 * and with sizeonly sends nothing), one file of the given status, and a
 * generated file of the given text.
 */
int64 sendDir(const char *path, int basepathlen, bool sizeonly);
void sendFile(const char *readfilename, const char *tarfilename, const struct stat *st);
void sendFileWithContent(const char *filename, const char *content);

/* Bytes of one tar header block. */
inline constexpr int TAR_BLOCK_SIZE = 512;
/* The largest member the eleven octal digits of the size field hold. */
inline constexpr int64 MAX_TAR_MEMBER_FILELEN = 0x1FFFFFFFFLL;
/* The longest link target and member name the stream carries (a pax record takes a long target). */
inline constexpr size_t MAX_TAR_LINK_TARGET = 1023;
inline constexpr size_t MAX_TAR_MEMBER_NAME = 255;

/* The header checksum: the byte sum with the checksum field counted as eight spaces. */
unsigned int _tarChecksum(const char *header);

/*
 * Builds the header block(s) of one member into out: the ustar header, and
 * before it a pax extended header when the link target does not fit the
 * header's 100 bytes. Returns the bytes written (512 or more, a multiple of
 * 512), or 0 when the name cannot be stored (longer than 255 bytes, or with
 * no '/' that splits it into a prefix of at most 155 and a rest of at most
 * 100 bytes). out holds at least tar_header_space() bytes.
 */
size_t tar_build_header(char *out, const char *name, const char *linktarget, const struct stat *st);
/* Room that tar_build_header may need. */
inline constexpr size_t tar_header_space()
{
    return 3 * TAR_BLOCK_SIZE + MAX_TAR_LINK_TARGET + 1;
}
