// Type coercion on the real catalogs: the pathways the cast catalog gives,
// the nodes built for literals, casts, length coercions, domains and rows,
// boolean and specific-type arguments, common types and the resolution of
// polymorphic argument types.
#include "corvex.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "access/heapam.h"
#include "catalog/indexing.h"
#include "catalog/qx_inherits_fn.h"
#include "utils/rel.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "parser/parse_coerce.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "parser/parser.h"
#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls the coercion routines inside a booted backend and compares the trees, types or errors they
// give with expected strings. Each test passes db_->run a lambda that collects lines of text, and
// the comparison is made afterwards, outside the lambda. show() flattens a node tree into one
// string, literal(), int4_const() and param_of() build inputs, and attempt() turns an error into a
// line. Results that share a line format with errors are raised through throw_line(), so they
// arrive as "XX000 text / ". Helpers that create types advance the command counter, since later
// lookups in the same transaction depend on the new catalog rows.
constexpr Oid PublicNamespace = 2200;
constexpr Oid Int4InProc = F_INT4IN;
constexpr Oid Int4OutProc = F_INT4OUT;
constexpr Oid ArrayInProc = F_ARRAY_IN;
constexpr Oid ArrayOutProc = F_ARRAY_OUT;
constexpr Oid Int4ArrayOid = 1007;
constexpr Oid Int8ArrayOid = 1016;
constexpr Oid TextArrayOid = 1009;
constexpr Oid DateOid = 1082;
constexpr Oid VarcharArrayOid = 1015;
constexpr Oid Int4RangeOid = 3904;

// A domain over base with the base modifier typmod.
Oid create_domain(const char *name, Oid base, int32 typmod)
{
    // Length and by-value passing are copied from the base type, because a domain value is stored
    // exactly as a value of its base.
    int16 len = get_typlen(base);
    bool byval = get_typbyval(base);
    // Type kind 'd' makes this a domain, and base and typmod near the end tie it to its base. A
    // by-value type cannot be stored out of line, so it gets plain storage 'p', and others get
    // 'x'.
    Oid oid = TypeCreate(InvalidOid, name, PublicNamespace, InvalidOid, 0, BOOTSTRAP_SUPERUSERID, len, 'd',
                         TypeCategory(base), false, ',', Int4InProc, Int4OutProc, InvalidOid, InvalidOid,
                         InvalidOid, InvalidOid, InvalidOid, InvalidOid, false, InvalidOid, base, nullptr, nullptr,
                         byval, 'i', byval ? 'p' : 'x', typmod, 0, false, InvalidOid);
    // Rows written by the current command stay invisible to it. Without this step, a coercion to
    // the new domain later in the same lambda would not find the type.
    CommandCounterIncrement();
    return oid;
}

// The row type of a new table name(a int4, b text), declared OF oftype when that is given.
Oid create_row_type(const char *name = "t", Oid oftype = InvalidOid)
{
    // The columns are fixed at a int4, b text, and the row tests count on that: too few, too many
    // and wrongly typed columns are all judged against this pair.
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "b", TEXTOID, -1, 0);
    Oid relid = heap_create_with_catalog(name, PublicNamespace, 0, InvalidOid, InvalidOid, oftype, 10, desc, NIL,
                                         'r', 'p', false, false, true, 0, COMMIT_ACTION_NONE, (Datum) 0, false, false);
    // The lookup of the row type below reads the catalog entry that the table creation has just
    // written, so the counter has to advance first.
    CommandCounterIncrement();
    return get_rel_type_id(relid);
}

const char *path_name(CoercionPathType p)
{
    switch (p) {
        case COERCION_PATH_NONE:
            return "none";
        case COERCION_PATH_FUNC:
            return "func";
        case COERCION_PATH_RELABELTYPE:
            return "relabel";
        case COERCION_PATH_ARRAYCOERCE:
            return "array";
        case COERCION_PATH_COERCEVIAIO:
            return "io";
    }
    // Reached only for a value that is none of the listed paths. The switch has no default label,
    // so compilers that check enum switches can report a path that was added but not handled.
    return "?";
}

// A short form of a coercion tree: kind, type, modifier, display form and inputs.
std::string show(const Node *n)
{
    // A null tree means that no coercion was possible, so a refused coercion appears in the
    // expected lists as "none".
    if (n == nullptr)
        return "none";
    std::string form;
    switch (nodeTag(n)) {
        case T_Const: {
            const Const *c = (const Const *) n;
            // The value is printed only for int4 and boolean. Constants of other types show type
            // and modifier alone, so Const(1700,-1) does not say which number it holds.
            std::string s = "Const(" + std::to_string(c->consttype) + "," + std::to_string(c->consttypmod);
            if (c->constisnull)
                s += ",null";
            else if (c->consttype == INT4OID)
                s += "," + std::to_string(DatumGetInt32(c->constvalue));
            else if (c->consttype == BOOLOID)
                s += DatumGetBool(c->constvalue) ? ",t" : ",f";
            return s + ")";
        }
        case T_Param:
            return "Param(" + std::to_string(((const Param *) n)->paramtype) + ")";
        case T_FuncExpr: {
            const FuncExpr *f = (const FuncExpr *) n;
            // The number after f is the display form. In the expected lines, f1 comes from an
            // explicit cast and f2 from an implicit one, which is how the tests see whether an
            // inner call is hidden under an outer one.
            std::string s = "Func(" + std::to_string(f->funcid) + "->" + std::to_string(f->funcresulttype) +
                            " f" + std::to_string(f->funcformat);
            ListItem *lc;
            foreach (lc, f->args)
                s += " " + show((const Node *) lfirst(lc));
            return s + ")";
        }
        case T_RelabelType: {
            const RelabelType *r = (const RelabelType *) n;
            return "Relabel(" + std::to_string(r->resulttype) + " f" + std::to_string(r->relabelformat) + " " +
                   show((const Node *) r->arg) + ")";
        }
        case T_CoerceViaIO: {
            const CoerceViaIO *r = (const CoerceViaIO *) n;
            return "IO(" + std::to_string(r->resulttype) + " f" + std::to_string(r->coerceformat) + " " +
                   show((const Node *) r->arg) + ")";
        }
        case T_ArrayCoerceExpr: {
            const ArrayCoerceExpr *r = (const ArrayCoerceExpr *) n;
            // elem is the function applied to each element, so int4[] to int8[] shows "elem 481",
            // the same function as for a single int4 to int8.
            return "Array(" + std::to_string(r->resulttype) + " elem " + std::to_string(r->elemfuncid) + " mod " +
                   std::to_string(r->resulttypmod) + (r->isExplicit ? " explicit" : "") + " f" +
                   std::to_string(r->coerceformat) + " " + show((const Node *) r->arg) + ")";
        }
        case T_CoerceToDomain: {
            const CoerceToDomain *r = (const CoerceToDomain *) n;
            // A domain created during the test has no OID that could be written into an expected
            // string, so any valid one prints as "d" and only a missing type prints "0".
            return "Domain(" + std::string(r->resulttype == InvalidOid ? "0" : "d") + " f" +
                   std::to_string(r->coercionformat) + " " + show((const Node *) r->arg) + ")";
        }
        case T_CollateExpr: {
            const CollateExpr *r = (const CollateExpr *) n;
            return "Collate(" + std::to_string(r->collOid) + " " + show((const Node *) r->arg) + ")";
        }
        case T_RowExpr: {
            const RowExpr *r = (const RowExpr *) n;
            std::string s = "Row(f" + std::to_string(r->row_format);
            ListItem *lc;
            foreach (lc, r->args)
                s += " " + show((const Node *) lfirst(lc));
            return s + ")";
        }
        default:
            // Other node kinds are dumped in full, which makes an unexpected tree readable in the
            // failure message.
            return nodeToString(n);
    }
}

