// One fuzz step over statement analysis: SQL text goes through the raw
// parser, parse analysis and (once it exists) the rewriter over the fixed
// schema of fuzz_schema(); every outcome is a list of queries or a clean
// error report, never an internal error. Runs in a backend with a
// transaction open and the schema made. Shared by the seeded mutation test
// and the libFuzzer target.
#pragma once

#include "corvex.h"

#include "support/statement_analysis.h"

#include <cstdint>
#include <string>

namespace analyze_fuzz {

// The schema the inputs run against: the shared analysis tables, views
// over them (one over a join, one over a view) and rules of each kind.
inline void fuzz_schema()
{
    make_analysis_schema();
    analysis_view("v", "SELECT t.a, t.c, u.d FROM t JOIN u ON t.a = u.a");
    analysis_view("vv", "SELECT a, d FROM v WHERE a > 0");
    analysis_rule("CREATE RULE u_ins AS ON INSERT TO u DO ALSO INSERT INTO w VALUES (new.a, new.d)");
    analysis_rule("CREATE RULE u_upd AS ON UPDATE TO u WHERE new.a > 0 DO INSTEAD "
                  "UPDATE w SET e = new.d WHERE w.id = old.a");
    analysis_rule("CREATE RULE u_del AS ON DELETE TO u DO INSTEAD NOTHING");
    analysis_rule("CREATE RULE v_ins AS ON INSERT TO v DO INSTEAD INSERT INTO t (a, c) VALUES (new.a, new.c) "
                  "RETURNING t.a, t.c, NULL::text");
}

// The statement text for input bytes.
inline std::string statement(const uint8_t *data, size_t size)
{
    std::string sql(reinterpret_cast<const char *>(data), size);
    /* The scanner stops at a NUL; keep the rest visible to it. */
    for (char &c : sql)
        if (c == '\0')
            c = ' ';
    return sql;
}

// Empty when the step is sound, else what went wrong.
inline std::string step(const uint8_t *data, size_t size)
{
    std::string sql = statement(data, size);
    StatementAnalysisOptions options;
    options.rewrite = true;
    for (const std::string &line : analyse_statements(sql, options))
        if (line.rfind("ERROR XX000", 0) == 0)
            return "internal error for " + sql + ": " + line;
    return "";
}

} // namespace analyze_fuzz
