// The lines of the parameter listing, from hand-made records: every type,
// null texts, a record of an unknown type, and which flags leave a record out.
#include "corvex.h"

#include "utils/guc_tables.h"
#include "utils/help_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

// Output of fn on standard output and standard error.
std::pair<std::string, std::string> capture(void (*fn)(const GucVariable *), const GucVariable *v)
{
    // Text still buffered from before must reach the real streams now, or it would be flushed into
    // the temporary files and counted as fn's output.
    fflush(stdout);
    fflush(stderr);
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    fn(v);
    // The redirection works on descriptors, below stdio's buffers, so fn's text has to be flushed
    // while they still point at the temporary files.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    auto read_all = [](FILE *f) {
        std::string text;
        // The duplicated descriptor shares its file offset with f, which therefore stands at the
        // end of what fn wrote.
        rewind(f);
        int ch;
        while ((ch = fgetc(f)) != EOF)
            text += (char) ch;
        fclose(f);
        return text;
    };
    std::string o = read_all(out);
    return {o, read_all(err)};
}

GucVariable header(const char *name, int flags = 0)
{
    // Value-initialised, so fields not set here are zero; the caller still has to set vartype.
    GucVariable gen{};
    gen.name = name;
    gen.context = QXC_SIGHUP;
    gen.group = LOGGING_WHAT;
    gen.short_desc = "Short.";
    gen.long_desc = nullptr;
    gen.flags = flags;
    return gen;
}

TEST(DescribeConfig, OneLinePerType)
{
    const std::string prefix = "\tsighup\tReporting and Logging / What to Log\t";

    GucBoolVariable b{};
    b.gen = header("b");
    // printMixedStruct gets only a pointer to this header, so vartype has to name the record type
    // that really encloses it.
    b.gen.vartype = QXC_BOOL;
    EXPECT_EQ(capture(printMixedStruct, &b.gen).first, "b" + prefix + "BOOLEAN\tFALSE\t\t\tShort.\t\n");

    GucIntVariable i{};
    i.gen = header("i");
    i.gen.vartype = QXC_INT;
    i.boot_val = -1;
    i.min = -1;
    i.max = 2147483647;
    EXPECT_EQ(capture(printMixedStruct, &i.gen).first,
              "i" + prefix + "INTEGER\t-1\t-1\t2147483647\tShort.\t\n");

    GucRealVariable r{};
    r.gen = header("r");
    r.gen.vartype = QXC_REAL;
    r.boot_val = 0.0025;
    r.min = 0;
    r.max = 1e10;
    EXPECT_EQ(capture(printMixedStruct, &r.gen).first, "r" + prefix + "REAL\t0.0025\t0\t1e+10\tShort.\t\n");

    GucStringVariable s{};
    s.gen = header("s");
    s.gen.vartype = QXC_STRING;
    // Null texts come out as empty columns: after STRING the default, minimum, maximum and short
    // description are all empty, which leaves five tabs before "Long.".
    s.gen.short_desc = nullptr;
    s.gen.long_desc = "Long.";
    s.boot_val = nullptr;
    EXPECT_EQ(capture(printMixedStruct, &s.gen).first, "s" + prefix + "STRING\t\t\t\t\tLong.\n");

    // The values skip 1, so boot_val 2 gives "verbose" only when looked up by value; as an index,
    // 2 would hit the null entry that ends the list.
    static const GucEnumChoice choices[] = {{"terse", 0, false}, {"verbose", 2, false}, {nullptr, 0, false}};
    GucEnumVariable e{};
    e.gen = header("e");
    e.gen.vartype = QXC_ENUM;
    e.options = choices;
    e.boot_val = 2;
    EXPECT_EQ(capture(printMixedStruct, &e.gen).first, "e" + prefix + "ENUM\tverbose\t\t\tShort.\t\n");
}

TEST(DescribeConfig, UnknownTypeIsReportedAndTheDescriptionsStillPrinted)
{
    GucVariable v = header("odd");
    v.vartype = static_cast<config_type>(99);
    auto [out, err] = capture(printMixedStruct, &v);
    // The type and the three value columns are absent here, so the short description follows the
    // group directly.
    EXPECT_EQ(out, "odd\tsighup\tReporting and Logging / What to Log\tShort.\t\n");
    EXPECT_EQ(err, "internal error: unrecognized run-time parameter type\n");
}

TEST(DescribeConfig, FlagsThatLeaveARecordOut)
{
    // One flag at a time, so each must be enough by itself to leave the record out.
    for (int flags : {GUC_FLAG_HIDDEN, GUC_FLAG_NOT_IN_SAMPLE, GUC_FLAG_NOT_IN_FILE}) {
        GucVariable v = header("x", flags);
        EXPECT_FALSE(displayStruct(&v)) << flags;
    }
    GucVariable shown = header("y", GUC_FLAG_LIST | GUC_FLAG_SUPERUSER_ONLY | GUC_FLAG_REPORT);
    EXPECT_TRUE(displayStruct(&shown));
}

}  // namespace
