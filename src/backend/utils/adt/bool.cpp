/*
 * Reading boolean words.
 */
#include "corvex.h"

#include "utils/boolean.h"

#include <strings.h>

bool parse_bool(const char *value, bool *result)
{
    return parse_bool_with_len(value, strlen(value), result);
}

bool parse_bool_with_len(const char *value, size_t len, bool *result)
{
    bool val = false;
    bool ok = false;

    if (len > 0) {
        switch (*value) {
            case 't':
            case 'T':
                ok = strncasecmp(value, "true", len) == 0;
                val = true;
                break;
            case 'f':
            case 'F':
                ok = strncasecmp(value, "false", len) == 0;
                val = false;
                break;
            case 'y':
            case 'Y':
                ok = strncasecmp(value, "yes", len) == 0;
                val = true;
                break;
            case 'n':
            case 'N':
                ok = strncasecmp(value, "no", len) == 0;
                val = false;
                break;
            case 'o':
            case 'O':
                /* "o" alone is ambiguous between on and off. */
                if (len >= 2 && strncasecmp(value, "on", len) == 0) {
                    ok = true;
                    val = true;
                } else if (len >= 2 && strncasecmp(value, "off", len) == 0) {
                    ok = true;
                    val = false;
                }
                break;
            case '1':
                ok = len == 1;
                val = true;
                break;
            case '0':
                ok = len == 1;
                val = false;
                break;
            default:
                break;
        }
    }
    if (result != nullptr)
        *result = ok && val;
    return ok;
}
