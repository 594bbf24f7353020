/*
 * The aclitem type, ACL arithmetic (defaults, grant and revoke with
 * grant-option cascades, owner changes, the mask a role holds) and role
 * membership with its per-process cache.
 */
#include "corvex.h"

#include "access/tupdesc.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

namespace {

constexpr int NAMEDATALEN_LIMIT = NAMEDATALEN;

/* ---- text form ---- */

bool is_name_char(unsigned char c) { return isalnum(c) || c == '_'; }

/*
 * One name: letters, digits, "_" and anything inside double quotes; a
 * doubled quote is one literal quote. Returns the text after the name and
 * its trailing white space.
 */
const char *getid(const char *s, char *n)
{
    int len = 0;
    bool in_quotes = false;
    while (isspace((unsigned char) *s))
        s++;
    for (; *s != '\0' && (is_name_char((unsigned char) *s) || *s == '"' || in_quotes); s++) {
        // A quote followed by another quote is taken as literal text, inside or outside a quoted
        // stretch; a single one only toggles in_quotes and is not stored. The input "a""b" toggles
        // on, stores a, stores one quote for the pair, stores b and toggles off, which gives a"b.
        if (*s == '"') {
            if (s[1] != '"') {
                in_quotes = !in_quotes;
                continue;
            }
            s++; /* the doubled quote stands for one */
        }
        // Keeps one byte free for the terminator, so n must point to at least NAMEDATALEN bytes. A
        // longer name is an error and is not cut short, since a shortened name could match a
        // different role.
        if (len >= NAMEDATALEN_LIMIT - 1)
            ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG), errmsg("identifier too long"),
                            errdetail("Identifier must be less than %d characters.", NAMEDATALEN_LIMIT)));
        n[len++] = *s;
    }
    n[len] = '\0';
    while (isspace((unsigned char) *s))
        s++;
    return s;
}

/* Appends a name, quoted unless it is all name characters, quotes doubled. */
void putid(StringInfo out, const char *id)
{
    // The whole name is scanned before a byte is written, because the opening quote has to come
    // first. The name a"b is written as "a""b", which getid reads back as a"b.
    bool safe = true;
    for (const char *p = id; *p != '\0'; p++)
        if (!is_name_char((unsigned char) *p))
            safe = false;
    if (!safe)
        appendStringInfoChar(out, '"');
    for (const char *p = id; *p != '\0'; p++) {
        if (*p == '"')
            appendStringInfoChar(out, '"');
        appendStringInfoChar(out, *p);
    }
    if (!safe)
        appendStringInfoChar(out, '"');
}

// Matches the AclRoleLookup parameter of aclparse, so that aclitemin raises an error for an
// unknown role name.
Oid lookup_role_strict(const char *name) { return get_role_oid(name, false); }

/* The role's name in a new string, or null when no role has that OID. */
char *role_name_or_null(Oid roleid)
{
    return name_by_oid(ROLE_BY_OID, roleid, Anum_qx_authid_rolname);
}

// Falls back to the bare OID when the role has no catalog row, so an item that mentions a dropped
// role can still be printed.
void put_role(StringInfo out, Oid roleid)
{
    char *name = role_name_or_null(roleid);
    if (name != nullptr) {
        putid(out, name);
        pfree(name);
    } else
        appendStringInfo(out, "%u", roleid);
}

/* ---- ACL arithmetic helpers ---- */

bool aclitem_match(const AclItem &a1, const AclItem &a2)
{
    // Privileges are left out on purpose: grantee and grantor together are the key of an item, and
    // aclupdate and aclnewowner keep one item per key by this test.
    return a1.ai_grantee == a2.ai_grantee && a1.ai_grantor == a2.ai_grantor;
}

// Orders by grantee, then grantor, then privileges. It compares with < and does not subtract,
// since the difference of two unsigned values could wrap and give the wrong sign.
int aclitemComparator(const AclItem &a1, const AclItem &a2)
{
    if (a1.ai_grantee != a2.ai_grantee)
        return a1.ai_grantee < a2.ai_grantee ? -1 : 1;
    if (a1.ai_grantor != a2.ai_grantor)
        return a1.ai_grantor < a2.ai_grantor ? -1 : 1;
    if (a1.ai_privs != a2.ai_privs)
        return a1.ai_privs < a2.ai_privs ? -1 : 1;
    return 0;
}

// Declared ahead because aclupdate, check_circularity and recursive_revoke call one another.
Acl *recursive_revoke(Acl *acl, Oid grantee, AclMode revoke_privs, Oid ownerId, DropMode behavior);

// Tests whether a grant of grant options would feed back into its own source. On a scratch copy it
// strips the grantee of its grant options, with everything that depended on them, and then asks
// whether the grantor still holds the options it wants to pass on. Example: the owner gives A an
// option and A gives it to B. When B tries to give it to A, stripping A also removes B's item, B
// holds nothing, and the grant is refused.
void check_circularity(const Acl *old_acl, const AclItem *mod_aip, Oid ownerId)
{
    /* The owner's grant options are implicit and cannot be circular. */
    if (mod_aip->ai_grantor == ownerId)
        return;

    Acl *acl = aclcopy(old_acl);
    // The search restarts from index 0 after each removal, because the cascade may have dropped or
    // shifted other items. It ends because the victim's full rights are deleted, so its item
    // disappears in each round.
    for (;;) {
        int num = ACL_NUM(acl);
        AclItem *aip = ACL_DAT(acl);
        int i = 0;
        while (i < num && !(aip[i].ai_grantee == mod_aip->ai_grantee && ACLITEM_GET_GOPTIONS(aip[i]) != 0))
            i++;
        if (i == num)
            break;
        // Copied by value, since the item lives in the array that is freed below.
        AclItem victim = aip[i];
        Acl *new_acl = aclupdate(acl, &victim, ACL_MODECHG_DEL, ownerId, DROP_CASCADE);
        pfree(acl);
        acl = new_acl;
    }

    // Options are compared in their grant-option bit positions on both sides, as aclmask returns
    // bits in the position in which the mask gave them.
    AclMode wanted = ACL_GRANT_OPTION_FOR(ACLITEM_GET_GOPTIONS(*mod_aip));
    AclMode held = aclmask(acl, mod_aip->ai_grantor, ownerId, wanted, ACLMASK_ALL);
    pfree(acl);
    if ((wanted & ~held) != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_GRANT_OPERATION),
                        errmsg("grant options cannot be granted back to your own grantor")));
}

