/*
 * Debug printing of node trees.
 */
#include "corvex.h"

#include "executor/tuptable.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "nodes/print.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "parser/parsetree.h"
#include "tcop/printtup.h"
#include "utils/lsyscache.h"

namespace {

constexpr int LINELEN = 78;
constexpr int INDENTSTOP = 3;
constexpr int MAXINDENT = 60;

/* Collects finished lines, each ending with a newline. */
struct LineBuilder {
    StringInfoData out;
    char line[LINELEN + 1];
    int len = 0;

    LineBuilder() { initStringInfo(&out); }
    void emit()
    {
        line[len] = '\0';
        appendStringInfo(&out, "%s\n", line);
    }
    void begin(int indent)
    {
        for (len = 0; len < indent; len++)
            line[len] = ' ';
    }
};

} // namespace

char *format_node_dump(const char *dump)
{
    LineBuilder b;
    int i = 0;

    for (;;) {
        for (b.len = 0; b.len < LINELEN && dump[i] != '\0'; i++, b.len++)
            b.line[b.len] = dump[i];
        if (dump[i] == '\0')
            break;
        if (dump[i] == ' ') {
            /* The line ends at a blank: drop it. */
            i++;
        } else {
            /* Break at the last blank of the line, if it has one past its first character. */
            int k;
            for (k = b.len - 1; k > 0; k--) {
                if (b.line[k] == ' ')
                    break;
            }
            if (k > 0) {
                i -= b.len - k - 1;
                b.len = k;
            }
        }
        b.emit();
    }
    if (b.len > 0)
        b.emit();
    return b.out.data;
}

char *pretty_format_node_dump(const char *dump)
{
    LineBuilder b;
    int level = 0;
    int width = 0;

    b.begin(width);
    for (int i = 0; dump[i] != '\0'; i++) {
        char c = dump[i];
        switch (c) {
            case '{':
                /* Every node starts on a line of its own, one level deeper. */
                if (b.len > width)
                    b.emit();
                level++;
                width = Min(level * INDENTSTOP, MAXINDENT);
                b.begin(width);
                b.line[b.len++] = c;
                break;
            case '}':
                if (b.len > width)
                    b.emit();
                b.begin(width);
                b.line[b.len++] = c;
                b.emit();
                if (level > 0)
                    level--;
                width = Min(level * INDENTSTOP, MAXINDENT);
                while (dump[i + 1] == ' ')
                    i++;
                b.begin(width);
                break;
            case ':':
                /* Every field entry stands on a line of its own. */
                if (b.len > width)
                    b.emit();
                b.begin(width);
                b.line[b.len++] = c;
                break;
            case ')':
                b.line[b.len++] = c;
                if (dump[i + 1] != ')') {
                    b.emit();
                    while (dump[i + 1] == ' ')
                        i++;
                    b.begin(width);
                }
                break;
            default:
                b.line[b.len++] = c;
                break;
        }
        if (b.len >= LINELEN) {
            b.emit();
            b.begin(width);
        }
    }
    if (b.len > 0)
        b.emit();
    return b.out.data;
}

void print(const void *obj)
{
    char *s = nodeToString(obj);
    char *f = format_node_dump(s);
    pfree(s);
    printf("%s\n", f);
    pfree(f);
    fflush(stdout);
}

void pprint(const void *obj)
{
    char *s = nodeToString(obj);
    char *f = pretty_format_node_dump(s);
    pfree(s);
    printf("%s\n", f);
    pfree(f);
    fflush(stdout);
}

void elog_node_display(int elevel, const char *title, const void *obj, bool pretty)
{
    char *s = nodeToString(obj);
    char *f = pretty ? pretty_format_node_dump(s) : format_node_dump(s);
    pfree(s);
    ereport(elevel, (errmsg_internal("%s:", title), errdetail_internal("%s", f)));
    pfree(f);
}

void print_rt(const List *rtable)
{
    int i = 1;

    printf("resno\trefname  \trelid\tinFromCl\n");
    printf("-----\t---------\t-----\t--------\n");
    for (ListItem *l = list_head(rtable); l != nullptr; l = lnext(l)) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        const char *refname = rte->eref != nullptr ? rte->eref->aliasname : "";
        switch (rte->rtekind) {
            case RE_RELATION:
                printf("%d\t%s\t%u\t%c", i, refname, rte->relid, rte->relkind);
                break;
            case RE_SUBQUERY:
                printf("%d\t%s\t[subquery]", i, refname);
                break;
            case RE_JOIN:
                printf("%d\t%s\t[join]", i, refname);
                break;
            case RE_FUNCTION:
                printf("%d\t%s\t[rangefunction]", i, refname);
                break;
            case RE_VALUES:
                printf("%d\t%s\t[values list]", i, refname);
                break;
            case RE_CTE:
                printf("%d\t%s\t[cte]", i, refname);
                break;
            default:
                printf("%d\t%s\t[unknown rtekind]", i, refname);
                break;
        }
        printf("\t%s\t%s\n", rte->inh ? "inh" : "", rte->inFromCl ? "inFromCl" : "");
        i++;
    }
}

