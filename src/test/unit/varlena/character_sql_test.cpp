// character(n) and bytea through SQL in a template1 backend: padding,
// the length limit on input, assignment and explicit casts, the casts to
// and from the other string types, and the byte order of bytea.
#include "corvex.h"

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs SQL and direct function calls in a template1 backend to check character(n), varchar, name
// and bytea. The SQL tests give sql_mismatches a list of set-up statements and a list of
// statements with their expected answers, and expect an empty list of differences. The other tests
// run a lambda in the backend that calls the functions themselves and returns strings, which are
// compared outside it. In the expected answers columns are joined by "|" and rows by ", ", and an
// error shows its SQLSTATE and message.
class CharacterSql : public Template1Suite<CharacterSql> {};

// The statements depend on their order, since they share the table chars. The first SELECT from it
// shows just the two accepted rows, as the refused inserts left none behind, and the UPDATE that
// is refused leaves both rows as they were for the next one.
TEST_F(CharacterSql, PaddingAndTheLengthLimit)
{
    // An explicit cast cuts whatever is too long, so 'ab  cd' becomes "ab " in three characters.
    // Storing into a column cuts only blanks: 'abc  ' fits character(3), while 'abcd' is an error.
    EXPECT_EQ(sql_mismatches(*db_, {"CREATE TABLE chars (c character(3), v varchar(3))"},
                             {
                                 // Blanks pad to n, and the output shows them.
                                 {"SELECT 'ab'::char(3)", "ab "},
                                 {"SELECT ''::char(2)", "  "},
                                 {"SELECT 'abc'::char(3)", "abc"},
                                 // CHAR alone is character(1); an explicit cast cuts silently.
                                 {"SELECT 'xyz'::char", "x"},
                                 {"SELECT CAST('abcd' AS character(3))", "abc"},
                                 {"SELECT 'ab  cd'::character(3)", "ab "},
                                 // Input and assignment: only blanks may go.
                                 {"INSERT INTO chars VALUES ('abcd', 'x')",
                                  "ERROR 22001 value too long for type character(3)"},
                                 {"INSERT INTO chars VALUES ('abc  ', 'xyz  ')", ""},
                                 {"INSERT INTO chars VALUES ('a', 'xyzw')",
                                  "ERROR 22001 value too long for type character varying(3)"},
                                 {"INSERT INTO chars VALUES ('a', 'x')", ""},
                                 {"SELECT c, v FROM chars", "abc|xyz, a  |x"},
                                 // An assignment of a longer text is the implicit length coercion.
                                 {"UPDATE chars SET c = 'wxyz'::text", "ERROR 22001 value too long for type character(3)"},
                                 {"UPDATE chars SET c = 'wxy   '::text WHERE v = 'x'", ""},
                                 {"SELECT c, v FROM chars", "abc|xyz, wxy|x"},
                                 // Declared lengths at their limits.
                                 {"SELECT 'x'::char(0)", "ERROR 22023 length for type char must be at least 1"},
                                 {"SELECT 'x'::char(10485761)", "ERROR 22023 length for type char cannot exceed 10485760"},
                                 {"SELECT 'x'::char(10485760) = 'x'::text", "t"},
                             }),
              std::vector<std::string>{});
}

TEST_F(CharacterSql, CastsToAndFromTheOtherStringTypes)
{
    // No set-up is needed, as the casts work on literals. Each chain runs from left to right, so
    // 'ab'::char(4)::text pads to "ab  " first and then loses the blanks. Blanks in a text value
    // are ordinary characters, so varchar(3) keeps one of the two in 'ab  '. The quoted "char" is
    // a type of its own, not character(1).
    EXPECT_EQ(sql_mismatches(*db_, {},
                             {
                                 // To text and varchar the padding goes; from them it comes.
                                 {"SELECT 'ab'::char(4)::text", "ab"},
                                 {"SELECT 'ab'::char(4)::varchar", "ab"},
                                 {"SELECT 'ab'::varchar::char(4)", "ab  "},
                                 {"SELECT 'ab'::text::char(4)", "ab  "},
                                 {"SELECT 'ab'::char(4)::char(2)", "ab"},
                                 {"SELECT 'abcd'::char(4)::char(2)", "ab"},
                                 {"SELECT 'ab'::char(2)::char(4)", "ab  "},
                                 {"SELECT 'ab'::char(4)::name", "ab"},
                                 {"SELECT 'ab'::name::char(4)", "ab  "},
                                 {"SELECT 'q'::\"char\"::char(2)", "q "},
                                 {"SELECT 'abcd'::text::varchar(3), 'ab  '::text::varchar(3)", "abc|ab "},
                                 // Comparison after the cast to text ignores the padding.
                                 {"SELECT 'ab'::char(4) = 'ab'::text", "t"},
                             }),
              std::vector<std::string>{});
}

