// The catalog caches over the catalogs of a booted template1: positive and
// negative entries, invalidation by hash value, lists, the syscache
// interface's errors and column access, hash agreement.
#include "corvex.h"

#include "access/hash.h"
#include "access/skey.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/sinval.h"
#include "support/template1_checks.h"
#include "utils/snapmgr.h"
#include "support/proc_rows.h"
#include "test_support.h"
#include "utils/catcache.h"
#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/oid.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/scope_restore.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// OIDs no row of template1 has.
constexpr Oid NewTypeOid = 70100;
constexpr Oid NewFunctionOid = 70200;

// While it lives, opening the catalog fails (a descriptor of it that says
// "composite type" stands in): a lookup that scans it is an error. Left
// allocated, since a failed open leaves a reference for the abort to drop.
void MakeCatalogUnreadable(Oid catalog)
{
    Relation real = RelationIdGetRelation(catalog);
    auto *rel = new RelationData(*real);
    auto *cls = new FormData_qx_class(*real->rd_rel);
    RelationClose(real);
    cls->relkind = 'c';
    rel->rd_rel = cls;
    rel->rd_refcnt = 0;
    RelationCacheInsertBuilt(rel);
}

class CatCacheTest : public Template1Suite<CatCacheTest> {
  protected:
    // body runs in a transaction of a template1 backend, aborted afterwards.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }

    static int16 typlen_of(HeapTuple tup)
    {
        bool isnull;
        return DatumGetInt16(SysCacheGetAttr(TYPE_BY_OID, tup, 4, &isnull));
    }
};

TEST_F(CatCacheTest, PositiveLookupsServeTheCatalogRowsByEveryKeyForm)
{
    in_backend([] {
        HeapTuple byoid = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        ASSERT_NE(byoid, nullptr);
        EXPECT_EQ(HeapTupleGetOid(byoid), INT4OID);
        EXPECT_EQ(typlen_of(byoid), 4);
        // The name key is a C string; the cache compares it with the stored name.
        HeapTuple byname =
            SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("int4"), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
        ASSERT_NE(byname, nullptr);
        EXPECT_EQ(HeapTupleGetOid(byname), INT4OID);
        // A hit returns the same cached row and counts another reference.
        HeapTuple again = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        EXPECT_EQ(again, byoid);
        ReleaseSysCache(again);
        ReleaseSysCache(byname);
        ReleaseSysCache(byoid);

        EXPECT_EQ(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("text"),
                                  ObjectIdGetDatum(QX_CATALOG_NAMESPACE)),
                  TEXTOID);
        EXPECT_TRUE(SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(TypeRelationId)));
        EXPECT_FALSE(SearchSysCacheExists2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("int4"), ObjectIdGetDatum(99)));

        HeapTuple copy = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(TEXTOID));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(HeapTupleGetOid(copy), TEXTOID);
        heap_freetuple(copy);

        // Attribute rows by relation and name; SysCacheGetAttr reads them with the cache's descriptor.
        HeapTuple att = SearchSysCacheAttName(TypeRelationId, "typlen");
        ASSERT_NE(att, nullptr);
        bool isnull;
        EXPECT_EQ(DatumGetInt16(SysCacheGetAttr(ATTRIBUTE_BY_NAME, att, 6, &isnull)), 4);
        ReleaseSysCache(att);
        EXPECT_FALSE(SearchSysCacheExistsAttName(TypeRelationId, "nosuchcolumn"));
    });
}

TEST_F(CatCacheTest, MissLeavesNegativeEntryUntilItsHashIsInvalidated)
{
    in_backend([&] {
        Datum key = ObjectIdGetDatum(NewTypeOid);
        EXPECT_EQ(SearchSysCache1(TYPE_BY_OID, key), nullptr);
        int entries = CacheHdr->ch_ntup;
        // With the catalog unreadable, a scan would fail: the second miss is answered by the negative entry.
        MakeCatalogUnreadable(TypeRelationId);
        std::optional<CaughtError> err = catch_error([&] { EXPECT_EQ(SearchSysCache1(TYPE_BY_OID, key), nullptr); });
        EXPECT_FALSE(err.has_value()) << err->message;
        EXPECT_EQ(CacheHdr->ch_ntup, entries);
        // Another key of the same cache does scan.
        err = catch_error([&] { SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid + 1)); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "\"qx_type\" is a composite type");

        // Invalidating another hash keeps the entry; invalidating its own removes it, and the next lookup scans.
        uint32 hash = GetSysCacheHashValue1(TYPE_BY_OID, key);
        CatalogCacheIdInvalidate(TYPE_BY_OID, hash + 1);
        CatalogCacheIdInvalidate(TYPE_BY_NAME_NAMESPACE, hash);
        err = catch_error([&] { SearchSysCache1(TYPE_BY_OID, key); });
        EXPECT_FALSE(err.has_value());
        CatalogCacheIdInvalidate(TYPE_BY_OID, hash);
        err = catch_error([&] { SearchSysCache1(TYPE_BY_OID, key); });
        EXPECT_TRUE(err.has_value());
        RelationCacheRemoveBuilt(TypeRelationId);
    });
}

// A cache that holds more entries than twice its buckets doubles them (its
// name index too): every entry is found again in its new chain, by key and
// by name, and an invalidation still reaches exactly its own entries.
TEST_F(CatCacheTest, ACacheGrownPastItsBucketsFindsAndInvalidatesEveryEntry)
{
    in_backend([&] {
        CatCache *byoid = SysCache[TYPE_BY_OID], *byname = SysCache[TYPE_BY_NAME_NAMESPACE];
        // Positive entries first, looked up again after the growth.
        Oid int4oid = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("int4"),
                                      ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
        ASSERT_EQ(int4oid, INT4OID);
        HeapTuple held = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        ASSERT_NE(held, nullptr);
        int oid_buckets = byoid->cc_nbuckets, name_buckets = byname->cc_nbuckets;
        const int misses = 4 * std::max(oid_buckets, name_buckets) + 3;
        auto name_of = [](int i) { return "grown_" + std::to_string(i); };
        for (int i = 0; i < misses; i++) {
            EXPECT_EQ(SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid + 1000 + Oid(i))), nullptr);
            EXPECT_FALSE(SearchSysCacheExists2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(name_of(i).c_str()),
                                               ObjectIdGetDatum(QX_CATALOG_NAMESPACE)));
        }
        EXPECT_GE(byoid->cc_nbuckets, 4 * oid_buckets);
        EXPECT_GE(byname->cc_nbuckets, 4 * name_buckets);
        EXPECT_EQ(SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID)), held) << "the same cached row";
        ReleaseSysCache(held);
        ReleaseSysCache(held);
        EXPECT_EQ(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("int4"),
                                  ObjectIdGetDatum(QX_CATALOG_NAMESPACE)),
                  INT4OID);

        // With the catalog unreadable, only what the cache holds answers without an error.
        MakeCatalogUnreadable(TypeRelationId);
        auto by_oid = [&](int i) {
            return catch_error([&] { SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid + 1000 + Oid(i))); });
        };
        auto by_name = [&](int i) {
            return catch_error([&] {
                SearchSysCacheExists2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(name_of(i).c_str()),
                                      ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
            });
        };
        for (int i = 0; i < misses; i++) {
            ASSERT_FALSE(by_oid(i).has_value()) << i;
            ASSERT_FALSE(by_name(i).has_value()) << i;
        }
        for (int i = 0; i < misses; i += 7) {
            CatalogCacheIdInvalidate(TYPE_BY_OID,
                                     GetSysCacheHashValue1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid + 1000 + Oid(i))));
            CatalogCacheIdInvalidate(TYPE_BY_NAME_NAMESPACE,
                                     GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(name_of(i).c_str()),
                                                          ObjectIdGetDatum(QX_CATALOG_NAMESPACE), 0, 0));
        }
        for (int i = 0; i < misses; i++) {
            EXPECT_EQ(by_oid(i).has_value(), i % 7 == 0) << i;
            EXPECT_EQ(by_name(i).has_value(), i % 7 == 0) << i;
        }
        RelationCacheRemoveBuilt(TypeRelationId);
    });
}

