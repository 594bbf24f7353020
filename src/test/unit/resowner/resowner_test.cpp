// Resource owners: the per-kind arrays, forget errors, the release phases
// with their leak warnings, the owner tree and the release callbacks.
#include "corvex.h"

#include "support/buffer_relation.h"
#include "support/lock_probe.h"
#include "support/proc_harness.h"
#include "support/scratch_dir.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "test_support.h"
#include "utils/rel.h"
#include "storage/fd.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/plancache.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> warnings;
void record_warning(ErrorData *edata)
{
    if (edata->level == WARNING)
        warnings.push_back(edata->message ? edata->message : "");
}

class ResOwner : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_hook_ = emit_log_hook;
        emit_log_hook = record_warning;
        warnings.clear();
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStderr();
        emit_log_hook = saved_hook_;
        CurrentResourceOwner = nullptr;
        TopTransactionResourceOwner = nullptr;
    }
    static void release_all(ResourceOwner owner, bool commit, bool top)
    {
        ResourceOwnerRelease(owner, RELEASE_BEFORE_LOCKS, commit, top);
        ResourceOwnerRelease(owner, RELEASE_LOCKS, commit, top);
        ResourceOwnerRelease(owner, RELEASE_AFTER_LOCKS, commit, top);
    }
    // A shared pool and a relation whose new pages give real pins.
    struct PinSource {
        PinSource() { InitBufferPoolAccess(); }
        // A pin on a new page, recorded in owner.
        Buffer pin(ResourceOwner owner)
        {
            ResourceOwner saved = CurrentResourceOwner;
            CurrentResourceOwner = owner;
            Buffer b = ReadBuffer(rel.get(), P_NEW);
            CurrentResourceOwner = saved;
            return b;
        }
        struct FileAccess {
            FileAccess() { EnsureFileAccess(); }
        } files;
        ProcHarness harness;
        ScratchContext scratch;
        BufferTestRelation rel;
    };
    emit_log_hook_type saved_hook_;
};

TEST_F(ResOwner, SeventeenthPinDoublesTheArrayAndReverseReleaseKeepsEntries)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "pins");
    CurrentResourceOwner = owner;
    for (Buffer b = 1; b <= 16; b++) {
        ResourceOwnerEnlargeBuffers(owner);
        ResourceOwnerRememberBuffer(owner, b);
    }
    EXPECT_EQ(ResourceOwnerBufferCapacity(owner), 16);
    ResourceOwnerEnlargeBuffers(owner);
    EXPECT_EQ(ResourceOwnerBufferCapacity(owner), 32);
    ResourceOwnerRememberBuffer(owner, 17);
    const Buffer *array = ResourceOwnerBufferArray(owner);
    for (Buffer b = 17; b >= 1; b--) {
        ResourceOwnerForgetBuffer(owner, b);
        for (Buffer k = 1; k < b; k++)
            ASSERT_EQ(array[k - 1], k);
    }
    // Forgetting from the middle keeps the order of the rest.
    for (Buffer b : {5, 6, 7}) {
        ResourceOwnerEnlargeBuffers(owner);
        ResourceOwnerRememberBuffer(owner, b);
    }
    ResourceOwnerForgetBuffer(owner, 6);
    EXPECT_EQ(array[0], 5);
    EXPECT_EQ(array[1], 7);
    ResourceOwnerForgetBuffer(owner, 7);
    ResourceOwnerForgetBuffer(owner, 5);
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
}

