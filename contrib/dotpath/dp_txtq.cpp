// The text form of label queries: the tokenizer, the conversion to prefix
// order and the output that writes the query back.
#include "dotpath.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "tsearch/ts_locale.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <string>
#include <vector>

namespace {

enum Token { END, ERR, VAL, OPR, OPEN, CLOSE };

// Limit for one parenthesis level. '&' and '!' leave the stack after the next operand, so it takes
// a long run of '!' to fill it.
constexpr int STACKDEPTH = 32;

// Shared by the nested makepol calls, so the read position, tokenizer state and collected items
// carry on across parentheses.
struct QueryParse {
    const char *buf;
    enum { WAITOPERAND, INOPERAND, WAITOPERATOR } state = WAITOPERAND;
    int count = 0; /* open parentheses */
    // Built in postfix order, operands before their operator; ltxtq_in reverses it.
    std::vector<ltxt_item> items;
    std::string operands;
};

// The default argument is evaluated at the call, so the error names the calling function.
[[noreturn]] void syntax_error(const char *msg, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", msg)));
}

bool single(const char *p, int charlen, char c) { return charlen == 1 && *p == c; }

// Returns the next token and leaves buf behind it. After '!' or '(' an operand is still awaited,
// so both may repeat; after ')' an operator is awaited.
Token gettoken_query(QueryParse *state, int32 *val, int32 *lenval, const char **strval, uint16 *flag)
{
    for (;;) {
        const char *p = state->buf;
        int charlen = *p ? qx_mblen(p) : 0;
        switch (state->state) {
        case QueryParse::WAITOPERAND:
            if (single(p, charlen, '!')) {
                state->buf += charlen;
                *val = '!';
                return OPR;
            }
            if (single(p, charlen, '(')) {
                state->buf += charlen;
                state->count++;
                return OPEN;
            }
            if (*p && dotpath_label_char(p, charlen)) {
                state->state = QueryParse::INOPERAND;
                *strval = p;
                *lenval = charlen;
                *flag = 0;
            } else if (!*p || !t_isspace(p)) {
                // Also reached when the text ends where an operand is due, as in "a &" or an empty
                // string.
                syntax_error("operand syntax error");
            }
            break;
        case QueryParse::INOPERAND:
            if (*p && dotpath_label_char(p, charlen)) {
                // Modifiers close the word: foo*bar is refused once '*' has set a flag.
                if (*flag)
                    syntax_error("modificators syntax error");
                *lenval += charlen;
            } else if (single(p, charlen, '%')) {
                *flag |= LABEL_WORDS;
            } else if (single(p, charlen, '@')) {
                *flag |= LABEL_ANYCASE;
            } else if (single(p, charlen, '*')) {
                *flag |= LABEL_PREFIX;
            } else {
                // The character that ended the word is not consumed; the next call reads it as an
                // operator, a parenthesis or the end.
                state->state = QueryParse::WAITOPERATOR;
                return VAL;
            }
            break;
        case QueryParse::WAITOPERATOR:
            if (single(p, charlen, '&') || single(p, charlen, '|')) {
                state->state = QueryParse::WAITOPERAND;
                *val = (int32) *p;
                state->buf += charlen;
                return OPR;
            }
            if (single(p, charlen, ')')) {
                state->buf += charlen;
                state->count--;
                return state->count < 0 ? ERR : CLOSE;
            }
            if (*p == '\0')
                return state->count ? ERR : END;
            if (charlen == 1 && *p != ' ')
                return ERR;
            break;
        }
        state->buf += charlen;
    }
}

void pushquery(QueryParse *state, int16 type, int32 val, int distance, int lenval, uint16 flag)
{
    ltxt_item item{};
    item.type = type;
    item.val = val;
    item.flag = (uint8) flag;
    item.length = (uint8) lenval;
    item.distance = (uint16) distance;
    state->items.push_back(item);
}

// Rejects what would not fit the item's narrower fields: 8 bits for the length, 16 for the offset.
// Words are stored back to back with a zero byte after each, so for ab & cde the offsets are 0 and
// 3.
void pushval_asis(QueryParse *state, const char *strval, int lenval, uint16 flag)
{
    if (lenval > 0xFFFF)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("word is too long")));
    size_t distance = state->operands.size();
    if (distance > 0xFFFF)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("value is too big")));
    if (lenval > 255)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("operand is too long")));
    pushquery(state, ITEM_OPERAND, (int32) dotpath_crc32_sz(strval, lenval), (int) distance, lenval, flag);
    state->operands.append(strval, (size_t) lenval);
    state->operands.push_back('\0');
}

