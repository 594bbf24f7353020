/*
 * Multixacts: sets of transactions locking one row. The offsets log maps a
 * multixact to the position of its first member, the members log holds the
 * member xids; both counters wrap around. A set is written once, after the
 * counters were advanced, so readers may briefly see the following offset
 * still unset and wait for it.
 */
#include "corvex.h"

#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/slru.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "utils/memutils.h"

#include <algorithm>
#include <cstring>

namespace {

// With 8192-byte pages and 4-byte entries both logs hold 2048 entries a page: member offset 5000
// lies on page 2 at entry 904, since 5000 - 2 * 2048 = 904.
constexpr int MULTIXACT_OFFSETS_PER_PAGE = BLCKSZ / sizeof(MultiXactOffset);
constexpr int MULTIXACT_MEMBERS_PER_PAGE = BLCKSZ / sizeof(TransactionId);
// MultiXactShmemSize and MultiXactShmemInit must use the same buffer counts, or the space asked
// for and the space laid out would differ.
constexpr int NUM_MXACTOFFSET_BUFFERS = 8;
constexpr int NUM_MXACTMEMBER_BUFFERS = 16;

int MultiXactIdToOffsetPage(MultiXactId multi)
{
    return int(multi / MultiXactId(MULTIXACT_OFFSETS_PER_PAGE));
}

int MultiXactIdToOffsetEntry(MultiXactId multi)
{
    return int(multi % MultiXactId(MULTIXACT_OFFSETS_PER_PAGE));
}

int MXOffsetToMemberPage(MultiXactOffset offset)
{
    return int(offset / MultiXactOffset(MULTIXACT_MEMBERS_PER_PAGE));
}

int MXOffsetToMemberEntry(MultiXactOffset offset)
{
    return int(offset % MultiXactOffset(MULTIXACT_MEMBERS_PER_PAGE));
}

SlruCache MultiXactOffsetCtlData;
SlruCache MultiXactMemberCtlData;
SlruCache *const MultiXactOffsetCtl = &MultiXactOffsetCtlData;
SlruCache *const MultiXactMemberCtl = &MultiXactMemberCtlData;

// Each page stands for the id at its entry 1, so that page 0 is compared through id 1 and not
// through the invalid id 0.
bool MultiXactOffsetPagePrecedes(int page1, int page2)
{
    MultiXactId m1 = MultiXactId(page1) * MULTIXACT_OFFSETS_PER_PAGE + 1;
    MultiXactId m2 = MultiXactId(page2) * MULTIXACT_OFFSETS_PER_PAGE + 1;
    return MultiXactIdPrecedes(m1, m2);
}

bool MultiXactMemberPagePrecedes(int page1, int page2)
{
    MultiXactOffset o1 = MultiXactOffset(page1) * MULTIXACT_MEMBERS_PER_PAGE;
    MultiXactOffset o2 = MultiXactOffset(page2) * MULTIXACT_MEMBERS_PER_PAGE;
    return MultiXactOffsetPrecedes(o1, o2);
}

/* "Shared MultiXact State" (MultiXactCounterLock). */
struct MultiXactStateData {
    // Can stand at 0 after the wrap. Code that needs a real id from it reads 0 as
    // FirstMultiXactId, and GetNewMultiXactId stores that correction.
    MultiXactId multiCounter;      /* next multixact to assign */
    // Moves together with multiCounter under one hold of the lock, so a reader who takes both gets
    // the end of the newest set.
    MultiXactOffset memberCounter; /* next member offset to use */
    // Lets TruncateMultiXact return early when the horizon has not moved; invalid after startup,
    // so the first call is not skipped.
    MultiXactId lastCutoff;        /* oldest multixact at the last truncation */
    uint32 padding;
    /* OldestMemberMXactId then OldestVisibleMXactId, each indexed by backend id - 1. */
    MultiXactId perBackendXactIds[];
};
// The three 4-byte counters and the padding fill 16 bytes, and the two arrays start right behind
// them.
static_assert(offsetof(MultiXactStateData, perBackendXactIds) == 16);

// These pointers are set in MultiXactShmemInit. The two arrays lie back to back in one allocation,
// MaxOldestSlot() entries each.
MultiXactStateData *MultiXactState = nullptr;
/* Backend ids 1..MaxBackends, then the dummy ids of prepared transactions. */
MultiXactId *OldestMemberMXactId = nullptr;
MultiXactId *OldestVisibleMXactId = nullptr;

// Gives both the size of each array and the distance between them. With 100 backends and 10
// prepared transactions there are 110 slots, thus 220 ids after the header.
int MaxOldestSlot()
{
    return MaxBackends + max_prepared_xacts;
}

Size SharedMultiXactStateSize()
{
    return add_size(offsetof(MultiXactStateData, perBackendXactIds),
                    mul_size(sizeof(MultiXactId) * 2, Size(MaxOldestSlot())));
}

// Returns a reference, so callers both test and assign through it. The assertion limits it to real
// backends: entries of prepared transactions are reached through their dummy id instead.
MultiXactId &own_oldest_member()
{
    Assert(MyBackendId >= 1 && MyBackendId <= MaxBackends);
    return OldestMemberMXactId[MyBackendId - 1];
}

MultiXactId &own_oldest_visible()
{
    Assert(MyBackendId >= 1 && MyBackendId <= MaxBackends);
    return OldestVisibleMXactId[MyBackendId - 1];
}

/* Multixacts looked up or created in this transaction; gone with TopTransactionContext. */
struct mXactCacheEnt {
    mXactCacheEnt *next;
    MultiXactId multi;
    int nxids;
    TransactionId xids[]; /* ascending */
};

// List and context belong together: once the transaction's memory is gone both must be null, or
// the next lookup would walk freed entries.
mXactCacheEnt *MXactCache = nullptr;
MemoryContext MXactContext = nullptr;

void sort_xids(int nxids, TransactionId *xids)
{
    /* Plain unsigned order: a set's identity, not its age. */
    std::sort(xids, xids + nxids);
}

/* The cached multixact of exactly these (sorted) xids, or invalid. */
MultiXactId mXactCacheGetBySet(int nxids, const TransactionId *xids)
{
    for (mXactCacheEnt *entry = MXactCache; entry != nullptr; entry = entry->next)
        if (entry->nxids == nxids && memcmp(entry->xids, xids, sizeof(TransactionId) * size_t(nxids)) == 0)
            return entry->multi;
    return InvalidMultiXactId;
}

/* The member count of a cached multi with a copy of its xids, or -1. */
int mXactCacheGetById(MultiXactId multi, TransactionId **xids)
{
    for (mXactCacheEnt *entry = MXactCache; entry != nullptr; entry = entry->next) {
        if (entry->multi != multi)
            continue;
        // The caller gets its own array, which it may pfree without harming the cache entry. A
        // count of 0 is still a hit; only -1 means that the logs must be read.
        auto *copy = palloc_array<TransactionId>(Size(Max(entry->nxids, 1)));
        memcpy(copy, entry->xids, sizeof(TransactionId) * size_t(entry->nxids));
        *xids = copy;
        return entry->nxids;
    }
    return -1;
}

void mXactCachePut(MultiXactId multi, int nxids, const TransactionId *xids)
{
    // The context is made on first use in a transaction, as a child of TopTransactionContext;
    // AtEOXact_MultiXact only has to forget the pointer.
    if (MXactContext == nullptr) {
        Assert(TopTransactionContext != nullptr);
        MXactContext = AllocSetContextCreate(TopTransactionContext, "MultiXact Cache Context", ALLOCSET_SMALL_SIZES);
    }
    auto *entry = static_cast<mXactCacheEnt *>(
        MemoryContextAlloc(MXactContext, offsetof(mXactCacheEnt, xids) + sizeof(TransactionId) * size_t(nxids)));
    entry->multi = multi;
    entry->nxids = nxids;
    memcpy(entry->xids, xids, sizeof(TransactionId) * size_t(nxids));
    // Sorted again here because members read from the log come in stored order, while
    // mXactCacheGetBySet relies on ascending order.
    sort_xids(nxids, entry->xids);
    entry->next = MXactCache;
    MXactCache = entry;
}

// The position of the record is not needed and nothing is flushed here. The record precedes the
// create record that uses the page, so replay finds the page in place.
void WriteMZeroPageXlogRec(int page, uint8 info)
{
    XLogRecordChunk rdata{};
    rdata.data = reinterpret_cast<char *>(&page);
    rdata.len = sizeof(int);
    rdata.buffer = 0; /* no buffer */
    (void) XLogInsert(RM_MULTIXACT_ID, info, &rdata);
}

/* Caller holds the log's control lock exclusive. */
int ZeroMultiXactPage(SlruCache *cache, int page, uint8 info, bool writeXlog)
{
    int slot = SimpleLruZeroPage(cache, page);
    if (writeXlog)
        WriteMZeroPageXlogRec(page, info);
    return slot;
}

/* Caller holds MultiXactCounterLock exclusive. */
void ExtendMultiXactOffset(MultiXactId multi)
{
    /* Id 1 is where the log starts again after the counter wrapped. */
    if (MultiXactIdToOffsetEntry(multi) != 0 && multi != FirstMultiXactId)
        return;
    // Taken inside MultiXactCounterLock; keep that order. Id 2048 is entry 0 of page 1 and gets
    // here, id 2049 does not. Id 1 zeroes page 0 although it is entry 1, because id 0 is not
    // handed out.
    LWLockAcquire(MultiXactOffsetBufferLock, LWM_EXCLUSIVE);
    ZeroMultiXactPage(MultiXactOffsetCtl, MultiXactIdToOffsetPage(multi), MULTIXACT_REC_ZERO_OFFSETS, true);
    LWLockRelease(MultiXactOffsetBufferLock);
}

/* Caller holds MultiXactCounterLock exclusive: zeroes every page the slots from offset on begin. */
void ExtendMultiXactMember(MultiXactOffset offset, int slots)
{
    // Five slots from entry 2046 of a 2048-entry page: two fit, three remain, and the offset moves
    // to entry 0 of the next page, which is zeroed. A set that ends exactly at a page's end leaves
    // the following page to the next set, which then starts at entry 0.
    while (slots > 0) {
        int entry = MXOffsetToMemberEntry(offset);
        if (entry == 0) {
            LWLockAcquire(MultiXactMemberBufferLock, LWM_EXCLUSIVE);
            ZeroMultiXactPage(MultiXactMemberCtl, MXOffsetToMemberPage(offset), MULTIXACT_REC_ZERO_MEMBERS, true);
            LWLockRelease(MultiXactMemberBufferLock);
        }
        int onPage = MULTIXACT_MEMBERS_PER_PAGE - entry;
        if (onPage >= slots)
            break;
        slots -= onPage;
        offset += MultiXactOffset(onPage); /* wraps with the counter */
    }
}

/*
 * A new id with room for nxids members at *offset. Returns inside a
 * critical section, which the caller ends once the set is recorded.
 */
MultiXactId GetNewMultiXactId(int nxids, MultiXactOffset *offset)
{
    Assert(nxids > 0);
    // Held until both counters have moved, so that no one else can claim the same id or members,
    // or use an id whose page is not zeroed yet.
    LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
    if (MultiXactState->multiCounter == InvalidMultiXactId)
        MultiXactState->multiCounter = FirstMultiXactId;
    MultiXactId result = MultiXactState->multiCounter;
    ExtendMultiXactOffset(result);

    /* Offset 0 would read as "not yet stored": after the member counter wraps a set starts at 1. */
    MultiXactOffset first = MultiXactState->memberCounter;
    // When the member counter is 0, slot 0 is used up as a gap: three members take slots 1 to 3,
    // slots becomes 4 and the counter goes from 0 to 4.
    int slots = nxids;
    if (first == 0) {
        first = 1;
        slots++;
    }
    // Starts from the counter, not from first: after the wrap, first is 1, which is not the start
    // of a page, and page 0 would not be zeroed.
    ExtendMultiXactMember(MultiXactState->memberCounter, slots);

    // Zeroing pages may still fail with an ordinary error, as no id is taken yet. Once the
    // counters move, an error would leave an id without an offset, and readers of the preceding
    // set would wait for it without end.
    START_CRIT_SECTION();
    MultiXactState->multiCounter++; /* 0 after the wrap: the next call skips it */
    MultiXactState->memberCounter += MultiXactOffset(slots);
    LWLockRelease(MultiXactCounterLock);
    *offset = first;
    return result;
}

// Used by CreateMultiXactId and by replay. Storing the offset also gives the preceding set its
// end, which releases readers waiting in GetMultiXactIdMembers.
void RecordNewMultiXact(MultiXactId multi, MultiXactOffset offset, int nxids, const TransactionId *xids)
{
    LWLockAcquire(MultiXactOffsetBufferLock, LWM_EXCLUSIVE);
    int slot = SimpleLruReadPage(MultiXactOffsetCtl, MultiXactIdToOffsetPage(multi), true, multi);
    auto *offptr = reinterpret_cast<MultiXactOffset *>(MultiXactOffsetCtl->state->slotPages[slot]);
    offptr[MultiXactIdToOffsetEntry(multi)] = offset;
    MultiXactOffsetCtl->state->slotDirty[slot] = true;
    LWLockRelease(MultiXactOffsetBufferLock);

    /* Never both locks at once. */
    LWLockAcquire(MultiXactMemberBufferLock, LWM_EXCLUSIVE);
    // No page has this number, so the first member reads its page. Later members reuse the slot
    // until the offset crosses into another page, which can also happen at the wrap to offset 0.
    int prevPage = -1;
    for (int i = 0; i < nxids; i++, offset++) {
        int page = MXOffsetToMemberPage(offset);
        if (page != prevPage) {
            slot = SimpleLruReadPage(MultiXactMemberCtl, page, true, multi);
            prevPage = page;
        }
        auto *memberptr = reinterpret_cast<TransactionId *>(MultiXactMemberCtl->state->slotPages[slot]);
        memberptr[MXOffsetToMemberEntry(offset)] = xids[i];
        MultiXactMemberCtl->state->slotDirty[slot] = true;
    }
    LWLockRelease(MultiXactMemberBufferLock);
}

/* The multixact of the nxids xids (sorted in place), new unless this transaction made it already. */
MultiXactId CreateMultiXactId(int nxids, TransactionId *xids)
{
    // The sorted order makes the lookup independent of the order the caller gave. The cache also
    // holds sets this transaction only read, so one of those may be returned as well.
    sort_xids(nxids, xids);
    MultiXactId multi = mXactCacheGetBySet(nxids, xids);
    if (MultiXactIdIsValid(multi))
        return multi;

    MultiXactOffset offset;
    multi = GetNewMultiXactId(nxids, &offset);

    MultiXactCreateRecord head = {multi, offset, nxids};
    // Two chained chunks form one record: the fixed head, then the xids. multixact_redo and
    // multixact_desc look for the xids right behind the head and take their number from
    // head.nxids.
    XLogRecordChunk rdata[2] = {};
    rdata[0].data = reinterpret_cast<char *>(&head);
    rdata[0].len = uint32(SizeOfMultiXactCreate);
    rdata[0].next = &rdata[1];
    rdata[1].data = reinterpret_cast<char *>(xids);
    rdata[1].len = uint32(sizeof(TransactionId) * size_t(nxids));
    (void) XLogInsert(RM_MULTIXACT_ID, MULTIXACT_REC_CREATE, rdata);

    // Runs after the record was inserted and still inside the critical section that
    // GetNewMultiXactId opened, so id, record and pages are completed together.
    RecordNewMultiXact(multi, offset, nxids, xids);
    END_CRIT_SECTION();

    // Allocates memory, so it comes after the critical section: a failure here is then an ordinary
    // error.
    mXactCachePut(multi, nxids, xids);
    return multi;
}

/* Zeroes the entries of the page holding entry from entry to the page's end; returns with the lock released. */
void ZeroPageTail(SlruCache *cache, LWLockId lock, int page, int entry, Size entrySize, TransactionId xid)
{
    LWLockAcquire(lock, LWM_EXCLUSIVE);
    cache->state->newestPage = page;
    /* A crash may have left entries past the counter that no one will claim. */
    if (entry != 0) {
        int slot = SimpleLruReadPage(cache, page, false, xid);
        char *start = cache->state->slotPages[slot] + Size(entry) * entrySize;
        memset(start, 0, BLCKSZ - Size(entry) * entrySize);
        cache->state->slotDirty[slot] = true;
    }
    LWLockRelease(lock);
}

// Writes the page out at once and logs nothing, as bootstrap and replay need.
void ZeroAndWritePage(SlruCache *cache, LWLockId lock, int page)
{
    LWLockAcquire(lock, LWM_EXCLUSIVE);
    int slot = SimpleLruZeroPage(cache, page);
    SimpleLruWritePage(cache, slot);
    Assert(!cache->state->slotDirty[slot]);
    LWLockRelease(lock);
}

/* The members of a multixact for the length of a scope; none when it is out of reach. */
class MembersOf {
  public:
    // A result of -1 becomes a count of 0, and with the null array begin() equals end(). Loops
    // over an unreachable multixact therefore run zero times.
    explicit MembersOf(MultiXactId multi) { count_ = Max(GetMultiXactIdMembers(multi, &xids_), 0); }
    ~MembersOf()
    {
        if (xids_ != nullptr)
            pfree(xids_);
    }
    // A copy would free the same array a second time.
    MembersOf(const MembersOf &) = delete;
    MembersOf &operator=(const MembersOf &) = delete;
    const TransactionId *begin() const { return xids_; }
    const TransactionId *end() const { return xids_ + count_; }

