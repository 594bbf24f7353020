// Building sets from pairs, the text and binary forms, the constructors and
// the reading of values stored in the older entry layout.
#include "kvmap.h"

#include "catalog/qx_oids.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "port/qsort.h"
#include "port/strcase.h"
#include "utils/array.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cctype>
#include <cstring>

QX_MODULE_MAGIC;

size_t kvmapCheckKeyLen(size_t len)
{
    if (len > KVMAP_MAX_LEN)
        ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION), errmsg("string too long for kvmap key")));
    return len;
}

size_t kvmapCheckValLen(size_t len)
{
    if (len > KVMAP_MAX_LEN)
        ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION), errmsg("string too long for kvmap value")));
    return len;
}

static int comparePairs(const void *a, const void *b)
{
    const auto *pa = (const KvPair *) a;
    const auto *pb = (const KvPair *) b;
    if (pa->key_len != pb->key_len)
        return pa->key_len > pb->key_len ? 1 : -1;
    int res = std::memcmp(pa->key_text, pb->key_text, pa->key_len);
    if (res != 0)
        return res;
    /* A pair that borrows its text wins over one that owns it. */
    if (pa->owns_text != pb->owns_text)
        return pa->owns_text ? 1 : -1;
    return 0;
}

static size_t pair_text_len(const KvPair &p) { return p.key_len + (p.value_is_null ? 0 : p.value_len); }

int32 kvmapUniquePairs(KvPair *a, int32 l, int32 *buflen)
{
    *buflen = 0;
    if (l < 2) {
        if (l == 1)
            *buflen = (int32) pair_text_len(a[0]);
        return l;
    }
    qx_qsort(a, l, sizeof(KvPair), comparePairs);
    size_t total = 0;
    KvPair *res = a;
    for (KvPair *ptr = a + 1; ptr < a + l; ptr++) {
        if (ptr->key_len == res->key_len && std::memcmp(ptr->key_text, res->key_text, res->key_len) == 0) {
            if (ptr->owns_text) {
                pfree(ptr->key_text);
                if (!ptr->value_is_null)
                    pfree(ptr->value_text);
            }
        } else {
            total += pair_text_len(*res);
            res++;
            if (res != ptr)
                *res = *ptr;
        }
    }
    total += pair_text_len(*res);
    /* The entries' offsets have 30 bits. */
    if (total > KVMAP_MAX_LEN)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("kvmap text too large")));
    *buflen = (int32) total;
    return (int32) (res + 1 - a);
}

Kvmap *kvmapPairs(KvPair *pairs, int32 pcount, int32 buflen)
{
    /* The count has 28 bits and the offsets 30. */
    if ((uint32) pcount > COUNT_MASK)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many pairs in kvmap")));
    if ((size_t) buflen > KVMAP_MAX_LEN)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("kvmap text too large")));
    size_t len = KVMAP_HDRSIZE + 8 * (size_t) pcount + (size_t) buflen;
    auto *out = (Kvmap *) palloc(len);
    SET_VARSIZE(out, (uint32) len);
    out->size_ = (uint32) pcount | COUNT_NEW_FORMAT;
    if (pcount == 0)
        return out;
    uint32 *entry = KV_ENTRIES(out);
    char *buf = KV_STRINGS(out);
    char *ptr = buf;
    for (int32 i = 0; i < pcount; i++) {
        std::memcpy(ptr, pairs[i].key_text, pairs[i].key_len);
        ptr += pairs[i].key_len;
        entry[2 * i] = (uint32) (ptr - buf);
        if (pairs[i].value_is_null) {
            entry[2 * i + 1] = (uint32) (ptr - buf) | ENTRY_IS_NULL;
        } else {
            std::memcpy(ptr, pairs[i].value_text, pairs[i].value_len);
            ptr += pairs[i].value_len;
            entry[2 * i + 1] = (uint32) (ptr - buf);
        }
    }
    entry[0] |= ENTRY_IS_FIRST;
    SET_VARSIZE(out, (uint32) (ptr - (char *) out));
    return out;
}

/* ---- older layout ---- */

/* The old entry of pair i: key and value lengths, NULL flag, key position. */
struct OldEntry {
    uint32 keylen;
    uint32 vallen;
    bool isnull;
    uint32 pos;
};

static OldEntry old_entry(const Kvmap *hs, int i)
{
    const uint32 *w = KV_ENTRIES(hs) + 2 * i;
    return OldEntry{w[0] >> 16, w[0] & 0xFFFF, (w[1] & 0x80000000) != 0, w[1] & 0x7FFFFFFF};
}

