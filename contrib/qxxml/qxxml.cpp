// XPath over text documents: well-formedness, entity encoding, XPath results
// as text, number or boolean, and xpath_table, which evaluates several
// expressions over the documents of a table.
#include "qxxml.h"

#include "access/htup.h"
#include "catalog/namespace.h"
#include "executor/spi.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "utils/dfmgr.h"
#include "utils/palloc.h"
#include "utils/regproc.h"
#include "utils/ruleutils.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>

// Evaluates XPath expressions with libxml2 and turns the results into SQL values. The
// single-document functions build an expression and call qxxml_xpath, which parses, compiles and
// evaluates into an XPathWorkspace; the caller converts the result and then calls
// cleanup_workspace. xpath_table instead runs a query through SPI and loops over its documents
// itself, filling a tuplestore. Two allocators meet here: strings from libxml2 go back with
// xmlFree, palloc'd ones with pfree. Each qxxml_parser_init is paired with qx_xml_done on both the
// normal and the error path.
QX_MODULE_MAGIC;

// Installs the error handling for a run of libxml2 calls. The returned context must be handed to
// qx_xml_done, also when an error is thrown in between.
QxXmlErrorContext *qxxml_parser_init(QxXmlStrictness strictness)
{
    QxXmlErrorContext *xmlerrcxt = qx_xml_init(strictness);
    /*
     * Entity substitution and DTD loading stay off: they are chosen per parse
     * in qxxml_read_doc, never as process-wide defaults.
     */
    xmlInitParser();
    return xmlerrcxt;
}

// Gives a document the caller must free with xmlFreeDoc, or null when the text is not well-formed.
// NONET forbids network access while parsing. No option asks for entity substitution or DTD
// loading, so entity references stay as nodes.
xmlDocPtr qxxml_read_doc(const char *data, int len)
{
    return xmlReadMemory(data, len, nullptr, nullptr, XML_PARSE_NONET);
}

