// Dependency rows and the deletion driver over template1's catalogs:
// recording (pinned objects skipped), removing and repointing rows, the
// order in which a cascaded drop removes objects, what it reports (with the
// 100-line cut of the client's detail), the refusals (restrict, owned
// objects, pinned objects) and the redirection of a drop to an owner.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "commands/extension.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "dependency/depend_rows.h"
#include "support/proc_rows.h"
#include "support/template1_checks.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Row = DependRowTuple;

// Sub-id 0 stands for the object as a whole; a column of a relation has its column number there.
ObjectAddress type_addr(Oid oid) { return ObjectAddress{TypeRelationId, oid, 0}; }

// A base type row named name in qx_catalog.
void put_type(Oid oid, const char *name)
{
    // The OID is given by the caller, so that tests can name a type before its row exists. The row
    // can be found by lookups only after the next CommandCounterIncrement.
    InsertCatalogRow(TypeRelationId,
                     {{"typname", CatalogNameValue(name)},
                      {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                      {"typlen", Int16GetDatum(4)},
                      {"typbyval", BoolGetDatum(true)},
                      {"typtype", CharGetDatum('b')},
                      {"typalign", CharGetDatum('i')},
                      {"typstorage", CharGetDatum('p')}},
                     oid);
}

// A pin row on the object, as the cluster set-up program writes it.
void put_pin(const ObjectAddress &obj)
{
    // A pin names only the referenced object and leaves the dependent side unset, since it stands
    // for the system as a whole. It is matched by address, so the object needs no catalog row of
    // its own.
    InsertCatalogRow(DependRelationId, {{"refclassid", ObjectIdGetDatum(obj.classId)},
                                        {"refobjid", ObjectIdGetDatum(obj.objectId)},
                                        {"refobjsubid", Int32GetDatum(obj.objectSubId)},
                                        {"deptype", CharGetDatum('p')}});
}

// The first type depends on the second: depend(9002, 9001, ...) means that dropping 9001 affects
// 9002.
void depend(Oid dependent, Oid referenced, DependencyType type)
{
    ObjectAddress a = type_addr(dependent), b = type_addr(referenced);
    recordDependencyOn(&a, &b, type);
}

// Records the objects the deletion driver removes, in order.
std::vector<Oid> g_dropped;
// Filled in step with g_dropped, so that entry i of both lists belongs to the same removal.
std::vector<int> g_dropflags;
// The hook is called for other kinds of access too. arg is cast to ObjectAccessDrop inside the
// check, because it has that type for OAT_DROP and may be something else otherwise.
void record_drop(ObjectAccessType access, Oid, Oid objectId, int, void *arg)
{
    if (access == OAT_DROP) {
        g_dropped.push_back(objectId);
        g_dropflags.push_back(static_cast<ObjectAccessDrop *>(arg)->dropflags);
    }
}

// Ends a deletion at its first removal, once the search and the report are done.
void stop_at_first_drop(ObjectAccessType access, Oid, Oid, int, void *)
{
    // The error lets the caller tell two outcomes apart: this message means that the deletion
    // passed its checks and began removing, another one means that it was refused earlier. It must
    // run inside in_subxact, which rolls back what was begun.
    if (access == OAT_DROP)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("stopped before the first removal")));
}

// Records removals for as long as it lives. The lists are global and the destructor sets the hook
// to null instead of restoring an earlier one, so two recorders must not overlap: the end of one
// would silence the other.
struct DropRecorder {
    DropRecorder()
    {
        g_dropped.clear();
        g_dropflags.clear();
        object_access_hook = record_drop;
    }
    ~DropRecorder() { object_access_hook = nullptr; }
};

bool type_exists(Oid oid) { return SearchSysCacheExists1(TYPE_BY_OID, ObjectIdGetDatum(oid)); }

// The detail a report gave the server log, as a recorder cannot see it.
std::string g_log_detail;
// The hook that was in place before keep_log_detail. The test sets it before installing its own,
// and keep_log_detail passes each report on to it, so that a hook already there still gets them.
emit_log_hook_type g_saved_hook;
void keep_log_detail(ErrorData *edata)
{
    // Each NOTICE overwrites the last, and one without a separate log detail clears the string, so
    // the text of an earlier deletion cannot be taken for that of the current one.
    if (edata->level == NOTICE)
        g_log_detail = edata->detail_log ? edata->detail_log : "";
    if (g_saved_hook != nullptr)
        g_saved_hook(edata);
}

class DependencyTest : public Template1Suite<DependencyTest> {
  protected:
    // The bodies use the same low OIDs, such as 9001, for different types, so none may leave its
    // rows behind for another.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }

    // Runs fn in a subtransaction that is rolled back when fn fails; the error or nothing.
    static std::optional<CaughtError> in_subxact(const std::function<void()> &fn)
    {
        // A deletion that fails may have changed rows and holds resources; rolling back the
        // subtransaction lets the body go on in the same transaction. On success the changes stay
        // and belong to the outer transaction, so a test that wants them undone has to start and
        // roll back a subtransaction itself.
        BeginInternalSubTransaction(nullptr);
        auto err = catch_error(fn);
        if (err)
            RollbackAndReleaseCurrentSubTransaction();
        else
            ReleaseCurrentSubTransaction();
        return err;
    }
};

