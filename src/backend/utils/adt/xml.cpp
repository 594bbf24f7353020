/*
 * The xml type: values stored as text once libxml2 has accepted them, the
 * XML declaration reader and writer, and the error context that routes
 * libxml2's reports into the server's. Every libxml2 use of the server runs
 * between qx_xml_init and qx_xml_done inside a recovery point, so that no
 * unwind crosses libxml2 frames and its handler and entity loader are put
 * back on every path.
 */
#include "utils/xml.h"

#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/varlena.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>
#include <libxml/xmlwriter.h>

#include <cstdarg>
#include <cstring>

// One record per qx_xml_init call. The saved fields hold what was installed before, so nested
// records must be closed in the reverse order of opening. message_buffer gathers worded errors
// until xml_ereport raises them, and strictness decides which ones xml_errorHandler keeps.
struct QxXmlErrorContext {
    int32 validity_marker;
    int32 strictness;
    bool error_occurred;
    StringInfoData message_buffer;
    xmlStructuredErrorFunc saved_handler;
    void *saved_handler_context;
    xmlExternalEntityLoader saved_entity_loader;
};

namespace {

/* Any non-zero value would do; 0 marks a released record. */
constexpr int32 ERRCXT_MAGIC = 0x68c2e5a1;

bool xml_library_initialized = false;

/* The declaration error codes, libxml2's numbers. */
constexpr int XML_DECL_INVALID_CHAR = 9;
constexpr int XML_DECL_NOT_FINISHED = 57;
constexpr int XML_DECL_SPACE_REQUIRED = 65;
constexpr int XML_DECL_STANDALONE_VALUE = 78;
constexpr int XML_DECL_VERSION_MISSING = 96;
constexpr int XML_DECL_ENCODING_MISSING = 101;

/* The parse options: substitute entities, DTD default attributes, never the network. */
constexpr int XML_DOCUMENT_OPTIONS = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;

void chopStringInfoNewlines(StringInfo str)
{
    while (str->len > 0 && str->data[str->len - 1] == '\n')
        str->data[--str->len] = '\0';
}

void appendStringInfoLineSeparator(StringInfo str)
{
    chopStringInfoNewlines(str);
    if (str->len > 0)
        appendStringInfoChar(str, '\n');
}

/* libxml2's generic error function while it prints context lines into a StringInfo. */
void append_generic_error(void *ctx, const char *msg, ...) qx_attribute_printf(2, 3);
void append_generic_error(void *ctx, const char *msg, ...)
{
    StringInfo buf = (StringInfo) ctx;
    // appendStringInfoVA returns false when the text did not fit. An attempt uses up the argument
    // list, so each round starts it anew after the buffer has grown.
    for (;;) {
        va_list args;
        va_start(args, msg);
        bool done = appendStringInfoVA(buf, msg, args);
        va_end(args);
        if (done)
            break;
        enlargeStringInfo(buf, buf->capacity);
    }
}

/* Every external entity and DTD reads as the empty string: no file or URL is opened. */
xmlParserInputPtr xmlQxEntityLoader(const char *, const char *, xmlParserCtxtPtr ctxt)
{
    return xmlNewStringInputStream(ctxt, (const xmlChar *) "");
}

void word_report(StringInfo buf, xmlErrorPtr error)
{
    xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr) error->ctxt;
    xmlParserInputPtr input = ctxt != nullptr ? ctxt->input : nullptr;
    xmlNodePtr node = (xmlNodePtr) error->node;
    if (error->line > 0)
        appendStringInfo(buf, "line %d: ", error->line);
    if (node != nullptr && node->type == XML_ELEMENT_NODE)
        appendStringInfo(buf, "element %s: ", (const char *) node->name);
    if (error->message != nullptr)
        appendStringInfoString(buf, error->message);
    if (input != nullptr) {
        // xmlParserPrintFileContext prints through the global generic error function, so that
        // function points at buf for this one call and is then restored.
        xmlGenericErrorFunc saved_func = xmlGenericError;
        void *saved_ctx = xmlGenericErrorContext;
        appendStringInfoLineSeparator(buf);
        xmlSetGenericErrorFunc((void *) buf, append_generic_error);
        xmlParserPrintFileContext(input);
        xmlSetGenericErrorFunc(saved_ctx, saved_func);
    }
    chopStringInfoNewlines(buf);
}

