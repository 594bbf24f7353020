/*
 * Single-value lookups in the system catalogs, mostly about types and
 * relations. Callers get plain values (0 or false when the object is
 * missing, unless a routine says it raises an error).
 *
 * TODO(standin): the catalog subsystem replaces the lookups with reads
 * through the type and relation caches; until then they answer from a small
 * table of built-in types and the rows that tests register.
 */
#pragma once

#include "corvex.h"

/* Type identifiers fixed by the built-in catalog. */
#define BOOLOID 16
#define INT8OID 20
#define INT2OID 21
#define INT4OID 23
#define TEXTOID 25
#define OIDOID 26
#define XMLOID 142
#define RECORDOID 2249
#define DEFAULT_COLLATION_OID 100

#define TYPTYPE_BASE 'b'
#define TYPTYPE_COMPOSITE 'c'
#define TYPTYPE_DOMAIN 'd'
#define TYPTYPE_PSEUDO 'p'

/* The array type whose elements are of typid; 0 when there is none. */
Oid get_array_type(Oid typid);
/* The element type of an array type, looking through domains; 0 for others. */
Oid get_base_element_type(Oid typid);
/* The row type of a relation; 0 when no such relation exists. */
Oid get_rel_type_id(Oid relid);
/* True for the anonymous record type and composite types. */
bool type_is_rowtype(Oid typid);
/*
 * The type's storage length (positive, -1 variable, -2 NUL-terminated) and
 * by-value flag; ERROR "cache lookup failed for type %u" when it is missing.
 */
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);

/* TODO(standin): test fixtures, until types and relations come from the catalogs. */
struct StandinTypeRow {
    Oid oid;
    const char *typname; /* as format_type_be writes it; kept, not copied */
    char typtype;
    int16 typlen;
    bool typbyval;
    Oid typelem;     /* element type of an array type */
    Oid typarray;    /* array type of this type */
    Oid typbasetype; /* base type of a domain */
};
void standin_catalog_add_type(const StandinTypeRow &row);
void standin_catalog_add_relation(Oid relid, Oid reltype);
/* The row of typid, or null. */
const StandinTypeRow *standin_catalog_type(Oid typid);