namespace {

// The libxml2 objects of one evaluation, none of which a memory context would reclaim. res can
// point to nodes inside doctree, so the three live and die together.
struct XPathWorkspace {
    xmlDocPtr doctree;
    xmlXPathContextPtr ctxt;
    xmlXPathObjectPtr res;
};

// Frees in reverse order of creation, since the result and the context refer to the document.
// Fields are set to null, so a second call does nothing; callers rely on that after qxxml_xpath
// has already cleaned up.
void cleanup_workspace(XPathWorkspace *ws)
{
    if (ws->res)
        xmlXPathFreeObject(ws->res);
    ws->res = nullptr;
    if (ws->ctxt)
        xmlXPathFreeContext(ws->ctxt);
    ws->ctxt = nullptr;
    if (ws->doctree)
        xmlFreeDoc(ws->doctree);
    ws->doctree = nullptr;
}

/* A text value as a NUL-terminated string. */
xmlChar *qxxml_texttoxmlchar(text *textstring)
{
    return (xmlChar *) text_to_cstring(textstring);
}

// Joins the nodes into one string, which the caller releases with xmlFree. With plainsep the
// nodes' text values are joined and septagname is ignored; otherwise each node is dumped as
// markup, wrapped in septagname if that is not empty. toptagname wraps the whole in both modes,
// even when there are no nodes.
xmlChar *qxxmlNodeSetToText(xmlNodeSetPtr nodeset, const xmlChar *toptagname, const xmlChar *septagname,
                            const xmlChar *plainsep)
{
    xmlBufferPtr buf = xmlBufferCreate();
    if (toptagname && xmlStrlen(toptagname) > 0) {
        xmlBufferWriteChar(buf, "<");
        xmlBufferWriteCHAR(buf, toptagname);
        xmlBufferWriteChar(buf, ">");
    }
    if (nodeset != nullptr) {
        for (int i = 0; i < nodeset->nodeNr; i++) {
            if (plainsep != nullptr) {
                xmlChar *val = xmlXPathCastNodeToString(nodeset->nodeTab[i]);
                xmlBufferWriteCHAR(buf, val);
                xmlFree(val);
                // No separator after the last node: values 1, 2 and 3 with a comma give "1,2,3".
                if (i < nodeset->nodeNr - 1)
                    xmlBufferWriteChar(buf, (const char *) plainsep);
            } else {
                bool tagged = septagname && xmlStrlen(septagname) > 0;
                if (tagged) {
                    xmlBufferWriteChar(buf, "<");
                    xmlBufferWriteCHAR(buf, septagname);
                    xmlBufferWriteChar(buf, ">");
                }
                // The final 0 turns formatting off, so no whitespace is added to the markup.
                xmlNodeDump(buf, nodeset->nodeTab[i]->doc, nodeset->nodeTab[i], 1, 0);
                if (tagged) {
                    xmlBufferWriteChar(buf, "</");
                    xmlBufferWriteCHAR(buf, septagname);
                    xmlBufferWriteChar(buf, ">");
                }
            }
        }
    }
    if (toptagname && xmlStrlen(toptagname) > 0) {
        xmlBufferWriteChar(buf, "</");
        xmlBufferWriteCHAR(buf, toptagname);
        xmlBufferWriteChar(buf, ">");
    }
    // The content belongs to the buffer and goes with it, so it is duplicated first.
    xmlChar *result = xmlStrdup(xmlBufferContent(buf));
    xmlBufferFree(buf);
    return result;
}

void unsupported_result(int type)
{
    ereport(NOTICE, (errmsg("unsupported XQuery result: %d", type)));
}

// Copies the result into palloc'd text, so the workspace can be freed afterwards. Null is passed
// through and becomes SQL null; a node set without nodes is not null and still yields a text.
text *qxxml_result_to_text(xmlXPathObjectPtr res, xmlChar *toptag, xmlChar *septag, xmlChar *plainsep)
{
    if (res == nullptr)
        return nullptr;
    xmlChar *xpresstr;
    switch (res->type) {
    case XPATH_NODESET:
        xpresstr = qxxmlNodeSetToText(res->nodesetval, toptag, septag, plainsep);
        break;
    case XPATH_STRING:
        xpresstr = xmlStrdup(res->stringval);
        break;
    // Numbers and booleans, such as the result of count(), end up here: a notice and a marker text
    // instead of an error.
    default:
        unsupported_result(res->type);
        xpresstr = xmlStrdup((const xmlChar *) "<unsupported/>");
        break;
    }
    text *xpres = cstring_to_text((char *) xpresstr);
    xmlFree(xpresstr);
    return xpres;
}

/* A compiled expression, or ERROR 38000 through the error context. */
xmlXPathCompExprPtr compile_xpath(QxXmlErrorContext *xmlerrcxt, const xmlChar *xpath)
{
    xmlXPathCompExprPtr comppath = xmlXPathCompile(xpath);
    if (comppath == nullptr)
        xml_ereport(xmlerrcxt, ERROR, ERRCODE_EXTERNAL_ROUTINE_EXCEPTION, "XPath Syntax Error");
    return comppath;
}

/* The result of xpath over the document, or null when the document does not parse. */
xmlXPathObjectPtr qxxml_xpath(text *document, const xmlChar *xpath, XPathWorkspace *workspace)
{
    int32 docsize = (int32) VARSIZE_ANY_EXHDR(document);
    // Cleared before anything can throw, because the error path passes the workspace to
    // cleanup_workspace, which frees every field that is not null.
    workspace->doctree = nullptr;
    workspace->ctxt = nullptr;
    workspace->res = nullptr;
    QxXmlErrorContext *xmlerrcxt = qxxml_parser_init(QX_XML_STRICTNESS_LEGACY);
    QX_TRY();
    {
        workspace->doctree = qxxml_read_doc(VARDATA_ANY(document), docsize);
        if (workspace->doctree != nullptr) {
            workspace->ctxt = xmlXPathNewContext(workspace->doctree);
            // Relative paths start at the root element: if root a contains b, the path "b" finds
            // it.
            workspace->ctxt->node = xmlDocGetRootElement(workspace->doctree);
            xmlXPathCompExprPtr comppath = compile_xpath(xmlerrcxt, xpath);
            workspace->res = xmlXPathCompiledEval(comppath, workspace->ctxt);
            xmlXPathFreeCompExpr(comppath);
        }
    }
    QX_CATCH();
    {
        // The libxml2 objects are outside PostgreSQL's memory contexts, so they would leak if the
        // error went on without this.
        cleanup_workspace(workspace);
        qx_xml_done(xmlerrcxt, true);
        QX_RE_THROW();
    }
    QX_END_TRY();
    // A null result, from a failed parse or a failed evaluation, leaves nothing for the caller to
    // free. Otherwise the caller must clean up the workspace once it is done with the result.
    if (workspace->res == nullptr)
        cleanup_workspace(workspace);
    qx_xml_done(xmlerrcxt, false);
    return workspace->res;
}

text *arg_text(FunctionCallFrame *fcinfo, int n)
{
    return DatumGetTextPP(QX_GETARG_DATUM(n));
}

/* The first argument's document evaluated with xpath, as text; null when it does not parse. */
Datum xpath_text_result(FunctionCallFrame *fcinfo, const xmlChar *xpath, xmlChar *toptag, xmlChar *septag,
                        xmlChar *plainsep)
{
    XPathWorkspace ws;
    // The text is a copy, so it stays valid after the cleanup on the next line. That cleanup is
    // harmless when qxxml_xpath returned null.
    text *xpres = qxxml_result_to_text(qxxml_xpath(arg_text(fcinfo, 0), xpath, &ws), toptag, septag, plainsep);
    cleanup_workspace(&ws);
    if (xpres == nullptr)
        QX_RETURN_NULL();
    return PointerGetDatum(xpres);
}

} // namespace

