/*
 * Tab completion. One table of rules maps the words before the cursor to
 * the candidates: fixed words, the help table's command words, or a catalog
 * query on the session's connection. The first rule that matches decides;
 * no rule means no candidates (never the line editor's file names).
 */
#include "corvex_fe.h"

#include "qxsh/tab-complete.h"

#include "common/fe_memutils.h"
#include "mb/qx_wchar.h"
#include "qxsh/input.h"
#include "qxsh/settings.h"
#include "qxsh/sql_help.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <readline/readline.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

/* A large catalog must not make a tab slow: no query fetches more names than this. */
constexpr int kMaxCandidates = 1000;

/*
 * Objects of one kind: the catalog (its row aliased o), the name column,
 * the schema column (null when the kind has no schemas), the condition of
 * being visible without a schema, a condition picking the kind, and
 * whether the system's own objects are left out unless their "qx_" is typed
 * (thousands of built-in functions would hide the user's).
 */
struct CatalogQuery {
    const char *catalog;
    const char *name;
    const char *schema;
    const char *visible;
    const char *filter;
    bool hide_system = true;
};

constexpr CatalogQuery kTables{"qx_catalog.qx_class o", "o.relname", "o.relnamespace",
                               "qx_catalog.qx_table_is_visible(o.oid)", "o.relkind IN ('r', 'f')"};
constexpr CatalogQuery kRelations{"qx_catalog.qx_class o", "o.relname", "o.relnamespace",
                                  "qx_catalog.qx_table_is_visible(o.oid)", "o.relkind IN ('r', 'v', 'f')"};
constexpr CatalogQuery kAnyRelations{"qx_catalog.qx_class o", "o.relname", "o.relnamespace",
                                     "qx_catalog.qx_table_is_visible(o.oid)",
                                     "o.relkind IN ('r', 'v', 'f', 'S', 'i')"};
constexpr CatalogQuery kViews{"qx_catalog.qx_class o", "o.relname", "o.relnamespace",
                              "qx_catalog.qx_table_is_visible(o.oid)", "o.relkind = 'v'"};
constexpr CatalogQuery kSequences{"qx_catalog.qx_class o", "o.relname", "o.relnamespace",
                                  "qx_catalog.qx_table_is_visible(o.oid)", "o.relkind = 'S'"};
constexpr CatalogQuery kIndexes{"qx_catalog.qx_class o", "o.relname", "o.relnamespace",
                                "qx_catalog.qx_table_is_visible(o.oid)", "o.relkind = 'i'"};
constexpr CatalogQuery kForeignTables{"qx_catalog.qx_class o", "o.relname", "o.relnamespace",
                                      "qx_catalog.qx_table_is_visible(o.oid)", "o.relkind = 'f'"};
constexpr CatalogQuery kFunctions{"qx_catalog.qx_proc o", "o.proname", "o.pronamespace",
                                  "qx_catalog.qx_function_is_visible(o.oid)", nullptr};
/* array types and the row types of tables are not named by users */
constexpr CatalogQuery kTypes{"qx_catalog.qx_type o", "o.typname", "o.typnamespace",
                              "qx_catalog.qx_type_is_visible(o.oid)",
                              "substring(o.typname, 1, 1) <> '_' AND (o.typrelid = 0 OR (SELECT c.relkind FROM "
                              "qx_catalog.qx_class c WHERE c.oid = o.typrelid) = 'c')"};
constexpr CatalogQuery kSchemas{"qx_catalog.qx_namespace o", "o.nspname", nullptr, nullptr,
                                nullptr};
constexpr CatalogQuery kRoles{"qx_catalog.qx_roles o", "o.rolname", nullptr, nullptr, nullptr};
constexpr CatalogQuery kDatabases{"qx_catalog.qx_database o", "o.datname", nullptr, nullptr, nullptr};
constexpr CatalogQuery kTablespaces{"qx_catalog.qx_tablespace o", "o.spcname", nullptr, nullptr, nullptr};
constexpr CatalogQuery kLanguages{"qx_catalog.qx_language o", "o.lanname", nullptr, nullptr, nullptr};
constexpr CatalogQuery kTsConfigs{"qx_catalog.qx_ts_config o", "o.cfgname", "o.cfgnamespace",
                                  "qx_catalog.qx_ts_config_is_visible(o.oid)", nullptr, false};
constexpr CatalogQuery kExtensions{"qx_catalog.qx_extension o", "o.extname", nullptr, nullptr, nullptr};
constexpr CatalogQuery kAvailableExtensions{"qx_catalog.qx_available_extensions o", "o.name", nullptr, nullptr,
                                            "o.installed_version IS NULL"};

/* Candidates that are not fixed words or names of one catalog query. */
enum class Source : uint8 {
    NONE,
    COMMAND_WORDS,  /* the next word of the help table's command names */
    HELP_TOPICS,    /* the same for the words after \h, complete names included */
    SETTINGS,       /* the names of the settings view */
    COLUMNS,        /* the columns of the table the rule's first "*" stands for */
    FILES,
    VARIABLES,      /* every variable name, for \set */
    SET_VARIABLES,  /* the variables that have a value, for \unset */
    VARIABLE_VALUES,/* the values of the special variable the first "*" stands for */
    PSET_OPTIONS,
    PSET_VALUES,    /* the values of the \pset option the first "*" stands for */
    ENCODINGS,
};

