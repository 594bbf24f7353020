// Information on the current connection's SSL session and on the certificate
// the client presented. Every OpenSSL call here only reads.
#include "corvex.h"

#include "fmgr.h"
#include "libzq/libzq-be.h"
#include "mb/qx_wchar.h"
#include "utils/dfmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

// Each SQL function here starts from MyProcPort, the only state they share: session() and
// client_cert() return null when the port, the SSL session or the certificate is absent. The two
// yes/no functions turn that null into false, and the others turn it into SQL null. Names go
// through cert_name, are printed as UTF-8 into an OpenSSL memory stream, and bio_to_text turns the
// stream into a text datum and frees it. The functions may be called in any order, as none leaves
// anything behind for another.
QX_MODULE_MAGIC;

namespace {

/*
 * RFC 2253 escaping, escaped control characters, conversion to UTF-8, hex
 * dumps of unknown and DER-encoded values; bytes with the high bit set are
 * left as they are (they are UTF-8 by then).
 */
constexpr unsigned long PRINT_FLAGS = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
// ASN1_STRFLGS_RFC2253 is 791, and taking out ASN1_STRFLGS_ESC_MSB (4) leaves 787. The build stops
// if the OpenSSL headers give another value, since the text of every name depends on these flags.
static_assert(PRINT_FLAGS == 787);

SSL *session()
{
    return MyProcPort != nullptr ? MyProcPort->ssl_session : nullptr;
}

// The certificate still belongs to the port, so callers must not free it or the names and serial
// number reached through it.
X509 *client_cert()
{
    return MyProcPort != nullptr ? MyProcPort->peer_certificate : nullptr;
}

/* The memory stream's bytes (NUL-terminated by the caller) as text of the database encoding. */
Datum bio_to_text(BIO *membuf)
{
    // The stream holds no terminator of its own, and cstring_to_text needs one. For "/CN=bob" size
    // becomes 8, and size - 1 passes the 7 text bytes to the conversion.
    BIO_write(membuf, "", 1);
    char *sp = nullptr;
    long size = BIO_get_mem_data(membuf, &sp);
    char *dp = (char *) qx_do_encoding_conversion((unsigned char *) sp, (int32) size - 1, QX_UTF8,
                                                 GetDatabaseEncoding());
    text *result = cstring_to_text(dp);
    // With nothing to convert, dp is still the stream's own buffer, which pfree must not touch.
    // For the same reason the stream is freed only after the text has been copied.
    if (dp != sp)
        pfree(dp);
    BIO_free(membuf);
    return PointerGetDatum(result);
}

Datum ASN1_STRING_to_text(ASN1_STRING *str)
{
    BIO *membuf = BIO_new(BIO_s_mem());
    if (membuf == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("could not create OpenSSL BIO structure")));
    (void) BIO_set_close(membuf, BIO_CLOSE);
    ASN1_STRING_print_ex(membuf, str, PRINT_FLAGS);
    return bio_to_text(membuf);
}

// fcinfo is needed only for QX_RETURN_NULL.
Datum X509_NAME_field_to_text(FunctionCallFrame *fcinfo, X509_NAME *name, text *fieldName)
{
    char *field = text_to_cstring(fieldName);
    // Takes a short name such as CN, a long name such as commonName, or a dotted object
    // identifier.
    int nid = OBJ_txt2nid(field);
    if (nid == NID_undef)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid X.509 field name: \"%s\"", field)));
    pfree(field);
    // Searching from -1 begins at the first entry, so of several OU entries only the first is
    // returned.
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        QX_RETURN_NULL();
    ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    return ASN1_STRING_to_text(data);
}

// Entries keep the certificate's order, each with its own leading slash, as in "/C=US/CN=bob". A
// name with no entries gives an empty text, not null.
Datum X509_NAME_to_text(X509_NAME *name)
{
    BIO *membuf = BIO_new(BIO_s_mem());
    if (membuf == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("could not create OpenSSL BIO structure")));
    (void) BIO_set_close(membuf, BIO_CLOSE);
    int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; i++) {
        X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e));
        const char *field_name = OBJ_nid2sn(nid);
        if (field_name == nullptr)
            field_name = OBJ_nid2ln(nid);
        if (field_name == nullptr)
            field_name = "UNKNOWN";
        BIO_printf(membuf, "/%s=", field_name);
        ASN1_STRING_print_ex(membuf, X509_NAME_ENTRY_get_data(e), PRINT_FLAGS);
    }
    return bio_to_text(membuf);
}

} // namespace

