/*
 * What the dump programs make of the catalog reader's entries: the text of
 * a data entry read from the server, the entries a script or a restore
 * takes, the plain script made of them, and the output file a dump or a
 * script is written to. The archive files are in dumparchive.h.
 */
#pragma once

#include "dumpcatalog.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace dumpcat {

/* Where a data entry's text goes, piece by piece. */
using Sink = std::function<void(const char *data, size_t len)>;

/*
 * A table's data is COPY rows while its entry has a COPY statement; under
 * the INSERT styles the statement is dropped and the data is INSERT
 * statements. Archives and scripts tell the two apart by it.
 */
void set_data_style(std::vector<Entry> &entries, DataStyle style);

/*
 * The text of a data entry, read in the dump's snapshot: the rows a COPY
 * statement reads (without the statement and the "\." line, which a script
 * writes around them), INSERT statements, or the statements that write a
 * large object.
 */
void read_entry_data(ZQconn *conn, const Entry &e, DataStyle style, const Sink &sink);

/* What a script or a restore holds of the entries. */
struct Selection {
    explicit Selection(const CommonOptions &options) : options(options) {}
    const CommonOptions &options;       /* the sections (--section, -a, -s), the owners (-O) and privileges (-x) */
    bool no_tablespaces = false;        /* --no-tablespaces: every object in the default tablespace */
    std::vector<std::string> schemas;   /* -n: restore only these schemas' objects */
    std::vector<std::string> tables;    /* -t: only these tables (and their data) */
    std::vector<std::string> indexes;   /* -I */
    std::vector<std::string> functions; /* -P: "name(args)" */
    std::vector<std::string> triggers;  /* -T */
    std::vector<int> list;              /* -L: only these entries, in this order */
    bool use_list = false;

    /* Whether the entry is in the sections and schemas chosen (never the database's own entry). */
    bool in_scope(const Entry &e) const;
    /* Whether objects are chosen by name (-t, -I, -P, -T). */
    bool by_name() const;
    bool wanted(const Entry &e) const;
    /* Whether a list (-L), if any, names the entry: the database's own entries are kept or left out by it alone. */
    bool listed(const Entry &e) const;
};

/* How a script is written beyond what the selection's options say (-c, -C, --disable-triggers with -a). */
struct ScriptOptions {
    /*
     * Without -C: the database's properties entry is written all the
     * same, inside it (qx_dumpall, which makes the database itself).
     */
    bool properties = false;
    bool single_transaction = false;
    std::string encoding;
    /*
     * With --disable-triggers: the statements that give a table's triggers
     * back the firing modes ENABLE TRIGGER ALL overwrote (see trigger_modes),
     * or none.
     */
    std::function<std::string(const Entry &)> trigger_modes;
};

/*
 * The statements that set the triggers of a data entry's table that are not
 * in the default mode back to their modes, as conn has them now: read before
 * the data is loaded with the triggers disabled, run after ENABLE TRIGGER
 * ALL. Empty when the table cannot be read.
 */
std::string trigger_modes(ZQconn *conn, const Entry &e);

/*
 * The same from an archive's entries, for a script written without a
 * database: the modes its trigger entries set on the data entry's table
 * (none when it holds no trigger entries, as a data-only archive).
 */
std::string trigger_modes(const std::vector<Entry> &entries, const Entry &e);

/* The entries a selection holds, in the order they run. */
std::vector<const Entry *> selected_entries(const std::vector<Entry> &entries, const Selection &sel);

/* A script of the entries; data comes from write_data, which writes one data entry's text to out. */
void write_script(FILE *out, const std::vector<Entry> &entries, const Selection &sel, const ScriptOptions &so,
                  const std::function<void(const Entry &, FILE *)> &write_data);

/* Writes to a script or a listing, failing when the output cannot take it. */
void write_output(FILE *out, const char *data, size_t len);

/*
 * The \connect line of a script for a database. A name with a newline or a
 * carriage return would end the line early and let the rest of it run as
 * SQL: it is refused.
 */
std::string connect_line(const std::string &dbname);

/*
 * An output file written under a temporary name in its own directory and
 * renamed to its name only once it is complete, so that a dump cut short is
 * never found under the name of a dump. An empty name or "-" is standard
 * output, and a name that is not a regular file (a device, a pipe) is
 * written as it is. The temporary file is removed when the program fails.
 */
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();
    /* Messages name the file shown (path when empty). */
    FILE *open(const std::string &path, const std::string &shown = "");
    /* Flushes, closes and renames; fails with a message when the file could not be written. */
    void commit();
    const std::string &shown() const { return shown_; }

  private:
    FILE *f_ = nullptr;
    std::string final_, temp_, shown_;
};

/*
 * The directory of a directory archive, written as NAME.partial-XXXXXX
 * beside its name and put in place only once it is complete: a dump cut
 * short leaves any earlier archive under the name whole. An earlier archive
 * (or an empty directory) is swapped out at once and then removed; a
 * directory holding other files is refused. The unfinished directory is
 * removed when the program fails.
 */
class OutputDirectory {
  public:
    OutputDirectory() = default;
    OutputDirectory(const OutputDirectory &) = delete;
    OutputDirectory &operator=(const OutputDirectory &) = delete;
    ~OutputDirectory();
    /* Makes the directory to write into (returned); fails naming path. */
    const std::string &open(const std::string &path);
    /* Writes the directory's files to disk and puts it in place of its name. */
    void commit();

  private:
    std::string shown_, final_, temp_;
    bool replaces_ = false; /* an earlier archive or an empty directory has the name */
};

/* Whether a file name is one a directory archive holds (toc.dat, ID.dat, ID.dat.gz, toc.dat.partial-XXXXXX). */
bool is_archive_file_name(const std::string &name);

/* Writes a file already closed to disk, failing with the name shown when it cannot. */
void sync_file(const std::string &path, const std::string &shown);

/* Refuses a server of a newer major version than the program's: its catalogs may hold what this dump would lose. */
void check_server_version(ZQconn *conn);

/* Text for a comment line or a listing: newlines and carriage returns become spaces. */
std::string one_line(const std::string &text);

/*
 * The entries that make the database itself, which only -C restores: the
 * one run from outside it (CREATE DATABASE, owner, privileges) and the one
 * run inside it once made (comment, labels, settings).
 */
inline constexpr const char *kDatabaseDesc = "DATABASE";
inline constexpr const char *kDatabaseInsideDesc = "DATABASE PROPERTIES";
bool made_by_create(const Entry &e);
/* The entry of archive entries with this desc, or null. */
const Entry *find_entry(const std::vector<Entry> &entries, const char *desc);

/* An entry's statements as a restore runs them: the owner and privilege statements left out when asked. */
std::string entry_statements(const Entry &e, const Selection &sel);

/* The database entry's statements, its CREATE DATABASE given its tablespace unless no_tablespaces. */
std::string database_statements(const Entry &e, const Selection &sel);

/*
 * The SET default_tablespace that places the entry's objects, for a
 * session whose default tablespace is current (empty for the database's
 * own), which it updates; empty when nothing changes or no_tablespaces.
 */
std::string tablespace_switch(const Entry &e, const Selection &sel, std::string &current);

} // namespace dumpcat
