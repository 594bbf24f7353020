/*
 * Index commands and the generated-name rule shared by indexes, constraints
 * and sequences.
 */
#include "corvex.h"

#include "commands/comment.h"
#include "commands/defrem.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/genam.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/qx_columns.h"
#include "catalog/catalog_rows.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "commands/dbcommands.h"
#include "commands/tablecmds.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "parser/parse_oper.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/regproc.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_coerce.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "mb/qx_wchar.h"

#include <cstring>
#include <string>

// Builds "name1_name2_label", cutting only the two names, never the label, so that the result and
// its terminator fit in NAMEDATALEN bytes. A null name2 or label drops out together with its
// underscore. The result is palloc'd and belongs to the caller; nothing here checks whether the
// name is already in use, which is the work of ChooseRelationName.
char *makeObjectName(const char *name1, const char *name2, const char *label)
{
    int name1chars = int(strlen(name1));
    int name2chars = name2 != nullptr ? int(strlen(name2)) : 0;
    int overhead = 0;
    if (name2 != nullptr)
        overhead++; /* "_" */
    if (label != nullptr)
        overhead += int(strlen(label)) + 1;
    // One byte is kept for the terminator. The label is copied whole later, so a label that leaves
    // no room for the names breaks the precondition asserted below.
    int availchars = NAMEDATALEN - 1 - overhead;
    Assert(availchars > 0);

    /* Shorten the longer part first so that both stay recognisable. */
    while (name1chars + name2chars > availchars) {
        // On a tie name2 gives way. With a NAMEDATALEN of 64, names of 50 and 30 bytes and the
        // label "idx", the overhead is 5 and 58 bytes are left: name1 falls to 30, then the two
        // take turns until both are 29, and 29+1+29+1+3 makes 63 bytes plus the terminator.
        if (name1chars > name2chars)
            name1chars--;
        else
            name2chars--;
    }
    // The lengths so far count bytes and may end in the middle of a multibyte character. Clipping
    // can only shorten them, so the room computed above still suffices.
    name1chars = qx_mbcliplen(name1, name1chars, name1chars);
    if (name2 != nullptr)
        name2chars = qx_mbcliplen(name2, name2chars, name2chars);

    char *name = static_cast<char *>(palloc(NAMEDATALEN));
    int ndx = name1chars;
    memcpy(name, name1, size_t(name1chars));
    if (name2 != nullptr) {
        name[ndx++] = '_';
        memcpy(name + ndx, name2, size_t(name2chars));
        ndx += name2chars;
    }
    if (label != nullptr) {
        name[ndx++] = '_';
        strcpy(name + ndx, label);
    } else {
        name[ndx] = '\0';
    }
    return name;
}

// Tries the plain label first and then the label with a growing number, until no relation of that
// schema has the name: "t_a_idx", "t_a_idx1", "t_a_idx2". The label must not be null here, unlike
// in makeObjectName, because it is formatted as a string. The caller owns the returned name.
char *ChooseRelationName(const char *name1, const char *name2, const char *label, Oid namespaceid)
{
    char modlabel[NAMEDATALEN];
    snprintf(modlabel, sizeof(modlabel), "%s", label);
    for (int pass = 1;; pass++) {
        char *relname = makeObjectName(name1, name2, modlabel);
        if (!OidIsValid(get_relname_relid(relname, namespaceid)))
            return relname;
        pfree(relname);
        // The number is appended to the original label, not to the last attempt, so digits don't
        // pile up. Since it becomes part of the label, makeObjectName shortens the names to make
        // room and the number itself survives.
        snprintf(modlabel, sizeof(modlabel), "%s%d", label, pass);
    }
}

namespace {

/*
 * Waits until no transaction holds a lock on the table that conflicts with
 * ShareLock: afterwards every writer knows of the new index.
 */
void wait_for_share_lock_conflicts(const LockRelId &heaprelid)
{
    LockTag heaplocktag;
    SetLockTag(heaplocktag, heaprelid.dbId, heaprelid.relId, 0, 0, LOCKTAG_RELATION);
    // The result is an array ended by an invalid entry, which is what stops the loop below. It is
    // a list taken at one moment: transactions that lock the table later are not in it, and need
    // not be, as they start with the catalog change already committed.
    VirtualXactId *old_lockholders = GetLockConflicts(&heaplocktag, ShareLock);
    while (VirtualTransactionIdIsValid(*old_lockholders)) {
        // The second argument asks to wait until that transaction has ended rather than merely
        // test it.
        VirtualXactLock(*old_lockholders, true);
        old_lockholders++;
    }
}

/* Sets indisready or indisvalid of the index's qx_index row. */
void set_index_flag(Oid indexId, const char *column, const char *routine = __builtin_FUNCTION())
{
    // The flag is only ever turned on here. The change becomes visible to other sessions when the
    // surrounding transaction commits, so build_index_concurrently must commit before it relies on
    // others seeing it.
    Relation qx_index = heap_open(IndexRelationId, RowExclusiveLock);
    // A copy is needed because the row is about to be changed, and the cache's own tuple is
    // shared. The copy is freed below.
    HeapTuple indexTuple = SearchSysCacheCopy1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexId));
    if (indexTuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for index %u", indexId);
    // Any name other than "indisready" selects indisvalid, so a misspelt column would set the
    // wrong flag without an error.
    int attnum = strcmp(column, "indisready") == 0 ? Anum_qx_index_indisready : Anum_qx_index_indisvalid;
    CatalogUpdateColumns(qx_index, indexTuple, {{attnum, BoolGetDatum(true), false}});
    heap_freetuple(indexTuple);
    heap_close(qx_index, RowExclusiveLock);
}

} // namespace

// True means that the expression is mutable, which is the case the callers refuse. Only the local
// pointer moves to the simplified tree; the caller goes on with the expression it passed in.
bool CheckMutability(Expr *expr)
{
    /* Inlining and folding first, so that only what is really called counts. */
    expr = expression_planner(expr);
    return contain_mutable_functions((Node *) expr);
}

// Returns only if the predicate may be used, since each failed check raises an error. Subqueries
// and aggregates are refused first, so they get their own message and the mutability check, which
// plans the expression, runs on what is left.
void CheckPredicate(Expr *predicate)
{
    if (contain_subplans((Node *) predicate))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use subquery in index predicate")));
    if (contain_agg_clause((Node *) predicate))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate in index predicate")));
    if (CheckMutability(predicate))
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("functions in index predicate must be marked IMMUTABLE")));
}

