/*
 * Tab completion. One table of rules maps the words before the cursor to
 * the candidates: fixed words, the help table's command words, names from
 * the catalog, or the terminal's own commands, options and variables. The
 * first rule that matches decides; no rule means no candidates (never the
 * line editor's file names unless a rule asks for them). Nothing here
 * talks to the server or the line editor: the catalog is the caller's.
 */
#include "corvex_fe.h"

#include "qxsh/tab-complete.h"

#include "mb/qx_wchar.h"
#include "qxsh/command.h"
#include "qxsh/sql_help.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <strings.h>
#include <vector>

namespace {

/* The relations of the kinds given (relkind letters). */
constexpr CatalogQuery relations(const char *relkinds)
{
    return {.catalog = "qx_catalog.qx_class o",
            .name = "o.relname",
            .schema = "o.relnamespace",
            .visible = "qx_catalog.qx_table_is_visible(o.oid)",
            .relkinds = relkinds};
}

constexpr CatalogQuery kTables = relations("rf");
constexpr CatalogQuery kRelations = relations("rvf");
constexpr CatalogQuery kAnyRelations = relations("rvfSi");
constexpr CatalogQuery kViews = relations("v");
constexpr CatalogQuery kSequences = relations("S");
constexpr CatalogQuery kIndexes = relations("i");
constexpr CatalogQuery kForeignTables = relations("f");

/* The user's own functions, as objects to drop, alter or grant on. */
constexpr CatalogQuery kFunctions{.catalog = "qx_catalog.qx_proc o",
                                  .name = "o.proname",
                                  .schema = "o.pronamespace",
                                  .visible = "qx_catalog.qx_function_is_visible(o.oid)"};
/* Every function the search path finds, built-in ones too, to look at. */
constexpr CatalogQuery kAllFunctions{.catalog = kFunctions.catalog,
                                     .name = kFunctions.name,
                                     .schema = kFunctions.schema,
                                     .visible = kFunctions.visible,
                                     .hide_system = false};
/* The same as calls: the name with its opening parenthesis. */
constexpr CatalogQuery kCallableFunctions{.catalog = kFunctions.catalog,
                                          .name = kFunctions.name,
                                          .schema = kFunctions.schema,
                                          .visible = kFunctions.visible,
                                          .hide_system = false,
                                          .suffix = "("};
/* array types and the row types of tables are not named by users */
constexpr CatalogQuery kTypes{.catalog = "qx_catalog.qx_type o",
                              .name = "o.typname",
                              .schema = "o.typnamespace",
                              .visible = "qx_catalog.qx_type_is_visible(o.oid)",
                              .filter = "substring(o.typname, 1, 1) <> '_' AND (o.typrelid = 0 OR (SELECT c.relkind "
                                        "FROM qx_catalog.qx_class c WHERE c.oid = o.typrelid) = 'c')"};
/* The system's schemas have no schema of their own to be told by: their names tell. */
constexpr CatalogQuery kSchemas{.catalog = "qx_catalog.qx_namespace o",
                                .name = "o.nspname",
                                .system_names = "substring(o.nspname, 1, 3) = 'qx_' OR o.nspname = "
                                                "'information_schema'"};
constexpr CatalogQuery kRoles{.catalog = "qx_catalog.qx_roles o", .name = "o.rolname"};
constexpr CatalogQuery kDatabases{.catalog = "qx_catalog.qx_database o", .name = "o.datname"};
constexpr CatalogQuery kTablespaces{.catalog = "qx_catalog.qx_tablespace o", .name = "o.spcname"};
constexpr CatalogQuery kLanguages{.catalog = "qx_catalog.qx_language o", .name = "o.lanname"};
constexpr CatalogQuery kTsConfigs{.catalog = "qx_catalog.qx_ts_config o",
                                  .name = "o.cfgname",
                                  .schema = "o.cfgnamespace",
                                  .visible = "qx_catalog.qx_ts_config_is_visible(o.oid)",
                                  .hide_system = false};
constexpr CatalogQuery kExtensions{.catalog = "qx_catalog.qx_extension o", .name = "o.extname"};
constexpr CatalogQuery kAvailableExtensions{.catalog = "qx_catalog.qx_available_extensions o",
                                            .name = "o.name",
                                            .filter = "o.installed_version IS NULL"};

/* Candidates that are not fixed words or names of one catalog query. */
enum class Source : uint8 {
    NONE,
    COMMAND_WORDS,   /* the next word of the help table's command names */
    HELP_TOPICS,     /* the same for the words after \h, complete names included */
    SETTINGS,        /* the names of the settings */
    SETTING_VALUES,  /* the values of the setting the first "*" stands for */
    COLUMNS,         /* the columns of the table the rule's first "*" stands for */
    COLUMNS_OR_CALLS,/* those, or when none begins with the typed text, functions to call */
    CALLS,           /* functions to call, once something is typed */
    FILES,
    VARIABLES,       /* every variable name, for \set */
    SET_VARIABLES,   /* the variables that have a value, for \unset */
    VARIABLE_VALUES, /* the values of the special variable the first "*" stands for */
    PSET_OPTIONS,
    PSET_VALUES,     /* the values of the \pset option the first "*" stands for */
    ENCODINGS,
};

/*
 * The words before the cursor (see words_before). A pattern starting "^"
 * covers all of them, else only the last ones. "*" is any one word, "**"
 * any number of words but never an unclosed "(", "A|B" either word and
 * "!A|B" any word but these. SQL words match in any case, backslash
 * commands exactly. A parenthesised group that was closed is the one word
 * "()".
 */
struct CompletionRule {
    const char *before;
    const char *words = nullptr;         /* candidate keywords, "|" between them */
    const CatalogQuery *query = nullptr; /* object names */
    Source source = Source::NONE;

