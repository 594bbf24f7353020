// Building and printing numeric values in the numeric tests.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

#include <gtest/gtest.h>

#include <string>

inline Datum num(const char *s, int32 typmod = -1)
{
    return DirectFunctionCall3(numeric_in, CStringGetDatum(s), ObjectIdGetDatum(0), Int32GetDatum(typmod));
}

inline std::string out(Datum d) { return DatumGetCString(DirectFunctionCall1(numeric_out, d)); }

// The text of fn(a, b) on two numerics given as text.
inline std::string op2(QxFunction fn, const char *a, const char *b) { return out(DirectFunctionCall2(fn, num(a), num(b))); }
inline std::string op1(QxFunction fn, const char *a) { return out(DirectFunctionCall1(fn, num(a))); }

inline int32 typmod_of(int precision, int scale) { return ((precision << 16) | scale) + VARHDRSZ; }

// Expects fn to raise an ERROR with this SQLSTATE and message.
#define EXPECT_REPORT(code, sqlstate_, message_)                        \
    do {                                                                \
        auto err_ = catch_error([&] { code; });                         \
        ASSERT_TRUE(err_.has_value()) << #code;                         \
        EXPECT_EQ(err_->sqlstate_text(), sqlstate_) << #code;           \
        EXPECT_EQ(err_->message, message_) << #code;                    \
    } while (0)

class NumericTest : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};
