/*
 * Access-control lists: the privilege item (SQL type aclitem), ACL arrays and
 * their arithmetic (defaults, grant and revoke, owner change, the mask a role
 * holds), role membership with its per-process cache, and the per-object-kind
 * privilege and ownership checks (catalog/aclchk.cpp). Values are palloc'd in
 * the current memory context unless said otherwise.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "utils/array.h"
#include "utils/snapshot.h"

/* Privilege bits and their grant options (bit k + 16). */
using AclMode = uint32;

#define ACL_INSERT (1u << 0)
#define ACL_SELECT (1u << 1)
#define ACL_UPDATE (1u << 2)
#define ACL_DELETE (1u << 3)
#define ACL_TRUNCATE (1u << 4)
#define ACL_REFERENCES (1u << 5)
#define ACL_TRIGGER (1u << 6)
#define ACL_EXECUTE (1u << 7)
#define ACL_USAGE (1u << 8)
#define ACL_CREATE (1u << 9)
#define ACL_CREATE_TEMP (1u << 10)
#define ACL_CONNECT (1u << 11)
#define N_ACL_RIGHTS 12
#define ACL_NO_RIGHTS 0u
/* The letters of the text form, by bit number. */
#define ACL_ALL_RIGHTS_STR "arwdDxtXUCTc"

#define ACL_GRANT_OPTION_FOR(privs) (((AclMode) (privs) & 0xFFFF) << 16)
#define ACL_OPTION_TO_PRIVS(privs) (((AclMode) (privs) >> 16) & 0xFFFF)

/* What ALL means per object kind. */
#define ACL_ALL_RIGHTS_COLUMN (ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_REFERENCES)
#define ACL_ALL_RIGHTS_RELATION \
    (ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_REFERENCES | ACL_TRIGGER)
#define ACL_ALL_RIGHTS_SEQUENCE (ACL_USAGE | ACL_SELECT | ACL_UPDATE)
#define ACL_ALL_RIGHTS_DATABASE (ACL_CREATE | ACL_CREATE_TEMP | ACL_CONNECT)
#define ACL_ALL_RIGHTS_FDW (ACL_USAGE)
#define ACL_ALL_RIGHTS_FOREIGN_SERVER (ACL_USAGE)
#define ACL_ALL_RIGHTS_FUNCTION (ACL_EXECUTE)
#define ACL_ALL_RIGHTS_LANGUAGE (ACL_USAGE)
#define ACL_ALL_RIGHTS_LARGEOBJECT (ACL_SELECT | ACL_UPDATE)
#define ACL_ALL_RIGHTS_NAMESPACE (ACL_USAGE | ACL_CREATE)
#define ACL_ALL_RIGHTS_TABLESPACE (ACL_CREATE)
#define ACL_ALL_RIGHTS_TYPE (ACL_USAGE)

/* Grantee 0 is PUBLIC. */
#define ACL_ID_PUBLIC 0

/* One privilege item: 12 bytes, stored in native byte order. */
struct AclItem {
    Oid ai_grantee;
    Oid ai_grantor;
    AclMode ai_privs; /* bits 0-11 privileges, 16-27 their grant options */
};
static_assert(sizeof(AclItem) == 12, "aclitem is three 32-bit words");

static inline AclMode ACLITEM_GET_PRIVS(const AclItem &item) { return item.ai_privs & 0xFFFF; }
static inline AclMode ACLITEM_GET_GOPTIONS(const AclItem &item) { return (item.ai_privs >> 16) & 0xFFFF; }
static inline AclMode ACLITEM_GET_RIGHTS(const AclItem &item) { return item.ai_privs; }

/* An ACL is a one-dimensional aclitem array without nulls, lower bound 1. */
using Acl = ArrayValue;

static inline int ACL_NUM(const Acl *acl) { return ARR_DIMS(acl)[0]; }
static inline AclItem *ACL_DAT(const Acl *acl) { return (AclItem *) ARR_DATA_PTR(acl); }
static inline Size ACL_N_SIZE(int n) { return ARR_OVERHEAD_NONULLS(1) + (Size) n * sizeof(AclItem); }
static inline Size ACL_SIZE(const Acl *acl) { return ARR_SIZE(acl); }

static inline AclItem *DatumGetAclItemP(Datum d) { return (AclItem *) DatumGetPointer(d); }
static inline Acl *DatumGetAclP(Datum d) { return (Acl *) DatumGetArrayTypeP(d); }

/* Columns are the one ACL object kind GRANT statements do not name on their own. */
constexpr GrantObjectKind ACL_OBJECT_COLUMN = (GrantObjectKind) 0;

enum AclChangeMode { ACL_MODECHG_ADD = 1, ACL_MODECHG_DEL = 2, ACL_MODECHG_EQL = 3 };
enum AclMaskMode { ACLMASK_ALL = 0, ACLMASK_ANY = 1 };

