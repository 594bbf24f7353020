/*
 * Identifier lists.
 *
 * TODO(standin:adt): the text type's routines (SplitIdentifierString)
 * replace this file.
 */
#include "corvex.h"

#include "parser/scansup.h"
#include "utils/varlena.h"

#include <cctype>

bool split_identifier_list(char *rawstring, char separator, std::vector<char *> *namelist)
{
    char *nextp = rawstring;
    bool done = false;

    namelist->clear();
    while (isspace((unsigned char) *nextp))
        nextp++;
    if (*nextp == '\0')
        return true; /* an empty string is an empty list */

    do {
        char *curname;
        char *endp;

        if (*nextp == '"') {
            /* Quoted: runs to the next lone quote; "" stands for one quote. */
            curname = nextp + 1;
            for (;;) {
                endp = strchr(nextp + 1, '"');
                if (endp == nullptr)
                    return false; /* unterminated quote */
                if (endp[1] != '"')
                    break;
                memmove(endp, endp + 1, strlen(endp));
                nextp = endp;
            }
            nextp = endp + 1;
        } else {
            /* Unquoted: up to the separator or white space, folded to lower case. */
            curname = nextp;
            while (*nextp && *nextp != separator && !isspace((unsigned char) *nextp))
                nextp++;
            endp = nextp;
            if (curname == nextp)
                return false; /* empty unquoted item */
            for (char *p = curname; p < endp; p++) {
                if (*p >= 'A' && *p <= 'Z')
                    *p += 'a' - 'A';
            }
        }

        while (isspace((unsigned char) *nextp))
            nextp++;
        if (*nextp == separator) {
            nextp++;
            while (isspace((unsigned char) *nextp))
                nextp++;
        } else if (*nextp == '\0') {
            done = true;
        } else {
            return false; /* something after an item */
        }

        *endp = '\0';
        truncate_identifier(curname, (int) strlen(curname), false);
        namelist->push_back(curname);
    } while (!done);

    return true;
}
