// Certificates and keys made at test time, for tests of SSL connections: a
// self-signed one, or a test CA that signs certificates and revocation lists.
#pragma once

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_certificate_detail {

// ASSERT_NE leaves through a plain return, so this helper and the ones built on it return void. A
// failed assertion here ends only this function and marks the test failed; the caller carries on
// with its next statement.
inline void write_pem(const std::string &cert_path, const std::string &key_path, X509 *x, EVP_PKEY *pkey)
{
    FILE *f = fopen(cert_path.c_str(), "w");
    ASSERT_NE(f, nullptr) << cert_path;
    PEM_write_X509(f, x);
    fclose(f);
    f = fopen(key_path.c_str(), "w");
    ASSERT_NE(f, nullptr) << key_path;
    // No cipher and no passphrase: the key is stored unencrypted, so read_key can load it again
    // without a password.
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    chmod(key_path.c_str(), 0600);
}

// Value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. For a self-signed certificate x and issuer are the same object.
inline void add_extension(X509 *x, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    // The context gives the value parser both certificates: "hash" is computed from the key of x,
    // and "keyid" is taken from issuer.
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    // Position -1 appends. X509_add_ext stores a copy, so ext is still owned here and must be
    // freed.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// One PEM object of a file (PEM_read_X509, PEM_read_PrivateKey), or null.
template <typename T> T *read_pem(const std::string &path, T *(*reader)(FILE *, T **, pem_password_cb *, void *))
{
    // A file that cannot be opened and one without a readable object both give null. The caller
    // owns the returned object.
    FILE *f = fopen(path.c_str(), "r");
    T *object = f != nullptr ? reader(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr)
        fclose(f);
    return object;
}

inline X509 *read_certificate(const std::string &path)
{
    return read_pem(path, PEM_read_X509);
}

inline EVP_PKEY *read_key(const std::string &path)
{
    return read_pem(path, PEM_read_PrivateKey);
}

// A certificate for pkey, valid for an hour, of subject common_name; the issuer is set by the caller.
inline X509 *new_certificate(EVP_PKEY *pkey, const char *common_name, long serial)
{
    X509 *x = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Validity runs from 60 seconds ago to 3600 seconds ahead, so a small clock difference does
    // not make a new certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, (const unsigned char *) common_name, -1,
                               -1, 0);
    return x;
}

} // namespace test_certificate_detail

// Writes the certificate (subject common_name) and its key (mode 0600) as PEM files.
inline void make_certificate(const std::string &cert_path, const std::string &key_path, const char *common_name)
{
    using namespace test_certificate_detail;
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(pkey, nullptr);
    X509 *x = new_certificate(pkey, common_name, 1);
    X509_set_issuer_name(x, X509_get_subject_name(x));
    // The signature covers issuer and extensions, so signing comes after all of them are set.
    // X509_sign returns the signature's length, hence the test for more than 0.
    ASSERT_GT(X509_sign(x, pkey, EVP_sha256()), 0);
    write_pem(cert_path, key_path, x, pkey);
    X509_free(x);
    EVP_PKEY_free(pkey);
}

