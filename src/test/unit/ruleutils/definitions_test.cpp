// Definition texts over catalog rows a test makes: indexes with expression
// keys and ordering options, foreign keys, and triggers (plain, constraint
// and with a WHEN condition), each read back as its command or clause.
#include "corvex.h"

#include "support/analysis_schema.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "catalog/index.h"
#include "catalogindex/index_info.h"
#include "executor/expr_builders.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace exprb;

// Creates indexes, foreign key rows and trigger rows in a backend, has them printed as SQL, and
// compares the exact wording. The indexes come from index_create, while the foreign keys and
// triggers are written straight into their catalogs as rows. Each test must advance the command
// counter between writing and printing, or the lookups would not see the new rows. The texts leave
// db_.run as std::string values and are compared outside it.
constexpr Oid kBtree = 403;
constexpr Oid kInt4Ops = 1978;
// Option bits of one index key, combined with OR. Descending order puts nulls first by default, so
// kDesc alone (1) prints DESC NULLS LAST, both bits (3) print just DESC, and kNullsFirst alone (2)
// prints NULLS FIRST.
constexpr int16 kDesc = 1;
constexpr int16 kNullsFirst = 2;

// googletest builds a new fixture object for each test, so every test gets its own db_.
class Definitions : public ::testing::Test {
  protected:
    Template1 db_;
};

std::string text_of(Datum d) { return text_to_cstring((text *) DatumGetPointer(d)); }

Datum int2_array(const std::vector<int16> &values)
{
    std::vector<Datum> elems;
    for (int16 v : values)
        elems.push_back(Int16GetDatum(v));
    // Length 2, by value and alignment 's' describe int2 and must agree with INT2OID, or the
    // elements would be laid out wrongly.
    return PointerGetDatum(construct_array(elems.data(), (int) elems.size(), INT2OID, 2, true, 's'));
}

// Column a is attribute 1 and b is attribute 2; the Vars, index keys and constraint keys below
// rely on these numbers.
Oid make_t() { return analysis_table("t", {{"a", INT4OID}, {"b", INT4OID}}); }

TEST_F(Definitions, IndexKeysWithExpressionsAndOrdering)
{
    auto lines = db_.run([] {
        Oid relid = make_t();
        Relation heap = heap_open(relid, ShareLock);
        Expr *bplus1 = plus((Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0), i4(1));
        Expr *pred = op(OPNO_INT4GT, F_INT4GT, BOOLOID, (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0), i4(0));
        // A key number of 0 stands for the next entry of the expression list, so {1, 0, 2} means
        // a, then b + 1, then b. The expression list must hold one entry for each 0.
        IndexInfo *info = key_info({1, 0, 2}, false, list_make1(bplus1), list_make1(pred));
        Oid coll[3] = {InvalidOid, InvalidOid, InvalidOid};
        Oid opclass[3] = {kInt4Ops, kInt4Ops, kInt4Ops};
        int16 options[3] = {0, kDesc, kNullsFirst};
        // The name "expr" belongs to the index's own column and does not show in the definition,
        // which prints the expression itself.
        Oid idx = index_create(heap, "ti", InvalidOid, InvalidOid, info,
                               list_make3(pstrdup("a"), pstrdup("expr"), pstrdup("b")), kBtree, InvalidOid, coll,
                               opclass, options, Datum(0), false, false, false, false, false, true, false);
        CommandCounterIncrement();
        int16 desc_first[1] = {kDesc | kNullsFirst};
        IndexInfo *info2 = key_info({2}, true);
        Oid idx2 = index_create(heap, "tu", InvalidOid, InvalidOid, info2, list_make1(pstrdup("b")), kBtree,
                                InvalidOid, coll, opclass, desc_first, Datum(0), false, false, false, false, false,
                                true, false);
        CommandCounterIncrement();
        // NoLock releases the reference but keeps the ShareLock until the transaction ends.
        heap_close(heap, NoLock);
        // The key columns of either kind of index leave the relations' references as they were.
        Relation ti = RelationIdGetRelation(idx), tu = RelationIdGetRelation(idx2);
        // Both relations are held open while the counts are compared, so the pointers stay valid.
        // The sum is taken after these two opens, so a reference left behind by either call below
        // would raise it.
        int refs = ti->rd_refcnt + tu->rd_refcnt;
        std::string keys = qx_get_indexdef_columns(idx, true);
        keys = keys + " / " + qx_get_indexdef_columns(idx2, true);
        // A changed count is added to the returned text, which then fails the comparison outside
        // the backend.
        if (ti->rd_refcnt + tu->rd_refcnt != refs)
            keys += " (a reference left)";
        RelationClose(ti);
        RelationClose(tu);
        // In the extended calls, column 0 asks for the whole command and column 2 for the second
        // key alone, without its ordering. Column 4 is past the three keys and gives an empty
        // string.
        return std::vector<std::string>{
            keys,
            text_of(DirectFunctionCall1(qx_get_indexdef, ObjectIdGetDatum(idx))),
            text_of(DirectFunctionCall3(qx_get_indexdef_ext, ObjectIdGetDatum(idx), Int32GetDatum(0), BoolGetDatum(true))),
            text_of(DirectFunctionCall3(qx_get_indexdef_ext, ObjectIdGetDatum(idx), Int32GetDatum(2), BoolGetDatum(false))),
            text_of(DirectFunctionCall3(qx_get_indexdef_ext, ObjectIdGetDatum(idx), Int32GetDatum(4), BoolGetDatum(false))),
            qx_get_indexdef_columns(idx, false),
            text_of(DirectFunctionCall1(qx_get_indexdef, ObjectIdGetDatum(idx2))),
        };
    });
    // Without pretty printing the expression key has two pairs of parentheses, one from the
    // expression and one from the index syntax. Pretty printing drops one pair there and the pair
    // around the WHERE condition.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "a, (b + 1), b / b",
                         "CREATE INDEX ti ON t USING btree (a, ((b + 1)) DESC NULLS LAST, b NULLS FIRST) WHERE (a > 0)",
                         "CREATE INDEX ti ON t USING btree (a, (b + 1) DESC NULLS LAST, b NULLS FIRST) WHERE a > 0",
                         "((b + 1))",
                         "",
                         "a, ((b + 1)), b",
                         "CREATE UNIQUE INDEX tu ON t USING btree (b DESC)",
                     }));
}