// The same seeded run of searches (hits and misses, so negative entries),
// held references, invalidations and list searches, over several doublings'
// worth of entries, with the bucket doubling and without: every answer is
// the same, and so is which keys each cache holds (read with the catalog
// unreadable, where only a cached key answers).
TEST_F(CatCacheTest, DoublingBucketsChangesNoAnswer)
{
    in_backend([&] {
        CatCache *byoid = SysCache[TYPE_BY_OID], *byname = SysCache[TYPE_BY_NAME_NAMESPACE];
        const int keys = 16 * std::max(byoid->cc_nbuckets, byname->cc_nbuckets);
        // Gathering the keys grows nothing, so that the run with the doubling starts where the other did.
        RestoreOnExit<bool> gather(catcache_grow_buckets, false);
        // Oids 16.. hold real types among gaps; the rest, and the made-up names, miss.
        std::vector<Oid> oids;
        std::vector<std::pair<std::string, Oid>> names;
        for (int i = 0; i < keys; i++) {
            Oid oid = i < 300 ? Oid(16 + i) : NewTypeOid + 2000 + Oid(i);
            oids.push_back(oid);
            if (HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(oid))) {
                bool isnull;
                names.emplace_back(NameStr(*DatumGetName(SysCacheGetAttr(TYPE_BY_OID, tup, 1, &isnull))),
                                   QX_CATALOG_NAMESPACE);
                ReleaseSysCache(tup);
            }
            names.emplace_back("nosuch_" + std::to_string(i), i % 5 == 0 ? Oid(99999) : QX_CATALOG_NAMESPACE);
        }
        const Oid relids[] = {TypeRelationId, RelationRelationId, AttributeRelationId, NewTypeOid + 9000};
        auto type_of = [](HeapTuple tup) {
            bool isnull;
            return tup == nullptr ? std::string("none")
                                  : std::string(NameStr(*DatumGetName(SysCacheGetAttr(TYPE_BY_OID, tup, 1, &isnull)))) +
                                        "/" + std::to_string(typlen_of(tup));
        };
        auto by_name = [&](size_t k) {
            return SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(names[k].first.c_str()),
                                   ObjectIdGetDatum(names[k].second));
        };
        // What the two caches hold: each key's search with qx_type unreadable errs unless it is cached.
        auto held_keys = [&] {
            MakeCatalogUnreadable(TypeRelationId);
            std::string out;
            for (Oid oid : oids)
                out += catch_error([&] {
                           if (HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(oid)))
                               ReleaseSysCache(tup);
                       })
                           ? '-'
                           : '+';
            out += '|';
            for (size_t k = 0; k < names.size(); k++)
                out += catch_error([&] {
                           if (HeapTuple tup = by_name(k))
                               ReleaseSysCache(tup);
                       })
                           ? '-'
                           : '+';
            RelationCacheRemoveBuilt(TypeRelationId);
            return out;
        };
        auto run = [&](bool grow) {
            RestoreOnExit<bool> set(catcache_grow_buckets, grow);
            ResetCatalogCaches();
            int oid_buckets = byoid->cc_nbuckets, name_buckets = byname->cc_nbuckets;
            std::mt19937 rng(20270104);
            auto pick = [&](size_t n) { return size_t(rng() % n); };
            std::vector<std::string> out;
            std::vector<HeapTuple> held;
            const int steps = 4 * keys;
            for (int step = 0; step < steps; step++) {
                switch (pick(10)) {
                case 0:
                case 1:
                case 2: {
                    Oid oid = oids[pick(oids.size())];
                    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(oid));
                    out.push_back("oid " + std::to_string(oid) + " " + type_of(tup));
                    if (tup != nullptr && held.size() < 16 && pick(4) == 0)
                        held.push_back(tup);
                    else if (tup != nullptr)
                        ReleaseSysCache(tup);
                    break;
                }
                case 3:
                case 4:
                case 5: {
                    size_t k = pick(names.size());
                    HeapTuple tup = by_name(k);
                    out.push_back("name " + names[k].first + " " + type_of(tup));
                    if (tup != nullptr)
                        ReleaseSysCache(tup);
                    break;
                }
                case 6: {
                    Oid oid = oids[pick(oids.size())];
                    CatalogCacheIdInvalidate(TYPE_BY_OID, GetSysCacheHashValue1(TYPE_BY_OID, ObjectIdGetDatum(oid)));
                    break;
                }
                case 7: {
                    size_t k = pick(names.size());
                    CatalogCacheIdInvalidate(TYPE_BY_NAME_NAMESPACE,
                                             GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE,
                                                                  CStringGetDatum(names[k].first.c_str()),
                                                                  ObjectIdGetDatum(names[k].second), 0, 0));
                    break;
                }
                case 8: {
                    Oid relid = relids[pick(std::size(relids))];
                    if (pick(8) == 0)
                        CatalogCacheIdInvalidate(ATTRIBUTE_BY_NUMBER,
                                                 GetSysCacheHashValue(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid),
                                                                      Int16GetDatum(1), 0, 0));
                    CatCList *list = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid));
                    std::string cols = "list " + std::to_string(relid) + ":";
                    for (int i = 0; i < list->n_members; i++) {
                        HeapTuple row = &list->members[i]->tuple;
                        auto *att = catalog_form<FormData_qx_attribute>(row);
                        cols += " " + std::string(NameStr(att->attname)) + "/" + std::to_string(att->attnum);
                    }
                    out.push_back(cols);
                    ReleaseSysCacheList(list);
                    break;
                }
                default:
                    if (!held.empty()) {
                        size_t i = pick(held.size());
                        out.push_back("held " + type_of(held[i]));
                        ReleaseSysCache(held[i]);
                        held.erase(held.begin() + std::ptrdiff_t(i));
                    }
                }
                if (step % (steps / 4) == steps / 4 - 1)
                    out.push_back(held_keys());
            }
            for (HeapTuple tup : held)
                ReleaseSysCache(tup);
            out.push_back(held_keys());
            if (grow) {
                EXPECT_GE(byoid->cc_nbuckets, 4 * oid_buckets) << "the run grew the caches several times";
                EXPECT_GE(byname->cc_nbuckets, 4 * name_buckets);
            } else {
                EXPECT_EQ(byoid->cc_nbuckets, oid_buckets);
                EXPECT_EQ(byname->cc_nbuckets, name_buckets);
            }
            return out;
        };
        std::vector<std::string> plain = run(false), grown = run(true);
        ASSERT_EQ(plain.size(), grown.size());
        for (size_t i = 0; i < plain.size(); i++)
            ASSERT_EQ(plain[i], grown[i]) << "answer " << i;
        ResetCatalogCaches();
    });
}

TEST_F(CatCacheTest, BootstrapMissesLeaveNoNegativeEntry)
{
    in_backend([] {
        int entries = CacheHdr->ch_ntup;
        SetProcessingMode(BootstrapProcessing);
        EXPECT_EQ(SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid)), nullptr);
        SetProcessingMode(NormalProcessing);
        EXPECT_EQ(CacheHdr->ch_ntup, entries);
        EXPECT_EQ(SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid)), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 1);
    });
}

TEST_F(CatCacheTest, InsertQueuesTheRowsHashAndTheNextCommandFindsIt)
{
    in_backend([&] {
        const char *name = "relc_fresh_type";
        Datum nameKey = CStringGetDatum(name), nsp = ObjectIdGetDatum(QX_CATALOG_NAMESPACE);
        EXPECT_EQ(SearchSysCache2(TYPE_BY_NAME_NAMESPACE, nameKey, nsp), nullptr);
        EXPECT_EQ(SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid)), nullptr);
        InsertCatalogTuple(TypeRelationId, TypeRowOf(NewTypeOid, name));

        InvalidationMessage *msgs;
        bool initFile;
        int n = xactGetCommittedInvalidationMessages(&msgs, &initFile);
        bool oidQueued = false, nameQueued = false;
        for (int i = 0; i < n; i++) {
            uint32 hash;
            memcpy(&hash, reinterpret_cast<char *>(&msgs[i]) + 8, 4);
            oidQueued |= msgs[i].id == TYPE_BY_OID && hash == GetSysCacheHashValue1(TYPE_BY_OID, NewTypeOid);
            nameQueued |= msgs[i].id == TYPE_BY_NAME_NAMESPACE &&
                          hash == GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, nameKey, nsp, 0, 0);
        }
        EXPECT_TRUE(oidQueued);
        EXPECT_TRUE(nameQueued);
        EXPECT_FALSE(initFile);

        CommandCounterIncrement();
        HeapTuple byoid = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid));
        ASSERT_NE(byoid, nullptr);
        ReleaseSysCache(byoid);
        EXPECT_EQ(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, nameKey, nsp), NewTypeOid);
    });
}

TEST_F(CatCacheTest, InvalidatedRowStaysReadableToItsHolderAndIsFreedAtRelease)
{
    in_backend([] {
        HeapTuple held = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        ASSERT_NE(held, nullptr);
        CatalogCacheIdInvalidate(TYPE_BY_OID, GetSysCacheHashValue1(TYPE_BY_OID, INT4OID));
        EXPECT_EQ(typlen_of(held), 4);
        HeapTuple fresh = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh, held) << "a dead entry is never found again";
        int entries = CacheHdr->ch_ntup;
        ReleaseSysCache(held);
        EXPECT_EQ(CacheHdr->ch_ntup, entries - 1) << "the dead entry goes with its last reference";
        ReleaseSysCache(fresh);
        EXPECT_EQ(CacheHdr->ch_ntup, entries - 1) << "a live entry stays cached";
        // A reset treats every entry alike.
        ResetCatalogCaches();
        EXPECT_EQ(CacheHdr->ch_ntup, 0);
    });
}

// By name too: a held entry invalidated is never found again by its name,
// the next search makes a fresh one, and the dead one goes at its release
// without disturbing the name lookups of the rest.
TEST_F(CatCacheTest, InvalidatedRowIsNotFoundAgainByName)
{
    in_backend([] {
        auto by_name = [](const char *name) {
            return SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(name), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
        };
        ResetCatalogCaches();
        HeapTuple held = by_name("int4");
        HeapTuple other = by_name("int8");
        ASSERT_TRUE(held != nullptr && other != nullptr);
        CatalogCacheIdInvalidate(TYPE_BY_NAME_NAMESPACE, GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("int4"),
                                                                               ObjectIdGetDatum(QX_CATALOG_NAMESPACE), 0, 0));
        EXPECT_EQ(typlen_of(held), 4);
        HeapTuple fresh = by_name("int4");
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh, held) << "a dead entry is never found again by name";
        EXPECT_EQ(by_name("int4"), fresh);
        const int entries = CacheHdr->ch_ntup;
        ReleaseSysCache(held);
        EXPECT_EQ(CacheHdr->ch_ntup, entries - 1);
        EXPECT_EQ(by_name("int8"), other);
        EXPECT_EQ(by_name("int4"), fresh);
        EXPECT_EQ(typlen_of(fresh), 4);
        for (HeapTuple t : {fresh, fresh, fresh, other, other})
            ReleaseSysCache(t);
        ResetCatalogCaches();
        EXPECT_EQ(CacheHdr->ch_ntup, 0);
    });
}

