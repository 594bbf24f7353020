/*
 * Operator resolution: exact-match shortcuts, a backend-local lookup cache
 * keyed by name, operand types and search path, and the candidate
 * selection shared with function calls.
 */
#include "corvex.h"

#include "parser/parse_oper.h"

#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstring>

namespace {

/* The most search-path schemas a cache key holds; longer paths are not cached. */
constexpr int MAX_CACHED_PATH_LEN = 16;

/* Compared as raw bytes: always zeroed in full before it is filled. */
struct OprCacheKey {
    // Cut to NAMEDATALEN - 1 bytes when filled, so a terminating zero remains.
    char oprname[NAMEDATALEN];
    // InvalidOid when the operator has no left operand; right_arg follows the same rule. This
    // keeps prefix and postfix lookups of one name and type under different keys.
    Oid left_arg;
    Oid right_arg;
    // For a qualified name only the first slot is used, for the named schema. Otherwise it holds
    // the active search path in order, so changing the path leads to other keys and needs no
    // flush.
    Oid search_path[MAX_CACHED_PATH_LEN];
};

struct OprCacheEntry {
    OprCacheKey key; /* first: the hash key */
    // The chosen operator. Only successful lookups are stored, so a failed name is searched again
    // each time.
    Oid opr_oid;
};

// Created by the first lookup and kept from then on; invalidation empties it but does not drop it.
DynaHashTable *OprCacheHash = nullptr;
// Counts lookups answered from the cache whose operator row was still found.
uint64 oprCacheHits = 0;

// Reads an OID column of an operator row, with a null column reported as InvalidOid. The row stays
// referenced; releasing it is up to the caller.
Oid opr_column_oid(Operator op, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(OPERATOR_BY_OID, op, attnum, &isnull);
    return isnull ? InvalidOid : DatumGetObjectId(d);
}

char opr_kind(Operator op)
{
    bool isnull;
    return DatumGetChar(SysCacheGetAttr(OPERATOR_BY_OID, op, Anum_qx_operator_oprkind, &isnull));
}

/* Any operator or cast change can change what a name resolves to: forget everything. */
void InvalidateOprCacheCallBack(Datum, int, uint32)
{
    DynaHashScan status;
    // The table exists by now, because the callbacks are registered only after it has been
    // created.
    hash_seq_init(&status, OprCacheHash);
    OprCacheEntry *hentry;
    while ((hentry = static_cast<OprCacheEntry *>(hash_seq_search(&status))) != nullptr) {
        // Deletes the entry the scan has just returned. Failing to find it again would mean the
        // table is damaged, hence the error.
        if (hash_search(OprCacheHash, &hentry->key, HT_DELETE, nullptr) == nullptr)
            elog(ERROR, "hash table corrupted");
    }
}

/* Fills key for the lookup; false when the call is not cacheable (a search path too long). */
bool make_oper_cache_key(OprCacheKey *key, List *opname, Oid ltypeId, Oid rtypeId)
{
    char *schemaname;
    char *opername;
    // Leaves schemaname as nullptr for an unqualified name, which decides below what goes into
    // search_path.
    DeconstructQualifiedName(opname, &schemaname, &opername);

    // Padding and unused path slots take part in the hash and comparison, so stray bytes there
    // would make equal lookups miss each other.
    memset(key, 0, sizeof(OprCacheKey));
    strncpy(key->oprname, opername, NAMEDATALEN - 1);
    key->left_arg = ltypeId;
    key->right_arg = rtypeId;
    if (schemaname != nullptr) {
        // An explicit schema makes the search path irrelevant, so the entry is shared by sessions
        // states with different paths.
        key->search_path[0] = LookupExplicitNamespace(schemaname);
    } else {
        /* fetch_search_path_array reports the whole length even when it stops filling. */
        if (fetch_search_path_array(key->search_path, MAX_CACHED_PATH_LEN) > MAX_CACHED_PATH_LEN)
            return false;
    }
    return true;
}

// Returns the cached operator's OID or InvalidOid, and creates the table on first use. Since
// make_oper_cache_entry expects the table, a lookup has to come before an insert.
Oid find_oper_cache_entry(OprCacheKey *key)
{
    if (OprCacheHash == nullptr) {
        DynaHashControl ctl{};
        // The size covers the whole struct and tag_hash works on raw bytes, which is why the key
        // must be zeroed first.
        ctl.key_size = sizeof(OprCacheKey);
        ctl.entry_size = sizeof(OprCacheEntry);
        ctl.hash = tag_hash;
        OprCacheHash = hash_create("Operator lookup cache", 256, &ctl, HT_SIZES | HT_HASHFUNC);
        // Registered once, together with the table. Casts matter as well as operators, because
        // candidate selection depends on which coercions exist.
        CacheRegisterSyscacheCallback(OPERATOR_BY_NAME_TYPES_NAMESPACE, InvalidateOprCacheCallBack, 0);
        CacheRegisterSyscacheCallback(CAST_BY_SOURCE_TARGET, InvalidateOprCacheCallBack, 0);
    }
    auto *oprentry = static_cast<OprCacheEntry *>(hash_search(OprCacheHash, key, HT_LOOKUP, nullptr));
    return oprentry == nullptr ? InvalidOid : oprentry->opr_oid;
}

// Stores the result under the key, overwriting an older entry such as one whose operator row has
// disappeared.
void make_oper_cache_entry(OprCacheKey *key, Oid opr_oid)
{
    Assert(OprCacheHash != nullptr);
    auto *oprentry = static_cast<OprCacheEntry *>(hash_search(OprCacheHash, key, HT_INSERT, nullptr));
    oprentry->opr_oid = opr_oid;
}

/* The cached operator's row, or nullptr (not cached, or gone since). */
Operator cached_operator(bool key_ok, OprCacheKey *key)
{
    if (!key_ok)
        return nullptr;
    // This also creates the table, so a cacheable call that misses here can safely reach
    // make_oper_cache_entry later.
    Oid operOid = find_oper_cache_entry(key);
    if (!OidIsValid(operOid))
        return nullptr;
    HeapTuple tup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(operOid));
    // The OID came from the cache but the row can be gone. In that case nothing is counted and the
    // caller does the full search.
    if (tup != nullptr)
        oprCacheHits++;
    return tup;
}

