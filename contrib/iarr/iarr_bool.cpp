// query_int: a boolean expression over integer values matched against an
// int4 array taken as a set. Parsed into postfix items; evaluated against a
// sorted array, a signature or the check flags of a GIN scan.
#include "iarr.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum TokenType { T_ERR, T_VAL, T_OPR, T_OPEN, T_CLOSE, T_END };
// An operand, '!' or '(' is accepted in WAITOPERAND; '&', '|', ')' or the end in WAITOPERATOR. A
// number switches to WAITOPERATOR and a binary operator switches back, so "1 2" and "1 & | 2" are
// refused by gettoken alone.
enum ParseState { WAITOPERAND, WAITOPERATOR };

// The limit holds for one parenthesis level, since each makepol call has its own stack.
constexpr int STACKDEPTH = 16;
constexpr int MAX_NUMBER_CHARS = 15;
// 2016 bits are 252 bytes. The signatures passed to signconsistent must be at least that long and
// built with the same modulus.
constexpr int SIGLENBIT = 2016;

struct ParseStateData {
    const char *buf;
    ParseState state = WAITOPERAND;
    int count = 0; /* open parentheses */
    std::vector<QueryIntItem> items;
};

TokenType gettoken(ParseStateData &st, int32 *val)
{
    for (;;) {
        char c = *st.buf;
        if (st.state == WAITOPERAND) {
            if (c == '-' || (c >= '0' && c <= '9')) {
                char nnn[MAX_NUMBER_CHARS + 1];
                int n = 0;
                nnn[n++] = *st.buf++;
                while (*st.buf >= '0' && *st.buf <= '9') {
                    // The buffer holds 15 characters, sign included, plus the terminator. A longer
                    // run of digits is an error even if its leading digits are zeros.
                    if (n >= MAX_NUMBER_CHARS)
                        return T_ERR;
                    nnn[n++] = *st.buf++;
                }
                nnn[n] = '\0';
                /* Decimal always, so that 08 is 8; a lone minus sign is no number. */
                char *end;
                // strtol reports overflow through errno but does not reset it on success, so a
                // stale value would reject a good number. The separate INT_MIN and INT_MAX test is
                // needed where long is wider than 32 bits.
                errno = 0;
                long l = std::strtol(nnn, &end, 10);
                if (errno != 0 || end == nnn || *end != '\0' || l < INT_MIN || l > INT_MAX)
                    return T_ERR;
                *val = (int32) l;
                st.state = WAITOPERATOR;
                if (st.count != 0 && *st.buf == '\0')
                    return T_ERR;
                return T_VAL;
            }
            if (c == '!') {
                st.buf++;
                *val = '!';
                return T_OPR;
            }
            if (c == '(') {
                st.count++;
                st.buf++;
                return T_OPEN;
            }
            if (c == ' ') {
                st.buf++;
                continue;
            }
            return T_ERR;
        }
        if (c == '&' || c == '|') {
            st.state = WAITOPERAND;
            *val = c;
            st.buf++;
            return T_OPR;
        }
        if (c == ')') {
            st.buf++;
            st.count--;
            // A ')' without a matching '(' drives the count below zero. The state stays
            // WAITOPERATOR, since a closed group is a complete operand.
            return st.count < 0 ? T_ERR : T_CLOSE;
        }
        if (c == '\0')
            return st.count != 0 ? T_ERR : T_END;
        if (c == ' ') {
            st.buf++;
            continue;
        }
        return T_ERR;
    }
}

// The operand offset is unknown while parsing and stays 0 until findoprnd fills it in.
void pushquery(ParseStateData &st, int16 type, int32 val) { st.items.push_back({type, 0, val}); }

// Turns the text into postfix items with a small operator stack; '!' and '&' bind tighter than
// '|'. For "1|2&3" the items come out as 1 2 3 & |. Syntax errors do not return: they leave
// through ereport.
void makepol(ParseStateData &st)
{
    int32 stack[STACKDEPTH];
    int lenstack = 0;
    int32 val = 0;
    check_stack_depth();
    // Runs after each complete operand and emits the '&' and '!' that were waiting for it.
    // Afterwards the stack is empty or holds a single '|'.
    auto pop_tight = [&]() {
        while (lenstack > 0 && (stack[lenstack - 1] == '&' || stack[lenstack - 1] == '!'))
            pushquery(st, QI_OPR, stack[--lenstack]);
    };
    for (;;) {
        TokenType type = gettoken(st, &val);
        switch (type) {
        case T_VAL:
            pushquery(st, QI_VAL, val);
            pop_tight();
            break;
        case T_OPR:
            // A waiting '|' already has both operands in the output, so this one can be emitted at
            // once while the stacked one stays to serve the next operand. "1|2|3" gives 1 2 | 3 |.
            if (lenstack > 0 && val == '|') {
                pushquery(st, QI_OPR, val);
            } else {
                if (lenstack == STACKDEPTH)
                    ereport(ERROR, (errcode(ERRCODE_STATEMENT_TOO_COMPLEX), errmsg("statement too complex")));
                stack[lenstack++] = val;
            }
            break;
        case T_OPEN:
            // The nested call consumes input up to the matching ')' and leaves the group's items
            // in the output. The group then counts as one operand, so pending '!' and '&' are
            // applied to it.
            makepol(st);
            pop_tight();
            break;
        case T_CLOSE:
        case T_END:
            // One branch can serve both endings because gettoken returns T_END only with no
            // parenthesis open, and T_ERR for a surplus ')'.
            while (lenstack > 0)
                pushquery(st, QI_OPR, stack[--lenstack]);
            return;
        case T_ERR:
        default:
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error")));
        }
    }
}

