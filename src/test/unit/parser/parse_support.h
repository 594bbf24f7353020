// Helpers of the parser tests: scan a text into tokens, parse a text into
// the text form of its trees, and catch the report (with its position) and
// the notices and warnings a parse raises.
#pragma once

#include "corvex.h"

#include "nodes/nodes.h"
#include "nodes/parsenodes.h"
#include "parser/gramparse.h"
#include "parser/parser.h"
#include "mb/qx_wchar.h"
#include "parser/scanner.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

struct ParseReport {
    int level = 0;
    std::string sqlstate;
    std::string message;
    std::string hint;
    int position = 0;
};

// Runs fn in a recovery point: the ERROR it raised, or nothing.
std::optional<ParseReport> catch_parse_error(const std::function<void()> &fn);

// Notices and warnings issued while fn runs (fn's own ERROR is caught and dropped).
std::vector<ParseReport> collect_messages(const std::function<void()> &fn);

// One token: code, value as text (number, string, keyword or empty), location.
struct ScannedToken {
    int code;
    std::string value;
    int location;
    bool operator==(const ScannedToken &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const ScannedToken &t)
{
    return os << "(" << t.code << " '" << t.value << "' @" << t.location << ")";
}

// The tokens of text, without the final 0.
std::vector<ScannedToken> scan_all(const char *text);

// The text form of one raw statement (statements written field by field).
std::string tree_text(const Node *node);

// A statement, or a part only statements hold, written field by field in the
// text form's layout; empty for any other node.
std::string statement_text(const Node *node);

// The raw statements of text, each in the node text form.
std::vector<std::string> parse_to_text(const char *text);

// Restores the three string-literal settings at scope exit.
struct StringSettingsGuard {
    bool scs = standard_conforming_strings;
    bool esw = escape_string_warning;
    int bq = backslash_quote;
    ~StringSettingsGuard()
    {
        standard_conforming_strings = scs;
        escape_string_warning = esw;
        backslash_quote = bq;
    }
};

// Parser tests run with the settings' boot values in a UTF8 database, in a
// scratch memory context.
class ParserTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        standard_conforming_strings = true;
        escape_string_warning = true;
        backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
        saved_encoding_ = GetDatabaseEncoding();
        SetDatabaseEncoding(QX_UTF8);
    }
    void TearDown() override { SetDatabaseEncoding(saved_encoding_); }

  private:
    StringSettingsGuard settings_;
    EncodingId saved_encoding_ = QX_SQL_ASCII;

  protected:
    ScratchContext scratch_;
};