// Reports s through attempt() as the message of an internal error, so that
// results and errors of one call share a line.
[[noreturn]] void throw_line(const std::string &s)
{
    // The text goes in as an argument of "%s", so a percent sign in it is not taken for a format.
    // attempt() then reports it as "XX000 text / ", XX000 being the code for an internal error.
    elog(ERROR, "%s", s.c_str());
    qx_unreachable();
}

Node *literal(const char *text, int location = 0)
{
    // A constant made from a string has type unknown until it is coerced, which is what a quoted
    // literal in SQL starts as. The text is duplicated because the argument is const.
    return (Node *) make_const(nullptr, makeString(pstrdup(text)), location);
}

Node *int4_const(int32 v)
{
    // The arguments after the collation are the length 4, the value, not null, and passed by
    // value. Unlike literal(), this constant already has type integer.
    return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

Node *param_of(Oid type)
{
    // A parameter has a type but no known value, so the coercion cannot be folded away and the
    // conversion node stays visible. Modifier and location are both -1, meaning none.
    Param *p = makeNode(Param);
    p->paramkind = PARAM_EXTERNAL;
    p->paramid = 1;
    p->paramtype = type;
    p->paramtypmod = -1;
    p->location = -1;
    return (Node *) p;
}

// numeric(5,2) and interval(0) as their modifiers.
constexpr int32 Numeric5_2 = ((5 << 16) | 2) + 4;

class CoerceTest : public Template1Suite<CoerceTest> {};

TEST_F(CoerceTest, PathwaysFollowTheCastCatalogThenArraysThenStringCategory)
{
    // want holds the path name and the function OID, with 0 where the path needs no function.
    struct Case {
        Oid source, target;
        CastContext ctx;
        const char *want;
    };
    // Direction and context both matter. int4 to int8 works implicitly with function 481, while
    // int8 to int4 needs at least assignment and uses 480. Arrays follow their elements: int4[] to
    // int8[] is implicit, and the reverse is not.
    const std::vector<Case> cases = {
        {INT4OID, INT8OID, CAST_IMPLICIT, "func 481"},
        {INT8OID, INT4OID, CAST_IMPLICIT, "none 0"},
        {INT8OID, INT4OID, CAST_ASSIGNMENT, "func 480"},
        /* an explicit-only row blocks the weaker contexts and is not passed over */
        {INT4OID, BOOLOID, CAST_ASSIGNMENT, "none 0"},
        {INT4OID, BOOLOID, CAST_EXPLICIT, "func 2557"},
        {INT4OID, OIDOID, CAST_IMPLICIT, "relabel 0"},
        {OIDOID, INT4OID, CAST_IMPLICIT, "none 0"},
        {OIDOID, INT4OID, CAST_ASSIGNMENT, "relabel 0"},
        {UNKNOWNOID, TEXTOID, CAST_IMPLICIT, "io 0"},
        /* no row: text input and output, into a string type from assignment, out of one only explicitly */
        {INT4OID, TEXTOID, CAST_IMPLICIT, "none 0"},
        {INT4OID, TEXTOID, CAST_ASSIGNMENT, "io 0"},
        {TEXTOID, INT4OID, CAST_ASSIGNMENT, "none 0"},
        {TEXTOID, INT4OID, CAST_EXPLICIT, "io 0"},
        {INT4OID, INT4OID, CAST_IMPLICIT, "relabel 0"},
        {Int4ArrayOid, Int8ArrayOid, CAST_IMPLICIT, "array 481"},
        {Int8ArrayOid, Int4ArrayOid, CAST_IMPLICIT, "none 0"},
        {Int4ArrayOid, TextArrayOid, CAST_IMPLICIT, "none 0"},
        {Int4ArrayOid, TextArrayOid, CAST_ASSIGNMENT, "io 0"},
        {Int4ArrayOid, Int4ArrayOid, CAST_IMPLICIT, "relabel 0"},
        /* the vector types are no arrays for coercion */
        {Int4ArrayOid, INT2VECTOROID, CAST_EXPLICIT, "none 0"},
        {Int4ArrayOid, OIDVECTOROID, CAST_EXPLICIT, "none 0"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases) {
            // The start value 99 is none of the expected functions. A line ending in 0 therefore
            // proves that the call itself cleared the variable, even when it found no path.
            Oid func = 99;
            // The target comes before the source here, the reverse of the field order in Case.
            CoercionPathType p = find_coercion_pathway(c.target, c.source, c.ctx, &func);
            out.push_back(std::string(path_name(p)) + " " + std::to_string(func));
        }
        return out;
    });
    // The size is asserted before the loop indexes lines by case number. If the counts differ, the
    // last line is printed, as it may tell what went wrong.
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].want) << "case " << i << ": " << cases[i].source << " -> " << cases[i].target;
}

