/*
 * Tab completion at the edges: the session's catalog (completion queries on
 * the terminal's connection) and the line editor's completion hook, which
 * hands the typed word and the statement before it to complete().
 */
#include "corvex_fe.h"

#include "common/fe_memutils.h"
#include "qxsh/input.h"
#include "qxsh/settings.h"
#include "qxsh/tab-complete.h"

#include <cstring>
#include <readline/readline.h>
#include <string>
#include <vector>

namespace {

/* A large catalog must not make a tab slow: no query fetches more names than this. */
constexpr int kMaxCandidates = 1000;

/*
 * Catalog queries are sent only on an idle connection: while a query runs
 * nothing would answer, and in a failed block the query would fail while
 * the block must stay as the user left it.
 */
bool catalog_reachable(ZQconn *conn)
{
    if (conn == nullptr || ZQstatus(conn) != CONNECTION_OK || ZQisBusy(conn))
        return false;
    ZQTransactionStatusType status = ZQtransactionStatus(conn);
    return status == ZQTRANS_IDLE || status == ZQTRANS_INTRANS;
}

/* A string literal for the completion queries; false when the text cannot be one. */
bool literal(ZQconn *conn, const std::string &text, std::string *out)
{
    char *quoted = ZQescapeLiteral(conn, text.c_str(), text.size());
    if (quoted == nullptr)
        return false;
    *out = quoted;
    ZQfreemem(quoted);
    return true;
}

/* The rows' first values; nothing unless the connection can take the query now. */
void add_query_results(ZQconn *conn, std::vector<std::string> *out, const std::string &sql, int column = 0)
{
    ZQresult *res = ZQexec(conn, sql.c_str());
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK)
        for (int row = 0; row < ZQntuples(res); row++)
            out->emplace_back(ZQgetvalue(res, row, column));
    ZQclear(res);
}

/*
 * A name matches the typed text when its quoted form begins with the text,
 * or, for a text typed without quotes, when the name itself does in any
 * case: "cam" finds "CamelTable", which is then offered quoted.
 */
std::string name_matches(const char *name, const std::string &lit)
{
    return std::string("(substring(qx_catalog.quote_ident(") + name + "), 1, length(" + lit + ")) = " + lit +
           " OR lower(substring(" + name + ", 1, length(" + lit + "))) = lower(" + lit + "))";
}

std::string limit_clause()
{
    return " ORDER BY 1 LIMIT " + std::to_string(kMaxCandidates);
}

/* The condition picking the query's kind: its filter, or its relkinds. */
std::string kind_condition(const CatalogQuery &q)
{
    std::string cond;
    if (q.relkinds != nullptr) {
        cond = "o.relkind IN (";
        for (const char *k = q.relkinds; *k != '\0'; k++)
            cond += std::string(k == q.relkinds ? "" : ", ") + "'" + *k + "'";
        cond += ")";
    }
    if (q.filter != nullptr)
        cond += std::string(cond.empty() ? "" : " AND ") + q.filter;
    return cond.empty() ? "" : " AND " + cond;
}

constexpr const char *kSystemSchemas = "('qx_catalog', 'information_schema')";