/*
 * libxml2's structured handler: collects errors for the caller to raise after
 * libxml2 returns and reports warnings and notices at once. It never lets an
 * error unwind into libxml2: one raised while wording is kept as collected.
 */
void xml_errorHandler(void *data, xmlErrorPtr error)
{
    QxXmlErrorContext *xmlerrcxt = (QxXmlErrorContext *) data;
    if (xmlerrcxt == nullptr || xmlerrcxt->validity_marker != ERRCXT_MAGIC)
        elog(FATAL, "xml_errorHandler called with invalid QxXmlErrorContext");

    int domain = error->domain;
    int level = error->level;
    int code = error->code;
    // These codes count as namespace reports whatever domain they came with, so the switch below
    // drops them when only well-formedness is asked for. Code 99 is also raised to error level, so
    // that QX_XML_STRICTNESS_ALL treats it as a failure.
    if (code == 99) {
        level = XML_ERR_ERROR;
        domain = XML_FROM_NAMESPACE;
    } else if (code == 35 || code == 100 || code == 106 || (code >= 200 && code <= 204))
        domain = XML_FROM_NAMESPACE;

    // The listed domains pass at every strictness, apart from code 27. The others are dropped only
    // for callers that asked for well-formedness alone.
    switch (domain) {
    case XML_FROM_NONE:
    case XML_FROM_PARSER:
    case XML_FROM_MEMORY:
    case XML_FROM_IO:
        if (code == 27)
            return;
        break;
    default:
        if (xmlerrcxt->strictness == QX_XML_STRICTNESS_WELLFORMED)
            return;
        break;
    }

    MemoryContext oldcxt = CurrentMemoryContext;
    QX_TRY();
    {
        StringInfoData text;
        initStringInfo(&text);
        word_report(&text, error);
        // Legacy callers get reports of every level as text, but these leave error_occurred unset,
        // so the flag does not tell such callers about parse errors.
        if (xmlerrcxt->strictness == QX_XML_STRICTNESS_LEGACY) {
            appendStringInfoLineSeparator(&xmlerrcxt->message_buffer);
            appendBinaryStringInfo(&xmlerrcxt->message_buffer, text.data, text.len);
        } else if (level == XML_ERR_ERROR || level == XML_ERR_FATAL) {
            appendStringInfoLineSeparator(&xmlerrcxt->message_buffer);
            appendBinaryStringInfo(&xmlerrcxt->message_buffer, text.data, text.len);
            xmlerrcxt->error_occurred = true;
        } else if (level == XML_ERR_WARNING)
            ereport(WARNING, (errmsg_internal("%s", text.data)));
        else
            ereport(NOTICE, (errmsg_internal("%s", text.data)));
        pfree(text.data);
    }
    QX_CATCH();
    {
        // The error may have left another memory context current. Setting the flag keeps the
        // failure from being lost: xml_parse, for one, tests it once libxml2 has returned.
        MemoryContextSwitchTo(oldcxt);
        FlushErrorState();
        xmlerrcxt->error_occurred = true;
    }
    QX_END_TRY();
}

