/*
 * Whether a hash index can be trusted after a crash.
 *
 * Hash indexes write no WAL, so replay cannot bring one up to date with its
 * table: after any recovery (crash, standby, restore to a point in time) an
 * index may lack entries for rows that survived. Every recovery therefore
 * raises a crash generation kept in "global/qx_hash_generation"; each index
 * records the generation it was built in on its meta page and is refused,
 * until rebuilt, once the generation has moved on.
 */
#include "corvex.h"

#include "access/hash.h"
#include "storage/copydir.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *kGenerationFile = "global/qx_hash_generation";

bool generation_known = false;
uint32 generation_value = 0;

uint32 read_generation()
{
    uint32 value = 0;
    int fd = open(kGenerationFile, O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", kGenerationFile)));
        return 0; /* no recovery has run yet */
    }
    ssize_t n = read(fd, &value, sizeof(value));
    int save_errno = errno;
    close(fd);
    if (n != ssize_t(sizeof(value))) {
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\"", kGenerationFile)));
    }
    return value;
}

/* Writes the value durably: a new file renamed over the old one, both synced. */
void write_generation(uint32 value)
{
    char tmp[64];
    snprintf(tmp, sizeof(tmp), "%s.tmp", kGenerationFile);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", tmp)));
    if (write(fd, &value, sizeof(value)) != ssize_t(sizeof(value)) || fsync(fd) != 0) {
        int save_errno = errno;
        close(fd);
        errno = save_errno;
        ereport(PANIC, (errcode_for_file_access(), errmsg("could not write file \"%s\": %m", tmp)));
    }
    close(fd);
    if (rename(tmp, kGenerationFile) != 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not rename file \"%s\" to \"%s\": %m", tmp, kGenerationFile)));
    fsync_fname("global", true);
}

} // namespace

uint32 _hash_current_generation()
{
    if (!generation_known) {
        generation_value = read_generation();
        generation_known = true;
    }
    return generation_value;
}

void hash_xlog_startup()
{
    /* Before any backend can use an index: recovery runs before connections are accepted. */
    uint32 next = read_generation() + 1;
    write_generation(next);
    generation_value = next;
    generation_known = true;
}
