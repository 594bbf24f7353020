// Inheritance expansion over real catalogs: members and their column
// translations, children that are left out, and the translation of a
// parent's expressions and UPDATE target list to a member.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "parser/parsetree.h"
#include "prep_fixture.h"
#include "support/analysis_schema.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace prepfix;

namespace {

// The tests build real tables and link them by hand, parse a query over the parent and expand it,
// then write the resulting members as text. Tables must exist and be linked before root_of is
// called, as the query is resolved against the catalogs.
class Inheritance : public Template1Suite<Inheritance> {};

// A table of int4 columns in public; inherited columns get attinhcount 1.
Oid make_table(const char *name, const std::vector<const char *> &columns, const std::vector<bool> &inherited = {},
               char persistence = 'p')
{
    /* A temporary table lives in this session's temporary schema, which tells whose it is. */
    Oid nsp = persistence == 't' ? LookupCreationNamespace("qx_temp") : get_namespace_oid("public", true);
    // The schema may be missing from the database the backend runs in; the lookup then gives
    // InvalidOid and it is created here. The command counter is advanced so that the table
    // creation below can see it.
    if (nsp == InvalidOid) {
        nsp = NamespaceCreate("public", BOOTSTRAP_SUPERUSERID, false);
        CommandCounterIncrement();
    }
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    for (size_t i = 0; i < columns.size(); i++) {
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i], INT4OID, -1, 0);
        // The list of flags may be shorter than the list of columns. A column without a flag
        // counts as the table's own, so parents can leave the argument out.
        if (i < inherited.size() && inherited[i])
            desc->attrs[i]->attinhcount = 1;
    }
    Oid relid = heap_create_with_catalog(name, nsp, InvalidOid, InvalidOid,
                                         InvalidOid, InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', persistence,
                                         false, false, true, 0, COMMIT_ACTION_NONE, 0, false, true);
    // Without this step the new table would stay invisible to the lookups that follow in the same
    // transaction, such as linking it to a parent or parsing a query on it.
    CommandCounterIncrement();
    return relid;
}

// Does by hand what a child's creation would do: one catalog row for the link and the flag on the
// parent. Both are needed, since the flag is what makes expansion look for children at all. The
// sequence number orders the parents of one child, so 1 fits the children here, which have a
// single parent each.
void inherit(Oid child, Oid parent)
{
    InsertCatalogRow(InheritsRelationId, {{"inhrelid", ObjectIdGetDatum(child)},
                                          {"inhparent", ObjectIdGetDatum(parent)},
                                          {"inhseqno", Int32GetDatum(1)}});
    SetCatalogHasSubclass(parent, true);
    CommandCounterIncrement();
}

// "parent>child name (columns)" per append relation.
std::string members_text(PlannerInfo *root)
{
    std::string out;
    const ListItem *l;
    foreach (l, root->append_rel_list) {
        auto *appinfo = (AppendRelInfo *) lfirst(l);
        // child_relid is a position in the range table, counted from 1, and not the table's oid;
        // the oid needed for the name is in the entry found there.
        RangeTblEntry *rte = rt_fetch(appinfo->child_relid, root->parse->rtable);
        std::string cols;
        const ListItem *v;
        foreach (v, appinfo->translated_vars)
            cols += (cols.empty() ? "" : " ") + std::to_string(((Var *) lfirst(v))->varattno);
        // The columns stand in the parent's order and give the position in the member. "1>4 c2 (3
        // 2)" says that entry 4 is a member of entry 1 and that the parent's first column is c2's
        // third and its second is c2's second.
        out += (out.empty() ? "" : ", ") + std::to_string(appinfo->parent_relid) + ">" +
               std::to_string(appinfo->child_relid) + " " + get_rel_name(rte->relid) + " (" + cols + ")";
    }
    return out;
}

