/*
 * VACUUM and ANALYZE, and what long maintenance loops of the access
 * methods call while they work.
 */
#pragma once

#include "c.h"

/* Serves pending interrupts and, with cost-based delay on, sleeps once the cost limit is reached. Call with no buffer lock held. */
void vacuum_delay_point();
