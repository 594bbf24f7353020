// Object descriptions and the dependencies recorded for expressions, over
// template1's catalogs: the text per class and relation kind,
// qualification and quoting of names, the internal errors for vanished rows
// and bad addresses; the objects an expression tree mentions, the duplicate
// elimination, the order of self and other rows, and the walker's errors.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "dependency/depend_rows.h"
#include "support/builtin_call.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/regproc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr Oid HiddenNsp = 9300, Table = 9400, Hidden = 9401, Mixed = 9402, Other = 9403;
constexpr Oid Default = 9500, TableCheck = 9600, DomainCheck = 9601;

void put_relation(Oid oid, const char *name, char relkind, Oid nsp = QX_CATALOG_NAMESPACE)
{
    InsertCatalogRow(RelationRelationId, {{"relname", CatalogNameValue(name)},
                                          {"relnamespace", ObjectIdGetDatum(nsp)},
                                          {"relkind", CharGetDatum(relkind)}},
                     oid);
}

void put_column(Oid relid, int16 attnum, const char *name)
{
    InsertCatalogRow(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(relid)},
                                           {"attname", CatalogNameValue(name)},
                                           {"atttypid", ObjectIdGetDatum(INT4OID)},
                                           {"attnum", Int16GetDatum(attnum)}});
}

// The schema s (not on the search path), table t with column c and its default,
// a table constraint and a domain constraint, and relations of every kind.
void put_objects()
{
    InsertCatalogRow(NamespaceRelationId, {{"nspname", CatalogNameValue("s")}}, HiddenNsp);
    put_relation(Table, "t", 'r');
    put_relation(Hidden, "hidden", 'r', HiddenNsp);
    put_relation(Mixed, "Mixed Case", 'r');
    put_relation(Other, "u", 'r');
    put_column(Table, 1, "c");
    put_column(Other, 2, "b");
    InsertCatalogRow(AttrDefaultRelationId,
                     {{"adrelid", ObjectIdGetDatum(Table)}, {"adnum", Int16GetDatum(1)}}, Default);
    InsertCatalogRow(ConstraintRelationId,
                     {{"conname", CatalogNameValue("c")}, {"conrelid", ObjectIdGetDatum(Table)}},
                     TableCheck);
    InsertCatalogRow(ConstraintRelationId, {{"conname", CatalogNameValue("positive")}}, DomainCheck);
    InsertCatalogRow(OperatorFamilyRelationId, {{"opfmethod", ObjectIdGetDatum(403)},
                                                {"opfname", CatalogNameValue("fam")},
                                                {"opfnamespace", ObjectIdGetDatum(HiddenNsp)}},
                     9950);
    InsertCatalogRow(OperatorClassRelationId, {{"opcmethod", ObjectIdGetDatum(403)},
                                               {"opcname", CatalogNameValue("cls")},
                                               {"opcnamespace", ObjectIdGetDatum(HiddenNsp)},
                                               {"opcfamily", ObjectIdGetDatum(9950)}},
                     9951);
    InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("alice")}}, 9800);
    InsertCatalogRow(DatabaseRelationId, {{"datname", CatalogNameValue("db")}}, 9801);
    InsertCatalogRow(RewriteRelationId,
                     {{"rulename", CatalogNameValue("_RETURN")}, {"ev_class", ObjectIdGetDatum(9414)}},
                     9900);
    InsertCatalogRow(TriggerRelationId,
                     {{"tgrelid", ObjectIdGetDatum(Table)}, {"tgname", CatalogNameValue("tg")}}, 9901);
    const std::pair<char, const char *> kinds[] = {{'i', "i"}, {'S', "seq"}, {'u', "unc"}, {'t', "toast"},
                                                   {'v', "v"}, {'c', "comp"},  {'f', "ft"},  {'x', "odd"}};
    Oid oid = 9410;
    for (auto [kind, name] : kinds)
        put_relation(oid++, name, kind);
    CommandCounterIncrement();
}

class DescribeTest : public Template1Suite<DescribeTest> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

