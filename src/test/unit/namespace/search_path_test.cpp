// The search path computed from the setting ("$user", missing schemas and
// schemas without USAGE skipped, the implicit schemas), the session's
// temporary schema (creation, shadowing, persistence rules, the privilege
// checks), relation resolution with its retry, qualified names and the
// visibility tests, over template1's catalogs.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/sinval.h"
#include "access/genam.h"
#include "support/builtin_call.h"
#include "support/lock_probe.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/relcache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

/* Below the OIDs the cluster hands out, so that no schema the tests make takes one of them. */
constexpr Oid JOE = 9390, CAROL = 9391, TEMPLESS = 9392;
// The public schema is a generated row that make_world updates; the other rows are inserted under
// these fixed OIDs. Rows a single test adds use further literals from 9420 on, which must not
// collide with these.
constexpr Oid PUBLIC_NSP = 2200, JOE_NSP = 9400, SECRET_NSP = 9401, OTHER_TEMP_NSP = 9402;
constexpr Oid PUBLIC_T = 9410, OTHER_TEMP_T = 9411;

Acl *acl_of(std::initializer_list<AclItem> items)
{
    // The size is fixed at allocation, so the item count has to be known first. The array lives in
    // the current memory context.
    Acl *acl = allocacl((int) items.size());
    int i = 0;
    for (const AclItem &item : items)
        ACL_DAT(acl)[i++] = item;
    return acl;
}

void insert_role(Oid oid, const char *name)
{
    InsertCatalogRow(AuthIdRelationId,
                     {{"rolname", CatalogNameValue(name)}, {"rolinherit", BoolGetDatum(true)}}, oid);
}

void insert_schema(Oid oid, const char *name, Oid owner, Acl *acl)
{
    // Without an ACL the column is left out of the row altogether, so the built-in default holds:
    // the owner has all rights and other ordinary roles none. That is what makes "secret"
    // unreadable for joe and "joe" closed to carol.
    HeapTuple row = acl != nullptr ? FormCatalogTuple(NamespaceRelationId,
                                                      {{"nspname", CatalogNameValue(name)},
                                                       {"nspowner", ObjectIdGetDatum(owner)},
                                                       {"nspacl", PointerGetDatum(acl)}},
                                                      oid)
                                   : FormCatalogTuple(NamespaceRelationId,
                                                      {{"nspname", CatalogNameValue(name)},
                                                       {"nspowner", ObjectIdGetDatum(owner)}},
                                                      oid);
    InsertCatalogTuple(NamespaceRelationId, row);
}

// A function without arguments returning integer.
void insert_function(Oid oid, const char *name, Oid nsp)
{
    // The argument vector is an empty oidvector, not a missing value, so a candidate search for
    // zero arguments matches the row.
    InsertCatalogRow(ProcedureRelationId,
                     {{"proname", CatalogNameValue(name)},
                      {"pronamespace", ObjectIdGetDatum(nsp)},
                      {"prorettype", ObjectIdGetDatum(INT4OID)},
                      {"proargtypes", PointerGetDatum(buildoidvector(nullptr, 0))}},
                     oid);
}

// Overwrites columns of the row of the catalog that the cache finds by its OID.
void update_row(Oid catalog, int cache, Oid oid, std::initializer_list<std::pair<const char *, Datum>> values)
{
    Relation rel = CatalogRelation(catalog);
    // A private copy is needed because its t_self tells simple_heap_update which row version to
    // replace. A failed ASSERT here leaves only this helper, not the test that called it.
    HeapTuple tup = SearchSysCacheCopy1(cache, ObjectIdGetDatum(oid));
    ASSERT_NE(tup, nullptr) << oid;
    TupleDesc desc = RelationGetDescr(rel);
    // One element per column of the catalog. A column whose replace flag stays false keeps its old
    // value, so the zero in datums is never stored for it, and nulls stays all false because this
    // helper sets no column to null.
    std::vector<Datum> datums(size_t(desc->natts), 0);
    bool *nulls = palloc0_array<bool>(size_t(desc->natts));
    bool *replace = palloc0_array<bool>(size_t(desc->natts));
    for (const auto &[column, value] : values) {
        int i = 0;
        // Finds the column number by name. Running to natts means that no column has this name,
        // and the assertion then prints it instead of letting the next lines write past the
        // arrays.
        while (i < desc->natts && std::string_view(NameStr(desc->attrs[i]->attname)) != column)
            i++;
        ASSERT_LT(i, desc->natts) << column;
        datums[size_t(i)] = value;
        replace[i] = true;
    }
    HeapTuple newtup = heap_modify_tuple(tup, desc, datums.data(), nulls, replace);
    simple_heap_update(rel, &tup->t_self, newtup);
    // The update makes a new row version at a new place. Without fresh index entries, a later
    // lookup through an index could miss it.
    CatalogUpdateIndexes(rel, newtup);
}

// A table row with its own file node, as a relation descriptor needs one.
void insert_table(Oid oid, const char *name, Oid nsp, char persistence = 'p')
{
    // Only the catalog row is made here, no columns and no data. Joe owns each such table whatever
    // its schema, which the ownership test relies on when carol is refused for "t" in public.
    InsertCatalogRow(RelationRelationId,
                     {{"relname", CatalogNameValue(name)},
                      {"relnamespace", ObjectIdGetDatum(nsp)},
                      {"relfilenode", ObjectIdGetDatum(oid)},
                      {"relowner", ObjectIdGetDatum(JOE)},
                      {"relpersistence", CharGetDatum(persistence)},
                      {"relkind", CharGetDatum('r')}},
                     oid);
}

// Roles joe (with schema joe), carol (without a schema of her name) and
// templess; schemas public (usable by all), joe, secret (owner only) and
// another session's temporary schema; database "template1", where only joe and
// carol may create temporary tables.
void make_world()
{
    // Runs before in_world switches to joe. The roles come first because the schemas and ACLs
    // below refer to them by OID.
    insert_role(JOE, "joe");
    insert_role(CAROL, "carol");
    insert_role(TEMPLESS, "templess");
    /* The generated public schema, made usable by all. */
    update_row(NamespaceRelationId, NAMESPACE_BY_OID, PUBLIC_NSP,
               {{"nspowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                {"nspacl", PointerGetDatum(acl_of({AclItem{ACL_ID_PUBLIC, BOOTSTRAP_SUPERUSERID,
                                                            ACL_USAGE | ACL_CREATE}}))}});
    insert_schema(JOE_NSP, "joe", JOE, nullptr);
    insert_schema(SECRET_NSP, "secret", BOOTSTRAP_SUPERUSERID, nullptr);
    insert_schema(OTHER_TEMP_NSP, "qx_temp_99", BOOTSTRAP_SUPERUSERID, nullptr);
    // Replaces the default database ACL, under which everyone may create temporary tables. PUBLIC
    // keeps only CONNECT, so templess, who has no item of its own, lacks the right.
    update_row(DatabaseRelationId, DATABASE_BY_OID, MyDatabaseId,
               {{"datdba", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                {"datacl", PointerGetDatum(acl_of({
                               AclItem{ACL_ID_PUBLIC, BOOTSTRAP_SUPERUSERID, ACL_CONNECT},
                               AclItem{JOE, BOOTSTRAP_SUPERUSERID, ACL_CREATE_TEMP},
                               AclItem{CAROL, BOOTSTRAP_SUPERUSERID, ACL_CREATE_TEMP},
                           }))}});
    // The two tables share the name "t" on purpose: one is found through public, the other sits in
    // a schema that no path of joe's reaches.
    insert_table(PUBLIC_T, "t", PUBLIC_NSP);
    insert_table(OTHER_TEMP_T, "t", OTHER_TEMP_NSP, 't');
    // Rows written by the current command are not yet visible to its own lookups. Without this
    // step the name searches in the tests would not see the new roles, schemas and tables.
    CommandCounterIncrement();
}