/* The exact-match shortcut for a binary operator; an unknown side takes the other side's type. */
Oid binary_oper_exact(List *opname, Oid arg1, Oid arg2)
{
    bool was_unknown = false;
    // For int4 = 'abc' the lookup is tried as int4 = int4. Two unknown sides stay unknown, and an
    // absent side lends no type.
    if (arg1 == UNKNOWNOID && OidIsValid(arg2)) {
        arg1 = arg2;
        was_unknown = true;
    } else if (arg2 == UNKNOWNOID && OidIsValid(arg1)) {
        arg2 = arg1;
        was_unknown = true;
    }
    // A direct match avoids collecting and weighing all candidates of that name.
    Oid result = OpernameGetOprid(opname, arg1, arg2);
    if (OidIsValid(result))
        return result;
    // Only tried when a side was unknown. Both arguments then have the same type, so looking at
    // arg1 is enough.
    if (was_unknown) {
        /* A domain against an untyped literal: try the base type's operator. */
        Oid basetype = getBaseType(arg1);
        if (basetype != arg1)
            result = OpernameGetOprid(opname, basetype, basetype);
    }
    return result;
}

/* Chooses among candidate operators for the input types; *operOid the winner. */
FuncDetailCode oper_select_candidate(int nargs, const Oid *input_typeids, FuncCandidateList candidates, Oid *operOid)
{
    FuncCandidateList current;
    // Keeps only candidates whose arguments the inputs can be coerced to; the general selection
    // then works on this shorter list.
    int ncandidates = func_match_argtypes(nargs, input_typeids, candidates, &current);
    if (ncandidates == 0) {
        *operOid = InvalidOid;
        return FUNCDETAIL_NOTFOUND;
    }
    if (ncandidates == 1) {
        *operOid = current->oid;
        return FUNCDETAIL_NORMAL;
    }
    // Applies the preference rules shared with functions. A nullptr result means that several
    // candidates remain equally good.
    FuncCandidateList best = func_select_candidate(nargs, input_typeids, current);
    if (best != nullptr) {
        *operOid = best->oid;
        return FUNCDETAIL_NORMAL;
    }
    *operOid = InvalidOid;
    // Kept distinct from not found so that op_error can report an ambiguous operator and suggest
    // casts.
    return FUNCDETAIL_MULTIPLE;
}

