/*
 * The large-object commands over the client library's large-object calls.
 */
#include "corvex_fe.h"

#include "qxsh/largeobj.h"

#include "common/fe_memutils.h"
#include "fe_utils/print.h"
#include "qxsh/settings.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the large-object commands for export, import, unlink and list on the session's connection.
// The first three share one path: start_lo_xact opens a transaction if none is open, the client
// library call runs between SetCancelConn and ResetCancelConn, and finish_lo_xact or fail_lo_xact
// then ends only a transaction that the command itself opened. The own_transaction flag carries
// that fact between them. Their result line is printed only after finish_lo_xact succeeds. The
// list is a plain query shown through printQuery.
void print_lo_result(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Quiet mode silences only the query output; the log still gets its line, without the HTML tags.
// The arguments are started twice because the first vfprintf uses up ap.
void print_lo_result(const char *fmt, ...)
{
    va_list ap;
    if (!pset.quiet) {
        if (pset.print_options.table.format == PRINT_HTML)
            fputs("<p>", pset.query_output);
        va_start(ap, fmt);
        vfprintf(pset.query_output, fmt, ap);
        va_end(ap);
        if (pset.print_options.table.format == PRINT_HTML)
            fputs("</p>\n", pset.query_output);
        else
            fputs("\n", pset.query_output);
    }
    if (pset.log_stream != nullptr) {
        va_start(ap, fmt);
        vfprintf(pset.log_stream, fmt, ap);
        va_end(ap);
        fputs("\n", pset.log_stream);
    }
}

/* Makes sure a transaction block is open; *own_transaction tells whether this command opened it. */
bool start_lo_xact(const char *operation, bool *own_transaction)
{
    *own_transaction = false;
    if (pset.connection == nullptr) {
        qxsh_error("%s: not connected to a database\n", operation);
        return false;
    }
    switch (ZQtransactionStatus(pset.connection)) {
    case ZQTRANS_IDLE: {
        ZQresult *res = QXSHexec("BEGIN", false);
        if (res == nullptr)
            return false;
        ZQclear(res);
        *own_transaction = true;
        return true;
    }
    // The user's own block: own_transaction stays false, so the command neither commits it nor
    // rolls it back.
    case ZQTRANS_INTRANS:
        return true;
    case ZQTRANS_INERROR:
        qxsh_error("%s: current transaction is aborted\n", operation);
        return false;
    default:
        qxsh_error("%s: unknown transaction status\n", operation);
        return false;
    }
}

/* Commits the command's own transaction under AUTOCOMMIT; a failed commit is rolled back. */
bool finish_lo_xact(const char *, bool own_transaction)
{
    // With AUTOCOMMIT off, even a transaction opened by start_lo_xact stays open for the user to
    // end.
    if (own_transaction && pset.autocommit) {
        ZQresult *res = QXSHexec("COMMIT", false);
        if (res == nullptr) {
            res = QXSHexec("ROLLBACK", false);
            ZQclear(res);
            return false;
        }
        ZQclear(res);
    }
    return true;
}

// The result is always false, so that callers can return it directly. In a transaction the command
// did not open, it sends nothing and leaves the block to the user.
bool fail_lo_xact(const char *, bool own_transaction)
{
    if (own_transaction && pset.autocommit) {
        ZQresult *res = QXSHexec("ROLLBACK", false);
        ZQclear(res);
    }
    return false;
}

} // namespace

bool do_lo_export(const char *loid_arg, const char *filename_arg)
{
    bool own_transaction;
    if (!start_lo_xact("\\lo_export", &own_transaction))
        return false;
    SetCancelConn();
    int status = lo_export(pset.connection, static_cast<Oid>(strtoul(loid_arg, nullptr, 10)), filename_arg);
    ResetCancelConn();
    // Success is 1 here, whereas lo_unlink is tested for -1. The message is printed before
    // fail_lo_xact can send ROLLBACK on the same connection.
    if (status != 1) {
        fputs(ZQerrorMessage(pset.connection), stderr);
        return fail_lo_xact("\\lo_export", own_transaction);
    }
    if (!finish_lo_xact("\\lo_export", own_transaction))
        return false;
    print_lo_result("lo_export");
    return true;
}