/*
 * The words before the cursor, from the statement's first line on, after
 * the last ";" (and from the last backslash command on). A pattern starting "^" covers all of them, else
 * only the last ones. "*" is any one word, "**" any number of words but
 * never an unclosed "(", and "A|B" either word. SQL words match in any case,
 * backslash commands exactly. A parenthesised group that was closed is the
 * one word "()".
 */
struct CompletionRule {
    const char *before;
    const char *words;          /* candidate keywords, "|" between them; null for none */
    const CatalogQuery *query;  /* object names; null for none */
    Source source;
};

#define PRIVILEGES "SELECT|INSERT|UPDATE|DELETE|TRUNCATE|REFERENCES|TRIGGER|CREATE|CONNECT|TEMPORARY|EXECUTE|USAGE|ALL"
#define TRANSACTION_MODES "ISOLATION LEVEL|READ WRITE|READ ONLY|DEFERRABLE|NOT DEFERRABLE"
#define EXPLAINABLE "SELECT|INSERT|UPDATE|DELETE|VALUES|EXECUTE|DECLARE|WITH"

const CompletionRule kRules[] = {
    /* backslash commands */
    {"^\\c|\\connect", nullptr, &kDatabases, Source::NONE},
    {"^\\d", nullptr, &kAnyRelations, Source::NONE},
    {"^\\dt", nullptr, &kTables, Source::NONE},
    {"^\\dv", nullptr, &kViews, Source::NONE},
    {"^\\ds", nullptr, &kSequences, Source::NONE},
    {"^\\di", nullptr, &kIndexes, Source::NONE},
    {"^\\dE|\\det", nullptr, &kForeignTables, Source::NONE},
    {"^\\dp|\\z", nullptr, &kRelations, Source::NONE},
    {"^\\df|\\ef|\\sf", nullptr, &kFunctions, Source::NONE},
    {"^\\dT|\\dD", nullptr, &kTypes, Source::NONE},
    {"^\\dn", nullptr, &kSchemas, Source::NONE},
    {"^\\du|\\dg|\\password", nullptr, &kRoles, Source::NONE},
    {"^\\db", nullptr, &kTablespaces, Source::NONE},
    {"^\\dL", nullptr, &kLanguages, Source::NONE},
    {"^\\dF", nullptr, &kTsConfigs, Source::NONE},
    {"^\\dx", nullptr, &kExtensions, Source::NONE},
    {"^\\i|\\ir|\\include|\\include_relative|\\o|\\out|\\w|\\write", nullptr, nullptr, Source::FILES},
    {"^\\copy ** FROM|TO", nullptr, nullptr, Source::FILES},
    {"^\\set", nullptr, nullptr, Source::VARIABLES},
    {"^\\set *", nullptr, nullptr, Source::VARIABLE_VALUES},
    {"^\\unset", nullptr, nullptr, Source::SET_VARIABLES},
    {"^\\pset", nullptr, nullptr, Source::PSET_OPTIONS},
    {"^\\pset *", nullptr, nullptr, Source::PSET_VALUES},
    {"^\\h|\\help **", nullptr, nullptr, Source::HELP_TOPICS},
    {"^\\encoding", nullptr, nullptr, Source::ENCODINGS},

    /* transactions */
    {"^BEGIN", "WORK|TRANSACTION|" TRANSACTION_MODES, nullptr, Source::NONE},
    {"^BEGIN WORK|TRANSACTION", TRANSACTION_MODES, nullptr, Source::NONE},
    {"^START|SET TRANSACTION", TRANSACTION_MODES, nullptr, Source::NONE},
    {"^SET SESSION CHARACTERISTICS AS TRANSACTION", TRANSACTION_MODES, nullptr, Source::NONE},
    {"ISOLATION", "LEVEL", nullptr, Source::NONE},
    {"ISOLATION LEVEL", "SERIALIZABLE|REPEATABLE READ|READ COMMITTED|READ UNCOMMITTED", nullptr, Source::NONE},
    {"ISOLATION LEVEL READ", "COMMITTED|UNCOMMITTED", nullptr, Source::NONE},
    {"ISOLATION LEVEL REPEATABLE", "READ", nullptr, Source::NONE},
    {"^BEGIN|START|SET ** READ", "WRITE|ONLY", nullptr, Source::NONE},
    {"^BEGIN|START|SET ** NOT", "DEFERRABLE", nullptr, Source::NONE},

    /* EXPLAIN, then what it explains */
    {"^EXPLAIN", "ANALYZE|VERBOSE|" EXPLAINABLE, nullptr, Source::NONE},
    {"^EXPLAIN ANALYZE", "VERBOSE|" EXPLAINABLE, nullptr, Source::NONE},
    {"^EXPLAIN VERBOSE|ANALYZE VERBOSE", EXPLAINABLE, nullptr, Source::NONE},
    {"^EXPLAIN ANALYZE VERBOSE", EXPLAINABLE, nullptr, Source::NONE},

    /* settings */
    {"^SHOW", "ALL", nullptr, Source::SETTINGS},
    {"^RESET", "ALL|ROLE|SESSION AUTHORIZATION", nullptr, Source::SETTINGS},
    {"^SET", "TRANSACTION|ROLE|SESSION|CONSTRAINTS|LOCAL", nullptr, Source::SETTINGS},
    {"^SET LOCAL", nullptr, nullptr, Source::SETTINGS},
    {"^SET SESSION", "AUTHORIZATION|CHARACTERISTICS AS TRANSACTION", nullptr, Source::SETTINGS},
    {"^SET ROLE", nullptr, &kRoles, Source::NONE},
    {"^SET SESSION AUTHORIZATION", "DEFAULT", &kRoles, Source::NONE},
    {"^SET CONSTRAINTS", "ALL", nullptr, Source::NONE},
    {"^SET CONSTRAINTS *", "DEFERRED|IMMEDIATE", nullptr, Source::NONE},
    {"^SET *", "TO|=", nullptr, Source::NONE},
    {"^SET LOCAL|SESSION *", "TO|=", nullptr, Source::NONE},

    /* ALTER TABLE */
    {"^ALTER TABLE *",
     "ADD|ALTER|CLUSTER ON|DISABLE TRIGGER|DROP|ENABLE TRIGGER|INHERIT|NO INHERIT|OWNER TO|RENAME|RESET|SET|"
     "VALIDATE CONSTRAINT",
     nullptr, Source::NONE},
    {"^ALTER TABLE * ADD", "COLUMN|CONSTRAINT|CHECK|UNIQUE|PRIMARY KEY|FOREIGN KEY", nullptr, Source::NONE},
    {"^ALTER TABLE * ALTER", "COLUMN", nullptr, Source::COLUMNS},
    {"^ALTER TABLE * DROP", "COLUMN|CONSTRAINT", nullptr, Source::COLUMNS},
    {"^ALTER TABLE * RENAME", "COLUMN|CONSTRAINT|TO", nullptr, Source::COLUMNS},
    {"^ALTER TABLE * ALTER|DROP|RENAME COLUMN", nullptr, nullptr, Source::COLUMNS},
    {"^ALTER TABLE * ALTER COLUMN *",
     "TYPE|SET DEFAULT|DROP DEFAULT|SET NOT NULL|DROP NOT NULL|SET STATISTICS|SET STORAGE", nullptr, Source::NONE},
    {"^ALTER TABLE * RENAME COLUMN|CONSTRAINT *", "TO", nullptr, Source::NONE},
    {"^ALTER TABLE * SET", "SCHEMA|TABLESPACE|WITH|WITHOUT", nullptr, Source::NONE},
    {"^ALTER ** OWNER TO", nullptr, &kRoles, Source::NONE},
    {"^ALTER ** SET SCHEMA", nullptr, &kSchemas, Source::NONE},
    {"SET TABLESPACE", nullptr, &kTablespaces, Source::NONE},
    {"^CREATE ** TABLE|INDEX ** TABLESPACE", nullptr, &kTablespaces, Source::NONE},

    /* the object of a DROP or ALTER */
    {"^DROP|ALTER TABLE", nullptr, &kTables, Source::NONE},
    {"^DROP|ALTER VIEW", nullptr, &kViews, Source::NONE},
    {"^DROP|ALTER INDEX", nullptr, &kIndexes, Source::NONE},
    {"^DROP|ALTER SEQUENCE", nullptr, &kSequences, Source::NONE},
    {"^DROP|ALTER FOREIGN TABLE", nullptr, &kForeignTables, Source::NONE},
    {"^DROP|ALTER SCHEMA", nullptr, &kSchemas, Source::NONE},
    {"^DROP|ALTER FUNCTION", nullptr, &kFunctions, Source::NONE},
    {"^DROP|ALTER TYPE|DOMAIN", nullptr, &kTypes, Source::NONE},
    {"^DROP|ALTER ROLE|USER|GROUP", nullptr, &kRoles, Source::NONE},
    {"^DROP|ALTER DATABASE", nullptr, &kDatabases, Source::NONE},
    {"^DROP|ALTER TABLESPACE", nullptr, &kTablespaces, Source::NONE},
    {"^DROP|ALTER LANGUAGE", nullptr, &kLanguages, Source::NONE},
    {"^DROP|ALTER TEXT SEARCH CONFIGURATION", nullptr, &kTsConfigs, Source::NONE},
    {"^DROP|ALTER EXTENSION", nullptr, &kExtensions, Source::NONE},
    {"^DROP TABLE|VIEW|INDEX|SEQUENCE|SCHEMA|TYPE|DOMAIN|EXTENSION|FUNCTION *", "CASCADE|RESTRICT", nullptr,
     Source::NONE},
    {"^CREATE EXTENSION", nullptr, &kAvailableExtensions, Source::NONE},
    {"^CREATE", "UNIQUE|TEMPORARY|OR REPLACE", nullptr, Source::COMMAND_WORDS},
    {"^CREATE OR", "REPLACE", nullptr, Source::NONE},
    {"^CREATE OR REPLACE", "FUNCTION|VIEW|LANGUAGE|RULE", nullptr, Source::NONE},
    {"^CREATE UNIQUE", "INDEX", nullptr, Source::NONE},
    {"^CREATE ** FUNCTION ** LANGUAGE", nullptr, &kLanguages, Source::NONE},

    /* CREATE INDEX ... ON table (columns) */
    {"^CREATE ** INDEX ** ON", nullptr, &kTables, Source::NONE},
    {"^CREATE ** INDEX *", "ON", nullptr, Source::NONE},
    {"^CREATE ** INDEX ** ON *", "(|USING", nullptr, Source::NONE},
    {"^CREATE ** INDEX ** ON * ( **", nullptr, nullptr, Source::COLUMNS},
    {"^CREATE ** INDEX ** ON * USING * ( **", nullptr, nullptr, Source::COLUMNS},

    /* GRANT and REVOKE */
    {"^GRANT|REVOKE", PRIVILEGES, nullptr, Source::NONE},
    {"^GRANT ** TO", "PUBLIC", &kRoles, Source::NONE},
    {"^REVOKE ** FROM", "PUBLIC", &kRoles, Source::NONE},
    {"^GRANT|REVOKE ** ON",
     "TABLE|SEQUENCE|DATABASE|FUNCTION|LANGUAGE|SCHEMA|TABLESPACE|ALL TABLES IN SCHEMA|ALL SEQUENCES IN SCHEMA|"
     "ALL FUNCTIONS IN SCHEMA",
     &kRelations, Source::NONE},
    {"^GRANT|REVOKE ** ON TABLE", nullptr, &kRelations, Source::NONE},
    {"^GRANT|REVOKE ** ON SEQUENCE", nullptr, &kSequences, Source::NONE},
    {"^GRANT|REVOKE ** ON DATABASE", nullptr, &kDatabases, Source::NONE},
    {"^GRANT|REVOKE ** ON FUNCTION", nullptr, &kFunctions, Source::NONE},
    {"^GRANT|REVOKE ** ON LANGUAGE", nullptr, &kLanguages, Source::NONE},
    {"^GRANT|REVOKE ** ON SCHEMA", nullptr, &kSchemas, Source::NONE},
    {"^GRANT|REVOKE ** ON TABLESPACE", nullptr, &kTablespaces, Source::NONE},
    {"^GRANT|REVOKE ** ON ALL * IN SCHEMA", nullptr, &kSchemas, Source::NONE},
    {"^GRANT ** ON *", "TO", nullptr, Source::NONE},
    {"^GRANT ** ON * *", "TO", nullptr, Source::NONE},
    {"^REVOKE ** ON *", "FROM", nullptr, Source::NONE},
    {"^REVOKE ** ON * *", "FROM", nullptr, Source::NONE},
    {"^GRANT *", "ON|TO", nullptr, Source::NONE},
    {"^REVOKE *", "ON|FROM", nullptr, Source::NONE},

    /* where a table or view is read or written */
    {"^COPY", nullptr, &kTables, Source::NONE},
    {"^COPY *", "FROM|TO", nullptr, Source::NONE},
    {"^COPY * FROM", "STDIN", nullptr, Source::NONE},
    {"^COPY * TO", "STDOUT", nullptr, Source::NONE},
    {"^DELETE", "FROM", nullptr, Source::NONE},
    {"^INSERT", "INTO", nullptr, Source::NONE},
    {"^INSERT INTO", nullptr, &kTables, Source::NONE},
    {"^INSERT INTO *", "(|VALUES|SELECT|DEFAULT VALUES", nullptr, Source::NONE},
    {"^INSERT INTO * ( **", nullptr, nullptr, Source::COLUMNS},
    {"^UPDATE", nullptr, &kTables, Source::NONE},
    {"^UPDATE *", "SET", nullptr, Source::NONE},
    {"^UPDATE * SET **", nullptr, nullptr, Source::COLUMNS},
    {"^TABLE", nullptr, &kRelations, Source::NONE},
    {"^TRUNCATE|LOCK", "TABLE", &kTables, Source::NONE},
    {"^TRUNCATE|LOCK TABLE", nullptr, &kTables, Source::NONE},
    {"^VACUUM", "FULL|FREEZE|VERBOSE|ANALYZE", &kTables, Source::NONE},
    {"^VACUUM ** FULL|FREEZE|VERBOSE|ANALYZE", nullptr, &kTables, Source::NONE},
    {"^ANALYZE", "VERBOSE", &kTables, Source::NONE},
    {"^ANALYZE VERBOSE", nullptr, &kTables, Source::NONE},
    {"ORDER|GROUP", "BY", nullptr, Source::NONE},
    {"^SELECT ** FROM * WHERE **", nullptr, nullptr, Source::COLUMNS},
    {"^SELECT ** FROM * ORDER|GROUP BY **", nullptr, nullptr, Source::COLUMNS},
    {"^SELECT ** FROM * WHERE ** ORDER|GROUP BY **", nullptr, nullptr, Source::COLUMNS},
    {"FROM|JOIN", nullptr, &kRelations, Source::NONE},

    /* anything else at the start of a statement: the help table's command names */
    {"^**", nullptr, nullptr, Source::COMMAND_WORDS},
};

