/*
 * The WAL writer process: flushes completed WAL pages in the background and
 * hibernates when the server is idle. Entered only through the auxiliary
 * process dispatch.
 */
#pragma once

#include "c.h"

/* wal_writer_delay, milliseconds between rounds. */
#include "guc_vars/qxmaster/walwriter.h"

/* The WAL writer's main loop; never returns. */
qx_attribute_noreturn void WalWriterMain();
