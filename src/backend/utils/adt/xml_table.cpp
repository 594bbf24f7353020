/*
 * Tables, queries, cursors, schemas and the current database as XML data
 * and as XML Schema. Queries run through SPI, read-only, with the caller's
 * rights.
 */
#include "utils/xml.h"

#include "access/heapam.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "executor/spi.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/varlena.h"

#include <cstring>

namespace {

// The first is bound to the xsd prefix on generated schema documents. The second is bound to xsi
// on top-level data elements, where it carries the nil and schemaLocation attributes.
constexpr const char *NAMESPACE_XSD = "http://www.w3.org/2001/XMLSchema";
constexpr const char *NAMESPACE_XSI = "http://www.w3.org/2001/XMLSchema-instance";

// The result is zero-terminated. An empty text argument becomes "", which the callers below use to
// mean that no target namespace was given, so targetns is tested with strlen and not against null.
char *text_arg(Datum d)
{
    return text_to_cstring(DatumGetTextPP(d));
}

/* A copy in the memory that outlives the SPI connection. */
char *_SPI_strdup(const char *s)
{
    size_t len = strlen(s) + 1;
    char *ret = (char *) SPI_palloc(len);
    memcpy(ret, s, len);
    return ret;
}

/* The first column of every row of a read-only query, nulls skipped, in result order. */
List *query_to_oid_list(const char *query)
{
    // The true asks for read-only execution, and the 0 sets no limit on the number of rows.
    SPI_execute(query, true, 0);
    List *list = NIL;
    for (uint32 i = 0; i < SPI_processed; i++) {
        bool isnull;
        // SPI numbers columns from 1, while the rows in vals are numbered from 0.
        Datum oid = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1, &isnull);
        if (!isnull)
            list = lappend_oid(list, DatumGetObjectId(oid));
    }
    return list;
}

/* Caller is connected to SPI. */
List *schema_get_xml_visible_tables(Oid nspid)
{
    // The privilege test is part of the query, so a relation the user may not select from is left
    // out quietly and does not raise an error later when its rows are read. Ordering by name keeps
    // the output stable between runs.
    char *query = psprintf("SELECT oid FROM qx_catalog.qx_class WHERE relnamespace = %u AND relkind IN ('r', 'v') "
                           "AND qx_catalog.has_table_privilege (oid, 'SELECT') ORDER BY relname;",
                           nspid);
    return query_to_oid_list(query);
}

/* The schemas a user sees in XML: usable, and neither a system nor the information schema. */
#define XML_VISIBLE_SCHEMAS                                                                                            \
    "SELECT oid FROM qx_catalog.qx_namespace WHERE qx_catalog.has_schema_privilege (oid, 'USAGE') AND NOT (nspname " \
    "~ '^qx_' OR nspname = 'information_schema')"

// The shared query text has no ORDER BY and no semicolon, so it can be extended here and also
// embedded as a subquery in database_get_xml_visible_tables. Both therefore apply the same rule
// about which schemas count.
List *database_get_xml_visible_schemas()
{
    return query_to_oid_list(XML_VISIBLE_SCHEMAS " ORDER BY nspname;");
}

// Covers all visible schemas at once and needs an SPI connection like its siblings. The rows come
// in no defined order; the result feeds relation_descriptors, so that affects just the order in
// which column types are written.
List *database_get_xml_visible_tables()
{
    return query_to_oid_list("SELECT oid FROM qx_catalog.qx_class WHERE relkind IN ('r', 'v') AND "
                             "qx_catalog.has_table_privilege (qx_class.oid, 'SELECT') AND relnamespace IN "
                             "(" XML_VISIBLE_SCHEMAS ");");
}

// Writes the opening tag of a wrapper element, or of a row in forest mode. Elements nested in a
// larger document pass top_level as false and inherit the namespace declarations of the outermost
// one. With eltname t, targetns urn:x, a schema and top_level true, the tag gets xmlns:xsi, then
// xmlns="urn:x", then xsi:schemaLocation="urn:x #".
void xmldata_root_element_start(StringInfo result, const char *eltname, const char *xmlschema, const char *targetns,
                                bool top_level)
{
    appendStringInfo(result, "<%s", eltname);
    if (top_level) {
        appendStringInfo(result, " xmlns:xsi=\"%s\"", NAMESPACE_XSI);
        if (strlen(targetns) > 0)
            appendStringInfo(result, " xmlns=\"%s\"", targetns);
    }
    // The "#" points back into the same document, because callers that pass a schema write its
    // text inside the output. The schema's content is not used here, just whether there is one.
    if (xmlschema != nullptr) {
        if (strlen(targetns) > 0)
            appendStringInfo(result, " xsi:schemaLocation=\"%s #\"", targetns);
        else
            appendStringInfoString(result, " xsi:noNamespaceSchemaLocation=\"#\"");
    }
    appendStringInfoString(result, ">\n\n");
}

// The caller must pass the same already escaped name that it gave to xmldata_root_element_start,
// as nothing here remembers which element is open.
void xmldata_root_element_end(StringInfo result, const char *eltname)
{
    appendStringInfo(result, "</%s>\n", eltname);
}

