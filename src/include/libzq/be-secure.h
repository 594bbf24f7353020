/*
 * SSL on client connections: the process-wide context built by the
 * supervisor and inherited by backends, the per-connection handshake, and
 * the reads and writes of the socket layer, which are plain socket calls on
 * a connection without SSL.
 */
#pragma once

#include "c.h"

struct ClientPort;

/* Settings (fixed at server start except the renegotiation limit). */
#include "guc_vars/libzq/be-secure.h"

/* Builds the SSL context from the settings; configuration errors are FATAL. 0. */
int secure_initialize();
/* Frees the SSL context, so that the next secure_initialize reads the files again. */
void secure_destroy();
/* True when a root certificate store was loaded (client certificates are requested). */
bool secure_loaded_verify_locations();
/* The server side of the handshake on port's socket; 0 or -1 (reported at COMMERROR). */
int secure_open_server(ClientPort *port);
/* Ends port's SSL session, if any, and frees its certificate data. */
void secure_close(ClientPort *port);
/* Like recv and send: bytes transferred, or -1 with errno set. */
ssize_t secure_read(ClientPort *port, void *ptr, size_t len);
ssize_t secure_write(ClientPort *port, void *ptr, size_t len);
