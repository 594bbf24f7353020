/*
 * The individuals of the genetic join search: a tour is a permutation of
 * the numbers 1 .. n of the search's initial relations, and its cost the
 * total cost of the join tree it describes.
 */
#pragma once

#include "corvex.h"

/* One relation number, 1 .. n. */
using Gene = int32;

struct GeqoChromosome {
    Gene *tour; /* n + 1 genes; positions 0 .. n - 1 hold the tour */
    double cost;
};

/* The population, kept sorted by ascending cost (best first). */
struct GeqoPool {
    GeqoChromosome *members;
    int32 size;
    int32 tour_length;
};