// As the setting's assignment does (the test backend has no configuration table).
void set_path(const char *value)
{
    // The check hook takes the address of a pointer, so it is given a copy of its own and the
    // caller's literal stays untouched.
    char *copy = pstrdup(value);
    ASSERT_TRUE(check_search_path(&copy, nullptr, GUC_SOURCE_SESSION));
    // The setting has to outlive the memory of the current transaction, hence TopMemoryContext.
    // The assign hook only marks the path as out of date; the next lookup computes it, for the
    // role that is current then.
    namespace_search_path = MemoryContextStrdup(TopMemoryContext, value);
    assign_search_path(namespace_search_path, nullptr);
}

std::vector<Oid> oids(List *l)
{
    // Keeps the list's order, since the tests compare search order and not just membership. An
    // empty list gives an empty vector.
    std::vector<Oid> v;
    for (ListItem *c = list_head(l); c != nullptr; c = lnext(c))
        v.push_back(lfirst_oid(c));
    return v;
}

// The parts run from the outermost to the innermost: {"public", "x"} stands for public.x, and a
// single part is an unqualified name.
List *names(std::initializer_list<const char *> parts)
{
    List *l = NIL;
    for (const char *p : parts)
        l = lappend(l, makeString(pstrdup(p)));
    return l;
}

RangeVar *range_var(const char *schema, const char *rel, char persistence = 'p')
{
    // A null schema gives an unqualified name, which is looked up along the path. The -1 means
    // that there is no position in a query text. The persistence is set afterwards because
    // makeRangeVar has no parameter for it.
    RangeVar *rv = makeRangeVar(schema ? pstrdup(schema) : nullptr, pstrdup(rel), -1);
    rv->relpersistence = persistence;
    return rv;
}

// The message and SQLSTATE of the error fn raises ("" when none).
std::string error_of(const std::function<void()> &fn)
{
    // The form is the SQLSTATE, a space and the message, as in "42501 permission denied for schema
    // secret". Comparing the result with "" therefore asserts that the call succeeded.
    auto err = catch_error(fn);
    return err ? err->sqlstate_text() + " " + err->message : "";
}

class SearchPathTest : public Template1Suite<SearchPathTest> {
  protected:
    // The database is shared by the tests of the suite, while the world is built again in each
    // body. Rows are inserted under the initial user; only then does the role become joe, and the
    // search path is set up last, so that the body's first lookup starts from a path computed for
    // joe.
    static void in_world(const std::function<void()> &body)
    {
        check_in_template1(*db_, [&] {
            make_world();
            SetUserIdAndSecContext(JOE, 0);
            InitializeSearchPath();
            body();
        });
    }
};

TEST_F(SearchPathTest, TheSettingGivesThePathAndTheCreationSchema)
{
    in_world([] {
        // The two lists belong to fetch_search_path(true) and fetch_search_path(false). The second
        // leaves out schemas that were added implicitly: joe's default setting searches
        // qx_catalog, joe, public but lists joe, public from the creation schema on. A catalog
        // schema written in the setting appears in both.
        struct Case {
            Oid role;
            const char *setting;
            std::vector<Oid> path;   // with the implicit schemas
            std::vector<Oid> from_creation;
        } cases[] = {
            {JOE, "\"$user\",public", {QX_CATALOG_NAMESPACE, JOE_NSP, PUBLIC_NSP}, {JOE_NSP, PUBLIC_NSP}},
            // No schema named like the role: "$user" is skipped without error.
            {CAROL, "\"$user\",public", {QX_CATALOG_NAMESPACE, PUBLIC_NSP}, {PUBLIC_NSP}},
            // Missing schemas and schemas without USAGE are skipped; a duplicate counts once.
            {JOE, "nosuch, secret, public, public", {QX_CATALOG_NAMESPACE, PUBLIC_NSP}, {PUBLIC_NSP}},
            // Written late, qx_catalog is searched late.
            {BOOTSTRAP_SUPERUSERID, "public, qx_catalog", {PUBLIC_NSP, QX_CATALOG_NAMESPACE}, {PUBLIC_NSP, QX_CATALOG_NAMESPACE}},
            {JOE, "", {QX_CATALOG_NAMESPACE}, {}},
            // A quoted name keeps its case: no schema "Public".
            {JOE, "\"Public\"", {QX_CATALOG_NAMESPACE}, {}},
        };
        for (const Case &c : cases) {
            // The role is set first because "$user" and the USAGE checks depend on it. With
            // "nosuch, secret, public, public" joe loses the first name for not existing, the
            // second for lacking USAGE and the fourth as a repeat, which leaves public.
            SetUserIdAndSecContext(c.role, 0);
            set_path(c.setting);
            EXPECT_EQ(oids(fetch_search_path(true)), c.path) << c.setting;
            EXPECT_EQ(oids(fetch_search_path(false)), c.from_creation) << c.setting;
        }

        // The role change alone recomputes the path.
        set_path("\"$user\"");
        // No set_path call stands between the two role changes below, so the different results can
        // come only from the role: joe has a schema of his name, carol has none and gets an empty
        // list.
        SetUserIdAndSecContext(JOE, 0);
        EXPECT_EQ(oids(fetch_search_path(false)), std::vector<Oid>{JOE_NSP});
        SetUserIdAndSecContext(CAROL, 0);
        EXPECT_TRUE(oids(fetch_search_path(false)).empty());

        // Lookups still see qx_catalog; creation has nowhere to go.
        set_path("");
        // Even an empty setting leaves the implicit qx_catalog in the search. It doesn't count as
        // a creation schema, which is why the unqualified "x" below fails.
        EXPECT_EQ(RelnameGetRelid("qx_type"), TypeRelationId);
        char *objname;
        EXPECT_EQ(error_of([&] { QualifiedNameGetCreationNamespace(names({"x"}), &objname); }),
                  "3F000 no schema has been selected to create in");
        // A qualified name doesn't consult the path, so it works with the empty setting too. The
        // last part comes back through objname.
        EXPECT_EQ(QualifiedNameGetCreationNamespace(names({"public", "x"}), &objname), PUBLIC_NSP);
        EXPECT_STREQ(objname, "x");

        // The check hook accepts any schema names but not broken list syntax.
        SetUserIdAndSecContext(JOE, 0);
        // A schema may be created after the setting is made, so an unknown name is no error here.
        // Broken quoting is reported by a false result, not by a raised error.
        char *value = pstrdup("nosuch_yet");
        EXPECT_TRUE(check_search_path(&value, nullptr, GUC_SOURCE_SESSION));
        value = pstrdup("public, \"unterminated");
        EXPECT_FALSE(check_search_path(&value, nullptr, GUC_SOURCE_SESSION));
    });
}