  private:
    TransactionId *xids_ = nullptr;
    int count_ = 0;
};

} // namespace

MultiXactId MultiXactIdCreate(TransactionId xid1, TransactionId xid2)
{
    Assert(TransactionIdIsValid(xid1) && TransactionIdIsValid(xid2) && xid1 != xid2);
    /* Otherwise a checkpoint could truncate the set away before our row lock names it. */
    Assert(MultiXactIdIsValid(own_oldest_member()));
    TransactionId xids[2] = {xid1, xid2};
    return CreateMultiXactId(2, xids);
}

// Adds xid by making a new set; stored sets are not changed. If the old members can't be reached,
// the result is a set of xid alone.
MultiXactId MultiXactIdExpand(MultiXactId multi, TransactionId xid)
{
    Assert(MultiXactIdIsValid(multi) && TransactionIdIsValid(xid));
    Assert(MultiXactIdIsValid(own_oldest_member()));
    TransactionId *members;
    int nmembers = GetMultiXactIdMembers(multi, &members);
    if (nmembers < 0)
        return CreateMultiXactId(1, &xid);

    // If xid is already a member the same id is returned, even when other members have ended.
    for (int i = 0; i < nmembers; i++) {
        if (members[i] == xid) {
            pfree(members);
            return multi;
        }
    }

    /* Members that have ended need not be kept: the new set replaces the old one in the row. */
    auto *newMembers = palloc_array<TransactionId>(Size(nmembers + 1));
    // With members 100, 101 and 102, of which 101 has ended, adding 200 gives {100, 102, 200}. xid
    // itself is added without a test, so the set has at least one member.
    int j = 0;
    for (int i = 0; i < nmembers; i++)
        if (TransactionIdIsInProgress(members[i]))
            newMembers[j++] = members[i];
    newMembers[j++] = xid;
    MultiXactId result = CreateMultiXactId(j, newMembers);
    pfree(members);
    pfree(newMembers);
    return result;
}