TEST_F(CoerceTest, TargetCoercionBuildsTheConversionAndLengthNodes)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // exprType(n) supplies the input type, so a literal enters as unknown and a parameter with
        // its own type. A null result goes through show() as well and becomes "none".
        auto coerce = [](Node *n, Oid target, int32 typmod, CastContext ctx, CallDisplayForm form) {
            return show(coerce_to_target_type(nullptr, n, exprType(n), target, typmod, ctx, form, 7));
        };
        /* a literal is converted now; its length is applied by a call on top, explicit or not by the form */
        out.push_back(coerce(literal("42"), INT4OID, -1, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST));
        // The literal becomes a numeric constant without a modifier, and function 1703 on top
        // applies the modifier. The next line differs only in context and form, and its call
        // prints f2 instead of f1.
        out.push_back(coerce(literal("1.5"), NUMERICOID, Numeric5_2, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST));
        out.push_back(coerce(literal("1.5"), NUMERICOID, Numeric5_2, CAST_ASSIGNMENT, COERCIONFORM_IMPLICIT_CAST));
        /* interval's input reads the modifier itself, so no call is added */
        out.push_back(coerce(literal("1 day"), INTERVALOID, 0x7fff0000, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST));
        /* a type coercion under a length coercion is shown as implicit */
        out.push_back(coerce(param_of(INT4OID), NUMERICOID, Numeric5_2, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST));
        out.push_back(coerce(param_of(INT4OID), INT8OID, -1, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST));
        out.push_back(coerce(param_of(INT4OID), OIDOID, -1, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST));
        // The same coercion is tried in two contexts. int4 to text goes through input and output
        // in an assignment, but is refused when implicit.
        out.push_back(coerce(param_of(INT4OID), TEXTOID, -1, CAST_ASSIGNMENT, COERCIONFORM_IMPLICIT_CAST));
        out.push_back(coerce(param_of(INT4OID), TEXTOID, -1, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST));
        out.push_back(coerce(param_of(Int4ArrayOid), Int8ArrayOid, -1, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST));
        /* the same modifier as the input's: nothing to do */
        Param *p = (Param *) param_of(NUMERICOID);
        // With input and target modifiers equal, the length call would change nothing, so the
        // parameter comes back bare as "Param(1700)".
        p->paramtypmod = Numeric5_2;
        out.push_back(coerce((Node *) p, NUMERICOID, Numeric5_2, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST));
        /* the COLLATE stays on top */
        CollateExpr *coll = makeNode(CollateExpr);
        // The coercion is applied to the literal below, which becomes text, and the COLLATE is put
        // back above it: Collate(100 Const(25,-1)).
        coll->arg = (Expr *) literal("x");
        coll->collOid = 100;
        out.push_back(coerce((Node *) coll, TEXTOID, -1, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST));
        /* an input error points at the literal */
        out.push_back(attempt([] {
            (void) coerce_to_target_type(nullptr, literal("x"), UNKNOWNOID, INT4OID, -1, CAST_EXPLICIT,
                                         COERCIONFORM_EXPLICIT_CAST, 3);
        }));
        return out;
    });
    // 327686 is the modifier of numeric(5,2): 5 shifted left by 16 is 327680, adding scale 2 gives
    // 327682, and the header size 4 gives 327686.
    const std::vector<std::string> want = {
        "Const(23,-1,42)",
        "Func(1703->1700 f1 Const(1700,-1) Const(23,-1,327686))",
        "Func(1703->1700 f2 Const(1700,-1) Const(23,-1,327686))",
        "Const(1186,2147418112)",
        "Func(1703->1700 f1 Func(1740->1700 f2 Param(23)) Const(23,-1,327686))",
        "Func(481->20 f2 Param(23))",
        "Relabel(26 f2 Param(23))",
        "IO(25 f2 Param(23))",
        "none",
        "Array(1016 elem 481 mod -1 explicit f1 Param(1007))",
        "Param(1700)",
        "Collate(100 Const(25,-1))",
        "22P02 invalid input syntax for integer: \"x\" / ",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(CoerceTest, DomainsCheckOverTheBaseAndApplyTheirLength)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // dint has no modifier and dnum has numeric(5,2), so the pair shows a domain check alone
        // and a domain check above a length call.
        Oid dint = create_domain("dint", INT4OID, -1);
        Oid dnum = create_domain("dnum", NUMERICOID, Numeric5_2);
        // The requested modifier is -1 throughout. A length call in the result must therefore come
        // from the domain's own definition.
        auto coerce = [](Node *n, Oid target, CastContext ctx) {
            return show(
                coerce_to_target_type(nullptr, n, exprType(n), target, -1, ctx, COERCIONFORM_EXPLICIT_CAST, 7));
        };
        out.push_back(coerce(literal("5"), dint, CAST_EXPLICIT));
        out.push_back(coerce(literal("5"), dnum, CAST_EXPLICIT));
        out.push_back(coerce(param_of(INT4OID), dint, CAST_IMPLICIT));
        // Three steps nest from the inside out: 1740 turns the integer into numeric, 1703 applies
        // (5,2), and the domain check runs last on the finished value. The inner two print f2,
        // since only the outermost node carries the form of the cast.
        out.push_back(coerce(param_of(INT4OID), dnum, CAST_IMPLICIT));
        out.push_back(coerce(param_of(dint), INT4OID, CAST_IMPLICIT));
        // The source domain is looked through to its base int4, so the usual int4 to int8 function
        // 481 is found.
        out.push_back(coerce(param_of(dint), INT8OID, CAST_IMPLICIT));
        /* a domain passed to anyarray or anyenum is relabelled to its base; to anyelement it is left */
        Oid darr = create_domain("darr", Int4ArrayOid, -1);
        out.push_back(coerce(param_of(darr), ANYARRAYOID, CAST_IMPLICIT));
        out.push_back(coerce(param_of(darr), ANYELEMENTOID, CAST_IMPLICIT));
        out.push_back(coerce(param_of(Int4ArrayOid), ANYARRAYOID, CAST_IMPLICIT));
        /* binary coercibility looks through the source's domain only */
        out.push_back(std::to_string(IsBinaryCoercible(dint, INT4OID)) + std::to_string(IsBinaryCoercible(INT4OID, dint)) +
                      std::to_string(IsBinaryCoercible(darr, ANYARRAYOID)));
        return out;
    });
    // The checks below index up to lines[9], so fewer lines than ten must stop the test here.
    ASSERT_EQ(lines.size(), 10u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "Domain(d f1 Const(23,-1,5))");
    EXPECT_EQ(lines[1], "Domain(d f1 Func(1703->1700 f2 Const(1700,-1) Const(23,-1,327686)))");
    EXPECT_EQ(lines[2], "Domain(d f1 Param(23))");
    EXPECT_EQ(lines[3], "Domain(d f1 Func(1703->1700 f2 Func(1740->1700 f2 Param(23)) Const(23,-1,327686)))");
    // Only the start is compared, because the inner Param prints the OID of a domain created in
    // this run. The prefix still fixes the node kind, the target type and the form.
    EXPECT_EQ(lines[4].substr(0, 14), "Relabel(23 f1 ");
    EXPECT_EQ(lines[5].substr(0, 16), "Func(481->20 f1 ");
    EXPECT_EQ(lines[6].substr(0, 16), "Relabel(1007 f1 ");
    EXPECT_EQ(lines[7].substr(0, 6), "Param(");
    EXPECT_EQ(lines[8], "Param(1007)");
    // The digits stand for dint to int4, int4 to dint, and darr to anyarray. The middle one is 0
    // because a value entering a domain has to be checked, so the same bits are not enough.
    EXPECT_EQ(lines[9], "101");
}

