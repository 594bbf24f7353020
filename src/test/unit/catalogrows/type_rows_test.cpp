// Type rows: the physical-description checks, shells and their completion,
// array type names and renames.
#include "catalogrows/rows_fixture.h"

#include "catalog/qx_type_fn.h"
#include "support/shdepend_rows.h"
#include "utils/acl.h"
#include "mb/qx_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodes.h"
#include "utils/lsyscache.h"
#include "utils/name.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Creates, completes and renames type rows, then reads them back through the catalog caches to
// compare columns, names, ACLs and dependency rows. Each test runs its body through in_backend,
// and most build their rows with create_type from a TypeSpec whose defaults describe a valid type.
// Writes are followed by CommandCounterIncrement before the next lookup, because a command does
// not see its own catalog changes. Expected failures go through error_of, which is given the
// SQLSTATE and yields the message to compare.
constexpr Oid TestNsp = 2200;
constexpr Oid OtherRole = 16500;
constexpr Oid Int8In = F_INT8IN, Int8Out = F_INT8OUT, TextIn = F_TEXTIN, TextOut = F_TEXTOUT;

// Column numbers in the type catalog, counted from 1, as SysCacheGetAttr and cached_column take
// them. They have to match the catalog's column order: a shifted number would read another column
// and interpret its Datum as the wrong type.
enum : int { Typname = 1, Typowner = 3, Typlen = 4, Typtype = 6, Typcategory = 7, Typisdefined = 9, Typrelid = 11,
             Typelem = 12, Typarray = 13, Typinput = 14, Typoutput = 15, Typalign = 21, Typstorage = 22,
             Typtypmod = 25, Typdefault = 29, Typacl = 30 };

// The defaults form a combination TypeCreate accepts: 8 bytes, by value, alignment 'd', plain
// storage. The four physical fields depend on each other, so a variable-length type has to change
// them together, as the rename tests do with -1, false, 'i' and 'x'.
struct TypeSpec {
    int16 len = 8;
    bool byval = true;
    char align = 'd';
    char storage = 'p';
    Oid owner = BOOTSTRAP_SUPERUSERID;
    // InvalidOid leaves the choice of OID to TypeCreate; another value asks for exactly that OID,
    // which is refused when a shell of the same name exists.
    Oid requested = InvalidOid;
    Oid elem = InvalidOid;
    // The link from an element type to its array type. Together with elem on the other row it
    // forms the two-way link that moveArrayTypeName looks for.
    Oid array = InvalidOid;
    // Default value as text, null for none. The string is borrowed, so it has to outlive the
    // create_type call.
    const char *def = nullptr;
};

// Creates a base type in TestNsp and returns its OID; if a shell of that name exists, the shell is
// completed and its OID comes back. The row is not visible to lookups until the caller advances
// the command counter.
Oid create_type(const char *name, const TypeSpec &s = TypeSpec())
{
    // Only length -1 gets the text input and output functions. Other lengths, -2 included, get the
    // int8 ones, which is enough here because no value of these types is ever read or printed.
    return TypeCreate(s.requested, name, TestNsp, InvalidOid, 0, s.owner, s.len, 'b', 'U', false, ',',
                      s.len == -1 ? TextIn : Int8In, s.len == -1 ? TextOut : Int8Out, InvalidOid, InvalidOid,
                      InvalidOid, InvalidOid, InvalidOid, s.elem, false, s.array, InvalidOid, s.def, nullptr, s.byval,
                      s.align, s.storage, -1, 0, false, InvalidOid);
}

std::string type_name(Oid oid)
{
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(oid));
    if (tup == nullptr)
        return "<none>";
    bool isnull;
    // The Datum points into the cached row, so the name is copied into a string before the
    // reference is released.
    std::string name = NameStr(*DatumGetName(SysCacheGetAttr(TYPE_BY_OID, tup, Typname, &isnull)));
    ReleaseSysCache(tup);
    return name;
}