#undef PRIVILEGES
#undef TRANSACTION_MODES
#undef EXPLAINABLE

const char *const kBackslashCommands[] = {
    "\\a", "\\C", "\\c", "\\cd", "\\connect", "\\conninfo", "\\copy", "\\copyright", "\\d", "\\da", "\\db",
    "\\dc", "\\dC", "\\dd", "\\ddp", "\\dD", "\\des", "\\det", "\\deu", "\\dew", "\\df", "\\dfa", "\\dfn",
    "\\dft", "\\dfw", "\\dF", "\\dFd", "\\dFp", "\\dFt", "\\dg", "\\di", "\\dl", "\\dL", "\\dn", "\\do", "\\dO",
    "\\dp", "\\drds", "\\ds", "\\dt", "\\dT", "\\du", "\\dv", "\\dE", "\\dx", "\\e", "\\echo", "\\edit", "\\ef",
    "\\encoding", "\\f", "\\g", "\\h", "\\help", "\\H", "\\html", "\\i", "\\include", "\\include_relative",
    "\\ir", "\\l", "\\list", "\\lo_export", "\\lo_import", "\\lo_list", "\\lo_unlink", "\\o", "\\out", "\\p",
    "\\password", "\\print", "\\prompt", "\\pset", "\\q", "\\qecho", "\\quit", "\\r", "\\reset", "\\s", "\\set",
    "\\setenv", "\\sf", "\\t", "\\T", "\\timing", "\\unset", "\\w", "\\write", "\\x", "\\z", "\\!", "\\?",
};

