/*
 * The command line of the dump programs: the options they share (the
 * connection, the output file, verbose messages, the sections taken, and
 * whether owners and privileges are written) parsed into one struct, each
 * program's own options handed back to it.
 */
#pragma once

#include "dumpcatalog.h"
#include "dumpoutput.h"

#include <functional>
#include <getopt.h>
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

/* A program's own options, and which of the shared ones it takes. */
struct ProgramOptions {
    void (*usage)();
    /* Takes the options of one database's dump or restore: -C, --section, --disable-triggers and --no-acl. */
    bool one_database;
    const char *short_options; /* getopt's form */
    std::vector<option> long_options;
    /* Takes one of the program's own options; false for an option it does not know. */
    std::function<bool(int c, const char *arg)> own;
};

/* The help text of the connection options. */
extern const char *const kConnectionHelp;

/*
 * Parses the command line: the shared options into common, the program's
 * own through program.own. --help and --version are answered and the
 * program ends; an unknown option ends it with status 1. Returns the index
 * of the first operand.
 */
int parse_command_line(int argc, char *argv[], const ProgramOptions &program, CommonOptions &common);

/* Refuses -a with -s, and, where cleaning needs the schema, -c with -a. */
void check_sections(const CommonOptions &common, bool clean_needs_schema);

/* What a script or a restore holds by the options: the sections, and the owners and privileges. */
void apply_selection(const CommonOptions &common, Selection &sel);

/* How a script is written by the options: cleaning, creating the database, and triggers disabled for data only. */
void apply_script_options(const CommonOptions &common, ScriptOptions &so);

} // namespace dumpcat
