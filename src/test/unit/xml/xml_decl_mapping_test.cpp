// The XML declaration reader and writer and the name mappings, as tables.
#include "corvex.h"

#include "test_support.h"
#include "utils/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the XML declaration reader and writer, the identifier mappings, the name character
// classes and the escaping by calling them directly, without a database backend. Most tests walk a
// table of inputs and expected results, and failure messages name the row by its input or expected
// text. Routines that return strings run under a ScratchContext, which must be alive while their
// results are compared.
struct DeclCase {
    const char *input;
    int code;
    size_t len;
    const char *version; // nullptr: absent
    const char *encoding;
    int standalone;
};

TEST(XmlDeclaration, ReadsEveryPartAndRefusesWhatIsMalformed)
{
    // A len of 0 with code 0 means no declaration was found, as for xml-stylesheet, which merely
    // begins with the same letters. Otherwise len runs through the closing ?>: the first
    // declaration is 5 + 1 + 13 + 2 = 21 bytes, and the x after the 57-byte one is not counted.
    // For standalone, -1 is absent, 0 is no and 1 is yes.
    const DeclCase cases[] = {
        {"<a/>", 0, 0, nullptr, nullptr, -1},
        {"<?xml-stylesheet href=\"a\"?><a/>", 0, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\"?><a/>", 0, 21, "1.0", nullptr, -1},
        {"<?xml version='1.1' encoding='LATIN1' standalone='yes' ?>x", 0, 57, "1.1", "LATIN1", 1},
        {"<?xml\tversion = \"1.0\"\nstandalone=\"no\"?>", 0, 39, "1.0", nullptr, 0},
        {"<?xml version=\"1.0\" standalone='maybe'?>", 78, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\" standalone=yes?>", 78, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\" standalone?>", 78, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\"<a/>", 57, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\"", 57, 0, nullptr, nullptr, -1},
        {"<?xml ?>", 96, 0, nullptr, nullptr, -1},
        {"<?xml version=1.0?>", 96, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0?>", 96, 0, nullptr, nullptr, -1},
        {"<?xml version\"1.0\"?>", 96, 0, nullptr, nullptr, -1},
        {"<?xml?>", 65, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\"encoding=\"x\"?>", 65, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\"standalone=\"no\"?>", 65, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\" encoding?>", 101, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\" encoding=x?>", 101, 0, nullptr, nullptr, -1},
        {"<?xml version=\"1.0\" encoding=\"\xc3\xa9\"?>", 9, 0, nullptr, nullptr, -1},
    };
    ScratchContext scratch;
    for (const DeclCase &c : cases) {
        // The starting values of len and standalone match no row, so a successful parse that
        // leaves either one unset is noticed.
        size_t len = 12345;
        unsigned char *version = nullptr, *encoding = nullptr;
        int standalone = 7;
        int code = parse_xml_decl((const unsigned char *) c.input, &len, &version, &encoding, &standalone);
        EXPECT_EQ(code, c.code) << c.input;
        // For refused input only the code is compared; the remaining columns of those rows are
        // fillers.
        if (code != 0)
            continue;
        EXPECT_EQ(len, c.len) << c.input;
        // EXPECT_STREQ treats two null pointers as equal and null as different from an empty
        // string, so an absent part is told apart from an empty one.
        EXPECT_STREQ((const char *) version, c.version) << c.input;
        EXPECT_STREQ((const char *) encoding, c.encoding) << c.input;
        EXPECT_EQ(standalone, c.standalone) << c.input;
    }
}

TEST(XmlDeclaration, WritesOnlyWhatDiffersFromTheDefault)
{
    struct Case {
        const char *version;
        int encoding;
        int standalone;
        const char *expected;
    };
    // Version 1.0, UTF-8 and encoding 0 do not cause a declaration by themselves. Once another
    // part does, the version is written as well, with 1.0 in place of a null one.
    const Case cases[] = {
        {nullptr, 0, -1, ""},
        {"1.0", 0, -1, ""},
        {"1.0", QX_UTF8, -1, ""},
        {"1.1", 0, -1, "<?xml version=\"1.1\"?>"},
        {nullptr, 0, 1, "<?xml version=\"1.0\" standalone=\"yes\"?>"},
        {"1.0", 0, 0, "<?xml version=\"1.0\" standalone=\"no\"?>"},
        {nullptr, QX_LATIN1, -1, "<?xml version=\"1.0\" encoding=\"LATIN1\"?>"},
    };
    ScratchContext scratch;
    for (const Case &c : cases) {
        StringInfoData buf;
        initStringInfo(&buf);
        bool wrote = print_xml_decl(&buf, (const unsigned char *) c.version, c.encoding, c.standalone);
        // The return value must agree with the buffer: true exactly when something was written.
        EXPECT_EQ(wrote, c.expected[0] != '\0') << c.expected;
        EXPECT_STREQ(buf.data, c.expected);
    }
}

TEST(XmlNames, IdentifiersMapToXmlNamesAndBack)
{
    struct Case {
        const char *ident;
        bool fully_escaped;
        bool escape_period;
        const char *name;
    };
    // Position matters: a leading colon, digit or hyphen is escaped even without full escaping,
    // while the last hyphen of -a- stays. A leading _x is escaped because it could be read back as
    // the start of an escape; _X could not.
    const Case cases[] = {
        {"a:b", false, false, "a:b"},
        {"a:b", true, false, "a_x003A_b"},
        {":a", false, false, "_x003A_a"},
        {"_xyz", false, false, "_x005F_xyz"},
        {"_Xyz", false, false, "_Xyz"},
        {"xmlfoo", true, false, "_x0078_mlfoo"},
        {"XMLfoo", true, false, "_x0058_MLfoo"},
        {"xmlfoo", false, false, "xmlfoo"},
        {"1st col", false, false, "_x0031_st_x0020_col"},
        {"a.b", false, false, "a.b"},
        {"a.b", true, true, "a_x002E_b"},
        {"-a-", false, false, "_x002D_a-"},
    };
    ScratchContext scratch;
    for (const Case &c : cases)
        EXPECT_STREQ(map_sql_identifier_to_xml_name(c.ident, c.fully_escaped, c.escape_period), c.name) << c.ident;
    EXPECT_STREQ(map_xml_name_to_sql_identifier("_x0031_st_x0020_col"), "1st col");
    // Two hex digits are too few for an escape, and the next input lacks the closing underscore,
    // so both come back unchanged. Lower-case hex digits are accepted, as a_x005f_b shows.
    EXPECT_STREQ(map_xml_name_to_sql_identifier("_x41_"), "_x41_");
    EXPECT_STREQ(map_xml_name_to_sql_identifier("_x0041"), "_x0041");
    EXPECT_STREQ(map_xml_name_to_sql_identifier("a_x005f_b"), "a_b");
    // Every digit counts: U+0141 is two bytes of UTF-8 (this process's database encoding passes them on).
    EXPECT_STREQ(map_xml_name_to_sql_identifier("_x0141_"), "\xc5\x81");
    // U+1041 takes three bytes, E1 81 81. Keeping only the low byte, 41, would give the letter A.
    EXPECT_STREQ(map_xml_name_to_sql_identifier("_x1041_"), "\xe1\x81\x81");
}

TEST(XmlNames, NameCharacterClassesAtTheirEdges)
{
    struct Case {
        qx_wchar c;
        bool first;
        bool following;
    };
    // Values sit on both sides of range limits: D6 and F8 may start a name while D7 and F7 between
    // them may not, and 9FA5 is in while 9FA6 is out. Digits and combining marks such as 0300 may
    // only follow.
    const Case cases[] = {
        {'A', true, true},   {'_', true, true},   {':', true, true},    {'0', false, true},
        {'-', false, true},  {'.', false, true},  {' ', false, false},  {0xB7, false, true},
        {0xBF, false, false}, {0xC0, true, true}, {0xD6, true, true},   {0xD7, false, false},
        {0xF7, false, false}, {0xF8, true, true}, {0x0300, false, true}, {0x0660, false, true},
        {0x4E00, true, true}, {0x9FA5, true, true}, {0x9FA6, false, false}, {0x3007, true, true},
        {0x3021, true, true}, {0x3029, true, true}, {0x302A, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(is_valid_xml_namefirst(c.c), c.first) << std::hex << c.c;
        EXPECT_EQ(is_valid_xml_namechar(c.c), c.following) << std::hex << c.c;
    }
}

TEST(XmlEscape, EscapesMarkupAndCarriageReturnOnly)
{
    ScratchContext scratch;
    // A bare carriage return would be turned into a line feed by an XML parser, so it is written
    // as a character reference. Quotes pass unchanged, which suits element content but not a
    // quoted attribute value.
    EXPECT_STREQ(escape_xml("a<b>&c\r\"d'\n"), "a&lt;b&gt;&amp;c&#x0d;\"d'\n");
    EXPECT_STREQ(escape_xml(""), "");
}

} // namespace
