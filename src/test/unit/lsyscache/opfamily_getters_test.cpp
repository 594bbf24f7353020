// The getters of operators, operator families and classes, schemas,
// collations, ranges and column statistics over the generated rows of
// qx_operator, qx_amop, qx_amproc, qx_opclass and the others: one table of
// cases for the single-row getters with their missing-row behaviour, then
// the walks over an operator's memberships and the statistics slots.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "nodes/list.h"
#include "nodes/primnodes.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Checks the getters for operators, families, classes and statistics mostly against fixed OIDs
// from template1's rows. Test bodies run through in_backend; error_of turns a raised error into
// text, so values and errors can be compared as strings, and oids does the same service for OID
// lists. Where no suitable row exists, a test inserts one and increments the command counter
// before reading it. Several checks reuse output variables on purpose, so that a value left from
// the call before shows whether the next call wrote its outputs.
constexpr Oid MISSING = 3000000000u;
// Rows of the catalog data: int4 comparison operators, the btree and hash integer families.
constexpr Oid INT4EQ = 8010, INT4NE = 8011, INT4LT = 8012, INT4GT = 8014, INT24EQ = 8030, BOOLEQ = 91;
constexpr Oid BTREE_INTEGER = 1976, HASH_INTEGER = 8200, BTREE_INT4_OPS = 1978;

// Gives the SQLSTATE, a space and the message, for example "XX000 stavalues is null". An empty
// string means that the function returned without an error.
std::string error_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->sqlstate_text() + " " + err->message : "";
}

// Copies the list into a vector so that it can be compared as a whole, order included. An empty
// list gives an empty vector.
std::vector<Oid> oids(List *l)
{
    std::vector<Oid> v;
    for (ListItem *c = list_head(l); c != nullptr; c = lnext(c))
        v.push_back(lfirst_oid(c));
    return v;
}

// Each test gets its own fixture object from googletest, and with it its own Template1.
class OpfamilyGettersTest : public ::testing::Test {
  protected:
    void in_backend(const std::function<void()> &body) { check_in_template1(db_, body); }
    Template1 db_;
};

