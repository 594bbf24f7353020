/*
 * The query type: the operand checksum, the parser of the text form (an
 * operator-precedence parser into prefix order, with a push interface for
 * the query builders), the shape check that fills in operator distances,
 * text output, binary send and receive, and the indexable part of a query.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

namespace {

/* The reflected CRC-32 table, used here with the shift running the other way. */
struct CrcTable {
    uint32 t[256];
    constexpr CrcTable() : t()
    {
        for (uint32 i = 0; i < 256; i++) {
            // Each entry is the effect of one byte value after eight single-bit steps, worked out
            // at compile time.
            uint32 c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable crc_table;
// Pins one known entry, so a slip in the generator stops the build instead of silently changing
// every checksum.
static_assert(crc_table.t[1] == 0x77073096u);

enum class ParseState { WaitOperand, WaitOperator, WaitFirstOperand, WaitSingleOperand };
enum class TokenType { End, Err, Val, Opr, Open, Close };

constexpr int STACKDEPTH = 32;

} // namespace

// Working state of one parse, shared by the tokenizer, makepol and the push functions. Items and
// operand texts live in two growing buffers that may move, so items refer to their text by offset
// and not by pointer.
struct QueryParseState {
    char *buffer;   /* the whole text, for messages */
    char *buf;      /* the scan position */
    ParseState state;
    int count;      /* parenthesis depth */
    QueryItem *items; /* in postfix order; reversed at the end */
    int nitems;
    int itemsalloc;
    // The texts lie one after another, each with a terminating zero; curop is the next free byte
    // and lenop the allocated size. sumlen counts the bytes in use, terminators included, and so
    // equals curop - op.
    char *op;       /* operand texts */
    char *curop;
    int lenop;
    int sumlen;
    TSVectorParseState valstate;
};

// Document lexemes and query operands both go through this function, and index searches compare
// the results, so any change to it makes existing index keys useless. A length of 0 gives 0.
int32 ts_operand_crc(const char *text, int len)
{
    uint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < len; i++)
        crc = crc_table.t[((crc >> 24) ^ (unsigned char) text[i]) & 0xFF] ^ (crc << 8);
    return (int32) (crc ^ 0xFFFFFFFFu);
}

namespace {

// Reads the optional suffix after an operand and returns the position behind it. "a:B*" gives
// weight 4 and prefix true; without a colon nothing is consumed and the weight stays 0.
char *get_modifiers(char *buf, int16 *weight, bool *prefix)
{
    *weight = 0;
    *prefix = false;
    if (*buf != ':')
        return buf;
    buf++;
    /* Repeated letters set their bit once. */
    while (*buf != '\0' && qx_mblen(buf) == 1) {
        switch (*buf) {
        case 'a':
        case 'A':
            *weight |= 1 << 3;
            break;
        case 'b':
        case 'B':
            *weight |= 1 << 2;
            break;
        case 'c':
        case 'C':
            *weight |= 1 << 1;
            break;
        case 'd':
        case 'D':
            *weight |= 1;
            break;
        case '*':
            *prefix = true;
            break;
        default:
            // Any other character ends the suffix and is left for the tokenizer, which in
            // WaitOperator accepts only an operator, a closing parenthesis, white space or the
            // end. So "a:Bx" is a syntax error.
            return buf;
        }
        buf++;
    }
    return buf;
}

// The default argument is evaluated at the call, so the error is reported under the calling
// function's name.
qx_attribute_noreturn void query_syntax_error(TSQueryParserState state, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error in tsquery: \"%s\"", state->buffer)));
}

