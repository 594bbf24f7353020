/*
 * The integer dictionary template: keeps integer tokens short, cutting a
 * long number to MAXLEN bytes or (REJECTLONG) dropping it, so that an index
 * does not fill up with unique long numbers.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "fmgr.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/strcase.h"
#include "tsearch/ts_public.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"

#include <cctype>
#include <climits>

QX_MODULE_MAGIC;

namespace {

struct IntDictState {
    int32 maxlen;
    bool rejectlong;
};

/*
 * The value's leading integer (none counts as 0); values beyond int32 are
 * held at its limits. A negative length is refused: it would cut before
 * the word's start.
 */
int32 parse_maxlen(const char *value)
{
    const char *p = value;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
    }
    int64 n = 0;
    while (isdigit((unsigned char) *p) && n <= INT_MAX) {
        n = n * 10 + (*p - '0');
        p++;
    }
    if (negative && n > 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("MAXLEN must not be negative: \"%s\"", value)));
    return n > INT_MAX ? INT_MAX : (int32) n;
}

} // namespace

QX_FUNCTION_INFO_V1(dintdict_init)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    auto *d = static_cast<IntDictState *>(palloc0(sizeof(IntDictState)));
    d->maxlen = 6;
    d->rejectlong = false;
    ListItem *l;
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp(defel->defname, "MAXLEN") == 0)
            d->maxlen = parse_maxlen(defGetString(defel));
        else if (qx_strcasecmp(defel->defname, "REJECTLONG") == 0)
            d->rejectlong = defGetBoolean(defel);
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized intdict parameter: \"%s\"", defel->defname)));
    }
    QX_RETURN_POINTER(d);
}

QX_FUNCTION_INFO_V1(dintdict_lexize)
{
    auto *d = reinterpret_cast<IntDictState *>(QX_GETARG_POINTER(0));
    char *in = QX_GETARG_POINTER(1);
    int32 len = QX_GETARG_INT32(2);
    char *txt = pnstrdup(in, (Size) len);
    auto *res = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * 2));
    if (len > d->maxlen) {
        if (d->rejectlong) {
            /* Dropped as a stop word. */
            pfree(txt);
            QX_RETURN_POINTER(res);
        }
        txt[d->maxlen] = '\0';
    }
    res[0].lexeme = txt;
    QX_RETURN_POINTER(res);
}
