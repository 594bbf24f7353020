/*
 * SQL/XML name and value mapping: identifiers to XML names (with _xHHHH_
 * escapes) and back, SQL values to the text of XML content, escaping.
 */
#include "utils/xml.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "utils/array.h"
#include "utils/date.h"
#include "miscadmin.h"
#include "utils/datetime.h"
#include "utils/lsyscache.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <libxml/chvalid.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstring>

namespace {

bool is_letter(qx_wchar c)
{
    // Below 0x100 the ranges are tested directly and skip the signs at 0xD7 and 0xF7; above it,
    // base characters come from libxml2's table and ideographs from the fixed ranges.
    if (c < 0x100)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
               (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
    return xmlCharInRange(c, &xmlIsBaseCharGroup) || (c >= 0x4E00 && c <= 0x9FA5) || c == 0x3007 ||
           (c >= 0x3021 && c <= 0x3029);
}

/* The one character at s (database encoding) as UTF-8 bytes. */
qx_wchar utf8_code_point(const char *s)
{
    int len = qx_mblen(s);
    // Conversion hands back s itself when the database already uses UTF-8, hence the pointer test
    // before pfree. The character's length is measured again, as it may differ in UTF-8.
    char *utf8 = (char *) qx_do_encoding_conversion((unsigned char *) s, len, GetDatabaseEncoding(), QX_UTF8);
    // Room for the character and the terminating zero.
    qx_wchar ret[2];
    qx_encoding_mb2wchar_with_len(QX_UTF8, utf8, ret, qx_encoding_mblen(QX_UTF8, utf8));
    if (utf8 != s)
        pfree(utf8);
    return ret[0];
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/* libxml2's writer around the payload of a bytea, base64 or hex as xmlbinary says. */
char *bytea_to_xml_text(bytea *bstr)
{
    QxXmlErrorContext *xmlerrcxt = qx_xml_init(QX_XML_STRICTNESS_ALL);
    xmlBufferPtr buf = nullptr;
    xmlTextWriterPtr writer = nullptr;
    char *result = nullptr;
    QX_TRY();
    {
        xml_new_buffer_writer(xmlerrcxt, &buf, &writer);
        if (xmlbinary == XMLBINARY_BASE64)
            xmlTextWriterWriteBase64(writer, VARDATA_ANY(bstr), 0, (int) VARSIZE_ANY_EXHDR(bstr));
        else
            xmlTextWriterWriteBinHex(writer, VARDATA_ANY(bstr), 0, (int) VARSIZE_ANY_EXHDR(bstr));
        // Freeing the writer flushes the encoded text into buf, so it must come before the buffer
        // is read. writer is then cleared so that QX_CATCH does not free it twice.
        xmlFreeTextWriter(writer);
        writer = nullptr;
        result = (char *) xml_pnstrdup(xmlBufferContent(buf), (size_t) xmlBufferLength(buf));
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

// The default for routine is evaluated at the call, so the report names the calling function, not
// this one.
[[noreturn]] void timestamp_out_of_range(const char *detail, const char *routine = __builtin_FUNCTION())
{
    if (detail != nullptr)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range"), errdetail("%s", detail)));
    ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    qx_unreachable();
}

} // namespace

bool is_valid_xml_namefirst(qx_wchar c)
{
    return is_letter(c) || c == '_' || c == ':';
}

bool is_valid_xml_namechar(qx_wchar c)
{
    if (is_letter(c) || c == '.' || c == '-' || c == '_' || c == ':' || (c >= '0' && c <= '9') || c == 0xB7)
        return true;
    // The permitted characters below 0x100 were all tested above, so the tables are needed only
    // beyond.
    if (c < 0x100)
        return false;
    return xmlCharInRange(c, &xmlIsDigitGroup) || xmlCharInRange(c, &xmlIsCombiningGroup) ||
           xmlCharInRange(c, &xmlIsExtenderGroup);
}

qx_wchar sqlchar_to_unicode(const char *s)
{
    return utf8_code_point(s);
}

char *unicode_to_sqlchar(qx_wchar c)
{
    // Four bytes for the longest UTF-8 form plus a zero, so strlen finds the end.
    unsigned char utf8string[5] = {0, 0, 0, 0, 0};
    unicode_to_utf8(c, utf8string);
    char *res = (char *) qx_do_encoding_conversion(utf8string, (int32) strlen((char *) utf8string), QX_UTF8,
                                                   GetDatabaseEncoding());
    // Without conversion res points at the local array, which must be copied before it goes out of
    // scope.
    return res == (char *) utf8string ? pstrdup(res) : res;
}

char *map_sql_identifier_to_xml_name(const char *ident, bool fully_escaped, bool escape_period)
{
    StringInfoData buf;
    initStringInfo(&buf);
    // Turns what an XML name cannot hold into _xHHHH_ escapes: a b becomes a_x0020_b. A literal _x
    // is escaped too, as _x005F_x, or the way back could read it as an escape. The colon and
    // period tests come before the validity test, which accepts both inside a name.
    for (const char *p = ident; *p != '\0'; p += qx_mblen(p)) {
        bool first = p == ident;
        if (*p == ':' && (first || fully_escaped))
            appendStringInfoString(&buf, "_x003A_");
        else if (*p == '_' && p[1] == 'x')
            appendStringInfoString(&buf, "_x005F_");
        else if (fully_escaped && first && strncasecmp(p, "xml", 3) == 0)
            appendStringInfoString(&buf, *p == 'x' ? "_x0078_" : "_x0058_");
        else if (escape_period && *p == '.')
            appendStringInfoString(&buf, "_x002E_");
        else {
            qx_wchar u = sqlchar_to_unicode(p);
            // The first character obeys a stricter rule, so 1a becomes _x0031_a while a1 stays.
            if (first ? !is_valid_xml_namefirst(u) : !is_valid_xml_namechar(u))
                appendStringInfo(&buf, "_x%04X_", (unsigned int) u);
            else
                appendBinaryStringInfo(&buf, p, qx_mblen(p));
        }
    }
    return buf.data;
}

char *map_xml_name_to_sql_identifier(const char *name)
{
    StringInfoData buf;
    initStringInfo(&buf);
    for (const char *p = name; *p != '\0'; p += qx_mblen(p)) {
        // The tests run left to right and stop at the terminating zero, which is neither a hex
        // digit nor an underscore, so nothing past the end is read. Anything short of the full
        // form, such as _x20_, is copied as it is.
        if (p[0] == '_' && p[1] == 'x' && is_hex(p[2]) && is_hex(p[3]) && is_hex(p[4]) && is_hex(p[5]) &&
            p[6] == '_') {
            char hex[5] = {p[2], p[3], p[4], p[5], '\0'};
            // _x0020_ gives 0x20, a space, which is then converted to the database encoding.
            unsigned int u = (unsigned int) strtoul(hex, nullptr, 16);
            char *c = unicode_to_sqlchar((qx_wchar) u);
            appendStringInfoString(&buf, c);
            pfree(c);
            p += 6; /* the loop steps over the closing underscore */
        } else
            appendBinaryStringInfo(&buf, p, qx_mblen(p));
    }
    return buf.data;
}

char *escape_xml(const char *str)
{
    StringInfoData buf;
    initStringInfo(&buf);
    for (const char *p = str; *p != '\0'; p++) {
        // Quotes stay as they are, so the result suits element content, not attribute values. A
        // carriage return becomes a character reference, because an XML parser would otherwise
        // turn it into a newline.
        switch (*p) {
        case '&': appendStringInfoString(&buf, "&amp;"); break;
        case '<': appendStringInfoString(&buf, "&lt;"); break;
        case '>': appendStringInfoString(&buf, "&gt;"); break;
        case '\r': appendStringInfoString(&buf, "&#x0d;"); break;
        default: appendStringInfoCharMacro(&buf, *p); break;
        }
    }
    return buf.data;
}

char *map_sql_value_to_xml_value(Datum value, Oid type, bool xml_escape_strings)
{
    // An array is written as a run of element tags with null entries left out, so 1, NULL, 2
    // yields two. Entries are escaped whatever the caller passed, because they are embedded
    // between tags.
    Oid elmtype = get_base_element_type(type);
    if (elmtype != InvalidOid) {
        ArrayValue *array = DatumGetArrayTypeP(value);
        int16 elmlen;
        bool elmbyval;
        char elmalign;
        get_typlenbyvalalign(elmtype, &elmlen, &elmbyval, &elmalign);
        Datum *elem_values;
        bool *elem_nulls;
        int num_elems;
        deconstruct_array(array, elmtype, elmlen, elmbyval, elmalign, &elem_values, &elem_nulls, &num_elems);
        StringInfoData buf;
        initStringInfo(&buf);
        for (int i = 0; i < num_elems; i++) {
            if (elem_nulls[i])
                continue;
            appendStringInfoString(&buf, "<element>");
            appendStringInfoString(&buf, map_sql_value_to_xml_value(elem_values[i], elmtype, true));
            appendStringInfoString(&buf, "</element>");
        }
        pfree(elem_values);
        pfree(elem_nulls);
        return buf.data;
    }

    // These types are written in a fixed XML form instead of through their output functions.
    switch (type) {
    case BOOLOID:
        return pstrdup(DatumGetBool(value) ? "true" : "false");
    case DATEOID: {
        DateADT date = DatumGetDateADT(value);
        if (DATE_NOT_FINITE(date))
            ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range"),
                            errdetail("XML does not support infinite date values.")));
        BrokenDownTime tm;
        memset(&tm, 0, sizeof tm);
        // j2date takes a Julian day number, while a date counts days from the epoch, hence the
        // offset.
        j2date(date + PARSE_EPOCH_JDATE, &tm.tm_year, &tm.tm_mon, &tm.tm_mday);
        char buf[MAXDATELEN + 1];
        EncodeDateOnly(&tm, USE_XSD_DATES, buf);
        return pstrdup(buf);
    }
    case TIMESTAMPOID:
    case TIMESTAMPTZOID: {
        TimestampMicros timestamp = DatumGetTimestamp(value);
        if (TIMESTAMP_NOT_FINITE(timestamp))
            timestamp_out_of_range("XML does not support infinite timestamp values.");
        BrokenDownTime tm;
        int32 fsec;
        int tz = 0;
        const char *tzn = nullptr;
        bool with_zone = type == TIMESTAMPTZOID;
        // Null zone pointers for a plain timestamp keep the time unshifted; a non-zero return
        // means the value cannot be broken down into calendar fields.
        if (timestamp2tm(timestamp, with_zone ? &tz : nullptr, &tm, &fsec, with_zone ? &tzn : nullptr, nullptr) != 0)
            timestamp_out_of_range(nullptr);
        char buf[MAXDATELEN + 1];
        EncodeDateTime(&tm, fsec, with_zone, tz, nullptr, USE_XSD_DATES, buf);
        return pstrdup(buf);
    }
    case BYTEAOID:
        return bytea_to_xml_text(DatumGetByteaPP(value));
    default:
        break;
    }

    Oid typeOut;
    bool isvarlena;
    getTypeOutputInfo(type, &typeOut, &isvarlena);
    char *str = OidOutputFunctionCall(typeOut, value);
    // An xml value is returned without escaping even when escaping was asked for, as its tags must
    // stay tags.
    if (type == XMLOID || !xml_escape_strings)
        return str;
    return escape_xml(str);
}