TEST_F(SearchPathTest, AUserTableNamedLikeACatalogHidesItOnlyWhenTheCatalogSchemaComesLater)
{
    in_world([] {
        // The new table has the name of a catalog but its own OID, so each lookup below shows
        // which schema was reached first.
        insert_table(9420, "qx_type", PUBLIC_NSP);
        CommandCounterIncrement();
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        set_path("public");
        // With "public" alone, qx_catalog is put in front implicitly and wins. A relation is
        // visible only if looking up its bare name gives that same relation, so 9420 is not.
        EXPECT_EQ(RelnameGetRelid("qx_type"), TypeRelationId);
        EXPECT_FALSE(RelationIsVisible(9420));
        set_path("public, qx_catalog");
        // Naming qx_catalog in the setting fixes its place: public is now searched first and finds
        // 9420, and the catalog's own table becomes the hidden one.
        EXPECT_EQ(RelnameGetRelid("qx_type"), Oid(9420));
        EXPECT_TRUE(RelationIsVisible(9420));
        EXPECT_FALSE(RelationIsVisible(TypeRelationId));
    });
}

TEST_F(SearchPathTest, TheTemporarySchemaIsCreatedOnDemandAndComesFirst)
{
    in_world([] {
        set_path("public");
        // Nothing has asked for a temporary schema yet, so the session has none.
        EXPECT_EQ(DatumGetObjectId(DirectFunctionCall1(qx_my_temp_schema, 0)), InvalidOid);
        // Asking where a temporary relation should go creates the schema as a side effect. The
        // persistence 't' decides this, although the creation schema of the path is public.
        Oid temp = RangeVarGetCreationNamespace(range_var(nullptr, "t", 't'));
        EXPECT_TRUE(isTempNamespace(temp));
        EXPECT_TRUE(isTempOrToastNamespace(temp));
        EXPECT_TRUE(isTempToastNamespace(GetTempToastNamespace()));
        // The session's own TOAST schema is a TOAST schema like qx_toast; its plain one and another's are not.
        EXPECT_TRUE(IsToastNamespace(GetTempToastNamespace()));
        EXPECT_FALSE(IsToastNamespace(temp));
        EXPECT_FALSE(isOtherTempNamespace(temp));
        // Both names end in the backend id: for backend 3 they are qx_temp_3 and qx_toast_temp_3.
        // The id is read back from the name further down, so the pattern has to hold exactly.
        EXPECT_EQ(get_namespace_name(temp), "qx_temp_" + std::to_string(MyBackendId));
        EXPECT_EQ(get_namespace_name(GetTempToastNamespace()), "qx_toast_temp_" + std::to_string(MyBackendId));
        EXPECT_EQ(GetTempNamespaceBackendId(temp), MyBackendId);
        EXPECT_EQ(GetTempNamespaceBackendId(GetTempToastNamespace()), MyBackendId);
        EXPECT_TRUE(isAnyTempNamespace(GetTempToastNamespace()));
        // "qx_temp" is an alias for this session's schema, whatever its real name.
        EXPECT_EQ(LookupNamespaceNoError("qx_temp"), temp);
        EXPECT_EQ(LookupExplicitNamespace("qx_temp"), temp);
        // Asked again: the same schema, not a second one.
        EXPECT_EQ(RangeVarGetCreationNamespace(range_var("qx_temp", "u")), temp);
        // When the setting doesn't mention it, the temporary schema goes before even qx_catalog.
        EXPECT_EQ(oids(fetch_search_path(true)), (std::vector<Oid>{temp, QX_CATALOG_NAMESPACE, PUBLIC_NSP}));
        // Only the part from the creation schema on, and no temporary schema in the array form.
        EXPECT_EQ(oids(fetch_search_path(false)), std::vector<Oid>{PUBLIC_NSP});
        Oid arr[1];
        // The array has room for one OID, yet the result is 2, the full length of the path without
        // the temporary schema. A caller can thus tell that its array was too small; only the
        // first entry, qx_catalog, is stored.
        EXPECT_EQ(fetch_search_path_array(arr, 1), 2);
        EXPECT_EQ(arr[0], QX_CATALOG_NAMESPACE);

        // A temporary table hides the permanent one; so does a temporary type.
        insert_table(9421, "t", temp, 't');
        // The type takes the name of a built-in one, so the lookups below tell whether the
        // temporary schema really comes before qx_catalog for types as well.
        InsertCatalogRow(TypeRelationId,
                         {{"typname", CatalogNameValue("int4")},
                          {"typnamespace", ObjectIdGetDatum(temp)},
                          {"typlen", Int16GetDatum(4)}},
                         9422);
        CommandCounterIncrement();
        EXPECT_EQ(RelnameGetRelid("t"), Oid(9421));
        EXPECT_TRUE(RelationIsVisible(9421));
        EXPECT_FALSE(RelationIsVisible(PUBLIC_T));
        EXPECT_EQ(TypenameGetTypid("int4"), Oid(9422));
        EXPECT_FALSE(TypeIsVisible(INT4OID));
        // A name marked temporary is resolved in the temporary schema.
        EXPECT_EQ(RangeVarGetRelid(range_var(nullptr, "t", 't'), NoLock, false), Oid(9421));

        // Written last, the temporary schema is searched last: the permanent table wins.
        set_path("public, qx_temp");
        // Table 9421 still exists and only its schema's place has changed: public is reached
        // first, so the visibility of the two tables named "t" is reversed.
        EXPECT_EQ(RelnameGetRelid("t"), PUBLIC_T);
        EXPECT_TRUE(RelationIsVisible(PUBLIC_T));
        EXPECT_FALSE(RelationIsVisible(9421));
        EXPECT_EQ(oids(fetch_search_path(true)), (std::vector<Oid>{QX_CATALOG_NAMESPACE, PUBLIC_NSP, temp}));

        // Another session's temporary schema.
        EXPECT_TRUE(isOtherTempNamespace(OTHER_TEMP_NSP));
        EXPECT_TRUE(isAnyTempNamespace(OTHER_TEMP_NSP));
        EXPECT_FALSE(IsToastNamespace(OTHER_TEMP_NSP));
        // The number is taken from the schema's name, qx_temp_99. A schema that is not temporary
        // gives -1, and so does an OID without any row; neither raises an error.
        EXPECT_EQ(GetTempNamespaceBackendId(OTHER_TEMP_NSP), 99);
        EXPECT_FALSE(isAnyTempNamespace(PUBLIC_NSP));
        EXPECT_EQ(GetTempNamespaceBackendId(PUBLIC_NSP), -1);
        EXPECT_FALSE(isAnyTempNamespace(99999));
        EXPECT_EQ(GetTempNamespaceBackendId(99999), -1);
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(qx_is_other_temp_schema, ObjectIdGetDatum(OTHER_TEMP_NSP))));
        EXPECT_EQ(DatumGetObjectId(DirectFunctionCall1(qx_my_temp_schema, 0)), temp);
    });
}

