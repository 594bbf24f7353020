// Text values: building and reading them, their wire form, comparison under
// collations, the text/name casts and identifier lists.
#include "test_support.h"
#include "varlena_test_util.h"

#include "access/tuptoaster.h"
#include "mb/qx_wchar.h"
#include "nodes/value.h"
#include "utils/lsyscache.h"
#include "utils/qx_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

namespace {

// Runs a test body under the UTF8 database encoding and restores the old one.
class Utf8Database {
  public:
    // The member initializer runs before the constructor body, so saved_ holds the encoding in
    // force before the switch.
    Utf8Database() : saved_(GetDatabaseEncoding()) { SetDatabaseEncoding(QX_UTF8); }
    // Runs on every exit from the test body, including the early return of a failed ASSERT, so
    // later tests see the old encoding.
    ~Utf8Database() { SetDatabaseEncoding(saved_); }

  private:
    EncodingId saved_;
};

TEST(TextValues, BuildAndReadEveryHeaderForm)
{
    ScratchContext cxt;
    // The length is passed explicitly because the value holds a NUL, at which a strlen would stop
    // after one byte. The size counts the header: 4 + 3 = 7.
    text *t = cstring_to_text_with_len("a\0b", 3);
    EXPECT_EQ(VARSIZE(t), 7u);
    EXPECT_EQ(text_bytes(PointerGetDatum(t)), std::string("a\0b", 3));
    EXPECT_EQ(VARSIZE(cstring_to_text_with_len("", 0)), (uint32) VARHDRSZ);
    EXPECT_STREQ(text_to_cstring(cstring_to_text("hello")), "hello");

    // A short-header value reads the same as a 4-byte one.
    char shortform[6];
    // The size given to a short header counts its single header byte, so 1 + 5 payload bytes make
    // 6. No terminator is stored; text_to_cstring has to supply it.
    SET_VARSIZE_SHORT(shortform, 6);
    memcpy(shortform + 1, "hello", 5);
    EXPECT_STREQ(text_to_cstring((text *) shortform), "hello");

    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoText(&buf, (text *) shortform);
    appendStringInfoText(&buf, cstring_to_text("!"));
    EXPECT_STREQ(buf.data, "hello!");
}

// A compressed value as a row stores it is expanded before its bytes are appended.
TEST(TextValues, AppendExpandsACompressedValue)
{
    ScratchContext cxt;
    std::string payload = std::string(400, 'x') + "the end";
    // The payload is 400 + 7 = 407 bytes, nearly all one repeated character, so that compression
    // is sure to save space.
    Datum compressed = toast_compress_datum(PointerGetDatum(cstring_to_text_with_len(payload.data(), (int) payload.size())));
    // Fatal checks, because the lines below dereference the pointer and mean nothing unless the
    // value really is compressed.
    ASSERT_NE(compressed, Datum(0));
    ASSERT_TRUE(VARATT_IS_COMPRESSED(DatumGetPointer(compressed)));
    ASSERT_LT(VARSIZE(DatumGetPointer(compressed)), payload.size());

    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "<");
    appendStringInfoText(&buf, (text *) DatumGetPointer(compressed));
    appendStringInfoString(&buf, ">");
    // The brackets show that the append starts at the current end and leaves the length right for
    // the next one: 1 + 407 + 1 bytes.
    EXPECT_EQ(std::string(buf.data, buf.len), "<" + payload + ">");
}

TEST(TextValues, CopyIntoABufferNeverSplitsACharacter)
{
    ScratchContext cxt;
    Utf8Database utf8;
    text *t = cstring_to_text("ab\xc3\xa9z"); // a b e-acute z: 5 bytes
    char buf[8];
    // Filling the buffer with a nonzero byte means that a terminator found later was written by
    // the call and was not there by luck.
    memset(buf, 'x', sizeof(buf));
    // The size argument counts the terminator, so a size of 1 leaves room for no characters and
    // yields an empty string.
    text_to_cstring_buffer(t, buf, 1);
    EXPECT_STREQ(buf, "");
    text_to_cstring_buffer(t, buf, 4); // room 3 falls inside the two-byte character
    EXPECT_STREQ(buf, "ab");
    // A size of 5 leaves room for 4 bytes, which is exactly a, b and both bytes of the accented
    // character.
    text_to_cstring_buffer(t, buf, 5);
    EXPECT_STREQ(buf, "ab\xc3\xa9");
    text_to_cstring_buffer(t, buf, 6);
    EXPECT_STREQ(buf, "ab\xc3\xa9z");
    buf[0] = 'q';
    // With size 0 there is no room even for a terminator, so the buffer must stay untouched; the q
    // would be overwritten otherwise.
    text_to_cstring_buffer(t, buf, 0);
    EXPECT_EQ(buf[0], 'q');
}

