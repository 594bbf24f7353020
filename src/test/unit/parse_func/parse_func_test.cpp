// Function and operator resolution on template1's catalogs: overloaded
// names, named and variadic arguments, defaults, the argument limit, the
// candidate lists, operators with the lookup cache, and ANY/ALL.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_operator_fn.h"
#include "catalog/qx_proc_fn.h"
#include "catalog/qx_type_fn.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "nodes/value.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "parser/parse_oper.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Param {
    // For mode 'v' this is the element type; make_func replaces it by the array type.
    Oid type;
    const char *name = nullptr;
    char mode = 'i';
};

// The schema the test's functions go to, alone in the search path.
void use_test_schema()
{
    // The tests' calls depend on a schema that holds nothing but what they create, so that
    // candidate lists and counts can be compared exactly.
    NamespaceCreate("fx", BOOTSTRAP_SUPERUSERID, false);
    // Makes the new schema row visible to later commands of the same transaction. Without it the
    // lookups of "fx" in make_func would fail.
    CommandCounterIncrement();
    // Names of the system catalog still resolve, since qx_catalog is searched without being
    // listed; the operator tests use its "+" and "<" this way.
    SetConfigOption("search_path", "fx", QXC_USER, GUC_SOURCE_SESSION);
}

// A function row in fx (or nsp): internal language, prosrc int4in, the
// last ndefaults parameters defaulting to the int4 constant 1.
Oid make_func(const char *name, std::vector<Param> params, int ndefaults = 0, Oid rettype = INT4OID,
              bool isagg = false, Oid nsp = InvalidOid)
{
    // The false makes a missing fx an error here rather than an invalid schema in the new row.
    if (!OidIsValid(nsp))
        nsp = get_namespace_oid("fx", false);
    std::vector<Oid> in;
    std::vector<Datum> all, modes, names;
    bool any_mode = false, any_name = false;
    for (const Param &p : params) {
        Oid t = p.type;
        // A variadic parameter is stored as an array in the signature: {INT4OID, nullptr, 'v'} is
        // declared as int4[].
        if (p.mode == 'v')
            t = get_array_type(p.type);
        in.push_back(t);
        all.push_back(ObjectIdGetDatum(t));
        modes.push_back(CharGetDatum(p.mode));
        // An unnamed parameter gets an empty name, because names are matched to parameters by
        // position and a gap would shift the later ones.
        names.push_back(PointerGetDatum(cstring_to_text(p.name ? p.name : "")));
        any_mode |= p.mode != 'i';
        any_name |= p.name != nullptr;
    }
    Datum allTypes = 0, modesArr = 0, namesArr = 0;
    // Left at 0, meaning absent, when every parameter is a plain input. Types and modes are built
    // together, as a mode is of use only next to the type at the same index.
    if (any_mode) {
        allTypes = PointerGetDatum(construct_array(all.data(), (int) all.size(), OIDOID, 4, true, 'i'));
        modesArr = PointerGetDatum(construct_array(modes.data(), (int) modes.size(), CHAROID, 1, true, 'c'));
    }
    // With no named parameter the array stays absent, which is what makes the function refuse
    // named calls, as ff does below.
    if (any_name)
        namesArr = PointerGetDatum(construct_array(names.data(), (int) names.size(), TEXTOID, -1, false, 'i'));
    List *defaults = NIL;
    // The list has one expression per defaulted parameter, and these are the last ones: with
    // ndefaults 1 and two parameters, the second may be left out.
    for (int i = 0; i < ndefaults; i++)
        defaults = lappend(defaults, makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(1), false, true));
    // int4in serves for every function whatever its signature, since the tests resolve calls and
    // build nodes but never run them.
    Oid oid = ProcedureCreate(name, nsp, false, false, rettype, BOOTSTRAP_SUPERUSERID, INTERNALlanguageId,
                              InvalidOid, "int4in", nullptr, isagg, false, false, false, true, 'i',
                              buildoidvector(in.data(), (int) in.size()), allTypes, modesArr, namesArr, defaults,
                              0, 1, 0);
    // Lets the next lookup, or the next make_func of the same name, see this row.
    CommandCounterIncrement();
    return oid;
}

