/*
 * Query fingerprints: the analysed tree is walked in a fixed field order,
 * appending each field's raw bytes at a fixed width; constants contribute
 * only their type, so statements that differ in their literals share one
 * identifier. Constant locations are gathered on the way for the
 * normalised text.
 */
#include "corvex.h"

#include "qxss_fingerprint.h"

#include "access/hash.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "parser/gram.h"
#include "parser/keywords.h"
#include "parser/scanner.h"
#include "lib/stringinfo.h"
#include "port/qsort.h"
#include "utils/memutils.h"

#include <cctype>
#include <cstring>

namespace {

// The bytes go in as they lie in memory, so the machine's byte order is part of the fingerprint.
// The fixed width keeps neighbouring values apart: 1 followed by 23 cannot be mistaken for 12
// followed by 3.
void append_u32(FingerprintState *jstate, uint32 v) { AppendJumble(jstate, (const unsigned char *) &v, sizeof(v)); }
void append_u16(FingerprintState *jstate, uint16 v) { AppendJumble(jstate, (const unsigned char *) &v, sizeof(v)); }
// False writes a byte just as true does, so a flag takes the same room in the buffer whatever its
// value.
void append_u8(FingerprintState *jstate, bool v)
{
    unsigned char b = v ? 1 : 0;
    AppendJumble(jstate, &b, 1);
}
// The terminating zero is appended too, which marks where the name ends: "ab" then "c" gives other
// bytes than "a" then "bc". The string must not be null, so callers with an optional name test it
// first.
void append_string(FingerprintState *jstate, const char *s)
{
    AppendJumble(jstate, (const unsigned char *) s, strlen(s) + 1);
}

// Equal locations compare as 0 and so end up side by side after sorting, which lets
// fill_in_constant_lengths skip repeats by looking only at the last location it measured.
int comp_location(const void *a, const void *b)
{
    int l = ((const ConstantLocation *) a)->location;
    int r = ((const ConstantLocation *) b)->location;
    return l < r ? -1 : (l > r ? 1 : 0);
}

} // namespace

// Must run before any append or record call on the state. Both arrays come from the memory context
// current at this moment and nothing in the state frees them, so the state is usable only as long
// as that context lives.
void InitFingerprintState(FingerprintState *jstate)
{
    jstate->jumble = (unsigned char *) palloc(JUMBLE_SIZE);
    jstate->jumble_len = 0;
    jstate->clocations_buf_size = 32;
    jstate->clocations = (ConstantLocation *) palloc(jstate->clocations_buf_size * sizeof(ConstantLocation));
    jstate->clocations_count = 0;
}

// The item may be of any size, since it is copied in pieces as room allows. With 2 bytes of room
// left, a 4-byte item puts 2 bytes in, the full buffer shrinks to its 4-byte hash, and the other 2
// bytes follow, leaving jumble_len at 6. Earlier content thus still influences the final hash.
void AppendJumble(FingerprintState *jstate, const unsigned char *item, Size size)
{
    unsigned char *jumble = jstate->jumble;
    Size jumble_len = jstate->jumble_len;
    while (size > 0) {
        /* A full buffer is folded into its hash so that appending can go on. */
        if (jumble_len >= JUMBLE_SIZE) {
            // Folding waits until more bytes actually arrive, so a buffer that is exactly full at
            // the end is hashed as it is. JUMBLE_SIZE has to be larger than the 4 bytes of the
            // hash, or no room would be gained and the loop would not advance.
            uint32 folded = hash_any(jumble, (int) JUMBLE_SIZE);
            memcpy(jumble, &folded, sizeof(folded));
            jumble_len = sizeof(folded);
        }
        Size part = Min(size, JUMBLE_SIZE - jumble_len);
        memcpy(jumble + jumble_len, item, part);
        jumble_len += part;
        item += part;
        size -= part;
    }
    jstate->jumble_len = jumble_len;
}

