/*
 * The node text form, writer side: the shapes every per-kind writer uses.
 * nodeToString (nodes.h) is the entry point; these are for the per-kind
 * writers, generated (outfuncs.gen.cpp) and hand-written (outfuncs.cpp).
 * Everything appends to a StringInfo and separates parts by single blanks.
 */
#pragma once

#include "corvex.h"

#include "lib/stringinfo.h"
#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "nodes/value.h"

/* One tree: "<>" for null, lists and values bare, any other kind in braces. */
void _outNode(StringInfo str, const void *obj);
/* "(" members ")", "(i ...)" or "(o ...)"; a non-list kind is an error. */
void _outList(StringInfo str, const List *list);
/* "(b" then each member in ascending order, then ")"; the set is unchanged. */
void _outBitmapset(StringInfo str, const Bitmapset *bms);
/* A string as one token (escaped; null or empty gives "<>"). */
void _outToken(StringInfo str, const char *s);
/*
 * A char field: the bare character, except that a blank, tab, newline,
 * bracket or backslash is preceded by a backslash and NUL is "<>", so that
 * every character reads back as one token.
 */
void _outChar(StringInfo str, char c);
/* Integer, Float, String or BitString written bare. */
void _outValue(StringInfo str, const Value *value);
/*
 * A datum of a type of the given length and by-value flag: "len [ b1 ... ]",
 * a by-value word as its 8 bytes most significant first, a by-reference
 * value as its bytes in order (a null pointer is "0 [ ]").
 */
void _outDatum(StringInfo str, Datum value, int typlen, bool typbyval);