TEST_F(OpfamilyGettersTest, SingleRowGettersAndTheirMissingRows)
{
    in_backend([] {
        // Every result is turned into a string, so getters of different types fit one table, and
        // the missing column can hold either a neutral value such as "0" or the text of an error.
        // InvalidOid as the present OID marks a getter that is tried on the missing row only.
        struct Case {
            const char *getter;
            std::function<std::string(Oid)> call;
            Oid present;
            std::string value;   // for the present row
            std::string missing; // the neutral value, or the error
        } cases[] = {
            {"get_opcode", [](Oid o) { return std::to_string(get_opcode(o)); }, INT4EQ, "65", "0"},
            {"get_opname", [](Oid o) { char *n = get_opname(o); return n ? std::string(n) : "null"; }, INT4LT, "<",
             "null"},
            {"get_commutator", [](Oid o) { return std::to_string(get_commutator(o)); }, INT4LT, "8014", "0"},
            {"get_negator", [](Oid o) { return std::to_string(get_negator(o)); }, INT4EQ, "8011", "0"},
            {"get_oprrest", [](Oid o) { return std::to_string(get_oprrest(o)); }, INT4EQ, "101", "0"},
            {"get_oprjoin", [](Oid o) { return std::to_string(get_oprjoin(o)); }, INT4EQ, "105", "0"},
            {"op_mergejoinable", [](Oid o) { return std::to_string(op_mergejoinable(o, INT4OID)); }, INT4EQ, "1",
             "0"},
            {"op_hashjoinable", [](Oid o) { return std::to_string(op_hashjoinable(o, INT4OID)); }, INT4EQ, "1",
             "0"},
            {"op_input_types",
             [](Oid o) {
                 Oid l, r;
                 op_input_types(o, &l, &r);
                 return std::to_string(l) + "," + std::to_string(r);
             },
             INT24EQ, "21,23", "XX000 cache lookup failed for operator 3000000000"},
            {"op_strict", [](Oid o) { return std::to_string(op_strict(o)); }, InvalidOid, "",
             "XX000 operator 3000000000 does not exist"},
            {"op_volatile", [](Oid o) { return std::string(1, op_volatile(o)); }, InvalidOid, "",
             "XX000 operator 3000000000 does not exist"},
            {"get_opclass_family", [](Oid o) { return std::to_string(get_opclass_family(o)); }, BTREE_INT4_OPS,
             "1976", "XX000 cache lookup failed for opclass 3000000000"},
            {"get_opclass_input_type", [](Oid o) { return std::to_string(get_opclass_input_type(o)); },
             BTREE_INT4_OPS, "23", "XX000 cache lookup failed for opclass 3000000000"},
            {"get_namespace_name", [](Oid o) { char *n = get_namespace_name(o); return n ? std::string(n) : "null"; },
             QX_CATALOG_NAMESPACE, "qx_catalog", "null"},
            {"get_collation_name", [](Oid o) { char *n = get_collation_name(o); return n ? std::string(n) : "null"; },
             950, "C", "null"},
            {"get_constraint_name",
             [](Oid o) { char *n = get_constraint_name(o); return n ? std::string(n) : "null"; }, InvalidOid, "",
             "null"},
            {"get_range_subtype", [](Oid o) { return std::to_string(get_range_subtype(o)); }, 3904, "23", "0"},
            {"get_typstorage", [](Oid o) { return std::string(1, get_typstorage(o)); }, TEXTOID, "x", "p"},
        };
        for (const Case &c : cases) {
            if (OidIsValid(c.present)) {
                std::string got;
                // A lookup of an existing row must not raise. The error text is checked first, so
                // a failure shows the error itself and not just an empty value.
                EXPECT_EQ(error_of([&] { got = c.call(c.present); }), "") << c.getter;
                EXPECT_EQ(got, c.value) << c.getter;
            }
            std::string got;
            std::string err = error_of([&] { got = c.call(MISSING); });
            // If the call raised, got was never assigned and the error text is compared; otherwise
            // the value is. get_opcode ends in "0" this way, and op_input_types in its "cache
            // lookup failed" error.
            EXPECT_EQ(err.empty() ? got : err, c.missing) << c.getter;
        }
    });
}

TEST_F(OpfamilyGettersTest, TypeDefaultsFromTheirText)
{
    in_backend([] {
        // The two 42s are unrelated. typinput is the OID of int4in, while typdefault is the text
        // "42" that the input function has to turn into the integer.
        InsertCatalogRow(TypeRelationId,
                                        {{"typname", CatalogNameValue("answer")},
                                         {"typlen", Int16GetDatum(4)},
                                         {"typbyval", BoolGetDatum(true)},
                                         {"typalign", CharGetDatum('i')},
                                         {"typinput", ObjectIdGetDatum(42)},
                                         {"typdefault", PointerGetDatum(cstring_to_text("42"))}},
                                        16460);
        CommandCounterIncrement();
        Node *def = get_typdefault(16460);
        ASSERT_NE(def, nullptr);
        // The node's tag has to be checked before the cast below, which does no checking of its
        // own.
        ASSERT_TRUE(IsA(def, Const));
        auto *c = reinterpret_cast<Const *>(def);
        // The constant carries the OID of the new type and not int4, although int4's input
        // function produced its value.
        EXPECT_EQ(c->consttype, Oid(16460));
        EXPECT_EQ(DatumGetInt32(c->constvalue), 42);
        EXPECT_FALSE(c->constisnull);
        // A type without a default gives null, while a type without a row raises an error.
        EXPECT_EQ(get_typdefault(INT4OID), nullptr);
        EXPECT_EQ(error_of([] { get_typdefault(MISSING); }), "XX000 cache lookup failed for type 3000000000");
    });
}

