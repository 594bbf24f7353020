/*
 * The SQL functions of qxcrypto's OpenPGP half: encryption and decryption
 * with a password or a key pair, ASCII armor, and key ids. Each builds an
 * operation context from the defaults and the option string, runs the
 * encoder or decoder over memory buffers and turns any failure into an
 * error 39000 with the code's message.
 */
#include "pgp.h"

#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cstdlib>
#include <cstring>

/* The argument as a value with a 4-byte header, and whether it is a copy. */
struct Arg {
    varlena *v;
    Datum orig;
};

// Detoasting gives back the same pointer when the value is already in plain form, so orig is kept
// to let release_arg tell a copy from the caller's own value. The parameter has to be named
// fcinfo, because the argument macros refer to it by that name.
static Arg get_arg(FunctionCallFrame *fcinfo, int n)
{
    Arg a;
    a.orig = QX_GETARG_DATUM(n);
    a.v = qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(a.orig)));
    return a;
}

static uint8 *arg_data(const Arg &a)
{
    return reinterpret_cast<uint8 *>(VARDATA(a.v));
}

static int arg_len(const Arg &a)
{
    return (int) (VARSIZE(a.v) - VARHDRSZ);
}

/* Frees a detoasted copy; one that held secret bytes is cleared first. */
static void release_arg(Arg &a, bool secret)
{
    if (a.v && (void *) a.v != DatumGetPointer(a.orig)) {
        if (secret)
            px_memset(a.v, 0, VARSIZE(a.v));
        pfree(a.v);
    }
    a.v = nullptr;
}

// The default argument is evaluated where the call stands, so the error carries the name of the
// calling function. Raising an ERROR does not return; the abort() after it upholds the noreturn
// promise for the compiler.
[[noreturn]] static void report_error(int err, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_EXTERNAL_ROUTINE_INVOCATION_EXCEPTION), errmsg("%s", px_strerror(err))));
    abort();
}

static void show_debug(const char *msg)
{
    ereport(NOTICE, (errmsg("dbg: %s", msg)));
}

/* Mixing inputs and outputs into the random pool. */

static void add_block_entropy(PxDigest *md, const Arg *a)
{
    // The pool receives the 20-byte SHA-1 of the value, not the value itself, and the digest is
    // wiped from the stack afterwards.
    uint8 sha1[20];
    md->reset(md);
    md->update(md, arg_data(*a), (unsigned) arg_len(*a));
    md->finish(md, sha1);
    px_add_entropy(sha1, 20);
    px_memset(sha1, 0, 20);
}

// The same for bare bytes, needed because a result or input may be at hand as a varlena without an
// Arg around it.
static void add_block_entropy_raw(PxDigest *md, const uint8 *data, int len)
{
    uint8 sha1[20];
    md->reset(md);
    md->update(md, data, (unsigned) len);
    md->finish(md, sha1);
    px_add_entropy(sha1, 20);
    px_memset(sha1, 0, 20);
}

// Stirs up to three values into the pool, each chosen by its own random byte. This is best effort:
// if random bytes or SHA-1 can't be had, it returns quietly and the SQL call goes on.
static void add_entropy(const varlena *v1, const Arg *v2, const Arg *v3)
{
    if (!v1 && !v2 && !v3)
        return;
    uint8 rnd[3];
    if (px_get_random_bytes(rnd, 3) < 0)
        return;
    PxDigest *md;
    if (px_find_digest("sha1", &md) < 0) {
        px_memset(rnd, 0, sizeof(rnd));
        return;
    }
    // A byte of 32 or more comes up in 224 of 256 cases, so the data is mixed in 7 times out of 8.
    // The threshold of 160 for the other two gives 96 of 256, or 3 in 8.
    if (v1 && rnd[0] >= 32)
        add_block_entropy_raw(md, reinterpret_cast<const uint8 *>(VARDATA(v1)), (int) (VARSIZE(v1) - VARHDRSZ));
    if (v2 && v2->v && rnd[1] >= 160)
        add_block_entropy(md, v2);
    if (v3 && v3->v && rnd[2] >= 160)
        add_block_entropy(md, v3);
    md->free(md);
    px_memset(rnd, 0, sizeof(rnd));
}

/* Options */

struct PgpExpectations {
    int32 debug;
    // Set as soon as one expect- option is seen; without it the comparison after decryption is
    // skipped.
    int32 expect;
    int32 cipher_algo;
    int32 s2k_mode;
    int32 s2k_cipher_algo;
    int32 s2k_digest_algo;
    int32 compress_algo;
    int32 use_sess_key;
    int32 disable_mdc;
    int32 unicode_mode;
};