/* The common tail of oper, left_oper and right_oper. */
Operator finish_oper(ParseState *pstate, List *op, char kind, Oid arg1, Oid arg2, Oid operOid, bool key_ok,
                     OprCacheKey *key, FuncDetailCode fdresult, bool noError, int location)
{
    // Fetches the winning row, caches it if the key is usable, or raises the error. The caller
    // gets a referenced row to release with ReleaseSysCache, or nullptr when noError is set.
    HeapTuple tup = nullptr;
    if (OidIsValid(operOid))
        tup = SearchSysCache1(OPERATOR_BY_OID, ObjectIdGetDatum(operOid));
    if (tup != nullptr) {
        // The entry is written only once the row has been found, so an OID without a row never
        // enters the cache.
        if (key_ok)
            make_oper_cache_entry(key, operOid);
    } else if (!noError) {
        // Does not return, so a nullptr result is possible only with noError.
        op_error(pstate, op, kind, arg1, arg2, fdresult, location);
    }
    return tup;
}

/* The operator's signature of its own kind and declared types. */
const char *own_signature(List *opname, Operator tup)
{
    // Uses the declared types rather than the operands' types, so the message names the operator
    // that was actually found. The row must still be referenced here.
    return op_signature_string(opname, opr_kind(tup), opr_column_oid(tup, Anum_qx_operator_oprleft),
                               opr_column_oid(tup, Anum_qx_operator_oprright));
}

} // namespace

uint64 oper_cache_hits()
{
    return oprCacheHits;
}

Oid oprid(Operator op)
{
    return HeapTupleGetOid(op);
}

Oid oprfuncid(Operator op) { return opr_column_oid(op, Anum_qx_operator_oprcode); }

// Finds an operator for exactly these types, without coercion or candidate selection. InvalidOid
// on one side asks for a unary operator.
Oid LookupOperName(ParseState *pstate, List *opername, Oid oprleft, Oid oprright, bool noError, int location)
{
    Oid result = OpernameGetOprid(opername, oprleft, oprright);
    if (OidIsValid(result))
        return result;
    if (!noError) {
        // A missing left type means a prefix operator, a missing right type a postfix one; with
        // both present it is binary. The kind only shapes the message.
        char oprkind = !OidIsValid(oprleft) ? 'l' : !OidIsValid(oprright) ? 'r' : 'b';
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("operator does not exist: %s", op_signature_string(opername, oprkind, oprleft, oprright)),
                        parser_errposition(pstate, location)));
    }
    return InvalidOid;
}

// Resolves type names first and then does the exact lookup. A nullptr name stands for an absent
// operand.
Oid LookupOperNameTypeNames(ParseState *pstate, List *opername, TypeName *oprleft, TypeName *oprright, bool noError,
                            int location)
{
    // noError covers a missing operator only; it is not passed to the type name lookup.
    Oid leftoid = oprleft == nullptr ? InvalidOid : typenameTypeId(pstate, oprleft);
    Oid rightoid = oprright == nullptr ? InvalidOid : typenameTypeId(pstate, oprright);
    return LookupOperName(pstate, opername, leftoid, rightoid, noError, location);
}

