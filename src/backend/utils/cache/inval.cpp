/*
 * Invalidation messages: queued per (sub)transaction level as catalogs
 * change, applied to the own caches at each command end, sent to every
 * backend at commit and applied again locally at abort to throw away what
 * the rolled-back changes left in the caches.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"

#include <cstring>

namespace {

/* Byte offsets of the message fields after the kind byte. */
constexpr int MsgBackendHi = 1;
constexpr int MsgBackendLo = 2;
constexpr int MsgWord1 = 4;  /* database (tablespace for the storage kind) */
constexpr int MsgWord2 = 8;  /* hash value, catalog or relation (database for the storage kind) */
constexpr int MsgWord3 = 12; /* file node of the storage kind */

void put_u32(InvalidationMessage *msg, int offset, uint32 v) { memcpy(reinterpret_cast<char *>(msg) + offset, &v, 4); }
uint32 get_u32(const InvalidationMessage *msg, int offset)
{
    uint32 v;
    memcpy(&v, reinterpret_cast<const char *>(msg) + offset, 4);
    return v;
}

/* A message of the kind with its unused bytes zeroed (they reach the WAL). */
InvalidationMessage make_message(int kind)
{
    InvalidationMessage msg;
    memset(&msg, 0, sizeof(msg));
    msg.id = (int8) kind;
    return msg;
}

/* Newest chunk first; each new chunk has twice the capacity of the one before. */
struct InvalidationChunk {
    InvalidationChunk *next;
    int32 nitems;
    int32 maxitems;
    InvalidationMessage msgs[1]; /* VARIABLE LENGTH */
};

struct InvalidationListHeader {
    InvalidationChunk *cclist; /* catalog-cache and whole-catalog messages */
    InvalidationChunk *rclist; /* relation messages */
};

struct TransInvalidationInfo {
    TransInvalidationInfo *parent;
    int32 my_level;
    InvalidationListHeader CurrentCmdInvalidMsgs;
    InvalidationListHeader PriorCmdInvalidMsgs;
    bool RelcacheInitFileInval;
    bool RelcacheInitFileRemoved; /* by PreCommit_Inval: the init-file lock is held */
};

TransInvalidationInfo *transInvalInfo = nullptr;

InvalidationMessage *SharedInvalidMessagesArray = nullptr;
int numSharedInvalidMessagesArray = 0;
int maxSharedInvalidMessagesArray = 0;

struct SyscacheCallbackSlot {
    int16 id;
    SyscacheCallbackFunction function;
    Datum arg;
};
SyscacheCallbackSlot syscache_callback_list[MAX_SYSCACHE_CALLBACKS];
int syscache_callback_count = 0;

struct RelcacheCallbackSlot {
    RelcacheCallbackFunction function;
    Datum arg;
};
RelcacheCallbackSlot relcache_callback_list[MAX_RELCACHE_CALLBACKS];
int relcache_callback_count = 0;

constexpr int FirstChunkSize = 32;

/*
 * The catalogs that some catalog cache is built on, as a bit per oid: every
 * catalog cache is a row of cacheinfo. A change to a row of any other
 * catalog (the page rows of large objects, say) has no cached entry to name,
 * so it need not walk the list of caches.
 */
constexpr Oid CachedCatalogOidLimit = [] {
    Oid limit = 0;
    for (const CatalogCacheInfo &info : cacheinfo)
        limit = Max(limit, info.reloid + 1);
    return limit;
}();

struct CachedCatalogBits {
    uint64 words[(CachedCatalogOidLimit + 63) / 64];
};

constexpr CachedCatalogBits cached_catalog_bits = [] {
    CachedCatalogBits bits{};
    for (const CatalogCacheInfo &info : cacheinfo)
        bits.words[info.reloid / 64] |= uint64(1) << (info.reloid % 64);
    return bits;
}();