    constexpr CompletionRule(const char *b, const char *w, const CatalogQuery *q = nullptr)
        : before(b), words(w), query(q)
    {
    }
    constexpr CompletionRule(const char *b, const char *w, Source s) : before(b), words(w), source(s) {}
    constexpr CompletionRule(const char *b, const CatalogQuery *q) : before(b), query(q) {}
    constexpr CompletionRule(const char *b, Source s) : before(b), source(s) {}
};

#define PRIVILEGES "SELECT|INSERT|UPDATE|DELETE|TRUNCATE|REFERENCES|TRIGGER|CREATE|CONNECT|TEMPORARY|EXECUTE|USAGE|ALL"
#define TRANSACTION_MODES "ISOLATION LEVEL|READ WRITE|READ ONLY|DEFERRABLE|NOT DEFERRABLE"
#define EXPLAINABLE "SELECT|INSERT|UPDATE|DELETE|VALUES|EXECUTE|DECLARE|WITH"
/* what may follow a table of a FROM list or a JOIN */
#define FROM_CLAUSES                                                                                                \
    "WHERE|JOIN|INNER JOIN|LEFT JOIN|LEFT OUTER JOIN|RIGHT JOIN|RIGHT OUTER JOIN|FULL JOIN|FULL OUTER JOIN|CROSS "  \
    "JOIN|NATURAL JOIN|ORDER BY|GROUP BY|LIMIT"
#define DELETE_CLAUSES "WHERE|USING|RETURNING"
/* a word that can be a table's alias: none of the words that go on after a table */
#define CLAUSE_WORDS                                                                                                \
    "WHERE|JOIN|INNER|LEFT|RIGHT|FULL|CROSS|NATURAL|OUTER|ON|USING|ORDER|GROUP|HAVING|LIMIT|OFFSET|WINDOW|UNION|"   \
    "EXCEPT|INTERSECT|SET|VALUES|RETURNING|AS|FOR|,|=|(|()"
#define NOT_CLAUSE "!" CLAUSE_WORDS

const CompletionRule kRules[] = {
    /* backslash commands */
    {"^\\c|\\connect", &kDatabases},
    {"^\\d", &kAnyRelations},
    {"^\\dt", &kTables},
    {"^\\dv", &kViews},
    {"^\\ds", &kSequences},
    {"^\\di", &kIndexes},
    {"^\\dE|\\det", &kForeignTables},
    {"^\\dp|\\z", &kRelations},
    {"^\\df|\\ef|\\sf", &kAllFunctions},
    {"^\\dT|\\dD", &kTypes},
    {"^\\dn", &kSchemas},
    {"^\\du|\\dg|\\password", &kRoles},
    {"^\\db", &kTablespaces},
    {"^\\dL", &kLanguages},
    {"^\\dF", &kTsConfigs},
    {"^\\dx", &kExtensions},
    {"^\\i|\\ir|\\include|\\include_relative|\\o|\\out|\\w|\\write", Source::FILES},
    {"^\\copy", &kTables},
    {"^\\copy *", "FROM|TO"},
    {"^\\copy * ()", "FROM|TO"},
    {"^\\copy ** FROM|TO", Source::FILES},
    {"^\\set", Source::VARIABLES},
    {"^\\set *", Source::VARIABLE_VALUES},
    {"^\\unset", Source::SET_VARIABLES},
    {"^\\pset", Source::PSET_OPTIONS},
    {"^\\pset *", Source::PSET_VALUES},
    {"^\\h|\\help **", Source::HELP_TOPICS},
    {"^\\encoding", Source::ENCODINGS},

    /* transactions */
    {"^BEGIN", "WORK|TRANSACTION|" TRANSACTION_MODES},
    {"^BEGIN WORK|TRANSACTION", TRANSACTION_MODES},
    {"^START|SET TRANSACTION", TRANSACTION_MODES},
    {"^SET SESSION CHARACTERISTICS AS TRANSACTION", TRANSACTION_MODES},
    {"ISOLATION", "LEVEL"},
    {"ISOLATION LEVEL", "SERIALIZABLE|REPEATABLE READ|READ COMMITTED|READ UNCOMMITTED"},
    {"ISOLATION LEVEL READ", "COMMITTED|UNCOMMITTED"},
    {"ISOLATION LEVEL REPEATABLE", "READ"},
    {"^BEGIN|START|SET ** READ", "WRITE|ONLY"},
    {"^BEGIN|START|SET ** NOT", "DEFERRABLE"},

    /* EXPLAIN, then what it explains */
    {"^EXPLAIN", "ANALYZE|VERBOSE|" EXPLAINABLE},
    {"^EXPLAIN ANALYZE", "VERBOSE|" EXPLAINABLE},
    {"^EXPLAIN VERBOSE", EXPLAINABLE},
    {"^EXPLAIN ANALYZE VERBOSE", EXPLAINABLE},

    /* settings */
    {"^SHOW", "ALL", Source::SETTINGS},
    {"^RESET", "ALL|ROLE|SESSION AUTHORIZATION", Source::SETTINGS},
    {"^SET", "TRANSACTION|ROLE|SESSION|CONSTRAINTS|LOCAL", Source::SETTINGS},
    {"^SET LOCAL", Source::SETTINGS},
    {"^SET SESSION", "AUTHORIZATION|CHARACTERISTICS AS TRANSACTION", Source::SETTINGS},
    {"^SET ROLE", &kRoles},
    {"^SET SESSION AUTHORIZATION", "DEFAULT", &kRoles},
    {"^SET CONSTRAINTS", "ALL"},
    {"^SET CONSTRAINTS *", "DEFERRED|IMMEDIATE"},
    {"^SET *", "TO|="},
    {"^SET LOCAL|SESSION *", "TO|="},
    {"^SET * TO|=", Source::SETTING_VALUES},
    {"^SET LOCAL|SESSION * TO|=", Source::SETTING_VALUES},

    /* ALTER TABLE */
    {"^ALTER TABLE *",
     "ADD|ALTER|CLUSTER ON|DISABLE TRIGGER|DROP|ENABLE TRIGGER|INHERIT|NO INHERIT|OWNER TO|RENAME|RESET|SET|"
     "VALIDATE CONSTRAINT"},
    {"^ALTER TABLE * ADD", "COLUMN|CONSTRAINT|CHECK|UNIQUE|PRIMARY KEY|FOREIGN KEY"},
    {"^ALTER TABLE * ALTER", "COLUMN", Source::COLUMNS},
    {"^ALTER TABLE * DROP", "COLUMN|CONSTRAINT", Source::COLUMNS},
    {"^ALTER TABLE * RENAME", "COLUMN|CONSTRAINT|TO", Source::COLUMNS},
    {"^ALTER TABLE * ALTER|DROP|RENAME COLUMN", Source::COLUMNS},
    {"^ALTER TABLE * ALTER COLUMN *",
     "TYPE|SET DEFAULT|DROP DEFAULT|SET NOT NULL|DROP NOT NULL|SET STATISTICS|SET STORAGE"},
    {"^ALTER TABLE * RENAME COLUMN|CONSTRAINT *", "TO"},
    {"^ALTER TABLE * SET", "SCHEMA|TABLESPACE|WITH|WITHOUT"},
    {"^ALTER ** OWNER TO", &kRoles},
    {"^ALTER ** SET SCHEMA", &kSchemas},
    {"SET TABLESPACE", &kTablespaces},
    {"^CREATE ** TABLE|INDEX ** TABLESPACE", &kTablespaces},

    /* the object of a DROP or ALTER */
    {"^DROP|ALTER TABLE", &kTables},
    {"^DROP|ALTER VIEW", &kViews},
    {"^DROP|ALTER INDEX", &kIndexes},
    {"^DROP|ALTER SEQUENCE", &kSequences},
    {"^DROP|ALTER FOREIGN TABLE", &kForeignTables},
    {"^DROP|ALTER SCHEMA", &kSchemas},
    {"^DROP|ALTER FUNCTION", &kFunctions},
    {"^DROP|ALTER TYPE|DOMAIN", &kTypes},
    {"^DROP|ALTER ROLE|USER|GROUP", &kRoles},
    {"^DROP|ALTER DATABASE", &kDatabases},
    {"^DROP|ALTER TABLESPACE", &kTablespaces},
    {"^DROP|ALTER LANGUAGE", &kLanguages},
    {"^DROP|ALTER TEXT SEARCH CONFIGURATION", &kTsConfigs},
    {"^DROP|ALTER EXTENSION", &kExtensions},
    {"^DROP TABLE|VIEW|INDEX|SEQUENCE|SCHEMA|TYPE|DOMAIN|EXTENSION|FUNCTION *", "CASCADE|RESTRICT"},
    {"^CREATE EXTENSION", &kAvailableExtensions},
    {"^CREATE", "UNIQUE|TEMPORARY|OR REPLACE", Source::COMMAND_WORDS},
    {"^CREATE OR", "REPLACE"},
    {"^CREATE OR REPLACE", "FUNCTION|VIEW|LANGUAGE|RULE"},
    {"^CREATE UNIQUE", "INDEX"},
    {"^CREATE ** FUNCTION ** LANGUAGE", &kLanguages},

    /* CREATE INDEX ... ON table (columns) */
    {"^CREATE ** INDEX ** ON", &kTables},
    {"^CREATE ** INDEX *", "ON"},
    {"^CREATE ** INDEX ** ON *", "(|USING"},
    {"^CREATE ** INDEX ** ON * ( **", Source::COLUMNS},
    {"^CREATE ** INDEX ** ON * USING * ( **", Source::COLUMNS},

    /* GRANT and REVOKE */
    {"^GRANT|REVOKE", PRIVILEGES},
    {"^GRANT ** TO", "PUBLIC", &kRoles},
    {"^REVOKE ** FROM", "PUBLIC", &kRoles},
    {"^GRANT|REVOKE ** ON",
     "TABLE|SEQUENCE|DATABASE|FUNCTION|LANGUAGE|SCHEMA|TABLESPACE|ALL TABLES IN SCHEMA|ALL SEQUENCES IN SCHEMA|"
     "ALL FUNCTIONS IN SCHEMA",
     &kRelations},
    {"^GRANT|REVOKE ** ON TABLE", &kRelations},
    {"^GRANT|REVOKE ** ON SEQUENCE", &kSequences},
    {"^GRANT|REVOKE ** ON DATABASE", &kDatabases},
    {"^GRANT|REVOKE ** ON FUNCTION", &kFunctions},
    {"^GRANT|REVOKE ** ON LANGUAGE", &kLanguages},
    {"^GRANT|REVOKE ** ON SCHEMA", &kSchemas},
    {"^GRANT|REVOKE ** ON TABLESPACE", &kTablespaces},
    {"^GRANT|REVOKE ** ON ALL * IN SCHEMA", &kSchemas},
    {"^GRANT ** ON *", "TO"},
    {"^GRANT ** ON * *", "TO"},
    {"^REVOKE ** ON *", "FROM"},
    {"^REVOKE ** ON * *", "FROM"},
    {"^GRANT *", "ON|TO"},
    {"^REVOKE *", "ON|FROM"},

    /* where a table or view is read or written */
    {"^COPY", &kTables},
    {"^COPY *", "FROM|TO"},
    {"^COPY * FROM", "STDIN"},
    {"^COPY * TO", "STDOUT"},
    {"^DELETE", "FROM"},
    {"^DELETE FROM * WHERE **", Source::COLUMNS_OR_CALLS},
    {"^DELETE FROM *", DELETE_CLAUSES},
    {"^DELETE FROM * " NOT_CLAUSE, DELETE_CLAUSES},
    {"^DELETE FROM * AS *", DELETE_CLAUSES},
    {"^INSERT", "INTO"},
    {"^INSERT INTO", &kTables},
    {"^INSERT INTO *", "(|VALUES|SELECT|DEFAULT VALUES"},
    {"^INSERT INTO * ( **", Source::COLUMNS},
    {"^INSERT INTO * ()", "VALUES|SELECT"},
    {"^INSERT INTO ** VALUES ** ()", "RETURNING"},
    {"^UPDATE", &kTables},
    {"^UPDATE *", "SET"},
    {"^UPDATE * SET ** WHERE **", Source::COLUMNS_OR_CALLS},
    {"^UPDATE * SET ** = *", "WHERE|FROM|RETURNING"},
    {"^UPDATE * SET **", Source::COLUMNS},
    {"^TABLE", &kRelations},
    {"^TRUNCATE|LOCK", "TABLE", &kTables},
    {"^TRUNCATE|LOCK TABLE", &kTables},
    {"^VACUUM", "FULL|FREEZE|VERBOSE|ANALYZE", &kTables},
    {"^VACUUM ** FULL|FREEZE|VERBOSE|ANALYZE", &kTables},
    {"^ANALYZE", "VERBOSE", &kTables},
    {"^ANALYZE VERBOSE", &kTables},
    {"ORDER|GROUP", "BY"},
    {"^SELECT ** FROM * WHERE **", Source::COLUMNS_OR_CALLS},
    {"^SELECT ** FROM * " NOT_CLAUSE " WHERE **", Source::COLUMNS_OR_CALLS},
    {"^SELECT ** FROM * AS * WHERE **", Source::COLUMNS_OR_CALLS},
    /* and inside a call's parentheses there */
    {"^SELECT ** FROM * WHERE ** ( **", Source::COLUMNS_OR_CALLS},
    {"^SELECT ** FROM * " NOT_CLAUSE " WHERE ** ( **", Source::COLUMNS_OR_CALLS},
    {"^SELECT ** FROM * ORDER|GROUP BY **", Source::COLUMNS_OR_CALLS},
    {"^SELECT ** FROM * WHERE ** ORDER|GROUP BY **", Source::COLUMNS_OR_CALLS},
    /* several tables: whose columns would be ambiguous */
    {"^SELECT ** WHERE **", Source::CALLS},
    {"FROM|JOIN", &kRelations},
    {"^SELECT ** FROM ** ,", &kRelations},
    {"LEFT|RIGHT|FULL", "JOIN|OUTER JOIN"},
    {"INNER|CROSS|NATURAL|OUTER", "JOIN"},
    {"^SELECT ** FROM|JOIN *", FROM_CLAUSES},
    {"^SELECT ** FROM|JOIN * " NOT_CLAUSE, FROM_CLAUSES},
    {"^SELECT ** FROM|JOIN * AS *", FROM_CLAUSES},
    {"^SELECT ** FROM ** , *", FROM_CLAUSES},

    /* the select list: functions to call */
    {"^SELECT", &kCallableFunctions},
    {"^SELECT ** ,", &kCallableFunctions},

    /* anything else at the start of a statement: the help table's command names */
    {"^**", Source::COMMAND_WORDS},
};


#undef PRIVILEGES
#undef TRANSACTION_MODES
#undef EXPLAINABLE
#undef FROM_CLAUSES
#undef DELETE_CLAUSES
#undef NOT_CLAUSE

constexpr const char *kClauseWords = CLAUSE_WORDS;
#undef CLAUSE_WORDS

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

/* ---- the rules, compiled once ---- */

struct PatternWord {
    enum Kind : uint8 { ONE, ANY, ANY_RUN, NONE_OF } kind;
    std::vector<std::string> alternatives; /* for ONE and NONE_OF */
};

struct CompiledRule {
    const CompletionRule *rule;
    bool anchored;
    std::vector<PatternWord> pattern;
    std::vector<std::string> words;
};

std::vector<CompiledRule> compile_rules()
{
    std::vector<CompiledRule> compiled;
    for (const CompletionRule &rule : kRules) {
        CompiledRule c{&rule, rule.before[0] == '^', {}, {}};
        for (const std::string &w : split(rule.before + (c.anchored ? 1 : 0), ' ')) {
            if (w.empty())
                continue;
            if (w == "*")
                c.pattern.push_back({PatternWord::ANY, {}});
            else if (w == "**")
                c.pattern.push_back({PatternWord::ANY_RUN, {}});
            else if (w[0] == '!')
                c.pattern.push_back({PatternWord::NONE_OF, split(w.c_str() + 1, '|')});
            else
                c.pattern.push_back({PatternWord::ONE, split(w.c_str(), '|')});
        }
        if (rule.words != nullptr)
            c.words = split(rule.words, '|');
        compiled.push_back(std::move(c));
    }
    return compiled;
}

const std::vector<CompiledRule> &compiled_rules()
{
    static const std::vector<CompiledRule> rules = compile_rules();
    return rules;
}

/* The help table's command names, each as its words. */
const std::vector<std::vector<std::string>> &help_names()
{
    static const std::vector<std::vector<std::string>> names = [] {
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < QL_HELP_COUNT; i++)
            out.push_back(split(QL_HELP[i].cmd, ' '));
        return out;
    }();
    return names;
}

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

