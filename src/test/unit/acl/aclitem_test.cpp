// The aclitem text form, ACL values and their arithmetic: defaults, grant
// and revoke with grant-option cascades, owner change, masks, grantor choice.
#include "acl_fixture.h"

#include "support/report_recorder.h"
#include "utils/elog.h"
#include "utils/varlena.h"

#include <cstring>

namespace acltest {
namespace {

// The arguments follow the order of the struct, not of the text: item(BOB, JOE, ACL_SELECT) is
// "bob=r/joe", with the grantor last in the text but second here.
AclItem item(Oid grantee, Oid grantor, AclMode privs) { return AclItem{grantee, grantor, privs}; }

// Tests that need role names or memberships use this fixture and run their bodies through
// in_backend. The AclValues tests only handle bare identifiers and bits, so they make do with a
// scratch context.
class AclItemTest : public AclSuite<AclItemTest> {};

// Each case is checked field by field, then printed, and the printed text is read and printed once
// more. A reader and a printer that shared the same mistake would still fail on the field checks.
TEST_F(AclItemTest, TextFormReadsAndPrintsItems)
{
    in_backend([] {
        struct Case {
            const char *in;
            AclItem want;
            const char *out;
        };
        // Many spellings lead to one printed form. The letter R is accepted but sets no bit, a
        // star with no letter before it is ignored, white space and the key word are dropped, and
        // letters come out in a fixed order. The twelve letters arwdDxtXUCTc together fill the low
        // twelve bits, hence 0xFFF. Quotes are printed only where the name needs them, so "joe"
        // loses its quotes while the name with a space and a quote keeps them.
        const Case cases[] = {
            {"=r/joe", item(0, JOE, ACL_SELECT), "=r/joe"},
            {"joe=r*w/joe", item(JOE, JOE, ACL_SELECT | ACL_UPDATE | ACL_GRANT_OPTION_FOR(ACL_SELECT)), "joe=r*w/joe"},
            {"joe=rR/joe", item(JOE, JOE, ACL_SELECT), "joe=r/joe"},
            {"joe=*r/joe", item(JOE, JOE, ACL_SELECT), "joe=r/joe"},
            {"joe=Rr*/joe", item(JOE, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)), "joe=r*/joe"},
            {"  user bob =arwdDxtXUCTc/ joe  ", item(BOB, JOE, 0xFFF), "bob=arwdDxtXUCTc/joe"},
            {"\tjoe\n=r/\tbob\n", item(JOE, BOB, ACL_SELECT), "joe=r/bob"},
            {"group joe=U/bob", item(JOE, BOB, ACL_USAGE), "joe=U/bob"},
            {"\"a \"\"b\"=C*/\"joe\"", item(QUOTED, JOE, ACL_CREATE | ACL_GRANT_OPTION_FOR(ACL_CREATE)),
             "\"a \"\"b\"=C*/joe"},
            {"bob=/joe", item(BOB, JOE, 0), "bob=/joe"},
        };
        for (const Case &c : cases) {
            AclItem got = parse_item(c.in);
            EXPECT_EQ(got.ai_grantee, c.want.ai_grantee) << c.in;
            EXPECT_EQ(got.ai_grantor, c.want.ai_grantor) << c.in;
            EXPECT_EQ(got.ai_privs, c.want.ai_privs) << c.in;
            EXPECT_EQ(print_item(got), c.out) << c.in;
            // The printed form must be stable: reading it again may not change a single character.
            EXPECT_EQ(print_item(parse_item(c.out)), c.out) << c.in;
        }
        // Roles without rows print as numbers; a dropped grantor too.
        EXPECT_EQ(print_item(item(77777, 88888, ACL_DELETE)), "77777=d/88888");
    });
}

// The two texts stand on either side of the limit: long_name has 63 characters and is accepted,
// and one more n makes 64. The longer name is refused, not cut to length, since a cut name could
// silently match another role.
TEST_F(AclItemTest, TextFormNameLengthLimit)
{
    in_backend([] {
        std::string ok = long_name + "=r/joe";
        EXPECT_EQ(parse_item(ok.c_str()).ai_grantee, LONGNAME);
        std::string too_long = long_name + "n=r/joe";
        auto err = catch_error([&] { parse_item(too_long.c_str()); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "identifier too long");
        EXPECT_EQ(err->detail, "Identifier must be less than 64 characters.");
        EXPECT_EQ(err->sqlstate_text(), "42622");
    });
}

// Syntax errors carry 22P02, while a well-formed name without a role carries 42704. Keeping the
// two apart lets a caller tell a bad text from an unknown role.
TEST_F(AclItemTest, TextFormErrors)
{
    in_backend([] {
        struct Case {
            const char *in;
            const char *message;
            const char *sqlstate;
            const char *hint;
        };
        // Some cases depend on how far the reader gets. "Joe" fails because names are not folded
        // to lower case. In "role joe=r/joe" a second word follows the first, so the first must be
        // a key word. In "user +r/joe" the name ends at the plus sign before it has begun, so the
        // missing name is reported and not the missing equals sign. A bare "/" is an error,
        // although leaving out the whole grantor part is not.
        const Case cases[] = {
            {"joe=r/joe extra", "extra garbage at the end of the ACL specification", "22P02", ""},
            {"joe=rq/joe", "invalid mode character: must be one of \"arwdDxtXUCTc\"", "22P02", ""},
            {"Joe=r/joe", "role \"Joe\" does not exist", "42704", ""},
            {"joe=r/nobody", "role \"nobody\" does not exist", "42704", ""},
            {"role joe=r/joe", "unrecognized key word: \"role\"", "22P02", "ACL key word must be \"group\" or \"user\"."},
            {"user +r/joe", "missing name", "22P02", "A name must follow the \"group\" or \"user\" key word."},
            {"user joe r/joe", "missing \"=\" sign", "22P02", ""},
            {"joe=r/", "a name must follow the \"/\" sign", "22P02", ""},
        };
        for (const Case &c : cases) {
            auto err = catch_error([&] { parse_item(c.in); });
            // ASSERT and not EXPECT, because the next lines dereference err. In this void lambda a
            // failed ASSERT leaves only the lambda, not the whole test function.
            ASSERT_TRUE(err) << c.in;
            EXPECT_EQ(err->message, c.message) << c.in;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.in;
            EXPECT_EQ(err->hint, c.hint) << c.in;
        }
    });
}

TEST_F(AclItemTest, MissingGrantorDefaultsToTheBootstrapSuperuserWithAWarning)
{
    in_backend([] {
        // The recorder has to exist before the parse, or the warning would go by unseen.
        ReportRecorder recorder;
        AclItem got = parse_item("bob=r");
        EXPECT_EQ(got.ai_grantor, BOOTSTRAP_SUPERUSERID);
        EXPECT_EQ(got.ai_privs, ACL_SELECT);
        // The count is asserted first so that index 0 below is known to exist.
        ASSERT_EQ(recorder.messages(WARNING).size(), 1u);
        EXPECT_EQ(recorder.messages(WARNING)[0], "defaulting grantor to user ID 10");
    });
}

// The grantor part is a "/" right after the privileges; white space may follow
// the "/" but not stand before it. Without the "/" the grantor defaults (with
// the warning) and the rest of the text is garbage.
TEST_F(AclItemTest, WhiteSpaceBeforeTheSlashLeavesNoGrantorAndGarbage)
{
    in_backend([] {
        // White space ends the privileges at once. In "joe= r/joe" they are therefore empty, and
        // "r/joe" is what remains as garbage; "bob= /joe" leaves "/joe" in the same way.
        for (const char *in : {"joe=r /joe", "joe=r\t/joe", "user bob =arwdDxtXUCTc / joe", "joe= r/joe", "bob= /joe"}) {
            ReportRecorder recorder;
            auto err = catch_error([&] { parse_item(in); });
            ASSERT_TRUE(err) << in;
            EXPECT_EQ(err->message, "extra garbage at the end of the ACL specification") << in;
            EXPECT_EQ(err->sqlstate_text(), "22P02") << in;
            // The grantor is defaulted before the rest of the text is looked at, so the warning
            // appears even though the parse then fails.
            ASSERT_EQ(recorder.messages(WARNING).size(), 1u) << in;
            EXPECT_EQ(recorder.messages(WARNING)[0], "defaulting grantor to user ID 10") << in;
        }
        // These texts have white space in the permitted places: around the name, after the slash
        // and at the end. In "bob=/ joe" the slash follows the empty privileges directly, so it
        // still counts as the grantor part.
        for (const char *in : {"joe=r/ joe", "joe=r/\tjoe ", "joe=r/joe\n", " joe =r/joe", "bob=/ joe"}) {
            // A new recorder for each text keeps warnings from one round out of the next round's
            // count.
            ReportRecorder recorder;
            AclItem got = parse_item(in);
            EXPECT_EQ(got.ai_grantor, JOE) << in;
            EXPECT_TRUE(recorder.messages(WARNING).empty()) << in;
        }
        // Trailing white space after a missing grantor is no garbage.
        ReportRecorder recorder;
        EXPECT_EQ(parse_item("bob=r  ").ai_grantor, BOOTSTRAP_SUPERUSERID);
        EXPECT_EQ(recorder.messages(WARNING).size(), 1u);
    });
}

// Owners get an explicit item without stars, since their grant options are implied and not stored.
// An item with nothing before the equals sign is for PUBLIC; where a kind has one, it stands ahead
// of the owner's.
TEST_F(AclItemTest, DefaultsPerKind)
{
    in_backend([] {
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_DATABASE, JOE)), "{=Tc/joe,joe=CTc/joe}");
        // Columns have no default rights even for the owner, so the result is an empty ACL and not
        // an item with no letters.
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_COLUMN, JOE)), "{}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_RELATION, JOE)), "{joe=arwdDxt/joe}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_SEQUENCE, JOE)), "{joe=rwU/joe}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_FUNCTION, JOE)), "{=X/joe,joe=X/joe}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_DOMAIN, JOE)), "{=U/joe,joe=U/joe}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_LARGEOBJECT, JOE)), "{joe=rw/joe}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_NAMESPACE, JOE)), "{joe=UC/joe}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_TABLESPACE, JOE)), "{joe=C/joe}");
        EXPECT_EQ(print_acl(acldefault(ACL_OBJECT_FDW, JOE)), "{joe=U/joe}");

        struct Letter {
            char letter;
            const char *acl;
        };
        // Case matters in these letters: 's' gives the sequence rights rwU but 'S' only U, and 't'
        // gives the owner C while 'T' gives U to PUBLIC as well.
        const Letter letters[] = {{'c', "{}"}, {'r', "{joe=arwdDxt/joe}"}, {'s', "{joe=rwU/joe}"},
                                  {'d', "{=Tc/joe,joe=CTc/joe}"}, {'f', "{=X/joe,joe=X/joe}"},
                                  {'l', "{=U/joe,joe=U/joe}"}, {'L', "{joe=rw/joe}"}, {'n', "{joe=UC/joe}"},
                                  {'t', "{joe=C/joe}"}, {'F', "{joe=U/joe}"}, {'S', "{joe=U/joe}"},
                                  {'T', "{=U/joe,joe=U/joe}"}};
        for (const Letter &l : letters) {
            Datum d = DirectFunctionCall2(acldefault_sql, CharGetDatum(l.letter), ObjectIdGetDatum(JOE));
            EXPECT_EQ(print_acl(DatumGetAclP(d)), l.acl) << l.letter;
        }
        auto err = catch_error([] { DirectFunctionCall2(acldefault_sql, CharGetDatum('x'), ObjectIdGetDatum(JOE)); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unrecognized objtype abbreviation: x");
        // The cast builds a kind that acldefault does not know. It has to raise an error, not hand
        // back an empty ACL, which would look like a valid answer.
        err = catch_error([] { acldefault((GrantObjectKind) 13, JOE); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unrecognized objtype: 13");
    });
}

// Checks the stored bytes as well as the accessors, because an ACL is an ordinary one-dimensional
// array value and its layout must agree with the array header.
TEST(AclValues, LayoutAndChecks)
{
    ScratchContext scratch;
    Acl *acl = make_acl({item(JOE, JOE, ACL_SELECT), item(BOB, JOE, ACL_UPDATE)});
    // Two items of three 4-byte words follow the header: 24 + 2 * 12 = 48 bytes.
    EXPECT_EQ(VARSIZE(acl), 24u + 2 * 12u);
    EXPECT_EQ(ARR_NDIM(acl), 1);
    EXPECT_EQ(ARR_LBOUND(acl)[0], 1);
    EXPECT_EQ(ARR_ELEMTYPE(acl), ACLITEMOID);
    // Items are stored in native order right after the 24-byte header.
    uint32 words[3];
    // Skipping 24 bytes of header and the 12 bytes of the first item lands on bob's item, whose
    // words are grantee, grantor and privileges in that order.
    memcpy(words, reinterpret_cast<char *>(acl) + 24 + 12, 12);
    EXPECT_EQ(words[0], BOB);
    EXPECT_EQ(words[1], JOE);
    EXPECT_EQ(words[2], ACL_UPDATE);

    // A negative count is an error, whereas zero is valid and gives an ACL without items.
    auto err = catch_error([] { allocacl(-1); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "invalid size: -1");
    EXPECT_EQ(ACL_NUM(allocacl(0)), 0);

    // Each broken value starts as a new copy of the good one with a single header field changed,
    // so the message shows which check fired.
    Acl *wrong = aclcopy(acl);
    wrong->elemtype = INT4OID;
    err = catch_error([&] { check_acl(wrong); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "ACL array contains wrong data type");
    EXPECT_EQ(err->sqlstate_text(), "22023");
    Acl *twodim = aclcopy(acl);
    twodim->ndim = 2;
    err = catch_error([&] { check_acl(twodim); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "ACL arrays must be one-dimensional");
    Acl *nulls = aclcopy(acl);
    // In an array header a nonzero dataoffset means that a null bitmap is present. The check goes
    // by this field, so it refuses the value although no item is actually null.
    nulls->dataoffset = 24;
    err = catch_error([&] { check_acl(nulls); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "ACL arrays must not contain null values");
    EXPECT_EQ(err->sqlstate_text(), "22004");
}

TEST(AclValues, CopyConcatSortEqualMembers)
{
    ScratchContext scratch;
    Acl *a = make_acl({item(BOB, JOE, ACL_UPDATE), item(JOE, JOE, ACL_SELECT)});
    Acl *b = make_acl({item(JOE, JOE, ACL_SELECT), item(BOB, JOE, ACL_UPDATE)});
    EXPECT_FALSE(aclequal(a, b)); // order matters
    // A null pointer and an ACL without items count as equal here, though aclmask treats them
    // differently.
    EXPECT_TRUE(aclequal(nullptr, make_empty_acl()));
    EXPECT_FALSE(aclequal(a, make_empty_acl()));
    Acl *c = aclconcat(a, b);
    EXPECT_EQ(ACL_NUM(c), 4);
    // The items of a come first and keep their order, so index 2 is the first item of b.
    EXPECT_EQ(ACL_DAT(c)[2].ai_grantee, JOE);
    // The sort works in place and keeps duplicates. The order bob, joe, joe, bob becomes joe, joe,
    // bob, bob, as the grantee is compared first.
    aclitemsort(c);
    Acl *sorted = make_acl({item(JOE, JOE, ACL_SELECT), item(JOE, JOE, ACL_SELECT), item(BOB, JOE, ACL_UPDATE),
                            item(BOB, JOE, ACL_UPDATE)});
    EXPECT_TRUE(aclequal(c, sorted));
    // Unsigned comparison: an identifier past 2^31 sorts last; the mask breaks ties.
    Acl *big = make_acl({item(3000000000u, 1, 1), item(5, 1, 2), item(5, 1, 1)});
    aclitemsort(big);
    EXPECT_EQ(ACL_DAT(big)[0].ai_privs, 1u);
    EXPECT_EQ(ACL_DAT(big)[1].ai_privs, 2u);
    EXPECT_EQ(ACL_DAT(big)[2].ai_grantee, 3000000000u);
    aclitemsort(nullptr);
    EXPECT_TRUE(aclequal(aclcopy(a), a));

    Oid *roles;
    // Members are gathered from grantees and grantors alike, with zero left out and duplicates
    // joined. The eight fields here hold two zeros, and joe and bob more than once, so three roles
    // remain, in unsigned order.
    Acl *m = make_acl({item(0, JOE, ACL_SELECT), item(3000000000u, BOB, 1), item(BOB, JOE, 2), item(JOE, 0, 4)});
    ASSERT_EQ(aclmembers(m, &roles), 3);
    EXPECT_EQ(roles[0], JOE);
    EXPECT_EQ(roles[1], BOB);
    EXPECT_EQ(roles[2], 3000000000u);
    EXPECT_EQ(aclmembers(make_empty_acl(), &roles), 0);
    // With no members the output pointer is set to null, so the list from the call above does not
    // linger in it.
    EXPECT_EQ(roles, nullptr);
    EXPECT_EQ(aclmembers(nullptr, &roles), 0);
}

// An item is found by its pair of grantee and grantor. The three modes differ only in what they do
// with the bits of that pair, and the result is a new ACL while the input stays as it was.
TEST_F(AclItemTest, UpdateAddsChangesAndRemovesItems)
{
    in_backend([] {
        Acl *acl = make_acl({item(JOE, JOE, ACL_SELECT), item(BOB, JOE, ACL_UPDATE), item(CAROL, JOE, ACL_DELETE)});
        // No item has the pair dave and joe yet, so one is added at the end.
        AclItem add = item(DAVE, JOE, ACL_INSERT);
        Acl *added = aclupdate(acl, &add, ACL_MODECHG_ADD, JOE, DROP_RESTRICT);
        EXPECT_EQ(print_acl(added), "{joe=r/joe,bob=w/joe,carol=d/joe,dave=a/joe}");
        EXPECT_EQ(print_acl(acl), "{joe=r/joe,bob=w/joe,carol=d/joe}"); // input unchanged
        // ADD joins the bits: bob's w and the new r give rw.
        AclItem more = item(BOB, JOE, ACL_SELECT);
        EXPECT_EQ(print_acl(aclupdate(acl, &more, ACL_MODECHG_ADD, JOE, DROP_RESTRICT)),
                  "{joe=r/joe,bob=rw/joe,carol=d/joe}");
        // EQL replaces the bits: bob's w is gone and only a is left.
        AclItem set = item(BOB, JOE, ACL_INSERT);
        EXPECT_EQ(print_acl(aclupdate(acl, &set, ACL_MODECHG_EQL, JOE, DROP_RESTRICT)),
                  "{joe=r/joe,bob=a/joe,carol=d/joe}");
        // Removing every bit of the middle item removes it, keeping the order.
        AclItem del = item(BOB, JOE, ACL_UPDATE | ACL_SELECT);
        // The request also names SELECT, which bob does not hold; bits that are not held are
        // passed over without an error.
        Acl *removed = aclupdate(acl, &del, ACL_MODECHG_DEL, JOE, DROP_RESTRICT);
        EXPECT_EQ(print_acl(removed), "{joe=r/joe,carol=d/joe}");
        // The stored size shrinks with the item count, from 60 bytes to 48.
        EXPECT_EQ(VARSIZE(removed), 24u + 2 * 12u);
        // Revoking what a pair does not hold from a new pair leaves nothing behind.
        AclItem none = item(DAVE, BOB, ACL_UPDATE);
        EXPECT_EQ(print_acl(aclupdate(acl, &none, ACL_MODECHG_DEL, JOE, DROP_RESTRICT)),
                  "{joe=r/joe,bob=w/joe,carol=d/joe}");

        // The right-hand items are applied to the left-hand ACL as additions: bob's r and w share
        // a pair and become rw, while dave's item is new and goes to the end.
        Acl *merged = aclmerge(make_acl({item(BOB, JOE, ACL_SELECT)}),
                               make_acl({item(BOB, JOE, ACL_UPDATE), item(DAVE, JOE, ACL_INSERT)}), JOE);
        EXPECT_EQ(print_acl(merged), "{bob=rw/joe,dave=a/joe}");
        // When neither side has an item the result is a null pointer, not an empty ACL, so callers
        // must be ready for null.
        EXPECT_EQ(aclmerge(nullptr, make_empty_acl(), JOE), nullptr);
        EXPECT_EQ(print_acl(aclmerge(nullptr, acl, JOE)), print_acl(acl));
        EXPECT_EQ(print_acl(aclmerge(acl, make_empty_acl(), JOE)), print_acl(acl));
    });
}

// A grant made on the strength of a grant option may not outlive that option. CASCADE removes such
// grants as well, while RESTRICT refuses the whole change if there are any.
TEST_F(AclItemTest, RevokingAGrantOptionCascadesOrRefuses)
{
    in_backend([] {
        // carol holds SELECT with grant option from joe and granted SELECT to dave on it.
        Acl *acl = make_acl({item(JOE, JOE, ACL_SELECT), item(CAROL, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                             item(DAVE, CAROL, ACL_SELECT)});
        // Only the option bit is revoked, so carol keeps plain SELECT: r* becomes r. Dave's item
        // came from carol and goes away with her option.
        AclItem revoke = item(CAROL, JOE, ACL_GRANT_OPTION_FOR(ACL_SELECT));
        EXPECT_EQ(print_acl(aclupdate(acl, &revoke, ACL_MODECHG_DEL, JOE, DROP_CASCADE)),
                  "{joe=r/joe,carol=r/joe}");
        auto err = catch_error([&] { aclupdate(acl, &revoke, ACL_MODECHG_DEL, JOE, DROP_RESTRICT); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "dependent privileges exist");
        EXPECT_EQ(err->hint, "Use CASCADE to revoke them too.");
        EXPECT_EQ(err->sqlstate_text(), "2BP01");

        // A second source of the grant option (from bob) keeps dave's SELECT.
        Acl *two = make_acl({item(CAROL, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                             item(CAROL, BOB, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                             item(DAVE, CAROL, ACL_SELECT)});
        // RESTRICT succeeds because carol still holds r* from bob after joe's star is gone. What
        // counts is the union of her options over all grantors, so nothing depends on the revoked
        // one alone.
        EXPECT_EQ(print_acl(aclupdate(two, &revoke, ACL_MODECHG_DEL, JOE, DROP_RESTRICT)),
                  "{carol=r/joe,carol=r*/bob,dave=r/carol}");

        // The cascade goes on down the chain: erin had granted on to noinh. None of them has joe's privileges.
        Acl *chain = make_acl({item(CAROL, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                               item(ERIN, CAROL, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                               item(NOINH, ERIN, ACL_SELECT)});
        // Step by step, carol loses her star, then erin loses r* because carol granted it, then
        // noinh loses r because erin granted it. One level of cascade would have left noinh's item
        // without support.
        EXPECT_EQ(print_acl(aclupdate(chain, &revoke, ACL_MODECHG_DEL, JOE, DROP_CASCADE)), "{carol=r/joe}");
        // A grantee with the owner's privileges keeps the options implicitly: dave inherits joe through bob.
        Acl *implicit = make_acl({item(DAVE, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                                  item(CAROL, DAVE, ACL_SELECT)});
        AclItem revoke_dave = item(DAVE, JOE, ACL_GRANT_OPTION_FOR(ACL_SELECT));
        // RESTRICT passes here even though no stored star remains for dave: his inherited owner
        // rights still support the grant to carol.
        EXPECT_EQ(print_acl(aclupdate(implicit, &revoke_dave, ACL_MODECHG_DEL, JOE, DROP_RESTRICT)),
                  "{dave=r/joe,carol=r/dave}");
    });
}

// Two roles that pass a grant option to each other could keep it alive after the real source is
// revoked. The addition is therefore refused if the giver's own option rests on the receiver.
TEST_F(AclItemTest, GrantOptionsCannotGoBackToTheGrantor)
{
    in_backend([] {
        // erin holds the grant option only from carol; granting it back to carol is circular.
        Acl *acl = make_acl({item(CAROL, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                             item(ERIN, CAROL, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT))});
        AclItem back = item(CAROL, ERIN, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT));
        auto err = catch_error([&] { aclupdate(acl, &back, ACL_MODECHG_ADD, JOE, DROP_RESTRICT); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "grant options cannot be granted back to your own grantor");
        EXPECT_EQ(err->sqlstate_text(), "0LP01");
        // Without the grant option the same grant is fine, and so is one from the owner.
        AclItem plain = item(CAROL, ERIN, ACL_SELECT);
        EXPECT_EQ(ACL_NUM(aclupdate(acl, &plain, ACL_MODECHG_ADD, JOE, DROP_RESTRICT)), 3);
        // Erin's existing item has carol as grantor, so this one forms a new pair and the count
        // grows from 2 to 3.
        AclItem owner = item(ERIN, JOE, ACL_UPDATE | ACL_GRANT_OPTION_FOR(ACL_UPDATE));
        EXPECT_EQ(ACL_NUM(aclupdate(acl, &owner, ACL_MODECHG_ADD, JOE, DROP_RESTRICT)), 3);
        // With a second source that does not rest on carol, erin may grant it to carol.
        Acl *indep = make_acl({item(CAROL, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                               item(ERIN, CAROL, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                               item(ERIN, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT))});
        EXPECT_EQ(ACL_NUM(aclupdate(indep, &back, ACL_MODECHG_ADD, JOE, DROP_RESTRICT)), 4);
        // dave has joe's privileges, so the owner's implicit options support his grant.
        Acl *viaowner = make_acl({item(CAROL, JOE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                                  item(DAVE, CAROL, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT))});
        AclItem dave_back = item(CAROL, DAVE, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT));
        EXPECT_EQ(ACL_NUM(aclupdate(viaowner, &dave_back, ACL_MODECHG_ADD, JOE, DROP_RESTRICT)), 3);
    });
}

// The old owner is replaced on both sides of an item. If the new owner already occurs in the ACL,
// this can give two items the same pair, and those must be joined, since updates look for one item
// per pair.
TEST_F(AclItemTest, NewOwnerRewritesAndMergesItems)
{
    in_backend([] {
        Acl *acl = make_acl({item(JOE, JOE, ACL_SELECT), item(BOB, JOE, ACL_UPDATE), item(CAROL, BOB, ACL_DELETE)});
        // Joe becomes dave as grantee and as grantor, but carol's item was granted by bob and
        // stays untouched.
        EXPECT_EQ(print_acl(aclnewowner(acl, JOE, DAVE)), "{dave=r/dave,bob=w/dave,carol=d/bob}");
        // bob already holds a grant from the old owner: bob's items merge into one.
        Acl *dup = make_acl({item(JOE, JOE, ACL_SELECT), item(BOB, JOE, ACL_UPDATE), item(BOB, BOB, ACL_INSERT),
                             item(CAROL, JOE, 0)});
        EXPECT_EQ(print_acl(aclnewowner(dup, JOE, BOB)), "{bob=arw/bob}");
        // Without merging, even an empty item stays.
        EXPECT_EQ(ACL_NUM(aclnewowner(make_acl({item(CAROL, JOE, 0)}), JOE, DAVE)), 1);
    });
}

// The result holds those requested bits that the role has by itself, through PUBLIC, through
// inherited memberships or as implied owner options. In mode ALL, comparing it with the request
// shows whether everything was granted.
TEST_F(AclItemTest, MaskAnswersDirectInheritedAndOwnerGrants)
{
    in_backend([] {
        Acl *acl = make_acl({item(0, JOE, ACL_USAGE), item(JOE, JOE, ACL_SELECT | ACL_UPDATE),
                             item(DAVE, JOE, ACL_DELETE)});
        constexpr AclMode RW = ACL_SELECT | ACL_UPDATE;
        // An empty request gives zero even for the owner, so zero alone does not prove that a
        // right was refused.
        EXPECT_EQ(aclmask(acl, JOE, JOE, 0, ACLMASK_ALL), 0u);
        EXPECT_EQ(aclmask(acl, JOE, JOE, RW | ACL_USAGE, ACLMASK_ALL), RW | ACL_USAGE);
        // bob inherits joe's privileges; noinh is a member without inheriting; carol goes through noinh.
        EXPECT_EQ(aclmask(acl, BOB, JOE, RW, ACLMASK_ALL), RW);
        // Without inheritance joe's rights do not reach noinh, and only the PUBLIC item's USAGE is
        // left.
        EXPECT_EQ(aclmask(acl, NOINH, JOE, RW | ACL_USAGE, ACLMASK_ALL), ACL_USAGE);
        // Carol's path to joe runs through noinh, so the same missing inheritance cuts her off
        // too.
        EXPECT_EQ(aclmask(acl, CAROL, JOE, RW, ACLMASK_ALL), 0u);
        // dave inherits bob, who inherits joe.
        EXPECT_EQ(aclmask(acl, DAVE, JOE, RW | ACL_DELETE, ACLMASK_ALL), RW | ACL_DELETE);
        // Mode any stops at the first bit found.
        EXPECT_EQ(aclmask(acl, JOE, JOE, RW | ACL_USAGE, ACLMASK_ANY), ACL_USAGE);
        // The owner's grant options are implicit; a member with inheritance has them too.
        AclMode gopt = ACL_GRANT_OPTION_FOR(ACL_INSERT);
        EXPECT_EQ(aclmask(acl, JOE, JOE, gopt, ACLMASK_ALL), gopt);
        // Ownership implies the grant option but not the privilege itself. No item grants INSERT,
        // so that bit is missing from the answer although its option bit is there.
        EXPECT_EQ(aclmask(acl, BOB, JOE, gopt | ACL_INSERT, ACLMASK_ALL), gopt);
        EXPECT_EQ(aclmask(acl, NOINH, JOE, gopt, ACLMASK_ALL), 0u);
        // An ACL without items grants nothing, even to the owner; the defaults are not filled in
        // here. A null pointer is an error instead, so a caller must supply the defaults
        // beforehand.
        EXPECT_EQ(aclmask(make_empty_acl(), JOE, JOE, ACL_SELECT, ACLMASK_ALL), 0u);
        auto err = catch_error([] { aclmask(nullptr, JOE, JOE, ACL_SELECT, ACLMASK_ALL); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "null ACL");

        // The direct mask counts neither PUBLIC nor memberships; owner grant options only for the owner.
        EXPECT_EQ(aclmask_direct(acl, JOE, JOE, RW | ACL_USAGE, ACLMASK_ALL), RW);
        // Bob has no item of his own, and what he inherits from joe does not count here, so
        // neither rights nor options remain.
        EXPECT_EQ(aclmask_direct(acl, BOB, JOE, RW | gopt, ACLMASK_ALL), 0u);
        EXPECT_EQ(aclmask_direct(acl, JOE, JOE, gopt, ACLMASK_ALL), gopt);
        EXPECT_EQ(aclmask_direct(acl, JOE, JOE, RW, ACLMASK_ANY) != 0, true);

        // Only the counted items are read: a grant in the slot past the last one is not there.
        Acl *shrunk = make_acl({AclItem{CAROL, JOE, ACL_DELETE}, AclItem{CAROL, JOE, ACL_SELECT}});
        // Lowering the dimension leaves carol's SELECT item in memory just past the end. A loop
        // guided by the allocated size would still find it.
        ARR_DIMS(shrunk)[0] = 1;
        EXPECT_EQ(aclmask(shrunk, CAROL, JOE, ACL_SELECT, ACLMASK_ALL), 0u);
        EXPECT_EQ(aclmask_direct(shrunk, CAROL, JOE, ACL_SELECT, ACLMASK_ALL), 0u);
        EXPECT_EQ(aclmask_direct(shrunk, CAROL, JOE, ACL_DELETE, ACLMASK_ALL), ACL_DELETE);
    });
}

// The function answers with a role to record as grantor and the options that role has. It looks
// through the roles whose privileges the caller holds and fills both outputs even when nothing
// suits.
TEST_F(AclItemTest, BestGrantorPrefersFullCoverageThenMostOptionsThenEarliest)
{
    in_backend([] {
        constexpr AclMode RW = ACL_SELECT | ACL_UPDATE;
        Oid grantor;
        AclMode options;
        Acl *acl = make_acl({item(JOE, CAROL, ACL_GRANT_OPTION_FOR(ACL_SELECT)),
                             item(BOB, CAROL, ACL_GRANT_OPTION_FOR(ACL_UPDATE))});
        // The owner and superusers grant as the owner with every option.
        select_best_grantor(CAROL, RW, acl, CAROL, &grantor, &options);
        EXPECT_EQ(grantor, CAROL);
        // The owner's options are implied, so both are reported although no item in acl names
        // carol as grantee.
        EXPECT_EQ(options, ACL_GRANT_OPTION_FOR(RW));
        select_best_grantor(ADMIN, RW, acl, CAROL, &grantor, &options);
        EXPECT_EQ(grantor, CAROL);
        // dave's list is dave, bob, joe: bob and joe hold one option each; bob comes first.
        select_best_grantor(DAVE, RW, acl, CAROL, &grantor, &options);
        EXPECT_EQ(grantor, BOB);
        // The options cover only UPDATE out of the requested SELECT and UPDATE. A caller must
        // compare them with the request, as a partial match is not reported as an error.
        EXPECT_EQ(options, ACL_GRANT_OPTION_FOR(ACL_UPDATE));
        // A role that holds every needed option wins even after a partial one.
        Acl *full = make_acl({item(BOB, CAROL, ACL_GRANT_OPTION_FOR(ACL_UPDATE)),
                              item(JOE, CAROL, ACL_GRANT_OPTION_FOR(RW))});
        select_best_grantor(DAVE, RW, full, CAROL, &grantor, &options);
        EXPECT_EQ(grantor, JOE);
        EXPECT_EQ(options, ACL_GRANT_OPTION_FOR(RW));
        // None: the role itself with no options.
        select_best_grantor(ERIN, RW, acl, CAROL, &grantor, &options);
        EXPECT_EQ(grantor, ERIN);
        // The zero mask is the sign that erin cannot grant anything; the grantor alone would look
        // like a normal answer.
        EXPECT_EQ(options, 0u);
    });
}

// Calls the functions through the SQL calling convention, so conversion of arguments and results
// is exercised together with the logic.
TEST_F(AclItemTest, SqlFunctions)
{
    in_backend([] {
        AclItem a = item(JOE, BOB, ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT));
        AclItem b = a;
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(aclitem_eq, PointerGetDatum(&a), PointerGetDatum(&b))));
        // The two items now differ only in the grant option, which is enough to make them unequal.
        b.ai_privs = ACL_SELECT;
        EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(aclitem_eq, PointerGetDatum(&a), PointerGetDatum(&b))));
        // The hash is a plain 32-bit sum of the three fields. 4294967295 + 2 + 5 is 4294967302,
        // which wraps around to 6.
        AclItem wrap = item(0xFFFFFFFFu, 2, 5);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(hash_aclitem, PointerGetDatum(&wrap))), 6);

        Acl *acl = make_acl({item(JOE, BOB, ACL_SELECT | ACL_UPDATE | ACL_GRANT_OPTION_FOR(ACL_SELECT))});
        // The probe has to match one item in grantee and grantor, and its bits need only be a
        // subset of that item's. With r*w stored, w and the option on r are found, the option on w
        // is not, and neither is a probe with another grantor.
        auto contains = [&](AclItem probe) {
            return DatumGetBool(DirectFunctionCall2(aclcontains, PointerGetDatum(acl), PointerGetDatum(&probe)));
        };
        EXPECT_TRUE(contains(item(JOE, BOB, ACL_UPDATE | ACL_GRANT_OPTION_FOR(ACL_SELECT))));
        EXPECT_FALSE(contains(item(JOE, BOB, ACL_GRANT_OPTION_FOR(ACL_UPDATE))));
        EXPECT_FALSE(contains(item(JOE, JOE, ACL_SELECT)));

        // Returns only the privileges, since grantee and grantor are the same in each call.
        auto make = [](const char *word, bool grantable) {
            return DatumGetAclItemP(DirectFunctionCall4Coll(makeaclitem, InvalidOid, ObjectIdGetDatum(BOB), ObjectIdGetDatum(JOE),
                                                        PointerGetDatum(cstring_to_text(word)),
                                                        BoolGetDatum(grantable)))
                ->ai_privs;
        };
        EXPECT_EQ(make("select", true), ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT));
        // Words are compared without regard to case, and the long and the short spelling give the
        // same bit.
        EXPECT_EQ(make("Temporary", false), ACL_CREATE_TEMP);
        EXPECT_EQ(make("TEMP", false), ACL_CREATE_TEMP);
        // The word is accepted but stands for no bit, so there is nothing for the grant option to
        // apply to. This mirrors the letter R in the text form.
        EXPECT_EQ(make("rule", true), 0u);
        // The whole word must match: "selects" begins with a valid word and is still refused.
        auto err = catch_error([&] { make("selects", false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unrecognized privilege type: \"selects\"");
        EXPECT_EQ(err->sqlstate_text(), "22023");

        // The function can still be called, but it raises the "feature not supported" code 0A000
        // whatever items it is given.
        err = catch_error([&] { DirectFunctionCall2(aclinsert, PointerGetDatum(acl), PointerGetDatum(&a)); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "aclinsert is no longer supported");
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        err = catch_error([&] { DirectFunctionCall2(aclremove, PointerGetDatum(acl), PointerGetDatum(&a)); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "aclremove is no longer supported");
    });
}

} // namespace
} // namespace acltest
