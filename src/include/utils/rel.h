/*
 * Relation descriptors: what the access methods, the buffer manager and
 * resource owners read of an open relation.
 *
 * TODO(standin:relcache): the relation cache replaces this with the full
 * descriptor built from the catalogs; until then tests fill in the fields
 * below and register descriptors in relcache.cpp's table.
 */
#pragma once

#include "corvex.h"

#include "storage/relfilenode.h"

struct SMgrRelationData;
struct tupleDesc;
struct Bitmapset;
struct varlena;
struct ResolvedFunction;

/* What the heavyweight lock of the relation is taken on: database 0 for a shared relation. */
struct LockRelId {
    Oid relId;
    Oid dbId;
};
struct LockInfoData {
    LockRelId lockRelId;
};

/*
 * TODO(standin:relcache): the relation's catalog row, as far as the heap
 * reads it; the catalog's own row layout completes it.
 */
struct FormData_qx_class {
    Oid relnamespace;
    Oid reltoastrelid; /* its TOAST table, 0 when none */
    bool relhasoids;
    char relkind;      /* 'r' table, 'i' index, 'S' sequence, 'v' view, 'c' composite type, 't' TOAST, 'f' foreign */
};
using Form_qx_class = FormData_qx_class *;

/*
 * TODO(standin:relcache): an index's catalog row, as far as the index
 * methods read it; the catalog's own row layout completes it.
 */
struct FormData_qx_index {
    Oid indexrelid;
    Oid indrelid;
    int16 indnatts;    /* key columns */
    bool indisunique;
    int16 indkey[32];  /* heap column number of each index column */
};
using Form_qx_index = FormData_qx_index *;

/* Per-column option bits of an index (rd_indoption). */
#define INDOPTION_DESC 0x0001
#define INDOPTION_NULLS_FIRST 0x0002


struct RelationData {
    NameData relname;
    int rd_refcnt;
    RelFileNode rd_node;         /* the relation's files */
    SMgrRelationData *rd_smgr;   /* storage handle, opened on first use; may be null */
    int rd_backend;              /* owning backend of a temporary relation, -1 otherwise */
    char relpersistence;         /* 'p' permanent, 'u' unlogged, 't' temporary */
    Oid rd_id;                   /* the relation's OID */
    LockInfoData rd_lockInfo;
    Form_qx_class rd_rel;        /* its catalog row; null in the bare descriptors of storage tests */
    tupleDesc *rd_att;           /* its row type */
    varlena *rd_options;         /* parsed relation options (access/reloptions.h), null for none */
    SubTransactionId rd_createSubid;          /* created in this subtransaction, else 0 */
    SubTransactionId rd_newRelfilenodeSubid;  /* new file node in this subtransaction, else 0 */
    Bitmapset *rd_indexattr;     /* columns that indexes use (+8, system columns included) */
    MemoryContext rd_indexcxt;   /* an index's own memory context; null when it has none */
    void *rd_amcache;            /* the index access method's cached data (in rd_indexcxt), or null */
    /* Indexes only (null otherwise); the arrays have one entry per index column, in rd_indexcxt. */
    Form_qx_index rd_index;      /* the index's catalog row */
    uint16 rd_amsupport;         /* support procedures per column (the access method's row) */
    Oid *rd_opfamily;            /* operator family of each column */
    Oid *rd_opcintype;           /* input type of each column's operator class */
    RegProcedure *rd_support;    /* rd_amsupport procedures per column, 0 where none */
    ResolvedFunction *rd_supportinfo; /* their resolved forms, parallel to rd_support; unresolved ones zero */
    int16 *rd_indoption;         /* INDOPTION_* bits of each column */
    Oid *rd_indcollation;        /* collation of each column */
};
using Relation = RelationData *;

static inline const char *RelationGetRelationName(Relation rel) { return NameStr(rel->relname); }
static inline Oid RelationGetRelid(Relation rel) { return rel->rd_id; }
static inline tupleDesc *RelationGetDescr(Relation rel) { return rel->rd_att; }
static inline bool RelationNeedsWAL(Relation rel) { return rel->relpersistence == 'p'; }
static inline bool RelationUsesLocalBuffers(Relation rel) { return rel->relpersistence == 't'; }
static inline bool RelationGetRelhasoids(Relation rel) { return rel->rd_rel != nullptr && rel->rd_rel->relhasoids; }
static inline int IndexRelationGetNumberOfAttributes(Relation rel) { return rel->rd_index->indnatts; }
static inline char RelationGetRelkind(Relation rel) { return rel->rd_rel != nullptr ? rel->rd_rel->relkind : 'r'; }