// Returns the next token and moves state->buf past it. Operators and operands must alternate, and
// state->state records which is due. oper is set only for Opr, and strval and lenval matter only
// for Val.
TokenType gettoken_query(TSQueryParserState state, int8 *oper, int *lenval, char **strval, int16 *weight,
                         bool *prefix)
{
    *weight = 0;
    *prefix = false;
    for (;;) {
        switch (state->state) {
        case ParseState::WaitFirstOperand:
        case ParseState::WaitOperand:
            if (*state->buf == '!') {
                state->buf++;
                state->state = ParseState::WaitOperand;
                *oper = OPER_NOT;
                return TokenType::Opr;
            } else if (*state->buf == '(') {
                state->count++;
                state->buf++;
                state->state = ParseState::WaitOperand;
                return TokenType::Open;
            } else if (*state->buf == ':') {
                query_syntax_error(state);
            } else if (*state->buf == '\0' || !t_isspace(state->buf)) {
                // The tsvector parser reads the operand, so quoting follows the same rules as in
                // documents. It is pointed at the current position first and moves state->buf past
                // what it read.
                reset_tsvector_parser(state->valstate, state->buf);
                if (gettoken_tsvector(state->valstate, strval, lenval, nullptr, nullptr, &state->buf)) {
                    state->buf = get_modifiers(state->buf, weight, prefix);
                    state->state = ParseState::WaitOperator;
                    return TokenType::Val;
                }
                // Finding no operand is acceptable only at the very start, where it means an empty
                // query. After an operator or an opening parenthesis, as in "a &", it is an error.
                if (state->state == ParseState::WaitFirstOperand)
                    return TokenType::End;
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("no operand in tsquery: \"%s\"", state->buffer)));
            }
            break;
        case ParseState::WaitOperator:
            if (*state->buf == '&') {
                state->state = ParseState::WaitOperand;
                *oper = OPER_AND;
                state->buf++;
                return TokenType::Opr;
            } else if (*state->buf == '|') {
                state->state = ParseState::WaitOperand;
                *oper = OPER_OR;
                state->buf++;
                return TokenType::Opr;
            } else if (*state->buf == ')') {
                state->buf++;
                state->count--;
                // A count below zero means a parenthesis was closed that was never opened, as in
                // "a)".
                return state->count < 0 ? TokenType::Err : TokenType::Close;
            } else if (*state->buf == '\0') {
                // The text may end only at depth 0, so "(a" is rejected here, and a nested makepol
                // never sees End.
                return state->count != 0 ? TokenType::Err : TokenType::End;
            } else if (!t_isspace(state->buf)) {
                return TokenType::Err;
            }
            break;
        // Plain mode takes the whole text as one operand, operators and quotes included. The next
        // call finds the terminator in WaitOperator and reports the end.
        case ParseState::WaitSingleOperand:
            if (*state->buf == '\0')
                return TokenType::End;
            *strval = state->buf;
            *lenval = (int) strlen(state->buf);
            state->buf += *lenval;
            state->state = ParseState::WaitOperator;
            return TokenType::Val;
        }
        // Only white space gets here; it is skipped by whole characters so that a multibyte one is
        // not split.
        state->buf += qx_mblen(state->buf);
    }
}

// Returns a zeroed slot at the end of the items. The array may move when it grows, so the pointer
// is good only until the next call.
QueryItem *new_item(TSQueryParserState state)
{
    if (state->nitems >= state->itemsalloc) {
        state->itemsalloc *= 2;
        state->items = (QueryItem *) repalloc(state->items, sizeof(QueryItem) * (Size) state->itemsalloc);
    }
    QueryItem *item = &state->items[state->nitems++];
    memset(item, 0, sizeof(QueryItem));
    return item;
}