/* The grantee just lost the grant options of revoke_privs: take back what it granted on them. */
Acl *recursive_revoke(Acl *acl, Oid grantee, AclMode revoke_privs, Oid ownerId, DropMode behavior)
{
    // The owner's grant options do not come from an item, so losing one takes nothing away and its
    // grants stay.
    if (grantee == ownerId)
        return acl;

    /* Grant options still held through other grantors, memberships or ownership stay. */
    revoke_privs &= ~ACL_OPTION_TO_PRIVS(aclmask(acl, grantee, ownerId, ACL_GRANT_OPTION_FOR(revoke_privs),
                                                 ACLMASK_ALL));
    if (revoke_privs == 0)
        return acl;

    // Removes one dependent item's rights per round and searches again, as the nested aclupdate
    // can itself cascade and return a new array. A handled item has lost the bits of revoke_privs
    // and cannot match again. This function takes over acl: it frees it whenever it replaces it,
    // so callers must go on with the returned pointer only.
    for (;;) {
        int num = ACL_NUM(acl);
        AclItem *aip = ACL_DAT(acl);
        int i = 0;
        while (i < num && !(aip[i].ai_grantor == grantee && (ACLITEM_GET_PRIVS(aip[i]) & revoke_privs) != 0))
            i++;
        if (i == num)
            return acl;
        // Reached only once a dependent grant has been found, so RESTRICT lets a revoke pass when
        // nothing depends on it.
        if (behavior == DROP_RESTRICT)
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST), errmsg("dependent privileges exist"),
                            errhint("Use CASCADE to revoke them too.")));
        // Both the privilege and its grant option are taken, so the grantee of this item loses the
        // right to pass it on, and the nested aclupdate follows the chain further down.
        AclItem mod{aip[i].ai_grantee, grantee, revoke_privs | ACL_GRANT_OPTION_FOR(revoke_privs)};
        Acl *new_acl = aclupdate(acl, &mod, ACL_MODECHG_DEL, ownerId, behavior);
        pfree(acl);
        acl = new_acl;
    }
}

// Expects result to be a subset of mask. With mask bits 0b11 and result 0b01, ACLMASK_ALL is not
// yet satisfied, while the other mode is.
bool mode_satisfied(AclMode result, AclMode mask, AclMaskMode how)
{
    return how == ACLMASK_ALL ? result == mask : result != 0;
}

/* ---- role membership cache ---- */

Oid cached_privs_role = InvalidOid;
// Each list answers for the role in the key beside it and is valid only while that key is a valid
// OID. The lists live in TopMemoryContext and belong to the cache. Privileges and plain membership
// have separate slots, so alternating between the two questions does not throw either list away.
List *cached_privs_roles = nullptr;
Oid cached_member_role = InvalidOid;
List *cached_membership_roles = nullptr;

// Clears only the keys, which forces the next lookup to walk again. Freeing here could pull a list
// from under a caller still reading it, as invalidation can arrive during a catalog lookup.
void RoleMembershipCacheCallback(Datum, int, uint32)
{
    /* The lists are freed when the next question replaces them. */
    cached_privs_role = InvalidOid;
    cached_member_role = InvalidOid;
}

/* The roles whose rows name roleid as member, in catalog-cache list order. */
template <typename Visit>
void for_each_membership_row(Oid member, Visit visit)
{
    // visit returns false to stop early. The loop is left with break and not with return, so that
    // the cache list is released on that path too.
    CatCList *memlist = SearchSysCacheList1(AUTH_MEMBER_BY_MEMBER_ROLE, ObjectIdGetDatum(member));
    for (int i = 0; i < memlist->n_members; i++) {
        HeapTuple tup = &memlist->members[i]->tuple;
        bool isnull;
        Oid roleid = DatumGetObjectId(SysCacheGetAttr(AUTH_MEMBER_BY_MEMBER_ROLE, tup, Anum_qx_auth_members_roleid,
                                                      &isnull));
        bool admin = DatumGetBool(SysCacheGetAttr(AUTH_MEMBER_BY_MEMBER_ROLE, tup,
                                                  Anum_qx_auth_members_admin_option, &isnull));
        if (!visit(roleid, admin))
            break;
    }
    ReleaseSysCacheList(memlist);
}

/* The breadth-first walk of both lists; inherit_only skips roles that do not inherit. */
List *walk_memberships(Oid roleid, bool inherit_only)
{
    // The list is both the result and the work queue: roles found are appended and visited later
    // by position. The membership test before appending keeps out duplicates and also ends the
    // walk if memberships form a loop.
    List *roles = list_make1_oid(roleid);
    for (int pos = 0; pos < list_length(roles); pos++) {
        Oid memberid = list_nth_oid(roles, pos);
        // A role that does not inherit stays in the list; only its own memberships are not
        // followed. If A is a member of B, and B, set not to inherit, is a member of C, the result
        // is A and B without C.
        if (inherit_only && !has_rolinherit(memberid))
            continue;
        for_each_membership_row(memberid, [&](Oid otherid, bool) {
            if (!list_member_oid(roles, otherid))
                roles = lappend_oid(roles, otherid);
            return true;
        });
    }
    return roles;
}

