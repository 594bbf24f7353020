/*
 * The describe commands. Each builds one catalog query for the server's
 * version; patterns go through processSQLNamePattern, and identifiers or
 * values taken from earlier results are quoted (fmtId, string literals), so
 * that no name can change what a query does.
 */
#include "corvex_fe.h"

#include "qxsh/describe.h"

#include "common/fe_memutils.h"
#include "mb/qx_wchar.h"
#include "fe_utils/string_utils.h"
#include "fe_utils/mbprint.h"
#include "fe_utils/print.h"
#include "qxsh/settings.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* Writes the "does not support" message when the server is older than min_version. */
bool server_lacks(int min_version, const char *what)
{
    // Versions are compared as single numbers, two digits for each of the last two parts: 80400
    // stands for 8.4, and the message recovers it as 80400 / 10000 = 8 and 804 % 100 = 4. Callers
    // return true after the message, so an unsupported command counts as handled and not as
    // failed.
    if (pset.server_version >= min_version)
        return false;
    fprintf(stderr, "The server (version %d.%d) does not support %s.\n", pset.server_version / 10000,
            (pset.server_version / 100) % 100, what);
    return true;
}

/* The hidden-system condition on the object's schema n. */
void add_hidden_system(ZQExpBuffer buf, bool have_where)
{
    // The caller's query must name the schema table n. have_where has to say truthfully whether a
    // WHERE clause is already open, because it alone chooses between AND and WHERE. With an outer
    // join, a row whose schema is missing is dropped as well, since a comparison with NULL is not
    // true.
    appendZQExpBufferStr(buf, have_where ? "      AND " : "WHERE ");
    appendZQExpBufferStr(buf, "n.nspname <> 'qx_catalog'\n      AND n.nspname <> 'information_schema'\n");
}

/* Runs the query and prints its rows under title with empty null display. */
bool run_and_print(ZQExpBuffer buf, const char *title)
{
    // Takes over the buffer: it is released here whether or not the query succeeds, so a caller
    // must neither use nor release it afterwards. The title stays the caller's and has to live
    // until this returns.
    ZQresult *res = QXSHexec(buf->data, false);
    termZQExpBuffer(buf);
    if (res == nullptr)
        return false;
    // The options are changed in a copy, so the user's own print settings are the same after the
    // command as before it.
    QueryOutputOptions myopt = pset.print_options;
    myopt.null_display = nullptr;
    myopt.title = const_cast<char *>(title);
    myopt.translate_header = true;
    printQuery(res, &myopt, pset.query_output, pset.log_stream);
    ZQclear(res);
    return true;
}

// Runs the query and empties the buffer but does not release it, which lets the steps of one
// relation's description share a single buffer. On failure the result is null and the buffer is
// still usable for the next query.
ZQresult *exec_buf(ZQExpBuffer buf)
{
    ZQresult *res = QXSHexec(buf->data, false);
    resetZQExpBuffer(buf);
    return res;
}

// Boolean columns arrive as text, "t" or "f". Whatever is not exactly "t" counts as false, an
// empty value included.
bool is_true(const ZQresult *res, int row, int col)
{
    return strcmp(ZQgetvalue(res, row, col), "t") == 0;
}

/* Adds footer lines "HEADING: first", "         next" ... for the values of column 0. */
void add_list_footer(TableOutputContent *cont, const char *heading, const ZQresult *res)
{
    int n = ZQntuples(res);
    // The width is measured in display columns and not in bytes, so that the continuation lines
    // align under a heading with wide characters too. For "Inherits" it is 8; the padding plus two
    // spaces makes 10 columns, the length of "Inherits: ".
    int width = qx_wcswidth(heading, strlen(heading), pset.client_encoding);
    ZQExpBufferData line;
    initZQExpBuffer(&line);
    for (int i = 0; i < n; i++) {
        resetZQExpBuffer(&line);
        if (i == 0)
            printfZQExpBuffer(&line, "%s: %s", heading, ZQgetvalue(res, i, 0));
        else
            printfZQExpBuffer(&line, "%*s  %s", width, "", ZQgetvalue(res, i, 0));
        // A comma follows each value but the last: two parents give "Inherits: a," and then "b" on
        // a line of its own, indented to the same column. An empty result adds no footer at all,
        // not even the heading.
        if (i < n - 1)
            appendZQExpBufferChar(&line, ',');
        printTableAddFooter(cont, line.data);
    }
    termZQExpBuffer(&line);
}

/* The tablespace footer for tables and indexes outside the database's default tablespace. */
void add_tablespace_footer(TableOutputContent *cont, char relkind, Oid tablespace, bool newline)
{
    // Tablespace 0 means the database's default and is not worth a line. Kinds other than 'r' and
    // 'i' leave here too, so callers can pass a foreign table without checking first.
    if ((relkind != 'r' && relkind != 'i') || tablespace == 0)
        return;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT spcname FROM qx_catalog.qx_tablespace\nWHERE oid = '%u';", tablespace);
    ZQresult *res = exec_buf(&buf);
    // The lookup is a courtesy: when it fails or finds nothing, the footer is left out and the
    // description goes on.
    if (res != nullptr && ZQntuples(res) > 0) {
        // With newline set the tablespace gets a footer of its own. Without it, the text is joined
        // to the footer added last, so the caller must have added the line it belongs to just
        // before.
        if (newline) {
            printfZQExpBuffer(&buf, "Tablespace: \"%s\"", ZQgetvalue(res, 0, 0));
            printTableAddFooter(cont, buf.data);
        } else if (cont->last_footer != nullptr) {
            // The existing text is first copied into the buffer and extended there, and only then
            // set as the new footer. An index line ending in "btree (id)" becomes one ending in
            // "btree (id), tablespace "fast"".
            printfZQExpBuffer(&buf, "%s", cont->last_footer->text);
            appendZQExpBuffer(&buf, ", tablespace \"%s\"", ZQgetvalue(res, 0, 0));
            printTableSetFooter(cont, buf.data);
        }
    }
    ZQclear(res);
    termZQExpBuffer(&buf);
}

/* Adds groups of definitions by their enabled letter ("Rules:", "Disabled rules:", ...). */
void add_grouped_footers(TableOutputContent *cont, const ZQresult *res, int def_col, int letter_col,
                         const char *const headings[4], const char *const letters[4], const char *cut_after,
                         int skip_chars)
{
    // The rows are gone through once for each of the four groups, so the output is ordered by
    // group and, within a group, by the query's order. A row whose letter is in none of the sets
    // is not shown.
    for (int category = 0; category < 4; category++) {
        bool have_heading = false;
        for (int i = 0; i < ZQntuples(res); i++) {
            const char *letter = ZQgetvalue(res, i, letter_col);
            // The test for an empty letter is needed because strchr finds the terminator of a
            // string when it is asked for the character zero, which would put such a row into each
            // group.
            if (strchr(letters[category], letter[0]) == nullptr || letter[0] == '\0')
                continue;
            // The heading is written when the group's first row turns up, so an empty group leaves
            // no heading behind.
            if (!have_heading) {
                printTableAddFooter(cont, headings[category]);
                have_heading = true;
            }
            const char *def = ZQgetvalue(res, i, def_col);
            // There are two ways to shorten a definition. With cut_after, the text up to and
            // including that marker goes: "CREATE TRIGGER audit BEFORE ..." cut after " TRIGGER "
            // leaves "audit BEFORE ...". Without it, a fixed number of leading characters is
            // skipped, provided the text is that long. A definition without the marker is shown
            // whole.
            if (cut_after != nullptr) {
                const char *found = strstr(def, cut_after);
                if (found != nullptr)
                    def = found + strlen(cut_after);
            } else if (strlen(def) >= static_cast<size_t>(skip_chars)) {
                def += skip_chars;
            }
            ZQExpBufferData line;
            initZQExpBuffer(&line);
            printfZQExpBuffer(&line, "    %s", def);
            printTableAddFooter(cont, line.data);
            termZQExpBuffer(&line);
        }
    }
}

// The separator depends on the buffer already holding text, so the attributes can be added in
// sequence without the caller tracking which one came first.
void add_role_attribute(ZQExpBuffer buf, const char *str)
{
    if (buf->len > 0)
        appendZQExpBufferStr(buf, ", ");
    appendZQExpBufferStr(buf, str);
}

} // namespace

void printACLColumn(ZQExpBuffer buf, const char *colname)
{
    if (pset.server_version >= 80100)
        appendZQExpBuffer(buf, "qx_catalog.array_to_string(%s, E'\\n') AS \"%s\"", colname, "Access privileges");
    else
        appendZQExpBuffer(buf, "qx_catalog.array_to_string(%s, '\\n') AS \"%s\"", colname, "Access privileges");
}

// Finds the relations that match and describes them one after the other. Returns false when the
// search fails, when nothing matches, when one description fails or when the user cancels.
bool describeTableDetails(const char *pattern, bool verbose, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT c.oid,\n  n.nspname,\n  c.relname\nFROM qx_catalog.qx_class c\n"
                            "     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace\n");
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, false);
    // The third-last kind of detail to keep in step here is the WHERE flag: it is true exactly
    // when add_hidden_system has just opened the clause, and the condition is written the same way
    // in both places.
    processSQLNamePattern(pset.connection, &buf, pattern, !showSystem && pattern == nullptr, false, "n.nspname",
                          "c.relname", nullptr, "qx_catalog.qx_table_is_visible(c.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 2, 3;");
    ZQresult *res = QXSHexec(buf.data, false);
    termZQExpBuffer(&buf);
    if (res == nullptr)
        return false;
    // No match counts as a failure, unlike in the list commands, where an empty list is a valid
    // answer. Quiet mode suppresses the message but not the false result.
    if (ZQntuples(res) == 0) {
        if (!pset.quiet)
            fprintf(stderr, "Did not find any relation named \"%s\".\n", pattern != nullptr ? pattern : "");
        ZQclear(res);
        return false;
    }
    bool success = true;
    // The names and the OID passed on point into this result, so it must not be cleared before the
    // loop ends. Relations are handled in schema and name order, and those already printed stay
    // printed when a later one fails.
    for (int i = 0; i < ZQntuples(res); i++) {
        if (!describeOneTableDetails(ZQgetvalue(res, i, 1), ZQgetvalue(res, i, 2), ZQgetvalue(res, i, 0),
                                     verbose) ||
            cancel_pressed) {
            success = false;
            break;
        }
    }
    ZQclear(res);
    return success;
}

