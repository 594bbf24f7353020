// Comparison and hashing of a case-insensitive text type. Values are stored
// as text; both operands are lower-cased with the database's default
// collation, whatever collation the call carries, so that equality and
// hashing never depend on it. Ordering then uses the call's collation.
#include "corvex.h"

#include "access/hash.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "utils/casemap.h"
#include "utils/dfmgr.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cstring>

QX_MODULE_MAGIC;

namespace {

char *lowered(const text *t) { return str_tolower(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t), DEFAULT_COLLATION_OID); }

/* varstr_cmp breaks ties by bytes, so 0 here exactly when the lowered forms are equal. */
int ictextcmp(const text *a, const text *b, Oid collid)
{
    char *la = lowered(a);
    char *lb = lowered(b);
    int result = varstr_cmp(la, (int) std::strlen(la), lb, (int) std::strlen(lb), collid);
    pfree(la);
    pfree(lb);
    return result;
}

bool ictext_equal(const text *a, const text *b)
{
    char *la = lowered(a);
    char *lb = lowered(b);
    bool result = std::strcmp(la, lb) == 0;
    pfree(la);
    pfree(lb);
    return result;
}

/* Detoasted copies of both arguments, freed once the comparison is made. */
struct ArgPair {
    FunctionCallFrame * fcinfo;
    text *a, *b;
    explicit ArgPair(FunctionCallFrame * f)
        : fcinfo(f), a(DatumGetTextPP(f->args[0])), b(DatumGetTextPP(f->args[1]))
    {
    }
    void release()
    {
        if ((Pointer) a != DatumGetPointer(fcinfo->args[0]))
            pfree(a);
        if ((Pointer) b != DatumGetPointer(fcinfo->args[1]))
            pfree(b);
    }
};

int compare_args(FunctionCallFrame * fcinfo)
{
    ArgPair args(fcinfo);
    int result = ictextcmp(args.a, args.b, QX_GET_COLLATION());
    args.release();
    return result;
}

bool equal_args(FunctionCallFrame * fcinfo)
{
    ArgPair args(fcinfo);
    bool result = ictext_equal(args.a, args.b);
    args.release();
    return result;
}

} // namespace

QX_FUNCTION_INFO_V1(ictext_cmp);
extern "C" Datum ictext_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(compare_args(fcinfo)); }

QX_FUNCTION_INFO_V1(ictext_hash);
extern "C" Datum ictext_hash(QX_FUNCTION_ARGS)
{
    text *t = DatumGetTextPP(QX_GETARG_DATUM(0));
    char *l = lowered(t);
    Datum result = hash_any(l, (int) std::strlen(l));
    pfree(l);
    if ((Pointer) t != QX_GETARG_POINTER(0))
        pfree(t);
    return result;
}

QX_FUNCTION_INFO_V1(ictext_eq);
extern "C" Datum ictext_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(equal_args(fcinfo)); }

QX_FUNCTION_INFO_V1(ictext_ne);
extern "C" Datum ictext_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(!equal_args(fcinfo)); }

QX_FUNCTION_INFO_V1(ictext_lt);
extern "C" Datum ictext_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) < 0); }

QX_FUNCTION_INFO_V1(ictext_le);
extern "C" Datum ictext_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) <= 0); }

QX_FUNCTION_INFO_V1(ictext_gt);
extern "C" Datum ictext_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) > 0); }

QX_FUNCTION_INFO_V1(ictext_ge);
extern "C" Datum ictext_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) >= 0); }

/* Both return one of the detoasted arguments itself; a tie returns the second. */
QX_FUNCTION_INFO_V1(ictext_smaller);
extern "C" Datum ictext_smaller(QX_FUNCTION_ARGS)
{
    text *a = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *b = DatumGetTextPP(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(ictextcmp(a, b, QX_GET_COLLATION()) < 0 ? a : b);
}

QX_FUNCTION_INFO_V1(ictext_larger);
extern "C" Datum ictext_larger(QX_FUNCTION_ARGS)
{
    text *a = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *b = DatumGetTextPP(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(ictextcmp(a, b, QX_GET_COLLATION()) > 0 ? a : b);
}
