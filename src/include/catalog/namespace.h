/*
 * Name lookup along the schema search path, and the search path setting.
 */
#pragma once

#include "c.h"

#include "mb/qx_wchar.h"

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

/* Transaction hooks: a temporary namespace made by the ending level, and the search path pushed in it. */
void AtEOXact_Namespace(bool isCommit);
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);