// Recording is checked by counting rows before and after, so rows already in the catalog do not
// matter.
TEST_F(DependencyTest, RecordingSkipsPinnedObjectsAnEmptyListAndBootstrapMode)
{
    in_backend([] {
        put_type(9001, "alpha");
        put_type(9002, "beta");
        put_pin(type_addr(9003));
        // Makes the pin visible. Without it the check for pinned objects would miss the row, and
        // base would not count it either.
        CommandCounterIncrement();
        size_t base = depend_rows().size();

        ObjectAddress alpha = type_addr(9001);
        // The three targets are an ordinary type, the pinned one and column 2 of a relation.
        // Recording does not ask whether the target exists: 9004 has no row of its own.
        ObjectAddress refs[] = {type_addr(9002), type_addr(9003), {RelationRelationId, 9004, 2}};
        recordMultipleDependencies(&alpha, refs, 3, DEPENDENCY_AUTO);
        recordMultipleDependencies(&alpha, refs, 0, DEPENDENCY_NORMAL);
        // Bootstrap mode is a global state, so it has to be switched back right after the call, or
        // the lookups and recordings that follow would run in it.
        SetProcessingMode(BootstrapProcessing);
        recordMultipleDependencies(&alpha, refs, 1, DEPENDENCY_NORMAL);
        SetProcessingMode(NormalProcessing);
        CommandCounterIncrement();

        std::vector<Row> rows = depend_rows();
        // Of the three targets in the first call the pinned 9003 is skipped, which leaves two
        // rows; the call with count 0 and the one in bootstrap mode add none. Hence base + 2.
        ASSERT_EQ(rows.size(), base + 2);
        EXPECT_EQ(rows[base], Row(TypeRelationId, 9001, 0, TypeRelationId, 9002, 0, 'a'));
        EXPECT_EQ(rows[base + 1], Row(TypeRelationId, 9001, 0, RelationRelationId, 9004, 2, 'a'));
    });
}

// The steps share one set of rows and each count depends on the ones before, so a new step has to
// be added with the remaining rows in mind.
TEST_F(DependencyTest, RowsAreDeletedAndRepointedPerObjectAndItsColumns)
{
    in_backend([] {
        put_type(9100, "pinned");
        put_pin(type_addr(9100));
        CommandCounterIncrement();
        // table and column share the OID 9010 and differ in the sub-id. The functions under test
        // take class and OID without a sub-id, so they must find the rows of both.
        ObjectAddress table{RelationRelationId, 9010, 0}, column{RelationRelationId, 9010, 3};
        ObjectAddress other{RelationRelationId, 9011, 0};
        ObjectAddress oldschema{NamespaceRelationId, 9020, 0}, ext{ExtensionRelationId, 9030, 0};
        recordDependencyOn(&table, &oldschema, DEPENDENCY_NORMAL);
        recordDependencyOn(&column, &oldschema, DEPENDENCY_NORMAL);
        recordDependencyOn(&table, &ext, DEPENDENCY_EXTENSION);
        recordDependencyOn(&other, &oldschema, DEPENDENCY_NORMAL);
        ObjectAddress thirdschema{NamespaceRelationId, 9022, 0};
        recordDependencyOn(&table, &thirdschema, DEPENDENCY_NORMAL); // same catalog, another object: stays
        CommandCounterIncrement();

        EXPECT_EQ(getExtensionOfObject(RelationRelationId, 9010), 9030u);
        // Only a membership row makes an object part of an extension.
        recordDependencyOn(&other, &ext, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        // 9011 now refers to the extension, but by a normal row, so it uses the extension without
        // being a member of it.
        EXPECT_EQ(getExtensionOfObject(RelationRelationId, 9011), InvalidOid);

        // The table's row and its column's row move; the other table's stays.
        EXPECT_EQ(changeDependencyFor(RelationRelationId, 9010, NamespaceRelationId, 9020, 9021), 2);
        CommandCounterIncrement();
        std::vector<Row> rows = depend_rows();
        // The comparisons yield 0 or 1 and are added up, so each sum is the number of matching
        // rows. moved counts the table's and the column's row, now at 9021, and kept the row of
        // 9011, still at 9020.
        int moved = 0, kept = 0;
        for (const Row &r : rows) {
            moved += std::get<4>(r) == 9021;
            kept += std::get<1>(r) == 9011 && std::get<4>(r) == 9020 && std::get<6>(r) == 'n';
        }
        EXPECT_EQ(moved, 2);
        EXPECT_EQ(kept, 1);
        int third = 0;
        for (const Row &r : rows)
            third += std::get<1>(r) == 9010 && std::get<4>(r) == 9022;
        // The row at 9022 has the same dependent and the same referenced class as the moved ones,
        // so it stays only if the old object's OID is compared too.
        EXPECT_EQ(third, 1);

        // Towards a pinned object the rows go instead, and are counted.
        put_pin(ObjectAddress{NamespaceRelationId, QX_CATALOG_NAMESPACE, 0});
        CommandCounterIncrement();
        // The new target is the schema just pinned. A pinned object needs no rows, so the two at
        // 9021 are deleted rather than rewritten, and the count still says 2. The row at 9022
        // follows in the next call and gives 1.
        EXPECT_EQ(changeDependencyFor(RelationRelationId, 9010, NamespaceRelationId, 9021, 11), 2);
        EXPECT_EQ(changeDependencyFor(RelationRelationId, 9010, NamespaceRelationId, 9022, 11), 1);
        CommandCounterIncrement();
        // No row of 9010 may point to a schema any more. The membership row refers to the
        // extension catalog and is not meant by this check.
        for (const Row &r : depend_rows())
            EXPECT_FALSE(std::get<1>(r) == 9010 && std::get<3>(r) == NamespaceRelationId) << std::get<4>(r);

        // Away from a pinned object: refused.
        auto err = in_subxact([] { changeDependencyFor(TypeRelationId, 9001, TypeRelationId, 9100, 9002); });
        // Type 9001 has no dependency rows in this test, so the refusal rests on the old target
        // being pinned and not on a row that was found. Rows on pinned objects are not stored, so
        // there would be nothing to change.
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        EXPECT_EQ(err->message, "cannot remove dependency on type pinned because it is a system object");

        // With skipExtensionDeps the membership row stays.
        EXPECT_EQ(deleteDependencyRecordsFor(RelationRelationId, 9010, true), 0);
        // At this point the membership row is the last one of 9010, and the call above has skipped
        // it with a count of 0. A row on the column is added to have something to delete again.
        recordDependencyOn(&column, &oldschema, DEPENDENCY_AUTO);
        CommandCounterIncrement();
        // Class and type letter must both match: the row was recorded as automatic, so 'n' finds
        // nothing and 'a' finds one. It sits on column 3, yet is found by the table's OID.
        EXPECT_EQ(deleteDependencyRecordsForClass(RelationRelationId, 9010, NamespaceRelationId, 'n'), 0);
        EXPECT_EQ(deleteDependencyRecordsForClass(RelationRelationId, 9010, NamespaceRelationId, 'a'), 1);
        recordDependencyOn(&column, &oldschema, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        // One row goes, the normal one of the column, while the membership row is passed over; the
        // lookup after it still gives 9030. With false in place of true the membership row is
        // deleted as well.
        EXPECT_EQ(deleteDependencyRecordsFor(RelationRelationId, 9010, true), 1);
        CommandCounterIncrement();
        EXPECT_EQ(getExtensionOfObject(RelationRelationId, 9010), 9030u);
        EXPECT_EQ(deleteDependencyRecordsFor(RelationRelationId, 9010, false), 1);
        CommandCounterIncrement();
        EXPECT_EQ(getExtensionOfObject(RelationRelationId, 9010), InvalidOid);
    });
}

TEST_F(DependencyTest, CascadeDropsDependentsFirstAndReportsOnlyNormalOnes)
{
    in_backend([] {
        put_type(9001, "alpha");
        put_type(9002, "beta");
        put_type(9003, "gamma");
        put_type(9004, "unrelated");
        CommandCounterIncrement();
        // The chain is gamma on beta on alpha. The two links have different types, so that one
        // drop shows both the reported and the silent kind of cascade.
        depend(9002, 9001, DEPENDENCY_NORMAL); // beta on alpha
        depend(9003, 9002, DEPENDENCY_AUTO);   // gamma goes silently with beta
        // The target 9005 has no type row. The row serves to show that a cascade leaves rows of
        // objects it does not reach.
        depend(9004, 9004 + 1, DEPENDENCY_NORMAL);
        CommandCounterIncrement();

        ObjectAddress alpha = type_addr(9001);
        {
            // Restrict: refused, naming the dependent and what it depends on.
            auto err = in_subxact([&] { performDeletion(&alpha, DROP_RESTRICT, 0); });
            // The attempt ran in a subtransaction that was rolled back, so the cascade below
            // starts from the same rows.
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "2BP01");
            EXPECT_EQ(err->message, "cannot drop type alpha because other objects depend on it");
            EXPECT_EQ(err->detail, "type beta depends on type alpha");
            EXPECT_EQ(err->hint, "Use DROP ... CASCADE to drop the dependent objects too.");
            EXPECT_TRUE(type_exists(9001));
        }

        DropRecorder drops;
        ReportRecorder reports;
        performDeletion(&alpha, DROP_CASCADE, 0);
        // Dependents go before what they depend on, from the far end of the chain: gamma, beta,
        // alpha. The reverse order would leave rows that refer to objects already removed.
        EXPECT_EQ(g_dropped, (std::vector<Oid>{9003, 9002, 9001}));
        // beta hangs on alpha by a normal row, so the user is told about it. gamma hangs on by an
        // automatic row and is mentioned only at DEBUG2.
        EXPECT_EQ(reports.messages(NOTICE), std::vector<std::string>{"drop cascades to type beta"});
        EXPECT_TRUE(reports.has(DEBUG2, "drop auto-cascades to type gamma"));
        // No CommandCounterIncrement stands between the deletion and these lookups, so
        // performDeletion has to make its own removals visible.
        for (Oid t : {9001u, 9002u, 9003u})
            EXPECT_FALSE(type_exists(t)) << t;
        EXPECT_TRUE(type_exists(9004));
        // Their own rows went with them; the unrelated one's stays.
        std::vector<Row> rows;
        // The filter takes rows by their dependent. Of the three recorded, those of 9002 and 9003
        // must have gone with their objects, which leaves the one of 9004.
        for (const Row &r : depend_rows())
            if (std::get<0>(r) == TypeRelationId && std::get<1>(r) >= 9001 && std::get<1>(r) <= 9004)
                rows.push_back(r);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::get<1>(rows[0]), 9004u);
    });
}