TEST(TextValues, InputOutputAndWireForms)
{
    ScratchContext cxt;
    Datum t = DirectFunctionCall1(textin, CStringGetDatum("some text"));
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(textout, t)), "some text");

    bytea *wire = (bytea *) DatumGetPointer(DirectFunctionCall1(textsend, t));
    EXPECT_EQ(std::string(VARDATA(wire), VARSIZE(wire) - VARHDRSZ), "some text");

    StringInfoData msg;
    initStringInfo(&msg);
    appendStringInfoString(&msg, "##wire text");
    // Reading starts at the cursor, not at the start of the buffer, so the two # bytes are
    // skipped. The cursor must end at len, showing the whole rest was consumed.
    msg.cursor = 2;
    EXPECT_EQ(text_bytes(DirectFunctionCall1(textrecv, PointerGetDatum(&msg))), "wire text");
    EXPECT_EQ(msg.cursor, msg.len);

    // Values of type unknown are passed as plain C strings here, so the results are read directly,
    // with no text header to strip.
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(unknownin, CStringGetDatum("lit"))), "lit");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(unknownout, CStringGetDatum("lit"))), "lit");
    // Rewinding lets the same message be read again, this time with its leading # bytes.
    msg.cursor = 0;
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(unknownrecv, PointerGetDatum(&msg))), "##wire text");
    bytea *usent = (bytea *) DatumGetPointer(DirectFunctionCall1(unknownsend, CStringGetDatum("u")));
    EXPECT_EQ(VARSIZE(usent), (uint32) VARHDRSZ + 1);
}

// Compares two strings under coll. Lengths come from the std::string sizes, so bytes after an
// embedded NUL take part too.
int cmp(const std::string &a, const std::string &b, Oid coll)
{
    return varstr_cmp(a.data(), (int) a.size(), b.data(), (int) b.size(), coll);
}

TEST(TextCompare, CAndPosixCompareBytes)
{
    ScratchContext cxt;
    for (Oid coll : {(Oid) C_COLLATION_OID, (Oid) POSIX_COLLATION_OID}) {
        EXPECT_EQ(cmp("abc", "abc", coll), 0);
        // The two shared bytes tie and the lengths decide, a result pinned to exactly -1 or 1.
        // Where bytes differ, only the sign is checked.
        EXPECT_EQ(cmp("ab", "abc", coll), -1); // a prefix sorts first
        EXPECT_EQ(cmp("abc", "ab", coll), 1);
        EXPECT_LT(cmp("Z", "a", coll), 0);     // upper case before lower
        // 0xff counts as 255 and sorts after a, which is 97. Compared as signed char it would be
        // -1 and sort first.
        EXPECT_GT(cmp("\xff", "a", coll), 0);  // bytes are unsigned
        // The strings differ only after the NUL, so a comparison that stopped there would call
        // them equal.
        EXPECT_LT(cmp(std::string("a\0a", 3), std::string("a\0b", 3), coll), 0);
        EXPECT_EQ(cmp("", "", coll), 0);
    }
}