// Turns one parenthesis level into postfix, with '!' and '&' binding tighter than '|'. a | b & c
// stacks '|', then '&'; c releases '&', and the end releases '|', giving a b c & |.
void makepol(QueryParse *state)
{
    check_stack_depth();
    int32 val = 0, lenval = 0;
    const char *strval = nullptr;
    uint16 flag = 0;
    int32 stack[STACKDEPTH];
    int lenstack = 0;
    auto pop_and_not = [&] {
        while (lenstack && (stack[lenstack - 1] == '&' || stack[lenstack - 1] == '!')) {
            lenstack--;
            pushquery(state, ITEM_OPERATOR, stack[lenstack], 0, 0, 0);
        }
    };
    auto pop_all = [&] {
        while (lenstack) {
            lenstack--;
            pushquery(state, ITEM_OPERATOR, stack[lenstack], 0, 0, 0);
        }
    };
    for (;;) {
        switch (gettoken_query(state, &val, &lenval, &strval, &flag)) {
        case VAL:
            pushval_asis(state, strval, lenval, flag);
            pop_and_not();
            break;
        case OPR:
            // After an operand just a '|' can still be stacked. Writing the new one out at once
            // joins the two operands before it, and the stacked one serves for the next: a | b | c
            // becomes a b | c |.
            if (lenstack && val == '|') {
                pushquery(state, ITEM_OPERATOR, val, 0, 0, 0);
            } else {
                if (lenstack == STACKDEPTH)
                    elog(ERROR, "stack too short");
                stack[lenstack++] = val;
            }
            break;
        case OPEN:
            // The nested call has its own stack and returns at the matching ')'. The group then
            // counts as one operand, so a waiting '!' or '&' applies to it.
            makepol(state);
            pop_and_not();
            break;
        case CLOSE:
        case END:
            pop_all();
            return;
        case ERR:
            syntax_error("syntax error");
        }
    }
}

// Fills in left, the distance from an operator to its left operand, and moves pos past the whole
// subtree. For a & (b | c) the items are & | c b a, so '&' gets 4 and '|' gets 2.
void findoprnd(ltxt_item *ptr, int *pos)
{
    check_stack_depth();
    if (ptr[*pos].type == ITEM_OPERAND) {
        ptr[*pos].left = 0;
        (*pos)++;
    } else if (ptr[*pos].val == (int32) '!') {
        ptr[*pos].left = 1;
        (*pos)++;
        findoprnd(ptr, pos);
    } else {
        ltxt_item *curitem = &ptr[*pos];
        int tmp = *pos;
        (*pos)++;
        findoprnd(ptr, pos);
        curitem->left = (int16) (*pos - tmp);
        findoprnd(ptr, pos);
    }
}

// Writes the subtree at cur and moves cur past it. first is true where no parentheses are needed
// around a '|', at the top or right inside a pair just written.
void infix(ltxt_item *&cur, const char *op, bool first, std::string &out)
{
    check_stack_depth();
    if (cur->type == ITEM_OPERAND) {
        out.append(op + cur->distance, cur->length);
        if (cur->flag & LABEL_WORDS)
            out.push_back('%');
        if (cur->flag & LABEL_ANYCASE)
            out.push_back('@');
        if (cur->flag & LABEL_PREFIX)
            out.push_back('*');
        cur++;
    } else if (cur->val == (int32) '!') {
        out.push_back('!');
        cur++;
        if (cur->type == ITEM_OPERATOR) {
            out.append("( ");
            infix(cur, op, true, out);
            out.append(" )");
        } else {
            infix(cur, op, false, out);
        }
    } else {
        char oper = (char) cur->val;
        cur++;
        // The right operand is stored first but printed last, so it is built separately while cur
        // moves on to the left one.
        std::string right;
        infix(cur, op, false, right);
        bool paren = oper == '|' && !first;
        if (paren)
            out.append("( ");
        infix(cur, op, false, out);
        out.push_back(' ');
        out.push_back(oper);
        out.push_back(' ');
        out.append(right);
        if (paren)
            out.append(" )");
    }
}

} // namespace

QX_FUNCTION_INFO_V1(ltxtq_in)
{
    QueryParse state;
    state.buf = QX_GETARG_CSTRING(0);
    makepol(&state);
    int n = (int) state.items.size();
    Size size = LTXTQUERY_HDRSIZE + (Size) n * sizeof(ltxt_item) + state.operands.size();
    auto *query = (ltxtquery *) palloc0(size);
    SET_VARSIZE(query, (uint32) size);
    query->size = n;
    ltxt_item *ptr = GETQUERY(query);
    // Reversed postfix is prefix order with the right operand first: a b & becomes & b a. Operand
    // offsets count from the start of the operand text, so they stay valid.
    for (int i = 0; i < n; i++)
        ptr[i] = state.items[(size_t) (n - 1 - i)];
    std::memcpy(GETOPERAND(query), state.operands.data(), state.operands.size());
    int pos = 0;
    if (n > 0)
        findoprnd(ptr, &pos);
    QX_RETURN_POINTER(query);
}

QX_FUNCTION_INFO_V1(ltxtq_out)
{
    ltxtquery *query = DatumGetLtxtqueryP(QX_GETARG_DATUM(0));
    if (query->size == 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error"), errdetail("Empty query.")));
    std::string out;
    ltxt_item *cur = GETQUERY(query);
    infix(cur, GETOPERAND(query), true, out);
    char *res = (char *) palloc(out.size() + 1);
    // The extra byte copies the terminating zero.
    std::memcpy(res, out.c_str(), out.size() + 1);
    if ((Pointer) query != QX_GETARG_POINTER(0))
        pfree(query);
    QX_RETURN_CSTRING(res);
}
