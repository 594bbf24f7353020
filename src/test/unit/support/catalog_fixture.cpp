/*
 * Builds heap copies of the system catalogs inside a test backend and registers them with the
 * relation cache. Columns come from compiled-in arrays or from the generated bootstrap script,
 * whose rows are first kept as strings and only turned into datums once a descriptor exists. The
 * constructor works in passes: it collects the catalogs, gives them storage and descriptors, and,
 * when asked to fill, writes the relation maps and inserts the rows in one committed transaction.
 * The relations point into the fixture's own catalog entries, so the fixture has to outlive their
 * use, and its destructor unregisters them before the storage goes.
 */
#include "support/catalog_fixture.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "catalog/standin_type_rows.h"
#include "miscadmin.h"
#include "support/catalog_rows.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/syscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

// Held through a unique_ptr, so its address stays fixed while the list of catalogs grows. The
// relation keeps a pointer to class_row and the columns may point into script_names, so an entry
// must not be copied or moved once it is set up.
struct CatalogFixture::Catalog {
    const char *name;
    Oid oid;
    bool hasoids;
    std::span<const BootstrapColumn> columns;
    /* Catalogs read from the bootstrap script own their columns and rows. */
    std::vector<BootstrapColumn> script_columns;
    // While the script is read an entry holds "name, tab, type"; afterwards only the name is left.
    // The attname pointers of script_columns lead into these strings, so the vector must not
    // change after that.
    std::vector<std::string> script_names;
    std::vector<std::pair<Oid, std::vector<std::string>>> script_rows; /* OID (0: none), values */
    std::unique_ptr<BufferTestRelation> storage;
    FormData_qx_class class_row{};
    TupleDesc desc = nullptr;
    // Counts the constructor's inserts only; empty() and rows a test adds itself do not change it.
    int nrows = 0;
};

