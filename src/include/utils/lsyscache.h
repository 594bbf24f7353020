/*
 * Single-value catalog lookups. Each getter fetches one row through the
 * catalog cache, copies out plain values (names and arrays newly allocated
 * in the current memory context) and releases the row. A missing row gives
 * either the neutral value stated with the getter or the internal error
 * "cache lookup failed for ...".
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h" /* type OIDs (INT4OID ...), generated from the catalog data */

struct List;
struct Node;

#define TYPTYPE_BASE 'b'
#define TYPTYPE_COMPOSITE 'c'
#define TYPTYPE_DOMAIN 'd'
#define TYPTYPE_ENUM 'e'
#define TYPTYPE_PSEUDO 'p'
#define TYPTYPE_RANGE 'r'

/* One type row. */
struct QxTypeRow {
    Oid oid;
    const char *typname; /* the catalog name (int4, _text ...) */
    char typtype;
    int16 typlen;
    bool typbyval;
    char typstorage;
    Oid typelem;      /* element type of an array type */
    Oid typarray;     /* array type of this type */
    Oid typbasetype;  /* base type of a domain */
    Oid typcollation;
    Oid rngsubtype;   /* subtype of a range type */
    Oid typoutput;     /* output function */
    Oid typnamespace;
};

/* The type's row, or null when there is no such type. */
const QxTypeRow *SearchTypeRow(Oid typid);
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

/* Types; a missing type gives the value named, or the lookup error where none is. */
bool get_typisdefined(Oid typid);      /* false */
int16 get_typlen(Oid typid);           /* 0 */
bool get_typbyval(Oid typid);          /* false */
Oid get_typ_typrelid(Oid typid);       /* 0 */
Oid get_typmodin(Oid typid);           /* 0 */
bool type_is_collatable(Oid typid);    /* false */
bool type_is_range(Oid typid);         /* false */
/* The base type under any number of domains; other types unchanged. */
Oid getBaseType(Oid typid);
/* As getBaseType; *typmod becomes the modifier of the domain lying on the base type (untouched for a non-domain). */
Oid getBaseTypeAndTypmod(Oid typid, int32 *typmod);
/* Estimated average stored width in bytes of a value of the type with this modifier (32 when nothing is known). */
int32 get_typavgwidth(Oid typid, int32 typmod);
/* The receive/send function and I/O parameter or is-varlena; 42704 for a shell type, 42883 when it has none. */
void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam);
void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena);

/* Functions: a missing function raises "cache lookup failed for function %u" except where noted. */
Oid get_func_namespace(Oid funcid); /* 0 */
Oid get_func_rettype(Oid funcid);
int get_func_nargs(Oid funcid);
bool get_func_retset(Oid funcid);
bool func_strict(Oid funcid);
char func_volatile(Oid funcid);
bool get_func_leakproof(Oid funcid);

/* Relations and columns: neutral values when missing. */
Oid get_relname_relid(const char *relname, Oid relnamespace); /* 0 */
char *get_rel_name(Oid relid);                                /* null */
Oid get_rel_namespace(Oid relid);                             /* 0 */
char get_rel_relkind(Oid relid);                              /* the zero character */
Oid get_rel_tablespace(Oid relid);                            /* 0 */
char *get_attname(Oid relid, int16 attnum);              /* null; dropped columns included */
int16 get_attnum(Oid relid, const char *attname);        /* 0, also for a dropped column */
Oid get_atttype(Oid relid, int16 attnum);                /* 0 */
int32 get_atttypmod(Oid relid, int16 attnum);            /* -1 */
/* As get_attname and the column's type, modifier and collation; ERROR when missing. */
char *get_relid_attribute_name(Oid relid, int16 attnum);
void get_atttypetypmodcoll(Oid relid, int16 attnum, Oid *typid, int32 *typmod, Oid *collid);

/* ---- Operator families and classes ---- */

/* One place an operator takes in a btree family (strategy 6: the negator of an equality member). */
struct BtreeOperatorRole {
    Oid opfamily_id;
    int strategy;
    Oid oplefttype;
    Oid oprighttype;
};
#define ROWCOMPARE_NE 6

/* The operator is a search member of the family (false when not). */
bool op_in_opfamily(Oid opno, Oid opfamily);
/* The strategy of its search membership, or 0. */
int get_op_opfamily_strategy(Oid opno, Oid opfamily);
/* The sort family of its ordering membership, or 0. */
Oid get_op_opfamily_sortfamily(Oid opno, Oid opfamily);
/*
 * The strategy and input types of an operator's membership of purpose 'o'
 * (ordering_op) or 's'; ERROR "operator %u is not a member of opfamily %u".
 */
void get_op_opfamily_properties(Oid opno, Oid opfamily, bool ordering_op, int *strategy, Oid *lefttype,
                                Oid *righttype);