TEST(TextCompare, LocalePathNeedsACollation)
{
    ScratchContext cxt;
    auto err = catch_error([] { cmp("a", "b", InvalidOid); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "42P22");
    EXPECT_EQ(err->message, "could not determine which collation to use for string comparison");
    EXPECT_EQ(err->hint, "Use the COLLATE clause to set the collation explicitly.");
    // Equality and the pattern order never need one.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(texteq, text_datum("a"), text_datum("a"))));
    EXPECT_LT(DatumGetInt32(DirectFunctionCall2(bttext_pattern_cmp, text_datum("a"), text_datum("b"))), 0);
}

TEST(TextCompare, OtherCollationsFollowTheLocaleAndBreakTiesByBytes)
{
    ScratchContext cxt;
    // Has to come before lc_collate_is_c below, since that call may be the one that fixes the
    // default collation's answer. The destructor puts the old locale back, also when the test is
    // skipped.
    LocaleCategory loc(LC_COLLATE, "en_US.UTF-8");
    if (!loc.ok())
        GTEST_SKIP() << "locale en_US.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    // The default collation's answer is fixed once per process: it follows
    // the locale only when no earlier test fixed it as C.
    const Oid coll = DEFAULT_COLLATION_OID;
    if (lc_collate_is_c(coll))
        GTEST_SKIP() << "the default collation was fixed as C earlier in this process";
    EXPECT_LT(cmp("a", "B", coll), 0); // the locale puts a before B
    EXPECT_GT(cmp("B", "a", coll), 0);
    EXPECT_LT(cmp("B", "a", C_COLLATION_OID), 0);
    EXPECT_NE(cmp("a", "A", coll), 0); // only identical bytes are equal
    EXPECT_EQ(cmp("same", "same", coll), 0);
    // Strings around the stack-buffer size compare like short ones.
    for (size_t n : {1023u, 1024u, 3000u}) {
        std::string x(n, 'k'), y(n, 'k');
        EXPECT_EQ(cmp(x, y, coll), 0) << n;
        // The difference sits in the last byte, so a copy cut short at a buffer's end would
        // wrongly compare equal.
        y.back() = 'l';
        EXPECT_LT(cmp(x, y, coll), 0) << n;
        EXPECT_GT(cmp(y, x, coll), 0) << n;
    }
}

TEST(TextCompare, OperatorsLargerSmallerAndPatternOrder)
{
    ScratchContext cxt;
    // a and a2 hold the same bytes in separate allocations, so comparing the Datums themselves can
    // tell which of two equal arguments was returned.
    Datum a = text_datum("apple"), b = text_datum("banana"), a2 = text_datum("apple");
    auto call = [](QxFunction f, Datum x, Datum y) {
        return DirectFunctionCall2Coll(f, C_COLLATION_OID, x, y);
    };
    EXPECT_TRUE(DatumGetBool(call(text_lt, a, b)));
    EXPECT_TRUE(DatumGetBool(call(text_le, a, a2)));
    EXPECT_FALSE(DatumGetBool(call(text_gt, a, b)));
    EXPECT_TRUE(DatumGetBool(call(text_ge, a, a2)));
    EXPECT_LT(DatumGetInt32(call(bttextcmp, a, b)), 0);
    EXPECT_TRUE(DatumGetBool(call(texteq, a, a2)));
    EXPECT_FALSE(DatumGetBool(call(texteq, a, text_datum("apple "))));
    EXPECT_FALSE(DatumGetBool(call(texteq, a, text_datum("apply")))); // same length, other bytes
    EXPECT_TRUE(DatumGetBool(call(textne, a, text_datum("apply"))));
    EXPECT_TRUE(DatumGetBool(call(textne, a, b)));
    // This compares pointers, not contents: the function must hand back one of its arguments, not
    // a copy.
    EXPECT_EQ(call(text_larger, a, b), b);
    EXPECT_EQ(call(text_smaller, a, b), a);
    // Between equal values both return the second argument.
    EXPECT_EQ(call(text_larger, a, a2), a2);
    EXPECT_EQ(call(text_smaller, a, a2), a2);

    // Z is 0x5A and a is 0x61, so byte order puts the upper-case letter first, whatever the locale
    // says.
    Datum upper = text_datum("Z"), lower = text_datum("a");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(text_pattern_lt, upper, lower)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(text_pattern_le, upper, upper)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(text_pattern_gt, lower, upper)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(text_pattern_ge, lower, lower)));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bttext_pattern_cmp, text_datum("ab"), text_datum("abc"))), -1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bttext_pattern_cmp, text_datum("abc"), text_datum("ab"))), 1);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bttext_pattern_cmp, a, a2)), 0);
}

TEST(TextName, CastsClipOnACharacterBoundary)
{
    ScratchContext cxt;
    Utf8Database utf8;
    // Casts to name and checks that every byte from the terminator to the end of the fixed-size
    // field is zero. Comparing strings alone would miss stray bytes behind the terminator.
    auto to_name = [](const std::string &s) {
        const NameData *n = (const NameData *) DatumGetPointer(DirectFunctionCall1(text_name, text_datum(s)));
        for (size_t i = strlen(NameStr(*n)); i < NAMEDATALEN; i++)
            EXPECT_EQ(NameStr(*n)[i], '\0') << "fill at " << i;
        return std::string(NameStr(*n));
    };
    EXPECT_EQ(to_name(std::string(63, 'a')), std::string(63, 'a'));
    // One byte of the field is kept for the terminator, so 70 bytes are clipped to 63.
    EXPECT_EQ(to_name(std::string(70, 'a')), std::string(63, 'a'));
    // A two-byte character at bytes 62..63 would cross the limit: dropped whole.
    std::string s = std::string(62, 'a') + "\xc3\xa9" + "zz";
    EXPECT_EQ(to_name(s), std::string(62, 'a'));
    // Here 61 + 2 = 63 bytes, so the two-byte character just fits and must survive.
    std::string fits = std::string(61, 'a') + "\xc3\xa9";
    EXPECT_EQ(to_name(fits), fits);

    NameData n;
    // strcpy writes only the seven letters and a terminator, so the rest of the field is zeroed
    // first.
    memset(&n, 0, sizeof(n));
    strcpy(NameStr(n), "relname");
    EXPECT_EQ(text_bytes(DirectFunctionCall1(name_text, NameGetDatum(&n))), "relname");
}