// The parent is itself a member, under a range-table entry of its own, because its rows belong to
// the result too. That is why p appears as entry 2 before c1 and c2.
TEST_F(Inheritance, MembersTranslateParentColumnsByName)
{
    std::vector<std::string> lines = db_->run([] {
        Oid p = make_table("p", {"a", "b"});
        inherit(make_table("c1", {"a", "b"}, {true, true}), p);
        /* columns in another order and one of its own */
        inherit(make_table("c2", {"x", "b", "a"}, {false, true, true}), p);
        Oid lonely = make_table("lonely", {"a"});
        // The flag is set but no link row exists, so expansion starts, finds no child and must
        // turn inh off again.
        SetCatalogHasSubclass(lonely, true); /* its child was dropped */
        CommandCounterIncrement();

        std::vector<std::string> out;
        PlannerInfo *root = root_of("SELECT * FROM p");
        expand_inherited_tables(root);
        out.push_back(members_text(root) + " inh=" + std::to_string(rt_fetch(1, root->parse->rtable)->inh));
        root = root_of("SELECT * FROM lonely");
        expand_inherited_tables(root);
        // With inh=0 and no member the table is planned as an ordinary one.
        out.push_back("lonely [" + members_text(root) + "] inh=" + std::to_string(rt_fetch(1, root->parse->rtable)->inh));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1>2 p (1 2), 1>3 c1 (1 2), 1>4 c2 (3 2) inh=1", "lonely [] inh=0"}));
}

// FOR UPDATE of a parent: its mark becomes a parent mark and each member gets
// one sharing its identifier.
TEST_F(Inheritance, RowMarksOfParentCoverEveryMember)
{
    std::string line = db_->run1([] {
        Oid p = make_table("p", {"a"});
        inherit(make_table("c1", {"a"}, {true}), p);
        PlannerInfo *root = root_of("SELECT * FROM p FOR UPDATE");
        // The marks have to exist before expansion, because that step marks the parent's entry as
        // a parent and derives the members' marks from it.
        preprocess_rowmarks(root);
        expand_inherited_tables(root);
        std::string out;
        const ListItem *l;
        foreach (l, root->rowMarks) {
            auto *rc = (PlanRowMark *) lfirst(l);
            // Each mark reads entry<parent entry. Entries 2 and 3 (p as a member and c1) both
            // point to 1 and repeat its identifier 1, and the word parent appears on the first
            // alone.
            out += (out.empty() ? "" : ", ") + std::to_string(rc->rti) + "<" + std::to_string(rc->prti) + " id " +
                   std::to_string(rc->rowmarkId) + " kind " + std::to_string((int) rc->markType) +
                   (rc->isParent ? " parent" : "");
        }
        return out;
    });
    EXPECT_EQ(line, "1<1 id 1 kind 0 parent, 2<1 id 1 kind 0, 3<1 id 1 kind 0");
}

TEST_F(Inheritance, AnotherBackendsTemporaryChildIsSkipped)
{
    // Both temporary children are created in this session; one of them is then made to look
    // foreign, so the two differ in nothing but the owning backend.
    std::vector<std::string> lines = db_->run([] {
        Oid p = make_table("p", {"a"});
        Oid mine = make_table("mine", {"a"}, {true}, 't');
        Oid theirs = make_table("theirs", {"a"}, {true}, 't');
        inherit(mine, p);
        inherit(theirs, p);
        /* the cached descriptor now says another backend owns the table */
        Relation rel = heap_open(theirs, NoLock);
        // The change is made in the cached descriptor and not in the catalog. It lasts until the
        // cache rebuilds the entry, so nothing that changes this table may come between here and
        // the expansion.
        rel->rd_backend = MyBackendId + 1;
        heap_close(rel, NoLock);

        std::vector<std::string> out;
        PlannerInfo *root = root_of("SELECT * FROM p");
        expand_inherited_tables(root);
        out.push_back(members_text(root));

        /* when it was the only child the parent is planned alone */
        Oid q = make_table("q", {"a"});
        // A second parent with a single foreign child, so that nothing remains to be joined to the
        // parent once the child is skipped.
        Oid theirs2 = make_table("theirs2", {"a"}, {true}, 't');
        inherit(theirs2, q);
        rel = heap_open(theirs2, NoLock);
        rel->rd_backend = MyBackendId + 1;
        heap_close(rel, NoLock);
        root = root_of("SELECT * FROM q");
        expand_inherited_tables(root);
        // The range table has 2 entries although no member is reported: the second is the parent's
        // own member entry, added before it was known that no child would remain.
        out.push_back("[" + members_text(root) + "] inh=" + std::to_string(rt_fetch(1, root->parse->rtable)->inh) +
                      " entries=" + std::to_string(list_length(root->parse->rtable)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1>2 p (1), 1>3 mine (1)", "[] inh=0 entries=2"}));
}

TEST_F(Inheritance, UpdateOfParentRenumbersReorderedChildTargetList)
{
    std::vector<std::string> lines = db_->run([] {
        Oid p = make_table("p", {"a", "b"});
        inherit(make_table("c2", {"x", "b", "a"}, {false, true, true}), p);
        PlannerInfo *root = root_of("UPDATE p SET a = 6, b = 5");
        expand_inherited_tables(root);
        // The last member is c2. The parent's own member entry is 2, so c2 is entry 3, the number
        // that results, rows and cursors are translated to below.
        auto *appinfo = (AppendRelInfo *) llast(root->append_rel_list);
        // Translating a whole query changes its result relation and target list as well as its
        // Vars. It works on a copy, which the check of the parent's query below relies on.
        auto *child = (Query *) adjust_appendrel_attrs(root, (Node *) root->parse, appinfo);
        std::vector<std::string> out;
        std::string tl;
        const ListItem *l;
        // In c2 (x, b, a) the parent's a moves from 1 to 3 and b stays at 2. The list must be in
        // column order, so b = 5 now comes before a = 6 and the junk entry takes the next number,
        // 4: "2=5 3=6 4=junk".
        foreach (l, child->targetList) {
            auto *tle = (TargetEntry *) lfirst(l);
            // The value of a junk entry is not read, since its expression is not one of the
            // constants assigned by the query.
            tl += " " + std::to_string(tle->resno) + "=" +
                  (tle->resjunk ? std::string("junk") : std::to_string(DatumGetInt32(((Const *) tle->expr)->constvalue)));
        }
        out.push_back("result " + std::to_string(child->resultRelation) + tl);
        /* the parent's query is untouched */
        out.push_back("parent " + std::to_string(root->parse->resultRelation) + " " +
                      std::to_string(((TargetEntry *) linitial(root->parse->targetList))->resno));

        /* a whole-row reference: converted to the parent's row type for a child of another row type */
        Var *whole = makeVar(1, 0, get_rel_type_id(p), -1, 0, 0);
        // Attribute number 0 stands for the whole row. The translated Var has the row type of c2,
        // whose columns are in another order, so it is wrapped in a conversion back to the type of
        // p.
        Node *conv = adjust_appendrel_attrs(root, (Node *) whole, appinfo);
        out.push_back(std::string(IsA(conv, ConvertRowtypeExpr) ? "convert" : "other") + " from child " +
                      std::to_string(((Var *) ((ConvertRowtypeExpr *) conv)->arg)->varno));
        /* and a row of the member's columns for a UNION ALL member, which has no row type */
        AppendRelInfo *member = makeNode(AppendRelInfo);
        member->parent_relid = 1;
        // Entry 9 does not exist in the range table. The translation takes what it needs from this
        // node, so the number has merely to match the Vars below.
        member->child_relid = 9;
        member->translated_vars = list_make2(makeVar(9, 1, INT4OID, -1, 0, 0), makeVar(9, 2, INT4OID, -1, 0, 0));
        Node *row = adjust_appendrel_attrs(root, (Node *) whole, member);
        out.push_back(std::string(IsA(row, RowExpr) ? "row" : "other") + " of " +
                      std::to_string(list_length(((RowExpr *) row)->args)));
        /* WHERE CURRENT OF names the member's entry; another entry's stays */
        CurrentOfExpr *cur = makeNode(CurrentOfExpr);
        // Entry 1 is the parent, so this one must become 3. The copy made next names entry 2,
        // which is not the entry being translated, and must keep it.
        cur->cvarno = 1;
        CurrentOfExpr *other = (CurrentOfExpr *) copyObject(cur);
        other->cvarno = 2;
        out.push_back("current of " +
                      std::to_string(((CurrentOfExpr *) adjust_appendrel_attrs(root, (Node *) cur, appinfo))->cvarno) +
                      " " + std::to_string(((CurrentOfExpr *) adjust_appendrel_attrs(root, (Node *) other, appinfo))->cvarno));
        /* a column the member does not have */
        Var *missing = makeVar(1, 3, INT4OID, -1, 0, 0);
        // The parent has two columns, so its translation list has no third entry to look up. The
        // error names the parent table, and attempt returns it as text.
        out.push_back(attempt([&] { adjust_appendrel_attrs(root, (Node *) missing, appinfo); }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"result 3 2=5 3=6 4=junk", "parent 1 1", "convert from child 3", "row of 2",
                                               "current of 3 2", "XX000 attribute 3 of relation \"p\" does not exist / "}));
}

} // namespace
