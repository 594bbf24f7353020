// stub_seclabel: a security-label provider named "dummy" with four fixed
// labels, for trying out SECURITY LABEL; it enforces no access control of
// its own.
#include "corvex.h"

#include "catalog/objectaddress.h"
#include "commands/seclabel.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/dfmgr.h"

#include <cstring>

QX_MODULE_MAGIC;

namespace {

void dummy_object_relabel(const ObjectAddress *, const char *seclabel)
{
    if (seclabel == nullptr || strcmp(seclabel, "unclassified") == 0 || strcmp(seclabel, "classified") == 0)
        return;
    if (strcmp(seclabel, "secret") == 0 || strcmp(seclabel, "top secret") == 0) {
        if (!superuser())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("only superuser can set '%s' label", seclabel)));
        return;
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("'%s' is not a valid security label", seclabel)));
}

} // namespace

extern "C" void _QX_init()
{
    register_label_provider("dummy", dummy_object_relabel);
}
