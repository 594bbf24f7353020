/*
 * The privilege-inquiry functions (has_table_privilege and its kin,
 * qx_has_role): resolve a role and an object, read a privilege list such as
 * 'SELECT, UPDATE WITH GRANT OPTION', and ask the object kind's check.
 */
#include "corvex.h"

#include "catalog/namespace.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "commands/proclang.h"
#include "commands/tablespace.h"
#include "fmgr.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "utils/acl.h"
#include "utils/acl_inquiry.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cctype>
#include <cstring>

namespace {

/* A word and its privilege plus the same word WITH GRANT OPTION, mapping to the grant option alone. */
#define WITH_GO(word, bit) {word, bit}, {word " WITH GRANT OPTION", ACL_GRANT_OPTION_FOR(bit)}

// convert_any_priv_string walks a list like this until it meets the null word, so a list without
// that last entry would be read past its end.
const PrivilegeWord table_words[] = {
    WITH_GO("SELECT", ACL_SELECT),         WITH_GO("INSERT", ACL_INSERT),   WITH_GO("UPDATE", ACL_UPDATE),
    WITH_GO("DELETE", ACL_DELETE),         WITH_GO("TRUNCATE", ACL_TRUNCATE),
    WITH_GO("REFERENCES", ACL_REFERENCES), WITH_GO("TRIGGER", ACL_TRIGGER),
    /* Accepted for old clients; rules are not a privilege any more, so it asks for nothing. */
    {"RULE", 0},                           {"RULE WITH GRANT OPTION", 0},   {nullptr, 0},
};
// No grant-option forms here: 'SELECT WITH GRANT OPTION' asked of a sequence matches no entry and
// is raised as an unrecognized privilege type.
const PrivilegeWord sequence_words[] = {
    {"USAGE", ACL_USAGE}, {"SELECT", ACL_SELECT}, {"UPDATE", ACL_UPDATE}, {nullptr, 0}};
const PrivilegeWord column_words[] = {WITH_GO("SELECT", ACL_SELECT), WITH_GO("INSERT", ACL_INSERT),
                                      WITH_GO("UPDATE", ACL_UPDATE), WITH_GO("REFERENCES", ACL_REFERENCES),
                                      {nullptr, 0}};
const PrivilegeWord database_words[] = {WITH_GO("CREATE", ACL_CREATE), WITH_GO("TEMPORARY", ACL_CREATE_TEMP),
                                        WITH_GO("TEMP", ACL_CREATE_TEMP), WITH_GO("CONNECT", ACL_CONNECT),
                                        {nullptr, 0}};
const PrivilegeWord usage_words[] = {WITH_GO("USAGE", ACL_USAGE), {nullptr, 0}};
const PrivilegeWord function_words[] = {WITH_GO("EXECUTE", ACL_EXECUTE), {nullptr, 0}};
const PrivilegeWord schema_words[] = {WITH_GO("CREATE", ACL_CREATE), WITH_GO("USAGE", ACL_USAGE), {nullptr, 0}};
const PrivilegeWord tablespace_words[] = {WITH_GO("CREATE", ACL_CREATE), {nullptr, 0}};
// The bits are markers for qx_role_aclcheck rather than usage or creation in their ordinary sense:
// ACL_USAGE leads to has_privs_of_role, ACL_CREATE to is_member_of_role, and the grant option of
// ACL_CREATE to is_admin_of_role. The four WITH spellings share that last bit, so 'USAGE WITH
// ADMIN OPTION' and 'MEMBER WITH GRANT OPTION' ask the same question.
const PrivilegeWord role_words[] = {
    {"USAGE", ACL_USAGE},
    {"MEMBER", ACL_CREATE},
    {"USAGE WITH GRANT OPTION", ACL_GRANT_OPTION_FOR(ACL_CREATE)},
    {"USAGE WITH ADMIN OPTION", ACL_GRANT_OPTION_FOR(ACL_CREATE)},
    {"MEMBER WITH GRANT OPTION", ACL_GRANT_OPTION_FOR(ACL_CREATE)},
    {"MEMBER WITH ADMIN OPTION", ACL_GRANT_OPTION_FOR(ACL_CREATE)},
    {nullptr, 0},
};

#undef WITH_GO

/* The object kinds with the common six-form shape. */
enum class Kind { Table, Sequence, AnyColumn, Database, Fdw, Function, Language, Schema, Server, Tablespace, Type };

/* How the role argument is given. */
enum class RoleBy { Name, Id, Current };

const PrivilegeWord *words_of(Kind kind)
{
    // A Kind added to the enum needs a case here as well as in object_by_text, object_exists and
    // check_ok. Falling out of this switch returns a null list, which convert_any_priv_string
    // would dereference at its first comparison.
    switch (kind) {
    case Kind::Table: return table_words;
    case Kind::Sequence: return sequence_words;
    case Kind::AnyColumn: return column_words;
    case Kind::Database: return database_words;
    case Kind::Fdw:
    case Kind::Language:
    case Kind::Server:
    case Kind::Type: return usage_words;
    case Kind::Function: return function_words;
    case Kind::Schema: return schema_words;
    case Kind::Tablespace: return tablespace_words;
    }
    return nullptr;
}

Oid relation_by_text(text *name)
{
    // NoLock means the relation is not held, so it can be altered or dropped between this lookup
    // and the privilege check.
    RangeVar *rv = makeRangeVarFromNameList(textToQualifiedNameList(name));
    return RangeVarGetRelid(rv, NoLock, false);
}

/*
 * A function signature or type name read by its input function (a text of
 * digits only is taken as the identifier itself); 0 is the kind's missing-object error.
 */
Oid oid_by_input(QxFunction input, text *name, int sqlstate, const char *kind,
                 const char *routine = __builtin_FUNCTION())
{
    char *s = text_to_cstring(name);
    Oid oid = DatumGetObjectId(DirectFunctionCall1(input, CStringGetDatum(s)));
    if (!OidIsValid(oid))
        ereport_as(routine, ERROR, (errcode(sqlstate), errmsg("%s \"%s\" does not exist", kind, s)));
    return oid;
}

Oid object_by_text(Kind kind, text *name, const char *routine = __builtin_FUNCTION())
{
    // The three relation kinds share one lookup that does not look at what sort of relation it
    // found. A table's name passed to the sequence family therefore resolves here, and inquire
    // turns it away later by its relkind.
    switch (kind) {
    case Kind::Table:
    case Kind::Sequence:
    case Kind::AnyColumn: return relation_by_text(name);
    case Kind::Database: return get_database_oid(text_to_cstring(name), false);
    case Kind::Fdw: return get_foreign_data_wrapper_oid(text_to_cstring(name), false);
    case Kind::Function:
        // routine is passed on explicitly; left to its default it would be object_by_text, and the
        // error would no longer name the has_function_privilege form that was called.
        return oid_by_input(regprocedurein, name, ERRCODE_UNDEFINED_FUNCTION, "function", routine);
    case Kind::Language: return get_language_oid(text_to_cstring(name), false);
    case Kind::Schema: return get_namespace_oid(text_to_cstring(name), false);
    case Kind::Server: return get_foreign_server_oid(text_to_cstring(name), false);
    case Kind::Tablespace: return get_tablespace_oid(text_to_cstring(name), false);
    case Kind::Type:
        return oid_by_input(regtypein, name, ERRCODE_UNDEFINED_OBJECT, "type", routine);
    }
    return InvalidOid;
}

/*
 * Whether an object given by OID exists; the kinds whose check answers a
 * missing object itself (superuser true, else its error) always say yes.
 */
bool object_exists(Kind kind, Oid oid)
{
    // inquire asks this for the by-OID forms alone. A false answer becomes SQL NULL rather than an
    // error, so a query that runs over many OIDs is not stopped by one whose object is gone.
    switch (kind) {
    case Kind::Table:
    case Kind::Sequence:
    case Kind::AnyColumn: return SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(oid));
    case Kind::Database: return SearchSysCacheExists1(DATABASE_BY_OID, ObjectIdGetDatum(oid));
    case Kind::Function: return SearchSysCacheExists1(FUNCTION_BY_OID, ObjectIdGetDatum(oid));
    case Kind::Language: return SearchSysCacheExists1(LANGUAGE_BY_OID, ObjectIdGetDatum(oid));
    case Kind::Schema: return SearchSysCacheExists1(NAMESPACE_BY_OID, ObjectIdGetDatum(oid));
    case Kind::Type: return SearchSysCacheExists1(TYPE_BY_OID, ObjectIdGetDatum(oid));
    case Kind::Fdw:
    case Kind::Server:
    case Kind::Tablespace: return true;
    }
    return false;
}