int kvmapValidNewFormat(const Kvmap *hs)
{
    int count = KV_COUNT(hs);
    if ((hs->size_ & COUNT_NEW_FORMAT) || count == 0)
        return 2;
    const uint32 *entries = KV_ENTRIES(hs);
    if (!(entries[0] & ENTRY_IS_FIRST))
        return 0;
    size_t required = KVMAP_HDRSIZE + 8 * (size_t) count + KVE_ENDPOS(entries[2 * count - 1]);
    size_t len = VARSIZE(hs);
    if (required > len)
        return 0;
    for (int i = 1; i < 2 * count; i++)
        if ((entries[i] & ENTRY_IS_FIRST) || KVE_ENDPOS(entries[i]) < KVE_ENDPOS(entries[i - 1]))
            return 0;
    for (int i = 1; i < count; i++) {
        if (KV_KEYLEN(hs, i) < KV_KEYLEN(hs, i - 1))
            return 0;
        if (entries[2 * i] & ENTRY_IS_NULL)
            return 0;
    }
    return required == len ? 2 : 1;
}

int kvmapValidOldFormat(const Kvmap *hs)
{
    uint32 count = hs->size_;
    if (count & 0x80000000)
        return 0;
    if (count == 0)
        return 2;
    if (count >= 0x10000000)
        return 0;
    size_t len = VARSIZE(hs);
    if (KVMAP_HDRSIZE + 8 * (size_t) count > len)
        return 0;
    if (old_entry(hs, 0).pos != 0)
        return 0;
    for (uint32 i = 1; i < count; i++)
        if (old_entry(hs, (int) i).keylen < old_entry(hs, (int) i - 1).keylen)
            return 0;
    size_t total = 0;
    for (uint32 i = 0; i < count; i++) {
        OldEntry e = old_entry(hs, (int) i);
        if (e.pos != total)
            return 0;
        total += e.keylen + (e.isnull ? 0 : e.vallen);
    }
    size_t required = KVMAP_HDRSIZE + 8 * (size_t) count + total;
    if (required > len)
        return 0;
    return required == len ? 2 : 1;
}

Kvmap *kvmapUpgrade(Datum orig)
{
    auto *hs = (Kvmap *) qx_detoast_datum((varlena *) DatumGetPointer(orig));
    bool writable = (Pointer) hs != DatumGetPointer(orig);
    if ((hs->size_ & COUNT_NEW_FORMAT) || hs->size_ == 0 ||
        (VARSIZE(hs) < 32768 && (KV_ENTRIES(hs)[0] & ENTRY_IS_FIRST)))
        return hs;

    int valid_new = kvmapValidNewFormat(hs);
    int valid_old = kvmapValidOldFormat(hs);
    if (valid_old == 0) {
        if (valid_new == 0)
            elog(ERROR, "invalid kvmap value found");
        if (writable) {
            int n = KV_COUNT(hs);
            hs->size_ = (uint32) n | COUNT_NEW_FORMAT;
            SET_VARSIZE(hs, KVMAP_HDRSIZE + 8 * n + KV_DATALEN(hs));
        }
        return hs;
    }
    if (valid_new != 0)
        ereport(WARNING, (errmsg("ambiguous kvmap value resolved as kvmap-old")));

    if (!writable)
        hs = (Kvmap *) qx_detoast_datum_copy((varlena *) DatumGetPointer(orig));
    uint32 count = hs->size_;
    uint32 *entries = KV_ENTRIES(hs);
    for (uint32 i = 0; i < count; i++) {
        OldEntry e = old_entry(hs, (int) i);
        entries[2 * i] = (e.pos + e.keylen) & ENTRY_END_MASK;
        entries[2 * i + 1] = e.isnull ? (((e.pos + e.keylen) & ENTRY_END_MASK) | ENTRY_IS_NULL)
                                      : ((e.pos + e.keylen + e.vallen) & ENTRY_END_MASK);
    }
    entries[0] |= ENTRY_IS_FIRST;
    hs->size_ = count | COUNT_NEW_FORMAT;
    SET_VARSIZE(hs, KVMAP_HDRSIZE + 8 * count + KVE_ENDPOS(entries[2 * count - 1]));
    return hs;
}

QX_FUNCTION_INFO_V1(kvmap_version_diag)
{
    auto *hs = (Kvmap *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0));
    QX_RETURN_INT32(kvmapValidNewFormat(hs) + 10 * kvmapValidOldFormat(hs));
}