void session_names(void *arg, const CatalogQuery &q, const std::string &text, bool system_too,
                   std::vector<std::string> *out)
{
    auto *conn = static_cast<ZQconn *>(arg);
    if (!catalog_reachable(conn))
        return;
    std::string sql;
    std::string suffix_lit;
    if (!literal(conn, q.suffix, &suffix_lit))
        return;
    size_t dot = q.schema != nullptr ? qualifier_dot(text) : std::string::npos;
    if (dot != std::string::npos) {
        std::string schema_typed = text.substr(0, dot), name_typed = text.substr(dot + 1);
        std::string schema_lit, schema_name_lit, name_lit;
        if (!literal(conn, schema_typed + ".", &schema_lit) || !literal(conn, identifier_name(schema_typed), &schema_name_lit) ||
            !literal(conn, name_typed, &name_lit))
            return;
        sql = "SELECT DISTINCT " + schema_lit + " || qx_catalog.quote_ident(" + q.name + ") || " + suffix_lit +
              " FROM " + q.catalog + " WHERE " + q.schema +
              " = (SELECT n.oid FROM qx_catalog.qx_namespace n WHERE n.nspname = " + schema_name_lit + ") AND " +
              name_matches(q.name, name_lit) + kind_condition(q);
    } else {
        std::string lit;
        if (!literal(conn, text, &lit))
            return;
        sql = "SELECT DISTINCT qx_catalog.quote_ident(" + std::string(q.name) + ") || " + suffix_lit + " FROM " +
              q.catalog + " WHERE " + name_matches(q.name, lit) + kind_condition(q);
        if (q.visible != nullptr)
            sql += std::string(" AND ") + q.visible;
        if (!system_too && q.schema != nullptr)
            sql += std::string(" AND (SELECT s.nspname FROM qx_catalog.qx_namespace s WHERE s.oid = ") + q.schema +
                   ") NOT IN " + kSystemSchemas;
        if (!system_too && q.system_names != nullptr)
            sql += std::string(" AND NOT (") + q.system_names + ")";
        if (q.schema != nullptr) {
            /* the schemas themselves, so that a qualified name can be built */
            sql += " UNION SELECT qx_catalog.quote_ident(n.nspname) || '.' FROM qx_catalog.qx_namespace n WHERE " +
                   name_matches("n.nspname", lit);
            if (!system_too)
                sql += " AND substring(n.nspname, 1, 3) <> 'qx_' AND n.nspname <> 'information_schema'";
        }
    }
    add_query_results(conn, out, sql + limit_clause());
}

void session_columns(void *arg, const std::string &table, const std::string &text, std::vector<std::string> *out)
{
    auto *conn = static_cast<ZQconn *>(arg);
    if (!catalog_reachable(conn))
        return;
    std::string rel_lit, text_lit, where;
    size_t dot = qualifier_dot(table);
    if (!literal(conn, identifier_name(dot == std::string::npos ? table : table.substr(dot + 1)), &rel_lit) ||
        !literal(conn, text, &text_lit))
        return;
    if (dot != std::string::npos) {
        std::string schema_lit;
        if (!literal(conn, identifier_name(table.substr(0, dot)), &schema_lit))
            return;
        where = "c.relnamespace = (SELECT n.oid FROM qx_catalog.qx_namespace n WHERE n.nspname = " + schema_lit + ")";
    } else {
        where = "qx_catalog.qx_table_is_visible(c.oid)";
    }
    add_query_results(conn, out,
                      "SELECT DISTINCT qx_catalog.quote_ident(a.attname) FROM qx_catalog.qx_attribute a, "
                      "qx_catalog.qx_class c WHERE c.oid = a.attrelid AND a.attnum > 0 AND NOT "
                      "a.attisdropped AND c.relname = " +
                          rel_lit + " AND " + where + " AND " + name_matches("a.attname", text_lit) + limit_clause());
}

/* Settings go by the names they are shown with (DateStyle), matched in any case. */
void session_settings(void *arg, const std::string &text, std::vector<std::string> *out)
{
    auto *conn = static_cast<ZQconn *>(arg);
    std::string lit;
    if (!catalog_reachable(conn) || !literal(conn, text, &lit))
        return;
    add_query_results(conn, out,
                      "SELECT name FROM qx_catalog.qx_settings WHERE lower(substring(name, 1, length(" + lit +
                          "))) = lower(" + lit + ")" + limit_clause());
}

