/*
 * Roles: creation, change, settings, rename, drop, membership, and the
 * DROP OWNED / REASSIGN OWNED commands.
 */
#include "corvex.h"

#include "commands/user.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog_rows.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_db_role_setting.h"
#include "catalog/qx_oids.h"
#include "commands/comment.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "commands/seclabel.h"
#include "fmgr.h"
#include "libzq/md5.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cstring>
#include <utility>
#include <vector>

check_password_hook_type check_password_hook = nullptr;
Oid binary_upgrade_next_qx_authid_oid = InvalidOid;

extern bool Password_encryption;

namespace {




/* The options of a CREATE or ALTER ROLE, each null when not given. */
struct RoleOptions {
    DefElem *password = nullptr; /* any of the three spellings; arg null for PASSWORD NULL */
    bool encrypt = false;        /* the spelling's encryption choice */
    DefElem *sysid = nullptr;
    DefElem *inherit = nullptr;
    DefElem *createrole = nullptr;
    DefElem *dbadd = nullptr;
    DefElem *superuser = nullptr;
    DefElem *canlogin = nullptr;
    DefElem *isreplication = nullptr;
    DefElem *connlimit = nullptr;
    DefElem *validuntil = nullptr;
    DefElem *addroleto = nullptr;
    DefElem *rolemembers = nullptr;
    DefElem *adminmembers = nullptr;

    const char *password_text() const { return password != nullptr && password->arg != nullptr ? strVal(password->arg) : nullptr; }
    const char *validuntil_text() const { return validuntil != nullptr ? strVal(validuntil->arg) : nullptr; }
    List *list_of(DefElem *d) const { return d != nullptr ? (List *) d->arg : NIL; }
};

void fill_slot(const char *routine, DefElem *&slot, DefElem *def)
{
    if (slot != nullptr)
        errorConflictingOptions(routine);
    slot = def;
}

bool flag(const DefElem *d) { return intVal(d->arg) != 0; }

/*
 * One walk over the option list: a second occurrence of an option, or of any
 * password spelling, is refused. Options CREATE alone knows are refused by
 * ALTER as unrecognized, and "rolemembers" by ALTER outside ALTER GROUP.
 */
RoleOptions collect_options(const char *routine, List *options, bool is_create, bool members_allowed)
{
    RoleOptions o;
    ListItem *cell;
    foreach (cell, options) {
        auto *def = (DefElem *) lfirst(cell);
        const char *n = def->defname;
        if (strcmp(n, "password") == 0 || strcmp(n, "encryptedPassword") == 0 ||
            strcmp(n, "unencryptedPassword") == 0) {
            fill_slot(routine, o.password, def);
            if (strcmp(n, "encryptedPassword") == 0)
                o.encrypt = true;
            else if (strcmp(n, "unencryptedPassword") == 0)
                o.encrypt = false;
            else
                o.encrypt = Password_encryption;
        } else if (is_create && strcmp(n, "sysid") == 0) {
            fill_slot(routine, o.sysid, def);
        } else if (strcmp(n, "inherit") == 0) {
            fill_slot(routine, o.inherit, def);
        } else if (strcmp(n, "createrole") == 0) {
            fill_slot(routine, o.createrole, def);
        } else if (strcmp(n, "dbadd") == 0) {
            fill_slot(routine, o.dbadd, def);
        } else if (strcmp(n, "superuser") == 0) {
            fill_slot(routine, o.superuser, def);
        } else if (strcmp(n, "canlogin") == 0) {
            fill_slot(routine, o.canlogin, def);
        } else if (strcmp(n, "isreplication") == 0) {
            fill_slot(routine, o.isreplication, def);
        } else if (strcmp(n, "connectionlimit") == 0) {
            fill_slot(routine, o.connlimit, def);
        } else if (strcmp(n, "validUntil") == 0) {
            fill_slot(routine, o.validuntil, def);
        } else if (is_create && strcmp(n, "addroleto") == 0) {
            fill_slot(routine, o.addroleto, def);
        } else if ((is_create || members_allowed) && strcmp(n, "rolemembers") == 0) {
            fill_slot(routine, o.rolemembers, def);
        } else if (is_create && strcmp(n, "adminmembers") == 0) {
            fill_slot(routine, o.adminmembers, def);
        } else {
            elog_as(routine, ERROR, "option \"%s\" not recognized", n);
        }
    }
    if (o.connlimit != nullptr && intVal(o.connlimit->arg) < -1)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("invalid connection limit: %d", (int) intVal(o.connlimit->arg))));
    return o;
}

