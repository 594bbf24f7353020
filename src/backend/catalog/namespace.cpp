/*
 * The schema search path setting.
 */
#include "corvex.h"

#include "utils/guc.h"
#include "utils/guc_standins.h"

/* The search path must be recomputed from the setting before its next use. */
bool baseSearchPathValid = false;

bool check_search_path(char **newval, void **, GucSource)
{
    /* Only the syntax is checked: the schemas need not exist (yet). */
    char *rawname = strdup(*newval);
    if (rawname == nullptr)
        return false;
    std::vector<char *> namelist;
    bool ok = split_identifier_list(rawname, ',', &namelist);
    free(rawname);
    if (!ok) {
        GUC_check_errdetail("List syntax is invalid.");
        return false;
    }
    return true;
}

void assign_search_path(const char *, void *)
{
    baseSearchPathValid = false;
}
