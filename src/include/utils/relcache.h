/*
 * The relation cache: descriptors of open relations, reference counted.
 */
#pragma once

#include "utils/rel.h"

/* Drops one reference taken by the relation opener; the current owner records it. */
void RelationClose(Relation relation);