// Gives InvalidOid when TestNsp has no type of that name, which the tests use to show that a name
// is free.
Oid type_by_name(const char *name)
{
    return GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(name), ObjectIdGetDatum(TestNsp));
}

class TypeRowsTest : public CatalogRowsTest {};

TEST_F(TypeRowsTest, PhysicalDescriptionsAreCheckedBeforeAnythingIsWritten)
{
    struct Case {
        int16 len;
        bool byval;
        char align;
        char storage;
        const char *error; // "" when accepted
    };
    // The order of the checks shows in the rows that break several rules. Size 0 by value reports
    // the invalid size, not the by-value rule, so the size is judged first; size -1 by value
    // reports the by-value rule before alignment is considered. By-value types need alignment
    // matching their size (8 with 'd' passes, 8 with 'i' fails), while a by-reference type of 3
    // bytes may take 'c' or 'd'. Storage other than 'p' passes only with length -1; length -2
    // counts as fixed-size for that rule.
    const Case cases[] = {
        {1, true, 'c', 'p', ""},
        {2, true, 's', 'p', ""},
        {4, true, 'i', 'p', ""},
        {8, true, 'd', 'p', ""},
        {8, true, 'i', 'p', "alignment \"i\" is invalid for passed-by-value type of size 8"},
        {2, true, 'c', 'p', "alignment \"c\" is invalid for passed-by-value type of size 2"},
        {3, true, 'c', 'p', "internal size 3 is invalid for passed-by-value type"},
        {16, true, 'd', 'p', "internal size 16 is invalid for passed-by-value type"},
        {3, false, 'd', 'p', ""},
        {3, false, 'c', 'p', ""},
        {0, false, 'i', 'p', "invalid type internal size 0"},
        {0, true, 'i', 'p', "invalid type internal size 0"},
        {-3, false, 'i', 'p', "invalid type internal size -3"},
        {-1, true, 'i', 'x', "internal size -1 is invalid for passed-by-value type"},
        {-2, true, 'c', 'p', "internal size -2 is invalid for passed-by-value type"},
        {-1, false, 'i', 'x', ""},
        {-1, false, 'd', 'm', ""},
        {-1, false, 'c', 'x', "alignment \"c\" is invalid for variable-length type"},
        {-1, false, 's', 'x', "alignment \"s\" is invalid for variable-length type"},
        {-2, false, 'c', 'p', ""},
        {-2, false, 'i', 'p', "alignment \"i\" is invalid for variable-length type"},
        {4, false, 'i', 'x', "fixed-size types must have storage PLAIN"},
        {-2, false, 'c', 'e', "fixed-size types must have storage PLAIN"},
    };
    in_backend([&] {
        int n = 0;
        for (const Case &c : cases) {
            // The counter advances for rejected cases too, so names run phys0, phys1 and so on,
            // and no case can collide with a row left by an earlier one.
            std::string name = "phys" + std::to_string(n++);
            TypeSpec s;
            s.len = c.len;
            s.byval = c.byval;
            s.align = c.align;
            s.storage = c.storage;
            if (*c.error == '\0')
                create_type(name.c_str(), s);
            else
                EXPECT_EQ(error_of([&] { create_type(name.c_str(), s); }, "42P17"), c.error) << name << " size " << c.len;
            // Without this the lookup below would miss the row of an accepted case. For a rejected
            // case it makes the check meaningful: a row written before the error would now be
            // visible.
            CommandCounterIncrement();
            EXPECT_EQ(OidIsValid(type_by_name(name.c_str())), *c.error == '\0') << name;
        }
    });
}

