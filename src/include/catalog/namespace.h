/*
 * Names of schema-resident objects: the session's search path (from the
 * search_path setting, with qx_catalog and the temporary schema searched
 * implicitly), the creation schema, the session's temporary schema, the
 * resolution of RangeVars to relations, and the visibility tests. Callers
 * are backends inside a transaction unless a routine says otherwise.
 *
 * Relations and types resolve into the temporary schema; functions and
 * operators never do, so that a temporary object cannot capture a call.
 * SECURITY DEFINER code should still pin its path with "qx_temp" written
 * last (e.g. "public, qx_temp"): then an unqualified table name finds the
 * permanent table in public before a temporary one of the same name.
 */
#pragma once

#include "c.h"

#include "mb/qx_wchar.h"
#include "utils/guc.h"
#include "utils/palloc.h"

struct List;
struct RangeVar;

/* The search_path setting's text. */
#include "guc_vars/catalog/namespace.h"

/*
 * One function or operator an unqualified or qualified name could mean, with
 * its argument types as the call sees them (after variadic expansion,
 * defaults and named-argument reordering). oid 0 marks an ambiguous entry.
 */
struct FuncCandidate {
    FuncCandidate *next;
    int pathpos;     /* index of its schema in the search path */
    Oid oid;         /* 0: several equally good functions */
    int nargs;       /* effective argument count */
    int nvargs;      /* trailing call arguments the variadic parameter takes; 0: not expanded */
    int ndargs;      /* defaults used */
    int *argnumbers; /* named calls: declared parameter of each argument (0-based); else nullptr */
    Oid args[1];     /* nargs entries */
};
using FuncCandidateList = FuncCandidate *;

/*
 * The functions named by names (one to three parts) along the search path
 * with nargs arguments (-1: any), argnames the trailing named arguments;
 * earlier schemas hide later ones. Functions in the session's temporary
 * schema are found only by a qualified name.
 */
FuncCandidateList FuncnameGetCandidates(List *names, int nargs, List *argnames, bool expand_variadic,
                                        bool expand_defaults);
/* The operators named by names, of kind oprkind ('b', 'l', 'r'; 0: any). */
FuncCandidateList OpernameGetCandidates(List *names, char oprkind);
/* The first operator along the search path with exactly these operand types, or 0. */
Oid OpernameGetOprid(List *names, Oid oprleft, Oid oprright);
/* Whether the unqualified name with its declared argument (operand) types finds this very object. */
bool FunctionIsVisible(Oid funcid);
bool OperatorIsVisible(Oid oprid);

/* ---- Search path maintenance ---- */

/* Once at backend start: bootstrap fixes the path to qx_catalog; otherwise it is computed lazily. */
void InitializeSearchPath();
/* check_search_path and assign_search_path, the setting's hooks, are declared in utils/guc.h. */
/* A copy of the active path; without includeImplicit, only the part from the creation schema on. */
List *fetch_search_path(bool includeImplicit);
/* The active path's OIDs (the temporary schema left out) up to sarray_len; returns how many there are. */
int fetch_search_path_array(Oid *sarray, int sarray_len);

/* A search path as callers save and push it: explicit schemas plus the implicit ones wanted. */
struct OverrideSearchPath {
    List *schemas;   /* OIDs, the creation schema first */
    bool addCatalog; /* search qx_catalog implicitly */
    bool addTemp;    /* search the temporary schema implicitly */
};
/* The active path, in context. */
OverrideSearchPath *GetOverrideSearchPath(MemoryContext context);
OverrideSearchPath *CopyOverrideSearchPath(OverrideSearchPath *path);
/* Makes path the active one until popped (never creates the temporary schema). */
void PushOverrideSearchPath(OverrideSearchPath *path);
/* Pops the top path; ERROR "bogus PopOverrideSearchPath call" when none was pushed at this nesting level. */
void PopOverrideSearchPath();

/* ---- The temporary schema ---- */

bool isTempNamespace(Oid namespaceId);       /* this session's temporary schema */
bool isTempToastNamespace(Oid namespaceId);  /* its TOAST companion */
bool isTempOrToastNamespace(Oid namespaceId);
bool isAnyTempNamespace(Oid namespaceId);    /* any session's (by name; false when missing) */
bool isOtherTempNamespace(Oid namespaceId);  /* another session's */
/* The backend id in a temporary schema's name, or -1. */
int GetTempNamespaceBackendId(Oid namespaceId);
/* The session's temporary TOAST schema (only once the temporary schema exists). */
Oid GetTempToastNamespace();
/* Empties the session's temporary schema (DISCARD TEMP); nothing when there is none. */
void ResetTempTableNamespace();
/* Transaction hooks: a temporary namespace made by the ending level, and the search path pushed in it. */
void AtEOXact_Namespace(bool isCommit);
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

