// The compiled-in catalogue's texts and bindings, pinned: every row's short
// and long description, the variable it sets and its check, assign and show
// routines (by their linked names) against data/catalogue_text.tsv, which
// holds them as the hand-written tables had them. catalogue_pin_test.cpp
// pins the values and limits. A deliberate change rewrites the file: run the
// test with CORVEX_WRITE_CATALOGUE_TEXT=<path> and review the diff.
#include "guc_support.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

/* The linked name of a routine or variable (the executable exports them), "-" for none. */
std::string symbol_name(const void *addr)
{
    if (addr == nullptr)
        return "-";
    Dl_info info;
    if (dladdr(addr, &info) == 0 || info.dli_sname == nullptr || info.dli_saddr != addr)
        return "?";
    int status = 0;
    char *plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : info.dli_sname;
    free(plain);
    return name.substr(0, name.find('('));
}

std::string text_or_null(const char *s) { return s ? s : "(null)"; }

template <typename Record> void add_rows(const Record *table, std::vector<std::string> &lines)
{
    for (const Record *v = table; v->gen.name; v++)
        lines.push_back(std::string(v->gen.name) + '\t' + symbol_name(v->variable) + '\t' +
                        symbol_name(reinterpret_cast<const void *>(v->check_hook)) + '\t' +
                        symbol_name(reinterpret_cast<const void *>(v->assign_hook)) + '\t' +
                        symbol_name(reinterpret_cast<const void *>(v->show_hook)) + '\t' +
                        text_or_null(v->gen.short_desc) + '\t' + text_or_null(v->gen.long_desc));
}

TEST(CatalogueText, EveryRowsTextsAndBindingsMatchThePinnedCatalogue)
{
    std::vector<std::string> actual;
    add_rows(ConfigureNamesBool, actual);
    add_rows(ConfigureNamesInt, actual);
    add_rows(ConfigureNamesReal, actual);
    add_rows(ConfigureNamesString, actual);
    add_rows(ConfigureNamesEnum, actual);
    if (const char *out = getenv("CORVEX_WRITE_CATALOGUE_TEXT")) {
        std::ofstream f(out);
        for (const std::string &l : actual)
            f << l << '\n';
    }
    std::ifstream f(std::string(UNIT_TEST_DATA_DIR) + "/catalogue_text.tsv");
    ASSERT_TRUE(f.good()) << "data/catalogue_text.tsv is missing";
    std::vector<std::string> pinned;
    for (std::string l; std::getline(f, l);)
        pinned.push_back(l);
    size_t n = std::min(actual.size(), pinned.size());
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(actual[i], pinned[i]) << "row " << i + 1;
    EXPECT_EQ(actual.size(), pinned.size());
}

} // namespace
