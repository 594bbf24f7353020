/*
 * The standard statistics of one column from ANALYZE's sample: null
 * fraction, width, distinct estimate, most-common values, histogram and
 * correlation, and the qx_statistic rows they are stored in.
 */
#include "corvex.h"

#include "commands/vacuum.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/tuptoaster.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "parser/parse_oper.h"
#include "port/qsort.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/sortsupport.h"
#include "varatt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/* A value wider than this (detoasted) is neither compared nor detoasted. */
constexpr Size WIDTH_THRESHOLD = 1024;


struct StdStatsOperators {
    Oid eqopr;
    Oid eqfunc;
    Oid ltopr;
};

struct ScalarItem {
    Datum value;
    int tupno;
};

struct ScalarMCVItem {
    int count;
    int first;
};

/* What compare_scalars reads; set before each sort. */
struct CompareScalarsContext {
    SortSupport ssup;
    int *tupnoLink;
};
CompareScalarsContext *compare_context;

int compare_scalars(const void *a, const void *b)
{
    const auto *ia = static_cast<const ScalarItem *>(a);
    const auto *ib = static_cast<const ScalarItem *>(b);
    int compare = ApplySortComparator(ia->value, false, ib->value, false, compare_context->ssup);
    if (compare != 0)
        return compare;
    /* Equal values: record that each is not the last of its group, then keep sample order. */
    int ta = ia->tupno, tb = ib->tupno;
    int *link = compare_context->tupnoLink;
    if (link[ta] < tb)
        link[ta] = tb;
    if (link[tb] < ta)
        link[tb] = ta;
    return ta - tb;
}

int compare_mcvs(const void *a, const void *b)
{
    return static_cast<const ScalarMCVItem *>(a)->first - static_cast<const ScalarMCVItem *>(b)->first;
}

/*
 * The distinct estimate when some value was seen more than once: d distinct
 * values seen, f1 of them once; full_list when every distinct value is known.
 */
double estimate_distinct(int samplerows, double totalrows, int d, int f1, bool full_list)
{
    double stadistinct;
    if (full_list) {
        stadistinct = d;
    } else {
        double numer = double(samplerows) * double(d);
        double denom = (double(samplerows) - double(f1)) + double(f1) * double(samplerows) / totalrows;
        stadistinct = numer / denom;
        stadistinct = std::max(stadistinct, double(d));
        stadistinct = std::min(stadistinct, totalrows);
        stadistinct = std::floor(stadistinct + 0.5);
    }
    if (stadistinct > 0.1 * totalrows)
        stadistinct = -(stadistinct / totalrows);
    return stadistinct;
}

/* Copies the values into the analyze context. */
Datum *copy_values(AnalyzeColumnStats *stats, const Datum *values, int n)
{
    MemoryContext old = MemoryContextSwitchTo(stats->anl_context);
    auto *out = static_cast<Datum *>(palloc(size_t(n) * sizeof(Datum)));
    for (int i = 0; i < n; i++)
        out[i] = datumCopy(values[i], stats->attrtype.typbyval, stats->attrtype.typlen);
    MemoryContextSwitchTo(old);
    return out;
}

/* Where the values of one fetched row stand for the common rules of both builders. */
struct RowValue {
    bool isnull;
    bool toowide;
    Datum value;
};

struct WidthCounter {
    bool is_varlena;
    bool is_varwidth;
    double total_width = 0;
    int null_cnt = 0;
    int nonnull_cnt = 0;
    int toowide_cnt = 0;

    explicit WidthCounter(const AnalyzeColumnStats *stats)
        : is_varlena(!stats->attrtype.typbyval && stats->attrtype.typlen == -1),
          is_varwidth(!stats->attrtype.typbyval && stats->attrtype.typlen < 0)
    {
    }

