// Type commands through SQL in a template1 backend: the access-control list
// after an owner change, what goes with a dropped enum or range type, the
// order of a domain's constraint list, and binary record input errors.
#include "support/builtin_call.h"
#include "support/sql_rows.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "catalog/dependency.h"
#include "catalog/qx_oids.h"
#include "commands/typecmds.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "nodes/execnodes.h"
#include "utils/fmgrprotos.h"

#include <string>
#include <vector>

namespace {

// Tests pass their body to in_backend, which runs it on the suite's db_ through
// check_in_template1. Inside, they set up types and tables with SQL, then check the result either
// by querying the catalogs or by calling backend functions directly, mostly with oids looked up by
// oid_of.
class TypeCommands : public Template1Suite<TypeCommands> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// Writes the role's row straight into the catalog under a fixed oid, as a non-superuser. The
// caller must run CommandCounterIncrement before SQL can find the role by name.
void insert_role(Oid oid, const char *name)
{
    InsertCatalogRow(AuthIdRelationId,
                     {{"rolname", CatalogNameValue(name)},
                      {"rolinherit", BoolGetDatum(true)},
                      {"rolsuper", BoolGetDatum(false)},
                      {"rolcatupdate", BoolGetDatum(false)},
                      {"rolconnlimit", Int32GetDatum(-1)}},
                     oid);
}

// Errors arrive as rows of text, so a statement counts as failed when a line starts with "ERROR";
// the word further along a line does not count. A failure is recorded and the test carries on.
void run_ok(const std::string &sql)
{
    for (const std::string &line : sql_rows(sql))
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << sql << " => " << line;
}

// The query must answer with a single number. An error text or an empty answer makes std::stoul
// throw.
Oid oid_of(const std::string &sql) { return (Oid) std::stoul(sql_value(sql)); }

TEST_F(TypeCommands, OwnerChangeMovesTheRightsToTheNewOwner)
{
    in_backend([] {
        insert_role(61001, "type_owner1");
        insert_role(61002, "type_owner2");
        insert_role(61003, "type_user");
        // Makes the three role rows visible to the statements that follow in this transaction;
        // without it ALTER TYPE could not find type_owner1.
        CommandCounterIncrement();
        run_ok("CREATE TYPE owned AS ENUM ('a')");
        run_ok("ALTER TYPE owned OWNER TO type_owner1");
        run_ok("GRANT USAGE ON TYPE owned TO type_user");
        // Entries read grantee=rights/grantor, with an empty grantee for PUBLIC. The single GRANT
        // writes out the default rights of PUBLIC and the owner as well, hence three entries.
        EXPECT_EQ(sql_value("SELECT typacl::text FROM qx_type WHERE typname = 'owned'"),
                  "{=U/type_owner1,type_owner1=U/type_owner1,type_user=U/type_owner1}");
        run_ok("ALTER TYPE owned OWNER TO type_owner2");
        // No right stays with the old owner, as a grantee or as a grantor.
        EXPECT_EQ(sql_value("SELECT typacl::text FROM qx_type WHERE typname = 'owned'"),
                  "{=U/type_owner2,type_owner2=U/type_owner2,type_user=U/type_owner2}");
        // The array type _owned was created along with the enum and has to change owner too,
        // though ALTER TYPE named just the element type.
        EXPECT_EQ(sql_value("SELECT r.rolname FROM qx_type t JOIN qx_authid r ON r.oid = t.typowner "
                            "WHERE t.typname = '_owned'"),
                  "type_owner2");
        // A type never granted keeps a null list.
        run_ok("CREATE TYPE plain_owned AS ENUM ('a')");
        run_ok("ALTER TYPE plain_owned OWNER TO type_owner1");
        EXPECT_EQ(sql_value("SELECT typacl IS NULL FROM qx_type WHERE typname = 'plain_owned'"), "t");
    });
}

TEST_F(TypeCommands, DroppingEnumAndRangeTypesTakesTheirRows)
{
    in_backend([] {
        run_ok("CREATE TYPE dropped_enum AS ENUM ('x', 'y')");
        run_ok("CREATE TYPE dropped_range AS RANGE (subtype = int8)");
        // The oids are read before the drop, since the names no longer resolve to a type
        // afterwards and the later counts search by oid.
        Oid enumOid = oid_of("SELECT 'dropped_enum'::regtype::oid");
        Oid rangeOid = oid_of("SELECT 'dropped_range'::regtype::oid");
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_enum WHERE enumtypid = " + std::to_string(enumOid)), "2");
        // Creating a range type also creates two constructor functions of the same name, one with
        // two arguments and one with three.
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_proc WHERE proname = 'dropped_range'"), "2");
        for (Oid typoid : {enumOid, rangeOid}) {
            // The final 0 in the address means the whole type rather than a column. DROP_RESTRICT
            // still succeeds here because the array type and the constructors are internal
            // dependents of the type.
            ObjectAddress object{TypeRelationId, typoid, 0};
            performDeletion(&object, DROP_RESTRICT, 0);
        }
        // Lets the counting queries below see the deletions.
        CommandCounterIncrement();
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_enum WHERE enumtypid = " + std::to_string(enumOid)), "0");
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_range WHERE rngtypid = " + std::to_string(rangeOid)), "0");
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_type WHERE typname IN ('dropped_enum', '_dropped_enum', "
                            "'dropped_range', '_dropped_range')"),
                  "0");
        EXPECT_EQ(sql_value("SELECT count(*) FROM qx_proc WHERE proname = 'dropped_range'"), "0");
    });
}

