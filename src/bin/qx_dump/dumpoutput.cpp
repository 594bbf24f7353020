/*
 * Data entries read from the server, and the plain script of a list of
 * entries (see dumpoutput.h).
 */
#include "corvex_fe.h"

#include "dumpoutput.h"

#include "fe_utils/string_utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dumpcat {

namespace {

void put(const Sink &sink, const std::string &text)
{
    sink(text.data(), text.size());
}

/* The select list of a data entry's columns ("*" for a table without columns). */
std::string select_list(const Entry &e)
{
    return e.columns.empty() ? "*" : e.columns.substr(1, e.columns.size() - 2);
}

void read_table_copy(ZQconn *conn, const Entry &e, const Sink &sink)
{
    std::string sql = e.filter.empty() ? "COPY " + e.table + (e.columns.empty() ? "" : " ") + e.columns + " TO stdout"
                                       : "COPY (SELECT " + select_list(e) + " FROM ONLY " + e.table + " " + e.filter +
                                             ") TO stdout";
    ZQresult *res = ZQexec(conn, sql.c_str());
    if (ZQresultStatus(res) != ZQRES_COPY_OUT)
        fail("could not read the rows of table %s: %s", e.table.c_str(), ZQerrorMessage(conn));
    ZQclear(res);
    for (;;) {
        char *row = nullptr;
        int len = ZQgetCopyData(conn, &row, 0);
        if (len < 0)
            break;
        sink(row, static_cast<size_t>(len));
        ZQfreemem(row);
    }
    res = ZQgetResult(conn);
    if (ZQresultStatus(res) != ZQRES_COMMAND_OK)
        fail("could not read the rows of table %s: %s", e.table.c_str(), ZQerrorMessage(conn));
    ZQclear(res);
    while ((res = ZQgetResult(conn)) != nullptr)
        ZQclear(res);
}

void read_table_inserts(ZQconn *conn, const Entry &e, bool with_columns, const Sink &sink)
{
    std::string select = "SELECT " + select_list(e) + " FROM ONLY " + e.table;
    if (!e.filter.empty())
        select += " " + e.filter;
    ZQclear(run(conn, "DECLARE _qx_dump_rows NO SCROLL CURSOR FOR " + select));
    bool any = false;
    std::string head = "INSERT INTO " + e.table + (with_columns && !e.columns.empty() ? " " + e.columns : "") + " VALUES (";
    for (;;) {
        Rows rows(run(conn, "FETCH 100 FROM _qx_dump_rows"));
        if (rows.count() == 0)
            break;
        any = true;
        int fields = ZQnfields(rows.result());
        for (int i = 0; i < rows.count(); i++) {
            if (fields == 0) {
                put(sink, "INSERT INTO " + e.table + " DEFAULT VALUES;\n");
                continue;
            }
            std::string line = head;
            for (int f = 0; f < fields; f++) {
                if (f > 0)
                    line += ", ";
                if (ZQgetisnull(rows.result(), i, f))
                    line += "NULL";
                else
                    line += literal(ZQgetvalue(rows.result(), i, f));
            }
            put(sink, line + ");\n");
        }
    }
    ZQclear(run(conn, "CLOSE _qx_dump_rows"));
    /* A table with no rows writes nothing, not even the blank line that ends its rows. */
    if (any)
        put(sink, "\n");
}

/* A large object's bytes, written back in one statement so that no transaction block is needed. */
void read_blob(ZQconn *conn, const Entry &e, const Sink &sink)
{
    Oid oid = static_cast<Oid>(strtoul(e.reloid.c_str(), nullptr, 10));
    int fd = lo_open(conn, oid, INV_READ);
    if (fd < 0)
        fail("could not open large object %s: %s", e.reloid.c_str(), ZQerrorMessage(conn));
    static const char hex[] = "0123456789abcdef";
    std::string text = "SELECT qx_catalog.lowrite(qx_catalog.lo_open('" + e.reloid + "', 131072), '\\x";
    char buf[16384];
    for (;;) {
        int n = lo_read(conn, fd, buf, sizeof(buf));
        if (n < 0)
            fail("could not read large object %s: %s", e.reloid.c_str(), ZQerrorMessage(conn));
        if (n == 0)
            break;
        for (int i = 0; i < n; i++) {
            text += hex[(static_cast<unsigned char>(buf[i]) >> 4) & 0xF];
            text += hex[static_cast<unsigned char>(buf[i]) & 0xF];
        }
    }
    lo_close(conn, fd);
    put(sink, text + "'::qx_catalog.bytea);\n\n");
}

bool in_list(const std::vector<std::string> &list, const std::string &name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

void write_text(FILE *out, const std::string &text)
{
    write_output(out, text.data(), text.size());
}

/* Removes the files of a directory archive and the directory; false when something else is left in it. */
bool remove_archive_directory(const std::string &dir, bool all_files)
{
    DIR *d = opendir(dir.c_str());
    if (d != nullptr) {
        while (struct dirent *de = readdir(d)) {
            std::string name = de->d_name;
            if (name != "." && name != ".." && (all_files || is_archive_file_name(name)))
                unlink((dir + "/" + name).c_str());
        }
        closedir(d);
    }
    return rmdir(dir.c_str()) == 0;
}

/* Writes a file or directory (what it is) to disk, failing with the name shown. */
void sync_path(const std::string &path, int flags, const char *what, const std::string &shown)
{
    int fd = ::open(path.c_str(), O_RDONLY | flags);
    bool ok = fd >= 0 && fsync(fd) == 0;
    int err = errno;
    if (fd >= 0)
        close(fd);
    if (!ok)
        fail("could not write %s \"%s\" to disk: %s\n", what, shown.c_str(), strerror(err));
}

void sync_directory(const std::string &dir, const std::string &shown)
{
    sync_path(dir, O_DIRECTORY, "directory", shown);
}

/* The directory a path is in ("." for a bare name). */
std::string parent_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void write_output(FILE *out, const char *data, size_t len)
{
    if (len > 0 && fwrite(data, 1, len, out) != len)
        fail("could not write the output: %s\n", strerror(errno));
}

OutputFile::~OutputFile()
{
    if (f_ != nullptr && f_ != stdout)
        fclose(f_);
    /* Not renamed: the program is failing. */
    if (!temp_.empty())
        unlink(temp_.c_str());
}

FILE *OutputFile::open(const std::string &path, const std::string &shown)
{
    /* "-" is standard output, as it is standard input to the restore. */
    bool standard_output = path.empty() || path == "-";
    shown_ = !shown.empty() ? shown : standard_output ? std::string("(standard output)") : path;
    if (standard_output)
        return f_ = stdout;
    final_ = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        /* The file a link names is the one replaced, not the link. */
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr)
            final_ = resolved;
    }
    if (stat(final_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if ((f_ = fopen(final_.c_str(), "wb")) == nullptr)
            fail("could not open output file \"%s\": %s\n", shown_.c_str(), strerror(errno));
        return f_;
    }
    /* The unfinished file's name is the program's own: a failure names the file the user gave. */
    std::string pattern = final_ + ".partial-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        fail("could not open output file \"%s\": %s\n", shown_.c_str(), strerror(errno));
    temp_ = pattern;
    /* The mode a newly made file would have. */
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0 || (f_ = fdopen(fd, "wb")) == nullptr)
        fail("could not open output file \"%s\": %s\n", shown_.c_str(), strerror(errno));
    return f_;
}