TEST_F(TypeRowsTest, AShellIsCompletedOnlyByItsOwnerAndKeepsItsOid)
{
    in_backend([] {
        // A shell is a placeholder row: marked undefined, with its own pair of input and output
        // functions, length 4, type kind 'p' and category 'P'. The checks below pin these values
        // so that the later ones can show completion replaced them.
        Oid shell = TypeShellMake("widget", TestNsp, BOOTSTRAP_SUPERUSERID);
        CommandCounterIncrement();
        EXPECT_FALSE(DatumGetBool(cached_column(TYPE_BY_OID, shell, Typisdefined)));
        EXPECT_EQ(DatumGetObjectId(cached_column(TYPE_BY_OID, shell, Typinput)), 2398u);
        EXPECT_EQ(DatumGetObjectId(cached_column(TYPE_BY_OID, shell, Typoutput)), 2399u);
        EXPECT_EQ(DatumGetInt16(cached_column(TYPE_BY_OID, shell, Typlen)), 4);
        EXPECT_EQ(DatumGetChar(cached_column(TYPE_BY_OID, shell, Typtype)), 'p');
        EXPECT_EQ(DatumGetChar(cached_column(TYPE_BY_OID, shell, Typcategory)), 'P');
        EXPECT_EQ(DatumGetChar(cached_column(TYPE_BY_OID, shell, Typalign)), 'i');
        EXPECT_EQ(DatumGetInt32(cached_column(TYPE_BY_OID, shell, Typtypmod)), -1);
        // Starts as the opposite of the expected answer, so the check passes only if the call
        // really set it. The same goes for defnull further down.
        bool aclnull = false;
        cached_column(TYPE_BY_OID, shell, Typacl, &aclnull);
        EXPECT_TRUE(aclnull);

        // The shell belongs to the bootstrap superuser, so completing it on behalf of another role
        // is refused.
        TypeSpec other;
        other.owner = OtherRole;
        EXPECT_EQ(error_of([&] { create_type("widget", other); }, "42501"), "must be owner of type widget");
        // The owner is the right one here, so the ownership check passes and the requested OID is
        // what fails. A shell keeps the OID it was made with, since other rows may already refer
        // to it.
        TypeSpec fixed;
        fixed.requested = 50001;
        EXPECT_EQ(error_of([&] { create_type("widget", fixed); }, "XX000"),
                  "cannot assign new OID to existing shell type");

        TypeSpec s;
        s.def = "42";
        // Both refused attempts must have left the shell untouched, or this completion could not
        // succeed and return the same OID.
        EXPECT_EQ(create_type("widget", s), shell);
        CommandCounterIncrement();
        EXPECT_TRUE(DatumGetBool(cached_column(TYPE_BY_OID, shell, Typisdefined)));
        EXPECT_EQ(DatumGetInt16(cached_column(TYPE_BY_OID, shell, Typlen)), 8);
        EXPECT_EQ(DatumGetChar(cached_column(TYPE_BY_OID, shell, Typtype)), 'b');
        EXPECT_EQ(DatumGetObjectId(cached_column(TYPE_BY_OID, shell, Typinput)), Int8In);
        bool defnull = true;
        cached_column(TYPE_BY_OID, shell, Typdefault, &defnull);
        EXPECT_FALSE(defnull);

        // The row is now defined, so the same call that completed the shell is an ordinary
        // duplicate.
        EXPECT_EQ(error_of([&] { create_type("widget", s); }, "42710"), "type \"widget\" already exists");
    });
}

// "grantee=privs/grantor" items of a type's typacl, or "null".
std::string typacl_text(Oid type)
{
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(type));
    if (tup == nullptr)
        return "<none>";
    bool isnull;
    Datum d = SysCacheGetAttr(TYPE_BY_OID, tup, Typacl, &isnull);
    std::string out = "null";
    if (!isnull) {
        // The array may lie inside the cached row, so it is read completely before the release at
        // the end.
        Acl *acl = DatumGetAclP(d);
        // An ACL without items gives an empty string, which stays distinct from "null", the text
        // for no ACL at all.
        out.clear();
        for (int i = 0; i < ACL_NUM(acl); i++) {
            const AclItem &item = ACL_DAT(acl)[i];
            out += (i > 0 ? " " : "") + RoleNameOf(item.ai_grantee) + "=" + std::to_string(item.ai_privs) + "/" +
                   RoleNameOf(item.ai_grantor);
        }
    }
    ReleaseSysCache(tup);
    return out;
}