TEST_F(TypeCommands, DomainConstraintsComeNotNullFirstThenBaseMost)
{
    in_backend([] {
        run_ok("CREATE DOMAIN inner_d AS int CONSTRAINT inner_a CHECK (VALUE > 0) CONSTRAINT inner_b CHECK (VALUE < 100)");
        run_ok("CREATE DOMAIN outer_d AS inner_d NOT NULL CONSTRAINT outer_a CHECK (VALUE <> 50)");
        Oid outerOid = oid_of("SELECT 'outer_d'::regtype::oid");
        std::vector<std::string> names;
        std::vector<int> kinds;
        for (ListItem *l = list_head(GetDomainConstraints(outerOid)); l != nullptr; l = lnext(l)) {
            auto *item = (DomainCheckEntry *) lfirst(l);
            names.push_back(item->name);
            kinds.push_back(item->constraintType);
            // Comparing the two conditions checks both directions: a NOT NULL entry has no check
            // expression, and any other entry must have one.
            EXPECT_EQ(item->check == nullptr, item->constraintType == DOM_CONSTRAINT_NOTNULL);
        }
        // The base-most domain's checks come before the outer one's (each level in reverse scan order).
        ASSERT_EQ(names.size(), 4u);
        // NOT NULL leads although the outer domain declares it. The four entries are this one, two
        // checks from inner_d and one from outer_d.
        EXPECT_EQ(names[0], "NOT NULL");
        EXPECT_EQ(kinds[0], DOM_CONSTRAINT_NOTNULL);
        EXPECT_TRUE((names[1] == "inner_a" && names[2] == "inner_b") || (names[1] == "inner_b" && names[2] == "inner_a"));
        EXPECT_EQ(names[3], "outer_a");
        // NOT NULL of an inner level reaches the outer domain too.
        run_ok("CREATE DOMAIN nn_inner AS int NOT NULL");
        run_ok("CREATE DOMAIN nn_outer AS nn_inner");
        // nn_outer declares no constraint itself, so the one entry must come from nn_inner. The
        // length assertion leaves the lambda before linitial could run on an empty list.
        List *l = GetDomainConstraints(oid_of("SELECT 'nn_outer'::regtype::oid"));
        ASSERT_EQ(list_length(l), 1);
        EXPECT_EQ(((DomainCheckEntry *) linitial(l))->constraintType, DOM_CONSTRAINT_NOTNULL);
    });
}

// A binary record message: a column count, then per column (type, length, bytes) with length -1 for null.
struct Column {
    Oid type;
    // Sent as given, even when it does not match the bytes that follow.
    int32 length;
    int32 value;
};

// Builds the message, hands it to record_recv and returns the error, or nothing if the record was
// accepted. The count is sent separately from the number of columns, so the two can disagree. The
// subtransaction lets the next case run after a failure.
std::optional<CaughtError> receive_record(Oid rowtype, int32 count, std::initializer_list<Column> cols)
{
    return catch_error_in_subtransaction([&] {
        StringInfoData buf;
        initStringInfo(&buf);
        zq_sendint(&buf, count, 4);
        for (const Column &c : cols) {
            zq_sendint(&buf, (int) c.type, 4);
            zq_sendint(&buf, c.length, 4);
            // Value bytes follow for length 4 alone. {INT4OID, 5, 2} therefore promises five bytes
            // and sends none, which gives "insufficient data left in message".
            if (c.length == 4)
                zq_sendint(&buf, c.value, 4);
        }
        (void) call_builtin(record_recv, {PointerGetDatum(&buf), ObjectIdGetDatum(rowtype), Int32GetDatum(-1)});
    });
}