QX_FUNCTION_INFO_V1(xml_is_well_formed);
extern "C" Datum xml_is_well_formed(QX_FUNCTION_ARGS)
{
    text *t = arg_text(fcinfo, 0);
    bool result = false;
    QxXmlErrorContext *xmlerrcxt = qxxml_parser_init(QX_XML_STRICTNESS_LEGACY);
    QX_TRY();
    {
        xmlDocPtr doctree = qxxml_read_doc(VARDATA_ANY(t), (int) VARSIZE_ANY_EXHDR(t));
        // Only whether a document came back matters, so it is freed at once. Malformed text gives
        // false and not an error.
        result = doctree != nullptr;
        if (doctree != nullptr)
            xmlFreeDoc(doctree);
    }
    QX_CATCH();
    {
        qx_xml_done(xmlerrcxt, true);
        QX_RE_THROW();
    }
    QX_END_TRY();
    qx_xml_done(xmlerrcxt, false);
    QX_RETURN_BOOL(result);
}

QX_FUNCTION_INFO_V1(xml_encode_special_chars);
extern "C" Datum xml_encode_special_chars(QX_FUNCTION_ARGS)
{
    xmlChar *ts = qxxml_texttoxmlchar(arg_text(fcinfo, 0));
    xmlChar *tt = xmlEncodeSpecialChars(nullptr, ts);
    // ts was palloc'd and tt comes from libxml2, hence the two different ways of freeing.
    pfree(ts);
    text *tout = cstring_to_text((char *) tt);
    xmlFree(tt);
    return PointerGetDatum(tout);
}

QX_FUNCTION_INFO_V1(xpath_nodeset);
extern "C" Datum xpath_nodeset(QX_FUNCTION_ARGS)
{
    xmlChar *xpath = qxxml_texttoxmlchar(arg_text(fcinfo, 1));
    xmlChar *toptag = qxxml_texttoxmlchar(arg_text(fcinfo, 2));
    xmlChar *septag = qxxml_texttoxmlchar(arg_text(fcinfo, 3));
    // Empty tag names are allowed and leave the corresponding wrapping out.
    return xpath_text_result(fcinfo, xpath, toptag, septag, nullptr);
}