/* Whether the code point may follow "<?xml" in a processing instruction's target. */
bool is_decl_name_char(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':' || c == 0xB7 || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const unsigned char *skip_blanks(const unsigned char *p)
{
    while (is_blank(*p))
        p++;
    return p;
}

/* A quoted value at *pp (after blanks and "="); the value's bytes, or nullptr. */
unsigned char *read_quoted(const unsigned char **pp)
{
    // On failure *pp stays put. On success it moves past the closing quote and the caller owns the
    // copy. For a quoted 1.0, close is 4 bytes after p, so 4 - 1 = 3 bytes are copied.
    const unsigned char *p = *pp;
    if (*p != '\'' && *p != '"')
        return nullptr;
    const unsigned char *close = (const unsigned char *) strchr((const char *) p + 1, *p);
    if (close == nullptr)
        return nullptr;
    unsigned char *value = xml_pnstrdup(p + 1, (size_t) (close - p - 1));
    *pp = close + 1;
    return value;
}

} // namespace

/* ---- helpers ---- */

xmltype *cstring_to_xmltype(const char *string)
{
    return (xmltype *) cstring_to_text(string);
}

xmltype *stringinfo_to_xmltype(StringInfo buf)
{
    return (xmltype *) cstring_to_text_with_len(buf->data, buf->len);
}

xmltype *xmlBuffer_to_xmltype(_xmlBuffer *buf)
{
    return (xmltype *) cstring_to_text_with_len((const char *) xmlBufferContent(buf), xmlBufferLength(buf));
}

unsigned char *xml_text2xmlChar(text *in)
{
    return (unsigned char *) text_to_cstring(in);
}

unsigned char *xml_pnstrdup(const unsigned char *str, size_t len)
{
    unsigned char *result = (unsigned char *) palloc(len + 1);
    memcpy(result, str, len);
    result[len] = '\0';
    return result;
}

/* ---- the error context ---- */

void qx_xml_init_library()
{
    if (xml_library_initialized)
        return;
    xmlCheckVersion(LIBXML_VERSION);
    xml_library_initialized = true;
}

// Installs the handler and entity loader globally, so every path after a successful return must
// reach qx_xml_done. Callers here therefore enter QX_TRY before their first libxml2 call.
QxXmlErrorContext *qx_xml_init(QxXmlStrictness strictness)
{
    qx_xml_init_library();
    QxXmlErrorContext *errcxt = (QxXmlErrorContext *) palloc(sizeof(QxXmlErrorContext));
    errcxt->validity_marker = ERRCXT_MAGIC;
    errcxt->strictness = strictness;
    errcxt->error_occurred = false;
    initStringInfo(&errcxt->message_buffer);
    errcxt->saved_handler = xmlStructuredError;
    errcxt->saved_handler_context = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc((void *) errcxt, xml_errorHandler);
    // Reading the context back shows whether the setter really changed the variable seen here. If
    // not, errors would never reach the record, so the old handler returns and the call fails. The
    // entity loader is replaced only afterwards, so this path has nothing more to undo.
    if (xmlStructuredErrorContext != (void *) errcxt) {
        xmlSetStructuredErrorFunc(errcxt->saved_handler_context, errcxt->saved_handler);
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not set up XML error handler"),
                        errhint("This probably indicates that the version of libxml2 being used is not compatible "
                                "with the libxml2 header files that Corvex was built with.")));
    }
    errcxt->saved_entity_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(xmlQxEntityLoader);
    return errcxt;
}

// Puts back the saved handler and loader and frees the record with its message text, so anything
// wanted from them must be raised first, as xml_parse does in its QX_TRY block.
void qx_xml_done(QxXmlErrorContext *errcxt, bool)
{
    Assert(errcxt->validity_marker == ERRCXT_MAGIC);
    if (xmlStructuredErrorContext != (void *) errcxt)
        ereport(WARNING, (errcode(ERRCODE_WARNING), errmsg("libxml error handling state is out of sync with xml")));
    xmlSetStructuredErrorFunc(errcxt->saved_handler_context, errcxt->saved_handler);
    xmlSetExternalEntityLoader(errcxt->saved_entity_loader);
    errcxt->validity_marker = 0;
    pfree(errcxt->message_buffer.data);
    pfree(errcxt);
}

bool qx_xml_error_occurred(QxXmlErrorContext *errcxt)
{
    return errcxt->error_occurred;
}

