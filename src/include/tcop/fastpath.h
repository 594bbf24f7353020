/*
 * Function calls of the protocol (message 'F'): one SQL-callable function
 * called by object identifier with argument values, answered by 'V'. The
 * main loop calls the handler inside a transaction command.
 */
#pragma once

#include "lib/stringinfo.h"

/*
 * Reads the arguments of msgBuf (for the older protocol first the body from
 * the socket), checks rights, calls the function and queues the result
 * message. 0, or EOF when the connection ended while the body was read.
 */
int HandleFunctionRequest(StringInfo msgBuf);
/* The older protocol's body, read from the socket into buf: 0, or EOF when the connection ended. */
int GetOldFunctionMessage(StringInfo buf);