// Entries are stored in the order the caller finds them, repeats included. Nothing is added for a
// negative location, so a caller that goes on to use the last entry must know its location was not
// negative.
void RecordConstLocation(FingerprintState *jstate, int location)
{
    if (location < 0)
        return;
    if (jstate->clocations_count >= jstate->clocations_buf_size) {
        // Doubling (32, 64, 128 and so on) keeps the number of reallocations small. The array may
        // move here, so a pointer into clocations must not be held across a call.
        jstate->clocations_buf_size *= 2;
        jstate->clocations = (ConstantLocation *) repalloc(jstate->clocations,
                                                           jstate->clocations_buf_size * sizeof(ConstantLocation));
    }
    jstate->clocations[jstate->clocations_count].location = location;
    // A length of -1 means not measured. generate_normalized_query leaves entries that still carry
    // it as they were written.
    jstate->clocations[jstate->clocations_count].length = -1;
    jstate->clocations_count++;
}

// Only reads the state, and belongs after the whole tree has been walked. Zero is never returned:
// a hash of 0 becomes 1, so a caller can tell an identifier from a zeroed field.
uint32 FingerprintQueryId(const FingerprintState *jstate)
{
    uint32 id = hash_any(jstate->jumble, (int) jstate->jumble_len);
    return id == 0 ? 1 : id;
}

// Recursive through JumbleExpr and JumbleRangeTable, which come back here for subqueries, so
// nested queries feed the same buffer and the same constant list. The order of the calls is part
// of the fingerprint: moving, adding or dropping one changes the identifiers of existing
// statements.
void JumbleQuery(FingerprintState *jstate, Query *query)
{
    append_u32(jstate, (uint32) query->commandType);
    JumbleExpr(jstate, (Node *) query->cteList);
    JumbleRangeTable(jstate, query->rtable);
    // The join tree, with its WHERE condition, is walked before the target list, so constants are
    // not recorded in text order. In "SELECT 1 FROM t WHERE a = 5" the 5 at offset 26 is recorded
    // before the 1 at offset 7; fill_in_constant_lengths sorts them later.
    JumbleExpr(jstate, (Node *) query->jointree);
    JumbleExpr(jstate, (Node *) query->targetList);
    JumbleExpr(jstate, (Node *) query->returningList);
    JumbleExpr(jstate, (Node *) query->groupClause);
    JumbleExpr(jstate, query->havingQual);
    JumbleExpr(jstate, (Node *) query->windowClause);
    JumbleExpr(jstate, (Node *) query->distinctClause);
    JumbleExpr(jstate, (Node *) query->sortClause);
    JumbleExpr(jstate, query->limitOffset);
    JumbleExpr(jstate, query->limitCount);
    JumbleExpr(jstate, query->setOperations);
}

// Range table entries are written in list order because RangeTblRef and JoinExpr nodes contribute
// only an index into this list. The kind goes first, so that different kinds with equal numbers
// behind them stay distinct.
void JumbleRangeTable(FingerprintState *jstate, List *rtable)
{
    ListItem *lc;
    foreach (lc, rtable) {
        auto *rte = (RangeTblEntry *) lfirst(lc);
        append_u32(jstate, (uint32) rte->rtekind);
        switch (rte->rtekind) {
        case RE_RELATION:
            // The relation counts by its OID, not by the name in the text, so one name resolving
            // to two different tables gives two identifiers.
            append_u32(jstate, rte->relid);
            break;
        case RE_SUBQUERY:
            JumbleQuery(jstate, rte->subquery);
            break;
        case RE_JOIN:
            // Only the join type is taken here; the two sides and the condition are reached
            // through the JoinExpr in the join tree.
            append_u32(jstate, (uint32) rte->jointype);
            break;
        case RE_FUNCTION:
            JumbleExpr(jstate, rte->funcexpr);
            break;
        case RE_VALUES:
            JumbleExpr(jstate, (Node *) rte->values_lists);
            break;
        case RE_CTE:
            // A reference to a common table expression contributes its name and nesting level
            // only. The query behind it is walked once, from the cteList of the query that defines
            // it.
            append_string(jstate, rte->ctename);
            append_u32(jstate, rte->ctelevelsup);
            break;
        default:
            // Raises an error and so abandons the walk, unlike the unknown node case in
            // JumbleExpr, which only warns. A new entry kind therefore needs a case here before it
            // can reach this function.
            elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
        }
    }
}

