/*
 * The privilege-inquiry functions' parts that other callers and tests use:
 * the privilege-list reader, the column check and the role check.
 */
#pragma once

#include "utils/acl.h"

/* One accepted privilege word and the mask it requests; tables end with a null word. */
struct PrivilegeWord {
    const char *word;
    AclMode mask;
};

/*
 * The OR of the masks of the comma-separated words of priv_type_text (case
 * ignored, outer white space dropped); 22023 for a word not in words.
 */
AclMode convert_any_priv_string(const text *priv_type_text, const PrivilegeWord *words);

/*
 * Whether roleid holds one of mode on the column: 1 yes, 0 no, -1 when the
 * table is missing or the column is missing or dropped (the SQL null).
 */
int column_privilege_check(Oid tableoid, int16 attnum, Oid roleid, AclMode mode);

/* Whether roleid has the rights mode asks (USAGE, MEMBER, grant option of MEMBER) on role_oid. */
AclResult qx_role_aclcheck(Oid role_oid, Oid roleid, AclMode mode);
