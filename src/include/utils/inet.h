/*
 * Network address types: the helpers the planner uses to turn network
 * containment into address ranges.
 */
#pragma once

#include "corvex.h"

/* The lowest address of the network of an inet/cidr datum, as an inet datum. */
Datum network_scan_first(Datum in);
/* The highest address of the network of an inet/cidr datum, as an inet datum. */
Datum network_scan_last(Datum in);