/* Row rownum of SPI_tuptable as an element. */
void SPI_sql_row_to_xmlelement(uint32 rownum, StringInfo result, const char *tablename, bool nulls, bool tableforest,
                               const char *targetns, bool top_level)
{
    const char *xmltn = tablename != nullptr ? map_sql_identifier_to_xml_name(tablename, true, false) : "row";
    if (tableforest)
        xmldata_root_element_start(result, xmltn, nullptr, targetns, top_level);
    else
        appendStringInfoString(result, "<row>\n");
    TupleDesc tupdesc = SPI_tuptable->tupdesc;
    // Columns are counted from 1 here, unlike the attrs array used in the schema functions, which
    // starts at 0.
    for (int i = 1; i <= tupdesc->natts; i++) {
        char *colname = map_sql_identifier_to_xml_name(SPI_fname(tupdesc, i), true, false);
        bool isnull;
        Datum colval = SPI_getbinval(SPI_tuptable->vals[rownum], tupdesc, i, &isnull);
        // With nulls set, a null column appears as an empty element marked xsi:nil; without it the
        // column is left out altogether. The generated schema mirrors this with nillable="true" or
        // minOccurs="0", so the two must change together.
        if (isnull) {
            if (nulls)
                appendStringInfo(result, "  <%s xsi:nil=\"true\"/>\n", colname);
        } else
            appendStringInfo(result, "  <%s>%s</%s>\n", colname,
                             map_sql_value_to_xml_value(colval, SPI_gettypeid(tupdesc, i), true), colname);
    }
    if (tableforest) {
        xmldata_root_element_end(result, xmltn);
        appendStringInfoChar(result, '\n');
    } else
        appendStringInfoString(result, "</row>\n\n");
}

// Runs the query in its own SPI connection and renders all its rows. A null tablename gives the
// generic names "table" and "row". Because it connects by itself, a caller that is already
// connected has to bracket the call with SPI_push and SPI_pop.
StringInfo query_to_xml_internal(const char *query, const char *tablename, const char *xmlschema, bool nulls,
                                 bool tableforest, const char *targetns, bool top_level)
{
    // Created before SPI_connect so that the buffer belongs to the caller's memory and survives
    // SPI_finish. A string buffer keeps growing in the memory where it was made, even when text is
    // appended while connected.
    StringInfo result = makeStringInfo();
    const char *xmltn = tablename != nullptr ? map_sql_identifier_to_xml_name(tablename, true, false) : "table";
    SPI_connect();
    // Anything that does not report a plain SELECT result is refused, so a command without a row
    // set cannot reach the loop below.
    if (SPI_execute(query, true, 0) != SPI_OK_SELECT)
        ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid query")));
    if (!tableforest)
        xmldata_root_element_start(result, xmltn, xmlschema, targetns, top_level);
    // In table mode the schema text lands just inside the opening tag. In forest mode there is no
    // wrapper element, so it comes ahead of the first row.
    if (xmlschema != nullptr)
        appendStringInfo(result, "%s\n\n", xmlschema);
    for (uint32 i = 0; i < SPI_processed; i++)
        SPI_sql_row_to_xmlelement(i, result, tablename, nulls, tableforest, targetns, top_level);
    if (!tableforest)
        xmldata_root_element_end(result, xmltn);
    SPI_finish();
    return result;
}

/* The relation's name as regclass output writes it: quoted, qualified when not visible. */
char *relation_query_name(Oid relid)
{
    return DatumGetCString(DirectFunctionCall1(regclassout, ObjectIdGetDatum(relid)));
}

// Turns the relation into a SELECT over all its columns and leaves the rest to
// query_to_xml_internal. Two forms of the name are in use: the quoted, possibly qualified one for
// the query, and the bare one for the XML element.
StringInfo table_to_xml_internal(Oid relid, const char *xmlschema, bool nulls, bool tableforest, const char *targetns,
                                 bool top_level)
{
    char *relname = get_rel_name(relid);
    // A null name means that no relation has this oid, for example because it was dropped after
    // the oid was obtained.
    if (relname == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    StringInfoData query;
    initStringInfo(&query);
    appendStringInfo(&query, "SELECT * FROM %s", relation_query_name(relid));
    return query_to_xml_internal(query.data, relname, xmlschema, nulls, tableforest, targetns, top_level);
}

// Writes one element for the schema and puts the output of table_to_xml_internal for each visible
// table inside it. The schema element is written in forest mode too, where the rows then sit
// directly beneath it. A schema without visible tables gives an empty element.
StringInfo schema_to_xml_internal(Oid nspid, const char *xmlschema, bool nulls, bool tableforest, const char *targetns,
                                  bool top_level)
{
    // Made before SPI_connect, since it is returned after SPI_finish.
    StringInfo result = makeStringInfo();
    char *xmlsn = map_sql_identifier_to_xml_name(get_namespace_name(nspid), true, false);
    xmldata_root_element_start(result, xmlsn, xmlschema, targetns, top_level);
    if (xmlschema != nullptr)
        appendStringInfo(result, "%s\n\n", xmlschema);
    SPI_connect();
    List *relid_list = schema_get_xml_visible_tables(nspid);
    // Each table opens its own SPI connection in query_to_xml_internal. SPI_push marks this level
    // as suspended so that the nested SPI_connect is accepted, and it must be paired with the
    // SPI_pop after the loop.
    SPI_push();
    ListItem *cell;
    foreach (cell, relid_list) {
        // The nested call gets no schema and top_level false: the schema text and the namespace
        // declarations belong to the enclosing element and would otherwise be repeated for each
        // table.
        StringInfo subres = table_to_xml_internal(lfirst_oid(cell), nullptr, nulls, tableforest, targetns, false);
        appendBinaryStringInfo(result, subres->data, subres->len);
        appendStringInfoChar(result, '\n');
    }
    SPI_pop();
    // Releases relid_list, which is why the loop has to be over by now. The table texts have
    // already been copied into result.
    SPI_finish();
    xmldata_root_element_end(result, xmlsn);
    return result;
}

// The outermost of three nested levels: database, schema, then table query, with an SPI connection
// at each. It has no top_level parameter because a database element is never placed inside another
// one, so its start tag always carries the declarations.
StringInfo database_to_xml_internal(const char *xmlschema, bool nulls, bool tableforest, const char *targetns)
{
    StringInfo result = makeStringInfo();
    char *xmlcn = map_sql_identifier_to_xml_name(get_database_name(MyDatabaseId), true, false);
    xmldata_root_element_start(result, xmlcn, xmlschema, targetns, true);
    if (xmlschema != nullptr)
        appendStringInfo(result, "%s\n\n", xmlschema);
    SPI_connect();
    List *nspid_list = database_get_xml_visible_schemas();
    // schema_to_xml_internal connects to SPI again for its own table list, so this level has to be
    // suspended around the loop.
    SPI_push();
    ListItem *cell;
    foreach (cell, nspid_list) {
        StringInfo subres = schema_to_xml_internal(lfirst_oid(cell), nullptr, nulls, tableforest, targetns, false);
        appendBinaryStringInfo(result, subres->data, subres->len);
        appendStringInfoChar(result, '\n');
    }
    SPI_pop();
    SPI_finish();
    xmldata_root_element_end(result, xmlcn);
    return result;
}

// The default argument is evaluated where the call is written, so routine holds the name of the
// calling function and the error is reported under that name, not under find_cursor. The caller
// must be connected to SPI.
Portal find_cursor(const char *name, const char *routine = __builtin_FUNCTION())
{
    Portal portal = SPI_cursor_find(name);
    if (portal == nullptr)
        ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR), errmsg("cursor \"%s\" does not exist", name)));
    return portal;
}

