/*
 * Relation descriptors: what the access methods, the buffer manager and
 * resource owners read of an open relation. The relation cache
 * (utils/relcache.h) builds them from the catalogs and owns them; callers
 * only read them.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_columns.h"
#include "fmgr.h"
#include "storage/relfilenode.h"

struct SMgrRelationData;
struct HeapTupleData;
struct TriggerDesc;
struct Node;
struct tupleDesc;
struct Bitmapset;
struct varlena;
struct List;
struct IndexInfo;

/* What the heavyweight lock of the relation is taken on: database 0 for a shared relation. */
struct LockRelId {
    Oid relId;
    Oid dbId;
};
struct LockInfoData {
    LockRelId lockRelId;
};

/* The relation cache stores a class row's fixed part byte for byte. */
static_assert(sizeof(FormData_qx_class) == 132, "a class row is the catalog row's fixed part");
static_assert(offsetof(FormData_qx_class, relfrozenxid) == 128, "class row layout");

/*
 * An index's resolved access-method entry points, one per function column of
 * its access-method row; a slot whose function_oid is 0 is not resolved yet.
 * Kept in the index's memory context.
 */
struct RelationAmInfo {
    ResolvedFunction aminsert;
    ResolvedFunction ambeginscan;
    ResolvedFunction amgettuple;
    ResolvedFunction amgetbitmap;
    ResolvedFunction amrescan;
    ResolvedFunction amendscan;
    ResolvedFunction ammarkpos;
    ResolvedFunction amrestrpos;
    ResolvedFunction ambuild;
    ResolvedFunction ambuildempty;
    ResolvedFunction ambulkdelete;
    ResolvedFunction amvacuumcleanup;
    ResolvedFunction amcanreturn;
    ResolvedFunction amcostestimate;
    ResolvedFunction amoptions;
};

/* One rewrite rule of a relation, from its qx_rewrite row; in the descriptor's rules context. */
struct RewriteRule {
    Oid ruleId;
    int32 event;     /* command type: the row's ev_type digit */
    int16 attrno;
    Node *qual;
    List *actions;   /* of Query */
    char enabled;
    bool isInstead;
};

struct RelationRuleSet {
    int32 numLocks;
    RewriteRule **rules;
};

struct RelationData {
    int rd_refcnt;
    bool rd_isnailed;            /* never removed from the cache nor freed */
    bool rd_isvalid;             /* false: revalidate before the next use */
    char rd_indexvalid;          /* index list: 0 unknown, 1 read from qx_index, 2 imposed */
    RelFileNode rd_node;         /* the relation's files */
    SMgrRelationData *rd_smgr;   /* storage handle, opened on first use; may be null */
    int rd_backend;              /* owning backend of a temporary relation, -1 otherwise */
    Oid rd_id;                   /* the relation's OID */
    LockInfoData rd_lockInfo;
    Form_qx_class rd_rel;        /* its catalog row: name, persistence ('p', 'u', 't'), kind ... */
    tupleDesc *rd_att;           /* its row type */
    varlena *rd_options;         /* parsed relation options (access/reloptions.h), null for none */
    SubTransactionId rd_createSubid;          /* created in this subtransaction, else 0 */
    SubTransactionId rd_newRelfilenodeSubid;  /* new file node in this subtransaction, else 0 */
    List *rd_indexlist;          /* index OIDs in ascending order, when rd_indexvalid is not 0 */
    Oid rd_oidindex;             /* the unique index on the oid column, 0 when none */
    Bitmapset *rd_indexattr;     /* columns that indexes use (+8, system columns included) */
    MemoryContext rd_indexcxt;   /* an index's own memory context; null when it has none */
    void *rd_amcache;            /* the index access method's cached data (in rd_indexcxt), or null */
    /* Index descriptors only (null in other relations): */
    FormData_qx_index *rd_index; /* its qx_index row */
    FormData_qx_am *rd_am;       /* its access method's row */
    RelationAmInfo *rd_aminfo;   /* resolved entry points, in rd_indexcxt */
    Oid *rd_opfamily;            /* per column: the operator family */
    Oid *rd_opcintype;           /* per column: the operator class's input type */
    RegProcedure *rd_support;    /* amsupport per column, column-major; 0 for none */
    ResolvedFunction *rd_supportinfo; /* the same positions resolved on first use, in rd_indexcxt */
    int16 *rd_indoption;         /* per column: INDOPTION_* bits */
    Oid *rd_indcollation;        /* per column: the collation, 0 for none */
    HeapTupleData *rd_indextuple; /* private copy of the whole qx_index row; rd_index points into it */
    List *rd_indexprs;           /* index expressions, null until requested (in rd_indexcxt) */
    List *rd_indpred;            /* implicit-AND predicate, null until requested (in rd_indexcxt) */
    IndexInfo *rd_indexinfo;     /* what index maintenance needs of the definition, null until requested (in rd_indexcxt) */
    Oid *rd_exclops;             /* per column: exclusion operator, null until requested */
    Oid *rd_exclprocs;           /* per column: its function */
    uint16 *rd_exclstrats;       /* per column: its strategy in the column's family */
    /* Any relation: */
    RelationRuleSet *rd_rules;   /* null when it has no rules */
    MemoryContext rd_rulescxt;   /* holds rd_rules and its trees, or null */
    TriggerDesc *trigdesc;       /* null when it has no triggers */
    Oid rd_toastoid;             /* while a table is rewritten: the old table's TOAST table, else 0 */
    void *pgstat_info;           /* the statistics code's per-table counters; kept across rebuilds */
};
using Relation = RelationData *;

/* Column options of an index (rd_indoption). */
#define INDOPTION_DESC 0x0001
#define INDOPTION_NULLS_FIRST 0x0002

static inline const char *RelationGetRelationName(Relation rel) { return NameStr(rel->rd_rel->relname); }
static inline Oid RelationGetRelid(Relation rel) { return rel->rd_id; }
static inline tupleDesc *RelationGetDescr(Relation rel) { return rel->rd_att; }
static inline bool RelationNeedsWAL(Relation rel) { return rel->rd_rel->relpersistence == 'p'; }
static inline bool RelationUsesLocalBuffers(Relation rel) { return rel->rd_rel->relpersistence == 't'; }
static inline bool RelationGetRelhasoids(Relation rel) { return rel->rd_rel != nullptr && rel->rd_rel->relhasoids; }
static inline char RelationGetRelkind(Relation rel) { return rel->rd_rel != nullptr ? rel->rd_rel->relkind : 'r'; }
static inline int IndexRelationGetNumberOfAttributes(Relation rel) { return rel->rd_index->indnatts; }