/* The result of a privilege or ownership check turned into a report. */
/* A fixed underlying type: any int a caller passes is a value of it (reported as unrecognized). */
enum AclResult : int { ACLCHECK_OK = 0, ACLCHECK_NO_PRIV = 1, ACLCHECK_NOT_OWNER = 2 };

/* The object kinds privilege checks name in their messages. */
enum PrivilegeObjectKind {
    ACL_KIND_COLUMN = 0,
    ACL_KIND_CLASS,
    ACL_KIND_SEQUENCE,
    ACL_KIND_DATABASE,
    ACL_KIND_PROC,
    ACL_KIND_OPER,
    ACL_KIND_TYPE,
    ACL_KIND_LANGUAGE,
    ACL_KIND_LARGEOBJECT,
    ACL_KIND_NAMESPACE,
    ACL_KIND_OPCLASS,
    ACL_KIND_OPFAMILY,
    ACL_KIND_COLLATION,
    ACL_KIND_CONVERSION,
    ACL_KIND_TABLESPACE,
    ACL_KIND_TSDICTIONARY,
    ACL_KIND_TSCONFIGURATION,
    ACL_KIND_FOREIGN_DATA_WRAPPER,
    ACL_KIND_FOREIGN_SERVER,
    ACL_KIND_EXTENSION,
    MAX_ACL_KIND
};

/* ---- ACL values (acl.cpp); none changes its input except aclitemsort ---- */

/* A zero-filled ACL of n items; ERROR for n < 0. */
Acl *allocacl(int n);
Acl *make_empty_acl();
Acl *aclcopy(const Acl *orig_acl);
Acl *aclconcat(const Acl *left_acl, const Acl *right_acl);
/* Either may be null; null when both are null or empty. */
Acl *aclmerge(const Acl *left_acl, const Acl *right_acl, Oid ownerId);
/* Sorts in place by grantee, grantor, mask. */
void aclitemsort(Acl *acl);
/* Same items in the same order; null counts as empty. */
bool aclequal(const Acl *left_acl, const Acl *right_acl);
/* ERROR unless a one-dimensional aclitem array without nulls. */
void check_acl(const Acl *acl);
Acl *acldefault(GrantObjectKind objtype, Oid ownerId);
/* One GRANT or REVOKE applied to a copy of old_acl. */
Acl *aclupdate(const Acl *old_acl, const AclItem *mod_aip, int modechg, Oid ownerId, DropMode behavior);
Acl *aclnewowner(const Acl *old_acl, Oid oldOwnerId, Oid newOwnerId);
/* The requested bits the role holds; old_acl must not be null. */
AclMode aclmask(const Acl *acl, Oid roleid, Oid ownerId, AclMode mask, AclMaskMode how);
/* As aclmask, counting only items granted to the role itself. */
AclMode aclmask_direct(const Acl *acl, Oid roleid, Oid ownerId, AclMode mask, AclMaskMode how);
/* The roles the ACL names, sorted, unique, in a new array (*roleids null for none). */
int aclmembers(const Acl *acl, Oid **roleids);
void select_best_grantor(Oid roleId, AclMode privileges, const Acl *acl, Oid ownerId, Oid *grantorId,
                         AclMode *grantOptions);

/*
 * The text-form parser alone: reads one item of s into *aip, naming roles
 * through lookup (an empty name is PUBLIC and is not passed), and returns
 * the rest of the text. aclitemin is this with get_role_oid.
 */
using AclRoleLookup = Oid (*)(const char *name);
const char *aclparse(const char *s, AclItem *aip, AclRoleLookup lookup, const char *routine = __builtin_FUNCTION());

/* ---- role membership (acl.cpp); lists are cached: do not change or free them ---- */

bool has_privs_of_role(Oid member, Oid role);
bool is_member_of_role(Oid member, Oid role);
bool is_member_of_role_nosuper(Oid member, Oid role);
bool is_admin_of_role(Oid member, Oid role);
/* ERROR "must be member of role" unless is_member_of_role. */
void check_is_member_of_role(Oid member, Oid role);
List *roles_has_privs_of(Oid roleid);
List *roles_is_member_of(Oid roleid);
bool has_rolinherit(Oid roleid);
Oid get_role_oid(const char *rolname, bool missing_ok);
Oid get_role_oid_or_public(const char *rolname);
/* Registers the membership cache's invalidation callbacks; once per backend, after the catalog caches. */
void initialize_acl();

/* ---- privilege checks (catalog/aclchk.cpp) ---- */

AclMode string_to_privilege(const char *privname);
const char *privilege_to_string(AclMode privilege);

AclMode qx_aclmask(PrivilegeObjectKind objkind, Oid table_oid, int16 attnum, Oid roleid, AclMode mask,
                   AclMaskMode how);
