// The rows behind comments and security labels on real catalogs: one per
// object, column and provider, shared objects in the shared catalogs,
// deletion of a whole object taking its columns' rows, and the provider
// registry's order and exact-name lookup.
#include "catalogprocs/catalogprocs_support.h"

#include "catalog/objectaddress.h"
#include "catalog/qx_oids.h"
#include "commands/comment.h"
#include "commands/seclabel.h"
#include "nodes/value.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests make rows inside a backend body, read them back as text and compare the lines outside
// it. Most calls go straight to the storage routines with objects that are not looked up, while
// the last test goes through a statement node and so needs a real type. That test also hands a
// list to the label hooks through a pointer, which has to be set before a statement runs a hook.
class CommentLabelStorageTest : public Template1Suite<CommentLabelStorageTest> {};

// Quotes a present text so that an empty one and a missing one differ: an empty string gives ''
// and a null pointer gives null.
std::string shown(char *text)
{
    return text != nullptr ? std::string("'") + text + "'" : "null";
}

// Any OID works as the object: the routines never look the object up.
constexpr Oid SomeRelation = 1259;
// The last test needs this to be the OID that the type name int4 resolves to, because it reads
// back under it what the statement stored.
constexpr Oid SomeType = 23;

// Each storage call below is followed by CommandCounterIncrement, as each
// statement that makes one is: a call sees the rows of the ones before it.

TEST_F(CommentLabelStorageTest, CommentsAreOnePerObjectAndColumnAndEmptyRemoves)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        CreateComments(SomeRelation, RelationRelationId, 0, "table");
        CommandCounterIncrement();
        CommandCounterIncrement();
        CreateComments(SomeRelation, RelationRelationId, 1, "first column");
        CommandCounterIncrement();
        CreateComments(SomeRelation, RelationRelationId, 2, "second column");
        CommandCounterIncrement();
        CommandCounterIncrement();
        CreateComments(SomeRelation, RelationRelationId, 2, "second, again");
        CommandCounterIncrement();
        // The catalog is part of the key: 1259 under the type catalog is another object and keeps
        // its text through the deletions below.
        CreateComments(SomeRelation, TypeRelationId, 0, "same OID, other catalog");
        CommandCounterIncrement();
        CommandCounterIncrement();
        out.push_back(shown(GetComment(SomeRelation, RelationRelationId, 0)) + " " +
                      shown(GetComment(SomeRelation, RelationRelationId, 2)) + " " +
                      shown(GetComment(SomeRelation, TypeRelationId, 0)) + " " +
                      shown(GetComment(SomeRelation, RelationRelationId, 3)));
        // An empty text removes the row, so the read gives null and not ''.
        CreateComments(SomeRelation, RelationRelationId, 1, "");
        CommandCounterIncrement();
        CommandCounterIncrement();
        out.push_back(shown(GetComment(SomeRelation, RelationRelationId, 1)));
        DeleteComments(SomeRelation, RelationRelationId, 2);
        CommandCounterIncrement();
        CommandCounterIncrement();
        out.push_back(shown(GetComment(SomeRelation, RelationRelationId, 2)) + " " +
                      shown(GetComment(SomeRelation, RelationRelationId, 0)));
        // Gives the whole-object deletion that follows a column row to take, since columns 1 and 2
        // have lost theirs.
        CreateComments(SomeRelation, RelationRelationId, 3, "third column");
        CommandCounterIncrement();
        CommandCounterIncrement();
        // Column number 0 means the whole object here, so column 3 goes with the table; for
        // GetComment it means the table's own comment.
        DeleteComments(SomeRelation, RelationRelationId, 0);
        CommandCounterIncrement();
        CommandCounterIncrement();
        out.push_back(shown(GetComment(SomeRelation, RelationRelationId, 0)) + " " +
                      shown(GetComment(SomeRelation, RelationRelationId, 3)) + " " +
                      shown(GetComment(SomeRelation, TypeRelationId, 0)));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"'table' 'second, again' 'same OID, other catalog' null", "null",
                                               "null 'table'", "null null 'same OID, other catalog'"}));
}

TEST_F(CommentLabelStorageTest, SharedCommentsLiveBesideTheLocalOnes)
{
    std::string line = db_->run1([] {
        CreateSharedComments(BOOTSTRAP_SUPERUSERID, AuthIdRelationId, "the superuser");
        CommandCounterIncrement();
        CommandCounterIncrement();
        CreateSharedComments(BOOTSTRAP_SUPERUSERID, AuthIdRelationId, "the superuser, again");
        CommandCounterIncrement();
        CommandCounterIncrement();
        // Not in the local catalog: GetComment reads that one only.
        std::string out = shown(GetComment(BOOTSTRAP_SUPERUSERID, AuthIdRelationId, 0));
        DeleteSharedComments(BOOTSTRAP_SUPERUSERID, AuthIdRelationId);
        CommandCounterIncrement();
        CommandCounterIncrement();
        // A null text with no row left to remove has to pass quietly; an error here would keep the
        // body from returning the line read above.
        CreateSharedComments(BOOTSTRAP_SUPERUSERID, AuthIdRelationId, nullptr);
        CommandCounterIncrement();
        CommandCounterIncrement();
        return out;
    });
    EXPECT_EQ(line, "null");
}