// Function and operator names are passed as lists of parts; this is the unqualified form, with one
// part. Qualified names are built with list_make2 where they are needed.
List *name(const char *n)
{
    return list_make1(makeString(pstrdup(n)));
}

Node *int4_arg(int v)
{
    return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

// A string literal that has not been given a type yet, like 'x' in SQL text. Resolution has to
// choose the type from the candidates, which the overload tests rely on.
Node *unknown_arg(const char *s)
{
    return (Node *) make_const(nullptr, makeString(pstrdup(s)), -1);
}

Node *named(const char *n, Node *arg)
{
    NamedArgExpr *na = makeNode(NamedArgExpr);
    na->name = pstrdup(n);
    na->arg = (Expr *) arg;
    // Not bound to a parameter yet. Resolving the call fills in the position, counted from 0.
    na->argnumber = -1;
    na->location = -1;
    return (Node *) na;
}

std::string types_of(int n, const Oid *types)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(i ? ", " : "") + format_type_be(types[i]);
    return s;
}

// The declared argument types func_get_detail picks for the call, or its result kind.
std::string resolve(const char *fname, List *args)
{
    // Has room for FUNC_MAX_ARGS types and is filled without a check, so args must not be longer
    // than that.
    Oid types[FUNC_MAX_ARGS];
    int n = 0;
    for (ListItem *l = list_head(args); l != nullptr; l = lnext(l))
        types[n++] = exprType(static_cast<Node *>(lfirst(l)));
    Oid funcid, rettype;
    bool retset;
    int nvargs;
    Oid *true_types;
    FuncDetailCode code = func_get_detail(name(fname), args, NIL, n, types, true, true, &funcid, &rettype, &retset,
                                          &nvargs, &true_types, nullptr);
    // true_types is read only for a normal function. Any other result is shown by its code, so
    // that an unexpected kind appears in the comparison.
    if (code != FUNCDETAIL_NORMAL)
        return "kind " + std::to_string(code);
    // Prints as many declared types as the call has arguments; parameters filled from defaults
    // would not be shown.
    return std::string(fname) + "(" + types_of(n, true_types) + ")";
}

// Builds the node for a call in function syntax, or raises the error that the tests catch with
// attempt(). The ParseState is a fresh one without a parent or source text, and the location -1
// means that errors carry no position.
Node *call(const char *fname, List *args, bool distinct = false, WindowDef *over = nullptr)
{
    return ParseFuncOrColumn(make_parsestate(nullptr), name(fname), args, NIL, false, distinct, false, over, false,
                             -1);
}