// The catalog-tuple and relation records (made and dropped inline on the
// caches' hit paths) grow like the others, drop the newest record of a
// value first, and keep the order of the rest when an older one goes.
TEST_F(ResOwner, CatalogTupleAndRelationRecordsGrowAndForgetInAnyOrder)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "refs");
    CurrentResourceOwner = owner;
    std::vector<RelationData> rels(17);
    std::vector<HeapTupleData> tuples(17);
    for (size_t i = 0; i < 17; i++) {
        ResourceOwnerEnlargeRelationRefs(owner);
        ResourceOwnerRememberRelationRef(owner, &rels[i]);
        ResourceOwnerEnlargeCatCacheRefs(owner);
        ResourceOwnerRememberCatCacheRef(owner, &tuples[i]);
        const int32 room = i < 16 ? 16 : 32;
        ASSERT_EQ(owner->relrefs.capacity, room) << i;
        ASSERT_EQ(owner->catrefs.capacity, room) << i;
    }
    // A second record of the first tuple: forgetting it once drops the newer record.
    ResourceOwnerEnlargeCatCacheRefs(owner);
    ResourceOwnerRememberCatCacheRef(owner, &tuples[0]);
    ResourceOwnerForgetCatCacheRef(owner, &tuples[0]);
    ASSERT_EQ(owner->catrefs.count, 17);
    EXPECT_EQ(owner->catrefs.array[0], &tuples[0]);
    EXPECT_EQ(owner->catrefs.array[16], &tuples[16]);
    // Older records first: the later ones move down, in order.
    for (size_t i = 0; i < 17; i++) {
        ResourceOwnerForgetRelationRef(owner, &rels[i]);
        ResourceOwnerForgetCatCacheRef(owner, &tuples[i]);
        ASSERT_EQ(owner->relrefs.count, int32(16 - i));
        for (size_t k = i + 1; k < 17; k++) {
            ASSERT_EQ(owner->relrefs.array[k - i - 1], &rels[k]);
            ASSERT_EQ(owner->catrefs.array[k - i - 1], &tuples[k]);
        }
    }
    // Nothing left: a forget now is an error, not a read before the array.
    FormData_qx_class gone{};
    namestrcpy(&gone.relname, "gone");
    rels[0].rd_rel = &gone;
    auto err = catch_error([&] { ResourceOwnerForgetRelationRef(owner, &rels[0]); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "relcache reference gone is not owned by resource owner refs");
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
}

// The one-step record of a catalog tuple (the cache's hit path) fills the
// array to its exact capacity without growing, grows at one past it, keeps
// every record in order, and its records are forgotten like the two-step
// ones, newest or oldest first.
TEST_F(ResOwner, OneStepCatalogTupleRecordsGrowAtOnePastTheCapacity)
{
    for (bool newest_first : {true, false}) {
        SCOPED_TRACE(newest_first ? "newest first" : "oldest first");
        ResourceOwner owner = ResourceOwnerCreate(nullptr, "refs");
        CurrentResourceOwner = owner;
        std::vector<HeapTupleData> tuples(33);
        for (size_t i = 0; i < tuples.size(); i++) {
            ResourceOwnerEnlargeAndRememberCatCacheRef(owner, &tuples[i]);
            ASSERT_EQ(owner->catrefs.count, int32(i + 1));
            // 16 slots hold exactly 16 records; the 17th doubles them, and the 33rd again.
            const int32 room = i < 16 ? 16 : i < 32 ? 32 : 64;
            ASSERT_EQ(owner->catrefs.capacity, room) << i;
        }
        for (size_t i = 0; i < tuples.size(); i++)
            ASSERT_EQ(owner->catrefs.array[i], &tuples[i]) << i;
        // Without growing: room up to the exact capacity, then a refusal that changes nothing.
        for (int32 i = 33; i < 64; i++)
            ASSERT_TRUE(ResourceOwnerRememberCatCacheRefIfRoom(owner, &tuples[size_t(i) % 33])) << i;
        EXPECT_FALSE(ResourceOwnerRememberCatCacheRefIfRoom(owner, &tuples[0]));
        ASSERT_EQ(owner->catrefs.count, 64);
        ASSERT_EQ(owner->catrefs.capacity, 64);
        for (int32 i = 63; i >= 33; i--)
            ResourceOwnerForgetCatCacheRef(owner, &tuples[size_t(i) % 33]);
        ASSERT_EQ(owner->catrefs.count, 33);
        // Mixed with the two-step form on the same array.
        ResourceOwnerEnlargeCatCacheRefs(owner);
        ResourceOwnerRememberCatCacheRef(owner, &tuples[5]);
        ResourceOwnerForgetCatCacheRef(owner, &tuples[5]);
        ASSERT_EQ(owner->catrefs.count, 33);
        EXPECT_EQ(owner->catrefs.array[5], &tuples[5]);
        for (size_t k = 0; k < tuples.size(); k++) {
            const size_t i = newest_first ? tuples.size() - 1 - k : k;
            ResourceOwnerForgetCatCacheRef(owner, &tuples[i]);
            ASSERT_EQ(owner->catrefs.count, int32(tuples.size() - 1 - k));
        }
        EXPECT_FALSE(catch_error([&] { ResourceOwnerForgetCatCacheRef(owner, &tuples[0]); }) == std::nullopt)
            << "every record was forgotten";
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner);
    }
}