/* ---- XML Schema ---- */

/* Up to four parts, each escaped with periods escaped, joined with ".". */
char *map_multipart_sql_identifier_to_xml_name(const char *a, const char *b, const char *c, const char *d)
{
    StringInfoData result;
    initStringInfo(&result);
    const char *parts[4] = {a, b, c, d};
    bool first = true;
    for (const char *part : parts) {
        if (part == nullptr)
            continue;
        if (!first)
            appendStringInfoChar(&result, '.');
        appendStringInfoString(&result, map_sql_identifier_to_xml_name(part, true, true));
        first = false;
    }
    return result.data;
}

// Gives the name under which a type is both defined and referred to, so the definition and the
// column elements must pass the same typmod. A typmod of -1 means no length or precision was
// declared and yields the bare name. Types without a case of their own, TEXT and BYTEA among them,
// get a qualified name from the default branch.
char *map_sql_type_to_xml_name(Oid typeoid, int typmod)
{
    StringInfoData result;
    initStringInfo(&result);
    switch (typeoid) {
    case BPCHAROID:
        // The stored typmod of a character type is the declared length plus the variable-length
        // header. With a header of 4 bytes, char(10) has typmod 14 and is named CHAR_10.
        if (typmod == -1)
            appendStringInfoString(&result, "CHAR");
        else
            appendStringInfo(&result, "CHAR_%d", typmod - VARHDRSZ);
        break;
    case VARCHAROID:
        if (typmod == -1)
            appendStringInfoString(&result, "VARCHAR");
        else
            appendStringInfo(&result, "VARCHAR_%d", typmod - VARHDRSZ);
        break;
    case NUMERICOID:
        // After the header size is subtracted, the upper 16 bits hold the precision and the lower
        // 16 the scale. For numeric(10,2) the typmod is 655366; less 4 it is 655362, which splits
        // into 10 and 2 and gives NUMERIC_10_2.
        if (typmod == -1)
            appendStringInfoString(&result, "NUMERIC");
        else
            appendStringInfo(&result, "NUMERIC_%d_%d", ((typmod - VARHDRSZ) >> 16) & 0xffff,
                             (typmod - VARHDRSZ) & 0xffff);
        break;
    case INT4OID: appendStringInfoString(&result, "INTEGER"); break;
    case INT2OID: appendStringInfoString(&result, "SMALLINT"); break;
    case INT8OID: appendStringInfoString(&result, "BIGINT"); break;
    case FLOAT4OID: appendStringInfoString(&result, "REAL"); break;
    case FLOAT8OID: appendStringInfoString(&result, "DOUBLE"); break;
    case BOOLOID: appendStringInfoString(&result, "BOOLEAN"); break;
    case TIMEOID:
        // For the time and timestamp types the typmod is the number of fractional digits itself,
        // with no header added, so time(3) has typmod 3 and becomes TIME_3.
        if (typmod == -1)
            appendStringInfoString(&result, "TIME");
        else
            appendStringInfo(&result, "TIME_%d", typmod);
        break;
    case TIMETZOID:
        if (typmod == -1)
            appendStringInfoString(&result, "TIME_WTZ");
        else
            appendStringInfo(&result, "TIME_WTZ_%d", typmod);
        break;
    case TIMESTAMPOID:
        if (typmod == -1)
            appendStringInfoString(&result, "TIMESTAMP");
        else
            appendStringInfo(&result, "TIMESTAMP_%d", typmod);
        break;
    case TIMESTAMPTZOID:
        if (typmod == -1)
            appendStringInfoString(&result, "TIMESTAMP_WTZ");
        else
            appendStringInfo(&result, "TIMESTAMP_WTZ_%d", typmod);
        break;
    case DATEOID: appendStringInfoString(&result, "DATE"); break;
    case XMLOID: appendStringInfoString(&result, "XML"); break;
    // The database and schema names are part of the result, so types of the same name in different
    // schemas stay apart. Domains and all other types differ in the first part, Domain or UDT.
    default: {
        const QxTypeRow *row = SearchTypeRow(typeoid);
        if (row == nullptr)
            elog(ERROR, "cache lookup failed for type %u", typeoid);
        appendStringInfoString(&result, map_multipart_sql_identifier_to_xml_name(
                                            row->typtype == TYPTYPE_DOMAIN ? "Domain" : "UDT",
                                            get_database_name(MyDatabaseId), get_namespace_name(row->typnamespace),
                                            row->typname));
        break;
    }
    }
    return result.data;
}