// Here -1 stands for "no expectation". Zero can't serve for that, since options such as
// expect-disable-mdc=0 ask for a real value of 0.
static void fill_expect(PgpExpectations *ex, int text_mode)
{
    ex->debug = 0;
    ex->expect = 0;
    ex->cipher_algo = -1;
    ex->s2k_mode = -1;
    ex->s2k_cipher_algo = -1;
    ex->s2k_digest_algo = -1;
    ex->compress_algo = -1;
    ex->use_sess_key = -1;
    ex->disable_mdc = -1;
    ex->unicode_mode = -1;
    (void) text_mode;
}

// The argument is used both as the field name in ex and ctx and, as text, in the message. The two
// macros therefore need local variables called ex and ctx, and the same field name in both
// structures.
#define EX_MSG(arg) ereport(NOTICE, (errmsg("pgp_decrypt: unexpected %s: expected %d got %d", CppAsString(arg), ex->arg, ctx->arg)))

#define EX_CHECK(arg)                                                                              \
    do {                                                                                           \
        if (ex->arg >= 0 && ex->arg != ctx->arg)                                                   \
            EX_MSG(arg);                                                                           \
    } while (0)

// Compares the settings in the context after decryption with what the caller expected. A mismatch
// gives a NOTICE and leaves the decrypted result as it is.
static void check_expect(PgpContext *ctx, PgpExpectations *ex)
{
    EX_CHECK(cipher_algo);
    EX_CHECK(s2k_mode);
    EX_CHECK(s2k_digest_algo);
    EX_CHECK(use_sess_key);
    // The S2K cipher is compared only for messages that use a separate session key.
    if (ctx->use_sess_key)
        EX_CHECK(s2k_cipher_algo);
    EX_CHECK(disable_mdc);
    EX_CHECK(compress_algo);
    EX_CHECK(unicode_mode);
}

