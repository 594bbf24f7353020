// Test module for the function manager: functions of the frame convention
// (with information records) and of the old convention (plain words).
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "utils/dfmgr.h"
#include "utils/guc.h"
#include "varatt.h"

QX_MODULE_MAGIC;

extern "C" {
int fmgr_test_calls = 0; // entries into any function of this module
}

// Sum of (i + 1) * argument i over the non-null arguments.
QX_FUNCTION_INFO_V1(v1_weighted_sum);
Datum v1_weighted_sum(QX_FUNCTION_ARGS)
{
    fmgr_test_calls++;
    int64 sum = 0;
    for (int i = 0; i < QX_NARGS(); i++)
        if (!QX_ARGISNULL(i))
            sum += (i + 1) * QX_GETARG_INT64(i);
    QX_RETURN_INT64(sum);
}

QX_FUNCTION_INFO_V1(v1_returns_null);
Datum v1_returns_null(QX_FUNCTION_ARGS)
{
    fmgr_test_calls++;
    QX_RETURN_NULL();
}

QX_FUNCTION_INFO_V1(v1_answer_a);
Datum v1_answer_a(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_INT32(1);
}

QX_FUNCTION_INFO_V1(v1_answer_b);
Datum v1_answer_b(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_INT32(2);
}

// The current role, the setting fmgr_test.flavour (or "none") and the
// collation, for the security-definer tests.
QX_FUNCTION_INFO_V1(v1_whoami);
Datum v1_whoami(QX_FUNCTION_ARGS)
{
    fmgr_test_calls++;
    const char *flavour = GetConfigOption("fmgr_test.flavour", true, false);
    QX_RETURN_CSTRING(psprintf("%u/%s/%u", GetUserId(), flavour ? flavour : "none", QX_GET_COLLATION()));
}

QX_FUNCTION_INFO_V1(v1_fail);
Datum v1_fail(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    fmgr_test_calls++;
    ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("failing as asked")));
    QX_RETURN_VOID();
}

// An input function: a null string gives NULL, "null" gives NULL, else the length.
QX_FUNCTION_INFO_V1(v1_input);
Datum v1_input(QX_FUNCTION_ARGS)
{
    fmgr_test_calls++;
    if (QX_ARGISNULL(0))
        QX_RETURN_INT32(-1);
    const char *s = QX_GETARG_CSTRING(0);
    if (strcmp(s, "null") == 0)
        QX_RETURN_NULL();
    QX_RETURN_INT32((int32) strlen(s) + 1000 * QX_GETARG_INT32(2));
}

// A language call handler: reports the identifier of the function it runs.
QX_FUNCTION_INFO_V1(v1_handler);
Datum v1_handler(QX_FUNCTION_ARGS)
{
    QX_RETURN_OID(fcinfo->function->function_oid);
}

// Information records that the function manager must refuse.
extern "C" const FunctionInfoRecord *qx_finfo_bad_version()
{
    static const FunctionInfoRecord rec = {2};
    return &rec;
}
extern "C" const FunctionInfoRecord *qx_finfo_negative_version()
{
    static const FunctionInfoRecord rec = {-1};
    return &rec;
}
extern "C" const FunctionInfoRecord *qx_finfo_null_info() { return nullptr; }
extern "C" Datum bad_version(QX_FUNCTION_ARGS) { (void) fcinfo; return 0; }
extern "C" Datum negative_version(QX_FUNCTION_ARGS) { (void) fcinfo; return 0; }
extern "C" Datum null_info(QX_FUNCTION_ARGS) { (void) fcinfo; return 0; }

// ---- old convention: plain words, no information record ----
using W = Datum;
#define OLD_SUM(...)                                          \
    {                                                          \
        fmgr_test_calls++;                                     \
        const W v[] = {__VA_ARGS__};                            \
        W s = 0;                                               \
        for (size_t i = 0; i < sizeof(v) / sizeof(v[0]); i++)   \
            s += (i + 1) * v[i];                               \
        return s;                                              \
    }

extern "C" W old_sum0() { fmgr_test_calls++; return 4242; }
// The lone argument comes with the address of the call's null flag: 0 means "return NULL".
extern "C" W old_sum1(W a, bool *isnull)
{
    fmgr_test_calls++;
    if (a == 0)
        *isnull = true;
    return a;
}
extern "C" W old_sum2(W a, W b) OLD_SUM(a, b)
extern "C" W old_sum3(W a, W b, W c) OLD_SUM(a, b, c)
extern "C" W old_sum4(W a, W b, W c, W d) OLD_SUM(a, b, c, d)
extern "C" W old_sum5(W a, W b, W c, W d, W e) OLD_SUM(a, b, c, d, e)
extern "C" W old_sum6(W a, W b, W c, W d, W e, W f) OLD_SUM(a, b, c, d, e, f)
extern "C" W old_sum7(W a, W b, W c, W d, W e, W f, W g) OLD_SUM(a, b, c, d, e, f, g)
extern "C" W old_sum8(W a, W b, W c, W d, W e, W f, W g, W h) OLD_SUM(a, b, c, d, e, f, g, h)
extern "C" W old_sum9(W a, W b, W c, W d, W e, W f, W g, W h, W i) OLD_SUM(a, b, c, d, e, f, g, h, i)
extern "C" W old_sum10(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j)
    OLD_SUM(a, b, c, d, e, f, g, h, i, j)
extern "C" W old_sum11(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k)
    OLD_SUM(a, b, c, d, e, f, g, h, i, j, k)
extern "C" W old_sum12(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l)
    OLD_SUM(a, b, c, d, e, f, g, h, i, j, k, l)
extern "C" W old_sum13(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l, W m)
    OLD_SUM(a, b, c, d, e, f, g, h, i, j, k, l, m)
extern "C" W old_sum14(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l, W m, W n)
    OLD_SUM(a, b, c, d, e, f, g, h, i, j, k, l, m, n)
extern "C" W old_sum15(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l, W m, W n, W o)
    OLD_SUM(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o)
extern "C" W old_sum16(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l, W m, W n, W o, W p)
    OLD_SUM(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p)

// 1 when the text argument arrived with a plain 4-byte header.
extern "C" W old_text_is_plain(W t, W unused)
{
    (void) unused;
    fmgr_test_calls++;
    return VARATT_IS_4B_U(DatumGetPointer(t)) ? 1 : 0;
}

// The result type of the call site, as the function sees it.
QX_FUNCTION_INFO_V1(v1_call_site_type);
Datum v1_call_site_type(QX_FUNCTION_ARGS)
{
    QX_RETURN_OID(get_fn_expr_rettype(fcinfo->function));
}