/* The family's operator for the input types with that strategy, or 0. */
Oid get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy);
/* Support procedure procnum of the family for the input types, or 0. */
Oid get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum);
/* A btree "<" or ">" with equal input types: its family, type and strategy; false (outputs 0) otherwise. */
bool get_ordering_op_properties(Oid opno, Oid *opfamily, Oid *opcintype, int16 *strategy);
/* The sort support or comparison function of an ordering operator; false (outputs 0/false) otherwise. */
bool get_sort_function_for_ordering_op(Oid opno, Oid *sortfunc, bool *issupport, bool *reverse);
/* The equality member beside an ordering operator, or 0; *reverse (may be null) whether it was ">". */
Oid get_equality_op_for_ordering_op(Oid opno, bool *reverse);
/* A "<" of a family in which the operator is btree equality, or 0. */
Oid get_ordering_op_for_equality_op(Oid opno, bool use_lhs_type);
/* The btree families (catalog-list order) in which the operator is equality; a new list. */
List *get_mergejoin_opfamilies(Oid opno);
/* Hash equality operators for each input type alone; false (outputs 0) when there are none. Outputs may be null. */
bool get_compatible_hash_operators(Oid opno, Oid *lhs_opno, Oid *rhs_opno);
/* The hash functions of each input type of a hash equality operator; outputs may be null. */
bool get_op_hash_functions(Oid opno, RegProcedure *lhs_procno, RegProcedure *rhs_procno);
/* A new list of BtreeOperatorRole for each btree membership (or the negator's equalities as 6). */
List *get_op_btree_interpretation(Oid opno);
/* The two equality operators share a btree or hash family (or are the same). */
bool equality_ops_are_compatible(Oid opno1, Oid opno2);
/* ERROR "cache lookup failed for opclass %u" when missing. */
Oid get_opclass_family(Oid opclass);
Oid get_opclass_input_type(Oid opclass);

/* ---- Operators; a missing one gives the value named ---- */

/* ERROR "cache lookup failed for operator %u" when missing. */
void op_input_types(Oid opno, Oid *lefttype, Oid *righttype);
bool op_mergejoinable(Oid opno, Oid inputtype); /* false */
bool op_hashjoinable(Oid opno, Oid inputtype);  /* false */
/* Of the operator's function; ERROR "operator %u does not exist" when missing or without a function. */
bool op_strict(Oid opno);
char op_volatile(Oid opno);
Oid get_commutator(Oid opno); /* 0 */
Oid get_negator(Oid opno);    /* 0 */
Oid get_oprrest(Oid opno);    /* 0 */
Oid get_oprjoin(Oid opno);    /* 0 */

/* ---- Other single rows; null when missing ---- */

char *get_collation_name(Oid colloid);
char *get_constraint_name(Oid conoid);
/* The name column attnum of the row with that OID in an OID-keyed catalog cache, palloc'd; null when no row has it. */
char *name_by_oid(int cacheId, Oid oid, int attnum);
char *get_namespace_name(Oid nspid);

/* ---- More of types and functions ---- */

/* The result type and a new copy of the declared argument types; ERROR when missing. */
Oid get_func_signature(Oid funcid, Oid **argtypes, int *nargs);
float4 get_func_cost(Oid funcid);
float4 get_func_rows(Oid funcid);
/* typcategory and typispreferred; ERROR when missing. */
void get_type_category_preferred(Oid typid, char *typcategory, bool *typispreferred);
/* The type's default as an expression tree, or null; ERROR when missing. */
Node *get_typdefault(Oid typid);

/* ---- Column statistics ---- */

/* When set and returning > 0, its answer is get_attavgwidth's. */
using get_attavgwidth_hook_type = int32 (*)(Oid relid, int16 attnum);
extern get_attavgwidth_hook_type get_attavgwidth_hook;
/* The gathered average width of the column, or 0. */
int32 get_attavgwidth(Oid relid, int16 attnum);
/*
 * The first slot of the statistics row of that kind (and operator, unless
 * reqop is 0): true and the parts asked for (each output may be null), newly
 * allocated; false otherwise.
 */
bool get_attstatsslot(HeapTuple statstuple, Oid atttype, int32 atttypmod, int reqkind, Oid reqop, Oid *actualop,
                      Datum **values, int *nvalues, float4 **numbers, int *nnumbers);
void free_attstatsslot(Oid atttype, Datum *values, int nvalues, float4 *numbers, int nnumbers);

/* Which I/O function get_type_io_data returns. */
enum IOFuncSelector { IOFunc_input = 0, IOFunc_output = 1, IOFunc_receive = 2, IOFunc_send = 3 };

/* Storage length, by-value flag and alignment code; ERROR for a missing type. */
void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign);
/*
 * The type's storage data, delimiter, I/O parameter and the I/O function of
 * one direction (0 when the type has none); ERROR for a missing type.
 */
void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval, char *typalign,
                      char *typdelim, Oid *typioparam, Oid *func);
/* The type's input function and its I/O parameter; ERROR when it has none. */
void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam);
/* The type's modifier-output function, or 0 when it has none. */
Oid get_typmodout(Oid typid);
