/*
 * Display measurements of text in the client encoding. A character without
 * a printable form is shown as an escape ("\x1B", "\u0085"), so that a cell
 * can never move the cursor or change the terminal's state.
 */
#include "corvex_fe.h"

#include "fe_utils/mbprint.h"

#include "libzq/libzq-fe.h"
#include "mb/qx_wchar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

/* Code point of the UTF-8 character at s, which is len bytes long. */
static uint32 utf8_code_point(const unsigned char *s, int len)
{
    switch (len) {
        case 2:
            return ((s[0] & 0x1fu) << 6) | (s[1] & 0x3fu);
        case 3:
            return ((s[0] & 0x0fu) << 12) | ((s[1] & 0x3fu) << 6) | (s[2] & 0x3fu);
        case 4:
            return ((s[0] & 0x07u) << 18) | ((s[1] & 0x3fu) << 12) | ((s[2] & 0x3fu) << 6) | (s[3] & 0x3fu);
        default:
            return s[0];
    }
}

char *mbvalidate(char *text, int encoding)
{
    if (encoding != QX_UTF8)
        return text;
    auto *in = reinterpret_cast<unsigned char *>(text);
    unsigned char *out = in;
    while (*in != '\0') {
        int len = qx_utf_mblen(in);
        /* A character cut by the terminating zero is as invalid as a stray byte. */
        if (int(strnlen(reinterpret_cast<char *>(in), size_t(len))) == len && qx_utf8_islegal(in, len)) {
            if (out != in)
                memmove(out, in, size_t(len));
            out += len;
            in += len;
        } else {
            in++;
        }
    }
    /* Valid text is left untouched, so read-only texts can be passed. */
    if (out != in)
        *out = '\0';
    return text;
}

int qx_wcswidth(const char *text, size_t len, int encoding)
{
    int width = 0;
    while (len > 0 && *text != '\0') {
        int chlen = ZQmblen(text, encoding);
        if (chlen <= 0 || size_t(chlen) > len)
            break;
        int chwidth = ZQdsplen(text, encoding);
        if (chwidth > 0)
            width += chwidth;
        text += chlen;
        len -= size_t(chlen);
    }
    return width;
}

void qx_wcssize(const char *text, size_t len, int encoding, int *width, int *height, int *format_size)
{
    int linewidth = 0;
    int maxwidth = 0;
    int lines = 1;
    int bytes = 0;
    while (len > 0 && *text != '\0') {
        int chlen = ZQmblen(text, encoding);
        if (chlen <= 0 || size_t(chlen) > len)
            break;
        int chwidth = ZQdsplen(text, encoding);
        if (*text == '\n') {
            if (linewidth > maxwidth)
                maxwidth = linewidth;
            linewidth = 0;
            lines++;
            bytes++; /* the line's terminating zero */
        } else if (*text == '\r') {
            linewidth += 2;
            bytes += 2;
        } else if (*text == '\t') {
            int spaces = 8 - linewidth % 8;
            linewidth += spaces;
            bytes += spaces;
        } else if (chwidth < 0) {
            int shown = chlen == 1 ? 4 : 6;
            linewidth += shown;
            bytes += shown;
        } else {
            linewidth += chwidth;
            bytes += chlen;
        }
        text += chlen;
        len -= size_t(chlen);
    }
    if (linewidth > maxwidth)
        maxwidth = linewidth;
    if (width != nullptr)
        *width = maxwidth;
    if (height != nullptr)
        *height = lines;
    if (format_size != nullptr)
        *format_size = bytes + 1;
}

void qx_wcsformat(const char *text, size_t len, int encoding, DisplayLine *lines, int count)
{
    char *out = lines[0].text;
    int line = 0;
    int linewidth = 0;
    lines[0].text = out;
    while (len > 0 && *text != '\0') {
        int chlen = ZQmblen(text, encoding);
        if (chlen <= 0 || size_t(chlen) > len)
            break;
        int chwidth = ZQdsplen(text, encoding);
        if (*text == '\n') {
            *out++ = '\0';
            lines[line].width = linewidth;
            line++;
            /* The entry after the last line must stay for the terminator. */
            if (line + 1 >= count) {
                fprintf(stderr, "qx_wcsformat: more lines than line entries\n");
                exit(1);
            }
            lines[line].text = out;
            linewidth = 0;
        } else if (*text == '\r') {
            *out++ = '\\';
            *out++ = 'r';
            linewidth += 2;
        } else if (*text == '\t') {
            int spaces = 8 - linewidth % 8;
            memset(out, ' ', size_t(spaces));
            out += spaces;
            linewidth += spaces;
        } else if (chwidth < 0) {
            if (chlen == 1) {
                snprintf(out, 5, "\\x%02X", static_cast<unsigned char>(*text));
                out += 4;
                linewidth += 4;
            } else {
                uint32 cp = utf8_code_point(reinterpret_cast<const unsigned char *>(text), chlen);
                /* Six bytes whatever the code point, as measured. */
                if (encoding == QX_UTF8 && cp <= 0xFFFF) {
                    static const char hex[] = "0123456789ABCDEF";
                    out[0] = '\\';
                    out[1] = 'u';
                    for (int d = 0; d < 4; d++)
                        out[2 + d] = hex[(cp >> (12 - 4 * d)) & 0xF];
                } else
                    memcpy(out, "\\u????", 6);
                out += 6;
                linewidth += 6;
            }
        } else {
            memcpy(out, text, size_t(chlen));
            out += chlen;
            linewidth += chwidth;
        }
        text += chlen;
        len -= size_t(chlen);
    }
    *out = '\0';
    lines[line].width = linewidth;
    lines[line + 1].text = nullptr;
    lines[line + 1].width = 0;
}
