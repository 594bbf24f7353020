/*
 * Relation descriptors, as far as resource owners need them.
 *
 * TODO(standin:relcache): the relation cache replaces this with the full descriptor.
 */
#pragma once

#include "corvex.h"

#include "storage/relfilenode.h"

struct SMgrRelationData;

struct RelationData {
    NameData relname;
    int rd_refcnt;
    RelFileNode rd_node;         /* the relation's files */
    SMgrRelationData *rd_smgr;   /* storage handle, opened on first use; may be null */
    int rd_backend;              /* owning backend of a temporary relation, -1 otherwise */
    char relpersistence;         /* 'p' permanent, 'u' unlogged, 't' temporary */
    varlena *rd_options;         /* parsed relation options (access/reloptions.h), null for none */
};
using Relation = RelationData *;

static inline const char *RelationGetRelationName(Relation rel) { return NameStr(rel->relname); }