TEST(FunctionResolution, OverloadsAndCallErrors)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        use_test_schema();
        // Three overload pairs, each for a different rule on untyped literals. ft offers text and
        // integer, and the literal goes to text. ff offers two numeric types, and the preferred
        // one, double precision, wins. In fm the known integer argument makes the literal beside
        // it an integer as well, so the boolean version loses.
        make_func("ft", {{TEXTOID}});
        make_func("ft", {{INT4OID}});
        make_func("ff", {{INT4OID}});
        make_func("ff", {{FLOAT8OID}});
        make_func("fm", {{INT4OID}, {INT4OID}});
        make_func("fm", {{INT4OID}, {BOOLOID}});
        make_func("fn", {{INT4OID, "a"}, {INT4OID, "b"}});
        Oid fv = make_func("fv", {{INT4OID, nullptr, 'v'}});
        make_func("agg", {{INT4OID}}, 0, INT8OID, true);
        std::vector<std::string> out;
        out.push_back(resolve("ft", list_make1(unknown_arg("x"))));
        out.push_back(resolve("ff", list_make1(unknown_arg("x"))));
        out.push_back(resolve("fm", list_make2(int4_arg(1), unknown_arg("x"))));
        out.push_back(attempt([] { call("fn", list_make2(named("a", int4_arg(1)), int4_arg(2))); }));
        out.push_back(attempt([] { call("fn", list_make2(named("a", int4_arg(1)), named("a", int4_arg(2)))); }));
        /* A function without argument names takes no named call. */
        out.push_back(attempt([] { call("ff", list_make1(named("a", int4_arg(1)))); }));
        /* Named arguments in either order bind to their parameters. */
        FuncExpr *fe = (FuncExpr *) call("fn", list_make2(named("b", int4_arg(2)), named("a", int4_arg(1))));
        // The arguments stay in the order written and argnumber tells where each belongs: b,
        // written first, is parameter 1 and a is parameter 0.
        out.push_back("fn argnumbers " + std::to_string(((NamedArgExpr *) linitial(fe->args))->argnumber) + " " +
                      std::to_string(((NamedArgExpr *) lsecond(fe->args))->argnumber));
        // Plain integer arguments, numbered from 0. It makes calls of any length for the variadic
        // function.
        auto args_of = [](int n) {
            List *args = NIL;
            for (int i = 0; i < n; i++)
                args = lappend(args, int4_arg(i));
            return args;
        };
        /* The limit: 100 arguments gathered into one array, 101 refused. */
        Node *ok = call("fv", args_of(100));
        FuncExpr *fvexpr = (FuncExpr *) ok;
        // The call has a single argument, an array expression, and the 100 values are its
        // elements. Comparing funcid shows that fv itself was chosen.
        out.push_back(std::string(fvexpr->funcid == fv ? "fv" : "other") + " " +
                      std::to_string(list_length(fvexpr->args)) + " arg of " +
                      std::to_string(list_length(((ArrayExpr *) linitial(fvexpr->args))->elements)));
        // The limit counts the arguments as written, before they are gathered into an array, so
        // 101 fail although the call would have one argument in the end.
        out.push_back(attempt([&] { call("fv", args_of(101)); }));
        // An empty window definition is enough to make the call a window call; DISTINCT is refused
        // for it even though agg is an aggregate.
        WindowDef *over = makeNode(WindowDef);
        out.push_back(attempt([&] { call("agg", list_make1(int4_arg(1)), true, over); }));
        // ft(integer) exists, so resolution succeeds and the error is about DISTINCT on a function
        // that is no aggregate.
        out.push_back(attempt([&] { call("ft", list_make1(int4_arg(1)), true); }));
        out.push_back(attempt([&] { call("nosuch", list_make1(int4_arg(1))); }));
        return out;
    });
    // One entry for each push_back above, in the same order. A new call has to be added at the
    // same place in both lists.
    std::vector<std::string> expected = {
        "ft(text)",
        "ff(double precision)",
        "fm(integer, integer)",
        "42601 positional argument cannot follow named argument / ",
        "42601 argument name \"a\" used more than once / ",
        "42883 function ff(a := integer) does not exist / ",
        "fn argnumbers 1 0",
        "fv 1 arg of 100",
        "54023 cannot pass more than 100 arguments to a function / ",
        "0A000 DISTINCT is not implemented for window functions / ",
        "42809 DISTINCT specified, but ft is not an aggregate function / ",
        "42883 function nosuch(integer) does not exist / ",
    };
    // Comparing the whole lists shows a missing or extra line as well as a wrong one.
    EXPECT_EQ(lines, expected);
}