// Answers from the slot when its key matches, otherwise walks the catalog and refills the slot.
// The returned list belongs to the cache: callers must not free or change it, nor keep it across
// another lookup in the same slot, which may free it.
List *cached_walk(Oid roleid, bool inherit_only, Oid *slot_key, List **slot_list)
{
    if (OidIsValid(*slot_key) && *slot_key == roleid)
        return *slot_list;

    // The walk runs in the caller's memory context and only the finished list is copied to
    // TopMemoryContext. An error during the walk therefore leaves no half-built list in permanent
    // memory, and the slot's old list is still in place.
    List *work = walk_memberships(roleid, inherit_only);
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    List *kept = list_copy(work);
    MemoryContextSwitchTo(old);
    list_free(work);

    /* Empty the slot before freeing its list, so it never holds a freed list. */
    *slot_key = InvalidOid;
    list_free(*slot_list);
    *slot_list = kept;
    *slot_key = roleid;
    return kept;
}

} // namespace

/* ---- ACL values ---- */

Acl *allocacl(int n)
{
    // Builds a one-dimensional aclitem array of n zeroed items with lower bound 1. With n of 0 it
    // still has one dimension, of length 0, so an empty ACL passes check_acl. The caller must fill
    // in the items, since a zeroed item is not a meaningful grant.
    if (n < 0)
        elog(ERROR, "invalid size: %d", n);
    Size size = ACL_N_SIZE(n);
    Acl *acl = (Acl *) palloc0(size);
    SET_VARSIZE(acl, size);
    acl->ndim = 1;
    acl->dataoffset = 0;
    acl->elemtype = ACLITEMOID;
    ARR_LBOUND(acl)[0] = 1;
    ARR_DIMS(acl)[0] = n;
    return acl;
}

Acl *make_empty_acl() { return allocacl(0); }

Acl *aclcopy(const Acl *orig_acl)
{
    Acl *acl = allocacl(ACL_NUM(orig_acl));
    memcpy(ACL_DAT(acl), ACL_DAT(orig_acl), ACL_NUM(orig_acl) * sizeof(AclItem));
    return acl;
}

// Joins the two arrays without merging: an item for the same grantee and grantor in both inputs
// appears twice. aclmerge is the one that folds them together. Neither argument may be null.
Acl *aclconcat(const Acl *left_acl, const Acl *right_acl)
{
    Acl *acl = allocacl(ACL_NUM(left_acl) + ACL_NUM(right_acl));
    memcpy(ACL_DAT(acl), ACL_DAT(left_acl), ACL_NUM(left_acl) * sizeof(AclItem));
    memcpy(ACL_DAT(acl) + ACL_NUM(left_acl), ACL_DAT(right_acl), ACL_NUM(right_acl) * sizeof(AclItem));
    return acl;
}

// Adds the right ACL's items to the left one by one through aclupdate. Null counts as empty, and
// two empty inputs give null, not an empty array. Otherwise the result is a new array, never one
// of the inputs. The circularity check of aclupdate applies here too, so a merge can raise an
// error.
Acl *aclmerge(const Acl *left_acl, const Acl *right_acl, Oid ownerId)
{
    bool left_empty = left_acl == nullptr || ACL_NUM(left_acl) == 0;
    bool right_empty = right_acl == nullptr || ACL_NUM(right_acl) == 0;
    if (left_empty && right_empty)
        return nullptr;
    if (left_empty)
        return aclcopy(right_acl);
    if (right_empty)
        return aclcopy(left_acl);

    Acl *result = aclcopy(left_acl);
    const AclItem *aip = ACL_DAT(right_acl);
    for (int i = 0; i < ACL_NUM(right_acl); i++) {
        // The drop behavior has no effect in this call, because adding rights cannot take a grant
        // option away and so starts no cascade.
        Acl *next = aclupdate(result, &aip[i], ACL_MODECHG_ADD, ownerId, DROP_RESTRICT);
        pfree(result);
        result = next;
    }
    return result;
}

// Sorts in place, so the caller's array changes. aclequal depends on item order, so two ACLs have
// to be sorted first if they are to be compared regardless of order.
void aclitemsort(Acl *acl)
{
    if (acl == nullptr || ACL_NUM(acl) <= 1)
        return;
    AclItem *items = ACL_DAT(acl);
    std::sort(items, items + ACL_NUM(acl),
              [](const AclItem &a, const AclItem &b) { return aclitemComparator(a, b) < 0; });
}

// Compares items by position and bytes. Null equals an empty ACL, and the same items in another
// order count as different.
bool aclequal(const Acl *left_acl, const Acl *right_acl)
{
    int nleft = left_acl == nullptr ? 0 : ACL_NUM(left_acl);
    int nright = right_acl == nullptr ? 0 : ACL_NUM(right_acl);
    if (nleft != nright)
        return false;
    return nleft == 0 || memcmp(ACL_DAT(left_acl), ACL_DAT(right_acl), nleft * sizeof(AclItem)) == 0;
}

// The functions here read the array as a plain run of AclItem, which holds only for one dimension,
// no nulls and this element type. They call this before touching items of an array that may come
// from outside. acl itself must not be null.
void check_acl(const Acl *acl)
{
    if (ARR_ELEMTYPE(acl) != ACLITEMOID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("ACL array contains wrong data type")));
    if (ARR_NDIM(acl) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("ACL arrays must be one-dimensional")));
    if (ARR_HASNULL(acl))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("ACL arrays must not contain null values")));
}