// A release forgets exactly its own reference in the resource owner, the
// newest or an older one, and a dead entry is freed at its last reference
// and not before, in either order.
TEST_F(CatCacheTest, ReleasesForgetTheirReferenceInAnyOrderAndFreeADeadEntryAtTheLast)
{
    in_backend([] {
        for (bool newest_first : {true, false}) {
            for (bool dead : {false, true}) {
                SCOPED_TRACE(std::string(newest_first ? "newest first" : "older first") + (dead ? ", dead" : ", live"));
                ResetCatalogCaches();
                const int32 owned = CurrentResourceOwner->catrefs.count;
                /* Two references to one entry, then one to another: the owner holds x, x, y. */
                HeapTuple x1 = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
                HeapTuple x2 = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
                HeapTuple y = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT8OID));
                ASSERT_TRUE(x1 != nullptr && x1 == x2 && y != nullptr);
                CatCTup *x = reinterpret_cast<CatCTup *>(reinterpret_cast<char *>(x1) - offsetof(CatCTup, tuple));
                ASSERT_EQ(CurrentResourceOwner->catrefs.count, owned + 3);
                if (dead)
                    CatalogCacheIdInvalidate(TYPE_BY_OID, GetSysCacheHashValue1(TYPE_BY_OID, INT4OID));
                const int entries = CacheHdr->ch_ntup;
                const std::vector<HeapTuple> order =
                    newest_first ? std::vector<HeapTuple>{y, x2, x1} : std::vector<HeapTuple>{x1, y, x2};
                for (size_t i = 0; i < order.size(); i++) {
                    const bool last_of_x = order[i] != y && std::count(order.begin() + i + 1, order.end(), x1) == 0;
                    ReleaseSysCache(order[i]);
                    EXPECT_EQ(CurrentResourceOwner->catrefs.count, owned + 2 - int32(i)) << "release " << i;
                    if (!(dead && last_of_x)) {
                        EXPECT_EQ(CacheHdr->ch_ntup, entries) << "release " << i;
                        if (order[i] != y) {
                            EXPECT_EQ(x->refcount, last_of_x ? 0 : 1);
                        }
                    } else {
                        EXPECT_EQ(CacheHdr->ch_ntup, entries - 1) << "the dead entry goes with its last reference";
                    }
                }
                /* The row is found again: a hit of the live entry, or a new one for the dead. */
                HeapTuple again = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
                ASSERT_NE(again, nullptr);
                EXPECT_EQ(HeapTupleGetOid(again), INT4OID);
                EXPECT_EQ(CacheHdr->ch_ntup, entries);
                ReleaseSysCache(again);
                EXPECT_EQ(CurrentResourceOwner->catrefs.count, owned);
            }
        }
    });
}

TEST_F(CatCacheTest, ListsHoldEveryMatchAndAnyInvalidationOfTheCacheKillsThem)
{
    in_backend([] {
        // qx_attribute holds a row per column and per system column (with OIDs: ctid, oid, xmin, cmin, xmax,
        // cmax, tableoid).
        const int typeRows = Natts_qx_type + 7, classRows = Natts_qx_class + 7;
        CatCList *cols = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        EXPECT_EQ(cols->n_members, typeRows);
        CatCList *other = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(RelationRelationId));
        EXPECT_EQ(other->n_members, classRows);
        EXPECT_EQ(SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId)), cols);
        ReleaseSysCacheList(cols);
        ReleaseSysCacheList(other);

        // A change to a row of neither list still kills both: membership cannot be told from a hash.
        CatCList *held = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        CatalogCacheIdInvalidate(ATTRIBUTE_BY_NUMBER, 12345);
        EXPECT_TRUE(held->dead);
        EXPECT_EQ(held->n_members, typeRows) << "a dead list still serves its holder";
        CatCList *fresh = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        EXPECT_NE(fresh, held);
        EXPECT_FALSE(fresh->dead);
        ReleaseSysCacheList(held);
        ReleaseSysCacheList(fresh);

        // The unreferenced list was removed: its members are plain entries again, the list is rebuilt.
        int entries = CacheHdr->ch_ntup;
        CatalogCacheIdInvalidate(ATTRIBUTE_BY_NUMBER, 12345);
        EXPECT_EQ(CacheHdr->ch_ntup, entries);
        CatCList *rebuilt = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        EXPECT_EQ(rebuilt->n_members, typeRows);
        EXPECT_EQ(CacheHdr->ch_ntup, entries) << "a list reuses the members' entries";
        EXPECT_TRUE(rebuilt->ordered) << "read through the index";
        // A plain search finds a list member's entry in its bucket.
        HeapTuple member = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId), Int16GetDatum(2));
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries);
        ReleaseSysCache(member);
        ReleaseSysCacheList(rebuilt);
        // Read by a heap scan, a list is not in key order.
        CatalogCacheIdInvalidate(ATTRIBUTE_BY_NUMBER, 12345);
        IgnoreSystemIndexes = true;
        CatCList *scanned = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        IgnoreSystemIndexes = false;
        EXPECT_EQ(scanned->n_members, typeRows);
        EXPECT_FALSE(scanned->ordered) << "read by a heap scan";
        ReleaseSysCacheList(scanned);

        // A member invalidated while its list is held goes with the list's last release.
        CatCList *heldAgain = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        entries = CacheHdr->ch_ntup;
        CatalogCacheIdInvalidate(ATTRIBUTE_BY_NUMBER,
                                 GetSysCacheHashValue(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId),
                                                      Int16GetDatum(1), 0, 0));
        int deadMembers = 0;
        for (int i = 0; i < heldAgain->n_members; i++) {
            bool isnull;
            int16 attnum =
                DatumGetInt16(SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, &heldAgain->members[i]->tuple, 6, &isnull));
            EXPECT_EQ(heldAgain->members[i]->dead, attnum == 1) << attnum;
            deadMembers += heldAgain->members[i]->dead ? 1 : 0;
        }
        EXPECT_EQ(deadMembers, 1);
        ReleaseSysCacheList(heldAgain);
        EXPECT_EQ(CacheHdr->ch_ntup, entries - 1);

        // A dead entry is not taken into a new list: the row gets a fresh entry.
        HeapTuple first = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId), Int16GetDatum(1));
        ASSERT_NE(first, nullptr);
        CatalogCacheIdInvalidate(ATTRIBUTE_BY_NUMBER,
                                 GetSysCacheHashValue(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId),
                                                      Int16GetDatum(1), 0, 0));
        CatCList *afterDeath = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        EXPECT_FALSE(afterDeath->dead);
        for (int i = 0; i < afterDeath->n_members; i++)
            EXPECT_NE(&afterDeath->members[i]->tuple, first);
        ReleaseSysCacheList(afterDeath);
        ReleaseSysCache(first);

        // The same values with another key count make another list.
        const int keys[4] = {1, 6, 3, 5}; /* attrelid, attnum, atttypid, attlen */
        CatCache *four = InitCatCache(98, AttributeRelationId, InvalidOid, 4, keys, 8);
        CatCList *one = SearchCatCacheList(four, 1, ObjectIdGetDatum(TypeRelationId), Int16GetDatum(1), 0, 0);
        int before = CacheHdr->ch_ntup;
        CatCList *two = SearchCatCacheList(four, 2, ObjectIdGetDatum(TypeRelationId), Int16GetDatum(1), 0, 0);
        EXPECT_NE(one, two);
        EXPECT_EQ(CacheHdr->ch_ntup, before + 1) << "a row already in another list gets an entry of its own";
        EXPECT_EQ(one->n_members, typeRows);
        EXPECT_EQ(two->n_members, 1);
        ReleaseCatCacheList(two);
        ReleaseCatCacheList(one);
    });
}

TEST_F(CatCacheTest, FunctionsAreFoundByNameArgumentVectorAndNamespace)
{
    in_backend([] {
        const Oid one[] = {INT4OID}, two[] = {INT4OID, INT4OID}, other[] = {TEXTOID};
        auto insert = [&](Oid oid, const Oid *args, int n) {
            InsertCatalogRow(ProcedureRelationId,
                             {{"proname", CatalogNameValue("relc_plus")},
                              {"pronamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                              {"pronargs", Int16GetDatum(int16(n))},
                              {"proargtypes", PointerGetDatum(buildoidvector(args, n))}},
                             oid);
        };
        insert(NewFunctionOid + 1, one, 1);
        insert(NewFunctionOid + 2, two, 2);
        CommandCounterIncrement();
        auto lookup = [](const Oid *args, int n) {
            return GetSysCacheOid(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum("relc_plus"),
                                  PointerGetDatum(buildoidvector(args, n)), ObjectIdGetDatum(QX_CATALOG_NAMESPACE), 0);
        };
        // Each twice: the second answer comes from the cache, compared through the vector's equality.
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(lookup(one, 1), NewFunctionOid + 1);
            EXPECT_EQ(lookup(two, 2), NewFunctionOid + 2);
            EXPECT_EQ(lookup(other, 1), InvalidOid);
        }
        EXPECT_EQ(GetSysCacheOid1(FUNCTION_BY_OID, ObjectIdGetDatum(NewFunctionOid + 2)), NewFunctionOid + 2);
    });
}

