/*
 * The XML constructors and predicates: comments, concatenation with merged
 * declarations, elements, processing instructions, XMLROOT, parsing and
 * serialising, IS DOCUMENT and the well-formedness tests.
 */
#include "utils/xml.h"

#include "executor/executor.h"
#include "mb/qx_wchar.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>

#include <cstring>

namespace {

/*
 * Whether data parses under the option, whitespace kept. An error gives
 * false when any_error is set, or when it is the invalid-document error;
 * any other error passes on.
 */
bool parses_as(text *data, int xmloption_arg, bool any_error)
{
    bool result = false;
    xmlDocPtr doc = nullptr;
    MemoryContext ccxt = CurrentMemoryContext;
    QX_TRY();
    {
        doc = xml_parse(data, xmloption_arg, true, GetDatabaseEncoding());
        result = true;
    }
    QX_CATCH();
    {
        // The error may have left another context current, and CopyErrorData allocates in the
        // current one, so the caller's context comes back first.
        MemoryContextSwitchTo(ccxt);
        if (!any_error) {
            ErrorData *errdata = CopyErrorData();
            bool invalid_document = errdata->sqlstate == ERRCODE_INVALID_XML_DOCUMENT;
            FreeErrorData(errdata);
            // The error passes on before FlushErrorState, while it is still there to be raised
            // again.
            if (!invalid_document)
                QX_RE_THROW();
        }
        FlushErrorState();
        result = false;
    }
    QX_END_TRY();
    if (doc != nullptr)
        xmlFreeDoc(doc);
    return result;
}

} // namespace

Datum xmlcomment(QX_FUNCTION_ARGS)
{
    text *arg = DatumGetTextPP(QX_GETARG_DATUM(0));
    const char *argdata = VARDATA_ANY(arg);
    int len = (int) VARSIZE_ANY_EXHDR(arg);
    // XML allows no two hyphens in a row inside a comment. Starting at 1 lets each byte look back
    // at the one before: a--b fails at i = 2, and empty or one-byte text skips the loop.
    for (int i = 1; i < len; i++) {
        if (argdata[i] == '-' && argdata[i - 1] == '-')
            ereport(ERROR, (errcode(ERRCODE_INVALID_XML_COMMENT), errmsg("invalid XML comment")));
    }
    // A final hyphen would join the closing mark and form a double hyphen there.
    if (len > 0 && argdata[len - 1] == '-')
        ereport(ERROR, (errcode(ERRCODE_INVALID_XML_COMMENT), errmsg("invalid XML comment")));
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "<!--");
    appendBinaryStringInfo(&buf, argdata, len);
    appendStringInfoString(&buf, "-->");
    return XmlPGetDatum(stringinfo_to_xmltype(&buf));
}

xmltype *xmlconcat(List *args)
{
    // The merged standalone is yes only if every value says yes, no if at least one says no and
    // none lacks the attribute, and absent as soon as one value lacks it: yes, no gives 0, while
    // yes, no, none gives -1. The version survives only if every value has the same one.
    int global_standalone = 1;
    unsigned char *global_version = nullptr;
    bool global_version_no_value = false;
    StringInfoData buf;
    initStringInfo(&buf);
    ListItem *v;
    foreach (v, args) {
        xmltype *x = DatumGetXmlP(PointerGetDatum(lfirst(v)));
        char *str = text_to_cstring(x);
        size_t len;
        unsigned char *version;
        int standalone;
        parse_xml_decl((const unsigned char *) str, &len, &version, nullptr, &standalone);
        // Guarded by == 1 so that a no cannot replace the -1 left by an earlier value without the
        // attribute.
        if (standalone == 0 && global_standalone == 1)
            global_standalone = 0;
        if (standalone < 0)
            global_standalone = -1;
        if (version == nullptr)
            global_version_no_value = true;
        else if (global_version == nullptr)
            global_version = version;
        else if (xmlStrcmp(version, global_version) != 0)
            global_version_no_value = true;
        appendStringInfoString(&buf, str + len);
        pfree(str);
    }
    // print_xml_decl may still write nothing here, as for a common version 1.0 without standalone.
    // buf then takes over buf2's storage through the struct copy.
    if (!global_version_no_value || global_standalone >= 0) {
        StringInfoData buf2;
        initStringInfo(&buf2);
        print_xml_decl(&buf2, global_version_no_value ? nullptr : global_version, 0, global_standalone);
        appendBinaryStringInfo(&buf2, buf.data, buf.len);
        buf = buf2;
    }
    return stringinfo_to_xmltype(&buf);
}