// Builds the privileges an object has before anything is granted: world goes to PUBLIC and owner
// to the owner, both recorded as granted by the owner. For a function that makes two items, each
// with EXECUTE; for a relation one item, the owner's; for a column an empty ACL. The owner's grant
// options are not stored, since aclmask adds them.
Acl *acldefault(GrantObjectKind objtype, Oid ownerId)
{
    AclMode world;
    AclMode owner;
    switch ((int) objtype) {
    case ACL_OBJECT_COLUMN:
        world = owner = ACL_NO_RIGHTS;
        break;
    case ACL_OBJECT_RELATION:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_RELATION;
        break;
    case ACL_OBJECT_SEQUENCE:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_SEQUENCE;
        break;
    case ACL_OBJECT_DATABASE:
        world = ACL_CREATE_TEMP | ACL_CONNECT;
        owner = ACL_ALL_RIGHTS_DATABASE;
        break;
    case ACL_OBJECT_DOMAIN:
    case ACL_OBJECT_LANGUAGE:
    case ACL_OBJECT_TYPE:
        world = owner = ACL_USAGE;
        break;
    case ACL_OBJECT_FDW:
    case ACL_OBJECT_FOREIGN_SERVER:
        world = ACL_NO_RIGHTS;
        owner = ACL_USAGE;
        break;
    case ACL_OBJECT_FUNCTION:
        world = owner = ACL_EXECUTE;
        break;
    case ACL_OBJECT_LARGEOBJECT:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_LARGEOBJECT;
        break;
    case ACL_OBJECT_NAMESPACE:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_NAMESPACE;
        break;
    case ACL_OBJECT_TABLESPACE:
        world = ACL_NO_RIGHTS;
        owner = ACL_ALL_RIGHTS_TABLESPACE;
        break;
    default:
        elog(ERROR, "unrecognized objtype: %d", (int) objtype);
    }

    // The size is counted by the same two tests that write the items below, so the two places have
    // to change together.
    Acl *acl = allocacl((world != ACL_NO_RIGHTS ? 1 : 0) + (owner != ACL_NO_RIGHTS ? 1 : 0));
    AclItem *aip = ACL_DAT(acl);
    if (world != ACL_NO_RIGHTS)
        *aip++ = AclItem{ACL_ID_PUBLIC, ownerId, world};
    if (owner != ACL_NO_RIGHTS)
        *aip = AclItem{ownerId, ownerId, owner};
    return acl;
}

// Applies one change to the item with the same grantee and grantor and returns a new ACL; old_acl
// is left alone. ADD sets bits, DEL clears them and EQL replaces them. If the grantee loses grant
// options, grants it made with them are revoked too, or refused under DROP_RESTRICT. Example: joe
// holds SELECT with grant option and DEL names only that option. joe keeps SELECT, the lost option
// is SELECT, and joe's own SELECT grants go.
Acl *aclupdate(const Acl *old_acl, const AclItem *mod_aip, int modechg, Oid ownerId, DropMode behavior)
{
    check_acl(old_acl);
    // Deleting rights cannot close a loop of grant options. Leaving DEL out also keeps
    // check_circularity, which itself calls aclupdate with DEL, from calling itself.
    if (modechg != ACL_MODECHG_DEL && ACLITEM_GET_GOPTIONS(*mod_aip) != ACL_NO_RIGHTS)
        check_circularity(old_acl, mod_aip, ownerId);

    int num = ACL_NUM(old_acl);
    const AclItem *old_aip = ACL_DAT(old_acl);
    int dst = 0;
    while (dst < num && !aclitem_match(*mod_aip, old_aip[dst]))
        dst++;

    Acl *new_acl;
    if (dst < num)
        new_acl = aclcopy(old_acl);
    else {
        new_acl = allocacl(num + 1);
        memcpy(ACL_DAT(new_acl), old_aip, num * sizeof(AclItem));
        // A missing item is added with no rights, so the switch below handles new and existing
        // items alike. A DEL that matches nothing leaves it empty, and it is removed again further
        // down.
        ACL_DAT(new_acl)[dst] = AclItem{mod_aip->ai_grantee, mod_aip->ai_grantor, ACL_NO_RIGHTS};
        num++;
    }
    AclItem *new_aip = ACL_DAT(new_acl);

    // Read before the change, as the cascade is decided by which of these bits are gone
    // afterwards.
    AclMode old_goptions = ACLITEM_GET_GOPTIONS(new_aip[dst]);
    switch (modechg) {
    case ACL_MODECHG_ADD:
        new_aip[dst].ai_privs |= ACLITEM_GET_RIGHTS(*mod_aip);
        break;
    case ACL_MODECHG_DEL:
        new_aip[dst].ai_privs &= ~ACLITEM_GET_RIGHTS(*mod_aip);
        break;
    case ACL_MODECHG_EQL:
        new_aip[dst].ai_privs = ACLITEM_GET_RIGHTS(*mod_aip);
        break;
    default:
        elog(ERROR, "unrecognized ACL change mode: %d", modechg);
    }
    AclMode new_goptions = ACLITEM_GET_GOPTIONS(new_aip[dst]);

    // Items without rights are not kept. Both the dimension and the varlena size have to shrink,
    // as readers count items by the one and copy by the other. For num 4 and dst 1, the memmove
    // shifts 2 items down.
    if (ACLITEM_GET_RIGHTS(new_aip[dst]) == ACL_NO_RIGHTS) {
        memmove(new_aip + dst, new_aip + dst + 1, (num - dst - 1) * sizeof(AclItem));
        ARR_DIMS(new_acl)[0] = num - 1;
        SET_VARSIZE(new_acl, ACL_N_SIZE(num - 1));
    }

    // Only lost grant options matter here; losing a plain privilege affects nobody else. This runs
    // after the item is updated, because recursive_revoke asks the new ACL what the grantee still
    // holds.
    if ((old_goptions & ~new_goptions) != 0)
        new_acl = recursive_revoke(new_acl, mod_aip->ai_grantee, old_goptions & ~new_goptions, ownerId, behavior);
    return new_acl;
}

// Rewrites the old owner to the new one as grantor and as grantee. That can make two items share a
// key, but only if the new owner was already named in the ACL, so the merging pass runs just in
// that case.
Acl *aclnewowner(const Acl *old_acl, Oid oldOwnerId, Oid newOwnerId)
{
    check_acl(old_acl);
    Acl *new_acl = aclcopy(old_acl);
    AclItem *aip = ACL_DAT(new_acl);
    int num = ACL_NUM(new_acl);
    bool newpresent = false;
    for (int i = 0; i < num; i++) {
        if (aip[i].ai_grantor == oldOwnerId)
            aip[i].ai_grantor = newOwnerId;
        else if (aip[i].ai_grantor == newOwnerId)
            newpresent = true;
        if (aip[i].ai_grantee == oldOwnerId)
            aip[i].ai_grantee = newOwnerId;
        else if (aip[i].ai_grantee == newOwnerId)
            newpresent = true;
    }

    if (newpresent) {
        // Folds later items with the same key into the first one and marks them empty, so that the
        // outer loop skips them when it gets there. Example: old owner A holds read and write from
        // A, and new owner B holds read from A. Both become B granted by B and merge into one item
        // with read and write. dst never passes src, so no unread item is overwritten.
        int dst = 0;
        for (int src = 0; src < num; src++) {
            if (ACLITEM_GET_RIGHTS(aip[src]) == ACL_NO_RIGHTS)
                continue;
            for (int later = src + 1; later < num; later++)
                if (aclitem_match(aip[src], aip[later])) {
                    aip[src].ai_privs |= aip[later].ai_privs;
                    aip[later].ai_privs = ACL_NO_RIGHTS;
                }
            aip[dst++] = aip[src];
        }
        ARR_DIMS(new_acl)[0] = dst;
        SET_VARSIZE(new_acl, ACL_N_SIZE(dst));
    }
    return new_acl;
}