// Writes one parenthesis level in postfix order, operands at once and operators when their
// operands are complete. "a | b & c" is pushed as a, b, c, &, |: the OR waits on the stack while
// the tighter AND is pushed right after c.
void makepol(TSQueryParserState state, PushValueCallback pushval, Datum opaque)
{
    check_stack_depth();
    int8 opstack[STACKDEPTH];
    int lenstack = 0;
    int8 oper = 0;
    int lenval = 0;
    char *strval = nullptr;
    int16 weight = 0;
    bool prefix = false;
    // Run after each complete operand. AND and NOT bind tighter than OR, so they can be pushed
    // now, while an OR must wait in case an AND follows. This leaves the stack either empty or
    // holding a single OR.
    auto pop_and_not = [&] {
        while (lenstack > 0 && (opstack[lenstack - 1] == OPER_AND || opstack[lenstack - 1] == OPER_NOT)) {
            lenstack--;
            pushOperator(state, opstack[lenstack]);
        }
    };
    TokenType type;
    while ((type = gettoken_query(state, &oper, &lenval, &strval, &weight, &prefix)) != TokenType::End) {
        switch (type) {
        case TokenType::Val:
            pushval(opaque, state, strval, lenval, weight, prefix);
            pop_and_not();
            break;
        case TokenType::Opr:
            // The stack can hold only an earlier OR here, whose operands are both complete. It is
            // pushed now and its stack entry stands for the new one, so "a | b | c" gives a, b, |,
            // c, |.
            if (lenstack > 0 && oper == OPER_OR) {
                pushOperator(state, OPER_OR);
            } else {
                // Since operands empty the stack down to one OR, only a run of NOTs can fill it: a
                // query that starts with 33 of them fails here.
                if (lenstack == STACKDEPTH)
                    elog(ERROR, "tsquery stack too small");
                opstack[lenstack++] = oper;
            }
            break;
        case TokenType::Open:
            // The nested call reads up to the matching parenthesis and uses a stack of its own.
            // What it pushed then counts as one finished operand, so waiting AND and NOT operators
            // follow it.
            makepol(state, pushval, opaque);
            pop_and_not();
            break;
        case TokenType::Close:
            while (lenstack > 0) {
                lenstack--;
                pushOperator(state, opstack[lenstack]);
            }
            return;
        case TokenType::Err:
        default:
            query_syntax_error(state);
        }
    }
    while (lenstack > 0) {
        lenstack--;
        pushOperator(state, opstack[lenstack]);
    }
}

// Walks the subtree that starts at *pos and leaves *pos just behind it. Running past nnodes means
// an operator lacks an operand. The routine name is handed down so that the error names the first
// caller.
void findoprnd_recurse(QueryItem *ptr, uint32 *pos, int nnodes, const char *routine = __builtin_FUNCTION())
{
    check_stack_depth();
    if (*pos >= (uint32) nnodes)
        elog_as(routine, ERROR, "malformed tsquery: operand not found");
    if (ptr[*pos].type == ITEM_OPERAND || ptr[*pos].type == ITEM_STOPWORD) {
        (*pos)++;
    } else if (ptr[*pos].qoperator.oper == OPER_NOT) {
        // The single operand of a NOT always follows it directly.
        ptr[*pos].qoperator.left = 1;
        (*pos)++;
        findoprnd_recurse(ptr, pos, nnodes, routine);
    } else {
        uint32 tmp = *pos;
        (*pos)++;
        // The second operand comes first in the array, so the first operand's distance is known
        // only after walking it. "a & b" is stored as &, b, a, and the & gets left = 2.
        findoprnd_recurse(ptr, pos, nnodes, routine);
        ptr[tmp].qoperator.left = *pos - tmp;
        findoprnd_recurse(ptr, pos, nnodes, routine);
    }
}

/* Fills in the operator distances, checking that the items form one tree. */
void findoprnd(QueryItem *ptr, int size)
{
    // An empty item list would fail as malformed, so both callers deal with size 0 before they get
    // here.
    uint32 pos = 0;
    findoprnd_recurse(ptr, &pos, size);
    // Items left over belong to no operator, as with two operands and nothing joining them.
    if (pos != (uint32) size)
        elog(ERROR, "malformed tsquery: extra nodes");
}

/* The operands as typed: tsqueryin's push function. */
void pushval_asis(Datum, TSQueryParserState state, char *strval, int lenval, int16 weight, bool prefix)
{
    pushValue(state, strval, lenval, weight, prefix);
}

// curpol moves forward through the prefix items as they are printed, and cur stays on the
// terminating zero of the text in buf. op is the base that operand distances count from.
struct InfixState {
    QueryItem *curpol;
    char *buf;
    char *cur;
    char *op;
    int buflen;
    int eml;
};

// Makes room for addsize more bytes and a terminator. buflen must start above zero, or the
// doubling would never end. The block can move, so cur is set again from its offset.
void reserve(InfixState *in, int addsize)
{
    int used = (int) (in->cur - in->buf);
    if (used + addsize + 1 >= in->buflen) {
        while (used + addsize + 1 >= in->buflen)
            in->buflen *= 2;
        in->buf = (char *) repalloc(in->buf, (Size) in->buflen);
        in->cur = in->buf + used;
    }
}

