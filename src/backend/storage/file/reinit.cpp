/*
 * Reset of unlogged relations at recovery: every relation with an init fork
 * loses its other forks, then gets the init fork copied over its main fork.
 */
#include "corvex.h"

#include "storage/copydir.h"
#include "storage/fd.h"
#include "storage/reinit.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

constexpr int OIDCHARS = 10;

struct unlogged_relation_entry {
    char oid[OIDCHARS + 1];
};

bool all_digits(const char *s)
{
    return s[0] != '\0' && strspn(s, "0123456789") == strlen(s);
}

/* Fills a hash table with the file nodes that have an init fork; false when there are none. */
DynaHashTable *collect_init_forks(const char *dbspacedirname, DIR *dbspace_dir)
{
    DynaHashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = sizeof(unlogged_relation_entry);
    ctl.entry_size = sizeof(unlogged_relation_entry);
    ctl.hash = string_hash;
    ctl.match = nullptr;
    ctl.context = CurrentMemoryContext;
    DynaHashTable *hash = hash_create("unlogged hash", 32, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    struct dirent *de;
    while ((de = ReadDir(dbspace_dir, dbspacedirname)) != nullptr) {
        int oidchars;
        ForkNumber forkNum;
        if (!parse_filename_for_nontemp_relation(de->d_name, &oidchars, &forkNum) || forkNum != INIT_FORKNUM)
            continue;
        unlogged_relation_entry ent;
        memset(ent.oid, 0, sizeof(ent.oid));
        strncpy(ent.oid, de->d_name, oidchars);
        hash_search(hash, &ent, HT_INSERT, nullptr);
    }
    return hash;
}

void ResetUnloggedRelationsInDbspaceDir(const char *dbspacedirname, int op)
{
    if (op & UNLOGGED_RELATION_CLEANUP) {
        DIR *dbspace_dir = AllocateDir(dbspacedirname);
        if (dbspace_dir == nullptr) {
            elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
            return;
        }
        DynaHashTable *hash = collect_init_forks(dbspacedirname, dbspace_dir);
        FreeDir(dbspace_dir);
        if (hash_get_num_entries(hash) == 0) {
            /* nothing unlogged here: nothing to copy either */
            hash_destroy(hash);
            return;
        }
        dbspace_dir = AllocateDir(dbspacedirname);
        if (dbspace_dir == nullptr) {
            elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
            hash_destroy(hash);
            return;
        }
        struct dirent *de;
        while ((de = ReadDir(dbspace_dir, dbspacedirname)) != nullptr) {
            int oidchars;
            ForkNumber forkNum;
            if (!parse_filename_for_nontemp_relation(de->d_name, &oidchars, &forkNum) || forkNum == INIT_FORKNUM)
                continue;
            unlogged_relation_entry ent;
            memset(ent.oid, 0, sizeof(ent.oid));
            strncpy(ent.oid, de->d_name, oidchars);
            bool found = false;
            hash_search(hash, &ent, HT_LOOKUP, &found);
            if (!found)
                continue;
            char *rm_path = psprintf("%s/%s", dbspacedirname, de->d_name);
            if (unlink(rm_path) != 0)
                elog(LOG, "could not unlink file \"%s\": %m", rm_path);
            else
                elog(DEBUG2, "unlinked file \"%s\"", rm_path);
            pfree(rm_path);
        }
        FreeDir(dbspace_dir);
        hash_destroy(hash);
    }

    if (op & UNLOGGED_RELATION_INIT) {
        DIR *dbspace_dir = AllocateDir(dbspacedirname);
        if (dbspace_dir == nullptr) {
            elog(LOG, "could not open dbspace directory \"%s\": %m", dbspacedirname);
            return;
        }
        bool copied = false;
        struct dirent *de;
        while ((de = ReadDir(dbspace_dir, dbspacedirname)) != nullptr) {
            int oidchars;
            ForkNumber forkNum;
            if (!parse_filename_for_nontemp_relation(de->d_name, &oidchars, &forkNum) || forkNum != INIT_FORKNUM)
                continue;
            char *srcpath = psprintf("%s/%s", dbspacedirname, de->d_name);
            /* the digits, then whatever follows "_init" (a segment suffix) */
            char *dstpath = psprintf("%s/%.*s%s", dbspacedirname, oidchars, de->d_name,
                                     de->d_name + oidchars + 1 + strlen(forkNames[INIT_FORKNUM]));
            elog(DEBUG2, "copying %s to %s", srcpath, dstpath);
            copy_file(srcpath, dstpath);
            /*
             * The copy must survive a crash right after recovery: nothing logs it,
             * so only flushing it, and the directory entry, makes it durable.
             */
            fsync_fname(dstpath, false);
            copied = true;
            pfree(srcpath);
            pfree(dstpath);
        }
        FreeDir(dbspace_dir);
        if (copied)
            fsync_fname(dbspacedirname, true);
    }
}

void ResetUnloggedRelationsInTablespaceDir(const char *tsdirname, int op)
{
    DIR *ts_dir = AllocateDir(tsdirname);
    if (ts_dir == nullptr) {
        if (errno != ENOENT)
            elog(LOG, "could not open tablespace directory \"%s\": %m", tsdirname);
        return;
    }
    struct dirent *de;
    while ((de = ReadDir(ts_dir, tsdirname)) != nullptr) {
        if (!all_digits(de->d_name))
            continue;
        char *dbspace_path = psprintf("%s/%s", tsdirname, de->d_name);
        ResetUnloggedRelationsInDbspaceDir(dbspace_path, op);
        pfree(dbspace_path);
    }
    FreeDir(ts_dir);
}

} // namespace

void ResetUnloggedRelations(int op)
{
    elog(DEBUG1, "resetting unlogged relations: cleanup %d init %d", (op & UNLOGGED_RELATION_CLEANUP) != 0,
         (op & UNLOGGED_RELATION_INIT) != 0);
    MemoryContext tmpctx = AllocSetContextCreate(CurrentMemoryContext, "ResetUnloggedRelations", 0, 8 * 1024,
                                                 8 * 1024 * 1024);
    MemoryContext oldctx = MemoryContextSwitchTo(tmpctx);
    ResetUnloggedRelationsInTablespaceDir("base", op);
    DIR *spc_dir = AllocateDir("qx_tblspc");
    struct dirent *spc_de;
    while ((spc_de = ReadDir(spc_dir, "qx_tblspc")) != nullptr) {
        if (strcmp(spc_de->d_name, ".") == 0 || strcmp(spc_de->d_name, "..") == 0)
            continue;
        char *temp_path = psprintf("qx_tblspc/%s/%s", spc_de->d_name, TABLESPACE_VERSION_DIRECTORY);
        ResetUnloggedRelationsInTablespaceDir(temp_path, op);
        pfree(temp_path);
    }
    FreeDir(spc_dir);
    MemoryContextSwitchTo(oldctx);
    MemoryContextDelete(tmpctx);
}

bool parse_filename_for_nontemp_relation(const char *name, int *oidchars, ForkNumber *fork)
{
    int pos;
    for (pos = 0; isdigit((unsigned char) name[pos]); ++pos)
        ;
    if (pos == 0 || pos > OIDCHARS)
        return false;
    *oidchars = pos;
    return parse_relfile_suffix(&name[pos], fork);
}
