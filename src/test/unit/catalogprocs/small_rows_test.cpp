// Enum labels, collations, conversions, ranges and schemas on real catalogs.
#include "catalogprocs/catalogprocs_support.h"

#include "catalog/qx_collation_fn.h"
#include "catalog/qx_conversion_fn.h"
#include "catalog/qx_enum_fn.h"
#include "catalog/qx_range_fn.h"
#include "catalog/qx_type_fn.h"
#include "mb/qx_wchar.h"
#include "nodes/value.h"
#include "support/template1_backend.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// An enum type's labels as "label:position:even|odd", in sort order, and whether even OIDs ascend with it.
std::vector<std::string> labels(Oid enumType)
{
    // Only the first key is given, so the cache returns every label row of the type. The tuples
    // belong to this list, and the pointers gathered below stay valid only while it is held.
    CatCList *list = SearchSysCacheList1(ENUM_BY_TYPE_LABEL, ObjectIdGetDatum(enumType));
    std::vector<HeapTuple> rows;
    for (int i = 0; i < list->n_members; i++)
        rows.push_back(&list->members[i]->tuple);
    // The cache list comes back in no promised position order. The comparator is a qsort-style one
    // that takes pointers to tuples, hence the addresses of the lambda's own parameters.
    std::sort(rows.begin(), rows.end(), [](HeapTuple a, HeapTuple b) { return sort_order_cmp(&a, &b) < 0; });
    std::vector<std::string> out;
    Oid lastEven = InvalidOid;
    bool evenAscending = true;
    for (HeapTuple tup : rows) {
        bool isnull;
        float4 pos = DatumGetFloat4(SysCacheGetAttr(ENUM_BY_TYPE_LABEL, tup, 2, &isnull));
        const char *label = NameStr(*DatumGetName(SysCacheGetAttr(ENUM_BY_TYPE_LABEL, tup, 3, &isnull)));
        Oid oid = HeapTupleGetOid(tup);
        // A label has at most 63 bytes, so 128 leaves ample room for the position and the parity
        // word.
        char buf[128];
        snprintf(buf, sizeof buf, "%s:%g:%s", label, (double) pos, oid % 2 == 0 ? "even" : "odd");
        out.push_back(buf);
        // Odd OIDs are shown but left out of the order check. OIDs 100, 103, 102 in sort order
        // still count as ascending, while 102, 100 do not.
        if (oid % 2 == 0) {
            // InvalidOid marks that no even OID has been met yet, so the first one is accepted
            // without a comparison.
            if (OidIsValid(lastEven) && oid < lastEven)
                evenAscending = false;
            lastEven = oid;
        }
    }
    // Released only after the last read of a tuple; the strings in the result are copies.
    ReleaseSysCacheList(list);
    // This verdict is always the last element, so the result holds one more entry than the type
    // has labels. A type without labels yields just "even oids in order".
    out.push_back(evenAscending ? "even oids in order" : "even oids out of order");
    return out;
}

List *label_list(std::initializer_list<const char *> names)
{
    // NIL is the empty list, and lappend returns the list to carry on with, so its result has to
    // be assigned back each time. No names at all gives NIL.
    List *l = NIL;
    for (const char *n : names)
        l = lappend(l, makeString(pstrdup(n)));
    return l;
}

// A fresh enum type's OID (a shell type stands for it: labels only need the OID).
Oid make_enum_type(Oid nsp, const char *name) { return TypeShellMake(name, nsp, BOOTSTRAP_SUPERUSERID); }

class SmallRows : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so every test gets its own Template1.
    Template1 db_;
};

TEST_F(SmallRows, EnumLabelsTakePositionsInOrderWithAscendingEvenOids)
{
    // The body hands back plain strings, so the expectations below run outside the backend call
    // and need no catalog access.
    std::vector<std::string> lines = db_.run([] {
        Oid type = make_enum_type(make_schema("s"), "mood");
        EnumValuesCreate(type, label_list({"sad", "ok", "happy"}));
        // Makes the new rows visible to later catalog lookups in the same transaction; without it
        // labels() would not find them.
        CommandCounterIncrement();
        return labels(type);
    });
    const std::vector<std::string> expected = {"sad:1:even", "ok:2:even", "happy:3:even", "even oids in order"};
    EXPECT_EQ(lines, expected);
}