void append(InfixState *in, const char *s)
{
    int n = (int) strlen(s);
    reserve(in, n);
    memcpy(in->cur, s, (size_t) n + 1);
    in->cur += n;
}

// Prints the subtree at curpol and moves curpol past it. first says that the caller needs no
// parentheses around an OR, either at the top level or because a NOT has already written them.
void infix(InfixState *in, bool first)
{
    check_stack_depth();
    if (in->curpol->type == ITEM_OPERAND) {
        QueryOperand *curpol = &in->curpol->qoperand;
        char *op = in->op + curpol->distance;
        // Covers the worst case once, so the writes below need no checks: every byte doubled, two
        // quotes, and six characters for ":*ABCD".
        reserve(in, (int) curpol->length * 2 + 2 + 6);
        *in->cur++ = '\'';
        char *p = op;
        while (p - op < (int) curpol->length && *p != '\0') {
            int clen = qx_mblen(p);
            // Quotes and backslashes are doubled, so it's prints as 'it''s'. Only single-byte
            // characters are tested, since a later byte of a multibyte character may have the same
            // value as a backslash in some encodings.
            if (clen == 1 && (*p == '\'' || *p == '\\'))
                *in->cur++ = *p;
            for (int k = 0; k < clen && p - op < (int) curpol->length; k++)
                *in->cur++ = *p++;
        }
        *in->cur++ = '\'';
        if (curpol->weight != 0 || curpol->prefix) {
            *in->cur++ = ':';
            if (curpol->prefix)
                *in->cur++ = '*';
            if (curpol->weight & (1 << 3))
                *in->cur++ = 'A';
            if (curpol->weight & (1 << 2))
                *in->cur++ = 'B';
            if (curpol->weight & (1 << 1))
                *in->cur++ = 'C';
            if (curpol->weight & 1)
                *in->cur++ = 'D';
        }
        *in->cur = '\0';
        in->curpol++;
    } else if (in->curpol->type == ITEM_OPERATOR && in->curpol->qoperator.oper == OPER_NOT) {
        append(in, "!");
        in->curpol++;
        // An operator under NOT needs parentheses, as NOT binds tightest: "!( 'a' & 'b' )".
        // Passing isopr as first keeps an OR from adding a second pair.
        bool isopr = in->curpol->type == ITEM_OPERATOR;
        if (isopr)
            append(in, "( ");
        infix(in, isopr);
        if (isopr)
            append(in, " )");
    } else if (in->curpol->type == ITEM_OPERATOR) {
        int8 op = in->curpol->qoperator.oper;
        if (op != OPER_AND && op != OPER_OR)
            elog(ERROR, "unrecognized operator type: %d", op);
        in->curpol++;
        // An OR below another operator is always put in parentheses, so "a | b | c" prints as "(
        // 'a' | 'b' ) | 'c'". AND needs none, because it binds tighter than OR and the NOT branch
        // writes its own.
        if (op == OPER_OR && !first)
            append(in, "( ");
        /* The right-hand operand (item + 1) goes to a buffer of its own. */
        InfixState nrm;
        nrm.curpol = in->curpol;
        nrm.op = in->op;
        nrm.eml = in->eml;
        nrm.buflen = 32;
        nrm.cur = nrm.buf = (char *) palloc((Size) nrm.buflen);
        *nrm.cur = '\0';
        infix(&nrm, false);
        // The right-hand operand comes first in the items but last in the text. With it printed
        // aside, curpol stands on the left-hand operand, which goes straight to the output.
        in->curpol = nrm.curpol;
        infix(in, false);
        append(in, op == OPER_AND ? " & " : " | ");
        append(in, nrm.buf);
        pfree(nrm.buf);
        if (op == OPER_OR && !first)
            append(in, " )");
    } else {
        elog(ERROR, "unrecognized QueryItem type: %d", in->curpol->type);
    }
}

/* Checks that n bytes remain in the message. */
void need_bytes(StringInfo buf, int n, const char *routine = __builtin_FUNCTION())
{
    if (buf->len - buf->cursor < n)
        elog_as(routine, ERROR, "invalid tsquery: message too short");
}

} // namespace

