/*
 * The server programming interface's connection stack.
 *
 * TODO(standin:executor): the server programming interface replaces this;
 * no procedure is ever connected yet, so nothing needs pushing.
 */
#include "corvex.h"

#include "executor/spi.h"

bool SPI_push_conditional()
{
    return false;
}

void SPI_pop_conditional(bool)
{
}

/* TODO(standin:executor): open connections; until SPI_connect exists, none can be left open. */
void AtEOXact_SPI(bool) {}
void AtEOSubXact_SPI(bool, SubTransactionId) {}