namespace {

/* What the relation's qx_class row tells the steps below. */
struct RelationInfo {
    // Both names are borrowed from the caller, which has to keep them alive for the whole
    // description.
    const char *schemaname;
    const char *relationname;
    std::string oidlit; /* the OID as a string literal: it came from the server, it is still quoted */
    bool verbose;
    // The number of check constraints; zero saves the query for them.
    int checks;
    char relkind;
    // These come from flags in the catalog row and decide which follow-up queries are run at all.
    // hasoids merely feeds a verbose footer.
    bool hasindex, hasrules, hastriggers, hasoids;
    // Filled in verbose mode on servers from 8.2 on, otherwise empty, and an empty value means no
    // options footer.
    std::string reloptions;
    // Zero when the relation is in the database's default tablespace or the server is older than
    // 8.0.
    Oid tablespace;
    // The name of the composite type behind a typed table; empty for other tables and for servers
    // before 9.0.
    std::string reloftype;
    // Zero for servers before 9.1, so the test for 'u' in the title fails there without a version
    // check.
    char relpersistence;
};

/* Which columns of the column table a relation of this kind shows. */
struct ColumnLayout {
    // The order of these members matters: members are initialized in the order of their
    // declaration, and description takes its value from modifiers, which must therefore be
    // declared before it.
    bool modifiers, fdw_options, stats, description;
    explicit ColumnLayout(char relkind)
        : modifiers(relkind == 'r' || relkind == 'v' || relkind == 'f' || relkind == 'c'),
          fdw_options(relkind == 'f' && pset.server_version >= 90200), stats(relkind == 'r' || relkind == 'f'),
          description(modifiers)
    {
    }
};

/* Reads the relation's qx_class row into rel; false (with a message when none) if it cannot. */
bool fetch_relation(ZQExpBuffer buf, const char *oid, RelationInfo &rel)
{
    // The column order of this query is a contract with the reads at the end: 0 to 7 are the same
    // in both forms, 8 exists from 9.0 on and 9 from 9.1 on. A new column must go after these, or
    // the numbers must change with it.
    int sv = pset.server_version;
    const char *oidlit = rel.oidlit.c_str();
    if (sv >= 80400) {
        // In verbose mode the options of the relation and those of its TOAST table are joined in
        // one list, the latter with the prefix "toast.", as in "fillfactor=70,
        // toast.autovacuum_enabled=false". The join to the TOAST table is an outer one, because a
        // relation without such a table must still return its row.
        printfZQExpBuffer(buf,
                          "SELECT c.relchecks, c.relkind, c.relhasindex, c.relhasrules, c.relhastriggers, "
                          "c.relhasoids, %s, c.reltablespace",
                          rel.verbose ? "qx_catalog.array_to_string(c.reloptions || array(select 'toast.' || x from "
                                        "qx_catalog.unnest(tc.reloptions) x), ', ')"
                                      : "''");
        // The version-dependent columns are appended before the FROM clause is, and in rising
        // version order, so that a server with the later column also has the earlier one and the
        // positions stay fixed.
        if (sv >= 90000)
            appendZQExpBufferStr(buf, ", CASE WHEN c.reloftype = 0 THEN '' ELSE "
                                      "c.reloftype::qx_catalog.regtype::qx_catalog.text END");
        if (sv >= 90100)
            appendZQExpBufferStr(buf, ", c.relpersistence");
        appendZQExpBuffer(buf,
                          "\nFROM qx_catalog.qx_class c\n "
                          "LEFT JOIN qx_catalog.qx_class tc ON (c.reltoastrelid = tc.oid)\n"
                          "WHERE c.oid = %s;",
                          oidlit);
    } else {
        // Options are not asked for before 8.2 and the tablespace not before 8.0. An empty literal
        // takes the place of each, so the columns after it keep their numbers.
        const char *options = sv >= 80200 ? (rel.verbose ? "qx_catalog.array_to_string(reloptions, E', ')" : "''")
                                          : "''";
        printfZQExpBuffer(buf,
                          "SELECT relchecks, relkind, relhasindex, relhasrules, reltriggers <> 0, relhasoids, %s, "
                          "%s\nFROM qx_catalog.qx_class WHERE oid = %s;",
                          options, sv >= 80000 ? "reltablespace" : "''", oidlit);
    }
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    // The OID was found by an earlier query, so a missing row here means the relation is no longer
    // visible in the catalog, for example because it was dropped in between.
    if (ZQntuples(res) == 0) {
        if (!pset.quiet)
            fprintf(stderr, "Did not find any relation with OID %s.\n", oid);
        ZQclear(res);
        return false;
    }
    // The same version limits as in the query guard these reads, so a column that was not selected
    // is not asked for. The values are copied into rel, which therefore remains valid after the
    // result is cleared.
    rel.checks = atoi(ZQgetvalue(res, 0, 0));
    rel.relkind = *ZQgetvalue(res, 0, 1);
    rel.hasindex = is_true(res, 0, 2);
    rel.hasrules = is_true(res, 0, 3);
    rel.hastriggers = is_true(res, 0, 4);
    rel.hasoids = is_true(res, 0, 5);
    rel.reloptions = sv >= 80200 ? ZQgetvalue(res, 0, 6) : "";
    rel.tablespace = sv >= 80000 ? static_cast<Oid>(strtoul(ZQgetvalue(res, 0, 7), nullptr, 10)) : 0;
    rel.reloftype = sv >= 90000 ? ZQgetvalue(res, 0, 8) : "";
    rel.relpersistence = sv >= 90100 ? *ZQgetvalue(res, 0, 9) : 0;
    ZQclear(res);
    return true;
}

/* A sequence's one row, a value for each of its columns, for the Value column. */
bool fetch_sequence_values(ZQExpBuffer buf, const RelationInfo &rel, std::vector<std::string> &values)
{
    // The qualified name is built in two steps, so that the quoted schema name is already in the
    // buffer when fmtId is called for the relation name. A sequence can be read like a table, and
    // its one row holds its state.
    printfZQExpBuffer(buf, "SELECT * FROM %s", fmtId(rel.schemaname));
    appendZQExpBuffer(buf, ".%s;", fmtId(rel.relationname));
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    // The values are stored in field order. fetch_columns later returns the same columns by
    // attribute number, so value i belongs to row i of the column table. Without a row the values
    // are empty strings, which keeps the count right.
    for (int i = 0; i < ZQnfields(res); i++)
        values.emplace_back(ZQntuples(res) > 0 ? ZQgetvalue(res, 0, i) : "");
    ZQclear(res);
    return true;
}

/* The relation's columns: name, type, default, not null, number, collation, index definition, FDW
 * options, and when verbose storage, statistics target and description (columns 0 to 10). */
ZQresult *fetch_columns(ZQExpBuffer buf, const RelationInfo &rel, const ColumnLayout &layout)
{
    // Positions 0 to 7 are present whatever the kind and version of the relation, since a NULL
    // stands in where a column does not apply. add_column_rows can therefore use fixed numbers.
    // The default expression is cut to 128 characters to keep the table readable.
    printfZQExpBuffer(buf, "SELECT a.attname,\n  qx_catalog.format_type(a.atttypid, a.atttypmod),\n"
                           "  (SELECT substring(qx_catalog.qx_get_expr(d.adbin, d.adrelid) for 128)\n"
                           "   FROM qx_catalog.qx_attrdef d\n"
                           "   WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum AND a.atthasdef),\n"
                           "  a.attnotnull, a.attnum");
    // The collation is returned only when it differs from the column type's own, so an ordinary
    // text column does not repeat the default in its Modifiers cell.
    appendZQExpBufferStr(buf, pset.server_version >= 90100
                                  ? ",\n  (SELECT c.collname FROM qx_catalog.qx_collation c, "
                                    "qx_catalog.qx_type t\n   WHERE c.oid = a.attcollation AND t.oid = "
                                    "a.atttypid AND a.attcollation <> t.typcollation) AS attcollation"
                                  : ",\n  NULL AS attcollation");
    // For an index, the definition of the single index column given by attnum is asked for; for an
    // expression column this is the expression itself.
    appendZQExpBufferStr(buf, rel.relkind == 'i' ? ",\n  qx_catalog.qx_get_indexdef(a.attrelid, a.attnum, TRUE) AS "
                                                   "indexdef"
                                                 : ",\n  NULL AS indexdef");
    // The options are rendered by the server as one string, with names and values quoted, for
    // example (column_name 'id'). A column without options gives an empty string.
    appendZQExpBufferStr(buf, layout.fdw_options ? ",\n  CASE WHEN attfdwoptions IS NULL THEN '' ELSE '(' || "
                                                   "array_to_string(ARRAY(SELECT quote_ident(option_name) ||  ' ' || "
                                                   "quote_literal(option_value)  FROM "
                                                   "qx_catalog.qx_options_to_table(attfdwoptions)), ', ') || ')' END AS "
                                                   "attfdwoptions"
                                                 : ",\n  NULL AS attfdwoptions");
    // The verbose columns come last. The description is at the very end, so leaving it out for
    // kinds without one does not move storage (8) or the statistics target (9).
    if (rel.verbose) {
        appendZQExpBufferStr(buf, ",\n  a.attstorage");
        // A target of -1 means that the default applies. It is turned into NULL so that the cell
        // does not show a number nobody has set.
        appendZQExpBufferStr(buf, ",\n  CASE WHEN a.attstattarget=-1 THEN NULL ELSE a.attstattarget END AS "
                                  "attstattarget");
        if (layout.description)
            appendZQExpBufferStr(buf, ",\n  qx_catalog.col_description(a.attrelid, a.attnum)");
    }
    // Positive numbers are the user's columns; system columns have negative ones. Dropped columns
    // keep their catalog row, marked as dropped, and must be filtered out.
    appendZQExpBuffer(buf, "\nFROM qx_catalog.qx_attribute a\nWHERE a.attrelid = %s AND a.attnum > 0 AND NOT "
                           "a.attisdropped\nORDER BY a.attnum;",
                      rel.oidlit.c_str());
    return exec_buf(buf);
}

/* The table's title: the relation's kind, then its qualified name. */
std::string relation_title(const RelationInfo &rel)
{
    // The formats each take the schema and then the relation name, so they can be passed to one
    // shared call below. A null format marks a kind that is not known here.
    const char *kindfmt;
    switch (rel.relkind) {
    case 'r':
        // Only tables and indexes have an unlogged form of the title. relpersistence is zero on
        // older servers, which selects the ordinary wording.
        kindfmt = rel.relpersistence == 'u' ? "Unlogged table \"%s.%s\"" : "Table \"%s.%s\"";
        break;
    case 'v':
        kindfmt = "View \"%s.%s\"";
        break;
    case 'S':
        kindfmt = "Sequence \"%s.%s\"";
        break;
    case 'i':
        kindfmt = rel.relpersistence == 'u' ? "Unlogged index \"%s.%s\"" : "Index \"%s.%s\"";
        break;
    case 's':
        kindfmt = "Special relation \"%s.%s\"";
        break;
    case 't':
        kindfmt = "TOAST table \"%s.%s\"";
        break;
    case 'c':
        kindfmt = "Composite type \"%s.%s\"";
        break;
    case 'f':
        kindfmt = "Foreign table \"%s.%s\"";
        break;
    default:
        kindfmt = nullptr;
        break;
    }
    ZQExpBufferData title;
    initZQExpBuffer(&title);
    if (kindfmt != nullptr) {
        printfZQExpBuffer(&title, kindfmt, rel.schemaname, rel.relationname);
    } else {
        // An unknown kind is shown by its letter between question marks, so a relation of kind 'm'
        // would be titled ?m? "public.x". The text needs 4 bytes of the 8, terminator included.
        char kindbuf[8];
        snprintf(kindbuf, sizeof(kindbuf), "?%c?", rel.relkind);
        printfZQExpBuffer(&title, "%s \"%s.%s\"", kindbuf, rel.schemaname, rel.relationname);
    }
    // The text is copied into the string before the buffer it was built in is released.
    std::string text = title.data;
    termZQExpBuffer(&title);
    return text;
}

/* Starts the column table: its title and the headers the layout has. */
void start_column_table(TableOutputContent *cont, TableOutputOptions *myopt, const RelationInfo &rel,
                        const ColumnLayout &layout, int nrows)
{
    // The count must match the headers added below and the cells that add_column_rows adds for
    // each row. A verbose ordinary table has 2 + 1 + 3 = 6 columns, a plain sequence 2 + 1 = 3,
    // and a verbose index 2 + 1 + 1 = 4, as it shows neither a statistics target nor a
    // description.
    int ncols = 2 + (layout.modifiers ? 1 : 0) + (rel.relkind == 'S' ? 1 : 0) + (rel.relkind == 'i' ? 1 : 0) +
                (layout.fdw_options ? 1 : 0) +
                (rel.verbose ? 1 + (layout.stats ? 1 : 0) + (layout.description ? 1 : 0) : 0);
    // The title is a heap copy, because the string that relation_title returns ends with this
    // statement. describeOneTableDetails frees it once the table has been printed or abandoned.
    printTableInit(cont, myopt, qx_strdup(relation_title(rel).c_str()), ncols, nrows);
    printTableAddHeader(cont, const_cast<char *>("Column"), true, 'l');
    printTableAddHeader(cont, const_cast<char *>("Type"), true, 'l');
    // The conditions from here on repeat those of the count above, in the same order. A new column
    // needs a change in three places: the count, the header and the cell.
    if (layout.modifiers)
        printTableAddHeader(cont, const_cast<char *>("Modifiers"), true, 'l');
    if (rel.relkind == 'S')
        printTableAddHeader(cont, const_cast<char *>("Value"), true, 'l');
    if (rel.relkind == 'i')
        printTableAddHeader(cont, const_cast<char *>("Definition"), true, 'l');
    if (layout.fdw_options)
        printTableAddHeader(cont, const_cast<char *>("FDW Options"), true, 'l');
    // Storage is shown for whatever relation is described verbosely, while the statistics target
    // and the description depend on the layout.
    if (rel.verbose) {
        printTableAddHeader(cont, const_cast<char *>("Storage"), true, 'l');
        if (layout.stats)
            printTableAddHeader(cont, const_cast<char *>("Stats target"), true, 'l');
        if (layout.description)
            printTableAddHeader(cont, const_cast<char *>("Description"), true, 'l');
    }
}

/* A column's Modifiers cell: its collation, not null, and its default, in that order. */
char *column_modifiers(const ZQresult *cols, int row)
{
    // The result is a heap copy that the caller hands on to the table together with its ownership.
    // A column with no modifiers gives an empty string, not null.
    ZQExpBufferData mods;
    initZQExpBuffer(&mods);
    if (!ZQgetisnull(cols, row, 5))
        appendZQExpBuffer(&mods, "collate %s", ZQgetvalue(cols, row, 5));
    // Each part puts a space before itself only if something is already there, so there is no
    // leading or double space. A column that is not null with default 0 gives "not null default
    // 0".
    if (is_true(cols, row, 3)) {
        if (mods.len > 0)
            appendZQExpBufferChar(&mods, ' ');
        appendZQExpBufferStr(&mods, "not null");
    }
    // An empty value means that there is no default, since a NULL in the result is read as an
    // empty string.
    const char *def = ZQgetvalue(cols, row, 2);
    if (def[0] != '\0') {
        if (mods.len > 0)
            appendZQExpBufferChar(&mods, ' ');
        appendZQExpBuffer(&mods, "default %s", def);
    }
    char *cell = qx_strdup(mods.data);
    termZQExpBuffer(&mods);
    return cell;
}

/* The word for a column's storage letter. */
const char *storage_word(const char *storage)
{
    // The letter is the server's one-character code. An unknown code is shown as question marks
    // and does not fail the description. The strings returned are literals and must not be freed.
    switch (storage[0]) {
    case 'p':
        return "plain";
    case 'm':
        return "main";
    case 'x':
        return "extended";
    case 'e':
        return "external";
    default:
        return "???";
    }
}

/* One row of the column table for each column, in the headers' order. */
void add_column_rows(TableOutputContent *cont, const ZQresult *cols, const RelationInfo &rel,
                     const ColumnLayout &layout, const std::vector<std::string> &seq_values)
{
    // The cells are added row by row in exactly the order of the headers; one cell too many or too
    // few would shift the rest of the table. The last argument tells whether the cell's memory
    // belongs to the table: true for the copies made here, false for text that belongs to the
    // result.
    for (int i = 0; i < ZQntuples(cols); i++) {
        printTableAddCell(cont, ZQgetvalue(cols, i, 0), false, false);
        printTableAddCell(cont, ZQgetvalue(cols, i, 1), false, false);
        if (layout.modifiers)
            printTableAddCell(cont, column_modifiers(cols, i), false, true);
        // The size check covers a sequence whose row had fewer values than there are columns
        // listed; the cell is then empty. The value is copied, so the cell does not depend on the
        // vector.
        if (rel.relkind == 'S')
            printTableAddCell(cont, qx_strdup(static_cast<size_t>(i) < seq_values.size() ? seq_values[i].c_str() : ""),
                              false, true);
        if (rel.relkind == 'i')
            printTableAddCell(cont, ZQgetvalue(cols, i, 6), false, false);
        if (layout.fdw_options)
            printTableAddCell(cont, ZQgetvalue(cols, i, 7), false, false);
        if (rel.verbose) {
            // The storage word is a literal, so it is passed as not to be freed. The cast is there
            // merely because the parameter is not const.
            printTableAddCell(cont, const_cast<char *>(storage_word(ZQgetvalue(cols, i, 8))), false, false);
            if (layout.stats)
                printTableAddCell(cont, ZQgetvalue(cols, i, 9), false, false);
            if (layout.description)
                printTableAddCell(cont, ZQgetvalue(cols, i, 10), false, false);
        }
    }
}

/* An index's footer: its kind, method, table, predicate and state, then its tablespace. */
bool add_index_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // The result columns are 0 unique, 1 primary, 2 clustered, 3 valid, 4 deferrable, 5 initially
    // deferred, 6 access method, 7 table and 8 predicate. Servers that lack a column get a
    // constant in its place, so the numbers hold for them too.
    int sv = pset.server_version;
    printfZQExpBuffer(buf, "SELECT i.indisunique, i.indisprimary, i.indisclustered, %s,\n",
                      sv >= 80200 ? "i.indisvalid" : "true AS indisvalid");
    // Deferrability belongs to the constraint and not to the index, so it is looked up through the
    // constraint that uses this index. The test of indimmediate comes first and rules out ordinary
    // indexes.
    if (sv >= 90000)
        appendZQExpBufferStr(buf, "  (NOT i.indimmediate) AND EXISTS (SELECT 1 FROM qx_catalog.qx_constraint WHERE "
                                  "conrelid = i.indrelid AND conindid = i.indexrelid AND contype IN ('p','u','x') AND "
                                  "condeferrable) AS condeferrable,\n"
                                  "  (NOT i.indimmediate) AND EXISTS (SELECT 1 FROM qx_catalog.qx_constraint WHERE "
                                  "conrelid = i.indrelid AND conindid = i.indexrelid AND contype IN ('p','u','x') AND "
                                  "condeferred) AS condeferred,\n");
    else
        appendZQExpBufferStr(buf, "  false AS condeferrable, false AS condeferred,\n");
    appendZQExpBuffer(buf,
                      "  a.amname, c2.relname, qx_catalog.qx_get_expr(i.indpred, i.indrelid, true)\n"
                      "FROM qx_catalog.qx_index i, qx_catalog.qx_class c, qx_catalog.qx_class c2, "
                      "qx_catalog.qx_am a\n"
                      "WHERE i.indexrelid = c.oid AND c.oid = %s AND c.relam = a.oid\n"
                      "AND i.indrelid = c2.oid;",
                      rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    // An index has exactly one row here, so another count is treated like a failed query and the
    // whole description is dropped.
    if (res == nullptr || ZQntuples(res) != 1) {
        ZQclear(res);
        return false;
    }
    ZQExpBufferData line;
    initZQExpBuffer(&line);
    // A primary key index is unique as well, so it is tested first and "unique" is not added to
    // it. The finished line reads, for example: primary key, btree, for table "public.orders".
    if (is_true(res, 0, 1))
        appendZQExpBufferStr(&line, "primary key, ");
    else if (is_true(res, 0, 0))
        appendZQExpBufferStr(&line, "unique, ");
    appendZQExpBuffer(&line, "%s, ", ZQgetvalue(res, 0, 6));
    appendZQExpBuffer(&line, "for table \"%s.%s\"", rel.schemaname, ZQgetvalue(res, 0, 7));
    // An empty predicate means the index covers the whole table, and the part is left out.
    if (strlen(ZQgetvalue(res, 0, 8)) > 0)
        appendZQExpBuffer(&line, ", predicate (%s)", ZQgetvalue(res, 0, 8));
    if (is_true(res, 0, 2))
        appendZQExpBufferStr(&line, ", clustered");
    // This is the one flag reported when it is false: being valid is the normal state and goes
    // unmentioned.
    if (!is_true(res, 0, 3))
        appendZQExpBufferStr(&line, ", invalid");
    if (is_true(res, 0, 4))
        appendZQExpBufferStr(&line, ", deferrable");
    if (is_true(res, 0, 5))
        appendZQExpBufferStr(&line, ", initially deferred");
    printTableAddFooter(cont, line.data);
    termZQExpBuffer(&line);
    ZQclear(res);
    // Added after the main line because the tablespace is to appear on a line of its own below it.
    add_tablespace_footer(cont, rel.relkind, rel.tablespace, true);
    return true;
}

/* A sequence's "Owned by" footer, for the column it belongs to. */
bool add_sequence_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // The owner is found through the dependency records: the sequence is the dependent object, the
    // table is the referenced one and the sub-object number is the column. Type 'a' is the
    // automatic dependency that drops the sequence with its column. The server quotes the three
    // name parts, so the footer can be used as it is.
    printfZQExpBuffer(buf,
                      "SELECT qx_catalog.quote_ident(nspname) || '.' ||\n"
                      "   qx_catalog.quote_ident(relname) || '.' ||\n"
                      "   qx_catalog.quote_ident(attname)\n"
                      "FROM qx_catalog.qx_class c\n"
                      "INNER JOIN qx_catalog.qx_depend d ON c.oid=d.refobjid\n"
                      "INNER JOIN qx_catalog.qx_namespace n ON n.oid=c.relnamespace\n"
                      "INNER JOIN qx_catalog.qx_attribute a ON (\n a.attrelid=c.oid AND\n a.attnum=d.refobjsubid)\n"
                      "WHERE d.classid='qx_catalog.qx_class'::qx_catalog.regclass\n"
                      " AND d.refclassid='qx_catalog.qx_class'::qx_catalog.regclass\n"
                      " AND d.objid=%s\n AND d.deptype='a'",
                      rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    // A sequence without an owner is normal: no row means no footer, and the step still succeeds.
    if (ZQntuples(res) == 1) {
        printfZQExpBuffer(buf, "Owned by: %s", ZQgetvalue(res, 0, 0));
        printTableAddFooter(cont, buf->data);
    }
    ZQclear(res);
    return true;
}

/* A view's definition, and its own rules besides the one that makes it a view (the definition does not show them). */
bool add_view_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // The second argument asks for the indented form of the definition, which is shown as a single
    // footer of several lines below its heading.
    printfZQExpBuffer(buf, "SELECT qx_catalog.qx_get_viewdef(%s::qx_catalog.oid, true);", rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    if (ZQntuples(res) > 0) {
        printTableAddFooter(cont, "View definition:");
        printTableAddFooter(cont, ZQgetvalue(res, 0, 0));
    }
    ZQclear(res);
    // The flag is set for the view's own defining rule as well, so a view usually goes on to the
    // query, which leaves that rule out and often finds nothing more.
    if (!rel.hasrules)
        return true;
    printfZQExpBuffer(buf,
                      "SELECT r.rulename, trim(trailing ';' from qx_catalog.qx_get_ruledef(r.oid, true))\n"
                      "FROM qx_catalog.qx_rewrite r\n"
                      "WHERE r.ev_class = %s AND r.rulename != '_RETURN' ORDER BY 1;",
                      rel.oidlit.c_str());
    res = exec_buf(buf);
    if (res == nullptr)
        return false;
    if (ZQntuples(res) > 0)
        printTableAddFooter(cont, "Rules:");
    // The rows are formatted in the same buffer that held the query. This works because exec_buf
    // is finished with the text before it returns, and the rule text belongs to the result.
    for (int i = 0; i < ZQntuples(res); i++) {
        const char *ruledef = ZQgetvalue(res, i, 1);
        // The length is checked first so that the pointer cannot move past the end of a short
        // text. "CREATE RULE log AS ..." is shown as "log AS ...".
        if (strlen(ruledef) >= 12)
            ruledef += 12; /* "CREATE RULE " */
        printfZQExpBuffer(buf, " %s", ruledef);
        printTableAddFooter(cont, buf->data);
    }
    ZQclear(res);
    return true;
}

/* One index line of a table's "Indexes:" footer: its name, constraint kind, definition and state. */
void add_table_index_line(TableOutputContent *cont, const ZQresult *res, int i)
{
    // The column numbers refer to the query in add_table_index_footers: 0 name, 1 primary, 2
    // unique, 3 clustered, 4 valid, 5 index definition, 6 constraint definition, 7 constraint
    // type, 8 deferrable, 9 initially deferred, 10 tablespace.
    ZQExpBufferData line;
    initZQExpBuffer(&line);
    printfZQExpBuffer(&line, "    \"%s\"", ZQgetvalue(res, i, 0));
    // An exclusion constraint is described better by the constraint than by its index, so its
    // definition is printed as the server gives it, and the index definition and the deferrable
    // flags are not used.
    if (strcmp(ZQgetvalue(res, i, 7), "x") == 0) {
        appendZQExpBuffer(&line, " %s", ZQgetvalue(res, i, 6));
    } else {
        // Primary comes before unique, since a primary key index is both. A unique index that
        // backs a constraint is told apart from a plain one by the constraint type 'u'.
        if (is_true(res, i, 1))
            appendZQExpBufferStr(&line, " PRIMARY KEY,");
        else if (is_true(res, i, 2))
            appendZQExpBufferStr(&line, strcmp(ZQgetvalue(res, i, 7), "u") == 0 ? " UNIQUE CONSTRAINT," : " UNIQUE,");
        const char *indexdef = ZQgetvalue(res, i, 5);
        // What precedes the access method is cut off, as the name and the table are known already:
        // "CREATE INDEX i ON t USING btree (a)" leaves "btree (a)". The 7 is the length of " USING
        // " with both its spaces. Without that word the whole definition is shown.
        const char *usingpos = strstr(indexdef, " USING ");
        appendZQExpBuffer(&line, " %s", usingpos != nullptr ? usingpos + 7 : indexdef);
        if (is_true(res, i, 8))
            appendZQExpBufferStr(&line, " DEFERRABLE");
        if (is_true(res, i, 9))
            appendZQExpBufferStr(&line, " INITIALLY DEFERRED");
    }
    if (is_true(res, i, 3))
        appendZQExpBufferStr(&line, " CLUSTER");
    if (!is_true(res, i, 4))
        appendZQExpBufferStr(&line, " INVALID");
    printTableAddFooter(cont, line.data);
    termZQExpBuffer(&line);
    // This must come directly after the line was added, because the tablespace is appended to the
    // last footer. The kind is given as 'i', since the relation being described is the table and
    // not the index.
    add_tablespace_footer(cont, 'i', static_cast<Oid>(strtoul(ZQgetvalue(res, i, 10), nullptr, 10)), false);
}

/* A table's "Indexes:" footer: primary key first, then the unique ones, each by name. */
bool add_table_index_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    int sv = pset.server_version;
    // The query is put together from pieces by version, but the number and order of its columns do
    // not change. add_table_index_line depends on that.
    printfZQExpBuffer(buf,
                      "SELECT c2.relname, i.indisprimary, i.indisunique, i.indisclustered, %s, "
                      "qx_catalog.qx_get_indexdef(i.indexrelid, 0, true),\n  ",
                      sv >= 80200 ? "i.indisvalid" : "true as indisvalid");
    // Before 9.0 constants replace the constraint columns. The constraint type is then NULL, so
    // unique indexes are shown as " UNIQUE," and deferrability is not mentioned.
    appendZQExpBufferStr(buf, sv >= 90000 ? "qx_catalog.qx_get_constraintdef(con.oid, true), contype, "
                                            "condeferrable, condeferred"
                                          : "null AS constraintdef, null AS contype, false AS "
                                            "condeferrable, false AS condeferred");
    appendZQExpBufferStr(buf, sv >= 80000 ? ", c2.reltablespace" : ", 0 AS reltablespace");
    appendZQExpBufferStr(buf, "\nFROM qx_catalog.qx_class c, qx_catalog.qx_class c2, qx_catalog.qx_index i\n");
    // This join has to follow the index table directly, as its condition refers to i and a comma
    // in the FROM list binds less tightly than JOIN. It is an outer join so that indexes without a
    // constraint are kept.
    if (sv >= 90000)
        appendZQExpBufferStr(buf, "  LEFT JOIN qx_catalog.qx_constraint con ON (conrelid = i.indrelid AND "
                                  "conindid = i.indexrelid AND contype IN ('p','u','x'))\n");
    // True sorts after false, so the descending order puts the primary key first and unique
    // indexes before the others.
    appendZQExpBuffer(buf,
                      "WHERE c.oid = %s AND c.oid = i.indrelid AND i.indexrelid = c2.oid\n"
                      "ORDER BY i.indisprimary DESC, i.indisunique DESC, c2.relname;",
                      rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    // The table may still be marked as having indexes after the last one was dropped, so the
    // heading waits for actual rows.
    if (ZQntuples(res) > 0)
        printTableAddFooter(cont, "Indexes:");
    for (int i = 0; i < ZQntuples(res); i++)
        add_table_index_line(cont, res, i);
    ZQclear(res);
    return true;
}

/* Runs the query in buf for (name, definition) rows and lists them under heading, when there are any. */
bool add_named_definitions(TableOutputContent *cont, ZQExpBuffer buf, const char *heading)
{
    // The buffer holds the query on entry and is used again for the lines. Column 0 must be the
    // name and column 1 the definition; further columns are ignored. An empty result adds nothing
    // and is a success.
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    if (ZQntuples(res) > 0)
        printTableAddFooter(cont, heading);
    for (int i = 0; i < ZQntuples(res); i++) {
        printfZQExpBuffer(buf, "    \"%s\" %s", ZQgetvalue(res, i, 0), ZQgetvalue(res, i, 1));
        printTableAddFooter(cont, buf->data);
    }
    ZQclear(res);
    return true;
}

/* A table's check constraints. */
bool add_check_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // Type 'c' selects the check constraints. They are sorted by name so that the output does not
    // depend on the order in which they were created.
    printfZQExpBuffer(buf,
                      "SELECT r.conname, qx_catalog.qx_get_constraintdef(r.oid, true)\n"
                      "FROM qx_catalog.qx_constraint r\nWHERE r.conrelid = %s AND r.contype = 'c'\n"
                      "ORDER BY 1;",
                      rel.oidlit.c_str());
    return add_named_definitions(cont, buf, "Check constraints:");
}

