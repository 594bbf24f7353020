// Levenshtein edit distance between two texts, with unit or given costs, and
// a bounded form that stops once the distance must exceed a limit. Distances
// count characters of the database encoding.
#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "utils/dfmgr.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cstring>

// Computes the cost of turning one text into another with a dynamic-programming table, of which
// two rows are held at a time. The four SQL entry points at the end differ in where the costs and
// the limit come from; they pass these to levenshtein_internal, which does the work. A limit of -1
// asks for the full distance, while a limit of zero or more narrows the columns worked on row by
// row and ends early with the limit plus one.
QX_MODULE_MAGIC;

namespace {

/* The work is O(m x n); this bounds it. */
constexpr int MAX_LEVENSHTEIN_STRLEN = 255;

/* Last byte first: it tells most differing characters apart at once. */
bool rest_of_char_same(const char *s1, const char *s2, int len)
{
    // The caller has checked that both characters are len bytes long, so one length bounds both
    // reads.
    while (len > 0) {
        len--;
        if (s1[len] != s2[len])
            return false;
    }
    return true;
}

// Fills the table row by row: after row j, cell i is the cost of turning the first i characters of
// source into the first j of target. The default of routine is evaluated at the call, so errors
// carry the name of the SQL function and not of this helper.
int levenshtein_internal(const text *source, const text *target, int ins_c, int del_c, int sub_c, int max_d,
                         const char *routine = __builtin_FUNCTION())
{
    const char *s_data = VARDATA_ANY(source);
    const char *t_data = VARDATA_ANY(target);
    int s_bytes = (int) VARSIZE_ANY_EXHDR(source);
    int t_bytes = (int) VARSIZE_ANY_EXHDR(target);
    int m = qx_mbstrlen_with_len(s_data, s_bytes);
    int n = qx_mbstrlen_with_len(t_data, t_bytes);

    // An empty side needs no table: the answer is pure insertion or pure deletion. This comes
    // before the length check and the limit, so the exact cost is returned even when it exceeds
    // max_d.
    if (!m)
        return n * ins_c;
    if (!n)
        return m * del_c;
    if ((m > MAX_LEVENSHTEIN_STRLEN || n > MAX_LEVENSHTEIN_STRLEN))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("argument exceeds the maximum length of %d bytes", MAX_LEVENSHTEIN_STRLEN)));

    int start_column = 0;
    int stop_column = m + 1;
    if (max_d >= 0) {
        int net_inserts = n - m;
        int min_theo_d = net_inserts < 0 ? -net_inserts * del_c : net_inserts * ins_c;
        // The difference in length alone forces this many insertions or deletions, so no row need
        // be filled.
        if (min_theo_d > max_d)
            return max_d + 1;
        // A substitution can be replaced by a deletion and an insertion. Capping the cost leaves
        // the distance as it is and tightens the upper bound below.
        if (ins_c + del_c < sub_c)
            sub_c = ins_c + del_c;
        // Worst case: substitute along the shorter text, then insert or delete the rest. If the
        // limit allows that much it can never cut anything, so it is switched off.
        int max_theo_d = min_theo_d + sub_c * std::min(m, n);
        if (max_d >= max_theo_d)
            max_d = -1;
        else if (ins_c + del_c > 0) {
            // Each step off the best diagonal costs an extra insertion and deletion. For lengths 6
            // and 7, unit costs and limit 3, the slack is 3 - 1 = 2, so stop_column is 0 + 2 / 2 +
            // 1 = 2 and the first row needs columns 0 and 1.
            int slack_d = max_d - min_theo_d;
            int best_column = net_inserts < 0 ? -net_inserts : 0;
            stop_column = best_column + (slack_d / (ins_c + del_c)) + 1;
            if (stop_column > m)
                stop_column = m + 1;
        }
    }

    /* Byte lengths of the characters of s, only when some character is wider than a byte. */
    int *s_char_len = nullptr;
    // Equal character and byte counts in both texts mean one-byte characters throughout. The
    // pointer then stays null, which selects the simpler byte loop below.
    if (m != s_bytes || n != t_bytes) {
        s_char_len = (int *) palloc((m + 1) * sizeof(int));
        const char *cp = s_data;
        for (int i = 0; i < m; ++i) {
            s_char_len[i] = qx_mblen(cp);
            cp += s_char_len[i];
        }
        s_char_len[m] = 0;
    }

    ++m;
    ++n;
    int *prev = (int *) palloc(2 * m * sizeof(int));
    int *curr = prev + m;
    for (int i = start_column; i < stop_column; i++)
        prev[i] = i * del_c;

    const char *y = t_data;
    int y_char_len = s_char_len != nullptr ? qx_mblen(y) : 1;
    for (int j = 1; j < n; j++) {
        int i;
        const char *x = s_data;

        // The window may grow by one column per row. The row above never computed that cell, so it
        // gets a value over the limit before it is read.
        if (stop_column < m) {
            prev[stop_column] = max_d + 1;
            ++stop_column;
        }
        if (start_column == 0) {
            curr[0] = j * ins_c;
            i = 1;
        } else
            i = start_column;

        // Both loops compute the same recurrence; this one steps x by the stored character
        // lengths.
        if (s_char_len != nullptr) {
            for (; i < stop_column; i++) {
                int x_char_len = s_char_len[i - 1];
                int ins = prev[i] + ins_c;
                int del = curr[i - 1] + del_c;
                int sub;
                if (x[x_char_len - 1] == y[y_char_len - 1] && x_char_len == y_char_len &&
                    (x_char_len == 1 || rest_of_char_same(x, y, x_char_len)))
                    sub = prev[i - 1];
                else
                    sub = prev[i - 1] + sub_c;
                curr[i] = std::min({ins, del, sub});
                x += x_char_len;
            }
        } else {
            for (; i < stop_column; i++) {
                int ins = prev[i] + ins_c;
                int del = curr[i - 1] + del_c;
                int sub = prev[i - 1] + ((*x == *y) ? 0 : sub_c);
                curr[i] = std::min({ins, del, sub});
                x++;
            }
        }

        std::swap(prev, curr);
        y += y_char_len;

        // After the swap, prev is the row just finished. Columns at either end are dropped when
        // their cost plus the least cost of finishing exceeds the limit.
        if (max_d >= 0) {
            /* Column at which the rest of s and the rest of t are equally long. */
            int zp = j - (n - m);
            // With lengths 6 and 7 and j = 3, zp is 2. Column 4 leaves 2 characters of s against 4
            // of t, so at least (4 - 2) * ins_c is still to pay.
            auto lower_bound = [&](int col) { return col > zp ? (col - zp) * ins_c : (zp - col) * del_c; };
            while (stop_column > 0) {
                int ii = stop_column - 1;
                if (prev[ii] + lower_bound(ii) <= max_d)
                    break;
                stop_column--;
            }
            while (start_column < stop_column) {
                if (prev[start_column] + lower_bound(start_column) <= max_d)
                    break;
                // The next row starts at start_column and reads the cell to its left in both rows,
                // so both must hold a value over the limit.
                prev[start_column] = max_d + 1;
                curr[start_column] = max_d + 1;
                // Keeps s_data at the character of the first column worked on. Column 0 stands for
                // no character, so leaving it moves nothing.
                if (start_column != 0)
                    s_data += s_char_len != nullptr ? s_char_len[start_column - 1] : 1;
                start_column++;
            }
            if (start_column >= stop_column)
                return max_d + 1;
        }
        // After the last row y stands at the end of t, where there is no character to measure.
        if (j + 1 < n)
            y_char_len = s_char_len != nullptr ? qx_mblen(y) : 1;
    }
    return prev[m - 1];
}

} // namespace