// Returns the bits of mask that roleid holds in its own right, through PUBLIC, or through roles
// whose privileges it has. It stops as soon as how is satisfied, so without ACLMASK_ALL the result
// may be only part of what is held and should just be tested against zero.
AclMode aclmask(const Acl *acl, Oid roleid, Oid ownerId, AclMode mask, AclMaskMode how)
{
    if (acl == nullptr)
        elog(ERROR, "null ACL");
    check_acl(acl);
    if (mask == 0)
        return 0;

    AclMode result = 0;
    // The owner's grant options are implicit and appear in no item, so they are added here for
    // roles having the owner's privileges. Ordinary privileges of the owner are not implicit and
    // must come from items.
    if ((mask & ACL_GRANT_OPTION_FOR(~0u)) != 0 && has_privs_of_role(roleid, ownerId)) {
        result = mask & ACL_GRANT_OPTION_FOR(~0u);
        if (mode_satisfied(result, mask, how))
            return result;
    }

    const AclItem *aip = ACL_DAT(acl);
    int num = ACL_NUM(acl);
    // The first pass takes items that need no membership lookup, which is often enough to answer.
    for (int i = 0; i < num; i++)
        if (aip[i].ai_grantee == ACL_ID_PUBLIC || aip[i].ai_grantee == roleid) {
            result |= aip[i].ai_privs & mask;
            if (mode_satisfied(result, mask, how))
                return result;
        }

    // The second pass asks about membership only for items that could add a missing bit. Say mask
    // is SELECT and INSERT, and PUBLIC gives SELECT: remaining is INSERT, so an item with only
    // SELECT is skipped without a lookup.
    AclMode remaining = mask & ~result;
    for (int i = 0; i < num; i++) {
        if (aip[i].ai_grantee == ACL_ID_PUBLIC || aip[i].ai_grantee == roleid)
            continue;
        if ((aip[i].ai_privs & remaining) == 0)
            continue;
        if (has_privs_of_role(roleid, aip[i].ai_grantee)) {
            result |= aip[i].ai_privs & mask;
            if (mode_satisfied(result, mask, how))
                return result;
            remaining = mask & ~result;
        }
    }
    return result;
}

// Like aclmask, but counts only items naming roleid itself: no PUBLIC and no memberships, and the
// implicit grant options only if roleid is the owner. select_best_grantor needs this to tell which
// single role holds the options.
AclMode aclmask_direct(const Acl *acl, Oid roleid, Oid ownerId, AclMode mask, AclMaskMode how)
{
    if (acl == nullptr)
        elog(ERROR, "null ACL");
    check_acl(acl);
    if (mask == 0)
        return 0;

    AclMode result = 0;
    if ((mask & ACL_GRANT_OPTION_FOR(~0u)) != 0 && roleid == ownerId) {
        result = mask & ACL_GRANT_OPTION_FOR(~0u);
        if (mode_satisfied(result, mask, how))
            return result;
    }
    const AclItem *aip = ACL_DAT(acl);
    for (int i = 0; i < ACL_NUM(acl); i++)
        if (aip[i].ai_grantee == roleid) {
            result |= aip[i].ai_privs & mask;
            if (mode_satisfied(result, mask, how))
                return result;
        }
    return result;
}

// Collects the distinct roles named as grantee or grantor, in ascending OID order, and returns
// their count. The array is palloc'd for the caller, or null with count 0 for a null or empty ACL.
int aclmembers(const Acl *acl, Oid **roleids)
{
    if (acl == nullptr || ACL_NUM(acl) == 0) {
        *roleids = nullptr;
        return 0;
    }
    check_acl(acl);
    const AclItem *aip = ACL_DAT(acl);
    int num = ACL_NUM(acl);
    // An item adds at most its grantee and its grantor, hence twice the item count.
    Oid *list = palloc_array<Oid>(num * 2);
    int n = 0;
    for (int i = 0; i < num; i++) {
        if (aip[i].ai_grantee != ACL_ID_PUBLIC)
            list[n++] = aip[i].ai_grantee;
        if (aip[i].ai_grantor != InvalidOid)
            list[n++] = aip[i].ai_grantor;
    }
    // std::unique removes only neighboring duplicates, so the sort has to come first.
    std::sort(list, list + n);
    n = (int) (std::unique(list, list + n) - list);
    *roleids = list;
    return n;
}

// Picks the role in whose name a grant or revoke by roleId is recorded. The owner and superusers
// act as the owner with full options. Otherwise the first role holding all needed options wins,
// else the one holding most of them. If none holds any, the result is roleId with no options, and
// the caller has to deal with that.
void select_best_grantor(Oid roleId, AclMode privileges, const Acl *acl, Oid ownerId, Oid *grantorId,
                         AclMode *grantOptions)
{
    AclMode needed_goptions = ACL_GRANT_OPTION_FOR(privileges);
    if (roleId == ownerId || superuser_arg(roleId)) {
        *grantorId = ownerId;
        *grantOptions = needed_goptions;
        return;
    }

    // This list belongs to the membership cache. Looping over it is sound because aclmask_direct
    // does no membership lookup that could replace it; aclmask would.
    List *roles = roles_has_privs_of(roleId);
    *grantorId = roleId;
    *grantOptions = ACL_NO_RIGHTS;
    int nrights = 0;
    ListItem *cell;
    foreach (cell, roles) {
        Oid otherrole = lfirst_oid(cell);
        AclMode otherprivs = aclmask_direct(acl, otherrole, ownerId, needed_goptions, ACLMASK_ALL);
        if (otherprivs == needed_goptions) {
            *grantorId = otherrole;
            *grantOptions = otherprivs;
            return;
        }
        // The strict comparison keeps the earlier role on a tie, and the list starts with roleId
        // and goes outward. With 1, 2 and 2 of 3 options held, the second role is chosen.
        if (otherprivs != ACL_NO_RIGHTS && std::popcount(otherprivs) > nrights) {
            *grantorId = otherrole;
            *grantOptions = otherprivs;
            nrights = std::popcount(otherprivs);
        }
    }
}