bool check_ok(Kind kind, Oid oid, Oid roleid, AclMode mode)
{
    switch (kind) {
    case Kind::Table:
    case Kind::Sequence: return qx_class_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::AnyColumn:
        // A grant on the whole relation settles the question at once; the per-column lists are
        // consulted when that check fails.
        return qx_class_aclcheck(oid, roleid, mode) == ACLCHECK_OK ||
               qx_attribute_aclcheck_all(oid, roleid, mode, ACLMASK_ANY) == ACLCHECK_OK;
    case Kind::Database: return qx_database_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::Fdw: return qx_foreign_data_wrapper_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::Function: return qx_proc_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::Language: return qx_language_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::Schema: return qx_namespace_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::Server: return qx_foreign_server_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::Tablespace: return qx_tablespace_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    case Kind::Type: return qx_type_aclcheck(oid, roleid, mode) == ACLCHECK_OK;
    }
    return false;
}

Oid role_argument(FunctionCallFrame *fcinfo, RoleBy by, int &arg)
{
    // arg moves on only when a role was actually passed. With RoleBy::Current nothing is consumed,
    // so the object is argument 0 in the two-argument forms and argument 1 in the three-argument
    // ones. An OID is taken as given, without a lookup here.
    switch (by) {
    case RoleBy::Name: return get_role_oid_or_public(NameStr(*DatumGetName(QX_GETARG_DATUM(arg++))));
    case RoleBy::Id: return QX_GETARG_OID(arg++);
    case RoleBy::Current: return GetUserId();
    }
    return InvalidOid;
}

