// One fuzz step of the regular-expression engine, shared by the libFuzzer
// target and the seeded mutation run: compile a pattern, match it against a
// subject in several ways, and report any broken promise as text.
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "regex/regex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace regex_fuzz {

constexpr int flag_choices[] = {
    QX_REG_ADVANCED,
    QX_REG_ADVANCED | QX_REG_ICASE,
    QX_REG_EXTENDED,
    QX_REG_BASIC,
    QX_REG_ADVANCED | QX_REG_NEWLINE,
    QX_REG_ADVANCED | QX_REG_EXPANDED,
    QX_REG_QUOTE,
    QX_REG_ADVANCED | QX_REG_NLSTOP | QX_REG_ICASE,
};

// Bytes as characters; a byte 0xFF makes the next one a character above 255.
inline std::vector<qx_wchar> chars(const uint8_t *p, size_t n)
{
    std::vector<qx_wchar> out;
    for (size_t i = 0; i < n; i++) {
        if (p[i] == 0xFF && i + 1 < n) {
            out.push_back(0x100u + p[++i] * 7u);
            continue;
        }
        out.push_back(p[i]);
    }
    return out;
}

inline std::string check_spans(const std::vector<RegexMatch> &m, size_t n, size_t len)
{
    if (m[0].rm_so < 0 || m[0].rm_so > m[0].rm_eo || (size_t) m[0].rm_eo > len)
        return "bad whole-match span";
    for (size_t i = 1; i < n; i++) {
        if (m[i].rm_so == -1 && m[i].rm_eo == -1)
            continue;
        if (m[i].rm_so < 0 || m[i].rm_so > m[i].rm_eo || (size_t) m[i].rm_eo > len)
            return "bad span " + std::to_string(i);
    }
    return "";
}

// Empty when every promise held. Codes other than a match or none are fine.
inline std::string check_one(const std::vector<qx_wchar> &pattern, const std::vector<qx_wchar> &subject, int flags)
{
    static const qx_wchar empty = 0;
    CompiledRegex re;
    int rc = qx_regcomp(&re, pattern.empty() ? &empty : pattern.data(), pattern.size(), flags, C_COLLATION_OID);
    if (rc != QX_REG_OKAY) {
        if (re.magic != 0)
            return "failed compile left a valid record";
        qx_regfree(&re);
        return "";
    }
    const qx_wchar *s = subject.empty() ? &empty : subject.data();
    size_t n = re.re_nsub + 1 > 30 ? 30 : re.re_nsub + 1;
    std::vector<RegexMatch> m(n), small(n);
    int with_spans = qx_regexec(&re, s, subject.size(), 0, nullptr, n, m.data(), 0);
    int bare = qx_regexec(&re, s, subject.size(), 0, nullptr, 0, nullptr, 0);
    int cached = qx_regexec(&re, s, subject.size(), 0, nullptr, n, small.data(), QX_REG_SMALL_CACHE);
    std::string problem;
    if ((with_spans == QX_REG_OKAY) != (bare == QX_REG_OKAY) && with_spans <= 1 && bare <= 1)
        problem = "asking for spans changed the answer";
    else if (with_spans != cached && with_spans <= 1 && cached <= 1)
        problem = "the small cache changed the answer";
    else if (with_spans == QX_REG_OKAY) {
        problem = check_spans(m, n, subject.size());
        if (problem.empty() && cached == QX_REG_OKAY)
            for (size_t i = 0; i < n && problem.empty(); i++)
                if (m[i].rm_so != small[i].rm_so || m[i].rm_eo != small[i].rm_eo)
                    problem = "the small cache changed span " + std::to_string(i);
    }
    if (problem.empty() && subject.size() > 1) {
        // a later search start never finds a match that begins before it
        RegexMatch one[1];
        if (qx_regexec(&re, s, subject.size(), 1, nullptr, 1, one, 0) == QX_REG_OKAY && one[0].rm_so < 1)
            problem = "a match began before the search start";
    }
    if (problem.empty()) {
        qx_wchar *prefix = nullptr;
        size_t plen = 0;
        int prc = qx_regprefix(&re, &prefix, &plen);
        if (prc != QX_REG_PREFIX && prc != QX_REG_EXACT && (prefix != nullptr || plen != 0))
            problem = "prefix output without a prefix";
        free(prefix);
    }
    qx_regfree(&re);
    if (re.magic != 0)
        problem = "free left the record valid";
    return problem;
}

} // namespace regex_fuzz