/* A table's foreign keys, then the foreign keys of other tables that reference it. */
bool add_foreign_key_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // Two queries look at the same catalog from both ends: conrelid is the table that has the key,
    // confrelid the table it points to. A key from a table to itself is therefore listed under
    // both headings.
    printfZQExpBuffer(buf,
                      "SELECT conname,\n  qx_catalog.qx_get_constraintdef(r.oid, true) as condef\n"
                      "FROM qx_catalog.qx_constraint r\nWHERE r.conrelid = %s AND r.contype = 'f' ORDER BY 1;",
                      rel.oidlit.c_str());
    if (!add_named_definitions(cont, buf, "Foreign-key constraints:"))
        return false;
    // This result has three columns, with the referencing table in the middle, so
    // add_named_definitions does not fit. The cast to regclass turns the table's OID into its
    // name.
    printfZQExpBuffer(buf,
                      "SELECT conname, conrelid::qx_catalog.regclass,\n"
                      "  qx_catalog.qx_get_constraintdef(c.oid, true) as condef\n"
                      "FROM qx_catalog.qx_constraint c\nWHERE c.confrelid = %s AND c.contype = 'f' ORDER BY 1;",
                      rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    if (ZQntuples(res) > 0)
        printTableAddFooter(cont, "Referenced by:");
    for (int i = 0; i < ZQntuples(res); i++) {
        // Column 1, the table, is printed before column 0, the constraint. The constraint is the
        // first column because the query sorts by it.
        printfZQExpBuffer(buf, "    TABLE \"%s\" CONSTRAINT \"%s\" %s", ZQgetvalue(res, i, 1), ZQgetvalue(res, i, 0),
                          ZQgetvalue(res, i, 2));
        printTableAddFooter(cont, buf->data);
    }
    ZQclear(res);
    return true;
}

/* A table's rules, grouped by when they fire. */
bool add_table_rule_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // Servers before 8.3 have no firing state for rules, so a constant 'O' is selected and the
    // rules all come under the first heading.
    printfZQExpBuffer(buf,
                      "SELECT r.rulename, trim(trailing ';' from qx_catalog.qx_get_ruledef(r.oid, true)), "
                      "%s\nFROM qx_catalog.qx_rewrite r\nWHERE r.ev_class = %s ORDER BY 1;",
                      pset.server_version >= 80300 ? "ev_enabled" : "'O'::char AS ev_enabled", rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    // The headings and letters are matched by position: O is the ordinary state, D disabled, A
    // always and R replica only.
    static const char *const headings[4] = {"Rules:", "Disabled rules:", "Rules firing always:",
                                            "Rules firing on replica only:"};
    static const char *const letters[4] = {"O", "D", "A", "R"};
    // The definition is in column 1 and the letter in column 2. The 12 is the length of "CREATE
    // RULE ", which is cut from the front; no marker is given, so the fixed length applies.
    add_grouped_footers(cont, res, 1, 2, headings, letters, nullptr, 12);
    ZQclear(res);
    return true;
}

/* The relation's triggers other than those that enforce constraints, grouped by when they fire. */
bool add_trigger_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // How an internal trigger is recognized depends on the version: a flag from 9.0 on, a
    // constraint number from 8.3 on, and before that a search of the dependencies for a foreign
    // key that the trigger belongs to.
    int sv = pset.server_version;
    printfZQExpBuffer(buf,
                      "SELECT t.tgname, qx_catalog.qx_get_triggerdef(t.oid%s), t.tgenabled\n"
                      "FROM qx_catalog.qx_trigger t\nWHERE t.tgrelid = %s AND %s\nORDER BY 1;",
                      sv >= 90000 ? ", true" : "", rel.oidlit.c_str(),
                      sv >= 90000   ? "NOT t.tgisinternal"
                      : sv >= 80300 ? "t.tgconstraint = 0"
                                    : "(NOT tgisconstraint  OR NOT EXISTS  (SELECT 1 FROM qx_catalog.qx_depend "
                                      "d    JOIN qx_catalog.qx_constraint c ON (d.refclassid = c.tableoid AND "
                                      "d.refobjid = c.oid) WHERE d.classid = t.tableoid AND d.objid = t.oid "
                                      "AND d.deptype = 'i' AND c.contype = 'f'))");
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    static const char *const headings[4] = {"Triggers:", "Disabled triggers:", "Triggers firing always:",
                                            "Triggers firing on replica only:"};
    // The lower-case letters serve servers where the enabled column is a boolean: 't' is grouped
    // with O as enabled and 'f' with D as disabled.
    static const char *const letters[4] = {"Ot", "Df", "A", "R"};
    // The name is not always at the same offset, since a constraint trigger's definition starts
    // with more words. The text is therefore cut after " TRIGGER " and not at a fixed length.
    add_grouped_footers(cont, res, 1, 2, headings, letters, " TRIGGER ", 0);
    ZQclear(res);
    return true;
}

/* A foreign table's server and its options. */
bool add_foreign_server_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // The options are put together by the server, with names and values quoted, in one string such
    // as host 'db1', port '5433'.
    printfZQExpBuffer(buf,
                      "SELECT s.srvname,\n"
                      "       array_to_string(ARRAY(SELECT   quote_ident(option_name) ||  ' ' || "
                      "quote_literal(option_value)  FROM qx_options_to_table(ftoptions)),  ', ') \n"
                      "FROM qx_catalog.qx_foreign_table f,\n     qx_catalog.qx_foreign_server s\n"
                      "WHERE f.ftrelid = %s AND s.oid = f.ftserver;",
                      rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    // A foreign table belongs to exactly one server, so another number of rows ends the
    // description as a failure.
    if (res == nullptr || ZQntuples(res) != 1) {
        ZQclear(res);
        return false;
    }
    printfZQExpBuffer(buf, "Server: %s", ZQgetvalue(res, 0, 0));
    printTableAddFooter(cont, buf->data);
    const char *ftoptions = ZQgetvalue(res, 0, 1);
    // The parentheses are added here, around a list that is known not to be empty.
    if (ftoptions[0] != '\0') {
        printfZQExpBuffer(buf, "FDW Options: (%s)", ftoptions);
        printTableAddFooter(cont, buf->data);
    }
    ZQclear(res);
    return true;
}

