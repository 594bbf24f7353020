/*
 * The server programming interface, as far as the function manager needs
 * it around type input and output calls.
 *
 * TODO(standin:executor): the executor's interface replaces this; until then no
 * connection is ever open, so nothing is pushed.
 */
#pragma once

#include "c.h"

bool SPI_push_conditional();
void SPI_pop_conditional(bool pushed);

/* Transaction hooks: connections left open by the ending level. */
void AtEOXact_SPI(bool isCommit);
void AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid);
