/*
 * Selectivity of document @@ query: the query tree is walked and each
 * operand's frequency looked up in the most common lexemes that ANALYZE
 * stored for the document column; NOT, AND and OR combine them as
 * independent events.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "nodes/primnodes.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"

#include <algorithm>

namespace {

// One stored element with its share of the documents; element points into the statistics values
// and is not a copy.
struct TextFreq {
    text *element;
    float4 frequency;
};

/* Length first, then bytes: the order ANALYZE stores the elements in. */
int compare_lexeme_textfreq(const char *lexeme, int len, const TextFreq &t)
{
    int len2 = (int) VARSIZE_ANY_EXHDR(t.element);
    // "zz" sorts before "abc" here. The order must stay the same as in lexeme_compare of the
    // ANALYZE code, or the binary search below misses stored lexemes.
    if (len != len2)
        return len > len2 ? 1 : -1;
    return strncmp(lexeme, VARDATA_ANY(t.element), (size_t) len);
}

double clamp01(double s) { return s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s); }

// Estimates the subtree at item. A null lookup means there are no statistics and yields defaults;
// otherwise lookup must be sorted as compare_lexeme_textfreq orders it, and minfreq is the lowest
// stored frequency.
double tsquery_opr_selec(QueryItem *item, char *operand, TextFreq *lookup, int length, float4 minfreq)
{
    check_stack_depth();
    double selec;
    if (item->type == ITEM_OPERAND) {
        QueryOperand *oper = &item->qoperand;
        char *lexeme = operand + oper->distance;
        if (oper->prefix) {
            // With fewer than 100 elements the share computed below would rest on too small a
            // list, so a prefix gets a fixed estimate, four times that of an exact lexeme.
            if (lookup == nullptr || length < 100)
                return DEFAULT_TS_MATCH_SEL * 4;
            double matched = 0.0;
            double allmces = 0.0;
            // Elements sorted by length first do not keep a common prefix together, so the whole
            // list is scanned.
            for (int i = 0; i < length; i++) {
                TextFreq *t = &lookup[i];
                int tlen = (int) VARSIZE_ANY_EXHDR(t->element);
                if (tlen >= (int) oper->length && strncmp(lexeme, VARDATA_ANY(t->element), oper->length) == 0)
                    matched += t->frequency;
                allmces += t->frequency;
            }
            // The frequencies can add up to more than 1, since a document holds many lexemes, so
            // the estimate is the matching share of their sum: 0.3 out of 1.5 gives 0.2. A zero
            // sum takes the default instead of dividing.
            selec = allmces > 0 ? matched / allmces : DEFAULT_TS_MATCH_SEL * 4;
            selec = std::max(DEFAULT_TS_MATCH_SEL, selec);
            return clamp01(selec);
        }
        if (lookup == nullptr)
            return DEFAULT_TS_MATCH_SEL;
        int lo = 0;
        int hi = length;
        TextFreq *found = nullptr;
        // The candidates are lo up to but not including hi; an empty list leaves found null.
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            int c = compare_lexeme_textfreq(lexeme, (int) oper->length, lookup[mid]);
            if (c == 0) {
                found = &lookup[mid];
                break;
            }
            if (c < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        // A lexeme missing from the list is presumably rarer than the rarest one stored, so it
        // gets half of minfreq, capped at the default.
        selec = found != nullptr ? found->frequency : std::min(DEFAULT_TS_MATCH_SEL, (double) minfreq / 2);
        return clamp01(selec);
    }
    switch (item->qoperator.oper) {
    case OPER_NOT:
        selec = 1.0 - tsquery_opr_selec(item + 1, operand, lookup, length, minfreq);
        break;
    case OPER_AND: {
        double s1 = tsquery_opr_selec(item + 1, operand, lookup, length, minfreq);
        double s2 = tsquery_opr_selec(item + item->qoperator.left, operand, lookup, length, minfreq);
        // With sides of 0.2 and 0.5, AND gives 0.1 and OR below gives 0.2 + 0.5 - 0.1 = 0.6.
        selec = s1 * s2;
        break;
    }
    case OPER_OR: {
        double s1 = tsquery_opr_selec(item + 1, operand, lookup, length, minfreq);
        double s2 = tsquery_opr_selec(item + item->qoperator.left, operand, lookup, length, minfreq);
        selec = s1 + s2 - s1 * s2;
        break;
    }
    default:
        elog(ERROR, "unrecognized operator: %d", item->qoperator.oper);
        selec = 0;
    }
    return clamp01(selec);
}

// Selectivity for a constant query that is not null, from the column's element statistics if there
// are any.
double tsquerysel(ExaminedVariable *vardata, Datum constval)
{
    TSQuery query = DatumGetTSQuery(constval);
    // An empty query matches no document, as in match_vq.
    if (query->size == 0)
        return 0.0;
    if (vardata->stats_row == nullptr)
        return tsquery_selec_without_stats(query);
    Datum *values;
    int nvalues;
    float4 *numbers;
    int nnumbers;
    double selec;
    if (get_attstatsslot(vardata->stats_row, TEXTOID, -1, STATISTIC_KIND_MCELEM, InvalidOid, nullptr, &values,
                         &nvalues, &numbers, &nnumbers)) {
        selec = mcelem_tsquery_selec(query, values, nvalues, numbers, nnumbers);
        // The slot can be freed only after the estimate, because the lookup array points into
        // values.
        free_attstatsslot(TEXTOID, values, nvalues, numbers, nnumbers);
    } else {
        selec = tsquery_selec_without_stats(query);
    }
    // ANALYZE divides the frequencies by the number of non-null documents, so the result is scaled
    // to all rows: 0.5 with a fifth of the rows null becomes 0.4.
    return selec * (1.0 - stats_null_fraction(vardata));
}

} // namespace

