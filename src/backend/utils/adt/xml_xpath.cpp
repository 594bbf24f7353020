/*
 * XPath 1.0 over xml values with libxml2: xpath, xpath_exists and the
 * XMLEXISTS predicate. Namespace prefixes come from a two-dimensional text
 * array of name/URI pairs.
 */
#include "utils/xml.h"

#include "catalog/qx_oids.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>

namespace {

// Evaluates an XPath expression on an xml value and returns its result as an xml array or as a
// yes/no answer. The three SQL entry points unpack their arguments and share xpath_internal, which
// parses the document, registers the namespaces, compiles and evaluates the expression, and frees
// the libxml2 objects on both the normal and the error path. The result object is turned into a
// count and, when an array is wanted, into elements: nodes one by one, scalars as a single
// element.
xmltype *xml_xmlnodetoxmltype(xmlNodePtr cur)
{
    xmltype *result = nullptr;
    if (cur->type == XML_ELEMENT_NODE) {
        // The buffer is owned here and must go back through xmlBufferFree. An error raised during
        // conversion would jump past the normal free, hence the catch block that frees and
        // rethrows.
        xmlBufferPtr buf = xmlBufferCreate();
        QX_TRY();
        {
            xmlNodeDump(buf, nullptr, cur, 0, 1);
            result = xmlBuffer_to_xmltype(buf);
        }
        QX_CATCH();
        {
            xmlBufferFree(buf);
            QX_RE_THROW();
        }
        QX_END_TRY();
        xmlBufferFree(buf);
    } else {
        // The string value of an attribute or text node has its entities resolved, so it is
        // escaped again to be valid xml content: an attribute written "x &lt; y" is cast to "x <
        // y" and stored as "x &lt; y".
        xmlChar *str = xmlXPathCastNodeToString(cur);
        QX_TRY();
        {
            char *escaped = escape_xml((const char *) str);
            result = (xmltype *) cstring_to_text(escaped);
            pfree(escaped);
        }
        QX_CATCH();
        {
            xmlFree(str);
            QX_RE_THROW();
        }
        QX_END_TRY();
        xmlFree(str);
    }
    return result;
}

// A null astate starts a new array, so callers must store the returned pointer back.
ArrayBuilder *accum_xml(ArrayBuilder *astate, xmltype *x)
{
    return accumArrayResult(astate, XmlPGetDatum(x), false, XMLOID, CurrentMemoryContext);
}

// Returns the number of items. With a null astate it only counts and converts nothing, which is
// all the existence tests need.
int xml_xpathobjtoxmlarray(xmlXPathObjectPtr xpathobj, ArrayBuilder **astate)
{
    int result = 0;
    // Starting from null means an empty node set leaves *astate null; xpath checks for that.
    if (astate != nullptr)
        *astate = nullptr;
    switch (xpathobj->type) {
    case XPATH_NODESET:
        // An empty node set may have no node table at all; it then counts as 0 items.
        if (xpathobj->nodesetval != nullptr) {
            result = xpathobj->nodesetval->nodeNr;
            if (astate != nullptr) {
                for (int i = 0; i < result; i++)
                    *astate = accum_xml(*astate, xml_xmlnodetoxmltype(xpathobj->nodesetval->nodeTab[i]));
            }
        }
        return result;
    // A scalar is one item whatever its value: "1 = 2" yields boolean false, yet the count is 1.
    case XPATH_BOOLEAN:
        if (astate != nullptr)
            *astate = accum_xml(*astate, cstring_to_xmltype(map_sql_value_to_xml_value(
                                             BoolGetDatum(xpathobj->boolval != 0), BOOLOID, true)));
        return 1;
    case XPATH_NUMBER:
        if (astate != nullptr)
            *astate = accum_xml(*astate, cstring_to_xmltype(map_sql_value_to_xml_value(
                                             Float8GetDatum(xpathobj->floatval), FLOAT8OID, true)));
        return 1;
    case XPATH_STRING:
        if (astate != nullptr)
            /* A cstring renders as itself, escaped. */
            *astate = accum_xml(*astate, cstring_to_xmltype(escape_xml((const char *) xpathobj->stringval)));
        return 1;
    default:
        elog(ERROR, "xpath expression result type %d is unsupported", (int) xpathobj->type);
    }
    return 0;
}

/* Evaluates xpath_expr_text on data; count and astate (each may be null) receive the result. */
void xpath_internal(text *xpath_expr_text, xmltype *data, ArrayValue *namespaces, int *res_nitems,
                    ArrayBuilder **astate)
{
    // A null array and an empty one (zero dimensions) both mean no prefixes are registered.
    int ndim = namespaces != nullptr ? ARR_NDIM(namespaces) : 0;
    Datum *ns_names_uris = nullptr;
    bool *ns_names_uris_nulls = nullptr;
    int ns_count = 0;
    if (ndim != 0) {
        int *dims = ARR_DIMS(namespaces);
        // Each row is one name/URI pair: {{a,urn:1},{b,urn:2}} has dimensions 2 by 2 and passes,
        // while a flat {a,urn:1} is rejected.
        if (ndim != 2 || dims[1] != 2)
            ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid array for XML namespace mapping"),
                            errdetail("The array must be two-dimensional with length of the second axis equal to 2.")));
        Assert(ARR_ELEMTYPE(namespaces) == TEXTOID);
        deconstruct_array(namespaces, TEXTOID, -1, false, 'i', &ns_names_uris, &ns_names_uris_nulls, &ns_count);
        Assert((ns_count % 2) == 0);
        // From elements to pairs: the 2 by 2 array gives 4 elements, so 2 pairs, with pair i at
        // positions i * 2 and i * 2 + 1.
        ns_count /= 2;
    }

    int len = (int) VARSIZE_ANY_EXHDR(data);
    int xpath_len = (int) VARSIZE_ANY_EXHDR(xpath_expr_text);
    // Raised before qx_xml_init, so there is no libxml2 state to undo yet.
    if (xpath_len == 0)
        ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("empty XPath expression")));
    // The bytes of a varlena carry no terminator, and xmlXPathCompile takes no length, so it works
    // on a terminated copy.
    unsigned char *string = xml_pnstrdup((const unsigned char *) VARDATA_ANY(data), (size_t) len);
    unsigned char *xpath_expr =
        xml_pnstrdup((const unsigned char *) VARDATA_ANY(xpath_expr_text), (size_t) xpath_len);

    // From here on every exit must reach qx_xml_done. The pointers below start null so that the
    // catch block can tell which objects were made before the error.
    QxXmlErrorContext *xmlerrcxt = qx_xml_init(QX_XML_STRICTNESS_ALL);
    xmlParserCtxtPtr ctxt = nullptr;
    xmlDocPtr doc = nullptr;
    xmlXPathContextPtr xpathctx = nullptr;
    xmlXPathCompExprPtr xpathcomp = nullptr;
    xmlXPathObjectPtr xpathobj = nullptr;
    QX_TRY();
    {
        xmlInitParser();
        ctxt = xmlNewParserCtxt();
        if (ctxt == nullptr || qx_xml_error_occurred(xmlerrcxt))
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_OUT_OF_MEMORY, "could not allocate parser context");
        /* No entity substitution and never the network; external entities meet our loader. */
        doc = xmlCtxtReadMemory(ctxt, (const char *) string, len, nullptr, nullptr, XML_PARSE_NONET);
        if (doc == nullptr || qx_xml_error_occurred(xmlerrcxt))
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_INVALID_XML_DOCUMENT, "could not parse XML document");
        xpathctx = xmlXPathNewContext(doc);
        if (xpathctx == nullptr || qx_xml_error_occurred(xmlerrcxt))
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_OUT_OF_MEMORY, "could not allocate XPath context");
        // Relative paths start at the root element, not at the document: for <a><b/></a>, "b"
        // finds the child, "a" finds nothing and "/a" finds the root.
        xpathctx->node = xmlDocGetRootElement(doc);
        if (xpathctx->node == nullptr || qx_xml_error_occurred(xmlerrcxt))
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_INTERNAL_ERROR, "could not find root XML element");
        // Prefixes are looked up in this context during evaluation, so all pairs must be
        // registered before it. Each pair is tested for nulls before its datums are read as text.
        for (int i = 0; i < ns_count; i++) {
            if (ns_names_uris_nulls[i * 2] || ns_names_uris_nulls[i * 2 + 1])
                ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                                errmsg("neither namespace name nor URI may be null")));
            char *ns_name = text_to_cstring((text *) DatumGetPointer(ns_names_uris[i * 2]));
            char *ns_uri = text_to_cstring((text *) DatumGetPointer(ns_names_uris[i * 2 + 1]));
            if (xmlXPathRegisterNs(xpathctx, (const xmlChar *) ns_name, (const xmlChar *) ns_uri) != 0)
                ereport(ERROR, (errmsg("could not register XML namespace with name \"%s\" and URI \"%s\"", ns_name,
                                       ns_uri)));
        }
        xpathcomp = xmlXPathCompile(xpath_expr);
        if (xpathcomp == nullptr || qx_xml_error_occurred(xmlerrcxt))
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_INTERNAL_ERROR, "invalid XPath expression");
        xpathobj = xmlXPathCompiledEval(xpathcomp, xpathctx);
        if (xpathobj == nullptr || qx_xml_error_occurred(xmlerrcxt))
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_INTERNAL_ERROR, "could not create XPath object");
        // Must run while doc is alive, since the nodes of a node set point into its tree. It stays
        // inside the try block because conversion can raise errors.
        int nitems = xml_xpathobjtoxmlarray(xpathobj, astate);
        if (res_nitems != nullptr)
            *res_nitems = nitems;
    }
    QX_CATCH();
    {
        // Objects are freed before what they depend on: the result and the context refer to the
        // document, so both go before xmlFreeDoc.
        if (xpathobj != nullptr)
            xmlXPathFreeObject(xpathobj);
        if (xpathcomp != nullptr)
            xmlXPathFreeCompExpr(xpathcomp);
        if (xpathctx != nullptr)
            xmlXPathFreeContext(xpathctx);
        if (doc != nullptr)
            xmlFreeDoc(doc);
        if (ctxt != nullptr)
            xmlFreeParserCtxt(ctxt);
        qx_xml_done(xmlerrcxt, true);
        QX_RE_THROW();
    }
    QX_END_TRY();
    // Reached only when no error was raised, so all five pointers are set and need no null tests.
    xmlXPathFreeObject(xpathobj);
    xmlXPathFreeCompExpr(xpathcomp);
    xmlXPathFreeContext(xpathctx);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    qx_xml_done(xmlerrcxt, false);
}

} // namespace

