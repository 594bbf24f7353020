// Label paths (dotpath), path patterns (lquery) and label queries
// (ltxtquery): their stored layouts, which are on-disk formats, and the
// routines the module's units share.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "utils/palloc.h"
#include "utils/array.h"
#include "varatt.h"

#include <cstring>

inline constexpr Size round8(Size n) { return (n + 7) & ~(Size) 7; }

/* The most levels a 16-bit count holds. */
inline constexpr int DOTPATH_MAX_LEVELS = 0xFFFF;

/* ---- dotpath: the level count, then each level padded to a multiple of 8 ---- */

struct dotpath_level {
    uint16 len;
    char name[1];
};
inline constexpr Size LEVEL_HDRSIZE = offsetof(dotpath_level, name);
static inline dotpath_level *LEVEL_NEXT(dotpath_level *l)
{
    return (dotpath_level *) ((char *) l + round8(l->len + LEVEL_HDRSIZE));
}

struct dotpath {
    int32 vl_len_;
    uint16 numlevel;
    uint16 pad;
};
inline constexpr Size DOTPATH_HDRSIZE = 8;
static_assert(sizeof(dotpath) == DOTPATH_HDRSIZE);
static inline dotpath_level *LEVEL_FIRST(dotpath *p) { return (dotpath_level *) ((char *) p + DOTPATH_HDRSIZE); }

/* ---- lquery: a 16-byte header, then levels of a 16-byte header and their variants ---- */

inline constexpr uint8 LABEL_PREFIX = 0x01;
inline constexpr uint8 LABEL_ANYCASE = 0x02;
inline constexpr uint8 LABEL_WORDS = 0x04;
inline constexpr uint16 LEVEL_NEGATED = 0x10;
inline constexpr uint16 QUERY_HAS_NEGATION = 0x01;
inline constexpr uint16 STAR_UNBOUNDED = 0xFFFF;

struct lquery_variant {
    int32 val; /* the label hash */
    uint16 len;
    uint8 flag;
    char name[1];
};
inline constexpr Size LVAR_HDRSIZE = 8;
static inline Size LVAR_SIZE(Size len) { return LVAR_HDRSIZE + round8(len); }
static inline lquery_variant *LVAR_NEXT(lquery_variant *v) { return (lquery_variant *) ((char *) v + LVAR_SIZE(v->len)); }

struct lquery_level {
    uint16 totallen;
    uint16 flag;
    uint16 numvar; /* 0: a star level */
    uint16 low;
    uint16 high;
    uint16 pad[3];
};
inline constexpr Size LQL_HDRSIZE = 16;
static_assert(sizeof(lquery_level) == LQL_HDRSIZE);
static inline lquery_level *LQL_NEXT(lquery_level *l) { return (lquery_level *) ((char *) l + round8(l->totallen)); }
static inline lquery_variant *LQL_FIRST(lquery_level *l) { return (lquery_variant *) ((char *) l + LQL_HDRSIZE); }

struct lquery {
    int32 vl_len_;
    uint16 numlevel;
    uint16 firstgood; /* leading plain levels */
    uint16 flag;
    uint16 pad[3];
};
inline constexpr Size LQUERY_HDRSIZE = 16;
static_assert(sizeof(lquery) == LQUERY_HDRSIZE);
static inline lquery_level *LQUERY_FIRST(lquery *q) { return (lquery_level *) ((char *) q + LQUERY_HDRSIZE); }

/* ---- ltxtquery: items in prefix order, then the operand texts ---- */

inline constexpr int16 ITEM_OPERAND = 2;
inline constexpr int16 ITEM_OPERATOR = 3;

struct ltxt_item {
    int16 type;
    int16 left;
    int32 val;
    uint8 flag;
    uint8 length;
    uint16 distance;
};
static_assert(sizeof(ltxt_item) == 12);