bool is_word(const std::string &word, const char *keyword)
{
    return strcasecmp(word.c_str(), keyword) == 0;
}

/*
 * The words of the statement, after the last ";" (and from the last
 * backslash command on). What EXPLAIN explains completes like a statement of
 * its own, so EXPLAIN and its options are dropped once a statement follows.
 */
std::vector<std::string> words_before(const std::string &line)
{
    std::vector<std::string> words;
    std::vector<size_t> open; /* where the unclosed "(" words are */
    size_t end = line.size();
    size_t i = 0;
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
            size_t start = i;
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
            std::string word = line.substr(start, i - start);
            if (word[0] == '\\') {
                /* a backslash command ends the statement's words on this line */
                words.clear();
                open.clear();
                word = normalize_backslash(word);
            }
            words.push_back(std::move(word));
        }
    }
    if (!words.empty() && is_word(words[0], "EXPLAIN")) {
        size_t k = 1;
        if (k < words.size() && words[k] == "()")
            k++;
        if (k < words.size() && is_word(words[k], "ANALYZE"))
            k++;
        if (k < words.size() && is_word(words[k], "VERBOSE"))
            k++;
        if (k < words.size())
            words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return words;
}

/* ---- rule matching ---- */

bool among(const std::vector<std::string> &alternatives, const std::string &word)
{
    for (const std::string &alt : alternatives)
        if (alt.starts_with('\\') ? alt == word : strcasecmp(alt.c_str(), word.c_str()) == 0)
            return true;
    return false;
}

