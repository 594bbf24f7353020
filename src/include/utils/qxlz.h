/*
 * qxlz: the byte-oriented LZ compressor that out-of-line storage applies to
 * wide values. Its output is a varlena flagged compressed-in-line, holding
 * the raw size and a stream of literals and back-references. Compression may
 * fail (the caller then stores the value as it is); decompression refuses
 * any stream that does not end exactly where its header says.
 */
#pragma once

#include "c.h"

/* The compressed value: 4-byte varlena header, raw size, then the item stream. */
struct QxlzHeader {
    int32 vl_len_;  /* varlena header: use VARSIZE / SET_VARSIZE_COMPRESSED */
    int32 rawsize;  /* bytes that decompression produces */
};

/* Room the destination of qxlz_compress must have for slen input bytes. */
#define QXLZ_MAX_OUTPUT(slen) ((slen) + 4 + (int32) sizeof(QxlzHeader))
#define QXLZ_RAW_SIZE(lzdata) (((const QxlzHeader *) (lzdata))->rawsize)

/* How hard to try and when to give up. */
struct LzStrategy {
    int32 min_input_size;   /* shorter inputs are not compressed */
    int32 max_input_size;   /* longer inputs are not compressed */
    int32 min_comp_rate;    /* percent the output must be smaller by */
    int32 first_success_by; /* give up when this much output holds no match */
    int32 match_size_good;  /* a match this long ends the search */
    int32 match_size_drop;  /* percent the good size shrinks per history step */
};

extern const LzStrategy *const QXLZ_strategy_default;
extern const LzStrategy *const QXLZ_strategy_always;

/* One position of the match history. */
struct QxlzHistEntry {
    QxlzHistEntry *next; /* older position with the same hash */
    QxlzHistEntry *prev; /* newer one, null at the list head */
    int hindex;          /* the hash list this entry is on */
    const char *pos;     /* the input position */
};

/* Number of hash lists of the history. */
constexpr int QXLZ_HISTORY_LISTS = 8192;
/* Positions the history remembers. */
constexpr int QXLZ_HISTORY_SIZE = 4096;
/* Longest match one tag expresses. */
constexpr int QXLZ_MAX_MATCH = 273;

/*
 * Compresses slen bytes of source into dest (QXLZ_MAX_OUTPUT(slen) bytes)
 * with the strategy (null: the default one); false when the strategy refuses
 * the input or the result would not be small enough.
 */
bool qxlz_compress(const char *source, int32 slen, QxlzHeader *dest, const LzStrategy *strategy);

/*
 * Writes exactly QXLZ_RAW_SIZE(source) bytes to dest; ERROR XX000
 * "compressed data is corrupt" for any stream that does not decode to that
 * size exactly, never reading or writing outside the two buffers.
 */
void qxlz_decompress(const QxlzHeader *source, char *dest);

/*
 * The longest earlier match for input within the history lists (at least 3
 * bytes, at most 4094 back): true with its length and offset.
 */
bool qxlz_find_match(QxlzHistEntry *const *hstart, const char *input, const char *end, int *lenp, int *offp,
                     int good_match, int good_drop);
