/*
 * The money type: a signed 64-bit count of the smallest currency unit,
 * read and written with the monetary conventions of the current locale.
 */
#pragma once

#include "catalog/qx_oids.h"
#include "fmgr.h"

using Cash = int64;

static inline Cash DatumGetCash(Datum d) { return DatumGetInt64(d); }
static inline Datum CashGetDatum(Cash c) { return Int64GetDatum(c); }

