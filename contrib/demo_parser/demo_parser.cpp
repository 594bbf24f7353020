/*
 * An example text-search parser: splits a text into runs of spaces
 * (byte 0x20 only) and runs of every other byte. Multibyte characters hold
 * no 0x20 byte, so they stay whole inside words.
 */
#include "corvex.h"

#include "fmgr.h"
#include "tsearch/ts_public.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

namespace {

struct DemoParserState {
    char *buffer;
    int32 len;
    int32 pos;
};

constexpr int32 WORD_TOKEN = 3;
constexpr int32 BLANK_TOKEN = 12;

} // namespace

QX_FUNCTION_INFO_V1(testprs_start)
{
    auto *pst = static_cast<DemoParserState *>(palloc0(sizeof(DemoParserState)));
    pst->buffer = QX_GETARG_POINTER(0);
    pst->len = QX_GETARG_INT32(1);
    pst->pos = 0;
    QX_RETURN_POINTER(pst);
}

QX_FUNCTION_INFO_V1(testprs_getlexeme)
{
    auto *pst = reinterpret_cast<DemoParserState *>(QX_GETARG_POINTER(0));
    auto **t = reinterpret_cast<char **>(QX_GETARG_POINTER(1));
    int *tlen = reinterpret_cast<int *>(QX_GETARG_POINTER(2));
    int start = pst->pos;
    int type = 0;
    *t = pst->buffer + pst->pos;
    if (pst->pos < pst->len) {
        bool blank = pst->buffer[pst->pos] == ' ';
        type = blank ? BLANK_TOKEN : WORD_TOKEN;
        while (pst->pos < pst->len && (pst->buffer[pst->pos] == ' ') == blank)
            pst->pos++;
    }
    *tlen = pst->pos - start;
    if (*tlen == 0)
        type = 0;
    QX_RETURN_INT32(type);
}

QX_FUNCTION_INFO_V1(testprs_end)
{
    pfree(QX_GETARG_POINTER(0));
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(testprs_lextype)
{
    (void) fcinfo;
    auto *descr = static_cast<TokenTypeDescr *>(palloc(sizeof(TokenTypeDescr) * 3));
    descr[0] = TokenTypeDescr{WORD_TOKEN, pstrdup("word"), pstrdup("Word")};
    descr[1] = TokenTypeDescr{BLANK_TOKEN, pstrdup("blank"), pstrdup("Space symbols")};
    descr[2] = TokenTypeDescr{0, nullptr, nullptr};
    QX_RETURN_POINTER(descr);
}