/*
 * The rolpassword text for password given to role rolname: its MD5 form,
 * an already-MD5 text as given. A clear text is never stored, whatever the
 * spelling or password_encryption say: whoever reads the catalog or a
 * backup would have every password.
 */
Datum stored_password(const char *password, const char *rolname, bool encrypt,
                      const char *routine = __builtin_FUNCTION())
{
    if (isMD5(password))
        return PointerGetDatum(cstring_to_text(password));
    if (!encrypt)
        ereport(NOTICE, (errmsg("password is stored in MD5 form; clear-text passwords are not stored")));
    char md5[MD5_PASSWD_LEN + 1];
    if (!qx_md5_encrypt(password, rolname, strlen(rolname), md5))
        elog_as(routine, ERROR, "password encryption failed");
    Datum result = PointerGetDatum(cstring_to_text(md5));
    explicit_bzero(md5, sizeof(md5));
    return result;
}

void call_password_hook(const char *rolname, const char *password, Datum validuntil, bool validuntil_null)
{
    if (password != nullptr && check_password_hook != nullptr)
        check_password_hook(rolname, password, isMD5(password) ? PASSWORD_TYPE_MD5 : PASSWORD_TYPE_PLAINTEXT,
                            validuntil, validuntil_null);
}

bool role_flag(HeapTuple tup, TupleDesc desc, int attnum)
{
    bool isnull;
    return DatumGetBool(heap_getattr(tup, attnum, desc, &isnull));
}

[[noreturn]] void missing_role(const char *routine, const char *name)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role \"%s\" does not exist", name)));
}

void check_name_not_reserved(const char *routine, const char *name)
{
    if (strcmp(name, "public") == 0 || strcmp(name, "none") == 0)
        ereport_as(routine, ERROR, (errcode(ERRCODE_RESERVED_NAME), errmsg("role name \"%s\" is reserved", name)));
}

[[noreturn]] void permission_denied(const char *message, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}

SysScanDesc begin_membership_scan(Relation rel, Oid indexId, int attnum, Oid key, ScanKeyData *skey)
{
    ScanKeyInit(skey, attnum, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(key));
    return systable_beginscan(rel, indexId, true, SnapshotNow, 1, skey);
}

/* Rights on the granted role for changing its members (AddRoleMems, DelRoleMems). */
void check_membership_rights(const char *routine, const char *rolename, Oid roleid, Oid asker)
{
    if (superuser_arg(roleid)) {
        if (!superuser())
            permission_denied("must be superuser to alter superusers", routine);
    } else if (!have_createrole_privilege() && !is_admin_of_role(asker, roleid)) {
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must have admin option on role \"%s\"", rolename)));
    }
}

/*
 * Makes the members (names as String values, with the parallel OID list of
 * roleNamesToIds) members of the role, granted by grantorId.
 */
void AddRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds, Oid grantorId, bool admin_opt)
{
    if (memberIds == NIL)
        return;
    check_membership_rights(QX_FUNCNAME_MACRO, rolename, roleid, grantorId);
    if (grantorId != GetUserId() && !superuser())
        permission_denied("must be superuser to set grantor");

    Relation rel = heap_open(AuthMemRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    ListItem *nameCell = list_head(memberNames);
    for (ListItem *idCell = list_head(memberIds); idCell != nullptr; idCell = lnext(idCell), nameCell = lnext(nameCell)) {
        const char *membername = strVal(lfirst(nameCell));
        Oid memberid = lfirst_oid(idCell);

        /* A cycle would make every role of it a member of itself. */
        if (is_member_of_role_nosuper(roleid, memberid))
            ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                            errmsg("role \"%s\" is a member of role \"%s\"", rolename, membername)));

        HeapTuple existing = SearchSysCache2(AUTH_MEMBER_BY_ROLE_MEMBER, ObjectIdGetDatum(roleid),
                                             ObjectIdGetDatum(memberid));
        if (existing != nullptr) {
            bool isnull;
            bool had_admin = DatumGetBool(heap_getattr(existing, Anum_qx_auth_members_admin_option, desc, &isnull));
            if (!admin_opt || had_admin) {
                ReleaseSysCache(existing);
                ereport(NOTICE, (errmsg("role \"%s\" is already a member of role \"%s\"", membername, rolename)));
                continue;
            }
        }
        Datum values[Natts_qx_auth_members] = {};
        bool nulls[Natts_qx_auth_members] = {};
        values[Anum_qx_auth_members_roleid - 1] = ObjectIdGetDatum(roleid);
        values[Anum_qx_auth_members_member - 1] = ObjectIdGetDatum(memberid);
        values[Anum_qx_auth_members_grantor - 1] = ObjectIdGetDatum(grantorId);
        values[Anum_qx_auth_members_admin_option - 1] = BoolGetDatum(admin_opt);
        if (existing != nullptr) {
            CatalogUpdateColumns(
                rel, existing,
                {{Anum_qx_auth_members_grantor, values[Anum_qx_auth_members_grantor - 1], false},
                 {Anum_qx_auth_members_admin_option, values[Anum_qx_auth_members_admin_option - 1], false}});
            ReleaseSysCache(existing);
        } else {
            HeapTuple tup = heap_form_tuple(desc, values, nulls);
            simple_heap_insert(rel, tup);
            CatalogUpdateIndexes(rel, tup);
            heap_freetuple(tup);
        }
        /* A member named twice in the list must see its first row. */
        CommandCounterIncrement();
    }
    heap_close(rel, NoLock);
}

/* Ends the members' memberships in the role, or only their admin option. */
void DelRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds, bool admin_opt)
{
    if (memberIds == NIL)
        return;
    check_membership_rights(QX_FUNCNAME_MACRO, rolename, roleid, GetUserId());

    Relation rel = heap_open(AuthMemRelationId, RowExclusiveLock);
    ListItem *nameCell = list_head(memberNames);
    for (ListItem *idCell = list_head(memberIds); idCell != nullptr; idCell = lnext(idCell), nameCell = lnext(nameCell)) {
        const char *membername = strVal(lfirst(nameCell));
        Oid memberid = lfirst_oid(idCell);
        HeapTuple existing = SearchSysCache2(AUTH_MEMBER_BY_ROLE_MEMBER, ObjectIdGetDatum(roleid),
                                             ObjectIdGetDatum(memberid));
        if (existing == nullptr) {
            ereport(WARNING, (errmsg("role \"%s\" is not a member of role \"%s\"", membername, rolename)));
            continue;
        }
        if (admin_opt)
            CatalogUpdateColumns(rel, existing, {{Anum_qx_auth_members_admin_option, BoolGetDatum(false), false}});
        else
            simple_heap_delete(rel, &existing->t_self);
        ReleaseSysCache(existing);
        CommandCounterIncrement();
    }
    heap_close(rel, NoLock);
}

/* The role of that name, or the missing-role error. */
Oid role_oid_checked(const char *name)
{
    return get_role_oid(name, false);
}

} // namespace

bool have_createrole_privilege()
{
    return has_createrole_privilege(GetUserId());
}

List *roleNamesToIds(List *memberNames)
{
    List *result = NIL;
    ListItem *cell;
    foreach (cell, memberNames)
        result = lappend_oid(result, role_oid_checked(strVal(lfirst(cell))));
    return result;
}