// Finds a type's sorting and equality operators through the type cache. The need flags decide what
// is an error, while the output pointers decide what is returned, and each pointer may be nullptr.
void get_sort_group_operators(Oid argtype, bool needLT, bool needEQ, bool needGT, Oid *ltOpr, Oid *eqOpr, Oid *gtOpr,
                              bool *isHashable)
{
    int cache_flags = TYPECACHE_LT_OPR | TYPECACHE_EQ_OPR | TYPECACHE_GT_OPR;
    // The hash function is requested only if the caller wants to know about it, which saves that
    // lookup for plain sorting.
    if (isHashable != nullptr)
        cache_flags |= TYPECACHE_HASH_PROC;
    TypeCacheItem *typentry = lookup_type_cache(argtype, cache_flags);
    Oid lt_opr = typentry->lt_opr;
    Oid eq_opr = typentry->eq_opr;
    Oid gt_opr = typentry->gt_opr;
    bool hashable = OidIsValid(typentry->hash_proc);

    // A type can have equality but no ordering, so ordering is demanded only when asked for.
    // Otherwise a missing operator comes back as InvalidOid.
    if ((needLT && !OidIsValid(lt_opr)) || (needGT && !OidIsValid(gt_opr)))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify an ordering operator for type %s", format_type_be(argtype)),
                        errhint("Use an explicit ordering operator or modify the query.")));
    if (needEQ && !OidIsValid(eq_opr))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify an equality operator for type %s", format_type_be(argtype))));

    if (ltOpr != nullptr)
        *ltOpr = lt_opr;
    if (eqOpr != nullptr)
        *eqOpr = eq_opr;
    if (gtOpr != nullptr)
        *gtOpr = gt_opr;
    if (isHashable != nullptr)
        *isHashable = hashable;
}

// Resolves a binary operator in three steps, cheapest first: cache, exact match, then selection
// among all candidates of that name. The returned row is referenced and must be released by the
// caller.
Operator oper(ParseState *pstate, List *opname, Oid ltypeId, Oid rtypeId, bool noError, int location)
{
    OprCacheKey key;
    // Built from the types as passed in. The selection below may change ltypeId and rtypeId, but
    // the result must be stored under the original ones to be found next time.
    bool key_ok = make_oper_cache_key(&key, opname, ltypeId, rtypeId);
    if (Operator tup = cached_operator(key_ok, &key))
        return tup;

    // Stands if no candidate of that name exists, so the final message says the operator does not
    // exist.
    FuncDetailCode fdresult = FUNCDETAIL_NOTFOUND;
    Oid operOid = binary_oper_exact(opname, ltypeId, rtypeId);
    if (!OidIsValid(operOid)) {
        // Returns candidates of the binary kind only, so a prefix operator of the same name is not
        // considered.
        FuncCandidateList clist = OpernameGetCandidates(opname, 'b');
        if (clist != nullptr) {
            /* An absent side counts as the other side's type, for the selection and the message. */
            if (!OidIsValid(rtypeId))
                rtypeId = ltypeId;
            else if (!OidIsValid(ltypeId))
                ltypeId = rtypeId;
            Oid inputOids[2] = {ltypeId, rtypeId};
            fdresult = oper_select_candidate(2, inputOids, clist, &operOid);
        }
    }
    return finish_oper(pstate, opname, 'b', ltypeId, rtypeId, operOid, key_ok, &key, fdresult, noError, location);
}

