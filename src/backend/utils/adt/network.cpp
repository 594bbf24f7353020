/*
 * Network address types (inet, cidr).
 */
#include "corvex.h"

#include "utils/inet.h"

/*
 * TODO(standin:network): the network address types; until they exist no
 * network value can be made, so these are never reached from SQL.
 */
Datum network_scan_first(Datum)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("network address types are not supported")));
    qx_unreachable();
}

Datum network_scan_last(Datum)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("network address types are not supported")));
    qx_unreachable();
}