/* One call of a six-form family: role (as by says), object (by name or by OID), privilege text. */
Datum inquire(FunctionCallFrame *fcinfo, Kind kind, RoleBy by, bool object_by_name,
              const char *routine = __builtin_FUNCTION())
{
    int arg = 0;
    Oid roleid = role_argument(fcinfo, by, arg);
    Oid objid;
    const char *given_name = nullptr;
    if (object_by_name) {
        text *name = DatumGetTextPP(QX_GETARG_DATUM(arg++));
        objid = object_by_text(kind, name, routine);
        given_name = text_to_cstring(name);
    } else {
        objid = QX_GETARG_OID(arg++);
        // NULL is returned before the privilege text is read, so a misspelt privilege goes
        // unreported when the OID names no object.
        if (!object_exists(kind, objid))
            QX_RETURN_NULL();
    }
    AclMode mode = convert_any_priv_string(DatumGetTextPP(QX_GETARG_DATUM(arg)), words_of(kind));
    // The relkind test waits until the privilege list has been parsed, so for a plain table an
    // unknown word is reported before the table is reported as no sequence. The message quotes the
    // name as the caller wrote it, or looks it up when an OID was given.
    if (kind == Kind::Sequence && get_rel_relkind(objid) != 'S')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("\"%s\" is not a sequence", given_name != nullptr ? given_name : get_rel_name(objid))));
    QX_RETURN_BOOL(check_ok(kind, objid, roleid, mode));
}

/* A column's number, for a column given by name: 42703 unless a live column of that name exists. */
int16 column_by_text(Oid tableoid, text *column, const char *routine = __builtin_FUNCTION())
{
    char *colname = text_to_cstring(column);
    int16 attnum = get_attnum(tableoid, colname);
    // Zero means no match. Because this raises, a missing table OID combined with a column name
    // ends in an error, while the same OID with a column number goes on to column_privilege_check
    // and comes back as NULL.
    if (attnum == 0) {
        /* A table given by a missing OID has no name; its number stands in. */
        char *relname = get_rel_name(tableoid);
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" of relation \"%s\" does not exist", colname,
                                                       relname != nullptr ? relname : psprintf("%u", tableoid))));
    }
    return attnum;
}

/* The column family: role (as by says), table (name or OID), column (name or number), privileges. */
Datum inquire_column(FunctionCallFrame *fcinfo, RoleBy by, bool table_by_name, bool column_by_name,
                     const char *routine = __builtin_FUNCTION())
{
    int arg = 0;
    Oid roleid = role_argument(fcinfo, by, arg);
    Oid tableoid = table_by_name ? relation_by_text(DatumGetTextPP(QX_GETARG_DATUM(arg))) : QX_GETARG_OID(arg);
    arg++;
    int16 attnum = column_by_name ? column_by_text(tableoid, DatumGetTextPP(QX_GETARG_DATUM(arg)), routine)
                                  : QX_GETARG_INT16(arg);
    arg++;
    // Unlike in inquire, the privilege text is parsed before an OID is checked for existence, so a
    // bad word raises even where the answer would have been NULL.
    AclMode mode = convert_any_priv_string(DatumGetTextPP(QX_GETARG_DATUM(arg)), column_words);
    int result = column_privilege_check(tableoid, attnum, roleid, mode);
    if (result < 0)
        QX_RETURN_NULL();
    QX_RETURN_BOOL(result == 1);
}

