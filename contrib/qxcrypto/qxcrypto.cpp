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

// Exposes the px layer to SQL. An algorithm name goes through find_provider, which hands back an
// object of function pointers; qx_digest and qx_hmac drive that object straight into a buffer from
// new_bytea, while the four cipher functions are thin wrappers that pass flags to run_combo. The
// two salt functions share make_salt in the same way, and qx_crypt and qx_random_bytes call the px
// layer directly. No state is kept between calls: an algorithm object is found, used and freed
// within one call, and the result is palloc'd.
QX_MODULE_MAGIC;

using LookupFn = int (*)(const char *name, void **res);

/*
 * Finds an algorithm object by its name, lower-cased and cut to an
 * identifier's length. Raises 22023 unless silent, when null is returned.
 */
template <typename T>
static T *find_provider(const text *name, int (*lookup)(const char *, T **), bool silent)
{
    // A text value carries a length and no terminator, so the lookup needs this NUL-terminated
    // copy. "SHA256" is looked up as "sha256"; the false argument keeps the truncation of an
    // overlong name quiet.
    char *buf = downcase_truncate_identifier(VARDATA_ANY(name), (int) VARSIZE_ANY_EXHDR(name), false);
    T *res = nullptr;
    int err = lookup(buf, &res);
    // The message quotes buf, so buf may be freed only after this point.
    if (err && !silent)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("Cannot use \"%s\": %s", buf, px_strerror(err))));
    pfree(buf);
    return err ? nullptr : res;
}

// Allocates a bytea for len payload bytes and sets its length word, which counts the header too:
// 32 bytes of payload give a stored size of 36. The payload is uninitialised, so the caller has to
// fill all of it.
static bytea *new_bytea(unsigned len)
{
    bytea *res = static_cast<bytea *>(palloc(VARHDRSZ + len));
    SET_VARSIZE(res, VARHDRSZ + len);
    return res;
}

// Arguments fetched with the PP macros may still have a one-byte header, which VARDATA_ANY copes
// with. Results made here have the full header, so they are written through plain VARDATA.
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
    // The result length belongs to the algorithm, so the object must be found before the buffer
    // can be sized.
    bytea *res = new_bytea(md->result_size(md));
    md->update(md, bytes_of(data), VARSIZE_ANY_EXHDR(data));
    md->finish(md, reinterpret_cast<uint8 *>(VARDATA(res)));
    md->free(md);
    // Frees the value only if fetching it made a detoasted copy; otherwise the memory belongs to
    // the caller.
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
    // The key has to be set before any data is fed in, since an HMAC starts its inner hash with
    // the key block.
    h->init(h, bytes_of(key), VARSIZE_ANY_EXHDR(key));
    h->update(h, bytes_of(data), VARSIZE_ANY_EXHDR(data));
    h->finish(h, reinterpret_cast<uint8 *>(VARDATA(res)));
    h->free(h);
    free_if_copy(data, QX_GETARG_DATUM(0));
    free_if_copy(key, QX_GETARG_DATUM(1));
    free_if_copy(name, QX_GETARG_DATUM(2));
    QX_RETURN_POINTER(res);
}

/*
 * encrypt, decrypt, encrypt_iv and decrypt_iv: the combo is initialised
 * with the key (and the vector, when given), run over all data bytes, and
 * freed before any error is raised.
 */
static Datum run_combo(FunctionCallFrame *fcinfo, bool enc, bool with_iv, const char *what,
                       const char *routine = __builtin_FUNCTION())
{
    // The type name is the last argument, so it moves from index 2 to index 3 when a vector sits
    // before it.
    int combo_arg = with_iv ? 3 : 2;
    bytea *data = DatumGetByteaPP(QX_GETARG_DATUM(0));
    bytea *key = DatumGetByteaPP(QX_GETARG_DATUM(1));
    bytea *iv = with_iv ? DatumGetByteaPP(QX_GETARG_DATUM(2)) : nullptr;
    text *type = DatumGetTextPP(QX_GETARG_DATUM(combo_arg));
    PxCombo *c = find_provider<PxCombo>(type, px_find_combo, false);

    unsigned dlen = VARSIZE_ANY_EXHDR(data);
    // An estimate for sizing the buffer. The same variable then goes to encrypt or decrypt by
    // address and comes back as the number of bytes produced.
    unsigned rlen = enc ? c->encrypt_len(c, dlen) : c->decrypt_len(c, dlen);
    bytea *res = static_cast<bytea *>(palloc(VARHDRSZ + rlen));
    int err = c->init(c, bytes_of(key), VARSIZE_ANY_EXHDR(key), iv ? bytes_of(iv) : nullptr,
                      iv ? VARSIZE_ANY_EXHDR(iv) : 0);
    if (!err) {
        uint8 *out = reinterpret_cast<uint8 *>(VARDATA(res));
        err = enc ? c->encrypt(c, bytes_of(data), dlen, out, &rlen)
                  : c->decrypt(c, bytes_of(data), dlen, out, &rlen);
    }
    c->free(c);
    free_if_copy(data, QX_GETARG_DATUM(0));
    free_if_copy(key, QX_GETARG_DATUM(1));
    if (iv)
        free_if_copy(iv, QX_GETARG_DATUM(2));
    free_if_copy(type, QX_GETARG_DATUM(combo_arg));
    if (err) {
        pfree(res);
        // The default argument of routine is evaluated at the call site, so the error is reported
        // under the SQL function, such as qx_decrypt, and not under run_combo.
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_EXTERNAL_ROUTINE_INVOCATION_EXCEPTION), errmsg("%s error: %s", what, px_strerror(err))));
    }
    // The length is set last because it is known only now: if 32 bytes were reserved and decrypt
    // reports 20, the value is VARHDRSZ + 20 long and the tail is unused.
    SET_VARSIZE(res, VARHDRSZ + rlen);
    QX_RETURN_POINTER(res);
}

