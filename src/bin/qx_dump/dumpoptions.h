/*
 * The options of the dump programs and the command line that fills them.
 * A dump's options live in one record, Settings: qx_dump's and qx_dumpall's
 * option tables write it, and every stage of the dump reads it there (the
 * connection, the catalog reader, the script and the archive writers).
 * qx_restore keeps the part the three programs share, CommonOptions, and
 * its own. Each program describes its options once, in a table of groups
 * as its help shows them; getopt's arrays, the help text and the dispatch
 * to each option's action are made from it by the client programs' option
 * tables (fe_utils/option_table.h). The connection options, the same in
 * every program, are added by the engine, as are the checks the programs
 * share.
 */
#pragma once

#include "fe_utils/option_table.h"

#include <string>
#include <vector>

namespace dumpcat {

struct ArchiveFormat;

enum class Section { none = 0, pre_data = 1, data = 2, post_data = 3 };

/* How the data of a table is written: COPY, or INSERT statements with or without the column names. */
enum class DataStyle { copy, inserts, column_inserts };

/* Connection parameters shared by the dump programs (empty: libzq's defaults). */
struct ConnectOptions {
    std::string host, port, user;
    int prompt_password = 0; /* -1: never (-w), 0: when asked, 1: always (-W) */
};

/* The options the three programs share. */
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

/* Whether the options keep a section: the ones --section names (all when none), less what -a or -s leaves out. */
bool section_wanted(const CommonOptions &common, Section section);

/*
 * A dump's options (qx_dump's and qx_dumpall's), as their tables write
 * them; what only one of the programs takes is marked so. The catalog
 * reader is made with it and reads nothing else. --quote-all-identifiers
 * is no field: it sets the quoting routines' own switch (fe_utils), which
 * every quoted name reads.
 */
struct Settings {
    CommonOptions common;
    bool binary_upgrade = false;         /* qx_dumpall --binary-upgrade */
    bool no_tablespaces = false;         /* qx_dump --no-tablespaces */
    bool no_security_labels = false;     /* qx_dump --no-security-labels */
    bool no_unlogged_table_data = false; /* qx_dump --no-unlogged-table-data */
    DataStyle style = DataStyle::copy;   /* --inserts, --column-inserts */

    /* qx_dump's own. */
    std::string dbname;                     /* the operand */
    std::string encoding;                   /* -E */
    const ArchiveFormat *archive = nullptr; /* -F: nullptr for a plain script */
    int compression = -1;                   /* -Z: -1 for the format's default */
    std::vector<std::string> schemas, exclude_schemas, tables, exclude_tables; /* -n, -N, -t, -T */
    bool serializable_deferrable = false;   /* --serializable-deferrable */
    std::string lock_wait_timeout;          /* --lock-wait-timeout */

    /* qx_dumpall's own. */
    bool globals_only = false, roles_only = false, tablespaces_only = false; /* -g, -r, -t */

    /*
     * What qx_dump's -n, -N, -t and -T choose, worked out on the server
     * before the reader starts (see apply_filters): conditions on namespace
     * n and relation c (empty: none), whether only the chosen tables and
     * what hangs on them are read, and whether objects outside every schema
     * are.
     */
    std::string schema_filter, relation_filter;
    bool tables_only = false;
    bool all_kinds = true;

    /* Whether the reader makes data entries: the data section is wanted. */
    bool with_data() const { return section_wanted(common, Section::data); }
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

} // namespace dumpcat
