// The entries of every kind that stored trees hold are pinned here by name
// and order: the writer and the reader are both generated from the node
// descriptions, so a reordered or renamed field would still read back and
// only a fixed list shows that stored texts of earlier builds no longer fit.
// Also the fields that the reader deliberately leaves out or resets.
#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "nodes/readfuncs.h"
#include "nodesamples_gen.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Returns a std::string with its own characters, so the palloc'd text can be freed at once and the
// result may outlive the memory context of the node.
std::string text(const void *node)
{
    char *s = nodeToString(node);
    std::string r = s;
    pfree(s);
    return r;
}

// The label and the names of the node's own entries (not those of nested
// trees), blank-separated.
std::string label_and_entries(const std::string &t)
{
    // One pass over the text: the label comes from the outermost brace, the names from colons at
    // depth 1. "{RANGETBLREF :rtindex 3}" gives "RANGETBLREF: rtindex".
    std::string label, names;
    // Braces and parentheses both count. Inside the node's own braces the depth is 1; a nested
    // node or a list raises it to 2 or more, and the colons there are passed over.
    int depth = 0;
    size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        // Skips the escaped character together with its backslash, so an escaped brace or
        // parenthesis in a string value cannot upset the depth. The step may go past the end,
        // which the loop condition handles.
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '{' || c == '(') {
            depth++;
            if (c == '{' && depth == 1) {
                // The label ends at a blank or, for a node without entries, at the closing brace.
                // In "{RANGETBLREF :rtindex 3}" i is 0 and end is 12, so the 11 characters between
                // them are taken.
                size_t end = t.find_first_of(" }", i + 1);
                label = t.substr(i + 1, end - i - 1);
            }
        } else if (c == '}' || c == ')') {
            depth--;
        } else if (c == ':' && depth == 1 && i > 0 && t[i - 1] == ' ') {
            // A name starts with a colon right after a blank, so a colon in the middle of a value
            // is not taken for one. The test i > 0 protects the look at the character before it.
            size_t end = t.find_first_of(" {}()", i);
            // The colon itself is left out: in the same example it stands at 13 and the next blank
            // at 21, which leaves the 7 characters of "rtindex". The scan then goes on through the
            // name, which holds no delimiter.
            names += (names.empty() ? "" : " ") + t.substr(i + 1, end - i - 1);
        }
        i++;
    }
    return label + ": " + names;
}