void AddInvalidationMessage(InvalidationChunk **listHdr, const InvalidationMessage *msg)
{
    InvalidationChunk *chunk = *listHdr;
    if (chunk == nullptr || chunk->nitems >= chunk->maxitems) {
        int size = chunk == nullptr ? FirstChunkSize : 2 * chunk->maxitems;
        InvalidationChunk *fresh = static_cast<InvalidationChunk *>(MemoryContextAlloc(
            CurTransactionContext, offsetof(InvalidationChunk, msgs) + size_t(size) * sizeof(InvalidationMessage)));
        fresh->nitems = 0;
        fresh->maxitems = size;
        fresh->next = chunk;
        *listHdr = fresh;
        chunk = fresh;
    }
    chunk->msgs[chunk->nitems++] = *msg;
}

/* Links the source's chunks in front of the target's and empties the source. */
void AppendInvalidationMessageList(InvalidationChunk **destHdr, InvalidationChunk **srcHdr)
{
    InvalidationChunk *chunk = *srcHdr;
    if (chunk == nullptr)
        return;
    while (chunk->next != nullptr)
        chunk = chunk->next;
    chunk->next = *destHdr;
    *destHdr = *srcHdr;
    *srcHdr = nullptr;
}

void AppendInvalidationMessages(InvalidationListHeader *dest, InvalidationListHeader *src)
{
    AppendInvalidationMessageList(&dest->cclist, &src->cclist);
    AppendInvalidationMessageList(&dest->rclist, &src->rclist);
}

template <typename F> void ProcessMessageList(InvalidationChunk *chunk, F &&func)
{
    for (; chunk != nullptr; chunk = chunk->next)
        for (int i = 0; i < chunk->nitems; i++)
            func(&chunk->msgs[i]);
}

/* Catalog messages before relation messages, so that rebuilt descriptors read fresh rows. */
void ProcessInvalidationMessages(InvalidationListHeader *hdr, void (*func)(const InvalidationMessage *msg))
{
    ProcessMessageList(hdr->cclist, func);
    ProcessMessageList(hdr->rclist, func);
}

void ProcessInvalidationMessagesMulti(InvalidationListHeader *hdr, void (*func)(const InvalidationMessage *msgs, int n))
{
    for (InvalidationChunk *chunk = hdr->cclist; chunk != nullptr; chunk = chunk->next)
        func(chunk->msgs, chunk->nitems);
    for (InvalidationChunk *chunk = hdr->rclist; chunk != nullptr; chunk = chunk->next)
        func(chunk->msgs, chunk->nitems);
}

/*
 * The current level's lists, made when the level queues its first message:
 * most subtransactions change no catalog, and their ends then have nothing
 * to merge or undo. The innermost state may belong to an enclosing level.
 */
TransInvalidationInfo *current_level_info()
{
    int level = GetCurrentTransactionNestLevel();
    if (transInvalInfo->my_level == level)
        return transInvalInfo;
    Assert(transInvalInfo->my_level < level);
    auto *myInfo =
        static_cast<TransInvalidationInfo *>(MemoryContextAllocZero(TopTransactionContext, sizeof(TransInvalidationInfo)));
    myInfo->parent = transInvalInfo;
    myInfo->my_level = level;
    transInvalInfo = myInfo;
    XactLevelTouch(XACT_TOUCHED_INVAL);
    return myInfo;
}

/*
 * Catalog changes run inside a transaction, whose start made the state; a
 * process that writes without one (index pages written by storage-level
 * code) has no list to queue into and nothing to tell at a commit.
 */
void RegisterCatcacheInvalidation(int cacheId, uint32 hashValue, Oid dbId)
{
    if (transInvalInfo == nullptr)
        return;
    InvalidationMessage msg = make_message(cacheId);
    put_u32(&msg, MsgWord1, dbId);
    put_u32(&msg, MsgWord2, hashValue);
    AddInvalidationMessage(&current_level_info()->CurrentCmdInvalidMsgs.cclist, &msg);
}

