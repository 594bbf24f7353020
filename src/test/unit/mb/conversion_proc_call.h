// Calling a conversion procedure of a module file the way the conversion
// machinery does, for the tests of the conversion modules.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "test_support.h"
#include "utils/dfmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct Procedure {
    const char *module;
    const char *symbol;
    EncodingId from;
    EncodingId to;
};

struct Outcome {
    std::string out;                 // the output up to its NUL
    std::optional<CaughtError> error;
};

// Calls the procedure as the machinery does: a buffer of 4 * length + 1
// bytes (filled with 0xEE so that a missing NUL shows) and the five arguments.
inline Outcome call(const Procedure &proc, const std::string &in, int32 from, int32 to, int32 len)
{
    auto fn = (QxFunction) load_external_function(proc.module, proc.symbol, true, nullptr);
    std::vector<unsigned char> buf(in.size() * 4 + 1, 0xEE);
    Outcome r;
    r.error = catch_error([&] {
        DirectFunctionCall5Coll(fn, InvalidOid, Int32GetDatum(from), Int32GetDatum(to),
                                CStringGetDatum(in.data()), PointerGetDatum(buf.data()),
                                Int32GetDatum(len));
    });
    if (!r.error) {
        auto end = std::find(buf.begin(), buf.end(), 0);
        EXPECT_NE(end, buf.end()) << proc.symbol << ": output not NUL-terminated";
        r.out.assign(buf.begin(), end);
    }
    return r;
}

inline Outcome call(const Procedure &proc, const std::string &in)
{
    return call(proc, in, proc.from, proc.to, (int32) in.size());
}

inline std::string hex(const std::string &s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}