// Walks the postfix items backwards from the root and sets the operand offsets. On return *pos
// stands just before the subtree that was visited.
void findoprnd(QueryIntItem *items, int *pos)
{
    check_stack_depth();
    int cur = *pos;
    if (items[cur].type == QI_VAL) {
        items[cur].left = 0;
        (*pos)--;
    } else if (items[cur].val == '!') {
        items[cur].left = -1;
        (*pos)--;
        findoprnd(items, pos);
    } else {
        (*pos)--;
        findoprnd(items, pos);
        // The right operand ends directly before its operator, so only the left one needs an
        // offset. For "1&2" the operator is at 2; after the right operand *pos is 0, so left
        // becomes -2.
        items[cur].left = (int16) (*pos - cur);
        findoprnd(items, pos);
    }
}

// Prints the subtree ending at cur. The first flag means that the surroundings already separate
// it, so an '|' needs no parentheses there; elsewhere it gets them. "1|2|3" prints as "( 1 | 2 ) |
// 3".
void infix(StringInfo out, const QueryIntItem *items, int cur, bool first)
{
    check_stack_depth();
    const QueryIntItem &it = items[cur];
    if (it.type == QI_VAL) {
        appendStringInfo(out, "%d", it.val);
    } else if (it.val == '!') {
        appendStringInfoChar(out, '!');
        /* Only a binary operand needs the parentheses: !!1 prints as it reads. */
        if (items[cur - 1].type == QI_OPR && items[cur - 1].val != '!') {
            appendStringInfoString(out, "( ");
            infix(out, items, cur - 1, true);
            appendStringInfoString(out, " )");
        } else {
            infix(out, items, cur - 1, false);
        }
    } else {
        bool isor = it.val == '|';
        if (isor && !first)
            appendStringInfoString(out, "( ");
        infix(out, items, cur + it.left, false);
        appendStringInfo(out, " %c ", (char) it.val);
        infix(out, items, cur - 1, false);
        if (isor && !first)
            appendStringInfoString(out, " )");
    }
}

/* The leaf tests: each answers whether the set holds one item's value. */
struct ArrLeaf {
    // A half-open range for binary search: the values must be in ascending order, and an empty
    // range answers false.
    const int32 *start, *end;
    bool operator()(const QueryIntItem *item) const
    {
        const int32 *s = start, *e = end;
        while (s < e) {
            const int32 *mid = s + (e - s) / 2;
            if (*mid == item->val)
                return true;
            if (*mid < item->val)
                s = mid + 1;
            else
                e = mid;
        }
        return false;
    }
};

struct SignLeaf {
    const uint8 *sign;
    bool operator()(const QueryIntItem *item) const
    {
        // The unsigned cast keeps negative values in range: -1 maps to bit 255. Different values
        // may share a bit, as 1 and 2017 do, so a set bit means "perhaps present" and a clear one
        // "absent".
        uint32 bit = (uint32) item->val % SIGLENBIT;
        return (sign[bit / 8] >> (bit % 8)) & 1;
    }
};

// Finds an item's flag by its position in the query, so first must be the start of the same item
// array that is being evaluated.
struct GinLeaf {
    const QueryIntItem *first;
    const bool *mapped;
    bool operator()(const QueryIntItem *item) const { return mapped[item - first]; }
};

template <typename Leaf>
bool execute(const QueryIntItem *curitem, const Leaf &leaf, bool calcnot)
{
    check_stack_depth();
    if (curitem->type == QI_VAL)
        return leaf(curitem);
    // Without calcnot a negation counts as true. Finding a value in an inner key or signature does
    // not prove that each set below has it, so negating the answer could discard matching rows.
    if (curitem->val == '!')
        return calcnot ? !execute(curitem - 1, leaf, calcnot) : true;
    if (curitem->val == '&')
        return execute(curitem + curitem->left, leaf, calcnot) && execute(curitem - 1, leaf, calcnot);
    return execute(curitem + curitem->left, leaf, calcnot) || execute(curitem - 1, leaf, calcnot);
}

