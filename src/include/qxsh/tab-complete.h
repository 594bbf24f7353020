/*
 * Tab completion in the line editor: SQL words, catalog object names and
 * the backslash commands with their arguments.
 */
#pragma once

/* Installs the completion in the line editor; called once, before the history is started. */
void initialize_readline();