TEST_F(CoerceTest, BooleanAndSpecificTypeArguments)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The untyped literal 't' is converted at once and becomes a boolean constant with value
        // true.
        out.push_back(show(coerce_to_boolean(nullptr, literal("t"), "WHERE")));
        out.push_back(show(coerce_to_boolean(nullptr, param_of(BOOLOID), "WHERE")));
        out.push_back(attempt([] { (void) coerce_to_boolean(nullptr, int4_const(1), "WHERE"); }));
        out.push_back(show(coerce_to_specific_type(nullptr, literal("5"), INT4OID, "LIMIT")));
        // bigint to integer is accepted here, although the pathway table allows it only from
        // assignment upwards, so this routine is more permissive than an implicit coercion.
        out.push_back(show(coerce_to_specific_type(nullptr, param_of(INT8OID), INT4OID, "LIMIT")));
        out.push_back(attempt([] { (void) coerce_to_specific_type(nullptr, param_of(TEXTOID), INT4OID, "LIMIT"); }));
        /* a set-returning argument is refused after the type is right */
        FuncExpr *srf = makeFuncExpr(1, BOOLOID, NIL, InvalidOid, InvalidOid, COERCIONFORM_CALL);
        // The result type is already boolean, so the type test passes and the set-returning flag
        // is the only thing left to refuse.
        srf->funcretset = true;
        out.push_back(attempt([srf] { (void) coerce_to_boolean(nullptr, (Node *) srf, "WHERE"); }));
        out.push_back(attempt([srf] { (void) coerce_to_specific_type(nullptr, (Node *) srf, BOOLOID, "HAVING"); }));
        return out;
    });
    const std::vector<std::string> want = {
        "Const(16,-1,t)",
        "Param(16)",
        "42804 argument of WHERE must be type boolean, not type integer / ",
        "Const(23,-1,5)",
        "Func(480->23 f2 Param(20))",
        "42804 argument of LIMIT must be type integer, not type text / ",
        "42804 argument of WHERE must not return a set / ",
        "42804 argument of HAVING must not return a set / ",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(CoerceTest, CommonTypeOfExpressionLists)
{
    struct Case {
        std::vector<Oid> types; /* UNKNOWNOID stands for an untyped literal */
        // A null context asks for no error: when the types do not match, the call gives 0 instead.
        // The last case uses this.
        const char *context;
        const char *want;
    };
    // The position after "from" tells which expression decided the type. Integer, bigint, numeric
    // widens step by step to 1700 from index 2; bigint, integer stays at 20 from index 0. Literals
    // without a type have no say unless there is nothing else, and then the result is text, 25.
    const std::vector<Case> cases = {
        {{INT4OID, INT8OID, NUMERICOID}, "COALESCE", "1700 from 2"},
        {{INT8OID, INT4OID}, "COALESCE", "20 from 0"},
        {{UNKNOWNOID, UNKNOWNOID}, "COALESCE", "25 from 0"},
        {{UNKNOWNOID, INT4OID, UNKNOWNOID}, "COALESCE", "23 from 1"},
        {{INT4OID, INT4OID}, "COALESCE", "23 from 0"},
        /* a preferred type is kept once reached */
        {{FLOAT8OID, NUMERICOID}, "CASE", "701 from 0"},
        {{NUMERICOID, FLOAT8OID}, "CASE", "701 from 1"},
        {{INT4OID, DateOid}, "CASE", "42804 CASE types integer and date cannot be matched / "},
        {{INT4OID, UNKNOWNOID, DateOid}, nullptr, "0"},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases) {
            List *exprs = NIL;
            for (Oid t : c.types)
                exprs = lappend(exprs, t == UNKNOWNOID ? literal("1") : param_of(t));
            // Both outcomes leave through an error: a failed match by its own, a result by
            // throw_line(). Each case thus adds exactly one line and the indexes stay aligned.
            out.push_back(attempt([&] {
                Node *which = nullptr;
                Oid common = select_common_type(nullptr, exprs, c.context, &which);
                int pos = 0;
                ListItem *lc;
                foreach (lc, exprs) {
                    // The match is by pointer, not by type. Two parameters of type int4 are
                    // separate nodes, so {INT4OID, INT4OID} can tell index 0 from index 1.
                    if (lfirst(lc) == which)
                        break;
                    pos++;
                }
                std::string s = std::to_string(common);
                // With no common type there is no deciding expression to name, so only "0" is
                // printed.
                if (common != InvalidOid)
                    s += " from " + std::to_string(pos);
                throw_line(s);
            }));
        }
        // Three lines follow those of the cases: a conversion by function, an input that already
        // has the type and comes back unchanged, and a pair with no implicit path.
        out.push_back(show(coerce_to_common_type(nullptr, param_of(INT4OID), NUMERICOID, "CASE")));
        out.push_back(show(coerce_to_common_type(nullptr, param_of(INT4OID), INT4OID, "CASE")));
        out.push_back(attempt([] { (void) coerce_to_common_type(nullptr, param_of(TEXTOID), INT4OID, "CASE"); }));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size() + 3) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++) {
        std::string want = cases[i].want;
        // A want starting with 42 is a complete error line and is compared as it stands. Anything
        // else is a result and gets the wrapping of throw_line(), so "1700 from 2" becomes "XX000
        // 1700 from 2 / ". A result that itself began with 42 would be misread.
        if (want.rfind("42", 0) != 0)
            want = "XX000 " + want + " / ";
        EXPECT_EQ(lines[i], want) << "case " << i;
    }
    EXPECT_EQ(lines[cases.size()], "Func(1740->1700 f2 Param(23))");
    EXPECT_EQ(lines[cases.size() + 1], "Param(23)");
    EXPECT_EQ(lines[cases.size() + 2], "42846 CASE could not convert type text to integer / ");
}

