/*
 * The Snowball stemming dictionary template: lower-cases a token, drops
 * stop words and reduces the rest to the stem that libstemmer's stemmer of
 * one language gives. Every word is accepted, so such a dictionary stands
 * last for its token types.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/strcase.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_public.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/memutils.h"

#include <libstemmer.h>

QX_MODULE_MAGIC;

namespace {

/*
 * The stemmers, searched in row order. Each row names the database
 * encoding it serves and the library stemmer (language, library encoding)
 * that does the work; recode says that the stemmer works in UTF-8 while the
 * row's encoding is another, so words go through UTF-8 and back. The
 * library has no ISO-8859-1 hungarian stemmer, so that row recodes. The
 * library's own routines of a stemmer (english_ISO_8859_1_create_env,
 * english_ISO_8859_1_close_env, english_ISO_8859_1_stem, russian_KOI8_R_stem
 * and so on) are reached through its sb_stemmer interface by (name,
 * charenc); sb_stemmer_stem loads the word as SN_set_current does.
 */
struct StemmerModule {
    const char *name;
    EncodingId enc;
    const char *charenc;
    bool recode;
};

constexpr StemmerModule stemmer_modules[] = {
    {"danish", QX_LATIN1, "ISO_8859_1", false},
    {"dutch", QX_LATIN1, "ISO_8859_1", false},
    {"english", QX_LATIN1, "ISO_8859_1", false},
    {"finnish", QX_LATIN1, "ISO_8859_1", false},
    {"french", QX_LATIN1, "ISO_8859_1", false},
    {"german", QX_LATIN1, "ISO_8859_1", false},
    {"hungarian", QX_LATIN1, "UTF_8", true},
    {"italian", QX_LATIN1, "ISO_8859_1", false},
    {"norwegian", QX_LATIN1, "ISO_8859_1", false},
    {"porter", QX_LATIN1, "ISO_8859_1", false},
    {"portuguese", QX_LATIN1, "ISO_8859_1", false},
    {"spanish", QX_LATIN1, "ISO_8859_1", false},
    {"swedish", QX_LATIN1, "ISO_8859_1", false},
    {"romanian", QX_LATIN2, "ISO_8859_2", false},
    {"russian", QX_KOI8R, "KOI8_R", false},
    {"danish", QX_UTF8, "UTF_8", false},
    {"dutch", QX_UTF8, "UTF_8", false},
    {"english", QX_UTF8, "UTF_8", false},
    {"finnish", QX_UTF8, "UTF_8", false},
    {"french", QX_UTF8, "UTF_8", false},
    {"german", QX_UTF8, "UTF_8", false},
    {"hungarian", QX_UTF8, "UTF_8", false},
    {"italian", QX_UTF8, "UTF_8", false},
    {"norwegian", QX_UTF8, "UTF_8", false},
    {"porter", QX_UTF8, "UTF_8", false},
    {"portuguese", QX_UTF8, "UTF_8", false},
    {"romanian", QX_UTF8, "UTF_8", false},
    {"russian", QX_UTF8, "UTF_8", false},
    {"spanish", QX_UTF8, "UTF_8", false},
    {"swedish", QX_UTF8, "UTF_8", false},
    {"turkish", QX_UTF8, "UTF_8", false},
    /* Any other encoding: english words are taken as ISO-8859-1, unrecoded. */
    {"english", QX_SQL_ASCII, "ISO_8859_1", false},
};
constexpr int n_stemmer_modules = (int) (sizeof(stemmer_modules) / sizeof(stemmer_modules[0]));

/*
 * A library stemmer keeps no state between words but its working buffer,
 * so one per row serves every dictionary of the process. Made at first use
 * and kept: a stemmer lives in the library's own memory, which no memory
 * context reset would give back, so one per dictionary would leak on every
 * reinitialisation.
 */
sb_stemmer *row_stemmers[n_stemmer_modules];

struct StemDictState {
    StopList stop_words;
    bool needs_recoding;
    sb_stemmer *stemmer; /* non-null once a language is chosen */
};

