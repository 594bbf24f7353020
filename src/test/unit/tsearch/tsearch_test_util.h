// What the text-search unit tests share: values read and printed through
// the type functions, binary messages built and received, the database
// encoding and character locale the tests run under (UTF-8).
#pragma once

#include "corvex.h"

#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"
#include "test_support.h"
#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

// UTF-8 encoding and a UTF-8 character locale before any test classifies a character.
class TsearchEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        setlocale(LC_CTYPE, "C.UTF-8");
        SetDatabaseEncoding(QX_UTF8);
    }
};

inline Datum tsv(const std::string &s) { return DirectFunctionCall1(tsvectorin, CStringGetDatum(s.c_str())); }
inline Datum tsq(const std::string &s) { return DirectFunctionCall1(tsqueryin, CStringGetDatum(s.c_str())); }
inline std::string tsv_text(Datum d) { return DatumGetCString(DirectFunctionCall1(tsvectorout, d)); }
inline std::string tsq_text(Datum d) { return DatumGetCString(DirectFunctionCall1(tsqueryout, d)); }

inline std::string value_bytes(Datum d)
{
    return std::string((const char *) DatumGetPointer(d), VARSIZE(DatumGetPointer(d)));
}

inline std::string sent(QxFunction send, Datum d)
{
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(send, d));
    return std::string(VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b));
}

inline Datum received(QxFunction recv, const std::string &bytes)
{
    char *data = (char *) palloc(bytes.size() + 1);
    memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = '\0';
    auto *msg = (StringInfoData *) palloc(sizeof(StringInfoData));
    *msg = StringInfoData{data, (int) bytes.size(), (int) bytes.size() + 1, 0};
    return DirectFunctionCall1(recv, PointerGetDatum(msg));
}

// Builders of binary messages in network byte order.
struct Message {
    std::string bytes;
    Message &u8(unsigned v)
    {
        bytes.push_back((char) v);
        return *this;
    }
    Message &u16(unsigned v) { return u8(v >> 8).u8(v & 0xff); }
    Message &u32(uint32 v) { return u16(v >> 16).u16(v & 0xffff); }
    Message &str(const std::string &s)
    {
        bytes += s;
        bytes.push_back('\0');
        return *this;
    }
};