/* ---- Schema lookups ---- */

/* The schema's OID; 0 when missing and missing_ok, else 3F000. */
Oid get_namespace_oid(const char *nspname, bool missing_ok);
/* As get_namespace_oid (missing_ok), "qx_temp" meaning the session's temporary schema; no privilege check. */
Oid LookupNamespaceNoError(const char *nspname);
/* A schema named to look objects up in: must exist and grant USAGE. */
Oid LookupExplicitNamespace(const char *nspname);
/* A schema named to create in: must exist and grant CREATE ("qx_temp" is created on demand). */
Oid LookupCreationNamespace(const char *nspname);
/* The creation schema of a qualified name; *objname_p gets the last part. No privilege check. */
Oid QualifiedNameGetCreationNamespace(List *names, char **objname_p);
/* Splits a list of one to three String nodes; the catalog part must be the current database. */
void DeconstructQualifiedName(List *names, char **nspname_p, char **objname_p);
/* A relation reference for a one- to three-part name. */
RangeVar *makeRangeVarFromNameList(List *names);
/* The names joined with dots, for messages; NameListToQuotedString quotes where needed. */
char *NameListToString(List *names);
char *NameListToQuotedString(List *names);
/* Checks moving object (classid, objid) from oldNspOid to nspOid. */
void CheckSetNamespace(Oid oldNspOid, Oid nspOid, Oid classid, Oid objid);

/* ---- Relations ---- */

/*
 * Called after each lookup round, before any lock is taken, with the relation
 * found (or 0) and the one of the previous round; it reports problems by ERROR.
 */
using RangeVarGetRelidCallback = void (*)(const RangeVar *relation, Oid relId, Oid oldRelId, void *callback_arg);
/*
 * The relation's Oid, locked in lockmode unless that is 0 (NoLock); the name
 * is resolved again while invalidations arrive during the lock wait. 42P01
 * when missing unless missing_ok (then 0); 55P03 when nowait and busy.
 */
Oid RangeVarGetRelidExtended(const RangeVar *relation, int lockmode, bool missing_ok, bool nowait,
                             RangeVarGetRelidCallback callback, void *callback_arg);
#define RangeVarGetRelid(relation, lockmode, missing_ok) \
    RangeVarGetRelidExtended(relation, lockmode, missing_ok, false, nullptr, nullptr)
/* The schema a new relation goes to (no privilege check). */
Oid RangeVarGetCreationNamespace(const RangeVar *newRelation);
/*
 * As RangeVarGetCreationNamespace, with CREATE checked and the schema share
 * locked; *existing_relation_id (when given) gets a same-named relation
 * there, owned by the user and locked in lockmode, or 0.
 */
Oid RangeVarGetAndCheckCreationNamespace(RangeVar *relation, int lockmode, Oid *existing_relation_id);
/* Reconciles the RangeVar's persistence with the schema chosen (42P16 on a mismatch). */
void RangeVarAdjustRelationPersistence(RangeVar *newRelation, Oid nspid);
/* The first relation of that name along the active path, or 0. */
Oid RelnameGetRelid(const char *relname);

/* ---- Unqualified lookups of other kinds: the first along the active path, or 0 ---- */

Oid TypenameGetTypid(const char *typname);
Oid OpclassnameGetOpcid(Oid amid, const char *opcname);
Oid OpfamilynameGetOpfid(Oid amid, const char *opfname);
Oid CollationGetCollid(const char *collname);
Oid ConversionGetConid(const char *conname);
/* The default conversion procedure (qx_conversion) from one encoding to the other visible on the path, or 0. */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* Possibly qualified names; 0 when missing and missing_ok, else 42704. */
Oid get_ts_parser_oid(List *names, bool missing_ok);
Oid get_ts_dict_oid(List *names, bool missing_ok);
Oid get_ts_template_oid(List *names, bool missing_ok);
Oid get_ts_config_oid(List *names, bool missing_ok);
Oid get_conversion_oid(List *names, bool missing_ok);
Oid get_collation_oid(List *names, bool missing_ok);

/* ---- Visibility: the unqualified name finds exactly this object ---- */

bool RelationIsVisible(Oid relid);
bool TypeIsVisible(Oid typid);
bool OpclassIsVisible(Oid opcid);
bool OpfamilyIsVisible(Oid opfid);
bool CollationIsVisible(Oid collid);
bool ConversionIsVisible(Oid conid);
bool TSParserIsVisible(Oid prsId);
bool TSDictionaryIsVisible(Oid dictId);
bool TSTemplateIsVisible(Oid tmplId);
bool TSConfigIsVisible(Oid cfgid);