TEST_F(ResOwner, GrownArrayHoldsCapacityElements)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "pins");
    CurrentResourceOwner = owner;
    for (Buffer b = 1; b <= 100; b++) {
        ResourceOwnerEnlargeBuffers(owner);
        ResourceOwnerRememberBuffer(owner, b);
    }
    ASSERT_EQ(ResourceOwnerBufferCapacity(owner), 128);
    // The array's chunk has room for every element of its capacity, not
    // for that many bytes (a short chunk would overlap its neighbours).
    const Buffer *array = ResourceOwnerBufferArray(owner);
    EXPECT_GE(GetMemoryChunkSpace((void *) array), 128 * sizeof(Buffer));
    for (Buffer b = 1; b <= 100; b++)
        ASSERT_EQ(array[b - 1], b);
    for (Buffer b = 100; b >= 1; b--)
        ResourceOwnerForgetBuffer(owner, b);
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
}

TEST_F(ResOwner, FailedGrowthLeavesArrayAndCapacityAsTheyWere)
{
    // A capacity whose doubling is more than one allocation may hold: the
    // growth fails, and the array must still describe the memory it has
    // (a capacity raised before the allocation would let later records be
    // written past the array's end).
    ResourceArray<int64> ra{};
    ra.array = static_cast<int64 *>(MemoryContextAlloc(TopMemoryContext, 16 * sizeof(int64)));
    for (int64 i = 0; i < 16; i++)
        ra.array[i] = 100 + i;
    ra.count = 16;
    ra.capacity = int32(MaxAllocSize / sizeof(int64) / 2 + 1);
    const int32 before = ra.capacity;
    int64 *const old_array = ra.array;
    auto err = catch_error([&] { resowner_detail::grow(reinterpret_cast<void **>(&ra.array), &ra.capacity, sizeof(int64)); });
    ASSERT_TRUE(err.has_value()) << "the doubled array cannot be allocated";
    EXPECT_EQ(ra.capacity, before);
    EXPECT_EQ(ra.array, old_array);
    EXPECT_EQ(ra.count, 16);
    for (int64 i = 0; i < 16; i++)
        ASSERT_EQ(ra.array[i], 100 + i);
    // From the array's true capacity the same call doubles it.
    ra.capacity = 16;
    resowner_detail::grow(reinterpret_cast<void **>(&ra.array), &ra.capacity, sizeof(int64));
    EXPECT_EQ(ra.capacity, 32);
    EXPECT_GE(GetMemoryChunkSpace(ra.array), 32 * sizeof(int64));
    for (int64 i = 0; i < 16; i++)
        ASSERT_EQ(ra.array[i], 100 + i);
    pfree(ra.array);
}

TEST_F(ResOwner, NullOwnerBufferOperationsDoNothing)
{
    // The current owner's records are not touched, and forgetting through a
    // null owner what nobody remembered is no error.
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "current");
    CurrentResourceOwner = owner;
    auto err = catch_error([] {
        ResourceOwnerEnlargeBuffers(nullptr);
        ResourceOwnerRememberBuffer(nullptr, 3);
        ResourceOwnerForgetBuffer(nullptr, 3);
        ResourceOwnerForgetBuffer(nullptr, 4);
    });
    EXPECT_FALSE(err.has_value()) << (err ? err->message : "");
    EXPECT_EQ(ResourceOwnerBufferCapacity(owner), 0);
    EXPECT_FALSE(catch_error([&] { ResourceOwnerForgetBuffer(owner, 3); }) == std::nullopt)
        << "3 was never remembered by the current owner";
    release_all(owner, true, true);
    EXPECT_TRUE(warnings.empty());
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
}

