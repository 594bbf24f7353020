/*
 * Identifier helpers of the SQL scanner.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "parser/scansup.h"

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
