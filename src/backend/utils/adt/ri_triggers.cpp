/*
 * Foreign-key enforcement: the RI trigger functions, the SQL queries they run
 * through SPI (prepared once per process, constraint and query kind), the
 * value-comparison cache and the violation reports.
 */
#include "corvex.h"
#include "utils/ri_triggers.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "executor/executor.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "parser/parse_coerce.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/fmgrprotos.h"
#include "utils/tqual.h"

#include <cstring>

namespace {

// Upper bound on key pairs. The per-key arrays below are sized by it, and read_key_array refuses a
// longer constraint array before anything is copied into them.
constexpr int RI_MAX_NUMKEYS = INDEX_MAX_KEYS;

/* Query kinds; each has its own cached plan per constraint. */
constexpr int32 RI_PLAN_CHECK_LOOKUPPK_NOCOLS = 1;
// This number is also a boundary: ri_PlanCheck and ri_PerformCheck treat kinds up to this one as
// queries on the referenced table and higher ones as queries on the referencing table. A new kind
// has to be numbered on the proper side of it.
constexpr int32 RI_PLAN_CHECK_LOOKUPPK = 2;
constexpr int32 RI_PLAN_CASCADE_DEL_DODELETE = 3;
constexpr int32 RI_PLAN_CASCADE_UPD_DOUPDATE = 4;
constexpr int32 RI_PLAN_NOACTION_DEL_CHECKREF = 5;
constexpr int32 RI_PLAN_NOACTION_UPD_CHECKREF = 6;
constexpr int32 RI_PLAN_RESTRICT_DEL_CHECKREF = 7;
constexpr int32 RI_PLAN_RESTRICT_UPD_CHECKREF = 8;
constexpr int32 RI_PLAN_SETNULL_DEL_DOUPDATE = 9;
constexpr int32 RI_PLAN_SETNULL_UPD_DOUPDATE = 10;

// The three results of ri_NullCheck. A key without any columns also counts as all null.
constexpr int RI_KEYS_ALL_NULL = 0;
constexpr int RI_KEYS_SOME_NULL = 1;
constexpr int RI_KEYS_NONE_NULL = 2;

/* Which side of a key pair a column list or row belongs to. */
constexpr int RI_KEYPAIR_FK_IDX = 0;
// These two values are the second subscript of RiPlanKey::keypair, so one column list can be read
// for either table by passing the index along.
constexpr int RI_KEYPAIR_PK_IDX = 1;


// Worst case of quoteOneName: every byte is a quote and gets doubled, plus the two enclosing
// quotes and the terminator. The three-byte name a"b becomes "a""b", which takes 6 bytes and a
// terminator, within 2 * 3 + 3 = 9.
constexpr int MAX_QUOTED_NAME_LEN = NAMEDATALEN * 2 + 3;
// Two quoted names with a dot between them. Each half has room for a terminator but only one is
// written, so the dot takes the spare byte.
constexpr int MAX_QUOTED_REL_NAME_LEN = MAX_QUOTED_NAME_LEN * 2;

// The constraint row in decoded form. Index i means the same key pair in all five arrays, and
// entries from nkeys on stay zero because ri_LoadConstraint clears the struct first.
struct ForeignKeyInfo {
    Oid constraint_id;
    NameData conname;
    Oid pk_relid;
    Oid fk_relid;
    char confupdtype;
    char confdeltype;
    char confmatchtype;
    // May be 0. The referencing-side check then only asks whether the referenced table has any
    // row, and the referenced-side actions do nothing.
    int nkeys;
    int16 pk_attnums[RI_MAX_NUMKEYS];
    int16 fk_attnums[RI_MAX_NUMKEYS];
    // Compares a referenced column (left operand) with a referencing column (right operand). The
    // query builders must keep that operand order, because the two types may differ.
    Oid pf_eq_oprs[RI_MAX_NUMKEYS];
    // Compares two values of the referenced column, to tell whether an update changed the key or
    // another row still carries it.
    Oid pp_eq_oprs[RI_MAX_NUMKEYS];
    // Compares two values of the referencing column, used when an update of the referencing row is
    // tested for a changed key.
    Oid ff_eq_oprs[RI_MAX_NUMKEYS];
};

/* The plan-cache key; hashed and compared as raw bytes, so always zero-filled first. */
struct RiPlanKey {
    // Set to 'f' by both key builders.
    char constr_type;
    Oid constr_id;
    int32 constr_queryno;
    // Left 0 by ri_BuildQueryKeyPkCheck. That is what separates its plan from the ordinary check
    // plan, which has the same constraint and query number.
    Oid fk_relid;
    Oid pk_relid;
    int32 nkeypairs;
    int16 keypair[RI_MAX_NUMKEYS][2];
};

// One cached plan. The table is told only the key's size and not its position, so the key has to
// remain the first field.
struct RiPlanEntry {
    RiPlanKey key;
    // Null after a stale plan was dropped. The entry itself stays in the table and is refilled by
    // ri_HashPreparedPlan.
    SpiPlanPtr plan;
};

// The type is part of the key because one operator can serve columns of several types, and each
// type may need a different cast to the operator's input type.
struct RiCompareKey {
    Oid eq_opr;
    Oid value_type;
};

struct RiCompareEntry {
    RiCompareKey key;
    // Set last, once both functions are looked up. An error halfway leaves it false, and the next
    // use starts the lookup again.
    bool valid;
    ResolvedFunction eq_opr_finfo;
    ResolvedFunction cast_func_finfo; /* fn_oid 0 when no cast is needed */
};

// This table and the compare cache are created together by ri_InitHashTables, so whichever of the
// two is needed first brings up both.
DynaHashTable *ri_query_cache = nullptr;
DynaHashTable *ri_compare_cache = nullptr;

DynaHashTable *ri_MakeHashTable(const char *name, long nelem, Size key_size, Size entry_size, HashValueFunc hash)
{
    // Value-initialised, so control fields that are not set here reach hash_create as zero. Only
    // the sizes and the hash function are announced in the flags.
    DynaHashControl ctl{};
    ctl.key_size = key_size;
    ctl.entry_size = entry_size;
    ctl.hash = hash;
    return hash_create(name, nelem, &ctl, HT_SIZES | HT_HASHFUNC);
}

void ri_InitHashTables()
{
    ri_query_cache = ri_MakeHashTable("RI query cache", 128, sizeof(RiPlanKey), sizeof(RiPlanEntry), tag_hash);
    ri_compare_cache =
        ri_MakeHashTable("RI compare cache", 128, sizeof(RiCompareKey), sizeof(RiCompareEntry), tag_hash);
}

/* ---- loading the constraint ---- */

/* Copies a 1-D array column of the constraint row into out; returns its length. */
int read_key_array(HeapTuple tup, int attnum, Oid elemtype, const char *colname, Oid conid, void *out, int expected,
                   const char *routine = __builtin_FUNCTION())
{
    // Four conditions are tested below before the data is used: not null, one dimension, no null
    // elements and the expected element type. The length must also fit the output array and, if
    // expected is not negative, equal it.
    bool isnull;
    Datum d = SysCacheGetAttr(CONSTRAINT_BY_OID, tup, attnum, &isnull);
    if (isnull)
        elog_as(routine, ERROR, "null %s for constraint %u", colname, conid);
    ArrayValue *arr = DatumGetArrayTypeP(d);
    // A value that is not one-dimensional gets length -1, so its dimension array is not read. The
    // next test then rejects it.
    int n = ARR_NDIM(arr) == 1 ? ARR_DIMS(arr)[0] : -1;
    if (ARR_NDIM(arr) != 1 || n < 0 || n > RI_MAX_NUMKEYS || ARR_HASNULL(arr) || ARR_ELEMTYPE(arr) != elemtype ||
        (expected >= 0 && n != expected))
        elog_as(routine, ERROR, "%s is not a 1-D %s array", colname, elemtype == INT2OID ? "smallint" : "Oid");
    // Only INT2OID and OIDOID are passed in, so the element width follows from that one
    // comparison. The length check above keeps the copy inside an output array of RI_MAX_NUMKEYS
    // elements.
    size_t elemsize = elemtype == INT2OID ? sizeof(int16) : sizeof(Oid);
    memcpy(out, ARR_DATA_PTR(arr), size_t(n) * elemsize);
    // Unpacking the stored value may have produced a separate copy. It is freed only if its
    // address differs from the original, which belongs to the cached row.
    if (static_cast<void *>(arr) != DatumGetPointer(d))
        pfree(arr);
    return n;
}

/*
 * Constraints loaded once per process, by constraint OID. Any change of a
 * constraint row, of a relation, an operator, an operator family member, a
 * schema, a role or a role membership forgets them all: the fast check's
 * decision, its query text and its privilege test depend on those too.
 */
struct RiConstraintEntry {
    Oid constraint_id; /* hash key */
    // False for a fresh or invalidated entry. ri_ConstraintEntry then reads the row again and
    // reuses the same entry.
    bool valid;
    ForeignKeyInfo info;
    Oid conindid; /* the referenced unique index, 0 when the row names none */
    /* The referencing-side fast check, decided on its first use. */
    bool fast_decided;
    // Meaningful only while fast_decided is true. False sends the check to the query.
    bool fast_usable;
    // Indexed by key pair, unlike the two arrays after it, which are indexed by index column.
    // index_pair translates from the second numbering to the first.
    Oid key_types[RI_MAX_NUMKEYS];       /* the one type of both columns of each pair */
    int16 index_pair[RI_MAX_NUMKEYS];    /* per index column, the key pair it holds */
    ResolvedFunction order_proc[RI_MAX_NUMKEYS]; /* per index column, its order procedure for the key's type */
    char *check_query;                   /* the check query's text, in TopMemoryContext */
    Oid acl_owner;                       /* the owner whose privileges acl_ok judged, 0 when not judged */
    bool acl_ok;                         /* that owner holds SELECT and UPDATE on the referenced table */
};

DynaHashTable *ri_constraint_cache = nullptr;

void ri_InvalidateConstraints()
{
    // Nothing has been loaded yet, so there is nothing to forget.
    if (ri_constraint_cache == nullptr)
        return;
    DynaHashScan status;
    hash_seq_init(&status, ri_constraint_cache);
    // Entries are marked and not removed, since a check in progress may still hold a pointer to
    // one of them.
    while (auto *entry = static_cast<RiConstraintEntry *>(hash_seq_search(&status))) {
        /* The query text stays until the next decision: an error report of a running check may still point to it. */
        entry->valid = false;
        // Cleared on its own because a check already holding this entry goes on using it without a
        // reload. It then makes the fast-check decision afresh.
        entry->fast_decided = false;
        entry->acl_owner = InvalidOid;
    }
}

// The callback arguments could name a single changed row, but they are ignored and all constraints
// are marked. A later check pays for one reload of its own constraint.
void ri_SyscacheChanged(Datum, int, uint32)
{
    ri_InvalidateConstraints();
}

void ri_RelcacheChanged(Datum, Oid)
{
    ri_InvalidateConstraints();
}

void ri_InitConstraintCache()
{
    ri_constraint_cache =
        ri_MakeHashTable("RI constraint cache", 64, sizeof(Oid), sizeof(RiConstraintEntry), oid_hash);
    // The callbacks stay registered for the life of the process. This function runs only while the
    // cache pointer is null, so they are registered once.
    for (int cacheid : {int(CONSTRAINT_BY_OID), int(OPERATOR_BY_OID), int(AMOP_BY_OPERATOR), int(NAMESPACE_BY_OID),
                        int(ROLE_BY_OID), int(AUTH_MEMBER_BY_MEMBER_ROLE)})
        CacheRegisterSyscacheCallback(cacheid, ri_SyscacheChanged, 0);
    CacheRegisterRelcacheCallback(ri_RelcacheChanged, 0);
}

/* Reads the constraint row into entry; the trigger and relation only name the row in errors. */
void ri_LoadConstraint(RiConstraintEntry *entry, Oid constraintOid, TriggerEntry *trigger, Relation trig_rel,
                       bool rel_is_pk, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tup = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(constraintOid));
    if (tup == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for constraint %u", constraintOid);
    // Drops the null flag, so it suits only columns that cannot be null. The array columns go
    // through read_key_array, which tests for null.
    auto attr = [&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(CONSTRAINT_BY_OID, tup, attnum, &isnull);
    };
    char contype = DatumGetChar(attr(Anum_qx_constraint_contype));
    Oid conrelid = DatumGetObjectId(attr(Anum_qx_constraint_conrelid));
    Oid confrelid = DatumGetObjectId(attr(Anum_qx_constraint_confrelid));
    Oid trigrelid = RelationGetRelid(trig_rel);
    // A trigger on the referenced table has the referencing table as its tgconstrrelid, and the
    // other way round for a trigger on the referencing table. Both relations must agree with the
    // row, or the attribute numbers would be applied to the wrong table.
    bool matches = rel_is_pk ? (trigger->tgconstrrelid == conrelid && trigrelid == confrelid)
                             : (trigrelid == conrelid && trigger->tgconstrrelid == confrelid);
    if (contype != 'f' || !matches)
        elog_as(routine, ERROR, "wrong qx_constraint entry for trigger \"%s\" on table \"%s\"", trigger->tgname,
                RelationGetRelationName(trig_rel));

    ForeignKeyInfo *riinfo = &entry->info;
    *riinfo = ForeignKeyInfo{};
    riinfo->constraint_id = constraintOid;
    riinfo->conname = *DatumGetName(attr(Anum_qx_constraint_conname));
    riinfo->pk_relid = confrelid;
    riinfo->fk_relid = conrelid;
    riinfo->confupdtype = DatumGetChar(attr(Anum_qx_constraint_confupdtype));
    riinfo->confdeltype = DatumGetChar(attr(Anum_qx_constraint_confdeltype));
    riinfo->confmatchtype = DatumGetChar(attr(Anum_qx_constraint_confmatchtype));

    // The first array fixes the number of key pairs. Passing -1 accepts any length up to the
    // maximum, while the arrays read after it must have exactly n elements. With two referencing
    // columns, a confkey of three elements is an error.
    int n = read_key_array(tup, Anum_qx_constraint_conkey, INT2OID, "conkey", constraintOid, riinfo->fk_attnums, -1,
                           routine);
    riinfo->nkeys = n;
    read_key_array(tup, Anum_qx_constraint_confkey, INT2OID, "confkey", constraintOid, riinfo->pk_attnums, n, routine);
    read_key_array(tup, Anum_qx_constraint_conpfeqop, OIDOID, "conpfeqop", constraintOid, riinfo->pf_eq_oprs, n,
                   routine);
    read_key_array(tup, Anum_qx_constraint_conppeqop, OIDOID, "conppeqop", constraintOid, riinfo->pp_eq_oprs, n,
                   routine);
    read_key_array(tup, Anum_qx_constraint_conffeqop, OIDOID, "conffeqop", constraintOid, riinfo->ff_eq_oprs, n,
                   routine);
    entry->conindid = DatumGetObjectId(attr(Anum_qx_constraint_conindid));
    ReleaseSysCache(tup);
    // A check that was running when the entry was invalidated may have decided the fast check from
    // the old row. Resetting the flag here makes the decision follow the row just read.
    entry->fast_decided = false;
    // Set last: if one of the reads above raises an error, the entry remains invalid and the next
    // trigger call loads it again.
    entry->valid = true;
}

// Finds or creates the cache entry of the trigger's constraint and loads it if it is not valid.
// The result points into the cache, where a later reload overwrites it, so callers that run
// queries work on a copy of info. The routine default is evaluated at the call site, which makes
// errors name the calling function.
RiConstraintEntry *ri_ConstraintEntry(TriggerEntry *trigger, Relation trig_rel, bool rel_is_pk,
                                      const char *routine = __builtin_FUNCTION())
{
    Oid constraintOid = trigger->tgconstraint;
    if (!OidIsValid(constraintOid))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                    errmsg("no qx_constraint entry for trigger \"%s\" on table \"%s\"", trigger->tgname,
                           RelationGetRelationName(trig_rel)),
                    errhint("Remove this referential integrity trigger and its mates, then do ALTER TABLE ADD "
                            "CONSTRAINT.")));
    if (ri_constraint_cache == nullptr)
        ri_InitConstraintCache();
    bool found;
    auto *entry =
        static_cast<RiConstraintEntry *>(hash_search(ri_constraint_cache, &constraintOid, HT_INSERT, &found));
    // A new entry's bytes after the key are not initialised by the hash table. These fields are
    // read before any load or decision sets them: a garbage check_query, for instance, would later
    // be passed to pfree.
    if (!found) {
        entry->valid = false;
        entry->fast_decided = false;
        entry->check_query = nullptr;
        entry->acl_owner = InvalidOid;
    }
    if (!entry->valid) {
        // ri_LoadConstraint matches trigger and relation against the row itself, so this path can
        // return without the test below.
        ri_LoadConstraint(entry, constraintOid, trigger, trig_rel, rel_is_pk, routine);
        return entry;
    }
    /* The same row may be reached through a trigger that does not belong to it. */
    Oid trigrelid = RelationGetRelid(trig_rel);
    const ForeignKeyInfo &info = entry->info;
    bool matches = rel_is_pk ? (trigger->tgconstrrelid == info.fk_relid && trigrelid == info.pk_relid)
                             : (trigrelid == info.fk_relid && trigger->tgconstrrelid == info.pk_relid);
    if (!matches)
        elog_as(routine, ERROR, "wrong qx_constraint entry for trigger \"%s\" on table \"%s\"", trigger->tgname,
                RelationGetRelationName(trig_rel));
    return entry;
}