QX_FUNCTION_INFO_V1(levenshtein_with_costs);
extern "C" Datum levenshtein_with_costs(QX_FUNCTION_ARGS)
{
    // The costs arrive in the order insertion, deletion, substitution, as seen from the first text
    // being turned into the second.
    QX_RETURN_INT32(levenshtein_internal(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)),
                                         QX_GETARG_INT32(2), QX_GETARG_INT32(3), QX_GETARG_INT32(4), -1));
}

QX_FUNCTION_INFO_V1(levenshtein);
extern "C" Datum levenshtein(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(levenshtein_internal(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)), 1,
                                         1, 1, -1));
}

QX_FUNCTION_INFO_V1(levenshtein_less_equal_with_costs);
extern "C" Datum levenshtein_less_equal_with_costs(QX_FUNCTION_ARGS)
{
    // A negative limit behaves like no limit, because the bounded steps are guarded by max_d >= 0.
    QX_RETURN_INT32(levenshtein_internal(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)),
                                         QX_GETARG_INT32(2), QX_GETARG_INT32(3), QX_GETARG_INT32(4),
                                         QX_GETARG_INT32(5)));
}

QX_FUNCTION_INFO_V1(levenshtein_less_equal);
extern "C" Datum levenshtein_less_equal(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(levenshtein_internal(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)), 1,
                                         1, 1, QX_GETARG_INT32(2)));
}