/* Whether the pattern covers the words exactly; *capture gets the word of the first "*". */
bool match_from(std::span<const PatternWord> pattern, std::span<const std::string> words, std::string *capture)
{
    if (pattern.empty())
        return words.empty();
    const PatternWord &p = pattern.front();
    if (p.kind == PatternWord::ANY_RUN) {
        for (std::span<const std::string> rest = words;; rest = rest.subspan(1)) {
            if (match_from(pattern.subspan(1), rest, capture))
                return true;
            if (rest.empty() || rest.front() == "(")
                return false;
        }
    }
    if (words.empty())
        return false;
    if ((p.kind == PatternWord::ONE && !among(p.alternatives, words.front())) ||
        (p.kind == PatternWord::NONE_OF && among(p.alternatives, words.front())))
        return false;
    if (!match_from(pattern.subspan(1), words.subspan(1), capture))
        return false;
    /* set last, so that the earliest "*" wins */
    if (p.kind == PatternWord::ANY)
        *capture = words.front();
    return true;
}

bool rule_matches(const CompiledRule &rule, const std::vector<std::string> &words, std::string *capture)
{
    std::span<const std::string> all(words);
    if (rule.anchored)
        return match_from(rule.pattern, all, capture);
    /* the shortest run of last words first */
    for (size_t count = 0; count <= all.size(); count++)
        if (match_from(rule.pattern, all.last(count), capture))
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

void add_keywords(std::vector<std::string> &out, const std::vector<std::string> &words, const std::string &text)
{
    for (const std::string &w : words)
        if (prefix_matches(w, text, true))
            out.push_back(keyword_case(w, text));
}

void add_values(std::vector<std::string> &out, const char *values, const std::string &text)
{
    if (values == nullptr)
        return;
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
    std::span<const std::string> typed = std::span(words).subspan(std::min(first, words.size()));
    auto same_words = [&](const std::vector<std::string> &name) {
        return name.size() >= typed.size() &&
               std::equal(typed.begin(), typed.end(), name.begin(), [](const std::string &a, const std::string &b) {
                   return strcasecmp(a.c_str(), b.c_str()) == 0;
               });
    };
    if (!complete_names_too && !typed.empty())
        for (const std::vector<std::string> &name : help_names())
            if (name.size() == typed.size() && same_words(name))
                return;
    for (const std::vector<std::string> &name : help_names())
        if (name.size() > typed.size() && same_words(name) && prefix_matches(name[typed.size()], text, true))
            out.push_back(keyword_case(name[typed.size()], text));
}

/* A name as written, its quotes taken away but its case kept. */
std::string unquoted(const std::string &name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] != '"')
            out += name[i];
        else if (i + 1 < name.size() && name[i + 1] == '"')
            out += name[++i];
    }
    return out;
}