void xml_ereport(QxXmlErrorContext *errcxt, int level, int sqlcode, const char *msg)
{
    if (errcxt->validity_marker != ERRCXT_MAGIC)
        elog(ERROR, "xml_ereport called with invalid QxXmlErrorContext");
    // Cleared first because a level below ERROR returns to a caller that may go on with the same
    // context. The collected text stays.
    errcxt->error_occurred = false;
    if (errcxt->message_buffer.len > 0)
        ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg),
                        errdetail_internal("%s", errcxt->message_buffer.data)));
    else
        ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg)));
}

void xml_ereport_by_code(int level, int sqlcode, const char *msg, int code)
{
    const char *det;
    switch (code) {
    case XML_DECL_INVALID_CHAR: det = "Invalid character value."; break;
    case XML_DECL_NOT_FINISHED: det = "Parsing XML declaration: '?>' expected."; break;
    case XML_DECL_SPACE_REQUIRED: det = "Space required."; break;
    case XML_DECL_STANDALONE_VALUE: det = "standalone accepts only 'yes' or 'no'."; break;
    case XML_DECL_VERSION_MISSING: det = "Malformed declaration: missing version."; break;
    case XML_DECL_ENCODING_MISSING: det = "Missing encoding in text declaration."; break;
    default:
        ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg),
                        errdetail("Unrecognized libxml error code: %d.", code)));
        return;
    }
    ereport(level, (errcode(sqlcode), errmsg_internal("%s", msg), errdetail("%s", det)));
}

// Each output is stored before the check that may raise, so the caller's QX_CATCH can free
// whatever exists. The writer does not own the buffer: free the writer first, then the buffer.
void xml_new_buffer_writer(QxXmlErrorContext *errcxt, _xmlBuffer **buf, _xmlTextWriter **writer)
{
    *writer = nullptr;
    *buf = xmlBufferCreate();
    if (*buf == nullptr || errcxt->error_occurred)
        xml_ereport(errcxt, ERROR, ERRCODE_OUT_OF_MEMORY, "could not allocate xmlBuffer");
    *writer = xmlNewTextWriterMemory(*buf, 0);
    if (*writer == nullptr || errcxt->error_occurred)
        xml_ereport(errcxt, ERROR, ERRCODE_OUT_OF_MEMORY, "could not allocate xmlTextWriter");
}

/* ---- the declaration ---- */