// Adds one operand item and copies its text, so strval need not outlive the call. Both limits are
// checked before anything is added.
void pushValue(TSQueryParserState state, char *strval, int lenval, int16 weight, bool prefix)
{
    if (lenval >= MAXSTRLEN)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("word is too long in tsquery: \"%s\"", state->buffer)));
    int32 valcrc = ts_operand_crc(strval, lenval);
    // Taken as an offset before the buffer can grow, so it remains right if repalloc moves the
    // text.
    int distance = (int) (state->curop - state->op);
    if (distance >= MAXSTRPOS)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("value is too big in tsquery: \"%s\"", state->buffer)));
    QueryOperand *operand = &new_item(state)->qoperand;
    operand->type = ITEM_OPERAND;
    operand->weight = (uint8) weight;
    operand->prefix = prefix;
    operand->valcrc = valcrc;
    operand->length = (uint32) lenval;
    operand->distance = (uint32) distance;

    // One long word may need several doublings: 200 bytes in an empty 64-byte buffer take it to
    // 128 and then to 256. The extra byte is for the terminator.
    while (state->curop - state->op + lenval + 1 >= state->lenop) {
        int used = (int) (state->curop - state->op);
        state->lenop *= 2;
        state->op = (char *) repalloc(state->op, (Size) state->lenop);
        state->curop = state->op + used;
    }
    memcpy(state->curop, strval, (size_t) lenval);
    state->curop += lenval;
    *state->curop++ = '\0';
    state->sumlen += lenval + 1;
}

// Takes an operand's place without text, so the operator above it still finds its operand in
// findoprnd. infix and tsquerysend raise an error on such an item, so it must be removed before a
// query is printed or sent.
void pushStop(TSQueryParserState state) { new_item(state)->type = ITEM_STOPWORD; }

// Items are in postfix order, so the operands must have been pushed already. left stays 0 until
// findoprnd runs on the reversed array.
void pushOperator(TSQueryParserState state, int8 oper)
{
    Assert(oper == OPER_NOT || oper == OPER_AND || oper == OPER_OR);
    OperatorItem *item = &new_item(state)->qoperator;
    item->type = ITEM_OPERATOR;
    item->oper = oper;
}

// pushval is called once for each operand and decides what to push. If it pushes several items it
// must join them with operators into one tree, and for a dropped word it should call pushStop, or
// findoprnd may reject the result.
TSQuery parse_tsquery(char *buf, PushValueCallback pushval, Datum opaque, bool isplain)
{
    QueryParseState state;
    state.buffer = buf;
    state.buf = buf;
    state.state = isplain ? ParseState::WaitSingleOperand : ParseState::WaitFirstOperand;
    state.count = 0;
    state.itemsalloc = 16;
    state.nitems = 0;
    state.items = (QueryItem *) palloc(sizeof(QueryItem) * (Size) state.itemsalloc);
    state.valstate = init_tsvector_parser(state.buffer, true, true);
    state.sumlen = 0;
    state.lenop = 64;
    state.curop = state.op = (char *) palloc((Size) state.lenop);
    *state.curop = '\0';

    makepol(&state, pushval, opaque);
    close_tsvector_parser(state.valstate);

    // Nothing was pushed, as for an empty or blank text. The result is a bare header with size 0,
    // which every reader must test for before looking at the first item.
    if (state.nitems == 0) {
        ereport(NOTICE, (errmsg("text-search query doesn't contain lexemes: \"%s\"", state.buffer)));
        auto query = (TSQuery) palloc(HDRSIZETQ);
        SET_VARSIZE(query, HDRSIZETQ);
        query->size = 0;
        return query;
    }

    Size commonlen = COMPUTESIZE(state.nitems, state.sumlen);
    auto query = (TSQuery) palloc0(commonlen);
    SET_VARSIZE(query, (uint32) commonlen);
    query->size = state.nitems;
    QueryItem *ptr = GETQUERY(query);
    /* Postfix reversed is prefix order with the second operand last. */
    for (int i = 0; i < state.nitems; i++) {
        // "a & b" was pushed as a, b, & and becomes &, b, a.
        const QueryItem &src = state.items[state.nitems - 1 - i];
        switch (src.type) {
        case ITEM_OPERAND:
            ptr[i] = src;
            break;
        case ITEM_STOPWORD:
            ptr[i].type = ITEM_STOPWORD;
            break;
        case ITEM_OPERATOR:
            // An operator fills only part of the item; the rest stays zero from palloc0.
            memcpy(&ptr[i], &src, sizeof(OperatorItem));
            break;
        default:
            elog(ERROR, "unrecognized QueryItem type: %d", src.type);
        }
    }
    // The texts keep the order in which they were pushed, so the operands' distances hold although
    // the items were reversed.
    memcpy(GETOPERAND(query), state.op, (size_t) state.sumlen);
    pfree(state.op);
    pfree(state.items);
    findoprnd(ptr, query->size);
    return query;
}

