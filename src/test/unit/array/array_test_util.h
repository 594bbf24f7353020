// Reading and printing arrays through array_in/array_out as the executor
// would call them, with text or oid elements.
#pragma once

#include "corvex.h"

#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

#include <string>

inline ArrayValue *array_from_literal(const char *literal, Oid elemtype = TEXTOID)
{
    return (ArrayValue *) DatumGetPointer(DirectFunctionCall3(array_in, CStringGetDatum(literal),
                                                              ObjectIdGetDatum(elemtype), Int32GetDatum(-1)));
}

inline std::string array_to_literal(const ArrayValue *a)
{
    return DatumGetCString(DirectFunctionCall1(array_out, PointerGetDatum(a)));
}

inline std::string round_trip(const char *literal, Oid elemtype = TEXTOID)
{
    return array_to_literal(array_from_literal(literal, elemtype));
}
