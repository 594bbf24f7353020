// The functions of enum types over a qx_enum heap with its index on
// (enumtypid, enumsortorder): input and output, comparison by sort
// position, first and last labels and label ranges, and their errors.
#include "heap/heap_table.h"
#include "nbtbuild/btree_build_index.h"
#include "support/builtin_call.h"
#include "support/index_relation.h"

#include "access/genam.h"
#include "lib/stringinfo.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr Oid kEnumSortOrderIndexOid = 3534;
constexpr Oid kBtOidCmp = 356, kBtFloat4Cmp = 354;
constexpr Oid kMood = 40000, kEmpty = 40001;
// Odd identifiers, so that comparisons need the sort positions: sad < ok < happy.
constexpr Oid kHappy = 50001, kSad = 50003, kOk = 50005;

// The type rows of mood and empty.
void put_types()
{
    for (Oid type : {kMood, kEmpty}) {
        QxTypeRow row{};
        row.oid = type;
        row.typname = type == kMood ? "mood" : "empty";
        row.typtype = 'e';
        row.typlen = 4;
        row.typbyval = true;
        row.typstorage = 'p';
        row.typoutput = 3507;
        standin_catalog_put_type(row);
        standin_catalog_put_type_io(type, 'i', ',', 3506, 3507, 3532, 3533);
    }
}

// qx_enum with its sort-order index, and two enum types: mood (three labels and a 63-byte one) and empty.
class EnumCatalog {
  public:
    EnumCatalog() : storage_(EnumRelationId)
    {
        memset(&class_, 0, sizeof(class_));
        class_.relkind = 'r';
        class_.relhasoids = true;
        Relation rel = storage_.get();
        snprintf(NameStr(rel->relname), NAMEDATALEN, "qx_enum");
        rel->rd_id = EnumRelationId;
        rel->rd_lockInfo.lockRelId = {EnumRelationId, MyDatabaseId};
        rel->rd_rel = &class_;
        rel->rd_att = CreateTemplateTupleDesc(3, true);
        TupleDescInitEntry(rel->rd_att, 1, "enumtypid", OIDOID, -1, 0);
        TupleDescInitEntry(rel->rd_att, 2, "enumsortorder", FLOAT4OID, -1, 0);
        TupleDescInitEntry(rel->rd_att, 3, "enumlabel", NAMEOID, -1, 0);
        RelationCacheRegisterStandin(rel);

        index_ = std::make_unique<IndexTestRelation>(kEnumSortOrderIndexOid, rel, std::initializer_list<int16>{1, 2},
                                                     btree_am_row(), "qx_enum_typid_sortorder_index");
        index_->set_support(1, 1, kBtOidCmp);
        index_->set_support(2, 1, kBtFloat4Cmp);
        IndexInfo *info = makeNode(IndexInfo);
        info->ii_NumIndexAttrs = 2;
        info->ii_KeyAttrNumbers = palloc_array<int16>(2);
        info->ii_KeyAttrNumbers[0] = 1;
        info->ii_KeyAttrNumbers[1] = 2;
        ResolvedFunction ambuild;
        fmgr_info(index_->rel()->rd_am->ambuild, &ambuild);
        FunctionCall3Coll(&ambuild, InvalidOid, PointerGetDatum(rel), PointerGetDatum(index_->rel()),
                          PointerGetDatum(info));

        put_types();
        // Inserted out of sort order, so that the heap's order is not the answer either.
        add(kMood, kHappy, 3, "happy");
        add(kMood, kSad, 1, "sad");
        add(kMood, kOk, 2, "ok");
        add(kMood, 50007, 4, std::string(63, 'l'));
        advance_command_counter_to(GetCurrentCommandId(false) + 1);
    }
    ~EnumCatalog() { RelationCacheForgetStandin(EnumRelationId); }

    void add(Oid type, Oid oid, float4 sortorder, const std::string &label)
    {
        Relation rel = storage_.get();
        NameData name{};
        snprintf(NameStr(name), NAMEDATALEN, "%s", label.c_str());
        Datum values[3] = {ObjectIdGetDatum(type), Float4GetDatum(sortorder), NameGetDatum(&name)};
        bool nulls[3] = {false, false, false};
        HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
        HeapTupleSetOid(tup, oid);
        simple_heap_insert(rel, tup);
        index_insert(index_->rel(), values, nulls, &tup->t_self, rel, UNIQUE_CHECK_NO);
    }

  private:
    BufferTestRelation storage_;
    FormData_qx_class class_;
    std::unique_ptr<IndexTestRelation> index_;
};

using EnumTest = HeapBackendTest;