AclMode qx_attribute_aclmask(Oid table_oid, int16 attnum, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_class_aclmask(Oid table_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_database_aclmask(Oid db_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_proc_aclmask(Oid proc_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_namespace_aclmask(Oid nsp_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_type_aclmask(Oid type_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_language_aclmask(Oid lang_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_tablespace_aclmask(Oid spc_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_foreign_data_wrapper_aclmask(Oid fdw_oid, Oid roleid, AclMode mask, AclMaskMode how);
AclMode qx_foreign_server_aclmask(Oid srv_oid, Oid roleid, AclMode mask, AclMaskMode how);
/* The large object's row read under snapshot (its catalog has no cache). */
AclMode qx_largeobject_aclmask_snapshot(Oid lobj_oid, Oid roleid, AclMode mask, AclMaskMode how, Snapshot snapshot);

AclResult qx_attribute_aclcheck(Oid table_oid, int16 attnum, Oid roleid, AclMode mode);
AclResult qx_attribute_aclcheck_all(Oid table_oid, Oid roleid, AclMode mode, AclMaskMode how);
AclResult qx_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode);
AclResult qx_database_aclcheck(Oid db_oid, Oid roleid, AclMode mode);
AclResult qx_proc_aclcheck(Oid proc_oid, Oid roleid, AclMode mode);
AclResult qx_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclMode mode);
AclResult qx_type_aclcheck(Oid type_oid, Oid roleid, AclMode mode);
AclResult qx_language_aclcheck(Oid lang_oid, Oid roleid, AclMode mode);
AclResult qx_largeobject_aclcheck_snapshot(Oid lobj_oid, Oid roleid, AclMode mode, Snapshot snapshot);
AclResult qx_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclMode mode);
AclResult qx_foreign_data_wrapper_aclcheck(Oid fdw_oid, Oid roleid, AclMode mode);
AclResult qx_foreign_server_aclcheck(Oid srv_oid, Oid roleid, AclMode mode);

/* Reports a failed check (ERROR 42501); returns for ACLCHECK_OK. */
void aclcheck_error(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname);
void aclcheck_error_col(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname,
                        const char *colname);
void aclcheck_error_type(AclResult aclerr, Oid typeOid);

bool qx_class_ownercheck(Oid class_oid, Oid roleid);
bool qx_type_ownercheck(Oid type_oid, Oid roleid);
bool qx_proc_ownercheck(Oid proc_oid, Oid roleid);
bool qx_database_ownercheck(Oid db_oid, Oid roleid);
bool qx_oper_ownercheck(Oid oper_oid, Oid roleid);
bool qx_language_ownercheck(Oid lan_oid, Oid roleid);
bool qx_largeobject_ownercheck(Oid lobj_oid, Oid roleid);
bool qx_namespace_ownercheck(Oid nsp_oid, Oid roleid);
bool qx_tablespace_ownercheck(Oid spc_oid, Oid roleid);
bool qx_opclass_ownercheck(Oid opc_oid, Oid roleid);
bool qx_opfamily_ownercheck(Oid opf_oid, Oid roleid);
bool qx_ts_dict_ownercheck(Oid dict_oid, Oid roleid);
bool qx_ts_config_ownercheck(Oid cfg_oid, Oid roleid);
bool qx_foreign_data_wrapper_ownercheck(Oid fdw_oid, Oid roleid);
bool qx_foreign_server_ownercheck(Oid srv_oid, Oid roleid);
bool qx_collation_ownercheck(Oid coll_oid, Oid roleid);
bool qx_conversion_ownercheck(Oid conv_oid, Oid roleid);
bool qx_extension_ownercheck(Oid ext_oid, Oid roleid);

/* ---- GRANT, REVOKE and default privileges (catalog/aclchk_grant.cpp) ---- */

/* One GRANT or REVOKE on objects; the warnings of what could not be granted, errors for the rest. */
void ExecuteGrantStmt(GrantStmt *stmt);
void ExecAlterDefaultPrivilegesStmt(AlterDefaultPrivilegesStmt *stmt);
/* DROP OWNED: revokes everything roleid holds on the object (a qx_default_acl row included), with cascade. */
void RemoveRoleFromObjectACL(Oid roleid, Oid classid, Oid objid);
/* Deletes one qx_default_acl row (its dependencies go with the deletion machinery). */
void RemoveDefaultACLById(Oid defaclOid);

/*
 * The initial ACL of a new object of kind objtype (a GrantObjectKind) owned
 * by ownerId in schema nsp_oid from the default privileges; null when they
 * give the object its kind's defaults.
 */
Acl *get_user_default_acl(int32 objtype, Oid ownerId, Oid nsp_oid);

bool has_createrole_privilege(Oid roleid);
bool has_rolcatupdate(Oid roleid);