void CreateRole(CreateRoleStmt *stmt)
{
    RoleOptions o = collect_options(QX_FUNCNAME_MACRO, stmt->options, true, true);
    if (o.sysid != nullptr)
        ereport(NOTICE, (errmsg("SYSID can no longer be specified")));

    bool issuper = o.superuser != nullptr && flag(o.superuser);
    bool isreplication = o.isreplication != nullptr && flag(o.isreplication);
    bool inherit = o.inherit == nullptr || flag(o.inherit);
    bool createrole = o.createrole != nullptr && flag(o.createrole);
    bool dbadd = o.dbadd != nullptr && flag(o.dbadd);
    bool canlogin = o.canlogin != nullptr ? flag(o.canlogin) : stmt->stmt_kind == ROLESTMT_USER;
    int connlimit = o.connlimit != nullptr ? (int) intVal(o.connlimit->arg) : -1;

    if (issuper) {
        if (!superuser())
            permission_denied("must be superuser to create superusers");
    } else if (isreplication) {
        if (!superuser())
            permission_denied("must be superuser to create replication users");
    } else if (!have_createrole_privilege()) {
        permission_denied("permission denied to create role");
    }

    check_name_not_reserved(QX_FUNCNAME_MACRO, stmt->role);

    Relation rel = heap_open(AuthIdRelationId, RowExclusiveLock);
    if (OidIsValid(get_role_oid(stmt->role, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("role \"%s\" already exists", stmt->role)));

    const char *validuntil_text = o.validuntil_text();
    Datum validuntil = 0;
    if (validuntil_text != nullptr)
        validuntil = DirectFunctionCall3(timestamptz_in, CStringGetDatum(validuntil_text),
                                         ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));

    const char *password = o.password_text();
    call_password_hook(stmt->role, password, validuntil, validuntil_text == nullptr);

    Datum values[Natts_qx_authid] = {};
    bool nulls[Natts_qx_authid] = {};
    NameData rolname;
    namestrcpy(&rolname, stmt->role);
    values[Anum_qx_authid_rolname - 1] = NameGetDatum(&rolname);
    values[Anum_qx_authid_rolsuper - 1] = BoolGetDatum(issuper);
    values[Anum_qx_authid_rolinherit - 1] = BoolGetDatum(inherit);
    values[Anum_qx_authid_rolcreaterole - 1] = BoolGetDatum(createrole);
    values[Anum_qx_authid_roldbadd - 1] = BoolGetDatum(dbadd);
    values[Anum_qx_authid_rolcatupdate - 1] = BoolGetDatum(issuper);
    values[Anum_qx_authid_rolcanlogin - 1] = BoolGetDatum(canlogin);
    values[Anum_qx_authid_rolreplication - 1] = BoolGetDatum(isreplication);
    values[Anum_qx_authid_rolconnlimit - 1] = Int32GetDatum(connlimit);
    if (password != nullptr)
        values[Anum_qx_authid_rolpassword - 1] = stored_password(password, stmt->role, o.encrypt);
    else
        nulls[Anum_qx_authid_rolpassword - 1] = true;
    values[Anum_qx_authid_rolvaliduntil - 1] = validuntil;
    nulls[Anum_qx_authid_rolvaliduntil - 1] = validuntil_text == nullptr;

    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_qx_authid_oid)) {
        HeapTupleSetOid(tup, binary_upgrade_next_qx_authid_oid);
        binary_upgrade_next_qx_authid_oid = InvalidOid;
    }
    Oid roleid = simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);

    List *addroleto = o.list_of(o.addroleto);
    List *adminmembers = o.list_of(o.adminmembers);
    List *rolemembers = o.list_of(o.rolemembers);
    if (addroleto != NIL || adminmembers != NIL || rolemembers != NIL)
        CommandCounterIncrement();

    ListItem *cell;
    foreach (cell, addroleto) {
        const char *oldrolename = strVal(lfirst(cell));
        Oid oldroleid = role_oid_checked(oldrolename);
        AddRoleMems(oldrolename, oldroleid, list_make1(makeString(stmt->role)), list_make1_oid(roleid), GetUserId(),
                    false);
    }
    AddRoleMems(stmt->role, roleid, adminmembers, roleNamesToIds(adminmembers), GetUserId(), true);
    AddRoleMems(stmt->role, roleid, rolemembers, roleNamesToIds(rolemembers), GetUserId(), false);

    InvokeObjectAccessHook(OAT_POST_CREATE, AuthIdRelationId, roleid, 0, nullptr);
    heap_close(rel, NoLock);
}

