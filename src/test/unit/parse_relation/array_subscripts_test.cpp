// Array subscripts of parse analysis on real catalogs: plain and slice
// references, the lower bound a slice element gets without one, subscript and
// assignment coercion, and subscripting something that is no array.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_node.h"
#include "parser/parser.h"
#include "support/template1_backend.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The base type is given apart from the text, so the name x never has to resolve to a column.
struct SubscriptCase {
    const char *subscripts; // as written after "SELECT x"
    Oid base_type;
    bool assign_element;    // assign an int4 constant
};

// "upper:<n> lower:<n> elem <type> <first lower bound>" or the error with its position.
std::string subscript(const SubscriptCase &c)
{
    // The fixed prefix is eight characters long, so the first bracket is at offset 8. Expected
    // positions are one-based: in "[true]" the word starts at offset 9 and is reported at 10.
    std::string sql = std::string("SELECT x") + c.subscripts;
    auto *select = (SelectStmt *) linitial(raw_parser(sql.c_str()));
    // Only the subscript list of the parsed indirection is used below; the parsed x is replaced by
    // a typed null constant.
    auto *ind = (A_Indirection *) ((ResTarget *) linitial(select->targetList))->val;
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = pstrdup(sql.c_str());
    Node *base = (Node *) makeNullConst(c.base_type, -1, InvalidOid);
    Node *assign = nullptr;
    if (c.assign_element) {
        Const *value = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(5), false, true);
        // A location of its own lets the expected error show that the assigned value is blamed:
        // offset 3 is reported as 4.
        value->location = 3;
        assign = (Node *) value;
    }
    std::string out;
    std::optional<CaughtError> err = catch_error([&] {
        ArrayRef *ref = transformArraySubscripts(pstate, base, c.base_type, InvalidOid, -1, ind->indirection, assign);
        out = "upper:" + std::to_string(list_length(ref->refupperindexpr)) +
              " lower:" + std::to_string(list_length(ref->reflowerindexpr)) + " array " +
              std::to_string(ref->refarraytype) + " elem " + std::to_string(ref->refelemtype);
        ListItem *l;
        foreach (l, ref->reflowerindexpr) {
            Node *lower = (Node *) lfirst(l);
            out += " " + std::to_string(exprType(lower));
            // The value is read as an int4, which also shows a lower bound that was filled in.
            // "[2:3][4]" prints "23=2 23=1": the plain 4 becomes a slice element with lower bound
            // 1.
            if (IsA(lower, Const))
                out += "=" + std::to_string(DatumGetInt32(((Const *) lower)->constvalue));
        }
        if (ref->refassgnexpr != nullptr)
            out += " assigns " + std::to_string(exprType((Node *) ref->refassgnexpr));
    });
    // An error replaces the whole text. Position 0 stands for an unknown location, as with the
    // base, which is passed with -1.
    if (err)
        out = err->sqlstate_text() + " " + err->message + " at " + std::to_string(err->position) +
              (err->hint.empty() ? "" : " / " + err->hint);
    return out;
}

TEST(ArraySubscripts, PlainSliceAndAssignment)
{
    Template1 db;
    // Only finished strings leave the lambda, so the comparison afterwards does not touch parse
    // nodes built inside it.
    std::vector<std::string> lines = db.run([] {
        const SubscriptCase cases[] = {
            {"[2]", INT4ARRAYOID, false},
            {"[1:3]", INT4ARRAYOID, false},
            {"[2:3][4]", INT4ARRAYOID, false},
            {"[2]", INT4ARRAYOID, true},
            {"[1:2]", INT4ARRAYOID, true},
            {"[true]", INT4ARRAYOID, false},
            {"[1:true]", INT4ARRAYOID, false},
            {"[1]", INT4OID, false},
        };
        std::vector<std::string> out;
        for (const SubscriptCase &c : cases)
            out.push_back(subscript(c));
        return out;
    });
    // Entries pair with the cases by index, so a new case needs its line at the same place.
    // Assigning to "[2]" takes an int4 element, while assigning to the slice "[1:2]" wants a whole
    // integer[] and rejects the same constant.
    std::vector<std::string> expected = {
        "upper:1 lower:0 array 1007 elem 23",
        "upper:1 lower:1 array 1007 elem 23 23=1",
        "upper:2 lower:2 array 1007 elem 23 23=2 23=1",
        "upper:1 lower:0 array 1007 elem 23 assigns 23",
        "42804 array assignment requires type integer[] but expression is of type integer at 4 / You will need "
        "to rewrite or cast the expression.",
        "42804 array subscript must have type integer at 10",
        "42804 array subscript must have type integer at 12",
        "42804 cannot subscript type integer because it is not an array at 0",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
