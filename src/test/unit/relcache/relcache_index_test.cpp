// Index descriptors built from the catalogs: support data from qx_index,
// qx_am, qx_opclass and qx_amproc, expressions and predicates, the columns
// indexes use, exclusion data, and check constraints of tables.
#include "corvex.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "executor/executor.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "optimizer/planmain.h"
#include "nodes/nodes.h"
#include "nodes/primnodes.h"
#include "relcache/relcache_rows.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/inval.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace relcache_rows;

// OIDs no row of template1 has.
constexpr Oid FirstConstraintOid = 70000;
// The method and the class go together: the class row is inserted with NoSupportAm as its method,
// and the index that uses it sets the same method in relam.
constexpr Oid NoSupportAm = 70300, NoSupportOps = 70301;
// No test inserts a qx_am row with this OID, so an index whose relam names it makes the lookup of
// the access method fail.
constexpr Oid MissingAm = 70500;
constexpr Oid FreshInt4Ops = 70310;

// Shared by the tests of a process and not reset between them, so constraint rows get distinct
// OIDs, 70000, 70001 and so on, even when several are added for one table in one transaction.
Oid next_constraint_oid = FirstConstraintOid;

// Each test calls in_backend, fills the catalogs through these helpers and then opens relations
// through the relcache. The helpers do not call CommandCounterIncrement themselves, so a test has
// to do it after its last insert and before the first RelationIdGetRelation, or the new rows are
// not yet visible to the lookups. Rows go in without checks of their consistency, which is what
// lets tests build descriptors from broken ones.
class RelcacheIndexTest : public Template1Suite<RelcacheIndexTest> {
  protected:
    // body runs in a transaction of a template1 backend, aborted afterwards; the index-support
    // catalogs hold template1's rows, the rows a test adds go with the transaction.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }

    // A table of int4 columns with indexes (relhasindex) and relchecks check constraints, named "tab"
    // in a namespace of its own (numbered as the table).
    static void make_table(Oid oid, int natts, int16 relchecks = 0, bool notnull = false)
    {
        // Every table is called "tab", so the namespace numbered as the table keeps name and
        // namespace pairs distinct when one transaction makes several. relhasindex is set even for
        // a table that gets no index; whether there are any must then come from qx_index.
        InsertCatalogRow(RelationRelationId, {{"relname", CatalogNameValue("tab")},
                                              {"relnamespace", ObjectIdGetDatum(oid)},
                                              {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                              {"relfilenode", ObjectIdGetDatum(oid)},
                                              {"relhasindex", BoolGetDatum(true)},
                                              {"relpersistence", CharGetDatum('p')},
                                              {"relkind", CharGetDatum('r')},
                                              {"relnatts", Int16GetDatum(int16(natts))},
                                              {"relchecks", Int16GetDatum(relchecks)}},
                         oid);
        // Attribute numbers start at 1 while i starts at 0: natts 2 gives c1 as attribute 1 and c2
        // as attribute 2.
        for (int i = 0; i < natts; i++) {
            char name[8];
            snprintf(name, sizeof(name), "c%d", i + 1);
            add_int4_column(oid, name, int16(i + 1), notnull);
        }
    }

    // The row is made in two steps: FormCatalogTuple sets the fixed columns, then
    // heap_modify_tuple puts in the operator array and the expression text if they were given. A
    // conexclop of 0 or a null conbin leaves that column as the first step made it, which the
    // tests of null columns rely on.
    static void add_constraint(Oid table, char contype, const char *name, const char *conbin,
                               Oid conindid = InvalidOid, Datum conexclop = 0, bool validated = true,
                               bool noinherit = false)
    {
        HeapTuple row = FormCatalogTuple(ConstraintCatalog, {{"conname", CatalogNameValue(name)},
                                                             {"contype", CharGetDatum(contype)},
                                                             {"convalidated", BoolGetDatum(validated)},
                                                             {"connotinherited", BoolGetDatum(noinherit)},
                                                             {"conrelid", ObjectIdGetDatum(table)},
                                                             {"conindid", ObjectIdGetDatum(conindid)}},
                                         next_constraint_oid++);
        TupleDesc desc = RelationGetDescr(CatalogRelation(ConstraintCatalog));
        // One slot per column, counted from 0, so attribute number n is at n - 1: conexclop at 21
        // is attribute 22 and conbin at 22 is attribute 23. The indexes must follow the column
        // order of the catalog.
        std::vector<Datum> values(desc->natts, 0);
        std::unique_ptr<bool[]> isnull(new bool[desc->natts]());
        // All false at first, so a column not marked below is taken from row and its 0 in values
        // is ignored.
        std::unique_ptr<bool[]> repl(new bool[desc->natts]());
        if (conexclop != 0) {
            values[21] = conexclop;
            repl[21] = true;
        }
        if (conbin != nullptr) {
            values[22] = PointerGetDatum(cstring_to_text(conbin));
            repl[22] = true;
        }
        // isnull stays all false, so a replaced column is stored as a value and not as null.
        InsertCatalogTuple(ConstraintCatalog, heap_modify_tuple(row, desc, values.data(), isnull.get(), repl.get()));
    }

    // A qx_opclass row of the method for int4 in the integer family.
    static void add_int4_class(Oid oid, Oid method, const char *name)
    {
        // Only the method, name and OID vary. The family stays 1976 whatever the method is, so a
        // class made here finds the support rows that family already has for int4.
        InsertCatalogRow(OpclassCatalog, {{"opcmethod", ObjectIdGetDatum(method)},
                                          {"opcname", CatalogNameValue(name)},
                                          {"opcnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                          {"opcfamily", ObjectIdGetDatum(1976)},
                                          {"opcintype", ObjectIdGetDatum(INT4OID)}},
                         oid);
    }

    // A qx_amproc row of the integer family for int4.
    static void add_int4_support(Oid oid, int16 number, Oid proc)
    {
        // The row belongs to the family and not to one class, so each int4 class of family 1976
        // that reads its support rows anew will meet it, the built-in one included. A bad number
        // added here must therefore not outlive the transaction of its test.
        InsertCatalogRow(AmprocCatalog, {{"amprocfamily", ObjectIdGetDatum(1976)},
                                         {"amproclefttype", ObjectIdGetDatum(INT4OID)},
                                         {"amprocrighttype", ObjectIdGetDatum(INT4OID)},
                                         {"amprocnum", Int16GetDatum(number)},
                                         {"amproc", ObjectIdGetDatum(proc)}},
                         oid);
    }

    // elemtype only labels the array. Both oid and int4 are 4 bytes wide, passed by value and
    // aligned alike, so the same elements can be stored as an int4 array to try the check of the
    // element type.
    static Datum oid_array(const std::vector<Oid> &oids, Oid elemtype = OIDOID)
    {
        std::vector<Datum> elems;
        for (Oid o : oids)
            elems.push_back(ObjectIdGetDatum(o));
        return PointerGetDatum(construct_array(elems.data(), int(elems.size()), elemtype, 4, true, 'i'));
    }

    // Lists the members among 0 to 63 in ascending order, so the result can be compared with a
    // sorted literal. A null set, which is how an empty Bitmapset is represented, gives an empty
    // vector.
    static std::vector<int> members(const Bitmapset *set)
    {
        std::vector<int> out;
        for (int i = 0; i < 64; i++)
            if (bms_is_member(i, set))
                out.push_back(i);
        return out;
    }

};

TEST_F(RelcacheIndexTest, IndexDescriptorsCarryTheirSupportData)
{
    in_backend([] {
        make_table(51000, 2);
        // The key order is the reverse of the column order, and the two keys differ in class and
        // in options, so a mix-up between key position and column number, or between the two keys,
        // shows in the values below.
        add_index({51010, 51000, "i2", {2, 1}, {Int4Ops, OidOps}, false, nullptr, nullptr, {INDOPTION_DESC, 0}});
        CommandCounterIncrement();
        Relation ix = RelationIdGetRelation(51010);
        ASSERT_NE(ix, nullptr);
        ASSERT_NE(ix->rd_index, nullptr);
        EXPECT_EQ(ix->rd_index->indrelid, 51000u);
        EXPECT_EQ(ix->rd_index->indkey.values[0], 2);
        ASSERT_NE(ix->rd_am, nullptr);
        EXPECT_STREQ(NameStr(ix->rd_am->amname), "btree");
        // Two support functions for each of two keys make the four entries of rd_support read
        // below. Counting keys from 0, the comparison of key 1 is at 1 * 2 + 1 - 1 = 2, where
        // OidCmp is expected.
        EXPECT_EQ(ix->rd_am->amsupport, 2);
        EXPECT_EQ(std::vector<Oid>(ix->rd_opfamily, ix->rd_opfamily + 2), (std::vector<Oid>{1976, 1989}));
        EXPECT_EQ(std::vector<Oid>(ix->rd_opcintype, ix->rd_opcintype + 2), (std::vector<Oid>{INT4OID, OIDOID}));
        // Support number k of column i at i * count + k - 1: the comparison, then the sort support.
        EXPECT_EQ(std::vector<Oid>(ix->rd_support, ix->rd_support + 4),
                  (std::vector<Oid>{Int4Cmp, 3130 /* btint4sortsupport */, OidCmp, 3134 /* btoidsortsupport */}));
        EXPECT_EQ(std::vector<int16>(ix->rd_indoption, ix->rd_indoption + 2), (std::vector<int16>{INDOPTION_DESC, 0}));
        ASSERT_NE(ix->rd_supportinfo, nullptr);
        // A function_oid of 0 marks a lookup entry that has not been filled in. The array exists
        // from the start, but building the descriptor must not look up the functions themselves.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(ix->rd_supportinfo[i].function_oid, 0u) << "resolved on first use only";
        ASSERT_NE(ix->rd_aminfo, nullptr);
        EXPECT_EQ(ix->rd_aminfo->aminsert.function_oid, 0u);
        EXPECT_NE(ix->rd_indexcxt, nullptr);
        // Both keys are plain columns and no predicate was given, so the lists are empty, not an
        // error.
        EXPECT_EQ(RelationGetIndexExpressions(ix), NIL);
        EXPECT_EQ(RelationGetIndexPredicate(ix), NIL);
        RelationClose(ix);
    });
}

TEST_F(RelcacheIndexTest, AReferencedIndexIsReloadedInPlaceKeepingItsSupportData)
{
    in_backend([] {
        make_table(51400, 1);
        // A user index: a catalog's index keeps its flags as they were built.
        IndexDef def{51401, 51400, "ir", {1}, {Int4Ops}};
        def.nspace = 2200;
        add_index(def);
        CommandCounterIncrement();
        Relation ix = RelationIdGetRelation(51401);
        ASSERT_NE(ix, nullptr);
        // The addresses are kept, not the contents, because code holding the index open may have
        // pointers into the descriptor. The checks after the reload compare these addresses.
        Form_qx_index row = ix->rd_index;
        RegProcedure *support = ix->rd_support;
        // The content is never read. The pointer only has to be non-null before the reload, so
        // that the null found afterwards shows that the reload cleared it.
        ix->rd_amcache = MemoryContextAlloc(ix->rd_indexcxt, 16);

        // The copy is needed for its t_self, the position of the stored row that the update
        // replaces.
        HeapTuple old = SearchSysCacheCopy(INDEX_BY_INDEX_OID, ObjectIdGetDatum(51401), 0, 0, 0);
        ASSERT_NE(old, nullptr);
        // index_row builds the whole row from def, so changing one member of the def used at
        // creation gives a row that differs in that flag alone.
        def.valid = false;
        HeapTuple newrow = index_row(def);
        simple_heap_update(CatalogRelation(IndexRelationId), &old->t_self, newrow);
        // simple_heap_update leaves the catalog's indexes alone. Without this step a lookup by
        // index OID would not find the new row version, and it must come after the update because
        // the entries point to where that version was stored.
        CatalogUpdateIndexes(CatalogRelation(IndexRelationId), newrow);
        CacheInvalidateRelcacheByRelid(51401);
        // Makes the new row visible and processes the queued invalidation in this backend. Since
        // ix is still referenced, its entry cannot be thrown away and has to be refreshed where it
        // is, so the old pointer stays usable below.
        CommandCounterIncrement();

        EXPECT_TRUE(ix->rd_isvalid);
        EXPECT_EQ(ix->rd_index, row) << "the index row stays where it was";
        EXPECT_EQ(ix->rd_support, support);
        EXPECT_FALSE(ix->rd_index->indisvalid) << "its flags are read again";
        EXPECT_EQ(ix->rd_amcache, nullptr) << "the access method's cache is dropped";
        RelationClose(ix);
    });
}

// With amsupport 0 there is nothing to allocate or read for support functions. The family is given
// a row with support number 9, so an attempt to read the family's rows anyway would end in an
// error instead of passing unnoticed.
TEST_F(RelcacheIndexTest, AMethodWithoutSupportFunctionsReadsNoProcedures)
{
    in_backend([] {
        // A method with no support procedures, and a class of it in the integer family.
        InsertCatalogRow(AmCatalog, {{"amname", CatalogNameValue("relc_nosupport")},
                                     {"amstrategies", Int16GetDatum(5)},
                                     {"amsupport", Int16GetDatum(0)},
                                     {"amcanorder", BoolGetDatum(true)},
                                     {"aminsert", ObjectIdGetDatum(331)}},
                         NoSupportAm);
        add_int4_class(NoSupportOps, NoSupportAm, "relc_int4_ops");
        // A support number no count could hold: read, it would be an error.
        add_int4_support(70302, 9, 1);
        make_table(51020, 1);
        IndexDef def{51021, 51020, "i0", {1}, {NoSupportOps}};
        // Has to agree with the method the class was inserted for; the other tests leave relam as
        // IndexDef sets it or point it at a method without a row.
        def.relam = NoSupportAm;
        add_index(def);
        CommandCounterIncrement();
        Relation ix = RelationIdGetRelation(51021);
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->rd_support, nullptr);
        EXPECT_EQ(ix->rd_supportinfo, nullptr);
        // The operator family comes from the class and not from the support rows, so it is filled
        // in even for a method without support functions.
        EXPECT_EQ(ix->rd_opfamily[0], 1976u);
        RelationClose(ix);
    });
}

TEST_F(RelcacheIndexTest, BrokenSupportRowsAreErrorsAndCacheNothing)
{
    // One broken index: setup adds the rows it needs beyond the table and the index, opclass goes
    // into the index row as it is, and message is the exact error expected from opening the index.
    struct Case {
        const char *what;
        std::function<void()> setup;
        Oid opclass;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"operator class 0", [] {}, InvalidOid, "bogus qx_index tuple"},
        {"missing class", [] {}, 4242, "could not find tuple for opclass 4242"},
        {"support number past the count",
         [] {
             // A class of its own, so that no earlier lookup in the backend has its support data.
             add_int4_class(FreshInt4Ops, BtreeAm, "relc_int4_ops");
             // btree has two support functions, as the first test checks, so 3 is the first number
             // past the end.
             add_int4_support(70303, 3, 1);
         },
         FreshInt4Ops, "invalid amproc number 3 for opclass " + std::to_string(FreshInt4Ops)},
    };
    // Gives each case OIDs of its own: tables 51030, 51040 and 51050, each with its index at the
    // next number.
    int n = 0;
    for (const Case &c : cases) {
        // Each case has its own transaction, because the bad support row of the last one sits in
        // the integer family that Int4Ops shares and has to be gone before other indexes are
        // opened.
        in_backend([&] {
                c.setup();
            Oid table = 51030 + 10 * n;
            make_table(table, 1);
            add_index({table + 1, table, "bad", {1}, {c.opclass}});
            CommandCounterIncrement();
            // The second attempt must fail with the same message. Had the first failure left a
            // half-built entry in the cache, the second call would find it and return it instead
            // of raising the error.
            for (int attempt = 0; attempt < 2; attempt++) {
                std::optional<CaughtError> err = catch_error([&] { RelationIdGetRelation(table + 1); });
                ASSERT_TRUE(err.has_value()) << c.what << " attempt " << attempt;
                EXPECT_EQ(err->message, c.message) << c.what;
            }
        });
        n++;
    }
    in_backend([] {
        // An access method that has no row.
        make_table(51090, 1);
        IndexDef def{51091, 51090, "noam", {1}, {Int4Ops}};
        def.relam = MissingAm;
        add_index(def);
        CommandCounterIncrement();
        std::optional<CaughtError> err = catch_error([] { RelationIdGetRelation(51091); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for access method " + std::to_string(MissingAm));
    });
}

TEST_F(RelcacheIndexTest, ExpressionsPredicatesAndTheColumnsIndexesUse)
{
    in_backend([] {
        // Columns w, x, y, z; an index on (x + y, z) where w, and one on the oid column.
        make_table(51100, 4);
        // opfuncid is left unset, so the stored text has no function for the operator. The
        // descriptor has to fill it in, which is why the comparison below uses a prepared copy and
        // not exprs itself.
        auto *sum = makeNode(OpExpr);
        sum->opno = 8016; /* int4 + int4 */
        sum->opresulttype = INT4OID;
        sum->args = list_make2(makeVar(1, 2, INT4OID, -1, InvalidOid, 0), makeVar(1, 3, INT4OID, -1, InvalidOid, 0));
        std::string exprs = nodeToString(list_make1(sum));
        std::string pred = nodeToString(makeVar(1, 1, BOOLOID, -1, InvalidOid, 0));
        // A key of 0 stands for an expression, taken in order from the expression list, so {0, 4}
        // is x + y followed by column z. The columns w, x and y do not appear in the key numbers
        // at all.
        add_index({51110, 51100, "ie", {0, 4}, {Int4Ops, Int4Ops}, false, exprs.c_str(), pred.c_str()});
        add_index({51111, 51100, "io", {ObjectIdAttributeNumber}, {OidOps}, true});
        CommandCounterIncrement();

        Relation ix = RelationIdGetRelation(51110);
        ASSERT_NE(ix, nullptr);
        // The first call parses the stored text, prepares the result and caches it; the second
        // call below is answered from rd_indexprs.
        List *e1 = RelationGetIndexExpressions(ix);
        ASSERT_NE(e1, NIL);
        /* as the planner prepares expressions: operator functions filled in */
        Node *prepared = (Node *) stringToNode(exprs.c_str());
        fix_opfuncids(prepared);
        // Compares the text of the two trees, since the nodes themselves are at different
        // addresses.
        EXPECT_EQ(std::string(nodeToString(e1)), std::string(nodeToString(prepared)));
        ASSERT_NE(ix->rd_indexprs, NIL) << "cached after the first call";
        List *e2 = RelationGetIndexExpressions(ix);
        EXPECT_NE(e1, e2) << "every caller gets its own copy";
        EXPECT_TRUE(equal(e1, e2));
        List *p = RelationGetIndexPredicate(ix);
        ASSERT_EQ(list_length(p), 1) << "an implicit-AND list";
        EXPECT_TRUE(IsA(linitial(p), Var));
        RelationClose(ix);

        Relation tab = RelationIdGetRelation(51100);
        ASSERT_NE(tab, nullptr);
        // The set needs three sources: z and the oid column come from key numbers, x and y from
        // the expression, w from the predicate. The offset of 8 keeps system columns from being
        // negative: the oid column, -2, becomes 6 and w, column 1, becomes 9.
        Bitmapset *attrs = RelationGetIndexAttrBitmap(tab);
        // w, x, y, z and the oid column, each plus 8.
        EXPECT_EQ(members(attrs), (std::vector<int>{ObjectIdAttributeNumber + 8, 9, 10, 11, 12}));
        // The caller owns the set it gets. Freeing it before asking again shows that the second
        // answer does not depend on the memory of the first.
        bms_free(attrs);
        attrs = RelationGetIndexAttrBitmap(tab);
        EXPECT_EQ(members(attrs), (std::vector<int>{6, 9, 10, 11, 12}));
        RelationClose(tab);

        // A table without indexes: no set.
        make_table(51120, 1);
        CommandCounterIncrement();
        Relation bare = RelationIdGetRelation(51120);
        ASSERT_NE(bare, nullptr);
        // make_table set relhasindex here too, so the answer follows from finding no index rows,
        // not from the flag.
        EXPECT_EQ(RelationGetIndexAttrBitmap(bare), nullptr);
        RelationClose(bare);
    });
}

TEST_F(RelcacheIndexTest, IndexBuildsEvaluateTheDescriptorsSimplifiedExpressionsAndPredicate)
{
    in_backend([] {
        // An index on c1 + (2 + 4) where c2 > (1 + 1), stored as written: the constants are not folded.
        make_table(51150, 2);
        // Length 4, not null and passed by value, as int4 constants are. The location and
        // collation do not matter here.
        auto int4_const = [](int32 v) {
            return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
        };
        auto plus = [](Node *l, Node *r) {
            auto *op = makeNode(OpExpr);
            op->opno = 8016; /* int4 + int4 */
            op->opresulttype = INT4OID;
            op->args = list_make2(l, r);
            return op;
        };
        // The constants are grouped as c1 + (2 + 4), so the right operand has no column in it and
        // can be folded by itself to 6. Written as (c1 + 2) + 4, neither addition would have two
        // constant operands.
        OpExpr *expr = plus((Node *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0),
                            (Node *) plus(int4_const(2), int4_const(4)));
        auto *gt = makeNode(OpExpr);
        // The operator is looked up by family, the two input types and strategy number, so its OID
        // need not be written out here.
        gt->opno = get_opfamily_member(1976, INT4OID, INT4OID, 5 /* > */);
        gt->opresulttype = BOOLOID;
        gt->args = list_make2(makeVar(1, 2, INT4OID, -1, InvalidOid, 0), plus(int4_const(1), int4_const(1)));
        std::string exprs = nodeToString(list_make1(expr));
        std::string pred = nodeToString(gt);
        add_index({51151, 51150, "ifold", {0}, {Int4Ops}, false, exprs.c_str(), pred.c_str()});
        CommandCounterIncrement();

        Relation ix = RelationIdGetRelation(51151);
        ASSERT_NE(ix, nullptr);
        // Called before any direct request for the lists, so that finding them cached below shows
        // that the build itself went through the descriptor.
        IndexInfo *info = BuildIndexInfo(ix);
        // The build reads the descriptor's lists, which are then cached there.
        EXPECT_NE(ix->rd_indexprs, NIL);
        EXPECT_NE(ix->rd_indpred, NIL);
        EXPECT_TRUE(equal(info->ii_Expressions, RelationGetIndexExpressions(ix)));
        EXPECT_TRUE(equal(info->ii_Predicate, RelationGetIndexPredicate(ix)));
        // Folded as the planner folds a query's expressions, so the two can be matched.
        ASSERT_EQ(list_length(info->ii_Expressions), 1);
        auto *built = (OpExpr *) linitial(info->ii_Expressions);
        ASSERT_TRUE(IsA(built, OpExpr));
        // This operand was stored as an OpExpr over 2 and 4. Finding a Const proves the folding,
        // and its value is then checked to be 6.
        ASSERT_TRUE(IsA(lsecond(built->args), Const));
        EXPECT_EQ(DatumGetInt32(((Const *) lsecond(built->args))->constvalue), 6);
        EXPECT_NE(built->opfuncid, InvalidOid) << "operator functions filled in";
        ASSERT_EQ(list_length(info->ii_Predicate), 1);
        auto *cond = (OpExpr *) linitial(info->ii_Predicate);
        ASSERT_TRUE(IsA(cond, OpExpr));
        ASSERT_TRUE(IsA(lsecond(cond->args), Const));
        // The same for the predicate: 1 + 1 is stored and 2 is expected.
        EXPECT_EQ(DatumGetInt32(((Const *) lsecond(cond->args))->constvalue), 2);
        RelationClose(ix);
    });
}

// Replaces the index's qx_index row with def's and announces it, as the commands changing an index's flags do.
void rewrite_index_row(const IndexDef &def)
{
    // The existing row must be found by def.oid, so the index has to have been added, and made
    // visible by CommandCounterIncrement, before this is called.
    HeapTuple old = SearchSysCacheCopy(INDEX_BY_INDEX_OID, ObjectIdGetDatum(def.oid), 0, 0, 0);
    // A failed ASSERT returns from this function only; the test is marked failed but its body goes
    // on after the call.
    ASSERT_NE(old, nullptr);
    HeapTuple newrow = index_row(def);
    simple_heap_update(CatalogRelation(IndexRelationId), &old->t_self, newrow);
    CatalogUpdateIndexes(CatalogRelation(IndexRelationId), newrow);
    CacheInvalidateRelcacheByRelid(def.oid);
    CommandCounterIncrement();
}

TEST_F(RelcacheIndexTest, IndexMaintenanceSharesTheDescriptorsIndexInfoAndReadsItsFlagsAtEachOpening)
{
    in_backend([] {
        // A unique index on c2 where c1 > 0, not yet ready for inserts (a concurrent build's first step).
        make_table(51600, 2);
        auto *gt = makeNode(OpExpr);
        gt->opno = get_opfamily_member(1976, INT4OID, INT4OID, 5 /* > */);
        gt->opresulttype = BOOLOID;
        gt->args = list_make2(makeVar(1, 1, INT4OID, -1, InvalidOid, 0),
                              makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(0), false, true));
        std::string pred = nodeToString(gt);
        // The key is column 2 while the predicate tests column 1, so the two cannot be confused in
        // the checks below.
        IndexDef def{51601, 51600, "ishare", {2}, {Int4Ops}, true, nullptr, pred.c_str()};
        def.nspace = 2200;
        def.ready = false;
        add_index(def);
        CommandCounterIncrement();

        Relation heap = RelationIdGetRelation(51600);
        ASSERT_NE(heap, nullptr);
        // Value-initialized, so the index count and arrays start as zero and null before
        // InitResultRelInfo and ExecOpenIndices fill them.
        ResultRelInfo first{};
        InitResultRelInfo(&first, heap, 1, 0);
        ExecOpenIndices(&first);
        ASSERT_EQ(first.numIndices, 1);
        Relation ix = first.indexRelations[0];
        IndexInfo *copy = first.indexInfos[0];
        // Reading the shared IndexInfo here also fixes it at the time when the index was not
        // ready, which the check after the flag changes depends on.
        const IndexInfo *shared = RelationGetIndexInfo(ix);
        EXPECT_EQ(shared, ix->rd_indexinfo) << "kept in the descriptor";
        EXPECT_NE(copy, shared) << "the query has its own copy";
        // The addresses are compared: the copy is shallow, so key numbers and predicate point to
        // the descriptor's memory, while flags and execution state belong to the copy. The sharing
        // holds as long as the query keeps the index open.
        EXPECT_EQ(copy->ii_KeyAttrNumbers, shared->ii_KeyAttrNumbers) << "sharing the definition";
        EXPECT_EQ(copy->ii_Predicate, shared->ii_Predicate);
        EXPECT_EQ(copy->ii_KeyAttrNumbers[0], 2);
        EXPECT_EQ(list_length(copy->ii_Predicate), 1);
        EXPECT_TRUE(copy->ii_Unique);
        EXPECT_FALSE(copy->ii_ReadyForInserts);
        // The executable form of the predicate belongs to one query, so a new copy must start
        // without it.
        EXPECT_EQ(copy->ii_PredicateState, NIL);

        // Made ready while the query above holds it open: reloaded in place, the definition kept,
        // and the next opening sees the new flag, though the shared copy was built before it.
        def.ready = true;
        rewrite_index_row(def);
        // Read through the pointer from before the change, which is still valid because first
        // holds the index open.
        EXPECT_TRUE(ix->rd_index->indisready);
        // The definition did not change, so the reload must keep the same IndexInfo. Replacing it
        // would leave the copy in first pointing to memory that is gone.
        EXPECT_EQ(RelationGetIndexInfo(ix), shared);
        ResultRelInfo second{};
        InitResultRelInfo(&second, heap, 1, 0);
        ExecOpenIndices(&second);
        ASSERT_EQ(second.numIndices, 1);
        // The flag has to come from rd_index at the time of opening. Copied from the shared
        // IndexInfo, built while ready was false, it would still be false.
        EXPECT_TRUE(second.indexInfos[0]->ii_ReadyForInserts);
        EXPECT_FALSE(first.indexInfos[0]->ii_ReadyForInserts) << "a running query keeps what it opened";
        ExecCloseIndices(&second);
        // Both queries must let go of the index before the next step; with a reference left, the
        // invalidation would refresh the entry in place instead of dropping it.
        ExecCloseIndices(&first);

        // Once no one holds it, an invalidation drops the descriptor and the next one builds its own.
        CacheInvalidateRelcacheByRelid(51601);
        CommandCounterIncrement();
        Relation again = RelationIdGetRelation(51601);
        ASSERT_NE(again, nullptr);
        // A new descriptor starts without an IndexInfo. RelationGetIndexInfo builds it on the
        // first request, on the next line, after which the field can be read directly.
        EXPECT_EQ(again->rd_indexinfo, nullptr);
        EXPECT_TRUE(RelationGetIndexInfo(again)->ii_ReadyForInserts);
        EXPECT_EQ(again->rd_indexinfo->ii_KeyAttrNumbers[0], 2);
        RelationClose(again);

        // An index added to the table between two openings is opened by the second.
        IndexDef more{51602, 51600, "imore", {1}, {Int4Ops}};
        more.nspace = 2200;
        add_index(more);
        // heap has been open throughout, and its list of indexes was read by the earlier openings.
        // Invalidating the table makes the next opening look for its indexes again.
        CacheInvalidateRelcacheByRelid(51600);
        CommandCounterIncrement();
        ResultRelInfo third{};
        InitResultRelInfo(&third, heap, 1, 0);
        ExecOpenIndices(&third);
        ASSERT_EQ(third.numIndices, 2);
        // The older index, with the lower OID, is expected first, and the arrays are parallel:
        // indexInfos[1] below describes indexRelations[1].
        EXPECT_EQ(RelationGetRelid(third.indexRelations[0]), 51601u);
        EXPECT_EQ(RelationGetRelid(third.indexRelations[1]), 51602u);
        EXPECT_FALSE(third.indexInfos[1]->ii_Unique);
        EXPECT_EQ(third.indexInfos[1]->ii_Predicate, NIL);
        ExecCloseIndices(&third);
        RelationClose(heap);
    });
}

TEST_F(RelcacheIndexTest, ExclusionDataComesFromOneWellFormedConstraintRow)
{
    struct Case {
        const char *what;
        // With 0, the row of another index that the loop always adds must not be taken for this
        // one's; with 2, both rows have the same content, so their number alone is the error.
        int rows;               // exclusion rows for the index
        bool null_ops;
        std::vector<Oid> ops;
        Oid elemtype;
        std::string message;    // empty: success
    };
    const std::vector<Case> cases = {
        {"well formed", 1, false, {8010, 8012}, OIDOID, ""},
        {"three elements for two columns", 1, false, {8010, 8012, 8010}, OIDOID, "conexclop is not a 1-D Oid array"},
        {"int4 elements", 1, false, {8010, 8012}, INT4OID, "conexclop is not a 1-D Oid array"},
        {"null operators", 1, true, {}, OIDOID, "null conexclop for rel ix"},
        {"no row", 0, false, {8010, 8012}, OIDOID, "exclusion constraint record missing for rel ix"},
        {"two rows", 2, false, {8010, 8012}, OIDOID, "unexpected exclusion constraint record found for rel ix"},
        {"operator outside the family", 1, false, {8010, 98}, OIDOID, "could not find strategy for operator 98 in family 1976"},
    };
    in_backend([&] {
        // int4 = (8010, strategy 3, int4eq) and < (8012, strategy 1, int4lt) of the integer family, as the catalog data has them.
        Oid table = 51200;
        // All cases share one transaction, so each moves on by ten OIDs: the table, its index at +
        // 1, and at + 5 the OID of an index that is only named by the stray exclusion row.
        for (const Case &c : cases) {
            make_table(table, 2);
            add_index({table + 1, table, "ix", {1, 2}, {Int4Ops, Int4Ops}});
            // Another kind of constraint and another index's exclusion row are passed over.
            add_constraint(table, 'c', "chk", "{CONST}");
            add_constraint(table, 'x', "other", nullptr, table + 5, oid_array({8010}));
            for (int r = 0; r < c.rows; r++)
                add_constraint(table, 'x', "excl", nullptr, table + 1, c.null_ops ? 0 : oid_array(c.ops, c.elemtype));
            CommandCounterIncrement();
            // Opening succeeds even for the broken cases, because the exclusion data is read on
            // request and not while the descriptor is built.
            Relation ix = RelationIdGetRelation(table + 1);
            ASSERT_NE(ix, nullptr) << c.what;
            Oid *ops = nullptr, *procs = nullptr;
            uint16 *strats = nullptr;
            std::optional<CaughtError> err = catch_error([&] { RelationGetExclusionInfo(ix, &ops, &procs, &strats); });
            if (c.message.empty()) {
                // The message is streamed only if the assertion fails, and then err has a value,
                // so the access is valid.
                ASSERT_FALSE(err.has_value()) << c.what << ": " << err->message;
                EXPECT_EQ(std::vector<Oid>(ops, ops + 2), (std::vector<Oid>{8010, 8012}));
                // The functions behind the operators, in key order: 8010 gives 65 with strategy 3,
                // and 8012 gives 66 with strategy 1.
                EXPECT_EQ(std::vector<Oid>(procs, procs + 2), (std::vector<Oid>{65, 66}));
                EXPECT_EQ(std::vector<uint16>(strats, strats + 2), (std::vector<uint16>{3, 1}));
                // Cached: a second call answers without the catalog.
                InsertCatalogRow(ConstraintCatalog, {{"contype", CharGetDatum('x')},
                                                     {"conrelid", ObjectIdGetDatum(table)},
                                                     {"conindid", ObjectIdGetDatum(table + 1)}},
                                 next_constraint_oid++);
                CommandCounterIncrement();
                // There are now two exclusion rows for this index, which the "two rows" case shows
                // to be an error when read. The call can succeed only if it is answered from the
                // cache.
                Oid *ops2, *procs2;
                uint16 *strats2;
                RelationGetExclusionInfo(ix, &ops2, &procs2, &strats2);
                // Each call hands out arrays of its own, so a caller cannot change what the
                // descriptor keeps.
                EXPECT_NE(ops2, ops);
                EXPECT_EQ(std::vector<uint16>(strats2, strats2 + 2), (std::vector<uint16>{3, 1}));
            } else {
                ASSERT_TRUE(err.has_value()) << c.what;
                EXPECT_EQ(err->message, c.message) << c.what;
                // Matters most for the last case, where the first operator is valid and the second
                // fails: a partial result must not be kept for a later call to return.
                EXPECT_EQ(ix->rd_exclstrats, nullptr) << c.what << ": nothing cached";
            }
            RelationClose(ix);
            table += 10;
        }
    });
}

TEST_F(RelcacheIndexTest, TableOptionsAreParsedIntoTheDescriptor)
{
    in_backend([] {
        // The two rows carry the same options and differ in kind and OID, so the different outcome
        // below is due to relkind alone.
        for (const auto &[oid, kind] : {std::pair<Oid, char>{51500, 'r'}, std::pair<Oid, char>{51510, 'c'}}) {
            HeapTuple row = FormCatalogTuple(RelationRelationId, {{"relname", CatalogNameValue("opt")},
                                                                  {"relnamespace", ObjectIdGetDatum(oid)},
                                                                  {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                                                  {"relfilenode", ObjectIdGetDatum(oid)},
                                                                  {"relpersistence", CharGetDatum('p')},
                                                                  {"relkind", CharGetDatum(kind)}},
                                             oid);
            TupleDesc desc = RelationGetDescr(CatalogRelation(RelationRelationId));
            // The same two steps as in add_constraint: the array column, at index 26 and so
            // attribute 27, is put into a row already formed from the fixed columns.
            std::vector<Datum> values(desc->natts, 0);
            std::unique_ptr<bool[]> isnull(new bool[desc->natts]());
            std::unique_ptr<bool[]> repl(new bool[desc->natts]());
            Datum text = PointerGetDatum(cstring_to_text("fillfactor=50"));
            // A text array of one "name=value" string; -1 and false describe text as variable in
            // length and passed by reference.
            values[26] = PointerGetDatum(construct_array(&text, 1, TEXTOID, -1, false, 'i'));
            repl[26] = true;
            InsertCatalogTuple(RelationRelationId, heap_modify_tuple(row, desc, values.data(), isnull.get(), repl.get()));
        }
        CommandCounterIncrement();
        Relation rel = RelationIdGetRelation(51500);
        ASSERT_NE(rel, nullptr);
        ASSERT_NE(rel->rd_options, nullptr);
        // 100 is the default to return if the table sets none, so 50 can only come from the parsed
        // option.
        EXPECT_EQ(RelationGetFillFactor(rel, 100), 50);
        RelationClose(rel);
        // A composite type has no storage options: none are kept.
        Relation comp = RelationIdGetRelation(51510);
        ASSERT_NE(comp, nullptr);
        EXPECT_EQ(comp->rd_options, nullptr);
        RelationClose(comp);
    });
}

TEST_F(RelcacheIndexTest, CheckConstraintsComeFromQxConstraint)
{
    in_backend([] {
        // relchecks is 2, the number of 'c' rows added below. The foreign key row has the same
        // conrelid but must not count towards it.
        make_table(51300, 1, 2);
        add_constraint(51300, 'c', "positive", "{POS}");
        add_constraint(51300, 'f', "fk", nullptr);
        // Not validated and not inherited, the opposite of "positive" in both flags, so flags that
        // were swapped or fixed would be noticed.
        add_constraint(51300, 'c', "small", "{SMALL}", InvalidOid, 0, false, true);
        CommandCounterIncrement();
        Relation rel = RelationIdGetRelation(51300);
        ASSERT_NE(rel, nullptr);
        TupleConstr *constr = RelationGetDescr(rel)->constr;
        ASSERT_NE(constr, nullptr);
        ASSERT_EQ(constr->num_check, 2);
        // In the order the index returns them; the name tells them apart.
        std::map<std::string, ConstrCheck *> checks;
        // The pointers lead into the descriptor's own array, so the map may be used only until rel
        // is closed.
        for (int i = 0; i < 2; i++)
            checks[constr->check[i].ccname] = &constr->check[i];
        ASSERT_EQ(checks.size(), 2u);
        ASSERT_TRUE(checks.contains("positive"));
        ASSERT_TRUE(checks.contains("small"));
        EXPECT_STREQ(checks["positive"]->ccbin, "{POS}");
        EXPECT_TRUE(checks["positive"]->ccvalid);
        EXPECT_STREQ(checks["small"]->ccbin, "{SMALL}");
        EXPECT_FALSE(checks["small"]->ccvalid);
        EXPECT_FALSE(checks["positive"]->ccnoinherit);
        EXPECT_TRUE(checks["small"]->ccnoinherit);
        EXPECT_FALSE(constr->has_not_null);
        EXPECT_EQ(constr->num_defval, 0);
        RelationClose(rel);

        // relchecks 0: qx_constraint is not read, so a stray check row is no error.
        make_table(51340, 1, 0, true);
        add_constraint(51340, 'c', "stray", "{S}");
        CommandCounterIncrement();
        Relation plain = RelationIdGetRelation(51340);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(RelationGetDescr(plain)->constr, nullptr);
        EXPECT_EQ(RelationGetDescr(plain)->constr->num_check, 0);
        RelationClose(plain);

        struct Case {
            Oid oid;
            int16 relchecks;
            std::vector<const char *> bins; // null: a null conbin
            std::string message;
        };
        // The error depends on how relchecks compares with the rows found: 2 expected and 1 found
        // leaves 1 missing, 1 expected and 2 found is one too many, and in the last case the count
        // fits but the expression is null.
        const std::vector<Case> cases = {
            {51310, 2, {"{A}"}, "1 constraint record(s) missing for rel tab"},
            {51320, 1, {"{A}", "{B}"}, "unexpected constraint record found for rel tab"},
            {51330, 1, {nullptr}, "null conbin for rel tab"},
        };
        for (const Case &c : cases) {
            make_table(c.oid, 1, c.relchecks);
            for (const char *bin : c.bins)
                add_constraint(c.oid, 'c', "k", bin);
            CommandCounterIncrement();
            // Check constraints are read while the descriptor is built, so the open itself fails,
            // unlike for exclusion data. The error is caught, and the next case goes on in the
            // same transaction with another table.
            std::optional<CaughtError> err = catch_error([&] { RelationIdGetRelation(c.oid); });
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->message, c.message);
        }
    });
}

} // namespace
