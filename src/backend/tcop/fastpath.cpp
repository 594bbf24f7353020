/*
 * Function calls of the protocol: reading the call's arguments (text or
 * binary per argument; the older protocol binary only, its body read from
 * the socket), the rights checks, the call and its result message.
 */
#include "corvex.h"

#include "tcop/fastpath.h"

#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "fmgr.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

// Lets a client call a function by its OID without writing a query. HandleFunctionRequest leads:
// for the older protocol it first gathers the body from the socket, then it looks the function up,
// checks rights, converts the arguments into a call frame, invokes the function and sends its
// result. The FastPathFunction record carries the argument and result types between these steps.
// Both protocols share the same conversion and result code and differ in the message layout. A
// snapshot is active from before the lookup until the result has been sent.
extern int log_statement;

namespace {

/* The function of one call; a valid funcid means the record is complete. */
struct FastPathFunction {
    Oid funcid;
    ResolvedFunction flinfo;
    Oid namespace_oid;
    Oid rettype;
    // Fixed size, so fetch_fp_info must check the catalog's argument count before copying into it.
    Oid argtypes[FUNC_MAX_ARGS];
    char fname[NAMEDATALEN];
};

// Collects in one place what the later steps need from the function's catalog row, so the row can
// be released before arguments are read.
void fetch_fp_info(Oid func_id, FastPathFunction *fip)
{
    /* The id comes from the client: 0 is an unknown id, refused by the lookup below. */
    memset(fip, 0, sizeof(*fip));
    fmgr_info(func_id, &fip->flinfo);

    HeapTuple func_htp = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(func_id));
    if (func_htp == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg("function with OID %u does not exist", func_id)));
    bool isnull;
    const char *name =
        NameStr(*DatumGetName(SysCacheGetAttr(FUNCTION_BY_OID, func_htp, Anum_qx_proc_proname, &isnull)));
    int nargs = DatumGetInt16(SysCacheGetAttr(FUNCTION_BY_OID, func_htp, Anum_qx_proc_pronargs, &isnull));
    // Guards the memcpy below, which writes nargs entries into the fixed argtypes array.
    if (nargs > FUNC_MAX_ARGS)
        elog(ERROR, "function %s has more than %d arguments", name, FUNC_MAX_ARGS);
    fip->namespace_oid =
        DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, func_htp, Anum_qx_proc_pronamespace, &isnull));
    fip->rettype = DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, func_htp, Anum_qx_proc_prorettype, &isnull));
    const auto *argtypes = (const oidvector *) DatumGetPointer(
        SysCacheGetAttr(FUNCTION_BY_OID, func_htp, Anum_qx_proc_proargtypes, &isnull));
    memcpy(fip->argtypes, argtypes->values, nargs * sizeof(Oid));
    // name points into the cached row, so it has to be copied before ReleaseSysCache.
    snprintf(fip->fname, NAMEDATALEN, "%s", name);
    ReleaseSysCache(func_htp);
    /* Last: the record is complete from here on. */
    fip->funcid = func_id;
}

/* The helpers below raise their errors for the caller reading the message, the routine named. */
void check_argument_count(const char *routine, int nargs, const FastPathFunction *fip)
{
    // The first test makes every parameter slot filled exactly once; the second keeps the argument
    // loops within the fixed arrays.
    if (nargs != fip->flinfo.arg_count || nargs > FUNC_MAX_ARGS)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("function call message contains %d arguments but function requires %d", nargs,
                           fip->flinfo.arg_count)));
}

/* A binary argument through its type's receive function, which must take every byte. */
Datum receive_binary_argument(const char *routine, StringInfo abuf, bool isnull, Oid argtype, int argnum)
{
    Oid typreceive, typioparam;
    getTypeBinaryInputInfo(argtype, &typreceive, &typioparam);
    // A null argument still goes through the receive function, with a null buffer, so that the
    // type can reject it.
    Datum value = OidReceiveFunctionCall(typreceive, isnull ? nullptr : abuf, typioparam, -1);
    if (!isnull && abuf->cursor != abuf->len)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("incorrect binary data format in function argument %d", argnum)));
    return value;
}