void ri_FetchConstraintInfo(ForeignKeyInfo *riinfo, TriggerEntry *trigger, Relation trig_rel, bool rel_is_pk)
{
    *riinfo = ri_ConstraintEntry(trigger, trig_rel, rel_is_pk)->info;
}

/* ---- plan keys and the plan cache ---- */

void ri_BuildQueryKeyFull(RiPlanKey *key, const ForeignKeyInfo *riinfo, int32 queryno)
{
    // Clears padding bytes and the unused key pairs too. Without it, two keys with equal fields
    // could differ in raw bytes and the cached plan would not be found.
    memset(key, 0, sizeof(*key));
    key->constr_type = 'f';
    key->constr_id = riinfo->constraint_id;
    key->constr_queryno = queryno;
    key->fk_relid = riinfo->fk_relid;
    key->pk_relid = riinfo->pk_relid;
    key->nkeypairs = riinfo->nkeys;
    for (int i = 0; i < riinfo->nkeys; i++) {
        key->keypair[i][RI_KEYPAIR_FK_IDX] = riinfo->fk_attnums[i];
        key->keypair[i][RI_KEYPAIR_PK_IDX] = riinfo->pk_attnums[i];
    }
}

// Key for the plan that looks for another referenced row with the same key. The referencing table
// and its columns stay zero, which keeps it apart from the RI_FKey_check plan of the same number:
// that plan compares with pf_eq_oprs and takes parameters of the referencing types.
void ri_BuildQueryKeyPkCheck(RiPlanKey *key, const ForeignKeyInfo *riinfo, int32 queryno)
{
    memset(key, 0, sizeof(*key));
    key->constr_type = 'f';
    key->constr_id = riinfo->constraint_id;
    key->constr_queryno = queryno;
    key->pk_relid = riinfo->pk_relid;
    key->nkeypairs = riinfo->nkeys;
    for (int i = 0; i < riinfo->nkeys; i++)
        key->keypair[i][RI_KEYPAIR_PK_IDX] = riinfo->pk_attnums[i];
}

// Returns the cached plan or null, in which case the caller builds the query text and goes through
// ri_PlanCheck. Callers connect to SPI before they ask.
SpiPlanPtr ri_FetchPreparedPlan(const RiPlanKey *key)
{
    if (ri_query_cache == nullptr)
        ri_InitHashTables();
    auto *entry = static_cast<RiPlanEntry *>(hash_search(ri_query_cache, key, HT_LOOKUP, nullptr));
    if (entry == nullptr || entry->plan == nullptr)
        return nullptr;
    /* A plan whose tables changed since is dropped; the caller prepares a new one. */
    if (SPI_plan_is_valid(entry->plan))
        return entry->plan;
    SpiPlanPtr plan = entry->plan;
    // The entry is emptied before the plan is freed, so the cache at no point refers to a freed
    // plan, even if freeing raises an error.
    entry->plan = nullptr;
    SPI_freeplan(plan);
    return nullptr;
}

void ri_HashPreparedPlan(const RiPlanKey *key, SpiPlanPtr plan)
{
    if (ri_query_cache == nullptr)
        ri_InitHashTables();
    bool found;
    // The entry may already exist with a null plan, left behind by ri_FetchPreparedPlan, so
    // insert-or-find is used and the plan is stored in both cases. An earlier plan would be
    // overwritten without being freed: callers get here after a fetch that returned null.
    auto *entry = static_cast<RiPlanEntry *>(hash_search(ri_query_cache, key, HT_INSERT, &found));
    entry->plan = plan;
}

/* ---- rows and keys ---- */

int ri_NullCheck(Relation rel, HeapTuple tup, const RiPlanKey *key, int pairidx)
{
    // Without this case the loop would not run, both flags would stay true and only the order of
    // the tests after it would decide the result.
    if (key->nkeypairs == 0)
        return RI_KEYS_ALL_NULL;
    bool allnull = true, nonenull = true;
    for (int i = 0; i < key->nkeypairs; i++) {
        bool isnull;
        (void) heap_getattr(tup, key->keypair[i][pairidx], RelationGetDescr(rel), &isnull);
        if (isnull)
            nonenull = false;
        else
            allnull = false;
    }
    if (allnull)
        return RI_KEYS_ALL_NULL;
    return nonenull ? RI_KEYS_NONE_NULL : RI_KEYS_SOME_NULL;
}

// Returns the looked-up equality function and, if needed, the function that casts a column value
// to the operator's input type. The work is done once per operator and type. The function data
// goes to TopMemoryContext because the entry outlives the current query.
RiCompareEntry *ri_HashCompareOp(Oid eq_opr, Oid value_type)
{
    if (ri_compare_cache == nullptr)
        ri_InitHashTables();
    RiCompareKey key{};
    key.eq_opr = eq_opr;
    key.value_type = value_type;
    bool found;
    auto *entry = static_cast<RiCompareEntry *>(hash_search(ri_compare_cache, &key, HT_INSERT, &found));
    if (!found)
        entry->valid = false;
    if (!entry->valid) {
        Oid lefttype, righttype;
        op_input_types(eq_opr, &lefttype, &righttype);
        fmgr_info_cxt(get_opcode(eq_opr), &entry->eq_opr_finfo, TopMemoryContext);
        Oid castfunc = InvalidOid;
        // Only the left input type is considered, as the one cast is applied to both values. A
        // column of exactly that type skips the search.
        if (lefttype != value_type) {
            CoercionPathType pathtype = find_coercion_pathway(lefttype, value_type, CAST_IMPLICIT, &castfunc);
            if (pathtype != COERCION_PATH_FUNC && pathtype != COERCION_PATH_RELABELTYPE) {
                // A polymorphic input type takes the value as it is, so the lack of a conversion
                // path is no error for it. The same holds for a type that is binary coercible to
                // the operator's.
                bool polymorphic = lefttype == ANYARRAYOID || lefttype == ANYELEMENTOID ||
                                   lefttype == ANYNONARRAYOID || lefttype == ANYENUMOID || lefttype == ANYRANGEOID;
                if (!polymorphic && !IsBinaryCoercible(value_type, lefttype))
                    elog(ERROR, "no conversion function from %s to %s", format_type_be(value_type),
                         format_type_be(lefttype));
            }
        }
        if (OidIsValid(castfunc))
            fmgr_info_cxt(castfunc, &entry->cast_func_finfo, TopMemoryContext);
        else
            entry->cast_func_finfo.function_oid = InvalidOid;
        // Reached only when no lookup raised an error, so a half-filled entry is not used.
        entry->valid = true;
    }
    return entry;
}

