/*
 * Reading one answer from the user: a password, a name, a yes or no.
 */
#pragma once

#include <cstddef>

/* When a client program asks for a password: when the server wants one, never, or always first. */
enum PasswordPrompt { TRI_DEFAULT = 0, TRI_NO = 1, TRI_YES = 2 };

/*
 * Shows prompt (null for none) on the controlling terminal, or on standard
 * error when there is none, and reads one line from it (else from standard
 * input), with echo off unless echo is true. The result, without its newline
 * and cut at maxlen bytes, is newly allocated for the caller to free.
 */
char *simple_prompt(const char *prompt, size_t maxlen, bool echo);
