// SQL run as a client's Query messages inside a template1 backend body, for
// tests of what a statement answers: the values of the rows sent back, or
// the error.
#pragma once

#include <string>
#include <vector>

// Runs text as one Query message as the main loop would (the body's
// transaction ends first, and a new one is open again afterwards). One line
// per row sent, the values joined by '|' (NULL for a null); when the text
// fails, the rows sent before it and a last line "ERROR <sqlstate> <message>".
std::vector<std::string> sql_rows(const std::string &text);

// The one line of a statement that sends one row or fails; lines of
// several rows are joined by ", ".
std::string sql_value(const std::string &text);

class Template1;

// A statement and what sql_value answers for it.
struct SqlCase {
    const char *sql;
    const char *answer;
};

// In one new backend of db: the set-up statements (each must answer without
// an error), then every case; one line per answer that differs, none when
// all agree. What the set-up commits stays for the later backends of db.
std::vector<std::string> sql_mismatches(const Template1 &db, const std::vector<const char *> &setup,
                                        const std::vector<SqlCase> &cases);