// Both values must be non-null, since they go straight to the cast and equality functions.
// ri_OneKeyEqual sorts out nulls beforehand.
bool ri_AttributesEqual(Oid eq_opr, Oid value_type, Datum a, Datum b)
{
    RiCompareEntry *entry = ri_HashCompareOp(eq_opr, value_type);
    if (OidIsValid(entry->cast_func_finfo.function_oid)) {
        // The extra arguments are those of a cast function: -1 for no type modifier and false for
        // an implicit cast. Both values go through the same cast before they are compared.
        a = FunctionCall3(&entry->cast_func_finfo, a, Int32GetDatum(-1), BoolGetDatum(false));
        b = FunctionCall3(&entry->cast_func_finfo, b, Int32GetDatum(-1), BoolGetDatum(false));
    }
    return DatumGetBool(FunctionCall2(&entry->eq_opr_finfo, a, b));
}

/* Key column i of that side: non-null in both rows and equal by the side's own operator. */
bool ri_OneKeyEqual(Relation rel, int i, HeapTuple oldtup, HeapTuple newtup, const ForeignKeyInfo *riinfo,
                    bool rel_is_pk)
{
    TupleDesc tupdesc = RelationGetDescr(rel);
    int16 attnum = rel_is_pk ? riinfo->pk_attnums[i] : riinfo->fk_attnums[i];
    Oid eq_opr = rel_is_pk ? riinfo->pp_eq_oprs[i] : riinfo->ff_eq_oprs[i];
    bool isnull;
    Datum oldvalue = heap_getattr(oldtup, attnum, tupdesc, &isnull);
    // Two nulls count as different as well: an update from (1, null) to (1, null) leaves the
    // second column unequal, so ri_KeysEqual returns false for it.
    if (isnull)
        return false;
    Datum newvalue = heap_getattr(newtup, attnum, tupdesc, &isnull);
    if (isnull)
        return false;
    return ri_AttributesEqual(eq_opr, tupdesc->attrs[attnum - 1]->atttypid, oldvalue, newvalue);
}

// True if every column is equal. This is not the negation of ri_AllKeysUnequal: for a change from
// (1, 2) to (1, 3) both return false, and ri_set relies on that middle case.
bool ri_KeysEqual(Relation rel, HeapTuple oldtup, HeapTuple newtup, const ForeignKeyInfo *riinfo, bool rel_is_pk)
{
    for (int i = 0; i < riinfo->nkeys; i++)
        if (!ri_OneKeyEqual(rel, i, oldtup, newtup, riinfo, rel_is_pk))
            return false;
    return true;
}

// True if no column kept its value. ri_set then sets all referencing columns, which is the same
// query as for a delete and can be cached.
bool ri_AllKeysUnequal(Relation rel, HeapTuple oldtup, HeapTuple newtup, const ForeignKeyInfo *riinfo,
                       bool rel_is_pk)
{
    for (int i = 0; i < riinfo->nkeys; i++)
        if (ri_OneKeyEqual(rel, i, oldtup, newtup, riinfo, rel_is_pk))
            return false;
    return true;
}

/* ---- query text ---- */

void quoteOneName(char *buffer, const char *name)
{
    *buffer++ = '"';
    // An embedded double quote is written twice, so a name cannot end the quoted part early. The
    // buffer must hold MAX_QUOTED_NAME_LEN bytes, as no length is checked here.
    while (*name) {
        if (*name == '"')
            *buffer++ = '"';
        *buffer++ = *name++;
    }
    *buffer++ = '"';
    *buffer = '\0';
}

// Writes the schema and table name, each quoted, with a dot between them, so the query does not
// depend on the search path. The buffer must hold MAX_QUOTED_REL_NAME_LEN bytes.
void quoteRelationName(char *buffer, Relation rel)
{
    quoteOneName(buffer, get_namespace_name(rel->rd_rel->relnamespace));
    buffer += strlen(buffer);
    *buffer++ = '.';
    quoteOneName(buffer, RelationGetRelationName(rel));
}

// Appends a cast to the type with its schema, so the text means the same under any search path.
void ri_add_cast_to(StringInfo buf, Oid typid)
{
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typid);
    bool isnull;
    const char *typname = NameStr(*DatumGetName(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_qx_type_typname, &isnull)));
    char *nspname =
        get_namespace_name(DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tup, Anum_qx_type_typnamespace, &isnull)));
    appendStringInfo(buf, "::%s.%s", quote_identifier(nspname), quote_identifier(typname));
    ReleaseSysCache(tup);
}

// Appends one comparison, introduced by sep (WHERE, AND or an opening parenthesis). With sep
// WHERE, column "id" and parameter $1 the text is: WHERE "id" OPERATOR(schema.=) $1. The explicit
// OPERATOR form pins the constraint's own operator. Casts are added where an operand's type is not
// the operator's input type, so the parser has no choice to make.
void ri_GenerateQual(StringInfo buf, const char *sep, const char *leftop, Oid leftoptype, Oid opoid,
                     const char *rightop, Oid rightoptype)
{
    HeapTuple opertup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(opoid));
    if (opertup == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", opoid);
    bool isnull;
    // Copied because the name points into the cached row, which is released before the name is
    // used.
    char *oprname =
        pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(OPERATOR_BY_OID, opertup, Anum_qx_operator_oprname, &isnull))));
    Oid oprnamespace =
        DatumGetObjectId(SysCacheGetAttr(OPERATOR_BY_OID, opertup, Anum_qx_operator_oprnamespace, &isnull));
    ReleaseSysCache(opertup);
    Oid oprleft, oprright;
    op_input_types(opoid, &oprleft, &oprright);

    appendStringInfo(buf, " %s %s", sep, leftop);
    // Exact inequality is enough to add a cast, even when the types are binary compatible, so the
    // operand has precisely the type that the operator declares.
    if (leftoptype != oprleft)
        ri_add_cast_to(buf, oprleft);
    appendStringInfo(buf, " OPERATOR(%s.", quote_identifier(get_namespace_name(oprnamespace)));
    appendStringInfoString(buf, oprname);
    appendStringInfo(buf, ") %s", rightop);
    if (rightoptype != oprright)
        ri_add_cast_to(buf, oprright);
}

// Appends a COLLATE clause with a schema-qualified collation, or nothing for a type without one.
// It must directly follow the operand it applies to.
void ri_GenerateQualCollation(StringInfo buf, Oid collation)
{
    if (!OidIsValid(collation))
        return;
    HeapTuple tp = SearchSysCache1(COLLATION_BY_OID, ObjectIdGetDatum(collation));
    if (tp == nullptr)
        elog(ERROR, "cache lookup failed for collation %u", collation);
    bool isnull;
    const char *collname =
        NameStr(*DatumGetName(SysCacheGetAttr(COLLATION_BY_OID, tp, Anum_qx_collation_collname, &isnull)));
    char *nspname = get_namespace_name(
        DatumGetObjectId(SysCacheGetAttr(COLLATION_BY_OID, tp, Anum_qx_collation_collnamespace, &isnull)));
    char onename[MAX_QUOTED_NAME_LEN];
    quoteOneName(onename, nspname);
    appendStringInfo(buf, " COLLATE %s", onename);
    quoteOneName(onename, collname);
    appendStringInfo(buf, ".%s", onename);
    ReleaseSysCache(tp);
}

Oid att_type(Relation rel, int16 attnum)
{
    // Attribute numbers start at 1 and the descriptor array at 0. This works for user columns
    // only, as system columns have numbers below 1.
    return RelationGetDescr(rel)->attrs[attnum - 1]->atttypid;
}

void quote_column(char *buffer, Relation rel, int16 attnum)
{
    quoteOneName(buffer, NameStr(RelationGetDescr(rel)->attrs[attnum - 1]->attname));
}

/* ---- preparing, running, reporting ---- */

/* Runs as the owner of the queried table: the firing user needs no rights on it. */
class AsTableOwner {
  public:
    explicit AsTableOwner(Relation query_rel)
    {
        // The constructor saves the current user and security context, and the destructor restores
        // both. Callers therefore keep the object in a small block around the one SPI call, so
        // that error reports and later work run as the original user again.
        GetUserIdAndSecContext(&save_userid_, &save_sec_context_);
        // The flag is added to the existing context, so restrictions already in force remain in
        // force.
        SetUserIdAndSecContext(query_rel->rd_rel->relowner, save_sec_context_ | SECURITY_LOCAL_USERID_CHANGE);
    }
    ~AsTableOwner() { SetUserIdAndSecContext(save_userid_, save_sec_context_); }
    // A copy would restore the saved user a second time, at the end of its own life.
    AsTableOwner(const AsTableOwner &) = delete;
    AsTableOwner &operator=(const AsTableOwner &) = delete;

  private:
    Oid save_userid_;
    int save_sec_context_;
};

// Prepares the query as the owner of the table it reads or changes, and stores it under qkey if
// asked. An SPI connection must be open. The query number in qkey decides which of the two tables
// is meant, so the key must be built before the call.
SpiPlanPtr ri_PlanCheck(const char *querystr, int nargs, Oid *argtypes, const RiPlanKey *qkey, Relation fk_rel,
                        Relation pk_rel, bool cache_plan)
{
    Relation query_rel = qkey->constr_queryno <= RI_PLAN_CHECK_LOOKUPPK ? pk_rel : fk_rel;
    SpiPlanPtr qplan;
    {
        AsTableOwner owner(query_rel);
        qplan = SPI_prepare(querystr, nargs, argtypes);
    }
    if (qplan == nullptr)
        elog(ERROR, "SPI_prepare returned %d for %s", SPI_result, querystr);
    if (cache_plan) {
        // Makes the plan outlive SPI_finish, which would otherwise release it with the connection.
        // This must happen before the plan enters the process-wide cache. A plan that is not
        // cached goes away when the caller finishes SPI.
        SPI_keepplan(qplan);
        ri_HashPreparedPlan(qkey, qplan);
    }
    return qplan;
}

// Fills vals and nulls in key-pair order, so pair i becomes the parameter at the same offset. In
// the SPI null array 'n' marks a null and a blank marks a value.
void ri_ExtractValues(const RiPlanKey *qkey, int key_idx, Relation rel, HeapTuple tuple, Datum *vals, char *nulls)
{
    for (int i = 0; i < qkey->nkeypairs; i++) {
        bool isnull;
        vals[i] = heap_getattr(tuple, qkey->keypair[i][key_idx], RelationGetDescr(rel), &isnull);
        nulls[i] = isnull ? 'n' : ' ';
    }
}