void OutputFile::commit()
{
    if (f_ == nullptr)
        return;
    FILE *f = f_;
    f_ = nullptr;
    bool ok = fflush(f) == 0 && (temp_.empty() || fsync(fileno(f)) == 0);
    if (f != stdout)
        ok = fclose(f) == 0 && ok;
    if (!ok)
        fail("could not write to output file \"%s\": %s\n", shown_.c_str(), strerror(errno));
    if (temp_.empty())
        return;
    if (rename(temp_.c_str(), final_.c_str()) != 0)
        fail("could not rename \"%s\" to \"%s\": %s\n", temp_.c_str(), final_.c_str(), strerror(errno));
    temp_.clear();
}

bool is_archive_file_name(const std::string &name)
{
    /* A contents file left unfinished inside the directory by a dump of an earlier version is one too. */
    const std::string unfinished = "toc.dat.partial-";
    if (name == "toc.dat" || (name.size() == unfinished.size() + 6 && name.compare(0, unfinished.size(), unfinished) == 0))
        return true;
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
        digits++;
    std::string rest = name.substr(digits);
    return digits > 0 && (rest == ".dat" || rest == ".dat.gz");
}

void sync_file(const std::string &path, const std::string &shown)
{
    sync_path(path, 0, "file", shown);
}

