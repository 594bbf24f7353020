/*
 * The text formats' line styles, and the measuring of text in the client
 * encoding that fits a cell's piece into its column.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"

#include "mb/qx_wchar.h"

#include <cstring>

// Holds the built-in line styles as constant tables and measures how much text fits a given
// display width. Each style has four rule rows, top, middle, bottom and data, that printers pick
// by RuleKind, each row giving the horizontal, left, middle and right strings. The data row's
// horizontal is empty, as data lines draw none. A caller gets its style through get_line_style,
// which falls back to ASCII.
const TextLineStyle qx_asciiformat = {
    "ascii",
    {{"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"", "|", "|", "|"}},
    "|", "|", "|", " ", "+", " ", "+", ".", ".", true,
};

const TextLineStyle qx_asciiformat_old = {
    "old-ascii",
    {{"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"", "|", "|", "|"}},
    ":", ";", " ", "+", " ", " ", " ", " ", " ", false,
};

// The octal escapes are UTF-8 bytes, so these strings suit only output in that encoding.
const TextLineStyle qx_utf8format = {
    "unicode",
    {
        {"\342\224\200", "\342\224\214", "\342\224\254", "\342\224\220"}, /* ─ ┌ ┬ ┐ */
        {"\342\224\200", "\342\224\234", "\342\224\274", "\342\224\244"}, /* ─ ├ ┼ ┤ */
        {"\342\224\200", "\342\224\224", "\342\224\264", "\342\224\230"}, /* ─ └ ┴ ┘ */
        {"", "\342\224\202", "\342\224\202", "\342\224\202"},             /* │ */
    },
    "\342\224\202", "\342\224\202", "\342\224\202", /* │ */
    " ", "\342\206\265",                            /* ↵ */
    " ", "\342\206\265",                            /* ↵ */
    "\342\200\246", "\342\200\246",                 /* … */
    true,
};

const TextLineStyle *get_line_style(const TableOutputOptions *options)
{
    return options->line_style != nullptr ? options->line_style : &qx_asciiformat;
}

// Returns the bytes that fit and replaces *target_width by the columns they use. With a target of
// 3 and two double-width characters of 3 bytes, it returns 3 and sets the width to 2.
int strlen_max_width(const unsigned char *text, int *target_width, int encoding)
{
    const unsigned char *start = text;
    const unsigned char *end = text + strlen(reinterpret_cast<const char *>(text));
    int curr_width = 0;
    while (*text != '\0') {
        int char_width = ZQdsplen(reinterpret_cast<const char *>(text), encoding);
        if (char_width < 0)
            char_width = 0;
        /* One character always goes, even when it alone is wider than the target. */
        if (*target_width < curr_width + char_width && curr_width != 0)
            break;
        curr_width += char_width;
        text += ZQmblen(reinterpret_cast<const char *>(text), encoding);
        // A character cut off at the end of the text could otherwise carry the pointer past the
        // terminating zero.
        if (text > end)
            text = end;
    }
    *target_width = curr_width;
    return int(text - start);
}