// One line per candidate: its oid's tag, nargs, nvargs, ndargs.
std::string describe(FuncCandidateList list, const std::vector<std::pair<Oid, const char *>> &tags)
{
    std::string s;
    for (FuncCandidateList c = list; c != nullptr; c = c->next) {
        // The text for an oid that no tag matches. A candidate standing for several equally good
        // functions doesn't carry the oid of any one of them, so it keeps this text. A function
        // left out of tags would be printed the same way.
        std::string tag = "ambiguous";
        for (const auto &t : tags)
            if (t.first == c->oid)
                tag = t.second;
        // nvargs is the number of arguments that go into the variadic array and ndargs the number
        // of parameters filled from defaults; both are 0 for a direct match.
        s += (s.empty() ? "" : "; ") + tag + " nargs " + std::to_string(c->nargs) + " nvargs " +
             std::to_string(c->nvargs) + " ndargs " + std::to_string(c->ndargs);
    }
    // An empty list is printed as a word, so that the expected lines can tell it from a missing
    // result.
    return s.empty() ? "none" : s;
}

TEST(FunctionCandidates, VariadicDefaultsNamedAndTemporary)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        use_test_schema();
        // The pairs are made to collide. fc has a plain and a variadic numeric version, fd(int4)
        // equals fd(int4, int4) once the default is used, and the two fo functions have the same
        // named parameters in opposite order.
        Oid plain = make_func("fc", {{NUMERICOID}});
        Oid var = make_func("fc", {{NUMERICOID, nullptr, 'v'}});
        Oid one = make_func("fd", {{INT4OID}});
        Oid two = make_func("fd", {{INT4OID}, {INT4OID}}, 1);
        Oid ab = make_func("fo", {{INT4OID, "a"}, {TEXTOID, "b"}});
        Oid ba = make_func("fo", {{TEXTOID, "b"}, {INT4OID, "a"}});
        Oid g = make_func("fg", {{INT4OID, "a"}, {INT4OID, "b"}}, 1);
        // LookupCreationNamespace gives the session's temporary schema, which has no fixed name of
        // its own to look up in the catalog.
        Oid tmp = make_func("ftmp", {{INT4OID}}, 0, INT4OID, false, LookupCreationNamespace("qx_temp"));
        std::vector<std::pair<Oid, const char *>> tags = {
            {plain, "plain"}, {var, "variadic"}, {one, "one"}, {two, "two"}, {ab, "ab"}, {ba, "ba"}, {g, "g"}, {tmp, "tmp"}};
        std::vector<std::string> out;
        // With one argument both fc versions would take numeric; the one that needs no variadic
        // expansion is kept.
        out.push_back(describe(FuncnameGetCandidates(name("fc"), 1, NIL, true, false), tags));
        // With three arguments the variadic version alone fits, expanded to three numeric
        // parameters.
        out.push_back(describe(FuncnameGetCandidates(name("fc"), 3, NIL, true, false), tags));
        // Defaults are allowed here, so both fd functions accept one integer and neither is
        // better: they merge into one ambiguous candidate. The next call forbids defaults and
        // finds fd(int4) alone.
        out.push_back(describe(FuncnameGetCandidates(name("fd"), 1, NIL, false, true), tags));
        out.push_back(describe(FuncnameGetCandidates(name("fd"), 1, NIL, false, false), tags));
        // An argument count of -1 matches any number of parameters, so both functions are listed
        // as they were declared.
        out.push_back(describe(FuncnameGetCandidates(name("fd"), -1, NIL, false, false), tags));
        // Put into the order of the call, both functions take (integer, text) for a and b, so they
        // can't be told apart.
        out.push_back(describe(
            FuncnameGetCandidates(name("fo"), 2, list_make2(makeString((char *) "a"), makeString((char *) "b")), false,
                                  false),
            tags));
        // The same name twice can't be matched to two different parameters, so no candidate is
        // left.
        out.push_back(describe(FuncnameGetCandidates(name("fo"), 2, list_make2(makeString((char *) "a"),
                                                                                makeString((char *) "a")),
                                                     false, false),
                               tags));
        /* A named call may leave a defaulted parameter out, and no more than that. */
        out.push_back(describe(FuncnameGetCandidates(name("fg"), 1, list_make1(makeString((char *) "a")), false, true),
                               tags));
        // Here a is the parameter left out. It has no default, so fg does not qualify.
        out.push_back(describe(FuncnameGetCandidates(name("fg"), 1, list_make1(makeString((char *) "b")), false, true),
                               tags));
        /* A temporary function never captures an unqualified call, even with qx_temp first in the path. */
        SetConfigOption("search_path", "qx_temp, fx", QXC_USER, GUC_SOURCE_SESSION);
        // The path names qx_temp and the argument fits, yet the list is empty. The qualified call
        // that follows finds the function, which shows that it does exist.
        out.push_back(describe(FuncnameGetCandidates(name("ftmp"), 1, NIL, false, false), tags));
        List *qualified = list_make2(makeString((char *) "qx_temp"), makeString((char *) "ftmp"));
        out.push_back(describe(FuncnameGetCandidates(qualified, 1, NIL, false, false), tags));
        // Visible means that the unqualified name would find it, so the temporary function counts
        // as hidden.
        out.push_back(std::string(FunctionIsVisible(plain) ? "visible" : "hidden") + " " +
                      (FunctionIsVisible(tmp) ? "visible" : "hidden"));
        /* The same signature in two schemas of the path: the earlier one hides the later one. */
        Oid later_nsp = NamespaceCreate("fy", BOOTSTRAP_SUPERUSERID, false);
        // The search path set further down can include fy only once its row is visible.
        CommandCounterIncrement();
        Oid early = make_func("fh", {{INT4OID}});
        Oid late = make_func("fh", {{INT4OID}}, 0, INT4OID, false, later_nsp);
        // Added before the next describe(), or both functions would be printed as ambiguous.
        tags.push_back({early, "early"});
        tags.push_back({late, "late"});
        SetConfigOption("search_path", "fx, fy", QXC_USER, GUC_SOURCE_SESSION);
        out.push_back(describe(FuncnameGetCandidates(name("fh"), 1, NIL, false, false), tags));
        // The later function is hidden because the earlier one has the same name and the same
        // argument types; with a different signature both would be candidates.
        out.push_back(std::string(FunctionIsVisible(early) ? "visible" : "hidden") + " " +
                      (FunctionIsVisible(late) ? "visible" : "hidden"));
        // Swapping the schemas swaps the winner, so the choice comes from the path and not from
        // the order of creation.
        SetConfigOption("search_path", "fy, fx", QXC_USER, GUC_SOURCE_SESSION);
        out.push_back(describe(FuncnameGetCandidates(name("fh"), 1, NIL, false, false), tags));
        return out;
    });
    std::vector<std::string> expected = {
        "plain nargs 1 nvargs 0 ndargs 0",
        "variadic nargs 3 nvargs 3 ndargs 0",
        "ambiguous nargs 1 nvargs 0 ndargs 0",
        "one nargs 1 nvargs 0 ndargs 0",
        "two nargs 2 nvargs 0 ndargs 0; one nargs 1 nvargs 0 ndargs 0",
        "ambiguous nargs 2 nvargs 0 ndargs 0",
        "none",
        "g nargs 2 nvargs 0 ndargs 1",
        "none",
        "none",
        "tmp nargs 1 nvargs 0 ndargs 0",
        "visible hidden",
        "early nargs 1 nvargs 0 ndargs 0",
        "visible hidden",
        "late nargs 1 nvargs 0 ndargs 0",
    };
    EXPECT_EQ(lines, expected);
}

