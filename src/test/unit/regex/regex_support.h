// Helpers of the regular-expression engine tests: UTF-8 test text to wide
// characters, and compile-and-match in one call with the spans as strings.
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "regex/regex.h"

#include <string>
#include <vector>

namespace regex_test {

// Turns UTF-8 test text into the wide characters the engine takes, compiles and runs patterns over
// them, and renders the resulting spans. The rc of a Compiled tells whether its re can be matched;
// exec then fills a MatchResult, which spans_text turns into one comparable string. Spans count
// characters, not bytes, so spans_text must get the same subject that exec got, and both decode it
// through wide.
inline std::vector<qx_wchar> wide(const std::string &s)
{
    std::vector<qx_wchar> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char) s[i];
        // The lead byte alone sets the length and nothing is validated, so the text must be
        // well-formed. For 0xC3 0xA9, n is 2, the lead leaves 3, and 3 << 6 | 0x29 gives 0xE9.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        qx_wchar w = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); k++)
            w = (w << 6) | ((unsigned char) s[i + k] & 0x3F);
        out.push_back(w);
        i += n;
    }
    return out;
}

struct Compiled {
    CompiledRegex re{};
    int rc = -1;
    Compiled(const std::string &pattern, int flags, Oid collation = C_COLLATION_OID)
    {
        auto w = wide(pattern);
        // data() of an empty vector may be null, so an empty pattern is passed as a real address
        // with length 0.
        static const qx_wchar empty = 0;
        rc = qx_regcomp(&re, w.empty() ? &empty : w.data(), w.size(), flags, collation);
    }
    ~Compiled() { qx_regfree(&re); }
    // The destructor frees re, so a copy would free the same compiled pattern twice.
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;
};

struct MatchResult {
    int rc = -1;
    std::vector<std::pair<long, long>> spans;
};

inline MatchResult exec(CompiledRegex *re, const std::string &subject, size_t nmatch, int eflags = 0)
{
    auto w = wide(subject);
    static const qx_wchar empty = 0;
    // Keeps at least one slot so that m.data() points to storage even when nmatch is 0; spans then
    // stays empty on a match.
    std::vector<RegexMatch> m(nmatch == 0 ? 1 : nmatch);
    MatchResult r;
    r.rc = qx_regexec(re, w.empty() ? &empty : w.data(), w.size(), 0, nullptr, nmatch, m.data(), eflags);
    if (r.rc == QX_REG_OKAY)
        for (size_t i = 0; i < nmatch; i++)
            r.spans.emplace_back((long) m[i].rm_so, (long) m[i].rm_eo);
    return r;
}

// The spans as text: "abcd|ab|c|d" for the whole match and the groups; "-" for unset.
inline std::string spans_text(const std::string &subject, const MatchResult &r)
{
    if (r.rc != QX_REG_OKAY)
        return r.rc == QX_REG_NOMATCH ? "NOMATCH" : "ERR" + std::to_string(r.rc);
    auto w = wide(subject);
    std::string out;
    for (size_t i = 0; i < r.spans.size(); i++) {
        if (i > 0)
            out += "|";
        // An unset group prints "-", while a group that matched nothing prints an empty piece, so
        // the two stay distinguishable.
        if (r.spans[i].first < 0) {
            out += "-";
            continue;
        }
        for (long k = r.spans[i].first; k < r.spans[i].second; k++) {
            qx_wchar c = w[(size_t) k];
            if (c < 0x80)
                out += (char) c;
            else
                out += "<" + std::to_string(c) + ">";
        }
    }
    return out;
}

} // namespace regex_test
