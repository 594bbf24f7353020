/*
 * The first header of every client-program source file: the fundamental
 * types and the allocation routines that print "out of memory" and exit.
 */
#pragma once

#ifndef FRONTEND
#define FRONTEND 1
#endif

#include "c.h"
#include "common/fe_memutils.h"