// Writes the node tag, then the node's own scalar fields, then recurses into its children. A null
// node adds no bytes, so callers can pass optional children without a test. Fields that are not
// appended do not distinguish statements.
void JumbleExpr(FingerprintState *jstate, Node *node)
{
    if (node == nullptr)
        return;
    // Recursion is as deep as the expression is nested, so a very deep tree has to end in an
    // ordinary error here rather than in a stack overflow.
    check_stack_depth();
    append_u32(jstate, (uint32) nodeTag(node));

    switch (nodeTag(node)) {
    case T_Var: {
        auto *var = (Var *) node;
        append_u32(jstate, var->varno);
        // The cast keeps the bit pattern of a negative attribute number: -1 is written as 65535.
        append_u16(jstate, (uint16) var->varattno);
        append_u32(jstate, var->varlevelsup);
        break;
    }
    case T_Const: {
        auto *c = (Const *) node;
        append_u32(jstate, c->consttype);
        // The value itself is left out; its place in the text is kept so that it can later be
        // replaced with a question mark.
        RecordConstLocation(jstate, c->location);
        break;
    }
    case T_Param: {
        auto *p = (Param *) node;
        append_u32(jstate, (uint32) p->paramkind);
        append_u32(jstate, (uint32) p->paramid);
        append_u32(jstate, p->paramtype);
        break;
    }
    case T_Aggref: {
        auto *agg = (Aggref *) node;
        append_u32(jstate, agg->aggfnoid);
        JumbleExpr(jstate, (Node *) agg->args);
        JumbleExpr(jstate, (Node *) agg->aggorder);
        JumbleExpr(jstate, (Node *) agg->aggdistinct);
        break;
    }
    case T_WindowFunc: {
        auto *wf = (WindowFunc *) node;
        append_u32(jstate, wf->winfnoid);
        append_u32(jstate, wf->winref);
        JumbleExpr(jstate, (Node *) wf->args);
        break;
    }
    case T_ArrayRef: {
        auto *aref = (ArrayRef *) node;
        JumbleExpr(jstate, (Node *) aref->refupperindexpr);
        JumbleExpr(jstate, (Node *) aref->reflowerindexpr);
        JumbleExpr(jstate, (Node *) aref->refexpr);
        JumbleExpr(jstate, (Node *) aref->refassgnexpr);
        break;
    }
    case T_FuncExpr: {
        auto *expr = (FuncExpr *) node;
        append_u32(jstate, expr->funcid);
        JumbleExpr(jstate, (Node *) expr->args);
        break;
    }
    case T_NamedArgExpr: {
        auto *nae = (NamedArgExpr *) node;
        append_u32(jstate, (uint32) nae->argnumber);
        JumbleExpr(jstate, (Node *) nae->arg);
        break;
    }
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr: {
        /* The three share their layout up to the arguments. */
        static_assert(offsetof(OpExpr, opno) == offsetof(DistinctExpr, opno) &&
                      offsetof(OpExpr, opno) == offsetof(NullIfExpr, opno) &&
                      offsetof(OpExpr, args) == offsetof(DistinctExpr, args) &&
                      offsetof(OpExpr, args) == offsetof(NullIfExpr, args));
        // Reading all three through OpExpr is possible only because of the layout checked above.
        // They still give different fingerprints, as the tag was appended before the switch.
        auto *expr = (OpExpr *) node;
        append_u32(jstate, expr->opno);
        JumbleExpr(jstate, (Node *) expr->args);
        break;
    }
    case T_ScalarArrayOpExpr: {
        auto *expr = (ScalarArrayOpExpr *) node;
        append_u32(jstate, expr->opno);
        // Tells the ANY form from the ALL form, which may otherwise have the same operator and
        // arguments.
        append_u8(jstate, expr->useOr);
        JumbleExpr(jstate, (Node *) expr->args);
        break;
    }
    case T_BoolExpr: {
        auto *expr = (BoolExpr *) node;
        append_u32(jstate, (uint32) expr->boolop);
        JumbleExpr(jstate, (Node *) expr->args);
        break;
    }
    case T_SubLink: {
        auto *sublink = (SubLink *) node;
        append_u32(jstate, (uint32) sublink->subLinkType);
        JumbleExpr(jstate, sublink->testexpr);
        // Goes straight to JumbleQuery, because JumbleExpr has no case for a Query node. The
        // subselect must already be an analysed Query, not a raw parse tree.
        JumbleQuery(jstate, (Query *) sublink->subselect);
        break;
    }
    case T_FieldSelect: {
        auto *fs = (FieldSelect *) node;
        append_u16(jstate, (uint16) fs->fieldnum);
        JumbleExpr(jstate, (Node *) fs->arg);
        break;
    }
    case T_FieldStore: {
        auto *fstore = (FieldStore *) node;
        JumbleExpr(jstate, (Node *) fstore->arg);
        JumbleExpr(jstate, (Node *) fstore->newvals);
        break;
    }
    case T_RelabelType: {
        auto *rt = (RelabelType *) node;
        // The target type is written here and in the coercion cases below, so casting one argument
        // to two different types gives two fingerprints.
        append_u32(jstate, rt->resulttype);
        JumbleExpr(jstate, (Node *) rt->arg);
        break;
    }
    case T_CoerceViaIO: {
        auto *cio = (CoerceViaIO *) node;
        append_u32(jstate, cio->resulttype);
        JumbleExpr(jstate, (Node *) cio->arg);
        break;
    }
    case T_ArrayCoerceExpr: {
        auto *acexpr = (ArrayCoerceExpr *) node;
        append_u32(jstate, acexpr->resulttype);
        JumbleExpr(jstate, (Node *) acexpr->arg);
        break;
    }
    case T_ConvertRowtypeExpr: {
        auto *crexpr = (ConvertRowtypeExpr *) node;
        append_u32(jstate, crexpr->resulttype);
        JumbleExpr(jstate, (Node *) crexpr->arg);
        break;
    }
    case T_CoerceToDomain: {
        auto *cd = (CoerceToDomain *) node;
        append_u32(jstate, cd->resulttype);
        JumbleExpr(jstate, (Node *) cd->arg);
        break;
    }
    case T_CollateExpr: {
        auto *ce = (CollateExpr *) node;
        append_u32(jstate, ce->collOid);
        JumbleExpr(jstate, (Node *) ce->arg);
        break;
    }
    case T_CaseExpr: {
        auto *caseexpr = (CaseExpr *) node;
        JumbleExpr(jstate, (Node *) caseexpr->arg);
        ListItem *lc;
        // The branches are unpacked by hand since JumbleExpr has no case for CaseWhen; handing it
        // the list as a whole would only produce warnings and lose the conditions and results.
        foreach (lc, caseexpr->args) {
            auto *when = (CaseWhen *) lfirst(lc);
            JumbleExpr(jstate, (Node *) when->expr);
            JumbleExpr(jstate, (Node *) when->result);
        }
        JumbleExpr(jstate, (Node *) caseexpr->defresult);
        break;
    }
    case T_CaseTestExpr:
        append_u32(jstate, ((CaseTestExpr *) node)->typeId);
        break;
    case T_CoerceToDomainValue:
        append_u32(jstate, ((CoerceToDomainValue *) node)->typeId);
        break;
    case T_SetToDefault:
        append_u32(jstate, ((SetToDefault *) node)->typeId);
        break;
    case T_ArrayExpr:
        JumbleExpr(jstate, (Node *) ((ArrayExpr *) node)->elements);
        break;
    case T_RowExpr:
        JumbleExpr(jstate, (Node *) ((RowExpr *) node)->args);
        break;
    case T_RowCompareExpr: {
        auto *rcexpr = (RowCompareExpr *) node;
        append_u32(jstate, (uint32) rcexpr->rctype);
        JumbleExpr(jstate, (Node *) rcexpr->largs);
        JumbleExpr(jstate, (Node *) rcexpr->rargs);
        break;
    }
    case T_CoalesceExpr:
        JumbleExpr(jstate, (Node *) ((CoalesceExpr *) node)->args);
        break;
    case T_MinMaxExpr: {
        auto *mmexpr = (MinMaxExpr *) node;
        append_u32(jstate, (uint32) mmexpr->op);
        JumbleExpr(jstate, (Node *) mmexpr->args);
        break;
    }
    case T_XmlExpr: {
        auto *xexpr = (XmlExpr *) node;
        append_u32(jstate, (uint32) xexpr->op);
        JumbleExpr(jstate, (Node *) xexpr->named_args);
        JumbleExpr(jstate, (Node *) xexpr->args);
        break;
    }
    case T_NullTest: {
        auto *nt = (NullTest *) node;
        append_u32(jstate, (uint32) nt->nulltesttype);
        JumbleExpr(jstate, (Node *) nt->arg);
        break;
    }
    case T_BooleanTest: {
        auto *bt = (BooleanTest *) node;
        append_u32(jstate, (uint32) bt->booltesttype);
        JumbleExpr(jstate, (Node *) bt->arg);
        break;
    }
    case T_CurrentOfExpr: {
        auto *ce = (CurrentOfExpr *) node;
        append_u32(jstate, ce->cvarno);
        // The cursor may be given by name or by parameter. The name is appended only if present,
        // as append_string cannot take null; the parameter number is written either way.
        if (ce->cursor_name != nullptr)
            append_string(jstate, ce->cursor_name);
        append_u32(jstate, (uint32) ce->cursor_param);
        break;
    }
    case T_TargetEntry: {
        auto *tle = (TargetEntry *) node;
        append_u16(jstate, (uint16) tle->resno);
        // The same number appears as tleSortGroupRef in sort and group clauses, which is how those
        // clauses are tied to a target column in the fingerprint.
        append_u32(jstate, tle->ressortgroupref);
        JumbleExpr(jstate, (Node *) tle->expr);
        break;
    }
    case T_RangeTblRef:
        append_u32(jstate, (uint32) ((RangeTblRef *) node)->rtindex);
        break;
    case T_JoinExpr: {
        auto *join = (JoinExpr *) node;
        append_u32(jstate, (uint32) join->jointype);
        append_u8(jstate, join->isNatural);
        append_u32(jstate, (uint32) join->rtindex);
        JumbleExpr(jstate, join->larg);
        JumbleExpr(jstate, join->rarg);
        JumbleExpr(jstate, join->quals);
        break;
    }
    case T_FromExpr: {
        auto *from = (FromExpr *) node;
        JumbleExpr(jstate, (Node *) from->fromlist);
        JumbleExpr(jstate, from->quals);
        break;
    }
    case T_List: {
        ListItem *lc;
        // Order counts, so the same items listed in another order give another fingerprint.
        foreach (lc, (List *) node)
            JumbleExpr(jstate, (Node *) lfirst(lc));
        break;
    }
    case T_SetOperationStmt: {
        auto *setop = (SetOperationStmt *) node;
        append_u32(jstate, (uint32) setop->op);
        append_u8(jstate, setop->all);
        JumbleExpr(jstate, setop->larg);
        JumbleExpr(jstate, setop->rarg);
        break;
    }
    case T_SortGroupClause: {
        auto *sgc = (SortGroupClause *) node;
        append_u32(jstate, sgc->tleSortGroupRef);
        // The operators and the nulls flag make ascending and descending sorts of the same column
        // differ.
        append_u32(jstate, sgc->eqop);
        append_u32(jstate, sgc->sortop);
        append_u8(jstate, sgc->nulls_first);
        break;
    }
    case T_WindowClause: {
        auto *wc = (WindowClause *) node;
        append_u32(jstate, wc->winref);
        append_u32(jstate, (uint32) wc->frameOptions);
        JumbleExpr(jstate, (Node *) wc->partitionClause);
        JumbleExpr(jstate, (Node *) wc->orderClause);
        JumbleExpr(jstate, wc->startOffset);
        JumbleExpr(jstate, wc->endOffset);
        break;
    }
    case T_CommonTableExpr: {
        auto *cte = (CommonTableExpr *) node;
        append_string(jstate, cte->ctename);
        // As with sublinks, the inner query is an analysed Query and is walked by JumbleQuery
        // directly.
        JumbleQuery(jstate, (Query *) cte->ctequery);
        break;
    }
    default:
        // The tag is already in the buffer, so the node type still counts, but nothing below the
        // node does: its fields are ignored and constants inside it are not recorded.
        elog(WARNING, "unrecognized node type: %d", (int) nodeTag(node));
        break;
    }
}