const char *const kPsetOptions[] = {
    "border", "columns", "expanded", "fieldsep", "fieldsep_zero", "footer", "format", "linestyle", "null",
    "numericlocale", "pager", "recordsep", "recordsep_zero", "tableattr", "title", "tuples_only",
};

/* The values offered after a \pset option or a special variable's name: "|" between them. */
struct NamedValues {
    const char *name;
    const char *values;
};

const NamedValues kPsetValues[] = {
    {"format", "unaligned|aligned|wrapped|html|latex|troff-ms"},
    {"linestyle", "ascii|old-ascii|unicode"},
    {"border", "0|1|2"},
    {"expanded", "on|off|auto"},
    {"pager", "on|off|always"},
    {"fieldsep_zero", "on|off"},
    {"footer", "on|off"},
    {"numericlocale", "on|off"},
    {"recordsep_zero", "on|off"},
    {"tuples_only", "on|off"},
};

const NamedValues kVariableValues[] = {
    {"AUTOCOMMIT", "on|off"},
    {"ON_ERROR_STOP", "on|off"},
    {"QUIET", "on|off"},
    {"SINGLELINE", "on|off"},
    {"SINGLESTEP", "on|off"},
    {"ECHO", "none|queries|all"},
    {"ECHO_HIDDEN", "on|off|noexec"},
    {"ON_ERROR_ROLLBACK", "on|off|interactive"},
    {"HISTCONTROL", "none|ignorespace|ignoredups|ignoreboth"},
    {"VERBOSITY", "default|verbose|terse"},
};