OutputDirectory::~OutputDirectory()
{
    /* Not put in place: the program is failing. Only this program wrote into it (it was made new, mode 0700). */
    if (!temp_.empty())
        remove_archive_directory(temp_, true);
}

const std::string &OutputDirectory::open(const std::string &path)
{
    shown_ = path;
    final_ = path;
    while (final_.size() > 1 && final_.back() == '/')
        final_.pop_back();
    struct stat st;
    if (lstat(final_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        /* The directory a link names is the one replaced, not the link. */
        char resolved[PATH_MAX];
        if (realpath(final_.c_str(), resolved) != nullptr)
            final_ = resolved;
    }
    if (stat(final_.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            fail("could not create directory \"%s\": %s\n", path.c_str(), strerror(EEXIST));
        /* Only an earlier archive is replaced: anything else in the directory is not this program's to remove. */
        DIR *d = opendir(final_.c_str());
        if (d == nullptr)
            fail("could not open directory \"%s\": %s\n", path.c_str(), strerror(errno));
        std::string other;
        while (struct dirent *de = readdir(d)) {
            std::string name = de->d_name;
            struct stat file;
            if (name == "." || name == ".." || !other.empty())
                continue;
            if (!is_archive_file_name(name) || lstat((final_ + "/" + name).c_str(), &file) != 0 ||
                !S_ISREG(file.st_mode))
                other = name;
        }
        closedir(d);
        if (!other.empty())
            fail("directory \"%s\" exists and holds \"%s\", which is not a file of an archive: it is not replaced\n",
                 path.c_str(), other.c_str());
        replaces_ = true;
    }
    std::string pattern = final_ + ".partial-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        fail("could not create directory \"%s\": %s\n", path.c_str(), strerror(errno));
    temp_ = pattern;
    return temp_;
}

void OutputDirectory::commit()
{
    if (temp_.empty())
        return;
    sync_directory(temp_, shown_);
    if (!replaces_) {
        if (rename(temp_.c_str(), final_.c_str()) != 0)
            fail("could not rename \"%s\" to \"%s\": %s\n", temp_.c_str(), final_.c_str(), strerror(errno));
    } else if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), RENAME_EXCHANGE) != 0) {
        /*
         * A file system that cannot swap two names: the earlier archive is
         * moved aside whole first, so that one of the two is always complete.
         */
        if (errno != EINVAL && errno != ENOSYS)
            fail("could not rename \"%s\" to \"%s\": %s\n", temp_.c_str(), final_.c_str(), strerror(errno));
        std::string aside = final_ + ".previous-XXXXXX";
        if (mkdtemp(aside.data()) == nullptr || rename(final_.c_str(), aside.c_str()) != 0)
            fail("could not move the earlier archive \"%s\" aside: %s\n", shown_.c_str(), strerror(errno));
        if (rename(temp_.c_str(), final_.c_str()) != 0)
            fail("could not rename \"%s\" to \"%s\" (the earlier archive is \"%s\"): %s\n", temp_.c_str(),
                 final_.c_str(), aside.c_str(), strerror(errno));
        temp_ = aside;
    }
    /*
     * From here the complete archive has the name: what temp_ now names is
     * the earlier one, which the destructor must not remove should the
     * rename not reach the disk.
     */
    std::string earlier = temp_;
    temp_.clear();
    sync_directory(parent_of(final_), shown_);
    if (replaces_ && !remove_archive_directory(earlier, false))
        fprintf(stderr, "%s: warning: could not remove the earlier archive, now \"%s\": %s\n", progname,
                earlier.c_str(), strerror(errno));
}

