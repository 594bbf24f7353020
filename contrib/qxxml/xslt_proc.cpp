// xslt_process: applies an XSLT stylesheet to a document, both given as text,
// with optional string parameters. The stylesheet may not read or write files,
// create directories or use the network, neither while it is compiled nor
// while it runs.
#include "qxxml.h"

#include "fmgr.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstring>

namespace {

constexpr int MAXPARAMS = 20;

/*
 * name=value pairs separated by ","; values are XPath expressions to libxslt,
 * so a string carries its own quotes. The list ends with a null pointer.
 */
const char **parse_params(text *paramstr)
{
    char *pos = text_to_cstring(paramstr);
    int max_params = MAXPARAMS;
    auto **params = (const char **) palloc((max_params + 1) * sizeof(char *));
    int nparams = 0;
    while (*pos != '\0') {
        if (nparams >= max_params) {
            max_params *= 2;
            params = (const char **) repalloc(params, (max_params + 1) * sizeof(char *));
        }
        params[nparams++] = pos;
        pos = strchr(pos, '=');
        if (pos == nullptr) {
            /* A name without a value is dropped. */
            nparams--;
            break;
        }
        *pos++ = '\0';
        params[nparams++] = pos;
        pos = strchr(pos, ',');
        if (pos == nullptr)
            break;
        *pos++ = '\0';
    }
    params[nparams] = nullptr;
    return params;
}

/* Forbids the five kinds of access; false when libxslt refuses any step. */
bool forbid_all(xsltSecurityPrefsPtr prefs)
{
    return xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, xsltSecurityForbid) == 0 &&
           xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid) == 0 &&
           xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid) == 0 &&
           xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid) == 0 &&
           xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid) == 0;
}

} // namespace

QX_FUNCTION_INFO_V1(xslt_process);
extern "C" Datum xslt_process(QX_FUNCTION_ARGS)
{
    text *doct = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *ssheet = DatumGetTextPP(QX_GETARG_DATUM(1));
    const char **params;
    if (QX_NARGS() == 3) {
        params = parse_params(DatumGetTextPP(QX_GETARG_DATUM(2)));
    } else {
        params = (const char **) palloc(sizeof(char *));
        params[0] = nullptr;
    }

    QxXmlErrorContext *xmlerrcxt = qxxml_parser_init(QX_XML_STRICTNESS_LEGACY);
    xmlDocPtr doctree = nullptr;
    xmlDocPtr ssdoc = nullptr;
    xsltStylesheetPtr stylesheet = nullptr;
    xsltTransformContextPtr xslt_ctxt = nullptr;
    xsltSecurityPrefsPtr xslt_sec_prefs = nullptr;
    xsltSecurityPrefsPtr saved_default_prefs = xsltGetDefaultSecurityPrefs();
    bool default_prefs_set = false;
    xmlDocPtr restree = nullptr;
    xmlChar *resstr = nullptr;
    int reslen = 0;
    int resstat = -1;

    QX_TRY();
    {
        doctree = qxxml_read_doc(VARDATA_ANY(doct), (int) VARSIZE_ANY_EXHDR(doct));
        if (doctree == nullptr)
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_EXTERNAL_ROUTINE_EXCEPTION, "error parsing XML document");
        ssdoc = qxxml_read_doc(VARDATA_ANY(ssheet), (int) VARSIZE_ANY_EXHDR(ssheet));
        if (ssdoc == nullptr)
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_EXTERNAL_ROUTINE_EXCEPTION,
                        "error parsing stylesheet as XML document");

        /*
         * The preferences exist before the stylesheet is compiled: compiling
         * loads imported and included stylesheets under the default
         * preferences, so ours are the default until the end.
         */
        xslt_sec_prefs = xsltNewSecurityPrefs();
        if (xslt_sec_prefs == nullptr || !forbid_all(xslt_sec_prefs))
            elog(ERROR, "could not set libxslt security preferences");
        xsltSetDefaultSecurityPrefs(xslt_sec_prefs);
        default_prefs_set = true;

        stylesheet = xsltParseStylesheetDoc(ssdoc);
        if (stylesheet == nullptr)
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_EXTERNAL_ROUTINE_EXCEPTION, "failed to parse stylesheet");
        /* The stylesheet owns its document now. */
        ssdoc = nullptr;

        xslt_ctxt = xsltNewTransformContext(stylesheet, doctree);
        if (xslt_ctxt == nullptr || xsltSetCtxtSecurityPrefs(xslt_sec_prefs, xslt_ctxt) != 0)
            elog(ERROR, "could not set libxslt security preferences");

        restree = xsltApplyStylesheetUser(stylesheet, doctree, params, nullptr, nullptr, xslt_ctxt);
        if (restree == nullptr)
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_EXTERNAL_ROUTINE_EXCEPTION, "failed to apply stylesheet");
        resstat = xsltSaveResultToString(&resstr, &reslen, restree, stylesheet);
    }
    QX_CATCH();
    {
        if (restree != nullptr)
            xmlFreeDoc(restree);
        if (xslt_ctxt != nullptr)
            xsltFreeTransformContext(xslt_ctxt);
        if (default_prefs_set)
            xsltSetDefaultSecurityPrefs(saved_default_prefs);
        if (xslt_sec_prefs != nullptr)
            xsltFreeSecurityPrefs(xslt_sec_prefs);
        if (stylesheet != nullptr)
            xsltFreeStylesheet(stylesheet);
        if (ssdoc != nullptr)
            xmlFreeDoc(ssdoc);
        if (doctree != nullptr)
            xmlFreeDoc(doctree);
        xsltCleanupGlobals();
        qx_xml_done(xmlerrcxt, true);
        QX_RE_THROW();
    }
    QX_END_TRY();

    xmlFreeDoc(restree);
    xsltFreeTransformContext(xslt_ctxt);
    xsltSetDefaultSecurityPrefs(saved_default_prefs);
    xsltFreeSecurityPrefs(xslt_sec_prefs);
    xsltFreeStylesheet(stylesheet);
    xmlFreeDoc(doctree);
    xsltCleanupGlobals();
    qx_xml_done(xmlerrcxt, false);

    if (resstat < 0)
        QX_RETURN_NULL();
    text *result = cstring_to_text_with_len(resstr != nullptr ? (char *) resstr : "", reslen);
    if (resstr != nullptr)
        xmlFree(resstr);
    return PointerGetDatum(result);
}
