/*
 * Identifier helpers of the SQL scanner that other subsystems use.
 */
#pragma once

#include "c.h"

/*
 * Cuts an identifier of len bytes in place to at most NAMEDATALEN - 1
 * bytes, on a character boundary; with warn, a NOTICE says so first.
 */
void truncate_identifier(char *ident, int len, bool warn);
