/*
 * The backend: its entry routine, for sessions under the supervisor and for
 * the single-user mode.
 */
#pragma once

#include "c.h"

/* Runs a backend (single-user mode from main); never returns. */
qx_attribute_noreturn void CorvexMain(int argc, char *argv[], const char *username);
