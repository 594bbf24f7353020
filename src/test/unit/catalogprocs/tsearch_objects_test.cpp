// Text-search objects on real catalogs: the configuration cache over map
// rows at its limits, the stored text form of dictionary options, and a
// configuration definition that names no parser.
#include "catalogprocs/catalogprocs_support.h"

#include "commands/tsearchcmds.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "tsearch/ts_cache.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test does its catalog work inside db_->run and hands back plain strings, which are compared
// after run returns. An error that a test expects is turned into one of those strings by
// attempt_sub, so the steps after it still run.
class TsearchObjectsTest : public Template1Suite<TsearchObjectsTest> {};

constexpr Oid DefaultParserOid = 3722;
constexpr Oid SimpleDictOid = 3765;

// Writes the catalog row directly, without DefineTSConfiguration. The counter increment makes the
// row visible to the lookups that follow.
Oid make_config(const char *name)
{
    Oid oid = InsertCatalogRow(TSConfigRelationId, {{"cfgname", CatalogNameValue(name)},
                                                    {"cfgnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                                    {"cfgowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                                    {"cfgparser", ObjectIdGetDatum(DefaultParserOid)}});
    CommandCounterIncrement();
    return oid;
}

// Checks no limits, so a test can store rows that the cache must refuse. It does not advance the
// command counter either: the caller does that once after its last row and before map_of.
void map_row(Oid cfg, int tokentype, int seqno, Oid dict = SimpleDictOid)
{
    InsertCatalogRow(TSConfigMapRelationId, {{"mapcfg", ObjectIdGetDatum(cfg)},
                                             {"maptokentype", Int32GetDatum(tokentype)},
                                             {"mapseqno", Int32GetDatum(seqno)},
                                             {"mapdict", ObjectIdGetDatum(dict)}});
}

// "map_len count@type ..." of the configuration's cache entry, or the error.
std::string map_of(Oid cfg)
{
    std::string out;
    std::string line = attempt_sub([&] {
        TSConfigCacheRecord *rec = lookup_ts_config_cache(cfg);
        out = std::to_string(rec->map_len);
        // map_len is the highest token type plus one, so rows for types 3 and 256 give length 257.
        // Types without dictionaries are skipped, unless their slot still has a dict_ids pointer,
        // which is printed to make the comparison fail.
        for (int t = 0; t < rec->map_len; t++)
            if (rec->map[t].count > 0)
                out += " " + std::to_string(rec->map[t].count) + "@" + std::to_string(t);
            else if (rec->map[t].dict_ids != nullptr)
                out += " ids-without-count@" + std::to_string(t);
        if (rec->map_len == 0 && rec->map != nullptr)
            out += " map-not-null";
    });
    // Text gathered before an error is dropped, so the result is a full description or the error
    // line, not a mixture.
    return line == "ok" ? out : line;
}

TEST_F(TsearchObjectsTest, TheConfigurationCacheTakesMapRowsUpToTheirLimits)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Oid empty = make_config("empty");
        out.push_back(map_of(empty));

        Oid top = make_config("top");
        // The rows go in out of order, both by token type and by sequence number, and must still
        // be grouped as two for type 3 and one for type 256.
        map_row(top, 256, 1);
        map_row(top, 3, 2);
        map_row(top, 3, 1);
        CommandCounterIncrement();
        out.push_back(map_of(top));

        // These are the values just outside the accepted range of 1 to 256. The row itself is
        // stored without complaint; the error comes from the lookup that builds the entry.
        for (int type : {0, 257}) {
            Oid bad = make_config(("bad" + std::to_string(type)).c_str());
            map_row(bad, type, 1);
            CommandCounterIncrement();
            out.push_back(map_of(bad));
        }

        Oid full = make_config("full");
        for (int i = 1; i <= 100; i++)
            map_row(full, 7, i);
        CommandCounterIncrement();
        out.push_back(map_of(full));
        // The entry with 100 dictionaries has just been cached, so the expected error also shows
        // that the new row forces a rebuild.
        map_row(full, 7, 101);
        CommandCounterIncrement();
        out.push_back(map_of(full));

        // A new row of a configuration reaches its cached entry.
        map_row(empty, 1, 1);
        CommandCounterIncrement();
        out.push_back(map_of(empty));
        return out;
    });
    const std::vector<std::string> expected = {
        "0",
        "257 2@3 1@256",
        "XX000 maptokentype value 0 is out of range / ",
        "XX000 maptokentype value 257 is out of range / ",
        "8 100@7",
        "XX000 too many qx_ts_config_map entries for one token type / ",
        "2 1@1",
    };
    EXPECT_EQ(lines, expected);
}