bool session_setting(void *arg, const std::string &name, SettingInfo *info)
{
    auto *conn = static_cast<ZQconn *>(arg);
    std::string lit;
    if (!catalog_reachable(conn) || !literal(conn, identifier_name(name), &lit))
        return false;
    std::vector<std::string> type;
    add_query_results(conn, &type, "SELECT vartype FROM qx_catalog.qx_settings WHERE lower(name) = " + lit);
    if (type.size() != 1)
        return false;
    info->vartype = type[0];
    add_query_results(conn, &info->values,
                      "SELECT qx_catalog.unnest(enumvals) FROM qx_catalog.qx_settings WHERE lower(name) = " + lit);
    return true;
}

/* The line editor's form: the common beginning first (never shorter than the text), then the candidates. */
char **to_matches(const std::vector<std::string> &candidates, const std::string &text)
{
    if (candidates.empty())
        return nullptr;
    char **matches = static_cast<char **>(qx_malloc((candidates.size() + 2) * sizeof(char *)));
    if (candidates.size() == 1) {
        matches[0] = qx_strdup(candidates[0].c_str());
        matches[1] = nullptr;
        /* a schema name goes on with its objects' names, a function's name with its arguments */
        if (!candidates[0].empty() && (candidates[0].back() == '.' || candidates[0].back() == '('))
            rl_completion_append_character = '\0';
        return matches;
    }
    std::string common = candidates[0];
    for (const std::string &c : candidates) {
        size_t n = 0;
        while (n < common.size() && n < c.size() && common[n] == c[n])
            n++;
        common.resize(n);
    }
    if (common.size() < text.size())
        common = text;
    matches[0] = qx_strdup(common.c_str());
    for (size_t i = 0; i < candidates.size(); i++)
        matches[i + 1] = qx_strdup(candidates[i].c_str());
    matches[candidates.size() + 1] = nullptr;
    return matches;
}

/* Word breaks: quotes, dots and backslashes stay inside the word, so quoted and qualified names complete whole. */
char word_breaks[] = " \t\n;(),=";
char quote_characters[] = "\"";

/* Whether the character at index is inside a double-quoted name: its blanks do not end the word. */
int in_quoted_name(char *line, int index)
{
    bool quoted = false;
    for (int i = 0; i < index; i++)
        if (line[i] == '"')
            quoted = !quoted;
    return quoted ? 1 : 0;
}

char **qxsh_completion(const char *text_ptr, int start, int)
{
    rl_attempted_completion_over = 1;
    rl_completion_append_character = ' ';
    /* candidates carry their own closing quote */
    rl_completion_suppress_quote = 1;
    /*
     * Inside an opened quote the line editor hands over only what follows
     * the quote; the candidates are found for the whole word (quote and
     * schema included) and given back without that beginning.
     */
    int word_start = start;
    if (rl_completion_quote_character == '"') {
        word_start = start - 1;
        while (word_start > 0 && strchr(word_breaks, rl_line_buffer[word_start - 1]) == nullptr)
            word_start--;
    }
    std::string lead(rl_line_buffer + word_start, static_cast<size_t>(start - word_start));
    /* a statement typed over several lines is read from its first line */
    std::string before = previous_statement_lines();
    before.append(rl_line_buffer, static_cast<size_t>(word_start));
    CompletionCatalog catalog{pset.connection, session_names, session_columns, session_settings, session_setting,
                              pset.variables};
    std::string after(rl_line_buffer + rl_point, static_cast<size_t>(rl_end - rl_point));
    Completion found = complete(before, lead + text_ptr, catalog, after);
    if (found.files) {
        rl_completion_suppress_quote = 0;
        return rl_completion_matches(text_ptr, rl_filename_completion_function);
    }
    std::vector<std::string> given;
    for (const std::string &c : found.candidates)
        if (c.compare(0, lead.size(), lead) == 0)
            given.push_back(c.substr(lead.size()));
    return to_matches(given, text_ptr);
}

} // namespace

void initialize_readline()
{
    rl_attempted_completion_function = qxsh_completion;
    rl_basic_word_break_characters = word_breaks;
    rl_completer_word_break_characters = word_breaks;
    rl_completer_quote_characters = quote_characters;
    rl_char_is_quoted_p = in_quoted_name;
}
