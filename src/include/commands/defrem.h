/*
 * Definition commands' helpers over option lists (DefElem items).
 */
#pragma once

#include "nodes/parsenodes.h"

struct RelationData;

/* The access method of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_am_oid(const char *amname, bool missing_ok);
/* The operator class or family of the access method by (possibly qualified) name; 42704 or 0 when missing. */
Oid get_opclass_oid(Oid amID, List *opclassname, bool missing_ok);
Oid get_opfamily_oid(Oid amID, List *opfamilyname, bool missing_ok);
/*
 * CREATE OPERATOR CLASS / FAMILY and ALTER OPERATOR FAMILY ADD / DROP;
 * superusers only. CreateOpFamily makes the family row (amname words the
 * clash error) and returns its OID.
 */
void DefineOpClass(CreateOpClassStmt *stmt);
void DefineOpFamily(CreateOpFamilyStmt *stmt);
void AlterOpFamily(AlterOpFamilyStmt *stmt);
Oid CreateOpFamily(const char *amname, const char *opfname, Oid namespaceoid, Oid amoid);
/* Delete one class, family, operator entry or support entry row; only for the deletion driver. */
void RemoveOpClassById(Oid opclassOid);
void RemoveOpFamilyById(Oid opfamilyOid);
void RemoveAmOpEntryById(Oid entryOid);
void RemoveAmProcEntryById(Oid entryOid);
/* RENAME, OWNER TO and SET SCHEMA of a class or family named with its access method; _oid forms by OID. */
void RenameOpClass(List *name, const char *access_method, const char *newname);
void RenameOpFamily(List *name, const char *access_method, const char *newname);
void AlterOpClassOwner(List *name, const char *access_method, Oid newOwnerId);
void AlterOpClassOwner_oid(Oid opclassOid, Oid newOwnerId);
void AlterOpFamilyOwner(List *name, const char *access_method, Oid newOwnerId);
void AlterOpFamilyOwner_oid(Oid opfamilyOid, Oid newOwnerId);
void AlterOpClassNamespace(List *name, const char *access_method, const char *newschema);
Oid AlterOpClassNamespace_oid(Oid opclassOid, Oid newNspOid);
void AlterOpFamilyNamespace(List *name, const char *access_method, const char *newschema);
Oid AlterOpFamilyNamespace_oid(Oid opfamilyOid, Oid newNspOid);

/* CREATE OPERATOR name (options): checks the options and rights, then makes the operator row. */
void DefineOperator(List *names, List *parameters);
/*
 * Deletes the operator's row and clears the commutator and negator links
 * of the operators that point at it; only for the deletion driver.
 */
void RemoveOperatorById(Oid operOid);
/* ALTER OPERATOR ... OWNER TO by name and operand types (either may be null), or by OID. */
void AlterOperatorOwner(List *name, TypeName *typeName1, TypeName *typeName2, Oid newOwnerId);
void AlterOperatorOwner_oid(Oid operOid, Oid newOwnerId);
/* The owner change itself, with rel the open qx_operator (row-exclusive). */
void AlterOperatorOwner_internal(RelationData *rel, Oid operOid, Oid newOwnerId);
/* ALTER OPERATOR ... SET SCHEMA; argtypes holds the two operand type names; _oid returns the old schema. */
void AlterOperatorNamespace(List *names, List *argtypes, const char *newschema);
Oid AlterOperatorNamespace_oid(Oid operOid, Oid newNspOid);

/* CREATE AGGREGATE: old style (oldstyle, input from basetype) or with the argument type list args. */
void DefineAggregate(List *name, List *args, bool oldstyle, List *parameters);
/* ALTER AGGREGATE ... RENAME TO and OWNER TO. */
void RenameAggregate(List *name, List *args, const char *newname);
void AlterAggregateOwner(List *name, List *args, Oid newOwnerId);

/* The cast between the two types; 42704 when there is none, unless missing_ok (then 0). */
Oid get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok);

/*
 * CREATE [OR REPLACE] FUNCTION: checks the statement and the rights it
 * needs and makes the qx_proc row. queryString is the statement's text.
 * Needs an open transaction.
 */
void CreateFunction(CreateFunctionStmt *stmt, const char *queryString);
/*
 * Deletes the function's qx_proc row and, for an aggregate, its qx_aggregate
 * row; only for the deletion driver, which has removed the dependents.
 */
void RemoveFunctionById(Oid funcOid);
/* ALTER FUNCTION with attribute actions; the current user must own the function. */
void AlterFunction(AlterFunctionStmt *stmt);
/* ALTER FUNCTION name(argtypes) RENAME TO newname. */
void RenameFunction(List *name, List *argtypes, const char *newname);
/* ALTER FUNCTION ... OWNER TO: by name and argument types (aggregates refused), or by OID (any function). */
void AlterFunctionOwner(List *name, List *argtypes, Oid newOwnerId);
void AlterFunctionOwner_oid(Oid procOid, Oid newOwnerId);
/* ALTER FUNCTION/AGGREGATE ... SET SCHEMA; the _oid form returns the function's old schema. */
void AlterFunctionNamespace(List *name, List *argtypes, bool isagg, const char *newschema);
Oid AlterFunctionNamespace_oid(Oid procOid, Oid nspOid);
/* Replace the placeholder type opaque in the result, or in argument argIndex (from 0), by a real type. */
void SetFunctionReturnType(Oid funcOid, Oid newRetType);
void SetFunctionArgType(Oid funcOid, int argIndex, Oid newArgType);

