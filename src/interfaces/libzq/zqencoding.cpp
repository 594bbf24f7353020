/*
 * Character measurements in a client encoding, for programs that lay out
 * text (the terminal's printing) and for the library's own checks.
 */
#include "corvex_fe.h"

#include "libzq/libzq-fe.h"
#include "mb/qx_wchar.h"

#include <cstdlib>

static const EncodingRoutines &client_routines(int encoding)
{
    return qx_wchar_table[QX_VALID_ENCODING(encoding) ? encoding : QX_SQL_ASCII];
}

int ZQmblen(const char *s, int encoding)
{
    return client_routines(encoding).char_length(reinterpret_cast<const unsigned char *>(s));
}

int ZQdsplen(const char *s, int encoding)
{
    return client_routines(encoding).display_length(reinterpret_cast<const unsigned char *>(s));
}

int ZQenv2encoding()
{
    const char *name = getenv("QXCLIENTENCODING");
    if (name == nullptr || *name == '\0')
        return QX_SQL_ASCII;
    int encoding = qx_char_to_encoding(name);
    return encoding >= 0 ? encoding : QX_SQL_ASCII;
}
