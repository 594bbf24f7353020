/*
 * Text and byte-string values: building and reading text values, comparing
 * strings under a collation, and splitting identifier lists. Any server code
 * may call these; results are allocated in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"
#include "varatt.h"

/* The bytea_output parameter: 0 escape, 1 hex. */
enum ByteaOutputType { BYTEA_OUTPUT_ESCAPE = 0, BYTEA_OUTPUT_HEX = 1 };
extern int bytea_output;

/* Arguments as text or bytea, expanded but possibly with a 1-byte header. */
static inline text *DatumGetTextPP(Datum d) { return qx_detoast_datum_packed((varlena *) DatumGetPointer(d)); }
static inline bytea *DatumGetByteaPP(Datum d) { return qx_detoast_datum_packed((varlena *) DatumGetPointer(d)); }
/* Expanded with a 4-byte header. */
static inline text *DatumGetTextP(Datum d) { return qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline Datum TextGetDatum(const text *t) { return PointerGetDatum(t); }

/* A new text holding the bytes of s before its NUL. */
text *cstring_to_text(const char *s);
/* A new text of exactly len bytes (which may contain NUL). */
text *cstring_to_text_with_len(const char *s, int len);
/* A new NUL-terminated copy of the payload of t (any header form). */
char *text_to_cstring(const text *t);
/*
 * Copies the payload of src into dst (size bytes, NUL included), clipped on
 * a character boundary of the database encoding when it does not fit.
 */
void text_to_cstring_buffer(const text *src, char *dst, size_t dst_len);
/* Appends the payload bytes of t. */
void appendStringInfoText(StringInfo str, const text *t);

/*
 * Compares two byte strings under a collation: byte-wise for C and POSIX,
 * otherwise through the process locale with a byte-wise tie-break, so that
 * only identical strings compare equal. Collation 0 on the locale path
 * raises 42P22.
 */
int varstr_cmp(const char *arg1, int len1, const char *arg2, int len2, Oid collid);
/* varstr_cmp of two expanded text values. */
int text_cmp(const text *arg1, const text *arg2, Oid collid);
/* Byte order of two expanded text values, whatever the collation. */
int internal_text_pattern_compare(const text *arg1, const text *arg2);

/*
 * Splits rawstring in place at separator into SQL identifiers (quoted ones
 * kept as written with "" for a quote; unquoted ones folded to lower case;
 * each cut to the name length). The list's elements point into rawstring,
 * which must outlive the list. False on a syntax error, with *namelist
 * holding the names split so far.
 */
bool SplitIdentifierString(char *rawstring, char separator, List **namelist);
/* The parts of a possibly qualified name as string nodes; 42602 "invalid name syntax". */
List *textToQualifiedNameList(const text *textval);

#include <vector>

/*
 * SplitIdentifierString into a vector, for the callers that still take
 * one. TODO(standin:adt): those callers take the List directly.
 */
bool split_identifier_list(char *rawstring, char separator, std::vector<char *> *namelist);
