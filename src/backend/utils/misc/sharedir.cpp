/*
 * The share directory used by readers of shared data.
 *
 * TODO(standin): get_share_path of the path routines replaces this.
 */
#include "corvex.h"

#include "utils/sharedir.h"

namespace {
char share_path[MAXQXPATH] = QX_BUILD_SHAREDIR;
}

void qx_get_share_path(char *ret_path)
{
    snprintf(ret_path, MAXQXPATH, "%s", share_path);
}

void qx_set_share_path(const char *path)
{
    snprintf(share_path, sizeof(share_path), "%s", path ? path : QX_BUILD_SHAREDIR);
}