// Finds the operator class of one index column: the type's default if no class is named, otherwise
// the named one, looked up in the given schema or along the search path. It raises an error rather
// than return an invalid id. accessMethodName serves only the messages; the lookups go by
// accessMethodId.
Oid GetIndexOpClass(List *opclass, Oid attrType, const char *accessMethodName, Oid accessMethodId)
{
    /* Names of classes that no longer exist are read as no name. */
    if (list_length(opclass) == 1) {
        // Only an unqualified name is compared with the obsolete ones. A list of two or more
        // parts, such as a schema and a class, is looked up as written.
        const char *claname = strVal(linitial(opclass));
        static const char *const obsolete[] = {"network_ops",   "timespan_ops", "datetime_ops",
                                               "lztext_ops",    "timestamp_ops", "bigbox_ops"};
        for (const char *name : obsolete)
            if (strcmp(claname, name) == 0)
                opclass = NIL;
    }

    if (opclass == NIL) {
        // This path returns without the type check at the end: GetDefaultOpClass already picks
        // only classes whose input type is the base type of the column or one it is binary
        // coercible to.
        Oid opClassId = GetDefaultOpClass(attrType, accessMethodId);
        if (!OidIsValid(opClassId))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("data type %s has no default operator class for access method \"%s\"",
                                   format_type_be(attrType), accessMethodName),
                            errhint("You must specify an operator class for the index or define a default "
                                    "operator class for the data type.")));
        return opClassId;
    }

    char *schemaname;
    char *opcname;
    DeconstructQualifiedName(opclass, &schemaname, &opcname);
    Oid opClassId;
    // A null schemaname means the name was not qualified. With a schema given, only that schema is
    // searched, and the same class name elsewhere is not considered.
    if (schemaname != nullptr) {
        Oid namespaceId = LookupExplicitNamespace(schemaname);
        HeapTuple tuple = SearchSysCache3(OPCLASS_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(accessMethodId),
                                          CStringGetDatum(opcname), ObjectIdGetDatum(namespaceId));
        if (tuple == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("operator class \"%s\" does not exist for access method \"%s\"",
                                   NameListToString(opclass), accessMethodName)));
        // The id has to be read before the cache reference is given back, as the tuple may not be
        // touched afterwards.
        opClassId = HeapTupleGetOid(tuple);
        ReleaseSysCache(tuple);
    } else {
        opClassId = OpclassnameGetOpcid(accessMethodId, opcname);
        if (!OidIsValid(opClassId))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("operator class \"%s\" does not exist for access method \"%s\"", opcname,
                                   accessMethodName)));
    }

    // The user may name a class made for another type, provided the column's values can be read as
    // that type without conversion. Otherwise the class's support functions would be handed bytes
    // of the wrong form.
    Oid opInputType = get_opclass_input_type(opClassId);
    if (!IsBinaryCoercible(attrType, opInputType))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("operator class \"%s\" does not accept data type %s", NameListToString(opclass),
                               format_type_be(attrType))));
    return opClassId;
}