TEST_F(ResOwner, ForgettingWhatWasNeverRememberedNamesKindAndOwner)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "Portal");
    RelationData rel{};
    FormData_qx_class row{};
    snprintf(NameStr(row.relname), NAMEDATALEN, "accounts");
    rel.rd_rel = &row;
    void *p = (void *) 0x1234;
    char pstr[32];
    snprintf(pstr, sizeof(pstr), "%p", p);
    struct Case {
        std::function<void()> forget;
        std::string message;
    };
    const Case cases[] = {
        {[&] { ResourceOwnerForgetBuffer(owner, 42); }, "buffer 42 is not owned by resource owner Portal"},
        {[&] { ResourceOwnerForgetCatCacheRef(owner, (HeapTuple) p); },
         std::string("catcache reference ") + pstr + " is not owned by resource owner Portal"},
        {[&] { ResourceOwnerForgetCatCacheListRef(owner, (CatCList *) p); },
         std::string("catcache list reference ") + pstr + " is not owned by resource owner Portal"},
        {[&] { ResourceOwnerForgetRelationRef(owner, &rel); },
         "relcache reference accounts is not owned by resource owner Portal"},
        {[&] { ResourceOwnerForgetPlanCacheRef(owner, (CachedPlan *) p); },
         std::string("plancache reference ") + pstr + " is not owned by resource owner Portal"},
        {[&] { ResourceOwnerForgetTupleDesc(owner, (tupleDesc *) p); },
         std::string("tupdesc reference ") + pstr + " is not owned by resource owner Portal"},
        {[&] { ResourceOwnerForgetSnapshot(owner, (Snapshot) p); },
         std::string("snapshot reference ") + pstr + " is not owned by resource owner Portal"},
        {[&] { ResourceOwnerForgetFile(owner, 7); }, "temporery file 7 is not owned by resource owner Portal"},
    };
    for (const Case &c : cases) {
        auto err = catch_error(c.forget);
        ASSERT_TRUE(err.has_value()) << c.message;
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, c.message);
    }
    ResourceOwnerDelete(owner);
}

