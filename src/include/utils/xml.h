/*
 * The SQL/XML mappings: SQL identifiers to XML names and back, SQL values to
 * XML text. Parse analysis maps the element and attribute names it is given.
 */
#pragma once

#include "corvex.h"

/*
 * The XML name for an SQL identifier (database encoding), escaping what XML
 * does not allow as _xHHHH_; fully_escaped also escapes ":" and a leading
 * "xml", escape_period also ".". The result is palloc'd.
 */
char *map_sql_identifier_to_xml_name(const char *ident, bool fully_escaped, bool escape_period);