TEST_F(CatCacheTest, IntegerKeysMatchByValueOnAHit)
{
    in_backend([] {
        /* A cache of this test's own: attribute rows by relation and statistics target (int4, -1 in all rows). */
        const int keys[2] = {1, 4};
        CatCache *cache = InitCatCache(96, AttributeRelationId, InvalidOid, 2, keys, 8);
        HeapTuple first = SearchCatCache(cache, ObjectIdGetDatum(TypeRelationId), Int32GetDatum(-1), 0, 0);
        ASSERT_NE(first, nullptr);
        int entries = CacheHdr->ch_ntup;
        HeapTuple again = SearchCatCache(cache, ObjectIdGetDatum(TypeRelationId), Int32GetDatum(-1), 0, 0);
        EXPECT_EQ(again, first) << "the hit compares the int4 key with the cached row's";
        EXPECT_EQ(CacheHdr->ch_ntup, entries);
        ReleaseCatCache(again);
        ReleaseCatCache(first);
        EXPECT_EQ(SearchCatCache(cache, ObjectIdGetDatum(TypeRelationId), Int32GetDatum(7), 0, 0), nullptr);

        /* char keys: catalog relations by namespace and kind. */
        const int classKeys[2] = {2, 17}; /* relnamespace, relkind */
        CatCache *bykind = InitCatCache(95, RelationRelationId, InvalidOid, 2, classKeys, 8);
        HeapTuple rel = SearchCatCache(bykind, ObjectIdGetDatum(QX_CATALOG_NAMESPACE), CharGetDatum('r'), 0, 0);
        ASSERT_NE(rel, nullptr);
        EXPECT_EQ(SearchCatCache(bykind, ObjectIdGetDatum(QX_CATALOG_NAMESPACE), CharGetDatum('r'), 0, 0), rel);
        ReleaseCatCache(rel);
        ReleaseCatCache(rel);
        EXPECT_EQ(SearchCatCache(bykind, ObjectIdGetDatum(QX_CATALOG_NAMESPACE), CharGetDatum('v'), 0, 0), nullptr);

        /* Negative int2 keys: types by length and kind (variable-length base types have typlen -1). */
        const int typeKeys[2] = {4, 6}; /* typlen, typtype */
        CatCache *bylen = InitCatCache(94, TypeRelationId, InvalidOid, 2, typeKeys, 8);
        HeapTuple varlen = SearchCatCache(bylen, Int16GetDatum(-1), CharGetDatum('b'), 0, 0);
        ASSERT_NE(varlen, nullptr);
        entries = CacheHdr->ch_ntup;
        EXPECT_EQ(SearchCatCache(bylen, Int16GetDatum(-1), CharGetDatum('b'), 0, 0), varlen);
        EXPECT_EQ(CacheHdr->ch_ntup, entries) << "a negative int2 key finds its entry";
        ReleaseCatCache(varlen);
        ReleaseCatCache(varlen);
        EXPECT_EQ(SearchCatCache(bylen, Int16GetDatum(-3), CharGetDatum('b'), 0, 0), nullptr);
    });
}

// A cache of a name and a narrow integer goes by the by-name path: the
// integer compared as the scan compares it (its own width, sign-extended),
// and a one-key name cache ignores whatever the unused second key holds.
TEST_F(CatCacheTest, NameAndNarrowIntegerKeysMatchByTheIntegersValue)
{
    in_backend([] {
        const int keys[2] = {1, 4}; /* typname, typlen */
        CatCache *bylen = InitCatCache(89, TypeRelationId, InvalidOid, 2, keys, 8);
        struct Case {
            const char *name;
            Datum len;
            bool found;
        };
        const Case cases[] = {
            {"text", Int16GetDatum(-1), true},
            {"text", Datum(0xFFFF), true},  /* the same int2, its upper bits clear */
            {"text", Datum(0x1FFFF), true}, /* and bits above the int2 */
            {"text", Int16GetDatum(4), false},
            {"text", Int16GetDatum(-2), false},
            {"int4", Int16GetDatum(4), true},
            {"int4", Datum(0x10004), true},
            {"int4", Int16GetDatum(-1), false},
        };
        int entries = 0;
        for (int round = 0; round < 2; round++) { /* the first round reads the catalog, the second hits */
            if (round == 1)
                entries = CacheHdr->ch_ntup;
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.len) + (round ? " hit" : " miss"));
                HeapTuple t = SearchCatCache(bylen, CStringGetDatum(c.name), c.len, 0, 0);
                ASSERT_EQ(t != nullptr, c.found);
                if (t != nullptr) {
                    EXPECT_EQ(HeapTupleGetOid(t), strcmp(c.name, "text") == 0 ? TEXTOID : INT4OID);
                    ReleaseCatCache(t);
                }
            }
        }
        EXPECT_EQ(CacheHdr->ch_ntup, entries) << "every search of the second round, found or not, is a hit";
        const int onekey[1] = {1};
        CatCache *byname = InitCatCache(88, TypeRelationId, InvalidOid, 1, onekey, 8);
        HeapTuple int4 = SearchCatCache(byname, CStringGetDatum("int4"), 0, 0, 0);
        ASSERT_NE(int4, nullptr);
        EXPECT_EQ(SearchCatCache(byname, CStringGetDatum("int4"), Datum(12345), 0, 0), int4);
        ReleaseCatCache(int4);
        ReleaseCatCache(int4);
    });
}

TEST_F(CatCacheTest, NameKeysMatchOnlyTheSameName)
{
    in_backend([] {
        /* A cache of this test's own: types by name alone. */
        const int keys[1] = {1};
        CatCache *cache = InitCatCache(90, TypeRelationId, InvalidOid, 1, keys, 8);
        HeapTuple int4 = SearchCatCache(cache, CStringGetDatum("int4"), 0, 0, 0);
        ASSERT_NE(int4, nullptr);
        EXPECT_EQ(HeapTupleGetOid(int4), INT4OID);
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum("int4"), 0, 0, 0), int4);
        ReleaseCatCache(int4);
        ReleaseCatCache(int4);
        /* A prefix and an extension of a cached name are other names. */
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum("int"), 0, 0, 0), nullptr);
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum("int44"), 0, 0, 0), nullptr);

        /*
         * Two names of one hash value: each gets a negative entry of its own,
         * and each later search finds its own. The pair is found by trying.
         */
        std::unordered_map<uint32, std::string> seen;
        std::string first, second;
        for (int i = 0; second.empty(); i++) {
            std::string name = "collide" + std::to_string(i * 7919);
            auto [it, fresh] = seen.emplace(GetCatCacheHashValue(cache, CStringGetDatum(name.c_str()), 0, 0, 0), name);
            if (!fresh) {
                first = it->second;
                second = name;
            }
        }
        int entries = CacheHdr->ch_ntup;
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum(first.c_str()), 0, 0, 0), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 1);
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum(second.c_str()), 0, 0, 0), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 2) << first << " and " << second << " share a hash, not a name";
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum(first.c_str()), 0, 0, 0), nullptr);
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum(second.c_str()), 0, 0, 0), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 2) << "each name found its negative entry";

        /* The longest name (NAMEDATALEN - 1 bytes) finds its entry; one byte less is another name. */
        const std::string longest(NAMEDATALEN - 1, 'n');
        const std::string shorter(NAMEDATALEN - 2, 'n');
        entries = CacheHdr->ch_ntup;
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum(longest.c_str()), 0, 0, 0), nullptr);
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum(longest.c_str()), 0, 0, 0), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 1);
        EXPECT_EQ(SearchCatCache(cache, CStringGetDatum(shorter.c_str()), 0, 0, 0), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 2);

        /* Invalidating the name's hash value still removes its entry. */
        CatalogCacheIdInvalidate(90, GetCatCacheHashValue(cache, CStringGetDatum(longest.c_str()), 0, 0, 0));
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 1);
    });
}

// Types by name and namespace: every name length, the inline prefix's edge
// (12 bytes) on both sides, names that share a prefix, a wrong namespace.
TEST_F(CatCacheTest, NameAndNamespaceLookupsFindExactlyTheirRow)
{
    in_backend([] {
        struct Case {
            const char *name;
            Oid nsp;
            Oid expect; /* InvalidOid: no row */
        };
        const Oid cat = QX_CATALOG_NAMESPACE;
        const Case cases[] = {
            {"", cat, InvalidOid},
            {"i", cat, InvalidOid},
            {"int2", cat, INT2OID},
            {"int", cat, InvalidOid},
            {"int4", 99, InvalidOid},
            {"timestamptz", cat, TIMESTAMPTZOID},   /* 11 bytes */
            {"regprocedure", cat, REGPROCEDUREOID}, /* 12: the whole prefix */
            {"regprocedur", cat, InvalidOid},
            {"regprocedurf", cat, InvalidOid},
            {"regprocedures", cat, InvalidOid},     /* 13: the prefix and one byte more */
            {"_regprocedure", cat, REGPROCEDUREARRAYOID},
            {"regdictionary", cat, REGDICTIONARYOID}, /* 13 */
            {"regdictionarz", cat, InvalidOid},       /* differs after the prefix */
            {"regdictionar", cat, InvalidOid},
        };
        /* Twice: a miss, then a hit of the entry it made; both give the catalog's answer. */
        for (int round = 0; round < 2; round++) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + (round == 0 ? " (miss)" : " (hit)"));
                int entries = CacheHdr->ch_ntup;
                HeapTuple tup = SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(c.name), ObjectIdGetDatum(c.nsp));
                EXPECT_EQ(tup == nullptr ? InvalidOid : HeapTupleGetOid(tup), c.expect);
                if (tup != nullptr)
                    ReleaseSysCache(tup);
                if (round == 1) {
                    EXPECT_EQ(CacheHdr->ch_ntup, entries) << "the second search hits";
                }
            }
        }
    });
}

