// The output options command: each option set, toggled and shown, in
// sequences where the earlier state matters, with the messages it prints.
#include "corvex_fe.h"

#include "common/fe_memutils.h"
#include "qxsh/command.h"
#include "fe_utils/print.h"
#include "qxsh/settings.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One call of do_pset with all that it must return and print. Both output texts are compared
// whole, so an unexpected message fails the step as well.
struct Step {
    const char *param;
    const char *value; /* null: none given */
    bool ok;
    const char *out;
    const char *err;
};

class Pset : public ::testing::Test {
  protected:
    // Fixes the starting point that the toggles count from: aligned format, border 1, footer on,
    // and everything else zero or null.
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        popt = QueryOutputOptions{};
        popt.table.format = PRINT_ALIGNED;
        popt.table.border = 1;
        popt.table.default_footer = true;
    }
    // The strings that do_pset stores belong to the options and are released here. Options that
    // were never set, or were unset again, are null, which free accepts. The casts are needed
    // because the separator texts are declared const.
    void TearDown() override
    {
        free(popt.null_display);
        free(popt.title);
        free(popt.table.table_attributes);
        free(const_cast<char *>(popt.table.field_separator.text));
        free(const_cast<char *>(popt.table.record_separator.text));
    }
    // All steps work on the same options, with no reset in between, so a step's expected text
    // depends on those before it. Inserting or moving a toggle changes what follows.
    void run(const std::vector<Step> &steps)
    {
        for (const Step &s : steps) {
            // Names the step in a failure message. A null value needs its own text, since a
            // std::string must not be built from a null pointer.
            SCOPED_TRACE(std::string(s.param) + " " + (s.value != nullptr ? s.value : "(none)"));
            // Output is captured anew for each step, which ties a message to the call that printed
            // it.
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            // The last argument is the quiet flag; false makes do_pset report the new state.
            bool ok = do_pset(s.param, s.value, &popt, false);
            std::string out = testing::internal::GetCapturedStdout();
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(ok, s.ok);
            EXPECT_EQ(out, s.out);
            EXPECT_EQ(err, s.err);
        }
    }
    QueryOutputOptions popt;
};

} // namespace

// Values match by prefix and without regard to case, so "A" is aligned and "la" is latex. The
// empty string is a prefix of every name and gets unaligned. "troff-msx" is longer than the name
// it resembles and is refused. The null step after the two refusals shows that troff-ms was left
// in place.
TEST_F(Pset, FormatAndLineStyleMatchPrefixes)
{
    run({
        {"format", "w", true, "Output format is wrapped.\n", ""},
        {"format", "A", true, "Output format is aligned.\n", ""},
        {"format", "", true, "Output format is unaligned.\n", ""},
        {"format", "troff-ms", true, "Output format is troff-ms.\n", ""},
        {"format", "troff-msx", false, "", "\\pset: allowed formats are unaligned, aligned, wrapped, html, latex, troff-ms\n"},
        {"format", "x", false, "", "\\pset: allowed formats are unaligned, aligned, wrapped, html, latex, troff-ms\n"},
        {"format", nullptr, true, "Output format is troff-ms.\n", ""},
        {"format", "HTML", true, "Output format is html.\n", ""},
        {"format", "la", true, "Output format is latex.\n", ""},
        {"linestyle", nullptr, true, "Line style is ascii.\n", ""},
        {"linestyle", "o", true, "Line style is old-ascii.\n", ""},
        {"linestyle", "UNI", true, "Line style is unicode.\n", ""},
        {"linestyle", "asciix", false, "", "\\pset: allowed line styles are ascii, old-ascii, unicode\n"},
        {"linestyle", "a", true, "Line style is ascii.\n", ""},
    });
    EXPECT_EQ(popt.table.format, PRINT_LATEX);
    // The style is held as a pointer to a shared description, so the address is compared.
    EXPECT_EQ(popt.table.line_style, &qx_asciiformat);
    EXPECT_STREQ(_align2string(PRINT_NOTHING), "nothing");
    // A number that stands for no format gets a fallback text.
    EXPECT_STREQ(_align2string(static_cast<PrintFormat>(7)), "unknown");
}

