// Expansion of stored values before use: short headers become plain
// values and slices are cut to the value (out-of-line values: the toast
// tests).
#include "corvex.h"

#include "access/tuptoaster.h"
#include "test_support.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "abcdef" with a 1-byte header, as stored in a row.
varlena *short_value(char (&buf)[8])
{
    SET_VARSIZE_SHORT(buf, 7);
    memcpy(buf + 1, "abcdef", 6);
    return (varlena *) buf;
}

std::string text_of(varlena *v)
{
    EXPECT_EQ(VARSIZE_ANY(v), VARSIZE(v)) << "a 4-byte header";
    return std::string(VARDATA(v), VARSIZE(v) - VARHDRSZ);
}

TEST(Detoast, ShortHeaderBecomesAPlainValue)
{
    ScratchContext scratch;
    char buf[8];
    EXPECT_EQ(text_of(heap_tuple_untoast_attr(short_value(buf))), "abcdef");
}

TEST(Detoast, SlicesAreCutToTheValue)
{
    ScratchContext scratch;
    char buf[8];
    const struct {
        int32 offset, length;
        const char *expect;
    } cases[] = {
        {0, -1, "abcdef"}, {2, 3, "cde"}, {2, 4, "cdef"}, {2, 5, "cdef"},
        {2, 100, "cdef"},  {6, 1, ""},    {10, 2, ""},    {0, 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(heap_tuple_untoast_attr_slice(short_value(buf), c.offset, c.length)), c.expect)
            << c.offset << "/" << c.length;
}

} // namespace