// Resolves a postfix operator, whose only operand is on the left. It follows the same steps as
// oper but has no shortcut for unknown literals.
Operator right_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location)
{
    OprCacheKey key;
    bool key_ok = make_oper_cache_key(&key, op, arg, InvalidOid);
    if (Operator tup = cached_operator(key_ok, &key))
        return tup;

    FuncDetailCode fdresult = FUNCDETAIL_NOTFOUND;
    Oid operOid = OpernameGetOprid(op, arg, InvalidOid);
    if (!OidIsValid(operOid)) {
        FuncCandidateList clist = OpernameGetCandidates(op, 'r');
        // Postfix candidates have their operand in args[0], so the one-input selection can use the
        // list unchanged.
        if (clist != nullptr)
            fdresult = oper_select_candidate(1, &arg, clist, &operOid);
    }
    return finish_oper(pstate, op, 'r', arg, InvalidOid, operOid, key_ok, &key, fdresult, noError, location);
}

// Resolves a prefix operator, whose only operand is on the right; the key and the exact lookup
// therefore leave the left type invalid.
Operator left_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location)
{
    OprCacheKey key;
    bool key_ok = make_oper_cache_key(&key, op, InvalidOid, arg);
    if (Operator tup = cached_operator(key_ok, &key))
        return tup;

    FuncDetailCode fdresult = FUNCDETAIL_NOTFOUND;
    Oid operOid = OpernameGetOprid(op, InvalidOid, arg);
    if (!OidIsValid(operOid)) {
        FuncCandidateList clist = OpernameGetCandidates(op, 'l');
        if (clist != nullptr) {
            /* The one-input selection compares against the right operand's type. */
            for (FuncCandidateList c = clist; c != nullptr; c = c->next)
                c->args[0] = c->args[1];
            // Must follow the loop above: without the copy the operand would be compared with the
            // unused left slot. The loop changes the list itself, which is not used again after
            // this call.
            fdresult = oper_select_candidate(1, &arg, clist, &operOid);
        }
    }
    return finish_oper(pstate, op, 'l', InvalidOid, arg, operOid, key_ok, &key, fdresult, noError, location);
}

// Accepts an operator only if both operands can be passed to it without a conversion function. A
// varchar passes for an operator on text, while an int4 does not pass for one on float8.
Operator compatible_oper(ParseState *pstate, List *op, Oid arg1, Oid arg2, bool noError, int location)
{
    Operator optup = oper(pstate, op, arg1, arg2, noError, location);
    if (optup == nullptr)
        return nullptr;
    if (IsBinaryCoercible(arg1, opr_column_oid(optup, Anum_qx_operator_oprleft)) &&
        IsBinaryCoercible(arg2, opr_column_oid(optup, Anum_qx_operator_oprright)))
        return optup;
    // The row found by oper is rejected and will not reach the caller, so its reference is dropped
    // here, before the error or the nullptr return.
    ReleaseSysCache(optup);
    if (!noError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("operator requires run-time type coercion: %s", op_signature_string(op, 'b', arg1, arg2)),
                        parser_errposition(pstate, location)));
    return nullptr;
}

// Gives callers just the OID and keeps no reference. With noError a failure yields InvalidOid.
Oid compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError)
{
    // With no parse state and location -1, parser_errposition adds nothing, so errors from here
    // carry no cursor.
    Operator optup = compatible_oper(nullptr, op, arg1, arg2, noError, -1);
    if (optup == nullptr)
        return InvalidOid;
    Oid result = oprid(optup);
    ReleaseSysCache(optup);
    return result;
}

// Writes the operator as it would be used: "integer + text" for binary, "- integer" for prefix,
// "integer !" for postfix. The string is allocated in the current memory context.
const char *op_signature_string(List *op, char oprkind, Oid arg1, Oid arg2)
{
    StringInfoData argbuf;
    initStringInfo(&argbuf);
    // The type of an absent operand is never formatted: arg1 is skipped for prefix operators and
    // arg2 for postfix ones.
    if (oprkind != 'l')
        appendStringInfo(&argbuf, "%s ", format_type_be(arg1));
    appendStringInfoString(&argbuf, NameListToString(op));
    if (oprkind != 'r')
        appendStringInfo(&argbuf, " %s", format_type_be(arg2));
    return argbuf.data;
}

