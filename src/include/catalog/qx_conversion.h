/*
 * Rows of qx_conversion, the encoding conversions of each schema. Readers
 * here; the row makers come with CREATE CONVERSION.
 */
#pragma once

#include "c.h"

/*
 * The procedure of the default conversion of schema connamespace from
 * for_encoding to to_encoding, or 0 when there is none. Needs a transaction
 * and the catalog caches.
 */
Oid FindDefaultConversion(Oid connamespace, int32 for_encoding, int32 to_encoding);