struct ltxtquery {
    int32 vl_len_;
    int32 size;
};
inline constexpr Size LTXTQUERY_HDRSIZE = 8;
static inline ltxt_item *GETQUERY(ltxtquery *q) { return (ltxt_item *) ((char *) q + LTXTQUERY_HDRSIZE); }
static inline char *GETOPERAND(ltxtquery *q) { return (char *) GETQUERY(q) + q->size * sizeof(ltxt_item); }

/* ---- shared routines ---- */

/* SQL-callable functions that other units call through the function manager. */
extern "C" {
Datum dotpath_in(QX_FUNCTION_ARGS);
Datum dotpath_out(QX_FUNCTION_ARGS);
Datum dotpath_isparent(QX_FUNCTION_ARGS);
Datum dotpath_risparent(QX_FUNCTION_ARGS);
Datum ltq_regex(QX_FUNCTION_ARGS);
Datum lt_q_regex(QX_FUNCTION_ARGS);
Datum ltxtq_exec(QX_FUNCTION_ARGS);
}

uint32 dotpath_crc32_sz(const char *buf, int size);

/* A label character: a letter or digit of the database's locale, or '_'. */
bool dotpath_label_char(const char *p, int charlen);

/* The order of paths; the magnitude grows for differences nearer the root. */
int dotpath_compare(const dotpath *a, const dotpath *b);
/* True when p is an ancestor of c (every path is its own). */
bool inner_isparent(const dotpath *c, const dotpath *p);
dotpath *inner_subdotpath(dotpath *t, int32 startpos, int32 endpos);
dotpath *lca_inner(dotpath **a, int len);
dotpath *copy_dotpath(const dotpath *src);

using dotpath_cmp_fn = int (*)(const char *, const char *, size_t);
int dotpath_strncasecmp(const char *a, const char *b, size_t n);
bool compare_subnode(dotpath_level *t, char *q, int len, dotpath_cmp_fn cmpptr, bool anyend);
bool dotpath_ltq_match(dotpath *path, lquery *query);
bool dotpath_execute(ltxt_item *curitem, void *checkval, bool calcnot,
                     bool (*chkcond)(void *checkval, ltxt_item *val));
bool dotpath_ltxtq_match(dotpath *path, ltxtquery *query);

/* Refuses arrays of more than one dimension or with nulls; the elements, detoasted. */
Datum *dotpath_array_elements(ArrayValue *a, int *n);

/* Releases a detoasted argument when detoasting made a copy. */
static inline void free_if_copy(void *detoasted, Datum original)
{
    if ((Pointer) detoasted != DatumGetPointer(original))
        pfree(detoasted);
}

/* Signatures of label hashes: a label sets bit (hash mod BITS), least significant first. */
template <int BITS> inline void signature_set(uint8 *sign, uint32 hash)
{
    uint32 b = hash % BITS;
    sign[b / 8] |= (uint8) (1 << (b % 8));
}
template <int BITS> inline bool signature_get(const uint8 *sign, uint32 hash)
{
    uint32 b = hash % BITS;
    return (sign[b / 8] >> (b % 8)) & 1;
}
/* Sets the bits of every label of a path. */
template <int BITS> inline void signature_add_path(uint8 *sign, dotpath *t)
{
    dotpath_level *cur = LEVEL_FIRST(t);
    for (int i = 0; i < t->numlevel; i++) {
        signature_set<BITS>(sign, dotpath_crc32_sz(cur->name, cur->len));
        cur = LEVEL_NEXT(cur);
    }
}

/* The errors of a level count past what 16 bits hold. */
[[noreturn]] void dotpath_too_many_levels(int64 n);

static inline dotpath *DatumGetDotpathP(Datum d) { return (dotpath *) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline lquery *DatumGetLqueryP(Datum d) { return (lquery *) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline ltxtquery *DatumGetLtxtqueryP(Datum d)
{
    return (ltxtquery *) qx_detoast_datum((varlena *) DatumGetPointer(d));
}