TEST_F(CoerceTest, PolymorphicArgumentsResolveOrFail)
{
    struct Case {
        // actual and declared run in parallel and must have the same length, since the size of
        // actual is used as the count for both.
        std::vector<Oid> actual, declared;
        Oid rettype;
        bool allow_poly;
        const char *consistent; /* check_generic_type_consistency */
        const char *enforced;   /* result, declared types afterwards, or the error */
    };
    // Type 2283 is anyelement and 2277 anyarray. In "23: 2283 23" the result is integer, the first
    // declared type is left alone, and the second, whose argument is an untyped literal, is
    // replaced by integer so that the literal can be coerced to it. An array fixes its element and
    // the reverse: int4[] gives 23, and int4 gives 1007.
    const std::vector<Case> cases = {
        {{UNKNOWNOID}, {ANYELEMENTOID}, ANYELEMENTOID, false, "1",
         "42804 could not determine polymorphic type because input has type \"unknown\" / "},
        {{INT4OID, UNKNOWNOID}, {ANYELEMENTOID, ANYELEMENTOID}, ANYELEMENTOID, false, "1", "23: 2283 23"},
        {{UNKNOWNOID, Int4ArrayOid}, {ANYELEMENTOID, ANYARRAYOID}, BOOLOID, false, "1", "16: 23 2277"},
        {{INT4OID, UNKNOWNOID}, {ANYELEMENTOID, ANYARRAYOID}, ANYARRAYOID, false, "1", "1007: 2283 1007"},
        {{INT4OID}, {ANYELEMENTOID}, ANYARRAYOID, false, "1", "1007: 2283"},
        {{Int4ArrayOid}, {ANYARRAYOID}, ANYELEMENTOID, false, "1", "23: 2277"},
        {{Int4ArrayOid, INT8OID}, {ANYARRAYOID, ANYELEMENTOID}, BOOLOID, false, "0",
         "42804 argument declared \"anyarray\" is not consistent with argument declared \"anyelement\" / "
         "integer[] versus bigint"},
        {{INT4OID, INT8OID}, {ANYELEMENTOID, ANYELEMENTOID}, BOOLOID, false, "0",
         "42804 arguments declared \"anyelement\" are not all alike / integer versus bigint"},
        {{Int4ArrayOid, Int8ArrayOid}, {ANYARRAYOID, ANYARRAYOID}, BOOLOID, false, "0",
         "42804 arguments declared \"anyarray\" are not all alike / integer[] versus bigint[]"},
        {{INT4OID}, {ANYARRAYOID}, BOOLOID, false, "0",
         "42804 argument declared \"anyarray\" is not an array but type integer / "},
        {{Int4ArrayOid}, {ANYNONARRAYOID}, BOOLOID, false, "0",
         "42804 type matched to anynonarray is an array type: integer[] / "},
        {{INT4OID}, {ANYNONARRAYOID}, ANYNONARRAYOID, false, "1", "23: 2776"},
        {{INT4OID}, {ANYENUMOID}, BOOLOID, false, "0", "42804 type matched to anyenum is not an enum type: integer / "},
        {{UNKNOWNOID}, {ANYENUMOID}, BOOLOID, false, "0",
         "42804 could not determine polymorphic type because input has type \"unknown\" / "},
        {{INT4OID, TEXTOID}, {INT4OID, TEXTOID}, TEXTOID, false, "1", "25: 23 25"},
        /* an unresolved polymorphic array fits where no element is asked for */
        {{ANYARRAYOID}, {ANYARRAYOID}, ANYARRAYOID, true, "1", "2277: 2277"},
        {{ANYARRAYOID, INT4OID}, {ANYARRAYOID, ANYELEMENTOID}, BOOLOID, false, "0",
         "42804 argument declared \"anyarray\" is not an array but type anyarray / "},
        {{UNKNOWNOID}, {ANYELEMENTOID}, ANYELEMENTOID, true, "1", "2283: 2283"},
        {{Int4RangeOid, UNKNOWNOID}, {ANYRANGEOID, ANYELEMENTOID}, ANYELEMENTOID, false, "1", "23: 3831 23"},
        {{Int4RangeOid, INT8OID}, {ANYRANGEOID, ANYELEMENTOID}, BOOLOID, false, "0",
         "42804 argument declared \"anyrange\" is not consistent with argument declared \"anyelement\" / "
         "int4range versus bigint"},
        {{INT4OID}, {ANYRANGEOID}, BOOLOID, false, "0",
         "42804 argument declared \"anyrange\" is not a range but type integer / "},
        {{INT4OID}, {ANYELEMENTOID}, ANYRANGEOID, false, "1",
         "42704 could not find range type for data type integer / "},
        /* a polymorphic actual type resolves only where polymorphic results are allowed */
        {{ANYELEMENTOID}, {ANYELEMENTOID}, ANYELEMENTOID, false, "1", "2283: 2283"},
        {{ANYELEMENTOID, INT4OID}, {ANYELEMENTOID, ANYELEMENTOID}, ANYELEMENTOID, true, "0", "23: 2283 2283"},
        {{INT4OID, INT8OID}, {ANYELEMENTOID, ANYELEMENTOID}, ANYELEMENTOID, true, "0",
         "42804 arguments declared \"anyelement\" are not all alike / integer versus bigint"},
        {{UNKNOWNOID}, {ANYRANGEOID}, BOOLOID, false, "1",
         "42804 could not determine polymorphic type because input has type \"unknown\" / "},
    };
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        for (const Case &c : cases) {
            int n = (int) c.actual.size();
            // The yes-or-no check comes first and may disagree with the enforcing call. A lone
            // untyped literal passes here with 1, because nothing contradicts it, but enforcing
            // fails when a concrete type has to be named.
            std::string line = check_generic_type_consistency(c.actual.data(), c.declared.data(), n) ? "1" : "0";
            // The enforcing call overwrites declared types, so it works on a copy. The table entry
            // stays intact, and the changed copy is what gets printed.
            std::vector<Oid> declared = c.declared;
            line += " " + attempt([&] {
                Oid r = enforce_generic_type_consistency(c.actual.data(), declared.data(), n, c.rettype, c.allow_poly);
                std::string s = std::to_string(r) + ":";
                for (Oid d : declared)
                    s += " " + std::to_string(d);
                throw_line(s);
            });
            out.push_back(line);
        }
        /* the polymorphic targets of can_coerce_type are checked together */
        Oid in1[] = {INT4OID, INT8OID}, decl1[] = {ANYELEMENTOID, ANYELEMENTOID};
        // int4 and int8 each fit anyelement alone but not together, giving 0. int4 with an untyped
        // literal for anyarray gives 1, since the literal can become int4[]. Together they make
        // the expected "01".
        Oid in2[] = {INT4OID, UNKNOWNOID}, decl2[] = {ANYELEMENTOID, ANYARRAYOID};
        out.push_back(std::to_string(can_coerce_type(2, in1, decl1, CAST_IMPLICIT)) +
                      std::to_string(can_coerce_type(2, in2, decl2, CAST_IMPLICIT)));
        struct R {
            Oid d, ca, cd;
        };
        // The arguments are the wanted type, the actual type of another argument, and that
        // argument's declared type. anyarray with int4 known for anyelement gives 1007, and
        // anyelement with int4[] known for anyarray gives 23. A wanted type that is not
        // polymorphic comes back as it is, while a known type that is not polymorphic gives no
        // basis and fails.
        for (R r : {R{ANYARRAYOID, INT4OID, ANYELEMENTOID}, R{ANYELEMENTOID, Int4ArrayOid, ANYARRAYOID},
                    R{ANYARRAYOID, Int4ArrayOid, ANYARRAYOID}, R{ANYELEMENTOID, INT8OID, ANYNONARRAYOID},
                    R{INT4OID, TEXTOID, ANYELEMENTOID}, R{ANYELEMENTOID, INT4OID, ANYARRAYOID},
                    R{ANYARRAYOID, INT4OID, ANYARRAYOID}, R{ANYELEMENTOID, INT4OID, TEXTOID}})
            out.push_back(attempt([r] { throw_line(std::to_string(resolve_generic_type(r.d, r.ca, r.cd))); }));
        return out;
    });
    // After the cases come nine lines: one with the two can_coerce_type digits and eight from
    // resolve_generic_type.
    ASSERT_EQ(lines.size(), cases.size() + 9) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++) {
        std::string enforced = cases[i].enforced;
        // As in the common-type test, only results get the XX000 wrapping, and texts starting with
        // 42 are taken as full error lines.
        if (enforced.rfind("42", 0) != 0)
            enforced = "XX000 " + enforced + " / ";
        EXPECT_EQ(lines[i], std::string(cases[i].consistent) + " " + enforced) << "case " << i;
    }
    const std::vector<std::string> resolved = {
        "XX000 1007 / ",
        "XX000 23 / ",
        "XX000 1007 / ",
        "XX000 20 / ",
        "XX000 23 / ",
        "42804 argument declared \"anyarray\" is not an array but type integer / ",
        "42804 argument declared \"anyarray\" is not an array but type integer / ",
        "XX000 could not determine polymorphic type because context isn't polymorphic / ",
    };
    EXPECT_EQ(lines[cases.size()], "01");
    // The resolved lines begin one past the can_coerce_type line, hence the offset of cases.size()
    // + 1.
    for (size_t i = 0; i < resolved.size(); i++)
        EXPECT_EQ(lines[cases.size() + 1 + i], resolved[i]) << "resolve " << i;
}

