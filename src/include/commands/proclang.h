/*
 * Procedural languages.
 */
#pragma once

#include "c.h"

/* The OID of the language of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_language_oid(const char *langname, bool missing_ok);
