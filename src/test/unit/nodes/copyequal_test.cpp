// Generic copy and equality over the expression, value and list kinds:
// independence of copies, every compared field, the departures (locations,
// opfuncid 0, display form 3, constant datums) and the failure paths.
#include "corvex.h"

#include "nodes/list.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Fills in the fields equality compares, so that a test can change one at a time. The location is
// an arbitrary recognisable value: copying must carry it over while equality ignores it.
Var *make_var(uint32 varno, int16 attno)
{
    Var *v = makeNode(Var);
    v->varno = varno;
    v->varattno = attno;
    v->vartype = 23;
    v->vartypmod = -1;
    v->varcollid = 0;
    v->varlevelsup = 0;
    v->varnoold = varno;
    v->varoattno = attno;
    v->location = 7;
    return v;
}

// A by-reference constant of 8 bytes.
Const *make_bytes_const(const char *eight)
{
    // The datum is exactly 8 bytes with no terminator, so constlen is what tells copying and
    // comparison how far to read. The argument must have at least 8 readable bytes.
    Const *c = makeNode(Const);
    c->consttype = 1000;
    c->consttypmod = -1;
    c->constlen = 8;
    // The bytes get a chunk of their own, because the tests write into them and the argument may
    // be a string literal.
    char *data = (char *) palloc(8);
    memcpy(data, eight, 8);
    c->constvalue = PointerGetDatum(data);
    c->constbyval = false;
    c->constisnull = false;
    c->location = 3;
    return c;
}

Const *make_int_const(int32 value)
{
    // The value lives in the datum word itself, so this node owns no second chunk. constisnull is
    // left as makeNode sets it, and the tests rely on that being false.
    Const *c = makeNode(Const);
    c->consttype = 23;
    c->consttypmod = -1;
    c->constlen = 4;
    c->constvalue = Int32GetDatum(value);
    c->constbyval = true;
    c->location = -1;
    return c;
}

// TargetEntry(OpExpr(Var, FuncExpr(Const, BoolExpr NOT(Const))))
TargetEntry *make_tree()
{
    // The tree is built from the leaves up and holds both datum kinds, a string and three lists.
    // The accessors below find nodes by position, so a change in the order of arguments here must
    // be made there too.
    BoolExpr *notexpr = makeNode(BoolExpr);
    notexpr->boolop = BOOL_NOT;
    notexpr->args = list_make1(make_int_const(1));
    notexpr->location = 11;

    FuncExpr *func = makeNode(FuncExpr);
    func->funcid = 1317;
    func->funcresulttype = 23;
    func->funcretset = false;
    // Must not be COERCIONFORM_DONTCARE, which equals every other form tried here: the funcformat
    // row that switches to an implicit cast would then see no difference.
    func->funcformat = COERCIONFORM_EXPLICIT_CAST;
    func->funccollid = 100;
    func->inputcollid = 100;
    func->args = list_make2(make_bytes_const("abcdefgh"), notexpr);
    func->location = 20;

    OpExpr *op = makeNode(OpExpr);
    op->opno = 96;
    // Must be nonzero, since 0 matches any function id; the row that changes it to 66 would
    // otherwise still compare equal.
    op->opfuncid = 65;
    op->opresulttype = 16;
    op->opretset = false;
    op->opcollid = 0;
    op->inputcollid = 100;
    op->args = list_make2(make_var(1, 2), func);
    op->location = 5;

    TargetEntry *te = makeNode(TargetEntry);
    te->expr = (Expr *) op;
    te->resno = 1;
    // Duplicated so that the name is a chunk in the current context, which collect_chunks counts
    // and the copy test looks up by context.
    te->resname = pstrdup("col");
    te->ressortgroupref = 2;
    te->resorigtbl = 16384;
    te->resorigcol = 3;
    te->resjunk = false;
    return te;
}

