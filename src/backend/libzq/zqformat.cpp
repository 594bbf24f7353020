/*
 * Building outgoing protocol messages in a StringInfo.
 */
#include "corvex.h"

#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"

#include <arpa/inet.h>

void zq_beginmessage(StringInfo buf, char msgtype)
{
    initStringInfo(buf);
    /* The type rides in the cursor field until zq_endmessage. */
    buf->cursor = msgtype;
}

void zq_sendbyte(StringInfo buf, int byt)
{
    appendStringInfoCharMacro(buf, (char) byt);
}

void zq_sendbytes(StringInfo buf, const char *data, int datalen)
{
    appendBinaryStringInfo(buf, data, datalen);
}

void zq_sendint(StringInfo buf, int i, int size)
{
    switch (size) {
        case 1: {
            unsigned char n8 = (unsigned char) i;
            appendBinaryStringInfo(buf, (const char *) &n8, 1);
            break;
        }
        case 2: {
            uint16 n16 = htons((uint16) i);
            appendBinaryStringInfo(buf, (const char *) &n16, 2);
            break;
        }
        case 4: {
            uint32 n32 = htonl((uint32) i);
            appendBinaryStringInfo(buf, (const char *) &n32, 4);
            break;
        }
        default:
            elog(ERROR, "unsupported integer size %d", size);
    }
}

void zq_sendstring(StringInfo buf, const char *str)
{
    int slen = (int) strlen(str);
    char *p = qx_server_to_client(str, slen);
    if (p != str) {
        /* Converted: the result is a new string. */
        appendBinaryStringInfo(buf, p, (int) strlen(p) + 1);
        pfree(p);
    } else {
        appendBinaryStringInfo(buf, str, slen + 1);
    }
}

void zq_send_ascii_string(StringInfo buf, const char *str)
{
    for (; *str; str++) {
        char ch = *str;
        if ((unsigned char) ch > 127)
            ch = '?';
        appendStringInfoCharMacro(buf, ch);
    }
    appendStringInfoChar(buf, '\0');
}

void zq_endmessage(StringInfo buf)
{
    (void) zq_putmessage((char) buf->cursor, buf->data, buf->len);
    pfree(buf->data);
    buf->data = nullptr;
}
