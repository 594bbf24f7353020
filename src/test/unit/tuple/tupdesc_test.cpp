// Tuple descriptors: construction from the type rows, copies with and
// without constraints, equality, reference counting and the list builder.
#include "corvex.h"

#include "access/tupdesc.h"
#include "nodes/value.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "tuple_test_support.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

namespace {

// Builds small tuple descriptors in memory and checks their fields, then changes one copy at a
// time to see what the descriptor functions notice. Descriptors come from make_desc or directly
// from the functions under test, and make_constr attaches defaults and checks where a test needs
// them. Cases on built-in types use the plain fixture, while the case that inserts type rows needs
// a backend with a catalog and so has a fixture of its own. Tests share no descriptors, so each
// one may change its own freely.
class TupDesc : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};

// Entries of types that only the catalog knows, in a template1 backend.
class TupDescCatalog : public Template1Suite<TupDescCatalog> {};

TEST_F(TupDescCatalog, InitEntryTakesOtherTypesFromTheCatalog)
{
    check_in_template1(*db_, [] {
        // Used only for the failing lookup at the end; its single column is never filled
        // successfully.
        TupleDesc n = CreateTemplateTupleDesc(1, false);
        // The alignment follows from the length.
        struct Probe {
            Oid oid;
            int16 len;
            char align;
        };
        // The lengths cover both sides of the by-value rule used below, which is a length from 1
        // to 8: 8 passes by value, while 16, -1 and -2 do not.
        const Probe probes[] = {{81601, 2, 's'}, {81602, 8, 'd'}, {81603, 1, 'c'}, {81604, -2, 'c'}, {81605, 4, 'i'},
                                {81606, -1, 'i'}, {81607, 16, 'i'}};
        for (const Probe &p : probes) {
            std::string name = "probe" + std::to_string(p.oid);
            InsertCatalogRow(TypeRelationId,
                             {{"typname", CatalogNameValue(name.c_str())},
                              {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                              {"typlen", Int16GetDatum(p.len)},
                              {"typbyval", BoolGetDatum(p.len > 0 && p.len <= 8)},
                              {"typtype", CharGetDatum('b')},
                              {"typisdefined", BoolGetDatum(true)},
                              {"typalign", CharGetDatum(p.align)},
                              {"typstorage", CharGetDatum('m')},
                              {"typcollation", ObjectIdGetDatum(950)}},
                             p.oid);
        }
        // Rows inserted by the current command are not visible to its own lookups. Without this
        // step the make_desc calls below would not find the new types.
        CommandCounterIncrement();
        for (const Probe &p : probes) {
            TupleDesc pd = make_desc({p.oid});
            EXPECT_EQ(pd->attrs[0]->attlen, p.len) << p.oid;
            EXPECT_EQ(pd->attrs[0]->attbyval, p.len > 0 && p.len <= 8) << p.oid;
            EXPECT_EQ(pd->attrs[0]->attalign, p.align) << p.oid;
            EXPECT_EQ(pd->attrs[0]->attstorage, 'm') << p.oid;
            EXPECT_EQ(pd->attrs[0]->attcollation, 950u) << p.oid;
        }

        // No probe has this oid, so the lookup must fail with an internal error that names the
        // type, rather than leave a half-filled column.
        auto err = catch_error_in_subtransaction([&] { TupleDescInitEntry(n, 1, "x", 987654, -1, 0); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "cache lookup failed for type 987654");
    });
}

TEST_F(TupDesc, InitEntryTakesTheTypeRow)
{
    // make_desc passes type modifier -1 and 0 dimensions for each column, so the lengths,
    // alignments, storage and collations checked below come from the type, not from the caller.
    TupleDesc d = make_desc({INT8, TEXT, NAME, BOOL});
    EXPECT_EQ(d->tdtypeid, 2249u);
    EXPECT_EQ(d->tdtypmod, -1);
    EXPECT_EQ(d->tdrefcount, -1);
    EXPECT_EQ(d->constr, nullptr);
    const FormData_qx_attribute *a = d->attrs[0];
    EXPECT_EQ(a->attlen, 8);
    EXPECT_TRUE(a->attbyval);
    EXPECT_EQ(a->attalign, 'd');
    EXPECT_EQ(a->attstorage, 'p');
    EXPECT_EQ(a->attnum, 1);
    EXPECT_EQ(a->attcacheoff, -1);
    EXPECT_EQ(a->attstattarget, -1);
    EXPECT_TRUE(a->attislocal);
    EXPECT_FALSE(a->attnotnull || a->atthasdef || a->attisdropped);
    const FormData_qx_attribute *t = d->attrs[1];
    EXPECT_EQ(t->attlen, -1);
    EXPECT_EQ(t->attstorage, 'x');
    EXPECT_EQ(t->attcollation, 100u);
    EXPECT_EQ(d->attrs[2]->attlen, 64);
    EXPECT_FALSE(d->attrs[2]->attbyval);
    EXPECT_EQ(d->attrs[2]->attalign, 'c');
    // attnum counts from 1 while attrs is indexed from 0, so attrs[3] is column 4 and is named c4.
    EXPECT_EQ(d->attrs[3]->attnum, 4);
    EXPECT_STREQ(NameStr(d->attrs[3]->attname), "c4");

    // Rows lie in the descriptor's own allocation, each on an 8-byte boundary.
    for (int i = 0; i < d->natts; i++)
        EXPECT_EQ((uintptr_t) d->attrs[i] % 8, 0u);

    TupleDesc n = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(n, 1, nullptr, INT4, 7, 2);
    // A null name must give a name of zero bytes throughout. Checking the whole array, not just
    // the first byte, catches stale bytes left behind a terminator.
    for (int i = 0; i < NAMEDATALEN; i++)
        ASSERT_EQ(NameStr(n->attrs[0]->attname)[i], '\0');
    EXPECT_EQ(n->attrs[0]->atttypmod, 7);
    EXPECT_EQ(n->attrs[0]->attndims, 2);
    // A name holds 64 bytes including its terminator, so 70 characters are cut to 63.
    std::string longname(70, 'z');
    TupleDescInitEntry(n, 2, longname.c_str(), INT4, -1, 0);
    EXPECT_EQ(std::string(NameStr(n->attrs[1]->attname)), std::string(63, 'z'));
    // Has to follow TupleDescInitEntry, which fills attcollation from the type and would overwrite
    // a collation set earlier.
    TupleDescInitEntryCollation(n, 2, 950);
    EXPECT_EQ(n->attrs[1]->attcollation, 950u);

    // Oid is a built-in type of the row code: 4 bytes by value.
    TupleDesc o = make_desc({26});
    EXPECT_EQ(o->attrs[0]->attlen, 4);
    EXPECT_TRUE(o->attrs[0]->attbyval);
    EXPECT_EQ(o->attrs[0]->attalign, 'i');
}

TEST_F(TupDesc, EmptyDescriptors)
{
    TupleDesc a = CreateTemplateTupleDesc(0, false);
    TupleDesc b = CreateTemplateTupleDesc(0, false);
    EXPECT_EQ(a->attrs, nullptr);
    EXPECT_TRUE(equalTupleDescs(a, b));
    b->tdhasoid = true;
    EXPECT_FALSE(equalTupleDescs(a, b));
    // Put back so that the type id is the only difference in the last comparison.
    b->tdhasoid = false;
    b->tdtypeid = 81000;
    EXPECT_FALSE(equalTupleDescs(a, b));
}

// Builds constraints from pairs of column number and expression text, and of check name and
// expression text. The strings are duplicated, so two sets built from the same literals share no
// pointers and can only compare equal by content.
TupleConstr *make_constr(std::initializer_list<std::pair<int16, const char *>> defaults,
                         std::initializer_list<std::pair<const char *, const char *>> checks)
{
    TupleConstr *c = palloc0_object<TupleConstr>();
    // Set regardless of the columns: a descriptor can carry this flag while none of its attributes
    // has attnotnull.
    c->has_not_null = true;
    c->num_defval = (uint16) defaults.size();
    // The extra slot keeps the array non-empty for an empty list. It stays unfilled, and
    // num_defval does not count it; the checks below work the same way.
    c->defval = palloc_array<AttrDefault>(defaults.size() + 1);
    int i = 0;
    for (auto &[num, bin] : defaults)
        c->defval[i++] = {num, pstrdup(bin)};
    c->num_check = (uint16) checks.size();
    c->check = palloc_array<ConstrCheck>(checks.size() + 1);
    i = 0;
    for (auto &[name, bin] : checks)
        c->check[i++] = {pstrdup(name), pstrdup(bin), true, false};
    return c;
}

TEST_F(TupDesc, CopiesWithAndWithoutConstraints)
{
    TupleDesc d = make_desc({INT4, TEXT});
    // make_desc leaves these flags false, so they are set by hand to show that the plain copy
    // clears them and the constraint copy keeps them.
    d->attrs[0]->attnotnull = true;
    d->attrs[1]->atthasdef = true;
    d->tdtypeid = 81234;
    d->tdtypmod = 5;
    d->constr = make_constr({{2, "{CONST}"}}, {{"positive", "{OPEXPR}"}});

    TupleDesc plain = CreateTupleDescCopy(d);
    EXPECT_FALSE(plain->attrs[0]->attnotnull);
    EXPECT_FALSE(plain->attrs[1]->atthasdef);
    EXPECT_EQ(plain->constr, nullptr);
    EXPECT_EQ(plain->tdtypeid, 81234u);
    EXPECT_EQ(plain->tdtypmod, 5);
    EXPECT_EQ(plain->tdrefcount, -1);

    TupleDesc full = CreateTupleDescCopyConstr(d);
    EXPECT_TRUE(full->attrs[0]->attnotnull);
    EXPECT_TRUE(full->attrs[1]->atthasdef);
    ASSERT_NE(full->constr, nullptr);
    EXPECT_NE(full->constr->defval[0].adbin, d->constr->defval[0].adbin);  // duplicated
    EXPECT_STREQ(full->constr->check[0].ccname, "positive");
    EXPECT_TRUE(equalTupleDescs(d, full));
    // The plain copy lost both column flags and the constraints, so it no longer equals its source
    // even though type id and type modifier were carried over.
    EXPECT_FALSE(equalTupleDescs(d, plain));
    FreeTupleDesc(full);
    FreeTupleDesc(plain);
}

TEST_F(TupDesc, EqualityRules)
{
    // Returns a fresh descriptor on each call, because the changes below write into it.
    auto base = [] {
        TupleDesc d = make_desc({INT4, TEXT});
        d->constr = make_constr({{1, "{A}"}, {2, "{B}"}}, {{"k1", "{X}"}, {"k2", "{Y}"}});
        return d;
    };
    TupleDesc a = base();
    TupleDesc b = base();
    EXPECT_TRUE(equalTupleDescs(a, b));

    // Order of defaults and checks, valid flags, type modifier, attnum, cached offsets: no difference.
    b->constr = make_constr({{2, "{B}"}, {1, "{A}"}}, {{"k2", "{Y}"}, {"k1", "{X}"}});
    // After the reordering, check[0] is k2, whose counterpart in a is still valid. The differences
    // pile up on b without a reset, since one comparison must ignore them all.
    b->constr->check[0].ccvalid = false;
    b->tdtypmod = 42;
    b->attrs[0]->attcacheoff = 0;
    b->attrs[1]->attrelid = 1259;
    EXPECT_TRUE(equalTupleDescs(a, b));

    struct Change {
        const char *label;
        void (*apply)(TupleDesc);
    };
    // Each entry makes one change to a fresh base, so a failure label points to a single field.
    // The two "fewer" entries lower only the count and leave the arrays as they are.
    const Change changes[] = {
        {"collation", [](TupleDesc d) { d->attrs[1]->attcollation = 950; }},
        {"name", [](TupleDesc d) { NameStr(d->attrs[0]->attname)[1] = 'X'; }},
        {"type", [](TupleDesc d) { d->attrs[0]->atttypid = 20; }},
        {"typmod of a column", [](TupleDesc d) { d->attrs[0]->atttypmod = 3; }},
        {"dropped", [](TupleDesc d) { d->attrs[1]->attisdropped = true; }},
        {"storage", [](TupleDesc d) { d->attrs[1]->attstorage = 'p'; }},
        {"inhcount", [](TupleDesc d) { d->attrs[1]->attinhcount = 1; }},
        {"stattarget", [](TupleDesc d) { d->attrs[1]->attstattarget = 10; }},
        {"notnull", [](TupleDesc d) { d->attrs[0]->attnotnull = true; }},
        {"not-null flag", [](TupleDesc d) { d->constr->has_not_null = false; }},
        {"default text", [](TupleDesc d) { d->constr->defval[1].adbin = pstrdup("{C}"); }},
        {"default column", [](TupleDesc d) { d->constr->defval[1].adnum = 3; }},
        {"fewer defaults", [](TupleDesc d) { d->constr->num_defval = 1; }},
        {"check name", [](TupleDesc d) { d->constr->check[0].ccname = pstrdup("k9"); }},
        {"check text", [](TupleDesc d) { d->constr->check[1].ccbin = pstrdup("{Z}"); }},
        {"fewer checks", [](TupleDesc d) { d->constr->num_check = 1; }},
        {"no constraints", [](TupleDesc d) { d->constr = nullptr; }},
        {"has oid", [](TupleDesc d) { d->tdhasoid = true; }},
    };
    for (const Change &c : changes) {
        TupleDesc x = base();
        c.apply(x);
        EXPECT_FALSE(equalTupleDescs(a, x)) << c.label;
        // Compared both ways round because the sides differ in shape: with one default against
        // two, every default of the shorter side has a match, and only the count tells them apart.
        // Likewise the null constr has to be handled on either side.
        EXPECT_FALSE(equalTupleDescs(x, a)) << c.label;
    }
    TupleDesc none1 = make_desc({INT4}), none2 = make_desc({INT4});
    EXPECT_TRUE(equalTupleDescs(none1, none2));
}

TEST_F(TupDesc, AdoptingConstructorUsesTheCallersRows)
{
    TupleDesc src = make_desc({INT4, INT8});
    TupleDesc adopted = CreateTupleDesc(2, true, src->attrs);
    // The row array is adopted, not copied, so a change to a row through one descriptor shows in
    // the other, and the rows must outlive both.
    EXPECT_EQ(adopted->attrs, src->attrs);
    EXPECT_TRUE(adopted->tdhasoid);
    EXPECT_EQ(adopted->tdtypeid, 2249u);
    EXPECT_EQ(adopted->tdrefcount, -1);
    EXPECT_EQ(CreateTupleDesc(0, false, nullptr)->attrs, nullptr);
}

TEST_F(TupDesc, ReferenceCountingFreesOnTheLastRelease)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "tupdesc test");
    ResourceOwner saved = CurrentResourceOwner;
    // References are recorded with the current resource owner, so the test's own owner has to be
    // in place before the first increment.
    CurrentResourceOwner = owner;
    TupleDesc d = make_desc({INT4});
    // A new descriptor starts at -1, which marks it as not reference counted. Counting has to
    // begin from 0.
    d->tdrefcount = 0;
    IncrTupleDescRefCount(d);
    IncrTupleDescRefCount(d);
    EXPECT_EQ(d->tdrefcount, 2);
    DecrTupleDescRefCount(d);
    EXPECT_EQ(d->tdrefcount, 1);
    // The count goes from 1 to 0, so d must not be used after this line.
    DecrTupleDescRefCount(d); // freed here

    TupleDesc other = make_desc({INT4});
    // The count is set by hand, so no owner has a record of this reference and releasing it must
    // raise an error.
    other->tdrefcount = 1;
    auto err = catch_error([&] { DecrTupleDescRefCount(other); });
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->message.find("is not owned by resource owner tupdesc test"), std::string::npos);
    // The failed release leaves the count at 1: ownership is checked before the count is lowered.
    EXPECT_EQ(other->tdrefcount, 1);
    // The owner may not be deleted while it is current, so the saved one is restored first. By
    // then both references to d have been released.
    CurrentResourceOwner = saved;
    ResourceOwnerDelete(owner);
}

TEST_F(TupDesc, BuildDescFromLists)
{
    // The four lists run in parallel, with one entry per column in the same order.
    List *names = list_make2(makeString(pstrdup("id")), makeString(pstrdup("label")));
    List *types = list_make2_oid(INT4, TEXT);
    List *typmods = list_make2_int(-1, 20);
    List *colls = list_make2_oid(0, 950);
    TupleDesc d = BuildDescFromLists(names, types, typmods, colls);
    ASSERT_EQ(d->natts, 2);
    EXPECT_FALSE(d->tdhasoid);
    EXPECT_STREQ(NameStr(d->attrs[1]->attname), "label");
    EXPECT_EQ(d->attrs[1]->atttypid, TEXT);
    EXPECT_EQ(d->attrs[1]->atttypmod, 20);
    // The list's collation wins over the 100 that text gets from its type.
    EXPECT_EQ(d->attrs[1]->attcollation, 950u);
    EXPECT_EQ(d->attrs[0]->attndims, 0);
    EXPECT_EQ(BuildDescFromLists(NIL, NIL, NIL, NIL)->natts, 0);
}

} // namespace