// A name key longer than a name (NAMEDATALEN - 1 bytes) is the name made of
// it: one entry serves it and every longer string with those first bytes.
TEST_F(CatCacheTest, NameKeysLongerThanANameStandForTheirFirstBytes)
{
    in_backend([] {
        const std::string longest(NAMEDATALEN - 1, 'q');
        const std::string full = longest + "q";  /* NAMEDATALEN bytes: no terminator within a name */
        const std::string longer = longest + "rstuvw";
        const Datum nsp = ObjectIdGetDatum(QX_CATALOG_NAMESPACE);
        const uint32 hash = GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(longest.c_str()), nsp, 0, 0);
        for (const std::string *s : {&full, &longer})
            EXPECT_EQ(GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(s->c_str()), nsp, 0, 0), hash);

        int entries = CacheHdr->ch_ntup;
        EXPECT_EQ(SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(full.c_str()), nsp), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 1);
        for (const std::string *s : {&full, &longer, &longest}) {
            EXPECT_EQ(SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(s->c_str()), nsp), nullptr);
            EXPECT_EQ(CacheHdr->ch_ntup, entries + 1) << s->size() << " bytes: the one negative entry serves";
        }
        /* One byte less is another name. */
        EXPECT_EQ(SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(longest.substr(1).c_str()), nsp), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 2);
        /* The invalidation of the name's hash removes the entry made for the long string. */
        CatalogCacheIdInvalidate(TYPE_BY_NAME_NAMESPACE, hash);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 1);

        /* A list search by such a key is the list of the name made of it. */
        const std::string proname = std::string(NAMEDATALEN + 5, 'p');
        CatCList *a = SearchSysCacheList1(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum(proname.c_str()));
        CatCList *b =
            SearchSysCacheList1(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum(proname.substr(6).c_str()));
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->n_members, 0);
        ReleaseSysCacheList(a);
        ReleaseSysCacheList(b);
    });
}

// Names of one length and one hash value: their entries are told apart by
// the inline prefix (names up to its 12 bytes, or longer ones that differ
// there) or by the stored bytes after it (longer names that share it). Both
// layouts of by-name caches: the name first, and the name after a number.
TEST_F(CatCacheTest, NamesOfOneHashAndLengthKeepEntriesOfTheirOwn)
{
    in_backend([] {
        const int byname[1] = {1};
        const int bynamespace[2] = {2, 1}; /* typnamespace, typname */
        CatCache *caches[] = {InitCatCache(90, TypeRelationId, InvalidOid, 1, byname, 8),
                              InitCatCache(91, TypeRelationId, InvalidOid, 2, bynamespace, 8)};
        /*
         * Each layout varies only the bytes at its positions, so that one
         * comparison alone can tell a colliding pair apart: either word of
         * a name of 4 to 12 bytes, the bytes of a shorter one, the inline
         * prefix or any word of the stored rest of a longer one.
         */
        const std::string fill(CATCACHE_NAMEPREFIX, 'w');
        struct Layout {
            std::string pattern;
            std::vector<size_t> positions;
        };
        const Layout layouts[] = {
            {"sxxxxxxx", {1, 2, 3, 4, 5, 6, 7}},
            {"abcdefghxxxx", {8, 9, 10, 11}},
            {"xxxxefghijkl", {0, 1, 2, 3}},
            {"abcdxxx", {4, 5, 6}},
            {"xxxdefg", {0, 1, 2}},
            {"xxx", {0, 1, 2}},
            {fill + "xxxxxxx", {12, 13, 14, 15, 16, 17, 18}},
            {"xxxxxxx" + fill, {0, 1, 2, 3, 4, 5, 6}},
            /* Names of 40 and 63 bytes: the stored rest's first, middle and last words. */
            {fill + "xxxxxxx" + std::string(21, 'r'), {12, 13, 14, 15, 16, 17, 18}},
            {fill + std::string(8, 'r') + "xxxxxxx" + std::string(13, 'r'), {20, 21, 22, 23, 24, 25, 26}},
            {fill + std::string(16, 'r') + "xxxx" + std::string(8, 'r'), {28, 29, 30, 31}},
            {std::string(NAMEDATALEN - 4, 'r') + "xxx", {60, 61, 62}},
        };
        auto make_name = [](const Layout &layout, int i) {
            std::string name = layout.pattern;
            for (size_t pos : layout.positions) {
                name[pos] = char('!' + i % 94);
                i /= 94;
            }
            return name;
        };
        for (CatCache *cache : caches) {
            const Datum nsp = ObjectIdGetDatum(QX_CATALOG_NAMESPACE);
            auto search = [&](const std::string &name) {
                Datum key = CStringGetDatum(name.c_str());
                return cache->cc_nkeys == 1 ? SearchCatCache(cache, key, 0, 0, 0) : SearchCatCache(cache, nsp, key, 0, 0);
            };
            auto hash = [&](const std::string &name) {
                Datum key = CStringGetDatum(name.c_str());
                return cache->cc_nkeys == 1 ? GetCatCacheHashValue(cache, key, 0, 0, 0)
                                            : GetCatCacheHashValue(cache, nsp, key, 0, 0);
            };
            for (const Layout &layout : layouts) {
                std::unordered_map<uint32, std::string> seen;
                std::string first, second;
                for (int i = 0; second.empty(); i++) {
                    ASSERT_LT(i, 4000000) << layout.pattern << ": no two names of one hash";
                    std::string name = make_name(layout, i);
                    auto [it, fresh] = seen.emplace(hash(name), name);
                    if (!fresh) {
                        first = it->second;
                        second = name;
                    }
                }
                SCOPED_TRACE(first + " and " + second + " in a cache of " + std::to_string(cache->cc_nkeys) + " keys");
                int entries = CacheHdr->ch_ntup;
                EXPECT_EQ(search(first), nullptr);
                EXPECT_EQ(search(second), nullptr);
                EXPECT_EQ(CacheHdr->ch_ntup, entries + 2) << "they share a hash, not a name";
                EXPECT_EQ(search(first), nullptr);
                EXPECT_EQ(search(second), nullptr);
                EXPECT_EQ(CacheHdr->ch_ntup, entries + 2);
            }
        }
        /* The second layout finds rows too. */
        HeapTuple tup = SearchCatCache(caches[1], ObjectIdGetDatum(QX_CATALOG_NAMESPACE), CStringGetDatum("regdictionary"), 0, 0);
        ASSERT_NE(tup, nullptr);
        EXPECT_EQ(HeapTupleGetOid(tup), REGDICTIONARYOID);
        ReleaseCatCache(tup);
    });
}

// Two name keys (collations by name and collate name): the general by-name
// path, each name compared in full, the empty name among them.
// Names of one length whose first and last eight bytes agree: a by-name
// hit goes by those bytes first, so many such names share a chain there.
// Each keeps its own entry through a neighbour's invalidation, and a dead
// entry held by a reference is passed over until its release frees it.
TEST_F(CatCacheTest, NamesAlikeAtBothEndsKeepTheirOwnEntries)
{
    in_backend([] {
        const Datum nsp = ObjectIdGetDatum(QX_CATALOG_NAMESPACE);
        std::vector<std::string> names;
        for (int i = 0; i < 48; i++) {
            std::string name = "headhead" + std::string(24, 'm') + "tailtail";
            name[8 + i % 24] = char('a' + i / 24);
            names.push_back(name);
        }
        auto search = [&](const std::string &name) {
            return SearchSysCache2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(name.c_str()), nsp);
        };
        const int entries = CacheHdr->ch_ntup;
        for (const std::string &name : names)
            EXPECT_EQ(search(name), nullptr);
        ASSERT_EQ(CacheHdr->ch_ntup, entries + 48) << "a negative entry per name";
        for (const std::string &name : names)
            EXPECT_EQ(search(name), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 48) << "each name hits its own entry";

        /* One name's invalidation removes its entry alone. */
        CatalogCacheIdInvalidate(TYPE_BY_NAME_NAMESPACE,
                                 GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(names[10].c_str()), nsp, 0, 0));
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 47);
        for (size_t i = 0; i < names.size(); i++) {
            if (i != 10) {
                EXPECT_EQ(search(names[i]), nullptr);
            }
        }
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 47) << "the others still hit";
        EXPECT_EQ(search(names[10]), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, entries + 48) << "the invalidated name is looked up again";

        /* A row's entry invalidated while held is passed over; its release frees it. */
        HeapTuple held = search("int4");
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(HeapTupleGetOid(held), INT4OID);
        CatalogCacheIdInvalidate(TYPE_BY_NAME_NAMESPACE,
                                 GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("int4"), nsp, 0, 0));
        HeapTuple fresh = search("int4");
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh, held) << "a dead entry is never found again";
        EXPECT_EQ(HeapTupleGetOid(fresh), INT4OID);
        const int with_dead = CacheHdr->ch_ntup;
        ReleaseSysCache(held);
        EXPECT_EQ(CacheHdr->ch_ntup, with_dead - 1);
        HeapTuple again = search("int4");
        EXPECT_EQ(again, fresh);
        EXPECT_EQ(CacheHdr->ch_ntup, with_dead - 1);
        ReleaseSysCache(again);
        ReleaseSysCache(fresh);
        for (const std::string &name : names)
            EXPECT_EQ(search(name), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, with_dead - 1);

        /* A reset empties the chains with the buckets. */
        ResetCatalogCaches();
        EXPECT_EQ(CacheHdr->ch_ntup, 0);
        for (const std::string &name : names)
            EXPECT_EQ(search(name), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, 48);
        HeapTuple int2 = search("int2");
        ASSERT_NE(int2, nullptr);
        EXPECT_EQ(HeapTupleGetOid(int2), INT2OID);
        ReleaseSysCache(int2);
    });
}