TEST_F(DescribeTest, EachClassAndRelationKindHasItsText)
{
    in_backend([] {
        put_objects();
        // The cast and the operator family's members of the generated rows.
        Oid cast = GetSysCacheOid2(CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(INT2OID), ObjectIdGetDatum(INT4OID));
        Oid amop_oid = GetSysCacheOid(AMOP_BY_STRATEGY, ObjectIdGetDatum(424), ObjectIdGetDatum(BOOLOID),
                                     ObjectIdGetDatum(BOOLOID), Int16GetDatum(1));
        Oid amproc_oid = GetSysCacheOid(AMPROC_BY_NUMBER, ObjectIdGetDatum(424), ObjectIdGetDatum(BOOLOID),
                                       ObjectIdGetDatum(BOOLOID), Int16GetDatum(1));
        ASSERT_NE(cast, InvalidOid);
        ASSERT_NE(amop_oid, InvalidOid);
        ASSERT_NE(amproc_oid, InvalidOid);
        Oid bool_lt = get_opfamily_member(424, BOOLOID, BOOLOID, 1);
        ASSERT_NE(bool_lt, InvalidOid);
        struct Case {
            ObjectAddress address;
            const char *text;
        };
        const Case cases[] = {
            {{RelationRelationId, Table, 0}, "table t"},
            {{RelationRelationId, Hidden, 0}, "table s.hidden"},
            {{RelationRelationId, Mixed, 0}, "table \"Mixed Case\""},
            {{RelationRelationId, Table, 1}, "table t column c"},
            {{RelationRelationId, 9410, 0}, "index i"},
            {{RelationRelationId, 9411, 0}, "sequence seq"},
            {{RelationRelationId, 9412, 0}, "uncataloged table unc"},
            {{RelationRelationId, 9413, 0}, "toast table toast"},
            {{RelationRelationId, 9414, 0}, "view v"},
            {{RelationRelationId, 9415, 0}, "composite type comp"},
            {{RelationRelationId, 9416, 0}, "foreign table ft"},
            {{RelationRelationId, 9417, 0}, "relation odd"},
            {{AttrDefaultRelationId, Default, 0}, "default for table t column c"},
            {{ConstraintRelationId, TableCheck, 0}, "constraint c on table t"},
            {{ConstraintRelationId, DomainCheck, 0}, "constraint positive"},
            {{NamespaceRelationId, HiddenNsp, 0}, "schema s"},
            {{TypeRelationId, INT4OID, 0}, "type integer"},
            {{LargeObjectRelationId, 123, 0}, "large object 123"},
            {{OperatorClassRelationId, 1970, 0}, "operator class bool_ops for access method btree"},
            {{OperatorFamilyRelationId, 424, 0}, "operator family bool_ops for access method btree"},
            {{OperatorFamilyRelationId, 9950, 0}, "operator family s.fam for access method btree"},
            {{OperatorClassRelationId, 9951, 0}, "operator class s.cls for access method btree"},
            {{CollationRelationId, 950, 0}, "collation C"},
            {{LanguageRelationId, 12, 0}, "language internal"},
            {{CastRelationId, cast, 0}, "cast from smallint to integer"},
            {{AuthIdRelationId, 9800, 0}, "role alice"},
            {{DatabaseRelationId, 9801, 0}, "database db"},
            {{RewriteRelationId, 9900, 0}, "rule _RETURN on view v"},
            {{TriggerRelationId, 9901, 0}, "trigger tg on table t"},
        };
        for (const Case &c : cases)
            EXPECT_EQ(getObjectDescription(&c.address), std::string(c.text)) << c.address.objectId;
        EXPECT_EQ(getObjectDescriptionOids(RelationRelationId, Table), std::string("table t"));
        // Members of an operator family: number, operand types, the family, then the member itself.
        ObjectAddress amop{AccessMethodOperatorRelationId, amop_oid, 0};
        ObjectAddress amproc{AccessMethodProcedureRelationId, amproc_oid, 0};
        EXPECT_EQ(getObjectDescription(&amop),
                  "operator 1 (boolean, boolean) of operator family bool_ops for access method btree: " +
                      std::string(format_operator(bool_lt)));
        EXPECT_EQ(getObjectDescription(&amproc),
                  "function 1 (boolean, boolean) of operator family bool_ops for access method btree: " +
                      std::string(format_procedure(1693)));
        // Whether qualified or not, the members are named with their operand types.
        auto ends_with = [](const std::string &text, const std::string &tail) {
            return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
        };
        EXPECT_TRUE(ends_with(getObjectDescription(&amop), "<(boolean,boolean)")) << getObjectDescription(&amop);
        EXPECT_TRUE(ends_with(getObjectDescription(&amproc), "btboolcmp(boolean,boolean)"))
            << getObjectDescription(&amproc);
        ObjectAddress fn{ProcedureRelationId, 1693, 0}, opr{OperatorRelationId, bool_lt, 0};
        EXPECT_EQ(getObjectDescription(&fn), "function " + std::string(format_procedure(1693)));
        EXPECT_EQ(getObjectDescription(&opr), "operator " + std::string(format_operator(bool_lt)));
    });
}