TEST(StoredTextForm, EveryStoredKindKeepsItsEntries)
{
    // The range-table entry is the CTE kind of the sample; its other kinds
    // are pinned by the parse-node text-form test.
    const std::map<std::string, std::string> expected = {
        {"QUERY", "commandType querySource canSetTag utilityStmt resultRelation hasAggs hasWindowFuncs hasSubLinks hasDistinctOn hasRecursive hasModifyingCTE hasForUpdate cteList rtable jointree targetList returningList groupClause havingQual windowClause distinctClause sortClause limitOffset limitCount rowMarks setOperations constraintDeps"},
        {"RTE", "alias eref rtekind ctename ctelevelsup self_reference ctecoltypes ctecoltypmods ctecolcollations inh inFromCl requiredPerms checkAsUser selectedCols modifiedCols"},
        {"SORTGROUPCLAUSE", "tleSortGroupRef eqop sortop nulls_first hashable"},
        {"WINDOWCLAUSE", "name refname partitionClause orderClause frameOptions startOffset endOffset winref copiedOrder"},
        {"ROWMARKCLAUSE", "rti forUpdate noWait pushedDown"},
        {"COMMONTABLEEXPR", "ctename aliascolnames ctequery location cterecursive cterefcount ctecolnames ctecoltypes ctecoltypmods ctecolcollations"},
        {"SETOPERATIONSTMT", "op all larg rarg colTypes colTypmods colCollations groupClauses"},
        {"ALIAS", "aliasname colnames"},
        {"RANGEVAR", "schemaname relname inhOpt relpersistence alias location"},
        {"INTOCLAUSE", "rel colNames options onCommit tableSpaceName skipData"},
        {"VAR", "varno varattno vartype vartypmod varcollid varlevelsup varnoold varoattno location"},
        {"CONST", "consttype consttypmod constcollid constlen constbyval constisnull location constvalue"},
        {"PARAM", "paramkind paramid paramtype paramtypmod paramcollid location"},
        {"AGGREF", "aggfnoid aggtype aggcollid inputcollid args aggorder aggdistinct aggstar agglevelsup location"},
        {"WINDOWFUNC", "winfnoid wintype wincollid inputcollid args winref winstar winagg location"},
        {"ARRAYREF", "refarraytype refelemtype reftypmod refcollid refupperindexpr reflowerindexpr refexpr refassgnexpr"},
        {"FUNCEXPR", "funcid funcresulttype funcretset funcformat funccollid inputcollid args location"},
        {"NAMEDARGEXPR", "arg name argnumber location"},
        {"OPEXPR", "opno opfuncid opresulttype opretset opcollid inputcollid args location"},
        {"DISTINCTEXPR", "opno opfuncid opresulttype opretset opcollid inputcollid args location"},
        {"NULLIFEXPR", "opno opfuncid opresulttype opretset opcollid inputcollid args location"},
        {"SCALARARRAYOPEXPR", "opno opfuncid useOr inputcollid args location"},
        {"BOOLEXPR", "boolop args location"},
        {"SUBLINK", "subLinkType testexpr operName subselect location"},
        {"SUBPLAN", "subLinkType testexpr paramIds plan_id plan_name firstColType firstColTypmod firstColCollation useHashTable unknownEqFalse setParam parParam args startup_cost per_call_cost"},
        {"ALTERNATIVESUBPLAN", "subplans"},
        {"FIELDSELECT", "arg fieldnum resulttype resulttypmod resultcollid"},
        {"FIELDSTORE", "arg newvals fieldnums resulttype"},
        {"RELABELTYPE", "arg resulttype resulttypmod resultcollid relabelformat location"},
        {"COERCEVIAIO", "arg resulttype resultcollid coerceformat location"},
        {"ARRAYCOERCEEXPR", "arg elemfuncid resulttype resulttypmod resultcollid isExplicit coerceformat location"},
        {"CONVERTROWTYPEEXPR", "arg resulttype convertformat location"},
        {"COLLATE", "arg collOid location"},
        {"CASE", "casetype casecollid arg args defresult location"},
        {"WHEN", "expr result location"},
        {"CASETESTEXPR", "typeId typeMod collation"},
        {"ARRAY", "array_typeid array_collid element_typeid elements multidims location"},
        {"ROW", "args row_typeid row_format colnames location"},
        {"ROWCOMPARE", "rctype opnos opfamilies inputcollids largs rargs"},
        {"COALESCE", "coalescetype coalescecollid args location"},
        {"MINMAX", "minmaxtype minmaxcollid inputcollid op args location"},
        {"XMLEXPR", "op name named_args arg_names args xmloption type typmod location"},
        {"NULLTEST", "arg nulltesttype argisrow"},
        {"BOOLEANTEST", "arg booltesttype"},
        {"COERCETODOMAIN", "arg resulttype resulttypmod resultcollid coercionformat location"},
        {"COERCETODOMAINVALUE", "typeId typeMod collation location"},
        {"SETTODEFAULT", "typeId typeMod collation location"},
        {"CURRENTOFEXPR", "cvarno cursor_name cursor_param"},
        {"TARGETENTRY", "expr resno resname ressortgroupref resorigtbl resorigcol resjunk"},
        {"RANGETBLREF", "rtindex"},
        {"JOINEXPR", "jointype isNatural larg rarg usingClause quals alias rtindex"},
        {"FROMEXPR", "fromlist quals"},
        {"DECLARECURSOR", "portalname options query"},
        {"NOTIFY", "conditionname payload"},
    };
    // Counts the samples that matched a pinned label, for the comparison after the loop.
    int seen = 0;
    for (int i = 0; i < node_sample_count; i++) {
        const NodeSample &s = node_samples[i];
        ScratchContext scratch;
        std::string got = label_and_entries(text(s.make()));
        // A label holds no colon, so the first one is the separator that label_and_entries put in.
        std::string label = got.substr(0, got.find(':'));
        auto it = expected.find(label);
        // Only a kind that is neither readable nor pinned is skipped. Both halves are needed:
        // SUBPLAN and ALTERNATIVESUBPLAN are pinned here although they are not among the labels
        // the reader test lists as readable, and a readable kind without pinned entries must reach
        // the ASSERT below.
        if (!s.readable && it == expected.end())
            continue;
        ASSERT_NE(it, expected.end()) << "a stored kind without pinned entries: " << s.name;
        seen++;
        // Compares the whole line, so an added, dropped, renamed or moved entry each makes a
        // difference.
        EXPECT_EQ(got, label + ": " + it->second) << s.name;
    }
    // The loop starts from the samples, so a pinned label that no sample produces would go
    // unnoticed without this count.
    EXPECT_EQ(seen, (int) expected.size());
}

