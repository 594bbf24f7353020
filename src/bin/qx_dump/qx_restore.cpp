/*
 * qx_restore: restores a database from an archive made by qx_dump (custom,
 * directory or tar format), into a database (-d) or as a script. The whole
 * archive is read and checked before anything is restored (one read from
 * standard input or a pipe is copied to a temporary file for that). Errors are
 * counted and reported at the end (exit status 1) unless -e stops at the
 * first; -j restores the entries over several connections, each once the
 * entries it depends on are restored.
 */
#include "corvex_fe.h"

#include "dumparchive.h"
#include "dumpcatalog.h"
#include "dumpoptions.h"
#include "dumpoutput.h"
#include "dumpsort.h"
#include "fe_utils/string_utils.h"
#include "job_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <getopt.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace dumpcat;

namespace {

/* qx_restore's own options. */
struct Options {
    std::string dbname, list_file;
    bool list = false, single_transaction = false, exit_on_error = false;
    int jobs = 1;
};

/* What a restore works from: the options, the archive and what is taken from it. */
struct Restore {
    const CommonOptions &common;
    const Options &opts;
    const ArchiveReader &archive;
    const Selection &sel;
};

/* qx_restore's options, each with its help and what it does. */
CommandLine command_line(CommonOptions &common, Options &opts, Selection &sel)
{
    return {"restores a Corvex database from an archive created by qx_dump.",
            "[OPTION]... [FILE]",
            {{"General options:",
              27,
              {{"dbname", 'd', "NAME", "connect to database name", set_text(opts.dbname)},
               {"file", 'f', "FILENAME", "output file name", set_text(common.file)},
               {"format", 'F', "c|d|t", "backup file format (should be automatic)",
                [](const char *arg) {
                    if (find_archive_format(arg) == nullptr)
                        fail("unrecognized archive format \"%s\"; please specify \"c\", \"d\", or \"t\"\n", arg);
                }},
               {"list", 'l', nullptr, "print summarized TOC of the archive", set_flag(opts.list)},
               {"verbose", 'v', nullptr, "verbose mode", set_flag(common.verbose)}}},
             {"Options controlling the restore:",
              31,
              {{"data-only", 'a', nullptr, "restore only the data, no schema", set_flag(common.data_only)},
               {"clean", 'c', nullptr, "clean (drop) database objects before recreating", set_flag(common.clean)},
               {"create", 'C', nullptr, "create the target database", set_flag(common.create)},
               {"exit-on-error", 'e', nullptr, "exit on error, default is to continue", set_flag(opts.exit_on_error)},
               {"index", 'I', "NAME", "restore named index", add_to(sel.indexes)},
               {"jobs", 'j', "NUM", "use this many parallel jobs to restore",
                [&opts](const char *arg) {
                    char *end = nullptr;
                    long n = strtol(arg, &end, 10);
                    if (end == arg || *end != '\0' || n < 1 || n > 64)
                        fail("invalid number of parallel jobs \"%s\" (1 to 64)\n", arg);
                    opts.jobs = static_cast<int>(n);
                }},
               {"use-list", 'L', "FILENAME", "use table of contents from this file for\nselecting/ordering output",
                set_text(opts.list_file)},
               {"schema", 'n', "NAME", "restore only objects in this schema", add_to(sel.schemas)},
               {"no-owner", 'O', nullptr, "skip restoration of object ownership", set_flag(common.no_owner)},
               {"function", 'P', "NAME(args)", "restore named function", add_to(sel.functions)},
               {"schema-only", 's', nullptr, "restore only the schema, no data", set_flag(common.schema_only)},
               {"table", 't', "NAME", "restore named table", add_to(sel.tables)},
               {"trigger", 'T', "NAME", "restore named trigger", add_to(sel.triggers)},
               {"no-privileges", 'x', nullptr, "skip restoration of access privileges (grant/revoke)",
                set_flag(common.no_privileges)},
               {"no-acl", 0, nullptr, nullptr, set_flag(common.no_privileges)},
               {"no-tablespaces", 0, nullptr, "do not restore tablespace assignments", set_flag(sel.no_tablespaces)},
               {"single-transaction", '1', nullptr, "restore as a single transaction", set_flag(opts.single_transaction)},
               {"disable-triggers", 0, nullptr, "disable triggers during data-only restore",
                set_flag(common.disable_triggers)},
               {"section", 0, "SECTION", "restore named section (pre-data, data, or post-data)",
                choose_section(common)}}}},
            "If no input file name is supplied, then standard input is used.\n"};
}

const char *section_name(Section s)
{
    switch (s) {
        case Section::pre_data: return "PRE-DATA";
        case Section::data: return "DATA";
        case Section::post_data: return "POST-DATA";
        default: return "NONE";
    }
}

void print_list(FILE *out, const ArchiveReader &archive, const Selection &sel)
{
    fprintf(out, ";\n; Archive created at %s\n;     dbname: %s\n;     TOC Entries: %zu\n;     Compression: %d\n"
                 ";     Format: %s\n;     Encoding: %s\n;     Dumped from database version: %d.%d\n;\n",
            archive.info.created.c_str(), archive.info.dbname.c_str(), archive.entries.size(), archive.info.compression,
            archive.format->listing_name,
            archive.info.encoding.c_str(), archive.info.server_version / 10000, (archive.info.server_version / 100) % 100);
    /* The database's own entries first: a list keeps them (for -C) or leaves them out. */
    std::vector<const Entry *> shown;
    for (const Entry &e : archive.entries)
        if (made_by_create(e) && sel.listed(e))
            shown.push_back(&e);
    for (const Entry *e : selected_entries(archive.entries, sel))
        shown.push_back(e);
    for (const Entry *e : shown)
        fprintf(out, "%d; %s %s %s %s %s\n", e->id, section_name(e->section), e->desc.c_str(),
                e->nspname.empty() ? "-" : one_line(e->nspname).c_str(), one_line(e->tag).c_str(),
                e->owner.empty() ? "-" : one_line(e->owner).c_str());
}

/* The entries a list file names, in its order: the number before ';' on each line, ';' lines being comments. */
void read_list(const std::string &path, const ArchiveReader &archive, Selection &sel)
{
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr)
        fail("could not open TOC file \"%s\": %s\n", path.c_str(), strerror(errno));
    char line[8192];
    int number = 0;
    while (fgets(line, sizeof(line), f) != nullptr) {
        number++;
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == ';' || *p == '\n' || *p == '\0')
            continue;
        char *end = nullptr;
        long id = strtol(p, &end, 10);
        if (end == p || *end != ';' || id <= 0) {
            fclose(f);
            fail("line %d of TOC file \"%s\" is not an entry (\"ID; ...\")\n", number, path.c_str());
        }
        bool known = false;
        for (const Entry &e : archive.entries)
            known = known || e.id == id;
        if (!known) {
            fclose(f);
            fail("line %d of TOC file \"%s\" names entry %ld, which the archive does not have\n", number, path.c_str(),
                 id);
        }
        sel.list.push_back(static_cast<int>(id));
    }
    fclose(f);
    sel.use_list = true;
}