/* Reads the argument's length and bytes into abuf; whether it is null. */
bool read_argument_bytes(const char *routine, StringInfo msgBuf, StringInfo abuf)
{
    // The three cases are: -1 is null without bytes, 0 is an empty value, and anything below -1 is
    // an error. abuf is reset first because the callers reuse it, so a null never shows the
    // previous argument's bytes.
    int argsize = (int) zq_getmsgint(msgBuf, 4);
    resetStringInfo(abuf);
    if (argsize == -1)
        return true;
    if (argsize < 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("invalid argument size %d in function call message", argsize)));
    /* The bytes must be in the message before any room is made for them. */
    appendBinaryStringInfo(abuf, zq_getmsgbytes(msgBuf, argsize), argsize);
    return false;
}

// Wire order is format codes, argument count, arguments, result format. The last of these is
// returned for SendFunctionResult.
int16 parse_fcall_arguments(StringInfo msgBuf, FastPathFunction *fip, FunctionCallFrame *fcinfo)
{
    int numAFormats = (int) zq_getmsgint(msgBuf, 2);
    int16 *aformats = nullptr;
    if (numAFormats > 0) {
        aformats = (int16 *) palloc(numAFormats * sizeof(int16));
        for (int i = 0; i < numAFormats; i++)
            aformats[i] = (int16) zq_getmsgint(msgBuf, 2);
    }
    int nargs = (int) zq_getmsgint(msgBuf, 2);
    // Checked before any argument is stored in the call frame.
    check_argument_count(QX_FUNCNAME_MACRO, nargs, fip);
    fcinfo->arg_count = (int16) nargs;
    if (numAFormats > 1 && numAFormats != nargs)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("function call message contains %d argument formats but %d arguments", numAFormats,
                               nargs)));

    StringInfoData abuf;
    initStringInfo(&abuf);
    for (int i = 0; i < nargs; i++) {
        bool isnull = read_argument_bytes(QX_FUNCNAME_MACRO, msgBuf, &abuf);
        fcinfo->arg_nulls[i] = isnull;
        // No codes means text for all, one code serves all arguments, and several go by position.
        // With the single code 1, all arguments are read as binary.
        int16 aformat = numAFormats > 1 ? aformats[i] : numAFormats > 0 ? aformats[0] : 0;
        if (aformat == 0) {
            Oid typinput, typioparam;
            getTypeInputInfo(fip->argtypes[i], &typinput, &typioparam);
            char *pstring = nullptr;
            if (!isnull)
                pstring = qx_client_to_server(abuf.data, abuf.len);
            fcinfo->args[i] = OidInputFunctionCall(typinput, pstring, typioparam, -1);
            // Without an encoding conversion pstring is abuf.data itself, which the next argument
            // reuses and which must not be freed.
            if (pstring != nullptr && pstring != abuf.data)
                pfree(pstring);
        } else if (aformat == 1) {
            fcinfo->args[i] = receive_binary_argument(QX_FUNCNAME_MACRO, &abuf, isnull, fip->argtypes[i], i + 1);
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unsupported format code: %d", aformat)));
        }
    }
    return (int16) zq_getmsgint(msgBuf, 2);
}

// This layout has a 4-byte count and no format codes, so each argument is binary. The returned 1
// asks for a binary result as well.
int16 parse_fcall_arguments_20(StringInfo msgBuf, FastPathFunction *fip, FunctionCallFrame *fcinfo)
{
    int nargs = (int) zq_getmsgint(msgBuf, 4);
    check_argument_count(QX_FUNCNAME_MACRO, nargs, fip);
    fcinfo->arg_count = (int16) nargs;
    StringInfoData abuf;
    initStringInfo(&abuf);
    for (int i = 0; i < nargs; i++) {
        bool isnull = read_argument_bytes(QX_FUNCNAME_MACRO, msgBuf, &abuf);
        fcinfo->arg_nulls[i] = isnull;
        fcinfo->args[i] = receive_binary_argument(QX_FUNCNAME_MACRO, &abuf, isnull, fip->argtypes[i], i + 1);
    }
    return 1;
}

