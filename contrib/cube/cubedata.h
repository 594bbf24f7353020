// The stored cube: a length word, the dimension count, then the first corner's
// coordinates and the second corner's, in the order they were given.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "varatt.h"

#include <algorithm>

inline constexpr int CUBE_MAX_DIM = 100;

struct Cube {
    int32 vl_len_;
    uint32 dim;
    float8 x[1];
};

inline constexpr Size CUBE_HEADER_SIZE = offsetof(Cube, x);

static inline Size cube_size_for(uint32 dim) { return CUBE_HEADER_SIZE + sizeof(float8) * 2 * dim; }
static inline float8 cube_low(const Cube *c, uint32 i) { return std::min(c->x[i], c->x[c->dim + i]); }
static inline float8 cube_high(const Cube *c, uint32 i) { return std::max(c->x[i], c->x[c->dim + i]); }
static inline Cube *DatumGetCubeP(Datum d) { return (Cube *) qx_detoast_datum((varlena *) DatumGetPointer(d)); }

/* A zero-filled cube of dim dimensions in the current memory context. */
Cube *cube_alloc(uint32 dim);
/* Parses the text form; raises the input errors. */
Cube *cube_parse(const char *str);

extern "C" {
int32 cube_cmp_v0(const Cube *a, const Cube *b);
bool cube_contains_v0(const Cube *a, const Cube *b);
bool cube_overlap_v0(const Cube *a, const Cube *b);
Cube *cube_union_v0(const Cube *a, const Cube *b);
void rt_cube_size(const Cube *a, float8 *size);
float8 distance_1D(float8 a1, float8 a2, float8 b1, float8 b2);
bool g_cube_leaf_consistent(const Cube *key, const Cube *query, uint16 strategy);
bool g_cube_internal_consistent(const Cube *key, const Cube *query, uint16 strategy);
Cube *g_cube_binary_union(const Cube *a, const Cube *b, int *sizep);
}
