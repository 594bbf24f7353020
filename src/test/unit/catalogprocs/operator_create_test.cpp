// OperatorCreate on real catalogs: operator names, the unary and boolean
// rules, shells for commutators and negators, and the reverse links.
#include "catalogprocs/catalogprocs_support.h"

#include "catalog/qx_operator_fn.h"
#include "catalog/qx_proc_fn.h"
#include "nodes/value.h"
#include "support/template1_backend.h"
#include "utils/acl.h"
#include "utils/oid.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

namespace {

// Built-in functions the operators are given: int4eq (bool) and int4pl (int4).

Oid operator_column(Oid opno, int attnum)
{
    // The tuple belongs to the cache, so the value is read before the release. It is taken as an
    // OID whatever the column holds, so attnum must name an OID-like column; an opno without a
    // row, 0 included, raises an error.
    HeapTuple tup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(opno));
    if (tup == nullptr)
        elog(ERROR, "no operator %u", opno);
    bool isnull;
    Oid v = DatumGetObjectId(SysCacheGetAttr(OPERATOR_BY_OID, tup, attnum, &isnull));
    ReleaseSysCache(tup);
    return v;
}

// The name list schema.name.
List *qualified(const char *schema, const char *name)
{
    return list_make2(makeString(pstrdup(schema)), makeString(pstrdup(name)));
}

// Finds shells as well as defined operators and drops the flag that tells them apart; 0 means
// there is no such row.
Oid operator_oid(const char *name, Oid nsp, Oid left, Oid right)
{
    bool defined;
    return OperatorGet(name, nsp, left, right, &defined);
}