// Measures each recorded constant by scanning the text again, since the tree holds only start
// offsets. The query must be the zero-terminated text the locations refer to. Entries are sorted
// in place, and generate_normalized_query depends on that order.
void fill_in_constant_lengths(FingerprintState *jstate, const char *query)
{
    ConstantLocation *locs = jstate->clocations;
    // The scanner moves forward only, so the locations must be ascending to be met in a single
    // pass.
    if (jstate->clocations_count > 1)
        qx_qsort(locs, (size_t) jstate->clocations_count, sizeof(ConstantLocation), comp_location);

    ScannerWorkspace workspace;
    core_yyscan_t yyscanner = scanner_init(query, &workspace, ScanKeywords, NumScanKeywords);
    core_YYSTYPE yylval;
    int yylloc = 0;
    int last_loc = -1;

    for (int i = 0; i < jstate->clocations_count; i++) {
        int loc = locs[i].location;
        if (loc <= last_loc)
            continue; /* the same literal reached twice in the tree */
        bool at_end = false;
        for (;;) {
            // Tokens before the wanted location are read and dropped. Reaching the end of the text
            // first leaves this constant and the later ones at -1.
            int tok = core_yylex(&yylval, &yylloc, yyscanner);
            if (tok == 0) {
                at_end = true;
                break;
            }
            if (yylloc >= loc) {
                /* A negative number is a minus sign token followed by the number. */
                if (query[loc] == '-') {
                    // The location points at the sign, so one more token is read to bring the end
                    // of the measured text behind the digits. For "-5" the length becomes 2 and
                    // the sign disappears into the question mark.
                    tok = core_yylex(&yylval, &yylloc, yyscanner);
                    if (tok == 0)
                        at_end = true;
                }
                break;
            }
        }
        if (at_end)
            break;
        // Counts on the scanner leaving a zero byte right after the current token, so it must be
        // done before the next token is read. Counting starts at loc rather than yylloc, to
        // include a leading minus sign.
        locs[i].length = (int32) strlen(workspace.scan_buffer + loc);
        last_loc = loc;
    }
    scanner_finish(yyscanner);
}