/* ---- the words before the cursor ---- */

/* One spelling per backslash command whose variants take the same arguments. */
std::string normalize_backslash(const std::string &word)
{
    std::string cmd = word.substr(1);
    if (strcasecmp(cmd.c_str(), "copy") == 0)
        return "\\copy";
    if (!cmd.empty() && cmd[0] == 'd') {
        /* "+" and "S" only ask for detail and system objects */
        std::string kind;
        for (size_t i = 1; i < cmd.size(); i++)
            if (cmd[i] != '+' && cmd[i] != 'S')
                kind += cmd[i];
        if (kind.size() > 1 && kind.find_first_not_of("tvsiE") == std::string::npos)
            kind.clear(); /* several kinds of relation at once */
        else if (kind.size() == 2 && kind[0] == 'f' && strchr("antw", kind[1]) != nullptr)
            kind = "f";
        return "\\d" + kind;
    }
    while (!cmd.empty() && cmd.back() == '+')
        cmd.pop_back();
    return "\\" + cmd;
}

std::vector<std::string> words_before(const char *line, int end)
{
    std::vector<std::string> words;
    std::vector<size_t> open; /* where the unclosed "(" words are */
    int i = 0;
    while (i < end) {
        char c = line[i];
        if (isspace(static_cast<unsigned char>(c))) {
            i++;
        } else if (c == ';') {
            words.clear();
            open.clear();
            i++;
        } else if (c == '(') {
            open.push_back(words.size());
            words.emplace_back("(");
            i++;
        } else if (c == ')') {
            if (!open.empty()) {
                words.resize(open.back());
                open.pop_back();
                words.emplace_back("()");
            } else {
                words.emplace_back(")");
            }
            i++;
        } else if (c == ',' || c == '=') {
            words.emplace_back(1, c);
            i++;
        } else {
            int start = i;
            while (i < end && !isspace(static_cast<unsigned char>(line[i])) && strchr(";(),=", line[i]) == nullptr) {
                if (line[i] == '"' || line[i] == '\'') {
                    char quote = line[i++];
                    while (i < end && line[i] != quote)
                        i++;
                    if (i < end)
                        i++;
                } else {
                    i++;
                }
            }
            std::string word(line + start, static_cast<size_t>(i - start));
            if (word[0] == '\\') {
                /* a backslash command ends the statement's words on this line */
                words.clear();
                open.clear();
                word = normalize_backslash(word);
            }
            words.push_back(std::move(word));
        }
    }
    return words;
}