TEST_F(SearchPathTest, FunctionsAndOperatorsNeverResolveIntoTheTemporarySchema)
{
    in_world([] {
        set_path("public");
        // Creates the schema on first use and returns its OID, which the rows below need. Joe may
        // do so because of his TEMP right on the database.
        Oid temp = LookupCreationNamespace("qx_temp");
        ASSERT_TRUE(isTempNamespace(temp));
        // A function and an operator only the temporary schema has, and a function of both schemas.
        insert_function(9460, "only_temp", temp);
        insert_function(9461, "both", temp);
        insert_function(9462, "both", PUBLIC_NSP);
        InsertCatalogRow(OperatorRelationId,
                         {{"oprname", CatalogNameValue("@@@")},
                          {"oprnamespace", ObjectIdGetDatum(temp)},
                          {"oprkind", CharGetDatum('b')},
                          {"oprleft", ObjectIdGetDatum(INT4OID)},
                          {"oprright", ObjectIdGetDatum(INT4OID)},
                          {"oprresult", ObjectIdGetDatum(BOOLOID)}},
                         9463);
        CommandCounterIncrement();
        // Searched first for relations, the temporary schema is skipped for these unless named.
        ASSERT_EQ(oids(fetch_search_path(true)).front(), temp);
        // A null list means that there is no candidate at all, although the temporary schema is
        // first on the path and does hold the function.
        EXPECT_EQ(FuncnameGetCandidates(names({"only_temp"}), 0, NIL, false, false), nullptr);
        FuncCandidateList both = FuncnameGetCandidates(names({"both"}), 0, NIL, false, false);
        ASSERT_NE(both, nullptr);
        EXPECT_EQ(both->oid, Oid(9462));
        // Looking only at the first candidate would not be enough: the end of the list shows that
        // the temporary function was left out and not merely ranked behind the public one.
        EXPECT_EQ(both->next, nullptr);
        EXPECT_FALSE(FunctionIsVisible(9461));
        EXPECT_TRUE(FunctionIsVisible(9462));
        // The operator search by exact operand types and the candidate list are separate
        // functions, so both are checked for skipping the schema.
        EXPECT_EQ(OpernameGetOprid(names({"@@@"}), INT4OID, INT4OID), InvalidOid);
        EXPECT_EQ(OpernameGetCandidates(names({"@@@"}), 'b'), nullptr);
        EXPECT_FALSE(OperatorIsVisible(9463));
        // Qualified with the temporary schema, they are found.
        FuncCandidateList qualified = FuncnameGetCandidates(names({"qx_temp", "only_temp"}), 0, NIL, false, false);
        // Stops before the null pointer would be read if the qualified search found nothing.
        ASSERT_NE(qualified, nullptr);
        EXPECT_EQ(qualified->oid, Oid(9460));
        EXPECT_EQ(OpernameGetOprid(names({"qx_temp", "@@@"}), INT4OID, INT4OID), Oid(9463));
        FuncCandidateList ops = OpernameGetCandidates(names({"qx_temp", "@@@"}), 'b');
        ASSERT_NE(ops, nullptr);
        EXPECT_EQ(ops->oid, Oid(9463));
    });
}

TEST_F(SearchPathTest, APendingTemporarySchemaBecomesTheCreationSchema)
{
    in_world([] {
        // The setting names qx_temp first while the session has no such schema. The path can't
        // hold it yet, but the creation schema is remembered as pending.
        set_path("qx_temp, public");
        // Before it exists, lookups search only qx_catalog and public.
        EXPECT_EQ(RelnameGetRelid("t"), PUBLIC_T);
        char *objname;
        // Asking for a creation schema makes the pending one real. From then on the list starts
        // with it, ahead of public.
        Oid nsp = QualifiedNameGetCreationNamespace(names({"x"}), &objname);
        EXPECT_TRUE(isTempNamespace(nsp));
        EXPECT_EQ(oids(fetch_search_path(false)), (std::vector<Oid>{nsp, PUBLIC_NSP}));
        // A permanent relation created there becomes temporary.
        RangeVar *rv = range_var(nullptr, "x");
        // The schema decides: the name was made with persistence 'p', and adjusting it for the
        // temporary schema turns that into 't'.
        RangeVarAdjustRelationPersistence(rv, nsp);
        EXPECT_EQ(rv->relpersistence, 't');
    });
}

TEST_F(SearchPathTest, ASchemaLeftByAnEarlierSessionIsAdopted)
{
    in_world([] {
        // An earlier session with the same backend id left its (empty) schemas behind.
        std::string name = "qx_temp_" + std::to_string(MyBackendId);
        std::string toast = "qx_toast_temp_" + std::to_string(MyBackendId);
        // Rows under the exact names this backend would choose itself. Getting 9470 and 9471 back
        // below proves that they were found and taken over, since newly made schemas would have
        // other OIDs.
        insert_schema(9470, name.c_str(), BOOTSTRAP_SUPERUSERID, nullptr);
        insert_schema(9471, toast.c_str(), BOOTSTRAP_SUPERUSERID, nullptr);
        CommandCounterIncrement();
        EXPECT_EQ(LookupCreationNamespace("qx_temp"), Oid(9470));
        EXPECT_EQ(GetTempToastNamespace(), Oid(9471));
        EXPECT_TRUE(isTempNamespace(9470));
        // After adoption the TOAST schema counts as this session's own, not as another session's.
        EXPECT_FALSE(isOtherTempNamespace(9471));
        EXPECT_TRUE(IsToastNamespace(9471));
    });
}

// An earlier session with the same backend id ended without its exit work
// (it was killed): its schema still holds a temporary table, which is dropped
// with what belongs to it before the schema is adopted. Nothing outside the
// schema is touched, not even another session's temporary table.
TEST_F(SearchPathTest, ALeftOverSchemaStillHoldingObjectsIsEmptiedAndAdopted)
{
    in_world([] {
        std::string name = "qx_temp_" + std::to_string(MyBackendId);
        insert_schema(9470, name.c_str(), BOOTSTRAP_SUPERUSERID, nullptr);
        CommandCounterIncrement();
        // A real table is needed here, not just a row from insert_table: emptying the schema has
        // to remove what was made along with the table, such as its row type.
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        Oid stale = heap_create_with_catalog("stale", 9470, 0, InvalidOid, InvalidOid, InvalidOid, JOE, desc, NIL,
                                             'r', 't', false, false, true, 0, COMMIT_ACTION_NONE, (Datum) 0, false,
                                             false);
        CommandCounterIncrement();
        // Read before the schema is adopted, because afterwards the table's row is gone and could
        // no longer give the type's OID.
        Oid rowtype = get_rel_type_id(stale);
        ASSERT_NE(rowtype, InvalidOid);

        // The lookup does the cleaning and returns the old OID. The schema itself survives; its
        // contents don't.
        EXPECT_EQ(LookupCreationNamespace("qx_temp"), Oid(9470));
        // Makes the deletions visible to the cache lookups below, which would otherwise still find
        // the old rows.
        CommandCounterIncrement();
        EXPECT_FALSE(SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(stale)));
        EXPECT_FALSE(SearchSysCacheExists1(TYPE_BY_OID, ObjectIdGetDatum(rowtype)));
        EXPECT_TRUE(SearchSysCacheExists1(NAMESPACE_BY_OID, ObjectIdGetDatum(9470)));
        EXPECT_TRUE(SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(PUBLIC_T)));
        EXPECT_TRUE(SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(OTHER_TEMP_T)));
        EXPECT_EQ(LookupNamespaceNoError("qx_temp"), Oid(9470));
    });
}