int GetMultiXactIdMembers(MultiXactId multi, TransactionId **xids)
{
    *xids = nullptr;
    if (!MultiXactIdIsValid(multi))
        return -1;

    // A hit needs neither the horizon nor the logs, and so no lock.
    int cached = mXactCacheGetById(multi, xids);
    if (cached >= 0)
        return cached;

    // Must come before the logs are read: TruncateMultiXact honours this entry, so a set at or
    // after it stays while we look. Older ids may be truncated already and are given up below.
    MultiXactIdSetOldestVisible();
    if (MultiXactIdPrecedes(multi, own_oldest_visible()))
        return -1;

    // Both counters are read under one hold. If multi is the newest set then, nextOffset remains
    // its end even when other sets are created afterwards.
    LWLockAcquire(MultiXactCounterLock, LWM_SHARED);
    MultiXactId nextMXact = MultiXactState->multiCounter;
    MultiXactOffset nextOffset = MultiXactState->memberCounter;
    LWLockRelease(MultiXactCounterLock);
    if (!MultiXactIdPrecedes(multi, nextMXact))
        return -1;

    MultiXactOffset offset;
    uint32 length;
    for (;;) {
        // Each round reads the page again, because its slot may hold another page once the lock
        // was released for the sleep.
        LWLockAcquire(MultiXactOffsetBufferLock, LWM_EXCLUSIVE);
        int page = MultiXactIdToOffsetPage(multi);
        int slot = SimpleLruReadPage(MultiXactOffsetCtl, page, true, multi);
        offset = reinterpret_cast<MultiXactOffset *>(MultiXactOffsetCtl->state->slotPages[slot])
            [MultiXactIdToOffsetEntry(multi)];
        Assert(offset != 0);

        if (multi + 1 == nextMXact) {
            /* The newest set ends where the member counter stood when we read it. */
            length = nextOffset - offset;
            LWLockRelease(MultiXactOffsetBufferLock);
            break;
        }
        MultiXactId next = multi + 1;
        if (next == InvalidMultiXactId)
            next = FirstMultiXactId;
        // The offset of multi is already copied, so this read may replace its page in the buffers.
        int nextPage = MultiXactIdToOffsetPage(next);
        if (nextPage != page)
            slot = SimpleLruReadPage(MultiXactOffsetCtl, nextPage, true, next);
        MultiXactOffset nextMXOffset = reinterpret_cast<MultiXactOffset *>(
            MultiXactOffsetCtl->state->slotPages[slot])[MultiXactIdToOffsetEntry(next)];
        LWLockRelease(MultiXactOffsetBufferLock);
        if (nextMXOffset != 0) {
            // Unsigned subtraction carries over the wrap: a set at 4294967294 whose successor
            // starts at 1 has length 3, made up of two members and the empty slot 0.
            length = nextMXOffset - offset;
            break;
        }
        /* The next set's creator has its id but has not stored its offset yet. */
        qx_usleep(1000);
    }

    auto *members = palloc_array<TransactionId>(Size(Max(length, 1u)));
    // Counts the members kept, which can be one less than length. This is the number that is
    // cached and returned.
    int truelength = 0;
    LWLockAcquire(MultiXactMemberBufferLock, LWM_EXCLUSIVE);
    int prevPage = -1;
    int slot = -1;
    for (uint32 i = 0; i < length; i++, offset++) {
        int page = MXOffsetToMemberPage(offset);
        if (page != prevPage) {
            slot = SimpleLruReadPage(MultiXactMemberCtl, page, true, multi);
            prevPage = page;
        }
        TransactionId member =
            reinterpret_cast<TransactionId *>(MultiXactMemberCtl->state->slotPages[slot])[MXOffsetToMemberEntry(offset)];
        /* The slot left empty at offset 0 after the member counter wrapped. */
        if (!TransactionIdIsValid(member))
            continue;
        members[truelength++] = member;
    }
    LWLockRelease(MultiXactMemberBufferLock);

    // Later lookups in this transaction then skip the logs and any wait for the next set's offset.
    mXactCachePut(multi, truelength, members);
    *xids = members;
    return truelength;
}