/* ---- rule matching ---- */

std::vector<std::string> split(const char *text, char sep)
{
    std::vector<std::string> parts;
    std::string cur;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    parts.push_back(cur);
    return parts;
}

bool word_matches(const std::string &pattern, const std::string &word)
{
    for (const std::string &alt : split(pattern.c_str(), '|')) {
        if (alt == "*")
            return true;
        if (alt[0] == '\\' ? alt == word : strcasecmp(alt.c_str(), word.c_str()) == 0)
            return true;
    }
    return false;
}

/* Whether pattern[pi..] covers words[wi..] exactly; *capture gets the word of the first "*". */
bool match_from(const std::vector<std::string> &pattern, size_t pi, const std::vector<std::string> &words,
                size_t wi, std::string *capture)
{
    if (pi == pattern.size())
        return wi == words.size();
    if (pattern[pi] == "**") {
        for (size_t k = wi;; k++) {
            if (match_from(pattern, pi + 1, words, k, capture))
                return true;
            if (k == words.size() || words[k] == "(")
                return false;
        }
    }
    if (wi == words.size() || !word_matches(pattern[pi], words[wi]))
        return false;
    if (!match_from(pattern, pi + 1, words, wi + 1, capture))
        return false;
    /* set last, so that the earliest "*" wins */
    if (pattern[pi] == "*")
        *capture = words[wi];
    return true;
}

bool rule_matches(const CompletionRule &rule, const std::vector<std::string> &words, std::string *capture)
{
    const char *before = rule.before;
    bool anchored = before[0] == '^';
    if (anchored)
        before++;
    std::vector<std::string> pattern;
    for (std::string &w : split(before, ' '))
        if (!w.empty())
            pattern.push_back(std::move(w));
    if (anchored) {
        if (match_from(pattern, 0, words, 0, capture))
            return true;
        /* what EXPLAIN explains completes like a statement of its own */
        size_t k = 0;
        if (k < words.size() && strcasecmp(words[k].c_str(), "EXPLAIN") == 0) {
            k++;
            if (k < words.size() && strcasecmp(words[k].c_str(), "ANALYZE") == 0)
                k++;
            if (k < words.size() && strcasecmp(words[k].c_str(), "VERBOSE") == 0)
                k++;
            if (k < words.size())
                return match_from(pattern, 0, words, k, capture);
        }
        return false;
    }
    for (size_t start = words.size() + 1; start-- > 0;)
        if (match_from(pattern, 0, words, start, capture))
            return true;
    return false;
}

/* ---- candidates ---- */

bool prefix_matches(const std::string &candidate, const std::string &text, bool any_case)
{
    if (candidate.size() < text.size())
        return false;
    return any_case ? strncasecmp(candidate.c_str(), text.c_str(), text.size()) == 0
                    : candidate.compare(0, text.size(), text) == 0;
}

/* Keywords follow the word being typed: lower case when it is, upper case otherwise. */
std::string keyword_case(std::string word, const std::string &text)
{
    bool has_letter = false, all_lower = true;
    for (unsigned char c : text) {
        if (isalpha(c)) {
            has_letter = true;
            if (!islower(c))
                all_lower = false;
        }
    }
    bool lower = has_letter && all_lower;
    for (char &c : word)
        c = static_cast<char>(lower ? tolower(static_cast<unsigned char>(c)) : toupper(static_cast<unsigned char>(c)));
    return word;
}

void add_keywords(std::vector<std::string> &out, const char *words, const std::string &text)
{
    for (const std::string &w : split(words, '|'))
        if (prefix_matches(w, text, true))
            out.push_back(keyword_case(w, text));
}

void add_values(std::vector<std::string> &out, const char *values, const std::string &text)
{
    for (const std::string &v : split(values, '|'))
        if (prefix_matches(v, text, true))
            out.push_back(v);
}

/*
 * The next word of the help table's command names that begin with words.
 * When the words already name a command, the longer names are not offered
 * (CREATE TABLE is not to be continued with AS) unless asked for.
 */
void add_command_words(std::vector<std::string> &out, const std::vector<std::string> &words, size_t first,
                       const std::string &text, bool complete_names_too)
{
    std::string typed;
    for (size_t i = first; i < words.size(); i++) {
        if (!typed.empty())
            typed += ' ';
        typed += words[i];
    }
    size_t count = words.size() - first;
    if (!complete_names_too && count > 0)
        for (int i = 0; i < QL_HELP_COUNT; i++)
            if (strcasecmp(QL_HELP[i].cmd, typed.c_str()) == 0)
                return;
    for (int i = 0; i < QL_HELP_COUNT; i++) {
        std::vector<std::string> name = split(QL_HELP[i].cmd, ' ');
        if (name.size() <= count)
            continue;
        bool same = true;
        for (size_t k = 0; k < count && same; k++)
            same = strcasecmp(name[k].c_str(), words[first + k].c_str()) == 0;
        if (same && prefix_matches(name[count], text, true))
            out.push_back(keyword_case(name[count], text));
    }
}