// A temporary relation belongs to the backend its schema is named after: this
// session's own schemas give its own backend id, another session's give that
// session's, whose pages are then refused.
TEST_F(SearchPathTest, ATemporaryRelationCarriesItsSchemaOwnersBackendId)
{
    in_world([] {
        Oid temp = LookupCreationNamespace("qx_temp");
        // A TOAST schema of yet another backend, 98, shows that the id is read from this kind of
        // name as well.
        insert_schema(9473, "qx_toast_temp_98", BOOTSTRAP_SUPERUSERID, nullptr);
        insert_table(9474, "own", temp, 't');
        insert_table(9475, "own_toast", GetTempToastNamespace(), 't');
        insert_table(9476, "other_toast", 9473, 't');
        CommandCounterIncrement();
        // Pairs of relation and expected backend. The session's two schemas give its own id,
        // qx_temp_99 gives 99, qx_toast_temp_98 gives 98, and a permanent table gives -1.
        for (auto [relid, backend] : {std::pair<Oid, int>{9474, MyBackendId}, {9475, MyBackendId},
                                      {OTHER_TEMP_T, 99}, {9476, 98}, {PUBLIC_T, -1}}) {
            // Opens the descriptor without taking a lock, so it is given back with RelationClose
            // and not with relation_close and a lock mode.
            Relation rel = RelationIdGetRelation(relid);
            ASSERT_NE(rel, nullptr) << relid;
            EXPECT_EQ(rel->rd_backend, backend) << relid;
            RelationClose(rel);
        }
        // Opening another session's temporary table is allowed; reading a page is not. Such pages
        // live in the private buffers of the session that owns them, so this process could not see
        // their current contents.
        Relation other = relation_open(OTHER_TEMP_T, AccessShareLock);
        EXPECT_EQ(error_of([&] { ReadBuffer(other, 0); }), "0A000 cannot access temporary tables of other sessions");
        relation_close(other, AccessShareLock);
    });
}

TEST_F(SearchPathTest, PersistenceMustFitTheSchema)
{
    in_world([] {
        Oid temp = LookupCreationNamespace("qx_temp");
        // The field after holds the persistence the name must have once the call is over, also
        // when it failed. Only 'p' in the session's own temporary schema changes, to 't'; on an
        // error the value stays as it was given.
        struct Case {
            char persistence;
            Oid nsp;
            const char *error; // "" when accepted
            char after;
        } cases[] = {
            {'t', temp, "", 't'},
            {'t', GetTempToastNamespace(), "", 't'},
            {'p', temp, "", 't'},
            {'p', PUBLIC_NSP, "", 'p'},
            {'u', PUBLIC_NSP, "", 'u'},
            {'u', temp, "42P16 only temporary relations may be created in temporary schemas", 'u'},
            {'u', OTHER_TEMP_NSP, "42P16 only temporary relations may be created in temporary schemas", 'u'},
            {'t', PUBLIC_NSP, "42P16 cannot create temporary relation in non-temporary schema", 't'},
            {'t', OTHER_TEMP_NSP, "42P16 cannot create relations in temporary schemas of other sessions", 't'},
            {'p', OTHER_TEMP_NSP, "42P16 cannot create relations in temporary schemas of other sessions", 'p'},
        };
        for (const Case &c : cases) {
            // A fresh name for each case, because the call may change the persistence in place.
            RangeVar *rv = range_var(nullptr, "n", c.persistence);
            EXPECT_EQ(error_of([&] { RangeVarAdjustRelationPersistence(rv, c.nsp); }), c.error)
                << c.persistence << " in " << c.nsp;
            EXPECT_EQ(rv->relpersistence, c.after);
        }
        // The checked form applies the same rule after choosing the schema.
        EXPECT_EQ(error_of([] {
                      // Here the schema comes from the name, through the alias qx_temp, and not
                      // from an argument. Joe may use it, so the error can only come from the
                      // persistence rule.
                      RangeVarGetAndCheckCreationNamespace(range_var("qx_temp", "n", 'u'), NoLock, nullptr);
                  }),
                  "42P16 only temporary relations may be created in temporary schemas");
    });
}

TEST_F(SearchPathTest, TheCheckedCreationSchemaFindsAnExistingRelationOnlyForItsOwner)
{
    in_world([] {
        set_path("public");
        // Starts with a value that is neither InvalidOid nor a table of this test, so the check
        // below shows that the call really stored its result.
        Oid existing = 1;
        EXPECT_EQ(RangeVarGetAndCheckCreationNamespace(range_var(nullptr, "t"), AccessShareLock, &existing),
                  PUBLIC_NSP);
        EXPECT_EQ(existing, PUBLIC_T);
        // There is no "t" in joe's schema. The out-argument still holds PUBLIC_T from the call
        // before and has to be reset to InvalidOid.
        EXPECT_EQ(RangeVarGetAndCheckCreationNamespace(range_var("joe", "t"), AccessShareLock, &existing), JOE_NSP);
        EXPECT_EQ(existing, InvalidOid);
        // Without the out-argument no relation is looked for, so none needs to be owned.
        SetUserIdAndSecContext(CAROL, 0);
        // Carol may create in public but doesn't own "t". The same name is refused in the next
        // call, which differs only in asking for the existing relation.
        EXPECT_EQ(RangeVarGetAndCheckCreationNamespace(range_var("public", "t"), AccessShareLock, nullptr),
                  PUBLIC_NSP);
        EXPECT_EQ(error_of([&] {
                      RangeVarGetAndCheckCreationNamespace(range_var("public", "t"), AccessShareLock, &existing);
                  }),
                  "42501 must be owner of relation t");
        // A different reason for refusal: the schema joe has no ACL, so carol lacks CREATE on it,
        // whether or not a relation "x" exists.
        EXPECT_EQ(error_of([&] {
                      RangeVarGetAndCheckCreationNamespace(range_var("joe", "x"), NoLock, nullptr);
                  }),
                  "42501 permission denied for schema joe");
    });
}

