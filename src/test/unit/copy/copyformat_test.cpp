// The COPY stream encoder and decoder over memory streams: text escapes,
// CSV quoting, line ends and end-of-data markers, the binary header, and the
// reader's buffer boundaries.
#include "commands/copyformat.h"
#include "nodes/makefuncs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// One COPY option as a name and a string. CopyFormatTest::make() turns it into a DefElem, so a
// table of cases can state its options as plain data; list-valued options cannot be expressed this
// way.
struct Opt {
    const char *name;
    const char *value; // null: a boolean true
};

// Runs the encoder and decoder without a table or a client. make() parses the options into a
// CopyContext; for input, reader() adds a memory stream and read buffers, and read_all() splits
// the lines; for output, out_text() and out_csv() return what one value appends to fe_msgbuf. The
// stream and its bytes are members, so a test holds one open reader at a time, and a test that
// loops over inputs closes the stream and clears file after each.
class CopyFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Contexts, options and buffers are allocated in this context, so TearDown() frees them
        // with one delete, also after a test that ended in a caught error.
        mcxt = AllocSetContextCreate(TopMemoryContext, "copyformat test", ALLOCSET_DEFAULT_SIZES);
        old = MemoryContextSwitchTo(mcxt);
        SetDatabaseEncoding(QX_SQL_ASCII);
    }
    void TearDown() override
    {
        if (file != nullptr)
            fclose(file);
        // Switch away before the delete: the current memory context must not be the one being
        // deleted.
        MemoryContextSwitchTo(old);
        MemoryContextDelete(mcxt);
    }

    CopyContext make(bool is_from, std::vector<Opt> opts)
    {
        List *options = NIL;
        for (const Opt &o : opts) {
            Node *arg = o.value != nullptr ? (Node *) makeString(pstrdup(o.value)) : (Node *) makeInteger(1);
            options = lappend(options, makeDefElem(pstrdup(o.name), arg));
        }
        // Errors in the options are raised here, which is what OptionChecks catches.
        CopyContext ctx = ProcessCopyOptions(nullptr, is_from, options);
        // Set after the options are parsed, so an encoding option is checked but does not show in
        // the returned context. Tests that need another encoding change these fields on the
        // result.
        ctx->file_encoding = QX_SQL_ASCII;
        ctx->need_transcoding = false;
        ctx->fe_msgbuf = makeStringInfo();
        ctx->channel = COPY_FILE;
        return ctx;
    }

    // A reader over the bytes, splitting into nfields expected fields.
    CopyContext reader(const std::string &bytes, std::vector<Opt> opts, int nfields)
    {
        CopyContext ctx = make(true, opts);
        // fmemopen() reads from the buffer it is given and makes no copy, so the bytes go into a
        // member that outlives this call.
        data = bytes;
        if (data.empty()) {
            // A memory stream cannot be empty: one byte, consumed at once.
            file = fmemopen(empty, 1, "r");
            fgetc(file);
        } else {
            file = fmemopen(data.data(), data.size(), "r");
        }
        ctx->file = file;
        CopyInitReadBuffers(ctx, nfields);
        return ctx;
    }

    // Every row of the input: fields, nullopt for NULL.
    using Row = std::vector<std::optional<std::string>>;
    // Splits lines until the input or the end-of-data marker is reached. It compares no field
    // counts, so a row has as many fields as its line holds, whatever nfields reader() was given.
    std::vector<Row> read_all(CopyContext ctx)
    {
        std::vector<Row> rows;
        for (;;) {
            // True means that no line follows, but line_buf may still hold a last one. For "a\nb"
            // the second call returns true with "b" in the buffer, which becomes a row before the
            // loop stops. An empty line in the middle returns false and so is kept as a row.
            bool done = CopyReadLine(ctx);
            if (done && ctx->line_buf.len == 0)
                break;
            int n = ctx->csv_mode ? CopyReadAttributesCSV(ctx) : CopyReadAttributesText(ctx);
            Row row;
            for (int i = 0; i < n; i++) {
                if (ctx->raw_fields[i] == nullptr)
                    row.push_back(std::nullopt);
                else
                    row.push_back(std::string(ctx->raw_fields[i]));
            }
            rows.push_back(row);
            if (done)
                break;
        }
        return rows;
    }

    std::string out_text(CopyContext ctx, const char *value)
    {
        // The encoder appends to fe_msgbuf; without the reset a result would start with the values
        // encoded before it.
        resetStringInfo(ctx->fe_msgbuf);
        CopyAttributeOutText(ctx, value);
        return std::string(ctx->fe_msgbuf->data, (size_t) ctx->fe_msgbuf->len);
    }

    // With forced the value is quoted whatever it holds. With single it is the only column of its
    // row, where a bare \. would read back as the end-of-data marker and therefore gets quotes.
    std::string out_csv(CopyContext ctx, const char *value, bool forced, bool single)
    {
        resetStringInfo(ctx->fe_msgbuf);
        CopyAttributeOutCSV(ctx, value, forced, single);
        return std::string(ctx->fe_msgbuf->data, (size_t) ctx->fe_msgbuf->len);
    }

    MemoryContext mcxt = nullptr;
    MemoryContext old = nullptr;
    std::string data;
    char empty[1] = {0};
    FILE *file = nullptr;
};

