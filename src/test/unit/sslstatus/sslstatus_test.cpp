// The sslstatus functions on a connection record with an SSL session and a
// client certificate made by the test: version and cipher, the serial number,
// subject and issuer fields by any name form, whole names with repeated
// entries, escaping and non-ASCII values; and with SSL but no certificate.
#include "test_support.h"
#include "support/builtin_call.h"

#include "libzq/libzq-be.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <optional>
#include <string>

extern "C" {
// Declared with C linkage so that the tests can hand these functions to call_builtin as plain
// function pointers.
Datum ssl_is_used(QX_FUNCTION_ARGS);
Datum ssl_version(QX_FUNCTION_ARGS);
Datum ssl_cipher(QX_FUNCTION_ARGS);
Datum ssl_client_cert_present(QX_FUNCTION_ARGS);
Datum ssl_client_serial(QX_FUNCTION_ARGS);
Datum ssl_client_dn_field(QX_FUNCTION_ARGS);
Datum ssl_issuer_field(QX_FUNCTION_ARGS);
Datum ssl_client_dn(QX_FUNCTION_ARGS);
Datum ssl_issuer_dn(QX_FUNCTION_ARGS);
}

namespace {

// The two -1 arguments make OpenSSL measure the value itself and append the entry at the end, so
// the order of calls is the order of the entries in the name. The final 0 starts a new name
// component for each entry.
void add_entry(X509_NAME *name, const char *field, const char *value, int type = MBSTRING_ASC)
{
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, field, type, (const unsigned char *) value, -1, -1, 0), 1) << field;
}

// The functions under test take no connection argument, so the fixture puts its own port record
// behind the global MyProcPort. No handshake takes place: the session is fresh, and the
// certificate hangs on the port rather than on the session.
class SslStatus : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ctx_ = SSL_CTX_new(TLS_method());
        ASSERT_NE(ctx_, nullptr);
        ssl_ = SSL_new(ctx_);
        ASSERT_NE(ssl_, nullptr);

        cert_ = X509_new();
        BIGNUM *serial = nullptr;
        // BN_dec2bn allocates the number because the pointer is null, and returns the count of
        // digits read, hence the test for more than 0. The value is copied into the certificate,
        // so the number is freed here.
        ASSERT_GT(BN_dec2bn(&serial, "1180591620717411303424"), 0); /* 2^70: wider than any machine integer */
        BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert_));
        BN_free(serial);
        // The name returned still belongs to the certificate: entries added to it change the
        // certificate, and it must not be freed separately.
        X509_NAME *subject = X509_get_subject_name(cert_);
        add_entry(subject, "CN", "alice");
        add_entry(subject, "OU", "first unit");
        add_entry(subject, "OU", "second unit");
        add_entry(subject, "O", "Acme, Inc.");
        add_entry(subject, "L", " leading blank");
        // The bytes c3 bc are one character in UTF-8. Under MBSTRING_ASC OpenSSL would read them
        // as two.
        add_entry(subject, "ST", "Z\xc3\xbcrich", MBSTRING_UTF8);
        X509_NAME *issuer = X509_get_issuer_name(cert_);
        add_entry(issuer, "CN", "Test CA");
        add_entry(issuer, "C", "SE");

        saved_port_ = MyProcPort;
        port_ = ClientPort{};
        port_.ssl_session = ssl_;
        port_.peer_certificate = cert_;
        MyProcPort = &port_;
    }
    void TearDown() override
    {
        // The global goes back first, so that it does not point into this fixture once the objects
        // are freed. The certificate is freed through cert_, because a test may have cleared the
        // port's pointer to it.
        MyProcPort = saved_port_;
        X509_free(cert_);
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
    }

    // An SQL null becomes nullopt, which keeps it apart from an empty text.
    static std::optional<std::string> text_result(QxFunction fn, std::initializer_list<Datum> args = {})
    {
        std::optional<Datum> d = call_builtin(fn, args);
        if (!d)
            return std::nullopt;
        return std::string(text_to_cstring(DatumGetTextPP(*d)));
    }
    static Datum arg(const char *s) { return PointerGetDatum(cstring_to_text(s)); }

    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
    X509 *cert_ = nullptr;
    ClientPort port_{};
    ClientPort *saved_port_ = nullptr;
};

