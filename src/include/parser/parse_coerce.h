/*
 * Type coercion during parse analysis: which conversions exist between two
 * types and how an expression is converted.
 */
#pragma once

#include "corvex.h"

/* A value of srctype can be used as targettype without any conversion. */
bool IsBinaryCoercible(Oid srctype, Oid targettype);