// The classes named from one row of their own catalog, and default privileges by object kind.
TEST_F(DescribeTest, NamedClassesAndDefaultPrivilegesHaveTheirTexts)
{
    in_backend([] {
        put_objects();
        const std::pair<Oid, const char *> named[] = {
            {TSParserRelationId, "prsname"},      {TSDictionaryRelationId, "dictname"},
            {TSTemplateRelationId, "tmplname"},   {TSConfigRelationId, "cfgname"},
            {ConversionRelationId, "conname"},    {TableSpaceRelationId, "spcname"},
            {ForeignDataWrapperRelationId, "fdwname"}, {ForeignServerRelationId, "srvname"},
        };
        Oid oid = 9960;
        for (auto [catalog, column] : named)
            InsertCatalogRow(catalog, {{column, CatalogNameValue("n")}}, oid++);
        InsertCatalogRow(UserMappingRelationId,
                         {{"umuser", ObjectIdGetDatum(9800)}, {"umserver", ObjectIdGetDatum(9967)}}, 9970);
        InsertCatalogRow(UserMappingRelationId,
                         {{"umuser", ObjectIdGetDatum(InvalidOid)}, {"umserver", ObjectIdGetDatum(9967)}}, 9971);
        const std::pair<char, Oid> acls[] = {{'r', InvalidOid}, {'S', HiddenNsp}, {'f', InvalidOid}, {'T', HiddenNsp}};
        oid = 9972;
        for (auto [objtype, nsp] : acls)
            InsertCatalogRow(DefaultAclRelationId, {{"defaclrole", ObjectIdGetDatum(9800)},
                                                    {"defaclnamespace", ObjectIdGetDatum(nsp)},
                                                    {"defaclobjtype", CharGetDatum(objtype)}},
                             oid++);
        InsertCatalogRow(ExtensionRelationId, {{"extname", CatalogNameValue("ext")}}, 9976);
        CommandCounterIncrement();
        struct Case {
            ObjectAddress address;
            const char *text;
        };
        const Case cases[] = {
            {{TSParserRelationId, 9960, 0}, "text search parser n"},
            {{TSDictionaryRelationId, 9961, 0}, "text search dictionary n"},
            {{TSTemplateRelationId, 9962, 0}, "text search template n"},
            {{TSConfigRelationId, 9963, 0}, "text search configuration n"},
            {{ConversionRelationId, 9964, 0}, "conversion n"},
            {{TableSpaceRelationId, 9965, 0}, "tablespace n"},
            {{ForeignDataWrapperRelationId, 9966, 0}, "foreign-data wrapper n"},
            {{ForeignServerRelationId, 9967, 0}, "server n"},
            {{UserMappingRelationId, 9970, 0}, "user mapping for alice"},
            {{UserMappingRelationId, 9971, 0}, "user mapping for public"},
            {{DefaultAclRelationId, 9972, 0}, "default privileges on new relations belonging to role alice"},
            {{DefaultAclRelationId, 9973, 0},
             "default privileges on new sequences belonging to role alice in schema s"},
            {{DefaultAclRelationId, 9974, 0}, "default privileges on new functions belonging to role alice"},
            {{DefaultAclRelationId, 9975, 0}, "default privileges belonging to role alice in schema s"},
            {{ExtensionRelationId, 9976, 0}, "extension ext"},
        };
        for (const Case &c : cases)
            EXPECT_EQ(getObjectDescription(&c.address), std::string(c.text)) << c.address.objectId;

        struct Missing {
            ObjectAddress address;
            const char *message;
        };
        const Missing missing[] = {
            {{TSParserRelationId, 9999, 0}, "cache lookup failed for text search parser 9999"},
            {{TSDictionaryRelationId, 9999, 0}, "cache lookup failed for text search dictionary 9999"},
            {{TSTemplateRelationId, 9999, 0}, "cache lookup failed for text search template 9999"},
            {{TSConfigRelationId, 9999, 0}, "cache lookup failed for text search configuration 9999"},
            {{ConversionRelationId, 9999, 0}, "cache lookup failed for conversion 9999"},
            {{CollationRelationId, 9999, 0}, "cache lookup failed for collation 9999"},
            {{LanguageRelationId, 9999, 0}, "cache lookup failed for language 9999"},
            {{DatabaseRelationId, 9999, 0}, "cache lookup failed for database 9999"},
            {{TableSpaceRelationId, 9999, 0}, "cache lookup failed for tablespace 9999"},
            {{ForeignDataWrapperRelationId, 9999, 0}, "cache lookup failed for foreign-data wrapper 9999"},
            {{ForeignServerRelationId, 9999, 0}, "cache lookup failed for foreign server 9999"},
            {{UserMappingRelationId, 9999, 0}, "cache lookup failed for user mapping 9999"},
            {{DefaultAclRelationId, 9999, 0}, "could not find tuple for default ACL 9999"},
            {{ExtensionRelationId, 9999, 0}, "cache lookup failed for extension 9999"},
            {{AccessMethodProcedureRelationId, 9999, 0}, "could not find tuple for amproc entry 9999"},
            {{AuthIdRelationId, 9999, 0}, "invalid role OID: 9999"},
        };
        for (const Missing &c : missing) {
            auto err = catch_error_in_subtransaction([&] { getObjectDescription(&c.address); });
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->message, c.message);
        }
    });
}