TEST_F(CommentLabelStorageTest, LabelsAreOnePerProviderAndDeletionTakesEveryProvider)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // ObjectAddress puts the catalog before the object, the reverse of the arguments of
        // CreateComments. The body registers no provider: the storage calls take p1, p2 and p3 as
        // plain strings.
        ObjectAddress table{RelationRelationId, SomeRelation, 0};
        ObjectAddress column{RelationRelationId, SomeRelation, 2};
        ObjectAddress role{AuthIdRelationId, BOOTSTRAP_SUPERUSERID, 0};
        SetSecurityLabel(&table, "p1", "table p1");
        CommandCounterIncrement();
        CommandCounterIncrement();
        SetSecurityLabel(&table, "p2", "table p2");
        CommandCounterIncrement();
        SetSecurityLabel(&table, "p2", "table p2 again");
        CommandCounterIncrement();
        CommandCounterIncrement();
        // Unlike an empty comment, an empty label is stored and reads back as ''.
        SetSecurityLabel(&column, "p1", "");
        CommandCounterIncrement();
        SetSecurityLabel(&role, "p1", "role p1");
        CommandCounterIncrement();
        CommandCounterIncrement();
        // P1 finds nothing, because the case of a provider name counts. The role's label comes
        // back through the same call as the table's, though a role is a shared object.
        out.push_back(shown(GetSecurityLabel(&table, "p1")) + " " + shown(GetSecurityLabel(&table, "p2")) + " " +
                      shown(GetSecurityLabel(&table, "P1")) + " " + shown(GetSecurityLabel(&column, "p1")) + " " +
                      shown(GetSecurityLabel(&role, "p1")));
        SetSecurityLabel(&table, "p1", nullptr);
        CommandCounterIncrement();
        CommandCounterIncrement();
        out.push_back(shown(GetSecurityLabel(&table, "p1")) + " " + shown(GetSecurityLabel(&table, "p2")));
        DeleteSecurityLabel(&column);
        CommandCounterIncrement();
        CommandCounterIncrement();
        out.push_back(shown(GetSecurityLabel(&column, "p1")) + " " + shown(GetSecurityLabel(&table, "p2")));
        // Gives the deletion of the table a column label to take; without it the null read at the
        // end would prove nothing about columns.
        SetSecurityLabel(&column, "p3", "column p3");
        CommandCounterIncrement();
        CommandCounterIncrement();
        DeleteSecurityLabel(&table);
        CommandCounterIncrement();
        DeleteSharedSecurityLabel(BOOTSTRAP_SUPERUSERID, AuthIdRelationId);
        CommandCounterIncrement();
        CommandCounterIncrement();
        out.push_back(shown(GetSecurityLabel(&table, "p2")) + " " + shown(GetSecurityLabel(&column, "p3")) + " " +
                      shown(GetSecurityLabel(&role, "p1")));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"'table p1' 'table p2 again' null '' 'role p1'", "null 'table p2 again'",
                                               "null 'table p2 again'", "null null null"}));
}

// A hook is given just the object and the label, so it reaches its list through this pointer,
// which must be set whenever a hook runs.
std::vector<std::string> *hook_calls = nullptr;

void first_hook(const ObjectAddress *object, const char *label)
{
    hook_calls->push_back("first " + std::to_string(object->objectId) + " " + (label != nullptr ? label : "null"));
}

void second_hook(const ObjectAddress *, const char *label)
{
    hook_calls->push_back(std::string("second ") + (label != nullptr ? label : "null"));
}

// SECURITY LABEL [FOR provider] ON TYPE int4 IS label.
void label_int4(const char *provider, const char *label)
{
    SecLabelStmt *stmt = makeNode(SecLabelStmt);
    stmt->objkind = OBJECT_TYPE;
    stmt->object_name = list_make1(makeString(pstrdup("int4")));
    stmt->provider = provider != nullptr ? pstrdup(provider) : nullptr;
    stmt->label = label != nullptr ? pstrdup(label) : nullptr;
    ExecSecLabelStmt(stmt);
    CommandCounterIncrement();
}

TEST_F(CommentLabelStorageTest, TheOnlyProviderServesWithoutForAndTheFirstOfANameWins)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> calls;
        hook_calls = &calls;
        // One provider is registered at this point, which is the case where a statement may leave
        // FOR out.
        register_label_provider("only", first_hook);
        label_int4(nullptr, "without for");
        // The same name again with another hook: the statement naming it still reports "first", so
        // a later entry does not displace an earlier one.
        register_label_provider("only", second_hook);
        register_label_provider("other", second_hook);
        label_int4("only", "named");
        label_int4("other", nullptr);
        ObjectAddress int4{TypeRelationId, SomeType, 0};
        // Both labels went to the provider "only", the first of them by default, so the second has
        // replaced it and 'named' is read.
        calls.push_back(shown(GetSecurityLabel(&int4, "only")));
        // The list is local to the body, so the pointer is cleared before it would dangle.
        hook_calls = nullptr;
        return calls;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"first 23 without for", "first 23 named", "second null", "'named'"}));
}

} // namespace
