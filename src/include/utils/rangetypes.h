/*
 * Range values: their one stored form, the routines that build, take apart
 * and compare them, and the position tests the range operators (and later
 * the GiST operator class) share. Callers pass plain (detoasted) values.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "utils/typcache.h"

/* The stored form: a varlena with a plain 4-byte header; bounds and the flags byte follow. */
struct RangeValue {
    int32 vl_len_;
    Oid rangetypid;
};

#define RangeTypeGetOid(r) ((r)->rangetypid)

/* Flag bits of the last byte. */
enum RangeFlag : uint8 {
    RF_EMPTY = 0x01,
    RF_LOWER_INC = 0x02,
    RF_UPPER_INC = 0x04,
    RF_LOWER_INF = 0x08,
    RF_UPPER_INF = 0x10,
    RF_LOWER_NULL = 0x20,
    RF_UPPER_NULL = 0x40,
    RF_CONTAINS_EMPTY = 0x80,
};

/* A lower value is stored unless one of these is set; likewise for the upper. */
inline constexpr uint8 RANGE_NO_LOWER_VALUE = RF_EMPTY | RF_LOWER_INF | RF_LOWER_NULL;
inline constexpr uint8 RANGE_NO_UPPER_VALUE = RF_EMPTY | RF_UPPER_INF | RF_UPPER_NULL;

struct RangeBoundDesc {
    Datum value; /* 0 when infinite or the range is empty */
    bool is_infinite;
    bool is_inclusive;
    bool is_lower;
};

static inline RangeValue *DatumGetRangeValue(Datum d)
{
    return (RangeValue *) qx_detoast_datum((varlena *) DatumGetPointer(d));
}
#define QX_GETARG_RANGE(n) DatumGetRangeValue(QX_GETARG_DATUM(n))
#define QX_RETURN_RANGE(x) return PointerGetDatum(x)

/* The range type's cache item, kept in the caller's cache slot while the type stays. */
TypeCacheItem *range_get_typcache(FunctionCallFrame *fcinfo, Oid rngtypid);

/* A new value in the current context; may replace the bounds' values by detoasted copies. */
RangeValue *range_serialize(TypeCacheItem *typcache, RangeBoundDesc *lower, RangeBoundDesc *upper, bool empty);
/* By-reference bound values point into range. */
void range_deserialize(TypeCacheItem *typcache, const RangeValue *range, RangeBoundDesc *lower,
                       RangeBoundDesc *upper, bool *empty);
uint8 range_get_flags(const RangeValue *range);
/* Sets RF_CONTAINS_EMPTY in place; only on values the caller owns. */
void range_set_contain_empty(RangeValue *range);
/* range_serialize followed by the type's canonical function. */
RangeValue *make_range(TypeCacheItem *typcache, RangeBoundDesc *lower, RangeBoundDesc *upper, bool empty);
RangeValue *make_empty_range(TypeCacheItem *typcache);
/* Orders two bounds as positions on the line (only the sign counts). */
int range_cmp_bounds(TypeCacheItem *typcache, const RangeBoundDesc *b1, const RangeBoundDesc *b2);
/* Orders two bounds by value alone, inclusivity and side ignored. */
int range_cmp_bound_values(TypeCacheItem *typcache, const RangeBoundDesc *b1, const RangeBoundDesc *b2);

/* Bound-inclusion text "[]", "[)", "(]" or "()" as RF_LOWER_INC | RF_UPPER_INC bits; ERROR 42601 otherwise. */
uint8 range_parse_flags(const char *flags_str);

/* The position tests; the two ranges must be of one range type. */
bool range_eq_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_ne_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_contains_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_contained_by_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_before_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_after_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_adjacent_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_overlaps_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_overleft_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_overright_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2);
bool range_contains_elem_internal(TypeCacheItem *typcache, const RangeValue *r, Datum val);