int parse_xml_decl(const unsigned char *str, size_t *lenp, unsigned char **version, unsigned char **encoding,
                   int *standalone)
{
    // Returns 0 or an XML_DECL code. Text without a declaration succeeds with length 0, null
    // strings and standalone -1. A declaration with only a quoted 1.0, one space and no other
    // blanks measures 5 + 1 + 13 + 2 = 21 bytes. Any output pointer may be null, the strings are
    // palloc'd copies, and *lenp is written only when 0 is returned.
    qx_xml_init_library();
    if (version != nullptr)
        *version = nullptr;
    if (encoding != nullptr)
        *encoding = nullptr;
    if (standalone != nullptr)
        *standalone = -1;

    const unsigned char *p = str;
    if (strncmp((const char *) p, "<?xml", 5) != 0)
        goto finished;
    {
        // A target such as xml-stylesheet is a plain processing instruction: its hyphen is a name
        // character, so the length is 0. A negative c means malformed UTF-8, which then fails the
        // blank test below. The braces end these locals before the label, since C++ forbids a jump
        // past initialised variables still in scope.
        int utf8len = 4; /* at most one character's bytes */
        int c = xmlGetUTF8Char(p + 5, &utf8len);
        if (c >= 0 && is_decl_name_char(c))
            goto finished;
    }
    p += 5;

    /* version */
    if (!is_blank(*p))
        return XML_DECL_SPACE_REQUIRED;
    p = skip_blanks(p);
    if (strncmp((const char *) p, "version", 7) != 0)
        return XML_DECL_VERSION_MISSING;
    p = skip_blanks(p + 7);
    if (*p != '=')
        return XML_DECL_VERSION_MISSING;
    p = skip_blanks(p + 1);
    {
        unsigned char *v = read_quoted(&p);
        if (v == nullptr)
            return XML_DECL_VERSION_MISSING;
        if (version != nullptr)
            *version = v;
        else
            pfree(v);
    }

    /* encoding */
    {
        // mark keeps the place before the blanks. If the attribute is absent, p goes back there so
        // that the standalone step can make its own blank test. If it is present but mark is not a
        // blank, it stands directly against the version value and is refused.
        const unsigned char *mark = p;
        p = skip_blanks(p);
        if (strncmp((const char *) p, "encoding", 8) == 0) {
            if (!is_blank(*mark))
                return XML_DECL_SPACE_REQUIRED;
            p = skip_blanks(p + 8);
            if (*p != '=')
                return XML_DECL_ENCODING_MISSING;
            p = skip_blanks(p + 1);
            unsigned char *e = read_quoted(&p);
            if (e == nullptr)
                return XML_DECL_ENCODING_MISSING;
            if (encoding != nullptr)
                *encoding = e;
            else
                pfree(e);
        } else
            p = mark;
    }

    /* standalone */
    {
        // Same scheme as for encoding. The order is fixed: an encoding placed after standalone is
        // not looked for and ends as XML_DECL_NOT_FINISHED.
        const unsigned char *mark = p;
        p = skip_blanks(p);
        if (strncmp((const char *) p, "standalone", 10) == 0) {
            if (!is_blank(*mark))
                return XML_DECL_SPACE_REQUIRED;
            p = skip_blanks(p + 10);
            if (*p != '=')
                return XML_DECL_STANDALONE_VALUE;
            p = skip_blanks(p + 1);
            int value;
            // The quotes belong to the compared text, so mixed quotes, capitals or inner blanks
            // are refused. p then moves 5 bytes for yes or 4 for no, just past the closing quote.
            if (strncmp((const char *) p, "'yes'", 5) == 0 || strncmp((const char *) p, "\"yes\"", 5) == 0) {
                value = 1;
                p += 5;
            } else if (strncmp((const char *) p, "'no'", 4) == 0 || strncmp((const char *) p, "\"no\"", 4) == 0) {
                value = 0;
                p += 4;
            } else
                return XML_DECL_STANDALONE_VALUE;
            if (standalone != nullptr)
                *standalone = value;
        } else
            p = mark;
    }

    p = skip_blanks(p);
    if (strncmp((const char *) p, "?>", 2) != 0)
        return XML_DECL_NOT_FINISHED;
    p += 2;

// After a goto p still equals str, so len is 0 and the loop does nothing. Otherwise it catches
// bytes outside ASCII, which only the quoted version or encoding can contain here.
finished:
    size_t len = (size_t) (p - str);
    for (size_t i = 0; i < len; i++) {
        if (str[i] >= 0x80)
            return XML_DECL_INVALID_CHAR;
    }
    if (lenp != nullptr)
        *lenp = len;
    return 0;
}

bool print_xml_decl(StringInfo buf, const unsigned char *version, int encoding, int standalone)
{
    // Three defaults give no output and false: version absent or 1.0, encoding 0 or UTF-8,
    // standalone -1. One other value brings a whole declaration, and then an absent version is
    // written as 1.0, since a declaration must have one. A null version with standalone 0 thus
    // yields version 1.0 and standalone no.
    if ((version != nullptr && strcmp((const char *) version, "1.0") != 0) ||
        (encoding != 0 && encoding != QX_UTF8) || standalone != -1) {
        appendStringInfoString(buf, "<?xml");
        appendStringInfo(buf, " version=\"%s\"", version != nullptr ? (const char *) version : "1.0");
        if (encoding != 0 && encoding != QX_UTF8)
            appendStringInfo(buf, " encoding=\"%s\"", qx_encoding_to_char((EncodingId) encoding));
        if (standalone == 1)
            appendStringInfoString(buf, " standalone=\"yes\"");
        else if (standalone == 0)
            appendStringInfoString(buf, " standalone=\"no\"");
        appendStringInfoString(buf, "?>");
        return true;
    }
    return false;
}