// The upper bound comes before the lower one in the parameters, matching the order in which the
// facets are written. Bounds are passed as text and copied unchanged.
void append_range_restriction(StringInfo result, const char *base, const char *max, const char *min)
{
    appendStringInfo(result,
                     "  <xsd:restriction base=\"xsd:%s\">\n"
                     "    <xsd:maxInclusive value=\"%s\"/>\n"
                     "    <xsd:minInclusive value=\"%s\"/>\n"
                     "  </xsd:restriction>\n",
                     base, max, min);
}

// Writes the definition that belongs to the name from map_sql_type_to_xml_name. Built-in types are
// expressed as restrictions of an xsd type, with bounds or a pattern where the SQL form is
// narrower, and domains as a restriction of their base type.
char *map_sql_type_to_xmlschema_type(Oid typeoid, int typmod)
{
    StringInfoData result;
    initStringInfo(&result);
    const char *typename_ = map_sql_type_to_xml_name(typeoid, typmod);
    // An XML value can hold mixed text and elements, which a simple type cannot describe, so this
    // case writes a complex type and returns before the simpleType wrapper is opened.
    if (typeoid == XMLOID) {
        appendStringInfoString(&result, "<xsd:complexType mixed=\"true\">\n"
                                        "  <xsd:sequence>\n"
                                        "    <xsd:any name=\"element\" minOccurs=\"0\" maxOccurs=\"unbounded\" "
                                        "processContents=\"skip\"/>\n"
                                        "  </xsd:sequence>\n"
                                        "</xsd:complexType>\n");
        return result.data;
    }
    appendStringInfo(&result, "<xsd:simpleType name=\"%s\">\n", typename_);
    const char *tz_pattern = "(+|-)\\p{Nd}{2}:\\p{Nd}{2}";
    switch (typeoid) {
    case BPCHAROID:
    case VARCHAROID:
    case TEXTOID:
        appendStringInfoString(&result, "  <xsd:restriction base=\"xsd:string\">\n  </xsd:restriction>\n");
        break;
    case BYTEAOID:
        // The encoding follows the session's xmlbinary setting at the time of the call, so schema
        // and data should be produced under the same setting.
        appendStringInfo(&result, "  <xsd:restriction base=\"xsd:%s\">\n  </xsd:restriction>\n",
                         xmlbinary == XMLBINARY_BASE64 ? "base64Binary" : "hexBinary");
        break;
    case NUMERICOID: break;
    case INT2OID: append_range_restriction(&result, "short", "32767", "-32768"); break;
    case INT4OID: append_range_restriction(&result, "int", "2147483647", "-2147483648"); break;
    case INT8OID: append_range_restriction(&result, "long", "9223372036854775807", "-9223372036854775808"); break;
    case FLOAT4OID: appendStringInfoString(&result, "  <xsd:restriction base=\"xsd:float\"></xsd:restriction>\n"); break;
    case FLOAT8OID: appendStringInfoString(&result, "  <xsd:restriction base=\"xsd:double\"></xsd:restriction>\n"); break;
    case BOOLOID: appendStringInfoString(&result, "  <xsd:restriction base=\"xsd:boolean\"></xsd:restriction>\n"); break;
    case TIMEOID:
    case TIMETZOID:
        appendStringInfo(&result,
                         "  <xsd:restriction base=\"xsd:time\">\n"
                         "    <xsd:pattern value=\"\\p{Nd}{2}:\\p{Nd}{2}:\\p{Nd}{2}(.\\p{Nd}+)?%s\"/>\n"
                         "  </xsd:restriction>\n",
                         typeoid == TIMETZOID ? tz_pattern : "");
        break;
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
        appendStringInfo(&result,
                         "  <xsd:restriction base=\"xsd:dateTime\">\n"
                         "    <xsd:pattern value=\"\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}T\\p{Nd}{2}:\\p{Nd}{2}"
                         ":\\p{Nd}{2}(.\\p{Nd}+)?%s\"/>\n"
                         "  </xsd:restriction>\n",
                         typeoid == TIMESTAMPTZOID ? tz_pattern : "");
        break;
    case DATEOID:
        appendStringInfoString(&result, "  <xsd:restriction base=\"xsd:date\">\n"
                                        "    <xsd:pattern value=\"\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}\"/>\n"
                                        "  </xsd:restriction>\n");
        break;
    default:
        if (get_typtype(typeoid) == TYPTYPE_DOMAIN) {
            // Starts at -1 because getBaseTypeAndTypmod fills in the typmod that the domain
            // declaration imposes on its base type. The base is then referred to by its generated
            // name, without the xsd prefix.
            int32 base_typmod = -1;
            Oid base_typeoid = getBaseTypeAndTypmod(typeoid, &base_typmod);
            appendStringInfo(&result, "  <xsd:restriction base=\"%s\"/>\n",
                             map_sql_type_to_xml_name(base_typeoid, base_typmod));
        }
        break;
    }
    appendStringInfoString(&result, "</xsd:simpleType>\n");
    return result.data;
}