TEST_F(SearchPathTest, TheTemporarySchemaNeedsTempOnTheDatabase)
{
    in_world([] {
        SetUserIdAndSecContext(TEMPLESS, 0);
        // The right is checked before anything is made, so the alias still resolves to nothing
        // afterwards.
        EXPECT_EQ(error_of([] { LookupCreationNamespace("qx_temp"); }),
                  "42501 permission denied to create temporary tables in database \"template1\"");
        EXPECT_EQ(LookupNamespaceNoError("qx_temp"), InvalidOid);

        // Made by joe; a role without TEMP has only USAGE on it.
        SetUserIdAndSecContext(JOE, 0);
        Oid temp = LookupCreationNamespace("qx_temp");
        // Rights on the session's temporary schema follow the TEMP right on the database and not
        // the role that made it. With USAGE and CREATE asked for, joe gets both and templess only
        // USAGE.
        EXPECT_EQ(qx_namespace_aclmask(temp, JOE, ACL_USAGE | ACL_CREATE, ACLMASK_ALL), ACL_USAGE | ACL_CREATE);
        EXPECT_EQ(qx_namespace_aclmask(temp, TEMPLESS, ACL_USAGE | ACL_CREATE, ACLMASK_ALL), ACL_USAGE);
    });
}

TEST_F(SearchPathTest, ATemporarySchemaMadeInAnAbortedSubtransactionIsForgotten)
{
    in_world([] {
        // The rollback undoes two things that must agree: the catalog row of the schema and the
        // session's memory of its OID. If only the row went, later creations would aim at a schema
        // that no longer exists.
        BeginInternalSubTransaction(nullptr);
        Oid temp = LookupCreationNamespace("qx_temp");
        EXPECT_TRUE(isTempNamespace(temp));
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_FALSE(isTempNamespace(temp));
        EXPECT_EQ(LookupNamespaceNoError("qx_temp"), InvalidOid);
        // Looks for the real name instead of the alias, so this checks the catalog row and not the
        // remembered OID. The true argument turns a missing schema into InvalidOid.
        EXPECT_EQ(get_namespace_oid(("qx_temp_" + std::to_string(MyBackendId)).c_str(), true), InvalidOid);

        // Committed by a subtransaction, it survives and belongs to the parent.
        BeginInternalSubTransaction(nullptr);
        // The rollback left no schema, so this call makes a new one and temp gets its OID.
        temp = LookupCreationNamespace("qx_temp");
        ReleaseCurrentSubTransaction();
        EXPECT_TRUE(isTempNamespace(temp));
        EXPECT_EQ(oids(fetch_search_path(true)).front(), temp);
    });
}

TEST_F(SearchPathTest, SchemaLookupsCheckExistenceAndUsage)
{
    in_world([] {
        EXPECT_EQ(get_namespace_oid("public", false), PUBLIC_NSP);
        EXPECT_EQ(get_namespace_oid("nosuch", true), InvalidOid);
        EXPECT_EQ(error_of([] { get_namespace_oid("nosuch", false); }), "3F000 schema \"nosuch\" does not exist");
        // The three lookups differ in strictness. The explicit one demands USAGE, the no-error one
        // returns the OID without looking at rights, and the creation one demands CREATE, which
        // joe has only as owner of his own schema.
        EXPECT_EQ(error_of([] { LookupExplicitNamespace("secret"); }), "42501 permission denied for schema secret");
        EXPECT_EQ(LookupNamespaceNoError("secret"), SECRET_NSP);
        EXPECT_EQ(error_of([] { LookupCreationNamespace("joe"); }), "");
        EXPECT_EQ(error_of([] { LookupCreationNamespace("secret"); }), "42501 permission denied for schema secret");
        // Passing true forgives a missing relation only. A schema without USAGE still raises its
        // error, before it matters whether "t" exists.
        EXPECT_EQ(error_of([] { RangeVarGetRelid(range_var("secret", "t"), NoLock, true); }),
                  "42501 permission denied for schema secret");
    });
}

TEST_F(SearchPathTest, RelationsResolveWithTheirErrors)
{
    in_world([] {
        set_path("public");
        EXPECT_EQ(RangeVarGetRelid(range_var(nullptr, "t"), NoLock, false), PUBLIC_T);
        EXPECT_EQ(RangeVarGetRelid(range_var("public", "t"), AccessShareLock, false), PUBLIC_T);
        // The last argument decides about a missing relation: true gives InvalidOid, false an
        // error. The message repeats the name as it was written, so the qualified one appears as
        // "public.nosuch".
        EXPECT_EQ(RangeVarGetRelid(range_var(nullptr, "nosuch"), NoLock, true), InvalidOid);
        EXPECT_EQ(error_of([] { RangeVarGetRelid(range_var(nullptr, "nosuch"), NoLock, false); }),
                  "42P01 relation \"nosuch\" does not exist");
        EXPECT_EQ(error_of([] { RangeVarGetRelid(range_var("public", "nosuch"), AccessShareLock, false); }),
                  "42P01 relation \"public.nosuch\" does not exist");
        // Without a temporary schema a temporary name finds nothing.
        EXPECT_EQ(RangeVarGetRelid(range_var(nullptr, "t", 't'), NoLock, true), InvalidOid);
        // The schema has to exist for the next check: with it in place, a temporary name that is
        // qualified with a permanent schema is an error even though a missing relation would be
        // forgiven.
        LookupCreationNamespace("qx_temp");
        EXPECT_EQ(error_of([] { RangeVarGetRelid(range_var("public", "t", 't'), NoLock, true); }),
                  "42P16 temporary tables cannot specify a schema name");
        // A database name is accepted only if it is the current one. The same object is tried with
        // both, so the database name alone accounts for the different outcome.
        RangeVar *cross = range_var("public", "t");
        cross->databasename = pstrdup("otherdb");
        EXPECT_EQ(error_of([&] { RangeVarGetRelid(cross, NoLock, true); }),
                  "0A000 cross-database references are not implemented: \"otherdb.public.t\"");
        cross->databasename = pstrdup("template1");
        EXPECT_EQ(RangeVarGetRelid(cross, NoLock, true), PUBLIC_T);
    });
}

// Simulates a concurrent drop and re-creation under the same name while the
// caller waited for the first lock: the second round must find the new
// relation, lock it and let go of the old one.
struct RecreateOnFirstLookup {
    // One entry for each round of the lookup, so the test can check both the number of rounds and
    // what each one found.
    std::vector<std::pair<Oid, Oid>> calls; // (found, previous)
};

void recreate_callback(const RangeVar *, Oid relId, Oid oldRelId, void *arg)
{
    auto *state = static_cast<RecreateOnFirstLookup *>(arg);
    state->calls.emplace_back(relId, oldRelId);
    // The change is made in the first round only. If every round raised the message counter, the
    // lookup would never see a stable answer and would go on forever.
    if (state->calls.size() == 1) {
        // The row is deleted through a scan of the catalog that compares OIDs, without going
        // through the regular drop code. No lock of its own is asked for here that could blur the
        // lock checks of the test.
        Relation rel = CatalogRelation(RelationRelationId);
        SysScanDesc scan = systable_beginscan(rel, InvalidOid, false, SnapshotNow, 0, nullptr);
        for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
            if (HeapTupleGetOid(tup) == PUBLIC_T)
                simple_heap_delete(rel, &tup->t_self);
        systable_endscan(scan);
        // The same name in the same schema under a new OID: this is what the second round has to
        // find instead of 9410.
        insert_table(9430, "t", PUBLIC_NSP);
        CommandCounterIncrement();
        /* As if the messages of that commit arrived during the lock wait. */
        SharedInvalidMessageCounter++;
    }
}