    RowValue fetch(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc, int i)
    {
        vacuum_delay_point();
        RowValue rv{};
        rv.value = fetchfunc(stats, i, &rv.isnull);
        if (rv.isnull) {
            null_cnt++;
            return rv;
        }
        nonnull_cnt++;
        if (is_varlena) {
            total_width += VARSIZE_ANY(DatumGetPointer(rv.value));
            if (toast_raw_datum_size(rv.value) > WIDTH_THRESHOLD) {
                toowide_cnt++;
                rv.toowide = true;
                return rv;
            }
            rv.value = PointerGetDatum(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(rv.value))));
        } else if (is_varwidth) {
            total_width += double(strlen(DatumGetCString(rv.value)) + 1);
        }
        return rv;
    }

    void set_results(AnalyzeColumnStats *stats, int samplerows) const
    {
        stats->stats_valid = true;
        stats->stanullfrac = float4(double(null_cnt) / double(samplerows));
        if (is_varwidth)
            stats->stawidth = int32(total_width / double(nonnull_cnt));
        else
            stats->stawidth = stats->attrtype.typlen;
    }

    void set_all_null(AnalyzeColumnStats *stats) const
    {
        stats->stats_valid = true;
        stats->stanullfrac = 1.0f;
        stats->stawidth = is_varwidth ? 0 : stats->attrtype.typlen;
        stats->stadistinct = 0.0f;
    }
};

} // namespace

void compute_minimal_stats(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows,
                           double totalrows)
{
    auto *mystats = static_cast<StdStatsOperators *>(stats->extra_data);
    int num_mcv = stats->attr->attstattarget;
    int track_max = std::max(2 * num_mcv, 10);
    struct TrackItem {
        Datum value;
        int count;
    };
    auto *track = static_cast<TrackItem *>(palloc(size_t(track_max) * sizeof(TrackItem)));
    int track_cnt = 0;
    ResolvedFunction f_cmpeq;
    fmgr_info(mystats->eqfunc, &f_cmpeq);
    WidthCounter wc(stats);

    for (int i = 0; i < samplerows; i++) {
        RowValue rv = wc.fetch(stats, fetchfunc, i);
        if (rv.isnull || rv.toowide)
            continue;
        bool match = false;
        int firstcount1 = track_cnt;
        int j;
        for (j = 0; j < track_cnt; j++) {
            if (DatumGetBool(FunctionCall2Coll(&f_cmpeq, DEFAULT_COLLATION_OID, rv.value, track[j].value))) {
                match = true;
                break;
            }
            if (j < firstcount1 && track[j].count == 1)
                firstcount1 = j;
        }
        if (match) {
            track[j].count++;
            while (j > 0 && track[j].count > track[j - 1].count) {
                std::swap(track[j], track[j - 1]);
                j--;
            }
        } else {
            if (track_cnt < track_max)
                track_cnt++;
            for (j = track_cnt - 1; j > firstcount1; j--)
                track[j] = track[j - 1];
            if (firstcount1 < track_cnt) {
                track[firstcount1].value = rv.value;
                track[firstcount1].count = 1;
            }
        }
    }

    if (wc.nonnull_cnt > 0) {
        wc.set_results(stats, samplerows);
        int summultiple = 0, nmultiple;
        for (nmultiple = 0; nmultiple < track_cnt; nmultiple++) {
            if (track[nmultiple].count == 1)
                break;
            summultiple += track[nmultiple].count;
        }
        if (nmultiple == 0) {
            stats->stadistinct = -1.0f;
        } else {
            int f1 = wc.nonnull_cnt - summultiple;
            int d = f1 + nmultiple;
            bool full_list = track_cnt < track_max && wc.toowide_cnt == 0 && nmultiple == track_cnt;
            stats->stadistinct = float4(estimate_distinct(samplerows, totalrows, d, f1, full_list));
        }

        if (track_cnt < track_max && wc.toowide_cnt == 0 && stats->stadistinct > 0 && track_cnt <= num_mcv) {
            num_mcv = track_cnt;
        } else {
            double ndistinct = stats->stadistinct < 0 ? -stats->stadistinct * totalrows : stats->stadistinct;
            double avgcount = double(samplerows) / ndistinct;
            double mincount = std::max(avgcount * 1.25, 2.0);
            num_mcv = std::min(num_mcv, track_cnt);
            for (int k = 0; k < num_mcv; k++) {
                if (track[k].count < mincount) {
                    num_mcv = k;
                    break;
                }
            }
        }
        if (num_mcv > 0) {
            auto *vals = static_cast<Datum *>(palloc(size_t(num_mcv) * sizeof(Datum)));
            for (int k = 0; k < num_mcv; k++)
                vals[k] = track[k].value;
            Datum *mcv_values = copy_values(stats, vals, num_mcv);
            MemoryContext old = MemoryContextSwitchTo(stats->anl_context);
            auto *mcv_freqs = static_cast<float4 *>(palloc(size_t(num_mcv) * sizeof(float4)));
            MemoryContextSwitchTo(old);
            for (int k = 0; k < num_mcv; k++)
                mcv_freqs[k] = float4(double(track[k].count) / double(samplerows));
            stats->stakind[0] = STATISTIC_KIND_MCV;
            stats->staop[0] = mystats->eqopr;
            stats->stanumbers[0] = mcv_freqs;
            stats->numnumbers[0] = num_mcv;
            stats->stavalues[0] = mcv_values;
            stats->numvalues[0] = num_mcv;
        }
    } else if (wc.null_cnt > 0) {
        wc.set_all_null(stats);
    }
}

