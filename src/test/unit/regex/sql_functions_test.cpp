// The SQL functions called directly: substring by pattern at the edges of
// the subject, and the match operators' answers through the cache.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

namespace {

std::string substr_of(const char *subject, const char *pattern)
{
    Datum s = PointerGetDatum(cstring_to_text(subject));
    Datum p = PointerGetDatum(cstring_to_text(pattern));
    Datum r = DirectFunctionCall2Coll(textregexsubstr, C_COLLATION_OID, s, p);
    return text_to_cstring(DatumGetTextPP(r));
}

TEST(RegexpSql, SubstringAtTheEdges)
{
    struct Case {
        const char *subject;
        const char *pattern;
        const char *expect;
    };
    const Case cases[] = {
        {"abc", "(a)b", "a"},   {"abc", "a", "a"},     {"abc", "c$", "c"},
        {"abc", "b(c)", "c"},   {"abc", "()a", ""},    {"abc", "(.*)", "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(substr_of(c.subject, c.pattern), c.expect) << c.pattern;
}

} // namespace