// An empty or unreachable set gives false, as both searches run over nothing.
bool MultiXactIdIsRunning(MultiXactId multi)
{
    MembersOf members(multi);
    /* The own transaction first: cheaper than the proc array, and usually the answer. */
    return std::any_of(members.begin(), members.end(), TransactionIdIsCurrentTransactionId) ||
           std::any_of(members.begin(), members.end(), TransactionIdIsInProgress);
}

bool MultiXactIdIsCurrent(MultiXactId multi)
{
    MembersOf members(multi);
    return std::any_of(members.begin(), members.end(), TransactionIdIsCurrentTransactionId);
}

void MultiXactIdWait(MultiXactId multi)
{
    // The temporary lives until the loop ends, and its array with it. Own xids are skipped, since
    // waiting for our own transaction would not end.
    for (TransactionId member : MembersOf(multi))
        if (!TransactionIdIsCurrentTransactionId(member))
            XactLockTableWait(member);
}

bool ConditionalMultiXactIdWait(MultiXactId multi)
{
    // Stops at the first member that can't be waited for at once; the array is freed on that
    // return too. With no members the result is true.
    for (TransactionId member : MembersOf(multi))
        if (!TransactionIdIsCurrentTransactionId(member) && !ConditionalXactLockTableWait(member))
            return false;
    return true;
}