// These accessors cast without looking at the tag, so they hold only for trees shaped as make_tree
// builds them. After a mutation replaces te->expr or empties a list, they must not be used on that
// tree again.
OpExpr *op_of(TargetEntry *te) { return (OpExpr *) te->expr; }
Var *var_of(TargetEntry *te) { return (Var *) linitial(op_of(te)->args); }
FuncExpr *func_of(TargetEntry *te) { return (FuncExpr *) lsecond(op_of(te)->args); }
Const *bytes_of(TargetEntry *te) { return (Const *) linitial(func_of(te)->args); }
BoolExpr *not_of(TargetEntry *te) { return (BoolExpr *) lsecond(func_of(te)->args); }
// Goes down the whole chain: TargetEntry, OpExpr, second argument FuncExpr, second argument
// BoolExpr, then its only argument.
Const *int_of(TargetEntry *te) { return (Const *) linitial(not_of(te)->args); }

// Every chunk a tree of the kinds above owns.
void collect_chunks(const void *node, std::set<const void *> &out)
{
    // Null is legal here: an empty argument list is NIL.
    if (node == nullptr)
        return;
    // A set keeps a chunk reached twice only once, so sharing within a tree would show up as a
    // smaller total.
    out.insert(node);
    switch (nodeTag(node)) {
    // Only pointer lists are followed. Integer and OID lists fall to the default branch, where
    // just the header is recorded, so their cells would be missed.
    case T_List: {
        const List *l = (const List *) node;
        // Cells are allocated apart from the header, so each is recorded as well as the element it
        // points to.
        for (const ListItem *c = l->head; c; c = c->next) {
            out.insert(c);
            collect_chunks(lfirst(c), out);
        }
        break;
    }
    case T_TargetEntry:
        collect_chunks(((const TargetEntry *) node)->expr, out);
        if (((const TargetEntry *) node)->resname)
            out.insert(((const TargetEntry *) node)->resname);
        break;
    case T_OpExpr:
        collect_chunks(((const OpExpr *) node)->args, out);
        break;
    case T_FuncExpr:
        collect_chunks(((const FuncExpr *) node)->args, out);
        break;
    case T_BoolExpr:
        collect_chunks(((const BoolExpr *) node)->args, out);
        break;
    case T_Const: {
        const Const *c = (const Const *) node;
        // Only a non-null by-reference datum is a pointer; in the other cases the word is a plain
        // value or has no meaning, and recording it would add a false address.
        if (!c->constbyval && !c->constisnull)
            out.insert(DatumGetPointer(c->constvalue));
        break;
    }
    case T_String:
        // A String node may carry null text, as the value test below does.
        if (strVal(node))
            out.insert(strVal(node));
        break;
    default:
        break;
    }
}

TEST(CopyObject, DeepCopySharesNothing)
{
    ScratchContext scratch;
    TargetEntry *src = make_tree();
    // A context separate from the source's lets the chunk checks tell where each part of the copy
    // was allocated.
    MemoryContext target = AllocSetContextCreate(scratch.get(), "copy", ALLOCSET_DEFAULT_SIZES);
    MemoryContextSwitchTo(target);
    TargetEntry *copy = copyObject(src);
    MemoryContextSwitchTo(scratch.get());

    ASSERT_TRUE(equal(src, copy));
    std::set<const void *> a, b;
    collect_chunks(src, a);
    collect_chunks(copy, b);
    EXPECT_EQ(a.size(), b.size());
    // Cells are 2 + 2 + 1 for the operator, function and NOT lists. The fixed total matters: if
    // collect_chunks skipped a kind, it would skip it on both sides and the size comparison above
    // would still pass.
    EXPECT_EQ(a.size(), 17u); // 7 nodes + 3 lists + 5 cells + resname + datum
    for (const void *p : b) {
        // One shared address would mean that changing or freeing either tree damages the other.
        EXPECT_EQ(a.count(p), 0u);
        EXPECT_EQ(GetMemoryChunkContext((void *) p), target); // in the context current at the call
    }
    // Locations are carried over.
    EXPECT_EQ(var_of(copy)->location, 7);
    EXPECT_EQ(op_of(copy)->location, 5);
    // The by-reference datum is a copy of the bytes.
    ((char *) DatumGetPointer(bytes_of(copy)->constvalue))[0] = 'X';
    // The X written into the copy must not show in the source, and the one differing byte is then
    // enough to make the trees unequal.
    EXPECT_EQ(((char *) DatumGetPointer(bytes_of(src)->constvalue))[0], 'a');
    EXPECT_FALSE(equal(src, copy));
    // A by-value datum is the same word.
    EXPECT_EQ(int_of(copy)->constvalue, int_of(src)->constvalue);
    // Frees the whole copy at once; copy and the addresses in b are dead after this, while src
    // lives on in the scratch context.
    MemoryContextDelete(target);
}

