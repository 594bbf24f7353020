/*
 * What langadd and langdrop share: their options and arguments, and the
 * listing of the installed procedural languages.
 */
#pragma once

#include "scripts/common.h"

struct LangOptions : ConnectionOptions {
    const char *langname = nullptr, *dbname = nullptr;
    bool listlangs = false;
};

/* Reads the options and arguments; the language name is folded to lower case. */
LangOptions parse_lang_options(int argc, char *argv[], const char *progname);

/* Prints the procedural languages of the database as a table; exits 0. */
[[noreturn]] void list_languages(const LangOptions &opts, const char *progname);

/* The name as a quoted identifier, double quotes doubled: always quoted, whatever it holds. */
std::string quoted_language_identifier(const char *name);