TEST_F(SearchPathTest, ANameResolvedAgainAfterInvalidationsLocksTheNewRelation)
{
    in_world([] {
        set_path("public");
        RecreateOnFirstLookup state{{}};
        /* A strong mode: its locks are in the shared table the probe reads. */
        Oid relid = RangeVarGetRelidExtended(range_var(nullptr, "t"), AccessExclusiveLock, false, false,
                                             recreate_callback, &state);
        // Round one finds 9410 with no previous relation, and the callback swaps the rows and
        // raises the counter. The changed counter forces round two, which finds 9430 and is told
        // that 9410 came before. The counter then stays still, and 9430 is the result.
        EXPECT_EQ(relid, Oid(9430));
        EXPECT_EQ(state.calls, (std::vector<std::pair<Oid, Oid>>{{PUBLIC_T, InvalidOid}, {9430, PUBLIC_T}}));
        // The old relation's lock went; the new one is held.
        EXPECT_FALSE(probe_lock(relation_tag(PUBLIC_T, MyDatabaseId)).exists);
        // The mask has one bit for each granted mode, so equality with a single bit shows that the
        // requested mode is held and no other.
        EXPECT_EQ(probe_lock(relation_tag(9430, MyDatabaseId)).grantedModes, 1 << AccessExclusiveLock);
    });
}

TEST_F(SearchPathTest, QualifiedNamesSplitIntoTheirParts)
{
    in_world([] {
        char *nsp;
        char *obj;
        // One part leaves the schema null, which means that the path decides.
        DeconstructQualifiedName(names({"x"}), &nsp, &obj);
        EXPECT_EQ(nsp, nullptr);
        EXPECT_STREQ(obj, "x");
        // Of three parts the first must be the current database. It is checked and then dropped,
        // while the other two are returned.
        DeconstructQualifiedName(names({"template1", "s", "x"}), &nsp, &obj);
        EXPECT_STREQ(nsp, "s");
        EXPECT_STREQ(obj, "x");
        EXPECT_EQ(error_of([&] { DeconstructQualifiedName(names({"db", "s", "x"}), &nsp, &obj); }),
                  "0A000 cross-database references are not implemented: db.s.x");
        EXPECT_EQ(error_of([&] { DeconstructQualifiedName(names({"a", "b", "c", "d"}), &nsp, &obj); }),
                  "42601 improper qualified name (too many dotted names): a.b.c.d");
        EXPECT_EQ(error_of([] { makeRangeVarFromNameList(names({"a", "b", "c", "d"})); }),
                  "42601 improper relation name (too many dotted names): a.b.c.d");
        // Unlike the split above, this keeps the database name in the result and doesn't compare
        // it with the current database. That check happens when the name is resolved.
        RangeVar *rv = makeRangeVarFromNameList(names({"template1", "s", "x"}));
        EXPECT_STREQ(rv->databasename, "template1");
        EXPECT_STREQ(rv->schemaname, "s");
        EXPECT_STREQ(rv->relname, "x");

        // A star is a node of its own kind and not a string, so printing has to treat it
        // separately.
        List *starred = lappend(names({"Mixed", "b"}), makeNode(A_Star));
        EXPECT_STREQ(NameListToString(starred), "Mixed.b.*");
        // Quotes are added only where a part needs them: "Mixed" has a capital letter that would
        // otherwise be folded to lower case, while b stays bare.
        EXPECT_STREQ(NameListToQuotedString(names({"Mixed", "b"})), "\"Mixed\".b");
        List *odd = lappend(names({"a"}), makeInteger(1));
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the text and leaves its variable end open.
        EXPECT_EQ(error_of([&] { NameListToString(odd); }).rfind("XX000 unexpected node type in name list: ", 0), 0u);
    });
}

TEST_F(SearchPathTest, VisibilityOfTheOtherKinds)
{
    in_world([] {
        set_path("public");
        // Built-in operator classes and families are visible through qx_catalog.
        Oid opc = OpclassnameGetOpcid(403, "int4_ops");
        // An InvalidOid passed on would make the visibility test raise its lookup error, hence the
        // assertion before it.
        ASSERT_NE(opc, InvalidOid);
        EXPECT_TRUE(OpclassIsVisible(opc));
        Oid opf = OpfamilynameGetOpfid(403, "integer_ops");
        ASSERT_NE(opf, InvalidOid);
        EXPECT_TRUE(OpfamilyIsVisible(opf));
        EXPECT_EQ(OpclassnameGetOpcid(405, "no_such_ops"), InvalidOid);
        // Missing rows: internal errors from the tests, NULL from the SQL-callable forms.
        EXPECT_EQ(error_of([] { RelationIsVisible(99999); }), "XX000 cache lookup failed for relation 99999");
        EXPECT_EQ(error_of([] { TypeIsVisible(99999); }), "XX000 cache lookup failed for type 99999");
        EXPECT_EQ(error_of([] { OpclassIsVisible(99999); }), "XX000 cache lookup failed for opclass 99999");
        EXPECT_EQ(error_of([] { CollationIsVisible(99999); }), "XX000 cache lookup failed for collation 99999");
        EXPECT_EQ(error_of([] { TSConfigIsVisible(99999); }),
                  "XX000 cache lookup failed for text search configuration 99999");
        // The wrapper returns an empty optional for SQL NULL, so "not visible" and "no such
        // object" remain distinguishable: the other session's table gives false, OID 99999 gives
        // nullopt.
        auto visible = [](QxFunction fn, Oid oid) { return call_builtin(fn, {ObjectIdGetDatum(oid)}); };
        EXPECT_EQ(visible(qx_table_is_visible, PUBLIC_T), std::optional<Datum>(BoolGetDatum(true)));
        EXPECT_EQ(visible(qx_type_is_visible, INT4OID), std::optional<Datum>(BoolGetDatum(true)));
        EXPECT_EQ(visible(qx_table_is_visible, OTHER_TEMP_T), std::optional<Datum>(BoolGetDatum(false)));
        EXPECT_EQ(visible(qx_table_is_visible, 99999), std::nullopt);
        EXPECT_EQ(visible(qx_opclass_is_visible, 99999), std::nullopt);
        // A schema outside the path: not visible.
        EXPECT_FALSE(RelationIsVisible(OTHER_TEMP_T));
        // Text-search names: missing gives 0 or 42704 with the dotted name.
        EXPECT_EQ(get_ts_config_oid(names({"public", "nosuch"}), true), InvalidOid);
        EXPECT_EQ(error_of([] { get_ts_dict_oid(names({"public", "nosuch"}), false); }),
                  "42704 text search dictionary \"public.nosuch\" does not exist");
        EXPECT_EQ(error_of([] { get_conversion_oid(names({"nosuch"}), false); }),
                  "42704 conversion \"nosuch\" does not exist");
        // Only the start is compared because the message goes on with the name of the database
        // encoding.
        EXPECT_EQ(error_of([] { get_collation_oid(names({"nosuch"}), false); }).rfind(
                      "42704 collation \"nosuch\" for encoding \"", 0),
                  0u);
    });
}

