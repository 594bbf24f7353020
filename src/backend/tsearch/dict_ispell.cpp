/*
 * The Ispell dictionary template: builds a dictionary from its word list,
 * affix file and optional stop words, and turns a token into its normal
 * forms, dropping those that are stop words.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "fmgr.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/strcase.h"
#include "tsearch/dicts/spell.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/fmgrprotos.h"

namespace {

// Loads a word list, an affix file and stop words into one state at init, and turns tokens into
// normal forms with it at run time. Init accepts the options in any order, insists on exactly one
// dictionary and one affix file, and then sorts and finishes the build. Lexize lower-cases the
// token, asks for its normal forms and squeezes the stop words out of the returned array.
struct IspellDictState {
    StopList stoplist;
    IspellDictionary obj;
};

// As a default argument, __builtin_FUNCTION() yields the caller's name, so the error is reported
// under dispell_init and not under this helper. The abort() keeps the noreturn promise towards the
// compiler.
[[noreturn]] void parameter_error(const char *message, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
    abort();
}

} // namespace

Datum dispell_init(QX_FUNCTION_ARGS)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    // Zeroed memory stands for an empty stop list when no StopWords option is given.
    auto *d = static_cast<IspellDictState *>(palloc0(sizeof(IspellDictState)));
    bool affloaded = false, dictloaded = false, stoploaded = false;
    NIStartBuild(&d->obj);
    ListItem *l;
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp(defel->defname, "DictFile") == 0) {
            if (dictloaded)
                parameter_error("multiple DictFile parameters");
            NIImportDictionary(&d->obj, get_tsearch_config_filename(defGetString(defel), "dict"));
            dictloaded = true;
        } else if (qx_strcasecmp(defel->defname, "AffFile") == 0) {
            if (affloaded)
                parameter_error("multiple AffFile parameters");
            NIImportAffixes(&d->obj, get_tsearch_config_filename(defGetString(defel), "affix"));
            affloaded = true;
        } else if (qx_strcasecmp(defel->defname, "StopWords") == 0) {
            if (stoploaded)
                parameter_error("multiple StopWords parameters");
            readstoplist(defGetString(defel), &d->stoplist, lowerstr);
            stoploaded = true;
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized Ispell parameter: \"%s\"", defel->defname)));
        }
    }
    if (!affloaded)
        parameter_error("missing AffFile parameter");
    if (!dictloaded)
        parameter_error("missing DictFile parameter");
    // Sorting waits for the end of the loop, because only then are both files known to be loaded.
    NISortDictionary(&d->obj);
    NISortAffixes(&d->obj);
    NIFinishBuild(&d->obj);
    QX_RETURN_POINTER(d);
}

Datum dispell_lexize(QX_FUNCTION_ARGS)
{
    auto *d = reinterpret_cast<IspellDictState *>(QX_GETARG_POINTER(0));
    char *in = QX_GETARG_POINTER(1);
    int32 len = QX_GETARG_INT32(2);
    if (len <= 0)
        QX_RETURN_POINTER(nullptr);
    char *txt = lowerstr_with_len(in, len);
    TSLexeme *res = NINormalizeWord(&d->obj, txt);
    if (res == nullptr)
        QX_RETURN_POINTER(nullptr);
    TSLexeme *cptr = res;
    // cptr marks the next row to keep and ptr the row being read. With forms a, b, c where b is a
    // stop word, c moves from row 2 to row 1 and the terminator goes into row 2. If all forms are
    // stop words, row 0 becomes the terminator: a non-null empty result, unlike the null for an
    // unknown word.
    for (TSLexeme *ptr = res; ptr->lexeme != nullptr; ptr++) {
        if (searchstoplist(&d->stoplist, ptr->lexeme))
            continue;
        if (cptr != ptr)
            *cptr = *ptr;
        cptr++;
    }
    cptr->lexeme = nullptr;
    QX_RETURN_POINTER(res);
}
