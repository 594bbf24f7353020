// Descriptors and values shared by the tuple tests.
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "utils/lsyscache.h"
#include "varatt.h"

#include <initializer_list>
#include <string>

// A descriptor of columns of the given built-in types, named c1, c2, ...
inline TupleDesc make_desc(std::initializer_list<Oid> types, bool hasoid = false)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) types.size(), hasoid);
    int16 n = 1;
    for (Oid t : types) {
        std::string name = "c" + std::to_string(n);
        TupleDescInitEntry(desc, n, name.c_str(), t, -1, 0);
        n++;
    }
    return desc;
}

// A text value with a 4-byte header of the given total length.
inline Datum make_varlena(size_t total, char fill = 'v')
{
    varlena *v = (varlena *) palloc(total);
    SET_VARSIZE(v, (uint32) total);
    memset(VARDATA(v), fill, total - VARHDRSZ);
    return PointerGetDatum(v);
}

inline std::string varlena_bytes(Datum d)
{
    const void *p = DatumGetPointer(d);
    return std::string(VARDATA_ANY(p), VARSIZE_ANY_EXHDR(p));
}

constexpr Oid INT2 = 21, INT4 = 23, INT8 = 20, TEXT = 25, NAME = 19, BOOL = 16, FLOAT8 = 701, CSTRING = 2275,
              BPCHAR = 1042, CHAR = 18;
