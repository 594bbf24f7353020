// The completion rules without a terminal or a server: what is typed before
// the word and the word itself, against a small catalog held in memory that
// matches names the way the session's catalog queries do.
#include "qxsh/command.h"
#include "qxsh/tab-complete.h"
#include "qxsh/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Relations carry a single letter as their kind, everything else the name of its catalog table.
// of_kind() tells the two apart by the length.
struct FakeObject {
    const char *kind; // a relkind letter, or the catalog's table ("qx_proc", "qx_roles", ...)
    const char *schema;
    const char *name;
};

// The entries are chosen to collide: "customers" and "Customers" differ only in case, "orders"
// exists in two schemas, and "sales" is not on the search path. An empty schema marks kinds that
// belong to none. Adding an object can change the expected lists of many tests, since they compare
// complete lists.
const FakeObject kObjects[] = {
    {"r", "public", "customers"},
    {"r", "public", "Customers"},
    {"r", "public", "customer_notes"},
    {"r", "public", "CamelTable"},
    {"r", "public", "orders"},
    {"v", "public", "customer_view"},
    {"S", "public", "order_seq"},
    {"i", "public", "customers_name_idx"},
    {"f", "public", "remote_rows"},
    {"r", "sales", "orders"},
    {"r", "sales", "Order Archive"},
    {"r", "qx_catalog", "qx_class"},
    {"qx_proc", "public", "add_one"},
    {"qx_proc", "qx_catalog", "lower"},
    {"qx_proc", "qx_catalog", "upper"},
    {"qx_proc", "qx_catalog", "length"},
    {"qx_namespace", "", "public"},
    {"qx_namespace", "", "sales"},
    {"qx_namespace", "", "qx_catalog"},
    {"qx_roles", "", "report_reader"},
    {"qx_database", "", "template1"},
    {"qx_type", "public", "zip_code"},
    {"qx_language", "", "plqxsql"},
    {"qx_tablespace", "", "qx_default"},
    {"qx_ts_config", "qx_catalog", "simple"},
    {"qx_extension", "", "qxcrypto"},
    {"qx_available_extensions", "", "strfuzzy"},
};

// Keyed by the bare table name, so public.orders and sales.orders share one list. Names that need
// quotes are stored with them, in the form in which they are offered.
const std::map<std::string, std::vector<std::string>> kColumns = {
    {"customers", {"id", "full_name", "\"Zip Code\""}},
    {"orders", {"order_id", "customer_id", "amount", "\"Amount Due\""}},
    {"Order Archive", {"archived_on"}},
};

// The names keep the spelling in which they are displayed. The second part gives the kind of value
// and, for an enum, the values that can be offered.
const std::map<std::string, SettingInfo> kSettings = {
    {"DateStyle", {"string", {}}},
    {"TimeZone", {"string", {}}},
    {"timezone_abbreviations", {"string", {}}},
    {"client_min_messages", {"enum", {"debug1", "log", "notice", "warning", "error"}}},
    {"default_transaction_isolation", {"enum", {"serializable", "read committed"}}},
    {"enable_seqscan", {"bool", {}}},
    {"work_mem", {"integer", {}}},
    {"search_path", {"string", {}}},
};