TEST_F(CatCacheTest, ACacheOfTwoNameKeysFindsItsRows)
{
    in_backend([] {
        TupleDesc desc = RelationGetDescr(CatalogRelation(CollationRelationId));
        int keys[2] = {0, 0};
        for (int i = 0; i < desc->natts; i++) {
            if (std::string_view(NameStr(desc->attrs[i]->attname)) == "collname")
                keys[0] = i + 1;
            if (std::string_view(NameStr(desc->attrs[i]->attname)) == "collcollate")
                keys[1] = i + 1;
        }
        ASSERT_EQ(desc->attrs[keys[1] - 1]->atttypid, NAMEOID);
        CatCache *cache = InitCatCache(92, CollationRelationId, InvalidOid, 2, keys, 8);
        struct Case {
            const char *name, *collate;
            Oid expect;
        } cases[] = {
            {"C", "C", C_COLLATION_OID},
            {"C", "POSIX", InvalidOid},
            {"POSIX", "POSIX", POSIX_COLLATION_OID},
            {"default", "", DEFAULT_COLLATION_OID},
            {"default", "C", InvalidOid},
        };
        for (int round = 0; round < 2; round++) {
            int entries = CacheHdr->ch_ntup;
            for (const Case &c : cases) {
                HeapTuple tup = SearchCatCache(cache, CStringGetDatum(c.name), CStringGetDatum(c.collate), 0, 0);
                EXPECT_EQ(tup == nullptr ? InvalidOid : HeapTupleGetOid(tup), c.expect) << c.name << ", " << c.collate;
                if (tup != nullptr)
                    ReleaseCatCache(tup);
            }
            if (round == 1) {
                EXPECT_EQ(CacheHdr->ch_ntup, entries) << "every search hits its entry";
            }
        }
    });
}

