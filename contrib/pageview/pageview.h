// What the page functions of this module share: opening a relation named by
// a text argument and turning a bytea argument into a whole page image.
#pragma once

#include "corvex.h"

#include "storage/bufpage.h"
#include "utils/rel.h"

namespace pageview {

/* The relation a text name (possibly qualified) denotes, locked access-share. */
Relation open_relation_by_text(const text *relname);

/* Another backend's temporary relation lives in buffers this one cannot read. */
void refuse_other_temp(Relation rel, const char *routine = __builtin_FUNCTION());

/*
 * The page image in a bytea argument. Anything but exactly one page is
 * refused, so the decoders below may trust that every offset up to BLCKSZ
 * lies within the value.
 */
Page page_image_argument(bytea *raw, const char *routine = __builtin_FUNCTION());

/* ERROR when an item of lp_len bytes at lp_off does not lie within a page after its header. */
void check_item_bounds(unsigned lp, unsigned lp_off, unsigned lp_len, const char *routine = __builtin_FUNCTION());

/* The page's line pointer count, refusing a lower offset beyond the page's end. */
OffsetNumber checked_max_offset(Page page, const char *routine = __builtin_FUNCTION());

} // namespace pageview