// Raises the error for a failed lookup and does not return. FUNCDETAIL_MULTIPLE is reported as
// ambiguous, everything else as missing.
void op_error(ParseState *pstate, List *op, char oprkind, Oid arg1, Oid arg2, int fdresult, int location)
{
    if (fdresult == FUNCDETAIL_MULTIPLE)
        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_FUNCTION),
                        errmsg("operator is not unique: %s", op_signature_string(op, oprkind, arg1, arg2)),
                        errhint("Could not choose a best candidate operator. You might need to add explicit type casts."),
                        parser_errposition(pstate, location)));
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                    errmsg("operator does not exist: %s", op_signature_string(op, oprkind, arg1, arg2)),
                    errhint("No operator matches the given name and argument type(s). You might need to add explicit type casts."),
                    parser_errposition(pstate, location)));
    qx_unreachable();
}

// Builds the expression for an operator call. A nullptr rtree means postfix and a nullptr ltree
// prefix; at least one operand must be given. The lookups run with noError false, so tup is valid
// afterwards.
Expr *make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location)
{
    Oid ltypeId = InvalidOid;
    Oid rtypeId = InvalidOid;
    Operator tup;
    if (rtree == nullptr) {
        ltypeId = exprType(ltree);
        tup = right_oper(pstate, opname, ltypeId, false, location);
    } else if (ltree == nullptr) {
        rtypeId = exprType(rtree);
        tup = left_oper(pstate, opname, rtypeId, false, location);
    } else {
        ltypeId = exprType(ltree);
        rtypeId = exprType(rtree);
        tup = oper(pstate, opname, ltypeId, rtypeId, false, location);
    }

    Oid opcode = oprfuncid(tup);
    // A shell operator has been declared but has no function yet, so there is nothing to execute.
    if (!OidIsValid(opcode)) {
        // The text is made before the row is released, because it reads the kind and types from
        // that row.
        const char *sig = own_signature(opname, tup);
        ReleaseSysCache(tup);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("operator is only a shell: %s", sig),
                        parser_errposition(pstate, location)));
    }

    List *args;
    Oid actual_arg_types[2];
    Oid declared_arg_types[2];
    int nargs;
    if (rtree == nullptr) {
        args = list_make1(ltree);
        // A lone operand takes slot 0 on both sides, whichever side of the operator it stands on,
        // to match the one-element args list.
        actual_arg_types[0] = ltypeId;
        declared_arg_types[0] = opr_column_oid(tup, Anum_qx_operator_oprleft);
        nargs = 1;
    } else if (ltree == nullptr) {
        args = list_make1(rtree);
        actual_arg_types[0] = rtypeId;
        declared_arg_types[0] = opr_column_oid(tup, Anum_qx_operator_oprright);
        nargs = 1;
    } else {
        args = list_make2(ltree, rtree);
        actual_arg_types[0] = ltypeId;
        actual_arg_types[1] = rtypeId;
        declared_arg_types[0] = opr_column_oid(tup, Anum_qx_operator_oprleft);
        declared_arg_types[1] = opr_column_oid(tup, Anum_qx_operator_oprright);
        nargs = 2;
    }
    Oid oprresult = opr_column_oid(tup, Anum_qx_operator_oprresult);
    Oid opno = oprid(tup);
    // All needed columns have been copied out by now; tup must not be read after this.
    ReleaseSysCache(tup);

    // Resolves polymorphic types against the actual ones. For an operator declared to return
    // anyelement this yields the concrete result type.
    Oid rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, nargs, oprresult, false);
    // Adds the needed casts to the nodes in args, so it has to run before args is put into the
    // result. It also relies on the declared types as left by the previous call.
    make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

    OpExpr *result = makeNode(OpExpr);
    result->opno = opno;
    result->opfuncid = opcode;
    result->opresulttype = rettype;
    result->opretset = get_func_retset(opcode);
    result->args = args;
    result->location = location;
    return (Expr *) result;
}