TEST(StoredTextForm, FieldsTheReaderLeavesOutOrResets)
{
    ScratchContext scratch;
    // The database part of a relation name is not stored; equality still
    // compares it, so the read-back name differs from a name that has one.
    RangeVar *rv = makeNode(RangeVar);
    rv->databasename = pstrdup("db");
    rv->schemaname = pstrdup("s");
    rv->relname = pstrdup("t");
    rv->inhOpt = INHERIT_ALL;
    rv->relpersistence = 'p';
    rv->location = 5;
    std::string t = text(rv);
    // The set database name leaves no trace in the text, and the null alias is written as <>. The
    // location is written as 5; it is the reader that turns it into -1.
    EXPECT_EQ(t, "{RANGEVAR :schemaname s :relname t :inhOpt 1 :relpersistence p :alias <> :location 5}");
    RangeVar *back = (RangeVar *) stringToNode(t.c_str());
    ASSERT_TRUE(back && IsA(back, RangeVar));
    EXPECT_EQ(back->databasename, nullptr);
    EXPECT_STREQ(back->relname, "t");
    EXPECT_EQ(back->location, -1);
    EXPECT_FALSE(equal(rv, back));
    // With the database name cleared the two are equal although their locations are still 5 and
    // -1. That shows the name was the only difference equality saw, and that it does not compare
    // locations.
    rv->databasename = nullptr;
    EXPECT_TRUE(equal(rv, back));

    // An operator's function is looked up again after loading: whatever was
    // written, it reads back 0, for each of the four operator kinds.
    for (const char *label : {"OPEXPR", "DISTINCTEXPR", "NULLIFEXPR"}) {
        std::string in = std::string("{") + label +
                         " :opno 96 :opfuncid 65 :opresulttype 16 :opretset false :opcollid 0"
                         " :inputcollid 0 :args <> :location 3}";
        // One cast serves all three labels because these kinds have the same entries in the same
        // order. The node tag differs with the label, so only null is checked here.
        OpExpr *op = (OpExpr *) stringToNode(in.c_str());
        ASSERT_NE(op, nullptr) << label;
        EXPECT_EQ(op->opno, 96u) << label;
        // The text says 65; the entry must be consumed but its value dropped, or the result type
        // after it would be read from the wrong place.
        EXPECT_EQ(op->opfuncid, 0u) << label;
        EXPECT_EQ(op->opresulttype, 16u) << label << ": the entry after it is still in step";
    }
    // This kind stands outside the loop because its entries differ: useOr follows the function
    // directly, and there is no result type. The two fields checked after opfuncid show that
    // reading stayed in step.
    ScalarArrayOpExpr *sa = (ScalarArrayOpExpr *) stringToNode(
        "{SCALARARRAYOPEXPR :opno 96 :opfuncid 65 :useOr true :inputcollid 100 :args <> :location 3}");
    ASSERT_TRUE(sa && IsA(sa, ScalarArrayOpExpr));
    EXPECT_EQ(sa->opfuncid, 0u);
    EXPECT_TRUE(sa->useOr);
    EXPECT_EQ(sa->inputcollid, 100u);

    // The operator word is matched by its first characters.
    BoolExpr *b = (BoolExpr *) stringToNode("{BOOLEXPR :boolop or :args <> :location 0}");
    ASSERT_TRUE(b && IsA(b, BoolExpr));
    // The match starts at the first character of the word: "or" is accepted here, while the reader
    // test has "xor" refused.
    EXPECT_EQ(b->boolop, BOOL_OR);
    b = (BoolExpr *) stringToNode("{BOOLEXPR :boolop notx :args <> :location 0}");
    ASSERT_TRUE(b && IsA(b, BoolExpr));
    // Characters after the matched ones are ignored, so "notx" reads as NOT.
    EXPECT_EQ(b->boolop, BOOL_NOT);
}

} // namespace
