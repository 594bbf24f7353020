/*
 * Index commands and the generated-name rule shared by indexes, constraints
 * and sequences.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/index.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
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

char *makeObjectName(const char *name1, const char *name2, const char *label)
{
    int name1chars = int(strlen(name1));
    int name2chars = name2 != nullptr ? int(strlen(name2)) : 0;
    int overhead = 0;
    if (name2 != nullptr)
        overhead++; /* "_" */
    if (label != nullptr)
        overhead += int(strlen(label)) + 1;
    int availchars = NAMEDATALEN - 1 - overhead;
    Assert(availchars > 0);

    /* Shorten the longer part first so that both stay recognisable. */
    while (name1chars + name2chars > availchars) {
        if (name1chars > name2chars)
            name1chars--;
        else
            name2chars--;
    }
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

char *ChooseRelationName(const char *name1, const char *name2, const char *label, Oid namespaceid)
{
    char modlabel[NAMEDATALEN];
    snprintf(modlabel, sizeof(modlabel), "%s", label);
    for (int pass = 1;; pass++) {
        char *relname = makeObjectName(name1, name2, modlabel);
        if (!OidIsValid(get_relname_relid(relname, namespaceid)))
            return relname;
        pfree(relname);
        snprintf(modlabel, sizeof(modlabel), "%s%d", label, pass);
    }
}

/*
 * TODO(standin:commands): CREATE INDEX proper (expressions, predicates,
 * options, privilege checks, concurrent builds, exclusion constraints) comes
 * with the index commands. This form serves plain column indexes, which is
 * all the bootstrap script declares, and the key constraints of CREATE TABLE.
 */