TEST(Equal, EveryComparedFieldMatters)
{
    ScratchContext scratch;
    using Mutation = std::function<void(TargetEntry *)>;
    // field is only the label printed on failure; change edits a tree in place and relies on the
    // accessors above, so it needs a complete tree.
    struct Case {
        const char *field;
        Mutation change;
    } cases[] = {
        {"Var.varno", [](TargetEntry *t) { var_of(t)->varno = 9; }},
        {"Var.varattno", [](TargetEntry *t) { var_of(t)->varattno = -1; }},
        {"Var.vartype", [](TargetEntry *t) { var_of(t)->vartype = 25; }},
        {"Var.vartypmod", [](TargetEntry *t) { var_of(t)->vartypmod = 4; }},
        {"Var.varcollid", [](TargetEntry *t) { var_of(t)->varcollid = 100; }},
        {"Var.varlevelsup", [](TargetEntry *t) { var_of(t)->varlevelsup = 1; }},
        {"Var.varnoold", [](TargetEntry *t) { var_of(t)->varnoold = 8; }},
        {"Var.varoattno", [](TargetEntry *t) { var_of(t)->varoattno = 5; }},
        {"Const.consttype", [](TargetEntry *t) { bytes_of(t)->consttype = 17; }},
        {"Const.consttypmod", [](TargetEntry *t) { bytes_of(t)->consttypmod = 12; }},
        {"Const.constcollid", [](TargetEntry *t) { bytes_of(t)->constcollid = 100; }},
        {"Const.constlen", [](TargetEntry *t) { bytes_of(t)->constlen = 7; }},
        {"Const.constvalue (by reference)",
         [](TargetEntry *t) { ((char *) DatumGetPointer(bytes_of(t)->constvalue))[7] = 'z'; }},
        {"Const.constvalue (by value)", [](TargetEntry *t) { int_of(t)->constvalue = Int32GetDatum(2); }},
        {"Const.constisnull", [](TargetEntry *t) { int_of(t)->constisnull = true; }},
        {"Const.constbyval", [](TargetEntry *t) { int_of(t)->constbyval = false; }},
        {"FuncExpr.funcid", [](TargetEntry *t) { func_of(t)->funcid = 1; }},
        {"FuncExpr.funcresulttype", [](TargetEntry *t) { func_of(t)->funcresulttype = 20; }},
        {"FuncExpr.funcretset", [](TargetEntry *t) { func_of(t)->funcretset = true; }},
        {"FuncExpr.funcformat", [](TargetEntry *t) { func_of(t)->funcformat = COERCIONFORM_IMPLICIT_CAST; }},
        {"FuncExpr.funccollid", [](TargetEntry *t) { func_of(t)->funccollid = 0; }},
        {"FuncExpr.inputcollid", [](TargetEntry *t) { func_of(t)->inputcollid = 0; }},
        {"FuncExpr.args (order)",
         [](TargetEntry *t) {
             // Swapping the values inside the cells keeps the length and the elements the same, so
             // only the order can make the trees differ.
             List *args = func_of(t)->args;
             std::swap(args->head->value, args->tail->value);
         }},
        {"FuncExpr.args (length)", [](TargetEntry *t) { func_of(t)->args = list_truncate(func_of(t)->args, 1); }},
        {"OpExpr.opno", [](TargetEntry *t) { op_of(t)->opno = 97; }},
        {"OpExpr.opfuncid", [](TargetEntry *t) { op_of(t)->opfuncid = 66; }},
        {"OpExpr.opresulttype", [](TargetEntry *t) { op_of(t)->opresulttype = 23; }},
        {"OpExpr.opretset", [](TargetEntry *t) { op_of(t)->opretset = true; }},
        {"OpExpr.opcollid", [](TargetEntry *t) { op_of(t)->opcollid = 100; }},
        {"OpExpr.inputcollid", [](TargetEntry *t) { op_of(t)->inputcollid = 0; }},
        {"OpExpr.args", [](TargetEntry *t) { op_of(t)->args = NIL; }},
        {"BoolExpr.boolop", [](TargetEntry *t) { not_of(t)->boolop = BOOL_AND; }},
        {"BoolExpr.args", [](TargetEntry *t) { lfirst(not_of(t)->args->head) = make_int_const(0); }},
        {"TargetEntry.expr", [](TargetEntry *t) { t->expr = (Expr *) make_var(1, 2); }},
        {"TargetEntry.resno", [](TargetEntry *t) { t->resno = 2; }},
        {"TargetEntry.resname", [](TargetEntry *t) { t->resname = pstrdup("cox"); }},
        {"TargetEntry.resname (null)", [](TargetEntry *t) { t->resname = nullptr; }},
        {"TargetEntry.ressortgroupref", [](TargetEntry *t) { t->ressortgroupref = 0; }},
        {"TargetEntry.resorigtbl", [](TargetEntry *t) { t->resorigtbl = 1; }},
        {"TargetEntry.resorigcol", [](TargetEntry *t) { t->resorigcol = 4; }},
        {"TargetEntry.resjunk", [](TargetEntry *t) { t->resjunk = true; }},
    };
    // One source serves every row; each row edits a fresh copy, so changes do not pile up and a
    // failure points to a single field.
    TargetEntry *src = make_tree();
    for (const Case &c : cases) {
        TargetEntry *changed = copyObject(src);
        c.change(changed);
        // Both directions are tried because a one-sided check, such as one for a null resname,
        // could notice the difference only when the null is on a given side.
        EXPECT_FALSE(equal(src, changed)) << c.field;
        EXPECT_FALSE(equal(changed, src)) << c.field;
    }

    // The reverse table: changes after which the trees must still be equal.
    Case ignored[] = {
        {"Var.location", [](TargetEntry *t) { var_of(t)->location = 99; }},
        {"Const.location", [](TargetEntry *t) { bytes_of(t)->location = -1; }},
        {"FuncExpr.location", [](TargetEntry *t) { func_of(t)->location = 1; }},
        {"OpExpr.location", [](TargetEntry *t) { op_of(t)->location = -1; }},
        {"BoolExpr.location", [](TargetEntry *t) { not_of(t)->location = 0; }},
        {"OpExpr.opfuncid 0", [](TargetEntry *t) { op_of(t)->opfuncid = InvalidOid; }},
        {"FuncExpr.funcformat 3", [](TargetEntry *t) { func_of(t)->funcformat = COERCIONFORM_DONTCARE; }},
        {"Const.constvalue of a null constant",
         [](TargetEntry *t) {
             // both null: the words do not matter
             int_of(t)->constisnull = true;
             // Differs from the word on the other side, which still holds 1; with both constants
             // null, that difference must be ignored.
             int_of(t)->constvalue = 12345;
         }},
    };
    for (const Case &c : ignored) {
        // Both sides are copies, because the null-constant row has to edit each of them and src
        // must stay unchanged for the later rows.
        TargetEntry *a = copyObject(src);
        TargetEntry *b = copyObject(src);
        c.change(b);
        // constisnull itself is compared, so setting it on b alone would make the trees unequal
        // for the wrong reason.
        if (std::string(c.field) == "Const.constvalue of a null constant")
            int_of(a)->constisnull = true;
        EXPECT_TRUE(equal(a, b)) << c.field;
        EXPECT_TRUE(equal(b, a)) << c.field;
    }
}