TEST_F(SmallRows, AddedLabelsGoLastBeforeOrAfterANeighbour)
{
    std::vector<std::string> lines = db_.run([] {
        Oid type = make_enum_type(make_schema("s"), "mood");
        EnumValuesCreate(type, label_list({"a", "b", "c"}));
        CommandCounterIncrement();
        // With no neighbour the label goes one past the highest position: 3 + 1 = 4.
        AddEnumLabel(type, "last", nullptr, false);
        CommandCounterIncrement();
        // False means before the neighbour. Nothing precedes "a" at 1, so the new label gets 1 - 1
        // = 0.
        AddEnumLabel(type, "first", "a", false);
        CommandCounterIncrement();
        // True means after the neighbour. The position is the midpoint of "a" and "b": (1 + 2) / 2
        // = 1.5.
        AddEnumLabel(type, "a_and_half", "a", true);
        CommandCounterIncrement();
        std::vector<std::string> out = labels(type);
        // The closing verdict has no colon, so rfind gives npos and substr keeps the whole line.
        for (std::string &s : out)
            s = s.substr(0, s.rfind(':')); // parity of later OIDs depends on the counter
        // attempt_sub turns the outcome into text, either "ok" or the SQLSTATE, message and
        // detail, so the body can go on after an expected error.
        out.push_back(attempt_sub([&] { AddEnumLabel(type, "x", "nope", true); }));
        // 64 characters is one over the limit, and the next call's 63 is the longest label
        // accepted. Both come after labels() was read, so the accepted one is missing from the
        // listed labels.
        out.push_back(attempt_sub([&] { AddEnumLabel(type, std::string(64, 'x').c_str(), nullptr, true); }));
        out.push_back(attempt_sub([&] { AddEnumLabel(type, std::string(63, 'y').c_str(), nullptr, true); }));
        return out;
    });
    const std::vector<std::string> expected = {
        "first:0",
        "a:1",
        "a_and_half:1.5",
        "b:2",
        "c:3",
        "last:4",
        "even oids in order",
        "22023 \"nope\" is not an existing enum label / ",
        "42602 invalid enum label \"" + std::string(64, 'x') + "\" / Labels must be 63 characters or less.",
        "ok",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SmallRows, AddingBetweenNeighboursRepeatedlyRenumbersAndGoesOn)
{
    std::vector<std::string> lines = db_.run([] {
        Oid type = make_enum_type(make_schema("s"), "mood");
        EnumValuesCreate(type, label_list({"a", "z"}));
        CommandCounterIncrement();
        // Each new label goes right after "a": halving the gap runs out of float4 digits after about 24 steps.
        for (int i = 0; i < 40; i++) {
            AddEnumLabel(type, ("l" + std::to_string(i)).c_str(), "a", true);
            // Each round must see the label added before it, since the gap to halve is the one
            // between "a" and its current successor: 1.5, then 1.25, then 1.125.
            CommandCounterIncrement();
        }
        std::vector<std::string> all = labels(type);
        // Picks the label count without the verdict (2 + 40 = 42), the verdict, then the first,
        // second and last labels. The last label sits at size - 2 because the verdict follows it.
        std::vector<std::string> out{std::to_string(all.size() - 1), all.back(), all.front(), all[1], all[all.size() - 2]};
        for (std::string &s : out)
            if (s.find(':') != std::string::npos)
                s = s.substr(0, s.rfind(':'));
        return out;
    });
    // Fatal on purpose, since the lines below index into the vector.
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "42");
    EXPECT_EQ(lines[1], "even oids in order");
    EXPECT_EQ(lines[2].substr(0, 2), "a:");
    // The newest label always lands directly after "a", so l39 must come second even after
    // renumbering. Only name prefixes are compared, because renumbering may change the positions.
    EXPECT_EQ(lines[3].substr(0, 4), "l39:");
    EXPECT_EQ(lines[4].substr(0, 2), "z:");
}

