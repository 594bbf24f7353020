/*
 * Value nodes: Integer, Float, String and BitString (and Null, which holds
 * nothing) carry literals, names and option values through raw parse trees
 * and option lists; a qualified name is a List of String values.
 */
#pragma once

#include "nodes/nodes.h"

/* The one layout of the value kinds: 16 bytes. */
struct Value {
    NodeTag type;
    union ValUnion {
        int64 ival;   /* Integer */
        char *str;    /* Float, String, BitString: NUL-terminated text */
    } val;
};
static_assert(sizeof(Value) == 16);

#define intVal(v) (((const Value *) (v))->val.ival)
#define floatVal(v) atof(((const Value *) (v))->val.str)
#define strVal(v) (((const Value *) (v))->val.str)

/*
 * Constructors: a new node in the current context. The text is stored, not
 * copied (copyObject copies it).
 */
Value *makeInteger(int64 i);
Value *makeFloat(char *numericStr);
Value *makeString(char *str);
Value *makeBitString(char *str);