TEST_F(Definitions, ForeignKeysShowOnlyTheirNonDefaultParts)
{
    auto lines = db_.run([] {
        Oid t = make_t();
        Oid other = analysis_table("other", {{"x", INT4OID}, {"y", INT4OID}});
        // The letters come in the order match, update, delete. For example 'f', 'c', 'n' prints
        // MATCH FULL ON UPDATE CASCADE ON DELETE SET NULL.
        auto fk = [&](const char *name, char match, char upd, char del, bool deferrable, bool deferred, bool valid) {
            return InsertCatalogRow(ConstraintRelationId,
                                    {{"conname", CatalogNameValue(name)},
                                     {"connamespace", ObjectIdGetDatum(get_rel_namespace(t))},
                                     {"contype", CharGetDatum('f')},
                                     {"condeferrable", BoolGetDatum(deferrable)},
                                     {"condeferred", BoolGetDatum(deferred)},
                                     {"convalidated", BoolGetDatum(valid)},
                                     {"conrelid", ObjectIdGetDatum(t)},
                                     {"confrelid", ObjectIdGetDatum(other)},
                                     {"confupdtype", CharGetDatum(upd)},
                                     {"confdeltype", CharGetDatum(del)},
                                     {"confmatchtype", CharGetDatum(match)},
                                     {"conkey", int2_array({1, 2})},
                                     {"confkey", int2_array({1, 2})}});
        };
        // Each value here is the default, so no clause follows the referenced columns.
        Oid plain = fk("fk1", 'u', 'a', 'a', false, false, true);
        Oid full = fk("fk2", 'f', 'c', 'n', true, true, false);
        Oid other_actions = fk("fk3", 'p', 'r', 'd', false, false, true);
        CommandCounterIncrement();
        // The last call returns a full ALTER TABLE command with the constraint's name; the
        // SQL-callable function gives only the clause.
        return std::vector<std::string>{
            text_of(DirectFunctionCall1(qx_get_constraintdef, ObjectIdGetDatum(plain))),
            text_of(DirectFunctionCall1(qx_get_constraintdef, ObjectIdGetDatum(full))),
            text_of(DirectFunctionCall1(qx_get_constraintdef, ObjectIdGetDatum(other_actions))),
            qx_get_constraintdef_string(plain),
        };
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "FOREIGN KEY (a, b) REFERENCES other(x, y)",
                         "FOREIGN KEY (a, b) REFERENCES other(x, y) MATCH FULL ON UPDATE CASCADE ON DELETE SET NULL "
                         "DEFERRABLE INITIALLY DEFERRED NOT VALID",
                         "FOREIGN KEY (a, b) REFERENCES other(x, y) MATCH PARTIAL ON UPDATE RESTRICT ON DELETE SET "
                         "DEFAULT",
                         "ALTER TABLE ONLY t ADD CONSTRAINT fk1 FOREIGN KEY (a, b) REFERENCES other(x, y)",
                     }));
}

