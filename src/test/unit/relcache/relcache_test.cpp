// The relation cache over the catalogs of a booted template1: descriptors
// built from qx_class, qx_attribute and qx_attrdef rows, one address per
// relation, counted references, defaults, and dropping a descriptor.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "relcache/relcache_rows.h"
#include "support/report_recorder.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/elog.h"
#include "utils/int.h"
#include "utils/oid.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using relcache_rows::add_int4_column;

constexpr Oid AttrDefaultCatalog = 2604;

struct Column {
    const char *name;
    bool hasdef = false;
    bool notnull = false;
};
struct Default {
    int16 adnum;
    const char *adbin; // null: the row's adbin is null
};

// A table's qx_class row (not inserted). Each table is in a namespace of its
// own, numbered as the table, so that tables may share a name.
HeapTuple class_row(Oid oid, const char *name, int16 relnatts, char persistence = 'p', int32 relpages = 0)
{
    return FormCatalogTuple(RelationRelationId,
                            {{"relname", CatalogNameValue(name)},
                             {"relnamespace", ObjectIdGetDatum(oid)},
                             {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                             {"relfilenode", ObjectIdGetDatum(oid)},
                             {"relpages", Int32GetDatum(relpages)},
                             {"relpersistence", CharGetDatum(persistence)},
                             {"relkind", CharGetDatum('r')},
                             {"relnatts", Int16GetDatum(relnatts)}},
                            oid);
}

class RelcacheTest : public Template1Suite<RelcacheTest> {
  protected:
    // body runs in a transaction of a template1 backend, aborted afterwards.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }

    // A table's qx_class, qx_attribute and qx_attrdef rows, visible to the next command; the qx_class row.
    // A second default row for a column gets no index entry (the unique index refuses it): only a
    // lookup that ignores the catalog indexes sees it.
    static HeapTuple make_table(Oid oid, const char *name, const std::vector<Column> &columns,
                                const std::vector<Default> &defaults, char persistence = 'p')
    {
        HeapTuple cls = class_row(oid, name, int16(columns.size()), persistence);
        InsertCatalogTuple(RelationRelationId, cls);
        // Reversed, so that the cache places columns by number, not by scan order.
        for (size_t i = columns.size(); i-- > 0;)
            add_int4_column(oid, columns[i].name, int16(i + 1), columns[i].notnull, columns[i].hasdef);
        std::set<int16> seen;
        Oid defoid = oid + 1000;
        for (const Default &d : defaults) {
            // Left out, adbin is null.
            HeapTuple row = d.adbin != nullptr
                                ? FormCatalogTuple(AttrDefaultCatalog,
                                                   {{"adrelid", ObjectIdGetDatum(oid)},
                                                    {"adnum", Int16GetDatum(d.adnum)},
                                                    {"adbin", PointerGetDatum(cstring_to_text(d.adbin))}},
                                                   defoid++)
                                : FormCatalogTuple(AttrDefaultCatalog,
                                                   {{"adrelid", ObjectIdGetDatum(oid)}, {"adnum", Int16GetDatum(d.adnum)}},
                                                   defoid++);
            if (seen.insert(d.adnum).second)
                InsertCatalogTuple(AttrDefaultCatalog, row);
            else
                simple_heap_insert(CatalogRelation(AttrDefaultCatalog), row);
        }
        CommandCounterIncrement();
        return cls;
    }

    // Replaces the table's qx_class row by one with relnatts and relpages; visible after the next command end.
    static HeapTuple update_class(HeapTuple old, const char *name, int16 relnatts, int32 relpages)
    {
        HeapTuple cls = class_row(HeapTupleGetOid(old), name, relnatts, 'p', relpages);
        Relation rel = CatalogRelation(RelationRelationId);
        simple_heap_update(rel, &old->t_self, cls);
        CatalogUpdateIndexes(rel, cls);
        return cls;
    }
};

TEST_F(RelcacheTest, LookupsShareOneDescriptorAndCountReferences)
{
    in_backend([] {
        make_table(50000, "t", {{"a"}, {"b"}}, {});
        Relation first = RelationIdGetRelation(50000);
        ASSERT_NE(first, nullptr);
        Relation second = RelationIdGetRelation(50000);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->rd_refcnt, 2);
        EXPECT_STREQ(RelationGetRelationName(first), "t");
        EXPECT_EQ(RelationGetRelid(first), 50000u);
        EXPECT_TRUE(first->rd_isvalid);
        EXPECT_EQ(first->rd_backend, -1);
        EXPECT_EQ(first->rd_rel->relowner, 10u);
        EXPECT_EQ(first->rd_node.relNode, 50000u);
        EXPECT_EQ(first->rd_node.dbNode, MyDatabaseId);
        EXPECT_EQ(first->rd_lockInfo.lockRelId.relId, 50000u);
        EXPECT_EQ(first->rd_lockInfo.lockRelId.dbId, MyDatabaseId);
        TupleDesc desc = RelationGetDescr(first);
        ASSERT_EQ(desc->natts, 2);
        EXPECT_STREQ(NameStr(desc->attrs[0]->attname), "a");
        EXPECT_STREQ(NameStr(desc->attrs[1]->attname), "b");
        EXPECT_EQ(desc->attrs[0]->attcacheoff, 0);
        EXPECT_EQ(desc->tdrefcount, 1);
        // No not-null column, no default, no check: no constraint part.
        EXPECT_EQ(desc->constr, nullptr);
        RelationClose(second);
        RelationClose(first);
        EXPECT_EQ(first->rd_refcnt, 0);
        // Unreferenced, it stays cached at the same address.
        Relation again = RelationIdGetRelation(50000);
        EXPECT_EQ(again, first);
        RelationClose(again);
    });
}

