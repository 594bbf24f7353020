// The built-in function table: content, order and the two searches.
#include "corvex.h"

#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

// The table holds one row more than fmgr_nbuiltins counts: index fmgr_nbuiltins is an empty end
// row, so reading it here stays inside the array.
TEST(FmgrTab, RowCountOrderAndTerminator)
{
    // An assertion that stops the test, since the last-row index, the loop and the end row below
    // all depend on this count.
    ASSERT_EQ(fmgr_nbuiltins, 2335);
    EXPECT_EQ(fmgr_builtins[0].oid, 31u);
    EXPECT_EQ(fmgr_builtins[fmgr_nbuiltins - 1].oid, 4032u);
    // Strictly less, so the check rules out duplicate identifiers as well as rows out of order.
    for (int i = 1; i < fmgr_nbuiltins; i++)
        ASSERT_LT(fmgr_builtins[i - 1].oid, fmgr_builtins[i].oid) << "row " << i;
    const BuiltinFunctionEntry &end = fmgr_builtins[fmgr_nbuiltins];
    EXPECT_EQ(end.oid, 0u);
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.arg_count, 0);
    EXPECT_FALSE(end.is_strict);
    EXPECT_FALSE(end.returns_set);
    EXPECT_EQ(end.entry_point, nullptr);
}

TEST(FmgrTab, CountsByArgumentsStrictnessAndSets)
{
    std::map<int, int> by_nargs;
    int strict = 0, nonstrict = 0, sets = 0, both_marks = 0;
    std::map<std::string, std::set<QxFunction>> entry_points_by_name;
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        const BuiltinFunctionEntry &e = fmgr_builtins[i];
        by_nargs[e.arg_count]++;
        (e.is_strict ? strict : nonstrict)++;
        sets += e.returns_set;
        // Counts the rows that return a set and are not strict either, two of the 39 set-returning
        // ones.
        both_marks += (!e.is_strict && e.returns_set);
        entry_points_by_name[e.name].insert(e.entry_point);
    }
    // The counts add up to the whole table: 93 + 935 + 1033 + 168 + 60 + 31 + 6 + 7 + 2 = 2335, as
    // do 2140 strict and 195 non-strict rows.
    std::map<int, int> expected = {{0, 93}, {1, 935}, {2, 1033}, {3, 168}, {4, 60},
                                   {5, 31}, {6, 6},   {7, 7},    {8, 2}};
    EXPECT_EQ(by_nargs, expected);
    EXPECT_EQ(strict, 2140);
    EXPECT_EQ(nonstrict, 195);
    EXPECT_EQ(sets, 39);
    EXPECT_EQ(both_marks, 2);
    // A name may stand in several rows, but these rows must share one entry point. Otherwise a
    // search by name, which yields a single row, could reach a different function than a search by
    // identifier.
    for (const auto &[name, entries] : entry_points_by_name)
        EXPECT_EQ(entries.size(), 1u) << name << " has rows with different entry points";
    int names_under_several = 0;
    std::map<std::string, int> rows_per_name;
    for (int i = 0; i < fmgr_nbuiltins; i++)
        rows_per_name[fmgr_builtins[i].name]++;
    for (const auto &[name, n] : rows_per_name)
        names_under_several += (n > 1);
    EXPECT_EQ(names_under_several, 99);
}

TEST(FmgrTab, SampleRowsMatchTheirEntryPoints)
{
    struct Case {
        Oid oid;
        const char *name;
        int nargs;
        bool strict;
        bool retset;
        QxFunction fn;
    };
    const Case cases[] = {
        {31, "byteaout", 1, true, false, byteaout},
        {89, "qxsql_version", 0, true, false, qxsql_version},
        {177, "int4pl", 2, true, false, int4pl},
        {1736, "numeric_log", 2, true, false, numeric_log},
        {4032, "spgcanreturn", 1, true, false, spgcanreturn},
    };
    for (const Case &c : cases) {
        const BuiltinFunctionEntry *e = fmgr_isbuiltin(c.oid);
        ASSERT_NE(e, nullptr) << c.oid;
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(e->arg_count, c.nargs) << c.name;
        EXPECT_EQ(e->is_strict, c.strict) << c.name;
        EXPECT_EQ(e->returns_set, c.retset) << c.name;
        EXPECT_EQ(e->entry_point, c.fn) << c.name;
    }
}

TEST(FmgrTab, EveryIdentifierIsFoundAndNeighboursAreNot)
{
    // Compares addresses, not contents: the search must return the table's own row.
    for (int i = 0; i < fmgr_nbuiltins; i++)
        ASSERT_EQ(fmgr_isbuiltin(fmgr_builtins[i].oid), &fmgr_builtins[i]);
    // Zero is the end row's identifier and must still not be found. 30 and 4033 lie just outside
    // the table's range, and 32 follows the first row without having a row itself.
    for (Oid absent : {0u, 30u, 32u, 4033u, 0xFFFFFFFFu})
        EXPECT_EQ(fmgr_isbuiltin(absent), nullptr) << absent;
    EXPECT_NE(fmgr_isbuiltin(31), nullptr);
    EXPECT_NE(fmgr_isbuiltin(4032), nullptr);
}

TEST(FmgrTab, ByNameGivesTheLowestIdentifier)
{
    ASSERT_NE(fmgr_lookupByName("numeric_log"), nullptr);
    EXPECT_EQ(fmgr_lookupByName("numeric_log")->oid, 1736u);
    // Six rows carry this name, from 3841 to 3946, and the search by name settles on the smallest
    // identifier.
    EXPECT_EQ(fmgr_lookupByName("range_constructor3")->oid, 3841u);
    for (Oid other : {3845u, 3934u, 3938u, 3942u, 3946u})
        EXPECT_STREQ(fmgr_isbuiltin(other)->name, "range_constructor3");
    EXPECT_EQ(fmgr_internal_function("numeric_log"), 1736u);
    // Names match exactly: a change of case, a missing last letter or an empty string finds no
    // row.
    EXPECT_EQ(fmgr_lookupByName("NUMERIC_LOG"), nullptr);
    EXPECT_EQ(fmgr_lookupByName("numeric_lo"), nullptr);
    EXPECT_EQ(fmgr_lookupByName(""), nullptr);
    // This search returns an identifier, so a miss is zero and not a null pointer.
    EXPECT_EQ(fmgr_internal_function("no_such_builtin"), 0u);
}

TEST(FmgrTab, UnimplementedBuiltinsRaiseAndAreCounted)
{
    int32 remaining = fmgr_count_unimplemented_builtins();
    std::printf("[ figure ] built-in functions not implemented yet: %d of %d\n", remaining,
                fmgr_nbuiltins);
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        const BuiltinFunctionEntry &e = fmgr_builtins[i];
        if (fmgr_builtin_is_implemented(&e))
            continue;
        // The frame has no function data and no arguments, so an unimplemented entry point passes
        // only if it raises without needing either.
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, nullptr, 0, InvalidOid, nullptr, nullptr);
        auto err = catch_error([&] { e.entry_point(&frame); });
        ASSERT_TRUE(err.has_value()) << e.name;
        ASSERT_EQ(err->sqlstate_text(), "0A000");
        ASSERT_EQ(err->message, std::string("function ") + e.name + " is not implemented");
    }
}