/* A table's parents, and its children: listed when verbose, else counted. */
bool add_inheritance_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // The parents are listed in the order in which they were named for the table, which inhseqno
    // records and which decides the order of the inherited columns.
    printfZQExpBuffer(buf,
                      "SELECT c.oid::qx_catalog.regclass FROM qx_catalog.qx_class c, qx_catalog.qx_inherits i "
                      "WHERE c.oid=i.inhparent AND i.inhrelid = %s ORDER BY inhseqno;",
                      rel.oidlit.c_str());
    ZQresult *res = exec_buf(buf);
    if (res == nullptr)
        return false;
    // Column 0 is all that the helper reads. It adds nothing when the table has no parents, so no
    // test is needed here.
    add_list_footer(cont, "Inherits", res);
    ZQclear(res);

    printfZQExpBuffer(buf,
                      "SELECT c.oid::qx_catalog.regclass FROM qx_catalog.qx_class c, qx_catalog.qx_inherits i "
                      "WHERE c.oid=i.inhrelid AND i.inhparent = %s ORDER BY %s;",
                      rel.oidlit.c_str(),
                      pset.server_version >= 80300 ? "c.oid::qx_catalog.regclass::qx_catalog.text" : "c.relname");
    res = exec_buf(buf);
    if (res == nullptr)
        return false;
    // A table can have very many children, so the short form gives their number and how to see
    // them. A table without children gets no line in either form.
    if (rel.verbose) {
        add_list_footer(cont, "Child tables", res);
    } else if (ZQntuples(res) > 0) {
        printfZQExpBuffer(buf, "Number of child tables: %d (Use \\d+ to list them.)", ZQntuples(res));
        printTableAddFooter(cont, buf->data);
    }
    ZQclear(res);
    return true;
}

/* The footers of a table or foreign table: server, inheritance, type, OIDs and tablespace. */
bool add_table_trailer_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // A foreign table gets its server first and then the same footers as an ordinary one.
    if (rel.relkind == 'f' && !add_foreign_server_footers(cont, buf, rel))
        return false;
    if (!add_inheritance_footers(cont, buf, rel))
        return false;
    if (!rel.reloftype.empty()) {
        printfZQExpBuffer(buf, "Typed table of type: %s", rel.reloftype.c_str());
        printTableAddFooter(cont, buf->data);
    }
    if (rel.verbose) {
        printfZQExpBuffer(buf, "%s: %s", "Has OIDs", rel.hasoids ? "yes" : "no");
        printTableAddFooter(cont, buf->data);
    }
    // Prints nothing for a foreign table, because the helper accepts only the kinds 'r' and 'i'.
    add_tablespace_footer(cont, rel.relkind, rel.tablespace, true);
    return true;
}

/* Every footer below the column table, in the order they are shown; false when a query fails. */
bool add_relation_footers(TableOutputContent *cont, ZQExpBuffer buf, const RelationInfo &rel)
{
    // Ordinary and foreign tables take the same path here; the flags from the catalog row then
    // decide which queries are worth sending. The order of the steps is the order on the screen,
    // so moving one changes the output.
    bool table = rel.relkind == 'r' || rel.relkind == 'f';
    if (rel.relkind == 'i' && !add_index_footers(cont, buf, rel))
        return false;
    if (rel.relkind == 'S' && !add_sequence_footers(cont, buf, rel))
        return false;
    // The definition can be long, so it is shown in the verbose form alone. The plain form of a
    // view ends with its columns, and its triggers if it has some.
    if (rel.relkind == 'v' && rel.verbose && !add_view_footers(cont, buf, rel))
        return false;
    if (table) {
        if (rel.hasindex && !add_table_index_footers(cont, buf, rel))
            return false;
        if (rel.checks != 0 && !add_check_footers(cont, buf, rel))
            return false;
        // The triggers flagged here include those that enforce constraints, which is why the
        // foreign keys are looked up only when the flag is set. add_trigger_footers leaves those
        // triggers out again, so they are not shown twice.
        if (rel.hastriggers && !add_foreign_key_footers(cont, buf, rel))
            return false;
        if (rel.hasrules && !add_table_rule_footers(cont, buf, rel))
            return false;
    }
    // Outside the block for tables because other kinds, such as views, can have triggers too.
    if (rel.hastriggers && !add_trigger_footers(cont, buf, rel))
        return false;
    if (table && !add_table_trailer_footers(cont, buf, rel))
        return false;
    if (rel.verbose && !rel.reloptions.empty()) {
        printfZQExpBuffer(buf, "%s: %s", "Options", rel.reloptions.c_str());
        printTableAddFooter(cont, buf->data);
    }
    return true;
}

} // namespace

/*
 * Describes one relation: a table of its columns, then footers for what its
 * kind has (index details, owning column, view definition, indexes,
 * constraints, rules, triggers, inheritance, options). Nothing is printed
 * when one of the queries fails.
 */
bool describeOneTableDetails(const char *schemaname, const char *relationname, const char *oid, bool verbose)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    ZQExpBufferData oidlit;
    initZQExpBuffer(&oidlit);
    // The OID is quoted once here, and the queries of the helpers then use this literal instead of
    // the raw text.
    appendStringLiteralConn(&oidlit, oid, pset.connection);
    // The braces set the numbers, flags and letters to zero, so nothing is undefined if
    // fetch_relation fails before it fills them in.
    RelationInfo rel{};
    rel.schemaname = schemaname;
    rel.relationname = relationname;
    rel.oidlit = oidlit.data;
    rel.verbose = verbose;
    termZQExpBuffer(&oidlit);

    bool success = false;
    std::vector<std::string> seq_values;
    ZQresult *cols = nullptr;
    // The relation's row must come first, as its kind decides the layout and the columns asked
    // for. A sequence needs its values before the table is built; for other kinds the second query
    // is skipped and the vector stays empty.
    if (fetch_relation(&buf, oid, rel) && (rel.relkind != 'S' || fetch_sequence_values(&buf, rel, seq_values))) {
        ColumnLayout layout(rel.relkind);
        cols = fetch_columns(&buf, rel, layout);
        if (cols != nullptr) {
            // The user's settings are copied and adjusted: no row count under the columns, and
            // always the plain layout, because the footers are written to stand below a table.
            TableOutputOptions myopt = pset.print_options.table;
            myopt.default_footer = false;
            myopt.expanded = 0;
            TableOutputContent cont;
            start_column_table(&cont, &myopt, rel, layout, ZQntuples(cols));
            add_column_rows(&cont, cols, rel, layout, seq_values);
            // Nothing has been printed up to this point. If a footer query fails, the table built
            // so far is thrown away, and no half description appears.
            success = add_relation_footers(&cont, &buf, rel);
            if (success)
                printTable(&cont, pset.query_output, pset.log_stream);
            // The title was allocated by start_column_table and is freed here, separately from
            // printTableCleanup. Both run whether or not the table was printed.
            free(const_cast<char *>(cont.title));
            printTableCleanup(&cont);
        }
    }
    // The cells point into this result, so it is cleared after the table has been printed and
    // cleaned up. It is still null when an earlier step failed.
    ZQclear(cols);
    termZQExpBuffer(&buf);
    return success;
}

bool listTables(const char *tabtypes, const char *pattern, bool verbose, bool showSystem)
{
    // Each letter in tabtypes switches on one kind, and other characters are ignored. "tv" lists
    // tables and views.
    bool showTables = strchr(tabtypes, 't') != nullptr;
    bool showIndexes = strchr(tabtypes, 'i') != nullptr;
    bool showViews = strchr(tabtypes, 'v') != nullptr;
    bool showSeq = strchr(tabtypes, 's') != nullptr;
    bool showForeign = strchr(tabtypes, 'E') != nullptr;
    // Without a kind letter, tables, views, sequences and foreign tables are listed. Indexes are
    // left out of this default and must be asked for.
    if (!(showTables || showIndexes || showViews || showSeq || showForeign))
        showTables = showViews = showSeq = showForeign = true;

    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname as \"%s\",\n"
                      "  c.relname as \"%s\",\n"
                      "  CASE c.relkind WHEN 'r' THEN '%s' WHEN 'v' THEN '%s' WHEN 'i' THEN '%s' WHEN 'S' THEN '%s' "
                      "WHEN 's' THEN '%s' WHEN 'f' THEN '%s' END as \"%s\",\n"
                      "  qx_catalog.qx_get_userbyid(c.relowner) as \"%s\"",
                      "Schema", "Name", "table", "view", "index", "sequence", "special", "foreign table", "Type",
                      "Owner");
    // The extra column names the table an index belongs to. It relies on the joins to i and c2
    // further down, which hang on the same condition, so both must change together.
    if (showIndexes)
        appendZQExpBuffer(&buf, ",\n c2.relname as \"%s\"", "Table");
    if (verbose) {
        // The size function depends on the version, and before 8.1 there is no size column at all.
        // The description column is added in each case.
        if (pset.server_version >= 90000)
            appendZQExpBuffer(&buf, ",\n  qx_catalog.qx_size_pretty(qx_catalog.qx_table_size(c.oid)) as \"%s\"",
                              "Size");
        else if (pset.server_version >= 80100)
            appendZQExpBuffer(&buf, ",\n  qx_catalog.qx_size_pretty(qx_catalog.qx_relation_size(c.oid)) as \"%s\"",
                              "Size");
        appendZQExpBuffer(&buf, ",\n  qx_catalog.obj_description(c.oid, 'qx_class') as \"%s\"", "Description");
    }
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_class c"
                               "\n     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace");
    if (showIndexes)
        appendZQExpBufferStr(&buf, "\n     LEFT JOIN qx_catalog.qx_index i ON i.indexrelid = c.oid"
                                   "\n     LEFT JOIN qx_catalog.qx_class c2 ON i.indrelid = c2.oid");
    appendZQExpBufferStr(&buf, "\nWHERE c.relkind IN (");
    // Each kind adds its letter with a trailing comma, and the empty string after them closes the
    // list. "tv" without system objects and without a pattern gives IN ('r','v',''). The empty
    // string matches no relation.
    if (showTables)
        appendZQExpBufferStr(&buf, "'r',");
    if (showViews)
        appendZQExpBufferStr(&buf, "'v',");
    if (showIndexes)
        appendZQExpBufferStr(&buf, "'i',");
    if (showSeq)
        appendZQExpBufferStr(&buf, "'S',");
    // Special relations are system objects, so they appear when those are asked for, or when a
    // pattern might name one.
    if (showSystem || pattern != nullptr)
        appendZQExpBufferStr(&buf, "'s',");
    if (showForeign)
        appendZQExpBufferStr(&buf, "'f',");
    appendZQExpBufferStr(&buf, "'')\n");
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, true);
    // TOAST schemas are hidden even when system objects are shown or a pattern is given.
    appendZQExpBufferStr(&buf, "      AND n.nspname !~ '^qx_toast'\n");
    // The WHERE clause is always open at this point, because the list of kinds started it, so the
    // flag is simply true.
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "c.relname", nullptr,
                          "qx_catalog.qx_table_is_visible(c.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1,2;");

    ZQresult *res = QXSHexec(buf.data, false);
    termZQExpBuffer(&buf);
    if (res == nullptr)
        return false;
    // An empty list is not an error: the message is printed and the result is still true. In quiet
    // mode the empty table goes to the printer in place of the message.
    if (ZQntuples(res) == 0 && !pset.quiet) {
        fprintf(pset.query_output, pattern != nullptr ? "No matching relations found.\n" : "No relations found.\n");
    } else {
        QueryOutputOptions myopt = pset.print_options;
        myopt.null_display = nullptr;
        myopt.title = const_cast<char *>("List of relations");
        myopt.translate_header = true;
        printQuery(res, &myopt, pset.query_output, pset.log_stream);
    }
    ZQclear(res);
    return true;
}

// Hides names that begin with qx_ in addition to information_schema, which is wider than
// add_hidden_system. A pattern or showSystem lifts the restriction.
bool listSchemas(const char *pattern, bool verbose, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname AS \"%s\",\n"
                      "  qx_catalog.qx_get_userbyid(n.nspowner) AS \"%s\"",
                      "Name", "Owner");
    if (verbose) {
        // printACLColumn writes no commas, so the separator goes before it here and the next
        // column brings its own.
        appendZQExpBufferStr(&buf, ",\n  ");
        printACLColumn(&buf, "n.nspacl");
        appendZQExpBuffer(&buf, ",\n  qx_catalog.obj_description(n.oid, 'qx_namespace') AS \"%s\"", "Description");
    }
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_namespace n\n");
    if (!showSystem && pattern == nullptr)
        appendZQExpBufferStr(&buf, "WHERE n.nspname !~ '^qx_' AND n.nspname <> 'information_schema'\n");
    // The flag repeats the condition under which the WHERE clause was written just above. The two
    // must stay the same, or the query would have two WHERE clauses or none before an AND.
    processSQLNamePattern(pset.connection, &buf, pattern, !showSystem && pattern == nullptr, false, nullptr,
                          "n.nspname", nullptr, nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    return run_and_print(&buf, "List of schemas");
}

// Takes no pattern and lists every database. The parts added by version and by verbose each start
// or end with a comma that fits the part before them, so their order matters.
bool listAllDbs(bool verbose)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT d.datname as \"%s\",\n"
                      "       qx_catalog.qx_get_userbyid(d.datdba) as \"%s\",\n"
                      "       qx_catalog.qx_encoding_to_char(d.encoding) as \"%s\",\n",
                      "Name", "Owner", "Encoding");
    if (pset.server_version >= 80400)
        appendZQExpBuffer(&buf, "       d.datcollate as \"%s\",\n       d.datctype as \"%s\",\n", "Collate",
                          "Ctype");
    appendZQExpBufferStr(&buf, "       ");
    printACLColumn(&buf, "d.datacl");
    // The privilege is tested inside the CASE, so for a database the user may not connect to the
    // cell says 'No Access' and the size function is not evaluated.
    if (verbose && pset.server_version >= 80200)
        appendZQExpBuffer(&buf,
                          ",\n       CASE WHEN qx_catalog.has_database_privilege(d.datname, 'CONNECT')\n"
                          "            THEN qx_catalog.qx_size_pretty(qx_catalog.qx_database_size(d.datname))\n"
                          "            ELSE 'No Access'\n       END as \"%s\"",
                          "Size");
    if (verbose && pset.server_version >= 80000)
        appendZQExpBuffer(&buf, ",\n       t.spcname as \"%s\"", "Tablespace");
    if (verbose && pset.server_version >= 80200)
        appendZQExpBuffer(&buf, ",\n       qx_catalog.shobj_description(d.oid, 'qx_database') as \"%s\"",
                          "Description");
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_database d\n");
    // The condition must equal the one for the Tablespace column above, which refers to t. One
    // without the other would make the query invalid or pointless.
    if (verbose && pset.server_version >= 80000)
        appendZQExpBufferStr(&buf, "  JOIN qx_catalog.qx_tablespace t on d.dattablespace = t.oid\n");
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    return run_and_print(&buf, "List of databases");
}