/* ---- text form ---- */

namespace {

struct Parser {
    const char *begin;
    const char *ptr;
    char *word;
    int wordlen;
    int wordcap;
    KvPair *pairs;
    int npairs;
    int paircap;
};

[[noreturn]] void syntax_error(const Parser *st, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errmsg("Syntax error near '%c' at position %d", *st->ptr, (int) (st->ptr - st->begin))));
}

[[noreturn]] void unexpected_end(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errmsg("Unexpected end of string")));
}

void append_char(Parser *st, char c)
{
    if (st->wordlen + 1 >= st->wordcap) {
        st->wordcap *= 2;
        st->word = (char *) repalloc(st->word, st->wordcap);
    }
    st->word[st->wordlen++] = c;
}

enum class Word { Wait, Unquoted, Quoted, Escape, QuotedEscape };

/*
 * Reads one key or value into st->word; false when the input ends before a
 * word starts. On return st->ptr is at the character that ended the word,
 * or just before the character after it when the caller should skip it.
 */
bool get_val(Parser *st, bool is_value, bool *quoted)
{
    Word state = Word::Wait;
    st->word = (char *) palloc(32);
    st->wordcap = 32;
    st->wordlen = 0;
    *quoted = false;
    for (;; st->ptr++) {
        char c = *st->ptr;
        switch (state) {
        case Word::Wait:
            if (c == '"') {
                *quoted = true;
                state = Word::Quoted;
            } else if (c == '\0') {
                return false;
            } else if (c == '=' && !is_value) {
                syntax_error(st);
            } else if (c == '\\') {
                state = Word::Escape;
            } else if (!std::isspace((unsigned char) c)) {
                append_char(st, c);
                state = Word::Unquoted;
            }
            break;
        case Word::Unquoted:
            if (c == '\\') {
                state = Word::Escape;
            } else if ((c == '=' && !is_value) || (c == ',' && is_value) || c == '\0') {
                st->ptr--;
                return true;
            } else if (std::isspace((unsigned char) c)) {
                return true;
            } else {
                append_char(st, c);
            }
            break;
        case Word::Quoted:
            if (c == '\\')
                state = Word::QuotedEscape;
            else if (c == '"')
                return true;
            else if (c == '\0')
                unexpected_end();
            else
                append_char(st, c);
            break;
        case Word::Escape:
        case Word::QuotedEscape:
            if (c == '\0')
                unexpected_end();
            append_char(st, c);
            state = state == Word::Escape ? Word::Unquoted : Word::Quoted;
            break;
        }
    }
}

enum class Step { WaitKey, WaitArrow, WaitGt, WaitValue, WaitComma };

void parse_kvmap(Parser *st)
{
    Step state = Step::WaitKey;
    st->paircap = 16;
    st->npairs = 0;
    st->pairs = (KvPair *) palloc(sizeof(KvPair) * st->paircap);
    bool quoted;
    for (;; st->ptr++) {
        char c = *st->ptr;
        switch (state) {
        case Step::WaitKey:
            if (!get_val(st, false, &quoted))
                return;
            if (st->npairs >= st->paircap) {
                st->paircap *= 2;
                st->pairs = (KvPair *) repalloc(st->pairs, sizeof(KvPair) * st->paircap);
            }
            st->pairs[st->npairs].key_text = st->word;
            st->pairs[st->npairs].key_len = kvmapCheckKeyLen(st->wordlen);
            state = Step::WaitArrow;
            break;
        case Step::WaitArrow:
            if (c == '=')
                state = Step::WaitGt;
            else if (c == '\0')
                unexpected_end();
            else if (!std::isspace((unsigned char) c))
                syntax_error(st);
            break;
        case Step::WaitGt:
            if (c == '>')
                state = Step::WaitValue;
            else if (c == '\0')
                unexpected_end();
            else
                syntax_error(st);
            break;
        case Step::WaitValue: {
            if (!get_val(st, true, &quoted))
                unexpected_end();
            KvPair &p = st->pairs[st->npairs];
            p.value_text = st->word;
            p.value_len = kvmapCheckValLen(st->wordlen);
            p.value_is_null = !quoted && st->wordlen == 4 && qx_strncasecmp(st->word, "null", 4) == 0;
            p.owns_text = true;
            st->npairs++;
            state = Step::WaitComma;
            break;
        }
        case Step::WaitComma:
            if (c == ',')
                state = Step::WaitKey;
            else if (c == '\0')
                return;
            else if (!std::isspace((unsigned char) c))
                syntax_error(st);
            break;
        }
    }
}