void print_expr(const Node *expr, const List *rtable)
{
    if (expr == nullptr) {
        printf("<>");
        return;
    }

    if (IsA(expr, Var)) {
        const Var *var = (const Var *) expr;
        const char *relname;
        const char *attname;
        switch (var->varno) {
            case INNER_VAR:
                relname = "INNER";
                attname = "?";
                break;
            case OUTER_VAR:
                relname = "OUTER";
                attname = "?";
                break;
            case INDEX_VAR:
                relname = "INDEX";
                attname = "?";
                break;
            default: {
                Assert(var->varno > 0 && (int) var->varno <= list_length(rtable));
                RangeTblEntry *rte = rt_fetch((int) var->varno, rtable);
                relname = rte->eref->aliasname;
                attname = get_rte_attribute_name(rte, var->varattno);
                break;
            }
        }
        printf("%s.%s", relname, attname);
    } else if (IsA(expr, Const)) {
        const Const *c = (const Const *) expr;
        if (c->constisnull) {
            printf("NULL");
            return;
        }
        Oid typoutput;
        bool typIsVarlena;
        getTypeOutputInfo(c->consttype, &typoutput, &typIsVarlena);
        char *outputstr = OidOutputFunctionCall(typoutput, c->constvalue);
        printf("%s", outputstr);
        pfree(outputstr);
    } else if (IsA(expr, OpExpr)) {
        const OpExpr *e = (const OpExpr *) expr;
        char *opname = get_opname(e->opno);
        const char *shown = opname != nullptr ? opname : "(invalid operator)";
        if (list_length(e->args) > 1) {
            print_expr(get_leftop((const Expr *) e), rtable);
            printf(" %s ", shown);
            print_expr(get_rightop((const Expr *) e), rtable);
        } else {
            printf("%s ", shown);
            print_expr(get_leftop((const Expr *) e), rtable);
        }
        if (opname != nullptr)
            pfree(opname);
    } else if (IsA(expr, FuncExpr)) {
        const FuncExpr *e = (const FuncExpr *) expr;
        char *funcname = get_func_name(e->funcid);
        printf("%s(", funcname != nullptr ? funcname : "(invalid function)");
        bool first = true;
        for (ListItem *l = list_head(e->args); l != nullptr; l = lnext(l)) {
            if (!first)
                printf(",");
            print_expr((const Node *) lfirst(l), rtable);
            first = false;
        }
        printf(")");
        if (funcname != nullptr)
            pfree(funcname);
    } else {
        printf("unknown expr");
    }
}

void print_pathkeys(const List *pathkeys, const List *rtable)
{
    printf("(");
    bool firstkey = true;
    for (ListItem *i = list_head(pathkeys); i != nullptr; i = lnext(i)) {
        const PathKey *pathkey = (const PathKey *) lfirst(i);
        if (!firstkey)
            printf(", ");
        firstkey = false;

        /* Keys point at the class they started with; the merged-into chain ends at the live one. */
        EquivalenceClass *eclass = pathkey->pk_eclass;
        while (eclass->ec_merged_into != nullptr)
            eclass = eclass->ec_merged_into;

        printf("(");
        bool firstmember = true;
        for (ListItem *k = list_head(eclass->ec_members); k != nullptr; k = lnext(k)) {
            const EquivalenceMember *mem = (const EquivalenceMember *) lfirst(k);
            if (!firstmember)
                printf(", ");
            firstmember = false;
            print_expr((const Node *) mem->em_expr, rtable);
        }
        printf(")");
    }
    printf(")\n");
}

void print_tl(const List *tlist, const List *rtable)
{
    printf("(\n");
    for (ListItem *tl = list_head(tlist); tl != nullptr; tl = lnext(tl)) {
        const TargetEntry *tle = (const TargetEntry *) lfirst(tl);
        printf("\t%d %s\t", tle->resno, tle->resname != nullptr ? tle->resname : "<null>");
        if (tle->ressortgroupref != 0)
            printf("(%u):\t", tle->ressortgroupref);
        else
            printf("    :\t");
        print_expr((const Node *) tle->expr, rtable);
        printf("\n");
    }
    printf(")\n");
}

void print_slot(TupleTableSlot *slot)
{
    if (slot == nullptr || slot->tts_isempty) {
        printf("tuple is null.\n");
        return;
    }
    if (slot->tts_tupleDescriptor == nullptr) {
        printf("no tuple descriptor.\n");
        return;
    }
    debugtup(slot, nullptr);
}
