/*
 * The generator of the genetic join search.
 */
#include "corvex.h"

#include "optimizer/geqo_random.h"

#include <cstring>

#include "optimizer/geqo.h"
#include "port/random.h"

void geqo_set_seed(PlannerInfo *root, double seed)
{
    auto *private_state = (GeqoPrivateState *) root->join_search_state;

    /* The seed's bytes most significant first, as a big-endian host holds them. */
    uint64 bits;
    static_assert(sizeof(bits) == sizeof(seed));
    std::memcpy(&bits, &seed, sizeof(bits));
    uint8 bytes[8];
    for (int i = 0; i < 8; i++)
        bytes[i] = (uint8) (bits >> (56 - 8 * i));

    /* Only the first six bytes fit the three state words. */
    for (int i = 0; i < 3; i++)
        private_state->random_state[i] = (unsigned short) ((bytes[2 * i] << 8) | bytes[2 * i + 1]);
}

double geqo_rand(PlannerInfo *root)
{
    auto *private_state = (GeqoPrivateState *) root->join_search_state;
    return qx_erand48(private_state->random_state);
}
