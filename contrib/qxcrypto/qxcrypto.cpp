/*
 * The SQL functions of qxcrypto other than OpenPGP: digests, HMAC, password
 * hashing, raw encryption and random bytes. Each unpacks its arguments,
 * finds its algorithm through the provider layer, runs it, frees it and
 * turns an error code into an SQL error. The extension script declares
 * every function STRICT, so none of them sees a null argument.
 */
#include "px.h"
#include "px-crypt.h"

#include "fmgr.h"
#include "parser/scansup.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cstring>

QX_MODULE_MAGIC;

using LookupFn = int (*)(const char *name, void **res);

/*
 * Finds an algorithm object by its name, lower-cased and cut to an
 * identifier's length. Raises 22023 unless silent, when null is returned.
 */
template <typename T>
static T *find_provider(const text *name, int (*lookup)(const char *, T **), bool silent)
{
    char *buf = downcase_truncate_identifier(VARDATA_ANY(name), (int) VARSIZE_ANY_EXHDR(name), false);
    T *res = nullptr;
    int err = lookup(buf, &res);
    if (err && !silent)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("Cannot use \"%s\": %s", buf, px_strerror(err))));
    pfree(buf);
    return err ? nullptr : res;
}

static bytea *new_bytea(unsigned len)
{
    bytea *res = static_cast<bytea *>(palloc(VARHDRSZ + len));
    SET_VARSIZE(res, VARHDRSZ + len);
    return res;
}

static const uint8 *bytes_of(const varlena *v)
{
    return reinterpret_cast<const uint8 *>(VARDATA_ANY(v));
}

QX_FUNCTION_INFO_V1(qx_digest);
extern "C" Datum qx_digest(QX_FUNCTION_ARGS)
{
    bytea *data = DatumGetByteaPP(QX_GETARG_DATUM(0));
    text *name = DatumGetTextPP(QX_GETARG_DATUM(1));
    PxDigest *md = find_provider<PxDigest>(name, px_find_digest, false);
    bytea *res = new_bytea(md->result_size(md));
    md->update(md, bytes_of(data), VARSIZE_ANY_EXHDR(data));
    md->finish(md, reinterpret_cast<uint8 *>(VARDATA(res)));
    md->free(md);
    free_if_copy(data, QX_GETARG_DATUM(0));
    free_if_copy(name, QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(res);
}

QX_FUNCTION_INFO_V1(qx_hmac);
extern "C" Datum qx_hmac(QX_FUNCTION_ARGS)
{
    bytea *data = DatumGetByteaPP(QX_GETARG_DATUM(0));
    bytea *key = DatumGetByteaPP(QX_GETARG_DATUM(1));
    text *name = DatumGetTextPP(QX_GETARG_DATUM(2));
    PxHmac *h = find_provider<PxHmac>(name, px_find_hmac, false);
    bytea *res = new_bytea(h->result_size(h));
    h->init(h, bytes_of(key), VARSIZE_ANY_EXHDR(key));
    h->update(h, bytes_of(data), VARSIZE_ANY_EXHDR(data));
    h->finish(h, reinterpret_cast<uint8 *>(VARDATA(res)));
    h->free(h);
    free_if_copy(data, QX_GETARG_DATUM(0));
    free_if_copy(key, QX_GETARG_DATUM(1));
    free_if_copy(name, QX_GETARG_DATUM(2));
    QX_RETURN_POINTER(res);
}
