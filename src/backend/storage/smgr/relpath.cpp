/*
 * Relation file paths: where each fork of a relation lives under the data
 * directory, and the fork-name suffixes of file names.
 */
#include "corvex.h"

#include "storage/relfilenode.h"

#include <cctype>
#include <cstring>

// Matches a prefix only: what follows the name is left to the caller to check, as
// parse_relfile_suffix does. The first match wins, so no fork name may begin with an earlier one.
// With no match, *fork is left untouched.
int forkname_chars(const char *str, ForkNumber *fork)
{
    /* main never appears in a file name */
    for (int forkNum = 1; forkNum <= MAX_FORKNUM; forkNum++) {
        size_t len = strlen(forkNames[forkNum]);
        if (strncmp(forkNames[forkNum], str, len) == 0) {
            if (fork)
                *fork = (ForkNumber) forkNum;
            return (int) len;
        }
    }
    return 0;
}

// Takes the text after the relation number. *fork is set to main before anything is checked, so it
// has meaning only when the result is true.
bool parse_relfile_suffix(const char *suffix, ForkNumber *fork)
{
    int pos = 0;
    if (fork)
        *fork = MAIN_FORKNUM;
    if (suffix[pos] == '_') {
        int forkchar = forkname_chars(&suffix[pos + 1], fork);
        if (forkchar <= 0)
            return false;
        pos += forkchar + 1;
    }
    if (suffix[pos] == '.') {
        int segchar;
        // For ".12" segchar stops at 3, which moves pos to the terminator; a lone "." leaves it at
        // 1 and is refused.
        for (segchar = 1; isdigit((unsigned char) suffix[pos + segchar]); ++segchar)
            ;
        if (segchar <= 1)
            return false;
        pos += segchar;
    }
    return suffix[pos] == '\0';
}

// The caller owns the palloc'd result. In the default tablespace, database 5 and relation 16384
// give base/5/16384 for backend -1 and base/5/t3_16384 for backend 3.
char *relpathbackend(RelFileNode rnode, int backend, ForkNumber forknum)
{
    char suffix[8] = "";
    if (forknum != MAIN_FORKNUM)
        snprintf(suffix, sizeof(suffix), "_%s", forkNames[forknum]);
    if (rnode.spcNode == GLOBALTABLESPACE_OID)
        return psprintf("global/%u%s", rnode.relNode, suffix);
    if (rnode.spcNode == DEFAULTTABLESPACE_OID) {
        if (backend == -1)
            return psprintf("base/%u/%u%s", rnode.dbNode, rnode.relNode, suffix);
        return psprintf("base/%u/t%d_%u%s", rnode.dbNode, backend, rnode.relNode, suffix);
    }
    if (backend == -1)
        return psprintf("qx_tblspc/%u/%s/%u/%u%s", rnode.spcNode, TABLESPACE_VERSION_DIRECTORY, rnode.dbNode,
                        rnode.relNode, suffix);
    return psprintf("qx_tblspc/%u/%s/%u/t%d_%u%s", rnode.spcNode, TABLESPACE_VERSION_DIRECTORY, rnode.dbNode,
                    backend, rnode.relNode, suffix);
}