void compute_scalar_stats(AnalyzeColumnStats *stats, AnalyzeAttrFetchFunc fetchfunc, int samplerows,
                          double totalrows)
{
    auto *mystats = static_cast<StdStatsOperators *>(stats->extra_data);
    int num_mcv = stats->attr->attstattarget;
    int num_bins = stats->attr->attstattarget;
    auto *values = static_cast<ScalarItem *>(palloc(size_t(samplerows) * sizeof(ScalarItem)));
    auto *tupnoLink = static_cast<int *>(palloc(size_t(samplerows) * sizeof(int)));
    auto *track = static_cast<ScalarMCVItem *>(palloc(size_t(num_mcv) * sizeof(ScalarMCVItem)));
    SortSupportData ssup{};
    ssup.supportContext = CurrentMemoryContext;
    ssup.collation = DEFAULT_COLLATION_OID;
    ssup.nullsFirst = false;
    PrepareSortSupportFromOrderingOp(mystats->ltopr, &ssup);

    WidthCounter wc(stats);
    int values_cnt = 0;
    for (int i = 0; i < samplerows; i++) {
        RowValue rv = wc.fetch(stats, fetchfunc, i);
        if (rv.isnull || rv.toowide)
            continue;
        values[values_cnt].value = rv.value;
        values[values_cnt].tupno = values_cnt;
        tupnoLink[values_cnt] = values_cnt;
        values_cnt++;
    }

    if (values_cnt > 0) {
        CompareScalarsContext cxt{&ssup, tupnoLink};
        compare_context = &cxt;
        qx_qsort(values, size_t(values_cnt), sizeof(ScalarItem), compare_scalars);
        compare_context = nullptr;

        int ndistinct = 0, nmultiple = 0, dups_cnt = 0, track_cnt = 0;
        double corr_xysum = 0;
        for (int i = 0; i < values_cnt; i++) {
            int tupno = values[i].tupno;
            corr_xysum += double(i) * double(tupno);
            dups_cnt++;
            if (tupnoLink[tupno] == tupno) {
                ndistinct++;
                if (dups_cnt > 1) {
                    nmultiple++;
                    if (track_cnt < num_mcv || dups_cnt > track[track_cnt - 1].count) {
                        int j;
                        if (track_cnt < num_mcv)
                            track_cnt++;
                        for (j = track_cnt - 1; j > 0; j--) {
                            if (dups_cnt <= track[j - 1].count)
                                break;
                            track[j] = track[j - 1];
                        }
                        track[j].count = dups_cnt;
                        track[j].first = i + 1 - dups_cnt;
                    }
                }
                dups_cnt = 0;
            }
        }

        wc.set_results(stats, samplerows);
        if (nmultiple == 0) {
            stats->stadistinct = -1.0f;
        } else {
            int f1 = ndistinct - nmultiple + wc.toowide_cnt;
            int d = f1 + nmultiple;
            bool full_list = wc.toowide_cnt == 0 && nmultiple == ndistinct;
            stats->stadistinct = float4(estimate_distinct(samplerows, totalrows, d, f1, full_list));
        }

        if (track_cnt == ndistinct && wc.toowide_cnt == 0 && stats->stadistinct > 0 && track_cnt <= num_mcv) {
            num_mcv = track_cnt;
        } else {
            double ndist = stats->stadistinct < 0 ? -stats->stadistinct * totalrows : stats->stadistinct;
            double avgcount = double(samplerows) / ndist;
            double mincount = std::max(avgcount * 1.25, 2.0);
            double maxmincount = double(samplerows) / double(num_bins);
            mincount = std::min(mincount, maxmincount);
            num_mcv = std::min(num_mcv, track_cnt);
            for (int k = 0; k < num_mcv; k++) {
                if (track[k].count < mincount) {
                    num_mcv = k;
                    break;
                }
            }
        }

        int slot_idx = 0;
        if (num_mcv > 0) {
            auto *vals = static_cast<Datum *>(palloc(size_t(num_mcv) * sizeof(Datum)));
            for (int k = 0; k < num_mcv; k++)
                vals[k] = values[track[k].first].value;
            Datum *mcv_values = copy_values(stats, vals, num_mcv);
            MemoryContext old = MemoryContextSwitchTo(stats->anl_context);
            auto *mcv_freqs = static_cast<float4 *>(palloc(size_t(num_mcv) * sizeof(float4)));
            MemoryContextSwitchTo(old);
            for (int k = 0; k < num_mcv; k++)
                mcv_freqs[k] = float4(double(track[k].count) / double(samplerows));
            stats->stakind[slot_idx] = STATISTIC_KIND_MCV;
            stats->staop[slot_idx] = mystats->eqopr;
            stats->stanumbers[slot_idx] = mcv_freqs;
            stats->numnumbers[slot_idx] = num_mcv;
            stats->stavalues[slot_idx] = mcv_values;
            stats->numvalues[slot_idx] = num_mcv;
            slot_idx++;
        }

        int num_hist = ndistinct - num_mcv;
        if (num_hist > num_bins)
            num_hist = num_bins + 1;
        if (num_hist >= 2) {
            /* Leave the most common values out of the histogram. */
            int nvals = values_cnt;
            if (num_mcv > 0) {
                qx_qsort(track, size_t(num_mcv), sizeof(ScalarMCVItem), compare_mcvs);
                int src = 0, dest = 0, j = 0;
                while (src < nvals) {
                    int ncopy;
                    if (j < num_mcv) {
                        int first = track[j].first;
                        if (src >= first) {
                            src = first + track[j].count;
                            j++;
                            continue;
                        }
                        ncopy = first - src;
                    } else {
                        ncopy = nvals - src;
                    }
                    memmove(&values[dest], &values[src], size_t(ncopy) * sizeof(ScalarItem));
                    src += ncopy;
                    dest += ncopy;
                }
                nvals = dest;
            }
            auto *hist = static_cast<Datum *>(palloc(size_t(num_hist) * sizeof(Datum)));
            int delta = (nvals - 1) / (num_hist - 1);
            int deltafrac = (nvals - 1) % (num_hist - 1);
            int pos = 0, posfrac = 0;
            for (int k = 0; k < num_hist; k++) {
                hist[k] = values[pos].value;
                pos += delta;
                posfrac += deltafrac;
                if (posfrac >= num_hist - 1) {
                    pos++;
                    posfrac -= num_hist - 1;
                }
            }
            stats->stakind[slot_idx] = STATISTIC_KIND_HISTOGRAM;
            stats->staop[slot_idx] = mystats->ltopr;
            stats->stavalues[slot_idx] = copy_values(stats, hist, num_hist);
            stats->numvalues[slot_idx] = num_hist;
            slot_idx++;
        }

        if (values_cnt > 1) {
            MemoryContext old = MemoryContextSwitchTo(stats->anl_context);
            auto *corrs = static_cast<float4 *>(palloc(sizeof(float4)));
            MemoryContextSwitchTo(old);
            double n = values_cnt;
            double corr_xsum = (n - 1) * n / 2.0;
            double corr_x2sum = (n - 1) * n * (2 * n - 1) / 6.0;
            corrs[0] = float4((n * corr_xysum - corr_xsum * corr_xsum) / (n * corr_x2sum - corr_xsum * corr_xsum));
            stats->stakind[slot_idx] = STATISTIC_KIND_CORRELATION;
            stats->staop[slot_idx] = mystats->ltopr;
            stats->stanumbers[slot_idx] = corrs;
            stats->numnumbers[slot_idx] = 1;
            slot_idx++;
        }
    } else if (wc.nonnull_cnt == 0 && wc.null_cnt > 0) {
        wc.set_all_null(stats);
    }
}