Oid DefineIndex(IndexStmt *stmt, Oid indexRelationId, bool is_alter_table, bool, bool skip_build, bool quiet)
{
    LockMode lockmode = IsBootstrapProcessingMode() ? NoLock : ShareLock;
    Relation rel = heap_openrv(stmt->relation, lockmode);

    if (stmt->whereClause != nullptr || stmt->options != NIL || stmt->excludeOpNames != NIL || stmt->concurrent)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("this form of CREATE INDEX is not supported yet")));

    HeapTuple amtuple = SearchSysCache1(ACCESS_METHOD_BY_NAME, CStringGetDatum(stmt->accessMethod));
    if (amtuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("access method \"%s\" does not exist", stmt->accessMethod)));
    Oid accessMethodId = HeapTupleGetOid(amtuple);
    ReleaseSysCache(amtuple);

    int numberOfAttributes = list_length(stmt->indexParams);
    if (numberOfAttributes <= 0 || numberOfAttributes > INDEX_MAX_KEYS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("cannot use more than %d columns in an index", INDEX_MAX_KEYS)));

    IndexInfo *indexInfo = makeNode(IndexInfo);
    indexInfo->ii_NumIndexAttrs = numberOfAttributes;
    indexInfo->ii_KeyAttrNumbers = palloc_array<int16>(size_t(numberOfAttributes));
    indexInfo->ii_Unique = stmt->unique;
    indexInfo->ii_ReadyForInserts = true;

    Oid *collationObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    Oid *classObjectId = palloc_array<Oid>(size_t(numberOfAttributes));
    int16 *coloptions = palloc_array<int16>(size_t(numberOfAttributes));
    List *indexColNames = NIL;
    TupleDesc desc = RelationGetDescr(rel);
    int n = 0;
    ListItem *cell;
    foreach(cell, stmt->indexParams)
    {
        auto *elem = static_cast<IndexElem *>(lfirst(cell));
        if (elem->name == nullptr)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("index expressions are not supported yet")));
        int attnum = 0;
        for (int i = 0; i < desc->natts; i++)
            if (!desc->attrs[i]->attisdropped && strcmp(NameStr(desc->attrs[i]->attname), elem->name) == 0)
                attnum = i + 1;
        /* The one system column an index may have. */
        if (attnum == 0 && desc->tdhasoid && strcmp(elem->name, "oid") == 0)
            attnum = ObjectIdAttributeNumber;
        if (attnum == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" does not exist", elem->name)));
        indexInfo->ii_KeyAttrNumbers[n] = int16(attnum);
        collationObjectId[n] = attnum > 0 ? desc->attrs[attnum - 1]->attcollation : InvalidOid;
        /* Key constraints name no operator class: their columns take the type's default. */
        if (elem->opclass == NIL) {
            Oid atttype = attnum > 0 ? desc->attrs[attnum - 1]->atttypid : OIDOID;
            classObjectId[n] = GetDefaultOpClass(atttype, accessMethodId);
            if (!OidIsValid(classObjectId[n]))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("data type %s has no default operator class for access method \"%s\"",
                                       format_type_be(atttype), stmt->accessMethod),
                                errhint("You must specify an operator class for the index or define a default "
                                        "operator class for the data type.")));
            coloptions[n] = 0;
            indexColNames = lappend(indexColNames, elem->name);
            n++;
            continue;
        }
        if (list_length(elem->opclass) != 1)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("qualified operator class names are not supported yet")));
        const char *opcname = strVal(linitial(elem->opclass));
        HeapTuple opctuple = SearchSysCache3(OPCLASS_BY_METHOD_NAME_NAMESPACE, ObjectIdGetDatum(accessMethodId),
                                             CStringGetDatum(opcname), ObjectIdGetDatum(QX_CATALOG_NAMESPACE));
        if (opctuple == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("operator class \"%s\" does not exist for access method \"%s\"", opcname,
                                   stmt->accessMethod)));
        classObjectId[n] = HeapTupleGetOid(opctuple);
        ReleaseSysCache(opctuple);
        coloptions[n] = 0;
        indexColNames = lappend(indexColNames, elem->name);
        n++;
    }

    if (stmt->primary)
        index_check_primary_key(rel, indexInfo, is_alter_table);

    /* A key constraint without a name: table_pkey, or table_columns_key. */
    const char *indexName = stmt->idxname;
    if (indexName == nullptr) {
        if (stmt->primary) {
            indexName = ChooseRelationName(RelationGetRelationName(rel), nullptr, "pkey", rel->rd_rel->relnamespace);
        } else {
            std::string columns;
            ListItem *lc;
            foreach(lc, indexColNames)
                columns += (columns.empty() ? "" : "_") + std::string(static_cast<const char *>(lfirst(lc)));
            indexName = ChooseRelationName(RelationGetRelationName(rel), columns.c_str(),
                                           stmt->isconstraint ? "key" : "idx", rel->rd_rel->relnamespace);
        }
    }

    /* A key constraint makes an index the user did not ask for by name: say so. */
    if (stmt->isconstraint && !quiet) {
        const char *constraint_type;
        if (stmt->primary)
            constraint_type = "PRIMARY KEY";
        else if (stmt->unique)
            constraint_type = "UNIQUE";
        else if (stmt->excludeOpNames != NIL)
            constraint_type = "EXCLUDE";
        else
            elog(ERROR, "unknown constraint type");
        ereport(NOTICE, (errmsg("%s %s will create implicit index \"%s\" for table \"%s\"",
                                is_alter_table ? "ALTER TABLE / ADD" : "CREATE TABLE /", constraint_type, indexName,
                                RelationGetRelationName(rel))));
    }

    Oid tablespace = rel->rd_rel->relisshared ? GLOBALTABLESPACE_OID : rel->rd_rel->reltablespace;
    Oid indexOid = index_create(rel, indexName, indexRelationId, InvalidOid, indexInfo, indexColNames,
                                accessMethodId, tablespace, collationObjectId, classObjectId, coloptions, (Datum) 0,
                                stmt->primary, stmt->isconstraint, stmt->deferrable, stmt->initdeferred, true,
                                skip_build, false);
    heap_close(rel, NoLock);
    return indexOid;
}

Oid GetDefaultOpClass(Oid type_id, Oid am_id)
{
    /* qx_opclass columns read here. */
    constexpr int Anum_qx_opclass_opcintype = 6;
    constexpr int Anum_qx_opclass_opcdefault = 7;

    type_id = getBaseType(type_id);
    char tcategory;
    bool tpreferred;
    get_type_category_preferred(type_id, &tcategory, &tpreferred);

    Oid exact = InvalidOid, compatible = InvalidOid, preferred = InvalidOid;
    int nexact = 0, ncompatible = 0, ncompatiblepreferred = 0;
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
            compatible = HeapTupleGetOid(tup);
            ncompatible++;
            char category;
            bool ispreferred;
            get_type_category_preferred(intype, &category, &ispreferred);
            if (ispreferred && category == tcategory) {
                preferred = compatible;
                ncompatiblepreferred++;
            }
        }
    }
    ReleaseSysCacheList(opclasses);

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