// Works out every key column in one pass and writes slot attn of each output array. The caller
// must have allocated ii_KeyAttrNumbers and the four arrays with one slot per element of attList;
// the exclusion arrays are allocated here, and only if there are exclusion operators. Expressions
// are appended to ii_Expressions, which must start out as a valid list or NIL. Errors leave
// through ereport, so a normal return means that all columns were accepted.
void ComputeIndexAttrs(IndexInfo *indexInfo, Oid *typeOidP, Oid *collationOidP, Oid *classOidP, int16 *colOptionP,
                       List *attList, List *exclusionOpNames, Oid relId, const char *accessMethodName,
                       Oid accessMethodId, bool amcanorder, bool isconstraint)
{
    int nkeycols = list_length(attList);
    ListItem *nextExclOp = nullptr;
    if (exclusionOpNames != NIL) {
        // The operators are matched to the columns by position: the two lists are walked in step,
        // one operator for each column.
        Assert(list_length(exclusionOpNames) == nkeycols);
        indexInfo->ii_ExclusionOps = palloc_array<Oid>(size_t(nkeycols));
        indexInfo->ii_ExclusionProcs = palloc_array<Oid>(size_t(nkeycols));
        indexInfo->ii_ExclusionStrats = palloc_array<uint16>(size_t(nkeycols));
        nextExclOp = list_head(exclusionOpNames);
    }

    int attn = 0;
    ListItem *lc;
    foreach(lc, attList)
    {
        auto *attribute = static_cast<IndexElem *>(lfirst(lc));
        Oid atttype;
        Oid attcollation;

        if (attribute->name != nullptr) {
            HeapTuple atttuple = SearchSysCacheAttName(relId, attribute->name);
            if (atttuple == nullptr) {
                // isconstraint changes the wording and nothing else; both branches raise the same
                // error code.
                if (isconstraint)
                    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                    errmsg("column \"%s\" named in key does not exist", attribute->name)));
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column \"%s\" does not exist", attribute->name)));
            }
            // attform points into the cached tuple, so number, type and collation are copied out
            // before the tuple is released.
            auto *attform = catalog_form<FormData_qx_attribute>(atttuple);
            indexInfo->ii_KeyAttrNumbers[attn] = attform->attnum;
            atttype = attform->atttypid;
            attcollation = attform->attcollation;
            ReleaseSysCache(atttuple);
        } else {
            Node *expr = attribute->expr;
            Assert(expr != nullptr);
            // Type and collation are taken before the COLLATE nodes are stripped below. In the
            // other order the collation the user wrote would be lost.
            atttype = exprType(expr);
            attcollation = exprCollation(expr);
            /* A COLLATE on top says only which collation: the expression below is what is indexed. */
            while (IsA(expr, CollateExpr))
                expr = (Node *) ((CollateExpr *) expr)->arg;
            // Attribute number 0 stands for the whole row, which is no single column and must be
            // treated as an expression.
            if (IsA(expr, Var) && ((Var *) expr)->varattno != 0) {
                /* A plain column written as an expression is that column. */
                indexInfo->ii_KeyAttrNumbers[attn] = ((Var *) expr)->varattno;
            } else {
                // Zero marks a column whose value comes from the next entry of ii_Expressions, so
                // the order of that list has to follow the order of the zeros. For (a, lower(b),
                // c) with a and c as columns 1 and 3, the numbers are 1, 0, 3 and the list has one
                // entry.
                indexInfo->ii_KeyAttrNumbers[attn] = 0;
                indexInfo->ii_Expressions = lappend(indexInfo->ii_Expressions, expr);
                if (contain_subplans(expr))
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("cannot use subquery in index expression")));
                if (contain_agg_clause(expr))
                    ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                                    errmsg("cannot use aggregate function in index expression")));
                /* A mutable function would make the stored keys disagree with a recomputation. */
                if (CheckMutability((Expr *) expr))
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("functions in index expression must be marked IMMUTABLE")));
            }
        }
        typeOidP[attn] = atttype;

        // A collation given on the index element beats the one from the column or expression. An
        // unknown collation name raises an error, because the second argument does not allow a
        // missing one.
        if (attribute->collation != NIL)
            attcollation = get_collation_oid(attribute->collation, false);
        // The two branches keep one rule: a collatable type has a valid collation and any other
        // type has InvalidOid. CheckIndexCompatible later compares these values one by one.
        if (type_is_collatable(atttype)) {
            if (!OidIsValid(attcollation))
                ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                                errmsg("could not determine which collation to use for index expression"),
                                errhint("Use the COLLATE clause to set the collation explicitly.")));
        } else if (OidIsValid(attcollation)) {
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("collations are not supported by type %s", format_type_be(atttype))));
        }
        collationOidP[attn] = attcollation;

        // This must come before the exclusion step below, which takes the operator family from the
        // class stored here.
        classOidP[attn] = GetIndexOpClass(attribute->opclass, atttype, accessMethodName, accessMethodId);

        // nextExclOp is non-null for each column if there are exclusion operators and null
        // throughout if there are none.
        if (nextExclOp != nullptr) {
            List *opname = (List *) lfirst(nextExclOp);
            // Both operands have the column's type, since an exclusion constraint compares values
            // of one column with each other. The last argument lets a failed lookup raise its own
            // error.
            Oid opid = compatible_oper_opid(opname, atttype, atttype, false);
            /* a && b must mean b && a, or the conflict search would miss rows. */
            if (get_commutator(opid) != opid)
                ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                errmsg("operator %s is not commutative", format_operator(opid)),
                                errdetail("Only commutative operators can be used in exclusion constraints.")));
            Oid opfamily = get_opclass_family(classOidP[attn]);
            // Zero means that the operator is not in the family, so the index could not be
            // searched with it. A non-zero strategy number is kept for that search.
            int strat = get_op_opfamily_strategy(opid, opfamily);
            if (strat == 0) {
                HeapTuple opftuple = SearchSysCache1(OPFAMILY_BY_OID, ObjectIdGetDatum(opfamily));
                if (opftuple == nullptr)
                    elog(ERROR, "cache lookup failed for opfamily %u", opfamily);
                bool isnull;
                Datum opfname = SysCacheGetAttr(OPFAMILY_BY_OID, opftuple, Anum_qx_opfamily_opfname, &isnull);
                // The name lies inside the cached tuple. It is copied so that it can still be
                // printed after the tuple is released.
                char *familyname = pstrdup(NameStr(*DatumGetName(opfname)));
                ReleaseSysCache(opftuple);
                ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                errmsg("operator %s is not a member of operator family \"%s\"",
                                       format_operator(opid), familyname),
                                errdetail("The exclusion operator must be related to the index operator class for "
                                          "the constraint.")));
            }
            indexInfo->ii_ExclusionOps[attn] = opid;
            indexInfo->ii_ExclusionProcs[attn] = get_opcode(opid);
            indexInfo->ii_ExclusionStrats[attn] = uint16(strat);
            nextExclOp = lnext(nextExclOp);
        }

        // Starts as ascending with nulls last, and bits are added from there. DESC alone gives
        // both INDOPTION_DESC and INDOPTION_NULLS_FIRST, DESC NULLS LAST gives only
        // INDOPTION_DESC, and ASC NULLS FIRST gives only INDOPTION_NULLS_FIRST.
        colOptionP[attn] = 0;
        if (amcanorder) {
            if (attribute->ordering == SD_DESC)
                colOptionP[attn] |= INDOPTION_DESC;
            /* Nulls sort last ascending and first descending unless the statement says otherwise. */
            if (attribute->nulls_ordering == SN_DEFAULT) {
                if (attribute->ordering == SD_DESC)
                    colOptionP[attn] |= INDOPTION_NULLS_FIRST;
            } else if (attribute->nulls_ordering == SN_FIRST) {
                colOptionP[attn] |= INDOPTION_NULLS_FIRST;
            }
        } else {
            // The test is against SD_DEFAULT, so even a written ASC is refused, although it would
            // name the usual order. An access method without ordering gives neither word a
            // meaning.
            if (attribute->ordering != SD_DEFAULT)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("access method \"%s\" does not support ASC/DESC options", accessMethodName)));
            if (attribute->nulls_ordering != SN_DEFAULT)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("access method \"%s\" does not support NULLS FIRST/LAST options",
                                       accessMethodName)));
        }
        attn++;
    }
}

// Joins the column names with underscores for use as name2 of makeObjectName: a and b become
// "a_b", and an empty list gives an empty string. The result is a palloc'd copy, as the buffer is
// local.
char *ChooseIndexNameAddition(List *colnames)
{
    // Twice the name length is just enough. A round starts with buflen at most NAMEDATALEN - 1,
    // the underscore makes it at most NAMEDATALEN, and the next name adds at most NAMEDATALEN - 1
    // bytes and a terminator.
    char buf[NAMEDATALEN * 2];
    int buflen = 0;
    buf[0] = '\0';
    ListItem *lc;
    foreach(lc, colnames)
    {
        const char *name = static_cast<const char *>(lfirst(lc));
        // The underscore overwrites the terminator of the text so far; the snprintf that follows
        // writes a new one.
        if (buflen > 0)
            buf[buflen++] = '_';
        /* At most a name's length of each; makeObjectName makes the final cut. */
        buflen += snprintf(buf + buflen, NAMEDATALEN, "%s", name) >= NAMEDATALEN ? NAMEDATALEN - 1
                                                                                  : int(strlen(name));
        // Further columns could not show in the final name, and stopping here is also what keeps
        // the next round within the buffer.
        if (buflen >= NAMEDATALEN)
            break;
    }
    return pstrdup(buf);
}

// For a table t with columns a and b this gives "t_pkey" for a primary key, "t_a_b_excl" with
// exclusion operators, "t_a_b_key" for another constraint and "t_a_b_idx" for a plain index, each
// with a number added if the name is taken.
char *ChooseIndexName(const char *tabname, Oid namespaceId, List *colnames, List *exclusionOpNames, bool primary,
                      bool isconstraint)
{
    // Decided first, because a primary key is a constraint too and would otherwise get the label
    // "key". Its columns are left out of the name.
    if (primary)
        return ChooseRelationName(tabname, nullptr, "pkey", namespaceId);
    // Exclusion operators are tested before isconstraint, so an exclusion constraint is labelled
    // "excl" even when both hold.
    const char *label = exclusionOpNames != NIL ? "excl" : isconstraint ? "key" : "idx";
    return ChooseRelationName(tabname, ChooseIndexNameAddition(colnames), label, namespaceId);
}