/*
 * Names are matched in any case; a text typed with capitals asks for that
 * case, so when some names begin with it so, only those are offered
 * ("TimeZ" is TimeZone, not timezone_abbreviations; "cam" still finds
 * "CamelTable").
 */
void prefer_same_case(std::vector<std::string> &names, size_t from, const std::string &text)
{
    if (std::none_of(text.begin(), text.end(), [](unsigned char c) { return isupper(c); }))
        return;
    std::string typed = unquoted(text);
    auto same_case = [&](const std::string &n) { return unquoted(n).compare(0, typed.size(), typed) == 0; };
    auto first = names.begin() + static_cast<std::ptrdiff_t>(from);
    if (std::any_of(first, names.end(), same_case))
        names.erase(std::remove_if(first, names.end(), [&](const std::string &n) { return !same_case(n); }),
                    names.end());
}

/* The words one at a time: reading on past the last one finds nothing, never a word beyond them. */
class WordReader {
  public:
    explicit WordReader(std::span<const std::string> words) : rest_(words) {}
    bool done() const { return rest_.empty(); }
    /* the next word, "" when there is none */
    const std::string &peek() const { return rest_.empty() ? none_ : rest_.front(); }
    std::string take()
    {
        std::string word = peek();
        if (!rest_.empty())
            rest_ = rest_.subspan(1);
        return word;
    }
    /* the next word, when it is a table's alias ("" else) */
    std::string take_alias()
    {
        static const std::vector<std::string> not_alias = split(kClauseWords, '|');
        return done() || among(not_alias, peek()) ? std::string() : take();
    }