/* qx_has_role: both roles are real roles ("public" is not one). */
Datum inquire_role(FunctionCallFrame *fcinfo, RoleBy by, bool target_by_name)
{
    int arg = 0;
    // A role name goes to get_role_oid directly because role_argument would let 'public' through.
    // Either way arg is advanced inside the expression, except for the current user, who takes up
    // no argument.
    Oid roleid = by == RoleBy::Name ? get_role_oid(NameStr(*DatumGetName(QX_GETARG_DATUM(arg++))), false)
                                    : role_argument(fcinfo, by, arg);
    Oid target = target_by_name ? get_role_oid(NameStr(*DatumGetName(QX_GETARG_DATUM(arg))), false)
                                : QX_GETARG_OID(arg);
    arg++;
    AclMode mode = convert_any_priv_string(DatumGetTextPP(QX_GETARG_DATUM(arg)), role_words);
    // The order of the first two parameters matters: the role being asked about comes first, the
    // role that may belong to it second. Swapped, the call still compiles, since both are Oid, and
    // answers the reverse question.
    QX_RETURN_BOOL(qx_role_aclcheck(target, roleid, mode) == ACLCHECK_OK);
}

} // namespace

// Turns a comma-separated list into one mask by cutting up a private copy in place. 'SELECT,
// UPDATE WITH GRANT OPTION' is split at the comma into 'SELECT' and ' UPDATE WITH GRANT OPTION';
// the leading blank is trimmed, each piece is looked up, and the result is ACL_SELECT |
// ACL_GRANT_OPTION_FOR(ACL_UPDATE). Repeating a word has no effect.
AclMode convert_any_priv_string(const text *priv_type_text, const PrivilegeWord *words)
{
    char *priv_type = text_to_cstring(priv_type_text);
    AclMode result = 0;
    char *chunk = priv_type;
    for (;;) {
        char *next = strchr(chunk, ',');
        if (next != nullptr)
            *next++ = '\0';
        /* Spaces around a word are dropped; spaces inside it must match exactly. */
        while (isspace(static_cast<unsigned char>(*chunk)))
            chunk++;
        char *end = chunk + strlen(chunk);
        while (end > chunk && isspace(static_cast<unsigned char>(end[-1])))
            *--end = '\0';
        const PrivilegeWord *w = words;
        while (w->word != nullptr && strcasecmp(w->word, chunk) != 0)
            w++;
        // An empty piece matches no entry either, so '', 'SELECT,' and 'SELECT,,INSERT' all raise
        // here with an empty name in the message.
        if (w->word == nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized privilege type: \"%s\"", chunk)));
        result |= w->mask;
        if (next == nullptr)
            break;
        chunk = next;
    }
    pfree(priv_type);
    return result;
}

// Answers for one column by number: 1 when allowed, 0 when not, -1 when the table or the column
// does not exist or the column is dropped.
int column_privilege_check(Oid tableoid, int16 attnum, Oid roleid, AclMode mode)
{
    if (!SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(tableoid)))
        return -1;
    // A relation-wide grant answers before the column's row is fetched, so in that case attnum is
    // not examined at all. The column's own privileges matter when this check fails.
    if (qx_class_aclcheck(tableoid, roleid, mode) == ACLCHECK_OK)
        return 1;
    HeapTuple att = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(tableoid), Int16GetDatum(attnum));
    if (att == nullptr)
        return -1;
    bool isnull;
    // A dropped column can still have its row, so finding one is not enough. The flag is copied
    // out as a plain bool before ReleaseSysCache, after which the tuple must not be touched.
    bool dropped = DatumGetBool(SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, att, Anum_qx_attribute_attisdropped, &isnull));
    ReleaseSysCache(att);
    if (dropped)
        return -1;
    return qx_attribute_aclcheck(tableoid, attnum, roleid, mode) == ACLCHECK_OK ? 1 : 0;
}

// One satisfied request is enough: for 'MEMBER, USAGE' a role that is a member gets ACLCHECK_OK
// even if has_privs_of_role would refuse. A mode with none of the three bits yields
// ACLCHECK_NO_PRIV. The bits have the meaning role_words gives them.
AclResult qx_role_aclcheck(Oid role_oid, Oid roleid, AclMode mode)
{
    if ((mode & ACL_GRANT_OPTION_FOR(ACL_CREATE)) != 0 && is_admin_of_role(roleid, role_oid))
        return ACLCHECK_OK;
    if ((mode & ACL_CREATE) != 0 && is_member_of_role(roleid, role_oid))
        return ACLCHECK_OK;
    if ((mode & ACL_USAGE) != 0 && has_privs_of_role(roleid, role_oid))
        return ACLCHECK_OK;
    return ACLCHECK_NO_PRIV;
}