TEST(Equal, Departures)
{
    ScratchContext scratch;
    OpExpr *a = makeNode(OpExpr);
    OpExpr *b = makeNode(OpExpr);
    a->opno = b->opno = 96;
    // An id of 0 on one side matches any id on the other; 66 against 65 further down shows that
    // two nonzero ids must agree.
    a->opfuncid = 0;
    b->opfuncid = 65;
    EXPECT_TRUE(equal(a, b));
    a->opfuncid = 66;
    EXPECT_FALSE(equal(a, b));

    FuncExpr *f = makeNode(FuncExpr);
    FuncExpr *g = makeNode(FuncExpr);
    // DONTCARE is tried on each side against a definite form. Two definite forms are equal only if
    // they are the same.
    struct {
        CallDisplayForm x, y;
        bool same;
    } forms[] = {
        {COERCIONFORM_DONTCARE, COERCIONFORM_CALL, true},
        {COERCIONFORM_IMPLICIT_CAST, COERCIONFORM_DONTCARE, true},
        {COERCIONFORM_EXPLICIT_CAST, COERCIONFORM_IMPLICIT_CAST, false},
        {COERCIONFORM_CALL, COERCIONFORM_CALL, true},
    };
    for (const auto &row : forms) {
        f->funcformat = row.x;
        g->funcformat = row.y;
        EXPECT_EQ(equal(f, g), row.same) << row.x << " vs " << row.y;
    }
}