// Copies the text between constants and writes a question mark for each constant. For "a = 10 AND
// b = 20" it copies 4 bytes, skips 2, copies 9 and skips 2, giving "a = ? AND b = ?" and a length
// of 15. The result is allocated in the current memory context and has no terminating zero, so the
// caller must use the length returned through query_len_p.
char *generate_normalized_query(FingerprintState *jstate, const char *query, int *query_len_p,
                                EncodingId encoding, int text_size)
{
    int query_len = *query_len_p;
    fill_in_constant_lengths(jstate, query);

    // A question mark takes no more room than the constant it replaces, so the input length is
    // also a bound for the output.
    int max_output_len = Min(query_len, text_size - 1);
    char *norm_query = (char *) palloc(Max(max_output_len, 1));
    int quer_loc = 0, n_quer_loc = 0, last_off = 0, last_tok_len = 0;

    for (int i = 0; i < jstate->clocations_count; i++) {
        int off = jstate->clocations[i].location;
        int tok_len = jstate->clocations[i].length;
        if (tok_len < 0)
            continue; /* not found by the scanner: stays as written */
        // The gap runs from the end of the previous constant to the start of this one. In the
        // example above the second gap is 15 - 4 - 2 = 9 bytes.
        int len_to_wrt = off - last_off - last_tok_len;
        len_to_wrt = Min(len_to_wrt, max_output_len - n_quer_loc);
        if (len_to_wrt > 0) {
            memcpy(norm_query + n_quer_loc, query + quer_loc, len_to_wrt);
            n_quer_loc += len_to_wrt;
        }
        quer_loc = off + tok_len;
        if (n_quer_loc >= max_output_len)
            break;
        norm_query[n_quer_loc++] = '?';
        if (n_quer_loc >= max_output_len)
            break;
        last_off = off;
        last_tok_len = tok_len;
    }

    int rest = Min(query_len - quer_loc, max_output_len - n_quer_loc);
    if (rest > 0) {
        memcpy(norm_query + n_quer_loc, query + quer_loc, rest);
        n_quer_loc += rest;
    }
    // Output that filled its limit may stop in the middle of a multibyte character, so the length
    // is taken back to a character boundary.
    if (n_quer_loc >= max_output_len)
        n_quer_loc = qx_encoding_mbcliplen(encoding, norm_query, n_quer_loc, text_size - 1);
    *query_len_p = n_quer_loc;
    return norm_query;
}