// Must run before this transaction creates or expands a multixact, which both assert. The first
// value stays until the transaction ends, so it lies at or before every id created meanwhile.
void MultiXactIdSetOldestMember()
{
    if (MultiXactIdIsValid(own_oldest_member()))
        return;
    // Exclusive, because TruncateMultiXact computes its cutoff under the shared lock: it must not
    // run between our read of the counter and the store of our entry.
    LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
    MultiXactId next = MultiXactState->multiCounter;
    if (next == InvalidMultiXactId)
        next = FirstMultiXactId;
    own_oldest_member() = next;
    LWLockRelease(MultiXactCounterLock);
}

// Takes the smallest of the next id and the valid entries in OldestMemberMXactId, prepared
// transactions included. With next id 50 and entries 30 and 45 the result is 30; with no entries
// it is 50. Set once per transaction.
void MultiXactIdSetOldestVisible()
{
    if (MultiXactIdIsValid(own_oldest_visible()))
        return;
    LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
    MultiXactId oldest = MultiXactState->multiCounter;
    if (oldest == InvalidMultiXactId)
        oldest = FirstMultiXactId;
    for (int i = 0; i < MaxOldestSlot(); i++) {
        MultiXactId member = OldestMemberMXactId[i];
        if (MultiXactIdIsValid(member) && MultiXactIdPrecedes(member, oldest))
            oldest = member;
    }
    own_oldest_visible() = oldest;
    LWLockRelease(MultiXactCounterLock);
}