QX_FUNCTION_INFO_V1(xpath_list);
extern "C" Datum xpath_list(QX_FUNCTION_ARGS)
{
    xmlChar *xpath = qxxml_texttoxmlchar(arg_text(fcinfo, 1));
    xmlChar *plainsep = qxxml_texttoxmlchar(arg_text(fcinfo, 2));
    // The non-null plainsep selects joined text values; an empty one joins them with nothing
    // between.
    return xpath_text_result(fcinfo, xpath, nullptr, nullptr, plainsep);
}

QX_FUNCTION_INFO_V1(xpath_string);
extern "C" Datum xpath_string(QX_FUNCTION_ARGS)
{
    text *xpathsupp = arg_text(fcinfo, 1);
    int32 pathsize = (int32) VARSIZE_ANY_EXHDR(xpathsupp);
    /* "string(" + path + ")" and the NUL. */
    auto *xpath = (xmlChar *) palloc(pathsize + 9);
    // For the 4-byte path "/a/b" this allocates 13 bytes: 7 for the opening, 4 for the path, the
    // bracket at index 11 and the NUL at 12. The string() call makes the result a string, namely
    // the value of the first matching node, or an empty string when nothing matches.
    memcpy(xpath, "string(", 7);
    memcpy(xpath + 7, VARDATA_ANY(xpathsupp), pathsize);
    xpath[pathsize + 7] = ')';
    xpath[pathsize + 8] = '\0';
    return xpath_text_result(fcinfo, xpath, nullptr, nullptr, nullptr);
}

QX_FUNCTION_INFO_V1(xpath_number);
extern "C" Datum xpath_number(QX_FUNCTION_ARGS)
{
    xmlChar *xpath = qxxml_texttoxmlchar(arg_text(fcinfo, 1));
    XPathWorkspace ws;
    xmlXPathObjectPtr res = qxxml_xpath(arg_text(fcinfo, 0), xpath, &ws);
    if (res == nullptr)
        QX_RETURN_NULL();
    // Converts before the cleanup that frees res. A node set is converted through its first node's
    // text, and text that is no number gives NaN, which becomes SQL null below.
    double fRes = xmlXPathCastToNumber(res);
    cleanup_workspace(&ws);
    if (xmlXPathIsNaN(fRes))
        QX_RETURN_NULL();
    // Narrowed to single precision for the SQL result.
    return Float4GetDatum((float4) fRes);
}

QX_FUNCTION_INFO_V1(xpath_bool);
extern "C" Datum xpath_bool(QX_FUNCTION_ARGS)
{
    xmlChar *xpath = qxxml_texttoxmlchar(arg_text(fcinfo, 1));
    XPathWorkspace ws;
    xmlXPathObjectPtr res = qxxml_xpath(arg_text(fcinfo, 0), xpath, &ws);
    // A document that does not parse gives false, the same answer as a path that matches nothing.
    if (res == nullptr)
        QX_RETURN_BOOL(false);
    // A node set is true if it has any node, whatever that node contains; an element with the text
    // "false" is still true.
    int bRes = xmlXPathCastToBoolean(res);
    cleanup_workspace(&ws);
    QX_RETURN_BOOL(bRes);
}