  private:
    std::span<const std::string> rest_;
    inline static const std::string none_;
};

/* A table the statement reads or writes, as written, and its alias ("" when it has none). */
struct TableItem {
    std::string table, alias;
};

/*
 * The tables of the statement's FROM and USING lists (their JOINs
 * included) and of UPDATE; *list_open tells whether the words end inside
 * such a list, where a "," is followed by a table.
 */
std::vector<TableItem> statement_tables(const std::vector<std::string> &words, bool *list_open = nullptr)
{
    static const std::vector<std::string> not_alias = split(kClauseWords, '|');
    /* the clause words that a FROM list's items and JOINs are written with */
    static const std::vector<std::string> within_list =
        split("JOIN|INNER|LEFT|RIGHT|FULL|CROSS|NATURAL|OUTER|ON|USING|AS|,|=|()", '|');
    std::vector<TableItem> items;
    bool in_list = false;
    WordReader reader(words);
    while (!reader.done()) {
        std::string word = reader.take();
        bool item_next = false;
        if (is_word(word, "FROM") || is_word(word, "USING")) {
            in_list = true;
            item_next = true;
        } else if (word == ",") {
            item_next = in_list;
        } else if (is_word(word, "JOIN") || is_word(word, "UPDATE")) {
            item_next = true;
        } else if (among(not_alias, word) && !among(within_list, word)) {
            in_list = false;
        }
        /* a subquery, or JOIN's USING (columns), names no table */
        if (!item_next || reader.peek() == "()")
            continue;
        TableItem item{reader.take_alias(), ""};
        if (item.table.empty())
            continue;
        if (is_word(reader.peek(), "AS"))
            reader.take();
        item.alias = reader.take_alias();
        items.push_back(std::move(item));
    }
    if (list_open != nullptr)
        *list_open = in_list;
    return items;
}

