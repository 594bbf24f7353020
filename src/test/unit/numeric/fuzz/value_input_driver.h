// One fuzz step over the text and binary input functions of float4,
// float8, numeric and money: the first byte picks the function, the rest is
// its input. Any input must either be read or raise an ordinary ERROR with
// a data or protocol SQLSTATE; what is read must print and read back the
// same. Shared by the seeded mutation test and the libFuzzer target.
#pragma once

#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "test_support.h"
#include "utils/cash.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/numeric.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace value_fuzz {

// The SQLSTATEs bad input may raise.
inline bool acceptable(const CaughtError &e)
{
    static const std::set<std::string> codes = {"22P02", "22003", "22P03", "08P01"};
    return e.level == ERROR && codes.count(e.sqlstate_text()) > 0;
}

// Empty when fn completed or raised an acceptable error; else what went wrong.
template <typename Fn> std::string guarded(const char *what, bool *ok, Fn fn)
{
    auto err = catch_error(fn);
    *ok = !err.has_value();
    if (err && !acceptable(*err))
        return std::string(what) + " raised " + err->sqlstate_text() + " " + err->message;
    return "";
}

inline StringInfo message_of(const uint8_t *data, size_t size)
{
    StringInfo msg = makeStringInfo();
    appendBinaryStringInfo(msg, (const char *) data, (int) size);
    return msg;
}

inline bool same_float8(float8 a, float8 b) { return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, 8) == 0; }

inline std::string step(const uint8_t *data, size_t size)
{
    if (size == 0)
        return "";
    uint8_t selector = data[0];
    data++;
    size--;
    std::string text((const char *) data, size);
    const char *cstr = text.c_str(); // an embedded NUL ends the text
    bool ok = false;
    std::string problem;
    int saved_digits = extra_float_digits;
    extra_float_digits = 3; // enough digits that every value prints back exactly

    switch (selector % 8) {
        case 0:
        case 1: {
            QxFunction in = selector % 8 == 0 ? float8in : float4in;
            QxFunction outf = selector % 8 == 0 ? float8out : float4out;
            Datum v = 0;
            problem = guarded("float input", &ok, [&] { v = DirectFunctionCall1(in, CStringGetDatum(cstr)); });
            if (ok && problem.empty()) {
                char *printed = DatumGetCString(DirectFunctionCall1(outf, v));
                Datum back = 0;
                problem = guarded("float re-input", &ok, [&] { back = DirectFunctionCall1(in, CStringGetDatum(printed)); });
                bool same = selector % 8 == 0 ? same_float8(DatumGetFloat8(v), DatumGetFloat8(back))
                                              : same_float8(DatumGetFloat4(v), DatumGetFloat4(back));
                if (problem.empty() && (!ok || !same))
                    problem = std::string("float \"") + printed + "\" does not read back";
            }
            break;
        }
        case 2:
        case 3: {
            // Unconstrained, or a type modifier picked by the input's length.
            static const int32 typmods[] = {((5 << 16) | 2) + 4, ((1000 << 16) | 0) + 4, ((3 << 16) | 3) + 4};
            int32 typmod = selector % 8 == 2 ? -1 : typmods[size % 3];
            Datum v = 0;
            problem = guarded("numeric input", &ok, [&] {
                v = DirectFunctionCall3(numeric_in, CStringGetDatum(cstr), ObjectIdGetDatum(0), Int32GetDatum(typmod));
            });
            if (ok && problem.empty()) {
                std::string printed = DatumGetCString(DirectFunctionCall1(numeric_out, v));
                Datum back = DirectFunctionCall3(numeric_in, CStringGetDatum(printed.c_str()), ObjectIdGetDatum(0),
                                                 Int32GetDatum(-1));
                if (printed != DatumGetCString(DirectFunctionCall1(numeric_out, back)) ||
                    DatumGetInt32(DirectFunctionCall2(numeric_cmp, v, back)) != 0)
                    problem = "numeric \"" + printed + "\" does not read back";
            }
            break;
        }
        case 4: {
            Datum v = 0;
            problem = guarded("money input", &ok, [&] { v = DirectFunctionCall1(cash_in, CStringGetDatum(cstr)); });
            if (ok && problem.empty()) {
                char *printed = DatumGetCString(DirectFunctionCall1(cash_out, v));
                if (DatumGetCash(DirectFunctionCall1(cash_in, CStringGetDatum(printed))) != DatumGetCash(v))
                    problem = std::string("money \"") + printed + "\" does not read back";
            }
            break;
        }
        case 5: {
            QxFunction recv = size % 2 ? float4recv : float8recv;
            problem = guarded("float receive", &ok, [&] { DirectFunctionCall1(recv, PointerGetDatum(message_of(data, size))); });
            break;
        }
        case 6: {
            Datum v = 0;
            problem = guarded("numeric receive", &ok, [&] {
                v = DirectFunctionCall3(numeric_recv, PointerGetDatum(message_of(data, size)), ObjectIdGetDatum(0),
                                        Int32GetDatum(-1));
            });
            if (ok && problem.empty()) {
                bytea *sent = (bytea *) DatumGetPointer(DirectFunctionCall1(numeric_send, v));
                StringInfo again = message_of((const uint8_t *) VARDATA(sent), VARSIZE(sent) - VARHDRSZ);
                Datum back = DirectFunctionCall3(numeric_recv, PointerGetDatum(again), ObjectIdGetDatum(0), Int32GetDatum(-1));
                if (strcmp(DatumGetCString(DirectFunctionCall1(numeric_out, v)),
                           DatumGetCString(DirectFunctionCall1(numeric_out, back))) != 0)
                    problem = "numeric binary form does not read back";
            }
            break;
        }
        default:
            problem = guarded("money receive", &ok, [&] { DirectFunctionCall1(cash_recv, PointerGetDatum(message_of(data, size))); });
            break;
    }
    extra_float_digits = saved_digits;
    return problem;
}

} // namespace value_fuzz