TEST_F(SearchPathTest, MovesBetweenSchemasAreChecked)
{
    in_world([] {
        // Six characters cover the SQLSTATE and the space after it, so the wording is not checked
        // here.
        EXPECT_EQ(error_of([] { CheckSetNamespace(PUBLIC_NSP, PUBLIC_NSP, RelationRelationId, PUBLIC_T); })
                      .substr(0, 6),
                  "42P07 ");
        // The object is named by its description.
        EXPECT_EQ(error_of([] { CheckSetNamespace(PUBLIC_NSP, PUBLIC_NSP, ProcedureRelationId, F_INT4LT); }),
                  "42723 function int4lt(integer,integer) is already in schema \"public\"");
        EXPECT_EQ(error_of([] { CheckSetNamespace(PUBLIC_NSP, PUBLIC_NSP, TypeRelationId, INT4OID); }),
                  "42710 type integer is already in schema \"public\"");
        EXPECT_EQ(error_of([] { CheckSetNamespace(PUBLIC_NSP, OTHER_TEMP_NSP, RelationRelationId, PUBLIC_T); }),
                  "0A000 cannot move objects into or out of temporary schemas");
        // No relation has OID 1 in this test's rows, and none is needed: the schemas alone are
        // enough to refuse the move.
        EXPECT_EQ(error_of([] { CheckSetNamespace(QX_TOAST_NAMESPACE, PUBLIC_NSP, RelationRelationId, 1); }),
                  "0A000 cannot move objects into or out of TOAST schema");
        // A move between two ordinary schemas passes. The call only checks and moves nothing.
        EXPECT_EQ(error_of([] { CheckSetNamespace(PUBLIC_NSP, JOE_NSP, RelationRelationId, PUBLIC_T); }), "");
    });
}

// These two call the type's text functions directly. An output result fed back to the matching
// input function should give the same OID again, under the path that is current at the time.
std::string reg_out(QxFunction f, Oid o) { return DatumGetCString(DirectFunctionCall1(f, ObjectIdGetDatum(o))); }
Oid reg_in(QxFunction f, const char *s) { return DatumGetObjectId(DirectFunctionCall1(f, CStringGetDatum(s))); }

TEST_F(SearchPathTest, AliasTypesNameObjectsAsThePathFindsThem)
{
    in_world([] {
        InsertCatalogRow(3602,
                         {{"cfgname", CatalogNameValue("Cfg")},
                          {"cfgnamespace", ObjectIdGetDatum(PUBLIC_NSP)}},
                         9440);
        InsertCatalogRow(3600,
                         {{"dictname", CatalogNameValue("d")},
                          {"dictnamespace", ObjectIdGetDatum(PUBLIC_NSP)},
                          {"dictowner", ObjectIdGetDatum(JOE)}},
                         9441);
        CommandCounterIncrement();
        set_path("public");
        // Both tables are visible, so the bare name is enough. "Cfg" is quoted because of its
        // capital letter, and the input function needs the same quotes to find it.
        EXPECT_EQ(reg_out(regclassout, PUBLIC_T), "t");
        EXPECT_EQ(reg_out(regclassout, TypeRelationId), "qx_type");
        EXPECT_EQ(reg_out(regconfigout, 9440), "\"Cfg\"");
        EXPECT_EQ(reg_in(regconfigin, "\"Cfg\""), Oid(9440));
        EXPECT_EQ(reg_out(regdictionaryout, 9441), "d");
        EXPECT_EQ(reg_in(regclassin, "public.t"), PUBLIC_T);
        // Now only qx_catalog is searched. The objects are the same as above, so the added schema
        // names come from the path alone.
        set_path("");
        // Outside the path: qualified, so that the input function finds the same object.
        EXPECT_EQ(reg_out(regclassout, PUBLIC_T), "public.t");
        EXPECT_EQ(reg_out(regconfigout, 9440), "public.\"Cfg\"");
        EXPECT_EQ(reg_out(regdictionaryout, 9441), "public.d");
        EXPECT_EQ(reg_out(regclassout, OTHER_TEMP_T), "qx_temp_99.t");
        // An OID without a row is printed as a number and raises no error.
        EXPECT_EQ(reg_out(regclassout, 99999), "99999");
        EXPECT_EQ(reg_out(regdictionaryout, 99999), "99999");
        // Operators print their operand types, NONE for a missing one.
        std::string prefix = reg_out(regoperatorout, 6576);
        // Compares from the operator's name on, because with this path a schema name may be
        // printed in front of it. The left operand is missing and shows as NONE.
        EXPECT_EQ(prefix.substr(prefix.find("!!")), "!!(NONE,bigint)");
        std::string eq = reg_out(regoperatorout, 8010);
        EXPECT_EQ(eq.substr(eq.find("=")), "=(integer,integer)");
    });
}

TEST_F(SearchPathTest, BootstrapNameInputScansTheCatalogs)
{
    in_world([] {
        /* Two functions "twice" in two schemas, and one "once". */
        insert_function(9450, "twice", PUBLIC_NSP);
        // The second "twice" lies in another schema. Under the bootstrap rules below, that is
        // enough to make the name ambiguous.
        insert_function(9451, "twice", JOE_NSP);
        insert_function(9452, "once", PUBLIC_NSP);
        CommandCounterIncrement();
        // The mode is a global of the process, so it has to be put back at the end. The expected
        // errors are caught inside error_of and don't skip that step.
        ProcessingMode saved = Mode;
        SetProcessingMode(BootstrapProcessing);
        // In this mode a name is compared with the catalog rows themselves and the search path
        // plays no part.
        EXPECT_EQ(reg_in(regclassin, "qx_type"), TypeRelationId);
        EXPECT_EQ(reg_in(regtypein, "int4"), INT4OID);
        EXPECT_EQ(reg_in(regoperin, "|/"), Oid(6558)); /* the only operator of that name */
        EXPECT_EQ(reg_in(regprocin, "once"), Oid(9452));
        EXPECT_EQ(reg_out(regclassout, PUBLIC_T), "t");
        EXPECT_EQ(reg_out(regoperout, 6558), "|/");
        EXPECT_EQ(error_of([] { reg_in(regclassin, "nosuch"); }), "42P01 relation \"nosuch\" does not exist");
        // The row of this type is named int4. "integer" is a spelling that the parser translates,
        // and the plain scan doesn't do that.
        EXPECT_EQ(error_of([] { reg_in(regtypein, "integer"); }), "42704 type \"integer\" does not exist");
        // Several operators share this name, and a bare name carries no operand types to choose
        // by, so it is refused instead of taking the first match.
        EXPECT_EQ(error_of([] { reg_in(regoperin, "="); }), "42725 more than one operator named =");
        EXPECT_EQ(error_of([] { reg_in(regoperin, "=/="); }), "42883 operator does not exist: =/=");
        EXPECT_EQ(error_of([] { reg_in(regprocin, "twice"); }), "42725 more than one function named \"twice\"");
        EXPECT_EQ(error_of([] { reg_in(regprocin, "never"); }), "42883 function \"never\" does not exist");
        SetProcessingMode(saved);
    });
}

} // namespace