TEST_F(CoerceTest, BinaryCoercibilityAndCategories)
{
    std::vector<std::string> lines = db_->run([] {
        struct P {
            Oid s, t;
        };
        // One digit is added per pair, in list order, so the position of a wrong digit names the
        // pair. int4 to oid is 1 but oid to int4 is 0, because that cast is allowed only from
        // assignment upwards, even though it needs no function.
        std::string bits;
        for (P p : {P{INT4OID, INT4OID}, P{INT4OID, OIDOID}, P{OIDOID, INT4OID}, P{INT4OID, INT8OID},
                    P{Int4ArrayOid, ANYARRAYOID}, P{INT4OID, ANYARRAYOID}, P{INT4OID, ANYNONARRAYOID},
                    P{Int4ArrayOid, ANYNONARRAYOID}, P{INT4OID, ANYENUMOID}, P{INT4OID, RECORDOID},
                    P{Int4ArrayOid, RECORDARRAYOID}, P{TEXTOID, ANYRANGEOID}, P{Int4RangeOid, ANYRANGEOID}})
            bits += IsBinaryCoercible(p.s, p.t) ? '1' : '0';
        std::string cats;
        for (Oid t : std::vector<Oid>{INT4OID, TEXTOID, BOOLOID, Int4ArrayOid})
            cats += TypeCategory(t);
        // The category '\0' stands for any category, so float8 counts as preferred there and under
        // N but not under S. int4 is 0 because it is numeric but not the preferred numeric type.
        std::string pref = std::to_string(IsPreferredType('N', FLOAT8OID)) + std::to_string(IsPreferredType('S', FLOAT8OID)) +
                           std::to_string(IsPreferredType('\0', FLOAT8OID)) + std::to_string(IsPreferredType('N', INT4OID)) +
                           std::to_string(IsPreferredType('S', TEXTOID));
        return std::vector<std::string>{bits, cats, pref};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1100101000001", "NSBA", "10101"}));
}

TEST_F(CoerceTest, RecordsBecomeRowsOfTheTargetType)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Oid t = create_row_type();
        // The row starts with type record and the implicit form. Since the expected tree prints
        // Row(f1 ...), the change to f1 shows that the cast gave the row its own form.
        auto row = [](std::vector<Node *> args) {
            RowExpr *r = makeNode(RowExpr);
            for (Node *a : args)
                r->args = lappend(r->args, a);
            r->row_typeid = RECORDOID;
            r->row_format = COERCIONFORM_IMPLICIT_CAST;
            r->location = 5;
            return (Node *) r;
        };
        auto cast = [t](Node *n, CastContext ctx = CAST_EXPLICIT) {
            // t and ctx are captured by value. The tree is shown inside attempt(), so a refused
            // cast and a finished row both come back as one line.
            return attempt([n, t, ctx] {
                throw_line(show(coerce_to_target_type(nullptr, n, RECORDOID, t, -1, ctx,
                                                      COERCIONFORM_EXPLICIT_CAST, 9)));
            });
        };
        out.push_back(cast(row({int4_const(1), literal("x")})));
        out.push_back(cast(row({int4_const(1)})));
        out.push_back(cast(row({int4_const(1), literal("x"), int4_const(2)})));
        /* the columns are coerced in the row's own context */
        out.push_back(cast(row({param_of(BOOLOID), literal("x")})));
        // The same row passes as an explicit cast and fails as an assignment. boolean to integer
        // exists only as an explicit cast, and the columns are held to the context of the whole
        // row; the detail names column 1.
        out.push_back(cast(row({param_of(BOOLOID), literal("x")}), CAST_ASSIGNMENT));
        // A record parameter offers no column expressions that could be matched against t, so the
        // cast is refused without a detail.
        out.push_back(cast(param_of(RECORDOID)));
        /* a composite passed as record keeps its type */
        Node *p = param_of(t);
        // The comparison is by pointer: the very same node must come back, with no relabelling on
        // top.
        out.push_back(std::to_string(coerce_to_target_type(nullptr, p, t, RECORDOID, -1, CAST_IMPLICIT,
                                                           COERCIONFORM_IMPLICIT_CAST, -1) == p) +
                      std::to_string(IsBinaryCoercible(t, RECORDOID)));
        /* record and the array of record take composites (and their arrays) only */
        Oid tarr = TypeCreate(InvalidOid, "_t", PublicNamespace, InvalidOid, 0, BOOTSTRAP_SUPERUSERID, -1, 'b', 'A',
                              false, ',', ArrayInProc, ArrayOutProc, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                              InvalidOid, t, true, InvalidOid, InvalidOid, nullptr, nullptr, false, 'd', 'x', -1, 0,
                              false, InvalidOid);
        // The array type has to be visible before it is looked up, both in the loop and in the
        // coercion of parr.
        CommandCounterIncrement();
        struct P {
            Oid in, target;
        };
        // The digits follow the pairs and give "10010010". record to t is 1 here although the
        // record parameter above was refused: this check judges types only, while building the
        // coercion also needs the columns.
        std::string can;
        for (P c : {P{t, RECORDOID}, P{INT4OID, RECORDOID}, P{t, INT4OID}, P{tarr, RECORDARRAYOID},
                    P{Int4ArrayOid, RECORDARRAYOID}, P{tarr, Int4ArrayOid}, P{RECORDOID, t}, P{RECORDOID, INT4OID}})
            can += can_coerce_type(1, &c.in, &c.target, CAST_IMPLICIT) ? '1' : '0';
        Node *parr = param_of(tarr);
        can += " ";
        can += coerce_to_target_type(nullptr, parr, tarr, RECORDARRAYOID, -1, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST,
                                     -1) == parr
                   ? '1'
                   : '0';
        out.push_back(can);
        /* the row type of a table OF t converts to t */
        Oid u = create_row_type("u", t);
        // v has the same columns as t but is not declared OF t, so it does not convert. It is the
        // counterpart to u and shows that equal columns are not enough.
        Oid v = create_row_type("v");
        out.push_back(std::to_string(can_coerce_type(1, &u, &t, CAST_IMPLICIT)) +
                      std::to_string(can_coerce_type(1, &v, &t, CAST_IMPLICIT)));
        Node *conv = coerce_type(nullptr, param_of(u), u, t, -1, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST, 3);
        // The two digits say that the conversion is a row type conversion node and that its result
        // type is t.
        out.push_back(std::to_string(nodeTag(conv) == T_ConvertRowtypeExpr) +
                      std::to_string(((ConvertRowtypeExpr *) conv)->resulttype == t));
        return out;
    });
    const std::vector<std::string> want = {
        "XX000 Row(f1 Const(23,-1,1) Const(25,-1)) / ",
        "42846 cannot cast type record to t / Input has too few columns.",
        "42846 cannot cast type record to t / Input has too many columns.",
        "XX000 Row(f1 Func(2558->23 f2 Param(16)) Const(25,-1)) / ",
        "42846 cannot cast type record to t / Cannot cast type boolean to integer in column 1.",
        "42846 cannot cast type record to t / ",
        "11",
        "10010010 1",
        "10",
        "11",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(CoerceTest, LiteralCastToVarcharIsALengthCoercionCall)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        /* 'abc'::varchar(2) as the grammar gives it */
        List *raw = raw_parser("SELECT 'abc'::varchar(2)");
        SelectStmt *select = (SelectStmt *) linitial(raw);
        // The path follows the parse tree of SELECT expr: the first target's value is the cast,
        // and the cast's argument is the literal 'abc'.
        TypeCast *tc = (TypeCast *) ((ResTarget *) linitial(select->targetList))->val;
        A_Const *ac = (A_Const *) tc->arg;
        ParseState *pstate = make_parsestate(nullptr);
        Oid typid;
        int32 typmod;
        // The modifier for varchar(2) is 6, the length 2 plus the 4 bytes of the header, and it
        // appears as Const(23,-1,6) in the expected trees.
        typenameTypeIdAndMod(pstate, tc->typeName, &typid, &typmod);
        for (CastContext ctx : {CAST_EXPLICIT, CAST_ASSIGNMENT}) {
            // The literal is built anew for each context, so the second coercion does not depend
            // on what the first did to its input.
            Node *lit = (Node *) make_const(pstate, &ac->val, ac->location);
            CallDisplayForm form = ctx == CAST_EXPLICIT ? COERCIONFORM_EXPLICIT_CAST : COERCIONFORM_IMPLICIT_CAST;
            out.push_back(show(coerce_to_target_type(pstate, lit, UNKNOWNOID, typid, typmod, ctx, form, tc->location)));
        }
        /* text and varchar are binary-compatible both ways */
        out.push_back(show(coerce_to_target_type(pstate, param_of(TEXTOID), TEXTOID, VARCHAROID, typmod, CAST_ASSIGNMENT,
                                                 COERCIONFORM_IMPLICIT_CAST, -1)));
        out.push_back(std::to_string(IsBinaryCoercible(VARCHAROID, TEXTOID)) +
                      std::to_string(IsBinaryCoercible(TEXTOID, VARCHAROID)));
        /* an array's length coercion converts each element */
        out.push_back(show(coerce_to_target_type(pstate, param_of(VarcharArrayOid), VarcharArrayOid, VarcharArrayOid,
                                                 typmod, CAST_EXPLICIT, COERCIONFORM_EXPLICIT_CAST, -1)));
        return out;
    });
    // The last argument of function 669 says whether the cast is explicit: t in the first line, f
    // in the second. For a text input the value is first relabelled as varchar, 1043, and the
    // length call goes on top of that.
    const std::vector<std::string> want = {
        "Func(669->1043 f1 Const(1043,-1) Const(23,-1,6) Const(16,-1,t))",
        "Func(669->1043 f2 Const(1043,-1) Const(23,-1,6) Const(16,-1,f))",
        "Func(669->1043 f2 Relabel(1043 f2 Param(25)) Const(23,-1,6) Const(16,-1,f))",
        "11",
        "Array(1015 elem 669 mod 6 explicit f1 Param(1015))",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(CoerceTest, ParamsGoThroughTheCoercionHookFirst)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        ParseState *pstate = make_parsestate(nullptr);
        /* the hook takes int8 targets only; for others normal coercion proceeds */
        pstate->coerceParamHook = [](ParseState *, Param *param, Oid target, int32, int location) -> Node * {
            // Returning null hands the parameter back to the ordinary coercion, which the numeric
            // call below relies on.
            if (target != INT8OID)
                return nullptr;
            // A copy is retyped, so the parameter passed in keeps its old type for anyone else who
            // holds it.
            Param *p = (Param *) copyObject(param);
            p->paramtype = target;
            p->location = location;
            return (Node *) p;
        };
        // The result is "Param(20)" with no call to function 481 around it: the hook's answer is
        // final and takes the place of the conversion.
        out.push_back(show(coerce_to_target_type(pstate, param_of(INT4OID), INT4OID, INT8OID, -1, CAST_IMPLICIT,
                                                 COERCIONFORM_IMPLICIT_CAST, 4)));
        out.push_back(show(coerce_to_target_type(pstate, param_of(INT4OID), INT4OID, NUMERICOID, -1, CAST_IMPLICIT,
                                                 COERCIONFORM_IMPLICIT_CAST, 4)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"Param(20)", "Func(1740->1700 f2 Param(23))"}));
}

