/*
 * VACUUM and ANALYZE.
 *
 * TODO(standin:vacuum): the commands themselves and the cost-based delay
 * complete this file; until then the delay point only serves interrupts.
 */
#include "corvex.h"

#include "commands/vacuum.h"
#include "miscadmin.h"

void vacuum_delay_point()
{
    CHECK_FOR_INTERRUPTS();
}