double tsquery_selec_without_stats(TSQuery query)
{
    return tsquery_opr_selec(GETQUERY(query), GETOPERAND(query), nullptr, 0, 0);
}

double mcelem_tsquery_selec(TSQuery query, Datum *mcelem, int nmcelem, float4 *numbers, int nnumbers)
{
    // The numbers are one frequency per element, then the lowest and the highest: 3 elements need
    // 5 numbers. Any other count is not this layout, and the defaults apply.
    if (nnumbers != nmcelem + 2)
        return tsquery_selec_without_stats(query);
    auto *lookup = (TextFreq *) palloc(sizeof(TextFreq) * (Size) std::max(nmcelem, 1));
    for (int i = 0; i < nmcelem; i++) {
        lookup[i].element = (text *) DatumGetPointer(mcelem[i]);
        lookup[i].frequency = numbers[i];
    }
    // The next to last number is the lowest frequency; the last, the highest, is not used.
    float4 minfreq = numbers[nnumbers - 2];
    double selec = tsquery_opr_selec(GETQUERY(query), GETOPERAND(query), lookup, nmcelem, minfreq);
    pfree(lookup);
    return selec;
}

// Restriction estimate for the match operators in either argument order; varonleft is not
// consulted, because the side of the column does not change the result.
Datum tsmatchsel(QX_FUNCTION_ARGS)
{
    PlannerInfo *root = (PlannerInfo *) QX_GETARG_POINTER(0);
    List *args = (List *) QX_GETARG_POINTER(2);
    int varRelid = QX_GETARG_INT32(3);
    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
        QX_RETURN_FLOAT8(DEFAULT_TS_MATCH_SEL);
    double selec;
    // Only a constant of type tsquery can be walked at planning time; other expressions and types
    // get the default, and a null constant selects no row.
    if (!IsA(other, Const)) {
        selec = DEFAULT_TS_MATCH_SEL;
    } else if (((Const *) other)->constisnull) {
        selec = 0.0;
    } else if (((Const *) other)->consttype == TSQUERYOID) {
        selec = tsquerysel(&vardata, ((Const *) other)->constvalue);
    } else {
        selec = DEFAULT_TS_MATCH_SEL;
    }
    // Comes after the estimate, which still reads stats_row.
    ReleaseVariableStats(vardata);
    QX_RETURN_FLOAT8(clamp01(selec));
}

// No statistics are consulted for a join; the default is returned whatever the arguments.
Datum tsmatchjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(DEFAULT_TS_MATCH_SEL);
}
