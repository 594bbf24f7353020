/*
 * SQL/XML name and value mapping.
 */
#include "utils/xml.h"

#include <cstring>

#include "lib/stringinfo.h"

namespace {

bool is_ascii_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

char *map_sql_identifier_to_xml_name(const char *ident, bool fully_escaped, bool escape_period)
{
    StringInfoData buf;
    initStringInfo(&buf);
    for (const char *p = ident; *p != '\0'; p++) {
        unsigned char c = (unsigned char) *p;
        bool first = p == ident;
        if (c == ':' && (first || fully_escaped))
            appendStringInfoString(&buf, "_x003A_");
        else if (c == '_' && p[1] == 'x')
            appendStringInfoString(&buf, "_x005F_");
        else if (fully_escaped && first && strncasecmp(p, "xml", 3) == 0)
            appendStringInfoString(&buf, c == 'x' ? "_x0078_" : "_x0058_");
        else if (escape_period && c == '.')
            appendStringInfoString(&buf, "_x002E_");
        else if (c >= 0x80)
            /*
             * TODO(standin:xml): code points beyond ASCII are copied; the
             * XML name-character tables and the encoding's code points
             * complete this.
             */
            appendStringInfoChar(&buf, (char) c);
        else if (is_ascii_letter(c) || c == '_' || c == ':' ||
                 (!first && ((c >= '0' && c <= '9') || c == '.' || c == '-')))
            appendStringInfoChar(&buf, (char) c);
        else
            appendStringInfo(&buf, "_x%04X_", (unsigned int) c);
    }
    return buf.data;
}