TEST_F(CoerceTest, VaryingCharacterLengthsAtTheLimit)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The modifier counts the header as well, so a limit of two characters is passed as 2 +
        // VARHDRSZ.
        constexpr int32 Len2 = 2 + VARHDRSZ;
        // This goes through the input function, where a value that is too long is an error. Only
        // trailing spaces may be dropped, so "ab  " comes back as "ab" and "abc" fails.
        auto in = [](const char *s, int32 typmod) {
            return attempt([=] {
                Datum d = OidInputFunctionCall(1046, pstrdup(s), VARCHAROID, typmod);
                // The brackets make a remaining trailing space visible in the result.
                throw_line("[" + std::string(text_to_cstring((text *) DatumGetPointer(d))) + "]");
            });
        };
        // This calls the length function on an existing value. With isExplicit true "abc" is cut
        // to "ab" without an error; with false it fails with 22001, unless the excess is only
        // spaces.
        auto cut = [](const char *s, bool isExplicit) {
            return attempt([=] {
                Datum d = DirectFunctionCall3(varchar, PointerGetDatum(cstring_to_text(s)), Int32GetDatum(Len2),
                                              BoolGetDatum(isExplicit));
                throw_line("[" + std::string(text_to_cstring((text *) DatumGetPointer(d))) + "]");
            });
        };
        for (const char *s : {"ab", "abc", "ab  ", "a"})
            out.push_back(in(s, Len2));
        // A modifier of -1 means no limit, so all six characters survive.
        out.push_back(in("abcdef", -1));
        // Both modes share one line, implicit on the left and explicit on the right, and of these
        // inputs only "abc" differs between them.
        for (const char *s : {"ab", "abc", "ab "})
            out.push_back(cut(s, false) + " | " + cut(s, true));
        return out;
    });
    const std::vector<std::string> want = {
        "XX000 [ab] / ",
        "22001 value too long for type character varying(2) / ",
        "XX000 [ab] / ",
        "XX000 [a] / ",
        "XX000 [abcdef] / ",
        "XX000 [ab] /  | XX000 [ab] / ",
        "22001 value too long for type character varying(2) /  | XX000 [ab] / ",
        "XX000 [ab] /  | XX000 [ab] / ",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(CoerceTest, ErrorsPointAtTheirConstruct)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        ParseState *pstate = make_parsestate(nullptr);
        /* one statement text; the nodes below carry byte offsets into it */
        pstate->sourceText = "SELECT 'e', 'x'::int4, 1 WHERE 2";
        // The position is reported as a one-based character number, while node locations are
        // zero-based byte offsets. For this ASCII text the reported number is the location plus
        // one.
        auto position = [](const std::function<void()> &fn) {
            std::optional<CaughtError> err = catch_error(fn);
            return err ? err->sqlstate_text() + " @" + std::to_string(err->position) : std::string("ok");
        };
        /* the literal's input error points at the literal, not at the cast */
        out.push_back(position([&] {
            (void) coerce_to_target_type(pstate, literal("x", 12), UNKNOWNOID, INT4OID, -1, CAST_EXPLICIT,
                                         COERCIONFORM_EXPLICIT_CAST, 15);
        }));
        // The offset set below is that of the 2 after WHERE, 31, so the expected position is 32.
        Node *two = int4_const(2);
        ((Const *) two)->location = 31;
        out.push_back(position([&] { (void) coerce_to_boolean(pstate, two, "WHERE"); }));
        Node *date = param_of(DateOid);
        ((Param *) date)->location = 23;
        // Only the date parameter has a position, 23, and the expected 24 shows that the
        // expression which fails to match is blamed. The integer before it has no position at all.
        out.push_back(position([&] {
            (void) select_common_type(pstate, list_make2(param_of(INT4OID), date), "CASE", nullptr);
        }));
        /* a record coercion points at the cast, or at its input when the cast has no position */
        Oid t = create_row_type();
        RowExpr *row = makeNode(RowExpr);
        // One column for a type with two makes each of the casts below fail with the same error,
        // so they differ only in where they point.
        row->args = list_make1(int4_const(1));
        row->row_typeid = RECORDOID;
        row->location = 7;
        out.push_back(position([&] {
            (void) coerce_to_target_type(pstate, (Node *) row, RECORDOID, t, -1, CAST_EXPLICIT,
                                         COERCIONFORM_EXPLICIT_CAST, 15);
        }));
        // With -1 as the location of the cast, the position falls back to the row at offset 7,
        // giving 8; with 15 it was 16.
        out.push_back(position([&] {
            (void) coerce_to_target_type(pstate, (Node *) row, RECORDOID, t, -1, CAST_EXPLICIT,
                                         COERCIONFORM_EXPLICIT_CAST, -1);
        }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"22P02 @13", "42804 @32", "42804 @24", "42846 @16", "42846 @8"}));
}