// Returns one name for each index element, in the same order. A preset indexcolname wins, then the
// table column's name, then "expr". Two expressions become "expr" and "expr1", and a column listed
// three times gives a, a1 and a2.
List *ChooseIndexColumnNames(List *indexElems)
{
    List *result = NIL;
    ListItem *lc;
    foreach(lc, indexElems)
    {
        auto *ielem = static_cast<IndexElem *>(lfirst(lc));
        const char *origname =
            ielem->indexcolname != nullptr ? ielem->indexcolname : ielem->name != nullptr ? ielem->name : "expr";
        /* Two columns of one index may not share a name: count up until it is unique. */
        char buf[NAMEDATALEN];
        // Names of NAMEDATALEN bytes or more are cut to fit the buffer.
        snprintf(buf, sizeof(buf), "%s", origname);
        for (int i = 1;; i++) {
            bool taken = false;
            ListItem *lc2;
            foreach(lc2, result)
                if (strcmp(buf, static_cast<const char *>(lfirst(lc2))) == 0)
                    taken = true;
            if (!taken)
                break;
            char nbuf[32];
            snprintf(nbuf, sizeof(nbuf), "%d", i);
            // The base is cut from origname rather than from the last attempt, so a second try
            // gives "a2" and not "a12". The limit leaves room for the digits and the terminator
            // and does not split a multibyte character.
            int nlen = qx_mbcliplen(origname, int(strlen(origname)), NAMEDATALEN - 1 - int(strlen(nbuf)));
            memcpy(buf, origname, size_t(nlen));
            strcpy(buf + nlen, nbuf);
        }
        // buf is reused in each round, so the list needs a copy of its own. The scan above reads
        // these copies to find names already taken.
        result = lappend(result, pstrdup(buf));
    }
    return result;
}

// Tells whether the existing index oldId agrees with a new definition. The definition is resolved
// by ComputeIndexAttrs, just as for a new index, and then compared with the catalog row. Compared
// are access method, number of columns, operator classes, collations and exclusion operators, and
// for polymorphic classes and operators the column types. Uniqueness and sort options are not
// compared. A definition that is itself invalid raises an error instead of returning false.
bool CheckIndexCompatible(Oid oldId, RangeVar *heapRelation, const char *accessMethodName, List *attributeList,
                          List *exclusionOpNames)
{
    /* The caller holds a lock on the table. */
    Oid relationId = RangeVarGetRelid(heapRelation, NoLock, false);
    HeapTuple tuple = SearchSysCache1(ACCESS_METHOD_BY_NAME, CStringGetDatum(accessMethodName));
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("access method \"%s\" does not exist", accessMethodName)));
    // The id and amcanorder are copied out because the tuple is released right after.
    Oid accessMethodId = HeapTupleGetOid(tuple);
    bool amcanorder = catalog_form<FormData_qx_am>(tuple)->amcanorder;
    ReleaseSysCache(tuple);

    int numberOfAttributes = list_length(attributeList);
    Assert(numberOfAttributes > 0 && numberOfAttributes <= INDEX_MAX_KEYS);
    IndexInfo *indexInfo = makeNode(IndexInfo);
    indexInfo->ii_NumIndexAttrs = numberOfAttributes;
    indexInfo->ii_KeyAttrNumbers = palloc_array<int16>(size_t(numberOfAttributes));
    Oid *typeObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    Oid *collationObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    Oid *classObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    int16 *coloptions = palloc_array<int16>(size_t(numberOfAttributes));
    // The final false says that this is no constraint, which affects only the wording of one error
    // message.
    ComputeIndexAttrs(indexInfo, typeObjectId, collationObjectId, classObjectId, coloptions, attributeList,
                      exclusionOpNames, relationId, accessMethodName, accessMethodId, amcanorder, false);

    tuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(oldId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for index %u", oldId);
    Relation irel = index_open(oldId, AccessShareLock);
    bool isnull;
    // An old index with a predicate or with expressions counts as incompatible without a closer
    // look. The number of columns has to be compared here, before the loops below, because they
    // read numberOfAttributes entries from the old index's vectors.
    bool ret = heap_attisnull(tuple, Anum_qx_index_indpred) && heap_attisnull(tuple, Anum_qx_index_indexprs) &&
               irel->rd_rel->relam == accessMethodId &&
               DatumGetInt16(SysCacheGetAttr(INDEX_BY_INDEX_OID, tuple, Anum_qx_index_indnatts, &isnull)) ==
                   numberOfAttributes;
    if (ret) {
        // Both vectors are read through pointers obtained from the cached tuple, which is why the
        // tuple is released only after the loops.
        auto *oldClass = reinterpret_cast<const oidvector *>(
            DatumGetPointer(SysCacheGetAttr(INDEX_BY_INDEX_OID, tuple, Anum_qx_index_indclass, &isnull)));
        auto *oldCollation = reinterpret_cast<const oidvector *>(
            DatumGetPointer(SysCacheGetAttr(INDEX_BY_INDEX_OID, tuple, Anum_qx_index_indcollation, &isnull)));
        // Equal classes and collations suffice for most columns. A class declared for anyarray,
        // though, serves integer arrays and text arrays alike, so the second loop also wants the
        // old column's type unchanged. Catalog columns count from 1, hence the i + 1.
        for (int i = 0; ret && i < numberOfAttributes; i++)
            ret = oldClass->values[i] == classObjectId[i] && oldCollation->values[i] == collationObjectId[i];
        /* A class of a polymorphic input type compares by the column's type itself. */
        for (int i = 0; ret && i < numberOfAttributes; i++)
            if (IsPolymorphicType(get_opclass_input_type(classObjectId[i])))
                ret = get_atttype(oldId, int16(i + 1)) == typeObjectId[i];
    }
    ReleaseSysCache(tuple);

    // An index with exclusion operators and one without don't match, whichever side has them.
    // After this test both sides have them or neither does, so the arrays read below exist.
    if (ret && (exclusionOpNames != NIL) != (irel->rd_index->indisexclusion))
        ret = false;
    if (ret && exclusionOpNames != NIL) {
        Oid *old_operators, *old_procs;
        uint16 *old_strats;
        RelationGetExclusionInfo(irel, &old_operators, &old_procs, &old_strats);
        for (int i = 0; ret && i < numberOfAttributes; i++) {
            // Comparing the operators is enough. The procedure follows from the operator, and the
            // strategy from the operator and its family, which is the same because the classes
            // were found equal above.
            ret = old_operators[i] == indexInfo->ii_ExclusionOps[i];
            if (ret) {
                Oid left, right;
                // A polymorphic operator keeps its id whatever type it is applied to, so the
                // column's type has to be compared as well.
                op_input_types(indexInfo->ii_ExclusionOps[i], &left, &right);
                if ((IsPolymorphicType(left) || IsPolymorphicType(right)) &&
                    get_atttype(oldId, int16(i + 1)) != typeObjectId[i])
                    ret = false;
            }
        }
    }
    index_close(irel, AccessShareLock);
    return ret;
}