// The newer protocol sends a length word and the value, or just -1 for null. The older one puts
// 'G' before a value and ends with '0' in both cases, so a null is the '0' alone.
void SendFunctionResult(Datum retval, bool isnull, Oid rettype, int16 format)
{
    bool newstyle = QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3;
    StringInfoData buf;
    zq_beginmessage(&buf, 'V');
    if (isnull) {
        if (newstyle)
            zq_sendint(&buf, -1, 4);
    } else {
        if (!newstyle)
            zq_sendbyte(&buf, 'G');
        if (format == 0) {
            Oid typoutput;
            bool typisvarlena;
            getTypeOutputInfo(rettype, &typoutput, &typisvarlena);
            char *outputstr = OidOutputFunctionCall(typoutput, retval);
            zq_sendcountedtext(&buf, outputstr, (int) strlen(outputstr), false);
            pfree(outputstr);
        } else if (format == 1) {
            Oid typsend;
            bool typisvarlena;
            getTypeBinaryOutputInfo(rettype, &typsend, &typisvarlena);
            bytea *outputbytes = OidSendFunctionCall(typsend, retval);
            // VARSIZE includes the header, which the client must not see. An 8-byte integer gives
            // 12 - 4 = 8 as its length.
            zq_sendint(&buf, (int) (VARSIZE(outputbytes) - VARHDRSZ), 4);
            zq_sendbytes(&buf, VARDATA(outputbytes), (int) (VARSIZE(outputbytes) - VARHDRSZ));
            pfree(outputbytes);
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unsupported format code: %d", format)));
        }
    }
    if (!newstyle)
        zq_sendbyte(&buf, '0');
    zq_endmessage(&buf);
}

/* Reads a 4-byte integer from the socket and appends it; false at EOF. */
bool read_int32_into(StringInfo buf, int32 *value)
{
    // The word is appended in network order, as it arrived, because the message readers will parse
    // it again later. The caller gets it in host order through value.
    uint32 n32;
    if (zq_getbytes((char *) &n32, 4) == EOF)
        return false;
    appendBinaryStringInfo(buf, (const char *) &n32, 4);
    *value = (int32) ntohl(n32);
    return true;
}

} // namespace

// Copies the body into buf unchanged, following it only closely enough to find its end. The
// meaning of the fields is checked later, when HandleFunctionRequest parses buf. Returns 0, or EOF
// if the connection ends early.
int GetOldFunctionMessage(StringInfo buf)
{
    /* The body has no length word: the function-call message's limit bounds what is read. */
    const int limit = zq_message_limit('F');
    if (zq_getstring(buf))
        return EOF;
    int32 ibuf;
    if (!read_int32_into(buf, &ibuf)) /* function id */
        return EOF;
    int32 nargs;
    if (!read_int32_into(buf, &nargs))
        return EOF;
    for (int32 argno = 0; argno < nargs; argno++) {
        int32 argsize;
        if (!read_int32_into(buf, &argsize))
            return EOF;
        // With a limit of 1000 and 990 bytes already held, a size of 20 is refused because only 10
        // are left. The error is FATAL since, without a length word, there is no way to find the
        // start of the next message.
        if (argsize < -1 || (argsize > 0 && argsize > limit - buf->len))
            ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("invalid argument size %d in function call message", argsize)));
        /* Room grows with the bytes that actually arrive, never to the claimed size at once. */
        int32 left = argsize;
        while (left > 0) {
            // An argument of 150000 bytes arrives as 65536, 65536 and 18928. For sizes 0 and -1
            // the loop does not run.
            int chunk = left < 65536 ? left : 65536;
            enlargeStringInfo(buf, chunk);
            if (zq_getbytes(buf->data + buf->len, chunk) == EOF)
                return EOF;
            buf->len += chunk;
            buf->data[buf->len] = '\0';
            left -= chunk;
        }
    }
    return 0;
}

