/*
 * Roles: CREATE/ALTER/DROP ROLE (USER, GROUP), ALTER ROLE ... SET, rename,
 * GRANT/REVOKE of role membership, DROP OWNED and REASSIGN OWNED. Called
 * by the utility dispatcher inside a transaction.
 */
#pragma once

#include "nodes/parsenodes.h"

/* What a password handed to check_password_hook is. */
enum PasswordType : int {
    PASSWORD_TYPE_PLAINTEXT = 0,
    PASSWORD_TYPE_MD5 = 1,
};

/*
 * Set by a loaded module to vet new passwords: called with the role name,
 * the password as given, its type, and the valid-until value (ignored when
 * validuntil_null); refuses a password by raising an error.
 */
using check_password_hook_type = void (*)(const char *username, const char *password, int password_type,
                                          Datum validuntil_time, bool validuntil_null);
extern check_password_hook_type check_password_hook;

/* The OID the next role gets in binary-upgrade mode (0: any). */
extern Oid binary_upgrade_next_qx_authid_oid;

void CreateRole(CreateRoleStmt *stmt);
void AlterRole(AlterRoleStmt *stmt);
void AlterRoleSet(AlterRoleSetStmt *stmt);
void DropRole(DropRoleStmt *stmt);
void GrantRole(GrantRoleStmt *stmt);
/* ALTER ROLE oldname RENAME TO newname. */
void RenameRole(const char *oldname, const char *newname);
void DropOwnedObjects(DropOwnedStmt *stmt);
void ReassignOwnedObjects(ReassignOwnedStmt *stmt);

/* The OIDs of the named roles (a list of String values), in order; a missing role is an error. */
List *roleNamesToIds(List *memberNames);
/* Whether the current role may create and manage roles (superuser, or CREATEROLE). */
bool have_createrole_privilege();