/* ---- parsing ---- */

_xmlDoc *xml_parse(text *data, int xmloption_arg, bool preserve_whitespace, int encoding)
{
    // Returns a tree that the caller must release with xmlFreeDoc, or raises after cleaning up. An
    // xmloption_arg of 0 demands a complete document; other values accept content, such as bare
    // text or several top-level elements. Only the document branch uses preserve_whitespace.
    int len = (int) VARSIZE_ANY_EXHDR(data);
    unsigned char *string = xml_text2xmlChar(data);
    unsigned char *utf8string =
        qx_do_encoding_conversion(string, len, (EncodingId) encoding, QX_UTF8);

    QxXmlErrorContext *xmlerrcxt = qx_xml_init(QX_XML_STRICTNESS_WELLFORMED);
    xmlParserCtxtPtr ctxt = nullptr;
    xmlDocPtr doc = nullptr;
    QX_TRY();
    {
        xmlInitParser();
        ctxt = xmlNewParserCtxt();
        // A call can return an object and still have reported an error, so result and flag are
        // tested together.
        if (ctxt == nullptr || xmlerrcxt->error_occurred)
            xml_ereport(xmlerrcxt, ERROR, ERRCODE_OUT_OF_MEMORY, "could not allocate parser context");
        if (xmloption_arg == 0) {
            int options = XML_DOCUMENT_OPTIONS | (preserve_whitespace ? 0 : XML_PARSE_NOBLANKS);
            // Naming UTF-8 here overrides the encoding in the declaration, which may not match the
            // converted bytes.
            doc = xmlCtxtReadDoc(ctxt, utf8string, nullptr, "UTF-8", options);
            if (doc == nullptr || xmlerrcxt->error_occurred)
                xml_ereport(xmlerrcxt, ERROR, ERRCODE_INVALID_XML_DOCUMENT, "invalid XML document");
        } else {
            size_t count = 0;
            unsigned char *version = nullptr;
            int standalone = -1;
            // The chunk parser accepts no declaration, so it is read here and its count bytes are
            // skipped, while version and standalone are carried into the tree by hand.
            int res_code = parse_xml_decl(utf8string, &count, &version, nullptr, &standalone);
            if (res_code != 0)
                xml_ereport_by_code(ERROR, ERRCODE_INVALID_XML_CONTENT, "invalid XML content: invalid XML declaration",
                                    res_code);
            doc = xmlNewDoc(version);
            Assert(doc->encoding == nullptr);
            // xmlFreeDoc frees this string with libxml2's allocator, so it must be an xmlStrdup
            // copy, not a literal or palloc'd memory.
            doc->encoding = xmlStrdup((const xmlChar *) "UTF-8");
            doc->standalone = standalone;
            /* The chunk parser takes no options: external entities still meet our loader. */
            res_code = xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, utf8string + count, nullptr);
            if (res_code != 0 || xmlerrcxt->error_occurred)
                xml_ereport(xmlerrcxt, ERROR, ERRCODE_INVALID_XML_CONTENT, "invalid XML content");
        }
    }
    QX_CATCH();
    {
        // Either object may be missing, depending on where the error came. The context closes
        // last, so that a report made while freeing still finds a valid record.
        if (doc != nullptr)
            xmlFreeDoc(doc);
        if (ctxt != nullptr)
            xmlFreeParserCtxt(ctxt);
        qx_xml_done(xmlerrcxt, true);
        QX_RE_THROW();
    }
    QX_END_TRY();
    xmlFreeParserCtxt(ctxt);
    qx_xml_done(xmlerrcxt, false);
    return doc;
}

/* ---- the type's I/O ---- */