// A new type starts with the ACL its owner's default privileges for types
// give (a setting for all schemas, one for the type's schema), and the
// roles that ACL names depend on the type; without a setting it is null.
TEST_F(TypeRowsTest, NewTypesTakeTheirOwnersDefaultPrivileges)
{
    // Roles, a schema and default-privilege rows are inserted straight into their catalogs, so
    // only TypeCreate's reading of them is tested.
    in_backend([] {
        auto role = [](const char *name) {
            return InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue(name)},
                                                       {"rolinherit", BoolGetDatum(true)},
                                                       {"rolconnlimit", Int32GetDatum(-1)}});
        };
        Oid maker = role("maker");
        Oid reader = role("reader");
        Oid schema_reader = role("schema_reader");
        Oid other_reader = role("other_reader");
        Oid elsewhere = InsertCatalogRow(NamespaceRelationId, {{"nspname", CatalogNameValue("elsewhere")},
                                                              {"nspowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)}});
        // Each item lists grantee, grantor and privileges in that order: {reader, maker,
        // ACL_USAGE} shows up in typacl_text as reader=.../maker. An InvalidOid namespace makes
        // the setting apply to all schemas.
        auto default_acl = [](Oid owner, Oid nsp, std::vector<AclItem> items) {
            Acl *acl = allocacl((int) items.size());
            for (size_t i = 0; i < items.size(); i++)
                ACL_DAT(acl)[i] = items[i];
            InsertCatalogRow(DefaultAclRelationId, {{"defaclrole", ObjectIdGetDatum(owner)},
                                                    {"defaclnamespace", ObjectIdGetDatum(nsp)},
                                                    {"defaclobjtype", CharGetDatum('T')},
                                                    {"defaclacl", PointerGetDatum(acl)}});
        };
        // For every schema: the owner keeps USAGE, PUBLIC loses it, reader gets it.
        default_acl(maker, InvalidOid, {{maker, maker, ACL_USAGE}, {reader, maker, ACL_USAGE}});
        // For the type's schema only, and for another schema.
        default_acl(maker, TestNsp, {{schema_reader, maker, ACL_USAGE}});
        // A decoy: other_reader must appear neither in the new type's ACL nor in its dependencies.
        default_acl(maker, elsewhere, {{other_reader, maker, ACL_USAGE}});
        CommandCounterIncrement();

        // Only maker has default-privilege rows. The second type is made by the bootstrap
        // superuser and shows the result without a setting.
        TypeSpec mine;
        mine.owner = maker;
        Oid made = create_type("with_defaults", mine);
        Oid plain = create_type("without_defaults");
        CommandCounterIncrement();
        const std::string usage = std::to_string(ACL_USAGE);
        // The global and the schema setting are merged into one ACL: maker and reader come from
        // the first, schema_reader from the second.
        EXPECT_EQ(typacl_text(made), "maker=" + usage + "/maker reader=" + usage + "/maker schema_reader=" + usage +
                                         "/maker");
        // The maker is named in the ACL as well, but as owner it has just its "o" row and no
        // additional "a" row.
        EXPECT_EQ(SharedDependencyRowsOf(MyDatabaseId, TypeRelationId, made), "o:maker a:reader a:schema_reader ");
        EXPECT_EQ(typacl_text(plain), "null");
        // Only the owner row (where the owner is not pinned).
        EXPECT_EQ(SharedDependencyRowsOf(MyDatabaseId, TypeRelationId, plain), "o:" + RoleNameOf(BOOTSTRAP_SUPERUSERID) + " ");
    });
}

