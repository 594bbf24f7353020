// Shared helpers of the preprocessing tests (see prep_fixture.h).
#include "corvex.h"

#include "prep_fixture.h"

#include "nodes/makefuncs.h"
#include "optimizer/prep.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "support/planner_query.h"
#include "utils/memutils.h"

namespace prepfix {

PlannerInfo *root_of(const char *sql)
{
    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = planner_query_of(sql);
    root->glob = makeNode(PlannerGlobal);
    root->query_level = 1;
    root->planner_context = CurrentMemoryContext;
    root->wt_param_id = -1;
    return root;
}

namespace {

bool has_outer_joins(Node *jtnode)
{
    if (jtnode == nullptr || IsA(jtnode, RangeTblRef))
        return false;
    if (IsA(jtnode, FromExpr)) {
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist) {
            if (has_outer_joins((Node *) lfirst(l)))
                return true;
        }
        return false;
    }
    auto *j = (JoinExpr *) jtnode;
    if (j->jointype == JoinKind::Left || j->jointype == JoinKind::Right || j->jointype == JoinKind::Full ||
        j->jointype == JoinKind::Anti)
        return true;
    return has_outer_joins(j->larg) || has_outer_joins(j->rarg);
}

const char *kind_name(JoinKind kind)
{
    switch (kind) {
    case JoinKind::Inner:
        return "INNER";
    case JoinKind::Left:
        return "LEFT";
    case JoinKind::Full:
        return "FULL";
    case JoinKind::Right:
        return "RIGHT";
    case JoinKind::Semi:
        return "SEMI";
    case JoinKind::Anti:
        return "ANTI";
    default:
        return "?";
    }
}

std::string quals_mark(Node *quals)
{
    if (quals == nullptr)
        return "";
    return checkExprHasSubLink(quals) ? " ?sublink" : " ?";
}

std::string node_text(Query *q, Node *n)
{
    if (IsA(n, RangeTblRef)) {
        RangeTblEntry *rte = rt_fetch(((RangeTblRef *) n)->rtindex, q->rtable);
        return std::string(rte->eref->aliasname) + (rte->rtekind == RE_SUBQUERY && rte->inh ? "*" : "");
    }
    if (IsA(n, FromExpr)) {
        auto *f = (FromExpr *) n;
        std::string out = "[";
        const ListItem *l;
        foreach (l, f->fromlist)
            out += (out.size() > 1 ? ", " : "") + node_text(q, (Node *) lfirst(l));
        return out + "]" + quals_mark(f->quals);
    }
    auto *j = (JoinExpr *) n;
    return "(" + node_text(q, j->larg) + " " + kind_name(j->jointype) + " " + node_text(q, j->rarg) + ")" +
           quals_mark(j->quals);
}

} // namespace

void preprocess_jointree(PlannerInfo *root)
{
    Query *parse = root->parse;
    if (parse->hasSubLinks)
        pull_up_sublinks(root);
    inline_set_returning_functions(root);
    parse->jointree = (FromExpr *) pull_up_subqueries(root, (Node *) parse->jointree, nullptr, nullptr);
    if (parse->setOperations != nullptr)
        flatten_simple_union_all(root);
    if (has_outer_joins((Node *) parse->jointree))
        reduce_outer_joins(root);
}

std::string jointree_text(PlannerInfo *root)
{
    return node_text(root->parse, (Node *) root->parse->jointree);
}

std::string appendrels_text(PlannerInfo *root)
{
    std::string out = "(";
    const ListItem *l;
    foreach (l, root->append_rel_list) {
        auto *appinfo = (AppendRelInfo *) lfirst(l);
        out += (out.size() > 1 ? " " : "") + std::to_string(appinfo->parent_relid) + ">" +
               std::to_string(appinfo->child_relid);
    }
    return out + ")";
}

} // namespace prepfix