// For binary operators only, as it reads two arguments. The types are those after coercion, so an
// untyped literal is shown with the type it was given: 1 + '1' prints integer + integer.
std::string op_text(Expr *e)
{
    OpExpr *op = (OpExpr *) e;
    return std::string(format_type_be(exprType((Node *) linitial(op->args)))) + " " +
           get_opname(op->opno) + " " + format_type_be(exprType((Node *) lsecond(op->args))) + " -> " +
           format_type_be(op->opresulttype);
}

TEST(OperatorResolution, ShortcutsCacheAndArrays)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        use_test_schema();
        std::vector<std::string> out;
        ParseState *ps = make_parsestate(nullptr);
        out.push_back(op_text(make_op(ps, name("+"), int4_arg(1), unknown_arg("1"), -1)));

        /* The cache: a repeat is a hit; an operator or cast change empties it. */
        auto lookup = [&] {
            // Returns the growth of the hit counter over one lookup: 1 if the cache answered, 0 if
            // the catalogs had to be searched.
            uint64 before = oper_cache_hits();
            Operator tup = oper(ps, name("<"), INT4OID, INT8OID, false, -1);
            // oper() returns a system cache tuple that the caller has to release. Just the counter
            // matters here, so this is done at once.
            ReleaseSysCache(tup);
            return oper_cache_hits() - before;
        };
        // Each digit is one lookup. The first finds an empty cache and gives 0, its repeat gives
        // 1. After each of the two catalog changes the pair must be 0 and 1 again, which makes
        // 010101.
        std::string hits = std::to_string(lookup());
        hits += std::to_string(lookup());
        // Has nothing to do with the operator looked up, integer < bigint. The next lookup misses
        // all the same, since a change to any operator empties the whole cache.
        OperatorShellMake("<<<", get_namespace_oid("fx", false), INT4OID, INT4OID);
        // Ends the command, so that the catalog change and the cache invalidation it causes take
        // effect within this transaction.
        CommandCounterIncrement();
        hits += std::to_string(lookup());
        hits += std::to_string(lookup());
        {
            /* A cast row: the cache listens to qx_cast too. */
            Relation rel = heap_open(CastRelationId, RowExclusiveLock);
            // A cast from boolean to name, which the lookup doesn't use either. The row is written
            // straight to the catalog, one value per column.
            Datum values[5] = {ObjectIdGetDatum(BOOLOID), ObjectIdGetDatum(NAMEOID), ObjectIdGetDatum(InvalidOid),
                               CharGetDatum('e'), CharGetDatum('i')};
            bool nulls[5] = {};
            HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
            simple_heap_insert(rel, tup);
            // simple_heap_insert writes the table row alone; the index entries have to be added
            // separately, or index lookups would not find the cast.
            CatalogUpdateIndexes(rel, tup);
            heap_close(rel, RowExclusiveLock);
            CommandCounterIncrement();
        }
        hits += std::to_string(lookup());
        hits += std::to_string(lookup());
        out.push_back("hits " + hits);

        /* With 17 schemas in the path (qx_catalog first) nothing is cached, and results stay right. */
        std::string path;
        // Sixteen schemas and the implied qx_catalog make 17. They replace fx in the path, so from
        // here on an operator in fx has to be named with its schema.
        for (int i = 0; i < 16; i++) {
            std::string nsp = "s" + std::to_string(i);
            NamespaceCreate(nsp.c_str(), BOOTSTRAP_SUPERUSERID, false);
            path += (i ? ", " : "") + nsp;
        }
        CommandCounterIncrement();
        SetConfigOption("search_path", path.c_str(), QXC_USER, GUC_SOURCE_SESSION);
        // Two misses in a row: the repeat is not answered from the cache either, because the path
        // is too long to be part of a cache key.
        std::string miss = std::to_string(lookup());
        miss += std::to_string(lookup());
        out.push_back("long path hits " + miss + " " +
                      op_text(make_op(ps, name("<"), int4_arg(1), int4_arg(2), -1)));
        // Fifteen named schemas and qx_catalog make 16, the longest path that is still cached.
        SetConfigOption("search_path", "s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14",
                        QXC_USER, GUC_SOURCE_SESSION);
        // Stored in a statement of its own because C++ doesn't fix the order in which the operands
        // of + are evaluated; the miss has to be the first digit.
        std::string first = std::to_string(lookup());
        out.push_back("16 schemas hits " + first + std::to_string(lookup()));

        // The left side alone can't make it work: the right one is a plain integer, not an array
        // or an untyped literal.
        out.push_back(attempt([&] { make_scalar_array_op(ps, name("="), true, int4_arg(1), int4_arg(5), -1); }));
        // The untyped literal takes the array type of the left operand, so '{1,2}' becomes
        // integer[]. useOr is what separates ANY from ALL.
        ScalarArrayOpExpr *sa =
            (ScalarArrayOpExpr *) make_scalar_array_op(ps, name("="), true, int4_arg(1), unknown_arg("{1,2}"), -1);
        out.push_back(std::string("any over ") + format_type_be(exprType((Node *) lsecond(sa->args))) +
                      (sa->useOr ? " or" : " and"));
        // The shell made above has a catalog row but no function. It is found, and then refused
        // with a message different from that for an unknown operator.
        out.push_back(attempt([&] { make_op(ps, list_make2(makeString((char *) "fx"), makeString((char *) "<<<")), int4_arg(1), int4_arg(2), -1); }));
        out.push_back(attempt([&] { make_op(ps, name("+"), int4_arg(1), (Node *) makeBoolConst(true, false), -1); }));
        return out;
    });
    // The second line is the six lookups around the two catalog changes; the third and fourth show
    // the cache off at 17 schemas and on again at 16.
    std::vector<std::string> expected = {
        "integer + integer -> integer",
        "hits 010101",
        "long path hits 00 integer < integer -> boolean",
        "16 schemas hits 01",
        "42809 op ANY/ALL (array) requires array on right side / ",
        "any over integer[] or",
        "42883 operator is only a shell: integer fx.<<< integer / ",
        "42883 operator does not exist: integer + boolean / ",
    };
    EXPECT_EQ(lines, expected);
}

