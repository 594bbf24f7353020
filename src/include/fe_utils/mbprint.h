/*
 * Measuring and laying out text for the terminal's display: widths in screen
 * columns, line splitting, and visible forms of characters that have none.
 */
#pragma once

#include "c.h"

/* One display line: its text (null after the last line) and its width in columns. */
struct DisplayLine {
    char *text;
    int32 width;
};

/* Removes, in place, every byte that does not begin a valid UTF-8 character (UTF-8 only). */
char *mbvalidate(char *text, int encoding);
/* Sum of the display widths of a text's characters (negative widths count 0). */
int qx_wcswidth(const char *text, size_t len, int encoding);
/* Widest line, line count and bytes qx_wcsformat will write; each out pointer may be null. */
void qx_wcssize(const char *text, size_t len, int encoding, int *width, int *height, int *format_size);
/*
 * Splits a text into lines, written zero-terminated into the buffer that
 * lines[0].text points to (at least the qx_wcssize format size); count is the
 * number of entries, one more than the text's lines.
 */
void qx_wcsformat(const char *text, size_t len, int encoding, DisplayLine *lines, int count);
