/*
 * The command line of the dump programs. Each program describes its
 * options once, in a table of groups as its help shows them; getopt's
 * arrays, the help text and the dispatch to each option's action are made
 * from it by the client programs' option tables (fe_utils/option_table.h).
 * The connection options, the same in every program, are added by the
 * engine, as is the rest of what the programs share: the options parsed
 * into one struct, and the checks and settings made of them.
 */
#pragma once

#include "dumpcatalog.h"
#include "dumpoutput.h"
#include "fe_utils/option_table.h"

#include <string>
#include <vector>

namespace dumpcat {

struct CommonOptions {
    ConnectOptions conn;                             /* -h, -p, -U, -w, -W */
    std::string file;                                /* -f: empty for standard output */
    bool verbose = false;                            /* -v */
    bool data_only = false, schema_only = false;     /* -a, -s */
    bool clean = false;                              /* -c */
    bool no_owner = false, no_privileges = false;    /* -O, -x (--no-acl) */
    bool create = false;                             /* -C */
    bool disable_triggers = false;                   /* --disable-triggers */
    bool sections_given = false;                     /* --section */
    bool sections[4] = {false, false, false, false}; /* indexed by Section */
};

/* An option of the table and what it does (see fe_utils/option_table.h). */
using fe_options::Option;
using fe_options::OptionAction;

/* A titled group of the help, its options in their order; their help lines start at column. */
struct OptionGroup {
    const char *title;
    int column;
    std::vector<Option> options;
};

/*
 * A program's command line: what its help says it does and how it is run,
 * its groups (the first ends with --help and --version, which are answered
 * before anything else is parsed; the connection options follow the last),
 * and the text that ends the help, if any.
 */
struct CommandLine {
    const char *does;     /* after the program's name: "dumps a database ..." */
    const char *synopsis; /* after the program's name: "[OPTION]... [DBNAME]" */
    std::vector<OptionGroup> groups;
    const char *footer;
};

/* Actions for the table: set a flag, keep the argument, add it to a list, set a value. */
OptionAction set_flag(bool &flag);
OptionAction set_text(std::string &text);
OptionAction add_to(std::vector<std::string> &list);
template <class T> OptionAction set_value(T &variable, T value)
{
    return [&variable, value](const char *) { variable = value; };
}
/* --section: one of the sections of CommonOptions, by its name. */
OptionAction choose_section(CommonOptions &common);

/* The help text a command line makes. */
std::string usage_text(const CommandLine &line);

/*
 * Parses the command line, the connection options into common.conn and
 * the others through their actions. --help and --version (as the first
 * argument) are answered and the program ends (a ProgramError of status 0,
 * already shown); an unknown option ends it with status 1. Returns the
 * index of the first operand.
 */
int parse_command_line(int argc, char *argv[], const CommandLine &line, CommonOptions &common);

/* Refuses -a with -s, and, where cleaning needs the schema, -c with -a. */
void check_sections(const CommonOptions &common, bool clean_needs_schema);

/* What a script or a restore holds by the options: the sections, and the owners and privileges. */
void apply_selection(const CommonOptions &common, Selection &sel);

/* How a script is written by the options: cleaning, creating the database, and triggers disabled for data only. */
void apply_script_options(const CommonOptions &common, ScriptOptions &so);

} // namespace dumpcat