TEST_F(SslStatus, SessionAndCertificateAreReported)
{
    ScratchContext cxt;
    EXPECT_TRUE(DatumGetBool(*call_builtin(ssl_is_used, {})));
    EXPECT_EQ(text_result(ssl_version), std::string(SSL_get_version(ssl_)));
    // Without a handshake there is no current cipher, and OpenSSL gives a placeholder name for a
    // null one. The expectation asks the library too, so it holds for whatever name that is.
    EXPECT_EQ(text_result(ssl_cipher), std::string(SSL_CIPHER_get_name(SSL_get_current_cipher(ssl_))));
    EXPECT_TRUE(DatumGetBool(*call_builtin(ssl_client_cert_present, {})));

    std::optional<Datum> serial = call_builtin(ssl_client_serial, {});
    ASSERT_TRUE(serial.has_value());
    // Compared as text, since 2^70 fits no integer type here.
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1Coll(numeric_out, InvalidOid, *serial)), "1180591620717411303424");
}

TEST_F(SslStatus, FieldsByEveryNameForm)
{
    ScratchContext cxt;
    for (const char *name : {"CN", "commonName", "2.5.4.3"})
        EXPECT_EQ(text_result(ssl_client_dn_field, {arg(name)}), "alice") << name;
    // With two OU entries the single-field lookup yields the one added first.
    EXPECT_EQ(text_result(ssl_client_dn_field, {arg("OU")}), "first unit");
    EXPECT_EQ(text_result(ssl_client_dn_field, {arg("O")}), "Acme\\, Inc.");
    EXPECT_EQ(text_result(ssl_client_dn_field, {arg("L")}), "\\ leading blank");
    EXPECT_EQ(text_result(ssl_client_dn_field, {arg("ST")}), "Z\xc3\xbcrich");
    // A known field name that the certificate lacks gives null, while a name OpenSSL cannot
    // resolve raises the error checked below.
    EXPECT_EQ(text_result(ssl_client_dn_field, {arg("emailAddress")}), std::nullopt);
    EXPECT_EQ(text_result(ssl_issuer_field, {arg("commonName")}), "Test CA");
    EXPECT_EQ(text_result(ssl_issuer_field, {arg("OU")}), std::nullopt);

    for (QxFunction fn : {ssl_client_dn_field, ssl_issuer_field}) {
        auto err = catch_error([&] { call_builtin(fn, {arg("no such field")}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, "invalid X.509 field name: \"no such field\"");
    }
}

TEST_F(SslStatus, WholeNamesListEveryEntry)
{
    ScratchContext cxt;
    // Entries come in the order SetUp added them, each behind a slash, with the same escaping as
    // in the single fields.
    EXPECT_EQ(text_result(ssl_client_dn),
              "/CN=alice/OU=first unit/OU=second unit/O=Acme\\, Inc./L=\\ leading blank/ST=Z\xc3\xbcrich");
    EXPECT_EQ(text_result(ssl_issuer_dn), "/CN=Test CA/C=SE");
}

TEST_F(SslStatus, SslWithoutCertificate)
{
    ScratchContext cxt;
    // Only the port's pointer is cleared. The session stays, so SSL still counts as used while
    // everything read from the certificate turns null.
    port_.peer_certificate = nullptr;
    EXPECT_TRUE(DatumGetBool(*call_builtin(ssl_is_used, {})));
    EXPECT_TRUE(text_result(ssl_version).has_value());
    EXPECT_FALSE(DatumGetBool(*call_builtin(ssl_client_cert_present, {})));
    EXPECT_FALSE(call_builtin(ssl_client_serial, {}).has_value());
    EXPECT_EQ(text_result(ssl_client_dn), std::nullopt);
    EXPECT_EQ(text_result(ssl_issuer_dn), std::nullopt);
    EXPECT_EQ(text_result(ssl_client_dn_field, {arg("CN")}), std::nullopt);
    EXPECT_EQ(text_result(ssl_issuer_field, {arg("CN")}), std::nullopt);
}

} // namespace
