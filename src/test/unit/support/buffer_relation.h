// A relation whose pages tests read through the buffer manager: a
// descriptor with its file node, backend and persistence, and its main fork
// created under the current directory (the harness's data directory).
#pragma once

#include "corvex.h"

#include <sys/stat.h>

#include <cstring>

#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/rel.h"

// InitFileAccess and smgrinit, once per test process.
inline void EnsureFileAccess()
{
    static bool done = false;
    if (!done) {
        InitFileAccess();
        smgrinit();
    }
    done = true;
}

class BufferTestRelation {
  public:
    explicit BufferTestRelation(Oid relNode = 16384, int backend = -1, char persistence = 'p')
    {
        memset(&rel_, 0, sizeof(rel_));
        memset(&class_, 0, sizeof(class_));
        snprintf(NameStr(class_.relname), NAMEDATALEN, "%u", relNode);
        class_.relkind = 'r';
        class_.relpersistence = persistence;
        /* What the relation cache would derive rd_node from, should it ever recompute the address. */
        class_.reltablespace = 1663;
        class_.relfilenode = relNode;
        rel_.rd_rel = &class_;
        rel_.rd_node = RelFileNode{1663, 1, relNode};
        rel_.rd_backend = backend;
        mkdir("base", 0700);
        mkdir("base/1", 0700);
        SMgrRelation smgr = smgropen(rel_.rd_node, backend);
        if (!smgrexists(smgr, MAIN_FORKNUM))
            smgrcreate(smgr, MAIN_FORKNUM, false);
        smgrsetowner(&rel_.rd_smgr, smgr);
    }
    ~BufferTestRelation()
    {
        if (rel_.rd_smgr != nullptr)
            smgrclose(rel_.rd_smgr);
    }
    BufferTestRelation(const BufferTestRelation &) = delete;
    BufferTestRelation &operator=(const BufferTestRelation &) = delete;

    Relation get() { return &rel_; }
    // Appends n pages, each initialised with PageInit and its block number in its first item byte.
    void extend(BlockNumber n)
    {
        for (BlockNumber i = 0; i < n; i++) {
            Buffer b = ReadBuffer(&rel_, P_NEW);
            LockBuffer(b, CONTENT_EXCLUSIVE);
            Page page = BufferGetPage(b);
            PageInit(page, BLCKSZ, 0);
            BlockNumber blk = BufferGetBlockNumber(b);
            memcpy(page + BLCKSZ - sizeof(blk), &blk, sizeof(blk));
            MarkBufferDirty(b);
            UnlockReleaseBuffer(b);
        }
    }
    // Pushes every other page out of the shared pool (dirty ones are written)
    // by filling it with new pages of a relation of its own.
    static void evict_pool(Oid fillerNode = 16399)
    {
        BufferTestRelation filler(fillerNode);
        filler.extend((BlockNumber) NBuffers);
    }
    // The block number a page written by extend carries.
    static BlockNumber stamp(Buffer b)
    {
        BlockNumber blk;
        memcpy(&blk, BufferGetPage(b) + BLCKSZ - sizeof(blk), sizeof(blk));
        return blk;
    }

  private:
    RelationData rel_;
    FormData_qx_class class_; // name, kind and persistence; fixtures that need more copy it
};