TEST_F(Definitions, TriggersPrintTheirEventsTimingAndArguments)
{
    auto lines = db_.run([] {
        Oid t = make_t();
        Oid other = analysis_table("other", {{"x", INT4OID}});
        Oid now = 1299; /* now(): a function with no arguments whose bare name resolves */
        int16 cols[2] = {1, 2};
        // tgtype is a set of bits: 1 row level, 2 before, 4 insert, 16 update. The column list
        // prints after UPDATE as "OF a, b".
        Oid plain = InsertCatalogRow(TriggerRelationId,
                                     {{"tgrelid", ObjectIdGetDatum(t)},
                                      {"tgname", CatalogNameValue("tr")},
                                      {"tgfoid", ObjectIdGetDatum(now)},
                                      {"tgtype", Int16GetDatum(1 | 2 | 4 | 16)},
                                      {"tgcolumns", PointerGetDatum(buildint2vector(cols, 2))},
                                      {"tgargs", PointerGetDatum(cstring_to_text_with_len("", 0))}});
        // The arguments lie end to end, each closed by a zero byte: x and its zero take 2 bytes,
        // it's and its zero take 5, hence the length 7 below. The length must be explicit, since a
        // string function would stop after x. tgnargs has to match the number of arguments.
        const char args[] = "x\0it's\0";
        // A nonzero tgconstraint makes this print as a constraint trigger, and tgconstrrelid
        // supplies FROM other. The bits 1, 4 and 8 mean row, insert and delete; with neither the
        // before nor the instead bit set, the timing is AFTER. The capital in Ct forces quotes
        // around the name.
        Oid constraint = InsertCatalogRow(TriggerRelationId,
                                          {{"tgrelid", ObjectIdGetDatum(t)},
                                           {"tgname", CatalogNameValue("Ct")},
                                           {"tgfoid", ObjectIdGetDatum(now)},
                                           {"tgtype", Int16GetDatum(1 | 4 | 8)},
                                           {"tgconstrrelid", ObjectIdGetDatum(other)},
                                           {"tgconstraint", ObjectIdGetDatum(1)},
                                           {"tgdeferrable", BoolGetDatum(true)},
                                           {"tginitdeferred", BoolGetDatum(false)},
                                           {"tgnargs", Int16GetDatum(2)},
                                           {"tgcolumns", PointerGetDatum(buildint2vector(cols, 0))},
                                           {"tgargs", PointerGetDatum(cstring_to_text_with_len(args, 7))}});
        // In a trigger condition, range table index 1 is the old row and 2 the new one, so this
        // reads new.a > old.b.
        Expr *when = op(OPNO_INT4GT, F_INT4GT, BOOLOID, (Expr *) makeVar(2, 1, INT4OID, -1, InvalidOid, 0),
                        (Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0));
        // Bit 32 is truncate and 64 is instead of; without bit 1 the trigger prints FOR EACH
        // STATEMENT. The condition is stored as node text, which the printer has to read back into
        // an expression.
        Oid conditional = InsertCatalogRow(TriggerRelationId,
                                           {{"tgrelid", ObjectIdGetDatum(t)},
                                            {"tgname", CatalogNameValue("tw")},
                                            {"tgfoid", ObjectIdGetDatum(now)},
                                            {"tgtype", Int16GetDatum(32 | 64)},
                                            {"tgcolumns", PointerGetDatum(buildint2vector(cols, 0))},
                                            {"tgargs", PointerGetDatum(cstring_to_text_with_len("", 0))},
                                            {"tgwhen", PointerGetDatum(cstring_to_text(nodeToString(when)))}});
        CommandCounterIncrement();
        return std::vector<std::string>{
            text_of(DirectFunctionCall1(qx_get_triggerdef, ObjectIdGetDatum(plain))),
            text_of(DirectFunctionCall1(qx_get_triggerdef, ObjectIdGetDatum(constraint))),
            text_of(DirectFunctionCall1(qx_get_triggerdef, ObjectIdGetDatum(conditional))),
            text_of(DirectFunctionCall2(qx_get_triggerdef_ext, ObjectIdGetDatum(conditional), BoolGetDatum(true))),
        };
    });
    // The last two texts come from the same row and differ only in the condition's inner
    // parentheses, which pretty printing drops. The quote inside it's comes back doubled, so the
    // argument is a valid SQL literal.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "CREATE TRIGGER tr BEFORE INSERT OR UPDATE OF a, b ON t FOR EACH ROW EXECUTE PROCEDURE now()",
                  "CREATE CONSTRAINT TRIGGER \"Ct\" AFTER INSERT OR DELETE ON t FROM other DEFERRABLE INITIALLY "
                  "IMMEDIATE FOR EACH ROW EXECUTE PROCEDURE now('x', 'it''s')",
                  "CREATE TRIGGER tw INSTEAD OF TRUNCATE ON t FOR EACH STATEMENT WHEN ((new.a > old.b)) EXECUTE "
                  "PROCEDURE now()",
                  "CREATE TRIGGER tw INSTEAD OF TRUNCATE ON t FOR EACH STATEMENT WHEN (new.a > old.b) EXECUTE "
                  "PROCEDURE now()",
              }));
}

} // namespace