TEST_F(CharacterSql, ByteaComparesBytesThenLength)
{
    // Most rows ask two operators at once, so that a pair such as = and <> must give opposite
    // answers. The first differing byte decides before the length does: \x02 is greater than
    // \x0100 although it is shorter.
    EXPECT_EQ(sql_mismatches(*db_, {},
                             {
                                 {"SELECT '\\x0102'::bytea = '\\x0102'::bytea, '\\x0102'::bytea <> '\\x0102'::bytea", "t|f"},
                                 {"SELECT '\\x01'::bytea = '\\x0100'::bytea, '\\x01'::bytea <> '\\x0100'::bytea", "f|t"},
                                 // The empty value first; a prefix before the longer value; bytes unsigned.
                                 {"SELECT '\\x'::bytea < '\\x00'::bytea, '\\x01'::bytea < '\\x0100'::bytea", "t|t"},
                                 {"SELECT '\\x02'::bytea > '\\x0100'::bytea, '\\xff'::bytea > '\\x7f'::bytea", "t|t"},
                                 {"SELECT '\\x0100'::bytea <= '\\x01'::bytea, '\\x0100'::bytea >= '\\x01'::bytea", "f|t"},
                                 {"SELECT '\\x01'::bytea <= '\\x01'::bytea, '\\x01'::bytea >= '\\x01'::bytea", "t|t"},
                                 {"SELECT '\\x01'::bytea < '\\x01'::bytea, '\\x01'::bytea > '\\x01'::bytea", "f|f"},
                                 {"SELECT NULL::bytea = '\\x01'::bytea", "NULL"},
                             }),
              std::vector<std::string>{});
}

// The sign of the B-tree comparison, and its agreement with the operators.
TEST_F(CharacterSql, ByteaComparisonFunctionOrdersAsTheOperators)
{
    EXPECT_EQ(db_->run1([] {
        // Listed in the expected order, so that the positions alone tell how two values must
        // compare. Values holding a zero byte carry an explicit length. "\xff" comes last only if
        // bytes compare as unsigned; as a signed char it would be -1 and sort before "\x01".
        const std::vector<std::string> sorted = {"", std::string("\0", 1), "\x01", std::string("\x01\0", 2), "\x7f", "\xff"};
        std::string out;
        for (size_t i = 0; i < sorted.size(); i++)
            for (size_t j = 0; j < sorted.size(); j++) {
                // A text value stands in for the bytea argument. Passing the length keeps the zero
                // bytes, and the empty value stays a real, zero-length argument.
                Datum a = PointerGetDatum(cstring_to_text_with_len(sorted[i].data(), (int) sorted[i].size()));
                Datum b = PointerGetDatum(cstring_to_text_with_len(sorted[j].data(), (int) sorted[j].size()));
                int cmp = DatumGetInt32(DirectFunctionCall2(byteacmp, a, b));
                // For i = 2 and j = 3, "\x01" against "\x01\0", this is -1: bytealt must be true,
                // byteage and byteaeq false.
                int want = i < j ? -1 : i > j ? 1 : 0;
                // Reduces the result to -1, 0 or 1 before comparing, because only the sign of a
                // comparison function has meaning: a result of 5 gives 1 - 0 = 1.
                if ((cmp > 0) - (cmp < 0) != want || DatumGetBool(DirectFunctionCall2(bytealt, a, b)) != (want < 0) ||
                    DatumGetBool(DirectFunctionCall2(byteage, a, b)) != (want >= 0) ||
                    DatumGetBool(DirectFunctionCall2(byteaeq, a, b)) != (want == 0))
                    out += std::to_string(i) + "," + std::to_string(j) + " ";
            }
        // A failure prints the index pairs that disagree, such as "2,3 ", instead of a bare false.
        return out.empty() ? std::string("ok") : out;
    }),
              "ok");
}