void check_server_version(ZQconn *conn)
{
    int server = ZQserverVersion(conn);
    if (server / 100 > QX_VERSION_NUM / 100)
        fail("server version: %d.%d; %s version: %s\naborting because of server version mismatch\n", server / 10000,
             (server / 100) % 100, progname, QX_VERSION);
}

std::string connect_line(const std::string &dbname)
{
    if (dbname.find_first_of("\r\n") != std::string::npos)
        fail("database name \"%s\" contains a newline or carriage return: a script cannot name it in \\connect\n",
             dbname.c_str());
    return "\\connect " + id(dbname) + "\n\n";
}

std::string one_line(const std::string &text)
{
    std::string line = text;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

void set_data_style(std::vector<Entry> &entries, DataStyle style)
{
    if (style != DataStyle::copy)
        for (Entry &e : entries)
            e.copy_stmt.clear();
}

void read_entry_data(ZQconn *conn, const Entry &e, DataStyle style, const Sink &sink)
{
    if (e.data == DataKind::blob)
        read_blob(conn, e, sink);
    else if (!e.copy_stmt.empty())
        read_table_copy(conn, e, sink);
    else
        read_table_inserts(conn, e, style == DataStyle::column_inserts, sink);
}

bool made_by_create(const Entry &e)
{
    return e.desc == kDatabaseDesc || e.desc == kDatabaseInsideDesc;
}

const Entry *find_entry(const std::vector<Entry> &entries, const char *desc)
{
    for (const Entry &e : entries)
        if (e.desc == desc)
            return &e;
    return nullptr;
}

bool Selection::in_scope(const Entry &e) const
{
    return !made_by_create(e) && section_wanted(options, e.section) && (schemas.empty() || in_list(schemas, e.nspname));
}

bool Selection::by_name() const
{
    return !tables.empty() || !indexes.empty() || !functions.empty() || !triggers.empty();
}

bool Selection::wanted(const Entry &e) const
{
    if (!in_scope(e))
        return false;
    if (!by_name())
        return true;
    if ((e.desc == "TABLE" || e.desc == "TABLE DATA" || e.desc == "VIEW" || e.desc == "SEQUENCE" ||
         e.desc == "SEQUENCE SET" || e.desc == "FOREIGN TABLE") &&
        in_list(tables, e.tag))
        return true;
    if (e.desc == "INDEX" && in_list(indexes, e.tag))
        return true;
    if ((e.desc == "FUNCTION" || e.desc == "AGGREGATE") && in_list(functions, e.tag))
        return true;
    if (e.desc == "TRIGGER" && in_list(triggers, e.tag.substr(e.tag.rfind(' ') + 1)))
        return true;
    return false;
}

bool Selection::listed(const Entry &e) const
{
    return !use_list || std::find(list.begin(), list.end(), e.id) != list.end();
}

/*
 * The entries a list chose, in its order as far as their dependencies
 * allow: each after the chosen entries it depends on that come before it in
 * the archive (the archive's order keeps them all but those of a loop the
 * dump could not break), and the sections in their order (rows after their
 * tables, indexes and keys after the rows), as a parallel restore runs
 * them, so that an edited order loads as the archive's does. Of the entries
 * free to come next, the one of the earliest section listed first.
 */
static std::vector<const Entry *> in_list_order(const std::vector<Entry> &entries, const Selection &sel)
{
    std::map<int, size_t> archive_at;
    for (size_t i = 0; i < entries.size(); i++)
        archive_at.emplace(entries[i].id, i);
    std::vector<const Entry *> listed;
    std::map<int, size_t> listed_at;
    for (int wanted_id : sel.list) {
        auto a = archive_at.find(wanted_id);
        if (a != archive_at.end() && sel.wanted(entries[a->second]) && listed_at.emplace(wanted_id, listed.size()).second)
            listed.push_back(&entries[a->second]);
    }
    std::vector<std::vector<size_t>> followers(listed.size());
    std::vector<size_t> waiting(listed.size(), 0);
    for (size_t i = 0; i < listed.size(); i++)
        for (int d : listed[i]->deps) {
            auto l = listed_at.find(d);
            if (l != listed_at.end() && l->second != i && archive_at[d] < archive_at[listed[i]->id]) {
                followers[l->second].push_back(i);
                waiting[i]++;
            }
        }
    std::set<std::pair<int, size_t>> ready;
    auto free = [&](size_t i) { ready.emplace(static_cast<int>(listed[i]->section), i); };
    for (size_t i = 0; i < listed.size(); i++)
        if (waiting[i] == 0)
            free(i);
    std::vector<const Entry *> chosen;
    while (!ready.empty()) {
        size_t i = ready.begin()->second;
        ready.erase(ready.begin());
        chosen.push_back(listed[i]);
        for (size_t f : followers[i])
            if (--waiting[f] == 0)
                free(f);
    }
    return chosen;
}

std::vector<const Entry *> selected_entries(const std::vector<Entry> &entries, const Selection &sel)
{
    if (sel.use_list)
        return in_list_order(entries, sel);
    std::vector<const Entry *> chosen;
    /*
     * Objects chosen by name take the comments and security labels on them
     * (tied to them in the entries' dependencies) where the sections and
     * schemas chosen hold those.
     */
    std::set<int> named;
    if (sel.by_name())
        for (const Entry &e : entries)
            if (sel.wanted(e))
                named.insert(e.id);
    auto tied = [&](const Entry &e) {
        return (e.desc == "COMMENT" || e.desc == "SECURITY LABEL") && sel.in_scope(e) &&
               std::any_of(e.deps.begin(), e.deps.end(), [&](int d) { return named.count(d) > 0; });
    };
    for (int s = 1; s <= 3; s++)
        for (const Entry &e : entries)
            if (static_cast<int>(e.section) == s && (sel.wanted(e) || tied(e)))
                chosen.push_back(&e);
    return chosen;
}

std::string trigger_modes(ZQconn *conn, const Entry &e)
{
    std::string sql = "SELECT t.tgname, t.tgenabled FROM qx_catalog.qx_trigger t WHERE t.tgrelid = " + literal(e.table) +
                      "::qx_catalog.regclass AND t.tgenabled <> 'O' ORDER BY t.tgname";
    ZQresult *res = ZQexec(conn, sql.c_str());
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        ZQclear(res);
        return "";
    }
    Rows rows(res);
    std::string statements;
    for (int i = 0; i < rows.count(); i++)
        statements += firing_mode_statement(e.table, "TRIGGER", id(rows.get(i, "tgname")), rows.get(i, "tgenabled"));
    return statements;
}