TEST_F(SmallRows, BinaryUpgradeUsesThePresetOidAndRefusesANeighbour)
{
    std::vector<std::string> lines = db_.run([] {
        Oid type = make_enum_type(make_schema("s"), "mood");
        EnumValuesCreate(type, label_list({"a"}));
        CommandCounterIncrement();
        // The flag is global backend state, so it is put back before the body returns. Label "a"
        // is created before the switch and so needs no preset OID.
        bool saved = IsBinaryUpgrade;
        IsBinaryUpgrade = true;
        binary_upgrade_next_qx_enum_oid = 987654;
        std::vector<std::string> out;
        // The refusal must come before the preset OID is spent, because "c" is expected to receive
        // that same OID below.
        out.push_back(attempt_sub([&] { AddEnumLabel(type, "b", "a", false); }));
        AddEnumLabel(type, "c", nullptr, false);
        CommandCounterIncrement();
        // Zero shows that the preset was consumed and cleared, so it cannot be used for a second
        // label.
        out.push_back(std::to_string(binary_upgrade_next_qx_enum_oid));
        HeapTuple tup = SearchSysCache2(ENUM_BY_TYPE_LABEL, ObjectIdGetDatum(type), CStringGetDatum("c"));
        out.push_back(tup ? std::to_string(HeapTupleGetOid(tup)) : "missing");
        // A successful lookup holds a reference that must be given back; a miss returns null and
        // holds nothing.
        if (tup)
            ReleaseSysCache(tup);
        IsBinaryUpgrade = saved;
        return out;
    });
    const std::vector<std::string> expected = {
        "22023 ALTER TYPE ADD BEFORE/AFTER is incompatible with binary upgrade / ", "0", "987654"};
    EXPECT_EQ(lines, expected);
}

TEST_F(SmallRows, EnumValuesDeleteRemovesOnlyThatTypesLabels)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        Oid t1 = make_enum_type(nsp, "e1");
        Oid t2 = make_enum_type(nsp, "e2");
        EnumValuesCreate(t1, label_list({"a", "b"}));
        // Both types own a label "a", so a delete that matched on label text instead of type would
        // show up here.
        EnumValuesCreate(t2, label_list({"a"}));
        CommandCounterIncrement();
        EnumValuesDelete(t1);
        CommandCounterIncrement();
        return std::vector<std::string>{std::to_string(labels(t1).size() - 1), std::to_string(labels(t2).size() - 1)};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"0", "1"}));
}