TEST_F(CoerceTest, InheritingRowTypesConvertToTheirAncestors)
{
    std::vector<std::string> lines = db_->run([] {
        /* c inherits from b, b from a: the inheritance rows as table creation would write them */
        Oid a = create_row_type("a"), b = create_row_type("b"), c = create_row_type("c");
        auto inherit = [](Oid child, Oid parent) {
            Relation rel = heap_open(InheritsRelationId, RowExclusiveLock);
            // The row holds the child relation, the parent relation and the sequence number 1.
            // Inheritance is recorded between relations, so each row type is first mapped to its
            // table.
            Datum values[3] = {ObjectIdGetDatum(get_typ_typrelid(child)), ObjectIdGetDatum(get_typ_typrelid(parent)),
                               Int32GetDatum(1)};
            bool nulls[3] = {false, false, false};
            HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
            simple_heap_insert(rel, tup);
            // A heap insert alone adds no index entries. Without this step a lookup through a
            // catalog index would miss the new row.
            CatalogUpdateIndexes(rel, tup);
            heap_close(rel, RowExclusiveLock);
            CommandCounterIncrement();
            SetCatalogHasSubclass(get_typ_typrelid(parent), true);
        };
        // Only the two direct links are stored. That c descends from a has to be found by
        // following them through b.
        inherit(c, b);
        inherit(b, a);
        std::string bits;
        // The digits are 1110000: c from b, c from a and b from a hold; the reversed pairs do not;
        // a type does not inherit from itself; and int4 has no table. The last pair spells out its
        // types because all elements of the braced list must have the same type.
        for (auto [sub, super] : {std::pair{c, b}, std::pair{c, a}, std::pair{b, a}, std::pair{a, c}, std::pair{b, c},
                                  std::pair{c, c}, std::pair<Oid, Oid>{INT4OID, a}})
            bits += typeInheritsFrom(sub, super) ? '1' : '0';
        std::string can = std::to_string(can_coerce_type(1, &c, &a, CAST_IMPLICIT)) +
                          std::to_string(can_coerce_type(1, &a, &c, CAST_IMPLICIT));
        // A child row is converted with a row type conversion node rather than a relabelling, and
        // its result type is the ancestor a itself, not the parent b in between.
        Node *conv = coerce_type(nullptr, param_of(c), c, a, -1, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST, 3);
        std::string kind = std::to_string(nodeTag(conv) == T_ConvertRowtypeExpr) +
                           std::to_string(((ConvertRowtypeExpr *) conv)->resulttype == a);
        return std::vector<std::string>{bits, can, kind};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1110000", "10", "11"}));
}

} // namespace
