/*
 * The xml type on libxml2: values, parsing and the XML declaration, the
 * error context through which every libxml2 use reports, the SQL/XML name
 * and value mappings, the constructors the executor calls, and the tables,
 * queries and schemas as XML. Parse analysis, the executor, EXPLAIN and
 * server modules call the routines declared here.
 */
#pragma once

#include "corvex.h"
#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"
#include "nodes/execnodes.h"

struct _xmlDoc;

using xmltype = varlena;

static inline xmltype *DatumGetXmlP(Datum d) { return (xmltype *) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline Datum XmlPGetDatum(const xmltype *x) { return PointerGetDatum(x); }

/* The xmloption (0 document, 1 content) and xmlbinary (0 base64, 1 hex) settings. */
#include "guc_vars/utils/xml.h"

enum XmlBinaryType : int32 { XMLBINARY_BASE64 = 0, XMLBINARY_HEX = 1 };

/* The standalone codes of XMLROOT. */
enum XmlStandaloneType : int32 {
    XML_STANDALONE_YES = 0,
    XML_STANDALONE_NO = 1,
    XML_STANDALONE_NO_VALUE = 2,
    XML_STANDALONE_OMITTED = 3,
};

/* What an error context collects: 0 legacy, 1 well-formedness only, 2 all. */
enum QxXmlStrictness : int32 {
    QX_XML_STRICTNESS_LEGACY = 0,
    QX_XML_STRICTNESS_WELLFORMED = 1,
    QX_XML_STRICTNESS_ALL = 2,
};

/* One open libxml2 error context (see qx_xml_init). */
struct QxXmlErrorContext;

/* ---- values and parsing ---- */

xmltype *cstring_to_xmltype(const char *string);
xmltype *stringinfo_to_xmltype(StringInfo buf);

/*
 * Parses data (encoding: its encoding number) as a document (xmloption_arg
 * 0) or content (1); the caller frees the tree with xmlFreeDoc. ERROR
 * 2200M / 2200N when it does not parse.
 */
_xmlDoc *xml_parse(text *data, int xmloption_arg, bool preserve_whitespace, int encoding);

/*
 * Reads the XML declaration at the start of str; each out pointer may be
 * null. Gives 0, or the libxml2 error code of what is wrong. The version and
 * encoding are palloc'd; standalone is 1 yes, 0 no, -1 not given.
 */
int parse_xml_decl(const unsigned char *str, size_t *lenp, unsigned char **version, unsigned char **encoding,
                   int *standalone);
/* Appends a declaration when one is needed; true when it wrote one. */
bool print_xml_decl(StringInfo buf, const unsigned char *version, int encoding, int standalone);
/* The value as text with its declaration rewritten for the target encoding. */
char *xml_out_internal(xmltype *x, int target_encoding);

/* ---- the error context (exported to modules) ---- */

/* Opens an error context; close it with qx_xml_done, also when an error passes. */
QxXmlErrorContext *qx_xml_init(QxXmlStrictness strictness);
/* Restores the handler, its context and the entity loader saved by qx_xml_init; frees the record. */
void qx_xml_done(QxXmlErrorContext *errcxt, bool isError);
bool qx_xml_error_occurred(QxXmlErrorContext *errcxt);
/* Raises at level with the collected libxml2 lines as detail; does not return at ERROR. */
void xml_ereport(QxXmlErrorContext *errcxt, int level, int sqlcode, const char *msg);
/* Once per process: the libxml2 version check. */
void qx_xml_init_library();

/* ---- name and value mapping ---- */

/*
 * The XML name for an SQL identifier (database encoding), escaping what XML
 * does not allow as _xHHHH_; fully_escaped also escapes ":" and a leading
 * "xml", escape_period also ".". The result is palloc'd.
 */
char *map_sql_identifier_to_xml_name(const char *ident, bool fully_escaped, bool escape_period);
/* The identifier for an XML name: _xHHHH_ escapes replaced by their characters. */
char *map_xml_name_to_sql_identifier(const char *name);
/* The text of value of type (arrays as <element> lists); xml_escape_strings escapes &, <, > and CR. */
char *map_sql_value_to_xml_value(Datum value, Oid type, bool xml_escape_strings);
/* A palloc'd copy of str with &, <, > and carriage return escaped. */
char *escape_xml(const char *str);

/* ---- the constructors the executor calls ---- */

xmltype *xmlconcat(List *args);
xmltype *xmlelement(XmlEvalState *xmlExpr, ExprContext *econtext);
xmltype *xmlparse(text *data, int xmloption_arg, bool preserve_whitespace);
xmltype *xmlpi(const char *target, text *arg, bool arg_is_null, bool *result_is_null);
xmltype *xmlroot(xmltype *data, text *version, int standalone);
text *xmltotext_with_xmloption(xmltype *data, int xmloption_arg);
bool xml_is_document(xmltype *arg);

/* ---- helpers shared by the XML modules ---- */

struct _xmlBuffer;
struct _xmlTextWriter;

/*
 * A new libxml2 buffer and a text writer on it, inside the open error
 * context; ERROR 53200 through xml_ereport when either is not created (what
 * was created is left in *buf for the caller's clean-up).
 */
void xml_new_buffer_writer(QxXmlErrorContext *errcxt, _xmlBuffer **buf, _xmlTextWriter **writer);

/* A new xml value of the libxml2 buffer's content. */
xmltype *xmlBuffer_to_xmltype(_xmlBuffer *buf);
/* The payload of t as a new NUL-terminated string. */
unsigned char *xml_text2xmlChar(text *in);
/* The first len bytes of str as a new NUL-terminated string. */
unsigned char *xml_pnstrdup(const unsigned char *str, size_t len);
/* Raises at level with msg and the detail that words a declaration error code. */
void xml_ereport_by_code(int level, int sqlcode, const char *msg, int code);
/* The encoding number of an encoding name; ERROR 22023 when unknown. */
int xmlChar_to_encoding(const unsigned char *encoding_name);
/* The name-character tests of XML 1.0 for a code point. */
bool is_valid_xml_namefirst(qx_wchar c);
bool is_valid_xml_namechar(qx_wchar c);
/* The code point of the database-encoded character at s. */
qx_wchar sqlchar_to_unicode(const char *s);
/* The character of code point c in the database encoding (palloc'd). */
char *unicode_to_sqlchar(qx_wchar c);