TEST_F(TypeCommands, RecordReceiveChecksCountsTypesAndLengths)
{
    in_backend([] {
        run_ok("CREATE TABLE recv_pair (a int4, b int4)");
        Oid rowtype = oid_of("SELECT 'recv_pair'::regtype::oid");
        // Each failing case breaks one part of a valid message for two int4 columns. Count 3 is
        // refused against the row type before the missing third column is read, and length -2 is
        // an error because -1 alone marks a null.
        struct Case {
            int32 count;
            std::vector<Column> cols;
            const char *sqlstate; // null: accepted
            const char *message;
        } cases[] = {
            {2, {{INT4OID, 4, 1}, {INT4OID, -1, 0}}, nullptr, nullptr},
            {3, {{INT4OID, 4, 1}, {INT4OID, 4, 2}}, "42804", "wrong number of columns: 3, expected 2"},
            {1, {{INT4OID, 4, 1}}, "42804", "wrong number of columns: 1, expected 2"},
            {2, {{INT4OID, 4, 1}, {INT8OID, 4, 2}}, "42804", "wrong data type: 20, expected 23"},
            {2, {{INT4OID, 4, 1}, {INT4OID, 5, 2}}, "22P03", "insufficient data left in message"},
            {2, {{INT4OID, 4, 1}, {INT4OID, -2, 2}}, "22P03", "insufficient data left in message"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.message != nullptr ? c.message : "accepted");
            std::optional<CaughtError> err;
            // An initializer_list cannot be built from a vector of run-time size, so each size is
            // spelled out. Cases must hold one or two columns, as the default branch reads
            // cols[1].
            switch (c.cols.size()) {
            case 1:
                err = receive_record(rowtype, c.count, {c.cols[0]});
                break;
            default:
                err = receive_record(rowtype, c.count, {c.cols[0], c.cols[1]});
                break;
            }
            if (c.sqlstate == nullptr) {
                EXPECT_FALSE(err.has_value());
                continue;
            }
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
            EXPECT_EQ(err->message, c.message);
        }
    });
}

TEST_F(TypeCommands, DroppedColumnsAreSkippedInRecordIoAndComparison)
{
    in_backend([] {
        run_ok("CREATE TABLE with_dropped (a int4, b text, c int4)");
        // The state a dropped column leaves: its slot stays, marked dropped.
        run_ok("UPDATE qx_attribute SET attisdropped = true WHERE attrelid = 'with_dropped'::regclass AND attnum = 2");
        // Two fields fill three slots: 1 goes to a, b is passed over and 3 goes to c.
        EXPECT_EQ(sql_value("SELECT '(1,3)'::with_dropped::text"), "(1,3)");
        EXPECT_EQ(sql_value("SELECT ('(1,3)'::with_dropped).c"), "3");
        EXPECT_EQ(sql_value("SELECT '(1,3,4)'::with_dropped"),
                  "ERROR 22P02 malformed record literal: \"(1,3,4)\"");
        // The first pair is equal in both live columns, the second is decided by c (3 < 4) and the
        // third by a (2 > 1).
        EXPECT_EQ(sql_value("SELECT '(1,3)'::with_dropped = '(1,3)'::with_dropped, "
                            "'(1,3)'::with_dropped < '(1,4)'::with_dropped, "
                            "'(2,3)'::with_dropped > '(1,4)'::with_dropped"),
                  "t|t|t");
        Oid rowtype = oid_of("SELECT 'with_dropped'::regtype::oid");
        // The count in a binary message covers live columns, so 2 is accepted, while 3, the number
        // of slots, is refused below.
        EXPECT_FALSE(receive_record(rowtype, 2, {{INT4OID, 4, 1}, {INT4OID, 4, 3}}).has_value());
        std::optional<CaughtError> err = receive_record(rowtype, 3, {{INT4OID, 4, 1}, {INT4OID, 4, 3}});
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "wrong number of columns: 3, expected 2");
    });
}

} // namespace
