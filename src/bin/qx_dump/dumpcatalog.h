/*
 * The catalog reader the dump programs share: it reads one database's
 * objects and turns them into archive entries, each holding the statements
 * that make one object (with its owner, privileges and comments), in an
 * order in which they can run. The binary-upgrade dump writes the entries
 * as they come; the logical dump files them in the pre-data, data and
 * post-data sections of an archive or a plain script.
 */
#pragma once

#include "dumpoptions.h"
#include "libzq/libzq-fe.h"

#include <cstdarg>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dumpcat {

/* What an entry's data is, when it has any. */
enum class DataKind { none = 0, table = 1, blob = 2 };

struct Entry {
    int id = 0;
    Section section = Section::pre_data;
    std::string desc;    /* "TABLE", "INDEX", "TABLE DATA", ... */
    std::string nspname; /* the schema, empty for objects outside one */
    std::string tag;     /* the object's name as a listing shows it */
    std::string owner;
    std::string defn;    /* the statements that make the object */
    std::string owner_defn; /* a logical dump's ALTER ... OWNER TO */
    std::string acl_defn;   /* a logical dump's GRANT and REVOKE statements */
    std::string drop;    /* the statement that drops it (for --clean), or empty */
    DataKind data = DataKind::none;
    std::string copy_stmt; /* for table data: "COPY name (cols) FROM stdin;" */
    std::string table;     /* for table data: the qualified table name */
    std::string columns;   /* for table data: the column list "(a, b)" */
    std::string filter;    /* for table data: a WHERE clause (extension configuration tables) */
    std::string reloid;    /* for table data and large objects: the object's OID */
    std::vector<int> deps; /* entries that must come first */
    /*
     * The tablespace its relation (or database) is made in, empty for the
     * default: a restore sets default_tablespace to it while the entry runs
     * (the database's entry takes it as a clause), unless --no-tablespaces.
     */
    std::string tablespace;

    /* Known while dumping only (an archive keeps deps instead): */
    std::vector<std::string> objects; /* the catalog rows it makes, "catalog:oid" */
    std::vector<std::string> needs;   /* rows it must follow beyond those qx_depend names */
    /*
     * For a loop through a view's body or a domain's checks: the entry's
     * statements without them (a view as a stand-in with its columns), the
     * statements of a later entry that add them, and that entry's drop.
     */
    std::string placeholder, replacement, replacement_drop;
};

/* The running program's name, for its messages. */
extern const char *progname;

/*
 * What ends a dump program before its end: thrown where it cannot go on and
 * caught once, by run_program, so that the destructors on the way remove
 * what was left half written. Its text goes to standard error after the
 * program's name and ": " (as it is when plain; not at all when it was
 * already printed), and the program's exit status is its status. what() is
 * the text without its last newline.
 */
class ProgramError : public std::runtime_error {
  public:
    enum class Shown { named, plain, already };
    explicit ProgramError(const std::string &text, int status = 1, Shown shown = Shown::named)
        : std::runtime_error(!text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text),
          text_(text), status_(status), shown_(shown)
    {
    }
    const std::string &text() const { return text_; }
    int status() const { return status_; }
    Shown shown() const { return shown_; }

  private:
    std::string text_;
    int status_;
    Shown shown_;
};

/* The text printf makes of fmt and its arguments (fmt itself if that fails). */
std::string vformat_text(const char *fmt, va_list ap);