TEST_F(OpfamilyGettersTest, MembershipsOfAnOperator)
{
    in_backend([] {
        EXPECT_TRUE(op_in_opfamily(INT4EQ, BTREE_INTEGER));
        EXPECT_TRUE(op_in_opfamily(INT4EQ, HASH_INTEGER));
        EXPECT_FALSE(op_in_opfamily(INT4LT, HASH_INTEGER));
        EXPECT_EQ(get_op_opfamily_strategy(INT4GT, BTREE_INTEGER), 5);
        // Strategy 0 stands for "not a member"; this getter raises no error, unlike
        // get_op_opfamily_properties further down.
        EXPECT_EQ(get_op_opfamily_strategy(INT4GT, HASH_INTEGER), 0);
        // No ordering memberships among the rows: the sort family is 0 and the 'o' lookup refuses.
        EXPECT_EQ(get_op_opfamily_sortfamily(INT4LT, BTREE_INTEGER), InvalidOid);
        int strategy;
        Oid l, r;
        // The types returned are those of the membership row. For this cross-type operator they
        // differ, int2 on the left and int4 on the right.
        get_op_opfamily_properties(INT24EQ, BTREE_INTEGER, false, &strategy, &l, &r);
        EXPECT_EQ(strategy, 3);
        EXPECT_EQ(l, INT2OID);
        EXPECT_EQ(r, INT4OID);
        // The third argument asks for an ordering membership. INT4LT does belong to this family,
        // but as a search operator, so it is refused all the same.
        EXPECT_EQ(error_of([&] { get_op_opfamily_properties(INT4LT, BTREE_INTEGER, true, &strategy, &l, &r); }),
                  "XX000 operator 8012 is not a member of opfamily 1976");
        EXPECT_EQ(error_of([&] { get_op_opfamily_properties(INT4LT, HASH_INTEGER, false, &strategy, &l, &r); }),
                  "XX000 operator 8012 is not a member of opfamily 8200");
        EXPECT_EQ(get_opfamily_member(BTREE_INTEGER, INT4OID, INT4OID, 1), INT4LT);
        // A btree family has strategies 1 to 5 only, so 6 finds no member.
        EXPECT_EQ(get_opfamily_member(BTREE_INTEGER, INT4OID, INT4OID, 6), InvalidOid);
        EXPECT_EQ(get_opfamily_proc(HASH_INTEGER, INT4OID, INT4OID, 1), Oid(450));
        EXPECT_EQ(get_opfamily_proc(HASH_INTEGER, INT4OID, INT4OID, 2), InvalidOid);

        Oid fam, type;
        int16 strat;
        EXPECT_TRUE(get_ordering_op_properties(INT4GT, &fam, &type, &strat));
        EXPECT_EQ(fam, BTREE_INTEGER);
        EXPECT_EQ(type, INT4OID);
        EXPECT_EQ(strat, 5);
        // Equality is no ordering operator; the outputs are cleared.
        EXPECT_FALSE(get_ordering_op_properties(INT4EQ, &fam, &type, &strat));
        // These variables held 1976 and 5 from the successful call above, so the zeros can only
        // come from the failed call.
        EXPECT_EQ(fam, InvalidOid);
        EXPECT_EQ(strat, 0);

        bool reverse = false;
        // ">" sorts by the same equality as "<" but in the opposite direction, which reverse
        // reports. A caller that does not need the direction may pass null, as the "<" check does.
        EXPECT_EQ(get_equality_op_for_ordering_op(INT4GT, &reverse), INT4EQ);
        EXPECT_TRUE(reverse);
        EXPECT_EQ(get_equality_op_for_ordering_op(INT4LT, nullptr), INT4EQ);
        EXPECT_EQ(get_equality_op_for_ordering_op(INT4EQ, &reverse), InvalidOid);
        EXPECT_EQ(get_ordering_op_for_equality_op(INT4EQ, true), INT4LT);
        // The flag picks the side whose type the ordering operator must fit: true takes the left
        // input, int2 here, and false the right one, int4.
        EXPECT_EQ(get_ordering_op_for_equality_op(INT24EQ, true), Oid(8002));  // int2 "<"
        EXPECT_EQ(get_ordering_op_for_equality_op(INT24EQ, false), INT4LT);
        EXPECT_EQ(get_ordering_op_for_equality_op(INT4LT, true), InvalidOid);

        Oid func;
        bool issupport;
        // The integer family has a sort-support function; the numeric one only its comparison.
        EXPECT_TRUE(get_sort_function_for_ordering_op(INT4GT, &func, &issupport, &reverse));
        EXPECT_EQ(func, Oid(3130));
        EXPECT_TRUE(issupport);
        EXPECT_TRUE(reverse);
        // func, issupport and reverse still hold 3130, true and true from the call above, so each
        // expected value below shows that the output was overwritten.
        EXPECT_TRUE(get_sort_function_for_ordering_op(6562 /* numeric "<" */, &func, &issupport, &reverse));
        EXPECT_EQ(func, Oid(1769));
        EXPECT_FALSE(issupport);
        EXPECT_FALSE(reverse);
        EXPECT_FALSE(get_sort_function_for_ordering_op(INT4EQ, &func, &issupport, &reverse));
        EXPECT_EQ(func, InvalidOid);

        // INT4EQ is in the hash family too, as checked above, but only the btree family counts for
        // merge joins.
        EXPECT_EQ(oids(get_mergejoin_opfamilies(INT4EQ)), std::vector<Oid>{BTREE_INTEGER});
        EXPECT_TRUE(oids(get_mergejoin_opfamilies(INT4LT)).empty());

        Oid lop, rop;
        EXPECT_TRUE(get_compatible_hash_operators(INT4EQ, &lop, &rop));
        EXPECT_EQ(lop, INT4EQ);
        EXPECT_EQ(rop, INT4EQ);
        // Across types: each side's own equality and hash function.
        EXPECT_TRUE(get_compatible_hash_operators(8040, &lop, &rop));
        // Operator 8040 compares two different types, so one hash operator cannot serve both
        // sides: the left gets int4's equality and function 450, the right gets 8000 and 449.
        EXPECT_EQ(lop, INT4EQ);
        EXPECT_EQ(rop, Oid(8000));
        RegProcedure lfun, rfun;
        EXPECT_TRUE(get_op_hash_functions(8040, &lfun, &rfun));
        EXPECT_EQ(lfun, Oid(450));
        EXPECT_EQ(rfun, Oid(449));
        // Either output may be left out.
        rop = InvalidOid;
        // rop held 8000 and was cleared first, so finding INT4EQ in it proves that it is written
        // even when the left output is null.
        EXPECT_TRUE(get_compatible_hash_operators(INT4EQ, nullptr, &rop));
        EXPECT_EQ(rop, INT4EQ);
        EXPECT_TRUE(get_compatible_hash_operators(INT4EQ, &lop, nullptr));
        EXPECT_EQ(lop, INT4EQ);
        EXPECT_FALSE(get_compatible_hash_operators(INT4LT, &lop, nullptr));
        // The failed lookup clears the output, which still held INT4EQ from the call before.
        EXPECT_EQ(lop, InvalidOid);
        RegProcedure lproc, rproc;
        EXPECT_TRUE(get_op_hash_functions(INT4EQ, &lproc, &rproc));
        EXPECT_EQ(lproc, Oid(450));
        EXPECT_EQ(rproc, Oid(450));
        rproc = InvalidOid;
        EXPECT_TRUE(get_op_hash_functions(INT4EQ, nullptr, &rproc));
        EXPECT_EQ(rproc, Oid(450));
        EXPECT_FALSE(get_op_hash_functions(INT4LT, &lproc, &rproc));
        EXPECT_EQ(lproc, InvalidOid);

        // Returns one entry per btree family in which the operator has a meaning. "<" has the
        // single entry with strategy 1.
        List *roles = get_op_btree_interpretation(INT4LT);
        ASSERT_EQ(list_length(roles), 1);
        auto *role = static_cast<BtreeOperatorRole *>(linitial(roles));
        EXPECT_EQ(role->opfamily_id, BTREE_INTEGER);
        EXPECT_EQ(role->strategy, 1);
        // "<>" belongs to no family: its negator's equality, reported as "not equal".
        roles = get_op_btree_interpretation(INT4NE);
        ASSERT_EQ(list_length(roles), 1);
        role = static_cast<BtreeOperatorRole *>(linitial(roles));
        EXPECT_EQ(role->opfamily_id, BTREE_INTEGER);
        EXPECT_EQ(role->strategy, ROWCOMPARE_NE);
        EXPECT_EQ(role->oplefttype, INT4OID);
        // An unknown operator gives an empty list, not an error.
        EXPECT_EQ(get_op_btree_interpretation(MISSING), NIL);

        // Other operators: their stored flags.
        EXPECT_FALSE(op_hashjoinable(INT4LT, INT4OID));
        EXPECT_FALSE(op_mergejoinable(INT4LT, INT4OID));
        // Array equality joins through the element type's comparison and hash support.
        EXPECT_TRUE(op_hashjoinable(1070, INT4ARRAYOID));
        EXPECT_TRUE(op_mergejoinable(1070, INT4ARRAYOID));
        EXPECT_TRUE(equality_ops_are_compatible(INT4EQ, INT4EQ));
        // Two different operators are compatible if they share a family; both of these belong to
        // BTREE_INTEGER. Boolean equality shares none with INT4EQ, and an unknown operator simply
        // gives false.
        EXPECT_TRUE(equality_ops_are_compatible(INT4EQ, INT24EQ));
        EXPECT_FALSE(equality_ops_are_compatible(INT4EQ, BOOLEQ));
        EXPECT_FALSE(equality_ops_are_compatible(MISSING, INT4EQ));
    });
}