[[noreturn]] void ri_ReportViolation(const RiPlanKey *qkey, const char *constrname, Relation pk_rel, Relation fk_rel,
                                     HeapTuple violator, TupleDesc tupdesc, bool spi_err)
{
    // The query did something other than what was asked, such as a select turned into another
    // command by a rule. This is reported as an internal error and not as a violation of the key.
    if (spi_err)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("referential integrity query on \"%s\" from constraint \"%s\" on \"%s\" gave unexpected "
                               "result",
                               RelationGetRelationName(pk_rel), constrname, RelationGetRelationName(fk_rel)),
                        errhint("This is most likely due to a rule having rewritten the query.")));
    // The query number tells which table's row is at fault. A failed lookup blames a referencing
    // row without a match, and the other kinds blame a referenced row that is still in use.
    bool onfk = qkey->constr_queryno == RI_PLAN_CHECK_LOOKUPPK;
    int key_idx = onfk ? RI_KEYPAIR_FK_IDX : RI_KEYPAIR_PK_IDX;
    // RI_Initial_Check passes its own descriptor, because its violating row is a query result and
    // not a stored row. The other callers pass null and get the descriptor of the table at fault.
    if (tupdesc == nullptr)
        tupdesc = RelationGetDescr(onfk ? fk_rel : pk_rel);

    // With no key columns there is no key to print, and no violator row exists either, so this has
    // to come before the loop that reads it.
    if (qkey->nkeypairs == 0)
        ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                        errmsg("insert or update on table \"%s\" violates foreign key constraint \"%s\"",
                               RelationGetRelationName(fk_rel), constrname),
                        errdetail("No rows were found in \"%s\".", RelationGetRelationName(pk_rel))));

    StringInfoData key_names, key_values;
    initStringInfo(&key_names);
    initStringInfo(&key_values);
    for (int i = 0; i < qkey->nkeypairs; i++) {
        int fnum = qkey->keypair[i][key_idx];
        const char *name = NameStr(tupdesc->attrs[fnum - 1]->attname);
        bool isnull;
        Datum d = heap_getattr(violator, fnum, tupdesc, &isnull);
        const char *val = "null";
        if (!isnull) {
            Oid foutoid;
            bool typisvarlena;
            // Values are printed with the output function of the column's type, which works for
            // any key type.
            getTypeOutputInfo(tupdesc->attrs[fnum - 1]->atttypid, &foutoid, &typisvarlena);
            val = OidOutputFunctionCall(foutoid, d);
        }
        if (i > 0) {
            appendStringInfoString(&key_names, ", ");
            appendStringInfoString(&key_values, ", ");
        }
        appendStringInfoString(&key_names, name);
        appendStringInfoString(&key_values, val);
    }
    if (onfk)
        ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                        errmsg("insert or update on table \"%s\" violates foreign key constraint \"%s\"",
                               RelationGetRelationName(fk_rel), constrname),
                        errdetail("Key (%s)=(%s) is not present in table \"%s\".", key_names.data, key_values.data,
                                  RelationGetRelationName(pk_rel))));
    ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                    errmsg("update or delete on table \"%s\" violates foreign key constraint \"%s\" on table \"%s\"",
                           RelationGetRelationName(pk_rel), constrname, RelationGetRelationName(fk_rel)),
                    errdetail("Key (%s)=(%s) is still referenced from table \"%s\".", key_names.data,
                              key_values.data, RelationGetRelationName(fk_rel))));
    // Not reached: the report above raises an error. It tells the compiler that the function does
    // not return.
    qx_unreachable();
}

// Runs a prepared query with the key values of the given rows and reports a violation if the row
// count says so. Returns whether any row was processed. A null constrname turns the violation
// report off and makes the lookup take its values from the referenced table: ri_Check_Pk_Match
// uses it this way to get a plain yes or no.
bool ri_PerformCheck(const RiPlanKey *qkey, SpiPlanPtr qplan, Relation fk_rel, Relation pk_rel, HeapTuple old_tuple,
                     HeapTuple new_tuple, bool detectNewRows, int expect_OK, const char *constrname)
{
    Relation query_rel = qkey->constr_queryno <= RI_PLAN_CHECK_LOOKUPPK ? pk_rel : fk_rel;
    Relation source_rel;
    int key_idx;
    // The normal lookup starts from a referencing row. All other uses, including the lookup
    // without a constraint name, start from a row of the referenced table, and the column numbers
    // must match that table.
    if (qkey->constr_queryno == RI_PLAN_CHECK_LOOKUPPK && constrname != nullptr) {
        source_rel = fk_rel;
        key_idx = RI_KEYPAIR_FK_IDX;
    } else {
        source_rel = pk_rel;
        key_idx = RI_KEYPAIR_PK_IDX;
    }

    // Twice the key size, because a cascading update passes the new and the old key together.
    Datum vals[RI_MAX_NUMKEYS * 2];
    char nulls[RI_MAX_NUMKEYS * 2 + 1];
    if (new_tuple != nullptr) {
        // New values come first and old ones after them. For two key columns, $1 and $2 are the
        // new key and $3 and $4 the old one, which is the numbering ri_cascade_upd writes into its
        // query.
        ri_ExtractValues(qkey, key_idx, source_rel, new_tuple, vals, nulls);
        if (old_tuple != nullptr)
            ri_ExtractValues(qkey, key_idx, source_rel, old_tuple, vals + qkey->nkeypairs, nulls + qkey->nkeypairs);
    } else {
        // Also taken when both rows are null, as in the check without key columns. The key then
        // has zero pairs and the loop does not touch the row.
        ri_ExtractValues(qkey, key_idx, source_rel, old_tuple, vals, nulls);
    }

    /* Under one snapshot per transaction, rows committed since must still be seen and acted on. */
    Snapshot test_snapshot = nullptr, crosscheck_snapshot = nullptr;
    if (XactIsoLevel >= XACT_REPEATABLE_READ && detectNewRows) {
        // Makes the changes of the transaction's current command visible to the snapshot taken
        // next, so the order of these two lines matters.
        CommandCounterIncrement();
        test_snapshot = GetLatestSnapshot();
        crosscheck_snapshot = GetTransactionSnapshot();
    }
    // One row settles a select, so it stops there. For an update or delete 0 means no limit, as
    // every referencing row has to be changed.
    long limit = expect_OK == SPI_OK_SELECT ? 1 : 0;
    int spi_result;
    {
        AsTableOwner owner(query_rel);
        spi_result = SPI_execute_snapshot(qplan, vals, nulls, test_snapshot, crosscheck_snapshot, false, false, limit);
    }
    if (spi_result < 0)
        elog(ERROR, "SPI_execute_snapshot returned %d", spi_result);
    if (expect_OK >= 0 && spi_result != expect_OK)
        ri_ReportViolation(qkey, constrname != nullptr ? constrname : "", pk_rel, fk_rel, new_tuple ? new_tuple : old_tuple,
                           nullptr, true);
    // A lookup fails when no row was found, and a reference check fails when one was. For the
    // lookup both sides are true at 0 rows; for a NO ACTION or RESTRICT check the right side is
    // false, so 1 row makes them equal. Cascade, SET NULL and SET DEFAULT expect another result
    // code and do not get here.
    if (constrname != nullptr && expect_OK == SPI_OK_SELECT &&
        (SPI_processed == 0) == (qkey->constr_queryno <= RI_PLAN_CHECK_LOOKUPPK))
        ri_ReportViolation(qkey, constrname, pk_rel, fk_rel, new_tuple ? new_tuple : old_tuple, nullptr, false);
    return SPI_processed != 0;
}

// Opens the SPI connection that the plan and execution steps need. Every path that goes on
// normally pairs it with ri_finish.
void ri_connect(const char *routine = __builtin_FUNCTION())
{
    if (SPI_connect() != SPI_OK_CONNECT)
        elog_as(routine, ERROR, "SPI_connect failed");
}

void ri_finish(const char *routine = __builtin_FUNCTION())
{
    if (SPI_finish() != SPI_OK_FINISH)
        elog_as(routine, ERROR, "SPI_finish failed");
}

/* ---- the call checks ---- */

constexpr int RI_EVENT_INSERT_OR_UPDATE = -1;

// Makes sure the function was called by the trigger manager, after the event, per row and for the
// expected kind of event, then returns the trigger data. The entry points call it first because
// the cast below is valid only for a trigger call.
TriggerCallData *ri_CheckTrigger(FunctionCallFrame *fcinfo, const char *funcname, int tgkind)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("function \"%s\" was not called by trigger manager", funcname)));
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    // The timing and row bits are tested in one comparison. It succeeds only if the row bit is set
    // and no timing bit is, which stands for an AFTER ROW trigger.
    if ((trigdata->tg_event & (TRIGGER_EVENT_TIMINGMASK | TRIGGER_EVENT_ROW)) != TRIGGER_EVENT_ROW)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("function \"%s\" must be fired AFTER ROW", funcname)));
    uint32 op = trigdata->tg_event & TRIGGER_EVENT_OPMASK;
    switch (tgkind) {
    case RI_EVENT_INSERT_OR_UPDATE:
        if (op != TRIGGER_EVENT_INSERT && op != TRIGGER_EVENT_UPDATE)
            ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                            errmsg("function \"%s\" must be fired for INSERT or UPDATE", funcname)));
        break;
    case TRIGGER_EVENT_INSERT:
        if (op != TRIGGER_EVENT_INSERT)
            ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                            errmsg("function \"%s\" must be fired for INSERT", funcname)));
        break;
    case TRIGGER_EVENT_UPDATE:
        if (op != TRIGGER_EVENT_UPDATE)
            ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                            errmsg("function \"%s\" must be fired for UPDATE", funcname)));
        break;
    case TRIGGER_EVENT_DELETE:
        if (op != TRIGGER_EVENT_DELETE)
            ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                            errmsg("function \"%s\" must be fired for DELETE", funcname)));
        break;
    default:
        break;
    }
    return trigdata;
}

// Common exit for MATCH PARTIAL. The caller's name is passed through, so the error is reported
// from the function that met the constraint.
[[noreturn]] void partial_not_implemented(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("MATCH PARTIAL not yet implemented")));
    qx_unreachable();
}

/* Referenced-side actions treat FULL and SIMPLE alike. */
void check_action_matchtype(const ForeignKeyInfo *riinfo, const char *routine = __builtin_FUNCTION())
{
    switch (riinfo->confmatchtype) {
    case FKCONSTR_MATCH_FULL:
    case FKCONSTR_MATCH_SIMPLE:
        return;
    case FKCONSTR_MATCH_PARTIAL:
        partial_not_implemented(routine);
    default:
        elog_as(routine, ERROR, "invalid confmatchtype");
    }
}

/* ---- the referencing-side check ---- */

/* The referencing-side check query: "SELECT 1 FROM ONLY pk x WHERE pkcol = $1 ... FOR SHARE OF x". */
void ri_BuildCheckQuery(StringInfo querybuf, const ForeignKeyInfo *riinfo, Relation fk_rel, Relation pk_rel,
                        Oid *queryoids)
{
    char pkrelname[MAX_QUOTED_REL_NAME_LEN];
    char attname[MAX_QUOTED_NAME_LEN];
    char paramname[16];
    quoteRelationName(pkrelname, pk_rel);
    // ONLY keeps rows of child tables out of the search. The alias x is what the closing FOR SHARE
    // clause names.
    appendStringInfo(querybuf, "SELECT 1 FROM ONLY %s x", pkrelname);
    const char *querysep = "WHERE";
    for (int i = 0; i < riinfo->nkeys; i++) {
        // The parameter has the referencing column's own type. Where that or the referenced
        // column's type is not the operator's input type, ri_GenerateQual adds the cast.
        Oid pk_type = att_type(pk_rel, riinfo->pk_attnums[i]);
        Oid fk_type = att_type(fk_rel, riinfo->fk_attnums[i]);
        quote_column(attname, pk_rel, riinfo->pk_attnums[i]);
        snprintf(paramname, sizeof(paramname), "$%d", i + 1);
        ri_GenerateQual(querybuf, querysep, attname, pk_type, riinfo->pf_eq_oprs[i], paramname, fk_type);
        querysep = "AND";
        queryoids[i] = fk_type;
    }
    // The share lock keeps the row that was found from being deleted or having its key changed by
    // another transaction until this one ends.
    appendStringInfoString(querybuf, " FOR SHARE OF x");
}

/*
 * The check query can be answered by probing the referenced unique index
 * directly when its answer cannot differ: same types on both sides (no
 * casts), the constraint's equality operators are the index's btree
 * equality, and the index holds exactly the key columns, unique at once
 * (a deferred unique index may hold two live rows of a key for a while). Decided once per
 * loaded constraint; what may change without reloading it is tested on
 * every call (ri_FastCheck).
 */