/* The table a qualifier stands for among the statement's tables (its alias, else its name); "" when none. */
std::string table_of_qualifier(const std::vector<std::string> &words, const std::string &qualifier)
{
    std::string wanted = identifier_name(qualifier);
    for (const TableItem &item : statement_tables(words)) {
        size_t dot = qualifier_dot(item.table);
        std::string name = identifier_name(dot == std::string::npos ? item.table : item.table.substr(dot + 1));
        if (item.alias.empty() ? wanted == name || wanted == identifier_name(item.table)
                               : wanted == identifier_name(item.alias))
            return item.table;
    }
    return "";
}

/* The values SET offers for a setting: its own, the booleans' spellings, and DEFAULT. */
void add_setting_values(std::vector<std::string> &out, const CompletionCatalog &catalog, const std::string &name,
                        const std::string &text)
{
    SettingInfo info;
    if (!catalog.setting(catalog.arg, name, &info))
        return;
    std::vector<std::string> values = info.values;
    if (info.vartype == "bool")
        values = {"on", "off", "true", "false"};
    for (std::string &v : values) {
        /* a value that is not one word goes in quotes */
        if (v.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
            std::string quoted = "'";
            for (char c : v)
                quoted += c == '\'' ? std::string("''") : std::string(1, c);
            v = quoted + "'";
        }
        if (prefix_matches(v, text, true) || prefix_matches(v, "'" + text, true))
            out.push_back(v);
    }
    add_keywords(out, {"DEFAULT"}, text);
}

template <typename Row>
const char *values_of(std::span<const Row> rows, const std::string &name)
{
    for (const Row &row : rows)
        if (name == row.name)
            return row.values;
    return nullptr;
}