TEST_F(TypeRowsTest, NewTypesTakeTheRequestedOidElseTheBinaryUpgradePresetOnce)
{
    in_backend([] {
        TypeSpec s;
        s.requested = 50010;
        EXPECT_EQ(create_type("asked", s), 50010u);

        // This flag and the preset OID are globals. The flag stays on for two creations, to show
        // that the first consumes the preset and the second falls back to a generated OID, and is
        // turned off before the results are checked.
        IsBinaryUpgrade = true;
        binary_upgrade_next_qx_type_oid = 50020;
        Oid preset = create_type("preset");
        Oid next = TypeShellMake("after_preset", TestNsp, BOOTSTRAP_SUPERUSERID);
        IsBinaryUpgrade = false;
        EXPECT_EQ(preset, 50020u);
        EXPECT_EQ(binary_upgrade_next_qx_type_oid, InvalidOid);
        EXPECT_NE(next, 50020u);
        EXPECT_TRUE(OidIsValid(next));
    });
}

TEST_F(TypeRowsTest, ArrayNamesPrefixUnderscoresUntilOneIsFree)
{
    in_backend([] {
        // Copies the allocated result into a string and frees it. The function only proposes a
        // name and reserves nothing, so the same question gets the same answer until a type of
        // that name is created and visible.
        auto array_name = [](const char *name) {
            char *n = makeArrayTypeName(name, TestNsp);
            std::string s = n;
            pfree(n);
            return s;
        };
        EXPECT_EQ(array_name("t"), "_t");
        create_type("_t");
        CommandCounterIncrement();
        EXPECT_EQ(array_name("t"), "__t");
        create_type("__t");
        CommandCounterIncrement();
        EXPECT_EQ(array_name("t"), "___t");
        // Another schema's names do not count.
        char *elsewhere = makeArrayTypeName("t", QX_CATALOG_NAMESPACE);
        EXPECT_STREQ(elsewhere, "_t");

        // 61 times 'x', then 'y' and 'z', so the end of a result shows how many bytes were cut.
        // The underscore and 62 bytes fill the 63 bytes of a name, so the first candidate ends in
        // 'y'; the second, with two underscores, keeps only the 61 'x'.
        std::string n63(63, 'x');
        n63[61] = 'y';
        n63[62] = 'z';
        std::string expected = "_" + n63.substr(0, 62);
        EXPECT_EQ(array_name(n63.c_str()), expected);
        // A 62-byte name fits whole after the underscore, so it yields the same candidate as the
        // 63-byte name, whose last byte is dropped.
        EXPECT_EQ(array_name(n63.substr(0, 62).c_str()), "_" + n63.substr(0, 62));
        // Taken: the second candidate keeps one byte less of the name.
        create_type(expected.c_str());
        CommandCounterIncrement();
        EXPECT_EQ(array_name(n63.c_str()), "__" + n63.substr(0, 61));
    });
}

TEST_F(TypeRowsTest, ArrayNamesOfLongNamesAreCutOnCharacterBoundaries)
{
    in_backend([] {
        // The encoding decides where a name may be cut. It is a setting of the whole backend, so
        // the old value is put back as soon as the name is made.
        EncodingId saved = GetDatabaseEncoding();
        SetDatabaseEncoding(QX_UTF8);
        // Each character is two bytes long, so "x" with 31 of them is 63 bytes. Cutting at 62
        // would keep "x", 30 characters and half of the next; the half is dropped, leaving 61
        // bytes after the underscore.
        std::string e31, e30;
        for (int i = 0; i < 31; i++)
            e31 += "\xc3\xa9";
        for (int i = 0; i < 30; i++)
            e30 += "\xc3\xa9";
        // "_" and the first 62 bytes of the 63-byte name would end inside its last character.
        char *n = makeArrayTypeName(("x" + e31).c_str(), TestNsp);
        SetDatabaseEncoding(saved);
        EXPECT_EQ(std::string(n), "_x" + e30);
    });
}

