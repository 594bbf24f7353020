/*
 * The share directory used by readers of shared data: the installation's
 * share directory found from the program's own path, or an explicitly set
 * one (tests and stand-alone tools).
 */
#include "corvex.h"

#include "miscadmin.h"
#include "port/path.h"
#include "utils/sharedir.h"

namespace {
/* Empty until set explicitly. */
char share_path[MAXQXPATH] = "";
}

void qx_get_share_path(char *ret_path)
{
    if (share_path[0] != '\0')
        snprintf(ret_path, MAXQXPATH, "%s", share_path);
    else if (my_exec_path[0] != '\0')
        get_share_path(my_exec_path, ret_path);
    else
        /* The program's path is not known yet (unit tests): the build tree's. */
        snprintf(ret_path, MAXQXPATH, "%s", QX_BUILD_SHAREDIR);
}

void qx_set_share_path(const char *path)
{
    snprintf(share_path, sizeof(share_path), "%s", path ? path : "");
}
