/*
 * Support for WAL replay routines. Before replay is consistent, WAL may refer
 * to pages of files that a later record truncates or drops: such references
 * are remembered in the invalid-page table and forgotten when the drop or
 * truncation is replayed. Whatever is left when consistency is reached, and
 * any new reference after it, means WAL and data disagree: the server stops.
 */
#include "corvex.h"

#include "access/xlogutils.h"
#include "access/xlog.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/hsearch.h"
#include "utils/rel.h"

#include <cstdio>
#include <cstring>

namespace {

/* The key is hashed and compared as its 20 bytes. */
struct InvalidPageKey {
    RelFileNode node;
    ForkNumber forkno;
    BlockNumber blkno;
};
static_assert(sizeof(InvalidPageKey) == 20);

struct InvalidPageEntry {
    InvalidPageKey key;
    bool present; /* the page existed but was never initialised */
};

DynaHashTable *invalid_page_tab = nullptr;

/* The debug reports build a path; only when a configured level would show them. */
bool debug_level_logged(int level)
{
    return log_min_messages <= level || client_min_messages <= level;
}

void report_invalid_page(int elevel, RelFileNode node, ForkNumber forkno, BlockNumber blkno, bool present)
{
    char *path = relpathbackend(node, -1, forkno);
    if (present)
        elog(elevel, "page %u of relation %s is uninitialized", blkno, path);
    else
        elog(elevel, "page %u of relation %s does not exist", blkno, path);
    pfree(path);
}

void log_invalid_page(RelFileNode node, ForkNumber forkno, BlockNumber blkno, bool present)
{
    /* After consistency every page WAL refers to must be there. */
    if (reachedConsistency) {
        report_invalid_page(WARNING, node, forkno, blkno, present);
        elog(PANIC, "WAL contains references to invalid pages");
    }
    if (debug_level_logged(DEBUG1))
        report_invalid_page(DEBUG1, node, forkno, blkno, present);

    if (invalid_page_tab == nullptr) {
        DynaHashControl ctl;
        memset(&ctl, 0, sizeof(ctl));
        ctl.key_size = sizeof(InvalidPageKey);
        ctl.entry_size = sizeof(InvalidPageEntry);
        ctl.hash = tag_hash;
        invalid_page_tab = hash_create("XLOG invalid-page table", 100, &ctl, HT_SIZES | HT_HASHFUNC);
    }
    InvalidPageKey key;
    memset(&key, 0, sizeof(key));
    key.node = node;
    key.forkno = forkno;
    key.blkno = blkno;
    bool found;
    auto *entry = static_cast<InvalidPageEntry *>(hash_search(invalid_page_tab, &key, HT_INSERT, &found));
    /* The first reference decides. */
    if (!found)
        entry->present = present;
}

/* Forgets the entries the predicate matches. */
template <typename Match> void forget_matching(Match match)
{
    if (invalid_page_tab == nullptr)
        return;
    DynaHashScan status;
    hash_seq_init(&status, invalid_page_tab);
    while (auto *entry = static_cast<InvalidPageEntry *>(hash_seq_search(&status))) {
        if (!match(entry->key))
            continue;
        if (debug_level_logged(DEBUG2)) {
            char *path = relpathbackend(entry->key.node, -1, entry->key.forkno);
            elog(DEBUG2, "page %u of relation %s has been dropped", entry->key.blkno, path);
            pfree(path);
        }
        if (hash_search(invalid_page_tab, &entry->key, HT_DELETE, nullptr) == nullptr)
            elog(ERROR, "hash table corrupted");
    }
}

void forget_invalid_pages(RelFileNode node, ForkNumber forkno, BlockNumber minblkno)
{
    forget_matching([&](const InvalidPageKey &key) {
        return RelFileNodeEquals(key.node, node) && key.forkno == forkno && key.blkno >= minblkno;
    });
}

void forget_invalid_pages_db(Oid dbid)
{
    forget_matching([&](const InvalidPageKey &key) { return key.node.dbNode == dbid; });
}

} // namespace

bool XLogHaveInvalidPages()
{
    return invalid_page_tab != nullptr && hash_get_num_entries(invalid_page_tab) > 0;
}

void XLogCheckInvalidPages()
{
    if (invalid_page_tab == nullptr)
        return;
    bool foundone = false;
    DynaHashScan status;
    hash_seq_init(&status, invalid_page_tab);
    while (auto *entry = static_cast<InvalidPageEntry *>(hash_seq_search(&status))) {
        report_invalid_page(WARNING, entry->key.node, entry->key.forkno, entry->key.blkno, entry->present);
        foundone = true;
    }
    if (foundone)
        elog(PANIC, "WAL contains references to invalid pages");
    hash_destroy(invalid_page_tab);
    invalid_page_tab = nullptr;
}