void RegisterCatalogInvalidation(Oid dbId, Oid catId)
{
    if (transInvalInfo == nullptr)
        return;
    InvalidationMessage msg = make_message(SHAREDINVALCATALOG_ID);
    put_u32(&msg, MsgWord1, dbId);
    put_u32(&msg, MsgWord2, catId);
    AddInvalidationMessage(&current_level_info()->CurrentCmdInvalidMsgs.cclist, &msg);
}

void RegisterRelcacheInvalidation(Oid dbId, Oid relId)
{
    if (transInvalInfo == nullptr)
        return;
    TransInvalidationInfo *info = current_level_info();
    bool queued = false;
    ProcessMessageList(info->CurrentCmdInvalidMsgs.rclist, [&](const InvalidationMessage *m) {
        if (m->id == SHAREDINVALRELCACHE_ID && get_u32(m, MsgWord2) == relId)
            queued = true;
    });
    if (!queued) {
        InvalidationMessage msg = make_message(SHAREDINVALRELCACHE_ID);
        put_u32(&msg, MsgWord1, dbId);
        put_u32(&msg, MsgWord2, relId);
        AddInvalidationMessage(&info->CurrentCmdInvalidMsgs.rclist, &msg);
    }
    /* The next command-counter increment must really end the command, so that the message is applied. */
    (void) GetCurrentCommandId(true);
    if (RelationIdIsInInitFile(relId))
        info->RelcacheInitFileInval = true;
}

bool matches_database(Oid dbId) { return dbId == InvalidOid || dbId == MyDatabaseId; }

void LocalExecuteInvalidationMessage(const InvalidationMessage *msg)
{
    int kind = msg->id;
    if (kind >= 0) {
        if (matches_database(get_u32(msg, MsgWord1))) {
            uint32 hashValue = get_u32(msg, MsgWord2);
            CatalogCacheIdInvalidate(kind, hashValue);
            CallSyscacheCallbacks(kind, hashValue);
        }
    } else if (kind == SHAREDINVALCATALOG_ID) {
        if (matches_database(get_u32(msg, MsgWord1)))
            CatalogCacheFlushCatalog(get_u32(msg, MsgWord2));
    } else if (kind == SHAREDINVALRELCACHE_ID) {
        if (matches_database(get_u32(msg, MsgWord1))) {
            Oid relId = get_u32(msg, MsgWord2);
            RelationCacheInvalidateEntry(relId);
            for (int i = 0; i < relcache_callback_count; i++)
                relcache_callback_list[i].function(relcache_callback_list[i].arg, relId);
        }
    } else if (kind == SHAREDINVALSMGR_ID) {
        /* A file's handle goes in every database: the file is gone or shorter whoever opened it. */
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(msg);
        uint16 lo;
        memcpy(&lo, bytes + MsgBackendLo, 2);
        int32 backend = (int32) (((uint32) (int32) (int8) bytes[MsgBackendHi] << 16) | lo);
        SmgrKey key;
        memset(&key, 0, sizeof(key));
        key.node = RelFileNode{get_u32(msg, MsgWord1), get_u32(msg, MsgWord2), get_u32(msg, MsgWord3)};
        key.backend = backend;
        smgrclosenode(key);
    } else if (kind == SHAREDINVALRELMAP_ID) {
        Oid dbId = get_u32(msg, MsgWord1);
        if (dbId == InvalidOid)
            RelationMapInvalidate(true);
        else if (dbId == MyDatabaseId)
            RelationMapInvalidate(false);
    } else {
        elog(FATAL, "unrecognized SI message ID: %d", kind);
    }
}

/* This backend missed messages: everything cached may be stale. */
void InvalidateSystemCaches()
{
    ResetCatalogCaches();
    RelationCacheInvalidate();
    for (int i = 0; i < syscache_callback_count; i++)
        syscache_callback_list[i].function(syscache_callback_list[i].arg, syscache_callback_list[i].id, 0);
    for (int i = 0; i < relcache_callback_count; i++)
        relcache_callback_list[i].function(relcache_callback_list[i].arg, InvalidOid);
}