bool do_lo_import(const char *filename_arg, const char *comment_arg)
{
    bool own_transaction;
    if (!start_lo_xact("\\lo_import", &own_transaction))
        return false;
    SetCancelConn();
    Oid loid = lo_import(pset.connection, filename_arg);
    ResetCancelConn();
    if (loid == 0) {
        fputs(ZQerrorMessage(pset.connection), stderr);
        return fail_lo_xact("\\lo_import", own_transaction);
    }

    /* The comment is escaped for the connection: it never ends the literal early. */
    if (comment_arg != nullptr) {
        size_t slen = strlen(comment_arg);
        // Escaping can double each byte; the other 256 hold the command text, the OID, the closing
        // quote and the terminator. A 10-byte comment gets 276 bytes: at most 20 for its text and
        // 41 for the rest.
        char *cmdbuf = static_cast<char *>(qx_malloc(slen * 2 + 256));
        snprintf(cmdbuf, slen * 2 + 256, "COMMENT ON LARGE OBJECT %u IS '", loid);
        char *bufptr = cmdbuf + strlen(cmdbuf);
        bufptr += ZQescapeStringConn(pset.connection, bufptr, comment_arg, slen, nullptr);
        strcpy(bufptr, "'");
        ZQresult *res = QXSHexec(cmdbuf, false);
        free(cmdbuf);
        // The object is already imported, but a failed comment fails the whole command: under
        // AUTOCOMMIT, rolling back the command's own transaction removes the object too.
        if (res == nullptr)
            return fail_lo_xact("\\lo_import", own_transaction);
        ZQclear(res);
    }

    // LASTOID is set only past this point, so a failed commit leaves its earlier value in place.
    if (!finish_lo_xact("\\lo_import", own_transaction))
        return false;
    print_lo_result("lo_import %u", loid);
    char oidbuf[32];
    snprintf(oidbuf, sizeof(oidbuf), "%u", loid);
    SetVariable(pset.variables, "LASTOID", oidbuf);
    return true;
}

bool do_lo_unlink(const char *loid_arg)
{
    Oid loid = static_cast<Oid>(strtoul(loid_arg, nullptr, 10));
    bool own_transaction;
    if (!start_lo_xact("\\lo_unlink", &own_transaction))
        return false;
    SetCancelConn();
    int status = lo_unlink(pset.connection, loid);
    ResetCancelConn();
    if (status == -1) {
        fputs(ZQerrorMessage(pset.connection), stderr);
        return fail_lo_xact("\\lo_unlink", own_transaction);
    }
    if (!finish_lo_xact("\\lo_unlink", own_transaction))
        return false;
    print_lo_result("lo_unlink %u", loid);
    return true;
}

bool do_lo_list()
{
    char buf[1024];
    // From 90000 up the query reads a metadata table that also gives the owner. The older form
    // takes the OIDs from the data table, where one object can fill several rows, hence DISTINCT.
    if (pset.server_version >= 90000)
        snprintf(buf, sizeof(buf),
                 "SELECT oid as \"%s\",\n"
                 "  qx_catalog.qx_get_userbyid(lomowner) as \"%s\",\n"
                 "  qx_catalog.obj_description(oid, 'qx_largeobject') as \"%s\"\n"
                 "  FROM qx_catalog.qx_largeobject_metadata "
                 "  ORDER BY oid",
                 "ID", "Owner", "Description");
    else
        snprintf(buf, sizeof(buf),
                 "SELECT loid as \"%s\",\n"
                 "  qx_catalog.obj_description(loid, 'qx_largeobject') as \"%s\"\n"
                 "FROM (SELECT DISTINCT loid FROM qx_catalog.qx_largeobject) x\n"
                 "ORDER BY 1",
                 "ID", "Description");
    ZQresult *res = QXSHexec(buf, false);
    if (res == nullptr)
        return false;
    // The title and header settings are changed on a copy, so they do not carry over to later
    // queries.
    QueryOutputOptions myopt = pset.print_options;
    myopt.table.tuples_only = false;
    myopt.null_display = nullptr;
    myopt.title = const_cast<char *>("Large objects");
    myopt.translate_header = true;
    printQuery(res, &myopt, pset.query_output, pset.log_stream);
    ZQclear(res);
    return true;
}
