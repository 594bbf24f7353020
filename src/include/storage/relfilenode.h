/*
 * The physical identity of a relation's files: tablespace, database and
 * relation file numbers.
 */
#pragma once

#include "c.h"

struct RelFileNode {
    Oid spcNode;
    Oid dbNode;
    Oid relNode;
};

static inline bool RelFileNodeEquals(const RelFileNode &a, const RelFileNode &b)
{
    return a.relNode == b.relNode && a.dbNode == b.dbNode && a.spcNode == b.spcNode;
}
