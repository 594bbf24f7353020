/*
 * Input and output of the pseudo-types.
 *
 * TODO(standin:adt): void so far; the refusing and delegating functions of
 * the other pseudo-types complete this file.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"

/* A void result is no value: any text reads as the zero datum, which prints empty. */
Datum void_in(FunctionCallFrame *)
{
    return (Datum) 0;
}

Datum void_out(FunctionCallFrame *)
{
    QX_RETURN_CSTRING(pstrdup(""));
}

/* Reads nothing: bytes left in the message are the caller's end-of-message check to report. */
Datum void_recv(FunctionCallFrame *)
{
    return (Datum) 0;
}

Datum void_send(FunctionCallFrame *)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}