namespace {

/*
 * The table an index is made on, opened under the lock of the build: a plain
 * or uncataloged table, not another session's temporary one.
 */
Relation open_index_table(IndexStmt *stmt, const char *routine)
{
    /* A concurrent build lets writers in; a plain one keeps them out. */
    LockMode lockmode = IsBootstrapProcessingMode() ? NoLock
                        : stmt->concurrent          ? ShareUpdateExclusiveLock
                                                    : ShareLock;
    // The lock taken here outlives the Relation: DefineIndex and build_index_concurrently close
    // the table with NoLock, which leaves the lock held until the transaction ends.
    Relation rel = heap_openrv(stmt->relation, lockmode);
    Oid namespaceId = rel->rd_rel->relnamespace;

    if (rel->rd_rel->relkind != 'r' && rel->rd_rel->relkind != 'u') {
        // Foreign tables get a message of their own; any other wrong kind, such as a view or an
        // index, falls through to the general one.
        if (rel->rd_rel->relkind == 'f')
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("cannot create index on foreign table \"%s\"", RelationGetRelationName(rel))));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));
    }
    // Such a table is held in the private buffers of the session that owns it, so its current
    // contents can't be read from here.
    if (RelationUsesLocalBuffers(rel) && isOtherTempNamespace(namespaceId))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cannot create indexes on temporary tables of other sessions")));
    return rel;
}

/* The tablespace the index goes in: named or the default, where the user may create; shared tables' own. */
Oid choose_index_tablespace(IndexStmt *stmt, Relation rel, const char *routine)
{
    Oid tablespaceId;
    if (stmt->tableSpace != nullptr)
        tablespaceId = get_tablespace_oid(stmt->tableSpace, false);
    else
        tablespaceId = GetDefaultTablespace(rel->rd_rel->relpersistence);
    // An invalid id, meaning the database's default, and the database's own tablespace need no
    // CREATE right. Any other one is checked, whether it was named in the statement or came from
    // the default setting.
    if (OidIsValid(tablespaceId) && tablespaceId != MyDatabaseTableSpace) {
        AclResult aclresult = qx_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_TABLESPACE, get_tablespace_name(tablespaceId));
    }
    // A shared table overrides whatever was chosen above, even a tablespace named in the
    // statement. The other branch keeps the reverse rule: an index on an unshared table may not go
    // into the global tablespace.
    if (rel->rd_rel->relisshared)
        tablespaceId = GLOBALTABLESPACE_OID;
    else if (tablespaceId == GLOBALTABLESPACE_OID)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("only shared relations can be placed in qx_global tablespace")));
    return tablespaceId;
}

/*
 * The index's access method by name (the obsolete rtree read as gist), its
 * row in *form and its name in *name; refused when it cannot make the index
 * asked for.
 */
Oid lookup_index_access_method(IndexStmt *stmt, int numberOfAttributes, const char **name, FormData_qx_am *form,
                               const char *routine)
{
    const char *accessMethodName = stmt->accessMethod;
    HeapTuple tuple = SearchSysCache1(ACCESS_METHOD_BY_NAME, CStringGetDatum(accessMethodName));
    // The substitution happens only if no access method called rtree exists, so one installed
    // under that name is used as it is.
    if (tuple == nullptr && strcmp(accessMethodName, "rtree") == 0) {
        ereport_as(routine, NOTICE, (errmsg("substituting access method \"gist\" for obsolete method \"rtree\"")));
        accessMethodName = "gist";
        tuple = SearchSysCache1(ACCESS_METHOD_BY_NAME, CStringGetDatum(accessMethodName));
    }
    if (tuple == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("access method \"%s\" does not exist", accessMethodName)));
    Oid accessMethodId = HeapTupleGetOid(tuple);
    *form = *catalog_form<FormData_qx_am>(tuple);
    // The row was copied into the caller's struct just above, so the caller can go on using *form
    // without holding a cache reference.
    ReleaseSysCache(tuple);

    // The three checks below compare what the statement asks for with what the method's row says
    // it can do. They run before anything is written to the catalogs.
    if (stmt->unique && !form->amcanunique)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("access method \"%s\" does not support unique indexes", accessMethodName)));
    if (numberOfAttributes > 1 && !form->amcanmulti)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("access method \"%s\" does not support multicolumn indexes", accessMethodName)));
    // An exclusion constraint is enforced by searching the index for conflicting rows one at a
    // time, which needs the method's amgettuple function. A method that offers only bitmap scans
    // has none.
    if (stmt->excludeOpNames != NIL && !OidIsValid(form->amgettuple))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("access method \"%s\" does not support exclusion constraints", accessMethodName)));
    *name = accessMethodName;
    return accessMethodId;
}

/* The per-column facts of a new index that index_create takes beside its IndexInfo. */
struct IndexColumns {
    // The four arrays run parallel to ii_KeyAttrNumbers: entry i of each describes key column i.
    // make_index_info allocates them and ComputeIndexAttrs fills them.
    Oid *typeObjectId;
    // InvalidOid for a column whose type has no collations.
    Oid *collationObjectId;
    Oid *classObjectId;
    // Bits of INDOPTION_DESC and INDOPTION_NULLS_FIRST; 0 means ascending with nulls last, or an
    // access method without ordering.
    int16 *coloptions;
};

/* The IndexInfo of the index the statement describes, its columns worked out into *cols. */
IndexInfo *make_index_info(IndexStmt *stmt, int numberOfAttributes, Oid relationId, const char *accessMethodName,
                           Oid accessMethodId, bool amcanorder, IndexColumns *cols)
{
    IndexInfo *indexInfo = makeNode(IndexInfo);
    indexInfo->ii_NumIndexAttrs = numberOfAttributes;
    indexInfo->ii_KeyAttrNumbers = palloc_array<int16>(size_t(numberOfAttributes));
    indexInfo->ii_Expressions = NIL;
    // The condition is stored as a list whose members are implicitly joined by AND; without a
    // WHERE clause the list is NIL.
    indexInfo->ii_Predicate = make_ands_implicit((Expr *) stmt->whereClause);
    indexInfo->ii_Unique = stmt->unique;
    // A concurrent build starts with an index that writers don't yet maintain.
    // build_index_concurrently turns indisready on after the first build and asserts that it was
    // off until then.
    indexInfo->ii_ReadyForInserts = !stmt->concurrent;
    indexInfo->ii_Concurrent = stmt->concurrent;
    indexInfo->ii_BrokenHotChain = false;

    cols->typeObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    cols->collationObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    cols->classObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    cols->coloptions = palloc_array<int16>(size_t(numberOfAttributes));
    // Fills in the rest of indexInfo: the column numbers, the expressions and, for an exclusion
    // constraint, its operators, procedures and strategies.
    ComputeIndexAttrs(indexInfo, cols->typeObjectId, cols->collationObjectId, cols->classObjectId, cols->coloptions,
                      stmt->indexParams, stmt->excludeOpNames, relationId, accessMethodName, accessMethodId,
                      amcanorder, stmt->isconstraint);
    return indexInfo;
}