TEST_F(ResOwner, CommitWarnsAndClosesLeftoversAbortClosesQuietly)
{
    // a real temporary file, created under a scratch data directory
    EnsureFileAccess();
    std::string tmpl_buf = scratch_template("resownerXXXXXX");
    char *tmpl = tmpl_buf.data();
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    ASSERT_EQ(mkdir("base", 0700), 0);
    for (bool commit : {true, false}) {
        warnings.clear();
        ResourceOwner owner = ResourceOwnerCreate(nullptr, "TopTransaction");
        RelationData rel{};
        FormData_qx_class row{};
        snprintf(NameStr(row.relname), NAMEDATALEN, "accounts");
        rel.rd_rel = &row;
        rel.rd_refcnt = 1;
        ResourceOwnerEnlargeRelationRefs(owner);
        ResourceOwnerRememberRelationRef(owner, &rel);
        TupleDesc desc = CreateTemplateTupleDesc(0, false);
        desc->tdrefcount = 0;
        CurrentResourceOwner = owner;
        IncrTupleDescRefCount(desc); // released (and freed) by the owner
        // A saved plan whose only reference is the owner's: releasing it frees its context.
        MemoryContext plan_context = AllocSetContextCreate(TopMemoryContext, "CachedPlan", ALLOCSET_DEFAULT_SIZES);
        CachedPlan *cached = (CachedPlan *) MemoryContextAllocZero(plan_context, sizeof(CachedPlan));
        cached->context = plan_context;
        cached->is_saved = true;
        cached->refcount = 1;
        ResourceOwnerEnlargePlanCacheRefs(owner);
        ResourceOwnerRememberPlanCacheRef(owner, cached);
        // A registered copy, freed when the owner unregisters it.
        MemoryContext xact = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
        TopTransactionContext = xact;
        Snapshot registered = RegisterSnapshotOnOwner(SnapshotSelf, owner);
        File file = OpenTemporaryFile(false);
        std::string path = FilePathName(file);
        CurrentResourceOwner = nullptr;

        release_all(owner, commit, true);
        EXPECT_EQ(rel.rd_refcnt, 0);
        EXPECT_EQ(CurrentResourceOwner, nullptr);
        if (commit) {
            char plan[96], snap[96];
            snprintf(plan, sizeof(plan), "plancache reference leak: plan %p not closed", (void *) cached);
            snprintf(snap, sizeof(snap), "Snapshot reference leak: Snapshot %p still referenced", (void *) registered);
            ASSERT_EQ(warnings.size(), 5u);
            EXPECT_EQ(warnings[0], "relcache reference leak: relation \"accounts\" not closed");
            EXPECT_EQ(warnings[1], plan);
            EXPECT_NE(warnings[2].find("TupleDesc reference leak: TupleDesc "), std::string::npos);
            EXPECT_NE(warnings[2].find(" (2249,-1) still referenced"), std::string::npos);
            EXPECT_EQ(warnings[3], snap);
            EXPECT_EQ(warnings[4], "temporary file leak: File " + std::to_string(file) + " still referenced");
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "closed and deleted";
        ResourceOwnerDelete(owner); // asserts that everything was released
        TopTransactionContext = nullptr;
        MemoryContextDelete(xact);
    }
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(system((std::string("rm -rf ") + tmpl).c_str()), 0);
}

std::vector<std::string> callback_log;
void log_release(ResourceReleasePhase phase, bool commit, bool top, void *arg)
{
    callback_log.push_back(std::string((const char *) arg) + ":" + std::to_string(phase) + ":" +
                           (commit ? "c" : "a") + (top ? "t" : "s") + ":" +
                           (CurrentResourceOwner ? "set" : "unset"));
}

// An owner kept for reuse: only one that holds nothing and has no child; unlinked, no lock left marked,
// an array at its first size kept, one grown past it freed.
TEST_F(ResOwner, DetachForReuseTakesOnlyAnEmptyOwnerAndTrimsGrownArrays)
{
    auto fill = [](ResourceOwner owner, Buffer n) {
        for (Buffer b = 1; b <= n; b++) {
            ResourceOwnerEnlargeBuffers(owner);
            ResourceOwnerRememberBuffer(owner, b);
        }
    };
    auto empty = [](ResourceOwner owner, Buffer n) {
        for (Buffer b = n; b >= 1; b--)
            ResourceOwnerForgetBuffer(owner, b);
    };
    ResourceOwner top = ResourceOwnerCreate(nullptr, "TopTransaction");
    ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");

    ResourceOwner portal = ResourceOwnerCreate(sub, "Portal");
    EXPECT_FALSE(ResourceOwnerDetachForReuse(sub));
    EXPECT_EQ(ResourceOwnerGetParent(sub), top);
    ResourceOwnerDelete(portal);

    fill(sub, 1);
    EXPECT_FALSE(ResourceOwnerDetachForReuse(sub));
    EXPECT_EQ(ResourceOwnerGetParent(sub), top);
    empty(sub, 1);

    // Exactly the first size: kept.
    fill(sub, 16);
    empty(sub, 16);
    sub->mayHoldLocks = true;
    ResourceOwnerMarkLocksOverflowed(sub);
    ASSERT_TRUE(ResourceOwnerDetachForReuse(sub));
    EXPECT_EQ(sub->nlocks, 0);
    EXPECT_EQ(ResourceOwnerGetParent(sub), nullptr);
    EXPECT_EQ(top->first_child, nullptr);
    EXPECT_FALSE(sub->mayHoldLocks);
    EXPECT_EQ(ResourceOwnerBufferCapacity(sub), 16);
    EXPECT_NE(ResourceOwnerBufferArray(sub), nullptr);

    // Linked in again it serves as before; one past the first size is freed at the next detach.
    ResourceOwnerNewParent(sub, top);
    EXPECT_EQ(top->first_child, sub);
    fill(sub, 17);
    empty(sub, 17);
    ASSERT_TRUE(ResourceOwnerDetachForReuse(sub));
    EXPECT_EQ(ResourceOwnerBufferCapacity(sub), 0);
    EXPECT_EQ(ResourceOwnerBufferArray(sub), nullptr);
    fill(sub, 1);
    EXPECT_EQ(ResourceOwnerBufferCapacity(sub), 16);
    empty(sub, 1);

    ResourceOwnerDelete(sub);
    ResourceOwnerDelete(top);
}

TEST_F(ResOwner, ChildrenFirstAndCallbacksOncePerOwnerAndPhase)
{
    ResourceOwner top = ResourceOwnerCreate(nullptr, "top");
    ResourceOwner child = ResourceOwnerCreate(top, "child");
    ResourceOwner grandchild = ResourceOwnerCreate(child, "grandchild");
    EXPECT_EQ(ResourceOwnerGetParent(grandchild), child);
    // Pins left in every owner: the release order shows children go first.
    PinSource pins;
    for (ResourceOwner o : {top, child, grandchild})
        pins.pin(o);
    callback_log.clear();
    static char tag[] = "cb";
    RegisterResourceReleaseCallback(log_release, tag);
    release_all(top, true, true);
    UnregisterResourceReleaseCallback(log_release, tag);
    UnregisterResourceReleaseCallback(log_release, tag); // not registered any more: nothing happens

    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("[003]"), std::string::npos); // buffer 3, the grandchild's
    EXPECT_NE(warnings[1].find("[002]"), std::string::npos);
    EXPECT_NE(warnings[2].find("[001]"), std::string::npos);
    EXPECT_EQ(callback_log.size(), 9u);
    EXPECT_EQ(callback_log[0], "cb:0:ct:set");
    EXPECT_EQ(callback_log[3], "cb:1:ct:set");
    EXPECT_EQ(callback_log[8], "cb:2:ct:set");

    ResourceOwnerDelete(top);
}

