/*
 * The node text form, reader side: the tokenizer and the field readers that
 * the per-kind readers (generated readfuncs.gen.cpp, hand-written
 * readfuncs.cpp) use. stringToNode (nodes.h) is the entry point; it sets the
 * tokenizer's position, which is one per process (a backend is one thread).
 */
#pragma once

#include "corvex.h"

#include "nodes/bitmapset.h"
#include "nodes/list.h"

#include <type_traits>

/*
 * The next token of the string being read: its start, with *length set; a
 * null pointer (length 0) at the end of the input. The token "<>" is
 * reported with length 0.
 */
const char *qx_strtok(int *length);
/*
 * Makes str the string being read; returns the previous position, which the
 * caller puts back when done (stringToNode does both).
 */
const char *qx_strtok_set_input(const char *str);

/* Classes of tokens, as nodeRead tells them apart. */
enum NodeTokenType {
    TOKEN_INTEGER,     /* a number that fits int32 */
    TOKEN_FLOAT,       /* any other number */
    TOKEN_STRING,      /* "..." */
    TOKEN_BITSTRING,   /* b... */
    TOKEN_LEFT_PAREN,
    TOKEN_RIGHT_PAREN,
    TOKEN_LEFT_BRACE,
    TOKEN_OTHER,       /* everything else, among them "}" and "<>" */
};
NodeTokenType nodeTokenType(const char *token, int length);

/* A new NUL-terminated copy of the token with its escapes removed. */
char *debackslash(const char *token, int length);

/*
 * Reads one tree starting at token (or at the next token when token is
 * null); null at the end of the input.
 */
void *nodeRead(const char *token, int tok_len);
/* After a "{": reads the label and the node of that kind (generated). */
Node *parseNodeString();
/* "(b ...)"; null for the empty set. */
Bitmapset *_readBitmapset();
/* A datum written by _outDatum: by value into the word, else a new block. */
Datum readDatum(bool typbyval);

/*
 * Field readers of the per-kind readers: each skips the entry's ":name"
 * token and reads the value. Numbers are not checked (a token without digits,
 * or a missing one at the end of the input, gives 0), as the text form says.
 */
const char *read_field_value(int *length);
int32 read_int_field();
uint32 read_uint_field();
int64 read_int64_field();
double read_double_field();
bool read_bool_field();
char read_char_field();
char *read_string_field();
int32 read_location_field();
void *read_node_field();
Bitmapset *read_bitmapset_field();
/* A datum entry: "<>" for a null value, else readDatum(typbyval). */
Datum read_datum_field(bool isnull, bool typbyval);
/*
 * One element of an array entry (a flag when as_flag: true exactly for a
 * token beginning with 't'); *present is false at the end of the input.
 */
int64 read_array_element(bool as_flag, bool *present);
/*
 * The count elements of an array entry; null when count is 0 or less. Flags
 * are read as true/false unless as_flags is false (flags written as 0/1).
 */
template <typename T>
T *read_array_field(int32 count, bool as_flags = std::is_same_v<T, bool>)
{
    int length;
    (void) qx_strtok(&length);   /* the entry's name */
    if (count <= 0)
        return nullptr;
    T *array = palloc0_array<T>((Size) count);
    for (int32 i = 0; i < count; i++) {
        bool present;
        int64 v = read_array_element(as_flags, &present);
        if (!present)
            break;   /* end of input: the closing-brace check reports it */
        if constexpr (std::is_same_v<T, bool>)
            array[i] = v != 0;
        else
            array[i] = (T) v;
    }
    return array;
}