/* Writes s between double quotes, a backslash before each quote and backslash. */
char *cpw(char *dst, const char *src, size_t len)
{
    *dst++ = '"';
    for (size_t i = 0; i < len; i++) {
        if (src[i] == '"' || src[i] == '\\')
            *dst++ = '\\';
        *dst++ = src[i];
    }
    *dst++ = '"';
    return dst;
}

/* The pairs of a text array in storage order; null keys are refused. */
void check_key_not_null(bool isnull)
{
    if (isnull)
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("null value not allowed for kvmap key")));
}

void set_value(KvPair *p, Datum d, bool isnull)
{
    if (isnull) {
        p->value_text = nullptr;
        p->value_len = 0;
        p->value_is_null = true;
    } else {
        text *t = (text *) DatumGetPointer(d);
        p->value_text = VARDATA_ANY(t);
        p->value_len = kvmapCheckValLen(VARSIZE_ANY_EXHDR(t));
        p->value_is_null = false;
    }
}

void set_key(KvPair *p, Datum d, bool isnull)
{
    check_key_not_null(isnull);
    text *t = (text *) DatumGetPointer(d);
    p->key_text = VARDATA_ANY(t);
    p->key_len = kvmapCheckKeyLen(VARSIZE_ANY_EXHDR(t));
    p->owns_text = false;
}

Kvmap *finish(KvPair *pairs, int32 n)
{
    int32 buflen;
    n = kvmapUniquePairs(pairs, n, &buflen);
    return kvmapPairs(pairs, n, buflen);
}

[[noreturn]] void array_error(const char *msg)
{
    ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("%s", msg)));
}

} // namespace

QX_FUNCTION_INFO_V1(kvmap_in)
{
    Parser st{};
    st.begin = st.ptr = QX_GETARG_CSTRING(0);
    parse_kvmap(&st);
    QX_RETURN_POINTER(finish(st.pairs, st.npairs));
}

QX_FUNCTION_INFO_V1(kvmap_out)
{
    Kvmap *in = kvmapUpgrade(QX_GETARG_DATUM(0));
    int count = KV_COUNT(in);
    if (count == 0)
        QX_RETURN_CSTRING(pstrdup(""));
    size_t buflen = 0;
    for (int i = 0; i < count; i++)
        buflen += 6 + 2 * (size_t) KV_KEYLEN(in, i) + 2 +
                  (KV_VALISNULL(in, i) ? 2 : 2 * (size_t) KV_VALLEN(in, i));
    char *out = (char *) palloc(buflen + 1);
    char *ptr = out;
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            *ptr++ = ',';
            *ptr++ = ' ';
        }
        ptr = cpw(ptr, KV_KEY(in, i), KV_KEYLEN(in, i));
        *ptr++ = '=';
        *ptr++ = '>';
        if (KV_VALISNULL(in, i)) {
            std::memcpy(ptr, "NULL", 4);
            ptr += 4;
        } else {
            ptr = cpw(ptr, KV_VAL(in, i), KV_VALLEN(in, i));
        }
    }
    *ptr = '\0';
    QX_RETURN_CSTRING(out);
}

/* The text in the client encoding, preceded by the length of what is sent. */
static void send_counted_text(StringInfo buf, const char *s, uint32 len)
{
    char *p = qx_server_to_client(s, (int32) len);
    int sent = p == s ? (int) len : (int) std::strlen(p);
    zq_sendint(buf, sent, 4);
    zq_sendbytes(buf, p, sent);
    if (p != s)
        pfree(p);
}

QX_FUNCTION_INFO_V1(kvmap_send)
{
    Kvmap *in = kvmapUpgrade(QX_GETARG_DATUM(0));
    int count = KV_COUNT(in);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, count, 4);
    for (int i = 0; i < count; i++) {
        send_counted_text(&buf, KV_KEY(in, i), KV_KEYLEN(in, i));
        if (KV_VALISNULL(in, i))
            zq_sendint(&buf, -1, 4);
        else
            send_counted_text(&buf, KV_VAL(in, i), KV_VALLEN(in, i));
    }
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

