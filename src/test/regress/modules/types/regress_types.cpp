// C support functions for the base types the type-command regression file
// creates: a 4-byte "widget" read and printed as an integer in brackets, so
// that a value shows which functions made it.
#include "corvex.h"

#include "fmgr.h"
#include "utils/dfmgr.h"
#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"

#include <cstdio>
#include <cstring>

QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(widget_in);
extern "C" Datum widget_in(QX_FUNCTION_ARGS)
{
    const char *s = QX_GETARG_CSTRING(0);
    int v = 0;
    char close = 0;
    if (sscanf(s, "<%d%c", &v, &close) != 2 || close != '>')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for widget: \"%s\"", s)));
    QX_RETURN_INT32(v);
}

QX_FUNCTION_INFO_V1(widget_out);
extern "C" Datum widget_out(QX_FUNCTION_ARGS)
{
    char buf[24];
    snprintf(buf, sizeof(buf), "<%d>", QX_GETARG_INT32(0));
    QX_RETURN_CSTRING(pstrdup(buf));
}

QX_FUNCTION_INFO_V1(widget_recv);
extern "C" Datum widget_recv(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32((int32) zq_getmsgint((StringInfo) QX_GETARG_POINTER(0), 4));
}

QX_FUNCTION_INFO_V1(widget_send);
extern "C" Datum widget_send(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, QX_GETARG_INT32(0), 4);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}
