// The function manager: resolution by language, the call helpers, the
// old-convention and security-definer wrappers, against a test module whose
// functions get qx_proc rows in template1 inside each test's transaction.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "support/proc_rows.h"
#include "support/template1_checks.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/inval.h"
#include "utils/dfmgr.h"
#include "nodes/primnodes.h"
#include "test_nodes.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr Oid kInternal = kInternalLanguage, kC = kCLanguage, kSql = kSqlLanguage;

// A function of nargs int4 arguments returning int4; a C function is of the test module.
ProcRowSpec make_row(Oid oid, Oid lang, const char *prosrc, int nargs, bool strict = true)
{
    ProcRowSpec row;
    row.oid = oid;
    row.language = lang;
    row.prosrc = prosrc;
    row.probin = lang == kC ? FMGR_TEST_MODULE : nullptr;
    row.argtypes.assign(size_t(nargs), INT4OID);
    row.strict = strict;
    return row;
}

// A procedural language whose call handler is the function handler.
void add_language(Oid oid, Oid handler)
{
    std::string name = "fmgr_test_lang_" + std::to_string(oid);
    InsertCatalogRow(LanguageRelationId,
                     {{"lanname", CatalogNameValue(name.c_str())},
                      {"lanowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                      {"lanispl", BoolGetDatum(true)},
                      {"lanplcallfoid", ObjectIdGetDatum(handler)}},
                     oid);
    CommandCounterIncrement();
}

// Overwrites the function row's column in a new row version, visible to the next command.
void update_proc_column(Oid funcid, const char *column, Datum value)
{
    Relation rel = CatalogRelation(ProcedureRelationId);
    HeapTuple tup = SearchSysCacheCopy1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    ASSERT_NE(tup, nullptr) << funcid;
    HeapTuple newtup = WithCatalogColumns(tup, RelationGetDescr(rel), {{column, value}});
    simple_heap_update(rel, &tup->t_self, newtup);
    CatalogUpdateIndexes(rel, newtup);
    CommandCounterIncrement();
}

// Overwrites the function's prosrc within its present row version (same
// inserting transaction, same place): the text must keep its length.
void overwrite_prosrc_in_place(Oid funcid, const char *prosrc)
{
    Relation rel = CatalogRelation(ProcedureRelationId);
    HeapTuple tup = SearchSysCacheCopy1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    ASSERT_NE(tup, nullptr) << funcid;
    HeapTuple newtup =
        WithCatalogColumns(tup, RelationGetDescr(rel), {{"prosrc", PointerGetDatum(cstring_to_text(prosrc))}});
    ASSERT_EQ(newtup->t_len, tup->t_len);
    heap_inplace_update(rel, newtup);
    // The overwrite takes no command identifier; claiming one makes the next
    // command process its cache invalidation, as it would after any change.
    (void) GetCurrentCommandId(true);
    CommandCounterIncrement();
}

// Makes the function row look put in its place by another, long committed,
// transaction, as when a row's slot is taken by a new row after the old one
// is gone: same place, another inserting transaction, same contents. The
// row must be no update's new version (its chain would no longer link).
void give_row_another_inserter(Oid funcid)
{
    Relation rel = CatalogRelation(ProcedureRelationId);
    HeapTuple tup = SearchSysCacheCopy1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    ASSERT_NE(tup, nullptr) << funcid;
    Buffer buffer = ReadBuffer(rel, ItemPointerGetBlockNumber(&tup->t_self));
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buffer);
    auto *htup = reinterpret_cast<HeapTupleHeader>(
        PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&tup->t_self))));
    HeapTupleHeaderSetXmin(htup, FrozenTransactionId);
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
    CacheInvalidateHeapTuple(rel, tup, nullptr);
    (void) GetCurrentCommandId(true);
    CommandCounterIncrement();
}

int module_calls()
{
    void *handle = nullptr;
    load_external_function(FMGR_TEST_MODULE, "v1_weighted_sum", true, &handle);
    return *(int *) lookup_external_function(handle, "fmgr_test_calls");
}

// Each test runs its body in a backend of one template1 shared by the suite,
// as the bootstrap superuser; what a body sets (hooks, settings) ends with
// its backend.
class Fmgr : public Template1Suite<Fmgr> {
  protected:
    void in_backend(const std::function<void()> &checks) const { check_in_template1(*db_, checks); }
};