void AtEOXact_MultiXact()
{
    /* Only this backend writes its own entries. */
    own_oldest_member() = InvalidMultiXactId;
    own_oldest_visible() = InvalidMultiXactId;
    /* The memory goes with TopTransactionContext. */
    MXactContext = nullptr;
    MXactCache = nullptr;
}

void AtPrepare_MultiXact()
{
    // Without an entry of its own the transaction needs no horizon after the prepare, so no record
    // is registered.
    MultiXactId oldest = own_oldest_member();
    if (MultiXactIdIsValid(oldest))
        RegisterTwoPhaseRecord(TWOPHASE_RM_MULTIXACT_ID, 0, &oldest, sizeof(oldest));
}

void PostPrepare_MultiXact(TransactionId xid)
{
    /* The prepared transaction may still lock rows with multixacts of its time. */
    MultiXactId oldest = own_oldest_member();
    if (MultiXactIdIsValid(oldest)) {
        int dummyBackendId = TwoPhaseGetDummyBackendId(xid);
        // Setting the dummy entry and clearing our own are one step to anyone holding the lock.
        // Otherwise a truncation in between could miss the horizon and remove sets that the
        // prepared transaction still needs.
        LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
        OldestMemberMXactId[dummyBackendId - 1] = oldest;
        own_oldest_member() = InvalidMultiXactId;
        LWLockRelease(MultiXactCounterLock);
    }
    /* It looks nothing up any more. */
    own_oldest_visible() = InvalidMultiXactId;
    MXactContext = nullptr;
    MXactCache = nullptr;
}

// Puts the horizon saved by AtPrepare_MultiXact back under the dummy id, so truncation respects
// the prepared transaction again.
void multixact_twophase_recover(TransactionId xid, uint16, void *recdata, uint32 len)
{
    Assert(len == sizeof(MultiXactId));
    MultiXactId oldest;
    memcpy(&oldest, recdata, Min(Size(len), sizeof(oldest)));
    OldestMemberMXactId[TwoPhaseGetDummyBackendId(xid) - 1] = oldest;
}

void multixact_twophase_postcommit(TransactionId xid, uint16, void *, uint32 len)
{
    Assert(len == sizeof(MultiXactId));
    (void) len;
    OldestMemberMXactId[TwoPhaseGetDummyBackendId(xid) - 1] = InvalidMultiXactId;
}

// Commit and abort do the same here: the prepared transaction has ended and its horizon goes.
void multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    multixact_twophase_postcommit(xid, info, recdata, len);
}