TEST(Equal, NullsAndKinds)
{
    ScratchContext scratch;
    EXPECT_EQ(copyObject((Node *) nullptr), nullptr);
    EXPECT_TRUE(equal(nullptr, nullptr));
    Var *v = make_var(1, 1);
    EXPECT_FALSE(equal(v, nullptr));
    EXPECT_FALSE(equal(nullptr, v));
    EXPECT_TRUE(equal(v, v));

    // The float's text is the same digit as the integer, so only the node kind can tell them
    // apart.
    char one[] = "1";
    EXPECT_FALSE(equal(makeInteger(1), makeFloat(one)));
    EXPECT_TRUE(equal(makeInteger(1), makeInteger(1)));
    EXPECT_FALSE(equal(makeInteger(1), makeInteger(2)));

    List *ints = list_make2_int(1, 2);
    // Same numbers and length as ints; the list kind alone has to make them unequal.
    List *oids = list_make2_oid(1, 2);
    EXPECT_FALSE(equal(ints, oids));
    EXPECT_FALSE(equal(ints, list_make2_int(2, 1)));
    EXPECT_TRUE(equal(ints, list_make2_int(1, 2)));
    // A list that is a prefix of the other is not equal to it, so the comparison may not stop when
    // the shorter one ends.
    EXPECT_FALSE(equal(ints, list_make1_int(1)));
}