TEST_F(Fmgr, BuiltinIsResolvedFromTheTableEvenWhenItsRowSaysSecurityDefiner)
{
    in_backend([] {
        update_proc_column(177, "prosecdef", BoolGetDatum(true));
        ResolvedFunction f;
        fmgr_info(F_INT4PL, &f);
        EXPECT_EQ(f.entry_point, &int4pl);
        EXPECT_EQ(f.function_oid, 177u);
        EXPECT_EQ(f.arg_count, 2);
        EXPECT_TRUE(f.is_strict);
        EXPECT_FALSE(f.returns_set);
        EXPECT_EQ(f.stats_level, 2);
        EXPECT_EQ(f.extra, nullptr);
        EXPECT_EQ(f.context, CurrentMemoryContext);
    });
}

TEST_F(Fmgr, ResolutionErrorsLeaveTheIdentifierUnset)
{
    in_backend([] {
        struct Case {
            ProcRowSpec row;
            const char *sqlstate;
            std::string message;
        };
        ProcRowSpec no_prosrc = make_row(70001, kInternal, nullptr, 1);
        ProcRowSpec unknown_internal = make_row(70002, kInternal, "no_such_builtin", 1);
        ProcRowSpec c_no_prosrc = make_row(70003, kC, nullptr, 1);
        ProcRowSpec c_no_probin = make_row(70004, kC, "v1_weighted_sum", 1);
        c_no_probin.probin = nullptr;
        ProcRowSpec missing_symbol = make_row(70005, kC, "no_such_symbol", 1);
        ProcRowSpec version2 = make_row(70006, kC, "bad_version", 1);
        ProcRowSpec version_neg = make_row(70007, kC, "negative_version", 1);
        ProcRowSpec null_info = make_row(70008, kC, "null_info", 1);
        ProcRowSpec no_language = make_row(70009, 99999, "x", 1);
        const Case cases[] = {
            {no_prosrc, "XX000", "null prosrc"},
            {unknown_internal, "42883", "internal function \"no_such_builtin\" is not in internal lookup table"},
            {c_no_prosrc, "XX000", "null prosrc for C function 70003"},
            {c_no_probin, "XX000", "null probin for C function 70004"},
            {missing_symbol, "42883",
             std::string("could not find function \"no_such_symbol\" in file \"") + FMGR_TEST_MODULE + "\""},
            {version2, "22023", "unrecognized API version 2 reported by info function \"qx_finfo_bad_version\""},
            {version_neg, "22023",
             "unrecognized API version -1 reported by info function \"qx_finfo_negative_version\""},
            {null_info, "XX000", "null result from info function \"qx_finfo_null_info\""},
            {no_language, "XX000", "cache lookup failed for language 99999"},
        };
        for (const Case &c : cases) {
            InsertProcRow(c.row);
            ResolvedFunction f;
            f.function_oid = 12345;
            auto err = catch_error([&] { fmgr_info(c.row.oid, &f); });
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.message;
            EXPECT_EQ(err->message, c.message);
            EXPECT_EQ(f.function_oid, 0u) << c.message;
        }
        ResolvedFunction f;
        auto err = catch_error([&] { fmgr_info(70999, &f); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for function 70999");
    });
}

TEST_F(Fmgr, InternalSqlAndHandlerLanguages)
{
    in_backend([] {
        InsertProcRow(make_row(71001, kInternal, "numeric_log", 2));
        ResolvedFunction f;
        fmgr_info(71001, &f);
        EXPECT_EQ(f.entry_point, &numeric_log);
        EXPECT_EQ(f.stats_level, 2);

        InsertProcRow(make_row(71002, kSql, "select 1", 0));
        fmgr_info(71002, &f);
        EXPECT_EQ(f.stats_level, 1);
        EXPECT_EQ(f.function_oid, 71002u);

        // A procedural language: its handler is the entry point and finds the function by identifier.
        InsertProcRow(make_row(71003, kC, "v1_handler", 0));
        add_language(71100, 71003);
        InsertProcRow(make_row(71004, 71100, "body", 0));
        fmgr_info(71004, &f);
        EXPECT_EQ(f.stats_level, 0);
        EXPECT_EQ(DatumGetObjectId(FunctionCall1Coll(&f, InvalidOid, 0)), 71004u);

        // An old-style handler is refused.
        InsertProcRow(make_row(71005, kC, "old_sum0", 0));
        add_language(71101, 71005);
        InsertProcRow(make_row(71006, 71101, "body", 0));
        auto err = catch_error([&] { fmgr_info(71006, &f); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "language 71101 has old-style handler");
    });
}

TEST_F(Fmgr, FrameConventionModuleFunctionsOfZeroToNineArguments)
{
    in_backend([] {
        for (int n = 0; n <= 9; n++)
            InsertProcRow(make_row(72000 + n, kC, "v1_weighted_sum", n));
        ResolvedFunction f;
        fmgr_info(72003, &f);
        EXPECT_EQ(f.stats_level, 1);
        EXPECT_EQ(f.extra, nullptr);
        EXPECT_EQ(DatumGetInt64(FunctionCall3Coll(&f, InvalidOid, 1, 2, 3)), 1 + 4 + 9);
        EXPECT_EQ(DatumGetInt64(OidFunctionCall0Coll(72000, InvalidOid)), 0);
        EXPECT_EQ(DatumGetInt64(OidFunctionCall1Coll(72001, InvalidOid, 5)), 5);
        EXPECT_EQ(DatumGetInt64(OidFunctionCall2Coll(72002, InvalidOid, 1, 1)), 3);
        EXPECT_EQ(DatumGetInt64(OidFunctionCall9Coll(72009, InvalidOid, 1, 1, 1, 1, 1, 1, 1, 1, 1)), 45);
        fmgr_info(72009, &f);
        EXPECT_EQ(DatumGetInt64(FunctionCall9Coll(&f, InvalidOid, 9, 8, 7, 6, 5, 4, 3, 2, 1)),
                  9 + 16 + 21 + 24 + 25 + 24 + 21 + 16 + 9);
    });
}

TEST_F(Fmgr, OldStyleModuleFunctionsOfZeroToSixteenArguments)
{
    in_backend([] {
        for (int n = 0; n <= 16; n++) {
            std::string sym = "old_sum" + std::to_string(n);
            ProcRowSpec row = make_row(73000 + n, kC, sym.c_str(), n);
            InsertProcRow(row);
            ResolvedFunction f;
            fmgr_info(row.oid, &f);
            ASSERT_EQ(f.entry_point, &fmgr_oldstyle) << n;
            ASSERT_NE(f.extra, nullptr);
            FunctionCallFrame frame;
            InitFunctionCallFrame(frame, &f, (int16) n, InvalidOid, nullptr, nullptr);
            Datum expected = 0;
            for (int i = 0; i < n; i++) {
                frame.args[i] = (Datum) (100 + i);
                frame.arg_nulls[i] = false;
                expected += (Datum) ((i + 1) * (100 + i));
            }
            if (n == 0)
                expected = 4242;
            if (n == 1)
                expected = 100;
            frame.is_null = true; // the wrapper decides the flag from the arguments
            EXPECT_EQ(FunctionCallInvoke(&frame), expected) << n << " arguments";
            EXPECT_FALSE(frame.is_null) << n;
        }
    });
}

TEST_F(Fmgr, OldStyleNullFlagHiddenPointerAndArgumentLimit)
{
    in_backend([] {
        InsertProcRow(make_row(74001, kC, "old_sum1", 1));
        InsertProcRow(make_row(74002, kC, "old_sum2", 2, false));
        ResolvedFunction f1, f2;
        fmgr_info(74001, &f1);
        fmgr_info(74002, &f2);

        // One argument: the function reports NULL through the hidden pointer.
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &f1, 1, InvalidOid, nullptr, nullptr);
        frame.args[0] = 0;
        frame.arg_nulls[0] = false;
        FunctionCallInvoke(&frame);
        EXPECT_TRUE(frame.is_null);
        auto err = catch_error([&] { FunctionCall1Coll(&f1, InvalidOid, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "function 74001 returned NULL");

        // Null arguments: the function sees the flag set before the call and leaves it.
        InitFunctionCallFrame(frame, &f2, 2, InvalidOid, nullptr, nullptr);
        frame.arg_nulls[0] = frame.arg_nulls[1] = true;
        frame.args[0] = frame.args[1] = 0;
        FunctionCallInvoke(&frame);
        EXPECT_TRUE(frame.is_null);

        // 17 arguments are more than the old convention can pass.
        InsertProcRow(make_row(74017, kC, "old_sum16", 17));
        ResolvedFunction f17;
        fmgr_info(74017, &f17);
        InitFunctionCallFrame(frame, &f17, 17, InvalidOid, nullptr, nullptr);
        for (int i = 0; i < 17; i++) {
            frame.args[i] = 1;
            frame.arg_nulls[i] = false;
        }
        err = catch_error([&] { FunctionCallInvoke(&frame); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54023");
        EXPECT_EQ(err->message, "function 74017 has too many arguments (17, maximum is 16)");

        // Without call data the wrapper refuses.
        ResolvedFunction broken = f2;
        broken.extra = nullptr;
        InitFunctionCallFrame(frame, &broken, 2, InvalidOid, nullptr, nullptr);
        err = catch_error([&] { FunctionCallInvoke(&frame); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "fmgr_oldstyle received NULL pointer");
    });
}

TEST_F(Fmgr, OldStyleExpandsArgumentsOfNonPlainStorage)
{
    in_backend([] {
        ProcRowSpec row = make_row(74101, kC, "old_text_is_plain", 2);
        row.argtypes = {TEXTOID, INT4OID};
        InsertProcRow(row);
        ResolvedFunction f;
        fmgr_info(74101, &f);
        alignas(8) char shortval[4] = {0};
        SET_VARSIZE_SHORT(shortval, 4);
        memcpy(shortval + 1, "abc", 3);
        EXPECT_EQ(FunctionCall2Coll(&f, InvalidOid, PointerGetDatum(shortval), 0), 1u);

        // A copied descriptor carries its own copy of the call data.
        ScratchContext other("copy target");
        ResolvedFunction copy;
        fmgr_info_copy(&copy, &f, other.get());
        EXPECT_EQ(copy.context, other.get());
        ASSERT_NE(copy.extra, nullptr);
        EXPECT_NE(copy.extra, f.extra);
        EXPECT_EQ(memcmp(copy.extra, f.extra, sizeof(void *) + FUNC_MAX_ARGS), 0);
        EXPECT_EQ(FunctionCall2Coll(&copy, InvalidOid, PointerGetDatum(shortval), 0), 1u);
    });
}

TEST_F(Fmgr, ReplacedModuleFunctionIsLoadedAgain)
{
    in_backend([] {
        InsertProcRow(make_row(75001, kC, "v1_answer_a", 0));
        EXPECT_EQ(DatumGetInt32(OidFunctionCall0Coll(75001, InvalidOid)), 1);
        // A new row version naming another symbol: the cached entry no longer counts.
        update_proc_column(75001, "prosrc", PointerGetDatum(cstring_to_text("v1_answer_b")));
        EXPECT_EQ(DatumGetInt32(OidFunctionCall0Coll(75001, InvalidOid)), 2);
        // Same row version: the cache answers, whatever the row now says.
        overwrite_prosrc_in_place(75001, "v1_answer_a");
        const QxProcRow *now = SearchProcRow(75001);
        ASSERT_NE(now, nullptr);
        EXPECT_STREQ(now->prosrc, "v1_answer_a");
        ReleaseProcRow(now);
        EXPECT_EQ(DatumGetInt32(OidFunctionCall0Coll(75001, InvalidOid)), 2);
        // After the cache is forgotten the symbol is looked up again.
        clear_external_function_hash(nullptr);
        EXPECT_EQ(DatumGetInt32(OidFunctionCall0Coll(75001, InvalidOid)), 1);

        // A row in the same place put there by another transaction is another version too.
        InsertProcRow(make_row(75002, kC, "v1_answer_a", 0));
        EXPECT_EQ(DatumGetInt32(OidFunctionCall0Coll(75002, InvalidOid)), 1);
        overwrite_prosrc_in_place(75002, "v1_answer_b");
        EXPECT_EQ(DatumGetInt32(OidFunctionCall0Coll(75002, InvalidOid)), 1);
        give_row_another_inserter(75002);
        EXPECT_EQ(DatumGetInt32(OidFunctionCall0Coll(75002, InvalidOid)), 2);
    });
}

TEST_F(Fmgr, NullResultsRaiseInEveryCallFamily)
{
    in_backend([] {
        InsertProcRow(make_row(76001, kC, "v1_returns_null", 1));
        ResolvedFunction f;
        fmgr_info(76001, &f);
        auto err = catch_error([&] { FunctionCall1Coll(&f, InvalidOid, 1); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "function 76001 returned NULL");
        err = catch_error([&] { OidFunctionCall1Coll(76001, InvalidOid, 1); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "function 76001 returned NULL");
        err = catch_error([&] { DirectFunctionCall1Coll(f.entry_point, InvalidOid, 1); });
        ASSERT_TRUE(err.has_value());
        char expected[64];
        snprintf(expected, sizeof(expected), "function %p returned NULL", (void *) f.entry_point);
        EXPECT_EQ(err->message, expected);
    });
}

TEST_F(Fmgr, StrictInputFunctionIsNotEnteredForANullString)
{
    in_backend([] {
        InsertProcRow(make_row(77001, kC, "v1_input", 3, true));
        InsertProcRow(make_row(77002, kC, "v1_input", 3, false));
        ResolvedFunction strict_in, lax_in;
        fmgr_info(77001, &strict_in);
        fmgr_info(77002, &lax_in);

        int before = module_calls();
        EXPECT_EQ(InputFunctionCall(&strict_in, nullptr, 0, -1), (Datum) 0);
        EXPECT_EQ(module_calls(), before);

        char abc[] = "abc";
        EXPECT_EQ(DatumGetInt32(InputFunctionCall(&strict_in, abc, 0, 2)), 2003);
        EXPECT_EQ(DatumGetInt32(OidInputFunctionCall(77001, abc, 0, 0)), 3);

        auto err = catch_error([&] { InputFunctionCall(&lax_in, nullptr, 0, -1); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "input function 77002 returned non-NULL");
        char null_text[] = "null";
        err = catch_error([&] { InputFunctionCall(&strict_in, null_text, 0, -1); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "input function 77001 returned NULL");
        err = catch_error([&] { ReceiveFunctionCall(&lax_in, nullptr, 0, -1); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "receive function 77002 returned non-NULL");
    });
}

TEST_F(Fmgr, VariadicCallRefusesMoreThanOneHundredArguments)
{
    in_backend([] {
        InsertProcRow(make_row(78001, kSql, "select", FUNC_MAX_ARGS + 1));
        auto err = catch_error([&] { fmgr(78001); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54023");
        EXPECT_EQ(err->message, "function 78001 has too many arguments (101, maximum is 100)");

        InsertProcRow(make_row(78002, kC, "v1_weighted_sum", 2));
        EXPECT_EQ((Datum) fmgr(78002, (char *) 3, (char *) 4), (Datum) 11);
    });
}

struct HookLog {
    std::vector<FunctionHookEvent> events;
    std::vector<Oid> asked;
};
HookLog hook_log;
bool wrap_everything(Oid fn_oid)
{
    hook_log.asked.push_back(fn_oid);
    return true;
}
void record_hook(FunctionHookEvent event, ResolvedFunction *, Datum *priv)
{
    hook_log.events.push_back(event);
    *priv += 1;
}

std::string call_whoami(ResolvedFunction *f, Oid collation = 0)
{
    return DatumGetCString(FunctionCall1Coll(f, collation, 0));
}

TEST_F(Fmgr, SecurityDefinerRunsAsOwnerWithItsSettingsAndRestoresBoth)
{
    in_backend([] {
        // The owner's superuser attribute is read from the role catalog: a role that is none.
        InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("definer")}}, 4242);
        CommandCounterIncrement();
        ProcRowSpec row = make_row(79001, kC, "v1_whoami", 0);
        row.secdef = true;
        row.owner = 4242;
        row.config = TextArrayOf({"fmgr_test.flavour=mint"});
        InsertProcRow(row);

        ResolvedFunction f;
        fmgr_info(79001, &f);
        EXPECT_EQ(f.entry_point, &fmgr_security_definer);
        EXPECT_EQ(f.stats_level, 2);
        EXPECT_EQ(call_whoami(&f, 100), "4242/mint/100");
        EXPECT_EQ(GetUserId(), BOOTSTRAP_SUPERUSERID);
        EXPECT_EQ(GetConfigOption("fmgr_test.flavour", true, false), nullptr);
        // The owner is no superuser, so its settings are applied as a user's:
        // a superuser-only parameter among them is refused.
        ProcRowSpec su_row = make_row(79103, kC, "v1_whoami", 0);
        su_row.secdef = true;
        su_row.owner = 4242;
        su_row.config = TextArrayOf({"log_duration=on"});
        InsertProcRow(su_row);
        ResolvedFunction su;
        fmgr_info(79103, &su);
        auto err = catch_error([&] { call_whoami(&su); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42501");
        EXPECT_EQ(err->message, "permission denied to set parameter \"log_duration\"");
        // The refusal came inside the wrapper's guarded region: the caller is back.
        EXPECT_EQ(GetUserId(), BOOTSTRAP_SUPERUSERID);
        EXPECT_FALSE(InLocalUserIdChange());
        EXPECT_EQ(GUCNestLevel, 1);

        // The wrapper itself ignores security: resolved with ignore_security, no wrapper.
        ResolvedFunction inner;
        fmgr_info_cxt_security(79001, &inner, CurrentMemoryContext, true);
        EXPECT_NE(inner.entry_point, &fmgr_security_definer);
        EXPECT_EQ(inner.stats_level, 1);
    });
}

TEST_F(Fmgr, SettingsWithoutSecurityDefinerKeepTheUser)
{
    in_backend([] {
        ProcRowSpec row = make_row(79002, kC, "v1_whoami", 0);
        row.config = TextArrayOf({"fmgr_test.flavour=lemon"});
        InsertProcRow(row);
        ResolvedFunction f;
        fmgr_info(79002, &f);
        EXPECT_EQ(f.entry_point, &fmgr_security_definer);
        SetConfigOption("fmgr_test.flavour", "vanilla", QXC_USER, GUC_SOURCE_SESSION);
        EXPECT_EQ(call_whoami(&f), "10/lemon/0");
        // The caller is a superuser: a superuser-only parameter is applied too.
        ProcRowSpec su_row = make_row(79104, kC, "v1_whoami", 0);
        su_row.config = TextArrayOf({"log_duration=on"});
        InsertProcRow(su_row);
        ResolvedFunction su;
        fmgr_info(79104, &su);
        EXPECT_FALSE(catch_error([&] { call_whoami(&su); }).has_value());
        EXPECT_STREQ(GetConfigOption("log_duration", true, false), "off");
        EXPECT_STREQ(GetConfigOption("fmgr_test.flavour", true, false), "vanilla");
        EXPECT_EQ(call_whoami(&f), "10/lemon/0"); // the cached wrapper state is used again
        EXPECT_STREQ(GetConfigOption("fmgr_test.flavour", true, false), "vanilla");
    });
}

TEST_F(Fmgr, HooksSeeStartEndAndAbort)
{
    in_backend([] {
        hook_log = {};
        needs_fmgr_hook = wrap_everything;
        fmgr_hook = record_hook;
        InsertProcRow(make_row(79003, kC, "v1_whoami", 0));
        InsertProcRow(make_row(79004, kC, "v1_fail", 0));
        ResolvedFunction ok, failing;
        fmgr_info(79003, &ok);
        fmgr_info(79004, &failing);
        EXPECT_EQ(hook_log.asked, (std::vector<Oid>{79003, 79004}));
        EXPECT_EQ(ok.entry_point, &fmgr_security_definer);
        EXPECT_EQ(call_whoami(&ok), "10/none/0");

        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &failing, 0, InvalidOid, nullptr, nullptr);
        auto err = catch_error([&] { FunctionCallInvoke(&frame); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "failing as asked");
        EXPECT_EQ(frame.function, &failing);
        EXPECT_EQ(hook_log.events,
                  (std::vector<FunctionHookEvent>{FN_HOOK_START, FN_HOOK_END, FN_HOOK_START, FN_HOOK_ABORT}));

        // The wrapped function sees the caller's call site.
        InsertProcRow(make_row(79006, kC, "v1_call_site_type", 0));
        ResolvedFunction site;
        fmgr_info(79006, &site);
        site.call_expr = (Node *) test_funcexpr(79006, TEXTOID, NIL);
        EXPECT_EQ(DatumGetObjectId(FunctionCall1Coll(&site, InvalidOid, 0)), (Oid) TEXTOID);

        // Built-ins are never asked about.
        ResolvedFunction builtin;
        fmgr_info(F_INT4PL, &builtin);
        EXPECT_EQ(hook_log.asked.size(), 3u);
    });
}

// After an error inside a security-definer function, whoever catches it
// must find the caller's identity and settings in force again: the wrapper
// restores both before the error travels on, so a handler that runs
// without a subtransaction does not go on with the owner's rights, and an
// exception block's rollback finds nothing left to undo.
TEST_F(Fmgr, SecurityDefinerErrorLeavesCallersIdentityAfterRecovery)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Owned by a role that is no superuser (it has no row), failing on its input.
        ProcRowSpec row = make_row(79005, kInternal, "int4in", 1);
        row.secdef = true;
        row.owner = 4242;
        row.config = TextArrayOf({"fmgr_test.flavour=mint"});
        InsertProcRow(row);
        ResolvedFunction f;
        fmgr_info(79005, &f);
        Oid caller = GetUserId();
        int level = GUCNestLevel;
        auto state = [&] {
            const char *flavour = GetConfigOption("fmgr_test.flavour", true, false);
            return std::string(GetUserId() == caller && !InLocalUserIdChange() ? "caller" : "owner") + "/" +
                   (flavour ? flavour : "unset") + "/" + (GUCNestLevel == level ? "same level" : "other level");
        };
        auto call = [&] { return catch_error([&] { FunctionCall1Coll(&f, InvalidOid, CStringGetDatum("abc")); }); };

        auto err = call();
        out.push_back(err ? err->sqlstate_text() + " " + state() : "no error");

        // As an exception block runs it: the handler, then the rollback, then the caller goes on.
        BeginInternalSubTransaction(nullptr);
        level = GUCNestLevel;
        err = call();
        out.push_back(err ? err->sqlstate_text() + " " + state() : "no error");
        RollbackAndReleaseCurrentSubTransaction();
        level = GUCNestLevel;
        out.push_back(state());
        // Still the superuser caller: a superuser-only parameter may be set.
        set_config_option("log_duration", "on", superuser() ? QXC_SUPERUSER : QXC_USER, GUC_SOURCE_SESSION,
                          GUC_APPLY_SET, true, 0);
        out.push_back(GetConfigOption("log_duration", false, false));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"22P02 caller/unset/same level", "22P02 caller/unset/same level",
                                               "caller/unset/same level", "on"}));
}

TEST_F(Fmgr, CallSiteArgumentTypesAndStability)
{
    // The element type of an array argument comes from the type catalog.
    in_backend([] {
        Const *c_int = test_const(INT4OID);
        Const *c_text_array = test_const(TEXTARRAYOID);
        Param *p_ext = test_param(PARAM_EXTERNAL, TEXTOID);
        Param *p_exec = test_param(PARAM_EXECUTOR, TEXTOID);
        FuncExpr &fe = *test_funcexpr(1, INT4OID, lappend(list_make2(c_int, p_ext), p_exec));
        ScalarArrayOpExpr &saop = *makeNode(ScalarArrayOpExpr);
        saop.args = list_make2(p_ext, c_text_array);
        Aggref &agg = *makeNode(Aggref);
        agg.aggtype = INT4OID;
        agg.args = list_make1(c_int);
        ArrayCoerceExpr &ace = *makeNode(ArrayCoerceExpr);
        ace.arg = (Expr *) c_text_array;
        ace.resulttype = TEXTARRAYOID;

        EXPECT_EQ(get_call_expr_argtype((Node *) &fe, 0), (Oid) INT4OID);
        EXPECT_EQ(get_call_expr_argtype((Node *) &fe, 1), (Oid) TEXTOID);
        EXPECT_EQ(get_call_expr_argtype((Node *) &fe, 3), 0u);
        EXPECT_EQ(get_call_expr_argtype((Node *) &fe, -1), 0u);
        EXPECT_EQ(get_call_expr_argtype((Node *) &saop, 0), (Oid) TEXTOID);
        EXPECT_EQ(get_call_expr_argtype((Node *) &saop, 1), (Oid) TEXTOID); // element of text[]
        EXPECT_EQ(get_call_expr_argtype((Node *) &agg, 0), 0u);
        EXPECT_EQ(get_call_expr_argtype((Node *) &ace, 0), (Oid) TEXTOID);
        EXPECT_EQ(get_call_expr_argtype((Node *) &ace, 1), 0u);

        EXPECT_TRUE(get_call_expr_arg_stable((Node *) &fe, 0));
        EXPECT_TRUE(get_call_expr_arg_stable((Node *) &fe, 1));
        EXPECT_FALSE(get_call_expr_arg_stable((Node *) &fe, 2));
        EXPECT_FALSE(get_call_expr_arg_stable((Node *) &fe, 3));
        EXPECT_FALSE(get_call_expr_arg_stable((Node *) &agg, 0));

        ResolvedFunction f{};
        EXPECT_EQ(get_fn_expr_argtype(&f, 0), 0u);
        EXPECT_EQ(get_fn_expr_rettype(nullptr), 0u);
        f.call_expr = (Node *) &fe;
        EXPECT_EQ(get_fn_expr_rettype(&f), (Oid) INT4OID);
        EXPECT_EQ(get_fn_expr_argtype(&f, 1), (Oid) TEXTOID);
        EXPECT_TRUE(get_fn_expr_arg_stable(&f, 0));
    });
}

// What needs no catalog: setting levels, detoasting, float words.
class FmgrPlain : public ::testing::Test {
  protected:
    void SetUp() override { InitializeGUCOptions(); }
    ScratchContext scratch_;
};

TEST_F(FmgrPlain, NestedSettingLevelsEachPutBackTheValueTheyFound)
{
    SetConfigOption("fmgr_test.flavour", "vanilla", QXC_USER, GUC_SOURCE_SESSION);
    int outer = NewGUCNestLevel();
    ProcessGUCArray(TextArrayOf({"fmgr_test.flavour=mint", "fmgr_test.flavour=lime"}), QXC_USER,
                    GUC_SOURCE_SESSION, GUC_APPLY_SAVE);
    EXPECT_STREQ(GetConfigOption("fmgr_test.flavour", true, false), "lime");
    int inner = NewGUCNestLevel();
    EXPECT_EQ(inner, outer + 1);
    ProcessGUCArray(TextArrayOf({"fmgr_test.flavour=lemon"}), QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE);
    EXPECT_STREQ(GetConfigOption("fmgr_test.flavour", true, false), "lemon");
    AtEOXact_GUC(true, inner); // back to what the outer level had set
    EXPECT_STREQ(GetConfigOption("fmgr_test.flavour", true, false), "lime");
    AtEOXact_GUC(true, outer); // back to before either level
    EXPECT_STREQ(GetConfigOption("fmgr_test.flavour", true, false), "vanilla");
    EXPECT_EQ(NewGUCNestLevel(), outer);
    AtEOXact_GUC(true, outer);
}

TEST_F(FmgrPlain, DetoastKeepsOrExpandsShortHeaders)
{
    alignas(8) char shortval[4];
    SET_VARSIZE_SHORT(shortval, 4);
    memcpy(shortval + 1, "xyz", 3);
    auto *v = (varlena *) shortval;
    EXPECT_EQ(qx_detoast_datum_packed(v), v);
    varlena *expanded = qx_detoast_datum(v);
    ASSERT_NE(expanded, v);
    EXPECT_TRUE(VARATT_IS_4B_U(expanded));
    EXPECT_EQ(VARSIZE(expanded), (uint32) VARHDRSZ + 3);
    EXPECT_EQ(memcmp(VARDATA(expanded), "xyz", 3), 0);
    EXPECT_EQ(qx_detoast_datum(expanded), expanded);
    varlena *copy = qx_detoast_datum_copy(expanded);
    EXPECT_NE(copy, expanded);
    EXPECT_EQ(memcmp(copy, expanded, VARSIZE(expanded)), 0);
    varlena *slice = qx_detoast_datum_slice(expanded, 1, 2);
    EXPECT_EQ(VARSIZE(slice), (uint32) VARHDRSZ + 2);
    EXPECT_EQ(memcmp(VARDATA(slice), "yz", 2), 0);
}

TEST_F(FmgrPlain, FloatDatumsKeepTheirBits)
{
    EXPECT_EQ(Float4GetDatum(1.5f) >> 32, 0u);
    EXPECT_EQ(DatumGetFloat4(Float4GetDatum(-2.25f)), -2.25f);
    EXPECT_EQ(DatumGetFloat8(Float8GetDatum(1e300)), 1e300);
}

} // namespace