TEST_F(DescribeTest, VanishedRowsAndBadAddressesAreInternalErrors)
{
    in_backend([] {
        put_objects();
        struct Case {
            ObjectAddress address;
            const char *message;
        };
        const Case cases[] = {
            {{0, 5, 0}, "unrecognized object class: 0"},
            {{TypeRelationId, INT4OID, 1}, "invalid objectSubId 0 for object class 1247"},
            {{RelationRelationId, 9999, 0}, "cache lookup failed for relation 9999"},
            {{AttrDefaultRelationId, 9999, 0}, "could not find tuple for attrdef 9999"},
            {{ConstraintRelationId, 9999, 0}, "cache lookup failed for constraint 9999"},
            {{NamespaceRelationId, 9999, 0}, "cache lookup failed for namespace 9999"},
            {{CastRelationId, 9999, 0}, "could not find tuple for cast 9999"},
            {{AccessMethodOperatorRelationId, 9999, 0}, "could not find tuple for amop entry 9999"},
            {{OperatorClassRelationId, 9999, 0}, "cache lookup failed for opclass 9999"},
            {{RewriteRelationId, 9999, 0}, "could not find tuple for rule 9999"},
            {{TriggerRelationId, 9999, 0}, "could not find tuple for trigger 9999"},
        };
        for (const Case &c : cases) {
            BeginInternalSubTransaction(nullptr);
            auto err = catch_error([&] { getObjectDescription(&c.address); });
            RollbackAndReleaseCurrentSubTransaction();
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->message, c.message);
            EXPECT_EQ(err->sqlstate_text(), "XX000") << c.message;
        }
    });
}