bool std_typanalyze(AnalyzeColumnStats *stats)
{
    if (stats->attr->attstattarget < 0)
        stats->attr->attstattarget = default_statistics_target;
    Oid ltopr, eqopr;
    get_sort_group_operators(stats->attrtypid, false, false, false, &ltopr, &eqopr, nullptr, nullptr);
    if (!OidIsValid(eqopr))
        return false;
    auto *mystats = static_cast<StdStatsOperators *>(palloc(sizeof(StdStatsOperators)));
    mystats->eqopr = eqopr;
    mystats->eqfunc = get_opcode(eqopr);
    mystats->ltopr = ltopr;
    stats->extra_data = mystats;
    stats->compute_stats = OidIsValid(ltopr) ? compute_scalar_stats : compute_minimal_stats;
    stats->minrows = 300 * stats->attr->attstattarget;
    return true;
}

void update_attstats(Oid relid, bool inh, int natts, AnalyzeColumnStats **vacattrstats)
{
    if (natts <= 0)
        return;
    Relation sd = heap_open(StatisticRelationId, RowExclusiveLock);
    for (int attno = 0; attno < natts; attno++) {
        AnalyzeColumnStats *stats = vacattrstats[attno];
        if (!stats->stats_valid)
            continue;
        Datum values[Natts_qx_statistic];
        bool nulls[Natts_qx_statistic];
        bool replaces[Natts_qx_statistic];
        for (int i = 0; i < Natts_qx_statistic; i++) {
            nulls[i] = false;
            replaces[i] = true;
        }
        values[Anum_qx_statistic_starelid - 1] = ObjectIdGetDatum(relid);
        values[Anum_qx_statistic_staattnum - 1] = Int16GetDatum(stats->attr->attnum);
        values[Anum_qx_statistic_stainherit - 1] = BoolGetDatum(inh);
        values[Anum_qx_statistic_stanullfrac - 1] = Float4GetDatum(stats->stanullfrac);
        values[Anum_qx_statistic_stawidth - 1] = Int32GetDatum(stats->stawidth);
        values[Anum_qx_statistic_stadistinct - 1] = Float4GetDatum(stats->stadistinct);
        int i = Anum_qx_statistic_stakind1 - 1;
        for (int k = 0; k < STATISTIC_NUM_SLOTS; k++)
            values[i++] = Int16GetDatum(stats->stakind[k]);
        for (int k = 0; k < STATISTIC_NUM_SLOTS; k++)
            values[i++] = ObjectIdGetDatum(stats->staop[k]);
        for (int k = 0; k < STATISTIC_NUM_SLOTS; k++) {
            int nnum = stats->numnumbers[k];
            if (nnum > 0) {
                auto *numdatums = static_cast<Datum *>(palloc(size_t(nnum) * sizeof(Datum)));
                for (int n = 0; n < nnum; n++)
                    numdatums[n] = Float4GetDatum(stats->stanumbers[k][n]);
                ArrayValue *arry = construct_array(numdatums, nnum, FLOAT4OID, 4, true, 'i');
                values[i++] = PointerGetDatum(arry);
            } else {
                nulls[i] = true;
                values[i++] = Datum(0);
            }
        }
        for (int k = 0; k < STATISTIC_NUM_SLOTS; k++) {
            if (stats->numvalues[k] > 0) {
                ArrayValue *arry = construct_array(stats->stavalues[k], stats->numvalues[k], stats->statypid[k],
                                                   stats->statyplen[k], stats->statypbyval[k],
                                                   stats->statypalign[k]);
                values[i++] = PointerGetDatum(arry);
            } else {
                nulls[i] = true;
                values[i++] = Datum(0);
            }
        }

        ScanKeyData key[3];
        ScanKeyInit(&key[0], Anum_qx_statistic_starelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
        ScanKeyInit(&key[1], Anum_qx_statistic_staattnum, BTEqualStrategyNumber, F_INT2EQ,
                    Int16GetDatum(stats->attr->attnum));
        ScanKeyInit(&key[2], Anum_qx_statistic_stainherit, BTEqualStrategyNumber, F_BOOLEQ, BoolGetDatum(inh));
        SysScanDesc scan = systable_beginscan(sd, StatisticRelidAttnumInhIndexId, true, SnapshotNow, 3, key);
        HeapTuple oldtup = systable_getnext(scan);
        HeapTuple stup;
        if (oldtup != nullptr) {
            stup = heap_modify_tuple(oldtup, RelationGetDescr(sd), values, nulls, replaces);
            simple_heap_update(sd, &stup->t_self, stup);
        } else {
            stup = heap_form_tuple(RelationGetDescr(sd), values, nulls);
            simple_heap_insert(sd, stup);
        }
        CatalogUpdateIndexes(sd, stup);
        systable_endscan(scan);
        heap_freetuple(stup);
    }
    heap_close(sd, RowExclusiveLock);
}
