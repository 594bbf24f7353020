/*
 * Identifier helpers of the SQL scanner.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "parser/scansup.h"

#include <cctype>

void truncate_identifier(char *ident, int len, bool warn)
{
    if (len >= NAMEDATALEN) {
        len = qx_mbcliplen(ident, len, NAMEDATALEN - 1);
        if (warn) {
            /* The message needs both forms, so cut a copy first. */
            char buf[NAMEDATALEN];
            memcpy(buf, ident, len);
            buf[len] = '\0';
            ereport(NOTICE, (errcode(ERRCODE_NAME_TOO_LONG),
                             errmsg("identifier \"%s\" will be truncated to \"%s\"", ident, buf)));
        }
        ident[len] = '\0';
    }
}

char *downcase_truncate_identifier(const char *ident, int len, bool warn)
{
    char *result = (char *) palloc(len + 1);
    /* In a multi-byte encoding a single byte of a character must not be folded. */
    bool fold_high_bytes = qx_database_encoding_max_length() == 1;
    for (int i = 0; i < len; i++) {
        unsigned char ch = (unsigned char) ident[i];
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        else if (fold_high_bytes && IS_HIGHBIT_SET(ch) && isupper(ch))
            ch = (unsigned char) tolower(ch);
        result[i] = (char) ch;
    }
    result[len] = '\0';
    if (len >= NAMEDATALEN)
        truncate_identifier(result, len, warn);
    return result;
}

bool scanner_isspace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}

char *scanstr(const char *s)
{
    if (s == nullptr || s[0] == '\0')
        return pstrdup("");
    size_t len = strlen(s);
    char *newStr = (char *) palloc(len + 1);
    size_t j = 0;
    for (size_t i = 0; i < len; i++) {
        if (s[i] == '\'' && i + 1 < len) {
            /* The quote only guards the character after it. */
            newStr[j++] = s[++i];
            continue;
        }
        if (s[i] == '\\' && i + 1 < len) {
            i++;
            switch (s[i]) {
            case 'b': newStr[j++] = '\b'; break;
            case 'f': newStr[j++] = '\f'; break;
            case 'n': newStr[j++] = '\n'; break;
            case 'r': newStr[j++] = '\r'; break;
            case 't': newStr[j++] = '\t'; break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                int value = 0;
                int k = 0;
                for (; k < 3 && i < len && s[i] >= '0' && s[i] <= '7'; k++, i++)
                    value = (value << 3) + (s[i] - '0');
                i--;
                newStr[j++] = (char) (value & 0xFF);
                break;
            }
            default: newStr[j++] = s[i]; break;
            }
            continue;
        }
        newStr[j++] = s[i];
    }
    newStr[j] = '\0';
    return newStr;
}