TEST_F(DependencyTest, CascadeReportCutsTheClientDetailAfter100Lines)
{
    in_backend([] {
        struct Case {
            int dependents;
            std::string message;
            int client_lines;
            std::string tail;
        };
        // A single dependent is named in the message itself and the detail stays empty. From two
        // on the message gives the number and the detail the list. 100 objects still fit; with 101
        // the client gets 100 lines and "and 1 other object", with 150 "and 50 other objects", so
        // both the limit and the singular form are covered.
        const Case cases[] = {
            {1, "drop cascades to type d1", 0, ""},
            {2, "drop cascades to 2 other objects", 2, ""},
            {100, "drop cascades to 100 other objects", 100, ""},
            {101, "drop cascades to 101 other objects", 100, "and 1 other object (see server log for list)"},
            {150, "drop cascades to 150 other objects", 100, "and 50 other objects (see server log for list)"},
        };
        // OIDs run on from case to case so that none is used twice. In the first case base is
        // 9000, next becomes 9001, the one dependent gets 9002, and next moves on by 2 to 9003.
        Oid next = 9000;
        for (const Case &c : cases) {
            Oid base = next++;
            put_type(base, "base");
            for (int i = 1; i <= c.dependents; i++)
                put_type(next + i, ("d" + std::to_string(i)).c_str());
            CommandCounterIncrement();
            for (int i = 1; i <= c.dependents; i++)
                depend(next + i, base, DEPENDENCY_NORMAL);
            next += c.dependents + 1;
            // The dependency rows must be visible before the deletion searches for them, or base
            // would be dropped alone and without a report.
            CommandCounterIncrement();

            ReportRecorder reports;
            // The hook is swapped by hand and surrounds only the deletion. It goes in after the
            // recorder is built, so that whatever hook is set by then is saved and called on.
            g_saved_hook = emit_log_hook;
            emit_log_hook = keep_log_detail;
            ObjectAddress obj = type_addr(base);
            performDeletion(&obj, DROP_CASCADE, 0);
            emit_log_hook = g_saved_hook;

            // However many objects go, the cascade is reported in one notice; one per object would
            // give 150 in the last case.
            ASSERT_EQ(reports.messages(NOTICE).size(), 1u) << c.dependents;
            // Finds the notice among reports of other levels. The fallback gives the lambda a
            // value to return on each path and is not reached once the ASSERT above has passed.
            const RecordedReport &r = [&]() -> const RecordedReport & {
                for (const auto &rep : reports.reports())
                    if (rep.level == NOTICE)
                        return rep;
                return reports.reports().front();
            }();
            EXPECT_EQ(r.message, c.message);
            std::vector<std::string> lines;
            size_t start = 0;
            // An empty detail gives no lines, not one empty line. The last piece has no newline
            // after it and ends the loop; a detail that ended in a newline would add an empty line
            // here and fail the count below.
            while (!r.detail.empty() && start <= r.detail.size()) {
                size_t nl = r.detail.find('\n', start);
                lines.push_back(r.detail.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
                if (nl == std::string::npos)
                    break;
                start = nl + 1;
            }
            size_t cascades = 0;
            for (const auto &l : lines)
                cascades += l.rfind("drop cascades to type d", 0) == 0;
            // Lines that name a dropped type are counted apart from the total, so that the closing
            // "and ... other objects" line cannot make up for a missing entry.
            EXPECT_EQ(cascades, size_t(c.client_lines)) << c.dependents;
            // The omitted ones are counted on a last line of their own.
            EXPECT_EQ(lines.size(), size_t(c.client_lines) + (c.tail.empty() ? 0 : 1)) << c.dependents;
            if (!c.tail.empty()) {
                EXPECT_EQ(lines.back(), c.tail);
            }
            // With a single dependent there is no list to look for, since the object is named in
            // the message.
            if (c.dependents > 1) {
                // The server log's detail lists every one.
                size_t logged = 0;
                // p moves one past each hit, so the next search starts behind it and the loop ends
                // when no entry is left. For 150 dependents it must count 150 where the client saw
                // 100.
                for (size_t p = 0; (p = g_log_detail.find("drop cascades to type d", p)) != std::string::npos; p++)
                    logged++;
                EXPECT_EQ(logged, size_t(c.dependents));
            }
        }
    });
}

TEST_F(DependencyTest, AnOwnedObjectIsDroppedOnlyThroughItsOwner)
{
    in_backend([] {
        put_type(9001, "owner");
        put_type(9002, "member");
        put_type(9003, "base");
        CommandCounterIncrement();
        // An internal row makes the member a part of its owner: it can go only when the owner
        // goes. The normal row on base gives a second way to reach the member, used at the end.
        depend(9002, 9001, DEPENDENCY_INTERNAL); // member is part of owner
        depend(9002, 9003, DEPENDENCY_NORMAL);   // member uses base
        CommandCounterIncrement();

        ObjectAddress member = type_addr(9002);
        auto err = in_subxact([&] { performDeletion(&member, DROP_CASCADE, 0); });
        // CASCADE does not help here: it reaches objects that depend on the target, while the
        // owner is what the target itself belongs to.
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "2BP01");
        EXPECT_EQ(err->message, "cannot drop type member because type owner requires it");
        EXPECT_EQ(err->hint, "You can drop type owner instead.");

        // Dropped together with its owner, the member is no obstacle.
        ObjectAddressArray *both = new_object_addresses();
        add_exact_object_address(&member, both);
        // An object can be added by its address or by its object class and OID; both forms must
        // lead to the same entry for the deletion.
        add_object_address(OCLASS_TYPE, 9001, 0, both);
        {
            // This deletion succeeds, so in_subxact would keep its effects. The subtransaction is
            // opened and rolled back by hand, because the cascade from base below needs the types
            // again.
            BeginInternalSubTransaction(nullptr);
            DropRecorder drops;
            // DROP_RESTRICT is enough, because the owner that the member requires is itself in the
            // list.
            performMultipleDeletions(both, DROP_RESTRICT, 0);
            EXPECT_EQ(g_dropped, (std::vector<Oid>{9002, 9001}));
            RollbackAndReleaseCurrentSubTransaction();
        }

        // Reached by a cascade from base, the member turns the drop into one of its owner.
        DropRecorder drops;
        ReportRecorder reports;
        ObjectAddress base = type_addr(9003);
        performDeletion(&base, DROP_CASCADE, 0);
        // The search goes from base to member, from there to owner because of the internal row,
        // and then to the parts of the owner. Removal runs the other way: member, owner, base.
        EXPECT_EQ(g_dropped, (std::vector<Oid>{9002, 9001, 9003}));
        // The notice names the owner, as the object the drop was turned to. The member goes as a
        // part of it and appears only at DEBUG2.
        EXPECT_EQ(reports.messages(NOTICE), std::vector<std::string>{"drop cascades to type owner"});
        EXPECT_TRUE(reports.has(DEBUG2, "drop auto-cascades to type member"));
    });
}

