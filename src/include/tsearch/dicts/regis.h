/*
 * Regis, the small pattern language of simple affix conditions: a sequence
 * of letters and bracketed letter sets ("[^...]" negated), matched against
 * the beginning or the end of a word one character per item. Used by the
 * Ispell dictionary in place of a regular expression where it can be.
 */
#pragma once

#include "corvex.h"

constexpr int RSF_ONEOF = 1;
constexpr int RSF_NONEOF = 2;

/* One item: its kind and its set's characters (multibyte characters back to back). */
struct RegisNode {
    uint32 type : 2;
    uint32 len : 16;
    uint32 unused : 14;
    RegisNode *next;
    unsigned char data[1];
};

struct RegisPattern {
    RegisNode *node;
    uint32 issuffix : 1;
    uint32 nchar : 16;
    uint32 unused : 15;
};

/* Whether str is a pattern of this language ("[^]" is, "[]" is not). */
bool RS_isRegis(const char *str);
/* Fills r from str (one that RS_isRegis accepts); nodes in the current memory context. */
void RS_compile(RegisPattern *r, bool issuffix, const char *str);
/* Frees the node list and clears the first-node pointer. */
void RS_free(RegisPattern *r);
/* Whether str matches r at its end (suffix patterns) or its beginning. */
bool RS_execute(RegisPattern *r, char *str);