/* The simple types of every column type of the descriptors, domains' base types added. */
char *map_sql_typecoll_to_xmlschema_types(List *tupdesc_list)
{
    List *uniquetypes = NIL;
    ListItem *cell;
    foreach (cell, tupdesc_list) {
        TupleDesc tupdesc = (TupleDesc) lfirst(cell);
        for (int i = 0; i < tupdesc->natts; i++) {
            // A dropped column keeps its slot in the descriptor but no longer has a usable type,
            // so looking it up would fail.
            if (tupdesc->attrs[i]->attisdropped)
                continue;
            Oid typid = tupdesc->attrs[i]->atttypid;
            if (!list_member_oid(uniquetypes, typid))
                uniquetypes = lappend_oid(uniquetypes, typid);
        }
    }
    /* The walk sees the base types it appends, so domains over domains resolve too. */
    for (cell = list_head(uniquetypes); cell != nullptr; cell = lnext(cell)) {
        // For a type that is not a domain getBaseType returns the type itself, so an appended base
        // type adds nothing further and the walk comes to an end.
        Oid basetypid = getBaseType(lfirst_oid(cell));
        if (basetypid != lfirst_oid(cell) && !list_member_oid(uniquetypes, basetypid))
            uniquetypes = lappend_oid(uniquetypes, basetypid);
    }
    StringInfoData result;
    initStringInfo(&result);
    foreach (cell, uniquetypes) {
        // Types are defined without a typmod, so varchar(10) and varchar(20) columns share one
        // definition, VARCHAR. The column elements in map_sql_table_to_xmlschema also pass -1 and
        // so refer to the same name.
        appendStringInfoString(&result, map_sql_type_to_xmlschema_type(lfirst_oid(cell), -1));
        appendStringInfoChar(&result, '\n');
    }
    return result.data;
}

// Opens the schema document; xsd_schema_element_end must close it. With a target namespace,
// elementFormDefault="qualified" makes the nested row and column elements belong to that namespace
// too, in keeping with the default xmlns on the data side.
void xsd_schema_element_start(StringInfo result, const char *targetns)
{
    appendStringInfo(result, "<xsd:schema\n    xmlns:xsd=\"%s\"", NAMESPACE_XSD);
    if (strlen(targetns) > 0)
        appendStringInfo(result, "\n    targetNamespace=\"%s\"\n    elementFormDefault=\"qualified\"", targetns);
    appendStringInfoString(result, ">\n\n");
}

void xsd_schema_element_end(StringInfo result)
{
    appendStringInfoString(result, "</xsd:schema>");
}