TEST_F(RelcacheTest, AMissingRelationIsNullAndNotCached)
{
    in_backend([] {
        EXPECT_EQ(RelationIdGetRelation(50001), nullptr);
        // The openers on top: relation_open refuses it, try_relation_open answers null.
        auto err = catch_error([] { relation_open(50001, NoLock); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "could not open relation with OID 50001");
        EXPECT_EQ(try_relation_open(50001, AccessShareLock), nullptr);
        // Created afterwards, the next lookup finds it: nothing negative was kept.
        make_table(50001, "late", {{"a"}}, {});
        Relation rel = RelationIdGetRelation(50001);
        ASSERT_NE(rel, nullptr);
        EXPECT_STREQ(RelationGetRelationName(rel), "late");
        RelationClose(rel);
    });
}

TEST_F(RelcacheTest, ABuiltDescriptorStandsInTheCacheUntouchedByInvalidationUntilRemoved)
{
    in_backend([] {
        make_table(50950, "real", {{"a"}}, {});
        Relation real = RelationIdGetRelation(50950);
        ASSERT_NE(real, nullptr);
        RelationClose(real);

        // A descriptor made by hand, as storage-level tests make them, entered over the cached one.
        RelationData built{};
        FormData_qx_class row{};
        namestrcpy(&row.relname, "built");
        row.relkind = 'r';
        row.relpersistence = 'p';
        built.rd_rel = &row;
        built.rd_id = 50950;
        built.rd_att = RelationGetDescr(real);
        EXPECT_EQ(RelationCacheInsertBuilt(&built), &built);
        EXPECT_TRUE(built.rd_isnailed);
        EXPECT_TRUE(built.rd_isvalid);
        Relation found = RelationIdGetRelation(50950);
        EXPECT_EQ(found, &built);
        EXPECT_EQ(built.rd_refcnt, 1);
        // Invalidation of it, or of everything, neither rebuilds it from the catalogs nor frees it.
        RelationCacheInvalidateEntry(50950);
        RelationCacheInvalidate();
        EXPECT_EQ(RelationIdGetRelation(50950), &built);
        EXPECT_STREQ(RelationGetRelationName(&built), "built");
        RelationClose(&built);
        RelationClose(found);

        // Removed, the descriptor it displaced is found again.
        RelationCacheRemoveBuilt(50950);
        Relation back = RelationIdGetRelation(50950);
        EXPECT_EQ(back, real);
        EXPECT_STREQ(RelationGetRelationName(back), "real");
        RelationClose(back);
        auto err = catch_error([] { RelationCacheRemoveBuilt(50950); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "relation 50950 was not entered by its builder");
    });
}

TEST_F(RelcacheTest, DefaultsOfColumnsOneAndThreeOnly)
{
    in_backend([] {
        make_table(50002, "d", {{"a", true}, {"b", false, true}, {"c", true}},
                   {{3, "{CONST 3}"}, {1, "{CONST 1}"}});
        ReportRecorder recorder;
        Relation rel = RelationIdGetRelation(50002);
        ASSERT_NE(rel, nullptr);
        EXPECT_TRUE(recorder.messages(WARNING).empty());
        TupleConstr *constr = RelationGetDescr(rel)->constr;
        ASSERT_NE(constr, nullptr);
        EXPECT_TRUE(constr->has_not_null);
        ASSERT_EQ(constr->num_defval, 2);
        // In the order the columns were read; the pairs are what matters.
        std::map<int, std::string> got;
        for (int i = 0; i < 2; i++)
            got[constr->defval[i].adnum] = constr->defval[i].adbin ? constr->defval[i].adbin : "(null)";
        EXPECT_EQ(got, (std::map<int, std::string>{{1, "{CONST 1}"}, {3, "{CONST 3}"}}));
        EXPECT_EQ(constr->num_check, 0);
        RelationClose(rel);
    });
}

TEST_F(RelcacheTest, OddAttrdefRowsWarnAndStillBuild)
{
    struct Case {
        const char *what;
        std::vector<Default> rows;
        std::vector<std::string> warnings;
        const char *text1; // column 1's resulting text, null for none
        bool heap_scans = false; // read without the catalog indexes, which hold one row per column
    };
    const std::vector<Case> cases = {
        {"missing", {}, {"1 attrdef record(s) missing for rel w"}, nullptr},
        // The row is counted: nothing is reported missing.
        {"null adbin", {{1, nullptr}}, {"null adbin for attr a of rel w"}, nullptr},
        {"unexpected column", {{1, "{X}"}, {2, "{Y}"}}, {"unexpected attrdef record found for attr 2 of rel w"}, "{X}"},
        {"duplicate", {{1, "{X}"}, {1, "{Z}"}}, {"multiple attrdef records found for attr a of rel w"}, "{Z}", true},
    };
    in_backend([&] {
        Oid oid = 50100;
        for (const Case &c : cases) {
            make_table(oid, "w", {{"a", true}, {"b"}}, c.rows);
            ReportRecorder recorder;
            IgnoreSystemIndexes = c.heap_scans;
            Relation rel = RelationIdGetRelation(oid);
            IgnoreSystemIndexes = false;
            ASSERT_NE(rel, nullptr) << c.what;
            EXPECT_EQ(recorder.messages(WARNING), c.warnings) << c.what;
            TupleConstr *constr = RelationGetDescr(rel)->constr;
            ASSERT_NE(constr, nullptr) << c.what;
            ASSERT_EQ(constr->num_defval, 1) << c.what;
            EXPECT_EQ(constr->defval[0].adnum, 1) << c.what;
            if (c.text1 == nullptr)
                EXPECT_EQ(constr->defval[0].adbin, nullptr) << c.what;
            else
                EXPECT_STREQ(constr->defval[0].adbin, c.text1) << c.what;
            RelationClose(rel);
            oid += 10;
        }
    });
}

TEST_F(RelcacheTest, CatalogRowsThatCannotDescribeARelationAreErrors)
{
    in_backend([] {
        // qx_class says three columns, qx_attribute has two.
        make_table(50200, "short", {{"a"}, {"b"}}, {});
        InsertCatalogRow(RelationRelationId,
                         {{"relname", CatalogNameValue("short3")},
                          {"relfilenode", ObjectIdGetDatum(50201)},
                          {"relpersistence", CharGetDatum('p')},
                          {"relkind", CharGetDatum('r')},
                          {"relnatts", Int16GetDatum(3)}},
                         50201);
        make_table(50202, "bad", {{"a"}}, {}, 'x');
        std::optional<CaughtError> missing = catch_error([] { RelationIdGetRelation(50201); });
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(missing->message, "catalog is missing 3 attribute(s) for relid 50201");
        std::optional<CaughtError> persistence = catch_error([] { RelationIdGetRelation(50202); });
        ASSERT_TRUE(persistence.has_value());
        EXPECT_EQ(persistence->message, "invalid relpersistence: x");
        EXPECT_EQ(persistence->sqlstate_text(), "XX000");
    });
}

TEST_F(RelcacheTest, ForgettingAnOpenRelationIsRefused)
{
    in_backend([] {
        make_table(50300, "f", {{"a"}}, {});
        Relation rel = RelationIdGetRelation(50300);
        ASSERT_NE(rel, nullptr);
        std::optional<CaughtError> err = catch_error([] { RelationForgetRelation(50300); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "relation 50300 is still open");
        RelationClose(rel);
        RelationForgetRelation(50300);
        // Built again from the rows: a new descriptor with the same contents.
        Relation rebuilt = RelationIdGetRelation(50300);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(rebuilt->rd_refcnt, 1);
        EXPECT_STREQ(RelationGetRelationName(rebuilt), "f");
        RelationClose(rebuilt);
    });
}

TEST_F(RelcacheTest, AReferencedDescriptorIsRebuiltInPlace)
{
    in_backend([] {
        HeapTuple row = make_table(50400, "r", {{"a"}, {"b"}}, {});
        Relation rel = RelationIdGetRelation(50400);
        ASSERT_NE(rel, nullptr);
        TupleDesc desc = RelationGetDescr(rel);
        Form_qx_class cls = rel->rd_rel;
        int64 before = relcacheInvalsReceived;

        // The row changes, the columns do not: same descriptor, class row and tuple descriptor.
        row = update_class(row, "r", 2, 7);
        CommandCounterIncrement();
        EXPECT_GT(relcacheInvalsReceived, before);
        EXPECT_EQ(rel->rd_rel, cls);
        EXPECT_EQ(rel->rd_rel->relpages, 7);
        EXPECT_EQ(RelationGetDescr(rel), desc);
        EXPECT_EQ(rel->rd_refcnt, 1);
        EXPECT_TRUE(rel->rd_isvalid);
        EXPECT_EQ(RelationIdGetRelation(50400), rel);
        RelationClose(rel);

        // A column added: a new tuple descriptor in the same Relation.
        add_int4_column(50400, "c", 3);
        update_class(row, "r", 3, 7);
        CommandCounterIncrement();
        EXPECT_NE(RelationGetDescr(rel), desc);
        ASSERT_EQ(RelationGetDescr(rel)->natts, 3);
        EXPECT_STREQ(NameStr(RelationGetDescr(rel)->attrs[2]->attname), "c");
        EXPECT_EQ(RelationIdGetRelation(50400), rel);
        RelationClose(rel);
        RelationClose(rel);
        EXPECT_EQ(rel->rd_refcnt, 0);
    });
}

TEST_F(RelcacheTest, MessagesFreeUnreferencedDescriptorsAndIgnoreUncachedOnes)
{
    in_backend([] {
        make_table(50500, "u", {{"a"}}, {});
        int64 before = relcacheInvalsReceived;
        RelationCacheInvalidateEntry(50501);
        EXPECT_EQ(relcacheInvalsReceived, before);

        Relation rel = RelationIdGetRelation(50500);
        ASSERT_NE(rel, nullptr);
        RelationClose(rel);
        RelationCacheInvalidateEntry(50500);
        EXPECT_EQ(relcacheInvalsReceived, before + 1);
        // Freed: dropping it now finds nothing to refuse even though nothing references it.
        RelationForgetRelation(50500);
        Relation again = RelationIdGetRelation(50500);
        ASSERT_NE(again, nullptr);
        EXPECT_STREQ(RelationGetRelationName(again), "u");

        // A full reset rebuilds the referenced descriptor where it is.
        RelationCacheInvalidate();
        EXPECT_EQ(RelationIdGetRelation(50500), again);
        EXPECT_TRUE(again->rd_isvalid);
        RelationClose(again);
        RelationClose(again);
    });
}

// The hit path answers from a front of the OID table: every change of the
// table must reach it. A descriptor freed by an invalidation is not handed
// out again: the row deleted meanwhile, the lookup finds no relation; and
// lookups of many relations in turn (their OIDs share front slots) each
// return the relation's own descriptor.
TEST_F(RelcacheTest, LookupsNeverReturnARemovedOrAnotherRelationsDescriptor)
{
    in_backend([] {
        HeapTuple row = make_table(50960, "freed", {{"a"}}, {});
        Relation rel = RelationIdGetRelation(50960);
        ASSERT_NE(rel, nullptr);
        RelationClose(rel);
        simple_heap_delete(CatalogRelation(RelationRelationId), &row->t_self);
        CommandCounterIncrement();
        EXPECT_EQ(RelationIdGetRelation(50960), nullptr) << "the freed descriptor is not found";

        /* Every relation of the catalog, twice round, then in reverse. */
        std::vector<Oid> oids;
        Relation cls = CatalogRelation(RelationRelationId);
        HeapScanDesc scan = heap_beginscan(cls, SnapshotNow, 0, nullptr);
        while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward))
            oids.push_back(HeapTupleGetOid(tup));
        heap_endscan(scan);
        ASSERT_GT(oids.size(), 100u);
        std::vector<Oid> order = oids;
        order.insert(order.end(), oids.begin(), oids.end());
        order.insert(order.end(), oids.rbegin(), oids.rend());
        for (Oid oid : order) {
            Relation r = RelationIdGetRelation(oid);
            ASSERT_NE(r, nullptr) << oid;
            EXPECT_EQ(RelationGetRelid(r), oid);
            RelationClose(r);
        }
    });
}

TEST_F(RelcacheTest, ARelationWhoseRowVanishedWhileInUseIsAnError)
{
    in_backend([] {
        HeapTuple row = make_table(50600, "gone", {{"a"}}, {});
        Relation rel = RelationIdGetRelation(50600);
        ASSERT_NE(rel, nullptr);
        simple_heap_delete(CatalogRelation(RelationRelationId), &row->t_self);
        std::optional<CaughtError> err = catch_error([] { CommandCounterIncrement(); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "relation 50600 deleted while still in use");
        // The holder's descriptor is still there for it to release.
        EXPECT_EQ(rel->rd_id, 50600u);
        EXPECT_FALSE(rel->rd_isvalid);
        EXPECT_EQ(rel->rd_refcnt, 1);
    });
}

TEST_F(RelcacheTest, NewRelationsFollowTheirSubtransaction)
{
    in_backend([] {
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
        desc->attrs[0]->attnotnull = true;

        SubTransactionId top = GetCurrentSubTransactionId();
        BeginInternalSubTransaction(nullptr);
        Relation kept = RelationBuildLocalRelation("kept", 2200, desc, 50700, 50700, 0, false, false, 'p');
        EXPECT_EQ(kept->rd_createSubid, GetCurrentSubTransactionId());
        EXPECT_EQ(kept->rd_rel->relkind, 'u');
        EXPECT_EQ(kept->rd_rel->relowner, 10u);
        EXPECT_EQ(kept->rd_refcnt, 1);
        EXPECT_EQ(kept->rd_att->attrs[0]->attrelid, 50700u);
        ASSERT_NE(kept->rd_att->constr, nullptr);
        EXPECT_TRUE(kept->rd_att->constr->has_not_null);
        RelationClose(kept);
        ReleaseCurrentSubTransaction();
        EXPECT_EQ(kept->rd_createSubid, top);
        // A full reset leaves a relation this transaction created alone: it has no rows to be rebuilt from.
        RelationCacheInvalidate();
        EXPECT_TRUE(kept->rd_isvalid);
        // Its subtransaction committed: the parent's id is its mark now, and it stays cached.
        EXPECT_EQ(RelationIdGetRelation(50700), kept);
        RelationClose(kept);

        BeginInternalSubTransaction(nullptr);
        Relation lost = RelationBuildLocalRelation("lost", 2200, desc, 50701, 50701, 0, false, false, 't');
        EXPECT_EQ(lost->rd_backend, MyBackendId);
        RelationClose(lost);
        RollbackAndReleaseCurrentSubTransaction();
        // Gone with its subtransaction; without catalog rows nothing rebuilds it.
        EXPECT_EQ(RelationIdGetRelation(50701), nullptr);
        EXPECT_EQ(RelationIdGetRelation(50700), kept);
        RelationClose(kept);

        std::optional<CaughtError> shared =
            catch_error([&] { RelationBuildLocalRelation("s", 2200, desc, 50702, 50702, 0, true, false, 'p'); });
        ASSERT_TRUE(shared.has_value());
        EXPECT_EQ(shared->message, "shared_relation flag for \"s\" does not match IsSharedRelation(50702)");
        std::optional<CaughtError> persistence =
            catch_error([&] { RelationBuildLocalRelation("p", 2200, desc, 50703, 50703, 0, false, false, 'z'); });
        ASSERT_TRUE(persistence.has_value());
        EXPECT_EQ(persistence->message, "invalid relpersistence: z");

        // The top-level commit clears the mark and keeps the descriptor.
        CommitTransactionCommand();
        StartTransactionCommand();
        EXPECT_EQ(kept->rd_createSubid, InvalidSubTransactionId);
        EXPECT_EQ(RelationIdGetRelation(50700), kept);
        RelationClose(kept);
    });
}

TEST_F(RelcacheTest, ASharedRelationWithoutColumnsLivesInTheSharedTablespace)
{
    in_backend([] {
        InsertCatalogRow(RelationRelationId,
                         {{"relname", CatalogNameValue("g")},
                          {"relfilenode", ObjectIdGetDatum(50900)},
                          {"reltablespace", ObjectIdGetDatum(1664)},
                          {"relisshared", BoolGetDatum(true)},
                          {"relpersistence", CharGetDatum('p')},
                          {"relkind", CharGetDatum('r')}},
                         50900);
        CommandCounterIncrement();
        Relation rel = RelationIdGetRelation(50900);
        ASSERT_NE(rel, nullptr);
        EXPECT_EQ(rel->rd_node.spcNode, 1664u);
        EXPECT_EQ(rel->rd_node.dbNode, InvalidOid);
        EXPECT_EQ(rel->rd_lockInfo.lockRelId.dbId, InvalidOid);
        EXPECT_EQ(RelationGetDescr(rel)->natts, 0);
        EXPECT_EQ(RelationGetDescr(rel)->constr, nullptr);
        RelationClose(rel);
    });
}

TEST_F(RelcacheTest, OnlyRelationsWithACatalogRowExist)
{
    in_backend([] {
        EXPECT_EQ(RelationIdGetRelation(99999), nullptr);
        EXPECT_EQ(RelationIdGetRelation(InvalidOid), nullptr);
        Relation cls = RelationIdGetRelation(RelationRelationId);
        ASSERT_NE(cls, nullptr);
        EXPECT_TRUE(cls->rd_isnailed);
        EXPECT_STREQ(RelationGetRelationName(cls), "qx_class");
        RelationClose(cls);
    });
}

TEST_F(RelcacheTest, IndexListsAreOrderedUnsignedAndFindTheOidIndex)
{
    in_backend([] {
        make_table(50800, "ix", {{"a"}}, {});
        struct Index {
            Oid oid;
            bool valid, ready, unique, immediate;
            int16 key;
            Oid opclass;
        };
        const Index indexes[] = {
            {7, true, true, false, true, 1, 1978},
            {3000000000u, true, false, false, true, 1, 1978},
            {5, false, true, true, true, ObjectIdAttributeNumber, 1981}, // the OID index, ready only
            {13, true, true, true, true, 1, 1981},                        // unique on a user column
            {9, false, false, true, true, ObjectIdAttributeNumber, 1981}, // being dropped: left out
            {11, true, true, true, false, ObjectIdAttributeNumber, 1981}, // deferred: not the OID index
        };
        for (const Index &ix : indexes) {
            Oid opclass = ix.opclass;
            InsertCatalogRow(IndexRelationId, {{"indexrelid", ObjectIdGetDatum(ix.oid)},
                                               {"indrelid", ObjectIdGetDatum(50800)},
                                               {"indnatts", Int16GetDatum(1)},
                                               {"indisunique", BoolGetDatum(ix.unique)},
                                               {"indimmediate", BoolGetDatum(ix.immediate)},
                                               {"indisvalid", BoolGetDatum(ix.valid)},
                                               {"indisready", BoolGetDatum(ix.ready)},
                                               {"indkey", PointerGetDatum(buildint2vector(&ix.key, 1))},
                                               {"indcollation", PointerGetDatum(buildoidvector(nullptr, 0))},
                                               {"indclass", PointerGetDatum(buildoidvector(&opclass, 1))},
                                               {"indoption", PointerGetDatum(buildint2vector(nullptr, 0))}});
        }
        CommandCounterIncrement();
        Relation rel = RelationIdGetRelation(50800);
        ASSERT_NE(rel, nullptr);
        auto oids = [](List *l) {
            std::vector<Oid> v;
            for (ListItem *lc = list_head(l); lc != nullptr; lc = lnext(lc))
                v.push_back(lfirst_oid(lc));
            return v;
        };
        List *list = RelationGetIndexList(rel);
        EXPECT_EQ(oids(list), (std::vector<Oid>{5, 7, 11, 13, 3000000000u}));
        EXPECT_EQ(RelationGetOidIndex(rel), 5u);
        // The caller's copy: changing it leaves the cached list alone.
        list = lappend_oid(list, 1);
        EXPECT_EQ(oids(RelationGetIndexList(rel)), (std::vector<Oid>{5, 7, 11, 13, 3000000000u}));

        // Imposed in a subtransaction, gone at its end.
        BeginInternalSubTransaction(nullptr);
        RelationSetIndexList(rel, list_make1_oid(7), InvalidOid);
        EXPECT_EQ(oids(RelationGetIndexList(rel)), std::vector<Oid>{7});
        EXPECT_EQ(RelationGetOidIndex(rel), 0u);
        ReleaseCurrentSubTransaction();
        EXPECT_EQ(oids(RelationGetIndexList(rel)), (std::vector<Oid>{5, 7, 11, 13, 3000000000u}));
        EXPECT_EQ(RelationGetOidIndex(rel), 5u);
        RelationClose(rel);
    });
}

} // namespace