// The node a call or operator became, briefly.
std::string shape(Node *n)
{
    // A projection that finds no column returns nullptr, which is an ordinary result here and not
    // an error.
    if (n == nullptr)
        return "none";
    std::string s = nodeToString(n);
    // nodeToString writes a node as "{NAME :field ...", so cutting at the first space leaves the
    // brace and the node's name.
    return s.substr(0, s.find(' '));
}

TEST(FunctionResolution, CastsProjectionsDomainsAndPrefixOperators)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        use_test_schema();
        std::vector<std::string> out;
        ParseState *ps = make_parsestate(nullptr);
        /* A type name called on an untyped literal is a cast; on a row value, text() is a function again. */
        Node *cast = call("text", list_make1(unknown_arg("abc")));
        // The result is a constant of type text and not a function call: the literal was converted
        // during analysis.
        out.push_back(shape(cast) + " " + format_type_be(exprType(cast)));
        RowExpr *row = makeNode(RowExpr);
        row->args = list_make2(int4_arg(1), int4_arg(2));
        // The anonymous record type, which has no cast to text by function syntax. What remains is
        // a function text(record), and there is none.
        row->row_typeid = RECORDOID;
        row->location = -1;
        out.push_back(attempt([&] { call("text", list_make1(row)); }));

        /* A column of a composite value by function syntax; a missing column is no projection. */
        RowExpr *procrow = makeNode(RowExpr);
        // Gives the row the type of the function catalog without any field values. The projection
        // looks at the type alone, so an empty row is enough.
        procrow->row_typeid = ProcedureRelation_Rowtype_Id;
        procrow->location = -1;
        FieldSelect *fs = (FieldSelect *) call("proname", list_make1(procrow));
        // proname is the first column of that catalog, so field number 1 and type name are
        // expected.
        out.push_back(shape((Node *) fs) + " " + std::to_string(fs->fieldnum) + " " + format_type_be(fs->resulttype));
        // Calls the projection directly. Through call(), the missing column would lead on to a
        // function lookup and its error.
        out.push_back(shape(ParseComplexProjection(ps, "nosuchcol", (Node *) procrow, -1)));

        /* A domain over int4: its base type's operators, for binary and prefix forms. */
        Oid d4 = TypeCreate(InvalidOid, "d4", get_namespace_oid("fx", false), InvalidOid, 0, BOOTSTRAP_SUPERUSERID,
                            4, 'd', 'N', false, ',', 42, 43, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                            InvalidOid, InvalidOid, false, InvalidOid, INT4OID, nullptr, nullptr, true, 'i', 'p', -1,
                            0, false, InvalidOid);
        // The domain must be visible before the lookups below can find its base type.
        CommandCounterIncrement();
        // The domain is stored like its base type, four bytes passed by value, so an int4 datum
        // serves as its value.
        Node *dval = (Node *) makeConst(d4, -1, InvalidOid, 4, Int32GetDatum(3), false, true);
        // The domain has no operators of its own, so both sides are printed as integer, the
        // untyped literal included.
        out.push_back(op_text(make_op(ps, name("="), dval, unknown_arg("3"), -1)));
        // A null left operand asks for the prefix operator. The node has one argument, so op_text,
        // which reads two, can't print it.
        OpExpr *neg = (OpExpr *) make_op(ps, name("-"), nullptr, dval, -1);
        out.push_back(std::string("- ") + format_type_be(exprType((Node *) linitial(neg->args))) + " -> " +
                      format_type_be(neg->opresulttype));

        /* Operator candidates of one schema, and of one kind. */
        OperatorShellMake("<<<", get_namespace_oid("fx", false), INT4OID, INT4OID);
        // An invalid left type makes this one a prefix operator, so "<<<" has one operator of each
        // kind in fx.
        OperatorShellMake("<<<", get_namespace_oid("fx", false), InvalidOid, INT8OID);
        CommandCounterIncrement();
        // Walks the list and returns its length as text, ready to be joined to the result line.
        auto count = [](FuncCandidateList c) {
            int n = 0;
            for (; c != nullptr; c = c->next)
                n++;
            return std::to_string(n);
        };
        List *qualified = list_make2(makeString((char *) "fx"), makeString((char *) "<<<"));
        // The same "<<<" looked for in qx_catalog. The operators were made in fx, so the qualified
        // search must come back empty.
        List *catalog_plus = list_make2(makeString((char *) "qx_catalog"), makeString((char *) "<<<"));
        /* A temporary operator is found only by its qualified name, even with qx_temp first in the path. */
        Oid tmp_op = OperatorShellMake("<^>", LookupCreationNamespace("qx_temp"), INT4OID, INT4OID);
        CommandCounterIncrement();
        SetConfigOption("search_path", "qx_temp, fx", QXC_USER, GUC_SOURCE_SESSION);
        List *tmp_qualified = list_make2(makeString((char *) "qx_temp"), makeString((char *) "<^>"));
        auto found = [&](Oid o) { return std::string(o == tmp_op ? "found" : "not found"); };
        // By its bare name the operator is neither found by exact types nor listed as a binary
        // candidate, and it counts as hidden; the qualified name does find it.
        out.push_back("temporary " + found(OpernameGetOprid(name("<^>"), INT4OID, INT4OID)) + " " +
                      found(OpernameGetOprid(tmp_qualified, INT4OID, INT4OID)) + " " +
                      count(OpernameGetCandidates(name("<^>"), 'b')) + " " +
                      (OperatorIsVisible(tmp_op) ? "visible" : "hidden"));
        // The kind '\0' takes operators of every kind and gives 2, while 'l' keeps the prefix one
        // and gives 1.
        out.push_back("candidates " + count(OpernameGetCandidates(qualified, '\0')) + " " +
                      count(OpernameGetCandidates(qualified, 'l')) + " " +
                      count(OpernameGetCandidates(catalog_plus, '\0')));
        return out;
    });
    std::vector<std::string> expected = {
        "{CONST text",
        "42883 function text(record) does not exist / ",
        "{FIELDSELECT 1 name",
        "none",
        "integer = integer -> boolean",
        "- integer -> integer",
        "temporary not found found 0 hidden",
        "candidates 2 1 0",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