// Parses one item of the form grantee=privileges/grantor and returns the first unread character,
// so the caller decides what may follow. Names are resolved through lookup, and errors are
// reported under routine. With x and y as privilege letters, joe=x*y/ann gives joe both, x with
// grant option, granted by ann.
const char *aclparse(const char *s, AclItem *aip, AclRoleLookup lookup, const char *routine)
{
    char name[NAMEDATALEN];
    char name2[NAMEDATALEN];

    s = getid(s, name);
    // The first word counts as a key word only when no equals sign follows it, so user=... is
    // about a role named user, while user joe=... is about joe.
    if (*s != '=') {
        if (strcmp(name, "group") != 0 && strcmp(name, "user") != 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("unrecognized key word: \"%s\"", name),
                        errhint("ACL key word must be \"group\" or \"user\".")));
        s = getid(s, name);
        if (name[0] == '\0')
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("missing name"),
                        errhint("A name must follow the \"group\" or \"user\" key word.")));
        if (*s != '=')
            ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("missing \"=\" sign")));
    }

    AclMode privs = ACL_NO_RIGHTS;
    AclMode goption = ACL_NO_RIGHTS;
    AclMode read = ACL_NO_RIGHTS;
    for (++s; isalpha((unsigned char) *s) || *s == '*'; s++) {
        // The star applies to the letter just before it, kept in read. A star with no letter
        // before it adds nothing.
        if (*s == '*') {
            goption |= read;
            continue;
        }
        if (*s == 'R') {
            read = ACL_NO_RIGHTS; /* an old privilege with no bit */
            continue;
        }
        const char *at = strchr(ACL_ALL_RIGHTS_STR, *s);
        if (at == nullptr)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid mode character: must be one of \"%s\"", ACL_ALL_RIGHTS_STR)));
        // The position of a letter in ACL_ALL_RIGHTS_STR is its bit number: the letter at index 2
        // gives 1 << 2 = 4. aclitemout uses the same mapping, so the order of that string must
        // agree with the privilege bits.
        read = 1u << (at - ACL_ALL_RIGHTS_STR);
        privs |= read;
    }

    // An empty name before the equals sign stands for PUBLIC. After a key word it cannot be empty,
    // as that was rejected above.
    aip->ai_grantee = name[0] == '\0' ? ACL_ID_PUBLIC : lookup(name);

    /* The "/" must follow the privileges at once: "r /joe" has no grantor, and its rest is garbage. */
    if (*s == '/') {
        s = getid(s + 1, name2);
        if (name2[0] == '\0')
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("a name must follow the \"/\" sign")));
        aip->ai_grantor = lookup(name2);
    } else {
        aip->ai_grantor = BOOTSTRAP_SUPERUSERID;
        ereport(WARNING, (errcode(ERRCODE_INVALID_GRANTOR),
                          errmsg("defaulting grantor to user ID %u", (unsigned) BOOTSTRAP_SUPERUSERID)));
    }
    aip->ai_privs = privs | ACL_GRANT_OPTION_FOR(goption);
    return s;
}

/* ---- SQL-callable functions ---- */

Datum aclitemin(QX_FUNCTION_ARGS)
{
    const char *s = QX_GETARG_CSTRING(0);
    AclItem *aip = palloc_object<AclItem>();
    s = aclparse(s, aip, lookup_role_strict);
    while (isspace((unsigned char) *s))
        s++;
    if (*s != '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("extra garbage at the end of the ACL specification")));
    QX_RETURN_POINTER(aip);
}

// Writes the form aclparse reads: nothing before the equals sign for PUBLIC, letters in bit order,
// a star after each letter with grant option, then the grantor, which is written even if it is the
// default one.
Datum aclitemout(QX_FUNCTION_ARGS)
{
    const AclItem *aip = DatumGetAclItemP(QX_GETARG_DATUM(0));
    StringInfoData out;
    initStringInfo(&out);
    if (aip->ai_grantee != ACL_ID_PUBLIC)
        put_role(&out, aip->ai_grantee);
    appendStringInfoChar(&out, '=');
    for (int i = 0; i < N_ACL_RIGHTS; i++) {
        if (ACLITEM_GET_PRIVS(*aip) & (1u << i))
            appendStringInfoChar(&out, ACL_ALL_RIGHTS_STR[i]);
        if (ACLITEM_GET_GOPTIONS(*aip) & (1u << i))
            appendStringInfoChar(&out, '*');
    }
    appendStringInfoChar(&out, '/');
    put_role(&out, aip->ai_grantor);
    QX_RETURN_CSTRING(out.data);
}

// Raises an error on every call. ereport at ERROR does not return, so the return below it is not
// reached.
Datum aclinsert(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("aclinsert is no longer supported")));
    QX_RETURN_NULL();
}

Datum aclremove(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("aclremove is no longer supported")));
    QX_RETURN_NULL();
}

