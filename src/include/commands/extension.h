/*
 * Extensions: whether an extension's script is running, and names of
 * installed extensions.
 */
#pragma once

#include "c.h"

/* True, with the extension's OID, while CREATE or ALTER EXTENSION runs an extension's script. */
extern bool creating_extension;
extern Oid CurrentExtensionObject;

/* The extension's name palloc'd, or null when there is none. Needs a transaction. */
char *get_extension_name(Oid ext_oid);
/* The extension of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_extension_oid(const char *extname, bool missing_ok);