QX_FUNCTION_INFO_V1(xpath_table);
extern "C" Datum xpath_table(QX_FUNCTION_ARGS)
{
    char *pkeyfield = text_to_cstring(arg_text(fcinfo, 0));
    char *xmlfield = text_to_cstring(arg_text(fcinfo, 1));
    char *relname = text_to_cstring(arg_text(fcinfo, 2));
    char *xpathset = text_to_cstring(arg_text(fcinfo, 3));
    char *condition = text_to_cstring(arg_text(fcinfo, 4));

    auto *rsinfo = (SetResultInfo *) fcinfo->result_info;
    // The rows are returned all at once in a tuplestore, so the caller must accept a set, supply
    // the column definition and allow Materialize mode.
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if (rsinfo->expectedDesc == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("xpath_table must be called as a table function")));
    if (!(rsinfo->allowedModes & SFRM_Materialize))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("xpath_table requires Materialize mode, but it is not allowed in this context")));

    MemoryContext per_query_ctx = rsinfo->econtext->perQueryMemory;
    // The descriptor and the tuplestore are read after this function has returned, so they must
    // live in per-query memory.
    MemoryContext oldcontext = MemoryContextSwitchTo(per_query_ctx);
    TupleDesc ret_tupdesc = CreateTupleDescCopy(rsinfo->expectedDesc);
    Tuplestorestate *tupstore =
        tuplestore_begin_heap((rsinfo->allowedModes & SFRM_Materialize_Random) != 0, false, work_mem);
    MemoryContextSwitchTo(oldcontext);
    if (ret_tupdesc->natts < 1)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("xpath_table must have at least one output column")));
    ColumnInputMetadata *attinmeta = TupleDescGetAttInMetadata(ret_tupdesc);
    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setDesc = ret_tupdesc;

    int natts = ret_tupdesc->natts;
    char **values = (char **) palloc(natts * sizeof(char *));
    xmlChar **xpaths = (xmlChar **) palloc(natts * sizeof(xmlChar *));

    /* At most natts - 1 expressions; the rest of the list stays with the last one. */
    int numpaths = 0;
    // The entries of xpaths point into xpathset, which is cut up in place. With 3 columns,
    // "/a|/b|/c" gives "/a" and "/b|/c", the latter a union; with more columns than expressions
    // the remaining ones stay null.
    char *pos = xpathset;
    while (numpaths < natts - 1) {
        xpaths[numpaths++] = (xmlChar *) pos;
        if (numpaths == natts - 1)
            break;
        pos = strchr(pos, '|');
        if (pos == nullptr)
            break;
        *pos++ = '\0';
    }

    /*
     * Every argument is a piece of the caller's SQL, inserted as given (a key
     * list, an expression, a sub-select as the relation); the query runs with
     * the caller's rights.
     */
    StringInfoData query_buf;
    initStringInfo(&query_buf);
    appendStringInfo(&query_buf, "SELECT %s, %s FROM %s WHERE %s", pkeyfield, xmlfield, relname, condition);

    int ret = SPI_connect();
    if (ret < 0)
        elog(ERROR, "xpath_table: SPI_connect returned %d", ret);
    // False allows a query that is not read-only, and 0 sets no row limit.
    if ((ret = SPI_execute(query_buf.data, false, 0)) != SPI_OK_SELECT)
        elog(ERROR, "xpath_table: SPI execution failed for query %s", query_buf.data);
    uint64 proc = SPI_processed;
    SpiRowSet *tuptable = SPI_tuptable;
    TupleDesc spi_tupdesc = tuptable->tupdesc;
    // Either field argument could itself expand to several columns, which would shift the document
    // away from column 2.
    if (spi_tupdesc->natts != 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("expression returning multiple columns is not valid in parameter list"),
                        errdetail("Expected two columns in SPI result, got %d.", spi_tupdesc->natts)));

    QxXmlErrorContext *xmlerrcxt = qxxml_parser_init(QX_XML_STRICTNESS_LEGACY);
    xmlDocPtr doctree = nullptr;
    QX_TRY();
    {
        for (uint32 i = 0; i < proc; i++) {
            HeapTuple spi_tuple = tuptable->vals[i];
            char *pkey = SPI_getvalue(spi_tuple, spi_tupdesc, 1);
            char *xmldoc = SPI_getvalue(spi_tuple, spi_tupdesc, 2);
            for (int j = 0; j < natts; j++)
                values[j] = nullptr;
            // Column 0 is the key and is repeated in all rows of this document; expression j fills
            // column j + 1.
            values[0] = pkey;
            if (xmldoc != nullptr)
                doctree = qxxml_read_doc(xmldoc, (int) strlen(xmldoc));
            // A null or malformed document still yields one row, holding the key and nulls. A
            // document that parses but in which no expression finds a node yields none.
            if (doctree == nullptr) {
                HeapTuple ret_tuple = BuildTupleFromCStrings(attinmeta, values);
                tuplestore_puttuple(tupstore, ret_tuple);
                heap_freetuple(ret_tuple);
            } else {
                bool had_values;
                int rownr = 0;
                // Pass n takes the nth node of each expression's result. If one expression finds 2
                // nodes and another 1, the rows are both first nodes, then the second node and a
                // null; the third pass finds nothing, writes no row and ends the loop.
                do {
                    had_values = false;
                    for (int j = 0; j < numpaths; j++) {
                        xmlXPathContextPtr ctxt = xmlXPathNewContext(doctree);
                        ctxt->node = xmlDocGetRootElement(doctree);
                        xmlXPathCompExprPtr comppath = xmlXPathCompile(xpaths[j]);
                        // Not done through compile_xpath, because ctxt is known only here and must
                        // be freed before the error is raised.
                        if (comppath == nullptr) {
                            xmlXPathFreeContext(ctxt);
                            xml_ereport(xmlerrcxt, ERROR, ERRCODE_EXTERNAL_ROUTINE_EXCEPTION,
                                        "XPath Syntax Error");
                        }
                        xmlXPathObjectPtr res = xmlXPathCompiledEval(comppath, ctxt);
                        xmlXPathFreeCompExpr(comppath);
                        if (res != nullptr) {
                            switch (res->type) {
                            case XPATH_NODESET:
                                if (res->nodesetval != nullptr && rownr < res->nodesetval->nodeNr) {
                                    xmlChar *resstr = xmlXPathCastNodeToString(res->nodesetval->nodeTab[rownr]);
                                    values[j + 1] = pstrdup((const char *) resstr);
                                    xmlFree(resstr);
                                    had_values = true;
                                } else {
                                    values[j + 1] = nullptr;
                                }
                                break;
                            case XPATH_STRING:
                                // A string fills its column but leaves had_values alone. It would
                                // be there on every pass, so counting it would make the loop
                                // endless.
                                values[j + 1] = pstrdup((const char *) res->stringval);
                                break;
                            default:
                                unsupported_result(res->type);
                                values[j + 1] = pstrdup("<unsupported/>");
                                break;
                            }
                            xmlXPathFreeObject(res);
                        }
                        xmlXPathFreeContext(ctxt);
                    }
                    if (had_values) {
                        HeapTuple ret_tuple = BuildTupleFromCStrings(attinmeta, values);
                        // The tuplestore keeps its own copy, so the tuple can be freed right away.
                        tuplestore_puttuple(tupstore, ret_tuple);
                        heap_freetuple(ret_tuple);
                    }
                    rownr++;
                } while (had_values);
            }
            if (doctree != nullptr)
                xmlFreeDoc(doctree);
            // Needed before the next row: a null document there is not parsed, and a leftover
            // pointer would be taken for its tree. It also keeps the error path from freeing the
            // same document twice.
            doctree = nullptr;
            if (pkey)
                pfree(pkey);
            if (xmldoc)
                pfree(xmldoc);
        }
    }
    QX_CATCH();
    {
        if (doctree != nullptr)
            xmlFreeDoc(doctree);
        qx_xml_done(xmlerrcxt, true);
        QX_RE_THROW();
    }
    QX_END_TRY();
    qx_xml_done(xmlerrcxt, false);
    // Releases the query's result, so it comes after the last use of tuptable. The tuplestore is
    // in per-query memory and survives.
    SPI_finish();
    rsinfo->setResult = tupstore;
    // The rows travel in setResult, so the return value itself carries nothing.
    return (Datum) 0;
}