TEST_F(TypeRowsTest, ArrayNamesFailWhenEveryCandidateIsTaken)
{
    in_backend([] {
        // With a 62-byte name every candidate is cut to 63 bytes: one underscore more, one byte of the name less.
        std::string base(62, 'q');
        // Takes the candidates in the order they are tried: i = 1 is one underscore and 62 bytes
        // of the name, i = 61 is 61 underscores and two bytes. The last, i = 62, is left free for
        // the check that follows.
        for (int i = 1; i <= 62; i++) {
            std::string taken = std::string(size_t(i), '_') + base.substr(0, size_t(63 - i));
            if (i < 62)
                create_type(taken.c_str());
        }
        CommandCounterIncrement();
        // The 62nd candidate (62 underscores and one byte) is still free.
        char *last = makeArrayTypeName(base.c_str(), TestNsp);
        EXPECT_EQ(std::string(last), std::string(62, '_') + "q");
        create_type(last);
        CommandCounterIncrement();
        // One more underscore would leave no byte of the name, so the search gives up with an
        // error instead of returning a name of underscores alone.
        EXPECT_EQ(error_of([&] { makeArrayTypeName(base.c_str(), TestNsp); }, "42710"),
                  "could not form array type name for type \"" + base + "\"");
    });
}

TEST_F(TypeRowsTest, RenamingATypeRenamesItsArrayTypeToAFreshArrayName)
{
    in_backend([] {
        TypeSpec arr;
        arr.len = -1;
        arr.byval = false;
        arr.align = 'i';
        arr.storage = 'x';
        // The array comes first because the element row needs its OID. The array's own element
        // column stays unset, so the rename can find the array only through the element's row.
        Oid array = create_type("_point2", arr);
        CommandCounterIncrement();
        TypeSpec elem;
        elem.array = array;
        Oid point = create_type("point2", elem);
        create_type("_vec2"); // the plain array name of the new name is taken
        create_type("other");
        CommandCounterIncrement();

        // The refused rename must leave the old name in place; the next call renames the same type
        // successfully.
        EXPECT_EQ(error_of([&] { RenameTypeInternal(point, "other", TestNsp); }, "42710"),
                  "type \"other\" already exists");
        RenameTypeInternal(point, "vec2", TestNsp);
        CommandCounterIncrement();
        EXPECT_EQ(type_name(point), "vec2");
        // The array is not simply given "_vec2", which is taken; its name is formed afresh and
        // gets a second underscore.
        EXPECT_EQ(type_name(array), "__vec2");
        // An OID above the signed 32-bit range, which also shows that the message prints it as
        // unsigned.
        EXPECT_EQ(error_of([] { RenameTypeInternal(3000000000u, "x", TestNsp); }, "XX000"),
                  "cache lookup failed for type 3000000000");
    });
}