// An owner that holds nothing: its release is left out only while no callback is registered, since
// the callbacks run at every phase of every owner.
TEST_F(ResOwner, AnEmptyOwnersReleaseRunsTheCallbacksWhileAnyIsRegistered)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "SubTransaction");
    // (The locks' phase needs the lock manager, which this process has not set up.)
    auto release = [owner] {
        for (ResourceReleasePhase phase : {RELEASE_BEFORE_LOCKS, RELEASE_AFTER_LOCKS})
            ResourceOwnerRelease(owner, phase, true, false);
    };
    static char first[] = "first", second[] = "second";
    callback_log.clear();
    EXPECT_TRUE(ResourceOwnerReleaseIsEmpty(owner));
    RegisterResourceReleaseCallback(log_release, first);
    EXPECT_FALSE(ResourceOwnerReleaseIsEmpty(owner));
    release();
    EXPECT_EQ(callback_log, (std::vector<std::string>{"first:0:cs:set", "first:2:cs:set"}));
    RegisterResourceReleaseCallback(log_release, second);
    UnregisterResourceReleaseCallback(log_release, second);
    EXPECT_FALSE(ResourceOwnerReleaseIsEmpty(owner)); // one is left
    release();
    EXPECT_EQ(callback_log.size(), 4u);
    UnregisterResourceReleaseCallback(log_release, first);
    EXPECT_TRUE(ResourceOwnerReleaseIsEmpty(owner));
    release();
    EXPECT_EQ(callback_log.size(), 4u);
    ResourceOwnerDelete(owner);
}