// The nodes get their own copies of both strings and do not point into the caller's constants.
DefElem *option(const char *name, const char *value)
{
    return makeDefElem(pstrdup(name), (Node *) makeString(pstrdup(value)));
}

// "name=value;..." of a list read back from text.
std::string options_of(const char *text)
{
    std::string out;
    std::string line = attempt_sub([&] {
        List *list = deserialize_deflist(PointerGetDatum(cstring_to_text(text)));
        ListItem *cell;
        foreach (cell, list) {
            auto *d = static_cast<DefElem *>(lfirst(cell));
            out += std::string(d->defname) + "=" + strVal(d->arg) + ";";
        }
    });
    return line == "ok" ? out : line;
}

TEST_F(TsearchObjectsTest, DictionaryOptionsKeepTheirTextForm)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Covers each quoting case: a name with capitals is quoted, a plain one is not, a quote
        // inside a name is doubled, a value with a backslash takes the E'' form with quote and
        // backslash doubled, and an empty value becomes ''.
        List *list = list_make3(option("StopWords", "english"), option("accept", "it's \\ x"), option("a\"b", ""));
        Datum stored = serialize_deflist(list);
        std::string text = text_to_cstring(DatumGetTextPP(stored));
        out.push_back(text);
        out.push_back(options_of(text.c_str()));
        // An empty list gives empty text; the added bar keeps that result visible among the lines.
        out.push_back(text_to_cstring(DatumGetTextPP(serialize_deflist(NIL))) + std::string("|"));
        // Commas may be repeated or left out. A backslash is literal in plain quotes but doubled
        // in the E'' form, so 'x\y' and E'x\\y' read the same. An unclosed quote, a missing equals
        // sign or a missing value is an error.
        for (const char *t : {"a = b, c = 'd'", "  a=b,,c='d'  ", "a = \"x\"\"y\"", "a = 'x\\y'", "a = E'x\\\\y'",
                              "\"A B\" = 'it''s'", "", "a = b c = d", "a = 'b", "a", "a b", "a = ", "a = \"b"})
            out.push_back(std::string(t) + " -> " + options_of(t));
        return out;
    });
    const std::vector<std::string> expected = {
        "\"StopWords\" = 'english', accept = E'it''s \\\\ x', \"a\"\"b\" = ''",
        "StopWords=english;accept=it's \\ x;a\"b=;",
        "|",
        "a = b, c = 'd' -> a=b;c=d;",
        "  a=b,,c='d'   -> a=b;c=d;",
        "a = \"x\"\"y\" -> a=x\"y;",
        "a = 'x\\y' -> a=x\\y;",
        "a = E'x\\\\y' -> a=x\\y;",
        "\"A B\" = 'it''s' -> A B=it's;",
        " -> ",
        "a = b c = d -> a=b;c=d;",
        "a = 'b -> 42601 invalid parameter list format: \"a = 'b\" / ",
        "a -> 42601 invalid parameter list format: \"a\" / ",
        "a b -> 42601 invalid parameter list format: \"a b\" / ",
        "a =  -> 42601 invalid parameter list format: \"a = \" / ",
        "a = \"b -> 42601 invalid parameter list format: \"a = \"b\" / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(TsearchObjectsTest, AConfigurationNeedsAParser)
{
    std::vector<std::string> lines = db_->run([] {
        return std::vector<std::string>{
            attempt_sub([] { DefineTSConfiguration(list_make1(makeString(pstrdup("c"))), NIL); })};
    });
    EXPECT_EQ(lines, std::vector<std::string>{"42P17 text search parser is required / "});
}

TEST_F(TsearchObjectsTest, TheCurrentConfigurationIsLookedUpAgainAfterItGoes)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Oid cfg = make_config("cur");
        SetConfigOption("default_text_search_config", "cur", QXC_USER, GUC_SOURCE_SESSION);
        // The option was set as "cur" but reads back with its schema, which is why the later error
        // names "qx_catalog.cur".
        out.push_back(GetConfigOption("default_text_search_config", false, false));
        out.push_back(getTSCurrentConfig(true) == cfg ? "found" : "other");
        RemoveTSConfigurationById(cfg);
        CommandCounterIncrement();
        // The setting still names the removed configuration. With true the failed lookup is an
        // error, with false it returns OID 0.
        out.push_back(attempt_sub([] { getTSCurrentConfig(true); }));
        out.push_back(std::to_string(getTSCurrentConfig(false)));
        return out;
    });
    const std::vector<std::string> expected = {
        "qx_catalog.cur", "found", "42704 text search configuration \"qx_catalog.cur\" does not exist / ", "0"};
    EXPECT_EQ(lines, expected);
}

} // namespace