Datum xmlconcat2(QX_FUNCTION_ARGS)
{
    // A null argument counts as absent, so the other value returns as it is, with its own
    // declaration; only two nulls give null.
    if (QX_ARGISNULL(0)) {
        if (QX_ARGISNULL(1))
            QX_RETURN_NULL();
        return QX_GETARG_DATUM(1);
    }
    if (QX_ARGISNULL(1))
        return QX_GETARG_DATUM(0);
    return XmlPGetDatum(xmlconcat(list_make2(DatumGetXmlP(QX_GETARG_DATUM(0)), DatumGetXmlP(QX_GETARG_DATUM(1)))));
}

Datum texttoxml(QX_FUNCTION_ARGS)
{
    return XmlPGetDatum(xmlparse(DatumGetTextPP(QX_GETARG_DATUM(0)), xmloption, true));
}

Datum xmltotext(QX_FUNCTION_ARGS)
{
    /* The same bytes: xml is stored as text. */
    return PointerGetDatum(DatumGetXmlP(QX_GETARG_DATUM(0)));
}

text *xmltotext_with_xmloption(xmltype *data, int xmloption_arg)
{
    // Only a request for a document needs a new parse, since a value accepted as content need not
    // be one. The same pointer comes back, not a copy.
    if (xmloption_arg == XMLOPTION_DOCUMENT && !xml_is_document(data))
        ereport(ERROR, (errcode(ERRCODE_NOT_AN_XML_DOCUMENT), errmsg("not an XML document")));
    return (text *) data;
}

xmltype *xmlelement(XmlEvalState *xmlExpr, ExprContext *econtext)
{
    XmlExpr *xexpr = (XmlExpr *) xmlExpr->xprstate.exprNode;

    /* Every argument first: the error context opens only once nothing else can raise. */
    int nargs = list_length(xmlExpr->namedArgs);
    char **named_arg_strings = (char **) palloc0(sizeof(char *) * (Size) (nargs > 0 ? nargs : 1));
    int i = 0;
    ListItem *arg;
    // Nulls keep their slot as nullptr, so that index k still matches the k-th entry of arg_names
    // below. Values stay unescaped, because xmlTextWriterWriteAttribute escapes them itself.
    foreach (arg, xmlExpr->namedArgs) {
        ExprEvalState *e = (ExprEvalState *) lfirst(arg);
        bool isnull;
        Datum value = ExecEvalExpr(e, econtext, &isnull, nullptr);
        named_arg_strings[i++] = isnull ? nullptr : map_sql_value_to_xml_value(value, exprType((Node *) e->exprNode), false);
    }
    // Nulls are simply left out here, since content has no names to match. Strings are escaped
    // now, because xmlTextWriterWriteRaw copies them as they are and xml values have to keep their
    // tags.
    List *arg_strings = NIL;
    foreach (arg, xmlExpr->argStates) {
        ExprEvalState *e = (ExprEvalState *) lfirst(arg);
        bool isnull;
        Datum value = ExecEvalExpr(e, econtext, &isnull, nullptr);
        if (!isnull)
            arg_strings = lappend(arg_strings, map_sql_value_to_xml_value(value, exprType((Node *) e->exprNode), true));
    }

    QxXmlErrorContext *xmlerrcxt = qx_xml_init(QX_XML_STRICTNESS_ALL);
    xmlBufferPtr buf = nullptr;
    xmlTextWriterPtr writer = nullptr;
    xmltype *result = nullptr;
    QX_TRY();
    {
        xml_new_buffer_writer(xmlerrcxt, &buf, &writer);
        xmlTextWriterStartElement(writer, (const xmlChar *) xexpr->name);
        ListItem *narg = list_head(xexpr->arg_names);
        for (int k = 0; k < nargs && narg != nullptr; k++, narg = lnext(narg)) {
            if (named_arg_strings[k] != nullptr)
                xmlTextWriterWriteAttribute(writer, (const xmlChar *) strVal(lfirst(narg)),
                                            (const xmlChar *) named_arg_strings[k]);
        }
        foreach (arg, arg_strings)
            xmlTextWriterWriteRaw(writer, (const xmlChar *) lfirst(arg));
        xmlTextWriterEndElement(writer);
        /* Freeing the writer flushes it into the buffer. */
        xmlFreeTextWriter(writer);
        // Cleared so that QX_CATCH does not free the writer again if the copy on the next line
        // raises.
        writer = nullptr;
        result = xmlBuffer_to_xmltype(buf);
    }
    QX_CATCH();
    {
        if (writer != nullptr)
            xmlFreeTextWriter(writer);
        if (buf != nullptr)
            xmlBufferFree(buf);
        qx_xml_done(xmlerrcxt, true);
        QX_RE_THROW();
    }
    QX_END_TRY();
    xmlBufferFree(buf);
    qx_xml_done(xmlerrcxt, false);
    return result;
}