QX_FUNCTION_INFO_V1(kvmap_recv)
{
    auto buf = (StringInfo) QX_GETARG_POINTER(0);
    int32 count = (int32) zq_getmsgint(buf, 4);
    if (count == 0)
        QX_RETURN_POINTER(kvmapPairs(nullptr, 0, 0));
    if (count < 0 || (uint32) count > COUNT_MASK)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many pairs in kvmap")));
    auto *pairs = (KvPair *) palloc(sizeof(KvPair) * (size_t) count);
    for (int32 i = 0; i < count; i++) {
        int32 rawlen = (int32) zq_getmsgint(buf, 4);
        check_key_not_null(rawlen < 0);
        int len;
        pairs[i].key_text = zq_getmsgtext(buf, rawlen, &len);
        pairs[i].key_len = kvmapCheckKeyLen(len);
        rawlen = (int32) zq_getmsgint(buf, 4);
        if (rawlen < 0) {
            pairs[i].value_text = nullptr;
            pairs[i].value_len = 0;
            pairs[i].value_is_null = true;
        } else {
            pairs[i].value_text = zq_getmsgtext(buf, rawlen, &len);
            pairs[i].value_len = kvmapCheckValLen(len);
            pairs[i].value_is_null = false;
        }
        pairs[i].owns_text = true;
    }
    QX_RETURN_POINTER(finish(pairs, count));
}

QX_FUNCTION_INFO_V1(kvmap_from_text)
{
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    KvPair p{};
    set_key(&p, PointerGetDatum(DatumGetTextPP(QX_GETARG_DATUM(0))), false);
    if (QX_ARGISNULL(1))
        set_value(&p, 0, true);
    else
        set_value(&p, PointerGetDatum(DatumGetTextPP(QX_GETARG_DATUM(1))), false);
    QX_RETURN_POINTER(kvmapPairs(&p, 1, (int32) pair_text_len(p)));
}

QX_FUNCTION_INFO_V1(tconvert) { return kvmap_from_text(fcinfo); }

QX_FUNCTION_INFO_V1(kvmap_from_arrays)
{
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    ArrayValue *keys = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    if (ARR_NDIM(keys) > 1)
        array_error("wrong number of array subscripts");
    Datum *key_datums;
    bool *key_nulls;
    int key_count;
    deconstruct_array(keys, TEXTOID, -1, false, 'i', &key_datums, &key_nulls, &key_count);

    Datum *value_datums = nullptr;
    bool *value_nulls = nullptr;
    if (!QX_ARGISNULL(1)) {
        ArrayValue *values = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
        if (ARR_NDIM(values) > 1)
            array_error("wrong number of array subscripts");
        if ((ARR_NDIM(keys) > 0 || ARR_NDIM(values) > 0) &&
            (ARR_NDIM(keys) != ARR_NDIM(values) || ARR_DIMS(keys)[0] != ARR_DIMS(values)[0] ||
             ARR_LBOUND(keys)[0] != ARR_LBOUND(values)[0]))
            array_error("arrays must have same bounds");
        int value_count;
        deconstruct_array(values, TEXTOID, -1, false, 'i', &value_datums, &value_nulls, &value_count);
    }
    auto *pairs = (KvPair *) palloc(sizeof(KvPair) * (key_count > 0 ? key_count : 1));
    for (int i = 0; i < key_count; i++) {
        set_key(&pairs[i], key_datums[i], key_nulls[i]);
        if (value_datums == nullptr)
            set_value(&pairs[i], 0, true);
        else
            set_value(&pairs[i], value_datums[i], value_nulls[i]);
    }
    QX_RETURN_POINTER(finish(pairs, key_count));
}

QX_FUNCTION_INFO_V1(kvmap_from_array)
{
    ArrayValue *in = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    int ndims = ARR_NDIM(in);
    switch (ndims) {
    case 0:
        QX_RETURN_POINTER(kvmapPairs(nullptr, 0, 0));
    case 1:
        if (ARR_DIMS(in)[0] % 2)
            array_error("array must have even number of elements");
        break;
    case 2:
        if (ARR_DIMS(in)[1] != 2)
            array_error("array must have two columns");
        break;
    default:
        array_error("wrong number of array subscripts");
    }
    Datum *datums;
    bool *nulls;
    int count;
    deconstruct_array(in, TEXTOID, -1, false, 'i', &datums, &nulls, &count);
    int n = count / 2;
    auto *pairs = (KvPair *) palloc(sizeof(KvPair) * (n > 0 ? n : 1));
    for (int i = 0; i < n; i++) {
        set_key(&pairs[i], datums[2 * i], nulls[2 * i]);
        set_value(&pairs[i], datums[2 * i + 1], nulls[2 * i + 1]);
    }
    QX_RETURN_POINTER(finish(pairs, n));
}