/* A key constraint makes an index the user did not ask for by name: say so. */
void report_implicit_index(IndexStmt *stmt, bool is_alter_table, const char *indexRelationName, Relation rel,
                           const char *routine)
{
    const char *constraint_type;
    // Primary is tested before unique, so a statement with both flags is reported as a primary
    // key. DefineIndex calls this only for constraints; one that is none of the three kinds raises
    // an error.
    if (stmt->primary)
        constraint_type = "PRIMARY KEY";
    else if (stmt->unique)
        constraint_type = "UNIQUE";
    else if (stmt->excludeOpNames != NIL)
        constraint_type = "EXCLUDE";
    else
        elog_as(routine, ERROR, "unknown constraint type");
    // For a new table t with a primary key the text reads: CREATE TABLE / PRIMARY KEY will create
    // implicit index "t_pkey" for table "t".
    ereport_as(routine, NOTICE,
               (errmsg("%s %s will create implicit index \"%s\" for table \"%s\"",
                       is_alter_table ? "ALTER TABLE / ADD" : "CREATE TABLE /", constraint_type, indexRelationName,
                       RelationGetRelationName(rel))));
}

/*
 * Waits for every transaction whose snapshot is older than limitXmin: it
 * might still look for rows the index does not hold.
 */
void wait_for_older_snapshots(TransactionId limitXmin)
{
    int n_old_snapshots;
    // The flag mask leaves out backends running vacuum or autovacuum, so the build does not wait
    // for them. The refresh inside the loop must use the same arguments, or entries would be
    // dropped for the wrong reason.
    VirtualXactId *old_snapshots =
        GetCurrentVirtualXIDs(limitXmin, true, false, PROC_IS_AUTOVACUUM | PROC_IN_VACUUM, &n_old_snapshots);
    for (int i = 0; i < n_old_snapshots; i++) {
        if (!VirtualTransactionIdIsValid(old_snapshots[i]))
            continue;
        // On the first round the list is fresh. Later rounds may follow a long wait, so the list
        // is fetched again to avoid waiting for transactions that no longer matter, including
        // those still running that have since given up their old snapshot.
        if (i > 0) {
            /* Forget the ones that have ended since. */
            int n_newer_snapshots;
            VirtualXactId *newer_snapshots = GetCurrentVirtualXIDs(
                limitXmin, true, false, PROC_IS_AUTOVACUUM | PROC_IN_VACUUM, &n_newer_snapshots);
            // The refresh only takes entries away. With A, B and C listed, if B no longer appears
            // once A is done, B is cleared and the next wait is for C. Newcomers in the second
            // list are not added.
            for (int j = i; j < n_old_snapshots; j++) {
                if (!VirtualTransactionIdIsValid(old_snapshots[j]))
                    continue;
                bool found = false;
                // A transaction is identified by backend and local transaction number together;
                // the backend alone might already be running another transaction.
                for (int k = 0; k < n_newer_snapshots; k++)
                    if (old_snapshots[j].backendId == newer_snapshots[k].backendId &&
                        old_snapshots[j].localTransactionId == newer_snapshots[k].localTransactionId) {
                        found = true;
                        break;
                    }
                if (!found)
                    old_snapshots[j] = VirtualXactId{};
            }
            pfree(newer_snapshots);
        }
        // Tested again because the refresh just above may have cleared entry i itself.
        if (VirtualTransactionIdIsValid(old_snapshots[i]))
            VirtualXactLock(old_snapshots[i], true);
    }
}

/*
 * The concurrent build of an index catalogued but neither ready nor valid,
 * over transactions of its own; closes rel. A session lock keeps the table
 * from being dropped or altered across the commits.
 */
void build_index_concurrently(Relation rel, Oid indexRelationId, bool primary, const char *routine)
{
    // Everything needed later is copied out of the relation first, because rel and what it points
    // to may not be used after the close and the commit.
    Oid relationId = RelationGetRelid(rel);
    LockRelId heaprelid = rel->rd_lockInfo.lockRelId;
    RelationLockId heaplockid{heaprelid.relId, heaprelid.dbId};
    heap_close(rel, NoLock);
    // Taken while the transaction still holds its own lock, so there is no moment at which the
    // table is unlocked. Transaction locks end at each commit below; this one lasts until it is
    // released at the end.
    LockRelationIdForSession(&heaplockid, ShareUpdateExclusiveLock);

    PopActiveSnapshot();
    // Makes the index's catalog row visible to other sessions. From then on new transactions know
    // of the index and take it into account when they choose in-place row updates, even though
    // they don't insert into it yet.
    CommitTransactionCommand();
    StartTransactionCommand();

    /* Every transaction that could insert without knowing of the index must end first. */
    wait_for_share_lock_conflicts(heaprelid);

    // Relations don't stay open across a commit, so table and index are opened anew by id in this
    // transaction.
    Relation heapRel = heap_open(relationId, ShareUpdateExclusiveLock);
    Relation indexRel = index_open(indexRelationId, RowExclusiveLock);
    // The snapshot is taken after the wait, so it sees the work of all the transactions that were
    // waited for.
    PushActiveSnapshot(GetTransactionSnapshot());
    // Read back from the catalog, because the IndexInfo that DefineIndex made belonged to the
    // transaction that has been committed.
    IndexInfo *indexInfo = BuildIndexInfo(indexRel);
    Assert(!indexInfo->ii_ReadyForInserts);
    indexInfo->ii_Concurrent = true;
    indexInfo->ii_BrokenHotChain = false;
    index_build(heapRel, indexRel, indexInfo, primary, false);
    // NoLock keeps both locks until the commit below.
    index_close(indexRel, NoLock);
    heap_close(heapRel, NoLock);

    /* From now on writers maintain the index. */
    set_index_flag(indexRelationId, "indisready", routine);

    PopActiveSnapshot();
    // The ready flag counts for other sessions only from this commit on, which is why it must come
    // before the second wait.
    CommitTransactionCommand();
    StartTransactionCommand();

    // Transactions that began before the flag was visible may still insert rows without an index
    // entry. Once they have ended, every writer maintains the index, and the snapshot taken next
    // sees all rows that were missed.
    wait_for_share_lock_conflicts(heaprelid);

    /* The rows inserted while the index was built but before writers knew of it. */
    Snapshot snapshot = RegisterSnapshot(GetTransactionSnapshot());
    // The snapshot is both registered and made active: it must stay valid through validate_index
    // and the wait after it, which reads its xmin. The two are undone separately at the end.
    PushActiveSnapshot(snapshot);
    validate_index(relationId, indexRelationId, snapshot);

    // validate_index adds only rows that this snapshot can see. A row deleted shortly before may
    // still be visible to an older snapshot, and a query using that snapshot would miss it if the
    // index were already marked valid.
    wait_for_older_snapshots(snapshot->xmin);

    // Must come last, as this flag is what lets queries use the index. The change commits with the
    // transaction left open for the caller.
    set_index_flag(indexRelationId, "indisvalid", routine);
    /* Plans made without the index are rebuilt. */
    CacheInvalidateRelcacheByRelid(relationId);
    PopActiveSnapshot();
    UnregisterSnapshot(snapshot);
    UnlockRelationIdForSession(&heaplockid, ShareUpdateExclusiveLock);
}

} // namespace