/* A connection that restores entries, counting its errors. */
struct Restorer {
    const Restore &r;
    ZQconn *conn = nullptr;
    int errors = 0;
    std::string space; /* the session's default tablespace as the entries have set it */

    void report(const Entry *e, const char *message)
    {
        errors++;
        if (e != nullptr)
            fprintf(stderr, "%s: error from TOC entry %d; %s %s %s: %s", progname, e->id, e->desc.c_str(),
                    e->nspname.empty() ? "-" : e->nspname.c_str(), e->tag.c_str(), message);
        else
            fprintf(stderr, "%s: error: %s", progname, message);
        if (r.opts.exit_on_error || r.opts.single_transaction) {
            if (r.opts.single_transaction)
                fprintf(stderr, "%s: the transaction is rolled back: nothing was restored\n", progname);
            throw ProgramError("", 1, ProgramError::Shown::already);
        }
    }

    /* Runs statements; a failing one is reported against the entry. */
    void exec(const Entry *e, const std::string &sql)
    {
        if (sql.empty())
            return;
        ZQresult *res = ZQexec(conn, sql.c_str());
        ExecStatusType st = ZQresultStatus(res);
        if (st != ZQRES_COMMAND_OK && st != ZQRES_TUPLES_OK && st != ZQRES_EMPTY_QUERY)
            report(e, ZQerrorMessage(conn));
        ZQclear(res);
    }

