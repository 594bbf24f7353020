/*
 * Services of other subsystems that the parameter machinery and its
 * routines call, declared here until their own subsystems are built.
 *
 * TODO(standin): each declaration moves to its subsystem's header, and its
 * definition in guc_standins.cpp is deleted, when that subsystem lands.
 */
#pragma once

#include "c.h"

#include "port/path.h"

/* Discards every cached plan (utils/cache/plancache). */
void ResetPlanCache();
/* Activity statistics: the session's application name (qxmaster/qxstat). */
void qxstat_report_appname(const char *appname);
/* TCP keep-alive settings of the session's client socket (libzq). */
int zq_setkeepalivesidle(int idle, void *port);
int zq_setkeepalivesinterval(int interval, void *port);
int zq_setkeepalivescount(int count, void *port);
int zq_getkeepalivesidle(void *port);
int zq_getkeepalivesinterval(void *port);
int zq_getkeepalivescount(void *port);
/* Number of local buffers set up by the session (storage/buffer/localbuf). */
extern int NLocBuffer;
/* Whether a transaction is in progress (access/transam/xact). */
bool IsTransactionState();
/* Test fixture: what IsTransactionState answers (false until set). */
void standin_set_transaction_state(bool in_transaction);

#include <vector>

/*
 * Splits rawstring in place into a list of identifiers separated by
 * separator (blanks around items skipped; quoted items kept as written with
 * "" for a quote; unquoted ones folded to lower case; each cut to the name
 * length). False on a syntax error. The items point into rawstring.
 * (utils/adt text routines: SplitIdentifierString, once lists exist.)
 */
bool split_identifier_list(char *rawstring, char separator, std::vector<char *> *namelist);

/* Names of the statistics collector's files (qxmaster/qxstat). */
extern char *qxstat_stat_tmpname;
extern char *qxstat_stat_filename;
