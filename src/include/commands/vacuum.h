/*
 * VACUUM and ANALYZE: the command driver, the lazy vacuum of one heap,
 * row sampling and the column statistics, and what long maintenance loops
 * of the access methods call while they work.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"

struct VacuumStmt;
struct RelationData;

/* The command's options as the statement carries them; autovacuum builds the same bits. */
#define VACOPT_NOWAIT 0x20

/* Number of statistics slots of a qx_statistic row. */
constexpr int STATISTIC_NUM_SLOTS = 5;

/* Statistics kinds (stakindN). */
constexpr int16 STATISTIC_KIND_MCV = 1;
constexpr int16 STATISTIC_KIND_HISTOGRAM = 2;
constexpr int16 STATISTIC_KIND_CORRELATION = 3;
constexpr int16 STATISTIC_KIND_MCELEM = 4;
constexpr int16 STATISTIC_KIND_DECHIST = 5;

/* What ANALYZE keeps of the analysed type's catalog row. */
struct AnalyzeTypeInfo {
    Oid typelem;
    int16 typlen;
    bool typbyval;
    char typalign;
    RegProcedure typanalyze;
};

struct AnalyzeColumnStats;
/* Value of sample row rownum for the record's column, and its null flag. */
using AnalyzeAttrFetchFunc = Datum (*)(AnalyzeColumnStats *stats, int rownum, bool *isNull);
/* Fills the record's results from samplerows rows of a relation of totalrows rows. */
using AnalyzeAttrComputeStatsFunc = void (*)(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc,
                                             int samplerows, double totalrows);

/*
 * One analysed column (or index expression) of one ANALYZE pass, in the
 * analyze context. The type's preparer sets compute_stats, minrows and
 * extra_data; the statistics routine fills the results.
 */
struct AnalyzeColumnStats {
    FormData_qx_attribute *attr;   /* copy of the column row; attstattarget may be replaced */
    Oid attrtypid;
    int32 attrtypmod;
    AnalyzeTypeInfo attrtype;      /* of the type row */
    MemoryContext anl_context;     /* where results that are stored live */
    AnalyzeAttrComputeStatsFunc compute_stats;
    int minrows;
    void *extra_data;
    /* results */
    bool stats_valid;
    float4 stanullfrac;
    int32 stawidth;
    float4 stadistinct;
    int16 stakind[STATISTIC_NUM_SLOTS];
    Oid staop[STATISTIC_NUM_SLOTS];
    int numnumbers[STATISTIC_NUM_SLOTS];
    float4 *stanumbers[STATISTIC_NUM_SLOTS];
    int numvalues[STATISTIC_NUM_SLOTS];
    Datum *stavalues[STATISTIC_NUM_SLOTS];
    Oid statypid[STATISTIC_NUM_SLOTS];
    int16 statyplen[STATISTIC_NUM_SLOTS];
    bool statypbyval[STATISTIC_NUM_SLOTS];
    char statypalign[STATISTIC_NUM_SLOTS];
    /* set by ANALYZE before compute_stats runs */
    int tupattnum;
    HeapTuple *rows;
    TupleDesc tupDesc;
    Datum *exprvals;
    bool *exprnulls;
    int rowstride;
};

/* Settings of the command (defined with the other settings). */
#include "guc_vars/commands/vacuum.h"

/*
 * The VACUUM and ANALYZE commands, from the dispatcher (relid 0, do_toast
 * true, no strategy, not for wraparound) and from an autovacuum worker (its
 * table, no TOAST, its strategy and wraparound decision). A VACUUM commits
 * the caller's transaction and leaves a new one open.
 */
void vacuum(VacuumStmt *vacstmt, Oid relid, bool do_toast, AccessStrategy bstrategy, bool for_wraparound,
            bool isTopLevel);

/* Opens every index of rel in lockmode into *Irel (null when none); vac_close_indexes closes them. */
void vac_open_indexes(RelationData *relation, LockMode lockmode, int *nindexes, RelationData ***Irel);
void vac_close_indexes(int nindexes, RelationData **Irel, LockMode lockmode);

/* The new row-count estimate of rel from a scan of scanned_pages of total_pages pages. */
double vac_estimate_reltuples(RelationData *relation, bool is_analyze, BlockNumber total_pages,
                              BlockNumber scanned_pages, double scanned_tuples);
/* The same from explicit stored counts (old_rel_pages, old_rel_tuples). */
double vac_estimate_reltuples_from(BlockNumber old_rel_pages, double old_rel_tuples, BlockNumber total_pages,
                                   BlockNumber scanned_pages, double scanned_tuples);

/*
 * Overwrites rel's qx_class counts in place (not transactional); frozenxid
 * is taken only when it is normal and later than the stored one.
 */
void vac_update_relstats(RelationData *relation, BlockNumber num_pages, double num_tuples,
                         BlockNumber num_all_visible_pages, bool hasindex, TransactionId frozenxid);
/* Advances this database's datfrozenxid to the oldest relfrozenxid and truncates the commit log. */
void vac_update_datfrozenxid();

/* The freeze limits of a vacuum; freezeTableLimit may be null. */
void vacuum_set_xid_limits(int freeze_min_age, int freeze_table_age, bool sharedRel, TransactionId *oldestXmin,
                           TransactionId *freezeLimit, TransactionId *freezeTableLimit);
/* The freeze limit for oldestXmin and nextXid, as vacuum_set_xid_limits computes it; warns when far behind. */
TransactionId vacuum_freeze_limit_for(TransactionId oldestXmin, TransactionId nextXid, int freeze_min_age);
/* The whole-table freeze limit for nextXid. */
TransactionId vacuum_table_freeze_limit_for(TransactionId nextXid, int freeze_table_age);

/* Serves pending interrupts and, with cost-based delay on, sleeps once the cost limit is reached. Call with no buffer lock held. */
void vacuum_delay_point();
/* Milliseconds vacuum_delay_point naps for a balance (0: no nap). */
int vacuum_delay_msec(int cost_delay, int cost_limit, int balance);

/* Lazy vacuum of one heap; the caller holds ShareUpdateExclusiveLock on it. */
void lazy_vacuum_rel(RelationData *onerel, VacuumStmt *vacstmt, AccessStrategy bstrategy);

/* ANALYZE of one relation in the current transaction. */
void analyze_rel(Oid relid, VacuumStmt *vacstmt, AccessStrategy bstrategy);

/* The default preparer of a column's statistics; false when the type cannot be analysed. */
bool std_typanalyze(AnalyzeColumnStats *stats);
/* The two builders std_typanalyze chooses from: equality only, and with a sort order. */
void compute_minimal_stats(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows,
                           double totalrows);
void compute_scalar_stats(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows,
                          double totalrows);
/* Writes the valid results of the records as qx_statistic rows of relid. */
void update_attstats(Oid relid, bool inh, int natts, AnalyzeColumnStats **vacattrstats);

/* Random fraction strictly between 0 and 1, and the reservoir sampler's steps. */
double anl_random_fract();
double anl_init_selection_state(int n);
double anl_get_next_S(double t, int n, double *stateptr);

/* Selection sampling of blocks: N blocks, n wanted, in ascending order. */
struct BlockSamplerData {
    BlockNumber N;
    int n;
    BlockNumber t;
    int m;
};
void BlockSampler_Init(BlockSamplerData *bs, BlockNumber nblocks, int samplesize);
bool BlockSampler_HasMore(const BlockSamplerData *bs);
BlockNumber BlockSampler_Next(BlockSamplerData *bs);