    /* A data entry: a table's rows go to the server as they are read, statements run once they are all read. */
    void data(const Entry &e)
    {
        bool toggle = r.common.disable_triggers && r.common.data_only && e.data == DataKind::table;
        /* ENABLE TRIGGER ALL enables every trigger: those in another mode are set back to it after. */
        std::string modes = toggle ? trigger_modes(conn, e) : "";
        if (toggle)
            exec(&e, "ALTER TABLE " + e.table + " DISABLE TRIGGER ALL");
        if (e.copy_stmt.empty()) {
            std::string statements;
            read_archive_data(r.archive, e, [&](const char *data, size_t len) { statements.append(data, len); });
            exec(&e, statements);
        } else {
            copy(e);
        }
        if (toggle)
            exec(&e, "ALTER TABLE " + e.table + " ENABLE TRIGGER ALL;\n" + modes);
    }

    void copy(const Entry &e)
    {
        ZQresult *res = ZQexec(conn, e.copy_stmt.c_str());
        bool ok = ZQresultStatus(res) == ZQRES_COPY_IN;
        ZQclear(res);
        if (!ok) {
            report(&e, ZQerrorMessage(conn));
            return;
        }
        bool sent = true;
        read_archive_data(r.archive, e, [&](const char *data, size_t len) {
            if (sent && len > 0)
                sent = ZQputCopyData(conn, data, static_cast<int>(len)) > 0;
        });
        ZQputCopyEnd(conn, sent ? nullptr : "could not send the rows");
        ok = sent;
        while (ZQresult *res = ZQgetResult(conn)) {
            ok = ok && ZQresultStatus(res) == ZQRES_COMMAND_OK;
            ZQclear(res);
        }
        if (!ok)
            report(&e, ZQerrorMessage(conn));
    }

    void entry(const Entry &e)
    {
        note(r.common, "restoring %s %s\n", e.desc.c_str(), e.tag.c_str());
        exec(&e, tablespace_switch(e, r.sel, space));
        exec(&e, entry_statements(e, r.sel));
        if (e.data != DataKind::none)
            data(e);
    }

    void start(const std::string &dbname)
    {
        conn = connect_db(r.common.conn, dbname);
        ZQclear(run(conn, "SET client_min_messages = warning"));
        exec(nullptr, "SET statement_timeout = 0; SET standard_conforming_strings = on; "
                      "SET check_function_bodies = false; SET search_path = qx_catalog");
        if (!r.archive.info.encoding.empty())
            exec(nullptr, "SET client_encoding = " + literal(r.archive.info.encoding));
        /* A database made by -C gets its settings first: a read-only default must not stop its restore. */
        if (r.common.create)
            exec(nullptr, "SET default_transaction_read_only = off");
    }
};

/* A child process that restores the items it is sent, one at a time, over its own connection. */
struct Worker {
    pid_t pid = -1;
    int to = -1, from = -1; /* the pipes: item numbers to it, the numbers of the items done back */
    std::deque<int> items;  /* the items sent to it and not reported done, in order */
};

/*
 * Items a job holds at once: the one it restores and the next, so that it
 * does not wait for this program to be scheduled between two small items.
 */
constexpr size_t kItemsAhead = 2;

Worker start_worker(const Restore &restore, const std::vector<const Entry *> &items, const std::string &dbname,
                    const std::vector<Worker> &others)
{
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0)
        fail("could not start a parallel restore job: %s\n", strerror(errno));
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        fail("could not start a parallel restore job: %s\n", strerror(errno));
    if (pid == 0) {
        /* Only its own pipes: another job's end must close when that job does. */
        for (const Worker &w : others) {
            close(w.to);
            close(w.from);
        }
        close(to[1]);
        close(from[0]);
        /* What ends a job ends its process here: unwinding into the parent's frames would act for it. */
        _exit(run_program([&] {
            Restorer job{restore};
            job.start(dbname);
            int item = 0;
            while (receive_number(to[0], item) && item >= 0 && static_cast<size_t>(item) < items.size()) {
                job.entry(*items[static_cast<size_t>(item)]);
                if (!send_number(from[1], item))
                    break;
            }
            ZQfinish(job.conn);
            return job.errors > 250 ? 250 : job.errors;
        }));
    }
    close(to[0]);
    close(from[1]);
    return Worker{pid, to[1], from[0], {}};
}