// Builds "scalar op ANY/ALL (array)"; useOr is true for ANY. The operator is resolved against the
// element type, and the right side is then switched back to an array type for coercion.
Expr *make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree, Node *rtree, int location)
{
    Oid ltype = exprType(ltree);
    Oid atype = exprType(rtree);
    Oid rtype;
    // An untyped literal such as '{1,2}' has no element type yet. It stays unknown, so the
    // operator lookup treats it like any untyped operand.
    if (atype == UNKNOWNOID) {
        rtype = UNKNOWNOID;
    } else {
        // Looks through a domain over an array. An invalid result means the right side is no
        // array.
        rtype = get_base_element_type(atype);
        if (!OidIsValid(rtype))
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("op ANY/ALL (array) requires array on right side"),
                            parser_errposition(pstate, location)));
    }

    Operator tup = oper(pstate, opname, ltype, rtype, false, location);
    Oid opcode = oprfuncid(tup);
    if (!OidIsValid(opcode)) {
        const char *sig = own_signature(opname, tup);
        ReleaseSysCache(tup);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("operator is only a shell: %s", sig),
                        parser_errposition(pstate, location)));
    }
    // These describe a single comparison, scalar against element. Slot 1 is replaced by array
    // types further down.
    Oid actual_arg_types[2] = {ltype, rtype};
    Oid declared_arg_types[2] = {opr_column_oid(tup, Anum_qx_operator_oprleft),
                                 opr_column_oid(tup, Anum_qx_operator_oprright)};
    Oid oprresult = opr_column_oid(tup, Anum_qx_operator_oprresult);
    Oid opno = oprid(tup);
    ReleaseSysCache(tup);

    // Checked per element: the results are combined with OR or AND, which needs a single boolean
    // from each comparison.
    Oid rettype = enforce_generic_type_consistency(actual_arg_types, declared_arg_types, 2, oprresult, false);
    if (rettype != BOOLOID)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("op ANY/ALL (array) requires operator to yield boolean"),
                        parser_errposition(pstate, location)));
    if (get_func_retset(opcode))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("op ANY/ALL (array) requires operator not to return a set"),
                        parser_errposition(pstate, location)));

    /* A polymorphic declared right side keeps the array's own type. */
    Oid res_atype;
    // Read after the consistency check, which may already have put a concrete type in place of a
    // polymorphic one.
    Oid declared_right = declared_arg_types[1];
    if (declared_right == ANYARRAYOID || declared_right == ANYELEMENTOID || declared_right == ANYNONARRAYOID ||
        declared_right == ANYENUMOID || declared_right == ANYRANGEOID) {
        res_atype = atype;
    } else {
        // With int4 = ANY over an int8 array, an operator declared int4, int8 has right type int8,
        // so the array is needed as int8[].
        res_atype = get_array_type(declared_right);
        if (!OidIsValid(res_atype))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("could not find array type for data type %s", format_type_be(declared_right)),
                            parser_errposition(pstate, location)));
    }
    // From here slot 1 means the whole array. For an unknown literal this makes the cast below
    // turn '{1,2}' into the array type found above.
    actual_arg_types[1] = atype;
    declared_arg_types[1] = res_atype;

    List *args = list_make2(ltree, rtree);
    // Casts the scalar to the declared left type and the array to res_atype, changing args before
    // the node takes it over.
    make_fn_arguments(pstate, args, actual_arg_types, declared_arg_types);

    // No result type is stored, since the check above has already established that it is boolean.
    ScalarArrayOpExpr *result = makeNode(ScalarArrayOpExpr);
    result->opno = opno;
    result->opfuncid = opcode;
    result->useOr = useOr;
    result->args = args;
    result->location = location;
    return (Expr *) result;
}