/* What the rule offers; false when it asks for file names, which the line editor lists. */
bool collect(const CompiledRule &compiled, const std::vector<std::string> &words, const std::string &capture,
             const std::string &text, const CompletionCatalog &catalog, std::vector<std::string> &out)
{
    const CompletionRule &rule = *compiled.rule;
    add_keywords(out, compiled.words, text);
    size_t names_from = out.size();
    if (rule.query != nullptr) {
        /* system objects only when their prefix is typed */
        bool system_too = !rule.query->hide_system || strncasecmp(text.c_str(), "qx_", 3) == 0;
        catalog.names(catalog.arg, *rule.query, text, system_too, &out);
    }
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
        catalog.settings(catalog.arg, text, &out);
        break;
    case Source::SETTING_VALUES:
        add_setting_values(out, catalog, capture, text);
        break;
    case Source::COLUMNS:
        catalog.columns(catalog.arg, capture, text, &out);
        break;
    case Source::COLUMNS_OR_CALLS:
        catalog.columns(catalog.arg, capture, text, &out);
        if (out.size() == names_from && !text.empty())
            catalog.names(catalog.arg, kCallableFunctions, text, true, &out);
        break;
    case Source::CALLS:
        /* thousands of functions: only for a beginning typed */
        if (!text.empty())
            catalog.names(catalog.arg, kCallableFunctions, text, true, &out);
        break;
    case Source::FILES:
        return false;
    case Source::VARIABLES:
    case Source::SET_VARIABLES:
        for (Variable *v = catalog.variables != nullptr ? catalog.variables->next : nullptr; v != nullptr;
             v = v->next)
            if ((rule.source == Source::VARIABLES || v->value != nullptr) && prefix_matches(v->name, text, false))
                out.emplace_back(v->name);
        break;
    case Source::VARIABLE_VALUES:
        add_values(out, values_of(special_variables(), capture), text);
        break;
    case Source::PSET_OPTIONS:
        for (const PsetOption &opt : pset_options())
            if (prefix_matches(opt.name, text, false))
                out.emplace_back(opt.name);
        break;
    case Source::PSET_VALUES:
        add_values(out, values_of(pset_options(), capture), text);
        break;
    case Source::ENCODINGS:
        for (int enc = 0; enc < QX_ENCODING_COUNT; enc++)
            if (QX_VALID_FE_ENCODING(enc) && prefix_matches(qx_enc2name_tbl[enc].name, text, true))
                out.emplace_back(qx_enc2name_tbl[enc].name);
        break;
    }
    if (rule.source != Source::ENCODINGS && rule.source != Source::SETTING_VALUES)
        prefer_same_case(out, names_from, text);
    return true;
}

/* Places where a table's name is typed: a qualified text there is a schema's object, not a column. */
bool names_a_table_here(const std::vector<std::string> &words)
{
    if (words.empty())
        return true;
    const std::string &last = words.back();
    for (const char *w : {"FROM", "JOIN", "UPDATE", "INTO", "TABLE"})
        if (is_word(last, w))
            return true;
    bool list_open = false;
    statement_tables(words, &list_open);
    return last == "," && list_open;
}

/*
 * The statement's words on both sides of the cursor, up to its ";" (or a
 * backslash command) after it: a select list is often completed once its
 * FROM list has been written.
 */
std::vector<std::string> statement_words(const std::vector<std::string> &before, const std::string &after)
{
    size_t end = 0;
    char quote = 0;
    for (char c : after) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' || c == '\\') {
            break; /* the statement, or its words on this line, end */
        }
        end++;
    }
    std::vector<std::string> words = before;
    for (std::string &w : words_before(after.substr(0, end)))
        words.push_back(std::move(w));
    return words;
}

} // namespace

size_t qualifier_dot(const std::string &name)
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

std::string identifier_name(const std::string &ident)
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

Completion complete(const std::string &before, const std::string &text, const CompletionCatalog &catalog,
                    const std::string &after)
{
    Completion result;
    std::vector<std::string> words = words_before(before);
    std::vector<std::string> &out = result.candidates;
    size_t dot = qualifier_dot(text);
    std::string table;
    if (words.empty() && !text.empty() && text[0] == '\\') {
        for (const SlashCommand &cmd : slash_commands()) {
            std::string name = std::string("\\") + cmd.name;
            if (prefix_matches(name, text, false))
                out.push_back(std::move(name));
        }
    } else if (dot != std::string::npos && !names_a_table_here(words) &&
               !(table = table_of_qualifier(statement_words(words, after), text.substr(0, dot))).empty()) {
        /* alias.column: the columns of the table the alias stands for */
        std::vector<std::string> columns;
        catalog.columns(catalog.arg, table, text.substr(dot + 1), &columns);
        prefer_same_case(columns, 0, text.substr(dot + 1));
        for (const std::string &c : columns)
            out.push_back(text.substr(0, dot + 1) + c);
    } else {
        for (const CompiledRule &rule : compiled_rules()) {
            std::string capture;
            if (!rule_matches(rule, words, &capture))
                continue;
            result.files = !collect(rule, words, capture, text, catalog, out);
            break;
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return result;
}