Oid in(const char *label, Oid type = kMood)
{
    return DatumGetObjectId(*call_builtin(enum_in, {CStringGetDatum(label), ObjectIdGetDatum(type)}));
}
std::string out(Oid value) { return DatumGetCString(*call_builtin(enum_out, {ObjectIdGetDatum(value)})); }

// Calls fn as the executor would from an expression whose arguments are of type argtype (0: none known).
std::optional<Datum> call_with_type(QxFunction fn, Oid argtype, std::initializer_list<std::optional<Datum>> args)
{
    ResolvedFunction flinfo{};
    List *argexprs = NIL;
    for (const std::optional<Datum> &a : args)
        argexprs = lappend(argexprs, makeConst(argtype, -1, InvalidOid, 4, a.value_or(0), !a.has_value(), true));
    if (OidIsValid(argtype))
        flinfo.call_expr = (Node *) makeFuncExpr(InvalidOid, argtype, argexprs, InvalidOid, InvalidOid,
                                                 COERCIONFORM_CALL);
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, &flinfo, int16(args.size()), InvalidOid, nullptr, nullptr);
    int i = 0;
    for (const std::optional<Datum> &a : args) {
        frame.args[i] = a.value_or(0);
        frame.arg_nulls[i] = !a.has_value();
        i++;
    }
    Datum result = fn(&frame);
    if (frame.is_null)
        return std::nullopt;
    return result;
}

std::vector<std::string> labels(Datum array)
{
    Datum *elems;
    bool *nulls;
    int n;
    deconstruct_array((ArrayValue *) DatumGetPointer(array), kMood, 4, true, 'i', &elems, &nulls, &n);
    std::vector<std::string> out_labels;
    for (int i = 0; i < n; i++)
        out_labels.push_back(out(DatumGetObjectId(elems[i])));
    return out_labels;
}

TEST_F(EnumTest, LabelsGoInAndOutAndUnknownOnesAreRefused)
{
    in_backend([] {
        // A label too long for a name is refused without reading qx_enum, which does not exist yet.
        put_types();
        std::string label64(64, 'l');
        std::optional<CaughtError> refused = catch_error([&] { (void) in(label64.c_str()); });
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->sqlstate_text(), "22P02");
        EXPECT_EQ(refused->message, "invalid input value for enum mood: \"" + label64 + "\"");

        EnumCatalog catalog;
        EXPECT_EQ(in("sad"), kSad);
        EXPECT_EQ(out(kHappy), "happy");
        // The longest label a name holds is found; one byte more is refused.
        std::string longest(63, 'l');
        EXPECT_EQ(in(longest.c_str()), 50007u);
        std::string too_long = longest + "l";
        struct Case {
            std::string label;
            Oid type;
            const char *message;
        };
        const Case cases[] = {
            {"angry", kMood, "invalid input value for enum mood: \"angry\""},
            {"Sad", kMood, "invalid input value for enum mood: \"Sad\""},
            {"sad", kEmpty, "invalid input value for enum empty: \"sad\""},
            {too_long, kMood, nullptr},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.label);
            std::optional<CaughtError> err = catch_error([&] { (void) in(c.label.c_str(), c.type); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "22P02");
            std::string expected = c.message ? c.message : "invalid input value for enum mood: \"" + too_long + "\"";
            EXPECT_EQ(err->message, expected);
        }
        std::optional<CaughtError> err = catch_error([] { (void) out(12345); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "22P03");
        EXPECT_EQ(err->message, "invalid internal value for enum: 12345");

        // The binary forms carry the label's text.
        auto *sent = (varlena *) DatumGetPointer(*call_builtin(enum_send, {ObjectIdGetDatum(kOk)}));
        EXPECT_EQ(std::string(VARDATA(sent), VARSIZE(sent) - VARHDRSZ), "ok");
        for (const char *label : {"ok", "angry"}) {
            StringInfoData buf;
            initStringInfo(&buf);
            appendBinaryStringInfo(&buf, label, int(strlen(label)));
            std::optional<CaughtError> e = catch_error([&] {
                EXPECT_EQ(DatumGetObjectId(*call_builtin(enum_recv, {PointerGetDatum(&buf), ObjectIdGetDatum(kMood)})),
                          kOk);
            });
            EXPECT_EQ(e.has_value(), strcmp(label, "angry") == 0);
            if (e) {
                EXPECT_EQ(e->message, "invalid input value for enum mood: \"angry\"");
            }
        }
    });
}

