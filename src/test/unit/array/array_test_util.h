// Reading and printing arrays through array_in/array_out as the executor
// would call them, with text or oid elements; the element types' rows are
// template1's, so the tests run in its backends.
#pragma once

#include "corvex.h"

#include "support/template1_checks.h"
#include "support/type_rows.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

#include <functional>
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

// A suite whose tests run their checks in backends of one template1.
template <typename Derived> class ArraySuite : public Template1Suite<Derived> {
  protected:
    static void in_backend(const std::function<void()> &checks)
    {
        check_in_template1(*Template1Suite<Derived>::db_, checks);
    }
};