/*
 * Restores the items over several connections at once, one child process
 * each: every item is sent to an idle job once the items it depends on are
 * done and no running item works on its objects (see ReadyQueue). The
 * errors the jobs had.
 */
int restore_in_parallel(const Restore &restore, const std::vector<const Entry *> &items, const std::string &dbname,
                        const std::set<int> &shared, const std::function<bool(const Entry &)> &alone)
{
    if (items.empty())
        return 0;
    int jobs = std::min<int>(restore.opts.jobs, static_cast<int>(items.size()));
    /* A job that ends is found by its pipe; writing to it must not end this program. */
    signal(SIGPIPE, SIG_IGN);
    std::vector<Worker> workers;
    for (int w = 0; w < jobs; w++)
        workers.push_back(start_worker(restore, items, dbname, workers));
    ReadyQueue queue(items, shared, alone);
    bool lost = false; /* a job ended before its item was done: it stopped at an error (-e), or failed */
    while (!lost && !queue.finished()) {
        /* The idle jobs first, then one more each. */
        for (size_t ahead = 1; ahead <= kItemsAhead && !lost; ahead++)
            for (Worker &w : workers) {
                if (w.items.size() >= ahead)
                    continue;
                int i = queue.next();
                if (i < 0)
                    break;
                w.items.push_back(i);
                if (!send_number(w.to, i))
                    lost = true;
            }
        if (lost)
            break;
        std::vector<pollfd> fds;
        for (const Worker &w : workers)
            fds.push_back({w.items.empty() ? -1 : w.from, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("could not wait for the parallel restore jobs: %s\n", strerror(errno));
        }
        for (size_t k = 0; k < workers.size(); k++) {
            Worker &w = workers[k];
            if (w.items.empty() || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            int item = -1;
            if (!receive_number(w.from, item) || item != w.items.front()) {
                lost = true;
                continue;
            }
            queue.done(item);
            w.items.pop_front();
        }
    }
    /* Closing a job's pipe ends it once its item is done. */
    for (Worker &w : workers) {
        close(w.to);
        close(w.from);
    }
    int errors = 0;
    for (const Worker &w : workers) {
        int status = 0;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            errors += WEXITSTATUS(status);
        else
            errors++;
    }
    if (lost && errors == 0)
        fail("a parallel restore job ended before its item was restored\n");
    if (errors > 0 && restore.opts.exit_on_error)
        throw ProgramError("", 1, ProgramError::Shown::already);
    return errors;
}

} // namespace

static int restore_main(int argc, char *argv[])
{
    progname = "qx_restore";
    CommonOptions common;
    Options opts;
    Selection sel(common);
    optind = parse_command_line(argc, argv, command_line(common, opts, sel), common);
    std::string input = optind < argc ? argv[optind++] : "-";
    if (optind < argc)
        fail("too many command-line arguments (first is \"%s\")\n", argv[optind]);
    check_sections(common, true);
    if (!opts.dbname.empty() && !common.file.empty())
        fail("options -d/--dbname and -f/--file cannot be used together\n");
    if (opts.jobs > 1 && opts.single_transaction)
        fail("cannot specify both --single-transaction and multiple jobs\n");
    if (opts.jobs > 1 && opts.dbname.empty())
        fail("parallel restore (-j) needs a database to restore into (-d)\n");

    ArchiveReader archive;
    open_archive(input, archive);
    if (sel.no_tablespaces && archive.info.version < 4)
        fprintf(stderr, "%s: warning: archive \"%s\" is of version %d, which writes tablespaces into its statements: "
                        "--no-tablespaces cannot leave them out\n", progname, archive.path.c_str(), archive.info.version);
    if (!opts.list_file.empty())
        read_list(opts.list_file, archive, sel);
    if (opts.list) {
        /* The listing is the output: -f names its file as it names the script's. */
        OutputFile output;
        print_list(output.open(common.file), archive, sel);
        output.commit();
        return 0;
    }
    const Restore restore{common, opts, archive, sel};

    const Entry *database = find_entry(archive.entries, kDatabaseDesc);

    if (opts.dbname.empty()) {
        OutputFile output;
        FILE *out = output.open(common.file);
        ScriptOptions so;
        so.single_transaction = opts.single_transaction;
        so.encoding = archive.info.encoding;
        so.trigger_modes = [&](const Entry &e) { return trigger_modes(archive.entries, e); };
        write_script(out, archive.entries, sel, so, [&](const Entry &e, FILE *f) {
            read_archive_data(archive, e, [&](const char *data, size_t len) { write_output(f, data, len); });
        });
        output.commit();
        return 0;
    }

    Restorer main_conn{restore};
    std::string target = opts.dbname;
    if (common.create) {
        if (database == nullptr)
            fail("archive \"%s\" does not say how to create its database\n", archive.path.c_str());
        main_conn.start(opts.dbname);
        /* Left out of a list, it is not made: the restore goes into the one there is. */
        if (common.clean && sel.listed(*database))
            main_conn.exec(database, database->drop);
        /* One statement at a time: CREATE DATABASE cannot run with others. */
        std::string statements = sel.listed(*database) ? database_statements(*database, sel) : "";
        for (size_t at = 0, nl; at < statements.size(); at = nl + 1) {
            nl = statements.find('\n', at);
            if (nl == std::string::npos)
                nl = statements.size();
            main_conn.exec(database, statements.substr(at, nl - at));
        }
        ZQfinish(main_conn.conn);
        target = database->tag;
    }
    main_conn.start(target);
    /*
     * What the new database holds as text in its own encoding is set from
     * inside it (an archive of an earlier version has it in the entry above).
     */
    if (common.create)
        if (const Entry *inside = find_entry(archive.entries, kDatabaseInsideDesc))
            if (sel.listed(*inside))
                main_conn.exec(inside, entry_statements(*inside, sel));
    std::vector<const Entry *> chosen = selected_entries(archive.entries, sel);
    if (opts.single_transaction)
        main_conn.exec(nullptr, "BEGIN");
    /* With -C the database is new: -c has dropped it whole. */
    if (common.clean && !common.create)
        for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
            main_conn.exec(*it, (*it)->drop);

    int errors = 0;
    if (opts.jobs <= 1) {
        for (const Entry *e : chosen)
            main_conn.entry(*e);
    } else {
        /*
         * The pre-data items, then the data, then indexes, keys, triggers
         * and rules, which need only their own table's data, run over the
         * jobs, each after what it depends on; then foreign keys (which need
         * the keys) and the rest on one connection. Entries that depend on
         * one schema alone may run at once. Of the pre-data items only
         * tables run beside others: the others (types made as shells first,
         * operators naming each other) need more than their recorded
         * dependencies, and keep their place. A list (-L) chooses the
         * entries and their order within what the dependencies allow.
         */
        std::set<int> schemas;
        for (const Entry &e : archive.entries)
            if (e.desc == "SCHEMA")
                schemas.insert(e.id);
        std::vector<const Entry *> pre, data, post, last;
        for (const Entry *e : chosen) {
            if (e->section == Section::pre_data)
                pre.push_back(e);
            else if (e->section == Section::data)
                data.push_back(e);
            else if (e->desc == "INDEX" || e->desc == "CONSTRAINT" || e->desc == "TRIGGER" || e->desc == "RULE")
                post.push_back(e);
            else
                last.push_back(e);
        }
        auto not_table = [](const Entry &e) { return e.desc != "TABLE"; };
        auto none = [](const Entry &) { return false; };
        errors += restore_in_parallel(restore, pre, target, schemas, not_table);
        errors += restore_in_parallel(restore, data, target, schemas, none);
        errors += restore_in_parallel(restore, post, target, schemas, none);
        for (const Entry *e : last)
            main_conn.entry(*e);
    }
    if (opts.single_transaction)
        main_conn.exec(nullptr, "COMMIT");
    ZQfinish(main_conn.conn);
    errors += main_conn.errors;
    if (errors > 0) {
        fprintf(stderr, "%s: warning: errors ignored on restore: %d\n", progname, errors);
        return 1;
    }
    return 0;
}

/* A fatal error ends the program here, with its message and status, once the destructors have cleaned up. */
int main(int argc, char *argv[])
{
    return run_program([&] { return restore_main(argc, argv); });
}