// Tells whether a match must hold at least one of the query's values. One such side is enough for
// '&', while '|' needs both: "1&!2" qualifies, "1|!2" does not, since a set without 2 satisfies
// it. A negated subtree is taken as requiring nothing.
bool contains_required_value(const QueryIntItem *curitem)
{
    check_stack_depth();
    if (curitem->type == QI_VAL)
        return true;
    if (curitem->val == '!')
        return false;
    if (curitem->val == '&')
        return contains_required_value(curitem + curitem->left) || contains_required_value(curitem - 1);
    return contains_required_value(curitem + curitem->left) && contains_required_value(curitem - 1);
}

// The root is the last item, so size must be at least 1.
const QueryIntItem *root_of(const QueryInt *q) { return &q->items[q->size - 1]; }

bool boolop_internal(Datum array, Datum query)
{
    // Works on a private copy, because prepare_array sorts and shrinks the array and the caller's
    // value must stay as it is. The sort is what makes ArrLeaf's binary search valid.
    ArrayValue *a = DatumGetIntArrayCopy(array);
    QueryInt *q = DatumGetQueryIntP(query);
    CHECKARRVALID(a);
    a = prepare_array(a);
    bool result = q->size > 0 && execute(root_of(q), ArrLeaf{ARRPTR(a), ARRPTR(a) + ARRNELEMS(a)}, true);
    pfree(a);
    return result;
}

} // namespace

extern "C" {

// The array is searched as passed, without sorting, so the caller must supply it in ascending
// order.
bool execconsistent(QueryInt *query, ArrayValue *array, bool calcnot)
{
    CHECKARRVALID(array);
    return execute(root_of(query), ArrLeaf{ARRPTR(array), ARRPTR(array) + ARRNELEMS(array)}, calcnot);
}

bool signconsistent(QueryInt *query, const uint8 *sign, bool calcnot)
{
    return execute(root_of(query), SignLeaf{sign}, calcnot);
}

// Expects one check flag per value item, in item order, with operators not counted. For "1&!2" the
// items are 1 2 ! &; the flags {true, false} spread to {true, false, false, false}, and the result
// is true.
bool gin_bool_consistent(QueryInt *query, const bool *check)
{
    if (query->size <= 0)
        return false;
    bool *mapped = (bool *) palloc(sizeof(bool) * query->size);
    int j = 0;
    for (int i = 0; i < query->size; i++)
        mapped[i] = query->items[i].type == QI_VAL ? check[j++] : false;
    bool result = execute(root_of(query), GinLeaf{query->items, mapped}, true);
    pfree(mapped);
    return result;
}

bool query_has_required_values(QueryInt *query)
{
    if (query->size <= 0)
        return false;
    return contains_required_value(root_of(query));
}

} // extern "C"

QX_FUNCTION_INFO_V1(bqarr_in)
{
    ParseStateData st;
    st.buf = QX_GETARG_CSTRING(0);
    makepol(st);
    int n = (int) st.items.size();
    if (n == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("empty query")));
    /* Operand offsets are 16-bit: a longer query could not point at its operands. */
    if (n > SHRT_MAX)
        ereport(ERROR, (errcode(ERRCODE_STATEMENT_TOO_COMPLEX), errmsg("statement too complex")));
    auto *q = (QueryInt *) palloc0(COMPUTESIZE(n));
    SET_VARSIZE(q, (uint32) COMPUTESIZE(n));
    q->size = n;
    std::memcpy(q->items, st.items.data(), sizeof(QueryIntItem) * n);
    // findoprnd starts at the root and must run after the copy, since it writes into the stored
    // items.
    int pos = n - 1;
    findoprnd(q->items, &pos);
    QX_RETURN_POINTER(q);
}

QX_FUNCTION_INFO_V1(bqarr_out)
{
    QueryInt *q = DatumGetQueryIntP(QX_GETARG_DATUM(0));
    if (q->size == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("empty query")));
    StringInfoData out;
    initStringInfo(&out);
    infix(&out, q->items, q->size - 1, true);
    QX_RETURN_CSTRING(out.data);
}

QX_FUNCTION_INFO_V1(boolop) { QX_RETURN_BOOL(boolop_internal(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1))); }

// The same test with the operands swapped: here the query is the first argument and the array the
// second.
QX_FUNCTION_INFO_V1(rboolop) { QX_RETURN_BOOL(boolop_internal(QX_GETARG_DATUM(1), QX_GETARG_DATUM(0))); }

QX_FUNCTION_INFO_V1(querytree)
{
    (void) fcinfo;
    elog(ERROR, "querytree is no longer implemented");
    return (Datum) 0;
}