// Splits a private copy, because the splitter takes a writable string and callers pass literals.
// The names are copied out whether or not the split succeeded, so the list must be set on failure
// too; ok carries the verdict.
std::vector<std::string> split(const char *input, char sep, bool *ok)
{
    char *copy = pstrdup(input);
    List *names;
    *ok = SplitIdentifierString(copy, sep, &names);
    std::vector<std::string> out;
    for (ListItem *l = list_head(names); l != nullptr; l = lnext(l))
        out.emplace_back((char *) lfirst(l));
    return out;
}

TEST(IdentifierLists, SplitFoldsQuotesAndTruncates)
{
    ScratchContext cxt;
    const struct {
        const char *input;
        std::vector<std::string> names;
    } good[] = {
        {"", {}},
        {"   ", {}},
        {"Public", {"public"}},
        {" a , B,c ", {"a", "b", "c"}},
        {"\"My Schema\",x", {"My Schema", "x"}},
        {"\"a,b\"", {"a,b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"$user, public", {"$user", "public"}},
    };
    for (const auto &c : good) {
        bool ok;
        // split has to run first in each round, as it is what gives ok its value.
        EXPECT_EQ(split(c.input, ',', &ok), c.names) << c.input;
        EXPECT_TRUE(ok) << c.input;
    }
    // In order: an empty last, first and middle name, two words with no separator, an unclosed
    // quote, and text after a closing quote. A wholly blank list is valid, but an empty element in
    // a list is not.
    for (const char *bad : {"a,", ",a", "a,,b", "a b", "\"open", "\"q\"x"}) {
        bool ok;
        split(bad, ',', &ok);
        EXPECT_FALSE(ok) << bad;
    }
    bool ok;
    std::string seventy(70, 'N');
    // Folding and truncation both apply: 70 upper-case letters become 63 lower-case ones.
    EXPECT_EQ(split(seventy.c_str(), ',', &ok), std::vector<std::string>{std::string(63, 'n')});
    std::string quoted = "\"" + seventy + "\"";
    // Quoting preserves case but does not lift the length limit. The quotes themselves are not
    // counted.
    EXPECT_EQ(split(quoted.c_str(), ',', &ok), std::vector<std::string>{std::string(63, 'N')});
    EXPECT_EQ(split(std::string(63, 'q').c_str(), ',', &ok), std::vector<std::string>{std::string(63, 'q')});
}

TEST(IdentifierLists, MultiByteCharacterAtTheLimitIsDroppedWhole)
{
    ScratchContext cxt;
    Utf8Database utf8;
    bool ok;
    std::string s = std::string(62, 'a') + "\xc3\xa9";
    // The name is 62 + 2 = 64 bytes. A cut at 63 would keep half of the last character, so the
    // result falls back to 62.
    EXPECT_EQ(split(s.c_str(), ',', &ok), std::vector<std::string>{std::string(62, 'a')});
}

TEST(IdentifierLists, QualifiedNamesFromText)
{
    ScratchContext cxt;
    // The unquoted part is folded to lower case, while the dot inside the quotes belongs to the
    // name and does not separate, so two parts result.
    List *l = textToQualifiedNameList(cstring_to_text("Sch.\"Tab.le\""));
    ASSERT_EQ(list_length(l), 2);
    // Elements are string nodes read through strVal, unlike the plain char pointers that split
    // reads.
    EXPECT_STREQ(strVal(lfirst(list_head(l))), "sch");
    EXPECT_STREQ(strVal(lfirst(lnext(list_head(l)))), "Tab.le");
    // Unlike a comma list, a qualified name needs at least one part, so empty and blank input are
    // errors here.
    for (const char *bad : {"", "  ", "a..b", "a.", "\"x"}) {
        auto err = catch_error([&] { textToQualifiedNameList(cstring_to_text(bad)); });
        ASSERT_TRUE(err) << bad;
        EXPECT_EQ(err->sqlstate_text(), "42602") << bad;
        EXPECT_EQ(err->message, "invalid name syntax");
    }
}

} // namespace
