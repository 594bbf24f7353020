/*
 * Name lookup along the schema search path.
 *
 * TODO(standin): only the conversion lookup is declared so far; the catalog
 * subsystem completes this header and replaces the stand-in definition in
 * catalog/conversion_standin.cpp (a real definition overrides the weak one).
 */
#pragma once

#include "c.h"

/*
 * The default conversion procedure from one encoding to the other visible
 * on the search path, or 0 when there is none. Needs a transaction.
 */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* Test fixture of the stand-in: makes proc (0: none) the default for the pair. */
void standin_set_default_conversion(int32 for_encoding, int32 to_encoding, Oid proc);