// A test certificate authority: a self-signed CA certificate (common_name) and its key.
inline void make_ca(const std::string &cert_path, const std::string &key_path, const char *common_name)
{
    using namespace test_certificate_detail;
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(pkey, nullptr);
    X509 *x = new_certificate(pkey, common_name, 1);
    X509_set_issuer_name(x, X509_get_subject_name(x));
    add_extension(x, x, NID_basic_constraints, "critical,CA:TRUE");
    // keyCertSign covers the certificates of make_signed_certificate, cRLSign the lists of
    // make_crl.
    add_extension(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needs the public key, which new_certificate has already set. The authority key identifier of
    // each signed certificate is copied from this one.
    add_extension(x, x, NID_subject_key_identifier, "hash");
    ASSERT_GT(X509_sign(x, pkey, EVP_sha256()), 0);
    write_pem(cert_path, key_path, x, pkey);
    X509_free(x);
    EVP_PKEY_free(pkey);
}

// A certificate signed by the CA: subject common_name, the DNS names (none: no
// subjectAltName at all), and its own key.
inline void make_signed_certificate(const std::string &ca_cert, const std::string &ca_key, const std::string &cert_path,
                                    const std::string &key_path, const char *common_name,
                                    const std::vector<std::string> &dns_names, long serial)
{
    using namespace test_certificate_detail;
    X509 *ca = read_certificate(ca_cert);
    EVP_PKEY *ca_pkey = read_key(ca_key);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(ca_pkey, nullptr);
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(pkey, nullptr);
    X509 *x = new_certificate(pkey, common_name, serial);
    X509_set_issuer_name(x, X509_get_subject_name(ca));
    add_extension(x, ca, NID_basic_constraints, "critical,CA:FALSE");
    // "always" makes this fail when the CA certificate has no subject key identifier; make_ca adds
    // one.
    add_extension(x, ca, NID_authority_key_identifier, "keyid:always");
    if (!dns_names.empty()) {
        std::string san;
        // For the names a.test and b.test this builds "DNS:a.test,DNS:b.test".
        for (const std::string &n : dns_names)
            san += (san.empty() ? "DNS:" : ",DNS:") + n;
        add_extension(x, ca, NID_subject_alt_name, san.c_str());
    }
    // Signed with the CA's key, while the certificate carries the public half of pkey, whose
    // private half goes to key_path.
    ASSERT_GT(X509_sign(x, ca_pkey, EVP_sha256()), 0);
    write_pem(cert_path, key_path, x, pkey);
    X509_free(x);
    EVP_PKEY_free(pkey);
    X509_free(ca);
    EVP_PKEY_free(ca_pkey);
}

// A revocation list of the CA that revokes the certificates of these serial numbers.
inline void make_crl(const std::string &ca_cert, const std::string &ca_key, const std::string &crl_path,
                     const std::vector<long> &revoked)
{
    using namespace test_certificate_detail;
    X509 *ca = read_certificate(ca_cert);
    EVP_PKEY *ca_pkey = read_key(ca_key);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(ca_pkey, nullptr);
    X509_CRL *crl = X509_CRL_new();
    // Also counted from zero: 1 means a v2 list.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca));
    // Given null, X509_gmtime_adj allocates a new time. The set1 calls below copy it, so both
    // times are freed at the end.
    ASN1_TIME *now = X509_gmtime_adj(nullptr, -60);
    ASN1_TIME *next = X509_gmtime_adj(nullptr, 3600);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_CRL_set1_nextUpdate(crl, next);
    // An empty vector gives a signed list that revokes nothing.
    for (long serial : revoked) {
        X509_REVOKED *r = X509_REVOKED_new();
        ASN1_INTEGER *sn = ASN1_INTEGER_new();
        // Matches the serial given to make_signed_certificate; certificates of this CA sharing a
        // serial would be revoked together.
        ASN1_INTEGER_set(sn, serial);
        X509_REVOKED_set_serialNumber(r, sn);
        X509_REVOKED_set_revocationDate(r, now);
        // The list takes ownership of r, which X509_CRL_free later releases; sn was copied into r
        // and is freed here.
        X509_CRL_add0_revoked(crl, r);
        ASN1_INTEGER_free(sn);
    }
    // Orders the entries by serial number, before signing because the signature covers their
    // order.
    X509_CRL_sort(crl);
    ASSERT_GT(X509_CRL_sign(crl, ca_pkey, EVP_sha256()), 0);
    FILE *f = fopen(crl_path.c_str(), "w");
    ASSERT_NE(f, nullptr) << crl_path;
    PEM_write_X509_CRL(f, crl);
    fclose(f);
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    X509_CRL_free(crl);
    X509_free(ca);
    EVP_PKEY_free(ca_pkey);
}
