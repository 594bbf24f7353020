/*
 * The terminal's settings record and the routines its parts share.
 *
 * TODO(standin:qxsh): the settings record, error output, the output stream
 * and the interrupt handler; so far only the interrupt flag the printers read.
 */
#include "corvex_fe.h"

#include "qxsh/print.h"

volatile bool cancel_pressed = false;
