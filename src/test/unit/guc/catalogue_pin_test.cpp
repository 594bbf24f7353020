// The whole compiled-in catalogue of parameters, pinned: every row's name,
// context, group, flags, boot value and limits (and an enumeration's
// options) against data/catalogue.tsv. The spot-checks of catalogue_test.cpp
// explain the rows that are easiest to get wrong; this file catches any
// row that changes by accident. A deliberate change rewrites the file:
// run the test with CORVEX_WRITE_CATALOGUE=<path> and review the diff.
#include "guc_support.h"

#include "utils/log_params.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string row_header(const GucVariable &g, const char *type)
{
    std::ostringstream out;
    out << g.name << '\t' << type << '\t' << g.context << '\t' << g.group << '\t' << g.flags;
    return out.str();
}

std::vector<std::string> catalogue_lines()
{
    std::vector<std::string> lines;
    for (const GucBoolVariable *v = ConfigureNamesBool; v->gen.name; v++)
        lines.push_back(row_header(v->gen, "bool") + '\t' + (v->boot_val ? "on" : "off"));
    for (const GucIntVariable *v = ConfigureNamesInt; v->gen.name; v++)
        lines.push_back(row_header(v->gen, "int") + '\t' + std::to_string(v->boot_val) + '\t' +
                        std::to_string(v->min) + '\t' + std::to_string(v->max));
    for (const GucRealVariable *v = ConfigureNamesReal; v->gen.name; v++) {
        char buf[100];
        snprintf(buf, sizeof(buf), "\t%.17g\t%.17g\t%.17g", v->boot_val, v->min, v->max);
        lines.push_back(row_header(v->gen, "real") + buf);
    }
    for (const GucStringVariable *v = ConfigureNamesString; v->gen.name; v++)
        lines.push_back(row_header(v->gen, "string") + '\t' + (v->boot_val ? v->boot_val : "(null)"));
    for (const GucEnumVariable *v = ConfigureNamesEnum; v->gen.name; v++) {
        std::string line = row_header(v->gen, "enum") + '\t' + std::to_string(v->boot_val);
        for (const GucEnumChoice *c = v->options; c->name; c++)
            line += std::string("\t") + c->name + "=" + std::to_string(c->val) + (c->hidden ? "(hidden)" : "");
        lines.push_back(line);
    }
    return lines;
}

TEST(CataloguePin, EveryRowMatchesThePinnedCatalogue)
{
    std::vector<std::string> actual = catalogue_lines();
    if (const char *out = getenv("CORVEX_WRITE_CATALOGUE")) {
        std::ofstream f(out);
        for (const std::string &l : actual)
            f << l << '\n';
    }
    std::ifstream f(std::string(UNIT_TEST_DATA_DIR) + "/catalogue.tsv");
    ASSERT_TRUE(f.good()) << "data/catalogue.tsv is missing";
    std::vector<std::string> pinned;
    for (std::string l; std::getline(f, l);) {
        /* The one boot value that follows the build: a build with assertions starts checking them. */
        if (assert_checking_build && l == "debug_assertions\tbool\t5\t44\t32\toff")
            l.replace(l.size() - 3, 3, "on");
        pinned.push_back(l);
    }
    size_t n = std::min(actual.size(), pinned.size());
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(actual[i], pinned[i]) << "row " << i + 1;
    EXPECT_EQ(actual.size(), pinned.size());
}

/* The groups' numbers and display names (qx_settings' category, --describe-config), against data/groups.tsv. */
TEST(CataloguePin, GroupNamesMatchThePinnedList)
{
    std::vector<std::string> actual;
    for (int i = 0; config_group_names[i] != nullptr; i++)
        actual.push_back(std::to_string(i) + '\t' + config_group_names[i]);
    if (const char *out = getenv("CORVEX_WRITE_GROUPS")) {
        std::ofstream f(out);
        for (const std::string &l : actual)
            f << l << '\n';
    }
    std::ifstream f(std::string(UNIT_TEST_DATA_DIR) + "/groups.tsv");
    ASSERT_TRUE(f.good()) << "data/groups.tsv is missing";
    std::vector<std::string> pinned;
    for (std::string l; std::getline(f, l);)
        pinned.push_back(l);
    EXPECT_EQ(actual, pinned);
    EXPECT_EQ(actual.size(), static_cast<size_t>(DEVELOPER_OPTIONS + 1));
}

TEST(CataloguePinDeathTest, LoggingVariablesStartAtTheirBootValues)
{
    // Reports can be logged before the parameters are set up: the logging
    // variables hold their boot values from the start (a fresh process).
    EXPECT_EXIT(
        {
            auto boot_of = [](const char *name) {
                for (const GucEnumVariable *v = ConfigureNamesEnum; v->gen.name; v++)
                    if (strcmp(v->gen.name, name) == 0)
                        return v->boot_val;
                return -12345;
            };
            bool ok = syslog_facility == boot_of("syslog_facility") &&
                      Log_error_verbosity == boot_of("log_error_verbosity") &&
                      log_min_error_statement == boot_of("log_min_error_statement") &&
                      log_min_messages == boot_of("log_min_messages") &&
                      client_min_messages == boot_of("client_min_messages");
            fprintf(stderr, ok ? "at boot values\n" : "not at boot values\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "^at boot values");
}

} // namespace