bool describeRoles(const char *pattern, bool verbose)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // Decided once, because the query, the headers, the cells and the position of the replication
    // column depend on it.
    bool with_description = verbose && pset.server_version >= 80200;
    if (pset.server_version >= 80100) {
        // Both forms of the query return the same first nine columns: 0 name, 1 superuser, 2
        // inherit, 3 create role, 4 create database, 5 login, 6 connection limit, 7 validity, 8
        // memberships. The optional columns follow them, so those numbers are fixed.
        printfZQExpBuffer(&buf,
                          "SELECT r.rolname, r.rolsuper, r.rolinherit,\n"
                          "  r.rolcreaterole, r.rolcreatedb, r.rolcanlogin,\n"
                          "  r.rolconnlimit, r.rolvaliduntil,\n"
                          "  ARRAY(SELECT b.rolname\n"
                          "        FROM qx_catalog.qx_auth_members m\n"
                          "        JOIN qx_catalog.qx_roles b ON (m.roleid = b.oid)\n"
                          "        WHERE m.member = r.oid) as memberof");
        if (with_description)
            appendZQExpBufferStr(&buf, "\n, qx_catalog.shobj_description(r.oid, 'qx_authid') AS description");
        if (pset.server_version >= 90100)
            appendZQExpBufferStr(&buf, "\n, r.rolreplication");
        appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_roles r\n");
        processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "r.rolname", nullptr, nullptr);
    } else {
        // Servers before 8.1 have users and groups instead of roles. Constants stand in for what
        // they cannot tell: users inherit, cannot create roles, can log in and have no connection
        // limit. The group names take the place of the memberships.
        printfZQExpBuffer(&buf,
                          "SELECT u.usename AS rolname,\n"
                          "  u.usesuper AS rolsuper,\n"
                          "  true AS rolinherit, false AS rolcreaterole,\n"
                          "  u.usecreatedb AS rolcreatedb, true AS rolcanlogin,\n"
                          "  -1 AS rolconnlimit,  u.valuntil as rolvaliduntil,\n"
                          "  ARRAY(SELECT g.groname FROM qx_catalog.qx_group g WHERE u.usesysid = ANY(g.grolist)) "
                          "as memberof"
                          "\nFROM qx_catalog.qx_user u\n");
        processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "u.usename", nullptr, nullptr);
    }
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    ZQresult *res = QXSHexec(buf.data, false);
    termZQExpBuffer(&buf);
    if (res == nullptr)
        return false;

    // The table is built by hand here, not by printQuery, because several result columns are
    // merged into the one Attributes cell.
    TableOutputOptions myopt = pset.print_options.table;
    myopt.default_footer = false;
    int nrows = ZQntuples(res);
    TableOutputContent cont;
    printTableInit(&cont, &myopt, "List of roles", with_description ? 4 : 3, nrows);
    printTableAddHeader(&cont, const_cast<char *>("Role name"), true, 'l');
    printTableAddHeader(&cont, const_cast<char *>("Attributes"), true, 'l');
    printTableAddHeader(&cont, const_cast<char *>("Member of"), true, 'l');
    if (with_description)
        printTableAddHeader(&cont, const_cast<char *>("Description"), true, 'l');
    // The replication flag is selected after the optional description, so it is column 10 when
    // there is a description (column 9) and column 9 when there is none.
    int replication_col = with_description ? 10 : 9;
    for (int i = 0; i < nrows; i++) {
        printTableAddCell(&cont, ZQgetvalue(res, i, 0), false, false);
        ZQExpBufferData attrs;
        initZQExpBuffer(&attrs);
        // The attributes name what departs from the usual: a right that is present, or inheritance
        // or login that is missing. An ordinary login role without special rights has an empty
        // cell.
        if (is_true(res, i, 1))
            add_role_attribute(&attrs, "Superuser");
        if (!is_true(res, i, 2))
            add_role_attribute(&attrs, "No inheritance");
        if (is_true(res, i, 3))
            add_role_attribute(&attrs, "Create role");
        if (is_true(res, i, 4))
            add_role_attribute(&attrs, "Create DB");
        if (!is_true(res, i, 5))
            add_role_attribute(&attrs, "Cannot login");
        // The version is tested first because older servers do not return this column at all.
        if (pset.server_version >= 90100 && is_true(res, i, replication_col))
            add_role_attribute(&attrs, "Replication");
        // A limit of -1 means unlimited and adds nothing. 0 gives "No connections", 1 gives "1
        // connection" and 5 gives "5 connections".
        int conns = atoi(ZQgetvalue(res, i, 6));
        if (conns >= 0) {
            // The limit and the validity start on a new line of the cell instead of after a comma,
            // but not when they are the first thing in it. A role may show "Create role, Create
            // DB" and below it "5 connections".
            if (attrs.len > 0)
                appendZQExpBufferChar(&attrs, '\n');
            if (conns == 0)
                appendZQExpBufferStr(&attrs, "No connections");
            else
                appendZQExpBuffer(&attrs, conns == 1 ? "%d connection" : "%d connections", conns);
        }
        const char *valid_until = ZQgetvalue(res, i, 7);
        if (valid_until[0] != '\0') {
            if (attrs.len > 0)
                appendZQExpBufferChar(&attrs, '\n');
            appendZQExpBufferStr(&attrs, "Password valid until ");
            appendZQExpBufferStr(&attrs, valid_until);
        }
        // The cell gets a copy of its own, handed over with true, since the buffer is released for
        // each row. The other cells point into the result, which is cleared after printing.
        printTableAddCell(&cont, qx_strdup(attrs.data), false, true);
        termZQExpBuffer(&attrs);
        printTableAddCell(&cont, ZQgetvalue(res, i, 8), false, false);
        if (with_description)
            printTableAddCell(&cont, ZQgetvalue(res, i, 9), false, false);
    }
    printTable(&cont, pset.query_output, pset.log_stream);
    printTableCleanup(&cont);
    ZQclear(res);
    return true;
}

// functypes is a set of letters: a, n, t and w choose kinds of functions, while S and + are
// accepted but choose none.
bool describeFunctions(const char *functypes, const char *pattern, bool verbose, bool showSystem)
{
    // strspn counts the leading characters that are allowed, so a length beyond that means an
    // unknown letter: "ax" has length 2 but spans 1. The mistake is reported, and the command
    // still counts as handled.
    if (strlen(functypes) != strspn(functypes, "antwS+")) {
        fprintf(stderr, "\\df only takes [antwS+] as options\n");
        return true;
    }
    bool showAggregate = strchr(functypes, 'a') != nullptr;
    bool showNormal = strchr(functypes, 'n') != nullptr;
    bool showTrigger = strchr(functypes, 't') != nullptr;
    bool showWindow = strchr(functypes, 'w') != nullptr;
    // The window flag does not exist before 8.4, so an explicit request is turned down here,
    // before a query could refer to the missing column.
    if (showWindow && pset.server_version < 80400) {
        fprintf(stderr, "\\df does not take a \"w\" option with server version %d.%d\n", pset.server_version / 10000,
                (pset.server_version / 100) % 100);
        return true;
    }
    // No kind chosen means all the kinds that the server knows. Window functions are included from
    // 8.4 on only.
    if (!showAggregate && !showNormal && !showTrigger && !showWindow) {
        showAggregate = showNormal = showTrigger = true;
        if (pset.server_version >= 80400)
            showWindow = true;
    }

    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT n.nspname as \"%s\",\n  p.proname as \"%s\",\n", "Schema", "Name");
    // From 8.4 on the server itself writes out the result and the arguments. Before that, they are
    // put together from the types, with SETOF added for functions that return a set.
    if (pset.server_version >= 80400)
        appendZQExpBuffer(&buf,
                          "  qx_catalog.qx_get_function_result(p.oid) as \"%s\",\n"
                          "  qx_catalog.qx_get_function_arguments(p.oid) as \"%s\",\n"
                          " CASE\n  WHEN p.proisagg THEN '%s'\n  WHEN p.proiswindow THEN '%s'\n"
                          "  WHEN p.prorettype = 'qx_catalog.trigger'::qx_catalog.regtype THEN '%s'\n"
                          "  ELSE '%s'\nEND as \"%s\"",
                          "Result data type", "Argument data types", "agg", "window", "trigger", "normal", "Type");
    else
        appendZQExpBuffer(&buf,
                          "  CASE WHEN p.proretset THEN 'SETOF ' ELSE '' END ||\n"
                          "  qx_catalog.format_type(p.prorettype, NULL) as \"%s\",\n"
                          "  qx_catalog.oidvectortypes(p.proargtypes) as \"%s\",\n"
                          "  CASE\n  WHEN p.proisagg THEN '%s'\n"
                          "  WHEN p.prorettype = 'qx_catalog.trigger'::qx_catalog.regtype THEN '%s'\n"
                          "  ELSE '%s'\n END AS \"%s\"",
                          "Result data type", "Argument data types", "agg", "trigger", "normal", "Type");
    if (verbose)
        appendZQExpBuffer(&buf,
                          ",\n CASE\n  WHEN p.provolatile = 'i' THEN '%s'\n  WHEN p.provolatile = 's' THEN '%s'\n"
                          "  WHEN p.provolatile = 'v' THEN '%s'\nEND as \"%s\""
                          ",\n  qx_catalog.qx_get_userbyid(p.proowner) as \"%s\",\n"
                          "  l.lanname as \"%s\",\n  p.prosrc as \"%s\",\n"
                          "  qx_catalog.obj_description(p.oid, 'qx_proc') as \"%s\"",
                          "immutable", "stable", "volatile", "Volatility", "Owner", "Language", "Source code",
                          "Description");
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_proc p"
                               "\n     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = p.pronamespace\n");
    // The language table is needed for the verbose columns alone, which use l.lanname; this
    // condition must match theirs.
    if (verbose)
        appendZQExpBufferStr(&buf, "     LEFT JOIN qx_catalog.qx_language l ON l.oid = p.prolang\n");

    // Normal functions have no flag of their own; they are what is left when the other kinds are
    // taken away. With them in the list, the unwanted kinds are excluded one by one; without them,
    // the wanted kinds are included.
    bool have_where = false;
    // For "n" on a 9.2 server the three tests give NOT p.proisagg AND p.prorettype <> trigger AND
    // NOT p.proiswindow. For "ant" the window test alone is added.
    if (showNormal) {
        if (!showAggregate) {
            appendZQExpBufferStr(&buf, have_where ? "      AND " : "WHERE ");
            appendZQExpBufferStr(&buf, "NOT p.proisagg\n");
            have_where = true;
        }
        if (!showTrigger) {
            appendZQExpBufferStr(&buf, have_where ? "      AND " : "WHERE ");
            appendZQExpBufferStr(&buf, "p.prorettype <> 'qx_catalog.trigger'::qx_catalog.regtype\n");
            have_where = true;
        }
        // The version is checked because an older server has no such column, and showWindow is
        // always false there.
        if (!showWindow && pset.server_version >= 80400) {
            appendZQExpBufferStr(&buf, have_where ? "      AND " : "WHERE ");
            appendZQExpBufferStr(&buf, "NOT p.proiswindow\n");
            have_where = true;
        }
    } else {
        // The conditions are joined with OR inside parentheses, so that what is added later with
        // AND applies to the whole group. For "at" the clause reads: proisagg OR prorettype =
        // trigger.
        bool needs_or = false;
        appendZQExpBufferStr(&buf, "WHERE (\n       ");
        have_where = true;
        if (showAggregate) {
            appendZQExpBufferStr(&buf, "p.proisagg\n");
            needs_or = true;
        }
        if (showTrigger) {
            if (needs_or)
                appendZQExpBufferStr(&buf, "       OR ");
            appendZQExpBufferStr(&buf, "p.prorettype = 'qx_catalog.trigger'::qx_catalog.regtype\n");
            needs_or = true;
        }
        // The last of the conditions, so needs_or does not have to be set after it. The
        // parentheses are never empty: with no kind chosen, normal functions would have been
        // switched on above and this branch not taken.
        if (showWindow) {
            if (needs_or)
                appendZQExpBufferStr(&buf, "       OR ");
            appendZQExpBufferStr(&buf, "p.proiswindow\n");
        }
        appendZQExpBufferStr(&buf, "      )\n");
    }
    /* With every kind shown, the visibility condition may be what opens the WHERE clause. */
    if (processSQLNamePattern(pset.connection, &buf, pattern, have_where, false, "n.nspname", "p.proname", nullptr,
                              "qx_catalog.qx_function_is_visible(p.oid)"))
        have_where = true;
    // Comes after the pattern, unlike in most of the lists, so it has to use the updated flag.
    // Given without a pattern, it hides the functions of the system schemas.
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, have_where);
    // Column 4 is the argument list, which puts overloaded functions of the same name in a steady
    // order.
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2, 4;");
    return run_and_print(&buf, "List of functions");
}

// The second parameter is accepted but has no name and no effect: the description column is shown
// in each case.
bool describeAggregates(const char *pattern, bool, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname as \"%s\",\n  p.proname AS \"%s\",\n"
                      "  qx_catalog.format_type(p.prorettype, NULL) AS \"%s\",\n",
                      "Schema", "Name", "Result data type");
    // An aggregate without arguments is shown with '*', as in count(*). Otherwise the types are
    // listed one by one; the argument array is counted from 0, so the series starts there as well.
    // Before 8.2 only the first argument's type is shown.
    if (pset.server_version >= 80200)
        appendZQExpBuffer(&buf,
                          "  CASE WHEN p.pronargs = 0\n    THEN CAST('*' AS qx_catalog.text)\n"
                          "    ELSE\n    qx_catalog.array_to_string(ARRAY(\n"
                          "      SELECT\n        qx_catalog.format_type(p.proargtypes[s.i], NULL)\n"
                          "      FROM\n        qx_catalog.generate_series(0, qx_catalog.array_upper(p.proargtypes, "
                          "1)) AS s(i)\n    ), ', ')\n  END AS \"%s\",\n",
                          "Argument data types");
    else
        appendZQExpBuffer(&buf, "  qx_catalog.format_type(p.proargtypes[0], NULL) AS \"%s\",\n",
                          "Argument data types");
    appendZQExpBuffer(&buf,
                      "  qx_catalog.obj_description(p.oid, 'qx_proc') as \"%s\"\n"
                      "FROM qx_catalog.qx_proc p\n"
                      "     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = p.pronamespace\n"
                      "WHERE p.proisagg\n",
                      "Description");
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, true);
    // The clause was opened by the test for aggregates, which belongs to the fixed part of the
    // query, so the flag is true here and for the hidden-schema condition.
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "p.proname", nullptr,
                          "qx_catalog.qx_function_is_visible(p.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2, 4;");
    return run_and_print(&buf, "List of aggregate functions");
}