// Works from the text alone, for use without an analysed tree: literals are recognised by token
// type. The state serves only as a growable list of locations, and its fingerprint buffer stays
// empty. The result is zero-terminated and allocated in the current memory context.
char *mask_literals(const char *query, EncodingId encoding, int text_size)
{
    FingerprintState jstate;
    InitFingerprintState(&jstate);

    ScannerWorkspace workspace;
    core_yyscan_t yyscanner = scanner_init(query, &workspace, ScanKeywords, NumScanKeywords);
    core_YYSTYPE yylval;
    int yylloc = 0;
    int tok;
    /* Whatever the scanner cannot read (an unterminated quote) is masked to the end. */
    int scanned_to = 0;
    int unread_from = -1;
    MemoryContext scan_context = CurrentMemoryContext;
    QX_TRY();
    {
        while ((tok = core_yylex(&yylval, &yylloc, yyscanner)) != 0) {
            scanned_to = yylloc + (int) strlen(workspace.scan_buffer + yylloc);
            if (tok == TK_STRING_LITERAL || tok == TK_INTEGER_LITERAL || tok == TK_FLOAT_LITERAL ||
                tok == TK_BIT_LITERAL || tok == TK_HEX_LITERAL) {
                // Tokens arrive in text order, so no sorting is needed. A sign is a token of its
                // own and is kept: "-5" becomes "-?", while generate_normalized_query can take the
                // sign along.
                RecordConstLocation(&jstate, yylloc);
                jstate.clocations[jstate.clocations_count - 1].length =
                    (int32) strlen(workspace.scan_buffer + yylloc);
            }
        }
    }
    QX_CATCH();
    {
        // The error may have left another memory context current, and the result buffer below has
        // to come from the one that was current on entry.
        MemoryContextSwitchTo(scan_context);
        FlushErrorState();
        unread_from = scanned_to;
    }
    QX_END_TRY();
    scanner_finish(yyscanner);

    int len = (int) strlen(query);
    if (unread_from >= 0) {
        /* Keep the blanks before the unreadable rest, for a readable text. */
        while (unread_from < len && isspace((unsigned char) query[unread_from]))
            unread_from++;
        len = unread_from;
    }
    StringInfoData buf;
    initStringInfo(&buf);
    int pos = 0;
    for (int i = 0; i < jstate.clocations_count; i++) {
        const ConstantLocation &c = jstate.clocations[i];
        // Each accepted constant starts at or after pos and ends at or before len. Thus pos never
        // moves back or passes len, and the lengths of the copies here and after the loop cannot
        // be negative.
        if (c.location < pos || c.location + c.length > len)
            continue;
        appendBinaryStringInfo(&buf, query + pos, c.location - pos);
        appendStringInfoChar(&buf, '?');
        pos = c.location + c.length;
    }
    appendBinaryStringInfo(&buf, query + pos, len - pos);
    if (unread_from >= 0)
        appendStringInfoChar(&buf, '?');
    // The cut comes after masking, so it cannot split a literal before the scanner has seen it
    // whole. It respects character boundaries and needs a new terminating zero.
    if (buf.len > text_size - 1) {
        buf.len = qx_encoding_mbcliplen(encoding, buf.data, buf.len, text_size - 1);
        buf.data[buf.len] = '\0';
    }
    return buf.data;
}

