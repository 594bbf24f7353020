// GiST keys that behave like B-tree entries: every key is a closed range
// [lower, upper] of the indexed type. Fixed-size types keep the two bounds
// side by side; variable-length types keep two complete datums.
#pragma once

#include "corvex.h"

#include "access/gist.h"
#include "fmgr.h"
#include "varatt.h"

enum GbtTypeCode : int32 {
    gbt_t_int2 = 1,
    gbt_t_int4 = 2,
    gbt_t_int8 = 3,
    gbt_t_float4 = 4,
    gbt_t_float8 = 5,
    gbt_t_numeric = 6,
    gbt_t_ts = 7,
    gbt_t_cash = 8,
    gbt_t_oid = 9,
    gbt_t_time = 10,
    gbt_t_date = 11,
    gbt_t_intv = 12,
    gbt_t_macad = 13,
    gbt_t_text = 14,
    gbt_t_bytea = 16,
    gbt_t_bit = 17,
    gbt_t_inet = 18,
};

/* An entry's position in the entry vector and its key, as picksplit sorts them. */
struct GbtSortItem {
    int32 i;
    const void *t;
};

/* ---- fixed-size keys: lower bound at offset 0, upper at offset s ---- */

using gbt_num_cmp_fn = bool (*)(const void *a, const void *b);

struct GbtNumInfo {
    int32 type_code;
    int32 size;
    gbt_num_cmp_fn gt;
    gbt_num_cmp_fn ge;
    gbt_num_cmp_fn eq;
    gbt_num_cmp_fn le;
    gbt_num_cmp_fn lt;
    int (*key_cmp)(const void *a, const void *b); /* two GbtSortItem */
    float8 (*dist)(const void *a, const void *b);   /* null: no ordered scans */
};

/* The two bounds of a fixed-size key. */
struct GbtNumKeyView {
    const void *lower;
    const void *upper;
};

GistKeyEntry *gbt_num_compress(GistKeyEntry *ignored, GistKeyEntry *entry, const GbtNumInfo *tinfo);
void *gbt_num_union(void *out, const GistKeyVector *entryvec, const GbtNumInfo *tinfo);
bool gbt_num_same(const void *a, const void *b, const GbtNumInfo *tinfo);
void gbt_num_bin_union(void **u, const void *e, const GbtNumInfo *tinfo);
bool gbt_num_consistent(const GbtNumKeyView *key, const void *query, const uint16 *strategy, bool is_leaf,
                        const GbtNumInfo *tinfo);
float8 gbt_num_distance(const GbtNumKeyView *key, const void *query, bool is_leaf, const GbtNumInfo *tinfo);
GistSplitVector *gbt_num_picksplit(const GistKeyVector *entryvec, GistSplitVector *v, const GbtNumInfo *tinfo);

/*
 * The generic penalty on bounds already converted to double. grows_up and
 * grows_down say, in the type's own order, whether the new key reaches past
 * the existing upper and lower bound; rel gives the column count.
 */
float4 gbt_penalty_generic(double oL, double oU, double nL, double nU, bool grows_up, bool grows_down,
                           Relation rel);
/* The scaling shared by every penalty: FLT_MIN + fraction, times FLT_MAX / (natts + 1). */
float4 gbt_penalty_scale(double fraction, Relation rel);

/* ---- variable-length keys ---- */

struct GbtVarKeyView {
    varlena *lower;
    varlena *upper;
};

using gbt_var_cmp_fn = bool (*)(const void *a, const void *b, Oid collation);

struct GbtVarInfo {
    int32 type_code;
    int32 max_char_len; /* bytes per character of the database encoding; 0 until looked up */
    bool truncate;      /* inner keys are cut to a short prefix */
    gbt_var_cmp_fn gt;
    gbt_var_cmp_fn ge;
    gbt_var_cmp_fn eq;
    gbt_var_cmp_fn le;
    gbt_var_cmp_fn lt;
    int32 (*cmp)(const void *a, const void *b, Oid collation);
    varlena *(*leaf_to_node)(varlena *leaf); /* null for all but bit */
};

GistKeyEntry *gbt_var_compress(GistKeyEntry *entry, const GbtVarInfo *tinfo);
GbtVarKeyView gbt_var_key_readable(varlena *key);
varlena *gbt_var_key_copy(const GbtVarKeyView *view, bool force_node);
varlena *gbt_var_union(const GistKeyVector *entryvec, int32 *size, Oid collation, const GbtVarInfo *tinfo);
void gbt_var_bin_union(varlena **u, varlena *e, Oid collation, const GbtVarInfo *tinfo);
bool gbt_var_same(varlena *a, varlena *b, Oid collation, const GbtVarInfo *tinfo);
float4 *gbt_var_penalty(float4 *res, const GistKeyEntry *o, const GistKeyEntry *n, Oid collation,
                        const GbtVarInfo *tinfo);
GistSplitVector *gbt_var_picksplit(const GistKeyVector *entryvec, GistSplitVector *v, Oid collation,
                                   const GbtVarInfo *tinfo);
bool gbt_var_consistent(const GbtVarKeyView *key, const void *query, uint16 strategy, Oid collation, bool is_leaf,
                        const GbtVarInfo *tinfo);
/* The bytes the two bounds of a key have in common at their start. */
int32 gbt_var_node_cp_len(varlena *node, const GbtVarInfo *tinfo);
/* A node key whose bounds keep at most cpf_length + 1 data bytes. */
varlena *gbt_var_node_truncate(varlena *node, int32 cpf_length, const GbtVarInfo *tinfo);
bool gbt_bytea_pf_match(const varlena *pf, const varlena *query);

/* The relation's column count, or 1 for direct calls without a relation. */
int gbt_natts(Relation rel);