bool describeTypes(const char *pattern, bool verbose, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname as \"%s\",\n"
                      "  qx_catalog.format_type(t.oid, NULL) AS \"%s\",\n",
                      "Schema", "Name");
    if (verbose) {
        // The size is given in words where a number would not help: 'tuple' for composite types
        // and 'var' for a negative length, which marks a type of variable size. A fixed length is
        // shown as its number of bytes.
        appendZQExpBuffer(&buf,
                          "  t.typname AS \"%s\",\n"
                          "  CASE WHEN t.typrelid != 0\n      THEN CAST('tuple' AS qx_catalog.text)\n"
                          "    WHEN t.typlen < 0\n      THEN CAST('var' AS qx_catalog.text)\n"
                          "    ELSE CAST(t.typlen AS qx_catalog.text)\n  END AS \"%s\",\n",
                          "Internal name", "Size");
        // The labels of an enum are joined with newlines in their defined order. From 9.1 on there
        // is a separate sort column, since labels can be inserted between others; before that
        // their OIDs give the order.
        if (pset.server_version >= 80300)
            appendZQExpBuffer(&buf,
                              "  qx_catalog.array_to_string(\n      ARRAY(\n\t\t     SELECT e.enumlabel\n"
                              "          FROM qx_catalog.qx_enum e\n          WHERE e.enumtypid = t.oid\n%s"
                              "      ),\n      E'\\n'\n  ) AS \"%s\",\n",
                              pset.server_version >= 90100 ? "          ORDER BY e.enumsortorder\n"
                                                           : "          ORDER BY e.oid\n",
                              "Elements");
        // Types have privileges from 9.2 on. The separator follows the column here, because the
        // description column below does not start with one.
        if (pset.server_version >= 90200) {
            printACLColumn(&buf, "t.typacl");
            appendZQExpBufferStr(&buf, ",\n  ");
        }
    }
    appendZQExpBuffer(&buf, "  qx_catalog.obj_description(t.oid, 'qx_type') as \"%s\"\n", "Description");
    appendZQExpBufferStr(&buf, "FROM qx_catalog.qx_type t\n"
                               "     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace\n");
    /* row types of relations other than composite types, and array types, are left out */
    appendZQExpBufferStr(&buf, "WHERE (t.typrelid = 0 ");
    // Closes the parenthesis opened on the line before, which keeps the OR from mixing with the
    // conditions that follow. A type with a relation behind it passes only if that relation is a
    // composite type.
    appendZQExpBufferStr(&buf, "OR (SELECT c.relkind = 'c' FROM qx_catalog.qx_class c WHERE c.oid = t.typrelid))\n");
    // An array type is recognized by its element type pointing back to it. Before 8.3 there is no
    // such link, and the leading underscore of the name has to serve.
    if (pset.server_version >= 80300)
        appendZQExpBufferStr(&buf, "  AND NOT EXISTS(SELECT 1 FROM qx_catalog.qx_type el WHERE el.oid = t.typelem "
                                   "AND el.typarray = t.oid)\n");
    else
        appendZQExpBufferStr(&buf, "  AND t.typname !~ '^_'\n");
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, true);
    // The pattern can match the internal name or the name as displayed, so both int4 and integer
    // find the same type.
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "t.typname",
                          "qx_catalog.format_type(t.oid, NULL)", "qx_catalog.qx_type_is_visible(t.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of data types");
}

bool describeOperators(const char *pattern, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // A unary operator lacks one operand: kind 'l' has no left argument and kind 'r' no right one,
    // so that cell is NULL. The description falls back to that of the function behind the operator
    // when the operator has none.
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname as \"%s\",\n"
                      "  o.oprname AS \"%s\",\n"
                      "  CASE WHEN o.oprkind='l' THEN NULL ELSE qx_catalog.format_type(o.oprleft, NULL) END AS "
                      "\"%s\",\n"
                      "  CASE WHEN o.oprkind='r' THEN NULL ELSE qx_catalog.format_type(o.oprright, NULL) END AS "
                      "\"%s\",\n"
                      "  qx_catalog.format_type(o.oprresult, NULL) AS \"%s\",\n"
                      "  coalesce(qx_catalog.obj_description(o.oid, 'qx_operator'),\n"
                      "           qx_catalog.obj_description(o.oprcode, 'qx_proc')) AS \"%s\"\n"
                      "FROM qx_catalog.qx_operator o\n"
                      "     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = o.oprnamespace\n",
                      "Schema", "Name", "Left arg type", "Right arg type", "Result type", "Description");
    // The WHERE clause exists from here on only if this condition held, which is why the same
    // expression is passed as the flag below.
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, false);
    /* operator names such as * and ? are literal, so the pattern's special characters are escaped */
    processSQLNamePattern(pset.connection, &buf, pattern, !showSystem && pattern == nullptr, true, "n.nspname",
                          "o.oprname", nullptr, "qx_catalog.qx_operator_is_visible(o.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2, 3, 4;");
    return run_and_print(&buf, "List of operators");
}

// Lists tables, views, sequences and foreign tables, the kinds for which the query below asks.
// There is no showSystem switch.
bool permissionsList(const char *pattern)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname as \"%s\",\n"
                      "  c.relname as \"%s\",\n"
                      "  CASE c.relkind WHEN 'r' THEN '%s' WHEN 'v' THEN '%s' WHEN 'S' THEN '%s' WHEN 'f' THEN '%s' "
                      "END as \"%s\",\n  ",
                      "Schema", "Name", "table", "view", "sequence", "foreign table", "Type");
    printACLColumn(&buf, "c.relacl");
    // Column privileges are shown from 8.4 on, for the columns that have some of their own: the
    // column's name and a colon, then its entries indented by two spaces on the lines below.
    // Dropped columns are skipped.
    if (pset.server_version >= 80400)
        appendZQExpBuffer(&buf,
                          ",\n  qx_catalog.array_to_string(ARRAY(\n"
                          "    SELECT attname || E':\\n  ' || qx_catalog.array_to_string(attacl, E'\\n  ')\n"
                          "    FROM qx_catalog.qx_attribute a\n"
                          "    WHERE attrelid = c.oid AND NOT attisdropped AND attacl IS NOT NULL\n"
                          "  ), E'\\n') AS \"%s\"",
                          "Column access privileges");
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_class c\n"
                               "     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace\n"
                               "WHERE c.relkind IN ('r', 'v', 'S', 'f')\n");
    // System schemas are kept out through the visibility condition here, which also carries a test
    // of the schema name, and not through add_hidden_system.
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "c.relname", nullptr,
                          "n.nspname !~ '^qx_' AND qx_catalog.qx_table_is_visible(c.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "Access privileges");
}

bool describeTablespaces(const char *pattern, bool verbose)
{
    // The check comes before the buffer is set up, so there is nothing to release on this path.
    if (server_lacks(80000, "tablespaces"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT spcname AS \"%s\",\n"
                      "  qx_catalog.qx_get_userbyid(spcowner) AS \"%s\",\n",
                      "Name", "Owner");
    // From 9.2 on the location is obtained from a function; older servers store it in a column of
    // the table. The header is the same for both.
    if (pset.server_version >= 90200)
        appendZQExpBuffer(&buf, "  qx_catalog.qx_tablespace_location(oid) AS \"%s\"", "Location");
    else
        appendZQExpBuffer(&buf, "  spclocation AS \"%s\"", "Location");
    if (verbose) {
        appendZQExpBufferStr(&buf, ",\n  ");
        printACLColumn(&buf, "spcacl");
        // Descriptions of objects shared between databases need the shared variant of the
        // function, which is used from 8.2 on.
        if (pset.server_version >= 80200)
            appendZQExpBuffer(&buf, ",\n  qx_catalog.shobj_description(oid, 'qx_tablespace') AS \"%s\"",
                              "Description");
    }
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_tablespace\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "spcname", nullptr, nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    return run_and_print(&buf, "List of tablespaces");
}

bool listLanguages(const char *pattern, bool verbose, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // Each optional part ends with a comma and the next line's indent, so the Trusted column can
    // follow directly whether or not the owner is there.
    printfZQExpBuffer(&buf, "SELECT l.lanname AS \"%s\",\n", "Name");
    if (pset.server_version >= 80300)
        appendZQExpBuffer(&buf, "       qx_catalog.qx_get_userbyid(l.lanowner) as \"%s\",\n", "Owner");
    appendZQExpBuffer(&buf, "       l.lanpltrusted AS \"%s\"", "Trusted");
    if (verbose) {
        // The three names are obtained by casting the function numbers to regprocedure. The text
        // ends with a comma, which the inline handler or the privileges column then continues.
        appendZQExpBuffer(&buf,
                          ",\n       NOT l.lanispl AS \"%s\",\n"
                          "       l.lanplcallfoid::regprocedure AS \"%s\",\n"
                          "       l.lanvalidator::regprocedure AS \"%s\",\n       ",
                          "Internal Language", "Call Handler", "Validator");
        if (pset.server_version >= 90000)
            appendZQExpBuffer(&buf, "l.laninline::regprocedure AS \"%s\",\n       ", "Inline Handler");
        printACLColumn(&buf, "l.lanacl");
    }
    appendZQExpBuffer(&buf,
                      ",\n       d.description AS \"%s\""
                      "\nFROM qx_catalog.qx_language l\n"
                      "LEFT JOIN qx_catalog.qx_description d\n"
                      "  ON d.classoid = l.tableoid AND d.objoid = l.oid\n"
                      "  AND d.objsubid = 0\n",
                      "Description");
    // At most one of these two branches writes a WHERE clause: the first needs a pattern and the
    // second needs there to be none. That is why the flag can be false.
    if (pattern != nullptr)
        processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "l.lanname", nullptr, nullptr);
    // Languages built into the server have no call handler, so this condition hides them unless
    // they are asked for.
    if (!showSystem && pattern == nullptr)
        appendZQExpBufferStr(&buf, "WHERE l.lanplcallfoid != 0\n");
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    return run_and_print(&buf, "List of languages");
}

// A domain is a type of kind 'd'; the condition that selects them opens the WHERE clause for those
// that follow.
bool listDomains(const char *pattern, bool verbose, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname as \"%s\",\n"
                      "       t.typname as \"%s\",\n"
                      "       qx_catalog.format_type(t.typbasetype, t.typtypmod) as \"%s\",\n"
                      "       TRIM(LEADING\n",
                      "Schema", "Name", "Type");
    // The collation is mentioned only if it differs from the base type's. The piece ends with the
    // operator || so that the next ones can be joined to it.
    if (pset.server_version >= 90100)
        appendZQExpBufferStr(&buf, "            COALESCE((SELECT ' collate ' || c.collname FROM "
                                   "qx_catalog.qx_collation c, qx_catalog.qx_type bt\n"
                                   "                      WHERE c.oid = t.typcollation AND bt.oid = t.typbasetype "
                                   "AND t.typcollation <> bt.typcollation), '') ||\n");
    // Each modifier starts with a space, and the surrounding TRIM takes the first one away: ' not
    // null' and ' default 0' give "not null default 0". The check constraints are collected
    // separately and joined with spaces.
    appendZQExpBuffer(&buf,
                      "            CASE WHEN t.typnotnull THEN ' not null' ELSE '' END ||\n"
                      "            CASE WHEN t.typdefault IS NOT NULL THEN ' default ' || t.typdefault ELSE '' END\n"
                      "       ) as \"%s\",\n"
                      "       qx_catalog.array_to_string(ARRAY(\n"
                      "         SELECT qx_catalog.qx_get_constraintdef(r.oid, true) FROM qx_catalog.qx_constraint r "
                      "WHERE t.oid = r.contypid\n"
                      "       ), ' ') as \"%s\"",
                      "Modifier", "Check");
    if (verbose) {
        if (pset.server_version >= 90200) {
            appendZQExpBufferStr(&buf, ",\n  ");
            printACLColumn(&buf, "t.typacl");
        }
        appendZQExpBuffer(&buf, ",\n       d.description as \"%s\"", "Description");
    }
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_type t\n"
                               "     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace\n");
    // The join supplies d for the Description column and therefore has the same condition. Being
    // an outer join, it keeps domains without a description.
    if (verbose)
        appendZQExpBufferStr(&buf, "     LEFT JOIN qx_catalog.qx_description d "
                                   "ON d.classoid = t.tableoid AND d.objoid = t.oid AND d.objsubid = 0\n");
    appendZQExpBufferStr(&buf, "WHERE t.typtype = 'd'\n");
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, true);
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "t.typname", nullptr,
                          "qx_catalog.qx_type_is_visible(t.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of domains");
}

bool listExtensions(const char *pattern)
{
    // Extensions exist from 9.1 on. Older servers get the message, and the command still returns
    // true.
    if (server_lacks(90100, "extensions"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // Both joins are outer ones, so an extension is listed even when its schema or its description
    // cannot be found.
    printfZQExpBuffer(&buf,
                      "SELECT e.extname AS \"%s\", e.extversion AS \"%s\", n.nspname AS \"%s\", c.description AS "
                      "\"%s\"\n"
                      "FROM qx_catalog.qx_extension e "
                      "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = e.extnamespace "
                      "LEFT JOIN qx_catalog.qx_description c ON c.objoid = e.oid "
                      "AND c.classoid = 'qx_catalog.qx_extension'::qx_catalog.regclass\n",
                      "Name", "Version", "Schema", "Description");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "e.extname", nullptr, nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    return run_and_print(&buf, "List of installed extensions");
}

namespace {

/* The "FDW Options" column over an options array column. */
void append_fdw_options(ZQExpBuffer buf, const char *column)
{
    // The text starts with a comma, so it must follow another column, and it ends without one. The
    // column is named twice: once to test for NULL, which gives an empty cell, and once to expand
    // the options into a form such as (host 'db1').
    appendZQExpBuffer(buf,
                      ",\n CASE WHEN %s IS NULL THEN '' ELSE "
                      "  '(' || array_to_string(ARRAY(SELECT "
                      "  quote_ident(option_name) ||  ' ' || "
                      "  quote_literal(option_value)  FROM "
                      "  qx_options_to_table(%s)),  ', ') || ')' "
                      "  END AS \"%s\"",
                      column, column, "FDW Options");
}

// Declared ahead because listTSParsers and listTSConfigs pass their verbose form on to these,
// which are defined further down.
bool listTSParsersVerbose(const char *pattern);
bool listTSConfigsVerbose(const char *pattern);

} // namespace

// Source and destination are stored as encoding numbers and turned into names by the server.
bool listConversions(const char *pattern, bool verbose, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname AS \"%s\",\n"
                      "       c.conname AS \"%s\",\n"
                      "       qx_catalog.qx_encoding_to_char(c.conforencoding) AS \"%s\",\n"
                      "       qx_catalog.qx_encoding_to_char(c.contoencoding) AS \"%s\",\n"
                      "       CASE WHEN c.condefault THEN '%s'\n       ELSE '%s' END AS \"%s\"",
                      "Schema", "Name", "Source", "Destination", "yes", "no", "Default?");
    if (verbose)
        appendZQExpBuffer(&buf, ",\n       d.description AS \"%s\"", "Description");
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_conversion c\n"
                               "     JOIN qx_catalog.qx_namespace n ON n.oid = c.connamespace\n");
    if (verbose)
        appendZQExpBufferStr(&buf, "LEFT JOIN qx_catalog.qx_description d ON d.classoid = c.tableoid\n"
                                   "          AND d.objoid = c.oid AND d.objsubid = 0\n");
    // A condition that is always true opens the clause, so the conditions below can be joined with
    // AND whatever combination of them is used.
    appendZQExpBufferStr(&buf, "WHERE true\n");
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, true);
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "c.conname", nullptr,
                          "qx_catalog.qx_conversion_is_visible(c.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of conversions");
}

// A cast has no name or schema of its own, so the pattern is applied to the types on its two
// sides, which is what the joins to both types and both schemas are for.
bool listCasts(const char *pattern, bool verbose)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT qx_catalog.format_type(castsource, NULL) AS \"%s\",\n"
                      "       qx_catalog.format_type(casttarget, NULL) AS \"%s\",\n"
                      "       CASE WHEN castfunc = 0 THEN '(binary coercible)'\n"
                      "            ELSE p.proname\n       END as \"%s\",\n"
                      "       CASE WHEN c.castcontext = 'e' THEN '%s'\n"
                      "            WHEN c.castcontext = 'a' THEN '%s'\n"
                      "            ELSE '%s'\n       END as \"%s\"",
                      "Source type", "Target type", "Function", "no", "in assignment", "yes", "Implicit?");
    if (verbose)
        appendZQExpBuffer(&buf, ",\n       d.description AS \"%s\"\n", "Description");
    appendZQExpBufferStr(&buf, "FROM qx_catalog.qx_cast c LEFT JOIN qx_catalog.qx_proc p\n"
                               "     ON c.castfunc = p.oid\n"
                               "     LEFT JOIN qx_catalog.qx_type ts\n     ON c.castsource = ts.oid\n"
                               "     LEFT JOIN qx_catalog.qx_namespace ns\n     ON ns.oid = ts.typnamespace\n"
                               "     LEFT JOIN qx_catalog.qx_type tt\n     ON c.casttarget = tt.oid\n"
                               "     LEFT JOIN qx_catalog.qx_namespace nt\n     ON nt.oid = tt.typnamespace\n");
    if (verbose)
        appendZQExpBufferStr(&buf, "     LEFT JOIN qx_catalog.qx_description d\n"
                                   "     ON d.classoid = c.tableoid AND d.objoid = c.oid AND d.objsubid = 0\n");
    /* a cast is listed when its source or its target type matches */
    appendZQExpBufferStr(&buf, "WHERE ( (true");
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "ns.nspname", "ts.typname",
                          "qx_catalog.format_type(ts.oid, NULL)", "qx_catalog.qx_type_is_visible(ts.oid)");
    appendZQExpBufferStr(&buf, ") OR (true");
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "nt.nspname", "tt.typname",
                          "qx_catalog.format_type(tt.oid, NULL)", "qx_catalog.qx_type_is_visible(tt.oid)");
    // Closes the second group and the outer parentheses before the sort order.
    appendZQExpBufferStr(&buf, ") )\nORDER BY 1, 2;");
    return run_and_print(&buf, "List of casts");
}