namespace {

struct CatalogSpec {
    const char *name;
    Oid oid;
    bool hasoids;
    std::span<const BootstrapColumn> columns;
};

/* qx_attrdef has no compiled-in columns; the relation cache reads its defaults from it. */
const BootstrapColumn Schema_qx_attrdef[] = {
    {"adrelid", OIDOID, 4, 1, 0, true, 'p', 'i', true, InvalidOid},
    {"adnum", INT2OID, 2, 2, 0, true, 'p', 's', true, InvalidOid},
    {"adbin", 194 /* qx_node_tree */, -1, 3, 0, false, 'x', 'i', false, 100},
    {"adsrc", TEXTOID, -1, 4, 0, false, 'x', 'i', false, 100},
};

// The first entry is also what find() returns for an unknown OID, so the list must not be empty.
const CatalogSpec specs[] = {
    {"qx_type", TypeRelationId, true, Schema_qx_type},
    {"qx_attribute", AttributeRelationId, false, Schema_qx_attribute},
    {"qx_proc", ProcedureRelationId, true, Schema_qx_proc},
    {"qx_class", RelationRelationId, true, Schema_qx_class},
    {"qx_authid", AuthIdRelationId, true, Schema_qx_authid},
    {"qx_auth_members", AuthMemRelationId, false, Schema_qx_auth_members},
    {"qx_database", DatabaseRelationId, true, Schema_qx_database},
    {"qx_index", IndexRelationId, false, Schema_qx_index},
    {"qx_attrdef", 2604, true, Schema_qx_attrdef},
};

/*
 * Catalogs whose columns and rows the fixture reads from the generated
 * bootstrap script: the schemas, operators and operator families, casts,
 * collations, conversions, ranges, constraints, statistics, languages,
 * tablespaces, text-search objects, foreign-data wrappers and servers,
 * large objects and extensions, dependencies, rules and triggers.
 */
const char *const script_catalogs[] = {
    "qx_namespace", "qx_am",        "qx_amop",      "qx_amproc",   "qx_opclass",     "qx_opfamily",  "qx_operator",
    "qx_cast",      "qx_collation", "qx_conversion", "qx_range",   "qx_constraint",  "qx_statistic", "qx_language",
    "qx_tablespace", "qx_ts_parser", "qx_ts_dict",  "qx_ts_template", "qx_ts_config",
    "qx_foreign_data_wrapper", "qx_foreign_server", "qx_largeobject_metadata", "qx_extension",
    "qx_depend", "qx_shdepend", "qx_rewrite", "qx_trigger", "qx_inherits",
};

/* A column's storage facts from the type table of the catalog data. */
BootstrapColumn script_column(const char *attname, const std::string &type, int16 attnum)
{
    // This table is searched first because it carries the alignment, which the fallback table
    // lacks. A leading underscore in the type name gives one array dimension, and a fixed-length
    // type makes the column not null, so an int4 column is not null while a text column may be
    // null.
    for (const BootstrapTypeInfo &t : TypInfo)
        if (type == t.name)
            return {attname, t.oid, t.len, attnum, type[0] == '_' ? 1 : 0, t.byval, t.storage, t.align, t.len > 0,
                    t.collation};
    for (const QxTypeRow &t : standin_builtin_types)
        if (type == t.typname) {
            // The alignment is derived from the length: 1 gives 'c', 2 gives 's', 8 gives 'd', and
            // everything else, including 4 and the -1 of variable-length types, gives 'i'.
            char align = t.typlen == 1 ? 'c' : t.typlen == 2 ? 's' : t.typlen == 8 ? 'd' : 'i';
            return {attname, t.oid, t.typlen, attnum, type[0] == '_' ? 1 : 0, t.typbyval, t.typstorage, align,
                    t.typlen > 0, t.typcollation};
        }
    // The failure is recorded without stopping, so a four-byte column with no type is returned to
    // let the reading of the script go on.
    ADD_FAILURE() << "bootstrap script column type " << type << " unknown";
    return {attname, InvalidOid, 4, attnum, 0, true, 'p', 'i', true, InvalidOid};
}

/* The words of a script line, "..." kept together without the quotes. */
std::vector<std::string> script_words(const std::string &line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (isspace((unsigned char) line[i])) {
            i++;
        } else if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // An empty pair of quotes still yields a word, the empty string, so the values of a
            // row keep their positions.
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // An unquoted word ends at white space only, so a parenthesis is a word of its own
            // just where the script puts spaces around it. The reader of the rows depends on that.
            size_t end = i;
            while (end < line.size() && !isspace((unsigned char) line[end]))
                end++;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

/* Reads a catalog's rows, and unless it has compiled-in columns its columns, from the bootstrap script. */
void read_script_catalog(CatalogFixture::Catalog &cat, bool take_columns = true)
{
    std::ifstream in(std::string(QX_BUILD_SHAREDIR) + "/corvex.bki");
    if (!in)
        ADD_FAILURE() << "cannot read the bootstrap script in " << QX_BUILD_SHAREDIR;
    std::string line;
    // The state of the line reader: in_columns between "create" and the closing parenthesis,
    // in_rows while inserts belong to this catalog. Lines outside both states belong to other
    // catalogs and are passed over.
    bool in_columns = false, in_rows = false, found = false, bootstrap = false;
    while (std::getline(in, line)) {
        std::vector<std::string> w = script_words(line);
        if (w.empty())
            continue;
        if (w[0] == "create" && w.size() >= 3 && w[1] == cat.name) {
            found = true;
            in_columns = true;
            /* A bootstrap catalog's rows follow its creation without an open. */
            bootstrap = std::find(w.begin(), w.end(), "bootstrap") != w.end();
            // A catalog with compiled-in columns keeps the OID and the OID flag it already has;
            // otherwise the third word of the create line is the OID.
            if (take_columns) {
                cat.oid = (Oid) std::stoul(w[2]);
                cat.hasoids = std::find(w.begin(), w.end(), "without_oids") == w.end();
            }
            continue;
        }
        if (in_columns) {
            if (w[0] == ")") {
                in_columns = false;
                // After the column list a bootstrap catalog goes straight on to its inserts, while
                // another one has to wait for its own "open" line.
                in_rows = bootstrap;
            }
            else if (w.size() >= 3 && w[1] == "=" && take_columns)
                cat.script_names.push_back(w[0] + "\t" + w[2]);
            continue;
        }
        if (w[0] == "open" && w.size() == 2 && w[1] == cat.name) {
            in_rows = true;
        } else if (in_rows && w[0] == "close") {
            // The first close after the rows began ends the reading, so later parts of the script
            // are not looked at.
            break;
        } else if (in_rows && w[0] == "insert") {
            // With an OID the words are insert, OID, =, 16, (, values, ), so the parenthesis is
            // word 4 and the OID word 3. Without one the parenthesis is word 1, and the test for
            // at least 3 keeps a value from being read as an OID.
            size_t first = std::find(w.begin(), w.end(), "(") - w.begin();
            Oid oid = first >= 3 && w[1] == "OID" ? (Oid) std::stoul(w[3]) : InvalidOid;
            // The last word is dropped as the closing parenthesis.
            std::vector<std::string> values(w.begin() + long(first) + 1, w.end() - 1);
            cat.script_rows.emplace_back(oid, std::move(values));
        }
    }
    if (!found)
        ADD_FAILURE() << "catalog " << cat.name << " missing from the bootstrap script";
    if (!take_columns)
        return;
    /* The names are kept apart from the types so that the columns can point at them. */
    std::vector<std::string> types;
    // This runs only after the last name was added. Growing the vector later could move short
    // strings and leave the column names pointing at freed memory.
    for (std::string &nt : cat.script_names) {
        size_t tab = nt.find('\t');
        types.push_back(nt.substr(tab + 1));
        nt.resize(tab);
    }
    for (size_t i = 0; i < types.size(); i++)
        cat.script_columns.push_back(script_column(cat.script_names[i].c_str(), types[i], int16(i + 1)));
    // The span is taken last, since each push_back before it could have moved the columns.
    cat.columns = cat.script_columns;
}

/* One value of a script row as the column's datum; null for _null_. */
Datum script_value(const BootstrapColumn &c, const std::string &v, bool *isnull)
{
    *isnull = v == "_null_";
    if (*isnull)
        return 0;
    // Name and text values are allocated in the current memory context, so the caller chooses how
    // long they live. While the fixture is filled that is its fill context.
    switch (c.atttypid) {
    case NAMEOID:
        return CatalogNameDatum(v.c_str());
    case BOOLOID:
        return BoolGetDatum(v == "t");
    case CHAROID:
        // An empty word stands for the zero byte, as there is no first character to take.
        return CharGetDatum(v.empty() ? '\0' : v[0]);
    case INT2OID:
        return Int16GetDatum((int16) std::stol(v));
    case INT4OID:
        return Int32GetDatum((int32) std::stol(v));
    case FLOAT4OID:
        return Float4GetDatum(std::stof(v));
    case TEXTOID:
        return PointerGetDatum(cstring_to_text(v.c_str()));
    default:
        if (c.attbyval && c.attlen == 4)
            return ObjectIdGetDatum((Oid) std::stoul(v)); /* oid, regproc, regtype ... */
        // A type without a case above fails the test and leaves the column null, so the rest of
        // the row can still be formed.
        ADD_FAILURE() << "column " << c.attname << ": script value " << v << " of type " << c.atttypid;
        *isnull = true;
        return 0;
    }
}

} // namespace

/*
 * The relation map files of a bootstrapped cluster: the catalogs whose
 * descriptors are made at start-up and their critical indexes, each mapped
 * to a file node equal to its OID (as the fixture stores them).
 */
void WriteIdentityRelationMaps()
{
    // The processing mode and the database path are global state of the backend. Both are changed
    // for the map calls below and put back at the end, so the caller finds them as they were.
    ProcessingMode saved = Mode;
    char *saved_path = DatabasePath;
    SetProcessingMode(BootstrapProcessing);
    for (Oid oid : {1259u, 1249u, 1255u, 1247u, 2662u, 2659u, 2679u, 2687u, 2655u, 2693u, 2701u})
        RelationMapUpdateMap(oid, oid, false, true);
    for (Oid oid : {1262u, 1260u, 1261u, 2671u, 2672u, 2676u, 2677u, 2694u, 2695u})
        RelationMapUpdateMap(oid, oid, true, true);
    // The path is filled in only when the backend has none yet, and for database 1 when no
    // database is set. It is needed until the maps are finished and is then reset.
    if (DatabasePath == nullptr)
        DatabasePath = GetDatabasePath(OidIsValid(MyDatabaseId) ? MyDatabaseId : 1, DEFAULTTABLESPACE_OID);
    RelationMapFinishBootstrap();
    DatabasePath = saved_path;
    SetProcessingMode(saved);
}

// Needs an open transaction. The command counter is not advanced here, so a caller that depends on
// the deletions being visible has to see to that itself.
void CatalogFixture::empty(Oid catalog)
{
    Relation r = rel(catalog);
    HeapScanDesc scan = heap_beginscan(r, SnapshotNow, 0, nullptr);
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward))
        simple_heap_delete(r, &tup->t_self);
    heap_endscan(scan);
}

