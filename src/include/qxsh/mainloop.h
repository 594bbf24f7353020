/*
 * The input loop: reads lines from one stream, collects statements, sends
 * them and runs backslash commands. Re-entered for nested scripts.
 */
#pragma once

#include <cstdio>

/* 0 success, 1 read failure, 2 connection gone, 3 stopped by an error or a cancel. */
int MainLoop(FILE *source);
