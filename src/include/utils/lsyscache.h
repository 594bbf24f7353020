/*
 * Single-value catalog lookups, mostly about types.
 *
 * TODO(standin:syscache): the catalog subsystem replaces this with lookups through
 * the type cache; until then the built-in types used here and the rows that
 * tests add live in an in-memory table.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"

#define TYPTYPE_BASE 'b'
#define TYPTYPE_COMPOSITE 'c'
#define TYPTYPE_DOMAIN 'd'
#define TYPTYPE_ENUM 'e'
#define TYPTYPE_PSEUDO 'p'
#define TYPTYPE_RANGE 'r'

/* Fixed type identifiers. */
#define BOOLOID 16
#define CHAROID 18
#define INT8OID 20
#define INT2OID 21
#define INT4OID 23
#define TEXTOID 25
#define OIDOID 26
#define XMLOID 142
#define INT4ARRAYOID 1007
#define TEXTARRAYOID 1009
#define CHARARRAYOID 1002
#define OIDARRAYOID 1028
#define ABSTIMEOID 702
#define RELTIMEOID 703
#define TINTERVALOID 704
#define DATEOID 1082
#define TIMEOID 1083
#define TIMESTAMPOID 1114
#define TIMESTAMPTZOID 1184
#define INTERVALOID 1186
#define TIMETZOID 1266
#define RECORDOID 2249
#define CSTRINGOID 2275
#define ANYARRAYOID 2277
#define VOIDOID 2278
#define ANYELEMENTOID 2283
#define ANYNONARRAYOID 2776
#define ANYENUMOID 3500
#define ANYRANGEOID 3831
#define DEFAULT_COLLATION_OID 100

/* One type row. */
struct QxTypeRow {
    Oid oid;
    const char *typname;
    char typtype;
    int16 typlen;
    bool typbyval;
    char typstorage;
    Oid typelem;      /* element type of an array type */
    Oid typarray;     /* array type of this type */
    Oid typbasetype;  /* base type of a domain */
    Oid typcollation;
    Oid rngsubtype;   /* subtype of a range type */
    TupleDesc rowdesc; /* columns of a composite type (process heap) */
    Oid typoutput;     /* output function */
};

char get_typtype(Oid typid);
/*
 * The type's storage length (positive: fixed; -1: variable; -2:
 * NUL-terminated string) and whether it is passed by value; ERROR "cache
 * lookup failed for type %u" for a type that does not exist.
 */
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);
Oid get_element_type(Oid typid);
Oid get_array_type(Oid typid);
Oid get_base_element_type(Oid typid);
Oid get_typcollation(Oid typid);
char get_typstorage(Oid typid);
Oid get_range_subtype(Oid rangeOid);
bool type_is_enum(Oid typid);
char *get_func_name(Oid funcid);
Oid get_opcode(Oid opno);
/* The operator's name in the current context, or null when there is no such operator. */
char *get_opname(Oid opno);
/*
 * The type's output function and whether its values are variable-length;
 * ERROR "cache lookup failed for type %u" when the type is missing.
 */
void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena);
/* The type's name for messages. */
char *format_type_be(Oid typid);
/* The type's name with its modifier (e.g. "character varying(10)") for messages. */
char *format_type_with_typemod(Oid type_oid, int32 typemod);
/* True for the anonymous record type and composite types. */
bool type_is_rowtype(Oid typid);
/* The row type of a relation; 0 when no such relation exists. */
Oid get_rel_type_id(Oid relid);
/* A copy of a composite type's or registered record type's columns. */
TupleDesc lookup_rowtype_tupdesc_copy(Oid typid, int32 typmod);
/* Registers a record descriptor as a transient row type; sets its tdtypmod. */
void assign_record_type_typmod(TupleDesc tupDesc);

/* Test fixtures. */
void standin_catalog_put_type(const QxTypeRow &row);
void standin_catalog_put_operator(Oid opno, Oid oprcode, const char *oprname = nullptr);
void standin_catalog_put_relation(Oid relid, Oid reltype);
