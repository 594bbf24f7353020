/*
 * The query fingerprint of qx_stat_statements: a hash over the analysed
 * query tree's structure, objects and operators (not its constants' values),
 * and the statement text with its constants replaced by "?".
 */
#pragma once

#include "corvex.h"

#include "mb/qx_wchar.h"

struct Node;
struct Query;
struct List;

constexpr Size JUMBLE_SIZE = 1024; /* bytes gathered before they are folded into a hash */

/* One constant's place in the statement text; length -1 until known. */
struct ConstantLocation {
    int32 location;
    int32 length;
};

/* The walk's state for one query, on the stack of the caller. */
struct FingerprintState {
    unsigned char *jumble;   /* JUMBLE_SIZE bytes */
    Size jumble_len;
    ConstantLocation *clocations;
    int32 clocations_buf_size;
    int32 clocations_count;
};

/* A fresh state whose buffers live in the current memory context. */
void InitFingerprintState(FingerprintState *jstate);
void AppendJumble(FingerprintState *jstate, const unsigned char *item, Size size);
void RecordConstLocation(FingerprintState *jstate, int location);
void JumbleQuery(FingerprintState *jstate, Query *query);
void JumbleRangeTable(FingerprintState *jstate, List *rtable);
void JumbleExpr(FingerprintState *jstate, Node *node);
/* The identifier of the gathered material: never 0. */
uint32 FingerprintQueryId(const FingerprintState *jstate);

void fill_in_constant_lengths(FingerprintState *jstate, const char *query);
/*
 * The text with each located constant replaced by "?", at most
 * text_size - 1 bytes cut at a character boundary of encoding; *query_len_p
 * is the text's length on entry and the result's on return. The result is
 * not terminated.
 */
char *generate_normalized_query(FingerprintState *jstate, const char *query, int *query_len_p,
                                EncodingId encoding, int text_size);
/*
 * The text with every literal (strings, numbers, bit strings) replaced by
 * "?", as a new NUL-terminated string: for statements whose literals must
 * never be stored, such as passwords.
 */
char *mask_literals(const char *query, EncodingId encoding, int text_size);
/*
 * Whether the text has the word PASSWORD outside literals and comments (a
 * text the scanner cannot read counts as having it): such a text is stored
 * only with its literals masked.
 */
bool mentions_password(const char *query);