// Returns EOF when the client is gone and 0 after a completed call. Other failures leave through
// ereport.
int HandleFunctionRequest(StringInfo msgBuf)
{
    bool old_protocol = QX_PROTOCOL_MAJOR(FrontendProtocol) < 3;
    if (old_protocol && GetOldFunctionMessage(msgBuf) != 0) {
        // COMMERROR goes to the server log only, as there is no client left to read it. Losing the
        // connection inside a transaction is logged at that level, otherwise only as a debug
        // message.
        if (IsTransactionState()) {
            ereport(COMMERROR, (errcode(ERRCODE_CONNECTION_FAILURE),
                                errmsg("unexpected EOF on client connection with an open transaction")));
        } else {
            whereToSendOutput = DestNone;
            ereport(DEBUG1, (errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST), errmsg("unexpected EOF on client connection")));
        }
        return EOF;
    }

    // This comes after the old-style body has been read. Raising it earlier would leave that body
    // in the stream, to be taken for the next message.
    if (IsAbortedTransactionBlockState())
        ereport(ERROR, (errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
                        errmsg("current transaction is aborted, commands ignored until end of transaction block")));

    // Argument conversion, the function and the output conversion may all read tables or catalogs,
    // so the snapshot is popped only after the result is sent.
    PushActiveSnapshot(GetTransactionSnapshot());

    // The older message begins with a string that is not used; reading it moves the cursor to the
    // function id.
    if (old_protocol)
        (void) zq_getmsgstring(msgBuf);
    Oid fid = (Oid) zq_getmsgint(msgBuf, 4);

    FastPathFunction my_fp;
    fetch_fp_info(fid, &my_fp);

    bool was_logged = false;
    if (log_statement == LOGSTMT_ALL) {
        ereport(LOG, (errmsg("fastpath function call: \"%s\" (OID %u)", my_fp.fname, fid)));
        was_logged = true;
    }

    /* Rights before any argument is read. */
    AclResult aclresult = qx_namespace_aclcheck(my_fp.namespace_oid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(my_fp.namespace_oid));
    aclresult = qx_proc_aclcheck(fid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, my_fp.fname);

    FunctionCallFrame fcinfo;
    // The frame starts with 0 arguments; the parse functions set the real count once it has been
    // checked.
    InitFunctionCallFrame(fcinfo, &my_fp.flinfo, 0, InvalidOid, nullptr, nullptr);
    int16 rformat = old_protocol ? parse_fcall_arguments_20(msgBuf, &my_fp, &fcinfo)
                                 : parse_fcall_arguments(msgBuf, &my_fp, &fcinfo);
    zq_getmsgend(msgBuf);

    bool callit = true;
    // A strict function is not called when any argument is null: for f(1, null) the loop stops at
    // the second argument and the result is null.
    if (my_fp.flinfo.is_strict) {
        for (int i = 0; i < fcinfo.arg_count; i++) {
            if (fcinfo.arg_nulls[i]) {
                callit = false;
                break;
            }
        }
    }
    Datum retval = (Datum) 0;
    if (callit) {
        retval = FunctionCallInvoke(&fcinfo);
    } else {
        fcinfo.is_null = true;
    }

    // The last point at which a cancel can take effect before the result message is built.
    CHECK_FOR_INTERRUPTS();
    SendFunctionResult(retval, fcinfo.is_null, my_fp.rettype, rformat);
    PopActiveSnapshot();

    char msec_str[32];
    // If the call was already logged, was_logged lets check_log_duration leave the function's name
    // and OID out of the second line.
    switch (check_log_duration(msec_str, was_logged)) {
        case 1:
            ereport(LOG, (errmsg("duration: %s ms", msec_str), errhidestmt(true)));
            break;
        case 2:
            ereport(LOG, (errmsg("duration: %s ms  fastpath function call: \"%s\" (OID %u)", msec_str, my_fp.fname,
                                 fid),
                          errhidestmt(true)));
            break;
        default:
            break;
    }
    return 0;
}