TEST_F(SmallRows, CollationNamesClashPerEncodingAndWithAnyEncoding)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        std::vector<std::string> out;
        auto coll = [&](const char *name, int32 enc) {
            out.push_back(attempt_sub([&] { (void) CollationCreate(name, nsp, BOOTSTRAP_SUPERUSERID, enc, "C", "C"); }));
            CommandCounterIncrement();
        };
        // The same name may exist once per encoding: UTF8 and LATIN1 both succeed, and only the
        // repeated UTF8 fails.
        coll("c1", QX_UTF8);
        coll("c1", QX_LATIN1);
        coll("c1", QX_UTF8);
        // Encoding -1 stands for any encoding, so it blocks the name for UTF8 too, and the error
        // then names no encoding.
        coll("c2", -1);
        coll("c2", QX_UTF8);
        Oid c3 = CollationCreate("c3", nsp, BOOTSTRAP_SUPERUSERID, QX_UTF8, "C", "POSIX");
        CommandCounterIncrement();
        std::vector<std::string> deps = dependencies_of(CollationRelationId, c3);
        // Only the leading class number is compared, because the schema's own OID is assigned at
        // run time.
        out.push_back(deps.empty() ? "no deps" : deps[0].substr(0, 5));
        RemoveCollationById(c3);
        CommandCounterIncrement();
        out.push_back(SearchSysCacheExists1(COLLATION_BY_OID, ObjectIdGetDatum(c3)) ? "still there" : "removed");
        // The row is already gone, so this hits the internal lookup error. Forty characters end
        // exactly after the word "collation" and drop whatever follows.
        out.push_back(attempt_sub([&] { RemoveCollationById(c3); }).substr(0, 40));
        return out;
    });
    const std::vector<std::string> expected = {
        "ok",
        "ok",
        "42710 collation \"c1\" for encoding \"UTF8\" already exists / ",
        "ok",
        "42710 collation \"c2\" already exists / ",
        "2615/",
        "removed",
        "XX000 could not find tuple for collation",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SmallRows, OneDefaultConversionPerEncodingPairAndSchema)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        std::vector<std::string> out;
        auto conv = [&](const char *name, bool def) {
            out.push_back(attempt_sub(
                [&] { (void) ConversionCreate(name, nsp, BOOTSTRAP_SUPERUSERID, QX_LATIN1, QX_UTF8, F_INT4PL, def); }));
            CommandCounterIncrement();
        };
        // The second default fails although its name is free, a non-default for the same pair is
        // fine, and the last call fails on its name alone.
        conv("d1", true);
        conv("d2", true);
        conv("n1", false);
        conv("d1", false);
        // The result is the conversion function's OID, not the conversion's: 177 is F_INT4PL. The
        // reverse direction has no default and gives 0.
        out.push_back(std::to_string(FindDefaultConversion(nsp, QX_LATIN1, QX_UTF8)));
        out.push_back(std::to_string(FindDefaultConversion(nsp, QX_UTF8, QX_LATIN1)));
        Oid n2 = ConversionCreate("n2", nsp, BOOTSTRAP_SUPERUSERID, QX_UTF8, QX_LATIN1, F_INT4PL, false);
        CommandCounterIncrement();
        RemoveConversionById(n2);
        CommandCounterIncrement();
        out.push_back(SearchSysCacheExists1(CONVERSION_BY_OID, ObjectIdGetDatum(n2)) ? "still there" : "removed");
        out.push_back(attempt_sub([&] { RemoveConversionById(n2); }).substr(0, 41));
        out.push_back(attempt_sub([&] { (void) ConversionCreate(nullptr, nsp, 10, QX_UTF8, QX_LATIN1, F_INT4PL, false); }));
        return out;
    });
    const std::vector<std::string> expected = {
        "ok",
        "42710 default conversion for LATIN1 to UTF8 already exists / ",
        "ok",
        "42710 conversion \"d1\" already exists / ",
        "177",
        "0",
        "removed",
        "XX000 could not find tuple for conversion",
        "XX000 no conversion name supplied / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SmallRows, RangeRowsAndTheRangeTypesDependencies)
{
    constexpr Oid INT4_BTREE_OPCLASS = 1978;
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        // Shell types are enough here, since the range row and its dependencies only refer to them
        // by OID.
        Oid rng = TypeShellMake("r", nsp, BOOTSTRAP_SUPERUSERID);
        Oid sub = TypeShellMake("sub", nsp, BOOTSTRAP_SUPERUSERID);
        RangeCreate(rng, sub, InvalidOid, INT4_BTREE_OPCLASS, InvalidOid, InvalidOid);
        CommandCounterIncrement();
        std::vector<std::string> out;
        out.push_back(SearchSysCacheExists1(RANGE_BY_TYPE, ObjectIdGetDatum(rng)) ? "row" : "no row");
        std::vector<std::string> deps = dependencies_of(TypeRelationId, rng);
        // Entries read as class, object OID and dependency type. The whole list is searched, so
        // the test does not rely on the order of the entries or on there being just one.
        out.push_back(std::find(deps.begin(), deps.end(), "1247/" + std::to_string(sub) + "/n") != deps.end()
                          ? "depends on subtype"
                          : "no subtype dependency");
        RangeDelete(rng);
        CommandCounterIncrement();
        out.push_back(SearchSysCacheExists1(RANGE_BY_TYPE, ObjectIdGetDatum(rng)) ? "row" : "no row");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"row", "depends on subtype", "no row"}));
}

TEST_F(SmallRows, SchemasAreUniqueByName)
{
    std::vector<std::string> lines = db_.run([] {
        std::vector<std::string> out;
        Oid nsp = make_schema("s");
        out.push_back(attempt_sub([] { (void) NamespaceCreate("s", BOOTSTRAP_SUPERUSERID, false); }));
        out.push_back(attempt_sub([] { (void) NamespaceCreate(nullptr, BOOTSTRAP_SUPERUSERID, false); }));
        // Looks up the first schema after both failed attempts, showing that they left it in
        // place.
        out.push_back(SearchSysCacheExists1(NAMESPACE_BY_OID, ObjectIdGetDatum(nsp)) ? "found by oid" : "missing");
        return out;
    });
    const std::vector<std::string> expected = {"42P06 schema \"s\" already exists / ",
                                               "XX000 no namespace name supplied / ", "found by oid"};
    EXPECT_EQ(lines, expected);
}

} // namespace