// True only if a single item with the same grantee and grantor has all the rights asked for, grant
// options included. Rights are not added up over items, nor taken from PUBLIC or memberships; this
// is a test of the array, not of access.
Datum aclcontains(QX_FUNCTION_ARGS)
{
    const Acl *acl = DatumGetAclP(QX_GETARG_DATUM(0));
    const AclItem *aip = DatumGetAclItemP(QX_GETARG_DATUM(1));
    check_acl(acl);
    const AclItem *items = ACL_DAT(acl);
    for (int i = 0; i < ACL_NUM(acl); i++)
        if (aclitem_match(items[i], *aip) &&
            (ACLITEM_GET_RIGHTS(*aip) & ~ACLITEM_GET_RIGHTS(items[i])) == 0)
            QX_RETURN_BOOL(true);
    QX_RETURN_BOOL(false);
}

Datum aclitem_eq(QX_FUNCTION_ARGS)
{
    const AclItem *a1 = DatumGetAclItemP(QX_GETARG_DATUM(0));
    const AclItem *a2 = DatumGetAclItemP(QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(a1->ai_privs == a2->ai_privs && a1->ai_grantee == a2->ai_grantee &&
                   a1->ai_grantor == a2->ai_grantor);
}

// Uses just the three fields aclitem_eq compares, so equal items hash alike. If equality changes,
// this has to change with it.
Datum hash_aclitem(QX_FUNCTION_ARGS)
{
    const AclItem *a = DatumGetAclItemP(QX_GETARG_DATUM(0));
    QX_RETURN_INT32((int32) (uint32) (a->ai_privs + a->ai_grantee + a->ai_grantor));
}

namespace {

struct PrivilegeWord {
    const char *word;
    AclMode bit;
};

// TEMP and TEMPORARY are two words for one bit. RULE is accepted but maps to no bit, so
// makeaclitem builds an item without rights from it and raises no error.
const PrivilegeWord privilege_words[] = {
    {"SELECT", ACL_SELECT},   {"INSERT", ACL_INSERT},         {"UPDATE", ACL_UPDATE},
    {"DELETE", ACL_DELETE},   {"TRUNCATE", ACL_TRUNCATE},     {"REFERENCES", ACL_REFERENCES},
    {"TRIGGER", ACL_TRIGGER}, {"EXECUTE", ACL_EXECUTE},       {"USAGE", ACL_USAGE},
    {"CREATE", ACL_CREATE},   {"TEMP", ACL_CREATE_TEMP},      {"TEMPORARY", ACL_CREATE_TEMP},
    {"CONNECT", ACL_CONNECT}, {"RULE", ACL_NO_RIGHTS},
};

// Matches one whole word in any letter case; a comma-separated list or surrounding spaces make it
// unrecognized.
AclMode convert_priv_string(const char *priv_type)
{
    for (const PrivilegeWord &w : privilege_words)
        if (strcasecmp(priv_type, w.word) == 0)
            return w.bit;
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unrecognized privilege type: \"%s\"", priv_type)));
}

} // namespace

Datum makeaclitem(QX_FUNCTION_ARGS)
{
    Oid grantee = QX_GETARG_OID(0);
    Oid grantor = QX_GETARG_OID(1);
    char *privtext = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(2)));
    bool goption = QX_GETARG_BOOL(3);
    AclMode priv = convert_priv_string(privtext);
    AclItem *aip = palloc_object<AclItem>();
    *aip = AclItem{grantee, grantor, priv | (goption ? ACL_GRANT_OPTION_FOR(priv) : 0)};
    QX_RETURN_POINTER(aip);
}

namespace {

/* The privilege word of one privilege bit, as aclexplode shows it. */
const char *convert_aclright_to_string(AclMode aclright)
{
    // Expects exactly one privilege bit: a combination or a grant-option bit ends in the error. A
    // new privilege needs a case here and a row in privilege_words.
    switch (aclright) {
    case ACL_INSERT: return "INSERT";
    case ACL_SELECT: return "SELECT";
    case ACL_UPDATE: return "UPDATE";
    case ACL_DELETE: return "DELETE";
    case ACL_TRUNCATE: return "TRUNCATE";
    case ACL_REFERENCES: return "REFERENCES";
    case ACL_TRIGGER: return "TRIGGER";
    case ACL_EXECUTE: return "EXECUTE";
    case ACL_USAGE: return "USAGE";
    case ACL_CREATE: return "CREATE";
    case ACL_CREATE_TEMP: return "TEMPORARY";
    case ACL_CONNECT: return "CONNECT";
    default: elog(ERROR, "unrecognized aclright: %d", (int) aclright);
    }
}

/* Where aclexplode stands between calls: the item and the bit last looked at. */
struct AclExplodePosition {
    int item;
    int bit;
};

} // namespace