void SendMessages(const InvalidationMessage *msgs, int n) { SendSharedInvalidMessages(msgs, n); }

void MakeSharedInvalidMessagesArray(const InvalidationMessage *msgs, int n)
{
    if (SharedInvalidMessagesArray == nullptr) {
        maxSharedInvalidMessagesArray = FirstChunkSize;
        while (maxSharedInvalidMessagesArray < n)
            maxSharedInvalidMessagesArray *= 2;
        SharedInvalidMessagesArray = palloc_array<InvalidationMessage>(size_t(maxSharedInvalidMessagesArray));
    } else if (numSharedInvalidMessagesArray + n > maxSharedInvalidMessagesArray) {
        while (numSharedInvalidMessagesArray + n > maxSharedInvalidMessagesArray)
            maxSharedInvalidMessagesArray *= 2;
        SharedInvalidMessagesArray =
            repalloc_array(SharedInvalidMessagesArray, size_t(maxSharedInvalidMessagesArray));
    }
    memcpy(SharedInvalidMessagesArray + numSharedInvalidMessagesArray, msgs, size_t(n) * sizeof(InvalidationMessage));
    numSharedInvalidMessagesArray += n;
}

void forget_commit_array()
{
    SharedInvalidMessagesArray = nullptr;
    numSharedInvalidMessagesArray = 0;
    maxSharedInvalidMessagesArray = 0;
}

} // namespace

void AcceptInvalidationMessages()
{
    ReceiveSharedInvalidMessages(LocalExecuteInvalidationMessage, InvalidateSystemCaches);
}

void AtStart_Inval()
{
    Assert(transInvalInfo == nullptr);
    transInvalInfo =
        static_cast<TransInvalidationInfo *>(MemoryContextAllocZero(TopTransactionContext, sizeof(TransInvalidationInfo)));
    transInvalInfo->my_level = GetCurrentTransactionNestLevel();
    forget_commit_array();
}

void AtSubStart_Inval()
{
    /* The level's lists are made when it queues its first message. */
    Assert(transInvalInfo != nullptr);
}

void CommandEndInvalidationMessages()
{
    /* Bootstrap and an ABORT outside a transaction have no state; a level that queued nothing has no lists. */
    if (transInvalInfo == nullptr || transInvalInfo->my_level != GetCurrentTransactionNestLevel())
        return;
    ProcessInvalidationMessages(&transInvalInfo->CurrentCmdInvalidMsgs, LocalExecuteInvalidationMessage);
    AppendInvalidationMessages(&transInvalInfo->PriorCmdInvalidMsgs, &transInvalInfo->CurrentCmdInvalidMsgs);
}

void PreCommit_Inval()
{
    TransInvalidationInfo *info = transInvalInfo;
    if (info == nullptr || !info->RelcacheInitFileInval)
        return;
    RelationCacheInitFilePreInvalidate();
    info->RelcacheInitFileRemoved = true;
}

void AtEOXact_Inval(bool isCommit)
{
    TransInvalidationInfo *info = transInvalInfo;
    if (info == nullptr)
        return;
    if (isCommit) {
        Assert(info->parent == nullptr);
        if (info->RelcacheInitFileInval && !info->RelcacheInitFileRemoved)
            RelationCacheInitFilePreInvalidate();
        AppendInvalidationMessages(&info->PriorCmdInvalidMsgs, &info->CurrentCmdInvalidMsgs);
        ProcessInvalidationMessagesMulti(&info->PriorCmdInvalidMsgs, SendMessages);
        if (info->RelcacheInitFileInval)
            RelationCacheInitFilePostInvalidate();
    } else {
        /* The current command's messages were never applied here: only the earlier ones need undoing. */
        ProcessInvalidationMessages(&info->PriorCmdInvalidMsgs, LocalExecuteInvalidationMessage);
    }
    /* The memory goes with the transaction. */
    transInvalInfo = nullptr;
    forget_commit_array();
}

void PostPrepare_Inval()
{
    AtEOXact_Inval(false);
}