TEST(OperatorName, TheOperatorCharacterRules)
{
    struct Case {
        const char *name;
        bool valid;
    };
    const Case cases[] = {
        {"+", true},    {"<=>", true}, {"@-", true},  {"?-", true},  {"-", true},   {"~~", true},
        {"=-", false},  {"*+", false}, {"!=", false}, {"a+", false}, {"+--", false}, {"/*", false},
        {"<>/*x", false}, {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(validOperatorName(c.name), c.valid) << c.name;
    // 63 characters is the longest name accepted, and one more is refused rather than cut short.
    std::string longest(63, '<');
    EXPECT_TRUE(validOperatorName(longest.c_str()));
    std::string too_long(64, '<');
    EXPECT_FALSE(validOperatorName(too_long.c_str()));
}

class OperatorCreateTest : public ::testing::Test {
  protected:
    // googletest builds a new fixture object for each test, so each gets its own Template1 and
    // several of them can make a schema s.
    Template1 db_;
};

TEST_F(OperatorCreateTest, RefusesWhatOnlyBinaryOrBooleanOperatorsMayHave)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        std::vector<std::string> out;
        auto op = [&](const char *name, Oid left, Oid right, Oid fn, List *com, List *neg, Oid rest, Oid join,
                      bool merges, bool hashes) {
            // An accepted operator stays for the calls after it, while a refused one leaves its
            // name free to be tried again.
            out.push_back(attempt_sub([&] { OperatorCreate(name, nsp, left, right, fn, com, neg, rest, join, merges, hashes); }));
        };
        List *self = qualified("s", "===");
        op("*+", INT4OID, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 0, false, false);
        // No left operand makes a prefix operator. int4eq returns bool, so the boolean rules are
        // met and the refusal of each of these four comes from the one extra argument it carries.
        op("===", InvalidOid, INT4OID, F_INT4EQ, self, nullptr, 0, 0, false, false);
        op("===", InvalidOid, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 105, false, false);
        op("===", InvalidOid, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 0, true, false);
        op("===", InvalidOid, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 0, false, true);
        // Now the operators are binary but int4pl returns int4, which leaves the boolean rules as
        // the reason for these five refusals.
        op("<+>", INT4OID, INT4OID, F_INT4PL, nullptr, qualified("s", "---"), 0, 0, false, false);
        op("<+>", INT4OID, INT4OID, F_INT4PL, nullptr, nullptr, 101, 0, false, false);
        op("<+>", INT4OID, INT4OID, F_INT4PL, nullptr, nullptr, 0, 105, false, false);
        op("<+>", INT4OID, INT4OID, F_INT4PL, nullptr, nullptr, 0, 0, true, false);
        op("<+>", INT4OID, INT4OID, F_INT4PL, nullptr, nullptr, 0, 0, false, true);
        op("===", INT4OID, INT4OID, F_INT4EQ, nullptr, qualified("s", "==="), 0, 0, false, false);
        op("===", INT4OID, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 0, false, false);
        // The same name and operand types a second time: the row made by the call before is
        // already seen, with no CommandCounterIncrement between them here.
        op("===", INT4OID, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 0, false, false);
        return out;
    });
    const std::vector<std::string> expected = {
        "42602 \"*+\" is not a valid operator name / ",
        "42P13 only binary operators can have commutators / ",
        "42P13 only binary operators can have join selectivity / ",
        "42P13 only binary operators can merge join / ",
        "42P13 only binary operators can hash / ",
        "42P13 only boolean operators can have negators / ",
        "42P13 only boolean operators can have restriction selectivity / ",
        "42P13 only boolean operators can have join selectivity / ",
        "42P13 only boolean operators can merge join / ",
        "42P13 only boolean operators can hash / ",
        "42P13 operator cannot be its own negator or sort operator / ",
        "ok",
        "42723 operator === already exists / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(OperatorCreateTest, ASelfCommutatorLinksToItself)
{
    std::string line = db_.run1([] {
        Oid nsp = make_schema("s");
        // The commutator named here does not exist when the call starts, so the link has to be set
        // to the row being made and not to a shell.
        OperatorCreate("===", nsp, INT4OID, INT4OID, F_INT4EQ, qualified("s", "==="), nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        Oid op = operator_oid("===", nsp, INT4OID, INT4OID);
        return std::string(operator_column(op, Anum_qx_operator_oprcom) == op ? "self" : "other") + " " +
               std::to_string(operator_column(op, Anum_qx_operator_oprresult));
    });
    EXPECT_EQ(line, "self 16");
}

TEST_F(OperatorCreateTest, AMissingCommutatorBecomesAShellThatALaterDefinitionFillsIn)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        // <<< on (int4, int8) names >>> on (int8, int4) as commutator and !<< on (int4, int8) as negator.
        OperatorCreate("<<<", nsp, INT4OID, INT8OID, F_INT4EQ, qualified("s", ">>>"), qualified("s", "!<<"), 0, 0,
                       false, false);
        CommandCounterIncrement();
        // A commutator takes the operands swapped, so the shell is looked up on (int8, int4),
        // while a negator keeps their order. int4eq is accepted for these operand types, and that
        // is enough here: the test reads catalog rows and runs no operator.
        Oid first = operator_oid("<<<", nsp, INT4OID, INT8OID);
        Oid shell = operator_oid(">>>", nsp, INT8OID, INT4OID);
        Oid negator = operator_oid("!<<", nsp, INT4OID, INT8OID);
        std::vector<std::string> out;
        // A shell has code 0 but already holds the link back to the operator that caused it. Its
        // owner is 10, the bootstrap superuser the body runs as.
        out.push_back(std::string(OidIsValid(shell) ? "shell made" : "no shell") + " code " +
                      std::to_string(operator_column(shell, Anum_qx_operator_oprcode)) + " com " +
                      (operator_column(shell, Anum_qx_operator_oprcom) == first ? "first" : "unset") + " negate " +
                      (operator_column(negator, Anum_qx_operator_oprnegate) == first ? "first" : "unset") + " owner " +
                      std::to_string(operator_column(shell, Anum_qx_operator_oprowner)));
        out.push_back(
            std::string(operator_column(first, Anum_qx_operator_oprcom) == shell ? "first->shell" : "first->?") +
            (operator_column(first, Anum_qx_operator_oprnegate) == negator ? " first-neg->negator" : " first-neg->?"));
        // Defining the commutator fills the shell in and keeps its OID.
        OperatorCreate(">>>", nsp, INT8OID, INT4OID, F_INT4EQ, qualified("s", "<<<"), nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        Oid filled = operator_oid(">>>", nsp, INT8OID, INT4OID);
        // The OID must stay, because <<< stores it as its commutator: a new row would leave that
        // link on the old one. The code goes from 0 to 65, the OID of int4eq.
        out.push_back(std::string(filled == shell ? "same oid" : "new oid") + " code " +
                      std::to_string(operator_column(filled, Anum_qx_operator_oprcode)) + " com " +
                      (operator_column(filled, Anum_qx_operator_oprcom) == first ? "first" : "other"));
        return out;
    });
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "shell made code 0 com first negate first owner 10");
    EXPECT_EQ(lines[1], "first->shell first-neg->negator");
    EXPECT_EQ(lines[2], "same oid code 65 com first");
}