/* CREATE CAST; DropCastById deletes the row for the deletion driver. */
void CreateCast(CreateCastStmt *stmt);
void DropCastById(Oid castOid);
/* DO: hands the code block to the language's inline handler. */
void ExecuteDoStmt(DoStmt *stmt);

/*
 * DROP of the named objects of one kind that has no drop command of its own:
 * resolves and checks every name first, then drops them all at once.
 */
void RemoveObjects(DropStmt *stmt);
/* The NOTICE of DROP ... IF EXISTS for a missing object of kind objtype. */
void does_not_exist_skipping(ObjectKind objtype, List *objname, List *objargs);

/* The "oids" option with the value 1 or 0. */
DefElem *defWithOids(bool value);

/* The definition's value as text: numbers formatted, strings and names as written; ERROR without a value. */
char *defGetString(DefElem *def);
/* The option as a boolean: no value, 1, true or on give true; 0, false or off false; anything else is an error. */
bool defGetBoolean(DefElem *def);
/* The option as a number: an integer's value, a float's text as read by atof; ERROR otherwise. */
double defGetNumeric(DefElem *def);
/* The option as a bigint: an integer's value, a float's text through the bigint input routine (its errors). */
int64 defGetInt64(DefElem *def);
/* The option as a name list: a type name's names, a list itself, a string as a one-element list. */
List *defGetQualifiedName(DefElem *def);
/* The option as a type name: itself, or made from a string. */
TypeName *defGetTypeName(DefElem *def);
/* An internal length: an integer, or -1 for VARIABLE (word or string); ERROR otherwise. */
int defGetTypeLength(DefElem *def);
/*
 * The error of an option given twice or beside one it excludes. It is
 * reported at the caller (its routine, file and line); a helper split out of
 * a statement's function passes that function's routine, as ereport_as does.
 */
[[noreturn]] void errorConflictingOptions(const char *routine = __builtin_FUNCTION(),
                                          const char *filename = __builtin_FILE(), int lineno = __builtin_LINE());

/*
 * name1, "_", name2 (when not null), "_", label (when not null), with the
 * longer of name1 and name2 shortened on character boundaries until the
 * whole fits in NAMEDATALEN - 1 bytes; palloc'd.
 */
char *makeObjectName(const char *name1, const char *name2, const char *label);
/*
 * makeObjectName of the parts and label, with 1, 2, ... appended to the
 * label until no relation of the schema has the name; palloc'd. Concurrent
 * sessions may still choose the same name.
 */
char *ChooseRelationName(const char *name1, const char *name2, const char *label, Oid namespaceid);

struct IndexStmt;
/*
 * Creates the index stmt describes, with indexRelationId as its OID when not
 * 0; is_alter_table for ALTER TABLE's use, check_rights for the privilege
 * checks, skip_build to leave it empty, quiet to omit the notices. Returns
 * the index's OID.
 */
Oid DefineIndex(IndexStmt *stmt, Oid indexRelationId, bool is_alter_table, bool check_rights, bool skip_build,
                bool quiet);

struct IndexInfo;
struct RangeVar;
struct Expr;
/*
 * True when an index built from these parameters on the table would equal
 * the index oldId (the caller holds a lock on the table): its storage can be
 * kept when a column's type changes.
 */
bool CheckIndexCompatible(Oid oldId, RangeVar *heapRelation, const char *accessMethodName, List *attributeList,
                          List *exclusionOpNames);
/* True when expr, once inlined and folded, still calls a function that is not immutable. */
bool CheckMutability(Expr *expr);
/* ERROR unless predicate may be an index's predicate. */
void CheckPredicate(Expr *predicate);
/*
 * Fills indexInfo's key columns, expressions and exclusion operators and the
 * per-column type, collation, operator class and option arrays (one entry
 * per element of attList) for an index on relId.
 */
void ComputeIndexAttrs(IndexInfo *indexInfo, Oid *typeOidP, Oid *collationOidP, Oid *classOidP, int16 *colOptionP,
                       List *attList, List *exclusionOpNames, Oid relId, const char *accessMethodName,
                       Oid accessMethodId, bool amcanorder, bool isconstraint);
/* The operator class named (or the type's default when opclass is NIL) for a column of attrType. */
Oid GetIndexOpClass(List *opclass, Oid attrType, const char *accessMethodName, Oid accessMethodId);
/* The column names joined with "_" for a generated index name; palloc'd. */
char *ChooseIndexNameAddition(List *colnames);
/* A free name for a new index of the table: table_pkey, or table_columns_ and excl, key or idx. */
char *ChooseIndexName(const char *tabname, Oid namespaceId, List *colnames, List *exclusionOpNames, bool primary,
                      bool isconstraint);
/* The index column names of the IndexElem list, made unique with counters; palloc'd. */
List *ChooseIndexColumnNames(List *indexElems);

/* REINDEX INDEX: the table is locked ShareLock before the index. */
void ReindexIndex(RangeVar *indexRelation);
/* REINDEX TABLE: every index of the table and its TOAST table. */
void ReindexTable(RangeVar *relation);
/* REINDEX DATABASE / SYSTEM of the current database, one transaction per table; run outside a block. */
void ReindexDatabase(const char *databaseName, bool do_system, bool do_user);

/*
 * The default operator class of access method am_id for type_id (a domain
 * counts as its base type): the default class of exactly that input type;
 * else the one binary-coercible default class of the preferred type of the
 * type's category, else the one binary-coercible default class; 0 when
 * there is none or the choice is not unique. ERROR 42710 for two default
 * classes of exactly that input type.
 */
Oid GetDefaultOpClass(Oid type_id, Oid am_id);
