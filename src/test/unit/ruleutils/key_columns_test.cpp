// The key-column list of an index that a unique violation's detail prints:
// named from the relation cache when every key is a column, by the deparser
// when one is an expression. Either way it must be the text the full deparse
// gives, over every kind of key column, and no reference to the index may
// stay open after it.
#include "corvex.h"

#include "support/sql_rows.h"
#include "support/template1_backend.h"

#include "catalog/namespace.h"
#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KeyColumns : public ::testing::Test {
  protected:
    Template1 db_;
};

struct KeyCase {
    const char *index;
    const char *columns; // as written in CREATE INDEX
    const char *keys; // the description, pretty
};

// kd's columns: id 1, "Mixed Col" 2, (dropped 3), b 4, "order" 5, x 6 (renamed
// moved after the indexes are made), c 7 (the last); oid and ctid are system columns.
const std::vector<KeyCase> kCases = {
    {"kd_first", "id", "id"},
    {"kd_quoted", "\"Mixed Col\"", "\"Mixed Col\""},
    {"kd_keyword", "\"order\"", "\"order\""},
    {"kd_after_gap", "b", "b"},
    {"kd_last", "c", "c"},
    {"kd_renamed", "x", "moved"},
    {"kd_oid", "oid", "oid"},
    {"kd_ctid", "ctid", "ctid"},
    {"kd_oid_x", "oid, x", "oid, moved"},
    {"kd_x_oid", "x, oid", "moved, oid"},
    {"kd_multi", "id, b", "id, b"},
    {"kd_mixed_columns", "\"Mixed Col\", oid, b, x", "\"Mixed Col\", oid, b, moved"},
    {"kd_call", "lower(c)", "lower(c)"},
    {"kd_expr", "(b + 1)", "(b + 1)"},
    {"kd_mixed_expr", "oid, \"Mixed Col\", (b + 1), lower(c), x", "oid, \"Mixed Col\", (b + 1), lower(c), moved"},
};

// The full deparse of the key columns: each column on its own, joined as the whole list joins them.
std::string deparsed_keys(Oid idx, bool pretty)
{
    Relation rel = RelationIdGetRelation(idx);
    int natts = rel->rd_index->indnatts;
    RelationClose(rel);
    std::string out;
    for (int k = 1; k <= natts; k++) {
        Datum d =
            DirectFunctionCall3(qx_get_indexdef_ext, ObjectIdGetDatum(idx), Int32GetDatum(k), BoolGetDatum(pretty));
        out += (k > 1 ? ", " : "") + std::string(text_to_cstring((text *) DatumGetPointer(d)));
    }
    return out;
}

// The references held to the index's relation cache entry (a reference
// left open is only a warning at the transaction's end).
int references_to(Oid idx)
{
    Relation rel = RelationIdGetRelation(idx);
    int refs = rel->rd_refcnt - 1;
    RelationClose(rel);
    return refs;
}

TEST_F(KeyColumns, DescriptionIsTheDeparseForEveryKindOfKey)
{
    auto lines = db_.run([] {
        std::vector<std::string> out;
        auto sql = [&](const std::string &text) {
            for (const std::string &line : sql_rows(text))
                if (line.rfind("ERROR ", 0) == 0)
                    out.push_back(text + " => " + line);
        };
        sql("CREATE TABLE kd (id int4, \"Mixed Col\" int4, gone int4, b int4, \"order\" int4, x int4, c text) "
            "WITH OIDS");
        sql("ALTER TABLE kd DROP COLUMN gone");
        for (const KeyCase &c : kCases)
            sql(std::string("CREATE UNIQUE INDEX ") + c.index + " ON kd (" + c.columns + ")");
        // Described once before the rename, so the relation cache holds the old name until the rename reaches it.
        for (const KeyCase &c : kCases)
            (void) qx_get_indexdef_columns(RelnameGetRelid(c.index), true);
        sql("ALTER TABLE kd RENAME COLUMN x TO moved");
        for (const KeyCase &c : kCases) {
            Oid idx = RelnameGetRelid(c.index);
            std::string line = std::string(c.index) + ": " + qx_get_indexdef_columns(idx, true);
            for (bool pretty : {true, false}) {
                int refs = references_to(idx);
                std::string fast = qx_get_indexdef_columns(idx, pretty);
                if (references_to(idx) != refs)
                    line += " / leaves " + std::to_string(references_to(idx) - refs) + " references open";
                std::string full = deparsed_keys(idx, pretty);
                if (fast != full)
                    line += std::string(pretty ? " / pretty" : " / plain") + " deparse gives " + full + ", not " + fast;
            }
            out.push_back(line);
        }
        return out;
    });
    std::vector<std::string> want;
    for (const KeyCase &c : kCases)
        want.push_back(std::string(c.index) + ": " + c.keys);
    EXPECT_EQ(lines, want);
}

} // namespace