TEST_F(CopyFormatTest, TextOutputEscapes)
{
    CopyContext ctx = make(false, {});
    // The value \N must come out as \\N, or it would read back as NULL instead of as two
    // characters.
    struct Case {
        const char *value;
        const char *expected;
    } cases[] = {
        {"plain", "plain"},
        {"a\tb", "a\\tb"},
        {"a\nb\rc", "a\\nb\\rc"},
        {"\b\f\v", "\\b\\f\\v"},
        {"back\\slash", "back\\\\slash"},
        {"\\N", "\\\\N"},
        {"\x01x", "\x01x"}, // other control bytes stay
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(out_text(ctx, c.value), c.expected) << c.value;

    // Another delimiter is escaped with a backslash before itself, while a tab is still written as
    // \t although it no longer separates fields.
    CopyContext piped = make(false, {{"delimiter", "|"}});
    EXPECT_EQ(out_text(piped, "a|b\tc"), "a\\|b\\tc");
}

TEST_F(CopyFormatTest, CsvOutputQuoting)
{
    CopyContext ctx = make(false, {{"format", "csv"}});
    struct Case {
        const char *value;
        bool forced;
        bool single;
        const char *expected;
    } cases[] = {
        {"plain", false, false, "plain"},
        {"", false, false, "\"\""}, // equal to the null string
        {"a,b", false, false, "\"a,b\""},
        {"say \"hi\"", false, false, "\"say \"\"hi\"\"\""},
        {"line\nbreak", false, false, "\"line\nbreak\""},
        {"cr\r", false, false, "\"cr\r\""},
        {"x", true, false, "\"x\""},
        {"\\.", false, true, "\"\\.\""},
        {"\\.", false, false, "\\."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(out_csv(ctx, c.value, c.forced, c.single), c.expected) << c.value;

    // A value of only the escape byte (differing from the quote) is not quoted.
    CopyContext esc = make(false, {{"format", "csv"}, {"escape", "\\"}});
    EXPECT_EQ(out_csv(esc, "\\", false, false), "\\");
    EXPECT_EQ(out_csv(esc, "a\"\\", true, false), "\"a\\\"\\\\\"");
}

TEST_F(CopyFormatTest, TextInputFields)
{
    // The third case walks through the numeric escapes: \101 is octal for A, \x41 is hex for A,
    // \x4g takes one hex digit and gives byte 4 followed by g, and \xg has no digit at all, so
    // only the backslash goes and xg stays. An empty line gives one empty field, not zero fields.
    struct Case {
        const char *line;
        Row expected;
    } cases[] = {
        {"a\tb\n", {"a", "b"}},
        {"\\N\t\\\\N\n", {std::nullopt, "\\N"}},
        {"\\101\\x41\\x4g\\xg\n", {"AA\x04gxg"}},
        {"a\\\tb\n", {"a\tb"}},
        {"\\t\\n\\r\\b\\f\\v\n", {"\t\n\r\b\f\v"}},
        {"\n", {""}},
        {"x\\", {"x"}}, // a last backslash is dropped
    };
    for (const Case &c : cases) {
        CopyContext ctx = reader(c.line, {}, 2);
        std::vector<Row> rows = read_all(ctx);
        ASSERT_EQ(rows.size(), 1u) << c.line;
        EXPECT_EQ(rows[0], c.expected) << c.line;
        fclose(file);
        file = nullptr;
    }
}

TEST_F(CopyFormatTest, OctalZeroFailsEncodingCheck)
{
    // The octal escape \0 decodes to a zero byte, which is refused even though file and database
    // are both SQL_ASCII and nothing is transcoded.
    CopyContext ctx = reader("a\\0b\n", {}, 1);
    auto err = catch_error([&] { read_all(ctx); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "22021");
}

TEST_F(CopyFormatTest, CsvInputFields)
{
    // Quotes may open in the middle of a field: in ab"c,d"e the comma is data and the result is
    // abc,de. A quoted empty field is an empty string, an unquoted one is NULL. The marker counts
    // only when alone on its line, so \.x is data.
    struct Case {
        const char *input;
        std::vector<Opt> opts;
        std::vector<Row> expected;
    } cases[] = {
        {"\"a\"\"b\"\n", {}, {{"a\"b"}}},
        {"\"a\\\"b\"\n", {{"escape", "\\"}}, {{"a\"b"}}},
        {"ab\"c,d\"e\n", {}, {{"abc,de"}}},
        {"\"\",\n", {}, {{"", std::nullopt}}},
        {"\"a\nb\",c\n", {}, {{"a\nb", "c"}}}, // LF inside quotes is data
        {"\\.x\n", {}, {{"\\.x"}}},
        {"a\r\n\\.\r\nignored\r\n", {}, {{"a"}}},
    };
    for (const Case &c : cases) {
        std::vector<Opt> opts = c.opts;
        opts.insert(opts.begin(), Opt{"format", "csv"});
        CopyContext ctx = reader(c.input, opts, 2);
        EXPECT_EQ(read_all(ctx), c.expected) << c.input;
        fclose(file);
        file = nullptr;
    }
}

TEST_F(CopyFormatTest, LineEndsAndMarkers)
{
    // The first line end fixes the style for the rest of the input. After "a\r\n" a bare LF or a
    // bare CR is an error, and the marker's own line end must match too. In text mode a marker may
    // follow data on the same line: "a\tb\\." still yields that row and then ends the input.
    struct Case {
        const char *input;
        bool csv;
        const char *error; // null: reads fine
        size_t rows;
    } cases[] = {
        {"a\r\nb\r\n", false, nullptr, 2},
        {"a\rb\r", false, nullptr, 2},
        {"a\nb", false, nullptr, 2}, // last line without a line end
        {"a\r\nb\n", false, "literal newline found in data", 0},
        {"a\r\nb\n", true, "unquoted newline found in data", 0},
        {"a\nb\r", false, "literal carriage return found in data", 0},
        {"a\nb\r", true, "unquoted carriage return found in data", 0},
        {"a\r\nb\rc", false, "literal carriage return found in data", 0},
        {"a\tb\\.\nignored\n", false, nullptr, 1},
        {"a\n\\.x\n", false, "end-of-copy marker corrupt", 0},
        {"a\n\\.", false, "end-of-copy marker corrupt", 0},
        {"a\n\\.\r", false, "end-of-copy marker does not match previous newline style", 0},
        {"a\r\n\\.\n", false, "end-of-copy marker does not match previous newline style", 0},
        {"a\n\\.\r", true, "end-of-copy marker does not match previous newline style", 0},
        {"\"open\n", true, "unterminated CSV quoted field", 0},
        {"", false, nullptr, 0},
    };
    for (const Case &c : cases) {
        std::vector<Opt> opts;
        if (c.csv)
            opts.push_back({"format", "csv"});
        CopyContext ctx = reader(c.input, opts, 2);
        std::vector<Row> rows;
        // When read_all() raises, the assignment does not happen and rows stays empty, so the row
        // count is compared only for inputs that read without an error.
        auto err = catch_error([&] { rows = read_all(ctx); });
        if (c.error == nullptr) {
            EXPECT_FALSE(err.has_value()) << c.input << ": " << (err ? err->message : "");
            EXPECT_EQ(rows.size(), c.rows) << c.input;
        } else {
            ASSERT_TRUE(err.has_value()) << c.input;
            EXPECT_EQ(err->message, c.error) << c.input;
            EXPECT_EQ(err->sqlstate_text(), "22P04");
        }
        fclose(file);
        file = nullptr;
    }
}

TEST_F(CopyFormatTest, NewlineErrorHint)
{
    CopyContext ctx = reader("a\r\nb\n", {}, 1);
    auto err = catch_error([&] { read_all(ctx); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->hint, "Use \"\\n\" to represent newline.");
}

TEST_F(CopyFormatTest, LongLinesAndSplitLineEnds)
{
    // Lines around the size of one load, and a CR LF split across two loads.
    for (size_t len : {(size_t) RAW_BUF_SIZE - 2, (size_t) RAW_BUF_SIZE - 1, (size_t) RAW_BUF_SIZE,
                       (size_t) RAW_BUF_SIZE + 1, (size_t) 3 * RAW_BUF_SIZE}) {
        // With loads of RAW_BUF_SIZE bytes, a length of RAW_BUF_SIZE - 1 makes the CR the last
        // byte of the first load and the LF the first of the second. The longest line has to be
        // collected over several loads.
        std::string first(len, 'x');
        std::string input = first + "\r\nsecond\r\n";
        CopyContext ctx = reader(input, {}, 1);
        std::vector<Row> rows = read_all(ctx);
        // Two rows, not three: an LF split from its CR must not count as an empty line of its own.
        ASSERT_EQ(rows.size(), 2u) << len;
        EXPECT_EQ(rows[0][0]->size(), len);
        EXPECT_EQ(*rows[1][0], "second");
        fclose(file);
        file = nullptr;
    }
}

TEST_F(CopyFormatTest, ExtraFieldsAreAllSplit)
{
    // The field array grows, so all fields are split before the count check.
    CopyContext ctx = reader("a\tb\tc\td\te\n", {}, 2);
    std::vector<Row> rows = read_all(ctx);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 5u);

    // With no expected columns, a line that holds data is refused by the splitter itself.
    CopyContext none = reader("x\n", {}, 0);
    auto err = catch_error([&] { read_all(none); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "extra data after last expected column");
}

TEST_F(CopyFormatTest, ClientOnlyEncodingTrailBytes)
{
    // In SJIS, 0x95 0x5C is one character whose trail byte is a backslash.
    std::string input = "\x95\x5C\tb\n";
    CopyContext sjis = reader(input, {}, 2);
    // Changed after reader() has set SQL_ASCII, but before the first line is read, since the line
    // scan already depends on it.
    sjis->file_encoding = QX_SJIS;
    sjis->encoding_embeds_ascii = true;
    CopyReadLine(sjis);
    EXPECT_EQ(std::string(sjis->line_buf.data), "\x95\x5C\tb");
    fclose(file);
    file = nullptr;

    // The trail byte is not a line end either, and the byte after the character is examined.
    CopyContext lines = reader("\x95\x5C\nb\n", {}, 1);
    lines->file_encoding = QX_SJIS;
    lines->encoding_embeds_ascii = true;
    // False says that a line end was found and more input may follow; the LF directly after the
    // two-byte character still ends the line.
    EXPECT_FALSE(CopyReadLine(lines));
    EXPECT_EQ(std::string(lines->line_buf.data), "\x95\x5C");
    fclose(file);
    file = nullptr;

    // In a single-byte encoding the backslash escapes the tab, so the line has one field.
    CopyContext single = reader(input, {}, 2);
    std::vector<Row> rows = read_all(single);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 1u);

    // On output the trail byte is not escaped.
    CopyContext out = make(false, {});
    out->file_encoding = QX_SJIS;
    out->encoding_embeds_ascii = true;
    EXPECT_EQ(out_text(out, "\x95\x5C"), "\x95\x5C");
}

TEST_F(CopyFormatTest, BinaryHeader)
{
    // The size is passed explicitly because the signature is binary data and not a C string.
    std::string sig(BinarySignature, sizeof(BinarySignature));
    auto be32 = [](uint32 v) {
        std::string s(4, '\0');
        s[0] = (char) (v >> 24), s[1] = (char) (v >> 16), s[2] = (char) (v >> 8), s[3] = (char) v;
        return s;
    };
    // An unknown flag is ignored at bit 0 but refused at bit 20. A negative extension length gives
    // the same error as a header that stops before the length, while an extension shorter than
    // announced has an error of its own.
    struct Case {
        std::string input;
        const char *error;
        bool oids;
    } cases[] = {
        {sig + be32(0) + be32(0), nullptr, false},
        {sig + be32(1) + be32(0), nullptr, false},        // bit 0 ignored
        {sig + be32(1u << 16) + be32(0), nullptr, true},  // rows carry OIDs
        {sig + be32(1u << 20) + be32(0), "unrecognized critical flags in COPY file header", false},
        {sig + be32(0) + be32(3) + "abc", nullptr, false}, // extension area skipped
        {sig + be32(0) + be32(3) + "ab", "invalid COPY file header (wrong length)", false},
        {sig + be32(0) + be32((uint32) -1), "invalid COPY file header (missing length)", false},
        {sig + be32(0), "invalid COPY file header (missing length)", false},
        {sig + "\0\0", "invalid COPY file header (missing flags)", false},
        {"QXCOPY\n\377\r\n", "COPY file signature not recognized", false},
        {"PXCOPY\n\377\r\n" + std::string(1, '\0') + be32(0) + be32(0), "COPY file signature not recognized", false},
    };
    for (const Case &c : cases) {
        CopyContext ctx = reader(c.input, {{"format", "binary"}}, 1);
        auto err = catch_error([&] { CopyReadBinaryHeader(ctx); });
        if (c.error == nullptr) {
            EXPECT_FALSE(err.has_value()) << (err ? err->message : "");
            EXPECT_EQ(ctx->file_has_oids, c.oids);
        } else {
            ASSERT_TRUE(err.has_value()) << c.error;
            EXPECT_EQ(err->message, c.error);
        }
        fclose(file);
        file = nullptr;
    }

    // The writer's header reads back.
    CopyContext w = make(false, {{"format", "binary"}});
    CopySendBinaryHeader(w);
    // 19 bytes: 11 of signature, 4 of flags and 4 of extension length.
    ASSERT_EQ(w->fe_msgbuf->len, 19);
    EXPECT_EQ(std::string(w->fe_msgbuf->data, 19), sig + be32(0) + be32(0));
}

TEST_F(CopyFormatTest, OptionChecks)
{
    // A repeated oids or header is caught only when the earlier one was true, so false then true
    // passes and true then false fails. Lowercase a is refused as a delimiter in text format but
    // accepted in CSV; uppercase A is accepted in text.
    struct Case {
        std::vector<Opt> opts;
        bool is_from;
        const char *error; // null: accepted
    } cases[] = {
        {{{"delimiter", "a"}}, false, "COPY delimiter cannot be \"a\""},
        {{{"delimiter", "A"}}, false, nullptr},
        {{{"format", "csv"}, {"delimiter", "a"}}, false, nullptr},
        {{{"delimiter", "||"}}, false, "COPY delimiter must be a single one-byte character"},
        {{{"format", "binary"}, {"header", nullptr}}, false, "COPY HEADER available only in CSV mode"},
        {{{"format", "csv"}, {"delimiter", "|"}, {"null", "x|"}}, false,
         "COPY delimiter must not appear in the NULL specification"},
        {{{"format", "csv"}, {"quote", ","}}, false, "COPY delimiter and quote must be different"},
        {{{"oids", "false"}, {"oids", "true"}}, false, nullptr},
        {{{"oids", "true"}, {"oids", "false"}}, false, "conflicting or redundant options"},
        {{{"format", "csv"}, {"header", "false"}, {"header", "true"}}, false, nullptr},
        {{{"format", "csv"}, {"header", "true"}, {"header", "false"}}, false, "conflicting or redundant options"},
        {{{"encoding", "no_such"}}, false, "argument to option \"encoding\" must be a valid encoding name"},
        {{{"encoding", "SQL_ASCII"}, {"encoding", "UTF8"}}, false, "conflicting or redundant options"},
        {{{"format", "csv"}, {"force_not_null", "a"}}, false, "argument to option \"force_not_null\" must be a list of column names"},
    };
    for (const Case &c : cases) {
        std::string what = c.opts.front().name;
        auto err = catch_error([&] { make(c.is_from, c.opts); });
        if (c.error == nullptr)
            EXPECT_FALSE(err.has_value()) << what << ": " << (err ? err->message : "");
        else {
            ASSERT_TRUE(err.has_value()) << c.error;
            EXPECT_EQ(err->message, c.error);
        }
    }
    // The first encoding number is a valid one.
    List *options = list_make1(makeDefElem(pstrdup("encoding"), (Node *) makeString(pstrdup("SQL_ASCII"))));
    // Calls the parser directly, because make() would overwrite file_encoding and hide the parsed
    // value.
    EXPECT_EQ(ProcessCopyOptions(nullptr, false, options)->file_encoding, QX_SQL_ASCII);
}

TEST_F(CopyFormatTest, RawFieldsLineByLine)
{
    struct Case {
        const char *input;
        std::vector<Opt> opts;
        int lines;    // rows returned
        int last_line; // the line number after the end
    } cases[] = {
        {"a\n\nb\n", {}, 3, 3},                                 // an empty line is a row
        {"a\n\\.\nb\n", {}, 1, 1},                              // nothing after the marker
        {"h\nx\ny\n", {{"format", "csv"}, {"header", nullptr}}, 2, 3}, // the header line is counted, not returned
        {"h\n", {{"format", "csv"}, {"header", nullptr}}, 0, 1},
        {"", {}, 0, 0},
    };
    for (const Case &c : cases) {
        CopyContext ctx = reader(c.input, c.opts, 1);
        char **fields;
        int nfields;
        int rows = 0;
        while (NextCopyFromRawFields(ctx, &fields, &nfields))
            rows++;
        EXPECT_EQ(rows, c.lines) << c.input;
        EXPECT_EQ(ctx->cur_lineno, c.last_line) << c.input;
        // Asking again after the end must keep returning false and not read on, for instance past
        // the marker.
        EXPECT_FALSE(NextCopyFromRawFields(ctx, &fields, &nfields)) << c.input;
        fclose(file);
        file = nullptr;
    }
}

TEST_F(CopyFormatTest, LimitPrintoutLength)
{
    std::string exact(100, 'a');
    EXPECT_EQ(std::string(limit_printout_length(exact.c_str())), exact);
    // The limit is 100 bytes without the dots: 101 bytes are cut to 100 and "..." is added, 103 in
    // all.
    std::string over(101, 'a');
    EXPECT_EQ(std::string(limit_printout_length(over.c_str())), exact + "...");
}

} // namespace