void ri_DecideFastCheck(RiConstraintEntry *entry, Relation fk_rel, Relation pk_rel)
{
    const ForeignKeyInfo *riinfo = &entry->info;
    // Both flags are set before any test. An early return or an error on the way thus leaves the
    // constraint decided as not usable, and checks fall back to the query.
    entry->fast_decided = true;
    entry->fast_usable = false;
    if (!OidIsValid(entry->conindid) || riinfo->nkeys <= 0)
        return;
    Relation idx = index_open(entry->conindid, AccessShareLock);
    // The partial-index and expression tests matter for the answer: an index with a predicate
    // lacks some rows, and one with an expression does not hold the plain column value.
    bool usable = idx->rd_rel->relam == BTREE_AM_OID && idx->rd_index->indrelid == riinfo->pk_relid &&
                  idx->rd_index->indisunique && idx->rd_index->indimmediate &&
                  IndexRelationGetNumberOfAttributes(idx) == riinfo->nkeys &&
                  heap_attisnull(idx->rd_indextuple, Anum_qx_index_indexprs) &&
                  heap_attisnull(idx->rd_indextuple, Anum_qx_index_indpred);
    // Guards against two index columns naming the same key column. As the index has exactly nkeys
    // columns, using no pair twice means that every pair is covered.
    bool pair_used[RI_MAX_NUMKEYS] = {};
    for (int col = 0; usable && col < riinfo->nkeys; col++) {
        int pair = 0;
        // The index may list the key columns in another order than the constraint. If the
        // constraint references attributes 2, 1 and the index is on 1, 2, then index column 0
        // holds pair 1 and index column 1 holds pair 0.
        while (pair < riinfo->nkeys && riinfo->pk_attnums[pair] != idx->rd_index->indkey.values[col])
            pair++;
        if (pair == riinfo->nkeys || pair_used[pair]) {
            usable = false;
            break;
        }
        pair_used[pair] = true;
        Oid type = att_type(pk_rel, riinfo->pk_attnums[pair]);
        Oid eq_opr = riinfo->pf_eq_oprs[pair];
        // All three must hold: both columns have one type, the constraint's operator is the
        // equality of this index column's family for that type, and the index sorts by the
        // referenced column's own collation. Otherwise index equality and query equality could
        // disagree.
        usable = type == att_type(fk_rel, riinfo->fk_attnums[pair]) &&
                 get_opfamily_member(idx->rd_opfamily[col], type, type, BTEqualStrategyNumber) == eq_opr &&
                 idx->rd_indcollation[col] ==
                     RelationGetDescr(pk_rel)->attrs[riinfo->pk_attnums[pair] - 1]->attcollation;
        /* The order procedure a scan for the equality would compare the entries with. */
        Oid opcintype = idx->rd_opcintype[col];
        // If the key's type is the index's declared input type, the index's own procedure is
        // right. Otherwise the family must supply one that compares the declared type with the
        // key's type. Without one, the index cannot be probed.
        RegProcedure order = type == opcintype
                                 ? index_getprocid(idx, col + 1, BTORDER_PROC)
                                 : get_opfamily_proc(idx->rd_opfamily[col], opcintype, type, BTORDER_PROC);
        usable = usable && OidIsValid(order);
        if (usable) {
            entry->index_pair[col] = int16(pair);
            entry->key_types[pair] = type;
            // Stored in long-lived memory, as the cache entry is used again by later transactions.
            fmgr_info_cxt(order, &entry->order_proc[col], TopMemoryContext);
        }
    }
    // NoLock leaves the index lock in place until the transaction ends.
    index_close(idx, NoLock);
    if (!usable)
        return;
    // The fast check does not run this text. It is kept for the error context, so an error raised
    // during the probe names the same statement as the query would.
    StringInfoData querybuf;
    initStringInfo(&querybuf);
    Oid queryoids[RI_MAX_NUMKEYS];
    ri_BuildCheckQuery(&querybuf, riinfo, fk_rel, pk_rel, queryoids);
    // The text of an earlier decision was kept through invalidation and is released here, when its
    // replacement is ready.
    if (entry->check_query != nullptr)
        pfree(entry->check_query);
    entry->check_query = MemoryContextStrdup(TopMemoryContext, querybuf.data);
    pfree(querybuf.data);
    // Set last, after the column map, the order procedures and the text are all in place.
    entry->fast_usable = true;
}

// Found and Missing are final answers. Unusable says nothing about the key and means that the
// query has to decide.
enum class RiFastCheck { Found, Missing, Unusable };

/* Errors while the probe waits for a row lock name the query it stands for, as the query's own would. */
void ri_FastCheckErrorCallback(void *arg)
{
    errcontext("SQL statement \"%s\"", static_cast<const char *>(arg));
}

/*
 * The check query's answer for new_row without running it: the unique index
 * is probed under the snapshot the query would take and the row found is
 * locked in share mode as FOR SHARE does. Whenever the answer could differ
 * from the query's (a rule, a row changed since the snapshot, serializable
 * predicate locks, a read-only transaction, privileges the owner lacks),
 * Unusable, and the caller runs the query; nothing was done that the query
 * would not do itself.
 */
RiFastCheck ri_FastCheck(RiConstraintEntry *entry, Relation fk_rel, Relation pk_rel, HeapTuple new_row)
{
    // Invalidation clears this flag, so a change of the constraint, a relation or an operator
    // leads to a new decision here.
    if (!entry->fast_decided)
        ri_DecideFastCheck(entry, fk_rel, pk_rel);
    if (!entry->fast_usable || XactIsoLevel == XACT_SERIALIZABLE || XactReadOnly ||
        RelationGetRelkind(pk_rel) != 'r' || pk_rel->rd_rules != nullptr)
        return RiFastCheck::Unusable;
    const ForeignKeyInfo *riinfo = &entry->info;
    // Compares the columns as they are in the open relations with the types the decision was based
    // on. The stored order procedures would misread values of another type.
    for (int i = 0; i < riinfo->nkeys; i++)
        if (att_type(pk_rel, riinfo->pk_attnums[i]) != entry->key_types[i] ||
            att_type(fk_rel, riinfo->fk_attnums[i]) != entry->key_types[i])
            return RiFastCheck::Unusable;
    /* What the query's permission check would find; judged again after any change of the table or of roles. */
    Oid owner = pk_rel->rd_rel->relowner;
    // The privilege test is repeated only when the owner is not the one judged last. Invalidation
    // resets acl_owner, which also forces a new test.
    if (entry->acl_owner != owner) {
        // SELECT for reading the row and UPDATE for locking it, which is what a SELECT with FOR
        // SHARE asks for.
        constexpr AclMode needed = ACL_SELECT | ACL_UPDATE;
        entry->acl_ok = qx_class_aclmask(riinfo->pk_relid, owner, needed, ACLMASK_ALL) == needed;
        entry->acl_owner = owner;
    }
    if (!entry->acl_ok)
        return RiFastCheck::Unusable;
    /*
     * The query would lock the referenced table in RowShareLock until the end
     * of the transaction: the caller's open holds that lock, and on Found the
     * caller keeps it.
     */
    Relation idx = index_open(entry->conindid, AccessShareLock);
    // Tested on each call from the open index, because these flags describe its current state and
    // are not part of the stored decision. An index that is not fully built, or whose use depends
    // on the snapshot's age, could miss a row.
    if (!idx->rd_index->indisvalid || !idx->rd_index->indisready || idx->rd_index->indcheckxmin) {
        index_close(idx, NoLock);
        return RiFastCheck::Unusable;
    }

    /* The index's insertion key for the new row's values: the descent and the comparison of the entries. */
    ScanKeyData keys[RI_MAX_NUMKEYS];
    TupleDesc fk_desc = RelationGetDescr(fk_rel);
    // Keys are built in index column order, while the values come from the referencing column of
    // the pair held by that column. The sort options are carried in the flags, so descending
    // columns are descended correctly. No null marks are set: the caller gets here only when every
    // key column is non-null.
    for (int col = 0; col < riinfo->nkeys; col++) {
        int pair = entry->index_pair[col];
        bool isnull;
        Datum value = heap_getattr(new_row, riinfo->fk_attnums[pair], fk_desc, &isnull);
        ScanKeyEntryInitializeWithInfo(&keys[col], int(idx->rd_indoption[col]) << SK_BT_INDOPTION_SHIFT,
                                       int16(col + 1), 0, entry->key_types[pair],
                                       idx->rd_indcollation[col], &entry->order_proc[col], value);
    }

    ErrorContextScope errcallback(ri_FastCheckErrorCallback, entry->check_query);
    /* The snapshot and command id the query would run under (SPI, read-write). */
    PushActiveSnapshot(GetTransactionSnapshot());
    // Makes changes made so far by this transaction visible to the probe, such as a referenced row
    // inserted by an earlier command. The snapshot already pushed does not notice the new command
    // id by itself, so it is updated on the next line.
    CommandCounterIncrement();
    UpdateActiveSnapshotCommandId();
    CommandId cid = GetCurrentCommandId(true);
    /* The row's page stays pinned from the fetch: the lock need not look it up again. */
    HeapTupleData tuple;
    Buffer buffer = InvalidBuffer;
    // Fills tuple and leaves its page pinned in buffer when a visible match exists. The pin keeps
    // the row's memory valid for the locking step.
    bool found = index_fetch_equal(pk_rel, idx, GetActiveSnapshot(), keys, &tuple, &buffer);
    RiFastCheck result = RiFastCheck::Missing;
    // If no row was found, the result stays Missing and no row lock was taken.
    if (found) {
        ItemPointerData update_ctid;
        TransactionId update_xmax;
        /* The lock the check's query would take, with that lock's errors. */
        TupleUpdateResult test = heap_lock_tuple_pinned(pk_rel, &tuple, &buffer, &update_ctid, &update_xmax, cid,
                                                        LockTupleShared, false, nullptr, "heap_lock_tuple");
        // The pin from the fetch is given back here, after the lock attempt, whatever its outcome.
        ReleaseBuffer(buffer);
        /* Changed since the snapshot: the query follows or refuses it; leave that to the query. */
        result = test == HeapTupleMayBeUpdated ? RiFastCheck::Found : RiFastCheck::Unusable;
    }
    // The snapshot pushed above must be removed on both the found and the missing path, before the
    // caller goes on to report or to run the query.
    PopActiveSnapshot();
    errcallback.pop();
    index_close(idx, NoLock);
    return result;
}