bool listCollations(const char *pattern, bool verbose, bool showSystem)
{
    // Collations are in the catalog from 9.1 on, so nothing is sent to an older server.
    if (server_lacks(90100, "collations"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname AS \"%s\",\n"
                      "       c.collname AS \"%s\",\n"
                      "       c.collcollate AS \"%s\",\n"
                      "       c.collctype AS \"%s\"",
                      "Schema", "Name", "Collate", "Ctype");
    if (verbose)
        appendZQExpBuffer(&buf, ",\n       qx_catalog.obj_description(c.oid, 'qx_collation') AS \"%s\"",
                          "Description");
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_collation c, qx_catalog.qx_namespace n\n"
                               "WHERE n.oid = c.collnamespace\n");
    if (!showSystem && pattern == nullptr)
        add_hidden_system(&buf, true);
    /* only collations usable with the database's encoding */
    appendZQExpBufferStr(&buf, "      AND c.collencoding IN (-1, "
                               "qx_catalog.qx_char_to_encoding(qx_catalog.getdatabaseencoding()))\n");
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "c.collname", nullptr,
                          "qx_catalog.qx_collation_is_visible(c.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of collations");
}

// The entries belong to an owner and, optionally, a schema. The join to the schema is an outer
// one, so entries that apply to the whole database are listed with an empty schema.
bool listDefaultACLs(const char *pattern)
{
    if (server_lacks(90000, "altering default privileges"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT qx_catalog.qx_get_userbyid(d.defaclrole) AS \"%s\",\n"
                      "  n.nspname AS \"%s\",\n"
                      "  CASE d.defaclobjtype WHEN 'r' THEN '%s' WHEN 'S' THEN '%s' WHEN 'f' THEN '%s' END AS "
                      "\"%s\",\n  ",
                      "Owner", "Schema", "table", "sequence", "function", "Type");
    printACLColumn(&buf, "d.defaclacl");
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_default_acl d\n"
                               "     LEFT JOIN qx_catalog.qx_namespace n ON n.oid = d.defaclnamespace\n");
    // The pattern is matched against the schema or, as the alternative name, against the owner.
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "n.nspname",
                          "qx_catalog.qx_get_userbyid(d.defaclrole)", nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2, 3;");
    return run_and_print(&buf, "Default access privileges");
}

// Collects constraints, operator classes, operator families, rules and triggers, the kinds in the
// table below, in one inner query and then joins them to the descriptions. That join is an inner
// one, so objects without a description drop out.
bool objectDescription(const char *pattern, bool showSystem)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT DISTINCT tt.nspname AS \"%s\", tt.name AS \"%s\", tt.object AS \"%s\", d.description "
                      "AS \"%s\"\nFROM (\n",
                      "Schema", "Name", "Object", "Description");
    // One part of the union. The parts must return the same columns in the same order: oid,
    // tableoid, nspname, name and object. The schema must be called n for the hidden-schema
    // condition; namecol and visibility are what a pattern is tested with.
    struct Branch {
        int min_version;
        const char *select;
        const char *from;
        const char *namecol;
        const char *visibility;
    } branches[] = {
        {0,
         "  SELECT qxc.oid as oid, qxc.tableoid AS tableoid,\n  n.nspname as nspname,\n"
         "  CAST(qxc.conname AS qx_catalog.text) as name,  CAST('constraint' AS qx_catalog.text) as object\n",
         "  FROM qx_catalog.qx_constraint qxc\n    JOIN qx_catalog.qx_class c ON c.oid = qxc.conrelid\n"
         "    LEFT JOIN qx_catalog.qx_namespace n     ON n.oid = c.relnamespace\n",
         "qxc.conname", "qx_catalog.qx_table_is_visible(c.oid)"},
        {80300,
         "  SELECT o.oid as oid, o.tableoid as tableoid,\n  n.nspname as nspname,\n"
         "  CAST(o.opcname AS qx_catalog.text) as name,\n  CAST('operator class' AS qx_catalog.text) as object\n",
         "  FROM qx_catalog.qx_opclass o\n    JOIN qx_catalog.qx_am am ON o.opcmethod = am.oid\n"
         "    JOIN qx_catalog.qx_namespace n ON n.oid = o.opcnamespace\n",
         "o.opcname", "qx_catalog.qx_opclass_is_visible(o.oid)"},
        {90200,
         "  SELECT opf.oid as oid, opf.tableoid as tableoid,\n  n.nspname as nspname,\n"
         "  CAST(opf.opfname AS qx_catalog.text) AS name,\n  CAST('operator family' AS qx_catalog.text) as object\n",
         "  FROM qx_catalog.qx_opfamily opf\n    JOIN qx_catalog.qx_am am ON opf.opfmethod = am.oid\n"
         "    JOIN qx_catalog.qx_namespace n ON opf.opfnamespace = n.oid\n",
         "opf.opfname", "qx_catalog.qx_opfamily_is_visible(opf.oid)"},
        {0,
         "  SELECT r.oid as oid, r.tableoid as tableoid,\n  n.nspname as nspname,\n"
         "  CAST(r.rulename AS qx_catalog.text) as name,  CAST('rule' AS qx_catalog.text) as object\n",
         "  FROM qx_catalog.qx_rewrite r\n       JOIN qx_catalog.qx_class c ON c.oid = r.ev_class\n"
         "       LEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace\n  WHERE r.rulename != '_RETURN'\n",
         "r.rulename", "qx_catalog.qx_table_is_visible(c.oid)"},
        {0,
         "  SELECT t.oid as oid, t.tableoid as tableoid,\n  n.nspname as nspname,\n"
         "  CAST(t.tgname AS qx_catalog.text) as name,  CAST('trigger' AS qx_catalog.text) as object\n",
         "  FROM qx_catalog.qx_trigger t\n       JOIN qx_catalog.qx_class c ON c.oid = t.tgrelid\n"
         "       LEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace\n",
         "t.tgname", "qx_catalog.qx_table_is_visible(c.oid)"},
    };
    bool first = true;
    // On a 9.1 server the operator families are skipped and four parts remain, joined by three
    // UNION ALL. The first entry has version 0 and is always used, so the inner query is never
    // empty.
    for (const Branch &b : branches) {
        if (pset.server_version < b.min_version)
            continue;
        if (!first)
            appendZQExpBufferStr(&buf, "UNION ALL\n");
        first = false;
        appendZQExpBufferStr(&buf, b.select);
        appendZQExpBufferStr(&buf, b.from);
        // Whether a part already has a WHERE clause is read from its text: of these entries, the
        // one for rules has it. A new entry must spell the word in capitals for this to work.
        bool have_where = strstr(b.from, "WHERE") != nullptr;
        // The conditions are added to each part and not to the union as a whole, since n and the
        // visibility functions are known only inside the part.
        if (!showSystem && pattern == nullptr) {
            add_hidden_system(&buf, have_where);
            have_where = true;
        }
        processSQLNamePattern(pset.connection, &buf, pattern, have_where, false, "n.nspname", b.namecol, nullptr,
                              b.visibility);
    }
    // The table's OID has to match as well as the object's, because the same number may be used in
    // different catalogs. Sub-object 0 restricts this to descriptions of the object itself.
    appendZQExpBufferStr(&buf, ") AS tt\n"
                               "  JOIN qx_catalog.qx_description d ON (tt.oid = d.objoid AND tt.tableoid = "
                               "d.classoid AND d.objsubid = 0)\n");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2, 3;");
    return run_and_print(&buf, "Object descriptions");
}

bool listDbRoleSettings(const char *pattern, const char *pattern2)
{
    // Unlike the other version checks, this one writes to the query output and returns false.
    if (pset.server_version < 90000) {
        fputs("No per-database role settings support in this server version.\n", pset.query_output);
        return false;
    }
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT rolname AS \"%s\", datname AS \"%s\",\n"
                      "qx_catalog.array_to_string(setconfig, E'\\n') AS \"%s\"\n"
                      "FROM qx_db_role_setting AS s\n"
                      "LEFT JOIN qx_database ON qx_database.oid = setdatabase\n"
                      "LEFT JOIN qx_roles ON qx_roles.oid = setrole\n",
                      /* lower case: the ORDER BY below names these columns */
                      "role", "database", "settings");
    // Whether the first pattern opened the WHERE clause is returned and passed on, so the second
    // one continues with AND or opens the clause itself. Either pattern may be missing.
    bool havewhere = processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr,
                                           "qx_roles.rolname", nullptr, nullptr);
    processSQLNamePattern(pset.connection, &buf, pattern2, havewhere, false, nullptr, "qx_database.datname",
                          nullptr, nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY role, database;");
    ZQresult *res = QXSHexec(buf.data, false);
    termZQExpBuffer(&buf);
    if (res == nullptr)
        return false;
    // As in listTables, an empty result is a success: a message is shown, or in quiet mode the
    // empty table.
    if (ZQntuples(res) == 0 && !pset.quiet) {
        fputs(pattern != nullptr ? "No matching settings found.\n" : "No settings found.\n", pset.query_output);
    } else {
        QueryOutputOptions myopt = pset.print_options;
        myopt.null_display = nullptr;
        myopt.title = const_cast<char *>("List of settings");
        myopt.translate_header = true;
        printQuery(res, &myopt, pset.query_output, pset.log_stream);
    }
    ZQclear(res);
    return true;
}