// Text input and binary receive apply the declared length alike.
TEST_F(CharacterSql, InputAndReceiveFitTheDeclaredLength)
{
    EXPECT_EQ(db_->run([] {
        // The value of s through f with the modifier, or its error.
        auto fit = [](QxFunction f, const char *s, int32 typmod) {
            // Declared outside the inner lambda, which fills it by reference. If the call raises
            // an error, it stays empty and the error text is returned in its place.
            std::string out;
            std::optional<CaughtError> e = catch_error([&] {
                // The buffer is built on each call, though only the two receive functions read it;
                // the input functions take the C string itself.
                StringInfoData buf;
                initStringInfo(&buf);
                appendStringInfoString(&buf, s);
                bool recv = f == bpcharrecv || f == varcharrecv;
                // The four functions share one argument order, the value, a type oid and the
                // modifier, so only the first argument has to be chosen.
                Datum d = DirectFunctionCall3(f, recv ? PointerGetDatum(&buf) : CStringGetDatum(s),
                                              ObjectIdGetDatum(0), Int32GetDatum(typmod));
                out = text_to_cstring((text *) DatumGetPointer(d));
            });
            return e ? e->sqlstate_text() + " " + e->message : out;
        };
        std::vector<std::string> out;
        // The modifier is the declared length plus 4, so 3 + 4 means character(3), as the error
        // text confirms. With -1 there is no declared length, and "ab" comes back unpadded. Input
        // and receive must give the same four lines, which is why the expected list repeats them.
        for (QxFunction f : {bpcharin, bpcharrecv})
            for (std::string line : {fit(f, "ab", 4 + 4), fit(f, "ab", -1), fit(f, "abc  ", 3 + 4), fit(f, "abcd", 3 + 4)})
                out.push_back("bpchar " + line);
        // varchar never pads: "ab" under a length of 4 stays "ab", where character gives "ab  ".
        for (QxFunction f : {varcharin, varcharrecv})
            for (std::string line : {fit(f, "ab", 4 + 4), fit(f, "abc  ", 3 + 4), fit(f, "abcd", 3 + 4)})
                out.push_back("varchar " + line);
        return out;
    }),
              (std::vector<std::string>{
                  "bpchar ab  ", "bpchar ab", "bpchar abc", "bpchar 22001 value too long for type character(3)",
                  "bpchar ab  ", "bpchar ab", "bpchar abc", "bpchar 22001 value too long for type character(3)",
                  "varchar ab", "varchar abc", "varchar 22001 value too long for type character varying(3)",
                  "varchar ab", "varchar abc", "varchar 22001 value too long for type character varying(3)",
              }));
}

// A name holds at most 63 bytes: the cut comes before the trailing blanks go.
TEST_F(CharacterSql, ANameCutsThenDropsTrailingBlanks)
{
    EXPECT_EQ(db_->run([] {
        std::vector<std::string> out;
        // The first value is 60 + 3 + 4 = 67 bytes. Cut to 63 it ends in three blanks, which then
        // go, leaving 60 letters. In the opposite order the b's would shield the blanks, and the
        // cut would leave them at the end. The second value, 64 bytes, loses its "b"; the third is
        // exactly 63 and stays whole.
        for (std::string value : {std::string(60, 'a') + "   bbbb", std::string(63, 'a') + "b", std::string(62, 'a') + "b"}) {
            Datum d = PointerGetDatum(cstring_to_text_with_len(value.data(), (int) value.size()));
            out.push_back(NameStr(*DatumGetName(DirectFunctionCall1(bpchar_name, d))));
        }
        return out;
    }),
              (std::vector<std::string>{std::string(60, 'a'), std::string(63, 'a'), std::string(62, 'a') + "b"}));
}

} // namespace