void choose_stemmer(StemDictState *d, const char *lang)
{
    EncodingId dbenc = GetDatabaseEncoding();
    int found = -1;
    bool recode = false;
    for (int i = 0; i < n_stemmer_modules && found < 0; i++) {
        const StemmerModule &m = stemmer_modules[i];
        if ((m.enc == QX_SQL_ASCII || m.enc == dbenc) && qx_strcasecmp(m.name, lang) == 0) {
            found = i;
            recode = m.recode;
        }
    }
    for (int i = 0; i < n_stemmer_modules && found < 0; i++) {
        const StemmerModule &m = stemmer_modules[i];
        if (m.enc == QX_UTF8 && qx_strcasecmp(m.name, lang) == 0) {
            found = i;
            /* A UTF8 database found its row in the first pass. */
            recode = true;
        }
    }
    if (found < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("no Snowball stemmer available for language \"%s\" and encoding \"%s\"", lang,
                               GetDatabaseEncodingName())));
    if (row_stemmers[found] == nullptr) {
        row_stemmers[found] = sb_stemmer_new(stemmer_modules[found].name, stemmer_modules[found].charenc);
        if (row_stemmers[found] == nullptr)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                            errdetail("The Snowball stemmer for language \"%s\" could not be made.",
                                      stemmer_modules[found].name)));
    }
    d->stemmer = row_stemmers[found];
    d->needs_recoding = recode;
}

/* word converted between encodings; the old string is freed when a new one is made. */
char *recode_word(char *word, EncodingId from, EncodingId to)
{
    auto *converted = reinterpret_cast<char *>(
        qx_do_encoding_conversion(reinterpret_cast<unsigned char *>(word), (int32) strlen(word), from, to));
    if (converted != word)
        pfree(word);
    return converted;
}

} // namespace

QX_FUNCTION_INFO_V1(dsnowball_init)
{
    auto *dictoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(0));
    auto *d = static_cast<StemDictState *>(palloc0(sizeof(StemDictState)));
    bool stoploaded = false;
    ListItem *l;
    foreach (l, dictoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        if (qx_strcasecmp("StopWords", defel->defname) == 0) {
            if (stoploaded)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple StopWords parameters")));
            readstoplist(defGetString(defel), &d->stop_words, lowerstr);
            stoploaded = true;
        } else if (qx_strcasecmp("Language", defel->defname) == 0) {
            if (d->stemmer != nullptr)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("multiple Language parameters")));
            choose_stemmer(d, defGetString(defel));
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized Snowball parameter: \"%s\"", defel->defname)));
        }
    }
    if (d->stemmer == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("missing Language parameter")));
    QX_RETURN_POINTER(d);
}

QX_FUNCTION_INFO_V1(dsnowball_lexize)
{
    auto *d = reinterpret_cast<StemDictState *>(QX_GETARG_POINTER(0));
    char *in = QX_GETARG_POINTER(1);
    int32 len = QX_GETARG_INT32(2);
    char *txt = lowerstr_with_len(in, len);
    auto *res = static_cast<TSLexeme *>(palloc0(sizeof(TSLexeme) * 2));
    if (*txt == '\0' || searchstoplist(&d->stop_words, txt)) {
        /* A stop word: known, and no lexeme. */
        pfree(txt);
        QX_RETURN_POINTER(res);
    }
    EncodingId dbenc = GetDatabaseEncoding();
    if (d->needs_recoding)
        txt = recode_word(txt, dbenc, QX_UTF8);
    const sb_symbol *stem =
        sb_stemmer_stem(d->stemmer, reinterpret_cast<const sb_symbol *>(txt), (int) strlen(txt));
    if (stem == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    int stemlen = sb_stemmer_length(d->stemmer);
    /* A stemmer that leaves nothing leaves the lower-cased word. */
    if (stemlen > 0) {
        /* The stem lives in the stemmer's buffer until its next word: copied at once. */
        txt = static_cast<char *>(repalloc(txt, (Size) stemlen + 1));
        memcpy(txt, stem, (size_t) stemlen);
        txt[stemlen] = '\0';
    }
    if (d->needs_recoding)
        txt = recode_word(txt, QX_UTF8, dbenc);
    res[0].lexeme = txt;
    QX_RETURN_POINTER(res);
}