Size MultiXactShmemSize()
{
    // Must add up the same three pieces that MultiXactShmemInit creates; a new one belongs in
    // both.
    Size size = SharedMultiXactStateSize();
    size = add_size(size, SimpleLruShmemSize(NUM_MXACTOFFSET_BUFFERS, 0));
    size = add_size(size, SimpleLruShmemSize(NUM_MXACTMEMBER_BUFFERS, 0));
    return size;
}

void MultiXactShmemInit()
{
    SimpleLruInit(MultiXactOffsetCtl, "MultiXactOffset Ctl", NUM_MXACTOFFSET_BUFFERS, 0, MultiXactOffsetBufferLock,
                  "qx_multixact/offsets");
    MultiXactOffsetCtl->pageOlder = MultiXactOffsetPagePrecedes;
    SimpleLruInit(MultiXactMemberCtl, "MultiXactMember Ctl", NUM_MXACTMEMBER_BUFFERS, 0, MultiXactMemberBufferLock,
                  "qx_multixact/members");
    MultiXactMemberCtl->pageOlder = MultiXactMemberPagePrecedes;

    Size size = SharedMultiXactStateSize();
    bool found;
    MultiXactState = static_cast<MultiXactStateData *>(ShmemInitStruct("Shared MultiXact State", size, &found));
    if (!found)
        memset(MultiXactState, 0, size);
    // Set whether or not the struct was found, as a process that finds it already there needs its
    // pointers too.
    OldestMemberMXactId = MultiXactState->perBackendXactIds;
    OldestVisibleMXactId = OldestMemberMXactId + MaxOldestSlot();
}

void BootStrapMultiXact()
{
    ZeroAndWritePage(MultiXactOffsetCtl, MultiXactOffsetBufferLock, 0);
    ZeroAndWritePage(MultiXactMemberCtl, MultiXactMemberBufferLock, 0);
}

void StartupMultiXact()
{
    // The counters must have their final startup values by now, since the clearing starts exactly
    // where they point.
    MultiXactId multi = MultiXactState->multiCounter;
    MultiXactOffset offset = MultiXactState->memberCounter;
    ZeroPageTail(MultiXactOffsetCtl, MultiXactOffsetBufferLock, MultiXactIdToOffsetPage(multi),
                 MultiXactIdToOffsetEntry(multi), sizeof(MultiXactOffset), multi);
    ZeroPageTail(MultiXactMemberCtl, MultiXactMemberBufferLock, MXOffsetToMemberPage(offset),
                 MXOffsetToMemberEntry(offset), sizeof(TransactionId), multi);
    LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
    MultiXactState->lastCutoff = InvalidMultiXactId;
    LWLockRelease(MultiXactCounterLock);
}

void ShutdownMultiXact()
{
    SimpleLruFlush(MultiXactOffsetCtl, false);
    SimpleLruFlush(MultiXactMemberCtl, false);
}

void CheckPointMultiXact()
{
    SimpleLruFlush(MultiXactOffsetCtl, true);
    SimpleLruFlush(MultiXactMemberCtl, true);
    /* During recovery the horizons of the primary's backends are unknown. */
    if (!RecoveryInProgress())
        TruncateMultiXact();
}

void TruncateMultiXact()
{
    LWLockAcquire(MultiXactCounterLock, LWM_SHARED);
    MultiXactId nextMXact = MultiXactState->multiCounter;
    if (nextMXact == InvalidMultiXactId)
        nextMXact = FirstMultiXactId;
    MultiXactOffset nextOffset = MultiXactState->memberCounter;
    // The next id is the upper bound: with no valid entry in either array, all existing sets may
    // go.
    MultiXactId oldest = nextMXact;
    for (int i = 0; i < MaxOldestSlot(); i++) {
        for (MultiXactId m : {OldestMemberMXactId[i], OldestVisibleMXactId[i]})
            if (MultiXactIdIsValid(m) && MultiXactIdPrecedes(m, oldest))
                oldest = m;
    }
    MultiXactId lastCutoff = MultiXactState->lastCutoff;
    LWLockRelease(MultiXactCounterLock);

    if (oldest == lastCutoff)
        return;

    MultiXactOffset oldestOffset;
    // The next id has no offset stored yet, so its position is the member counter itself.
    if (oldest == nextMXact) {
        oldestOffset = nextOffset;
    } else {
        // Returns with MultiXactOffsetBufferLock held, which is why it is released below without
        // an acquire here. The offset must be read before the truncation.
        int slot = SimpleLruReadPage_ReadOnly(MultiXactOffsetCtl, MultiXactIdToOffsetPage(oldest), oldest);
        oldestOffset = reinterpret_cast<MultiXactOffset *>(MultiXactOffsetCtl->state->slotPages[slot])
            [MultiXactIdToOffsetEntry(oldest)];
        LWLockRelease(MultiXactOffsetBufferLock);
    }

    // Cuts by whole pages: with oldest at 5000, page 2 stays along with the older entries on it.
    SimpleLruTruncate(MultiXactOffsetCtl, MultiXactIdToOffsetPage(oldest));
    SimpleLruTruncate(MultiXactMemberCtl, MXOffsetToMemberPage(oldestOffset));

    LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
    MultiXactState->lastCutoff = oldest;
    LWLockRelease(MultiXactCounterLock);
}