/*
 * Catalog queries are sent only on an idle connection: while a query runs
 * nothing would answer, and in a failed block the query would fail while
 * the block must stay as the user left it.
 */
bool catalog_reachable()
{
    ZQconn *conn = pset.connection;
    if (conn == nullptr || ZQstatus(conn) != CONNECTION_OK || ZQisBusy(conn))
        return false;
    ZQTransactionStatusType status = ZQtransactionStatus(conn);
    return status == ZQTRANS_IDLE || status == ZQTRANS_INTRANS;
}

/* A string literal for the completion queries; false when the text cannot be one. */
bool literal(const std::string &text, std::string *out)
{
    char *quoted = ZQescapeLiteral(pset.connection, text.c_str(), text.size());
    if (quoted == nullptr)
        return false;
    *out = quoted;
    ZQfreemem(quoted);
    return true;
}

void add_query_results(std::vector<std::string> &out, const std::string &sql)
{
    ZQresult *res = ZQexec(pset.connection, sql.c_str());
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK)
        for (int row = 0; row < ZQntuples(res); row++)
            out.emplace_back(ZQgetvalue(res, row, 0));
    ZQclear(res);
}

/* Where the schema part of a name ends: its last "." outside double quotes, or npos. */
size_t schema_dot(const std::string &name)
{
    size_t dot = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] == '"')
            quoted = !quoted;
        else if (name[i] == '.' && !quoted)
            dot = i;
    }
    return dot;
}