std::string trigger_modes(const std::vector<Entry> &entries, const Entry &e)
{
    static const char *const modes[] = {"D", "R", "A"};
    std::string statements;
    for (const Entry &t : entries) {
        if (t.desc != "TRIGGER" || t.nspname != e.nspname || t.tag.compare(0, e.tag.size() + 1, e.tag + " ") != 0)
            continue;
        std::string name = id(t.tag.substr(e.tag.size() + 1));
        for (const char *mode : modes) {
            std::string statement = firing_mode_statement(e.table, "TRIGGER", name, mode);
            if (t.defn.find("\n" + statement) != std::string::npos)
                statements += statement;
        }
    }
    return statements;
}

std::string entry_statements(const Entry &e, const Selection &sel)
{
    std::string text = e.defn;
    if (!sel.options.no_owner)
        text += e.owner_defn;
    if (!sel.options.no_privileges)
        text += e.acl_defn;
    return text;
}

std::string database_statements(const Entry &e, const Selection &sel)
{
    std::string text = entry_statements(e, sel);
    /* CREATE DATABASE is its first line (a restore runs them one a line). */
    size_t end = text.find('\n');
    if (!sel.no_tablespaces && !e.tablespace.empty() && end != std::string::npos && end > 0 && text[end - 1] == ';')
        text.insert(end - 1, " TABLESPACE = " + id(e.tablespace));
    return text;
}

std::string tablespace_switch(const Entry &e, const Selection &sel, std::string &current)
{
    if (sel.no_tablespaces || e.tablespace == current)
        return "";
    current = e.tablespace;
    return "SET default_tablespace = " + (current.empty() ? std::string("''") : id(current)) + ";\n";
}

