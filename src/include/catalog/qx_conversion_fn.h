/*
 * Encoding conversion rows of qx_conversion. Callers have resolved names and
 * checked privileges; they hold an open transaction.
 */
#pragma once

#include "corvex.h"

/* Inserts the conversion and records its dependencies; its OID. */
Oid ConversionCreate(const char *conname, Oid connamespace, Oid conowner, int32 conforencoding,
                     int32 contoencoding, Oid conproc, bool def);

/* Deletes the conversion's row (for the deletion driver). */
void RemoveConversionById(Oid conversionOid);

/* The function of the schema's default conversion from for_encoding to to_encoding, or 0. */
Oid FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding);