// The arguments after the element type describe float4 to construct_array: 4 bytes, passed by
// value, int alignment. They must match the type, or the elements would be stored wrongly.
Datum float4_array(std::initializer_list<float4> vs)
{
    std::vector<Datum> d;
    for (float4 v : vs)
        d.push_back(Float4GetDatum(v));
    return PointerGetDatum(construct_array(d.data(), (int) d.size(), FLOAT4OID, 4, true, 'i'));
}

// Text elements have variable length (-1) and are passed by reference, so the datums are pointers
// to the converted strings.
Datum text_array(std::initializer_list<const char *> vs)
{
    std::vector<Datum> d;
    for (const char *v : vs)
        d.push_back(PointerGetDatum(cstring_to_text(v)));
    return PointerGetDatum(construct_array(d.data(), (int) d.size(), TEXTOID, -1, false, 'i'));
}

// Answers 77 for column 1 of any relation, a number that cannot be confused with the stored width
// of 12.
int32 hook_width(Oid, int16 attnum) { return attnum == 1 ? 77 : 0; }

TEST_F(OpfamilyGettersTest, StatisticsSlots)
{
    in_backend([] {
        EXPECT_EQ(get_attavgwidth(16500, 1), 0);
        // Three slots, each for a different lookup: the first has kind 1, operator 98 and both
        // arrays; the second has kind 1 again but operator 664 and no arrays; the third has kind
        // 2, operator 664 and no arrays.
        HeapTuple row = FormCatalogTuple(2619,
                                     {{"starelid", ObjectIdGetDatum(16500)},
                                      {"staattnum", Int16GetDatum(1)},
                                      {"stawidth", Int32GetDatum(12)},
                                      {"stakind1", Int16GetDatum(1)},
                                       {"staop1", ObjectIdGetDatum(98)},
                                       {"stanumbers1", float4_array({0.5f, 0.25f})},
                                       {"stavalues1", text_array({"a", "b"})},
                                       {"stakind2", Int16GetDatum(1)},
                                       {"staop2", ObjectIdGetDatum(664)},
                                       {"stakind3", Int16GetDatum(2)},
                                       {"staop3", ObjectIdGetDatum(664)}});
        InsertCatalogTuple(2619, row);
        CommandCounterIncrement();
        EXPECT_EQ(get_attavgwidth(16500, 1), 12);
        // With the hook set, its 77 wins over the 12 in the row.
        get_attavgwidth_hook = hook_width;
        EXPECT_EQ(get_attavgwidth(16500, 1), 77);
        // The hook must be cleared again: it answers for column 1 of any relation, so the width
        // check on 16501 below would otherwise see 77 and not 0.
        get_attavgwidth_hook = nullptr;

        // The row found stays referenced until ReleaseSysCache, so the release comes only after
        // the last slot lookup that reads it.
        HeapTuple stats = SearchSysCache3(STATISTIC_BY_RELATION_COLUMN_INHERIT, ObjectIdGetDatum(16500),
                                          Int16GetDatum(1), BoolGetDatum(false));
        ASSERT_NE(stats, nullptr);
        Oid op = InvalidOid;
        Datum *values = nullptr;
        int nvalues = 0;
        float4 *numbers = nullptr;
        int nnumbers = 0;
        // Operator 0: the first slot of the kind, whatever its operator.
        ASSERT_TRUE(get_attstatsslot(stats, TEXTOID, -1, 1, InvalidOid, &op, &values, &nvalues, &numbers, &nnumbers));
        // Slots one and two both have kind 1; 98 shows that the first was taken.
        EXPECT_EQ(op, Oid(98));
        ASSERT_EQ(nvalues, 2);
        EXPECT_STREQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[1]))), "b");
        ASSERT_EQ(nnumbers, 2);
        EXPECT_EQ(numbers[0], 0.5f);
        // Gives back the arrays the lookup returned before the same pointers are passed to further
        // calls.
        free_attstatsslot(TEXTOID, values, nvalues, numbers, nnumbers);
        // A requested operator picks the matching slot; its null arrays are internal errors.
        EXPECT_EQ(error_of([&] { get_attstatsslot(stats, TEXTOID, -1, 1, 664, &op, &values, &nvalues, nullptr, nullptr); }),
                  "XX000 stavalues is null");
        // The call raised an error, yet op has changed from 98 to 664: the operator is reported
        // before the arrays are read.
        EXPECT_EQ(op, Oid(664));
        // Slot three has neither array. Only the numbers are asked for, so the error is about
        // stanumbers; an array whose outputs are null is not looked at.
        EXPECT_EQ(error_of([&] { get_attstatsslot(stats, TEXTOID, -1, 2, 0, nullptr, nullptr, nullptr, &numbers, &nnumbers); }),
                  "XX000 stanumbers is null");
        // No slot has kind 3, which gives false and not an error. The next call fails the same way
        // because kind 2 exists only with operator 664.
        EXPECT_FALSE(get_attstatsslot(stats, TEXTOID, -1, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_FALSE(get_attstatsslot(stats, TEXTOID, -1, 2, 98, nullptr, nullptr, nullptr, nullptr, nullptr));
        ReleaseSysCache(stats);

        // Numbers that are not a 1-D float4 array without nulls.
        HeapTuple bad = FormCatalogTuple(2619,
                                     {{"starelid", ObjectIdGetDatum(16501)},
                                      {"staattnum", Int16GetDatum(1)},
                                       {"stakind1", Int16GetDatum(1)},
                                       {"stanumbers1", text_array({"x"})}});
        InsertCatalogTuple(2619, bad);
        CommandCounterIncrement();
        // This row has no width set, so the getter gives 0, the same as for a column without
        // statistics.
        EXPECT_EQ(get_attavgwidth(16501, 1), 0);
        stats = SearchSysCache3(STATISTIC_BY_RELATION_COLUMN_INHERIT, ObjectIdGetDatum(16501), Int16GetDatum(1),
                                BoolGetDatum(false));
        ASSERT_NE(stats, nullptr);
        // The slot matches by kind, and its numbers are present but are a text array. The element
        // type is checked before the data is used as float4.
        EXPECT_EQ(error_of([&] { get_attstatsslot(stats, TEXTOID, -1, 1, 0, nullptr, nullptr, nullptr, &numbers, &nnumbers); }),
                  "XX000 stanumbers is not a 1-D float4 array");
        ReleaseSysCache(stats);
    });
}

} // namespace