void AtEOSubXact_Inval(bool isCommit)
{
    int my_level = GetCurrentTransactionNestLevel();
    TransInvalidationInfo *myInfo = transInvalInfo;
    /* The subtransaction may have failed before its state was made. */
    if (myInfo == nullptr || myInfo->parent == nullptr || myInfo->my_level != my_level)
        return;
    if (isCommit) {
        CommandEndInvalidationMessages();
        if (myInfo->parent->my_level != my_level - 1) {
            /* The enclosing level queued nothing: the lists become its own. */
            myInfo->my_level = my_level - 1;
            return;
        }
        AppendInvalidationMessages(&myInfo->parent->PriorCmdInvalidMsgs, &myInfo->PriorCmdInvalidMsgs);
        if (myInfo->RelcacheInitFileInval)
            myInfo->parent->RelcacheInitFileInval = true;
    } else {
        ProcessInvalidationMessages(&myInfo->PriorCmdInvalidMsgs, LocalExecuteInvalidationMessage);
    }
    transInvalInfo = myInfo->parent;
    pfree(myInfo);
}

int xactGetCommittedInvalidationMessages(InvalidationMessage **msgs, bool *RelcacheInitFileInval)
{
    if (transInvalInfo == nullptr) {
        *msgs = nullptr;
        *RelcacheInitFileInval = false;
        return 0;
    }
    Assert(transInvalInfo->parent == nullptr);
    *RelcacheInitFileInval = transInvalInfo->RelcacheInitFileInval;
    MemoryContext old = MemoryContextSwitchTo(CurTransactionContext);
    /* The order the commit sends them in: the current command's first. */
    forget_commit_array();
    ProcessInvalidationMessagesMulti(&transInvalInfo->CurrentCmdInvalidMsgs, MakeSharedInvalidMessagesArray);
    ProcessInvalidationMessagesMulti(&transInvalInfo->PriorCmdInvalidMsgs, MakeSharedInvalidMessagesArray);
    MemoryContextSwitchTo(old);
    *msgs = SharedInvalidMessagesArray;
    return numSharedInvalidMessagesArray;
}

void ProcessCommittedInvalidationMessages(const InvalidationMessage *msgs, int nmsgs, bool RelcacheInitFileInval,
                                          Oid dbid, Oid tsid)
{
    if (nmsgs <= 0)
        return;
    elog(trace_recovery(DEBUG4), "replaying commit with %d messages%s", nmsgs,
         RelcacheInitFileInval ? " and relcache file invalidation" : "");
    if (RelcacheInitFileInval) {
        DatabasePath = GetDatabasePath(dbid, tsid);
        elog(trace_recovery(DEBUG4), "removing relcache init file in \"%s\"", DatabasePath);
        RelationCacheInitFilePreInvalidate();
        pfree(DatabasePath);
        DatabasePath = nullptr;
    }
    SendSharedInvalidMessages(msgs, nmsgs);
    if (RelcacheInitFileInval)
        RelationCacheInitFilePostInvalidate();
}

void CacheInvalidateHeapTuple(Relation relation, HeapTuple tuple, HeapTuple newtuple)
{
    if (IsBootstrapProcessingMode())
        return;
    if (!IsSystemRelation(relation) || IsToastRelation(relation))
        return;

    Oid tupleRelId = RelationGetRelid(relation);
    if (CatalogHasCatalogCache(tupleRelId))
        PrepareToInvalidateCacheTuple(relation, tuple, newtuple, RegisterCatcacheInvalidation);

    Oid relationId;
    Oid databaseId;
    bool isnull;
    if (tupleRelId == RelationRelationId) {
        relationId = HeapTupleGetOid(tuple);
        bool shared = DatumGetBool(heap_getattr(tuple, Anum_qx_class_relisshared, RelationGetDescr(relation), &isnull));
        databaseId = !isnull && shared ? InvalidOid : MyDatabaseId;
    } else if (tupleRelId == AttributeRelationId) {
        relationId = DatumGetObjectId(heap_getattr(tuple, Anum_qx_attribute_attrelid, RelationGetDescr(relation), &isnull));
        databaseId = MyDatabaseId;
    } else if (tupleRelId == IndexRelationId) {
        relationId = DatumGetObjectId(heap_getattr(tuple, Anum_qx_index_indexrelid, RelationGetDescr(relation), &isnull));
        databaseId = MyDatabaseId;
    } else {
        return;
    }
    RegisterRelcacheInvalidation(databaseId, relationId);
}

