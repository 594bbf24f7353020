// One fuzz step over expression analysis: SQL text goes through the raw
// parser and the analysis of each select-list item over the fixed schema of
// support/analysis.h (FROM t, u); every outcome is an analysed tree or a
// clean error report, never an internal error. Runs in a backend with a
// transaction open. Shared by the seeded mutation test and the libFuzzer
// target.
#pragma once

#include "corvex.h"

#include "support/analysis.h"

#include <cstdint>
#include <string>

namespace expr_fuzz {

// The text analysed for input bytes: a select list over the fixed schema.
inline std::string statement(const uint8_t *data, size_t size)
{
    std::string body(reinterpret_cast<const char *>(data), size);
    /* The scanner stops at a NUL; keep the rest visible to it. */
    for (char &c : body)
        if (c == '\0')
            c = ' ';
    return "SELECT " + body + " FROM t, u AS v";
}

// Empty when the step is sound, else what went wrong.
inline std::string step(const uint8_t *data, size_t size)
{
    std::string sql = statement(data, size);
    for (const std::string &line : analyse_select_list(sql))
        if (line.rfind("ERROR XX000", 0) == 0)
            return "internal error for " + sql + ": " + line;
    return "";
}

} // namespace expr_fuzz
