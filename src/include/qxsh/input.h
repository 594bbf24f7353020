/*
 * Reading input lines, with line editing and history on a terminal.
 *
 * Interrupts: no jump ever leaves the signal handler. While a line is
 * awaited, sigint_interrupt_enabled is set and an interrupt only sets
 * sigint_interrupt_pending. Line editing uses Readline's callback interface
 * around a select loop, which the signal interrupts; the loop then drops the
 * half-typed line and returns null with the flag still set, and the input
 * loop starts over on a fresh prompt.
 */
#pragma once

#include "libzq/zqexpbuffer.h"

#include <cstdio>

extern bool useReadline;
extern bool useHistory;

/* A new line without its newline, or null at end of input (or after an interrupt). */
char *gets_interactive(const char *prompt);
/* A new line without its newline, or null at end of input or on error. */
char *gets_fromFile(FILE *source);
/* Bit 1 of flags asks for line editing. */
void initializeInput(int flags);
void qx_append_history(const char *s, ZQExpBuffer history_buf);
/* The lines of the statement being typed before the current one, each with its newline; "" when none. */
const char *previous_statement_lines();
void qx_send_history(ZQExpBuffer history_buf);
bool saveHistory(const char *fname, int max_lines, bool append, bool encode);
void encode_history();
void decode_history();
void finishInput();