TEST_F(DependencyTest, ThePrimaryKeyIndexNamesItsConstraint)
{
    in_backend([] {
        InsertCatalogRow(RelationRelationId, {{"relname", CatalogNameValue("t")},
                                              {"relnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                              {"relkind", CharGetDatum('r')}},
                         9200);
        InsertCatalogRow(RelationRelationId, {{"relname", CatalogNameValue("t_pkey")},
                                              {"relnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                              {"relkind", CharGetDatum('i')}},
                         9201);
        // conrelid ties the constraint to table t, which is how the expected message can say
        // "constraint t_pkey on table t".
        InsertCatalogRow(ConstraintRelationId, {{"conname", CatalogNameValue("t_pkey")},
                                                {"contype", CharGetDatum('p')},
                                                {"conrelid", ObjectIdGetDatum(9200)}},
                         9202);
        CommandCounterIncrement();
        ObjectAddress index{RelationRelationId, 9201, 0}, constraint{ConstraintRelationId, 9202, 0};
        // This one row serves three uses below: finding the index from the constraint, finding the
        // constraint from the index, and refusing to drop the index alone. Nothing else in the
        // set-up links 9201 to 9202.
        recordDependencyOn(&index, &constraint, DEPENDENCY_INTERNAL);
        CommandCounterIncrement();
        EXPECT_EQ(get_constraint_index(9202), 9201u);
        EXPECT_EQ(get_index_constraint(9201), 9202u);

        auto err = in_subxact([&] { performDeletion(&index, DROP_RESTRICT, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "2BP01");
        EXPECT_EQ(err->message, "cannot drop index t_pkey because constraint t_pkey on table t requires it");
        EXPECT_EQ(err->hint, "You can drop constraint t_pkey on table t instead.");
    });
}

TEST_F(DependencyTest, PinnedObjectsAndBadRowsAreRefused)
{
    in_backend([] {
        put_type(9001, "system");
        put_type(9002, "odd");
        put_pin(type_addr(9001));
        // The row is inserted directly because recordDependencyOn takes a DependencyType and has
        // no value for the letter x.
        InsertCatalogRow(DependRelationId, {{"classid", ObjectIdGetDatum(TypeRelationId)},
                                            {"objid", ObjectIdGetDatum(9002)},
                                            {"refclassid", ObjectIdGetDatum(TypeRelationId)},
                                            {"refobjid", ObjectIdGetDatum(9003)},
                                            {"deptype", CharGetDatum('x')}});
        CommandCounterIncrement();

        ObjectAddress system = type_addr(9001);
        // A pinned object has no list of dependents to follow, so CASCADE cannot clear the way and
        // the refusal is the same as under restrict.
        auto err = in_subxact([&] { performDeletion(&system, DROP_CASCADE, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "2BP01");
        EXPECT_EQ(err->message, "cannot drop type system because it is required by the database system");
        EXPECT_TRUE(type_exists(9001));

        ObjectAddress odd = type_addr(9002);
        err = in_subxact([&] { performDeletion(&odd, DROP_CASCADE, 0); });
        ASSERT_TRUE(err.has_value());
        // The deletion must stop at a type letter it does not know. Passing over such a row could
        // drop an object against a rule the row was meant to state.
        EXPECT_EQ(err->message, "unrecognized dependency type 'x' for type odd");
    });
}

TEST_F(DependencyTest, CyclesEndAndSeveralNamedObjectsAreRefusedTogether)
{
    in_backend([] {
        put_type(9001, "ping");
        put_type(9002, "pong");
        CommandCounterIncrement();
        depend(9001, 9002, DEPENDENCY_NORMAL);
        depend(9002, 9001, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        DropRecorder drops;
        ObjectAddress ping = type_addr(9001);
        // The search goes from ping to pong and from there back to ping, which it is already
        // visiting, so it ends there. pong is the dependent found and is removed first. The flag
        // must arrive at each removal, not just at that of the named object.
        performDeletion(&ping, DROP_CASCADE, PERFORM_DELETION_INTERNAL);
        EXPECT_EQ(g_dropped, (std::vector<Oid>{9002, 9001}));
        EXPECT_EQ(g_dropflags, (std::vector<int>{PERFORM_DELETION_INTERNAL, PERFORM_DELETION_INTERNAL}));

        // Several named objects with dependents under restrict: the plural refusal.
        put_type(9010, "a");
        put_type(9011, "b");
        put_type(9012, "user_of_a");
        CommandCounterIncrement();
        depend(9012, 9010, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        ObjectAddressArray *two = new_object_addresses();
        add_object_address(OCLASS_TYPE, 9010, 0, two);
        add_object_address(OCLASS_TYPE, 9011, 0, two);
        // Only "a" has a dependent, yet the whole request is refused. With several targets the
        // message names none of them, and the detail says which one is affected.
        auto err = in_subxact([&] { performMultipleDeletions(two, DROP_RESTRICT, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot drop desired object(s) because other objects depend on them");
        EXPECT_EQ(err->detail, "type user_of_a depends on type a");

        // deleteWhatDependsOn keeps the object itself.
        g_dropped.clear();
        ObjectAddress a = type_addr(9010);
        // The recorder from the top of the body is still active and its list was just cleared, so
        // it holds the removals of this call alone: the dependent 9012, but not 9010 itself.
        deleteWhatDependsOn(&a, false);
        EXPECT_EQ(g_dropped, std::vector<Oid>{9012});
        EXPECT_TRUE(type_exists(9010));
    });
}

TEST_F(DependencyTest, ExtensionMembersAndOwnedSequences)
{
    in_backend([] {
        // The extensions need rows with names, because the refusals below quote ext_a.
        for (auto [oid, name] : {std::pair<Oid, const char *>{9050, "ext_a"}, {9051, "ext_b"}})
            InsertCatalogRow(ExtensionRelationId, {{"extname", CatalogNameValue(name)},
                                                   {"extversion", PointerGetDatum(cstring_to_text("1"))}},
                             oid);
        put_type(9001, "member");
        put_type(9002, "loner");
        CommandCounterIncrement();
        ObjectAddress member = type_addr(9001), loner = type_addr(9002);

        // Outside an extension's script nothing is recorded.
        recordDependencyOnCurrentExtension(&member, false);
        CommandCounterIncrement();
        EXPECT_EQ(getExtensionOfObject(TypeRelationId, 9001), InvalidOid);

        // These two globals together tell the backend that it is running the script of extension
        // 9050. They are not undone by a rollback, so the test has to reset them itself, or later
        // recordings and drops would still be taken as part of a script.
        creating_extension = true;
        CurrentExtensionObject = 9050;
        recordDependencyOnCurrentExtension(&member, false);
        CommandCounterIncrement();
        EXPECT_EQ(getExtensionOfObject(TypeRelationId, 9001), 9050u);
        // Replacing it from the same extension's script changes nothing; from another's it is refused.
        recordDependencyOnCurrentExtension(&member, true);
        CommandCounterIncrement();
        int rows = 0;
        for (const Row &r : depend_rows())
            rows += std::get<1>(r) == 9001;
        // The second call must see the existing membership and leave it. Another row would bring
        // the count to 2.
        EXPECT_EQ(rows, 1);
        CurrentExtensionObject = 9051;
        // 9051 is now the running extension. The message names ext_a, the extension that holds the
        // member, and not the one whose script asks.
        auto err = in_subxact([&] { recordDependencyOnCurrentExtension(&member, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "55000");
        EXPECT_EQ(err->message, "type member is already a member of extension \"ext_a\"");

        // Outside the script a member cannot be dropped alone; the extension's own script may drop it.
        creating_extension = false;
        err = in_subxact([&] { performDeletion(&member, DROP_RESTRICT, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot drop type member because extension ext_a requires it");
        creating_extension = true;
        CurrentExtensionObject = 9050;
        // The same call with the same behavior was refused a few lines above; what differs is that
        // the script of the owning extension is now running. No CASCADE is needed for it.
        performDeletion(&member, DROP_RESTRICT, 0);
        EXPECT_FALSE(type_exists(9001));
        creating_extension = false;
        CurrentExtensionObject = InvalidOid;

        // A sequence owned by column 2 of a table: an auto row on the column.
        ObjectAddress seq{RelationRelationId, 9060, 0}, column{RelationRelationId, 9061, 2};
        InsertCatalogRow(RelationRelationId, {{"relname", CatalogNameValue("seq")},
                                              {"relnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                              {"relkind", CharGetDatum('S')}},
                         9060);
        CommandCounterIncrement();
        // The row refers to column 2, not to the table as a whole, and that is where
        // sequenceIsOwned gets the column number it returns.
        recordDependencyOn(&seq, &column, DEPENDENCY_AUTO);
        recordDependencyOn(&loner, &column, DEPENDENCY_AUTO); // not a relation: not a sequence of the table
        CommandCounterIncrement();
        Oid table = InvalidOid;
        int32 col = 0;
        // The ASSERT protects the checks of table and col, which carry a meaning only when the
        // function returned true.
        ASSERT_TRUE(sequenceIsOwned(9060, &table, &col));
        EXPECT_EQ(table, 9061u);
        EXPECT_EQ(col, 2);
        List *owned = getOwnedSequences(9061);
        // The loner also has an automatic row on this column. The list holds one entry, so the
        // class of the dependent and its kind must be looked at and not just the row type.
        ASSERT_EQ(list_length(owned), 1);
        EXPECT_EQ(linitial_oid(owned), 9060u);
        // Owned means an auto row on a relation: a normal row on one, or an auto row on a type, is not.
        ObjectAddress seq2{RelationRelationId, 9062, 0}, table_whole{RelationRelationId, 9061, 0};
        recordDependencyOn(&seq2, &table_whole, DEPENDENCY_NORMAL);
        recordDependencyOn(&seq2, &loner, DEPENDENCY_AUTO);
        CommandCounterIncrement();
        // seq2 has two rows that each meet half of the condition: one refers to a relation but is
        // normal, the other is automatic but refers to a type. Testing the halves on separate rows
        // would wrongly report it as owned.
        EXPECT_FALSE(sequenceIsOwned(9062, &table, &col));
        // Unowning has to delete the automatic row, since both lookups below read ownership from
        // it.
        markSequenceUnowned(9060);
        CommandCounterIncrement();
        EXPECT_FALSE(sequenceIsOwned(9060, &table, &col));
        EXPECT_EQ(getOwnedSequences(9061), NIL);
    });
}

// The qx_shdepend rows of an object of this database, with or without a sub-id.
int shdepend_rows(Oid objid)
{
    // The scan has no key and compares objid alone, so a row for the same OID in another database
    // counts too. The test below relies on that to see that such a row survives.
    int n = 0;
    Relation rel = heap_open(SharedDependRelationId, AccessShareLock);
    SysScanDesc scan = systable_beginscan(rel, InvalidOid, false, SnapshotNow, 0, nullptr);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        bool isnull;
        n += DatumGetObjectId(heap_getattr(tup, Anum_qx_shdepend_objid, RelationGetDescr(rel), &isnull)) == objid;
    }
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return n;
}

TEST_F(DependencyTest, ADroppedObjectTakesItsSharedRowsAlongAndAColumnGoesAlone)
{
    in_backend([] {
        put_type(9001, "gone");
        put_type(9002, "stays");
        // Builds an owner row by hand, with the database as a parameter, because the same OID can
        // name different objects in different databases.
        auto shrow = [&](Oid db, Oid objid, int32 subid) {
            InsertCatalogRow(SharedDependRelationId, {{"dbid", ObjectIdGetDatum(db)},
                                                      {"classid", ObjectIdGetDatum(TypeRelationId)},
                                                      {"objid", ObjectIdGetDatum(objid)},
                                                      {"objsubid", Int32GetDatum(subid)},
                                                      {"refclassid", ObjectIdGetDatum(AuthIdRelationId)},
                                                      {"refobjid", ObjectIdGetDatum(10)},
                                                      {"deptype", CharGetDatum('o')}});
        };
        shrow(MyDatabaseId, 9001, 0);
        shrow(MyDatabaseId, 9002, 0);
        shrow(MyDatabaseId + 1, 9001, 0); // the same OID in another database
        CommandCounterIncrement();
        ObjectAddress gone = type_addr(9001);
        performDeletion(&gone, DROP_RESTRICT, 0);
        // 9001 had two rows, one for this database and one for the next database number. The drop
        // must take the first and leave the second, so 1 is the right count; 0 would mean that it
        // reached into another database.
        EXPECT_EQ(shdepend_rows(9001), 1);
        EXPECT_EQ(shdepend_rows(9002), 1);
        // A column's sub-id selects only that column's rows.
        shrow(MyDatabaseId, 9003, 1);
        shrow(MyDatabaseId, 9003, 2);
        CommandCounterIncrement();
        // 9003 has one row for each of its columns 1 and 2. Sub-id 2 takes the second and leaves
        // the first, hence the count of 1.
        deleteSharedDependencyRecordsFor(TypeRelationId, 9003, 2);
        CommandCounterIncrement();
        EXPECT_EQ(shdepend_rows(9003), 1);

        // A column of a table is dropped as a column; the table and its other column stay.
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
        // A real table is created here, not just a bare qx_class row, because dropping a column
        // works on the table's own definition and not only on dependency rows.
        Oid table = heap_create_with_catalog("t", QX_PUBLIC_NAMESPACE, 0, InvalidOid, InvalidOid, InvalidOid,
                                             BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                             COMMIT_ACTION_NONE, (Datum) 0, false, false);
        CommandCounterIncrement();
        ObjectAddress column{RelationRelationId, table, 2};
        // The address carries sub-id 2, and that alone makes this the drop of column b. With 0 the
        // same call would drop the table.
        performDeletion(&column, DROP_RESTRICT, 0);
        CommandCounterIncrement();
        EXPECT_TRUE(SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(table)));
        HeapTuple kept = SearchSysCacheAttName(table, "a");
        // EXPECT and not ASSERT, so that a failure still runs on to the release: a tuple found in
        // the cache stays referenced until ReleaseSysCache.
        EXPECT_NE(kept, nullptr);
        if (kept != nullptr)
            ReleaseSysCache(kept);
        HeapTuple att = SearchSysCacheAttName(table, "b");
        EXPECT_EQ(att, nullptr);
        if (att != nullptr)
            ReleaseSysCache(att);
    });
}

TEST_F(DependencyTest, AColumnOfAnObjectBeingVisitedIsNotVisitedAgain)
{
    in_backend([] {
        InsertCatalogRow(RelationRelationId, {{"relname", CatalogNameValue("r")},
                                              {"relnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                              {"relkind", CharGetDatum('r')}},
                         9080);
        InsertCatalogRow(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(9080)},
                                               {"attname", CatalogNameValue("c")},
                                               {"atttypid", ObjectIdGetDatum(INT4OID)},
                                               {"attnum", Int16GetDatum(1)}});
        put_type(9081, "y");
        CommandCounterIncrement();
        // y uses the table; the table's column in turn uses y.
        ObjectAddress table{RelationRelationId, 9080, 0}, column{RelationRelationId, 9080, 1}, y = type_addr(9081);
        // The rows form a loop through a column: y depends on the table, and column 1 of that
        // table depends on y. Seen by address, the column and the table differ, so the search has
        // to know that the column is covered by its table.
        recordDependencyOn(&y, &table, DEPENDENCY_NORMAL);
        recordDependencyOn(&column, &y, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        auto err = in_subxact([&] { performDeletion(&table, DROP_RESTRICT, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot drop table r because other objects depend on it");
        // Only y is listed. Visiting the column as an object of its own would add a line for it,
        // although it goes with the table anyway.
        EXPECT_EQ(err->detail, "type y depends on table r");

        // The table listed first, its column reached later from another named object: nothing to report.
        put_type(9082, "x");
        InsertCatalogRow(RelationRelationId, {{"relname", CatalogNameValue("r2")},
                                              {"relnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                              {"relkind", CharGetDatum('r')}},
                         9083);
        CommandCounterIncrement();
        ObjectAddress x = type_addr(9082), table2{RelationRelationId, 9083, 0}, column2{RelationRelationId, 9083, 1};
        recordDependencyOn(&column2, &x, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        ObjectAddressArray *both = new_object_addresses();
        // The order in the list matters: table2 has been handled as a target when the search from
        // x arrives at its column, so the column must be recognized as already covered. Otherwise
        // DROP_RESTRICT would refuse the drop because of it.
        add_exact_object_address(&table2, both);
        add_exact_object_address(&x, both);
        // table2 is no more than a catalog row, so the drop is ended before the first removal.
        // Getting that far is the proof, since a refusal comes earlier and has another message.
        object_access_hook = stop_at_first_drop;
        err = in_subxact([&] { performMultipleDeletions(both, DROP_RESTRICT, 0); });
        // The hook is an ordinary global that the rollback does not reset. Left in place, it would
        // stop the next deletion in this backend as well.
        object_access_hook = nullptr;
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "stopped before the first removal");
    });
}

TEST_F(DependencyTest, ARestrictedDropIsRefusedEvenWhenNoticesAreNotShown)
{
    in_backend([] {
        put_type(9001, "base");
        put_type(9002, "user");
        CommandCounterIncrement();
        depend(9002, 9001, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        // With both thresholds at ERROR the list of dependents is shown neither to the client nor
        // in the log. Building that list may then be skipped, but the check that refuses a
        // restricted drop must not be skipped with it.
        client_min_messages = ERROR;
        log_min_messages = ERROR;
        ObjectAddress base = type_addr(9001);
        auto err = in_subxact([&] { performDeletion(&base, DROP_RESTRICT, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot drop type base because other objects depend on it");
        EXPECT_TRUE(type_exists(9001));
        // The types are still there after the refusal, and the quiet cascade has to remove both
        // just as a reported one does.
        performDeletion(&base, DROP_CASCADE, 0);
        EXPECT_FALSE(type_exists(9001));
        EXPECT_FALSE(type_exists(9002));
    });
}

// Emptying a schema goes through each object's own removal routine:
// functions (an aggregate with its qx_aggregate row), collations and
// conversions go, the schema stays; a kind whose removal is not built is
// refused as not supported, and a vanished row is an internal error.
TEST_F(DependencyTest, EmptyingASchemaRemovesFunctionsCollationsAndConversions)
{
    in_backend([] {
        // OIDs have to be unique within one catalog only. Lang is therefore used again below for
        // an operator, after the language of that OID is gone.
        constexpr Oid Nsp = 9100, Func = 9101, Agg = 9102, Coll = 9103, Conv = 9104, Lang = 9105;
        InsertCatalogRow(NamespaceRelationId, {{"nspname", CatalogNameValue("emptied")}}, Nsp);
        ProcRowSpec func;
        func.oid = Func;
        InsertProcRow(func);
        ProcRowSpec agg;
        agg.oid = Agg;
        Relation procs = CatalogRelation(ProcedureRelationId);
        // An aggregate is stored in two rows: one in the function catalog with proisagg set, and
        // one in qx_aggregate under the same OID. RemoveFunctionById uses the flag to decide
        // whether the second row has to go too.
        InsertCatalogTuple(ProcedureRelationId,
                           WithCatalogColumns(FormProcTuple(agg), RelationGetDescr(procs),
                                              {{"proisagg", BoolGetDatum(true)}}));
        InsertCatalogRow(AggregateRelationId, {{"aggfnoid", ObjectIdGetDatum(Agg)},
                                               {"aggtransfn", ObjectIdGetDatum(Func)},
                                               {"aggtranstype", ObjectIdGetDatum(INT4OID)}});
        InsertCatalogRow(CollationRelationId, {{"collname", CatalogNameValue("coll")},
                                               {"collnamespace", ObjectIdGetDatum(Nsp)},
                                               {"collencoding", Int32GetDatum(-1)}},
                         Coll);
        InsertCatalogRow(ConversionRelationId, {{"conname", CatalogNameValue("conv")},
                                                {"connamespace", ObjectIdGetDatum(Nsp)},
                                                {"conforencoding", Int32GetDatum(6)},
                                                {"contoencoding", Int32GetDatum(8)},
                                                {"conproc", ObjectIdGetDatum(Func)}},
                         Conv);
        CommandCounterIncrement();
        ObjectAddress nsp{NamespaceRelationId, Nsp, 0};
        for (auto [classId, oid] : {std::pair<Oid, Oid>{ProcedureRelationId, Func}, {ProcedureRelationId, Agg},
                                    {CollationRelationId, Coll}, {ConversionRelationId, Conv}}) {
            ObjectAddress member{classId, oid, 0};
            // These rows are what the deletion follows. It finds the members through qx_depend and
            // not through their namespace columns, so the two functions, whose rows are not built
            // with Nsp here, are reached as well.
            recordDependencyOn(&member, &nsp, DEPENDENCY_NORMAL);
        }
        CommandCounterIncrement();

        deleteWhatDependsOn(&nsp, false);
        CommandCounterIncrement();
        // The schema is the starting point of the search and is itself kept, as the name of
        // deleteWhatDependsOn says.
        EXPECT_TRUE(SearchSysCacheExists1(NAMESPACE_BY_OID, ObjectIdGetDatum(Nsp)));
        for (Oid oid : {Func, Agg})
            EXPECT_FALSE(SearchSysCacheExists1(FUNCTION_BY_OID, ObjectIdGetDatum(oid))) << oid;
        // Checked apart from the function, because a qx_aggregate row left behind would belong to
        // no function.
        EXPECT_FALSE(SearchSysCacheExists1(AGGREGATE_BY_FUNCTION, ObjectIdGetDatum(Agg)));
        EXPECT_FALSE(SearchSysCacheExists1(COLLATION_BY_OID, ObjectIdGetDatum(Coll)));
        EXPECT_FALSE(SearchSysCacheExists1(CONVERSION_BY_OID, ObjectIdGetDatum(Conv)));
        // With the members gone, no dependency row may still point at the schema, or a later drop
        // would chase objects that no longer exist.
        for (const Row &r : depend_rows())
            EXPECT_NE(std::get<4>(r), Nsp);

        // A language and an operator go with what they depend on.
        InsertCatalogRow(LanguageRelationId, {{"lanname", CatalogNameValue("lang")}}, Lang);
        CommandCounterIncrement();
        ObjectAddress lang{LanguageRelationId, Lang, 0};
        recordDependencyOn(&lang, &nsp, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        // in_subxact keeps the changes of a call that succeeds, so the removal is still in effect
        // for the lookup that follows.
        EXPECT_FALSE(in_subxact([&] { deleteWhatDependsOn(&nsp, false); }).has_value());
        CommandCounterIncrement();
        EXPECT_FALSE(SearchSysCacheExists1(LANGUAGE_BY_OID, ObjectIdGetDatum(Lang)));
        InsertCatalogRow(OperatorRelationId, {{"oprname", CatalogNameValue("===")}, {"oprnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)}}, Lang);
        CommandCounterIncrement();
        ObjectAddress oper{OperatorRelationId, Lang, 0};
        recordDependencyOn(&oper, &nsp, DEPENDENCY_NORMAL);
        CommandCounterIncrement();
        // The operator lies in another schema by its namespace column and is removed all the same,
        // because its dependency row points at nsp.
        EXPECT_FALSE(in_subxact([&] { deleteWhatDependsOn(&nsp, false); }).has_value());
        CommandCounterIncrement();
        EXPECT_FALSE(SearchSysCacheExists1(OPERATOR_BY_OID, ObjectIdGetDatum(Lang)));
        std::optional<CaughtError> err;

        // An aggregate whose own row is missing, and a function that is gone.
        InsertCatalogTuple(ProcedureRelationId,
                           WithCatalogColumns(FormProcTuple(agg), RelationGetDescr(procs),
                                              {{"proisagg", BoolGetDatum(true)}}));
        CommandCounterIncrement();
        // Only the function row was put back, with proisagg set, so the removal goes on to look
        // for the qx_aggregate row and fails. The error and the rollback in in_subxact undo what
        // was removed up to there.
        err = in_subxact([&] { RemoveFunctionById(Agg); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for qx_aggregate tuple for function 9102");
        // Func went with the first emptying of the schema and was not put back, so the first
        // lookup already fails. The message differs from the one before and shows which of the two
        // rows is missing.
        err = in_subxact([&] { RemoveFunctionById(Func); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for function 9101");
    });
}

} // namespace
