/*
 * Relation descriptors, as far as resource owners need them.
 *
 * TODO(standin:relcache): the relation cache replaces this with the full descriptor.
 */
#pragma once

#include "corvex.h"

#include "storage/relfilenode.h"

struct RelationData {
    NameData relname;
    int rd_refcnt;
    RelFileNode rd_node; /* the relation's files */
};
using Relation = RelationData *;

static inline const char *RelationGetRelationName(Relation rel) { return NameStr(rel->relname); }
