/*
 * Index commands and the generated-name rule shared by indexes, constraints
 * and sequences.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "mb/qx_wchar.h"

#include <cstring>

char *makeObjectName(const char *name1, const char *name2, const char *label)
{
    int name1chars = int(strlen(name1));
    int name2chars = name2 != nullptr ? int(strlen(name2)) : 0;
    int overhead = 0;
    if (name2 != nullptr)
        overhead++; /* "_" */
    if (label != nullptr)
        overhead += int(strlen(label)) + 1;
    int availchars = NAMEDATALEN - 1 - overhead;
    Assert(availchars > 0);

    /* Shorten the longer part first so that both stay recognisable. */
    while (name1chars + name2chars > availchars) {
        if (name1chars > name2chars)
            name1chars--;
        else
            name2chars--;
    }
    name1chars = qx_mbcliplen(name1, name1chars, name1chars);
    if (name2 != nullptr)
        name2chars = qx_mbcliplen(name2, name2chars, name2chars);

    char *name = static_cast<char *>(palloc(NAMEDATALEN));
    int ndx = name1chars;
    memcpy(name, name1, size_t(name1chars));
    if (name2 != nullptr) {
        name[ndx++] = '_';
        memcpy(name + ndx, name2, size_t(name2chars));
        ndx += name2chars;
    }
    if (label != nullptr) {
        name[ndx++] = '_';
        strcpy(name + ndx, label);
    } else {
        name[ndx] = '\0';
    }
    return name;
}
