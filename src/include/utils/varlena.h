/*
 * Text and byte-string values: building and reading text values, comparing
 * strings under a collation, and splitting identifier lists. Any server code
 * may call these; results are allocated in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "varatt.h"

/* The bytea_output parameter: 0 escape, 1 hex. */
enum ByteaOutputType { BYTEA_OUTPUT_ESCAPE = 0, BYTEA_OUTPUT_HEX = 1 };
#include "guc_vars/utils/varlena.h"

/* Arguments as text or bytea, expanded but possibly with a 1-byte header. */
static inline text *DatumGetTextPP(Datum d) { return qx_detoast_datum_packed((varlena *) DatumGetPointer(d)); }
static inline bytea *DatumGetByteaPP(Datum d) { return qx_detoast_datum_packed((varlena *) DatumGetPointer(d)); }
/* Expanded with a 4-byte header. */
static inline text *DatumGetTextP(Datum d) { return qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline Datum TextGetDatum(const text *t) { return PointerGetDatum(t); }
/* Frees the expanded copy made of a by-reference argument, if one was made. */
static inline void free_if_copy(const varlena *expanded, Datum original)
{
    if ((const void *) expanded != DatumGetPointer(original))
        pfree((void *) expanded);
}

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
/* Appends the payload bytes of t, in any stored form (short header, compressed, out of line). */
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
/*
 * cmp of the two text arguments of a call, expanded, under the call's
 * collation; the expanded copies are freed before it returns.
 */
int compare_text_args(FunctionCallFrame *fcinfo, int (*cmp)(const text *, const text *, Oid));
/* Byte order of two expanded text values, whatever the collation. */
int internal_text_pattern_compare(const text *arg1, const text *arg2);

/*
 * Refuses a result payload of more bytes than one value may hold, with 54000
 * "requested length too large".
 */
void check_result_length(uint64 nbytes, const char *routine = __builtin_FUNCTION());

/* Characters of a text value (bytes in a single-byte encoding), read from its stored size when it can. */
int32 text_length(Datum str);
/* The byte count of the first n characters at p. */
int32 charlen_to_bytelen(const char *p, int32 n);
/* A new value holding both payloads in order. */
text *text_catenate(const text *t1, const text *t2);
/*
 * The characters of str from 1-based position start, length of them or (with
 * length_not_specified) to the end; only the part needed is fetched. A
 * negative length raises 22011.
 */
text *text_substring(Datum str, int32 start, int32 length, bool length_not_specified);

/*
 * One substring search (Boyer-Moore-Horspool over bytes, or over wide
 * characters in a multibyte encoding), kept on the caller's stack. Lengths
 * and positions count characters.
 */
struct TextPositionContext {
    bool use_wchar;
    const char *str1; /* haystack and needle bytes (single-byte encodings) */
    const char *str2;
    qx_wchar *wstr1; /* their wide characters, owned here (multibyte) */
    qx_wchar *wstr2;
    int32 len1;
    int32 len2;
    int skiptablemask;
    int32 skiptable[256];
};
void text_position_setup(const text *t1, const text *t2, TextPositionContext *state);
/* The 1-based position of the next match at or after start; 0 when none; start for an empty needle. */
int32 text_position_next(int32 start, const TextPositionContext *state);
void text_position_cleanup(TextPositionContext *state);
/* The 1-based character position of t2 in t1, 0 when absent. */
int32 text_position(const text *t1, const text *t2);

/*
 * s as an SQL string literal: in single quotes with quotes and backslashes
 * doubled, and E before it when s holds a backslash. A new string.
 */
char *quote_literal_cstr(const char *rawstr);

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