CatalogFixture::CatalogFixture(bool fill)
{
    EnsureFileAccess();
    /* The catalogs have no indexes here: catalog scans read the heaps. */
    IgnoreSystemIndexes = true;
    for (const CatalogSpec &spec : specs) {
        auto cat = std::make_unique<Catalog>();
        cat->name = spec.name;
        cat->oid = spec.oid;
        cat->hasoids = spec.hasoids;
        cat->columns = spec.columns;
        /* Complete type rows (alignment, I/O functions ...) come from the script. */
        if (spec.oid == TypeRelationId)
            read_script_catalog(*cat, false);
        catalogs_.push_back(std::move(cat));
    }
    for (const char *name : script_catalogs) {
        auto cat = std::make_unique<Catalog>();
        cat->name = name;
        read_script_catalog(*cat);
        catalogs_.push_back(std::move(cat));
    }
    // A separate pass, because the OID and columns of a script catalog are known only after the
    // script was read. This part runs in every backend that makes a fixture, filled or not.
    for (const auto &cat : catalogs_) {
        Oid oid = cat->oid;
        cat->storage = std::make_unique<BufferTestRelation>(oid);
        cat->class_row.relnamespace = QX_CATALOG_NAMESPACE;
        cat->class_row.relhasoids = cat->hasoids;
        cat->class_row.relkind = 'r';
        // The descriptor is made in TopMemoryContext, so it survives the end of the fill
        // transaction and of the tests' transactions.
        cat->desc = CatalogRowDesc(cat->columns, cat->hasoids);
        Relation r = cat->storage->get();
        namestrcpy(&r->relname, cat->name);
        r->rd_id = oid;
        // The lock tag of a shared catalog carries no database, so that backends of different
        // databases lock the same object.
        r->rd_lockInfo.lockRelId = {oid, IsSharedRelation(oid) ? InvalidOid : r->rd_node.dbNode};
        r->rd_rel = &cat->class_row;
        r->rd_att = cat->desc;
        RelationCacheRegisterStandin(r);
    }
    if (!fill)
        return;

    WriteIdentityRelationMaps();
    StartTransactionCommand();
    // A child of TopMemoryContext rather than of the transaction, so that the rows and datums are
    // released together by one explicit delete after the commit.
    MemoryContext fill_cxt = AllocSetContextCreate(TopMemoryContext, "catalog fixture", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old = MemoryContextSwitchTo(fill_cxt);
    // The inserts of the fill go through here, which keeps nrows in step with the heap.
    auto insert = [&](Oid catalog, HeapTuple row) {
        simple_heap_insert(rel(catalog), row);
        find(catalog).nrows++;
    };
    // Tells whether the script already supplies a qx_type row with this OID. Such types are
    // skipped below, otherwise the type would appear twice.
    auto in_script = [&](Oid typid) {
        for (const auto &row : find(TypeRelationId).script_rows)
            if (row.first == typid)
                return true;
        return false;
    };
    for (const QxTypeRow &t : standin_builtin_types) {
        if (in_script(t.oid))
            continue;
        insert(TypeRelationId,
               form_row(TypeRelationId,
                        {{"typname", CatalogNameDatum(t.typname)},
                         {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                         {"typlen", Int16GetDatum(t.typlen)},
                         {"typbyval", BoolGetDatum(t.typbyval)},
                         {"typtype", CharGetDatum(t.typtype)},
                         {"typisdefined", BoolGetDatum(true)},
                         {"typelem", ObjectIdGetDatum(t.typelem)},
                         {"typarray", ObjectIdGetDatum(t.typarray)},
                         {"typoutput", ObjectIdGetDatum(t.typoutput)},
                         {"typstorage", CharGetDatum(t.typstorage)},
                         {"typbasetype", ObjectIdGetDatum(t.typbasetype)},
                         {"typcollation", ObjectIdGetDatum(t.typcollation)}},
                        t.oid));
    }
    /* Rows the script leaves without an OID get one from the range bootstrap gives out. */
    Oid next_bootstrap_oid = 10000;
    // The OID counter is shared by the catalogs and not reset between them: if the first row
    // without an OID gets 10000, the next one gets 10001 even in another catalog.
    for (const auto &cat : catalogs_) {
        for (const auto &[oid, values] : cat->script_rows) {
            size_t natts = cat->columns.size();
            // A mismatch is reported but does not stop the fill. With 5 columns and 3 values the
            // last two columns stay null, because the null flags start out set; surplus values are
            // ignored.
            EXPECT_EQ(values.size(), natts) << "a script row of " << cat->name;
            std::vector<Datum> datums(natts, 0);
            // Chars instead of bools, because std::vector<bool> packs its elements and has no bool
            // array to hand to heap_form_tuple.
            std::vector<char> nulls(natts, 1);
            for (size_t i = 0; i < natts && i < values.size(); i++) {
                bool isnull;
                datums[i] = script_value(cat->columns[i], values[i], &isnull);
                nulls[i] = isnull;
            }
            HeapTuple row = heap_form_tuple(cat->desc, datums.data(), reinterpret_cast<bool *>(nulls.data()));
            if (cat->hasoids)
                HeapTupleSetOid(row, OidIsValid(oid) ? oid : next_bootstrap_oid++);
            insert(cat->oid, row);
        }
    }
    // The catalogs describe themselves: each gets one qx_class row and one qx_attribute row per
    // column, qx_class and qx_attribute included. System columns get no rows here.
    for (const auto &cat : catalogs_) {
        insert(RelationRelationId,
               form_row(RelationRelationId,
                        {{"relname", CatalogNameDatum(cat->name)},
                         {"relnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                         {"relowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                         {"reltablespace", ObjectIdGetDatum(IsSharedRelation(cat->oid) ? 1664 : 0)},
                         {"relisshared", BoolGetDatum(IsSharedRelation(cat->oid))},
                         {"relpersistence", CharGetDatum('p')},
                         {"relkind", CharGetDatum('r')},
                         {"relnatts", Int16GetDatum((int16) cat->columns.size())},
                         {"relhasoids", BoolGetDatum(cat->hasoids)}},
                        cat->oid));
        for (const BootstrapColumn &c : cat->columns) {
            insert(AttributeRelationId,
                   form_row(AttributeRelationId,
                            {{"attrelid", ObjectIdGetDatum(cat->oid)},
                             {"attname", CatalogNameDatum(c.attname)},
                             {"atttypid", ObjectIdGetDatum(c.atttypid)},
                             {"attstattarget", Int32GetDatum(-1)},
                             {"attlen", Int16GetDatum(c.attlen)},
                             {"attnum", Int16GetDatum(c.attnum)},
                             {"attndims", Int32GetDatum(c.attndims)},
                             {"attcacheoff", Int32GetDatum(-1)},
                             {"atttypmod", Int32GetDatum(-1)},
                             {"attbyval", BoolGetDatum(c.attbyval)},
                             {"attstorage", CharGetDatum(c.attstorage)},
                             {"attalign", CharGetDatum(c.attalign)},
                             {"attnotnull", BoolGetDatum(c.attnotnull)},
                             {"attislocal", BoolGetDatum(true)},
                             {"attcollation", ObjectIdGetDatum(c.attcollation)}}));
        }
    }
    /* A set-up cluster pins its bootstrap superuser: objects it owns record no owner rows. */
    insert(SharedDependRelationId, form_row(SharedDependRelationId,
                                            {{"refclassid", ObjectIdGetDatum(AuthIdRelationId)},
                                             {"refobjid", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                             {"deptype", CharGetDatum('p')}}));
    // The fill context must not be current when it is deleted, so the old one is restored first.
    MemoryContextSwitchTo(old);
    CommitTransactionCommand();
    MemoryContextDelete(fill_cxt);
}

// The body runs before the members are destroyed, so the relation cache lets go of the relations
// while their storage still exists.
CatalogFixture::~CatalogFixture()
{
    for (const auto &cat : catalogs_)
        RelationCacheForgetStandin(cat->oid);
}

// A linear search by OID. An unknown OID fails the test but still returns the first catalog, so
// that callers always have a valid reference.
CatalogFixture::Catalog &CatalogFixture::find(Oid catalog)
{
    for (const auto &cat : catalogs_)
        if (cat->oid == catalog)
            return *cat;
    ADD_FAILURE() << "no fixture catalog " << catalog;
    return *catalogs_.front();
}

Relation CatalogFixture::rel(Oid catalog) { return find(catalog).storage->get(); }

int CatalogFixture::rows(Oid catalog) { return find(catalog).nrows; }

HeapTuple CatalogFixture::form_row(Oid catalog, std::initializer_list<std::pair<const char *, Datum>> values, Oid oid)
{
    Catalog &cat = find(catalog);
    return FormCatalogRow(cat.desc, cat.columns, values, oid);
}

HeapTuple CatalogFixture::type_row(Oid oid, const char *name)
{
    return form_row(TypeRelationId,
                    {{"typname", CatalogNameDatum(name)},
                     {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                     {"typlen", Int16GetDatum(4)}},
                    oid);
}

// The order matters: the database, the role and the catalog caches are set before the fixture is
// made, and the fixture commits its rows before the body's transaction starts. The final abort
// therefore undoes the body's changes but not the catalog rows, and it runs while the fixture is
// still registered.
bool RunInCatalogBackend(ProcHarness &harness, const std::function<void(CatalogFixture &)> &body)
{
    return RunInBackend(harness, [&] {
        MyDatabaseId = 1;
        /* A backend always runs as some role: the bootstrap superuser unless the body switches. */
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        InitCatalogCache();
        CatalogFixture cat;
        StartTransactionCommand();
        {
            // The inner block ends the scratch context before the transaction is aborted.
            ScratchContext scratch;
            body(cat);
        }
        AbortOutOfAnyTransaction();
    });
}
