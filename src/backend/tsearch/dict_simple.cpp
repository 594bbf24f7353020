/*
 * The simple dictionary template: lower-cases a token, drops stop words,
 * and accepts the rest or (with Accept = false) passes it on.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "fmgr.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/strcase.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/fmgrprotos.h"

namespace {

// Lower-cases a token and sorts it into one of three outcomes: a lexeme, a known word without a
// lexeme, or an unknown word. simple_dict_lexeme decides and reports through its return value and
// *known; simple_dict_lexize turns that into a lexeme array, and dsimple_lexize wraps it for the
// function manager. The state travels as an untyped pointer, so these functions must be given what
// dsimple_init returned.
struct SimpleDict {
    StopList stop_words;
    bool accept;
};

} // namespace

Datum dsimple_init(QX_FUNCTION_ARGS)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    auto *d = static_cast<SimpleDict *>(palloc0(sizeof(SimpleDict)));
    bool stoploaded = false, acceptloaded = false;
    // The default has to be set before the options are read, since palloc0 left it false.
    d->accept = true;
    ListItem *l;
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp("StopWords", defel->defname) == 0) {
            if (stoploaded)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple StopWords parameters")));
            readstoplist(defGetString(defel), &d->stop_words, lowerstr);
            stoploaded = true;
        } else if (qx_strcasecmp("Accept", defel->defname) == 0) {
            if (acceptloaded)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple Accept parameters")));
            d->accept = defGetBoolean(defel);
            acceptloaded = true;
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized simple dictionary parameter: \"%s\"", defel->defname)));
        }
    }
    QX_RETURN_POINTER(d);
}

// Returns a palloc'd string that the caller owns, or null with *known giving the reason: true for
// a stop word or empty text, false when accept is off.
char *simple_dict_lexeme(void *dict_data, const char *in, int len, bool *known, int *lexeme_len)
{
    auto *d = static_cast<SimpleDict *>(dict_data);
    char *txt = lowerstr_measured(in, len, lexeme_len);
    // This test comes before accept is looked at, so stop words are swallowed even with Accept =
    // false instead of being passed on.
    if (*txt == '\0' || (d->stop_words.len > 0 && searchstoplist(&d->stop_words, txt))) {
        pfree(txt);
        *known = true;
        return nullptr;
    }
    *known = d->accept;
    if (d->accept)
        return txt;
    pfree(txt);
    return nullptr;
}

bool simple_dict_accepts(void *dict_data)
{
    return static_cast<SimpleDict *>(dict_data)->accept;
}

TSLexeme *simple_dict_lexize(void *dict_data, const char *in, int len)
{
    bool known = false;
    int lexeme_len = 0;
    char *lexeme = simple_dict_lexeme(dict_data, in, len, &known, &lexeme_len);
    if (!known)
        return nullptr;
    /* A stop word is known and gives no lexeme. */
    auto *res = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * 2));
    // Row 1 stays zero as the terminator. With a null lexeme row 0 is itself the terminator, so a
    // stop word gives an empty list.
    res[0].lexeme = lexeme;
    return res;
}

Datum dsimple_lexize(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(simple_dict_lexize(QX_GETARG_POINTER(0), QX_GETARG_POINTER(1), QX_GETARG_INT32(2)));
}