void AlterRole(AlterRoleStmt *stmt)
{
    RoleOptions o = collect_options(QX_FUNCNAME_MACRO, stmt->options, false, stmt->action != 0);

    Relation rel = heap_open(AuthIdRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    HeapTuple tup = SearchSysCache1(ROLE_BY_NAME, CStringGetDatum(stmt->role));
    if (tup == nullptr)
        missing_role(QX_FUNCNAME_MACRO, stmt->role);
    Oid roleid = HeapTupleGetOid(tup);

    if (role_flag(tup, desc, Anum_qx_authid_rolsuper) || o.superuser != nullptr) {
        if (!superuser())
            permission_denied("must be superuser to alter superusers");
    } else if (role_flag(tup, desc, Anum_qx_authid_rolreplication) || o.isreplication != nullptr) {
        if (!superuser())
            permission_denied("must be superuser to alter replication users");
    } else if (!have_createrole_privilege()) {
        /* A role may change its own password and nothing else. */
        bool only_password = o.password != nullptr && list_length(stmt->options) == 1;
        if (!only_password || roleid != GetUserId())
            permission_denied("permission denied");
    }

    const char *validuntil_text = o.validuntil_text();
    Datum validuntil;
    bool validuntil_null;
    if (validuntil_text != nullptr) {
        validuntil = DirectFunctionCall3(timestamptz_in, CStringGetDatum(validuntil_text),
                                         ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
        validuntil_null = false;
    } else {
        validuntil = SysCacheGetAttr(ROLE_BY_NAME, tup, Anum_qx_authid_rolvaliduntil, &validuntil_null);
    }

    const char *password = o.password_text();
    call_password_hook(stmt->role, password, validuntil, validuntil_null);

    std::vector<CatalogColumnValue> columns;
    if (o.superuser != nullptr) {
        columns.push_back({Anum_qx_authid_rolsuper, BoolGetDatum(flag(o.superuser)), false});
        columns.push_back({Anum_qx_authid_rolcatupdate, BoolGetDatum(flag(o.superuser)), false});
    }
    if (o.inherit != nullptr)
        columns.push_back({Anum_qx_authid_rolinherit, BoolGetDatum(flag(o.inherit)), false});
    if (o.createrole != nullptr)
        columns.push_back({Anum_qx_authid_rolcreaterole, BoolGetDatum(flag(o.createrole)), false});
    if (o.dbadd != nullptr)
        columns.push_back({Anum_qx_authid_roldbadd, BoolGetDatum(flag(o.dbadd)), false});
    if (o.canlogin != nullptr)
        columns.push_back({Anum_qx_authid_rolcanlogin, BoolGetDatum(flag(o.canlogin)), false});
    if (o.isreplication != nullptr)
        columns.push_back({Anum_qx_authid_rolreplication, BoolGetDatum(flag(o.isreplication)), false});
    if (o.connlimit != nullptr)
        columns.push_back({Anum_qx_authid_rolconnlimit, Int32GetDatum((int32) intVal(o.connlimit->arg)), false});
    if (o.password != nullptr) {
        if (password != nullptr)
            columns.push_back({Anum_qx_authid_rolpassword, stored_password(password, stmt->role, o.encrypt), false});
        else
            columns.push_back({Anum_qx_authid_rolpassword, Datum(0), true});
    }
    columns.push_back({Anum_qx_authid_rolvaliduntil, validuntil, validuntil_null});

    CatalogUpdateColumns(rel, tup, columns);
    ReleaseSysCache(tup);

    List *members = o.list_of(o.rolemembers);
    if (members != NIL) {
        CommandCounterIncrement();
        if (stmt->action > 0)
            AddRoleMems(stmt->role, roleid, members, roleNamesToIds(members), GetUserId(), false);
        else if (stmt->action < 0)
            DelRoleMems(stmt->role, roleid, members, roleNamesToIds(members), false);
    }
    heap_close(rel, NoLock);
}

void AlterRoleSet(AlterRoleSetStmt *stmt)
{
    HeapTuple tup = SearchSysCache1(ROLE_BY_NAME, CStringGetDatum(stmt->role));
    if (tup == nullptr)
        missing_role(QX_FUNCNAME_MACRO, stmt->role);
    Oid roleid = HeapTupleGetOid(tup);
    bool isnull;
    bool rolsuper = DatumGetBool(SysCacheGetAttr(ROLE_BY_NAME, tup, Anum_qx_authid_rolsuper, &isnull));
    ReleaseSysCache(tup);
    shdepLockAndCheckObject(AuthIdRelationId, roleid);

    if (rolsuper) {
        if (!superuser())
            permission_denied("must be superuser to alter superusers");
    } else if (!have_createrole_privilege() && roleid != GetUserId()) {
        permission_denied("permission denied");
    }

    Oid databaseid = InvalidOid;
    if (stmt->database != nullptr) {
        databaseid = get_database_oid(stmt->database, false);
        shdepLockAndCheckObject(DatabaseRelationId, databaseid);
    }
    AlterSetting(databaseid, roleid, stmt->setstmt);
}

void DropRole(DropRoleStmt *stmt)
{
    if (!have_createrole_privilege())
        permission_denied("permission denied to drop role");

    Relation authRel = heap_open(AuthIdRelationId, RowExclusiveLock);
    Relation memRel = heap_open(AuthMemRelationId, RowExclusiveLock);
    ListItem *cell;
    foreach (cell, stmt->roles) {
        const char *role = strVal(lfirst(cell));
        HeapTuple tup = SearchSysCache1(ROLE_BY_NAME, CStringGetDatum(role));
        if (tup == nullptr) {
            if (!stmt->if_exists)
                missing_role(QX_FUNCNAME_MACRO, role);
            ereport(NOTICE, (errmsg("role \"%s\" does not exist, skipping", role)));
            continue;
        }
        Oid roleid = HeapTupleGetOid(tup);
        if (roleid == GetUserId() || roleid == GetOuterUserId())
            ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("current user cannot be dropped")));
        if (roleid == GetSessionUserId())
            ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("session user cannot be dropped")));
        if (role_flag(tup, RelationGetDescr(authRel), Anum_qx_authid_rolsuper) && !superuser())
            permission_denied("must be superuser to drop superusers");

        if (object_access_hook != nullptr) {
            ObjectAccessDrop drop_arg{};
            InvokeObjectAccessHook(OAT_DROP, AuthIdRelationId, roleid, 0, &drop_arg);
        }

        /* Held to the end: an object made meanwhile waits, or sees the role gone. */
        LockSharedObject(AuthIdRelationId, roleid, 0, AccessExclusiveLock);

        char *detail;
        char *detail_log;
        if (checkSharedDependencies(AuthIdRelationId, roleid, &detail, &detail_log))
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("role \"%s\" cannot be dropped because some objects depend on it", role),
                            errdetail("%s", detail), errdetail_log("%s", detail_log)));

        simple_heap_delete(authRel, &tup->t_self);
        ReleaseSysCache(tup);

        for (auto [indexId, attnum] : {std::pair{AuthMemRoleMemIndexId, Anum_qx_auth_members_roleid},
                                       std::pair{AuthMemMemRoleIndexId, Anum_qx_auth_members_member}}) {
            ScanKeyData skey;
            SysScanDesc scan = begin_membership_scan(memRel, indexId, attnum, roleid, &skey);
            for (HeapTuple mtup; (mtup = systable_getnext(scan)) != nullptr;)
                simple_heap_delete(memRel, &mtup->t_self);
            systable_endscan(scan);
        }

        DeleteSharedComments(roleid, AuthIdRelationId);
        DeleteSharedSecurityLabel(roleid, AuthIdRelationId);
        DropSetting(InvalidOid, roleid);

        /* The next name may be a member of this one, whose rows are gone now. */
        CommandCounterIncrement();
    }
    heap_close(memRel, NoLock);
    heap_close(authRel, NoLock);
}