// Returns one row per call for each privilege of each item. The first call builds the row type and
// the position; later calls go on from that position.
Datum aclexplode(QX_FUNCTION_ARGS)
{
    const Acl *acl = DatumGetAclP(QX_GETARG_DATUM(0));
    if (fcinfo->function->extra == nullptr) {
        check_acl(acl);
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // The descriptor and the position must outlive this call, so they are allocated in the
        // context that lasts for the whole series of calls.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc = CreateTemplateTupleDesc(4, false);
        TupleDescInitEntry(tupdesc, 1, "grantor", OIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, 2, "grantee", OIDOID, -1, 0);
        TupleDescInitEntry(tupdesc, 3, "privilege_type", TEXTOID, -1, 0);
        TupleDescInitEntry(tupdesc, 4, "is_grantable", BOOLOID, -1, 0);
        funcctx->tuple_desc = BlessTupleDesc(tupdesc);
        auto *pos = palloc_object<AclExplodePosition>();
        *pos = AclExplodePosition{0, -1};
        funcctx->user_state = pos;
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *pos = static_cast<AclExplodePosition *>(funcctx->user_state);
    const AclItem *items = ACL_DAT(acl);
    while (pos->item < ACL_NUM(acl)) {
        const AclItem &item = items[pos->item];
        // The bit is advanced before use, which is why it starts at -1 and why the next call goes
        // on after the row just returned. Past the last bit it moves to the next item and starts
        // again at -1.
        if (++pos->bit >= N_ACL_RIGHTS) {
            pos->item++;
            pos->bit = -1;
            continue;
        }
        AclMode bit = (AclMode) 1 << pos->bit;
        // A grant option whose privilege is not held gives no row, as is_grantable is shown only
        // beside a held privilege.
        if ((ACLITEM_GET_PRIVS(item) & bit) == 0)
            continue;
        Datum values[4] = {ObjectIdGetDatum(item.ai_grantor), ObjectIdGetDatum(item.ai_grantee),
                           PointerGetDatum(cstring_to_text(convert_aclright_to_string(bit))),
                           BoolGetDatum((ACLITEM_GET_GOPTIONS(item) & bit) != 0)};
        bool nulls[4] = {};
        return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
    }
    return MultiFuncReturnDone(fcinfo, funcctx);
}

Datum acldefault_sql(QX_FUNCTION_ARGS)
{
    char objtypec = DatumGetChar(QX_GETARG_DATUM(0));
    Oid owner = QX_GETARG_OID(1);
    GrantObjectKind objtype;
    // Case matters in these letters: s is a sequence and S a foreign server, and the same goes for
    // f and F, l and L, t and T.
    switch (objtypec) {
    case 'c': objtype = ACL_OBJECT_COLUMN; break;
    case 'r': objtype = ACL_OBJECT_RELATION; break;
    case 's': objtype = ACL_OBJECT_SEQUENCE; break;
    case 'd': objtype = ACL_OBJECT_DATABASE; break;
    case 'f': objtype = ACL_OBJECT_FUNCTION; break;
    case 'l': objtype = ACL_OBJECT_LANGUAGE; break;
    case 'L': objtype = ACL_OBJECT_LARGEOBJECT; break;
    case 'n': objtype = ACL_OBJECT_NAMESPACE; break;
    case 't': objtype = ACL_OBJECT_TABLESPACE; break;
    case 'F': objtype = ACL_OBJECT_FDW; break;
    case 'S': objtype = ACL_OBJECT_FOREIGN_SERVER; break;
    case 'T': objtype = ACL_OBJECT_TYPE; break;
    default: elog(ERROR, "unrecognized objtype abbreviation: %c", objtypec);
    }
    QX_RETURN_POINTER(acldefault(objtype, owner));
}

/* ---- role membership ---- */

bool has_rolinherit(Oid roleid)
{
    // An unknown role counts as not inheriting, so walk_memberships looks no further from it.
    HeapTuple tup = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
    if (tup == nullptr)
        return false;
    bool isnull;
    bool result = DatumGetBool(SysCacheGetAttr(ROLE_BY_OID, tup, Anum_qx_authid_rolinherit, &isnull));
    ReleaseSysCache(tup);
    return result;
}

List *roles_has_privs_of(Oid roleid)
{
    return cached_walk(roleid, true, &cached_privs_role, &cached_privs_roles);
}

List *roles_is_member_of(Oid roleid)
{
    return cached_walk(roleid, false, &cached_member_role, &cached_membership_roles);
}

// Asks whether member can use role's privileges right now, following only roles that inherit.
// Superusers pass for any role.
bool has_privs_of_role(Oid member, Oid role)
{
    /* The common cases need no list. */
    return member == role || superuser_arg(member) || list_member_oid(roles_has_privs_of(member), role);
}

// Asks about membership whether or not it is inherited, so it can be true where has_privs_of_role
// is false.
bool is_member_of_role(Oid member, Oid role)
{
    return member == role || superuser_arg(member) || list_member_oid(roles_is_member_of(member), role);
}

// Leaves out the superuser shortcut, for callers that need the membership recorded in the catalog.
bool is_member_of_role_nosuper(Oid member, Oid role)
{
    return member == role || list_member_oid(roles_is_member_of(member), role);
}

void check_is_member_of_role(Oid member, Oid role)
{
    if (is_member_of_role(member, role))
        return;
    // The role may have no catalog row, in which case the message shows its OID.
    char *name = role_name_or_null(role);
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("must be member of role \"%s\"", name != nullptr ? name : psprintf("%u", role))));
}

bool is_admin_of_role(Oid member, Oid role)
{
    if (member == role)
        return true;
    if (superuser_arg(member))
        return true;

    // Walks the memberships directly, as the cached lists do not record the admin option. The
    // option must be on the row that leads to role itself: if joe is in staff and staff is in ops
    // with admin, joe is an admin of ops. Inheritance is not considered.
    List *roles = list_make1_oid(member);
    bool result = false;
    for (int pos = 0; pos < list_length(roles) && !result; pos++) {
        for_each_membership_row(list_nth_oid(roles, pos), [&](Oid otherid, bool admin) {
            if (otherid == role && admin) {
                result = true;
                return false;
            }
            if (!list_member_oid(roles, otherid))
                roles = lappend_oid(roles, otherid);
            return true;
        });
    }
    list_free(roles);
    return result;
}

Oid get_role_oid(const char *rolname, bool missing_ok)
{
    Oid oid = GetSysCacheOid1(ROLE_BY_NAME, CStringGetDatum(rolname));
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role \"%s\" does not exist", rolname)));
    return oid;
}

// The word public is checked before the catalog, so it means PUBLIC here even if a role has that
// name. The comparison is case-sensitive, and any other unknown name is an error.
Oid get_role_oid_or_public(const char *rolname)
{
    if (strcmp(rolname, "public") == 0)
        return ACL_ID_PUBLIC;
    return get_role_oid(rolname, false);
}

// Registers the callback that empties both membership slots. Without it, cached_walk would go on
// answering from an old list after a membership was granted or revoked. Bootstrap processing
// registers nothing.
void initialize_acl()
{
    if (IsBootstrapProcessingMode())
        return;
    CacheRegisterSyscacheCallback(AUTH_MEMBER_BY_ROLE_MEMBER, RoleMembershipCacheCallback, (Datum) 0);
    /*
     * A role's inherit attribute decides what its list holds, so changes of
     * role rows empty the lists too: ALTER ROLE ... NOINHERIT must drop the
     * inherited privileges at once, not at the next membership change.
     */
    CacheRegisterSyscacheCallback(ROLE_BY_OID, RoleMembershipCacheCallback, (Datum) 0);
}