TEST_F(CatCacheTest, PhaseTwoTouchesTheIndexOnlyWhenAsked)
{
    in_backend([] {
        const int key[1] = {ObjectIdAttributeNumber};
        CatCache *cache = InitCatCache(97, TypeRelationId, 2703, 1, key, 8);
        EXPECT_EQ(cache->cc_tupdesc, nullptr);
        EXPECT_STREQ(cache->cc_relname, "(not known yet)");
        InitCatCachePhase2(cache, false);
        EXPECT_NE(cache->cc_tupdesc, nullptr);
        EXPECT_STREQ(cache->cc_relname, "qx_type");
        // Touching the index opens it: template1's index is there, an index that does not exist fails.
        std::optional<CaughtError> err = catch_error([&] { InitCatCachePhase2(cache, true); });
        EXPECT_FALSE(err.has_value()) << err->message;
        CatCache *missing = InitCatCache(94, TypeRelationId, NewTypeOid, 1, key, 8);
        InitCatCachePhase2(missing, false);
        EXPECT_NE(missing->cc_tupdesc, nullptr);
        err = catch_error([&] { InitCatCachePhase2(missing, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "could not open relation with OID " + std::to_string(NewTypeOid));
    });
}

TEST_F(CatCacheTest, KeysAreUserColumnsOrTheOidColumnOnly)
{
    // Column 0 and the other system columns are no keys: the backend's first use of such a cache is FATAL.
    for (int attnum : {0, -1 /* ctid */, -7 /* tableoid */}) {
        std::vector<std::string> lines = db_->run([attnum] {
            const int key[1] = {attnum};
            CatCache *cache = InitCatCache(93, TypeRelationId, InvalidOid, 1, key, 8);
            InitCatCachePhase2(cache, false);
            return std::vector<std::string>{"initialised"};
        });
        ASSERT_EQ(lines.size(), 1u) << attnum;
        EXPECT_TRUE(lines[0].starts_with("backend failed (status 1)")) << attnum << ": " << lines[0];
        EXPECT_NE(lines[0].find("FATAL:  only sys attr supported in caches is OID"), std::string::npos)
            << attnum << ": " << lines[0];
    }
    // The oid column and the first user column are.
    in_backend([] {
        for (int attnum : {int(ObjectIdAttributeNumber), 1}) {
            const int key[1] = {attnum};
            CatCache *cache = InitCatCache(92, TypeRelationId, InvalidOid, 1, key, 8);
            InitCatCachePhase2(cache, false);
            EXPECT_EQ(cache->cc_isname[0], attnum == 1) << attnum; /* typname */
        }
    });
}

TEST_F(CatCacheTest, IndexScansWaitForTheCriticalDescriptorsOfRoleAndIndexLookups)
{
    in_backend([] {
        const int key[1] = {1};
        struct Case {
            int id;
            bool before, afterShared, afterAll;
        };
        const Case cases[] = {
            {ACCESS_METHOD_BY_NAME, false, false, false}, {ACCESS_METHOD_BY_OID, false, false, false},
            {AUTH_MEMBER_BY_MEMBER_ROLE, false, true, true}, {AUTH_MEMBER_BY_ROLE_MEMBER, true, true, true},
            {ROLE_BY_NAME, false, true, true}, {ROLE_BY_OID, false, true, true},
            {INDEX_BY_INDEX_OID, false, false, true}, {LANGUAGE_BY_NAME, true, true, true},
            {TYPE_BY_OID, true, true, true},
        };
        for (const Case &c : cases) {
            CatCache *cache = InitCatCache(c.id, TypeRelationId, InvalidOid, 1, key, 8);
            criticalSharedRelcachesBuilt = criticalRelcachesBuilt = false;
            EXPECT_EQ(IndexScanOK(cache, nullptr), c.before) << c.id;
            criticalSharedRelcachesBuilt = true;
            EXPECT_EQ(IndexScanOK(cache, nullptr), c.afterShared) << c.id;
            criticalRelcachesBuilt = true;
            EXPECT_EQ(IndexScanOK(cache, nullptr), c.afterAll) << c.id;
        }
        // As the backend's start-up left them.
        criticalSharedRelcachesBuilt = criticalRelcachesBuilt = true;
    });
}

// Each cache id names the row of the generated table it is the number of.
TEST(SysCacheIds, NamesAreTheRowsOfTheCacheTable)
{
#define CACHE_ID(id) {id, #id}
    const std::pair<int, const char *> ids[] = {
        CACHE_ID(AGGREGATE_BY_FUNCTION), CACHE_ID(ACCESS_METHOD_BY_NAME), CACHE_ID(ACCESS_METHOD_BY_OID),
        CACHE_ID(AMOP_BY_OPERATOR), CACHE_ID(AMOP_BY_STRATEGY), CACHE_ID(AMPROC_BY_NUMBER),
        CACHE_ID(ATTRIBUTE_BY_NAME), CACHE_ID(ATTRIBUTE_BY_NUMBER), CACHE_ID(AUTH_MEMBER_BY_MEMBER_ROLE),
        CACHE_ID(AUTH_MEMBER_BY_ROLE_MEMBER), CACHE_ID(ROLE_BY_NAME), CACHE_ID(ROLE_BY_OID),
        CACHE_ID(CAST_BY_SOURCE_TARGET), CACHE_ID(OPCLASS_BY_METHOD_NAME_NAMESPACE), CACHE_ID(OPCLASS_BY_OID),
        CACHE_ID(COLLATION_BY_NAME_ENCODING_NAMESPACE), CACHE_ID(COLLATION_BY_OID),
        CACHE_ID(CONVERSION_BY_NAMESPACE_ENCODINGS), CACHE_ID(CONVERSION_BY_NAME_NAMESPACE),
        CACHE_ID(CONSTRAINT_BY_OID), CACHE_ID(CONVERSION_BY_OID), CACHE_ID(DATABASE_BY_OID),
        CACHE_ID(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND), CACHE_ID(ENUM_BY_OID), CACHE_ID(ENUM_BY_TYPE_LABEL),
        CACHE_ID(FDW_BY_NAME), CACHE_ID(FDW_BY_OID), CACHE_ID(FOREIGN_SERVER_BY_NAME),
        CACHE_ID(FOREIGN_SERVER_BY_OID), CACHE_ID(FOREIGN_TABLE_BY_RELATION), CACHE_ID(INDEX_BY_INDEX_OID),
        CACHE_ID(LANGUAGE_BY_NAME), CACHE_ID(LANGUAGE_BY_OID), CACHE_ID(NAMESPACE_BY_NAME),
        CACHE_ID(NAMESPACE_BY_OID), CACHE_ID(OPERATOR_BY_NAME_TYPES_NAMESPACE), CACHE_ID(OPERATOR_BY_OID),
        CACHE_ID(OPFAMILY_BY_METHOD_NAME_NAMESPACE), CACHE_ID(OPFAMILY_BY_OID),
        CACHE_ID(FUNCTION_BY_NAME_ARGS_NAMESPACE), CACHE_ID(FUNCTION_BY_OID), CACHE_ID(RANGE_BY_TYPE),
        CACHE_ID(RELATION_BY_NAME_NAMESPACE), CACHE_ID(RELATION_BY_OID), CACHE_ID(RULE_BY_RELATION_NAME),
        CACHE_ID(STATISTIC_BY_RELATION_COLUMN_INHERIT), CACHE_ID(TABLESPACE_BY_OID),
        CACHE_ID(TSCONFIGMAP_BY_CONFIG_TOKEN_SEQ), CACHE_ID(TSCONFIG_BY_NAME_NAMESPACE), CACHE_ID(TSCONFIG_BY_OID),
        CACHE_ID(TSDICT_BY_NAME_NAMESPACE), CACHE_ID(TSDICT_BY_OID), CACHE_ID(TSPARSER_BY_NAME_NAMESPACE),
        CACHE_ID(TSPARSER_BY_OID), CACHE_ID(TSTEMPLATE_BY_NAME_NAMESPACE), CACHE_ID(TSTEMPLATE_BY_OID),
        CACHE_ID(TYPE_BY_NAME_NAMESPACE), CACHE_ID(TYPE_BY_OID), CACHE_ID(USER_MAPPING_BY_OID),
        CACHE_ID(USER_MAPPING_BY_USER_SERVER),
    };
#undef CACHE_ID
    ASSERT_EQ(std::size(ids), size_t(SysCacheSize));
    for (const auto &[id, name] : ids)
        EXPECT_STREQ(cacheinfo[id].name, name);
}

TEST_F(CatCacheTest, InvalidCacheIdsAreRefusedEverywhere)
{
    in_backend([] {
        const std::function<void(int)> calls[] = {
            [](int id) { SearchSysCache1(id, 0); },
            [](int id) { GetSysCacheHashValue1(id, 0); },
            [](int id) { SearchSysCacheList1(id, 0); },
            [](int id) {
                bool isnull;
                SysCacheGetAttr(id, nullptr, 1, &isnull);
            },
        };
        for (int id : {-1, 60}) {
            for (const auto &call : calls) {
                std::optional<CaughtError> err = catch_error([&] { call(id); });
                ASSERT_TRUE(err.has_value()) << id;
                EXPECT_EQ(err->message, "invalid cache ID: " + std::to_string(id));
                EXPECT_EQ(err->sqlstate_text(), "XX000");
            }
        }
        // Both ends of the valid range are caches.
        for (int id : {0, SysCacheSize - 1}) {
            std::optional<CaughtError> err = catch_error([&] { GetSysCacheHashValue1(id, 0); });
            EXPECT_FALSE(err.has_value()) << id << ": " << err->message;
        }
    });
}

TEST_F(CatCacheTest, HashValuesAreTheKeyTypesHashesCombined)
{
    in_backend([] {
        for (Oid oid : {Oid(InvalidOid), Oid(INT4OID)}) {
            uint32 h1 = DatumGetUInt32(DirectFunctionCall1(hashoid, ObjectIdGetDatum(oid)));
            EXPECT_EQ(GetSysCacheHashValue1(TYPE_BY_OID, oid), h1) << oid;
        }
        NameData n;
        namestrcpy(&n, "int4");
        uint32 hname = DatumGetUInt32(DirectFunctionCall1(hashname, NameGetDatum(&n)));
        uint32 hnsp = DatumGetUInt32(DirectFunctionCall1(hashoid, ObjectIdGetDatum(11)));
        EXPECT_EQ(GetSysCacheHashValue(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("int4"), 11, 0, 0),
                  hname ^ std::rotl(hnsp, 8));
        // Four keys (a cache of this test's own over qx_attribute): each later key rotated eight bits further.
        const int keys[4] = {1, 6, 3, 5}; /* attrelid, attnum, atttypid, attlen */
        CatCache *four = InitCatCache(99, AttributeRelationId, InvalidOid, 4, keys, 8);
        auto hoid = [](Oid v) { return DatumGetUInt32(DirectFunctionCall1(hashoid, ObjectIdGetDatum(v))); };
        auto hint2 = [](int16 v) { return DatumGetUInt32(DirectFunctionCall1(hashint2, Int16GetDatum(v))); };
        EXPECT_EQ(GetCatCacheHashValue(four, ObjectIdGetDatum(1247), Int16GetDatum(-7), ObjectIdGetDatum(23),
                                       Int16GetDatum(4)),
                  hoid(1247) ^ std::rotl(hint2(-7), 8) ^ std::rotl(hoid(23), 16) ^ std::rotl(hint2(4), 24));
    });
}

// The cache hashes keys itself, without the function manager; other
// backends hash the same rows for their invalidation messages, so every key
// type must hash exactly as its hash function does when called through the
// function manager, at the extremes of each type too.
TEST_F(CatCacheTest, EveryKeyTypeHashesAsItsHashFunctionThroughTheFunctionManager)
{
    in_backend([] {
        struct Case {
            Oid catalog;
            const char *column;
            Oid type;
            const char *hashfn;
            std::vector<Datum> keys;
        };
        const std::string longest(NAMEDATALEN - 1, 'x');
        const int16 shorts[] = {-32768, -1, 0, 7, 32767};
        const Oid oids[] = {0, 23, 4294967295u};
        const std::vector<Case> cases = {
            {TypeRelationId, "typbyval", BOOLOID, "hashchar", {BoolGetDatum(false), BoolGetDatum(true)}},
            {TypeRelationId, "typtype", CHAROID, "hashchar",
             {CharGetDatum(0), CharGetDatum('b'), CharGetDatum(127), CharGetDatum(char(-128)), CharGetDatum(char(-1))}},
            {TypeRelationId, "typname", NAMEOID, "hashname",
             {CStringGetDatum(""), CStringGetDatum("int4"), CStringGetDatum(longest.c_str())}},
            {TypeRelationId, "typlen", INT2OID, "hashint2",
             {Int16GetDatum(-32768), Int16GetDatum(-1), Int16GetDatum(0), Int16GetDatum(32767)}},
            {TypeRelationId, "typtypmod", INT4OID, "hashint4",
             {Int32GetDatum(INT_MIN), Int32GetDatum(-1), Int32GetDatum(0), Int32GetDatum(INT_MAX)}},
            {TypeRelationId, "typnamespace", OIDOID, "hashoid",
             {ObjectIdGetDatum(0), ObjectIdGetDatum(11), ObjectIdGetDatum(4294967295u)}},
            {TypeRelationId, "typinput", REGPROCOID, "hashoid", {ObjectIdGetDatum(42), ObjectIdGetDatum(4294967295u)}},
            {TypeRelationId, "typdefault", TEXTOID, "hashtext",
             {PointerGetDatum(cstring_to_text("")), PointerGetDatum(cstring_to_text("a default"))}},
            {IndexRelationId, "indkey", INT2VECTOROID, "hashint2vector",
             {PointerGetDatum(buildint2vector(shorts, 0)), PointerGetDatum(buildint2vector(shorts, 5))}},
            {IndexRelationId, "indclass", OIDVECTOROID, "hashoidvector",
             {PointerGetDatum(buildoidvector(oids, 0)), PointerGetDatum(buildoidvector(oids, 3))}},
        };
        int id = 70;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.column);
            TupleDesc desc = RelationGetDescr(CatalogRelation(c.catalog));
            int attnum = 0;
            for (int i = 0; i < desc->natts; i++)
                if (std::string_view(NameStr(desc->attrs[i]->attname)) == c.column)
                    attnum = i + 1;
            ASSERT_GT(attnum, 0);
            ASSERT_EQ(desc->attrs[attnum - 1]->atttypid, c.type);
            CatCache *cache = InitCatCache(id++, c.catalog, InvalidOid, 1, &attnum, 8);
            Oid hashfn = fmgr_internal_function(c.hashfn);
            ASSERT_NE(hashfn, InvalidOid);
            for (Datum key : c.keys) {
                /* A name key is a C string to the cache; the hash function takes a name value. */
                Datum arg = key;
                if (c.type == NAMEOID)
                    arg = CatalogNameValue(DatumGetCString(key));
                EXPECT_EQ(GetCatCacheHashValue(cache, key, 0, 0, 0), DatumGetUInt32(OidFunctionCall1(hashfn, arg)));
            }
        }
    });
}