// Checks that an inserted or updated referencing row has a referenced row. Rows that need no check
// leave early, then the index probe is tried, and only if it cannot decide is the query run
// through SPI.
Datum RI_FKey_check(TriggerCallData *trigdata)
{
    RiConstraintEntry *entry = ri_ConstraintEntry(trigdata->tg_trigger, trigdata->tg_relation, false);
    // A private copy: opening tables or running the query can invalidate the cache entry, and a
    // nested trigger call could then reload it.
    ForeignKeyInfo riinfo = entry->info;

    HeapTuple new_row;
    Buffer new_row_buf;
    // For an update the trigger's main row is the old one, and the row to check is the new one. An
    // insert has just one row.
    if ((trigdata->tg_event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE) {
        new_row = trigdata->tg_newtuple;
        new_row_buf = trigdata->tg_newtuplebuf;
    } else {
        new_row = trigdata->tg_trigtuple;
        new_row_buf = trigdata->tg_trigtuplebuf;
    }

    /* A row deleted or updated again since has nothing to check here. */
    if (new_row_buf != InvalidBuffer) {
        // The visibility test reads the row header in the shared page, so the page content is
        // locked for its duration.
        LockBuffer(new_row_buf, CONTENT_SHARE);
        bool live = HeapTupleSatisfiesSelf(new_row->t_data, SnapshotSelf, new_row_buf);
        LockBuffer(new_row_buf, CONTENT_UNLOCK);
        if (!live)
            return PointerGetDatum(nullptr);
    }

    Relation fk_rel = trigdata->tg_relation;
    Relation pk_rel = heap_open(riinfo.pk_relid, RowShareLock);
    RiPlanKey qkey;

    // Without key columns the constraint is met as soon as the referenced table has any row. The
    // query has no parameters, and both row arguments are passed as null.
    if (riinfo.nkeys == 0) {
        ri_BuildQueryKeyFull(&qkey, &riinfo, RI_PLAN_CHECK_LOOKUPPK_NOCOLS);
        ri_connect();
        SpiPlanPtr qplan = ri_FetchPreparedPlan(&qkey);
        if (qplan == nullptr) {
            char pkrelname[MAX_QUOTED_REL_NAME_LEN];
            quoteRelationName(pkrelname, pk_rel);
            char querystr[MAX_QUOTED_REL_NAME_LEN + 100];
            snprintf(querystr, sizeof(querystr), "SELECT 1 FROM ONLY %s x FOR SHARE OF x", pkrelname);
            qplan = ri_PlanCheck(querystr, 0, nullptr, &qkey, fk_rel, pk_rel, true);
        }
        ri_PerformCheck(&qkey, qplan, fk_rel, pk_rel, nullptr, nullptr, false, SPI_OK_SELECT,
                        NameStr(riinfo.conname));
        ri_finish();
        heap_close(pk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    }

    if (riinfo.confmatchtype == FKCONSTR_MATCH_PARTIAL)
        partial_not_implemented();

    ri_BuildQueryKeyFull(&qkey, &riinfo, RI_PLAN_CHECK_LOOKUPPK);
    // The null cases are settled before any lookup. A key that is all null passes under both match
    // types. A partly null key, such as (1, null), is an error under MATCH FULL and passes under
    // MATCH SIMPLE.
    switch (ri_NullCheck(fk_rel, new_row, &qkey, RI_KEYPAIR_FK_IDX)) {
    case RI_KEYS_ALL_NULL:
        heap_close(pk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    case RI_KEYS_SOME_NULL:
        if (riinfo.confmatchtype == FKCONSTR_MATCH_FULL)
            ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                            errmsg("insert or update on table \"%s\" violates foreign key constraint \"%s\"",
                                   RelationGetRelationName(fk_rel), NameStr(riinfo.conname)),
                            errdetail("MATCH FULL does not allow mixing of null and nonnull key values.")));
        heap_close(pk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    default:
        break;
    }

    switch (ri_FastCheck(entry, fk_rel, pk_rel, new_row)) {
    case RiFastCheck::Found:
        /* The check query's lock, kept to the end of the transaction as the query's would be. */
        heap_close(pk_rel, NoLock);
        return PointerGetDatum(nullptr);
    case RiFastCheck::Missing:
        // Does not return, so control cannot run on into the next case.
        ri_ReportViolation(&qkey, NameStr(riinfo.conname), pk_rel, fk_rel, new_row, nullptr, false);
    case RiFastCheck::Unusable:
        break;
    }

    ri_connect();
    // From here on the query decides. Its plan is built on first use and found in the cache by
    // later checks of the same constraint.
    SpiPlanPtr qplan = ri_FetchPreparedPlan(&qkey);
    if (qplan == nullptr) {
        StringInfoData querybuf;
        initStringInfo(&querybuf);
        Oid queryoids[RI_MAX_NUMKEYS];
        ri_BuildCheckQuery(&querybuf, &riinfo, fk_rel, pk_rel, queryoids);
        qplan = ri_PlanCheck(querybuf.data, riinfo.nkeys, queryoids, &qkey, fk_rel, pk_rel, true);
    }
    ri_PerformCheck(&qkey, qplan, fk_rel, pk_rel, nullptr, new_row, false, SPI_OK_SELECT, NameStr(riinfo.conname));
    ri_finish();
    heap_close(pk_rel, RowShareLock);
    return PointerGetDatum(nullptr);
}

/* ---- the referenced side ---- */

/* Whether a referenced row other than old_row still carries its key. */
bool ri_Check_Pk_Match(Relation pk_rel, Relation fk_rel, HeapTuple old_row, const ForeignKeyInfo *riinfo)
{
    RiPlanKey qkey;
    // The key without the referencing side keeps this plan separate from the one used by
    // RI_FKey_check.
    ri_BuildQueryKeyPkCheck(&qkey, riinfo, RI_PLAN_CHECK_LOOKUPPK);
    // A key with a null in it cannot be referenced, so true is returned, which tells the caller
    // there is nothing to report.
    switch (ri_NullCheck(pk_rel, old_row, &qkey, RI_KEYPAIR_PK_IDX)) {
    case RI_KEYS_ALL_NULL:
        return true;
    case RI_KEYS_SOME_NULL:
        if (riinfo->confmatchtype == FKCONSTR_MATCH_PARTIAL)
            partial_not_implemented();
        return true;
    default:
        break;
    }

    ri_connect();
    SpiPlanPtr qplan = ri_FetchPreparedPlan(&qkey);
    if (qplan == nullptr) {
        StringInfoData querybuf;
        initStringInfo(&querybuf);
        char pkrelname[MAX_QUOTED_REL_NAME_LEN];
        char attname[MAX_QUOTED_NAME_LEN];
        char paramname[16];
        Oid queryoids[RI_MAX_NUMKEYS];
        quoteRelationName(pkrelname, pk_rel);
        appendStringInfo(&querybuf, "SELECT 1 FROM ONLY %s x", pkrelname);
        const char *querysep = "WHERE";
        for (int i = 0; i < riinfo->nkeys; i++) {
            Oid pk_type = att_type(pk_rel, riinfo->pk_attnums[i]);
            quote_column(attname, pk_rel, riinfo->pk_attnums[i]);
            snprintf(paramname, sizeof(paramname), "$%d", i + 1);
            // Both operands are of the referenced column's type, so the operator for two
            // referenced values is used here and not the one that compares across the tables.
            ri_GenerateQual(&querybuf, querysep, attname, pk_type, riinfo->pp_eq_oprs[i], paramname, pk_type);
            querysep = "AND";
            queryoids[i] = pk_type;
        }
        appendStringInfoString(&querybuf, " FOR SHARE OF x");
        qplan = ri_PlanCheck(querybuf.data, riinfo->nkeys, queryoids, &qkey, fk_rel, pk_rel, true);
    }
    // The old row supplies the values, and the missing constraint name makes an empty result an
    // ordinary false. New rows must be detected, so that a replacement committed by another
    // transaction counts.
    bool result = ri_PerformCheck(&qkey, qplan, fk_rel, pk_rel, old_row, nullptr, true, SPI_OK_SELECT, nullptr);
    ri_finish();
    return result;
}

/* Appends the WHERE part of an action query: $(first+i) compared with each referencing column. */
void append_action_quals(StringInfo querybuf, const ForeignKeyInfo *riinfo, Relation pk_rel, Relation fk_rel,
                         int first_param, Oid *queryoids)
{
    char attname[MAX_QUOTED_NAME_LEN];
    char paramname[16];
    const char *querysep = "WHERE";
    for (int i = 0; i < riinfo->nkeys; i++) {
        // The parameter is the left operand and the column the right one, because pf_eq_oprs takes
        // the referenced value on the left. The parameter gets the referenced column's type, since
        // its value comes from the old referenced row.
        Oid pk_type = att_type(pk_rel, riinfo->pk_attnums[i]);
        Oid fk_type = att_type(fk_rel, riinfo->fk_attnums[i]);
        quote_column(attname, fk_rel, riinfo->fk_attnums[i]);
        // A cascading update of two columns passes first_param 2, so the comparisons use $3 and $4
        // and their types go to queryoids[2] and queryoids[3]. The other actions pass 0 and start
        // at $1.
        snprintf(paramname, sizeof(paramname), "$%d", first_param + i + 1);
        ri_GenerateQual(querybuf, querysep, paramname, pk_type, riinfo->pf_eq_oprs[i], attname, fk_type);
        querysep = "AND";
        queryoids[first_param + i] = pk_type;
    }
}

// True if at least one column of the old key is null. No referencing row can match such a key, so
// the actions stop there. The query number has no effect on the answer and only completes the plan
// key.
bool old_key_has_null(Relation pk_rel, HeapTuple old_row, const ForeignKeyInfo *riinfo, int32 queryno)
{
    RiPlanKey qkey;
    ri_BuildQueryKeyFull(&qkey, riinfo, queryno);
    return ri_NullCheck(pk_rel, old_row, &qkey, RI_KEYPAIR_PK_IDX) != RI_KEYS_NONE_NULL;
}

/* NO ACTION and RESTRICT: a referencing row still carrying the old key is a violation. */
Datum ri_restrict(TriggerCallData *trigdata, bool is_update, bool no_action, const char *routine = __builtin_FUNCTION())
{
    // Three cases end without a query: the old key holds a null, the update left the key
    // unchanged, or, for NO ACTION, another referenced row carries the same key by now. RESTRICT
    // leaves out the last test, so a replacement row does not help it.
    ForeignKeyInfo riinfo;
    ri_FetchConstraintInfo(&riinfo, trigdata->tg_trigger, trigdata->tg_relation, true);
    if (riinfo.nkeys == 0)
        return PointerGetDatum(nullptr);
    Relation pk_rel = trigdata->tg_relation;
    HeapTuple old_row = trigdata->tg_trigtuple;
    HeapTuple new_row = is_update ? trigdata->tg_newtuple : nullptr;
    Relation fk_rel = heap_open(riinfo.fk_relid, RowShareLock);

    // NO ACTION and RESTRICT use the same query text, but each event and action has its own number
    // and therefore its own cached plan.
    int32 queryno = is_update ? (no_action ? RI_PLAN_NOACTION_UPD_CHECKREF : RI_PLAN_RESTRICT_UPD_CHECKREF)
                              : (no_action ? RI_PLAN_NOACTION_DEL_CHECKREF : RI_PLAN_RESTRICT_DEL_CHECKREF);
    check_action_matchtype(&riinfo, routine);
    // The order matters: ri_Check_Pk_Match runs a query and comes last, so the cheap tests can
    // avoid it. ri_KeysEqual is reached only for updates, as new_row is null for a delete.
    if (old_key_has_null(pk_rel, old_row, &riinfo, queryno) ||
        (is_update && ri_KeysEqual(pk_rel, old_row, new_row, &riinfo, true)) ||
        (no_action && ri_Check_Pk_Match(pk_rel, fk_rel, old_row, &riinfo))) {
        heap_close(fk_rel, RowShareLock);
        return PointerGetDatum(nullptr);
    }

    RiPlanKey qkey;
    ri_BuildQueryKeyFull(&qkey, &riinfo, queryno);
    ri_connect(routine);
    SpiPlanPtr qplan = ri_FetchPreparedPlan(&qkey);
    if (qplan == nullptr) {
        StringInfoData querybuf;
        initStringInfo(&querybuf);
        char fkrelname[MAX_QUOTED_REL_NAME_LEN];
        Oid queryoids[RI_MAX_NUMKEYS];
        quoteRelationName(fkrelname, fk_rel);
        appendStringInfo(&querybuf, "SELECT 1 FROM ONLY %s x", fkrelname);
        append_action_quals(&querybuf, &riinfo, pk_rel, fk_rel, 0, queryoids);
        appendStringInfoString(&querybuf, " FOR SHARE OF x");
        qplan = ri_PlanCheck(querybuf.data, riinfo.nkeys, queryoids, &qkey, fk_rel, pk_rel, true);
    }
    // Finding a row is the violation here, so a normal return means that nothing references the
    // old key.
    ri_PerformCheck(&qkey, qplan, fk_rel, pk_rel, old_row, nullptr, true, SPI_OK_SELECT, NameStr(riinfo.conname));
    ri_finish(routine);
    heap_close(fk_rel, RowShareLock);
    return PointerGetDatum(nullptr);
}

// Deletes the referencing rows that carry the deleted key. The number of rows does not matter, and
// none at all is fine.
Datum ri_cascade_del(TriggerCallData *trigdata, const char *routine = __builtin_FUNCTION())
{
    ForeignKeyInfo riinfo;
    ri_FetchConstraintInfo(&riinfo, trigdata->tg_trigger, trigdata->tg_relation, true);
    if (riinfo.nkeys == 0)
        return PointerGetDatum(nullptr);
    Relation pk_rel = trigdata->tg_relation;
    HeapTuple old_row = trigdata->tg_trigtuple;
    // The table is going to be changed, so the stronger RowExclusiveLock is taken, in contrast to
    // ri_restrict, which only locks rows.
    Relation fk_rel = heap_open(riinfo.fk_relid, RowExclusiveLock);
    check_action_matchtype(&riinfo, routine);
    if (old_key_has_null(pk_rel, old_row, &riinfo, RI_PLAN_CASCADE_DEL_DODELETE)) {
        heap_close(fk_rel, RowExclusiveLock);
        return PointerGetDatum(nullptr);
    }
    RiPlanKey qkey;
    ri_BuildQueryKeyFull(&qkey, &riinfo, RI_PLAN_CASCADE_DEL_DODELETE);
    ri_connect(routine);
    SpiPlanPtr qplan = ri_FetchPreparedPlan(&qkey);
    if (qplan == nullptr) {
        StringInfoData querybuf;
        initStringInfo(&querybuf);
        char fkrelname[MAX_QUOTED_REL_NAME_LEN];
        Oid queryoids[RI_MAX_NUMKEYS];
        quoteRelationName(fkrelname, fk_rel);
        // For one column "a" the text becomes: DELETE FROM ONLY "s"."f" WHERE $1
        // OPERATOR(schema.=) "a". The parameter is the old referenced value.
        appendStringInfo(&querybuf, "DELETE FROM ONLY %s", fkrelname);
        append_action_quals(&querybuf, &riinfo, pk_rel, fk_rel, 0, queryoids);
        qplan = ri_PlanCheck(querybuf.data, riinfo.nkeys, queryoids, &qkey, fk_rel, pk_rel, true);
    }
    // Expecting SPI_OK_DELETE does two things: any other command result is reported as an error,
    // and the row limit is off, so all matching rows go.
    ri_PerformCheck(&qkey, qplan, fk_rel, pk_rel, old_row, nullptr, true, SPI_OK_DELETE, NameStr(riinfo.conname));
    ri_finish(routine);
    heap_close(fk_rel, RowExclusiveLock);
    return PointerGetDatum(nullptr);
}

// Carries a changed key over to the referencing rows. An update that leaves every key column equal
// stops before any query.
Datum ri_cascade_upd(TriggerCallData *trigdata, const char *routine = __builtin_FUNCTION())
{
    ForeignKeyInfo riinfo;
    ri_FetchConstraintInfo(&riinfo, trigdata->tg_trigger, trigdata->tg_relation, true);
    if (riinfo.nkeys == 0)
        return PointerGetDatum(nullptr);
    Relation pk_rel = trigdata->tg_relation;
    HeapTuple old_row = trigdata->tg_trigtuple;
    HeapTuple new_row = trigdata->tg_newtuple;
    Relation fk_rel = heap_open(riinfo.fk_relid, RowExclusiveLock);
    check_action_matchtype(&riinfo, routine);
    if (old_key_has_null(pk_rel, old_row, &riinfo, RI_PLAN_CASCADE_UPD_DOUPDATE) ||
        ri_KeysEqual(pk_rel, old_row, new_row, &riinfo, true)) {
        heap_close(fk_rel, RowExclusiveLock);
        return PointerGetDatum(nullptr);
    }
    RiPlanKey qkey;
    ri_BuildQueryKeyFull(&qkey, &riinfo, RI_PLAN_CASCADE_UPD_DOUPDATE);
    ri_connect(routine);
    SpiPlanPtr qplan = ri_FetchPreparedPlan(&qkey);
    if (qplan == nullptr) {
        StringInfoData querybuf;
        initStringInfo(&querybuf);
        char fkrelname[MAX_QUOTED_REL_NAME_LEN];
        char attname[MAX_QUOTED_NAME_LEN];
        // Twice the usual size: the first nkeys types belong to the SET list and the rest to the
        // WHERE part.
        Oid queryoids[RI_MAX_NUMKEYS * 2];
        quoteRelationName(fkrelname, fk_rel);
        appendStringInfo(&querybuf, "UPDATE ONLY %s SET", fkrelname);
        const char *querysep = "";
        for (int i = 0; i < riinfo.nkeys; i++) {
            quote_column(attname, fk_rel, riinfo.fk_attnums[i]);
            // For two columns the text starts: UPDATE ONLY "s"."f" SET "a" = $1, "b" = $2 WHERE $3
            // ... "a" AND $4 ... "b". The new key takes the first parameters because
            // ri_PerformCheck puts the new row's values first.
            appendStringInfo(&querybuf, "%s %s = $%d", querysep, attname, i + 1);
            querysep = ",";
            // The new value has the referenced column's type. If the referencing column differs,
            // the assignment in the UPDATE converts it.
            queryoids[i] = att_type(pk_rel, riinfo.pk_attnums[i]);
        }
        append_action_quals(&querybuf, &riinfo, pk_rel, fk_rel, riinfo.nkeys, queryoids);
        qplan = ri_PlanCheck(querybuf.data, riinfo.nkeys * 2, queryoids, &qkey, fk_rel, pk_rel, true);
    }
    ri_PerformCheck(&qkey, qplan, fk_rel, pk_rel, old_row, new_row, true, SPI_OK_UPDATE, NameStr(riinfo.conname));
    ri_finish(routine);
    heap_close(fk_rel, RowExclusiveLock);
    return PointerGetDatum(nullptr);
}

/*
 * SET NULL and SET DEFAULT: the referencing key columns (all, or under MATCH
 * SIMPLE on update only those whose referenced column changed) get the value.
 */
Datum ri_set(TriggerCallData *trigdata, bool is_update, bool set_default, const char *routine = __builtin_FUNCTION())
{
    ForeignKeyInfo riinfo;
    ri_FetchConstraintInfo(&riinfo, trigdata->tg_trigger, trigdata->tg_relation, true);
    if (riinfo.nkeys == 0)
        return PointerGetDatum(nullptr);
    Relation pk_rel = trigdata->tg_relation;
    HeapTuple old_row = trigdata->tg_trigtuple;
    HeapTuple new_row = is_update ? trigdata->tg_newtuple : nullptr;
    Relation fk_rel = heap_open(riinfo.fk_relid, RowExclusiveLock);
    // SET DEFAULT has no number of its own and borrows the delete one. This does not mix up plans,
    // because SET DEFAULT neither reads nor fills the plan cache. The number still has to be above
    // the lookup kinds, so that the query runs as the owner of the referencing table.
    int32 queryno = is_update && !set_default ? RI_PLAN_SETNULL_UPD_DOUPDATE : RI_PLAN_SETNULL_DEL_DOUPDATE;
    check_action_matchtype(&riinfo, routine);
    if (old_key_has_null(pk_rel, old_row, &riinfo, queryno) ||
        (is_update && ri_KeysEqual(pk_rel, old_row, new_row, &riinfo, true))) {
        heap_close(fk_rel, RowExclusiveLock);
        return PointerGetDatum(nullptr);
    }

    /* Which columns are set; a plan for only some of them is never cached. */
    bool set_all = !is_update || riinfo.confmatchtype == FKCONSTR_MATCH_FULL ||
                   ri_AllKeysUnequal(pk_rel, old_row, new_row, &riinfo, true);
    // The plan key does not record which columns are set, so a plan for some of them would be
    // wrongly reused for a different change. SET DEFAULT plans are left out as well, since a
    // column's default may change later.
    bool cache_it = !set_default && set_all;

    RiPlanKey qkey;
    ri_BuildQueryKeyFull(&qkey, &riinfo, queryno);
    ri_connect(routine);
    SpiPlanPtr qplan = cache_it ? ri_FetchPreparedPlan(&qkey) : nullptr;
    if (qplan == nullptr) {
        StringInfoData querybuf;
        initStringInfo(&querybuf);
        char fkrelname[MAX_QUOTED_REL_NAME_LEN];
        char attname[MAX_QUOTED_NAME_LEN];
        Oid queryoids[RI_MAX_NUMKEYS];
        quoteRelationName(fkrelname, fk_rel);
        appendStringInfo(&querybuf, "UPDATE ONLY %s SET", fkrelname);
        const char *querysep = "";
        for (int i = 0; i < riinfo.nkeys; i++) {
            // At least one column is always left to set: ri_KeysEqual was false above, so some
            // column differs.
            if (!set_all && ri_OneKeyEqual(pk_rel, i, old_row, new_row, &riinfo, true))
                continue;
            quote_column(attname, fk_rel, riinfo.fk_attnums[i]);
            appendStringInfo(&querybuf, "%s %s = %s", querysep, attname, set_default ? "DEFAULT" : "NULL");
            querysep = ",";
        }
        // The WHERE part compares all key columns, including those that are not set, because the
        // row has to match the complete old key.
        append_action_quals(&querybuf, &riinfo, pk_rel, fk_rel, 0, queryoids);
        qplan = ri_PlanCheck(querybuf.data, riinfo.nkeys, queryoids, &qkey, fk_rel, pk_rel, cache_it);
    }
    // The old row is the only parameter source. The values to set are written in the query text as
    // NULL or DEFAULT.
    ri_PerformCheck(&qkey, qplan, fk_rel, pk_rel, old_row, nullptr, true, SPI_OK_UPDATE, NameStr(riinfo.conname));
    ri_finish(routine);
    heap_close(fk_rel, RowExclusiveLock);

    /* Rows set to defaults equal to the old key still reference it: the NO ACTION check reports that. */
    if (set_default)
        ri_restrict(trigdata, is_update, true, routine);
    return PointerGetDatum(nullptr);
}

} // namespace

/* ---- the twelve entry points ---- */

Datum RI_FKey_check_ins(QX_FUNCTION_ARGS)
{
    // The insert and the update entry point do the same: both accept either event and report
    // errors under one name. RI_FKey_check looks at the event itself to pick the row.
    return RI_FKey_check(ri_CheckTrigger(fcinfo, "RI_FKey_check", RI_EVENT_INSERT_OR_UPDATE));
}

Datum RI_FKey_check_upd(QX_FUNCTION_ARGS)
{
    return RI_FKey_check(ri_CheckTrigger(fcinfo, "RI_FKey_check", RI_EVENT_INSERT_OR_UPDATE));
}

Datum RI_FKey_noaction_del(QX_FUNCTION_ARGS)
{
    // The two flags passed to ri_restrict say whether the event is an update and whether the NO
    // ACTION rule applies, which accepts a replacement row. The three entry points after this one
    // differ only in these flags.
    return ri_restrict(ri_CheckTrigger(fcinfo, "RI_FKey_noaction_del", TRIGGER_EVENT_DELETE), false, true);
}

Datum RI_FKey_noaction_upd(QX_FUNCTION_ARGS)
{
    return ri_restrict(ri_CheckTrigger(fcinfo, "RI_FKey_noaction_upd", TRIGGER_EVENT_UPDATE), true, true);
}

Datum RI_FKey_restrict_del(QX_FUNCTION_ARGS)
{
    return ri_restrict(ri_CheckTrigger(fcinfo, "RI_FKey_restrict_del", TRIGGER_EVENT_DELETE), false, false);
}

Datum RI_FKey_restrict_upd(QX_FUNCTION_ARGS)
{
    return ri_restrict(ri_CheckTrigger(fcinfo, "RI_FKey_restrict_upd", TRIGGER_EVENT_UPDATE), true, false);
}

Datum RI_FKey_cascade_del(QX_FUNCTION_ARGS)
{
    return ri_cascade_del(ri_CheckTrigger(fcinfo, "RI_FKey_cascade_del", TRIGGER_EVENT_DELETE));
}

Datum RI_FKey_cascade_upd(QX_FUNCTION_ARGS)
{
    return ri_cascade_upd(ri_CheckTrigger(fcinfo, "RI_FKey_cascade_upd", TRIGGER_EVENT_UPDATE));
}

Datum RI_FKey_setnull_del(QX_FUNCTION_ARGS)
{
    // For ri_set the flags mean update event and SET DEFAULT. The event given to ri_CheckTrigger
    // must agree with the first flag, since ri_set reads the new row when it is true.
    return ri_set(ri_CheckTrigger(fcinfo, "RI_FKey_setnull_del", TRIGGER_EVENT_DELETE), false, false);
}

Datum RI_FKey_setnull_upd(QX_FUNCTION_ARGS)
{
    return ri_set(ri_CheckTrigger(fcinfo, "RI_FKey_setnull_upd", TRIGGER_EVENT_UPDATE), true, false);
}

Datum RI_FKey_setdefault_del(QX_FUNCTION_ARGS)
{
    return ri_set(ri_CheckTrigger(fcinfo, "RI_FKey_setdefault_del", TRIGGER_EVENT_DELETE), false, true);
}

Datum RI_FKey_setdefault_upd(QX_FUNCTION_ARGS)
{
    return ri_set(ri_CheckTrigger(fcinfo, "RI_FKey_setdefault_upd", TRIGGER_EVENT_UPDATE), true, true);
}

/* ---- used by the trigger queue and ALTER TABLE ---- */

int RI_FKey_trigger_type(Oid tgfoid)
{
    // Classifies a trigger function by its OID: the ten action functions belong to the referenced
    // table and the two check functions to the referencing one. Any other function gives
    // RI_TRIGGER_NONE, so callers can use this to recognise a foreign-key trigger.
    switch (tgfoid) {
    case F_RI_FKEY_CASCADE_DEL:
    case F_RI_FKEY_CASCADE_UPD:
    case F_RI_FKEY_RESTRICT_DEL:
    case F_RI_FKEY_RESTRICT_UPD:
    case F_RI_FKEY_SETNULL_DEL:
    case F_RI_FKEY_SETNULL_UPD:
    case F_RI_FKEY_SETDEFAULT_DEL:
    case F_RI_FKEY_SETDEFAULT_UPD:
    case F_RI_FKEY_NOACTION_DEL:
    case F_RI_FKEY_NOACTION_UPD:
        return RI_TRIGGER_PK;
    case F_RI_FKEY_CHECK_INS:
    case F_RI_FKEY_CHECK_UPD:
        return RI_TRIGGER_FK;
    default:
        return RI_TRIGGER_NONE;
    }
}

// Tells whether an update of a referenced row left its key unchanged. A null in any key column of
// either row gives false, even if the column was null before and after.
bool RI_FKey_keyequal_upd_pk(TriggerEntry *trigger, Relation pk_rel, HeapTuple old_row, HeapTuple new_row)
{
    ForeignKeyInfo riinfo;
    ri_FetchConstraintInfo(&riinfo, trigger, pk_rel, true);
    if (riinfo.nkeys == 0)
        return true;
    if (riinfo.confmatchtype == FKCONSTR_MATCH_PARTIAL)
        partial_not_implemented();
    return ri_KeysEqual(pk_rel, old_row, new_row, &riinfo, true);
}

// The same test for a referencing row, made with the referencing columns and the operators for two
// referencing values. Passing false when the constraint is fetched makes the trigger be matched as
// one on the referencing table.
bool RI_FKey_keyequal_upd_fk(TriggerEntry *trigger, Relation fk_rel, HeapTuple old_row, HeapTuple new_row)
{
    ForeignKeyInfo riinfo;
    ri_FetchConstraintInfo(&riinfo, trigger, fk_rel, false);
    if (riinfo.nkeys == 0)
        return true;
    if (riinfo.confmatchtype == FKCONSTR_MATCH_PARTIAL)
        partial_not_implemented();
    return ri_KeysEqual(fk_rel, old_row, new_row, &riinfo, false);
}

// Checks all existing referencing rows with one outer join. Returns false, having checked nothing,
// if the user may not read the key columns, and true if no violation was found. A violation is
// raised as an error. Unlike the trigger queries, this one runs as the current user, which is why
// the privileges are tested first.
bool RI_Initial_Check(TriggerEntry *trigger, Relation fk_rel, Relation pk_rel)
{
    ForeignKeyInfo riinfo;
    ri_FetchConstraintInfo(&riinfo, trigger, fk_rel, false);

    /* Without SELECT on the key columns of both tables the caller checks row by row. */
    RangeTblEntry *fkrte = makeNode(RangeTblEntry);
    fkrte->rtekind = RE_RELATION;
    fkrte->relid = RelationGetRelid(fk_rel);
    fkrte->relkind = 'r';
    fkrte->requiredPerms = ACL_SELECT;
    RangeTblEntry *pkrte = makeNode(RangeTblEntry);
    pkrte->rtekind = RE_RELATION;
    pkrte->relid = RelationGetRelid(pk_rel);
    pkrte->relkind = 'r';
    pkrte->requiredPerms = ACL_SELECT;
    for (int i = 0; i < riinfo.nkeys; i++) {
        fkrte->selectedCols =
            bms_add_member(fkrte->selectedCols, riinfo.fk_attnums[i] - FirstLowInvalidHeapAttributeNumber);
        pkrte->selectedCols =
            bms_add_member(pkrte->selectedCols, riinfo.pk_attnums[i] - FirstLowInvalidHeapAttributeNumber);
    }
    // The false argument asks for a result in place of an error, so the caller can fall back to
    // its own way of checking.
    if (!ExecCheckRTPerms(list_make2(fkrte, pkrte), false))
        return false;

    StringInfoData querybuf;
    initStringInfo(&querybuf);
    char pkrelname[MAX_QUOTED_REL_NAME_LEN];
    char fkrelname[MAX_QUOTED_REL_NAME_LEN];
    // Three extra bytes for the pk. or fk. prefix that the join condition puts before the quoted
    // name.
    char pkattname[MAX_QUOTED_NAME_LEN + 3];
    char fkattname[MAX_QUOTED_NAME_LEN + 3];
    appendStringInfoString(&querybuf, "SELECT ");
    const char *sep = "";
    for (int i = 0; i < riinfo.nkeys; i++) {
        quoteOneName(fkattname, NameStr(RelationGetDescr(fk_rel)->attrs[riinfo.fk_attnums[i] - 1]->attname));
        // The select list has the referencing columns in key order, so result column i + 1 is key
        // column i. The violation report below depends on that.
        appendStringInfo(&querybuf, "%sfk.%s", sep, fkattname);
        sep = ", ";
    }
    quoteRelationName(pkrelname, pk_rel);
    quoteRelationName(fkrelname, fk_rel);
    // The outer join keeps each referencing row even without a partner, and the referenced columns
    // are then null. For one column the text is: SELECT fk."a" FROM ONLY f fk LEFT OUTER JOIN ONLY
    // p pk ON ( pk."id" = fk."a") WHERE pk."id" IS NULL AND (fk."a" IS NOT NULL), with full names
    // and the OPERATOR form.
    appendStringInfo(&querybuf, " FROM ONLY %s fk LEFT OUTER JOIN ONLY %s pk ON", fkrelname, pkrelname);
    strcpy(pkattname, "pk.");
    strcpy(fkattname, "fk.");
    sep = "(";
    for (int i = 0; i < riinfo.nkeys; i++) {
        Oid pk_type = att_type(pk_rel, riinfo.pk_attnums[i]);
        Oid fk_type = att_type(fk_rel, riinfo.fk_attnums[i]);
        Oid pk_coll = RelationGetDescr(pk_rel)->attrs[riinfo.pk_attnums[i] - 1]->attcollation;
        Oid fk_coll = RelationGetDescr(fk_rel)->attrs[riinfo.fk_attnums[i] - 1]->attcollation;
        // Writes behind the three-byte prefix, which stays in the buffer for all columns.
        quote_column(pkattname + 3, pk_rel, riinfo.pk_attnums[i]);
        quote_column(fkattname + 3, fk_rel, riinfo.fk_attnums[i]);
        ri_GenerateQual(&querybuf, sep, pkattname, pk_type, riinfo.pf_eq_oprs[i], fkattname, fk_type);
        // With different collations on the two columns the parser could not choose one, so the
        // referenced column's is named. The clause follows the right operand, which was appended
        // last.
        if (pk_coll != fk_coll)
            ri_GenerateQualCollation(&querybuf, pk_coll);
        sep = "AND";
    }
    // One referenced column is enough for the test. A joined row satisfied the equality, so its
    // first key column is not null, and a null there means that no partner was found. This
    // overwrites the pk. prefix, which the format string now supplies.
    quote_column(pkattname, pk_rel, riinfo.pk_attnums[0]);
    appendStringInfo(&querybuf, ") WHERE pk.%s IS NULL AND (", pkattname);
    sep = "";
    for (int i = 0; i < riinfo.nkeys; i++) {
        quote_column(fkattname, fk_rel, riinfo.fk_attnums[i]);
        appendStringInfo(&querybuf, "%sfk.%s IS NOT NULL", sep, fkattname);
        switch (riinfo.confmatchtype) {
        case FKCONSTR_MATCH_SIMPLE:
            // Under MATCH SIMPLE a row with any null passes, so a violator must have all key
            // columns non-null.
            sep = " AND ";
            break;
        case FKCONSTR_MATCH_FULL:
            // Under MATCH FULL only an all-null key passes. Joining the tests with OR also brings
            // up mixed rows such as (1, null), which find no partner and are reported separately
            // below.
            sep = " OR ";
            break;
        case FKCONSTR_MATCH_PARTIAL:
            partial_not_implemented();
        default:
            elog(ERROR, "unrecognized match type: %d", riinfo.confmatchtype);
        }
    }
    appendStringInfoChar(&querybuf, ')');

    /* The one query may sort or hash the whole table: give it the maintenance budget. */
    int save_nestlevel = NewGUCNestLevel();
    char workmembuf[32];
    snprintf(workmembuf, sizeof(workmembuf), "%d", maintenance_work_mem);
    (void) set_config_option("work_mem", workmembuf, QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE, true, 0);

    ri_connect();
    SpiPlanPtr qplan = SPI_prepare(querybuf.data, 0, nullptr);
    if (qplan == nullptr)
        elog(ERROR, "SPI_prepare returned %d for %s", SPI_result, querybuf.data);
    // The latest snapshot covers rows committed up to now. The query runs read-only, and the limit
    // of 1 suffices because a single violating row is enough for the error.
    int spi_result = SPI_execute_snapshot(qplan, nullptr, nullptr, GetLatestSnapshot(), nullptr, true, false, 1);
    if (spi_result != SPI_OK_SELECT)
        elog(ERROR, "SPI_execute_snapshot returned %d", spi_result);

    if (SPI_processed > 0) {
        HeapTuple tuple = SPI_tuptable->vals[0];
        TupleDesc tupdesc = SPI_tuptable->tupdesc;
        // A row with mixed nulls gets the MATCH FULL message. It would be misleading to report
        // such a key as not present in the referenced table.
        if (riinfo.confmatchtype == FKCONSTR_MATCH_FULL) {
            for (int i = 1; i <= riinfo.nkeys; i++) {
                bool isnull;
                (void) heap_getattr(tuple, i, tupdesc, &isnull);
                if (isnull)
                    ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
                                    errmsg("insert or update on table \"%s\" violates foreign key constraint \"%s\"",
                                           RelationGetRelationName(fk_rel), NameStr(riinfo.conname)),
                                    errdetail("MATCH FULL does not allow mixing of null and nonnull key values.")));
            }
        }
        RiPlanKey qkey;
        // This key is built by hand and serves only the report. The row is a query result, so the
        // column numbers are 1 to nkeys and not those of the table, and the descriptor passed
        // along is that of the result.
        memset(&qkey, 0, sizeof(qkey));
        // Makes ri_ReportViolation treat the row as a referencing one and word the message for a
        // missing referenced key.
        qkey.constr_queryno = RI_PLAN_CHECK_LOOKUPPK;
        qkey.nkeypairs = riinfo.nkeys;
        for (int i = 0; i < riinfo.nkeys; i++)
            qkey.keypair[i][RI_KEYPAIR_FK_IDX] = int16(i + 1);
        ri_ReportViolation(&qkey, NameStr(riinfo.conname), pk_rel, fk_rel, tuple, tupdesc, false);
    }
    ri_finish();
    // Ends the nesting level opened above. If an error is raised instead, this line is not
    // reached.
    AtEOXact_GUC(true, save_nestlevel);
    return true;
}