TEST_F(ResOwner, ASubtransactionOwnerReleasesWhatItAloneHolds)
{
    // One record at a time, so that no other record of the owner gets its release done.
    ResourceOwner top = ResourceOwnerCreate(nullptr, "TopTransaction");
    MemoryContext xact = AllocSetContextCreate(TopMemoryContext, "TopTransaction", ALLOCSET_DEFAULT_SIZES);
    TopTransactionContext = xact;
    PinSource pins;
    RelationData rel{};
    FormData_qx_class row{};
    snprintf(NameStr(row.relname), NAMEDATALEN, "accounts");
    rel.rd_rel = &row;
    TupleDesc desc = CreateTemplateTupleDesc(0, false);

    struct Case {
        const char *what;
        std::function<void(ResourceOwner)> hold;
        std::function<bool(ResourceOwner)> released;
    };
    const Case cases[] = {
        {"relation reference",
         [&](ResourceOwner sub) {
             rel.rd_refcnt = 1;
             ResourceOwnerEnlargeRelationRefs(sub);
             ResourceOwnerRememberRelationRef(sub, &rel);
         },
         [&](ResourceOwner sub) { return rel.rd_refcnt == 0 && sub->relrefs.count == 0; }},
        {"tuple descriptor reference",
         [&](ResourceOwner sub) {
             desc->tdrefcount = 1; /* held elsewhere too, so the release does not free it */
             CurrentResourceOwner = sub;
             IncrTupleDescRefCount(desc);
             CurrentResourceOwner = nullptr;
         },
         [&](ResourceOwner sub) { return desc->tdrefcount == 1 && sub->tupdescs.count == 0; }},
        {"plan reference",
         [&](ResourceOwner sub) {
             MemoryContext plan_context = AllocSetContextCreate(TopMemoryContext, "CachedPlan", ALLOCSET_DEFAULT_SIZES);
             auto *cached = (CachedPlan *) MemoryContextAllocZero(plan_context, sizeof(CachedPlan));
             cached->context = plan_context;
             cached->is_saved = true;
             cached->refcount = 1;
             ResourceOwnerEnlargePlanCacheRefs(sub);
             ResourceOwnerRememberPlanCacheRef(sub, cached);
         },
         [](ResourceOwner sub) { return sub->planrefs.count == 0; }},
        {"registered snapshot",
         [](ResourceOwner sub) { (void) RegisterSnapshotOnOwner(SnapshotSelf, sub); },
         [](ResourceOwner sub) { return sub->snapshots.count == 0; }},
        {"buffer pin of a child owner",
         [&](ResourceOwner sub) { (void) pins.pin(ResourceOwnerCreate(sub, "Portal")); },
         [](ResourceOwner sub) { return sub->first_child->buffers.count == 0; }},
    };
    for (const Case &c : cases) {
        for (bool commit : {true, false}) {
            warnings.clear();
            ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
            c.hold(sub);
            release_all(sub, commit, false);
            EXPECT_TRUE(c.released(sub)) << c.what;
            EXPECT_EQ(warnings.size(), commit ? 1u : 0u) << c.what; // a leak is reported at commit only
            ResourceOwnerDelete(sub); // asserts that everything was released
        }
    }
    desc->tdrefcount = 0;
    FreeTupleDesc(desc);
    TopTransactionContext = nullptr;
    MemoryContextDelete(xact);
    ResourceOwnerDelete(top);
}

TEST_F(ResOwner, SubtransactionCommitHandsLocksToParentAbortReleasesThem)
{
    ProcHarness harness;
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        ResourceOwner top = ResourceOwnerCreate(nullptr, "TopTransaction");
        TopTransactionResourceOwner = top;
        for (bool commit : {true, false}) {
            ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
            CurrentResourceOwner = sub;
            LockTag tag = relation_tag(commit ? 1 : 2);
            LockAcquire(&tag, AccessShareLock, false, false);
            CurrentResourceOwner = top;
            release_all(sub, commit, false);
            self.report(probe_lock(tag).exists ? "held" : "free");
            ResourceOwnerDelete(sub);
        }
        // At top level only the top transaction's owner releases the locks.
        ResourceOwner portal = ResourceOwnerCreate(top, "Portal");
        ResourceOwnerRelease(portal, RELEASE_LOCKS, true, true);
        LockTag kept = relation_tag(1);
        self.report(probe_lock(kept).exists ? "held" : "free");
        ResourceOwnerDelete(portal);
        release_all(top, true, true);
        self.report(probe_lock(kept).exists ? "held" : "free");
        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(top);
    });
    ASSERT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "held"); // committed: the parent holds it
    EXPECT_EQ(child.next_report(), "free"); // aborted: released
    EXPECT_EQ(child.next_report(), "held");
    EXPECT_EQ(child.next_report(), "free");
    EXPECT_EQ(harness.wait_child(child), 0) << child.stderr_text();
}

TEST_F(ResOwner, ReparentingMovesAndDetaches)
{
    ResourceOwner a = ResourceOwnerCreate(nullptr, "a");
    ResourceOwner b = ResourceOwnerCreate(nullptr, "b");
    ResourceOwner c1 = ResourceOwnerCreate(a, "c1");
    ResourceOwner c2 = ResourceOwnerCreate(a, "c2");
    ResourceOwner c3 = ResourceOwnerCreate(a, "c3");
    ResourceOwnerNewParent(c2, b); // from the middle of a's child list
    EXPECT_EQ(ResourceOwnerGetParent(c2), b);
    ResourceOwnerNewParent(c3, nullptr); // the first child, detached
    EXPECT_EQ(ResourceOwnerGetParent(c3), nullptr);
    // Release of a reaches c1 only; a pin there shows it.
    PinSource pins;
    Buffer b1 = pins.pin(c1), b2 = pins.pin(c2);
    ResourceOwnerRelease(a, RELEASE_BEFORE_LOCKS, false, true);
    auto err = catch_error([&] { ResourceOwnerForgetBuffer(c1, b1); });
    EXPECT_TRUE(err.has_value());
    CurrentResourceOwner = c2;
    ReleaseBuffer(b2);
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(a);
    ResourceOwnerDelete(b);
    ResourceOwnerDelete(c3);
}