QX_FUNCTION_INFO_V1(ssl_is_used);
extern "C" Datum ssl_is_used(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_BOOL(session() != nullptr);
}

QX_FUNCTION_INFO_V1(ssl_version);
extern "C" Datum ssl_version(QX_FUNCTION_ARGS)
{
    if (session() == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(cstring_to_text(SSL_get_version(session())));
}

QX_FUNCTION_INFO_V1(ssl_cipher);
extern "C" Datum ssl_cipher(QX_FUNCTION_ARGS)
{
    if (session() == nullptr)
        QX_RETURN_NULL();
    QX_RETURN_POINTER(cstring_to_text(SSL_CIPHER_get_name(SSL_get_current_cipher(session()))));
}

QX_FUNCTION_INFO_V1(ssl_client_cert_present);
extern "C" Datum ssl_client_cert_present(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_BOOL(client_cert() != nullptr);
}

QX_FUNCTION_INFO_V1(ssl_client_serial);
extern "C" Datum ssl_client_serial(QX_FUNCTION_ARGS)
{
    X509 *cert = client_cert();
    if (cert == nullptr)
        QX_RETURN_NULL();
    BIGNUM *b = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
    char *decimal = BN_bn2dec(b);
    // The number is released before the check, so the error path has only a null decimal left.
    BN_free(b);
    if (decimal == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("could not convert the serial number")));
    Datum result = 0;
    // A serial number can be wider than 64 bits, so it passes as decimal text to numeric_in, with
    // -1 for no precision limit. The string is OpenSSL's memory, which error cleanup does not
    // release, hence the free on both paths.
    QX_TRY()
    {
        result = DirectFunctionCall3Coll(numeric_in, InvalidOid, CStringGetDatum(decimal), ObjectIdGetDatum(0),
                                         Int32GetDatum(-1));
    }
    QX_CATCH()
    {
        OPENSSL_free(decimal);
        QX_RE_THROW();
    }
    QX_END_TRY();
    OPENSSL_free(decimal);
    return result;
}

namespace {

/* The subject or issuer name of the client certificate, or null without one. */
X509_NAME *cert_name(bool issuer)
{
    X509 *cert = client_cert();
    if (cert == nullptr)
        return nullptr;
    return issuer ? X509_get_issuer_name(cert) : X509_get_subject_name(cert);
}

// Null means either no certificate or no such field in the name. The certificate is checked first,
// so an invalid field name raises its error only when there is one.
Datum name_field(FunctionCallFrame *fcinfo, bool issuer)
{
    X509_NAME *name = cert_name(issuer);
    if (name == nullptr)
        QX_RETURN_NULL();
    return X509_NAME_field_to_text(fcinfo, name, DatumGetTextPP(QX_GETARG_DATUM(0)));
}

Datum whole_name(FunctionCallFrame *fcinfo, bool issuer)
{
    X509_NAME *name = cert_name(issuer);
    if (name == nullptr)
        QX_RETURN_NULL();
    return X509_NAME_to_text(name);
}

} // namespace

QX_FUNCTION_INFO_V1(ssl_client_dn_field);
extern "C" Datum ssl_client_dn_field(QX_FUNCTION_ARGS)
{
    return name_field(fcinfo, false);
}

QX_FUNCTION_INFO_V1(ssl_issuer_field);
extern "C" Datum ssl_issuer_field(QX_FUNCTION_ARGS)
{
    return name_field(fcinfo, true);
}

QX_FUNCTION_INFO_V1(ssl_client_dn);
extern "C" Datum ssl_client_dn(QX_FUNCTION_ARGS)
{
    return whole_name(fcinfo, false);
}

// For a self-signed certificate this equals ssl_client_dn, as issuer and subject are then the same
// name.
QX_FUNCTION_INFO_V1(ssl_issuer_dn);
extern "C" Datum ssl_issuer_dn(QX_FUNCTION_ARGS)
{
    return whole_name(fcinfo, true);
}
