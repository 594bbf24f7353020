/*
 * Name lookup along the schema search path, and the search path setting.
 */
#pragma once

#include "c.h"

#include "mb/qx_wchar.h"
#include "utils/palloc.h"

/*
 * The default conversion procedure from one encoding to the other visible
 * on the search path, or 0 when there is none. Needs a transaction.
 */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/*
 * TODO(standin:catalog): the conversion catalog along the search path
 * replaces this table of default conversion procedures (0: none), which
 * tests fill (support/standins.h).
 */
extern Oid StandinDefaultConversion[QX_ENCODING_COUNT][QX_ENCODING_COUNT];
struct List;
struct RangeVar;

/* One function or operator found by name: its Oid and argument types. */
struct FuncCandidate {
    FuncCandidate *next;
    Oid oid;
    int nargs;
    Oid args[1]; /* nargs entries */
};
using FuncCandidateList = FuncCandidate *;

/*
 * The functions named by names (one to three parts) along the search path
 * with nargs arguments (-1: any), earlier schemas hiding later ones.
 */
FuncCandidateList FuncnameGetCandidates(List *names, int nargs, List *argnames, bool expand_variadic,
                                        bool expand_defaults);
/* The operators named by names, of kind oprkind ('b', 'l', 'r'; 0: any). */
FuncCandidateList OpernameGetCandidates(List *names, char oprkind);
/* The first operator along the search path with exactly these operand types, or 0. */
Oid OpernameGetOprid(List *names, Oid oprleft, Oid oprright);
/* A relation reference for a one- to three-part name. */
RangeVar *makeRangeVarFromNameList(List *names);
/* The relation's Oid; ERROR when it does not exist (lockmode 0 takes no lock). */
Oid RangeVarGetRelidExtended(const RangeVar *relation, int lockmode, bool missing_ok, bool nowait,
                             void *callback, void *callback_arg);
/* The text-search configuration or dictionary named by names. */
Oid get_ts_config_oid(List *names, bool missing_ok);
Oid get_ts_dict_oid(List *names, bool missing_ok);
/* The names joined with dots, for messages. */
char *NameListToString(List *names);

/* The schema is this session's own temporary schema. */
bool isTempNamespace(Oid namespaceId);

/*
 * Search-path lookups. The active path is walked in order: the session's
 * temporary schema first (when it has one), then qx_catalog, then the listed
 * schemas, unless the setting names them at another place.
 *
 * Relations and types resolve into the temporary schema; functions and
 * operators never do, so that a temporary object cannot capture a call.
 * SECURITY DEFINER code should still pin its path with "qx_temp" written
 * last (e.g. "public, qx_temp"): then an unqualified table name finds the
 * permanent table in public before a temporary one of the same name.
 */
/* The first relation of that name along the active path, or 0. */
Oid RelnameGetRelid(const char *relname);
/* The first type of that name along the active path, or 0. */
Oid TypenameGetTypid(const char *typname);
/* A copy of the active path; without includeImplicit, only the part from the creation schema on. */
List *fetch_search_path(bool includeImplicit);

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

/* Transaction hooks: a temporary namespace made by the ending level, and the search path pushed in it. */
void AtEOXact_Namespace(bool isCommit);
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);