QX_FUNCTION_INFO_V1(qx_encrypt);
extern "C" Datum qx_encrypt(QX_FUNCTION_ARGS)
{
    return run_combo(fcinfo, true, false, "encrypt");
}

QX_FUNCTION_INFO_V1(qx_decrypt);
extern "C" Datum qx_decrypt(QX_FUNCTION_ARGS)
{
    return run_combo(fcinfo, false, false, "decrypt");
}

QX_FUNCTION_INFO_V1(qx_encrypt_iv);
extern "C" Datum qx_encrypt_iv(QX_FUNCTION_ARGS)
{
    return run_combo(fcinfo, true, true, "encrypt_iv");
}

QX_FUNCTION_INFO_V1(qx_decrypt_iv);
extern "C" Datum qx_decrypt_iv(QX_FUNCTION_ARGS)
{
    return run_combo(fcinfo, false, true, "decrypt_iv");
}

QX_FUNCTION_INFO_V1(qx_random_bytes);
extern "C" Datum qx_random_bytes(QX_FUNCTION_ARGS)
{
    int32 len = QX_GETARG_INT32(0);
    // Tested while still signed: -1 cast to unsigned would ask for 4294967295 bytes. Lengths 1 and
    // 1024 are accepted, 0 and 1025 are not.
    if (len < 1 || len > 1024)
        ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_INVOCATION_EXCEPTION),
                        errmsg("Length not in range")));
    bytea *res = new_bytea((unsigned) len);
    int err = px_get_random_bytes(reinterpret_cast<uint8 *>(VARDATA(res)), (unsigned) len);
    // Only a negative return is a failure here, unlike the lookups and ciphers above, where any
    // nonzero code is.
    if (err < 0)
        ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_INVOCATION_EXCEPTION),
                        errmsg("Random generator error: %s", px_strerror(err))));
    QX_RETURN_POINTER(res);
}

/* gen_salt with the kind's default rounds, or with the given ones. */
static Datum make_salt(FunctionCallFrame *fcinfo, int rounds, const char *routine = __builtin_FUNCTION())
{
    text *kind = DatumGetTextPP(QX_GETARG_DATUM(0));
    char buf[129];
    // Copies at most 128 bytes and a NUL; a longer kind is cut.
    text_to_cstring_buffer(kind, buf, sizeof(buf));
    free_if_copy(kind, QX_GETARG_DATUM(0));
    // buf is both the kind read and the salt written, so the kind's name is gone afterwards. A
    // return of zero or more is the salt's length, a negative one an error code.
    int len = px_gen_salt(buf, buf, rounds);
    if (len < 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("gen_salt: %s", px_strerror(len))));
    QX_RETURN_POINTER(cstring_to_text_with_len(buf, len));
}

QX_FUNCTION_INFO_V1(qx_gen_salt);
extern "C" Datum qx_gen_salt(QX_FUNCTION_ARGS)
{
    return make_salt(fcinfo, 0);
}

QX_FUNCTION_INFO_V1(qx_gen_salt_rounds);
extern "C" Datum qx_gen_salt_rounds(QX_FUNCTION_ARGS)
{
    return make_salt(fcinfo, QX_GETARG_INT32(1));
}

QX_FUNCTION_INFO_V1(qx_crypt);
extern "C" Datum qx_crypt(QX_FUNCTION_ARGS)
{
    text *arg0 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *arg1 = DatumGetTextPP(QX_GETARG_DATUM(1));
    char *psw = text_to_cstring(arg0);
    // Either a fresh salt or a stored hash: a crypt hash begins with its own salt and parameters,
    // so hashing a password with it reproduces the hash when the password matches.
    char *setting = text_to_cstring(arg1);
    const unsigned buflen = 128;
    char *buf = static_cast<char *>(palloc0(buflen));
    char *cres = px_crypt(psw, setting, buf, buflen);
    // Clears the password's C string before its memory goes back to the allocator; strlen needs it
    // still intact, so this comes before pfree.
    px_memset(psw, 0, strlen(psw));
    pfree(psw);
    pfree(setting);
    free_if_copy(arg0, QX_GETARG_DATUM(0));
    free_if_copy(arg1, QX_GETARG_DATUM(1));
    if (!cres)
        ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_INVOCATION_EXCEPTION), errmsg("crypt(3) returned NULL")));
    // The result may lie inside buf, so it is copied before buf is freed.
    text *res = cstring_to_text(cres);
    pfree(buf);
    QX_RETURN_POINTER(res);
}
