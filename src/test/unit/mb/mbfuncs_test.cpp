// The SQL-callable encoding functions and the name input they rely on,
// called through the function manager's conventions.
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts the previous database encoding back at scope exit, also when a failed ASSERT leaves the
// test early, so that a switch made here does not reach tests that run later in the process.
class DatabaseEncodingGuard {
  public:
    // The initializer reads the old encoding before the body replaces it; reading it in the body
    // after the switch would save the new one.
    explicit DatabaseEncodingGuard(EncodingId encoding) : saved_(GetDatabaseEncoding())
    {
        SetDatabaseEncoding(encoding);
    }
    ~DatabaseEncodingGuard() { SetDatabaseEncoding(saved_); }

  private:
    EncodingId saved_;
};

Datum name_of(const char *s)
{
    return DirectFunctionCall1(namein, CStringGetDatum(s));
}

// Copies the name's text up to its first NUL, so results compare by content as strings.
std::string name_text(Datum d)
{
    return NameStr(*DatumGetName(d));
}

// A bytea with a 4-byte header, or a 1-byte header when short is asked for.
bytea *make_bytea(const std::string &bytes, bool short_header)
{
    // The stored size counts the header too: 6 data bytes give 7 with the short header and 10 with
    // the 4-byte one.
    if (short_header) {
        char *v = (char *) palloc(bytes.size() + VARHDRSZ_SHORT);
        SET_VARSIZE_SHORT(v, (uint32) bytes.size() + VARHDRSZ_SHORT);
        memcpy(v + VARHDRSZ_SHORT, bytes.data(), bytes.size());
        // The cast hides which header the value has. A reader must look at the header before
        // locating the data; skipping 4 bytes here would lose the first 3 data bytes.
        return (bytea *) v;
    }
    bytea *v = (bytea *) palloc(bytes.size() + VARHDRSZ);
    SET_VARSIZE(v, (uint32) bytes.size() + VARHDRSZ);
    memcpy(VARDATA(v), bytes.data(), bytes.size());
    return v;
}

TEST(NameInput, ClipsOnACharacterBoundaryAndZeroFills)
{
    ScratchContext scratch;
    DatabaseEncodingGuard guard(QX_UTF8);
    // The two-byte character sits at offsets 62 and 63. A name keeps 63 bytes of text, so only its
    // first half would fit, and it must go as a whole.
    std::string s = std::string(62, 'n') + "\xC3\xA9" + "tail";
    Name n = DatumGetName(name_of(s.c_str()));
    EXPECT_EQ(std::string(NameStr(*n)), std::string(62, 'n'));
    // A string comparison stops at the first NUL and would miss leftover bytes behind it, so the
    // rest of the fixed-size buffer is checked byte by byte.
    for (int i = 62; i < NAMEDATALEN; i++)
        EXPECT_EQ(NameStr(*n)[i], '\0') << i;
    EXPECT_EQ(name_text(name_of("short")), "short");
}

TEST(EncodingFunctions, NamesAndNumbers)
{
    ScratchContext scratch;
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(QX_char_to_encoding, name_of("UTF-8"))), 6);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(QX_char_to_encoding, name_of("win"))), 23);
    // An unknown name is answered with -1, not with an error.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(QX_char_to_encoding, name_of("bogus"))), -1);

    EXPECT_EQ(name_text(DirectFunctionCall1(QX_encoding_to_char, Int32GetDatum(23))), "WIN1251");
    // 42 is the first identifier past the table and -1 lies before it; both give an empty name
    // instead of an error.
    EXPECT_EQ(name_text(DirectFunctionCall1(QX_encoding_to_char, Int32GetDatum(42))), "");
    EXPECT_EQ(name_text(DirectFunctionCall1(QX_encoding_to_char, Int32GetDatum(-1))), "");
}

TEST(EncodingFunctions, BackendEncodings)
{
    ScratchContext scratch;
    // These two checks run before the guard and need the process to be at its default encoding,
    // which is why tests must restore what they change.
    EXPECT_EQ(name_text(DirectFunctionCall1(getdatabaseencoding, 0)), "SQL_ASCII");
    EXPECT_EQ(name_text(DirectFunctionCall1(qx_client_encoding, 0)), "SQL_ASCII");
    DatabaseEncodingGuard guard(QX_EUC_JP);
    EXPECT_EQ(name_text(DirectFunctionCall1(getdatabaseencoding, 0)), "EUC_JP");
}

TEST(EncodingFunctions, MaxLengthIsNullOutsideTheTable)
{
    const struct {
        int32 encoding;
        bool is_null;
        int32 result;
    } cases[] = {{6, false, 4}, {0, false, 1}, {41, false, 2}, {42, true, 0}, {-1, true, 0}};
    for (const auto &c : cases) {
        // The frame is filled by hand because is_null has to be read after the call, and
        // DirectFunctionCall1 hands back only the Datum.
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, nullptr, 1, InvalidOid, nullptr, nullptr);
        frame.args[0] = Int32GetDatum(c.encoding);
        frame.arg_nulls[0] = false;
        Datum d = qx_encoding_max_length_sql(&frame);
        EXPECT_EQ(frame.is_null, c.is_null) << c.encoding;
        // A null result carries no value, so the 0 in those rows is filler and is not compared.
        if (!c.is_null) {
            EXPECT_EQ(DatumGetInt32(d), c.result) << c.encoding;
        }
    }
}

TEST(EncodingFunctions, LengthInEncoding)
{
    ScratchContext scratch;
    auto length = [](const std::string &bytes, const char *encoding, bool short_header) {
        return DatumGetInt32(DirectFunctionCall2(length_in_encoding,
                                                 PointerGetDatum(make_bytea(bytes, short_header)),
                                                 name_of(encoding)));
    };
    // 1 + 2 + 3 bytes make three characters in UTF8, while the same 6 bytes are six characters in
    // LATIN1.
    EXPECT_EQ(length("a\xC3\xA9\xE3\x81\x82", "utf8", false), 3);
    EXPECT_EQ(length("a\xC3\xA9\xE3\x81\x82", "UTF8", true), 3);
    EXPECT_EQ(length("a\xC3\xA9\xE3\x81\x82", "LATIN1", false), 6);
    EXPECT_EQ(length("", "EUC_JP", false), 0);

    auto err = catch_error([&] { length("abc", "nope", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22023");
    EXPECT_EQ(err->message, "invalid encoding name \"nope\"");

    // The lead byte 0xC3 needs a second byte that is not there. Counting verifies the text, so
    // this is an error and not a count of 2.
    err = catch_error([&] { length("a\xC3", "UTF8", false); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22021");
    EXPECT_EQ(err->message, "invalid byte sequence for encoding \"UTF8\": 0xc3");
}

TEST(EncodingFunctions, BuiltInTableRowsAreImplemented)
{
    for (Oid oid : {34u, 810u, 1039u, 1264u, 1597u, 1713u, 2319u}) {
        const BuiltinFunctionEntry *entry = fmgr_isbuiltin(oid);
        // Fatal on purpose: the next line dereferences the entry.
        ASSERT_NE(entry, nullptr) << oid;
        EXPECT_TRUE(fmgr_builtin_is_implemented(entry)) << entry->name;
    }
}

} // namespace