TEST_F(OperatorCreateTest, AnExistingLinkIsNotOverwritten)
{
    std::string line = db_.run1([] {
        Oid nsp = make_schema("s");
        // ## is its own commutator; @@ then names ## as its commutator, which keeps its link.
        OperatorCreate("##", nsp, INT4OID, INT4OID, F_INT4EQ, qualified("s", "##"), nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        // @@ gets its link to ## although ## goes on pointing to itself, so commutator links need
        // not run both ways.
        OperatorCreate("@@", nsp, INT4OID, INT4OID, F_INT4EQ, qualified("s", "##"), nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        Oid hash = operator_oid("##", nsp, INT4OID, INT4OID);
        Oid at = operator_oid("@@", nsp, INT4OID, INT4OID);
        // The same for negators: #! and !# negate each other; %% then names #! as its negator.
        OperatorCreate("#!", nsp, INT4OID, INT4OID, F_INT4EQ, nullptr, qualified("s", "!#"), 0, 0, false, false);
        CommandCounterIncrement();
        // Fills in the shell that #! made, so the pair is linked in full before %% names #!.
        OperatorCreate("!#", nsp, INT4OID, INT4OID, F_INT4EQ, nullptr, qualified("s", "#!"), 0, 0, false, false);
        CommandCounterIncrement();
        OperatorCreate("%%", nsp, INT4OID, INT4OID, F_INT4EQ, nullptr, qualified("s", "#!"), 0, 0, false, false);
        CommandCounterIncrement();
        Oid bang = operator_oid("#!", nsp, INT4OID, INT4OID);
        Oid other = operator_oid("!#", nsp, INT4OID, INT4OID);
        Oid pct = operator_oid("%%", nsp, INT4OID, INT4OID);
        return std::string(operator_column(hash, Anum_qx_operator_oprcom) == hash ? "kept" : "overwritten") + " " +
               (operator_column(at, Anum_qx_operator_oprcom) == hash ? "linked" : "unlinked") + " | " +
               (operator_column(bang, Anum_qx_operator_oprnegate) == other ? "kept" : "overwritten") + " " +
               (operator_column(pct, Anum_qx_operator_oprnegate) == bang ? "linked" : "unlinked");
    });
    EXPECT_EQ(line, "kept linked | kept linked");
}

TEST_F(OperatorCreateTest, AnotherRolesShellOrCommutatorIsRefused)
{
    std::vector<std::string> lines = db_.run([] {
        // The other role owns the schema (so it may look and create there) but not the operators in it.
        Oid other = make_role("other");
        Oid nsp = NamespaceCreate("s", other, false);
        (void) make_schema("t");
        (void) OperatorShellMake("<#>", nsp, INT4OID, INT4OID);
        // Made by the superuser before the role changes, like the shell <#>, so the other role may
        // create in s but owns neither operator.
        OperatorCreate("<%>", nsp, INT4OID, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        become_role(other);
        std::vector<std::string> out;
        out.push_back(attempt_sub(
            [&] { OperatorCreate("<#>", nsp, INT4OID, INT4OID, F_INT4EQ, nullptr, nullptr, 0, 0, false, false); }));
        // Naming <%> as commutator would mean writing a link into its row, which takes ownership
        // of it. The name <&> is free again for the next call because this one is rolled back.
        out.push_back(attempt_sub([&] {
            OperatorCreate("<&>", nsp, INT4OID, INT4OID, F_INT4EQ, qualified("s", "<%>"), nullptr, 0, 0, false, false);
        }));
        out.push_back(attempt_sub([&] {
            OperatorCreate("<&>", nsp, INT4OID, INT4OID, F_INT4EQ, nullptr, qualified("s", "<!>"), 0, 0, false, false);
        }));
        // A shell in a schema of another owner is refused.
        out.push_back(attempt_sub([&] {
            OperatorCreate("<|>", nsp, INT4OID, INT4OID, F_INT4EQ, qualified("t", "<!>"), nullptr, 0, 0, false, false);
        }));
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "42501 must be owner of operator <#> / ");
    EXPECT_EQ(lines[1], "42501 must be owner of operator s.<%> / ");
    EXPECT_EQ(lines[2], "ok");
    EXPECT_EQ(lines[3], "42501 permission denied for schema t / ");
}

// Gives role USAGE (not CREATE) on the schema beside the owner's own rights.
void grant_usage(Oid nsp, Oid owner, Oid role)
{
    // A stored list takes the place of the built-in default rights, so the owner's own have to be
    // written out beside the new entry.
    Acl *acl = allocacl(2);
    ACL_DAT(acl)[0] = AclItem{owner, owner, ACL_USAGE | ACL_CREATE};
    ACL_DAT(acl)[1] = AclItem{role, owner, ACL_USAGE};
    Relation rel = heap_open(NamespaceRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(NAMESPACE_BY_OID, ObjectIdGetDatum(nsp));
    // The arrays have one slot for each column of the row, and slot 2, the third column, is the
    // privilege list; replaces leaves the other two as they are.
    Datum values[3] = {0, 0, PointerGetDatum(acl)};
    bool nulls[3] = {};
    bool replaces[3] = {false, false, true};
    HeapTuple newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, replaces);
    // heap_modify_tuple carries the old row's position over to newtup, so t_self points to the row
    // to replace. The indexes come after, since the update sets t_self to the place of the new
    // version.
    simple_heap_update(rel, &newtup->t_self, newtup);
    CatalogUpdateIndexes(rel, newtup);
    heap_close(rel, RowExclusiveLock);
    CommandCounterIncrement();
}

TEST_F(OperatorCreateTest, AShellNeedsCreateOnItsSchema)
{
    std::vector<std::string> lines = db_.run([] {
        Oid other = make_role("other");
        Oid own = NamespaceCreate("mine", other, false);
        Oid t = make_schema("t");
        // With USAGE the lookup in t gets through, so the refusal below is about CREATE. It has to
        // come before the change of role, while the body still runs as the superuser.
        grant_usage(t, BOOTSTRAP_SUPERUSERID, other);
        become_role(other);
        std::vector<std::string> out;
        // The commutator would be made in t, where the role may look but not create.
        out.push_back(attempt_sub([&] {
            OperatorCreate("<|>", own, INT4OID, INT4OID, F_INT4EQ, qualified("t", "<!>"), nullptr, 0, 0, false, false);
        }));
        out.push_back(attempt_sub([&] {
            OperatorCreate("<|>", own, INT4OID, INT4OID, F_INT4EQ, qualified("mine", "<!>"), nullptr, 0, 0, false,
                           false);
        }));
        return out;
    });
    const std::vector<std::string> expected = {"42501 permission denied for schema t / ", "ok"};
    EXPECT_EQ(lines, expected);
}

TEST_F(OperatorCreateTest, ShellsRecordTheirDependencies)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        Oid shell = OperatorShellMake("<#>", nsp, INT4OID, INT4OID);
        std::vector<std::string> out = dependencies_of(OperatorRelationId, shell);
        // The schema's OID is not known outside the body, so it travels out as the last line,
        // after the dependency rows.
        out.push_back("schema " + std::to_string(nsp));
        return out;
    });
    ASSERT_FALSE(lines.empty());
    // Skips the seven characters of the word schema and its space: "schema 16500" gives "16500".
    std::string nsp = lines.back().substr(7);
    // 2615 is the OID of the schema catalog and n marks a normal dependency. If the shell had no
    // rows, lines[0] would be the schema line and fail here.
    EXPECT_EQ(lines[0], "2615/" + nsp + "/n") << ::testing::PrintToString(lines);
}

} // namespace