TEST(CopyObject, ValuesAndLists)
{
    ScratchContext scratch;
    // A String node without text: the copy has to be a new node whose text is null again, so the
    // null must not be duplicated as if it were a string.
    Value *nulltext = makeString(nullptr);
    Value *c = copyObject(nulltext);
    EXPECT_NE(c, nulltext);
    EXPECT_EQ(nodeTag(c), T_String);
    EXPECT_EQ(strVal(c), nullptr);
    EXPECT_TRUE(equal(c, nulltext));
    char x[] = "x";
    // Null text on just one side must give unequal in both directions, without being read as a
    // string.
    EXPECT_FALSE(equal(nulltext, makeString(x)));
    EXPECT_FALSE(equal(makeString(x), nulltext));

    Value *s = makeString(x);
    Value *sc = copyObject(s);
    // Written after the copy was made; sc must still read "x", which shows that it has text of its
    // own.
    x[0] = 'y';
    EXPECT_STREQ(strVal(sc), "x");

    // Built with newNode directly, because this kind carries nothing but its tag.
    Value *nullnode = (Value *) newNode(sizeof(Value), T_Null);
    Value *nc = copyObject(nullnode);
    EXPECT_EQ(nodeTag(nc), T_Null);
    EXPECT_TRUE(equal(nc, nullnode));

    char bits[] = "b101";
    Value *bc = copyObject(makeBitString(bits));
    EXPECT_EQ(nodeTag(bc), T_BitString);
    EXPECT_STREQ(strVal(bc), "b101");
    EXPECT_NE(strVal(bc), bits);

    List *il = list_make2_int(5, -6);
    List *ilc = copyObject(il);
    EXPECT_NE(ilc, il);
    EXPECT_EQ(ilc->type, T_IntList);
    EXPECT_TRUE(equal(il, ilc));
    // The largest 32-bit unsigned value, so the copy and the comparison must keep all the bits.
    List *ol = list_make1_oid(4294967295u);
    EXPECT_TRUE(equal(ol, copyObject(ol)));

    List *names = list_make2(makeString(pstrdup("a")), makeString(pstrdup("b")));
    List *nc2 = copyObject(names);
    EXPECT_TRUE(equal(names, nc2));
    // The copy is deep: the elements are new nodes too, unlike those of list_copy.
    EXPECT_NE(linitial(nc2), linitial(names));
    // The copied list needs its own correct tail, or a later append would attach to the wrong
    // cell.
    EXPECT_EQ(nc2->tail->next, nullptr);
    EXPECT_EQ(nc2->tail, nc2->head->next);
    EXPECT_FALSE(equal(names, list_make2(lsecond(names), linitial(names))));
}

TEST(CopyEqual, UnsupportedKinds)
{
    ScratchContext scratch;
    // A bare node with the tag and 8 spare bytes is enough, as the calls below need only its tag
    // and address.
    Node *a = newNode(sizeof(Node) + 8, T_PlannerInfo);
    Node *b = newNode(sizeof(Node) + 8, T_PlannerInfo);
    auto err = catch_error([&] { copyObject(a); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized node type: 500");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    // The same pointer is equal to itself before the kind is looked at, so no error arises.
    // Different tags settle the next check in the same way.
    EXPECT_TRUE(equal(a, a));
    EXPECT_FALSE(equal(a, make_var(1, 1)));
    // Two distinct nodes with the same tag get past both shortcuts, so equal has to look inside
    // and fails on the kind.
    err = catch_error([&] { equal(a, b); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized node type: 500");

    // A value node of a non-value kind inside the value copy and comparison.
    Value *odd = (Value *) newNode(sizeof(Value), T_Integer);
    // Retagged after allocation so that a node laid out as a Value arrives with a tag that copying
    // does not handle; the message shows that tag as 650.
    odd->type = T_Value;
    err = catch_error([&] { copyObject(odd); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized node type: 650");
}

TEST(CopyObject, DeepTreeFailsCleanly)
{
    ScratchContext scratch;
    // Deep enough to exhaust the process stack without the depth check.
    auto deep_tree = [] {
        // Built in a loop from the inside out, so construction needs no deep stack; only copying
        // and comparing recurse.
        Node *tree = (Node *) make_int_const(1);
        for (int i = 0; i < 200000; i++) {
            BoolExpr *b = makeNode(BoolExpr);
            b->boolop = BOOL_NOT;
            // Each level adds a one-element list under its NOT, so a descent passes through a node
            // and a list 200000 times.
            b->args = list_make1(tree);
            tree = (Node *) b;
        }
        return tree;
    };
    Node *tree = deep_tree();
    auto err = catch_error([&] { copyObject(tree); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "stack depth limit exceeded");
    EXPECT_EQ(err->sqlstate_text(), "54001");
    // A second tree is needed: equal(tree, tree) would answer from the identical pointers and
    // never descend.
    Node *other = deep_tree();
    err = catch_error([&] { equal(tree, other); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "stack depth limit exceeded");
}

} // namespace