// Looks for the word, in any letter case, inside identifiers and keywords only. "ALTER ROLE r
// PASSWORD 'x'" and a column named password_hash both count, while "SELECT 'password'" does not,
// since there the word is just the content of a literal.
bool mentions_password(const char *query)
{
    /* Cheap refusal first: nearly every text lacks the word altogether. */
    if (strcasestr(query, "password") == nullptr)
        return false;
    ScannerWorkspace workspace;
    core_yyscan_t yyscanner = scanner_init(query, &workspace, ScanKeywords, NumScanKeywords);
    core_YYSTYPE yylval;
    int yylloc = 0;
    bool found = false;
    MemoryContext scan_context = CurrentMemoryContext;
    QX_TRY();
    {
        int tok;
        while (!found && (tok = core_yylex(&yylval, &yylloc, yyscanner)) != 0) {
            /* Identifiers and keywords (every token code from TK_ABORT on), as written. */
            if (tok == TK_IDENTIFIER || tok >= TK_ABORT)
                found = strcasestr(workspace.scan_buffer + yylloc, "password") != nullptr;
        }
    }
    QX_CATCH();
    {
        MemoryContextSwitchTo(scan_context);
        FlushErrorState();
        // The text is known to contain the word somewhere, and a text that cannot be scanned to
        // its end gives no proof that it is harmless, so the answer is yes.
        found = true;
    }
    QX_END_TRY();
    scanner_finish(yyscanner);
    return found;
}
