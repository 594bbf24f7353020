/*
 * Relation information for the planner.
 */
#include "corvex.h"

#include "optimizer/plancat.h"

#include "access/htup.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"

void estimate_rel_size(Relation rel, int32 *, BlockNumber *pages, double *tuples, double *allvisfrac)
{
    /*
     * TODO(standin:planner): the density from the catalog's page and tuple
     * counts or from the row type's estimated width, and the visibility
     * map's all-visible count; until then the page count at a density of
     * rows of 32 data bytes.
     */
    BlockNumber curpages = RelationGetNumberOfBlocks(rel);
    Size tuple_width = MAXALIGN(SizeofHeapTupleHeader + 32) + sizeof(ItemIdData);
    double density = double(BLCKSZ - SizeOfPageHeaderData) / double(tuple_width);
    *pages = curpages;
    *tuples = curpages == 0 ? 0 : double(curpages) * density;
    *allvisfrac = 0;
}