TEST_F(DescribeTest, TheSqlFunctionIsNullForThePinRowDependerAndRefusesAnUnknownClass)
{
    in_backend([] {
        put_objects();
        auto describe = [](Oid classid, Oid objid, int32 subid) {
            return call_builtin(qx_describe_object,
                                {ObjectIdGetDatum(classid), ObjectIdGetDatum(objid), Int32GetDatum(subid)});
        };
        EXPECT_FALSE(describe(0, 0, 0).has_value());
        auto result = describe(RelationRelationId, Table, 1);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(*result))), std::string("table t column c"));
        BeginInternalSubTransaction(nullptr);
        auto err = catch_error([&] { describe(0, Table, 0); });
        RollbackAndReleaseCurrentSubTransaction();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "unrecognized object class: 0");
    });
}

using Row = std::tuple<Oid, Oid, int32, char>;

// The referenced side of the depender's rows, in the order they were recorded.
std::vector<Row> rows_of(Oid classId, Oid objectId)
{
    std::vector<Row> rows;
    for (const DependRowTuple &r : depend_rows())
        if (std::get<0>(r) == classId && std::get<1>(r) == objectId)
            rows.emplace_back(std::get<3>(r), std::get<4>(r), std::get<5>(r), std::get<6>(r));
    return rows;
}

Node *int4_const(int32 v) { return (Node *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true); }

OpExpr *op(Oid opno, Node *l, Node *r)
{
    OpExpr *e = makeNode(OpExpr);
    e->opno = opno;
    e->opresulttype = BOOLOID;
    e->args = list_make2(l, r);
    return e;
}

RangeTblEntry *relation_rte(Oid relid)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RE_RELATION;
    rte->relid = relid;
    rte->relkind = 'r';
    return rte;
}

