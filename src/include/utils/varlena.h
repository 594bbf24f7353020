/*
 * Text routines that other subsystems call on plain strings: splitting a
 * list of identifiers.
 */
#pragma once

#include "c.h"

#include <vector>

/*
 * Splits rawstring in place into a list of identifiers separated by
 * separator (blanks around items skipped; quoted items kept as written with
 * "" for a quote; unquoted ones folded to lower case; each cut to the name
 * length). False on a syntax error. The items point into rawstring.
 *
 * TODO(standin:adt): SplitIdentifierString, returning a List, replaces this.
 */
bool split_identifier_list(char *rawstring, char separator, std::vector<char *> *namelist);
