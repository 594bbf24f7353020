/*
 * Building a GiST index.
 *
 * TODO(standin:gist): the index build itself; only the check of the
 * "buffering" option that relation options call exists yet.
 */
#include "corvex.h"

#include "access/gist_private.h"

#include <cstring>

void gistValidateBufferingOption(const char *value)
{
    if (value == nullptr || (strcmp(value, "on") != 0 && strcmp(value, "off") != 0 && strcmp(value, "auto") != 0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid value for \"buffering\" option"),
                        errdetail("Valid values are \"on\", \"off\", and \"auto\".")));
}