TEST_F(DescribeTest, ASingleRelationExpressionRecordsItsColumnFirstWithItsOwnType)
{
    in_backend([] {
        put_objects();
        // c = abs(5): the column auto, the operator, function and constant's type normal, each once.
        Node *call = (Node *) makeFuncExpr(1397, INT4OID, list_make1(int4_const(5)), InvalidOid, InvalidOid,
                                           COERCIONFORM_CALL);
        Node *expr = (Node *) op(96, (Node *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0), call);
        expr = (Node *) makeBoolExpr(BOOL_AND, list_make2(expr, copyObject(expr)), -1);
        ObjectAddress def{AttrDefaultRelationId, 1, 0};
        recordDependencyOnSingleRelExpr(&def, expr, Table, DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
        CommandCounterIncrement();
        EXPECT_EQ(rows_of(AttrDefaultRelationId, 1),
                  (std::vector<Row>{{RelationRelationId, Table, 1, 'a'},
                                    {TypeRelationId, INT4OID, 0, 'n'},
                                    {ProcedureRelationId, 1397, 0, 'n'},
                                    {OperatorRelationId, 96, 0, 'n'}}));

        // With one type for both, everything in sort order.
        ObjectAddress def2{AttrDefaultRelationId, 2, 0};
        recordDependencyOnSingleRelExpr(&def2, expr, Table, DEPENDENCY_NORMAL, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        EXPECT_EQ(rows_of(AttrDefaultRelationId, 2),
                  (std::vector<Row>{{TypeRelationId, INT4OID, 0, 'n'},
                                    {ProcedureRelationId, 1397, 0, 'n'},
                                    {RelationRelationId, Table, 1, 'n'},
                                    {OperatorRelationId, 96, 0, 'n'}}));
    });
}

TEST_F(DescribeTest, ConstantsNamingObjectsAndCollations)
{
    in_backend([] {
        put_objects();
        auto regclass = [](Oid relid) {
            return (Node *) makeConst(REGCLASSOID, -1, InvalidOid, 4, ObjectIdGetDatum(relid), false, true);
        };
        ObjectAddress d1{AttrDefaultRelationId, 11, 0}, d2{AttrDefaultRelationId, 12, 0};
        recordDependencyOnExpr(&d1, regclass(Other), NIL, DEPENDENCY_NORMAL);
        recordDependencyOnExpr(&d2, regclass(9999), NIL, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        EXPECT_EQ(rows_of(AttrDefaultRelationId, 11),
                  (std::vector<Row>{{TypeRelationId, REGCLASSOID, 0, 'n'}, {RelationRelationId, Other, 0, 'n'}}));
        EXPECT_EQ(rows_of(AttrDefaultRelationId, 12), (std::vector<Row>{{TypeRelationId, REGCLASSOID, 0, 'n'}}));

        // The default collation only when written explicitly.
        Node *text = (Node *) makeConst(TEXTOID, -1, DEFAULT_COLLATION_OID, -1, PointerGetDatum(nullptr), true, false);
        CollateExpr *collate = makeNode(CollateExpr);
        collate->arg = (Expr *) text;
        collate->collOid = DEFAULT_COLLATION_OID;
        ObjectAddress d3{AttrDefaultRelationId, 13, 0}, d4{AttrDefaultRelationId, 14, 0};
        recordDependencyOnExpr(&d3, text, NIL, DEPENDENCY_NORMAL);
        recordDependencyOnExpr(&d4, (Node *) collate, NIL, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        EXPECT_EQ(rows_of(AttrDefaultRelationId, 13), (std::vector<Row>{{TypeRelationId, TEXTOID, 0, 'n'}}));
        EXPECT_EQ(rows_of(AttrDefaultRelationId, 14),
                  (std::vector<Row>{{TypeRelationId, TEXTOID, 0, 'n'},
                                    {CollationRelationId, DEFAULT_COLLATION_OID, 0, 'n'}}));
    });
}

TEST_F(DescribeTest, AQueryRecordsTheColumnsItUsesInPlaceOfTheirTables)
{
    in_backend([] {
        put_objects();
        // SELECT b FROM u JOIN t: u's column through the join's alias list; t only as a whole.
        RangeTblEntry *join = makeNode(RangeTblEntry);
        join->rtekind = RE_JOIN;
        join->joinaliasvars = list_make1(makeVar(1, 2, INT4OID, -1, InvalidOid, 0));
        Query *q = makeNode(Query);
        q->commandType = CommandType::Select;
        q->rtable = list_make3(relation_rte(Other), relation_rte(Table), join);
        q->targetList = list_make1(makeTargetEntry((Expr *) makeVar(3, 1, INT4OID, -1, InvalidOid, 0), 1, nullptr, false));
        ObjectAddress view{RewriteRelationId, 21, 0};
        recordDependencyOnExpr(&view, (Node *) q, NIL, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        EXPECT_EQ(rows_of(RewriteRelationId, 21),
                  (std::vector<Row>{{RelationRelationId, Table, 0, 'n'}, {RelationRelationId, Other, 2, 'n'}}));
    });
}

TEST_F(DescribeTest, AnInsertRecordsTheColumnsItWrites)
{
    in_backend([] {
        put_objects();
        Query *q = makeNode(Query);
        q->commandType = CommandType::Insert;
        q->resultRelation = 1;
        q->rtable = list_make1(relation_rte(Table));
        q->targetList = list_make2(makeTargetEntry((Expr *) int4_const(1), 1, nullptr, false),
                                   makeTargetEntry((Expr *) int4_const(2), 2, nullptr, true));
        ObjectAddress rule{RewriteRelationId, 41, 0};
        recordDependencyOnExpr(&rule, (Node *) q, NIL, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        // The written column (not the junk one) in place of the whole table.
        EXPECT_EQ(rows_of(RewriteRelationId, 41),
                  (std::vector<Row>{{TypeRelationId, INT4OID, 0, 'n'}, {RelationRelationId, Table, 1, 'n'}}));
    });
}

TEST_F(DescribeTest, TheWalkerRefusesInconsistentTrees)
{
    in_backend([] {
        put_objects();
        struct Case {
            Node *expr;
            const char *message;
        };
        RangeTblEntry *join = makeNode(RangeTblEntry);
        join->rtekind = RE_JOIN;
        join->joinaliasvars = list_make1(makeVar(1, 1, INT4OID, -1, InvalidOid, 0));
        auto over_join = [&](int16 attno) {
            Query *q = makeNode(Query);
            q->commandType = CommandType::Select;
            q->rtable = list_make2(relation_rte(Table), join);
            q->targetList =
                list_make1(makeTargetEntry((Expr *) makeVar(2, attno, INT4OID, -1, InvalidOid, 0), 1, nullptr, false));
            return (Node *) q;
        };
        const Case cases[] = {
            {(Node *) makeNode(SubPlan), "already-planned subqueries not supported"},
            {over_join(2), "invalid varattno 2"},
            {over_join(-1), "invalid varattno -1"},
            {(Node *) makeVar(2, 1, INT4OID, -1, InvalidOid, 0), "invalid varno 2"},
            {(Node *) makeVar(0, 1, INT4OID, -1, InvalidOid, 0), "invalid varno 0"},
            {(Node *) makeVar(1, 1, INT4OID, -1, InvalidOid, 1), "invalid varlevelsup 1"},
        };
        ObjectAddress def{AttrDefaultRelationId, 31, 0};
        for (const Case &c : cases) {
            BeginInternalSubTransaction(nullptr);
            auto err = catch_error([&] {
                recordDependencyOnSingleRelExpr(&def, c.expr, Table, DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
            });
            RollbackAndReleaseCurrentSubTransaction();
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->message, c.message);
        }
        // The varno limit itself is accepted.
        recordDependencyOnSingleRelExpr(&def, (Node *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0), Table,
                                        DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
        CommandCounterIncrement();
        EXPECT_EQ(rows_of(AttrDefaultRelationId, 31), (std::vector<Row>{{RelationRelationId, Table, 1, 'a'}}));

        // A result column of INSERT must name a valid range-table entry.
        Query *q = makeNode(Query);
        q->commandType = CommandType::Insert;
        q->resultRelation = 2;
        q->rtable = list_make1(relation_rte(Table));
        BeginInternalSubTransaction(nullptr);
        auto err = catch_error([&] { recordDependencyOnExpr(&def, (Node *) q, NIL, DEPENDENCY_NORMAL); });
        RollbackAndReleaseCurrentSubTransaction();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "invalid resultRelation 2");
    });
}

TEST(ObjectAddressArrayTest, DuplicatesGoAndAWholeObjectGivesWayToItsColumn)
{
    ScratchContext scratch;
    ObjectAddressArray *a = new_object_addresses();
    const ObjectAddress in[] = {{1259, 5, 0}, {1259, 5, 2}, {1259, 5, 2}, {1247, 3, 0},
                                {1259, 4, 0}, {1259, 6, -1}, {1259, 6, 1}, {1247, 3, 0}};
    for (const ObjectAddress &o : in)
        add_exact_object_address(&o, a);
    eliminate_duplicate_dependencies(a);
    std::vector<std::tuple<Oid, Oid, int32>> out;
    for (int i = 0; i < a->numrefs; i++)
        out.emplace_back(a->refs[i].classId, a->refs[i].objectId, a->refs[i].objectSubId);
    // Sub-ids compare unsigned: -1 sorts after 1.
    EXPECT_EQ(out, (std::vector<std::tuple<Oid, Oid, int32>>{
                       {1247, 3, 0}, {1259, 4, 0}, {1259, 5, 2}, {1259, 6, 1}, {1259, 6, -1}}));

    // Growth beyond the first 32 keeps the order of addition; presence covers a column's whole object.
    ObjectAddressArray *b = new_object_addresses();
    for (int i = 0; i < 65; i++)
        add_object_address(OCLASS_TYPE, Oid(1000 + i), 0, b);
    ASSERT_EQ(b->numrefs, 65);
    for (int i = 0; i < 65; i++)
        EXPECT_EQ(b->refs[i].objectId, Oid(1000 + i));
    add_object_address(OCLASS_CLASS, 77, 0, b);
    ObjectAddress column{RelationRelationId, 77, 3}, whole{RelationRelationId, 78, 0};
    EXPECT_TRUE(object_address_present(&column, b));
    EXPECT_FALSE(object_address_present(&whole, b));
    add_exact_object_address(&column, b);
    ObjectAddress table{RelationRelationId, 79, 0}, tablecol{RelationRelationId, 79, 1};
    add_exact_object_address(&tablecol, b);
    EXPECT_FALSE(object_address_present(&table, b)); // a column does not stand for its table
    free_object_addresses(a);
    free_object_addresses(b);
}

} // namespace
