/*
 * The stored forms of the text-search document (tsvector) and query
 * (tsquery) types, the lexeme order and the query evaluator. Everything that
 * reads or builds either value (input and output, operators, ranking,
 * statistics, index support, dictionaries' modules) uses this header.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "varatt.h"

/* ---- documents ---- */

/*
 * One directory entry: bit 31 has-positions, bits 30-20 the lexeme length,
 * bits 19-0 the lexeme's offset from the start of the lexeme area.
 */
struct WordEntry {
    uint32 pos : 20;
    uint32 len : 11;
    uint32 haspos : 1;
};
static_assert(sizeof(WordEntry) == 4);

constexpr int MAXSTRLEN = (1 << 11) - 1;   /* longest lexeme the entry can hold */
constexpr int MAXSTRPOS = (1 << 20) - 1;   /* largest lexeme-area offset and size */

/* A position word: bits 15-14 the weight (3 A ... 0 D), bits 13-0 the position. */
using WordEntryPos = uint16;

constexpr int MAXENTRYPOS = 1 << 14;       /* positions are below this */
constexpr int MAXNUMPOS = 256;             /* positions kept per lexeme */

static inline int WEP_GETWEIGHT(WordEntryPos x) { return x >> 14; }
static inline int WEP_GETPOS(WordEntryPos x) { return x & 0x3fff; }
static inline void WEP_SETWEIGHT(WordEntryPos &x, int v) { x = (WordEntryPos) ((v << 14) | (x & 0x3fff)); }
static inline void WEP_SETPOS(WordEntryPos &x, int v) { x = (WordEntryPos) ((x & 0xc000) | (v & 0x3fff)); }
static inline int LIMITPOS(int x) { return x >= MAXENTRYPOS ? MAXENTRYPOS - 1 : x; }

/* The stored document: size word, lexeme count, directory, lexeme area. */
struct TSVectorData {
    int32 vl_len_;
    int32 size;           /* number of lexemes */
    WordEntry entries[1]; /* size of them, then the lexeme area */
};
using TSVector = TSVectorData *;

constexpr int DATAHDRSIZE = 2 * (int) sizeof(int32);

static inline Size CALCDATASIZE(int nentries, int lenstr)
{
    return DATAHDRSIZE + (Size) nentries * sizeof(WordEntry) + (Size) lenstr;
}
static inline WordEntry *ARRPTR(TSVector x) { return x->entries; }
/* The lexeme area. */
static inline char *STRPTR(TSVector x) { return (char *) &x->entries[x->size]; }
/* Offset in the lexeme area at which an entry's position count stands. */
static inline int POSDATAOFF(const WordEntry *e) { return SHORTALIGN(e->pos + e->len); }
/* Number of positions of an entry (0 without the flag), given the lexeme area. */
static inline int POSDATALEN_AT(const char *strptr, const WordEntry *e)
{
    return e->haspos ? *(const uint16 *) (strptr + POSDATAOFF(e)) : 0;
}
/* The entry's first position word, given the lexeme area. */
static inline WordEntryPos *POSDATAPTR_AT(char *strptr, const WordEntry *e)
{
    return (WordEntryPos *) (strptr + POSDATAOFF(e) + sizeof(uint16));
}
static inline int POSDATALEN(TSVector x, const WordEntry *e) { return POSDATALEN_AT(STRPTR(x), e); }
static inline WordEntryPos *POSDATAPTR(TSVector x, const WordEntry *e) { return POSDATAPTR_AT(STRPTR(x), e); }

/* Expanded (detoasted) documents; the copy form may be changed. */
static inline TSVector DatumGetTSVector(Datum d) { return (TSVector) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline TSVector DatumGetTSVectorCopy(Datum d)
{
    return (TSVector) qx_detoast_datum_copy((varlena *) DatumGetPointer(d));
}
#define QX_GETARG_TSVECTOR(n) DatumGetTSVector(QX_GETARG_DATUM(n))
#define TS_FREE_IF_COPY(ptr, n)                                        \
    do {                                                               \
        if ((Pointer) (ptr) != QX_GETARG_POINTER(n))                   \
            pfree(ptr);                                                \
    } while (0)

/*
 * Lexeme order: bytewise, shorter first on a common beginning. With prefix
 * set, 0 means a is a prefix of b (and a longer a compares greater).
 */
int32 tsCompareString(const char *a, int lena, const char *b, int lenb, bool prefix);

/* ---- queries ---- */

constexpr uint8 ITEM_OPERAND = 1; /* operand */
constexpr uint8 ITEM_OPERATOR = 2; /* operator */
constexpr uint8 ITEM_STOPWORD = 3; /* stop-word placeholder, parser output only */

constexpr int8 OPER_NOT = 1;
constexpr int8 OPER_AND = 2;
constexpr int8 OPER_OR = 3;

/* An operand item: weight bits 8 A, 4 B, 2 C, 1 D (0: any). */
struct QueryOperand {
    uint8 type;
    uint8 weight;
    bool prefix;
    int32 valcrc;
    uint32 distance : 20; /* offset of the text in the operand area */
    uint32 length : 12;
};

/* An operator item: `left` is the distance to the second operand (item + left). */
struct OperatorItem {
    uint8 type;
    int8 oper;
    uint32 left;
};

union QueryItem {
    uint8 type;
    OperatorItem qoperator;
    QueryOperand qoperand;
};
static_assert(sizeof(QueryItem) == 12);
static_assert(offsetof(QueryOperand, valcrc) == 4 && offsetof(OperatorItem, left) == 4);

constexpr int MAXSTRLEN_QUERY = MAXSTRLEN; /* operand texts as documents' lexemes */

/* The stored query: size word, item count, items in prefix order, operand area. */
struct TSQueryData {
    int32 vl_len_;
    int32 size; /* number of items */
    char data[1];
};
using TSQuery = TSQueryData *;

constexpr int HDRSIZETQ = DATAHDRSIZE;

static inline Size COMPUTESIZE(int size, int lenofoperand)
{
    return HDRSIZETQ + (Size) size * sizeof(QueryItem) + (Size) lenofoperand;
}
/* The largest item count whose value fits one allocation. */
constexpr int TSQUERY_TOO_BIG_ITEMS = (int) ((0x3fffffff - HDRSIZETQ) / sizeof(QueryItem));

static inline QueryItem *GETQUERY(TSQuery x) { return (QueryItem *) x->data; }
static inline char *GETOPERAND(TSQuery x) { return x->data + x->size * sizeof(QueryItem); }

static inline TSQuery DatumGetTSQuery(Datum d) { return (TSQuery) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline TSQuery DatumGetTSQueryCopy(Datum d)
{
    return (TSQuery) qx_detoast_datum_copy((varlena *) DatumGetPointer(d));
}
#define QX_GETARG_TSQUERY(n) DatumGetTSQuery(QX_GETARG_DATUM(n))
#define QX_GETARG_TSQUERY_COPY(n) DatumGetTSQueryCopy(QX_GETARG_DATUM(n))

/* The operand checksum stored with every operand. */
int32 ts_operand_crc(const char *text, int len);

/* ---- evaluation ---- */

/* Whether one operand holds, as the caller's data sees it. */
using TSExecuteCallback = bool (*)(void *checkval, QueryOperand *val);

/*
 * Evaluates the query or subquery at curitem. Without calcnot a NOT is taken
 * as true, for callers whose operand answers mean "may hold".
 */
bool TS_execute(QueryItem *curitem, void *checkval, bool calcnot, TSExecuteCallback chkcond);
/* True when the query can only hold if at least one of its operands does. */
bool tsquery_requires_match(QueryItem *curitem);