/* The name an identifier stands for: quotes removed, or folded to lower case. */
std::string dequote(const std::string &ident)
{
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < ident.size(); i++) {
        char c = ident[i];
        if (c == '"') {
            if (quoted && i + 1 < ident.size() && ident[i + 1] == '"') {
                out += '"';
                i++;
            } else {
                quoted = !quoted;
            }
        } else {
            out += quoted ? c : static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

/*
 * A name matches the typed text when its quoted form begins with the text
 * (or with the text folded, as the server folds it), or when the name
 * itself does: "Mix" finds "MixedCase", which is then offered quoted.
 */
std::string name_matches(const char *name, const std::string &lit)
{
    return std::string("(substring(qx_catalog.quote_ident(") + name + "), 1, length(" + lit + ")) IN (" + lit +
           ", lower(" + lit + ")) OR substring(" + name + ", 1, length(" + lit + ")) = " + lit + ")";
}

std::string limit_clause()
{
    return " ORDER BY 1 LIMIT " + std::to_string(kMaxCandidates);
}

void add_catalog_names(std::vector<std::string> &out, const CatalogQuery &q, const std::string &text)
{
    std::string sql;
    size_t dot = q.schema != nullptr ? schema_dot(text) : std::string::npos;
    if (dot != std::string::npos) {
        std::string schema_typed = text.substr(0, dot), name_typed = text.substr(dot + 1);
        std::string schema_lit, schema_name_lit, name_lit;
        if (!literal(schema_typed + ".", &schema_lit) || !literal(dequote(schema_typed), &schema_name_lit) ||
            !literal(name_typed, &name_lit))
            return;
        sql = "SELECT DISTINCT " + schema_lit + " || qx_catalog.quote_ident(" + q.name + ") FROM " + q.catalog +
              " WHERE " + q.schema + " = (SELECT n.oid FROM qx_catalog.qx_namespace n WHERE n.nspname = " +
              schema_name_lit + ") AND " + name_matches(q.name, name_lit);
        if (q.filter != nullptr)
            sql += std::string(" AND ") + q.filter;
    } else {
        std::string lit;
        if (!literal(text, &lit))
            return;
        /* system objects only when their prefix is typed */
        bool system_too = !q.hide_system || strncasecmp(text.c_str(), "qx_", 3) == 0;
        sql = "SELECT DISTINCT qx_catalog.quote_ident(" + std::string(q.name) + ") FROM " + q.catalog + " WHERE " +
              name_matches(q.name, lit);
        if (q.filter != nullptr)
            sql += std::string(" AND ") + q.filter;
        if (q.visible != nullptr)
            sql += std::string(" AND ") + q.visible;
        if (!system_too && q.schema != nullptr)
            sql += std::string(" AND (SELECT s.nspname FROM qx_catalog.qx_namespace s WHERE s.oid = ") + q.schema +
                   ") NOT IN ('qx_catalog', 'information_schema')";
        if (!system_too && &q == &kSchemas)
            sql += " AND substring(o.nspname, 1, 3) <> 'qx_' AND o.nspname <> 'information_schema'";
        if (q.schema != nullptr) {
            /* the schemas themselves, so that a qualified name can be built */
            sql += " UNION SELECT qx_catalog.quote_ident(n.nspname) || '.' FROM qx_catalog.qx_namespace n WHERE " +
                   name_matches("n.nspname", lit);
            if (!system_too)
                sql += " AND substring(n.nspname, 1, 3) <> 'qx_' AND n.nspname <> 'information_schema'";
        }
    }
    add_query_results(out, sql + limit_clause());
}

void add_columns(std::vector<std::string> &out, const std::string &table, const std::string &text)
{
    std::string rel_lit, text_lit, where;
    size_t dot = schema_dot(table);
    if (!literal(dequote(dot == std::string::npos ? table : table.substr(dot + 1)), &rel_lit) ||
        !literal(text, &text_lit))
        return;
    if (dot != std::string::npos) {
        std::string schema_lit;
        if (!literal(dequote(table.substr(0, dot)), &schema_lit))
            return;
        where = "c.relnamespace = (SELECT n.oid FROM qx_catalog.qx_namespace n WHERE n.nspname = " + schema_lit + ")";
    } else {
        where = "qx_catalog.qx_table_is_visible(c.oid)";
    }
    add_query_results(out, "SELECT DISTINCT qx_catalog.quote_ident(a.attname) FROM qx_catalog.qx_attribute a, "
                           "qx_catalog.qx_class c WHERE c.oid = a.attrelid AND a.attnum > 0 AND NOT "
                           "a.attisdropped AND c.relname = " +
                               rel_lit + " AND " + where + " AND " + name_matches("a.attname", text_lit) +
                               limit_clause());
}

void add_settings(std::vector<std::string> &out, const std::string &text)
{
    std::string lit;
    if (!literal(text, &lit))
        return;
    add_query_results(out, "SELECT name FROM qx_catalog.qx_settings WHERE substring(name, 1, length(" + lit +
                               ")) = lower(" + lit + ")" + limit_clause());
}

template <size_t N>
const char *named_values(const NamedValues (&table)[N], const std::string &name)
{
    for (const NamedValues &row : table)
        if (name == row.name)
            return row.values;
    return nullptr;
}

/* What the rule offers; false when it asks for file names, which the line editor lists. */
bool collect(const CompletionRule &rule, const std::vector<std::string> &words, const std::string &capture,
             const std::string &text, std::vector<std::string> &out)
{
    if (rule.words != nullptr)
        add_keywords(out, rule.words, text);
    bool reachable = catalog_reachable();
    if (rule.query != nullptr && reachable)
        add_catalog_names(out, *rule.query, text);
    switch (rule.source) {
    case Source::NONE:
        break;
    case Source::COMMAND_WORDS:
        add_command_words(out, words, 0, text, false);
        break;
    case Source::HELP_TOPICS:
        add_command_words(out, words, 1, text, true);
        break;
    case Source::SETTINGS:
        if (reachable)
            add_settings(out, text);
        break;
    case Source::COLUMNS:
        if (reachable)
            add_columns(out, capture, text);
        break;
    case Source::FILES:
        return false;
    case Source::VARIABLES:
    case Source::SET_VARIABLES:
        for (Variable *v = pset.variables != nullptr ? pset.variables->next : nullptr; v != nullptr; v = v->next)
            if ((rule.source == Source::VARIABLES || v->value != nullptr) && prefix_matches(v->name, text, false))
                out.emplace_back(v->name);
        break;
    case Source::VARIABLE_VALUES:
        if (const char *values = named_values(kVariableValues, capture))
            add_values(out, values, text);
        break;
    case Source::PSET_OPTIONS:
        for (const char *opt : kPsetOptions)
            if (prefix_matches(opt, text, false))
                out.emplace_back(opt);
        break;
    case Source::PSET_VALUES:
        if (const char *values = named_values(kPsetValues, capture))
            add_values(out, values, text);
        break;
    case Source::ENCODINGS:
        for (int enc = 0; enc < QX_ENCODING_COUNT; enc++)
            if (QX_VALID_FE_ENCODING(enc) && prefix_matches(qx_enc2name_tbl[enc].name, text, true))
                out.emplace_back(qx_enc2name_tbl[enc].name);
        break;
    }
    return true;
}

/* The line editor's form: the common beginning first (never shorter than the text), then the candidates. */
char **to_matches(std::vector<std::string> candidates, const std::string &text)
{
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty())
        return nullptr;
    char **matches = static_cast<char **>(qx_malloc((candidates.size() + 2) * sizeof(char *)));
    if (candidates.size() == 1) {
        matches[0] = qx_strdup(candidates[0].c_str());
        matches[1] = nullptr;
        /* a schema name goes on with its objects' names */
        if (!candidates[0].empty() && candidates[0].back() == '.')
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
    std::string text = lead + text_ptr;
    /* a statement typed over several lines is read from its first line */
    std::string statement = previous_statement_lines();
    statement.append(rl_line_buffer, static_cast<size_t>(word_start));
    std::vector<std::string> words = words_before(statement.c_str(), static_cast<int>(statement.size()));
    std::vector<std::string> candidates;
    bool files = false;
    if (words.empty() && !text.empty() && text[0] == '\\') {
        for (const char *cmd : kBackslashCommands)
            if (prefix_matches(cmd, text, false))
                candidates.emplace_back(cmd);
    } else {
        for (const CompletionRule &rule : kRules) {
            std::string capture;
            if (!rule_matches(rule, words, &capture))
                continue;
            files = !collect(rule, words, capture, text, candidates);
            break;
        }
    }
    if (files) {
        rl_completion_suppress_quote = 0;
        return rl_completion_matches(text_ptr, rl_filename_completion_function);
    }
    std::vector<std::string> given;
    for (const std::string &c : candidates)
        if (c.compare(0, lead.size(), lead) == 0)
            given.push_back(c.substr(lead.size()));
    return to_matches(std::move(given), text_ptr);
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
