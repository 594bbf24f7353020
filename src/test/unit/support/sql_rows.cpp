/*
 * Turns what a statement answers into text lines: rows come from the message table of one
 * exchange, errors from the list filled beside it. sql_value joins those lines, and sql_mismatches
 * compares the joined text case by case inside one backend.
 */
#include "support/sql_rows.h"

#include "corvex.h"

#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "test_support.h"

std::vector<std::string> sql_rows(const std::string &text)
{
    std::vector<CaughtError> errors;
    std::vector<std::string> out;
    // A table line "D 1|x" is kept as "1|x"; lines of other kinds are dropped.
    for (const std::string &line : simple_query_exchange({text.c_str()}, &errors))
        if (line.rfind("D ", 0) == 0)
            out.push_back(line.substr(2));
    if (!errors.empty())
        out.push_back("ERROR " + errors.front().sqlstate_text() + " " + errors.front().message);
    return out;
}

std::string sql_value(const std::string &text)
{
    std::string joined;
    for (const std::string &line : sql_rows(text))
        joined += (joined.empty() ? "" : ", ") + line;
    return joined;
}

std::vector<std::string> sql_mismatches(const Template1 &db, const std::vector<const char *> &setup,
                                        const std::vector<SqlCase> &cases)
{
    return db.run([&] {
        std::vector<std::string> out;
        // A failed set-up statement adds a line but stops nothing: the later set-up statements and
        // the cases still run.
        for (const char *sql : setup)
            for (const std::string &line : sql_rows(sql))
                if (line.rfind("ERROR ", 0) == 0)
                    out.push_back(std::string("set-up ") + sql + " => " + line);
        for (const SqlCase &c : cases) {
            std::string got = sql_value(c.sql);
            if (got != c.answer)
                out.push_back(std::string(c.sql) + " => " + got + " (want " + c.answer + ")");
        }
        return out;
    });
}