// Checks the statement, enters the index in the catalogs and returns its id. The order matters:
// the table is opened and locked first, and the checks all come before index_create. A plain index
// is built by index_create unless skip_build is set. A concurrent one is only catalogued there and
// then built over several transactions, so the caller's transaction is committed on the way and
// nothing allocated in it may be used afterwards.
Oid DefineIndex(IndexStmt *stmt, Oid indexRelationId, bool is_alter_table, bool check_rights, bool skip_build,
                bool quiet)
{
    int numberOfAttributes = list_length(stmt->indexParams);
    if (numberOfAttributes <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("must specify at least one column")));
    if (numberOfAttributes > INDEX_MAX_KEYS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("cannot use more than %d columns in an index", INDEX_MAX_KEYS)));

    Relation rel = open_index_table(stmt, QX_FUNCNAME_MACRO);
    Oid relationId = RelationGetRelid(rel);
    Oid namespaceId = rel->rd_rel->relnamespace;

    // The bootstrap process is exempt, as is a caller that passes check_rights as false. The
    // tablespace check below does not depend on check_rights.
    if (check_rights && !IsBootstrapProcessingMode()) {
        AclResult aclresult = qx_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
    }
    Oid tablespaceId = choose_index_tablespace(stmt, rel, QX_FUNCNAME_MACRO);

    // Needed before the index name, since a generated name is made from these column names.
    List *indexColNames = ChooseIndexColumnNames(stmt->indexParams);
    const char *indexRelationName = stmt->idxname;
    if (indexRelationName == nullptr)
        indexRelationName = ChooseIndexName(RelationGetRelationName(rel), namespaceId, indexColNames,
                                            stmt->excludeOpNames, stmt->primary, stmt->isconstraint);

    const char *accessMethodName;
    FormData_qx_am accessMethodForm;
    Oid accessMethodId =
        lookup_index_access_method(stmt, numberOfAttributes, &accessMethodName, &accessMethodForm, QX_FUNCNAME_MACRO);

    if (stmt->whereClause != nullptr)
        CheckPredicate((Expr *) stmt->whereClause);

    // The options are turned into their stored form and then parsed by the access method's own
    // routine. The parsed result is thrown away; the call is there to raise an error for an
    // unknown or badly formed option.
    Datum reloptions = transformRelOptions(Datum(0), stmt->options, nullptr, nullptr, false, false);
    (void) index_reloptions(accessMethodForm.amoptions, reloptions, true);

    IndexColumns cols;
    IndexInfo *indexInfo = make_index_info(stmt, numberOfAttributes, relationId, accessMethodName, accessMethodId,
                                           accessMethodForm.amcanorder, &cols);

    // Has to follow make_index_info, because it reads the key columns from indexInfo.
    if (stmt->primary)
        index_check_primary_key(rel, indexInfo, is_alter_table);

    if (stmt->isconstraint && !quiet)
        report_implicit_index(stmt, is_alter_table, indexRelationName, rel, QX_FUNCNAME_MACRO);

    // With concurrent set the build is skipped here whatever skip_build says, because
    // build_index_concurrently does it after the commit. The id passed in is replaced by the id of
    // the index that was made.
    indexRelationId = index_create(rel, indexRelationName, indexRelationId, stmt->oldNode, indexInfo, indexColNames,
                                   accessMethodId, tablespaceId, cols.collationObjectId, cols.classObjectId,
                                   cols.coloptions, reloptions, stmt->primary, stmt->isconstraint, stmt->deferrable,
                                   stmt->initdeferred, allowSystemTableMods, skip_build || stmt->concurrent,
                                   stmt->concurrent);

    /* A rebuilt index keeps the comment of the one it replaces. */
    if (stmt->idxcomment != nullptr)
        CreateComments(indexRelationId, RelationRelationId, 0, stmt->idxcomment);

    if (!stmt->concurrent) {
        // The lock stays until the end of the transaction, so the table can't change before the
        // new index is committed.
        heap_close(rel, NoLock);
        return indexRelationId;
    }
    // The comment was stored before this call, so it is committed together with the index's
    // catalog row.
    build_index_concurrently(rel, indexRelationId, stmt->primary, QX_FUNCNAME_MACRO);
    return indexRelationId;
}

// Chooses among the default classes of one access method: an exact match on the type first, then a
// single binary-compatible class of a preferred type, then a single compatible class. InvalidOid
// means that there was none or that the choice was ambiguous; GetIndexOpClass turns that into an
// error.
Oid GetDefaultOpClass(Oid type_id, Oid am_id)
{
    // A domain has no classes of its own and uses those of its base type. The error below
    // therefore names the base type too.
    type_id = getBaseType(type_id);
    char tcategory;
    bool tpreferred;
    get_type_category_preferred(type_id, &tcategory, &tpreferred);

    Oid exact = InvalidOid, compatible = InvalidOid, preferred = InvalidOid;
    int nexact = 0, ncompatible = 0, ncompatiblepreferred = 0;
    // Only the first key column, the access method, is given, so the list holds all of that
    // method's classes, default or not.
    CatCList *opclasses = SearchSysCacheList1(OPCLASS_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(am_id));
    for (int i = 0; i < opclasses->n_members; i++) {
        HeapTuple tup = &opclasses->members[i]->tuple;
        bool isnull;
        if (!DatumGetBool(SysCacheGetAttr(OPCLASS_BY_METHOD_NAME_NAMESPACE, tup, Anum_qx_opclass_opcdefault,
                                          &isnull)))
            continue;
        Oid intype =
            DatumGetObjectId(SysCacheGetAttr(OPCLASS_BY_METHOD_NAME_NAMESPACE, tup, Anum_qx_opclass_opcintype, &isnull));
        if (intype == type_id) {
            exact = HeapTupleGetOid(tup);
            nexact++;
        } else if (IsBinaryCoercible(type_id, intype)) {
            // Keeps the last match seen, which is why it may be returned only if ncompatible is 1.
            compatible = HeapTupleGetOid(tup);
            ncompatible++;
            char category;
            bool ispreferred;
            get_type_category_preferred(intype, &category, &ispreferred);
            // A preferred type counts only within the category of the column's type. With two
            // compatible classes, one of them for such a type, ncompatible is 2 and
            // ncompatiblepreferred is 1, and the preferred class settles the choice.
            if (ispreferred && category == tcategory) {
                preferred = compatible;
                ncompatiblepreferred++;
            }
        }
    }
    ReleaseSysCacheList(opclasses);

    // Two defaults for the very same type contradict each other, so this is an error rather than a
    // mere failure to choose.
    if (nexact > 1)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("there are multiple default operator classes for data type %s",
                               format_type_be(type_id))));
    if (nexact == 1)
        return exact;
    if (ncompatiblepreferred == 1)
        return preferred;
    if (ncompatible == 1)
        return compatible;
    return InvalidOid;
}