Buffer XLogReadBufferExtended(RelFileNode rnode, ForkNumber forknum, BlockNumber blkno, ReadBufferMode mode)
{
    SMgrRelation smgr = smgropen(rnode, -1);
    /* With the redo flag an existing file is fine. */
    smgrcreate(smgr, forknum, true);
    BlockNumber lastblock = smgrnblocks(smgr, forknum);

    if (blkno < lastblock) {
        Buffer buffer = ReadBufferWithoutRelcache(rnode, forknum, blkno, mode, nullptr);
        if (mode == READ_NORMAL && PageIsNew(BufferGetPage(buffer))) {
            ReleaseBuffer(buffer);
            log_invalid_page(rnode, forknum, blkno, true);
            return InvalidBuffer;
        }
        return buffer;
    }
    if (mode == READ_NORMAL) {
        log_invalid_page(rnode, forknum, blkno, false);
        return InvalidBuffer;
    }

    /* The caller overwrites the page: extend up to it; replay is the only writer. */
    Buffer buffer = InvalidBuffer;
    while (blkno >= lastblock) {
        if (buffer != InvalidBuffer)
            ReleaseBuffer(buffer);
        buffer = ReadBufferWithoutRelcache(rnode, forknum, P_NEW, mode, nullptr);
        lastblock++;
    }
    Assert(BufferGetBlockNumber(buffer) == blkno);
    return buffer;
}

bool XLogRelationExists(RelFileNode rnode)
{
    return smgrexists(smgropen(rnode, -1), MAIN_FORKNUM);
}

Buffer XLogReadBuffer(RelFileNode rnode, BlockNumber blkno, bool init)
{
    Buffer buffer = XLogReadBufferExtended(rnode, MAIN_FORKNUM, blkno, init ? READ_ZERO : READ_NORMAL);
    if (BufferIsValid(buffer)) {
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
        /* READ_ZERO hands back a page already in the pool as it is. */
        if (init)
            memset(BufferGetPage(buffer), 0, BLCKSZ);
    }
    return buffer;
}

Buffer XLogReadBufferForCleanupRedo(RelFileNode rnode, BlockNumber blkno, XLogRecPtr lsn)
{
    Buffer buffer = XLogReadBufferExtended(rnode, MAIN_FORKNUM, blkno, READ_NORMAL);
    if (!BufferIsValid(buffer))
        return InvalidBuffer;
    LockBufferForCleanup(buffer);
    if (XLByteLE(lsn, PageGetLSN(BufferGetPage(buffer)))) {
        UnlockReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    return buffer;
}

void RestoreBkpBlocks(XLogRecPtr lsn, XLogRecordHeader *record, bool cleanup)
{
    if (!(record->xl_info & WAL_INFO_BACKUP_MASK))
        return;
    const char *blk = reinterpret_cast<const char *>(record) + SizeOfXLogRecord + record->xl_len;
    for (int i = 0; i < int(XLR_MAX_BKP_BLOCKS); i++) {
        if (!(record->xl_info & XLR_SET_BKP_BLOCK(i)))
            continue;
        BackupBlockHeader bkpb;
        memcpy(&bkpb, blk, sizeof(bkpb));
        blk += sizeof(bkpb);

        RelFileNode node{bkpb.spcNode, bkpb.dbNode, bkpb.relNode};
        Buffer buffer = XLogReadBufferExtended(node, ForkNumber(bkpb.fork), bkpb.block, READ_ZERO);
        Assert(BufferIsValid(buffer));
        if (cleanup)
            LockBufferForCleanup(buffer);
        else
            LockBuffer(buffer, CONTENT_EXCLUSIVE);

        Page page = BufferGetPage(buffer);
        if (bkpb.hole_length == 0) {
            memcpy(page, blk, BLCKSZ);
        } else {
            memcpy(page, blk, bkpb.hole_offset);
            memset(page + bkpb.hole_offset, 0, bkpb.hole_length);
            uint32 rest = BLCKSZ - (uint32(bkpb.hole_offset) + bkpb.hole_length);
            memcpy(page + bkpb.hole_offset + bkpb.hole_length, blk + bkpb.hole_offset, rest);
        }
        PageSetLSN(page, lsn);
        PageSetTLI(page, uint16(ThisTimeLineID));
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);

        blk += BLCKSZ - bkpb.hole_length;
    }
}

/* A fake entry is one block: the descriptor and the catalog row it points at. */
struct FakeRelCacheEntryData {
    RelationData reldata;
    FormData_qx_class qx_class;
};

Relation CreateFakeRelcacheEntry(RelFileNode rnode)
{
    /* Everything not set here stays zero. */
    auto *fakeentry = palloc0_object<FakeRelCacheEntryData>();
    Relation rel = &fakeentry->reldata;
    rel->rd_rel = &fakeentry->qx_class;
    rel->rd_node = rnode;
    rel->rd_backend = -1;
    snprintf(NameStr(fakeentry->qx_class.relname), NAMEDATALEN, "%u", rnode.relNode);
    /* Permanent, so that buffers it dirties are written by restartpoints. */
    fakeentry->qx_class.relpersistence = 'p';
    rel->rd_id = rnode.relNode;
    rel->rd_lockInfo.lockRelId = {rnode.relNode, rnode.dbNode};
    rel->rd_smgr = nullptr;
    return rel;
}

void FreeFakeRelcacheEntry(Relation fakerel)
{
    if (fakerel->rd_smgr != nullptr)
        smgrclose(fakerel->rd_smgr);
    pfree(fakerel);
}

void XLogDropRelation(RelFileNode rnode, ForkNumber forknum)
{
    forget_invalid_pages(rnode, forknum, 0);
}

void XLogDropDatabase(Oid dbid)
{
    /* The database's files are gone: no handle may stay open on them. */
    smgrcloseall();
    forget_invalid_pages_db(dbid);
}

void XLogTruncateRelation(RelFileNode rnode, ForkNumber forkNum, BlockNumber nblocks)
{
    forget_invalid_pages(rnode, forkNum, nblocks);
}
