// Shared by the XPath and XSLT functions of the qxxml module.
#pragma once

#include "corvex.h"

#include "utils/xml.h"

#include <libxml/tree.h>

/*
 * Opens the server's XML error context (its entity loader answers every
 * external entity with an empty text) and readies libxml2. The caller closes
 * it with qx_xml_done on every path.
 */
QxXmlErrorContext *qxxml_parser_init(QxXmlStrictness strictness);

/*
 * Parses len bytes as a document with per-parse options: no entity
 * substitution, no external DTD, no network. Null when it does not parse.
 */
xmlDocPtr qxxml_read_doc(const char *data, int len);