// Applies one option. Plain settings go through the context's setters, which may refuse the value,
// while debug and the expect- options are merely stored in ex. Names match exactly, which works
// because parse_args has lower-cased the text. Numbers go through atoi, so a value without leading
// digits counts as 0.
static int set_arg(PgpContext *ctx, const char *key, const char *val, PgpExpectations *ex)
{
    int res = 0;
    if (strcmp(key, "cipher-algo") == 0)
        res = pgp_set_cipher_algo(ctx, val);
    else if (strcmp(key, "disable-mdc") == 0)
        res = pgp_disable_mdc(ctx, atoi(val));
    else if (strcmp(key, "sess-key") == 0)
        res = pgp_set_sess_key(ctx, atoi(val));
    else if (strcmp(key, "s2k-mode") == 0)
        res = pgp_set_s2k_mode(ctx, atoi(val));
    else if (strcmp(key, "s2k-digest-algo") == 0)
        res = pgp_set_s2k_digest_algo(ctx, val);
    else if (strcmp(key, "compress-algo") == 0)
        res = pgp_set_compress_algo(ctx, atoi(val));
    else if (strcmp(key, "compress-level") == 0)
        res = pgp_set_compress_level(ctx, atoi(val));
    else if (strcmp(key, "convert-crlf") == 0)
        res = pgp_set_convert_crlf(ctx, atoi(val));
    else if (strcmp(key, "unicode-mode") == 0)
        res = pgp_set_unicode_mode(ctx, atoi(val));
    else if (strcmp(key, "s2k-cipher-algo") == 0)
        res = pgp_set_s2k_cipher_algo(ctx, val);
    else if (strcmp(key, "debug") == 0)
        ex->debug = atoi(val);
    else if (strcmp(key, "expect-cipher-algo") == 0) {
        ex->expect = 1;
        // An unknown name yields a negative code here, which EX_CHECK treats the same as no
        // expectation.
        ex->cipher_algo = pgp_get_cipher_code(val);
    } else if (strcmp(key, "expect-disable-mdc") == 0) {
        ex->expect = 1;
        ex->disable_mdc = atoi(val);
    } else if (strcmp(key, "expect-sess-key") == 0) {
        ex->expect = 1;
        ex->use_sess_key = atoi(val);
    } else if (strcmp(key, "expect-s2k-mode") == 0) {
        ex->expect = 1;
        ex->s2k_mode = atoi(val);
    } else if (strcmp(key, "expect-s2k-digest-algo") == 0) {
        ex->expect = 1;
        ex->s2k_digest_algo = pgp_get_digest_code(val);
    } else if (strcmp(key, "expect-s2k-cipher-algo") == 0) {
        ex->expect = 1;
        ex->s2k_cipher_algo = pgp_get_cipher_code(val);
    } else if (strcmp(key, "expect-compress-algo") == 0) {
        ex->expect = 1;
        ex->compress_algo = atoi(val);
    } else if (strcmp(key, "expect-unicode-mode") == 0) {
        ex->expect = 1;
        ex->unicode_mode = atoi(val);
    } else
        res = PXE_ARGUMENT_ERROR;
    return res;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

/* A word: a single "=" or ",", or a run up to a blank, "=", "," or the end. */
static char *getword(char *p, char **res_p, int *res_len)
{
    while (*p && is_blank(*p))
        p++;
    *res_p = p;
    if (*p == '=' || *p == ',')
        p++;
    else
        while (*p && !is_blank(*p) && *p != '=' && *p != ',')
            p++;
    *res_len = (int) (p - *res_p);
    // Blanks after the word are skipped too, so the caller finds the separator or the end directly
    // at the returned position, as in "a = b , c = d".
    while (*p && is_blank(*p))
        p++;
    return p;
}

/* The options text, lower-cased in a copy, in "name=value, ..." form. */
static int parse_args(PgpContext *ctx, const uint8 *args, int arg_len, PgpExpectations *ex)
{
    char *str = static_cast<char *>(palloc((size_t) arg_len + 1));
    for (int i = 0; i < arg_len; i++) {
        char c = (char) args[i];
        str[i] = (c >= 'A' && c <= 'Z') ? (char) (c + ('a' - 'A')) : c;
    }
    str[arg_len] = '\0';
    char *p = str;
    int res = 0;
    // One round handles one name=value pair. Empty options skip the loop and succeed, and so does
    // a comma at the very end, since p then stands on the terminator.
    while (*p) {
        char *key;
        char *val;
        int key_len;
        int val_len;
        // Assume a syntax error until set_arg has given its verdict, so that the breaks below need
        // not set the code themselves.
        res = PXE_ARGUMENT_ERROR;
        p = getword(p, &key, &key_len);
        // If the text ends here, p moves past the terminator, which is harmless because the break
        // keeps it from being read again.
        if (*p++ != '=')
            break;
        p = getword(p, &val, &val_len);
        if (*p == '\0')
            ;
        else if (*p++ != ',')
            break;
        if (*key == 0 || *val == 0 || val_len == 0 || key_len == 0)
            break;
        // getword returns a lone separator as a word, so "a=,b=c" arrives here with "," as its
        // value and is refused.
        if (*key == '=' || *key == ',' || *val == '=' || *val == ',')
            break;
        // The words are terminated only now, because the zero may fall on the "=" or "," that had
        // to be examined first. For "debug=1" it replaces the "=" at offset 5.
        key[key_len] = '\0';
        val[val_len] = '\0';
        res = set_arg(ctx, key, val, ex);
        if (res < 0)
            break;
        res = 0;
    }
    pfree(str);
    return res;
}

// Prepares context and expectations for one operation. Defaults come first so that options can
// override them, and the text mode is set last from the SQL function that was called. A bad option
// ends in an error, so callers can use the context without a check.
static void init_work(PgpContext **ctx_p, int is_text, const Arg *args, PgpExpectations *ex)
{
    int err = pgp_init(ctx_p);
    fill_expect(ex, is_text);
    if (err == 0 && args)
        err = parse_args(*ctx_p, arg_data(*args), arg_len(*args), ex);
    if (err)
        report_error(err);
    /*
     * The debug texts tell which check of a message failed, which is the
     * very thing the deferred prefix check hides: they go to superusers only.
     */
    px_set_debug_handler(ex->debug && superuser() ? show_debug : nullptr);
    pgp_set_text_mode(*ctx_p, is_text);
}

static void clear_and_pfree(void *p, size_t len)
{
    px_memset(p, 0, len);
    pfree(p);
}

// Encrypts data into a newly allocated bytea, with the password or public key in key. The context
// borrows the password's bytes, so key must stay valid until pgp_free.
static bytea *encrypt_internal(int is_pubenc, int is_text, Arg &data, Arg &key, Arg *args)
{
    PgpContext *ctx;
    PgpExpectations ex;
    add_entropy(data.v, &key, nullptr);
    init_work(&ctx, is_text, args, &ex);

    uint8 *src_data = arg_data(data);
    int src_len = arg_len(data);
    uint8 *converted = nullptr;
    // With unicode-mode on, text is converted from the database encoding to UTF-8. A pointer equal
    // to the input means nothing was converted; otherwise the new string is measured with strlen
    // and has to be cleared and freed here.
    if (is_text && pgp_get_unicode_mode(ctx)) {
        uint8 *utf = qx_do_encoding_conversion(src_data, src_len, GetDatabaseEncoding(), QX_UTF8);
        if (utf != src_data) {
            converted = utf;
            src_data = utf;
            src_len = (int) strlen(reinterpret_cast<char *>(utf));
        }
    }
    Mbuf *src = mbuf_create_from_data(src_data, src_len);
    Mbuf *dst = mbuf_create((int) VARSIZE(data.v) + 128);
    // Reserves the 4 header bytes at the front of dst, so that the output lands where a varlena
    // keeps its data and the buffer can become the result without another copy.
    uint8 tmp[VARHDRSZ] = {0, 0, 0, 0};
    mbuf_append(dst, tmp, VARHDRSZ);

    int err;
    if (is_pubenc) {
        Mbuf *kbuf = mbuf_create_from_data(arg_data(key), arg_len(key));
        err = pgp_set_pubkey(ctx, kbuf, nullptr, 0, 0);
        mbuf_free(kbuf);
    } else {
        err = pgp_set_symkey(ctx, arg_data(key), arg_len(key));
    }
    if (err >= 0)
        err = pgp_encrypt(ctx, src, dst);
    // The cleanup comes before report_error because that call does not return. The debug handler
    // is module-wide state and must be reset on this path as well.
    if (err) {
        px_set_debug_handler(nullptr);
        if (converted)
            clear_and_pfree(converted, (size_t) src_len);
        pgp_free(ctx);
        mbuf_free(src);
        mbuf_free(dst);
        report_error(err);
    }
    uint8 *restmp;
    int len = mbuf_steal_data(dst, &restmp);
    bytea *res = reinterpret_cast<bytea *>(restmp);
    // The length from the buffer already includes the reserved header: 100 bytes of output give
    // len 104, which is what SET_VARSIZE expects.
    SET_VARSIZE(res, len);
    if (converted)
        clear_and_pfree(converted, (size_t) src_len);
    pgp_free(ctx);
    mbuf_free(src);
    mbuf_free(dst);
    px_set_debug_handler(nullptr);
    return res;
}

// Mirrors encrypt_internal for a message: set the key, decrypt, compare expectations, then build
// the result. For key pairs, keypsw unlocks the secret key and may be null; for passwords it is
// not used.
static bytea *decrypt_internal(int is_pubenc, int need_text, Arg &data, Arg &key, Arg *keypsw, Arg *args)
{
    PgpContext *ctx;
    PgpExpectations ex;
    init_work(&ctx, need_text, args, &ex);

    Mbuf *src = mbuf_create_from_data(arg_data(data), arg_len(data));
    Mbuf *dst = mbuf_create(arg_len(data) + 2048);
    uint8 tmp[VARHDRSZ] = {0, 0, 0, 0};
    mbuf_append(dst, tmp, VARHDRSZ);

    int err;
    if (is_pubenc) {
        const uint8 *psw = nullptr;
        int psw_len = 0;
        if (keypsw) {
            psw = arg_data(*keypsw);
            psw_len = arg_len(*keypsw);
        }
        Mbuf *kbuf = mbuf_create_from_data(arg_data(key), arg_len(key));
        err = pgp_set_pubkey(ctx, kbuf, psw, psw_len, 1);
        mbuf_free(kbuf);
    } else {
        err = pgp_set_symkey(ctx, arg_data(key), arg_len(key));
    }
    int got_unicode = 0;
    if (err >= 0)
        err = pgp_decrypt(ctx, src, dst);
    // Both the comparison and the unicode flag read the context as decryption left it, so they
    // must come before pgp_free.
    if (err >= 0) {
        if (ex.expect)
            check_expect(ctx, &ex);
        got_unicode = pgp_get_unicode_mode(ctx);
    }
    // Source and context are finished with whatever the outcome, so they are released ahead of the
    // error test and both paths share this.
    mbuf_free(src);
    pgp_free(ctx);
    if (err) {
        px_set_debug_handler(nullptr);
        mbuf_free(dst);
        report_error(err);
    }
    uint8 *restmp;
    int len = mbuf_steal_data(dst, &restmp);
    mbuf_free(dst);
    bytea *res = reinterpret_cast<bytea *>(restmp);
    SET_VARSIZE(res, len);
    // Converts to the database encoding only if text was asked for and the context is in unicode
    // mode; a bytea result keeps its bytes unchanged.
    if (need_text && got_unicode) {
        int dlen = len - VARHDRSZ;
        uint8 *utf = reinterpret_cast<uint8 *>(VARDATA(res));
        uint8 *conv = qx_do_encoding_conversion(utf, dlen, QX_UTF8, GetDatabaseEncoding());
        // The converted string has no varlena header, so it is copied into a new value. The string
        // and the old result both hold plaintext and are cleared before being freed.
        if (conv != utf) {
            int clen = (int) strlen(reinterpret_cast<char *>(conv));
            bytea *nres = static_cast<bytea *>(palloc((size_t) clen + VARHDRSZ));
            SET_VARSIZE(nres, clen + VARHDRSZ);
            memcpy(VARDATA(nres), conv, (size_t) clen);
            clear_and_pfree(conv, (size_t) clen);
            clear_and_pfree(res, (size_t) len);
            res = nres;
        }
    }
    px_set_debug_handler(nullptr);
    // Decryption mixes in the plaintext, which exists only now; encryption can do this step at its
    // start.
    add_entropy(res, &key, keypsw);
    return res;
}

#define RESULT(r) QX_RETURN_POINTER(r)

// Arguments are data, password and optional options. Testing the argument count lets one C
// function serve SQL declarations with two or three arguments, and a null args.v tells
// encrypt_internal that there were no options.
static Datum sym_encrypt(FunctionCallFrame *fcinfo, int is_text)
{
    Arg data = get_arg(fcinfo, 0);
    Arg key = get_arg(fcinfo, 1);
    Arg args = {nullptr, 0};
    if (QX_NARGS() > 2)
        args = get_arg(fcinfo, 2);
    bytea *res = encrypt_internal(0, is_text, data, key, args.v ? &args : nullptr);
    // Releasing has to wait until encrypt_internal is done, since the context pointed into key.
    // Plaintext and password copies are cleared; options are not secret.
    release_arg(data, true);
    release_arg(key, true);
    release_arg(args, false);
    RESULT(res);
}

static Datum sym_decrypt(FunctionCallFrame *fcinfo, int is_text)
{
    Arg data = get_arg(fcinfo, 0);
    Arg key = get_arg(fcinfo, 1);
    Arg args = {nullptr, 0};
    if (QX_NARGS() > 2)
        args = get_arg(fcinfo, 2);
    bytea *res = decrypt_internal(0, is_text, data, key, nullptr, args.v ? &args : nullptr);
    // The input is ciphertext here, so just the password copy is cleared.
    release_arg(data, false);
    release_arg(key, true);
    release_arg(args, false);
    RESULT(res);
}

static Datum pub_encrypt(FunctionCallFrame *fcinfo, int is_text)
{
    Arg data = get_arg(fcinfo, 0);
    Arg key = get_arg(fcinfo, 1);
    Arg args = {nullptr, 0};
    if (QX_NARGS() > 2)
        args = get_arg(fcinfo, 2);
    bytea *res = encrypt_internal(1, is_text, data, key, args.v ? &args : nullptr);
    release_arg(data, true);
    // A public key needs no clearing, unlike the plaintext above it.
    release_arg(key, false);
    release_arg(args, false);
    RESULT(res);
}

// The key's password takes position 2 and moves the options to position 3, so options can't be
// given without a password argument, though that may be empty.
static Datum pub_decrypt(FunctionCallFrame *fcinfo, int is_text)
{
    Arg data = get_arg(fcinfo, 0);
    Arg key = get_arg(fcinfo, 1);
    Arg psw = {nullptr, 0};
    Arg args = {nullptr, 0};
    if (QX_NARGS() > 2)
        psw = get_arg(fcinfo, 2);
    if (QX_NARGS() > 3)
        args = get_arg(fcinfo, 3);
    bytea *res = decrypt_internal(1, is_text, data, key, psw.v ? &psw : nullptr, args.v ? &args : nullptr);
    release_arg(data, false);
    release_arg(key, true);
    release_arg(psw, true);
    release_arg(args, false);
    RESULT(res);
}

// The SQL entry points below fix is_text and leave the rest to the four helpers above. They have C
// linkage so that the function manager can find them by their plain names.
QX_FUNCTION_INFO_V1(pgp_sym_encrypt_bytea);
extern "C" Datum pgp_sym_encrypt_bytea(QX_FUNCTION_ARGS)
{
    return sym_encrypt(fcinfo, 0);
}

QX_FUNCTION_INFO_V1(pgp_sym_encrypt_text);
extern "C" Datum pgp_sym_encrypt_text(QX_FUNCTION_ARGS)
{
    return sym_encrypt(fcinfo, 1);
}

QX_FUNCTION_INFO_V1(pgp_sym_decrypt_bytea);
extern "C" Datum pgp_sym_decrypt_bytea(QX_FUNCTION_ARGS)
{
    return sym_decrypt(fcinfo, 0);
}

QX_FUNCTION_INFO_V1(pgp_sym_decrypt_text);
extern "C" Datum pgp_sym_decrypt_text(QX_FUNCTION_ARGS)
{
    return sym_decrypt(fcinfo, 1);
}

QX_FUNCTION_INFO_V1(pgp_pub_encrypt_bytea);
extern "C" Datum pgp_pub_encrypt_bytea(QX_FUNCTION_ARGS)
{
    return pub_encrypt(fcinfo, 0);
}

QX_FUNCTION_INFO_V1(pgp_pub_encrypt_text);
extern "C" Datum pgp_pub_encrypt_text(QX_FUNCTION_ARGS)
{
    return pub_encrypt(fcinfo, 1);
}

QX_FUNCTION_INFO_V1(pgp_pub_decrypt_bytea);
extern "C" Datum pgp_pub_decrypt_bytea(QX_FUNCTION_ARGS)
{
    return pub_decrypt(fcinfo, 0);
}

QX_FUNCTION_INFO_V1(pgp_pub_decrypt_text);
extern "C" Datum pgp_pub_decrypt_text(QX_FUNCTION_ARGS)
{
    return pub_decrypt(fcinfo, 1);
}

QX_FUNCTION_INFO_V1(pgp_key_id_w);
extern "C" Datum pgp_key_id_w(QX_FUNCTION_ARGS)
{
    Arg data = get_arg(fcinfo, 0);
    // The key id is written straight into the result's data area, and the header is set once the
    // length is known.
    text *res = static_cast<text *>(palloc(VARHDRSZ + 17));
    Mbuf *buf = mbuf_create_from_data(arg_data(data), arg_len(data));
    int len = pgp_get_keyid(buf, VARDATA(res));
    mbuf_free(buf);
    if (len < 0)
        report_error(len);
    SET_VARSIZE(res, len + VARHDRSZ);
    release_arg(data, false);
    QX_RETURN_POINTER(res);
}

QX_FUNCTION_INFO_V1(qx_armor);
extern "C" Datum qx_armor(QX_FUNCTION_ARGS)
{
    Arg data = get_arg(fcinfo, 0);
    unsigned dlen = (unsigned) arg_len(data);
    // An estimate made from the input length; the real length returned by the encoder goes into
    // the header, so unused room at the end is not part of the value.
    unsigned rlen = pgp_armor_enc_len(dlen);
    text *res = static_cast<text *>(palloc(VARHDRSZ + rlen));
    int len = pgp_armor_encode(arg_data(data), dlen, reinterpret_cast<uint8 *>(VARDATA(res)));
    if ((unsigned) len > rlen)
        ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_INVOCATION_EXCEPTION),
                        errmsg("Overflow - encode estimate too small")));
    SET_VARSIZE(res, VARHDRSZ + len);
    release_arg(data, false);
    QX_RETURN_POINTER(res);
}

QX_FUNCTION_INFO_V1(qx_dearmor);
extern "C" Datum qx_dearmor(QX_FUNCTION_ARGS)
{
    Arg data = get_arg(fcinfo, 0);
    unsigned dlen = (unsigned) arg_len(data);
    unsigned rlen = pgp_armor_dec_len(dlen);
    bytea *res = static_cast<bytea *>(palloc(VARHDRSZ + rlen));
    int len = pgp_armor_decode(arg_data(data), dlen, reinterpret_cast<uint8 *>(VARDATA(res)));
    // Negative values are error codes and must be sorted out before the unsigned comparison below,
    // where they would look like huge lengths.
    if (len < 0)
        report_error(len);
    if ((unsigned) len > rlen)
        ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_INVOCATION_EXCEPTION),
                        errmsg("Overflow - decode estimate too small")));
    SET_VARSIZE(res, VARHDRSZ + len);
    release_arg(data, false);
    QX_RETURN_POINTER(res);
}