Datum xml_in(QX_FUNCTION_ARGS)
{
    char *s = QX_GETARG_CSTRING(0);
    xmltype *vardata = cstring_to_xmltype(s);
    // The parse only validates: its tree is freed and the text is stored as given, declaration
    // included.
    xmlFreeDoc(xml_parse(vardata, xmloption, true, GetDatabaseEncoding()));
    return XmlPGetDatum(vardata);
}

char *xml_out_internal(xmltype *x, int target_encoding)
{
    // The stored encoding name is not fetched, because the output is described by target_encoding
    // alone; version and standalone carry over. Both paths return a palloc'd string.
    char *str = text_to_cstring(x);
    size_t len;
    unsigned char *version;
    int standalone;
    int res_code = parse_xml_decl((const unsigned char *) str, &len, &version, nullptr, &standalone);
    if (res_code == 0) {
        StringInfoData buf;
        initStringInfo(&buf);
        // With version 1.0 alone in a 21-byte declaration followed by a newline, nothing is
        // printed and len goes from 21 to 22.
        if (!print_xml_decl(&buf, version, target_encoding, standalone)) {
            /* Without a declaration in front, the newline that ended the old one goes too. */
            if (str[len] == '\n')
                len++;
        }
        appendStringInfoString(&buf, str + len);
        pfree(str);
        return buf.data;
    }
    xml_ereport_by_code(WARNING, ERRCODE_INTERNAL_ERROR, "could not parse XML declaration in stored value",
                        res_code);
    return str;
}

Datum xml_out(QX_FUNCTION_ARGS)
{
    return CStringGetDatum(xml_out_internal(DatumGetXmlP(QX_GETARG_DATUM(0)), 0));
}

Datum xml_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes = buf->len - buf->cursor;
    const char *str = zq_getmsgbytes(buf, nbytes);
    /* The raw bytes with one spare byte that terminates them. */
    xmltype *result = (xmltype *) palloc((Size) nbytes + 1 + VARHDRSZ);
    SET_VARSIZE(result, (uint32) nbytes + VARHDRSZ);
    memcpy(VARDATA(result), str, (size_t) nbytes);
    char *bytes = VARDATA(result);
    bytes[nbytes] = '\0';

    // The name has to come from the raw bytes, since it tells how to convert them; without one
    // they count as UTF-8. xml_parse then judges them in that encoding before anything is
    // converted for storage.
    unsigned char *encodingStr = nullptr;
    parse_xml_decl((const unsigned char *) bytes, nullptr, nullptr, &encodingStr, nullptr);
    int encoding = encodingStr != nullptr ? xmlChar_to_encoding(encodingStr) : QX_UTF8;

    xmlFreeDoc(xml_parse(result, xmloption, true, encoding));

    char *newstr = (char *) qx_do_encoding_conversion((unsigned char *) bytes, nbytes, (EncodingId) encoding,
                                                      GetDatabaseEncoding());
    // An unchanged pointer means no conversion was needed and result already holds the value.
    // Otherwise result, which contains bytes, can go and the value is rebuilt from newstr.
    if (newstr != bytes) {
        pfree(result);
        result = cstring_to_xmltype(newstr);
        pfree(newstr);
    }
    return XmlPGetDatum(result);
}

Datum xml_send(QX_FUNCTION_ARGS)
{
    xmltype *x = DatumGetXmlP(QX_GETARG_DATUM(0));
    // Unlike xml_out, which passes 0, this lets the declaration name the client's encoding;
    // print_xml_decl still omits it for UTF-8.
    char *outval = xml_out_internal(x, qx_get_client_encoding());
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendtext(&buf, outval, (int) strlen(outval));
    pfree(outval);
    return PointerGetDatum(zq_endtypsend(&buf));
}

int xmlChar_to_encoding(const unsigned char *encoding_name)
{
    int encoding = qx_char_to_encoding((const char *) encoding_name);
    if (encoding < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid encoding name \"%s\"", (const char *) encoding_name)));
    return encoding;
}
