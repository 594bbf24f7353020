/*
 * Identifier helpers of the SQL scanner.
 */
#include "corvex.h"

#include "parser/scansup.h"

/*
 * The longest prefix of at most limit bytes of str (len bytes) that ends on
 * a character boundary.
 *
 * TODO(standin): call qx_mbcliplen of the multibyte routines (database
 * encoding) once they are in; this clip is byte-wise.
 */
static int identifier_cliplen(const char *, int len, int limit)
{
    return len < limit ? len : limit;
}

void truncate_identifier(char *ident, int len, bool warn)
{
    if (len >= NAMEDATALEN) {
        len = identifier_cliplen(ident, len, NAMEDATALEN - 1);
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
