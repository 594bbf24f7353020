/*
 * Input and output of the pseudo-types. Most refuse, so that no value of
 * such a type is made from or shown as text; the polymorphic ones print
 * through the real type a value always has at run time.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"

namespace {

[[noreturn]] void cannot_accept(const char *type, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot accept a value of type %s", type)));
}

[[noreturn]] void cannot_display(const char *type, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot display a value of type %s", type)));
}

} // namespace

#define QX_REFUSING_IO(type)                                   \
    Datum type##_in(FunctionCallFrame *) { cannot_accept(#type); } \
    Datum type##_out(FunctionCallFrame *) { cannot_display(#type); }

QX_REFUSING_IO(any)
QX_REFUSING_IO(trigger)
QX_REFUSING_IO(language_handler)
QX_REFUSING_IO(fdw_handler)
QX_REFUSING_IO(internal)
QX_REFUSING_IO(opaque)
QX_REFUSING_IO(anyelement)
QX_REFUSING_IO(anynonarray)

Datum cstring_in(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(pstrdup(QX_GETARG_CSTRING(0)));
}

Datum cstring_out(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(pstrdup(QX_GETARG_CSTRING(0)));
}

Datum cstring_recv(QX_FUNCTION_ARGS)
{
    auto buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes;
    QX_RETURN_CSTRING(zq_getmsgtext(buf, buf->len - buf->cursor, &nbytes));
}

Datum cstring_send(QX_FUNCTION_ARGS)
{
    char *str = QX_GETARG_CSTRING(0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendtext(&buf, str, (int) strlen(str));
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}

Datum anyarray_in(FunctionCallFrame *) { cannot_accept("anyarray"); }
Datum anyarray_recv(FunctionCallFrame *) { cannot_accept("anyarray"); }
Datum anyarray_out(QX_FUNCTION_ARGS) { return array_out(fcinfo); }
Datum anyarray_send(QX_FUNCTION_ARGS) { return array_send(fcinfo); }

Datum anyenum_in(FunctionCallFrame *) { cannot_accept("anyenum"); }
Datum anyenum_out(QX_FUNCTION_ARGS) { return enum_out(fcinfo); }

Datum anyrange_in(FunctionCallFrame *) { cannot_accept("anyrange"); }
Datum anyrange_out(QX_FUNCTION_ARGS) { return range_out(fcinfo); }

Datum shell_in(FunctionCallFrame *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot accept a value of a shell type")));
}

Datum shell_out(FunctionCallFrame *)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot display a value of a shell type")));
}

Datum qx_node_tree_in(FunctionCallFrame *) { cannot_accept("qx_node_tree"); }
Datum qx_node_tree_recv(FunctionCallFrame *) { cannot_accept("qx_node_tree"); }
Datum qx_node_tree_out(QX_FUNCTION_ARGS) { return textout(fcinfo); }
Datum qx_node_tree_send(QX_FUNCTION_ARGS) { return textsend(fcinfo); }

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