/* ---- REINDEX ---- */

namespace {

/* Checks the index before it is locked, and locks its table first, as reindex_index will. */
void RangeVarCallbackForReindexIndex(const RangeVar *relation, Oid relId, Oid oldRelId, void *arg)
{
    // Holds the id of the table locked by an earlier call, or InvalidOid. The name lookup may call
    // back more than once if the name comes to mean another relation meanwhile, so this state has
    // to survive between calls.
    Oid *heapOid = static_cast<Oid *>(arg);
    // The name now leads to another index or to none, so the lock on the former index's table is
    // given up before another one is taken.
    if (relId != oldRelId && OidIsValid(oldRelId) && OidIsValid(*heapOid)) {
        UnlockRelationOid(*heapOid, ShareLock);
        *heapOid = InvalidOid;
    }
    // The name was not found. The lookup itself reports that, as ReindexIndex does not allow a
    // missing index.
    if (!OidIsValid(relId))
        return;
    char relkind = get_rel_relkind(relId);
    if (relkind == '\0')
        return; /* dropped meanwhile */
    if (relkind != 'i')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not an index", relation->relname)));
    if (!qx_class_ownercheck(relId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, relation->relname);
    // The table is locked before the index because other commands take their locks in that order;
    // the reverse could deadlock with them. If relId is unchanged, the lock from the earlier call
    // still stands. The true argument lets a vanished index give InvalidOid instead of an error.
    if (relId != oldRelId) {
        *heapOid = IndexGetRelation(relId, true);
        if (OidIsValid(*heapOid))
            LockRelationOid(*heapOid, ShareLock);
    }
}

} // namespace

// The callback checks kind and ownership and takes a ShareLock on the table; then the index itself
// is locked exclusively. heapOid only carries the callback's state and is not read here.
void ReindexIndex(RangeVar *indexRelation)
{
    Oid heapOid = InvalidOid;
    Oid indOid = RangeVarGetRelidExtended(indexRelation, AccessExclusiveLock, false, false,
                                          RangeVarCallbackForReindexIndex, &heapOid);
    reindex_index(indOid, false);
}

void ReindexTable(RangeVar *relation)
{
    // Ownership is checked by the callback during the name lookup, before the lock is taken, so a
    // user without rights can't hold up others by waiting for it.
    Oid heapOid = RangeVarGetRelidExtended(relation, ShareLock, false, false, RangeVarCallbackOwnsTable, nullptr);
    // False means that nothing was rebuilt, neither on the table nor on its toast table, and is
    // reported as a notice rather than an error.
    if (!reindex_relation(heapOid, REINDEX_REL_PROCESS_TOAST))
        ereport(NOTICE, (errmsg("table \"%s\" has no indexes", relation->relname)));
}

// Rebuilds the indexes of the current database's tables in two steps: it first collects the table
// ids in one scan of the catalog, then handles each table in its own transaction. It commits the
// caller's transaction, so it can't be undone as a whole, and it returns with a fresh one open.
// do_system and do_user choose which tables take part.
void ReindexDatabase(const char *databaseName, bool do_system, bool do_user)
{
    Assert(databaseName != nullptr);
    if (strcmp(databaseName, get_database_name(MyDatabaseId)) != 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("can only reindex the currently open database")));
    if (!qx_database_ownercheck(MyDatabaseId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, databaseName);

    /* The list must outlive the per-table transactions. */
    MemoryContext private_context =
        AllocSetContextCreate(PortalContext, "ReindexDatabase", 0, 8 * 1024, 8 * 1024 * 1024);

    // The list is switched into this context at each append, because the list cells are allocated
    // in whatever context is current.
    MemoryContext old = MemoryContextSwitchTo(private_context);
    List *relids = NIL;
    /* qx_class first: every later rebuild reads it. */
    if (do_system)
        relids = lappend_oid(relids, RelationRelationId);
    MemoryContextSwitchTo(old);

    Relation relationRelation = heap_open(RelationRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(relationRelation, SnapshotNow, 0, nullptr);
    // Only ordinary tables are collected. Toast tables need no entry of their own, as
    // reindex_relation handles them along with their table.
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        auto *classtuple = catalog_form<FormData_qx_class>(tuple);
        Oid relid = HeapTupleGetOid(tuple);
        if (classtuple->relkind != 'r')
            continue;
        /* Another session's temporary tables live in buffers this one cannot read. */
        if (classtuple->relpersistence == 't' && !isTempNamespace(classtuple->relnamespace))
            continue;
        // System tables need do_system and all others do_user; with both flags false the list
        // stays empty.
        if (IsSystemClass(relid, classtuple)) {
            if (!do_system)
                continue;
        } else if (!do_user) {
            continue;
        }
        // Already at the head of the list if system tables were asked for; without this test it
        // would be rebuilt twice.
        if (relid == RelationRelationId)
            continue;
        old = MemoryContextSwitchTo(private_context);
        relids = lappend_oid(relids, relid);
        MemoryContextSwitchTo(old);
    }
    // The scan is finished before any index is rebuilt, so the rebuilds can't disturb it and no
    // scan is open at the commit.
    heap_endscan(scan);
    heap_close(relationRelation, AccessShareLock);

    /* One transaction per table: what was rebuilt stays rebuilt if a later table fails. */
    PopActiveSnapshot();
    CommitTransactionCommand();
    ListItem *l;
    foreach(l, relids)
    {
        Oid relid = lfirst_oid(l);
        // The new snapshot sees what the earlier rounds committed, and the commit at the end of
        // the round releases this table's locks before the next table is started.
        StartTransactionCommand();
        PushActiveSnapshot(GetTransactionSnapshot());
        if (reindex_relation(relid, REINDEX_REL_PROCESS_TOAST))
            ereport(NOTICE, (errmsg("table \"%s.%s\" was reindexed", get_namespace_name(get_rel_namespace(relid)),
                                    get_rel_name(relid))));
        PopActiveSnapshot();
        CommitTransactionCommand();
    }
    // The caller expects to return into an open transaction, which it will end itself. The list's
    // context goes only now, after the loop has read its last entry.
    StartTransactionCommand();
    MemoryContextDelete(private_context);
}
