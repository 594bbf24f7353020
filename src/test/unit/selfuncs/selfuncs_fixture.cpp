/*
 * Feeds the selectivity estimators made-up column statistics and relation sizes, so a test decides
 * what they see. The stats hook and the tests share one map from column number to row.
 * InstallStatsHook empties that map, so a test calls it first and only then stores the rows it
 * built with MakeStatsRow. FixtureRoot supplies the planner state the estimators run against, and
 * the remaining helpers make operator and array arguments for them.
 */
#include "selfuncs_fixture.h"

#include "utils/syscache.h"

std::map<int16, HeapTuple> fixture_stats;

namespace {

// The map keeps its rows for further lookups, so handing one back must not free it.
void release_nothing(HeapTupleData *) {}

// Only the column number selects a row; the relation is ignored, so column 2 of two tables would
// get the same statistics.
bool fixture_hook(PlannerInfo *, RangeTblEntry *, int16 attnum, ExaminedVariable *vardata)
{
    auto it = fixture_stats.find(attnum);
    if (it != fixture_stats.end()) {
        vardata->stats_row = it->second;
        vardata->release_stats = release_nothing;
    }
    // True even on a miss: the lookup counts as answered, and stats_row stays as the caller set
    // it.
    return true;
}

Datum float4_array(const std::vector<float4> &v)
{
    std::vector<Datum> d;
    for (float4 f : v)
        d.push_back(Float4GetDatum(f));
    return PointerGetDatum(construct_array(d.data(), (int) d.size(), FLOAT4OID, 4, true, 'i'));
}

} // namespace

HeapTuple MakeStatsRow(const StatsSpec &spec)
{
    TupleDesc desc = RelationGetDescr(CatalogRelation(StatisticRelationId));
    int natts = desc->natts;
    std::vector<Datum> values(size_t(natts), 0);
    // A plain array, because std::vector<bool> is packed and has no bool pointer to pass on.
    // Zeroed means every column starts as not null.
    bool *nulls = palloc0_array<bool>(size_t(natts));
    /* starelid 1, staattnum 2, stainherit 3, stanullfrac 4, stawidth 5, stadistinct 6, kinds 7.., ops 12.., numbers 17.., values 22.. */
    values[3] = Float4GetDatum(spec.nullfrac);
    values[4] = Int32GetDatum(4);
    values[5] = Float4GetDatum(spec.distinct);
    // Both array columns of all five slots start null and are switched on below only when filled.
    // Slot i owns the indexes 6+i, 11+i, 16+i and 21+i, so slot 1 uses 7, 12, 17 and 22.
    for (int i = 0; i < 5; i++) {
        nulls[16 + i] = true;
        nulls[21 + i] = true;
    }
    // Slots after the fifth are dropped without an error.
    for (size_t i = 0; i < spec.slots.size() && i < 5; i++) {
        const SlotSpec &s = spec.slots[i];
        values[6 + i] = Int16GetDatum(s.kind);
        values[11 + i] = ObjectIdGetDatum(s.op);
        if (!s.numbers.empty()) {
            values[16 + i] = float4_array(s.numbers);
            nulls[16 + i] = false;
        }
        if (!s.values.empty()) {
            int16 typlen;
            bool typbyval;
            char typalign;
            get_typlenbyvalalign(s.valtype, &typlen, &typbyval, &typalign);
            std::vector<Datum> d = s.values;
            values[21 + i] = PointerGetDatum(construct_array(d.data(), (int) d.size(), s.valtype, typlen, typbyval,
                                                             typalign));
            nulls[21 + i] = false;
        }
    }
    return heap_form_tuple(desc, values.data(), nulls);
}

void InstallStatsHook()
{
    fixture_stats.clear();
    get_relation_stats_hook = fixture_hook;
}

PlannerInfo *FixtureRoot(const char *catalog, double tuples, double rows)
{
    std::string sql = std::string("SELECT * FROM ") + catalog;
    PlannerInfo *root = plan_query_level(sql.c_str());
    RelOptInfo *rel = find_base_rel(root, 1);
    rel->tuples = tuples;
    // A negative count means no filtering: tuples 1000 with rows -1 gives 1000 rows, while rows 0
    // stays 0.
    rel->rows = rows < 0 ? tuples : rows;
    return root;
}

Oid OperatorByName(const char *name, Oid left, Oid right)
{
    return GetSysCacheOid(OPERATOR_BY_NAME_TYPES_NAMESPACE, CStringGetDatum(name), ObjectIdGetDatum(left),
                          ObjectIdGetDatum(right), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
}

Const *Int4ArrayConst(const std::vector<int32> &v, const std::vector<bool> &null_at)
{
    std::vector<Datum> d;
    std::vector<bool> n(v.size(), false);
    for (size_t i = 0; i < v.size(); i++) {
        d.push_back(Int32GetDatum(v[i]));
        // null_at may be shorter than v; the elements it does not reach are not null.
        if (i < null_at.size())
            n[i] = null_at[i];
    }
    // One extra element keeps the allocation above zero bytes when v is empty.
    bool *nulls = palloc0_array<bool>(v.size() + 1);
    for (size_t i = 0; i < v.size(); i++)
        nulls[i] = n[i];
    int dims[1] = {(int) v.size()};
    int lbs[1] = {1};
    ArrayValue *arr = v.empty() ? construct_empty_array(INT4OID)
                                : construct_md_array(d.data(), nulls, 1, dims, lbs, INT4OID, 4, true, 'i');
    return makeConst(INT4ARRAYOID, -1, InvalidOid, -1, PointerGetDatum(arr), false, false);
}
