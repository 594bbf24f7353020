/*
 * StringInfo, the growable byte buffer in which text and protocol messages
 * are built. data[len] is always NUL, also after binary appends. The buffer
 * lives in the context that was current when it was initialised.
 */
#pragma once

#include "corvex.h"

struct StringInfoData {
    char *data;
    int len;
    int capacity;
    int cursor; /* read position of message parsers */
};
using StringInfo = StringInfoData *;

StringInfo makeStringInfo();
void initStringInfo(StringInfo str);
void resetStringInfo(StringInfo str);
void appendStringInfo(StringInfo str, const char *fmt, ...) qx_attribute_printf(2, 3);
/*
 * Appends formatted text; false when it did not fit, the buffer then being
 * unchanged: enlarge and call again with a fresh copy of the arguments.
 */
bool appendStringInfoVA(StringInfo str, const char *fmt, va_list args) qx_attribute_printf(2, 0);
void appendStringInfoString(StringInfo str, const char *s);
void appendStringInfoChar(StringInfo str, char ch);
void appendStringInfoSpaces(StringInfo str, int count);
void appendBinaryStringInfo(StringInfo str, const char *data, int datalen);
/* Makes room for needed more bytes (and the trailing NUL). */
void enlargeStringInfo(StringInfo str, int needed);

/* The in-place fast path for single bytes. */
#define appendStringInfoCharMacro(str, ch)                   \
    (((str)->len + 1 >= (str)->capacity)                     \
         ? appendStringInfoChar(str, ch)                     \
         : (void) ((str)->data[(str)->len] = (ch), (str)->data[++(str)->len] = '\0'))