void RenameRole(const char *oldname, const char *newname)
{
    Relation rel = heap_open(AuthIdRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(rel);
    HeapTuple tup = SearchSysCache1(ROLE_BY_NAME, CStringGetDatum(oldname));
    if (tup == nullptr)
        missing_role(QX_FUNCNAME_MACRO, oldname);
    Oid roleid = HeapTupleGetOid(tup);

    /* The session's names would no longer match the catalog. */
    if (roleid == GetSessionUserId())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("session user cannot be renamed")));
    if (roleid == GetOuterUserId())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("current user cannot be renamed")));

    if (OidIsValid(get_role_oid(newname, true)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("role \"%s\" already exists", newname)));
    check_name_not_reserved(QX_FUNCNAME_MACRO, newname);

    if (role_flag(tup, desc, Anum_qx_authid_rolsuper)) {
        if (!superuser())
            permission_denied("must be superuser to rename superusers");
    } else if (!have_createrole_privilege()) {
        permission_denied("permission denied to rename role");
    }

    NameData name;
    namestrcpy(&name, newname);
    std::vector<CatalogColumnValue> columns{{Anum_qx_authid_rolname, NameGetDatum(&name), false}};
    bool isnull;
    Datum password = heap_getattr(tup, Anum_qx_authid_rolpassword, desc, &isnull);
    /* The MD5 form is salted with the name, so it no longer matches any password. */
    if (!isnull && isMD5(text_to_cstring(DatumGetTextP(password)))) {
        columns.push_back({Anum_qx_authid_rolpassword, Datum(0), true});
        ereport(NOTICE, (errmsg("MD5 password cleared because of role rename")));
    }
    CatalogUpdateColumns(rel, tup, columns);
    ReleaseSysCache(tup);
    heap_close(rel, NoLock);
}