/* The six forms of each family, in identifier order. */
#define INQUIRY_FAMILY(prefix, kind)                                                                          \
    Datum prefix##_name_name(QX_FUNCTION_ARGS) { return inquire(fcinfo, kind, RoleBy::Name, true); }           \
    Datum prefix##_name_id(QX_FUNCTION_ARGS) { return inquire(fcinfo, kind, RoleBy::Name, false); }            \
    Datum prefix##_id_name(QX_FUNCTION_ARGS) { return inquire(fcinfo, kind, RoleBy::Id, true); }               \
    Datum prefix##_id_id(QX_FUNCTION_ARGS) { return inquire(fcinfo, kind, RoleBy::Id, false); }                \
    Datum prefix##_name(QX_FUNCTION_ARGS) { return inquire(fcinfo, kind, RoleBy::Current, true); }             \
    Datum prefix##_id(QX_FUNCTION_ARGS) { return inquire(fcinfo, kind, RoleBy::Current, false); }

// Suffixes read role first, then object: has_table_privilege_name_id takes a role name and a table
// OID, while has_table_privilege_id takes the table OID alone and asks for the current user. The
// lines carry no semicolon because each expands to six complete function definitions.
INQUIRY_FAMILY(has_table_privilege, Kind::Table)
INQUIRY_FAMILY(has_sequence_privilege, Kind::Sequence)
INQUIRY_FAMILY(has_any_column_privilege, Kind::AnyColumn)
INQUIRY_FAMILY(has_database_privilege, Kind::Database)
INQUIRY_FAMILY(has_foreign_data_wrapper_privilege, Kind::Fdw)
INQUIRY_FAMILY(has_function_privilege, Kind::Function)
INQUIRY_FAMILY(has_language_privilege, Kind::Language)
INQUIRY_FAMILY(has_schema_privilege, Kind::Schema)
INQUIRY_FAMILY(has_server_privilege, Kind::Server)
INQUIRY_FAMILY(has_tablespace_privilege, Kind::Tablespace)
INQUIRY_FAMILY(has_type_privilege, Kind::Type)

#undef INQUIRY_FAMILY

Datum has_column_privilege_name_name_name(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Name, true, true); }
// In the column family the suffix names role, table and column in turn; with two parts the role is
// the current user. The attnum forms read their column as an int16.
Datum has_column_privilege_name_name_attnum(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Name, true, false); }
Datum has_column_privilege_name_id_name(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Name, false, true); }
Datum has_column_privilege_name_id_attnum(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Name, false, false); }
Datum has_column_privilege_id_name_name(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Id, true, true); }
Datum has_column_privilege_id_name_attnum(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Id, true, false); }
Datum has_column_privilege_id_id_name(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Id, false, true); }
Datum has_column_privilege_id_id_attnum(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Id, false, false); }
Datum has_column_privilege_name_name(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Current, true, true); }
Datum has_column_privilege_name_attnum(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Current, true, false); }
Datum has_column_privilege_id_name(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Current, false, true); }
Datum has_column_privilege_id_attnum(QX_FUNCTION_ARGS) { return inquire_column(fcinfo, RoleBy::Current, false, false); }

// The flag says whether the target role is given by name. The role that may hold the membership
// comes first, so qx_has_role_name_id takes that role's name and then the target's OID.
Datum qx_has_role_name_name(QX_FUNCTION_ARGS) { return inquire_role(fcinfo, RoleBy::Name, true); }
Datum qx_has_role_name_id(QX_FUNCTION_ARGS) { return inquire_role(fcinfo, RoleBy::Name, false); }
Datum qx_has_role_id_name(QX_FUNCTION_ARGS) { return inquire_role(fcinfo, RoleBy::Id, true); }
Datum qx_has_role_id_id(QX_FUNCTION_ARGS) { return inquire_role(fcinfo, RoleBy::Id, false); }
Datum qx_has_role_name(QX_FUNCTION_ARGS) { return inquire_role(fcinfo, RoleBy::Current, true); }
Datum qx_has_role_id(QX_FUNCTION_ARGS) { return inquire_role(fcinfo, RoleBy::Current, false); }
