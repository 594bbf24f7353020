/*
 * Name lookup along the schema search path, and the search path setting.
 */
#pragma once

#include "c.h"

#include "mb/qx_wchar.h"

/*
 * The default conversion procedure from one encoding to the other visible
 * on the search path, or 0 when there is none. Needs a transaction.
 */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/*
 * TODO(standin:catalog): the conversion catalog along the search path
 * replaces this table of default conversion procedures (0: none), which
 * tests fill (support/standins.h).
 */
extern Oid StandinDefaultConversion[QX_ENCODING_COUNT][QX_ENCODING_COUNT];
