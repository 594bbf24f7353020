/*
 * The C names of the simple host-variable types, shared by the preprocessor
 * (which declares variables of them) and the run-time library (which names
 * them in its messages). Not installed: generated code never needs it.
 */
#pragma once

#include "ecqxlib.h"

/* The name of a simple host-variable type; nullptr for any other code. */
inline const char *ecqx_simple_type_name(int type)
{
    switch (type) {
    case ECQXt_char: return "char";
    case ECQXt_unsigned_char: return "unsigned char";
    case ECQXt_short: return "short";
    case ECQXt_unsigned_short: return "unsigned short";
    case ECQXt_int: return "int";
    case ECQXt_unsigned_int: return "unsigned int";
    case ECQXt_long: return "long";
    case ECQXt_unsigned_long: return "unsigned long";
    case ECQXt_long_long: return "long long";
    case ECQXt_unsigned_long_long: return "unsigned long long";
    case ECQXt_bool: return "bool";
    case ECQXt_float: return "float";
    case ECQXt_double: return "double";
    case ECQXt_varchar: return "varchar";
    case ECQXt_numeric: return "numeric";
    case ECQXt_decimal: return "decimal";
    case ECQXt_date: return "date";
    case ECQXt_timestamp: return "timestamp";
    case ECQXt_interval: return "interval";
    default: return nullptr;
    }
}