// Without a value a switch moves on from its present state, while border and columns just show
// theirs. Expanded goes from auto to off and then to on. The pager goes from always to long
// output, then to off, then back to long output, so always is reached by name alone. Text that is
// not a number counts as 0 for the border.
TEST_F(Pset, NumbersAndTogglesOfEveryKind)
{
    run({
        {"border", "abc", true, "Border style is 0.\n", ""},
        {"border", "2", true, "Border style is 2.\n", ""},
        {"border", nullptr, true, "Border style is 2.\n", ""},
        {"columns", "80", true, "Target width is 80.\n", ""},
        {"columns", nullptr, true, "Target width is 80.\n", ""},
        {"x", "auto", true, "Expanded display is used automatically.\n", ""},
        {"expanded", nullptr, true, "Expanded display is off.\n", ""},
        {"vertical", nullptr, true, "Expanded display is on.\n", ""},
        {"x", "off", true, "Expanded display is off.\n", ""},
        {"x", "AUTO", true, "Expanded display is used automatically.\n", ""},
        {"x", "on", true, "Expanded display is on.\n", ""},
        {"numericlocale", nullptr, true, "Showing locale-adjusted numeric output.\n", ""},
        {"numericlocale", "off", true, "Locale-adjusted numeric output is off.\n", ""},
        {"t", "on", true, "Showing only tuples.\n", ""},
        {"tuples_only", nullptr, true, "Tuples only is off.\n", ""},
        {"footer", nullptr, true, "Default footer is off.\n", ""},
        {"footer", "on", true, "Default footer is on.\n", ""},
        {"pager", "always", true, "Pager is always used.\n", ""},
        {"pager", nullptr, true, "Pager is used for long output.\n", ""},
        {"pager", nullptr, true, "Pager usage is off.\n", ""},
        {"pager", nullptr, true, "Pager is used for long output.\n", ""},
        {"pager", "off", true, "Pager usage is off.\n", ""},
        {"pager", "ALWAYS", true, "Pager is always used.\n", ""},
    });
    // The numbers behind the last steps: 1 is expanded on, 2 is the pager always used.
    EXPECT_EQ(popt.table.expanded, 1);
    EXPECT_EQ(popt.table.pager, 2);
    EXPECT_TRUE(popt.table.default_footer);
}

// A missing value shows the null text and the separators but unsets the title and the table
// attributes. A newline as record separator is printed as a word, as field separator it is printed
// as it is. Option names must match in case, unlike the values: "Format" is unknown.
TEST_F(Pset, StringsAndSeparators)
{
    run({
        {"null", nullptr, true, "Null display is \"\".\n", ""},
        {"null", "(null)", true, "Null display is \"(null)\".\n", ""},
        {"null", nullptr, true, "Null display is \"(null)\".\n", ""},
        {"fieldsep", ";", true, "Field separator is \";\".\n", ""},
        {"fieldsep_zero", "ignored", true, "Field separator is zero byte.\n", ""},
        {"fieldsep", nullptr, true, "Field separator is zero byte.\n", ""},
        {"fieldsep", "\n", true, "Field separator is \"\n\".\n", ""},
        {"recordsep", "\n", true, "Record separator is <newline>.\n", ""},
        {"recordsep", "//", true, "Record separator is \"//\".\n", ""},
        {"recordsep_zero", nullptr, true, "Record separator is zero byte.\n", ""},
        {"recordsep", nullptr, true, "Record separator is zero byte.\n", ""},
        {"title", "Sales", true, "Title is \"Sales\".\n", ""},
        {"title", nullptr, true, "Title is unset.\n", ""},
        {"T", "border=1", true, "Table attribute is \"border=1\".\n", ""},
        {"tableattr", nullptr, true, "Table attributes unset.\n", ""},
        {"nosuch", "1", false, "", "\\pset: unknown option: nosuch\n"},
        {"Format", "a", false, "", "\\pset: unknown option: Format\n"},
    });
    EXPECT_STREQ(popt.null_display, "(null)");
    EXPECT_EQ(popt.title, nullptr);
    // Setting a text after fieldsep_zero clears the zero-byte flag, so the two forms do not hold
    // at the same time.
    EXPECT_EQ(popt.table.field_separator.zero_byte, false);
    EXPECT_TRUE(popt.table.record_separator.zero_byte);
    // The earlier "//" is dropped when the zero byte is chosen, not kept beside the flag.
    EXPECT_EQ(popt.table.record_separator.text, nullptr);
}

// With the quiet flag the same changes are made without a report. Expanded has no value here and
// toggles from its initial 0 to 1, and the border takes 3 as given.
TEST_F(Pset, QuietChangesButPrintsNothing)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(do_pset("border", "3", &popt, true));
    EXPECT_TRUE(do_pset("x", nullptr, &popt, true));
    EXPECT_TRUE(do_pset("null", "-", &popt, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(popt.table.border, 3);
    EXPECT_EQ(popt.table.expanded, 1);
    EXPECT_STREQ(popt.null_display, "-");
}
