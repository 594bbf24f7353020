// The statements of an SQL script, as the regression files hold them, for
// tests and benchmarks that feed them to the parsers one by one.
#pragma once

#include <regex>
#include <string>
#include <vector>

/* The statements of a script: split at semicolons outside quotes, comments and dollar quotes. */
inline std::vector<std::string> split_statements(const std::string &text)
{
    std::vector<std::string> out;
    std::string cur;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (cur.find_first_not_of(" \t\n") == std::string::npos && c == '\\') {
            /* a line for the terminal, not SQL */
            while (i < n && text[i] != '\n')
                i++;
            continue;
        }
        if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && text[i] != '\n')
                i++;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            int depth = 0;
            do {
                if (text.compare(i, 2, "/*") == 0) {
                    depth++;
                    i += 2;
                } else if (text.compare(i, 2, "*/") == 0) {
                    depth--;
                    i += 2;
                } else
                    i++;
            } while (i < n && depth > 0);
            cur += ' ';
            continue;
        }
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < n && !(text[j] == c && (j + 1 >= n || text[j + 1] != c))) {
                if (text[j] == c)
                    j++;
                j++;
            }
            cur += text.substr(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == '$') {
            std::smatch m;
            std::string rest = text.substr(i, 64);
            static const std::regex tag("^\\$([A-Za-z_][A-Za-z_0-9]*)?\\$");
            if (std::regex_search(rest, m, tag)) {
                size_t end = text.find(m.str(0), i + m.length(0));
                if (end != std::string::npos) {
                    cur += text.substr(i, end + m.length(0) - i);
                    i = end + m.length(0);
                    continue;
                }
            }
        }
        if (c == ';') {
            if (cur.find_first_not_of(" \t\n") != std::string::npos)
                out.push_back(cur);
            cur.clear();
            i++;
            continue;
        }
        cur += c;
        i++;
    }
    return out;
}

/*
 * Statements whose embedded form differs by design: output lists, cursors
 * and data after COPY.
 */
inline bool embedded_differently(const std::string &sql)
{
    static const std::regex skipped(
        "^\\s*(fetch|move|close|declare|prepare|execute|deallocate|show|copy|set\\s+connection|explain)\\b|"
        "\\breturning\\b|(^|[^:]):[A-Za-z_]",
        std::regex::icase);
    return std::regex_search(sql, skipped);
}