Datum xpath(QX_FUNCTION_ARGS)
{
    text *xpath_expr_text = DatumGetTextPP(QX_GETARG_DATUM(0));
    xmltype *data = DatumGetXmlP(QX_GETARG_DATUM(1));
    ArrayValue *namespaces = DatumGetArrayTypeP(QX_GETARG_DATUM(2));
    int res_nitems;
    ArrayBuilder *astate = nullptr;
    xpath_internal(xpath_expr_text, data, namespaces, &res_nitems, &astate);
    // No match gives an empty array rather than SQL null.
    if (res_nitems == 0 || astate == nullptr)
        return PointerGetDatum(construct_empty_array(XMLOID));
    return makeArrayResult(astate, CurrentMemoryContext);
}

// Tests for at least one item, not for truth: an expression that evaluates to boolean false still
// returns true here.
Datum xpath_exists(QX_FUNCTION_ARGS)
{
    text *xpath_expr_text = DatumGetTextPP(QX_GETARG_DATUM(0));
    xmltype *data = DatumGetXmlP(QX_GETARG_DATUM(1));
    ArrayValue *namespaces = DatumGetArrayTypeP(QX_GETARG_DATUM(2));
    int res_nitems;
    xpath_internal(xpath_expr_text, data, namespaces, &res_nitems, nullptr);
    return BoolGetDatum(res_nitems > 0);
}

// Takes no namespace argument, so null is passed and no prefixes are registered; otherwise it
// answers as xpath_exists does.
Datum xmlexists(QX_FUNCTION_ARGS)
{
    text *xpath_expr_text = DatumGetTextPP(QX_GETARG_DATUM(0));
    xmltype *data = DatumGetXmlP(QX_GETARG_DATUM(1));
    int res_nitems;
    xpath_internal(xpath_expr_text, data, nullptr, &res_nitems, nullptr);
    return BoolGetDatum(res_nitems > 0);
}