TEST_F(EnumTest, ComparisonFollowsTheSortOrderNotTheIdentifier)
{
    in_backend([] {
        EnumCatalog catalog;
        // sad(1) < ok(2) < happy(3), while the identifiers order happy < sad < ok.
        const Oid order[] = {kSad, kOk, kHappy};
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                SCOPED_TRACE(out(order[i]) + " vs " + out(order[j]));
                Datum a = ObjectIdGetDatum(order[i]), b = ObjectIdGetDatum(order[j]);
                int expected = i < j ? -1 : (i > j ? 1 : 0);
                EXPECT_EQ(DatumGetInt32(*call_with_type(enum_cmp, kMood, {a, b})), expected);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_lt, kMood, {a, b})), i < j);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_le, kMood, {a, b})), i <= j);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_gt, kMood, {a, b})), i > j);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_ge, kMood, {a, b})), i >= j);
                EXPECT_EQ(DatumGetBool(*call_builtin(enum_eq, {a, b})), i == j);
                EXPECT_EQ(DatumGetBool(*call_builtin(enum_ne, {a, b})), i != j);
                EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_smaller, kMood, {a, b})), order[std::min(i, j)]);
                EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_larger, kMood, {a, b})), order[std::max(i, j)]);
            }
        }
        // Two even identifiers compare by identifier without the catalog: these have no rows at all.
        EXPECT_EQ(DatumGetInt32(*call_builtin(enum_cmp, {ObjectIdGetDatum(60000), ObjectIdGetDatum(60002)})), -1);
        EXPECT_EQ(DatumGetInt32(*call_builtin(enum_cmp, {ObjectIdGetDatum(60002), ObjectIdGetDatum(60000)})), 1);
        std::optional<CaughtError> err = catch_error(
            [] { (void) call_builtin(enum_cmp, {ObjectIdGetDatum(60001), ObjectIdGetDatum(60002)}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "22P03");
        EXPECT_EQ(err->message, "invalid internal value for enum: 60001");

        // Through the function rows, as an operator class's support procedure is called.
        ResolvedFunction cmp;
        fmgr_info(3514, &cmp);
        EXPECT_EQ(DatumGetInt32(FunctionCall2Coll(&cmp, InvalidOid, ObjectIdGetDatum(kHappy), ObjectIdGetDatum(kOk))),
                  1);
        EXPECT_NE(cmp.extra, nullptr); // the type's cache entry, kept for the next call
    });
}

TEST_F(EnumTest, FirstLastAndRangesReadLabelsInSortOrder)
{
    in_backend([] {
        EnumCatalog catalog;
        Datum sad = ObjectIdGetDatum(kSad), ok = ObjectIdGetDatum(kOk), happy = ObjectIdGetDatum(kHappy);
        EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_first, kMood, {happy})), kSad);
        EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_first, kMood, {std::nullopt})), kSad);
        EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_last, kMood, {std::nullopt})), 50007u);

        const std::string longest(63, 'l');
        struct Case {
            std::optional<Datum> lower, upper;
            std::vector<std::string> expected;
        };
        const Case cases[] = {
            {std::nullopt, std::nullopt, {"sad", "ok", "happy", longest}},
            {ok, std::nullopt, {"ok", "happy", longest}},
            {std::nullopt, ok, {"sad", "ok"}},
            {ok, happy, {"ok", "happy"}},
            {ok, ok, {"ok"}},
            {happy, sad, {}}, // the upper bound sorts first
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.expected));
            EXPECT_EQ(labels(*call_with_type(enum_range_bounds, kMood, {c.lower, c.upper})), c.expected);
        }
        EXPECT_EQ(labels(*call_with_type(enum_range_all, kMood, {sad})),
                  std::vector<std::string>({"sad", "ok", "happy", longest}));
        EXPECT_TRUE(labels(*call_with_type(enum_range_all, kEmpty, {std::nullopt})).empty());

        struct Failure {
            QxFunction fn;
            Oid type;
            const char *sqlstate, *message;
        };
        const Failure failures[] = {
            {enum_first, kEmpty, "55000", "enum empty contains no values"},
            {enum_last, kEmpty, "55000", "enum empty contains no values"},
            {enum_first, InvalidOid, "0A000", "could not determine actual enum type"},
            {enum_last, InvalidOid, "0A000", "could not determine actual enum type"},
            {enum_range_all, InvalidOid, "0A000", "could not determine actual enum type"},
        };
        for (const Failure &f : failures) {
            SCOPED_TRACE(f.message);
            std::optional<CaughtError> err = catch_error([&] { (void) call_with_type(f.fn, f.type, {std::nullopt}); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), f.sqlstate);
            EXPECT_EQ(err->message, f.message);
        }
        std::optional<CaughtError> err =
            catch_error([&] { (void) call_with_type(enum_range_bounds, InvalidOid, {ok, happy}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
    });
}

} // namespace