// The handler column and the description are added from 9.1 on; the rest is available from 8.4 on.
bool listForeignDataWrappers(const char *pattern, bool verbose)
{
    if (server_lacks(80400, "foreign-data wrappers"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT fdw.fdwname AS \"%s\",\n"
                      "  qx_catalog.qx_get_userbyid(fdw.fdwowner) AS \"%s\",\n",
                      "Name", "Owner");
    if (pset.server_version >= 90100)
        appendZQExpBuffer(&buf, "  fdw.fdwhandler::qx_catalog.regproc AS \"%s\",\n", "Handler");
    appendZQExpBuffer(&buf, "  fdw.fdwvalidator::qx_catalog.regproc AS \"%s\"", "Validator");
    if (verbose) {
        appendZQExpBufferStr(&buf, ",\n  ");
        printACLColumn(&buf, "fdwacl");
        // The helper brings its own leading comma, so it can directly follow the privileges
        // column.
        append_fdw_options(&buf, "fdwoptions");
        if (pset.server_version >= 90100)
            appendZQExpBuffer(&buf, ",\n  d.description AS \"%s\" ", "Description");
    }
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_foreign_data_wrapper fdw\n");
    // The join supplies d for the Description column and is needed under exactly the same
    // condition.
    if (verbose && pset.server_version >= 90100)
        appendZQExpBufferStr(&buf, "LEFT JOIN qx_catalog.qx_description d\n"
                                   "       ON d.classoid = fdw.tableoid AND d.objoid = fdw.oid AND d.objsubid = 0\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "fdwname", nullptr, nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    return run_and_print(&buf, "List of foreign-data wrappers");
}

// The wrapper is joined with an inner join, since each server belongs to one. The join for the
// description is an outer one and is added in verbose mode, where d is used.
bool listForeignServers(const char *pattern, bool verbose)
{
    if (server_lacks(80400, "foreign servers"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT s.srvname AS \"%s\",\n"
                      "  qx_catalog.qx_get_userbyid(s.srvowner) AS \"%s\",\n"
                      "  f.fdwname AS \"%s\"",
                      "Name", "Owner", "Foreign-data wrapper");
    // Privileges, type, version, options and description are appended in this order; the helpers
    // differ in that printACLColumn needs a comma before it and append_fdw_options writes its own.
    if (verbose) {
        appendZQExpBufferStr(&buf, ",\n  ");
        printACLColumn(&buf, "s.srvacl");
        appendZQExpBuffer(&buf, ",\n  s.srvtype AS \"%s\",\n  s.srvversion AS \"%s\"", "Type", "Version");
        append_fdw_options(&buf, "s.srvoptions");
        appendZQExpBuffer(&buf, ",\n  d.description AS \"%s\"", "Description");
    }
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_foreign_server s\n"
                               "     JOIN qx_catalog.qx_foreign_data_wrapper f ON f.oid=s.srvfdw\n");
    if (verbose)
        appendZQExpBufferStr(&buf, "LEFT JOIN qx_description d\n       "
                                   "ON d.classoid = s.tableoid AND d.objoid = s.oid AND d.objsubid = 0\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "s.srvname", nullptr, nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    return run_and_print(&buf, "List of foreign servers");
}

// The pattern is matched against the server name, with the user name as the alternative. The
// options are shown in verbose mode alone.
bool listUserMappings(const char *pattern, bool verbose)
{
    if (server_lacks(80400, "user mappings"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT um.srvname AS \"%s\",\n  um.usename AS \"%s\"", "Server", "User name");
    if (verbose)
        append_fdw_options(&buf, "um.umoptions");
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_user_mappings um\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "um.srvname", "um.usename",
                          nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of user mappings");
}

// The inner joins tie a foreign table to its relation, schema and server. The description is that
// of the relation, so it is looked up with the relation's OID.
bool listForeignTables(const char *pattern, bool verbose)
{
    if (server_lacks(90100, "foreign tables"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT n.nspname AS \"%s\",\n"
                      "  c.relname AS \"%s\",\n"
                      "  s.srvname AS \"%s\"",
                      "Schema", "Table", "Server");
    if (verbose) {
        append_fdw_options(&buf, "ft.ftoptions");
        appendZQExpBuffer(&buf, ",\n  d.description AS \"%s\"", "Description");
    }
    appendZQExpBufferStr(&buf, "\nFROM qx_catalog.qx_foreign_table ft\n"
                               "  INNER JOIN qx_catalog.qx_class c ON c.oid = ft.ftrelid\n"
                               "  INNER JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace\n"
                               "  INNER JOIN qx_catalog.qx_foreign_server s ON s.oid = ft.ftserver\n");
    if (verbose)
        appendZQExpBufferStr(&buf, "   LEFT JOIN qx_catalog.qx_description d\n"
                                   "          ON d.classoid = c.tableoid AND d.objoid = c.oid AND d.objsubid = 0\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "n.nspname", "c.relname", nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of foreign tables");
}

// Works in two stages: the first query finds the matching extensions, and then a table of its own
// is printed for the objects of each. Finding none returns false, while an old server returns true
// after the message.
bool listExtensionContents(const char *pattern)
{
    if (server_lacks(90100, "extensions"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT e.extname, e.oid\nFROM qx_catalog.qx_extension e\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, nullptr, "e.extname", nullptr, nullptr);
    appendZQExpBufferStr(&buf, "ORDER BY 1;");
    ZQresult *res = QXSHexec(buf.data, false);
    termZQExpBuffer(&buf);
    if (res == nullptr)
        return false;
    if (ZQntuples(res) == 0) {
        if (!pset.quiet) {
            if (pattern != nullptr)
                fprintf(stderr, "Did not find any extension named \"%s\".\n", pattern);
            else
                fprintf(stderr, "Did not find any extensions.\n");
        }
        ZQclear(res);
        return false;
    }
    bool success = true;
    // Stops after the first failure or when the user cancels; the tables printed before that stay
    // on the screen.
    for (int i = 0; i < ZQntuples(res) && success; i++) {
        ZQExpBufferData one;
        initZQExpBuffer(&one);
        /* the identifier came from the server; it still goes in as a literal */
        printfZQExpBuffer(&one,
                          "SELECT qx_catalog.qx_describe_object(classid, objid, 0) AS \"%s\"\n"
                          "FROM qx_catalog.qx_depend\n"
                          "WHERE refclassid = 'qx_catalog.qx_extension'::qx_catalog.regclass AND refobjid = ",
                          "Object Description");
        // The literal completes the condition on refobjid that the format above leaves open, and
        // the text after it restricts the rows to dependencies of type 'e', which mark the members
        // of an extension.
        appendStringLiteralConn(&one, ZQgetvalue(res, i, 1), pset.connection);
        appendZQExpBufferStr(&one, " AND deptype = 'e'\nORDER BY 1;");
        ZQExpBufferData title;
        initZQExpBuffer(&title);
        printfZQExpBuffer(&title, "Objects in extension \"%s\"", ZQgetvalue(res, i, 0));
        // The query buffer is released by run_and_print, the title is not. The title is therefore
        // released here, after the printing that needs it.
        success = run_and_print(&one, title.data) && !cancel_pressed;
        termZQExpBuffer(&title);
    }
    ZQclear(res);
    return success;
}

// The plain form is one list. The verbose form needs several tables for each parser and is handled
// by listTSParsersVerbose, after the version check that serves both.
bool listTSParsers(const char *pattern, bool verbose)
{
    if (server_lacks(80300, "full text search"))
        return true;
    if (verbose)
        return listTSParsersVerbose(pattern);
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT\n  n.nspname as \"%s\",\n  p.prsname as \"%s\",\n"
                      "  qx_catalog.obj_description(p.oid, 'qx_ts_parser') as \"%s\"\n"
                      "FROM qx_catalog.qx_ts_parser p\n"
                      "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = p.prsnamespace\n",
                      "Schema", "Name", "Description");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, "n.nspname", "p.prsname", nullptr,
                          "qx_catalog.qx_ts_parser_is_visible(p.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of text search parsers");
}

bool listTSDictionaries(const char *pattern, bool verbose)
{
    if (server_lacks(80300, "full text search"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT\n  n.nspname as \"%s\",\n  d.dictname as \"%s\",\n", "Schema", "Name");
    // The template is looked up by a subquery that returns its schema and name joined by a dot. A
    // missing schema would make the whole text NULL, so '(null)' is put in for it.
    if (verbose)
        appendZQExpBuffer(&buf,
                          "  ( SELECT COALESCE(nt.nspname, '(null)')::qx_catalog.text || '.' || t.tmplname FROM\n"
                          "    qx_catalog.qx_ts_template t\n"
                          "\t\t\t LEFT JOIN qx_catalog.qx_namespace nt ON nt.oid = t.tmplnamespace\n"
                          "\t\t\t WHERE d.dicttemplate = t.oid ) AS  \"%s\",\n"
                          "  d.dictinitoption as \"%s\",\n",
                          "Template", "Init options");
    appendZQExpBuffer(&buf, "  qx_catalog.obj_description(d.oid, 'qx_ts_dict') as \"%s\"\n", "Description");
    appendZQExpBufferStr(&buf, "FROM qx_catalog.qx_ts_dict d\n"
                               "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = d.dictnamespace\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, "n.nspname", "d.dictname", nullptr,
                          "qx_catalog.qx_ts_dict_is_visible(d.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of text search dictionaries");
}

// The verbose form adds the two functions of a template, shown by name through the cast to
// regproc.
bool listTSTemplates(const char *pattern, bool verbose)
{
    if (server_lacks(80300, "full text search"))
        return true;
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT\n  n.nspname AS \"%s\",\n  t.tmplname AS \"%s\",\n", "Schema", "Name");
    if (verbose)
        appendZQExpBuffer(&buf,
                          "  t.tmplinit::qx_catalog.regproc AS \"%s\",\n"
                          "  t.tmpllexize::qx_catalog.regproc AS \"%s\",\n",
                          "Init", "Lexize");
    appendZQExpBuffer(&buf, "  qx_catalog.obj_description(t.oid, 'qx_ts_template') AS \"%s\"\n", "Description");
    appendZQExpBufferStr(&buf, "FROM qx_catalog.qx_ts_template t\n"
                               "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = t.tmplnamespace\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, "n.nspname", "t.tmplname", nullptr,
                          "qx_catalog.qx_ts_template_is_visible(t.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of text search templates");
}

// As with the parsers, the verbose form prints a separate table for each configuration and is
// passed on before a buffer is set up here.
bool listTSConfigs(const char *pattern, bool verbose)
{
    if (server_lacks(80300, "full text search"))
        return true;
    if (verbose)
        return listTSConfigsVerbose(pattern);
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf,
                      "SELECT\n   n.nspname as \"%s\",\n   c.cfgname as \"%s\",\n"
                      "   qx_catalog.obj_description(c.oid, 'qx_ts_config') as \"%s\"\n"
                      "FROM qx_catalog.qx_ts_config c\n"
                      "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.cfgnamespace \n",
                      "Schema", "Name", "Description");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, "n.nspname", "c.cfgname", nullptr,
                          "qx_catalog.qx_ts_config_is_visible(c.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    return run_and_print(&buf, "List of text search configurations");
}

namespace {

/* Prints a result as a table of its own with the given title and footer setting. */
bool print_titled(ZQExpBuffer buf, const char *title, bool footer)
{
    // Like run_and_print, this releases the query buffer in each case and leaves the title to the
    // caller. It differs in clearing the footers and in letting the caller switch the default
    // footer on or off, which suits several tables printed in a row.
    ZQresult *res = QXSHexec(buf->data, false);
    termZQExpBuffer(buf);
    if (res == nullptr)
        return false;
    QueryOutputOptions myopt = pset.print_options;
    myopt.null_display = nullptr;
    myopt.title = const_cast<char *>(title);
    myopt.footers = nullptr;
    myopt.table.default_footer = footer;
    myopt.translate_header = true;
    printQuery(res, &myopt, pset.query_output, pset.log_stream);
    ZQclear(res);
    return true;
}

// Prints two tables for one parser: its functions and then its token types. nspname may be null,
// and the title then has the bare name.
bool describeOneTSParser(const char *oid, const char *nspname, const char *prsname)
{
    ZQExpBufferData lit;
    initZQExpBuffer(&lit);
    // The literal is used in both queries, so it is released only at the very end.
    appendStringLiteralConn(&lit, oid, pset.connection);
    // The functions are stored in separate columns of one catalog row. Each entry gives the label
    // to show and the column to read.
    static const struct {
        const char *method;
        const char *column;
    } methods[] = {{"Start parse", "prsstart"},
                   {"Get next token", "prstoken"},
                   {"End parse", "prsend"},
                   {"Get headline", "prsheadline"},
                   {"Get token types", "prslextype"}};
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // One SELECT for each entry, joined by UNION ALL, turns the single row into five rows of
    // label, function and description. The column names come from this fixed table and not from
    // user input.
    for (size_t i = 0; i < sizeof(methods) / sizeof(methods[0]); i++) {
        if (i > 0)
            appendZQExpBufferStr(&buf, "UNION ALL\n");
        appendZQExpBuffer(&buf,
                          "SELECT '%s' AS \"%s\",\n   p.%s::qx_catalog.regproc AS \"%s\",\n"
                          " qx_catalog.obj_description(p.%s, 'qx_proc') as \"%s\"\n"
                          " FROM qx_catalog.qx_ts_parser p\n WHERE p.oid = %s\n",
                          methods[i].method, "Method", methods[i].column, "Function", methods[i].column,
                          "Description", lit.data);
    }
    appendZQExpBufferChar(&buf, ';');
    ZQExpBufferData title;
    initZQExpBuffer(&title);
    if (nspname != nullptr)
        printfZQExpBuffer(&title, "Text search parser \"%s.%s\"", nspname, prsname);
    else
        printfZQExpBuffer(&title, "Text search parser \"%s\"", prsname);
    bool ok = print_titled(&buf, title.data, false);
    // The token types are printed only if the first table succeeded. The buffer has to be
    // initialized again because print_titled released it; when the first table fails, there is no
    // buffer left to release.
    if (ok) {
        initZQExpBuffer(&buf);
        printfZQExpBuffer(&buf,
                          "SELECT t.alias as \"%s\",\n  t.description as \"%s\"\n"
                          "FROM qx_catalog.ts_token_type( %s::qx_catalog.oid ) as t\nORDER BY 1;",
                          "Token name", "Description", lit.data);
        // The title buffer was not released, so it can be filled anew for the second table.
        if (nspname != nullptr)
            printfZQExpBuffer(&title, "Token types for parser \"%s.%s\"", nspname, prsname);
        else
            printfZQExpBuffer(&title, "Token types for parser \"%s\"", prsname);
        ok = print_titled(&buf, title.data, true);
    }
    termZQExpBuffer(&title);
    termZQExpBuffer(&lit);
    return ok;
}

// Finds the matching parsers and describes them one by one in schema and name order. Returns false
// when none matches, when a query fails or when the user cancels.
bool listTSParsersVerbose(const char *pattern)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    printfZQExpBuffer(&buf, "SELECT p.oid,\n  n.nspname,\n  p.prsname\nFROM qx_catalog.qx_ts_parser p\n"
                            "LEFT JOIN qx_catalog.qx_namespace n ON n.oid = p.prsnamespace\n");
    processSQLNamePattern(pset.connection, &buf, pattern, false, false, "n.nspname", "p.prsname", nullptr,
                          "qx_catalog.qx_ts_parser_is_visible(p.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 1, 2;");
    ZQresult *res = QXSHexec(buf.data, false);
    termZQExpBuffer(&buf);
    if (res == nullptr)
        return false;
    if (ZQntuples(res) == 0) {
        if (!pset.quiet)
            fprintf(stderr, "Did not find any text search parser named \"%s\".\n", pattern != nullptr ? pattern : "");
        ZQclear(res);
        return false;
    }
    bool success = true;
    for (int i = 0; i < ZQntuples(res) && success; i++) {
        // A missing schema is passed on as null, not as an empty string, because the title is
        // chosen by testing for null.
        const char *nspname = ZQgetisnull(res, i, 1) ? nullptr : ZQgetvalue(res, i, 1);
        success = describeOneTSParser(ZQgetvalue(res, i, 0), nspname, ZQgetvalue(res, i, 2)) && !cancel_pressed;
    }
    ZQclear(res);
    return success;
}

// Prints one table that shows, for each token type of the configuration, the dictionaries used for
// it. The names of the configuration and its parser serve the title alone; the query goes by the
// OID.
bool describeOneTSConfig(const char *oid, const char *nspname, const char *cfgname, const char *pnspname,
                         const char *prsname)
{
    ZQExpBufferData lit;
    initZQExpBuffer(&lit);
    appendStringLiteralConn(&lit, oid, pset.connection);
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // The inner query collects the dictionaries of one token type in the order of mapseqno. The
    // array becomes text, and btrim takes off its braces: {english_stem,simple} is shown as
    // english_stem,simple. The grouping gives one row for each token type.
    printfZQExpBuffer(&buf,
                      "SELECT\n  ( SELECT t.alias FROM\n"
                      "    qx_catalog.ts_token_type(c.cfgparser) AS t\n"
                      "    WHERE t.tokid = m.maptokentype ) AS \"%s\",\n"
                      "  qx_catalog.btrim(\n"
                      "    ARRAY( SELECT mm.mapdict::qx_catalog.regdictionary\n"
                      "           FROM qx_catalog.qx_ts_config_map AS mm\n"
                      "           WHERE mm.mapcfg = m.mapcfg AND mm.maptokentype = m.maptokentype\n"
                      "           ORDER BY mapcfg, maptokentype, mapseqno\n"
                      "    ) :: qx_catalog.text ,\n"
                      "  '{}') AS \"%s\"\n"
                      "FROM qx_catalog.qx_ts_config AS c, qx_catalog.qx_ts_config_map AS m\n"
                      "WHERE c.oid = %s AND m.mapcfg = c.oid\n"
                      "GROUP BY m.mapcfg, m.maptokentype, c.cfgparser\n"
                      "ORDER BY 1;",
                      "Token", "Dictionaries", lit.data);
    // The literal has been copied into the query by now and can go before the query is run.
    termZQExpBuffer(&lit);
    ZQExpBufferData title;
    initZQExpBuffer(&title);
    // The title has two lines, the configuration and its parser. Each name is given with its
    // schema if there is one. Both parts are appended, so the order of these two tests is the
    // order of the lines.
    if (nspname != nullptr)
        appendZQExpBuffer(&title, "Text search configuration \"%s.%s\"", nspname, cfgname);
    else
        appendZQExpBuffer(&title, "Text search configuration \"%s\"", cfgname);
    if (pnspname != nullptr)
        appendZQExpBuffer(&title, "\nParser: \"%s.%s\"", pnspname, prsname);
    else
        appendZQExpBuffer(&title, "\nParser: \"%s\"", prsname);
    // This releases the query buffer, so the title is the only one left to release here.
    bool ok = print_titled(&buf, title.data, false);
    termZQExpBuffer(&title);
    return ok;
}

bool listTSConfigsVerbose(const char *pattern)
{
    ZQExpBufferData buf;
    initZQExpBuffer(&buf);
    // The result columns are 0 oid, 1 configuration, 2 its schema, 3 parser and 4 the parser's
    // schema. They are not in the order of describeOneTSConfig's parameters, so the call below has
    // to pick them by number.
    printfZQExpBuffer(&buf, "SELECT c.oid, c.cfgname,\n   n.nspname,\n   p.prsname,\n   np.nspname as pnspname\n"
                            "FROM qx_catalog.qx_ts_config c\n"
                            "   LEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.cfgnamespace,\n"
                            " qx_catalog.qx_ts_parser p\n"
                            "   LEFT JOIN qx_catalog.qx_namespace np ON np.oid = p.prsnamespace\n"
                            "WHERE  p.oid = c.cfgparser\n");
    // The clause is already open with the condition that ties a configuration to its parser, so
    // the flag is true.
    processSQLNamePattern(pset.connection, &buf, pattern, true, false, "n.nspname", "c.cfgname", nullptr,
                          "qx_catalog.qx_ts_config_is_visible(c.oid)");
    appendZQExpBufferStr(&buf, "ORDER BY 3, 2;");
    ZQresult *res = QXSHexec(buf.data, false);
    termZQExpBuffer(&buf);
    if (res == nullptr)
        return false;
    if (ZQntuples(res) == 0) {
        if (!pset.quiet)
            fprintf(stderr, "Did not find any text search configuration named \"%s\".\n",
                    pattern != nullptr ? pattern : "");
        ZQclear(res);
        return false;
    }
    bool success = true;
    for (int i = 0; i < ZQntuples(res) && success; i++) {
        // Both schemas come from outer joins and can be NULL, which is kept apart from an empty
        // name for the sake of the title.
        const char *nspname = ZQgetisnull(res, i, 2) ? nullptr : ZQgetvalue(res, i, 2);
        const char *pnspname = ZQgetisnull(res, i, 4) ? nullptr : ZQgetvalue(res, i, 4);
        // The strings point into the result, which is therefore cleared only after the loop. A
        // failure or a cancel ends the loop and makes the result false.
        success = describeOneTSConfig(ZQgetvalue(res, i, 0), nspname, ZQgetvalue(res, i, 1), pnspname,
                                      ZQgetvalue(res, i, 3)) &&
                  !cancel_pressed;
    }
    ZQclear(res);
    return success;
}

} // namespace