// Needs at least one item. Distances count from operand, so a reduced item list can be printed
// with the texts of the query it came from, as tsquerytree does. The result is allocated and is
// the caller's to free.
char *tsquery_to_text(QueryItem *curitem, char *operand)
{
    InfixState nrm;
    nrm.curpol = curitem;
    nrm.op = operand;
    nrm.eml = qx_database_encoding_max_length();
    nrm.buflen = 32;
    nrm.cur = nrm.buf = (char *) palloc((Size) nrm.buflen);
    *nrm.cur = '\0';
    infix(&nrm, true);
    return nrm.buf;
}

Datum tsqueryin(QX_FUNCTION_ARGS)
{
    char *in = QX_GETARG_CSTRING(0);
    QX_RETURN_POINTER(parse_tsquery(in, pushval_asis, (Datum) 0, false));
}

Datum tsqueryout(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY(0);
    // An empty query has no item for infix to read.
    if (query->size == 0)
        QX_RETURN_CSTRING(pstrdup(""));
    char *result = tsquery_to_text(GETQUERY(query), GETOPERAND(query));
    TS_FREE_IF_COPY(query, 0);
    QX_RETURN_CSTRING(result);
}

// Sends the item count, then for each item its type, followed by weight, prefix flag and
// zero-terminated text, or by the operator code. Checksums, text offsets and operator distances
// are left out, and tsqueryrecv works them out again.
Datum tsquerysend(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY(0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, query->size, sizeof(uint32));
    QueryItem *item = GETQUERY(query);
    for (int i = 0; i < query->size; i++, item++) {
        zq_sendint(&buf, item->type, sizeof(item->type));
        switch (item->type) {
        case ITEM_OPERAND:
            zq_sendint(&buf, item->qoperand.weight, sizeof(uint8));
            zq_sendint(&buf, item->qoperand.prefix ? 1 : 0, sizeof(uint8));
            zq_sendstring(&buf, GETOPERAND(query) + item->qoperand.distance);
            break;
        case ITEM_OPERATOR:
            zq_sendint(&buf, item->qoperator.oper, sizeof(item->qoperator.oper));
            break;
        default:
            elog(ERROR, "unrecognized tsquery node type: %d", item->type);
        }
    }
    TS_FREE_IF_COPY(query, 0);
    return PointerGetDatum(zq_endtypsend(&buf));
}

