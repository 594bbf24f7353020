/*
 * Minimal forms of the services declared in guc_standins.h.
 *
 * TODO(standin): every routine here is replaced by its subsystem's own
 * (see the header for where each one belongs).
 */
#include "corvex.h"

#include "parser/scansup.h"
#include "utils/guc_standins.h"

#include <cctype>

/* TODO(standin): the role machinery decides; with no roles yet the process is its own superuser. */
bool superuser()
{
    return true;
}

/* TODO(standin): security-definer functions and restricted operations set these. */
bool InLocalUserIdChange()
{
    return false;
}

bool InSecurityRestrictedOperation()
{
    return false;
}

/* TODO(standin): log output applies the syslog identity and facility. */
void set_syslog_parameters(const char *, int)
{
}

/* TODO(standin): the plan cache discards its plans. */
void ResetPlanCache()
{
}

/* TODO(standin): the activity statistics record the name. */
void qxstat_report_appname(const char *)
{
}

/* TODO(standin): the client connection applies and reports keep-alive settings. */
int zq_setkeepalivesidle(int, void *)
{
    return 0;
}
int zq_setkeepalivesinterval(int, void *)
{
    return 0;
}
int zq_setkeepalivescount(int, void *)
{
    return 0;
}
int zq_getkeepalivesidle(void *)
{
    return 0;
}
int zq_getkeepalivesinterval(void *)
{
    return 0;
}
int zq_getkeepalivescount(void *)
{
    return 0;
}

/* TODO(standin): the local buffer manager counts the buffers it has set up. */
int NLocBuffer = 0;

/* TODO(standin): the transaction manager knows; no transactions exist yet. */
bool IsTransactionState()
{
    return false;
}

/* TODO(standin): SplitIdentifierString of the text routines, returning a List. */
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

/* TODO(standin): the statistics collector owns these. */
char *qxstat_stat_tmpname = nullptr;
char *qxstat_stat_filename = nullptr;