namespace {

// OperatorLookup finds an operator by the search path or by schema, shells
// included (not defined), and answers 0 without an error when there is none.
TEST_F(OperatorCreateTest, OperatorLookupFindsDefinedOperatorsAndShellsWithoutRaising)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        OperatorCreate("<<<", nsp, INT4OID, INT4OID, F_INT4EQ, qualified("s", ">>>"), nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        std::vector<std::string> out;
        auto lookup = [&](List *name, Oid left, Oid right, Oid want) {
            // Starts as true so that "undefined" in the output proves the lookup wrote false.
            bool defined = true;
            Oid found = OperatorLookup(name, left, right, &defined);
            // "found" means the OID was the one wanted, so a search that should come up empty
            // prints "found undefined" for 0; a mismatch prints the OID it got.
            out.push_back(std::string(found == want ? "found" : "other ") +
                          (found == want ? "" : std::to_string(found)) + (defined ? " defined" : " undefined"));
        };
        lookup(qualified("s", "<<<"), INT4OID, INT4OID, operator_oid("<<<", nsp, INT4OID, INT4OID));
        lookup(qualified("s", ">>>"), INT4OID, INT4OID, operator_oid(">>>", nsp, INT4OID, INT4OID));
        lookup(qualified("s", "<<<"), INT4OID, INT8OID, InvalidOid);
        // Unqualified: the search path, qx_catalog first.
        lookup(list_make1(makeString(pstrdup("+"))), INT4OID, INT4OID,
               operator_oid("+", QX_CATALOG_NAMESPACE, INT4OID, INT4OID));
        // Schema s is not on the search path, so the operator that s.<<< finds is missed without
        // its schema.
        lookup(list_make1(makeString(pstrdup("<<<"))), INT4OID, INT4OID, InvalidOid);
        return out;
    });
    const std::vector<std::string> expected = {"found defined", "found undefined", "found undefined",
                                               "found defined", "found undefined"};
    EXPECT_EQ(lines, expected);
}

} // namespace