/*
 * An entry's statements as the script writes them under its header: the
 * blank lines the reader put between the parts of its entries (statements,
 * owner, privileges) cut from where a part is empty, so that the text
 * neither starts with a blank line nor ends in more than one. Inside the
 * text they stay: they may be part of a function's body.
 */
static std::string spaced_statements(const std::string &text)
{
    size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of('\n');
    return text.substr(first, last + 1 - first) + "\n\n";
}

void write_script(FILE *out, const std::vector<Entry> &entries, const Selection &sel, const ScriptOptions &so,
                  const std::function<void(const Entry &, FILE *)> &write_data)
{
    std::vector<const Entry *> chosen = selected_entries(entries, sel);
    write_text(out, "--\n-- Corvex database dump\n--\n\n");
    const std::string set_encoding = so.encoding.empty() ? "" : "SET client_encoding = " + literal(so.encoding) + ";\n";
    const Entry *database = sel.options.create ? find_entry(entries, kDatabaseDesc) : nullptr;
    if (database != nullptr) {
        /* Its name and its owner's are written in the dump's encoding too. */
        if (!set_encoding.empty())
            write_text(out, set_encoding + "\n");
        /* Left out of a list, it is not made: the script goes into the one there is. */
        if (sel.listed(*database)) {
            if (sel.options.clean)
                write_text(out, database->drop);
            write_text(out, database_statements(*database, sel));
        }
        write_text(out, connect_line(database->tag));
    }
    write_text(out, "SET statement_timeout = 0;\n" + set_encoding);
    write_text(out, "SET standard_conforming_strings = on;\n"
                    "SET check_function_bodies = false;\n"
                    "SET client_min_messages = warning;\n"
                    "SET search_path = qx_catalog;\n");
    /* A database the script makes gets its settings first: a read-only default must not stop the script. */
    if (sel.options.create || so.properties)
        write_text(out, "SET default_transaction_read_only = off;\n");
    write_text(out, "\n");
    const Entry *inside = database != nullptr || so.properties ? find_entry(entries, kDatabaseInsideDesc) : nullptr;
    if (inside != nullptr && sel.listed(*inside))
        write_text(out, spaced_statements(entry_statements(*inside, sel)));
    if (so.single_transaction)
        write_text(out, "BEGIN;\n\n");
    /* With create the database is new: clean has dropped it whole. */
    if (sel.options.clean && !sel.options.create) {
        for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
            write_text(out, (*it)->drop);
        write_text(out, "\n");
    }
    std::string space;
    for (const Entry *e : chosen) {
        std::string set_space = tablespace_switch(*e, sel, space);
        if (!set_space.empty())
            write_text(out, set_space + "\n");
        /* Names go into a comment line: one with a newline must not end it. */
        write_text(out, "--\n-- Name: " + one_line(e->tag) + "; Type: " + e->desc + "; Schema: " +
                            (e->nspname.empty() ? "-" : one_line(e->nspname)) + "; Owner: " +
                            (e->owner.empty() || sel.options.no_owner ? "-" : one_line(e->owner)) + "\n--\n\n");
        write_text(out, spaced_statements(entry_statements(*e, sel)));
        if (e->data == DataKind::none)
            continue;
        bool toggle = sel.options.disable_triggers && sel.options.data_only && e->data == DataKind::table;
        if (toggle)
            write_text(out, "ALTER TABLE " + e->table + " DISABLE TRIGGER ALL;\n\n");
        write_text(out, e->copy_stmt);
        write_data(*e, out);
        if (!e->copy_stmt.empty())
            write_text(out, "\\.\n\n");
        if (toggle)
            write_text(out, "ALTER TABLE " + e->table + " ENABLE TRIGGER ALL;\n" +
                                (so.trigger_modes ? so.trigger_modes(*e) : std::string()) + "\n");
    }
    if (so.single_transaction)
        write_text(out, "COMMIT;\n\n");
    write_text(out, "--\n-- Corvex database dump complete\n--\n\n");
    if (fflush(out) != 0)
        fail("could not write the output: %s\n", strerror(errno));
}

} // namespace dumpcat