std::string lower(std::string s)
{
    // tolower is defined only for unsigned char values and EOF, hence the cast for bytes above
    // 127.
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Quotes a name unless it is all lower-case letters, digits and "_".
std::string quote(const std::string &name)
{
    // An empty name is quoted too, since find_first_not_of alone would let it pass.
    if (!name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos)
        return name;
    std::string out = "\"";
    // A quote inside the name is doubled: a"b becomes "a""b".
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

bool begins(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The first test handles text typed with an opening quote, where case counts: "Cam finds
// "CamelTable" and "cam does not. The second ignores case for unquoted text. It is deliberately
// wide: for Custo both customers and "Customers" pass here, though the test expects just the
// latter, so complete() has to narrow the list.
bool matches(const std::string &name, const std::string &text)
{
    return begins(quote(name), text) || begins(lower(name), lower(text));
}

// Cuts the table name out of a text such as "qx_catalog.qx_class c", between the first dot and the
// first blank. Without a dot, npos + 1 wraps to 0 and the name starts at the beginning; without a
// blank, the count is larger than the rest and substr stops at the end.
std::string catalog_table(const CatalogQuery &q)
{
    std::string c = q.catalog;
    size_t dot = c.find('.'), blank = c.find(' ');
    return c.substr(dot + 1, blank - dot - 1);
}

bool of_kind(const FakeObject &o, const CatalogQuery &q)
{
    // The list holds one letter for each accepted kind: "rv" would take tables and views. The
    // length test comes first because a name like "qx_roles" must not be judged by its first
    // letter.
    if (q.relkinds != nullptr)
        return strlen(o.kind) == 1 && strchr(q.relkinds, o.kind[0]) != nullptr && catalog_table(q) == "qx_class";
    return catalog_table(q) == o.kind;
}

void fake_names(void *, const CatalogQuery &q, const std::string &text, bool system_too, std::vector<std::string> *out)
{
    // A dot separates a schema only for kinds that live in one; for the others the whole text is
    // the name.
    size_t dot = q.schema != nullptr ? qualifier_dot(text) : std::string::npos;
    if (dot != std::string::npos) {
        // The typed schema is folded for the comparison, but the candidate repeats it as typed:
        // SALES.ORD finds the schema sales and yields SALES.orders.
        std::string schema = identifier_name(text.substr(0, dot));
        // system_too is not consulted here: whoever names the schema sees its system objects as
        // well, as with qx_catalog.qx_c.
        for (const FakeObject &o : kObjects)
            if (of_kind(o, q) && o.schema == schema && matches(o.name, text.substr(dot + 1)))
                out->push_back(text.substr(0, dot + 1) + quote(o.name) + q.suffix);
        return;
    }
    // Without a qualifier only names that can be used without one are offered. This is why "ord"
    // gives one "orders" and never "Order Archive", which exists only in sales.
    for (const FakeObject &o : kObjects) {
        std::string schema = o.schema;
        if (schema != "" && schema != "public" && schema != "qx_catalog")
            continue; // not on the search path
        // An object counts as a system one through its schema, or through a name starting with qx_
        // where the query says that such names are reserved.
        bool system = std::string(o.schema) == "qx_catalog" || (q.system_names != nullptr && begins(o.name, "qx_"));
        // With system_too off, "drop function lowe" finds nothing, although lower exists in
        // qx_catalog.
        if (of_kind(o, q) && matches(o.name, text) && (system_too || !system))
            out->push_back(quote(o.name) + q.suffix);
    }
    // A schema may be the start of a qualified name, so it is offered with its dot: "sal" gives
    // "sales.". Names starting with qx_ again need system_too.
    if (q.schema != nullptr)
        for (const FakeObject &o : kObjects)
            if (std::string(o.kind) == "qx_namespace" && matches(o.name, text) &&
                (system_too || !begins(o.name, "qx_")))
                out->push_back(quote(o.name) + ".");
}

void fake_columns(void *, const std::string &table, const std::string &text, std::vector<std::string> *out)
{
    size_t dot = qualifier_dot(table);
    // The table may come qualified and quoted: sales."Order Archive" is cut after the dot and then
    // stripped of its quotes to find the key.
    auto found = kColumns.find(identifier_name(dot == std::string::npos ? table : table.substr(dot + 1)));
    // An unknown table has no columns, which is no error. customer_notes is such a table, and some
    // tests rely on it.
    if (found == kColumns.end())
        return;
    for (const std::string &c : found->second) {
        std::string name = c[0] == '"' ? c.substr(1, c.size() - 2) : c; // the columns' names need no "" inside
        // Two ways to match, as for table names: "Am fits the quoted spelling of "Amount Due", and
        // am fits its folded name without the quotes.
        if (begins(c, text) || begins(lower(name), lower(text)))
            out->push_back(c);
    }
}

// Case is ignored, so TimeZ also brings timezone_abbreviations. The test for "set TimeZ" expects
// TimeZone alone, so the capitals are weighed later, in complete().
void fake_settings(void *, const std::string &text, std::vector<std::string> *out)
{
    for (const auto &[name, info] : kSettings)
        if (begins(lower(name), lower(text)))
            out->push_back(name);
}

// Looks up one complete name, where fake_settings() takes a beginning. Client_Min_Messages is
// folded before it is compared; on false, out is left as it was.
bool fake_setting(void *, const std::string &name, SettingInfo *out)
{
    for (const auto &[n, info] : kSettings)
        if (lower(n) == identifier_name(name)) {
            *out = info;
            return true;
        }
    return false;
}

// A catalog that finds nothing: no connection.
void no_names(void *, const CatalogQuery &, const std::string &, bool, std::vector<std::string> *) {}
void no_columns(void *, const std::string &, const std::string &, std::vector<std::string> *) {}
void no_settings(void *, const std::string &, std::vector<std::string> *) {}
// False means that the setting is unknown, and then not even DEFAULT is offered as its value.
bool no_setting(void *, const std::string &, SettingInfo *)
{
    return false;
}

// Where the cursor is in a typed line that goes on after it.
constexpr const char *kCursor = "<cursor>";

struct Case {
    const char *typed;    // the line up to the cursor (or with kCursor in it); the word before it is completed
    const char *expected; // the candidates, "|" between them; "" for none
};

std::vector<std::string> split_bar(const char *s)
{
    std::vector<std::string> out;
    // An empty text means no candidates at all. Without this exit the function would return one
    // empty string, and the comparison with an empty list would fail.
    if (*s == '\0')
        return out;
    std::string cur;
    for (const char *p = s; *p != '\0'; p++) {
        if (*p == '|') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    // The last piece has no bar behind it, so the loop leaves it in cur.
    out.push_back(cur);
    // The tables can list candidates in any order, but complete() has to deliver them sorted by
    // bytes, where a quote comes before the letters: "Customers" stands before customers.
    std::sort(out.begin(), out.end());
    return out;
}

// The fixture holds the catalog built from the functions above and a variable space of its own.
// run() splits a typed line the way the terminal would, and check() compares the outcome for a
// whole table of lines.
class TabCompleteRules : public testing::Test {
  protected:
    void SetUp() override
    {
        variables_ = CreateVariableSpace();
        SetVariable(variables_, "ECHO", "all");
        SetVariable(variables_, "PROMPT1", "x");
        SetVariableAssignHook(variables_, "ON_ERROR_STOP", [](const char *) {});
        // Stores the variable space by its current value, so it has to be created first.
        catalog_ = {nullptr, fake_names, fake_columns, fake_settings, fake_setting, variables_};
    }

    // Completes the word before the cursor (the word breaks are the line editor's).
    Completion run(const std::string &line) const
    {
        // Without the marker find returns npos, so typed becomes the whole line and nothing
        // follows the cursor.
        size_t cursor = line.find(kCursor);
        std::string typed = line.substr(0, cursor);
        std::string after = cursor == std::string::npos ? "" : line.substr(cursor + strlen(kCursor));
        // Dots, quotes and backslashes do not break words. For "select * from customers c where
        // c.f" the word is "c.f" and the text before it ends in "where ".
        size_t start = typed.find_last_of(" \t\n;(),=");
        // A line without any break is a single word that starts at 0 and has nothing before it.
        start = start == std::string::npos ? 0 : start + 1;
        return complete(typed.substr(0, start), typed.substr(start), catalog_, after);
    }

    void check(const std::vector<Case> &cases) const
    {
        for (const Case &c : cases) {
            Completion got = run(c.typed);
            // Lines that ask for file names set this flag instead, so they cannot go through
            // check() and are tested on their own.
            EXPECT_FALSE(got.files) << c.typed;
            EXPECT_EQ(got.candidates, split_bar(c.expected)) << "typed: " << c.typed;
        }
    }

    VariableSpace variables_ = nullptr;
    CompletionCatalog catalog_{};
};

TEST_F(TabCompleteRules, ClausesAfterATableName)
{
    // Keywords follow the case of what was typed: "wh" gives "where". With nothing typed they come
    // in capitals. An alias, with or without AS, must not hide the clauses that can follow a
    // table.
    check({
        {"select * from customers wh", "where"},
        {"select * from customers c wh", "where"},
        {"select * from customers as c l", "left join|left outer join|limit"},
        {"select * from customers ",
         "WHERE|JOIN|INNER JOIN|LEFT JOIN|LEFT OUTER JOIN|RIGHT JOIN|RIGHT OUTER JOIN|FULL JOIN|FULL OUTER JOIN|"
         "CROSS JOIN|NATURAL JOIN|ORDER BY|GROUP BY|LIMIT"},
        {"select * from customers join orders o ord", "order by"},
        {"select * from customers, orders gr", "group by"},
        {"select * from customers left ", "JOIN|OUTER JOIN"},
        {"select * from customers natural ", "JOIN"},
        {"select * from customers order ", "BY"},
        {"select * from customers, ord", "orders"},
        {"delete from orders wh", "where"},
        {"delete from orders o ", "WHERE|USING|RETURNING"},
        {"delete from orders where cu", "customer_id"},
        {"insert into customers (name) val", "values"},
        {"insert into customers (name) ", "VALUES|SELECT"},
        {"insert into customers values (1), (2) ", "RETURNING"},
        {"update customers set id = 1 ", "WHERE|FROM|RETURNING"},
        {"update customers set id = 1, f", "full_name"},
        {"update customers set id = 1 where f", "full_name"},
        {"explain analyze select * from customers wh", "where"},
        {"explain (analyze) update customers ", "SET"},
        // a clause word is not an alias
        {"select * from customers where ", "id|full_name|\"Zip Code\""},
        {"select * from customers c where ", "id|full_name|\"Zip Code\""},
        {"select * from customers limit ", ""},
    });
}

TEST_F(TabCompleteRules, QuotedNamesMatchInBothDirections)
{
    // The expected spelling is the one that works in SQL, so a name with capitals comes back
    // quoted even when it was typed without quotes. The index customers_name_idx is missing from
    // the "custo" rows because FROM takes no index.
    check({
        {"select * from cam", "\"CamelTable\""},
        {"select * from CAM", "\"CamelTable\""},
        {"select * from \"Cam", "\"CamelTable\""},
        // after an opened quote the case is the name's own
        {"select * from \"cam", ""},
        // an unquoted text folds: both spellings are found, capitals ask for that case
        {"select * from custo", "customers|\"Customers\"|customer_notes|customer_view"},
        {"select * from CUSTO", "customers|\"Customers\"|customer_notes|customer_view"},
        {"select * from Custo", "\"Customers\""},
        {"select * from sales.o", "sales.orders|sales.\"Order Archive\""},
        {"select * from sales.\"O", "sales.\"Order Archive\""},
        {"select * from SALES.ORD", "SALES.orders|SALES.\"Order Archive\""},
        {"select * from sal", "sales."},
    });
}

TEST_F(TabCompleteRules, QualifiedColumnsOfTheStatementsTables)
{
    // The qualifier is looked up among the tables of the statement and then kept in the candidate:
    // c stands for customers, so "c.f" gives "c.full_name". Right after FROM, JOIN or a comma of
    // the FROM list the same form names a schema instead, and an alias there finds nothing.
    check({
        {"select * from customers c where c.", "c.id|c.full_name|c.\"Zip Code\""},
        {"select * from customers c where c.f", "c.full_name"},
        {"select * from customers c join orders on orders.cu", "orders.customer_id"},
        {"select * from customers c join orders o on o.cu", "o.customer_id"},
        {"select * from customers c, sales.orders o where o.am", "o.amount|o.\"Amount Due\""},
        {"select * from customers c, sales.orders o where o.Am", "o.\"Amount Due\""},
        {"select * from customers c, sales.orders o where o.\"Am", "o.\"Amount Due\""},
        {"select * from sales.orders where orders.am", "orders.amount|orders.\"Amount Due\""},
        {"select * from sales.\"Order Archive\" a where a.", "a.archived_on"},
        {"select *\nfrom customers AS c\nwhere c.i", "c.id"},
        {"update customers c set id = 1 where c.i", "c.id"},
        {"select c.id, c.", ""},
        // an alias hides the table's name; an unknown qualifier names nothing
        {"select * from customers c where customers.", ""},
        {"select * from customers c where x.", ""},
        // where a table is named, a qualifier is its schema
        {"select * from customers c join sales.or", "sales.orders|sales.\"Order Archive\""},
        {"select * from customers c, sales.", "sales.orders|sales.\"Order Archive\""},
        {"select * from orders o, customers c, sales.", "sales.orders|sales.\"Order Archive\""},
        {"select * from customers c, c.", ""},
        {"select * from customers c join orders o on c.id = o.customer_id, o.", ""},
        // a "," of a later clause is no FROM list's
        {"select * from orders o group by o.amount, o.", "o.order_id|o.customer_id|o.amount|o.\"Amount Due\""},
        {"select * from orders o where o.id in (1, o.", "o.order_id|o.customer_id|o.amount|o.\"Amount Due\""},
        {"update orders o set amount = 1, o.", "o.order_id|o.customer_id|o.amount|o.\"Amount Due\""},
    });
}

TEST_F(TabCompleteRules, QualifiersOfEveryTableOfTheStatement)
{
    // All four columns of orders. The other tables in these statements have different columns or
    // none, so a qualifier tied to the wrong table shows up as a wrong list.
    const char *order_columns = "o.order_id|o.customer_id|o.amount|o.\"Amount Due\"";
    // The rows with the marker need the text after the cursor, since the table is named only
    // there. It is read up to the end of the statement: o is customers in the row with two
    // statements, while the semicolon inside "a;b" ends nothing. Letters directly after the
    // cursor, as in "o.<cursor>id", do not narrow the list.
    check({
        // DELETE's USING list
        {"delete from customers using orders o where o.", order_columns},
        {"delete from customers c using customer_notes n, orders o where o.", order_columns},
        // every item of a FROM list, joins between them or not
        {"select * from customer_notes n, customers c, orders o where o.", order_columns},
        {"select * from customers c join customer_notes n on c.id = n.id, orders o where o.", order_columns},
        {"select * from customers c join orders o using (id) where o.", order_columns},
        {"select * from (select 1) o, customers c where o.", ""},
        {"update customers c set id = 1 from orders o where o.", order_columns},
        {"select * from customers c where c.id = 1 and orders.", ""},
        // a FROM list written after the cursor, up to the statement's end
        {"select o.<cursor> from customers, orders o", order_columns},
        {"select c.id, o.am<cursor> from customers c join orders o on c.id = o.customer_id", "o.amount|o.\"Amount Due\""},
        {"select o.<cursor>id from customers c, orders o where true", order_columns},
        {"select o.<cursor> from customers o; select * from orders o", "o.id|o.full_name|o.\"Zip Code\""},
        {"select o.<cursor> from orders o \\g", order_columns},
        {"select o.<cursor> from customers c, \"a;b\" x, orders o", order_columns},
    });
}

TEST_F(TabCompleteRules, FunctionsWhereTheyAreCalledOrLookedAt)
{
    // In an expression a function comes with its opening parenthesis, ready for the arguments;
    // commands that only name a function get the bare name. No column of customers starts with
    // "low", so functions are offered there, whereas the f in "length(f" finds a column. With two
    // tables and nothing typed, neither columns nor functions are offered.
    check({
        {"select upp", "upper("},
        {"select id, low", "lower("},
        {"SELECT ad", "add_one("},
        // in a condition the table's columns come first
        {"select * from customers where low", "lower("},
        {"select * from customers c where c.id = 1 and upp", "upper("},
        {"select * from customers where id = length(f", "full_name"},
        {"select * from customers c where length(c.f", "c.full_name"},
        {"select * from customers order by le", "length("},
        {"delete from orders where low", "lower("},
        {"update customers set id = 1 where upp", "upper("},
        {"select * from customers, orders where upp", "upper("},
        {"select * from customers, orders where ", ""},
        {"\\df lowe", "lower"},
        {"\\dfS lowe", "lower"},
        {"\\df+ add", "add_one"},
        {"\\ef upp", "upper"},
        {"\\sf add", "add_one"},
        // built-in functions are not dropped or granted on
        {"drop function lowe", ""},
        {"drop function add", "add_one"},
        {"grant execute on function ad", "add_one"},
    });
}

TEST_F(TabCompleteRules, SettingsByTheirDisplayNames)
{
    // Capitals narrow the list: "timez" finds two settings and "TimeZ" one. A value with a blank
    // in it is offered in single quotes, as in 'read committed'. Kinds without listed values still
    // offer DEFAULT, but an unknown setting offers nothing.
    check({
        {"set DateS", "DateStyle"},
        {"set dates", "DateStyle"},
        {"set TimeZ", "TimeZone"},
        {"set timez", "TimeZone|timezone_abbreviations"},
        {"show timez", "TimeZone|timezone_abbreviations"},
        {"reset dat", "DateStyle"},
        {"SHOW A", "ALL"},
        {"set local work", "work_mem"},
        // an enum's values, a boolean's spellings, DEFAULT for every kind
        {"set client_min_messages to ", "debug1|log|notice|warning|error|DEFAULT"},
        {"set client_min_messages = w", "warning"},
        {"SET Client_Min_Messages TO E", "error"},
        {"set local enable_seqscan to ", "on|off|true|false|DEFAULT"},
        {"set session enable_seqscan = t", "true"},
        {"set work_mem to ", "DEFAULT"},
        {"set DateStyle to D", "DEFAULT"},
        {"set default_transaction_isolation to re", "'read committed'"},
        {"set no_such_setting to ", ""},
        {"set search_path ", "TO|="},
    });
}

TEST_F(TabCompleteRules, CopyTablesThenDirectionThenFiles)
{
    // The table list leaves out customer_view, which "\d" would show. A column list in parentheses
    // does not disturb the search for the direction.
    check({
        {"\\copy cus", "customers|\"Customers\"|customer_notes"},
        {"\\COPY customer_n", "customer_notes"},
        {"\\copy customers ", "FROM|TO"},
        {"\\copy customers (id, full_name) t", "to"},
    });
    // For these lines complete() only reports that a file name is wanted. The names depend on the
    // machine, so no candidates are compared.
    for (const char *typed : {"\\copy customers from da", "\\copy customers (id) to ", "\\i scr", "\\o ",
                              "\\w fi"})
        EXPECT_TRUE(run(typed).files) << typed;
}

TEST_F(TabCompleteRules, ObjectsOfEachKind)
{
    // The letters after "\d" choose the kinds and can be combined: "\dtv" takes tables and views,
    // and plain "\d" also indexes. System names appear once the text itself asks for them: "drop
    // schema q" finds nothing and "drop schema qx_" finds qx_catalog. After "copy customers from "
    // the word STDIN is offered, where "\copy" asks for a file.
    check({
        {"\\d customer", "customer_notes|customer_view|customers|\"Customers\"|customers_name_idx"},
        {"\\dt custo", "customers|\"Customers\"|customer_notes"},
        {"\\dtv customer_", "customer_notes|customer_view"},
        {"\\dv cu", "customer_view"},
        {"\\ds or", "order_seq"},
        {"\\di cu", "customers_name_idx"},
        {"\\dE rem", "remote_rows"},
        {"\\z customer_", "customer_notes|customer_view"},
        {"\\dT zi", "zip_code"},
        {"\\dn sa", "sales"},
        {"\\du rep", "report_reader"},
        {"\\password rep", "report_reader"},
        {"\\c temp", "template1"},
        {"\\db qx_", "qx_default"},
        {"\\dL plq", "plqxsql"},
        {"\\dF si", "simple"},
        {"\\dx qxc", "qxcrypto"},
        {"drop table customer_n", "customer_notes"},
        {"drop view cu", "customer_view"},
        {"alter sequence or", "order_seq"},
        {"drop index cu", "customers_name_idx"},
        {"drop schema q", ""},
        {"drop schema qx_", "qx_catalog"},
        {"alter role rep", "report_reader"},
        {"create extension st", "strfuzzy"},
        {"drop extension qx", "qxcrypto"},
        {"create function f() returns int as 'select 1' language plq", "plqxsql"},
        {"table customer_v", "customer_view"},
        {"truncate customer_n", "customer_notes"},
        {"lock table customer_n", "customer_notes"},
        {"vacuum full customer_n", "customer_notes"},
        {"analyze verbose customer_n", "customer_notes"},
        {"copy customer_n", "customer_notes"},
        {"copy customers from ", "STDIN"},
        {"insert into customer_n", "customer_notes"},
        {"update customer_n", "customer_notes"},
        {"create index on customer_n", "customer_notes"},
        {"create index i on customers (f", "full_name"},
        {"alter table customers alter column f", "full_name"},
        {"alter table customers owner to rep", "report_reader"},
        {"alter table customers set schema sa", "sales"},
        {"grant select on customers to rep", "report_reader"},
        {"grant select on customers to ", "PUBLIC|report_reader"},
        {"grant all on schema sa", "sales"},
        {"select * from qx_cl", "qx_class"},
        {"select * from qx_catalog.qx_c", "qx_catalog.qx_class"},
    });
}

TEST_F(TabCompleteRules, WordsFromTheHelpTableAndFixedLists)
{
    // None of these rows needs an object from the catalog. The same letters typed in capitals or
    // in lower case return the keyword in that case.
    check({
        {"SEL", "SELECT"},
        {"sel", "select"},
        {"create te", "temporary|text"},
        {"alter table customers ren", "rename"},
        {"begin isolation level read ", "COMMITTED|UNCOMMITTED"},
        // a rule for the last words covers them when they are all there is too
        {"isolation level read ", "COMMITTED|UNCOMMITTED"},
        {"order ", "BY"},
        {"explain ana", "analyze"},
        {"explain verbose ", "SELECT|INSERT|UPDATE|DELETE|VALUES|EXECUTE|DECLARE|WITH"},
        {"drop table customers ", "CASCADE|RESTRICT"},
        {"\\h alter ta", "table|tablespace"},
        {"\\encoding UTF", "UTF8"},
    });
}

// The terminal's commands, options and variables come from where they are defined.
TEST_F(TabCompleteRules, BackslashCommandsOptionsAndVariables)
{
    // The expected list is built from the command table itself, so a new command needs no change
    // here.
    std::vector<std::string> every;
    for (const SlashCommand &c : slash_commands())
        every.push_back(std::string("\\") + c.name);
    // The table has its own order; candidates are compared in sorted order.
    std::sort(every.begin(), every.end());
    EXPECT_EQ(run("\\").candidates, every);
    std::vector<std::string> options;
    for (const PsetOption &o : pset_options())
        options.push_back(o.name);
    std::sort(options.begin(), options.end());
    EXPECT_EQ(run("\\pset ").candidates, options);
    // "\set" offers the known variables whether or not they have a value, then the fixed values of
    // the one that was named. FETCH_COUNT and "\pset null" take free text, so nothing is offered
    // for them.
    check({
        {"\\conn", "\\connect|\\conninfo"},
        {"\\lo_", "\\lo_export|\\lo_import|\\lo_list|\\lo_unlink"},
        {"\\pset form", "format"},
        {"\\pset format ", "unaligned|aligned|wrapped|html|latex|troff-ms"},
        {"\\pset expanded a", "auto"},
        {"\\pset null ", ""},
        {"\\set ECHO ", "none|queries|all"},
        {"\\set VERBOSITY t", "terse"},
        {"\\set FETCH_COUNT ", ""},
        {"\\set ", "ECHO|PROMPT1|ON_ERROR_STOP"},
        // only variables with a value are unset
        {"\\unset ", "ECHO|PROMPT1"},
    });
}

// Without a catalog, words still complete and no names are offered.
TEST_F(TabCompleteRules, NoCatalogNoNames)
{
    // The variable space is null as well, so the last check below also covers "\set" without any
    // variables to list.
    CompletionCatalog none{nullptr, no_names, no_columns, no_settings, no_setting, nullptr};
    // Keywords do not come from the catalog, so this one is found even here.
    EXPECT_EQ(complete("", "sel", none).candidates, std::vector<std::string>{"select"});
    EXPECT_TRUE(complete("select * from ", "cu", none).candidates.empty());
    // The lookup of the setting fails, so its enum values and DEFAULT are both missing.
    EXPECT_TRUE(complete("set client_min_messages to ", "", none).candidates.empty());
    EXPECT_TRUE(complete("select * from customers c where ", "c.", none).candidates.empty());
    EXPECT_TRUE(complete("\\set ", "", none).candidates.empty());
}

} // namespace