// A search enters its entry under the hash value that invalidation messages
// carry (GetCatCacheHashValue, the generic computation), and a later search
// of the same keys hits it: for every key type of the integer hit path at
// its extremes (positive and negative entries), for two integer keys, and
// for the name and text keys of the other path. Eight buckets put several
// entries in each bucket.
TEST_F(CatCacheTest, SearchesEnterTheirKeysUnderTheHashInvalidationsCarry)
{
    in_backend([] {
        struct Case {
            std::vector<const char *> columns;
            std::vector<std::vector<Datum>> keys;
        };
        const std::string longest(NAMEDATALEN - 1, 'x');
        const std::vector<Case> cases = {
            {{"typbyval"}, {{BoolGetDatum(false)}, {BoolGetDatum(true)}}},
            {{"typtype"}, {{CharGetDatum(0)}, {CharGetDatum('b')}, {CharGetDatum(char(-128))}, {CharGetDatum(char(-1))}}},
            {{"typlen"}, {{Int16GetDatum(-32768)}, {Int16GetDatum(-1)}, {Int16GetDatum(4)}, {Int16GetDatum(32767)}}},
            {{"typtypmod"}, {{Int32GetDatum(INT_MIN)}, {Int32GetDatum(-1)}, {Int32GetDatum(0)}, {Int32GetDatum(INT_MAX)}}},
            {{"typnamespace"}, {{ObjectIdGetDatum(0)}, {ObjectIdGetDatum(11)}, {ObjectIdGetDatum(2147483648u)},
                                {ObjectIdGetDatum(4294967295u)}}},
            {{"typinput"}, {{ObjectIdGetDatum(42)}, {ObjectIdGetDatum(4294967295u)}}},
            {{"typlen", "typtype"}, {{Int16GetDatum(-1), CharGetDatum('b')}, {Int16GetDatum(4), CharGetDatum('b')},
                                     {Int16GetDatum(-32768), CharGetDatum(char(-1))}}},
            {{"typname"}, {{CStringGetDatum("")}, {CStringGetDatum("int4")}, {CStringGetDatum("int42")},
                           {CStringGetDatum(longest.c_str())}}},
            {{"typdefault"}, {{PointerGetDatum(cstring_to_text(""))}, {PointerGetDatum(cstring_to_text("a default"))}}},
        };
        TupleDesc desc = RelationGetDescr(CatalogRelation(TypeRelationId));
        int id = 80;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.columns[0]);
            int attnums[CATCACHE_MAXKEYS] = {0, 0, 0, 0};
            int nkeys = int(c.columns.size());
            for (int k = 0; k < nkeys; k++)
                for (int i = 0; i < desc->natts; i++)
                    if (std::string_view(NameStr(desc->attrs[i]->attname)) == c.columns[k])
                        attnums[k] = i + 1;
            CatCache *cache = InitCatCache(id++, TypeRelationId, InvalidOid, nkeys, attnums, 8);
            for (const std::vector<Datum> &k : c.keys) {
                Datum v[CATCACHE_MAXKEYS] = {0, 0, 0, 0};
                for (size_t i = 0; i < k.size(); i++)
                    v[i] = k[i];
                int before = CacheHdr->ch_ntup;
                HeapTuple first = SearchCatCache(cache, v[0], v[1], v[2], v[3]);
                if (first != nullptr)
                    ReleaseCatCache(first);
                ASSERT_EQ(CacheHdr->ch_ntup, before + 1) << "one entry, positive or negative";
                HeapTuple again = SearchCatCache(cache, v[0], v[1], v[2], v[3]);
                EXPECT_EQ(again, first) << "the second search hits the entry";
                if (again != nullptr)
                    ReleaseCatCache(again);
                EXPECT_EQ(CacheHdr->ch_ntup, before + 1);
                CatalogCacheIdInvalidate(cache->id, GetCatCacheHashValue(cache, v[0], v[1], v[2], v[3]));
                EXPECT_EQ(CacheHdr->ch_ntup, before) << "the invalidation of the keys' hash removes the entry";
            }
        }
    });
}

// Two key pairs of one hash value lie in one bucket with equal stored
// hashes: only the comparison of the keys tells their entries apart.
TEST_F(CatCacheTest, KeysOfOneHashValueKeepEntriesOfTheirOwn)
{
    in_backend([] {
        auto hoid = [](Oid v) { return DatumGetUInt32(DirectFunctionCall1(hashoid, ObjectIdGetDatum(v))); };
        auto hint4 = [](int32 v) { return DatumGetUInt32(DirectFunctionCall1(hashint4, Int32GetDatum(v))); };
        /* (a1, 0) and (a2, 1) collide when hashoid(a1) ^ hashoid(a2) is the difference of the second keys' parts. */
        const uint32 diff = std::rotl(hint4(0), 8) ^ std::rotl(hint4(1), 8);
        std::unordered_map<uint32, Oid> seen;
        Oid a1 = InvalidOid, a2 = InvalidOid;
        for (Oid a = 1; a < (1u << 20) && a1 == InvalidOid; a++) {
            auto it = seen.find(hoid(a) ^ diff);
            if (it != seen.end()) {
                a1 = it->second;
                a2 = a;
            }
            seen.emplace(hoid(a), a);
        }
        ASSERT_NE(a1, InvalidOid);
        TupleDesc desc = RelationGetDescr(CatalogRelation(TypeRelationId));
        int keys[2] = {0, 0};
        for (int i = 0; i < desc->natts; i++) {
            if (std::string_view(NameStr(desc->attrs[i]->attname)) == "typnamespace")
                keys[0] = i + 1;
            if (std::string_view(NameStr(desc->attrs[i]->attname)) == "typtypmod")
                keys[1] = i + 1;
        }
        ASSERT_EQ(desc->attrs[keys[1] - 1]->atttypid, INT4OID);
        CatCache *cache = InitCatCache(90, TypeRelationId, InvalidOid, 2, keys, 8);
        ASSERT_EQ(GetCatCacheHashValue(cache, ObjectIdGetDatum(a1), Int32GetDatum(0), 0, 0),
                  GetCatCacheHashValue(cache, ObjectIdGetDatum(a2), Int32GetDatum(1), 0, 0));
        int before = CacheHdr->ch_ntup;
        EXPECT_EQ(SearchCatCache(cache, ObjectIdGetDatum(a1), Int32GetDatum(0), 0, 0), nullptr);
        EXPECT_EQ(SearchCatCache(cache, ObjectIdGetDatum(a2), Int32GetDatum(1), 0, 0), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, before + 2) << "the second pair does not hit the first pair's negative entry";
        EXPECT_EQ(SearchCatCache(cache, ObjectIdGetDatum(a1), Int32GetDatum(0), 0, 0), nullptr);
        EXPECT_EQ(SearchCatCache(cache, ObjectIdGetDatum(a2), Int32GetDatum(1), 0, 0), nullptr);
        EXPECT_EQ(CacheHdr->ch_ntup, before + 2);
        CatalogCacheIdInvalidate(cache->id, GetCatCacheHashValue(cache, ObjectIdGetDatum(a1), Int32GetDatum(0), 0, 0));
        EXPECT_EQ(CacheHdr->ch_ntup, before);
    });
}

TEST_F(CatCacheTest, ColumnsPastTheStoredOnesAndDroppedColumnsReadAsMissing)
{
    in_backend([&] {
        // A qx_attribute row marked dropped exists, but the name lookup does not return it.
        InsertCatalogRow(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(TypeRelationId)},
                                               {"attname", CatalogNameValue("gone")},
                                               {"attnum", Int16GetDatum(99)},
                                               {"attisdropped", BoolGetDatum(true)}});
        CommandCounterIncrement();
        HeapTuple raw = SearchSysCache2(ATTRIBUTE_BY_NAME, ObjectIdGetDatum(TypeRelationId), CStringGetDatum("gone"));
        ASSERT_NE(raw, nullptr);
        ReleaseSysCache(raw);
        EXPECT_EQ(SearchSysCacheAttName(TypeRelationId, "gone"), nullptr);
        EXPECT_EQ(SearchSysCacheCopyAttName(TypeRelationId, "gone"), nullptr);

        HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        ASSERT_NE(tup, nullptr);
        bool isnull = false;
        EXPECT_EQ(SysCacheGetAttr(TYPE_BY_OID, tup, Natts_qx_type + 1, &isnull), Datum(0));
        EXPECT_TRUE(isnull);
        SysCacheGetAttr(TYPE_BY_OID, tup, Natts_qx_type, &isnull); /* typacl: null in the rows */
        EXPECT_TRUE(isnull);
        EXPECT_EQ(DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tup, ObjectIdAttributeNumber, &isnull)), INT4OID);
        EXPECT_FALSE(isnull);
        ReleaseSysCache(tup);
    });
}

TEST_F(CatCacheTest, ReferencesLeftAtCommitAreReleasedWithAWarning)
{
    in_backend([] {
        HeapTuple leaked = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        ASSERT_NE(leaked, nullptr);
        CatCList *leakedList = SearchSysCacheList1(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(TypeRelationId));
        CommitTransactionCommand();
        CatCTup *ct = reinterpret_cast<CatCTup *>(reinterpret_cast<char *>(leaked) - offsetof(CatCTup, tuple));
        EXPECT_EQ(ct->refcount, 0);
        EXPECT_EQ(leakedList->refcount, 0);
        StartTransactionCommand();
    });
}

TEST_F(CatCacheTest, ARowWithOutOfLineValuesIsCachedWithEveryValueInline)
{
    in_backend([] {
        // A source text that does not compress, longer than a page: qx_proc keeps it in its TOAST table.
        std::string src;
        uint32 x = 12345;
        for (int i = 0; i < 12000; i++) {
            x = x * 1103515245u + 12345u;
            src.push_back(char('!' + (x >> 16) % 90));
        }
        ProcRowSpec spec;
        spec.oid = NewFunctionOid;
        spec.prosrc = src.c_str();
        InsertProcRow(spec);

        // As stored, the row points into the TOAST table.
        ScanKeyData key;
        ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(NewFunctionOid));
        Relation procrel = heap_open(ProcedureRelationId, AccessShareLock);
        SysScanDesc scan = systable_beginscan(procrel, InvalidOid, false, SnapshotNow, 1, &key);
        HeapTuple stored = systable_getnext(scan);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(HeapTupleHasExternal(stored));
        systable_endscan(scan);
        heap_close(procrel, AccessShareLock);

        // The cached copy holds the value itself.
        HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(NewFunctionOid));
        ASSERT_NE(tup, nullptr);
        EXPECT_FALSE(HeapTupleHasExternal(tup));
        EXPECT_EQ(HeapTupleGetOid(tup), NewFunctionOid);
        bool isnull;
        Datum prosrc = SysCacheGetAttr(FUNCTION_BY_OID, tup, 24 /* prosrc */, &isnull);
        ASSERT_FALSE(isnull);
        EXPECT_FALSE(VARATT_IS_EXTERNAL(reinterpret_cast<varlena *>(DatumGetPointer(prosrc))));
        EXPECT_EQ(std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(prosrc)))), src);
        ReleaseSysCache(tup);
    });
}

} // namespace
