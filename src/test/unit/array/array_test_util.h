// Reading and printing arrays through array_in/array_out as the executor
// would call them, with text or oid elements; the element types' rows are
// template1's, so the tests run in its backends.
#pragma once

#include "corvex.h"

#include "support/template1_checks.h"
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

// The I/O of a type a test adds: functions by OID (0: none) and the delimiter.
struct TypeIo {
    Oid input, output, receive, send;
    char delim = ',';
};

// Adds a base type of schema qx_catalog, visible to the next command.
inline void add_element_type(Oid oid, const char *name, int16 typlen, const TypeIo &io, Oid typelem = InvalidOid,
                             Oid typarray = InvalidOid)
{
    bool byval = typlen == 4;
    InsertCatalogRow(TypeRelationId,
                     {{"typname", CatalogNameValue(name)},
                      {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                      {"typowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                      {"typlen", Int16GetDatum(typlen)},
                      {"typbyval", BoolGetDatum(byval)},
                      {"typtype", CharGetDatum('b')},
                      {"typcategory", CharGetDatum(typelem != InvalidOid ? 'A' : 'U')},
                      {"typisdefined", BoolGetDatum(true)},
                      {"typdelim", CharGetDatum(io.delim)},
                      {"typelem", ObjectIdGetDatum(typelem)},
                      {"typarray", ObjectIdGetDatum(typarray)},
                      {"typinput", ObjectIdGetDatum(io.input)},
                      {"typoutput", ObjectIdGetDatum(io.output)},
                      {"typreceive", ObjectIdGetDatum(io.receive)},
                      {"typsend", ObjectIdGetDatum(io.send)},
                      {"typalign", CharGetDatum('i')},
                      {"typstorage", CharGetDatum(byval ? 'p' : 'x')},
                      {"typtypmod", Int32GetDatum(-1)}},
                     oid);
    CommandCounterIncrement();
}

// Functions of the element types the tests add.
constexpr Oid kTextIn = 46, kTextOut = 47, kTextRecv = 2414, kTextSend = 2415, kOidIn = 1798, kOidOut = 1799,
              kOidRecv = 2418, kOidSend = 2419, kArrayIn = 750, kArrayOut = 751, kArrayRecv = 2400,
              kArraySend = 2401;