// Rebuilds a query in two passes, because the total text length is known only once all items are
// read: the first fills the items and keeps the strings aside, the second copies the strings
// behind the items.
Datum tsqueryrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    need_bytes(buf, 4);
    uint32 size = zq_getmsgint(buf, sizeof(uint32));
    if (size > (uint32) TSQUERY_TOO_BIG_ITEMS)
        elog(ERROR, "invalid size of tsquery");
    /* Every item takes at least two bytes of the message. */
    if ((int64) size * 2 > buf->len - buf->cursor)
        elog(ERROR, "invalid tsquery: message too short");

    auto query = (TSQuery) palloc0(COMPUTESIZE((int) size, 0));
    query->size = (int32) size;
    QueryItem *item = GETQUERY(query);
    // The extra element keeps the request above zero for an empty query. Entries of operators stay
    // unset, and the second pass skips them.
    const char **operands = (const char **) palloc(sizeof(char *) * ((Size) size + 1));
    int datalen = 0;
    for (uint32 i = 0; i < size; i++) {
        need_bytes(buf, 1);
        item->type = (uint8) zq_getmsgint(buf, sizeof(uint8));
        if (item->type == ITEM_OPERAND) {
            need_bytes(buf, 2);
            uint8 weight = (uint8) zq_getmsgint(buf, sizeof(uint8));
            uint8 prefix = (uint8) zq_getmsgint(buf, sizeof(uint8));
            // The terminator must lie inside the message before the string is read, or the read
            // would run past its end.
            if (buf->cursor >= buf->len ||
                memchr(buf->data + buf->cursor, '\0', (size_t) (buf->len - buf->cursor)) == nullptr)
                elog(ERROR, "invalid tsquery: message too short");
            const char *val = zq_getmsgstring(buf);
            size_t val_len = strlen(val);
            // Only the four bits for A to D may be set.
            if (weight > 0xF)
                elog(ERROR, "invalid tsquery: invalid weight bitmap");
            if (val_len > (size_t) MAXSTRLEN)
                elog(ERROR, "invalid tsquery: operand too long");
            if (datalen > MAXSTRPOS)
                elog(ERROR, "invalid tsquery: total operand length exceeded");
            item->qoperand.weight = weight;
            item->qoperand.prefix = prefix != 0;
            // The checksum is computed from the received text and not taken from the sender, so it
            // agrees with what pushValue would store.
            item->qoperand.valcrc = ts_operand_crc(val, (int) val_len);
            item->qoperand.length = (uint32) val_len;
            item->qoperand.distance = (uint32) datalen;
            /* The string may live in a conversion buffer or in the message; keep a copy. */
            operands[i] = pnstrdup(val, val_len);
            datalen += (int) val_len + 1;
        } else if (item->type == ITEM_OPERATOR) {
            need_bytes(buf, 1);
            int8 oper = (int8) zq_getmsgint(buf, sizeof(int8));
            if (oper != OPER_NOT && oper != OPER_OR && oper != OPER_AND)
                elog(ERROR, "invalid tsquery: unrecognized operator type %d", (int) oper);
            // Operands follow their operator, so the last item cannot be one.
            if (i == size - 1)
                elog(ERROR, "invalid pointer to right operand");
            item->qoperator.oper = oper;
        } else {
            elog(ERROR, "unrecognized tsquery node type: %d", item->type);
        }
        item++;
    }
    if (datalen > MAXSTRPOS)
        elog(ERROR, "invalid tsquery: total operand length exceeded");

    // The sender's item order is not relied on: this confirms that the items form one tree and
    // sets the distances.
    if (size > 0)
        findoprnd(GETQUERY(query), (int) size);

    Size len = COMPUTESIZE((int) size, datalen);
    query = (TSQuery) repalloc(query, len);
    // repalloc may have moved the query, so the item pointer has to be fetched again.
    item = GETQUERY(query);
    char *ptr = GETOPERAND(query);
    for (uint32 i = 0; i < size; i++) {
        if (item->type == ITEM_OPERAND) {
            // Strings are copied in the order in which their distances were given out, terminators
            // included, so each lands exactly at its distance.
            memcpy(ptr, operands[i], (size_t) item->qoperand.length + 1);
            ptr += item->qoperand.length + 1;
        }
        item++;
    }
    pfree(operands);
    Assert(ptr - GETOPERAND(query) == datalen);
    SET_VARSIZE(query, (uint32) len);
    QX_RETURN_POINTER(query);
}

Datum tsquerytree(QX_FUNCTION_ARGS)
{
    TSQuery query = QX_GETARG_TSQUERY(0);
    if (query->size == 0) {
        TS_FREE_IF_COPY(query, 0);
        QX_RETURN_POINTER(cstring_to_text(""));
    }
    int32 len;
    // The returned items are an allocation of their own, freed below, but their distances still
    // point into this query's texts. The query must therefore be kept until they have been
    // printed.
    QueryItem *q = clean_NOT(GETQUERY(query), &len);
    text *res;
    if (q == nullptr) {
        // With no items left after clean_NOT, the query has no part an index could search for, and
        // this is shown as "T".
        res = cstring_to_text("T");
    } else {
        char *s = tsquery_to_text(q, GETOPERAND(query));
        res = cstring_to_text(s);
        pfree(s);
        pfree(q);
    }
    TS_FREE_IF_COPY(query, 0);
    QX_RETURN_POINTER(res);
}
