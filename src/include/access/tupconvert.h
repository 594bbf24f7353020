/*
 * Row conversion maps: converting rows between two row types that describe
 * the same data differently (a function's result against its declared type,
 * a child table against its parent, a row type after columns were dropped).
 * Building a map checks that the two are compatible.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"

struct RowConversionMap {
    TupleDesc indesc;  /* not owned by the map */
    TupleDesc outdesc; /* not owned by the map */
    int16 *attrMap;    /* per output column: the input column (from 1), or 0 for null */
    Datum *invalues;   /* input column j at entry j; entry 0 is a permanent null */
    bool *inisnull;
    Datum *outvalues;
    bool *outisnull;
};

/*
 * Pairs the non-dropped columns in order; ERROR 42804 with msg as primary
 * text when they do not match. Null when no conversion is needed.
 */
RowConversionMap *convert_tuples_by_position(TupleDesc indesc, TupleDesc outdesc, const char *msg);
/* Pairs columns by name; unused input columns are allowed. Null when no conversion is needed. */
RowConversionMap *convert_tuples_by_name(TupleDesc indesc, TupleDesc outdesc, const char *msg);
/* A new tuple of the output row type in CurrentMemoryContext. */
HeapTuple do_convert_tuple(HeapTuple tuple, RowConversionMap *map);
/* Frees the map and its arrays, never the descriptors. */
void free_conversion_map(RowConversionMap *map);