TEST_F(TypeRowsTest, MovingAnArrayNameRenamesOnlyAnAutoGeneratedArray)
{
    in_backend([] {
        // The two rows refer to each other, so their OIDs are fixed in advance; the first can then
        // name its partner before that exists.
        constexpr Oid Thing = 50101, ThingArray = 50100, Lonely = 50102;
        TypeSpec arr;
        arr.len = -1;
        arr.byval = false;
        arr.align = 'i';
        arr.storage = 'x';
        arr.requested = ThingArray;
        arr.elem = Thing;
        create_type("_thing", arr);
        TypeSpec elem;
        elem.requested = Thing;
        elem.array = ThingArray;
        create_type("thing", elem);
        // An array-looking type whose element does not point back at it.
        arr.requested = Lonely;
        // Its element is still Thing, but Thing's array column holds ThingArray, so the link goes
        // one way only.
        create_type("_lonely", arr);
        Oid plain = create_type("_plain");
        Oid shell = TypeShellMake("_shell", TestNsp, BOOTSTRAP_SUPERUSERID);
        CommandCounterIncrement();

        // True means the name is no obstacle for the caller. A shell can be completed under its
        // name, so it is not renamed.
        EXPECT_TRUE(moveArrayTypeName(shell, "_shell", TestNsp));
        EXPECT_EQ(type_name(shell), "_shell");
        // This type has no element, and the next one has an element that does not link back;
        // neither counts as an automatically made array, so both keep their names.
        EXPECT_FALSE(moveArrayTypeName(plain, "_plain", TestNsp));
        EXPECT_FALSE(moveArrayTypeName(Lonely, "_lonely", TestNsp));
        EXPECT_EQ(type_name(Lonely), "_lonely");

        EXPECT_TRUE(moveArrayTypeName(ThingArray, "_thing", TestNsp));
        // The new name is formed while the array still holds "_thing", hence the two underscores.
        // The counter is not advanced here, so the rename has to be visible already when the call
        // returns.
        EXPECT_EQ(type_name(ThingArray), "__thing");
        EXPECT_EQ(type_by_name("_thing"), InvalidOid);
    });
}

// The rows a type depends through, as (catalog, object, sub-id, kind).
std::vector<DependRow> type_deps(Oid type) { return depend_rows_of(TypeRelationId, type); }

// Builds an expected row with both sub-ids 0. Kind 'n' is a normal dependency, kind 'i' an
// internal one, where the object is part of what it refers to.
DependRow on(Oid type, Oid refclass, Oid refobj, char kind) { return {TypeRelationId, type, 0, refclass, refobj, 0, kind}; }

TEST_F(TypeRowsTest, AShellDependsOnItsSchemaAndShellFunctionsUntilItIsCompleted)
{
    in_backend([] {
        Oid shell = TypeShellMake("gadget", TestNsp, BOOTSTRAP_SUPERUSERID);
        CommandCounterIncrement();
        // The whole lists are compared, so a surplus row fails the test just as a missing one
        // does.
        EXPECT_EQ(type_deps(shell),
                  (std::vector<DependRow>{on(shell, NamespaceRelationId, TestNsp, 'n'),
                                          on(shell, ProcedureRelationId, 2398, 'n'),
                                          on(shell, ProcedureRelationId, 2399, 'n')}));
        EXPECT_EQ(create_type("gadget"), shell);
        CommandCounterIncrement();
        // Completion replaces the dependencies instead of adding to them: the rows for the shell's
        // two functions are gone.
        EXPECT_EQ(type_deps(shell),
                  (std::vector<DependRow>{on(shell, NamespaceRelationId, TestNsp, 'n'),
                                          on(shell, ProcedureRelationId, Int8In, 'n'),
                                          on(shell, ProcedureRelationId, Int8Out, 'n')}));
    });
}

