/*
 * What langadd and langdrop share: their command line (options, help and
 * arguments), and the listing of the installed procedural languages.
 */
#pragma once

#include "scripts/common.h"

struct LangOptions : ConnectionOptions {
    const char *langname = nullptr, *dbname = nullptr;
    bool listlangs = false;
};

/* What a language program says of itself: its name, what it does, and what -d names. */
struct LangProgram {
    const char *name, *what, *dbname_help;
};

/*
 * The command line read: --help and --version answered, then the options
 * and arguments, the language name folded to lower case; --list is
 * answered here (it ends the program), and a missing language name ends
 * it too.
 */
LangOptions lang_command_line(int argc, char *argv[], const LangProgram &program);

/* Connects to the database the command line names; exits 1 when it cannot. */
ZQconn *connect_to_language_database(const LangOptions &opts, const char *progname);

/* The name as a quoted identifier, double quotes doubled: always quoted, whatever it holds. */
std::string quoted_language_identifier(const char *name);