xmltype *xmlparse(text *data, int xmloption_arg, bool preserve_whitespace)
{
    // The parse only validates, and the result is the argument itself under another type, so it
    // lives as long as data does.
    xmlFreeDoc(xml_parse(data, xmloption_arg, preserve_whitespace, GetDatabaseEncoding()));
    return (xmltype *) data;
}

xmltype *xmlpi(const char *target, text *arg, bool arg_is_null, bool *result_is_null)
{
    // Checked in every letter case and before the null test, so a target of XML fails even with a
    // null argument.
    if (strcasecmp(target, "xml") == 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid XML processing instruction"),
                        errdetail("XML processing instruction target name cannot be \"%s\".", target)));
    *result_is_null = arg_is_null;
    if (*result_is_null)
        return nullptr;
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "<?%s", target);
    // arg may be null with arg_is_null false, and then only the target is written. Otherwise
    // leading spaces are dropped and one is added: two spaces and bar after target foo become foo,
    // one space, bar.
    if (arg != nullptr) {
        char *string = text_to_cstring(arg);
        if (strstr(string, "?>") != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_XML_PROCESSING_INSTRUCTION),
                            errmsg("invalid XML processing instruction"),
                            errdetail("XML processing instruction cannot contain \"?>\".")));
        const char *p = string;
        while (*p == ' ')
            p++;
        appendStringInfoChar(&buf, ' ');
        appendStringInfoString(&buf, p);
        pfree(string);
    }
    appendStringInfoString(&buf, "?>");
    return stringinfo_to_xmltype(&buf);
}

xmltype *xmlroot(xmltype *data, text *version, int standalone)
{
    char *str = text_to_cstring(data);
    size_t len;
    int orig_standalone;
    parse_xml_decl((const unsigned char *) str, &len, nullptr, nullptr, &orig_standalone);
    // The old version is not fetched: the argument replaces it, and a null argument drops it, so
    // the result falls back to 1.0 or to no declaration at all.
    unsigned char *new_version = version != nullptr ? xml_text2xmlChar(version) : nullptr;
    switch (standalone) {
    case XML_STANDALONE_YES: orig_standalone = 1; break;
    case XML_STANDALONE_NO: orig_standalone = 0; break;
    case XML_STANDALONE_NO_VALUE: orig_standalone = -1; break;
    default: break; /* omitted: the value's own */
    }
    StringInfoData buf;
    initStringInfo(&buf);
    print_xml_decl(&buf, new_version, 0, orig_standalone);
    appendStringInfoString(&buf, str + len);
    pfree(str);
    return stringinfo_to_xmltype(&buf);
}

bool xml_is_document(xmltype *arg)
{
    // Text that is not a document gives false, but other failures, such as running out of memory,
    // are raised.
    return parses_as((text *) arg, XMLOPTION_DOCUMENT, false);
}

Datum xml_is_well_formed(QX_FUNCTION_ARGS)
{
    // Here any error means false, and the form tested follows the current xmloption, unlike the
    // two functions after it.
    return BoolGetDatum(parses_as(DatumGetTextPP(QX_GETARG_DATUM(0)), xmloption, true));
}

Datum xml_is_well_formed_document(QX_FUNCTION_ARGS)
{
    return BoolGetDatum(parses_as(DatumGetTextPP(QX_GETARG_DATUM(0)), XMLOPTION_DOCUMENT, true));
}

Datum xml_is_well_formed_content(QX_FUNCTION_ARGS)
{
    return BoolGetDatum(parses_as(DatumGetTextPP(QX_GETARG_DATUM(0)), XMLOPTION_CONTENT, true));
}

Datum xmlvalidate(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("xmlvalidate is not implemented")));
    return (Datum) 0;
}