TEST_F(TypeRowsTest, DependenciesFollowWhatTheTypeBelongsTo)
{
    constexpr Oid Table = 50400, Composite = 50401, Element = INT4OID, OtherCollation = 950;
    in_backend([&] {
        // Varies only what decides the dependencies. The output function is left out, so each type
        // made here has a single function row, the one for its input function. The relation OIDs
        // are mere numbers; no relation is created for them.
        auto make = [](const char *name, Oid rel, char relkind, Oid elem, bool implicit, Oid base, Oid coll) {
            return TypeCreate(InvalidOid, name, TestNsp, rel, relkind, BOOTSTRAP_SUPERUSERID, 4, 'b', 'U', false, ',',
                              Int8In, InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid, elem,
                              implicit, InvalidOid, base, nullptr, nullptr, true, 'i', 'p', -1, 0, false, coll);
        };
        Oid rowtype = make("t_row", Table, 'r', InvalidOid, false, InvalidOid, InvalidOid);
        Oid comptype = make("c_row", Composite, 'c', InvalidOid, false, InvalidOid, InvalidOid);
        Oid array = make("_e", InvalidOid, 0, Element, true, InvalidOid, InvalidOid);
        Oid plain_elem = make("e_vec", InvalidOid, 0, Element, false, InvalidOid, InvalidOid);
        Oid dom_default = make("d_default", InvalidOid, 0, InvalidOid, false, INT4OID, DEFAULT_COLLATION_OID);
        Oid dom_other = make("d_other", InvalidOid, 0, InvalidOid, false, INT4OID, OtherCollation);
        // A default expression: what it references is depended on too (here the type of its constant).
        char *defbin = nodeToString(makeConst(INT8OID, -1, InvalidOid, 8, Int64GetDatum(5), false, true));
        // Written out in full because make has no parameter for a default. The expected rows below
        // include the int8 type, which appears nowhere but in the constant of the default
        // expression.
        Oid dom_def = TypeCreate(InvalidOid, "d_def", TestNsp, InvalidOid, 0, BOOTSTRAP_SUPERUSERID, 4, 'd', 'N',
                                 false, ',', Int8In, InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                 InvalidOid, InvalidOid, false, InvalidOid, INT4OID, "5", defbin, true, 'i', 'p', -1,
                                 0, false, InvalidOid);
        CommandCounterIncrement();
        EXPECT_EQ(type_deps(dom_def),
                  (std::vector<DependRow>{on(dom_def, NamespaceRelationId, TestNsp, 'n'),
                                          on(dom_def, ProcedureRelationId, Int8In, 'n'),
                                          on(dom_def, TypeRelationId, INT4OID, 'n'),
                                          on(dom_def, TypeRelationId, INT8OID, 'n')}));

        // A template with object 0; with() takes it by value and fills in the type, so one
        // template serves several types.
        const DependRow schema = on(0, NamespaceRelationId, TestNsp, 'n');
        auto with = [](Oid type, DependRow r) {
            r.objid = type;
            return r;
        };
        const DependRow input = on(0, ProcedureRelationId, Int8In, 'n');
        // A table's row type reaches its schema through the table, of which it is a part.
        EXPECT_EQ(type_deps(rowtype),
                  (std::vector<DependRow>{with(rowtype, input), on(rowtype, RelationRelationId, Table, 'i')}));
        // A composite type is the object; its relation is the part.
        EXPECT_EQ(type_deps(comptype), (std::vector<DependRow>{with(comptype, schema), with(comptype, input)}));
        // The direction is reversed compared with a table: here the relation's row refers to the
        // type, so the type cannot also have a row pointing at the relation.
        EXPECT_EQ(depend_rows_of(RelationRelationId, Composite),
                  (std::vector<DependRow>{{RelationRelationId, Composite, 0, TypeRelationId, comptype, 0, 'i'}}));
        // An implicit array has no schema row of its own, since it belongs to its element. The
        // same element without the implicit flag gives the schema row and a normal dependency, as
        // the next check shows.
        EXPECT_EQ(type_deps(array),
                  (std::vector<DependRow>{with(array, input), on(array, TypeRelationId, Element, 'i')}));
        EXPECT_EQ(type_deps(plain_elem), (std::vector<DependRow>{with(plain_elem, schema), with(plain_elem, input),
                                                                      on(plain_elem, TypeRelationId, Element, 'n')}));
        // The default collation is never recorded; another collation is.
        EXPECT_EQ(type_deps(dom_default), (std::vector<DependRow>{with(dom_default, schema),
                                                                       with(dom_default, input),
                                                                       on(dom_default, TypeRelationId, INT4OID, 'n')}));
        EXPECT_EQ(type_deps(dom_other),
                  (std::vector<DependRow>{with(dom_other, schema), with(dom_other, input),
                                          on(dom_other, TypeRelationId, INT4OID, 'n'),
                                          on(dom_other, 3456, OtherCollation, 'n')}));
    });
}

} // namespace
