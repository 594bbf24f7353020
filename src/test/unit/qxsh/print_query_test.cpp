// Query results through printQuery: number columns right-aligned and, with
// the numeric locale, grouped; nulls shown as the null display and never
// formatted; the caller's footers replace the row count.
#include "corvex_fe.h"

#include "libzq-int.h"
#include "fe_utils/print.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

/* Columns: a numeric (1700) and a text (25) column; null is nullptr. */
ZQresult *make_result(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    ZQresult *res = zq_make_empty_result(ZQRES_TUPLES_OK);
    ZQresAttDesc cols[2] = {{const_cast<char *>("amount"), 0, 0, 0, 1700, -1, -1},
                            {const_cast<char *>("label"), 0, 0, 0, 25, -1, -1}};
    zq_set_attributes(res, 2, cols);
    for (auto &r : rows) {
        ZQresAttValue vals[2] = {
            {r.first != nullptr ? int(strlen(r.first)) : -1, const_cast<char *>(r.first != nullptr ? r.first : "")},
            {r.second != nullptr ? int(strlen(r.second)) : -1, const_cast<char *>(r.second != nullptr ? r.second : "")},
        };
        zq_add_tuple(res, vals);
    }
    return res;
}

std::string print_query(const ZQresult *res, const QueryOutputOptions &opt)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    printQuery(res, &opt, f, nullptr);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

QueryOutputOptions query_options()
{
    QueryOutputOptions o{};
    o.table.format = PRINT_ALIGNED;
    o.table.border = 1;
    o.table.open_table = true;
    o.table.close_table = true;
    o.table.default_footer = true;
    o.table.encoding = 6;
    return o;
}

} // namespace

TEST(PrintQuery, NumbersAlignRightAndNullsShowTheNullDisplay)
{
    ZQresult *res = make_result({{"1234567.891", "a"}, {nullptr, nullptr}, {"5", "bb"}});
    QueryOutputOptions o = query_options();
    o.null_display = const_cast<char *>("(null)");
    EXPECT_EQ(print_query(res, o),
              "   amount    | label  \n"
              "-------------+--------\n"
              " 1234567.891 | a\n"
              "      (null) | (null)\n"
              "           5 | bb\n"
              "(3 rows)\n"
              "\n");
    setlocale(LC_NUMERIC, "C");
    setDecimalLocale();
    o.table.numeric_locale = true;
    o.null_display = nullptr;
    std::string out = print_query(res, o);
    EXPECT_NE(out.find(" 1,234,567.891 | a\n"), std::string::npos) << out;
    /* An empty null display leaves the cell empty, unformatted. */
    EXPECT_NE(out.find("               | \n"), std::string::npos) << out;
    ZQclear(res);
}

TEST(PrintQuery, CallerFootersAndTitleReplaceTheDefaults)
{
    ZQresult *res = make_result({{"1", "x"}});
    QueryOutputOptions o = query_options();
    char f1[] = "note one";
    char *footers[] = {f1, nullptr};
    o.footers = footers;
    o.title = const_cast<char *>("T");
    std::string out = print_query(res, o);
    /* Width total 5 + 6 + 5 = 16: (16 - 1) / 2 = 7 spaces before the title. */
    EXPECT_EQ(out.substr(0, out.find('\n')), "       T");
    EXPECT_NE(out.find("\nnote one\n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("(1 row)"), std::string::npos) << out;
    o.table.format = PRINT_NOTHING;
    EXPECT_EQ(print_query(res, o), "");
    ZQclear(res);
}

TEST(PrintQuery, NumberTypesAloneAlignRight)
{
    /* The number types, and the types whose numbers lie next to them, which are not numbers. */
    struct TypeCase {
        Oid type;
        char align;
    } cases[] = {
        {20, 'r'}, {21, 'r'}, {23, 'r'}, {26, 'r'}, {28, 'r'}, {29, 'r'}, {700, 'r'}, {701, 'r'}, {790, 'r'},
        {1700, 'r'}, {16, 'l'}, {19, 'l'}, {22, 'l'}, {24, 'l'}, {25, 'l'}, {27, 'l'}, {30, 'l'}, {702, 'l'},
        {1043, 'l'}, {1701, 'l'},
    };
    ZQresult *res = zq_make_empty_result(ZQRES_TUPLES_OK);
    std::vector<ZQresAttDesc> cols;
    std::vector<ZQresAttValue> vals;
    std::string aligns;
    for (const TypeCase &c : cases) {
        cols.push_back({const_cast<char *>("c"), 0, 0, 0, c.type, -1, -1});
        vals.push_back({1, const_cast<char *>("1")});
        aligns += c.align;
    }
    zq_set_attributes(res, int(cols.size()), cols.data());
    zq_add_tuple(res, vals.data());
    /* The troff-ms layout writes the columns' alignments as they are, one letter each without borders. */
    QueryOutputOptions o = query_options();
    o.table.format = PRINT_TROFF_MS;
    o.table.border = 0;
    std::string out = print_query(res, o);
    EXPECT_NE(out.find("center;\n" + aligns + ".\n"), std::string::npos) << out;
    ZQclear(res);
}
