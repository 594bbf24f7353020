/*
 * The COPY OUT state of the client connection.
 *
 * TODO(standin:protocol): the protocol layer's COPY OUT handling replaces this; no
 * client connection exists yet, so no COPY OUT can be in progress.
 */
#include "corvex.h"

#include "tcop/dest.h"
#include "utils/elog_internal.h"

CommandDest whereToSendOutput = DestDebug;

void zq_endcopyout(bool)
{
}
