// A table printed through printTable into a memory stream (never a
// terminal, so no pager), for the printer tests.
#pragma once

#include "corvex_fe.h"

#include "fe_utils/print.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Row = std::vector<std::string>;

/* A table to print: headers, rows, and the optional title, alignments (one letter a column) and footers. */
struct Input {
    std::vector<std::string> headers;
    std::vector<Row> rows;
    const char *title;
    const char *aligns;
    std::vector<std::string> footers;
};

inline TableOutputOptions base_options()
{
    TableOutputOptions o{};
    o.format = PRINT_ALIGNED;
    o.border = 1;
    o.open_table = true;
    o.close_table = true;
    o.default_footer = true;
    o.encoding = 6; /* UTF-8 */
    return o;
}

/* Prints a table of the given headers and rows; returns what was written. */
inline std::string print(const TableOutputOptions &opt, const std::vector<std::string> &headers,
                         const std::vector<Row> &rows, const char *title = nullptr, const char *align = nullptr,
                         const std::vector<std::string> &footers = {})
{
    /* The printer may shorten texts in place (mbvalidate): give it copies. */
    std::vector<std::vector<char>> store;
    auto keep = [&store](const std::string &s) {
        store.emplace_back(s.begin(), s.end());
        store.back().push_back('\0');
        return store.back().data();
    };
    store.reserve(headers.size() * (rows.size() + 1) + 1);
    TableOutputContent cont;
    printTableInit(&cont, &opt, title, int(headers.size()), int(rows.size()));
    for (size_t i = 0; i < headers.size(); i++)
        printTableAddHeader(&cont, keep(headers[i]), false, align != nullptr ? align[i] : 'l');
    for (const Row &r : rows)
        for (const std::string &c : r)
            printTableAddCell(&cont, keep(c), false, false);
    for (const std::string &f : footers)
        printTableAddFooter(&cont, f.c_str());
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    printTable(&cont, f, nullptr);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    printTableCleanup(&cont);
    return out;
}

inline std::string print(const TableOutputOptions &opt, const Input &in)
{
    return print(opt, in.headers, in.rows, in.title, in.aligns, in.footers);
}
