// Whether an index built from given parameters would equal an existing one
// (what lets a column type change keep the index): method, column count,
// operator classes, collations, and no expressions or predicate.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Creates one table with four indexes, then asks CheckIndexCompatible whether proposed definitions
// equal them. Failed setup statements and wrong answers are gathered as text in one list inside
// db_->run, and the test passes when the list comes back empty. The column helper builds the parse
// nodes that stand for the column list of a CREATE INDEX.
class IndexCompatible : public Template1Suite<IndexCompatible> {};

// A null collation leaves the field unset, as when the statement has no COLLATE clause; otherwise
// the list holds a single unqualified name.
IndexElem *column(const char *name, const char *collation = nullptr)
{
    IndexElem *elem = makeNode(IndexElem);
    elem->name = pstrdup(name);
    if (collation != nullptr)
        elem->collation = list_make1(makeString(pstrdup(collation)));
    return elem;
}

TEST_F(IndexCompatible, OnlyAnEqualDefinitionIsCompatible)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // These statements return no rows, so any text from sql_value is reported as a failure
        // along with the mismatches.
        for (const char *sql : {"CREATE TABLE ic (a int, b text)", "CREATE INDEX ic_a ON ic (a)",
                                "CREATE INDEX ic_b ON ic (b)", "CREATE INDEX ic_pred ON ic (a) WHERE a > 0",
                                "CREATE INDEX ic_expr ON ic ((a + 1))"})
            if (std::string got = sql_value(sql); !got.empty())
                out.push_back(got);
        struct Case {
            const char *index;
            const char *method;
            std::vector<IndexElem *> columns;
            bool compatible;
        };
        // The two true cases repeat an index's own definition. The others depart from one in
        // method, column count, column or collation, or name an index whose predicate or
        // expression rules it out even though the method and column count agree.
        std::vector<Case> cases = {
            {"ic_a", "btree", {column("a")}, true},
            {"ic_a", "hash", {column("a")}, false},
            {"ic_a", "btree", {column("a"), column("b")}, false},
            {"ic_a", "btree", {column("b")}, false},
            {"ic_b", "btree", {column("b")}, true},
            {"ic_b", "btree", {column("b", "C")}, false},
            {"ic_pred", "btree", {column("a")}, false},
            {"ic_expr", "btree", {column("a")}, false},
        };
        // With no schema given, the table is looked up through the search path; -1 means no known
        // position in a query text.
        RangeVar *table = makeRangeVar(nullptr, pstrdup("ic"), -1);
        for (const Case &c : cases) {
            List *elems = NIL;
            for (IndexElem *e : c.columns)
                elems = lappend(elems, e);
            // Passing false makes a missing schema an error instead of an invalid OID.
            Oid oldId = get_relname_relid(c.index, get_namespace_oid("public", false));
            // Only a wrong answer adds a line, which names the expected result: if the hash case
            // were accepted, it would read "ic_a hash 1 columns: not incompatible".
            if (CheckIndexCompatible(oldId, table, c.method, elems, NIL) != c.compatible)
                out.push_back(std::string(c.index) + " " + c.method + " " + std::to_string(c.columns.size()) +
                              " columns: not " + (c.compatible ? "compatible" : "incompatible"));
        }
        return out;
    });
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

} // namespace