// Hands out the raw counters; the id can be 0 just after the wrap.
void MultiXactGetCheckptMulti(bool, MultiXactId *nextMulti, MultiXactOffset *nextMultiOffset)
{
    LWLockAcquire(MultiXactCounterLock, LWM_SHARED);
    *nextMulti = MultiXactState->multiCounter;
    *nextMultiOffset = MultiXactState->memberCounter;
    LWLockRelease(MultiXactCounterLock);
}

// Overwrites the counters whatever they held, while MultiXactAdvanceNextMXact only moves them
// forward.
void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset)
{
    LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
    MultiXactState->multiCounter = nextMulti;
    MultiXactState->memberCounter = nextMultiOffset;
    LWLockRelease(MultiXactCounterLock);
}

// Each counter is tested on its own, so replaying a record older than the present state does not
// turn either one back.
void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset)
{
    LWLockAcquire(MultiXactCounterLock, LWM_EXCLUSIVE);
    if (MultiXactIdPrecedes(MultiXactState->multiCounter, minMulti))
        MultiXactState->multiCounter = minMulti;
    if (MultiXactOffsetPrecedes(MultiXactState->memberCounter, minMultiOffset))
        MultiXactState->memberCounter = minMultiOffset;
    LWLockRelease(MultiXactCounterLock);
}

void multixact_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    char *body = reinterpret_cast<char *>(record) + SizeOfXLogRecord;

    if (info == MULTIXACT_REC_ZERO_OFFSETS || info == MULTIXACT_REC_ZERO_MEMBERS) {
        int page;
        memcpy(&page, body, sizeof(int));
        if (info == MULTIXACT_REC_ZERO_OFFSETS)
            ZeroAndWritePage(MultiXactOffsetCtl, MultiXactOffsetBufferLock, page);
        else
            ZeroAndWritePage(MultiXactMemberCtl, MultiXactMemberBufferLock, page);
    } else if (info == MULTIXACT_REC_CREATE) {
        MultiXactCreateRecord head;
        // Copied out, as the record's body need not be aligned for the struct.
        memcpy(&head, body, SizeOfMultiXactCreate);
        auto *xids = palloc_array<TransactionId>(Size(Max(head.nxids, 1)));
        memcpy(xids, body + SizeOfMultiXactCreate, sizeof(TransactionId) * size_t(head.nxids));
        RecordNewMultiXact(head.mid, head.moff, head.nxids, xids);
        // A set 7 at offset 100 with three members moves the counters to at least 8 and 103. The
        // gap at offset 0 needs no special case: the record holds offset 1, so the sum already
        // passes it.
        MultiXactAdvanceNextMXact(head.mid + 1, head.moff + MultiXactOffset(head.nxids));

        /* The members may be xids whose own records came later than this one, or never. */
        TransactionId max_xid = TransactionIdLatest(record->xl_xid, head.nxids, xids);
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        // With the xid counter at 500 and members 498 and 503, max_xid is 503 and the counter
        // becomes 504, so that no later transaction gets the xid of a member.
        if (TransactionIdFollowsOrEquals(max_xid, ShmemVariableCache->xidCounter)) {
            TransactionIdAdvance(max_xid);
            ShmemVariableCache->xidCounter = max_xid;
        }
        LWLockRelease(XidCounterLock);
        pfree(xids);
    } else {
        elog(PANIC, "multixact_redo: unknown op code %u", unsigned(info));
    }
}

// rec points at the record's body, without the header that multixact_redo has to step over.
void multixact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    if (info == MULTIXACT_REC_ZERO_OFFSETS || info == MULTIXACT_REC_ZERO_MEMBERS) {
        int page;
        memcpy(&page, rec, sizeof(int));
        appendStringInfo(buf, info == MULTIXACT_REC_ZERO_OFFSETS ? "zero offsets page: %d" : "zero members page: %d",
                         page);
    } else if (info == MULTIXACT_REC_CREATE) {
        MultiXactCreateRecord head;
        memcpy(&head, rec, SizeOfMultiXactCreate);
        appendStringInfo(buf, "create multixact %u offset %u:", head.mid, head.moff);
        for (int i = 0; i < head.nxids; i++) {
            TransactionId xid;
            // Each xid is copied singly, so this needs neither alignment nor an allocation.
            memcpy(&xid, rec + SizeOfMultiXactCreate + sizeof(TransactionId) * size_t(i), sizeof(xid));
            appendStringInfo(buf, " %u", xid);
        }
    } else {
        appendStringInfo(buf, "UNKNOWN");
    }
}
