// What GiST support functions are handed, built for direct calls: a page
// whose special area says leaf or inner, and entry vectors of given keys.
#pragma once

#include "corvex.h"

#include "access/gist.h"
#include "storage/bufpage.h"
#include "utils/palloc.h"

#include <vector>

struct TestGistPage {
    alignas(8) char buf[BLCKSZ];
    explicit TestGistPage(bool leaf)
    {
        PageInit(buf, BLCKSZ, sizeof(GistPageOpaqueData));
        GistPageGetOpaque(buf)->flags = leaf ? F_LEAF : 0;
    }
};

// The keys as entries 0 .. n-1, or 1 .. n behind an unused slot 0 as picksplit takes them.
inline GistKeyVector *gist_entry_vector(const std::vector<Datum> &keys, bool leading_slot)
{
    size_t n = keys.size() + (leading_slot ? 1 : 0);
    auto *v = (GistKeyVector *) palloc0(GistKeyVectorHeaderSize + n * sizeof(GistKeyEntry));
    v->n = (int32) n;
    for (size_t i = 0; i < keys.size(); i++)
        gistentryinit(v->vector[i + (leading_slot ? 1 : 0)], keys[i], nullptr, nullptr, (OffsetNumber) (i + 1),
                      false);
    return v;
}