// An error inside a release call puts CurrentResourceOwner back before it propagates.
void failing_callback(ResourceReleasePhase, bool, bool, void *)
{
    elog(ERROR, "release failed");
}

TEST_F(ResOwner, ErrorDuringReleaseRestoresCurrentOwner)
{
    ResourceOwner outer = ResourceOwnerCreate(nullptr, "outer");
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "failing");
    CurrentResourceOwner = outer;
    RegisterResourceReleaseCallback(failing_callback, nullptr);
    auto err = catch_error([&] { ResourceOwnerRelease(owner, RELEASE_AFTER_LOCKS, false, true); });
    UnregisterResourceReleaseCallback(failing_callback, nullptr);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "release failed");
    EXPECT_EQ(CurrentResourceOwner, outer);
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(owner);
    ResourceOwnerDelete(outer);
}

TEST_F(ResOwner, TheLockListKeepsItsSizeAndOverflowsOnePast)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "owner");
    // Stand-ins: the list only stores and compares the pointers.
    std::vector<LOCALLOCK *> locks;
    for (int i = 0; i <= RESOWNER_LOCK_CACHE_SIZE; i++)
        locks.push_back(reinterpret_cast<LOCALLOCK *>(uintptr_t(0x1000 + 16 * i)));
    EXPECT_FALSE(owner->mayHoldLocks);
    for (int i = 0; i < RESOWNER_LOCK_CACHE_SIZE; i++)
        ResourceOwnerRememberLock(owner, locks[i]);
    EXPECT_TRUE(owner->mayHoldLocks);
    EXPECT_EQ(owner->nlocks, RESOWNER_LOCK_CACHE_SIZE);
    EXPECT_FALSE(ResourceOwnerLocksOverflowed(owner));

    // Forgetting one moves the newest into its place; the rest stay.
    ResourceOwnerForgetLock(owner, locks[2]);
    ASSERT_EQ(owner->nlocks, RESOWNER_LOCK_CACHE_SIZE - 1);
    EXPECT_EQ(owner->locks[2], locks[RESOWNER_LOCK_CACHE_SIZE - 1]);
    EXPECT_EQ(owner->locks[0], locks[0]);
    ResourceOwnerRememberLock(owner, locks[2]);
    EXPECT_EQ(owner->nlocks, RESOWNER_LOCK_CACHE_SIZE);
    // A slot past the count still holds what moved out of it; it is not searched.
    ResourceOwnerClearLocks(owner);
    for (int i = 0; i < 3; i++)
        ResourceOwnerRememberLock(owner, locks[i]);
    ResourceOwnerForgetLock(owner, locks[0]);
    ResourceOwnerForgetLock(owner, locks[2]);
    ASSERT_EQ(owner->nlocks, 1);
    EXPECT_EQ(owner->locks[0], locks[1]);
    for (int i = 0; i < RESOWNER_LOCK_CACHE_SIZE; i++)
        if (i != 1)
            ResourceOwnerRememberLock(owner, locks[i]);
    EXPECT_EQ(owner->nlocks, RESOWNER_LOCK_CACHE_SIZE);

    // One past the size: overflowed for good, forgetting changes nothing.
    ResourceOwnerRememberLock(owner, locks[RESOWNER_LOCK_CACHE_SIZE]);
    EXPECT_TRUE(ResourceOwnerLocksOverflowed(owner));
    ResourceOwnerForgetLock(owner, locks[0]);
    ResourceOwnerRememberLock(owner, locks[RESOWNER_LOCK_CACHE_SIZE]);
    EXPECT_TRUE(ResourceOwnerLocksOverflowed(owner));

    ResourceOwnerClearLocks(owner);
    EXPECT_EQ(owner->nlocks, 0);
    EXPECT_FALSE(ResourceOwnerLocksOverflowed(owner));
    ResourceOwnerDelete(owner);
}

} // namespace