bool CatalogHasCatalogCache(Oid catalogId)
{
    return catalogId < CachedCatalogOidLimit &&
           (cached_catalog_bits.words[catalogId / 64] >> (catalogId % 64) & 1) != 0;
}

void CacheInvalidateCatalog(Oid catalogId)
{
    RegisterCatalogInvalidation(IsSharedRelation(catalogId) ? InvalidOid : MyDatabaseId, catalogId);
}

void CacheInvalidateRelcache(Relation relation)
{
    Oid relationId = RelationGetRelid(relation);
    RegisterRelcacheInvalidation(IsSharedRelation(relationId) ? InvalidOid : MyDatabaseId, relationId);
}

void CacheInvalidateRelcacheByTuple(HeapTuple classTuple)
{
    Oid relationId = HeapTupleGetOid(classTuple);
    bool isnull;
    bool shared = DatumGetBool(SysCacheGetAttr(RELATION_BY_OID, classTuple, Anum_qx_class_relisshared, &isnull));
    RegisterRelcacheInvalidation(!isnull && shared ? InvalidOid : MyDatabaseId, relationId);
}

void CacheInvalidateRelcacheByRelid(Oid relid)
{
    HeapTuple tup = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    CacheInvalidateRelcacheByTuple(tup);
    ReleaseSysCache(tup);
}

void CacheInvalidateSmgr(RelFileNode rnode, int backend)
{
    /* A process without shared memory (a tool over the files alone) has nobody to tell. */
    if (shmInvalBuffer == nullptr)
        return;
    InvalidationMessage msg = make_message(SHAREDINVALSMGR_ID);
    unsigned char *bytes = reinterpret_cast<unsigned char *>(&msg);
    bytes[MsgBackendHi] = (unsigned char) (int8) (backend >> 16);
    uint16 lo = (uint16) (backend & 0xffff);
    memcpy(bytes + MsgBackendLo, &lo, 2);
    put_u32(&msg, MsgWord1, rnode.spcNode);
    put_u32(&msg, MsgWord2, rnode.dbNode);
    put_u32(&msg, MsgWord3, rnode.relNode);
    SendSharedInvalidMessages(&msg, 1);
}

void CacheInvalidateRelmap(Oid databaseId)
{
    InvalidationMessage msg = make_message(SHAREDINVALRELMAP_ID);
    put_u32(&msg, MsgWord1, databaseId);
    SendSharedInvalidMessages(&msg, 1);
}

void CacheRegisterSyscacheCallback(int cacheid, SyscacheCallbackFunction func, Datum arg)
{
    if (syscache_callback_count >= MAX_SYSCACHE_CALLBACKS)
        elog(FATAL, "out of syscache_callback_list slots");
    syscache_callback_list[syscache_callback_count++] = {(int16) cacheid, func, arg};
}

void CacheRegisterRelcacheCallback(RelcacheCallbackFunction func, Datum arg)
{
    if (relcache_callback_count >= MAX_RELCACHE_CALLBACKS)
        elog(FATAL, "out of relcache_callback_list slots");
    relcache_callback_list[relcache_callback_count++] = {func, arg};
}

void CallSyscacheCallbacks(int cacheid, uint32 hashvalue)
{
    for (int i = 0; i < syscache_callback_count; i++)
        if (syscache_callback_list[i].id == cacheid)
            syscache_callback_list[i].function(syscache_callback_list[i].arg, cacheid, hashvalue);
}