void GrantRole(GrantRoleStmt *stmt)
{
    Oid grantor = stmt->grantor != nullptr ? role_oid_checked(stmt->grantor) : GetUserId();
    List *grantee_ids = roleNamesToIds(stmt->grantee_roles);

    /* Only read: the role rows themselves do not change. */
    Relation rel = heap_open(AuthIdRelationId, AccessShareLock);
    ListItem *cell;
    foreach (cell, stmt->granted_roles) {
        auto *priv = (AccessPriv *) lfirst(cell);
        if (priv->priv_name == nullptr || priv->cols != NIL)
            ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                            errmsg("column names cannot be included in GRANT/REVOKE ROLE")));
        Oid roleid = role_oid_checked(priv->priv_name);
        if (stmt->is_grant)
            AddRoleMems(priv->priv_name, roleid, stmt->grantee_roles, grantee_ids, grantor, stmt->admin_opt);
        else
            DelRoleMems(priv->priv_name, roleid, stmt->grantee_roles, grantee_ids, stmt->admin_opt);
    }
    heap_close(rel, NoLock);
}

void DropOwnedObjects(DropOwnedStmt *stmt)
{
    List *role_ids = roleNamesToIds(stmt->roles);
    ListItem *cell;
    foreach (cell, role_ids)
        if (!has_privs_of_role(GetUserId(), lfirst_oid(cell)))
            permission_denied("permission denied to drop objects");
    shdepDropOwned(role_ids, stmt->drop_mode);
}

void ReassignOwnedObjects(ReassignOwnedStmt *stmt)
{
    List *role_ids = roleNamesToIds(stmt->roles);
    ListItem *cell;
    foreach (cell, role_ids)
        if (!has_privs_of_role(GetUserId(), lfirst_oid(cell)))
            permission_denied("permission denied to reassign objects");
    Oid newrole = role_oid_checked(stmt->new_owner);
    if (!has_privs_of_role(GetUserId(), newrole))
        permission_denied("permission denied to reassign objects");
    shdepReassignOwned(role_ids, newrole);
}