/* Throws a ProgramError of status 1 whose text is made as printf makes it. */
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* A message of -v: printed as fail() prints its text, when the options have -v. */
void note(const CommonOptions &options, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/*
 * Runs a program's body and returns its exit status: the body's, or that of
 * the ProgramError it throws, printed as the error says.
 */
int run_program(const std::function<int()> &body);

/* A query result, freed with its owner. */
class Rows {
  public:
    explicit Rows(ZQresult *res) : res_(res) {}
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    ~Rows() { ZQclear(res_); }
    int count() const { return ZQntuples(res_); }
    const char *get(int row, const char *column) const;
    bool is_null(int row, const char *column) const { return ZQgetisnull(res_, row, ZQfnumber(res_, column)) != 0; }
    bool flag(int row, const char *column) const;
    ZQresult *result() const { return res_; }

  private:
    ZQresult *res_;
};

ZQconn *connect_db(const ConnectOptions &co, const std::string &dbname);
ZQresult *run(ZQconn *conn, const std::string &sql);
std::string id(const std::string &name);
std::string qualified(const std::string &schema, const std::string &name);
std::string literal(const std::string &text);
/* A literal that keeps to one line: newlines and carriage returns are escapes in it. */
std::string line_literal(const std::string &text);

/*
 * ALTER ROLE and ALTER DATABASE ... SET statements, one a line, for the
 * settings of the rows s of qx_db_role_setting that condition chooses. A
 * list-valued search path is written as it was set; any other value as a
 * literal.
 */
std::string setting_statements(ZQconn *conn, const std::string &condition);

/*
 * GRANT statements, each after prefix, for the access list acl of what the
 * clause on names (empty for no list, or under no_privileges); with
 * revoke_first the defaults are taken away first, so that the list is
 * exactly the old one. Column privileges name their column.
 */
std::string grant_statements(ZQconn *conn, const Settings &settings, const char *acl, const std::string &prefix,
                             const std::string &on, const std::string &owner, bool revoke_first,
                             const std::string &column = "");

/*
 * A kind of object outside every database (a role, a database, a
 * tablespace): the word COMMENT ON names it by, its catalog, its name
 * column, and a condition choosing its rows (alias o).
 */
struct SharedKind {
    const char *word, *catalog, *name_column;
    std::string rows = "TRUE";
};

/*
 * The COMMENT ON statements of the chosen objects of these kinds, or with
 * labels their SECURITY LABEL statements: one a line, each text a literal
 * on that line, ordered by object (and provider).
 */
std::string shared_comment_statements(ZQconn *conn, const std::vector<SharedKind> &kinds, bool labels);

/*
 * What is set from inside the database conn is connected to once it is
 * made: its settings and its roles' settings in it, its comment and (unless
 * no_security_labels) its labels. They are text in the database's own
 * encoding, which a session of another database would take for its own.
 */
std::string database_properties(ZQconn *conn, const Settings &settings);

/*
 * The statement that sets a trigger's or rule's (word) firing mode, as its
 * catalog letter gives it ("D", "R", "A"); empty for the default ("O").
 */
std::string firing_mode_statement(const std::string &table, const char *word, const std::string &name, const char *mode);

/*
 * The catalog reader: it reads the objects of the database its connection
 * is connected to into entries, as the settings it is made with say.
 * Catalog queries run with only qx_catalog in the search path, so that
 * deparsed expressions name every user object with its schema.
 */
class CatalogReader {
  public:
    /* The connection and the settings must outlive the reader. */
    CatalogReader(ZQconn *conn, const Settings &settings);
    ~CatalogReader();
    CatalogReader(const CatalogReader &) = delete;
    CatalogReader &operator=(const CatalogReader &) = delete;

    /* Starts a new entry; the statements written after it go into it. */
    Entry &begin_entry(Section section, const std::string &desc, const std::string &nspname, const std::string &tag,
                       const std::string &owner, const std::string &drop = "");
    void emit(const std::string &text);

    /*
     * Takes ACCESS SHARE locks on the tables a logical dump reads (those the
     * settings' filters choose), so that none is dropped or altered under it;
     * with a timeout ("200", "1s") a lock not had by then fails the dump.
     */
    void lock_tables(const std::string &lock_wait_timeout);

    /* Reads the database's objects into entries, after those begun so far. */
    void read_database();

    /* The entries made so far, handed over (the reader starts afresh). */
    std::vector<Entry> take_entries();

    struct Reading; /* its state and the functions that read each kind (dumpcatalog_reading.h) */

  private:
    std::unique_ptr<Reading> reading_;
};

} // namespace dumpcat