// Builds a complete schema document for one row shape: the column types, a row type, in table mode
// a table type around it, and last the global element. A valid relid gives names derived from the
// relation, while InvalidOid is used for queries and cursors, which have none.
char *map_sql_table_to_xmlschema(TupleDesc tupdesc, Oid relid, bool nulls, bool tableforest, const char *targetns)
{
    const char *xmltn;
    const char *tabletypename;
    const char *rowtypename;
    if (OidIsValid(relid)) {
        char *relname = get_rel_name(relid);
        if (relname == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", relid);
        char *dbname = get_database_name(MyDatabaseId);
        char *nspname = get_namespace_name(get_rel_namespace(relid));
        // For table t in schema s of database d the element is t and the types are TableType.d.s.t
        // and RowType.d.s.t. The element name must equal the one query_to_xml_internal derives
        // from the same relation name.
        xmltn = map_sql_identifier_to_xml_name(relname, true, false);
        tabletypename = map_multipart_sql_identifier_to_xml_name("TableType", dbname, nspname, relname);
        rowtypename = map_multipart_sql_identifier_to_xml_name("RowType", dbname, nspname, relname);
    } else {
        // These are the names the data side uses when tablename is null: "table" around the rows,
        // or "row" for each row in forest mode.
        xmltn = tableforest ? "row" : "table";
        tabletypename = "TableType";
        rowtypename = "RowType";
    }
    StringInfoData result;
    initStringInfo(&result);
    xsd_schema_element_start(&result, targetns);
    appendStringInfoString(&result, map_sql_typecoll_to_xmlschema_types(list_make1(tupdesc)));
    appendStringInfo(&result, "<xsd:complexType name=\"%s\">\n  <xsd:sequence>\n", rowtypename);
    for (int i = 0; i < tupdesc->natts; i++) {
        if (tupdesc->attrs[i]->attisdropped)
            continue;
        // The sequence follows the column order of the descriptor, which is also the order in
        // which a row's values are written.
        appendStringInfo(&result, "    <xsd:element name=\"%s\" type=\"%s\"%s></xsd:element>\n",
                         map_sql_identifier_to_xml_name(NameStr(tupdesc->attrs[i]->attname), true, false),
                         map_sql_type_to_xml_name(tupdesc->attrs[i]->atttypid, -1),
                         nulls ? " nillable=\"true\"" : " minOccurs=\"0\"");
    }
    appendStringInfoString(&result, "  </xsd:sequence>\n</xsd:complexType>\n\n");
    // Table mode declares the table as the global element, with any number of rows in it,
    // including none. In forest mode each row is a root of its own, so the global element has the
    // row type directly.
    if (!tableforest) {
        appendStringInfo(&result,
                         "<xsd:complexType name=\"%s\">\n"
                         "  <xsd:sequence>\n"
                         "    <xsd:element name=\"row\" type=\"%s\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
                         "  </xsd:sequence>\n"
                         "</xsd:complexType>\n\n",
                         tabletypename, rowtypename);
        appendStringInfo(&result, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n", xmltn, tabletypename);
    } else
        appendStringInfo(&result, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n", xmltn, rowtypename);
    xsd_schema_element_end(&result);
    return result.data;
}

// Describes the element for a schema, with one child declaration for each relation in the list.
// The unnamed parameters are accepted but have no effect on the result.
char *map_sql_schema_to_xmlschema_types(Oid nspid, List *relid_list, bool, bool tableforest, const char *)
{
    char *dbname = get_database_name(MyDatabaseId);
    char *nspname = get_namespace_name(nspid);
    const char *xmlsn = map_sql_identifier_to_xml_name(nspname, true, false);
    const char *schematypename = map_multipart_sql_identifier_to_xml_name("SchemaType", dbname, nspname, nullptr);
    StringInfoData result;
    initStringInfo(&result);
    appendStringInfo(&result, "<xsd:complexType name=\"%s\">\n", schematypename);
    // xsd:all lets each table element occur once, in any order. In forest mode the children are
    // rows that repeat under the table's name, which xsd:all does not permit, so a sequence with
    // unbounded elements is used instead.
    appendStringInfoString(&result, tableforest ? "  <xsd:sequence>\n" : "  <xsd:all>\n");
    ListItem *cell;
    foreach (cell, relid_list) {
        char *relname = get_rel_name(lfirst_oid(cell));
        const char *xmltn = map_sql_identifier_to_xml_name(relname, true, false);
        if (tableforest)
            appendStringInfo(&result, "    <xsd:element name=\"%s\" type=\"%s\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n",
                             xmltn, map_multipart_sql_identifier_to_xml_name("RowType", dbname, nspname, relname));
        else
            appendStringInfo(&result, "    <xsd:element name=\"%s\" type=\"%s\"/>\n", xmltn,
                             map_multipart_sql_identifier_to_xml_name("TableType", dbname, nspname, relname));
    }
    appendStringInfoString(&result, tableforest ? "  </xsd:sequence>\n" : "  </xsd:all>\n");
    appendStringInfoString(&result, "</xsd:complexType>\n\n");
    appendStringInfo(&result, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n", xmlsn, schematypename);
    return result.data;
}

// The same pattern one level up: the database element holds one element for each schema, referring
// to the SchemaType names that map_sql_schema_to_xmlschema_types builds from the same parts. Here
// the table forest setting makes no difference.
char *map_sql_catalog_to_xmlschema_types(List *nspid_list, bool, bool, const char *)
{
    char *dbname = get_database_name(MyDatabaseId);
    const char *xmlcn = map_sql_identifier_to_xml_name(dbname, true, false);
    const char *catalogtypename = map_multipart_sql_identifier_to_xml_name("CatalogType", dbname, nullptr, nullptr);
    StringInfoData result;
    initStringInfo(&result);
    appendStringInfo(&result, "<xsd:complexType name=\"%s\">\n  <xsd:all>\n", catalogtypename);
    ListItem *cell;
    foreach (cell, nspid_list) {
        char *nspname = get_namespace_name(lfirst_oid(cell));
        appendStringInfo(&result, "    <xsd:element name=\"%s\" type=\"%s\"/>\n",
                         map_sql_identifier_to_xml_name(nspname, true, false),
                         map_multipart_sql_identifier_to_xml_name("SchemaType", dbname, nspname, nullptr));
    }
    appendStringInfoString(&result, "  </xsd:all>\n</xsd:complexType>\n\n");
    appendStringInfo(&result, "<xsd:element name=\"%s\" type=\"%s\"/>\n\n", xmlcn, catalogtypename);
    return result.data;
}

/* The row descriptors of the relations, each opened for reading and closed keeping its lock. */
List *relation_descriptors(List *relid_list)
{
    List *tupdesc_list = NIL;
    ListItem *cell;
    foreach (cell, relid_list) {
        Relation rel = heap_open(lfirst_oid(cell), AccessShareLock);
        // The descriptor is copied because the original belongs to the relation's cache entry and
        // must not be relied on after heap_close. Keeping the lock until the transaction ends
        // stops the columns from changing while the schema and any later data are produced.
        tupdesc_list = lappend(tupdesc_list, CreateTupleDescCopy(RelationGetDescr(rel)));
        heap_close(rel, NoLock);
    }
    return tupdesc_list;
}

// Collects the visible tables, opens them for their descriptors, and writes the column types
// followed by the type and element of the schema itself. The intermediate lists and strings live
// in SPI memory; result was made before connecting and receives copies of the text.
StringInfo schema_to_xmlschema_internal(const char *schemaname, bool nulls, bool tableforest, const char *targetns)
{
    StringInfo result = makeStringInfo();
    Oid nspid = LookupExplicitNamespace(schemaname);
    xsd_schema_element_start(result, targetns);
    SPI_connect();
    List *relid_list = schema_get_xml_visible_tables(nspid);
    List *tupdesc_list = relation_descriptors(relid_list);
    appendStringInfoString(result, map_sql_typecoll_to_xmlschema_types(tupdesc_list));
    appendStringInfoString(result, map_sql_schema_to_xmlschema_types(nspid, relid_list, nulls, tableforest, targetns));
    xsd_schema_element_end(result);
    SPI_finish();
    return result;
}

// Column types come from the tables of all visible schemas together, so a type used in several
// schemas is defined once. The schema list is fetched separately because a schema without tables
// still gets its element.
StringInfo database_to_xmlschema_internal(bool nulls, bool tableforest, const char *targetns)
{
    StringInfo result = makeStringInfo();
    xsd_schema_element_start(result, targetns);
    SPI_connect();
    List *relid_list = database_get_xml_visible_tables();
    List *nspid_list = database_get_xml_visible_schemas();
    List *tupdesc_list = relation_descriptors(relid_list);
    appendStringInfoString(result, map_sql_typecoll_to_xmlschema_types(tupdesc_list));
    appendStringInfoString(result, map_sql_catalog_to_xmlschema_types(nspid_list, nulls, tableforest, targetns));
    xsd_schema_element_end(result);
    SPI_finish();
    return result;
}

// The string is complete before the relation is closed, so no copy of the descriptor is needed
// here. The lock stays, and in table_to_xml_and_xmlschema it keeps the table's columns the same
// until the rows are read.
const char *table_xmlschema(Oid relid, bool nulls, bool tableforest, const char *targetns)
{
    Relation rel = heap_open(relid, AccessShareLock);
    const char *result = map_sql_table_to_xmlschema(RelationGetDescr(rel), relid, nulls, tableforest, targetns);
    heap_close(rel, NoLock);
    return result;
}

/* The schema of a query's result, the query prepared and opened once without running it to the end. */
const char *query_xmlschema(const char *query, bool nulls, bool tableforest, const char *targetns,
                            const char *routine = __builtin_FUNCTION())
{
    SPI_connect();
    // The plan is prepared with no parameters, so the query text has to be self-contained.
    SpiPlanPtr plan = SPI_prepare(query, 0, nullptr);
    if (plan == nullptr)
        elog_as(routine, ERROR, "SPI_prepare(\"%s\") failed", query);
    // Opening the cursor makes the result's row descriptor available in the portal, and no rows
    // are fetched from it. The true makes it read-only.
    Portal portal = SPI_cursor_open(nullptr, plan, nullptr, nullptr, true);
    if (portal == nullptr)
        elog_as(routine, ERROR, "SPI_cursor_open(\"%s\") failed", query);
    // The schema is built in SPI memory and has to be copied out before SPI_finish. The descriptor
    // belongs to the portal, so this also comes before the cursor is closed.
    const char *result =
        _SPI_strdup(map_sql_table_to_xmlschema(portal->resultDesc, InvalidOid, nulls, tableforest, targetns));
    SPI_cursor_close(portal);
    SPI_finish();
    return result;
}

Datum xml_result(StringInfo buf)
{
    return XmlPGetDatum(stringinfo_to_xmltype(buf));
}

Datum xml_result(const char *str)
{
    return XmlPGetDatum(cstring_to_xmltype(str));
}

} // namespace

Datum table_to_xml(QX_FUNCTION_ARGS)
{
    return xml_result(table_to_xml_internal(QX_GETARG_OID(0), nullptr, QX_GETARG_BOOL(1), QX_GETARG_BOOL(2),
                                            text_arg(QX_GETARG_DATUM(3)), true));
}

Datum query_to_xml(QX_FUNCTION_ARGS)
{
    return xml_result(query_to_xml_internal(text_arg(QX_GETARG_DATUM(0)), nullptr, nullptr, QX_GETARG_BOOL(1),
                                            QX_GETARG_BOOL(2), text_arg(QX_GETARG_DATUM(3)), true));
}

// Fetches up to count rows forward from an already open cursor and renders them. The cursor moves
// on, so a following call continues where this one stopped.
Datum cursor_to_xml(QX_FUNCTION_ARGS)
{
    char *name = text_arg(QX_GETARG_DATUM(0));
    int32 count = QX_GETARG_INT32(1);
    bool nulls = QX_GETARG_BOOL(2);
    bool tableforest = QX_GETARG_BOOL(3);
    const char *targetns = text_arg(QX_GETARG_DATUM(4));
    StringInfoData result;
    // The buffer and the decoded arguments are set up before SPI_connect, so they are still valid
    // when the result is converted after SPI_finish.
    initStringInfo(&result);
    SPI_connect();
    Portal portal = find_cursor(name);
    SPI_cursor_fetch(portal, true, count);
    for (uint32 i = 0; i < SPI_processed; i++)
        SPI_sql_row_to_xmlelement(i, &result, nullptr, nulls, tableforest, targetns, true);
    SPI_finish();
    return xml_result(&result);
}

Datum schema_to_xml(QX_FUNCTION_ARGS)
{
    Name name = DatumGetName(QX_GETARG_DATUM(0));
    Oid nspid = LookupExplicitNamespace(NameStr(*name));
    return xml_result(schema_to_xml_internal(nspid, nullptr, QX_GETARG_BOOL(1), QX_GETARG_BOOL(2),
                                             text_arg(QX_GETARG_DATUM(3)), true));
}

Datum database_to_xml(QX_FUNCTION_ARGS)
{
    return xml_result(
        database_to_xml_internal(nullptr, QX_GETARG_BOOL(0), QX_GETARG_BOOL(1), text_arg(QX_GETARG_DATUM(2))));
}

Datum table_to_xmlschema(QX_FUNCTION_ARGS)
{
    return xml_result(
        table_xmlschema(QX_GETARG_OID(0), QX_GETARG_BOOL(1), QX_GETARG_BOOL(2), text_arg(QX_GETARG_DATUM(3))));
}

Datum query_to_xmlschema(QX_FUNCTION_ARGS)
{
    return xml_result(query_xmlschema(text_arg(QX_GETARG_DATUM(0)), QX_GETARG_BOOL(1), QX_GETARG_BOOL(2),
                                      text_arg(QX_GETARG_DATUM(3))));
}

// Reads just the row descriptor of the open cursor, so its position does not change and a later
// cursor_to_xml call still gets the same rows.
Datum cursor_to_xmlschema(QX_FUNCTION_ARGS)
{
    char *name = text_arg(QX_GETARG_DATUM(0));
    bool nulls = QX_GETARG_BOOL(1);
    bool tableforest = QX_GETARG_BOOL(2);
    const char *targetns = text_arg(QX_GETARG_DATUM(3));
    SPI_connect();
    Portal portal = find_cursor(name);
    // Copied out of SPI memory for the conversion after SPI_finish. The portal is left open
    // because it belongs to the caller.
    const char *xmlschema =
        _SPI_strdup(map_sql_table_to_xmlschema(portal->resultDesc, InvalidOid, nulls, tableforest, targetns));
    SPI_finish();
    return xml_result(xmlschema);
}

Datum schema_to_xmlschema(QX_FUNCTION_ARGS)
{
    Name name = DatumGetName(QX_GETARG_DATUM(0));
    return xml_result(schema_to_xmlschema_internal(NameStr(*name), QX_GETARG_BOOL(1), QX_GETARG_BOOL(2),
                                                   text_arg(QX_GETARG_DATUM(3))));
}

Datum database_to_xmlschema(QX_FUNCTION_ARGS)
{
    return xml_result(
        database_to_xmlschema_internal(QX_GETARG_BOOL(0), QX_GETARG_BOOL(1), text_arg(QX_GETARG_DATUM(2))));
}

Datum table_to_xml_and_xmlschema(QX_FUNCTION_ARGS)
{
    Oid relid = QX_GETARG_OID(0);
    bool nulls = QX_GETARG_BOOL(1);
    bool tableforest = QX_GETARG_BOOL(2);
    const char *targetns = text_arg(QX_GETARG_DATUM(3));
    // Schema and data are produced in separate steps and have to agree, so the same nulls,
    // tableforest and targetns go to both. The schema comes first because its text is embedded
    // ahead of the rows.
    const char *xmlschema = table_xmlschema(relid, nulls, tableforest, targetns);
    return xml_result(table_to_xml_internal(relid, xmlschema, nulls, tableforest, targetns, true));
}

Datum query_to_xml_and_xmlschema(QX_FUNCTION_ARGS)
{
    char *query = text_arg(QX_GETARG_DATUM(0));
    bool nulls = QX_GETARG_BOOL(1);
    bool tableforest = QX_GETARG_BOOL(2);
    const char *targetns = text_arg(QX_GETARG_DATUM(3));
    // The query is processed twice: opened once without fetching to learn its columns, then
    // executed in full for the rows.
    const char *xmlschema = query_xmlschema(query, nulls, tableforest, targetns);
    return xml_result(query_to_xml_internal(query, nullptr, xmlschema, nulls, tableforest, targetns, true));
}

Datum schema_to_xml_and_xmlschema(QX_FUNCTION_ARGS)
{
    Name name = DatumGetName(QX_GETARG_DATUM(0));
    bool nulls = QX_GETARG_BOOL(1);
    bool tableforest = QX_GETARG_BOOL(2);
    const char *targetns = text_arg(QX_GETARG_DATUM(3));
    Oid nspid = LookupExplicitNamespace(NameStr(*name));
    // This call looks the schema name up again by itself, while nspid serves the data step. Its
    // SPI connection is closed before the data step opens another.
    StringInfo xmlschema = schema_to_xmlschema_internal(NameStr(*name), nulls, tableforest, targetns);
    return xml_result(schema_to_xml_internal(nspid, xmlschema->data, nulls, tableforest, targetns, true));
}

Datum database_to_xml_and_xmlschema(QX_FUNCTION_ARGS)
{
    bool nulls = QX_GETARG_BOOL(0);
    bool tableforest = QX_GETARG_BOOL(1);
    const char *targetns = text_arg(QX_GETARG_DATUM(2));
    // Both steps determine the visible schemas for themselves with the same query text, in the
    // same name order.
    StringInfo xmlschema = database_to_xmlschema_internal(nulls, tableforest, targetns);
    return xml_result(database_to_xml_internal(xmlschema->data, nulls, tableforest, targetns));
}
