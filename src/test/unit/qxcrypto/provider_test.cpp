// The provider layer of qxcrypto and its OpenSSL adapter: error messages,
// combo strings, padding, key fitting, kept chaining state, and each cipher
// checked against OpenSSL's EVP interface over the same key and vector.
#include "corvex.h"

#include "px.h"
#include "px-crypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8>;

// Byte i is seed + 7 * i modulo 256, so pattern(3, 250) gives 250, 1, 8. Equal arguments give
// equal bytes, and the sequence repeats only after 256, so the blocks within one test input
// differ.
Bytes pattern(size_t n, uint8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8) (seed + i * 7);
    return b;
}

// Returns a keyed cipher that the caller must release with c->free(c). The name must be one the
// lookup accepts, because a failed EXPECT does not stop the function before c->init is reached.
PxCipher *cipher(const char *name, const Bytes &key, const Bytes *iv = nullptr)
{
    PxCipher *c = nullptr;
    EXPECT_EQ(px_find_cipher(name, &c), 0) << name;
    EXPECT_EQ(c->init(c, key.data(), (unsigned) key.size(), iv ? iv->data() : nullptr), 0) << name;
    return c;
}

// The output is as long as the input, since padding belongs to the combo layer; ECB and CBC
// callers must pass whole blocks. The cipher stays alive, so a second call carries on from the
// first one's chaining state.
Bytes run(PxCipher *c, const Bytes &in, bool enc)
{
    Bytes out(in.size());
    EXPECT_EQ((enc ? c->encrypt : c->decrypt)(c, in.data(), (unsigned) in.size(), out.data()), 0);
    return out;
}

// Every call builds a fresh cipher, so nothing carries over from earlier calls. That makes its
// result a fixed reference for the split runs and key comparisons below.
Bytes once(const char *name, const Bytes &key, const Bytes &in, bool enc, const Bytes *iv = nullptr)
{
    PxCipher *c = cipher(name, key, iv);
    Bytes out = run(c, in, enc);
    c->free(c);
    return out;
}

TEST(QxcryptoErrors, MessagesAndUnknownCodes)
{
    // The last three rows have no message of their own: one is positive and two are negative, and
    // all must give the same fallback text.
    struct Case {
        int code;
        const char *msg;
    } cases[] = {{0, "Everything ok"},           {-1, "Some PX error (not specified)"},
                 {-13, "Illegal argument to function"}, {-18, "Decryption failed"},
                 {-123, "Several subkeys not supported"}, {-50, "Corrupt data"},
                 {7, "Bad error code"},          {-19, "Bad error code"}, {-99, "Bad error code"}};
    for (const auto &c : cases)
        EXPECT_STREQ(px_strerror(c.code), c.msg) << c.code;
}

// The handler is a plain function pointer with no room for context, so the last message is kept in
// a global. Assigning to a string copies the text, which then outlives the call.
std::string debug_seen;
void debug_sink(const char *msg)
{
    debug_seen = msg;
}

TEST(QxcryptoDebug, SinkGetsCutMessagesOnlyWhenSet)
{
    // Clearing first proves that a message sent with no handler set is dropped, not left over from
    // elsewhere.
    debug_seen.clear();
    px_debug("dropped %d", 1);
    EXPECT_EQ(debug_seen, "");
    px_set_debug_handler(debug_sink);
    px_debug("seen %d", 2);
    EXPECT_EQ(debug_seen, "seen 2");
    // The 600 characters arrive as 511, which with the NUL makes 512 bytes.
    std::string longmsg(600, 'x');
    px_debug("%s", longmsg.c_str());
    EXPECT_EQ(debug_seen.size(), 511u);
    // The handler is shared state, so it is taken out again to keep later messages away from
    // debug_sink.
    px_set_debug_handler(nullptr);
}

TEST(QxcryptoCombo, ParsesNamesAndOptions)
{
    // The padding value counts only where err is 0. Empty parts between slashes are skipped and
    // the last of two pad options wins. An option without a colon is a format error, an unknown
    // option name is PXE_BAD_OPTION, but an unknown pad value reports PXE_NO_CIPHER.
    struct Case {
        const char *name;
        int err;
        unsigned padding;
    } cases[] = {
        {"aes", 0, 1},           {"AES", 0, 1},          {"aes/pad:none", 0, 0}, {"aes//pad:none/", 0, 0},
        {"aes/pad:none/pad:pkcs", 0, 1}, {"bf-cfb/pad:pkcs", 0, 1},
        {"aes/pad", PXE_BAD_FORMAT, 0}, {"aes/foo:x", PXE_BAD_OPTION, 0},
        {"aes/pad:zero", PXE_NO_CIPHER, 0}, {"nosuch", PXE_NO_CIPHER, 0},
        {"AES-CBC", PXE_NO_CIPHER, 0}, {"des-cfb", PXE_NO_CIPHER, 0},
    };
    for (const auto &c : cases) {
        PxCombo *cx = nullptr;
        EXPECT_EQ(px_find_combo(c.name, &cx), c.err) << c.name;
        // A failed lookup hands over nothing to inspect or free, so cx is used only after success.
        if (c.err == 0) {
            EXPECT_EQ(cx->padding, c.padding) << c.name;
            cx->free(cx);
        }
    }
}

// Runs one whole combo operation on a fresh object. With err_out the caller judges the error;
// without it any error fails the test. A failed run returns an empty vector.
Bytes combo(const char *name, const Bytes &key, const Bytes &data, bool enc, int *err_out = nullptr)
{
    PxCombo *cx = nullptr;
    EXPECT_EQ(px_find_combo(name, &cx), 0);
    // The extra byte keeps the vector non-empty, so out.data() is a real pointer even when the
    // computed length is 0.
    Bytes out((enc ? cx->encrypt_len(cx, (unsigned) data.size()) : cx->decrypt_len(cx, (unsigned) data.size())) + 1);
    unsigned rlen = 0;
    int err = cx->init(cx, key.data(), (unsigned) key.size(), nullptr, 0);
    if (!err)
        err = (enc ? cx->encrypt : cx->decrypt)(cx, data.data(), (unsigned) data.size(), out.data(), &rlen);
    cx->free(cx);
    if (err_out)
        *err_out = err;
    else
        EXPECT_EQ(err, 0) << name;
    // The length calls give only an upper size for the buffer; rlen is what was really written,
    // for instance after a pad has been cut.
    out.resize(err ? 0 : rlen);
    return out;
}

TEST(QxcryptoCombo, PadCheckCutsOnlyAValidPad)
{
    Bytes key = pattern(16, 1);
    // Last plaintext blocks as decryption would see them: a valid pad is cut,
    // anything else (a wrong key, damaged data) stays and still succeeds.
    struct Case {
        Bytes tail;
        size_t len;
    };
    // Sixteen bytes of value 16 are a whole block of padding, so nothing is left after the cut.
    Bytes full16(16, 16);
    Bytes one = pattern(16, 3);
    one[15] = 1;
    // A count of 0 lies below the valid range of 1 to 16, and the 17 used next lies above it; both
    // blocks must come back whole.
    Bytes zero = pattern(16, 3);
    zero[15] = 0;
    Bytes big = pattern(16, 3);
    big[15] = 17;
    Bytes mixed = pattern(16, 3);
    // The last byte claims three pad bytes, but the one before it is 2, so the pad is invalid and
    // all 16 bytes stay.
    mixed[13] = 3, mixed[14] = 2, mixed[15] = 3;
    Bytes three = pattern(16, 3);
    three[13] = 3, three[14] = 3, three[15] = 3;
    Case cases[] = {{full16, 0}, {one, 15}, {three, 13}, {zero, 16}, {big, 16}, {mixed, 16}};
    for (const auto &c : cases) {
        // Encrypting without padding places the chosen tail in the ciphertext exactly as it is.
        // Decrypting with padding switched on then runs the pad check on that tail.
        Bytes ct = combo("aes-ecb/pad:none", key, c.tail, true);
        // Starting from -1 means a 0 afterwards must have been stored by combo.
        int err = -1;
        Bytes pt = combo("aes-ecb", key, ct, false, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(pt, Bytes(c.tail.begin(), c.tail.begin() + (long) c.len));
    }
    // With padding on, an empty ciphertext is an error because even an empty message encrypts to
    // one block. With pad:none, empty input is valid and gives empty output.
    int err = 0;
    combo("aes", key, Bytes(), false, &err);
    EXPECT_EQ(err, PXE_DECRYPT_FAILED);
    combo("aes", key, Bytes(15), false, &err);
    EXPECT_EQ(err, PXE_NOTBLOCKSIZE);
    combo("aes", Bytes(), Bytes(16), true, &err);
    EXPECT_EQ(err, PXE_ARGUMENT_ERROR);
    EXPECT_EQ(combo("aes/pad:none", key, Bytes(), false).size(), 0u);
}

TEST(QxcryptoCombo, PaddingLengths)
{
    Bytes key = pattern(16, 5);
    // Padding adds at least one byte, so 16 bytes of AES input grow to 32, and 8 bytes of Blowfish
    // input, with its 8-byte block, grow to 16. Without padding a partial block is filled up, 20
    // to 32, and a full one stays as it is.
    struct Case {
        const char *name;
        size_t in, out;
    } cases[] = {{"aes", 0, 16}, {"aes", 15, 16}, {"aes", 16, 32}, {"aes/pad:none", 20, 32},
                 {"aes/pad:none", 16, 16}, {"bf", 8, 16}, {"bf/pad:none", 9, 16}};
    for (const auto &c : cases) {
        Bytes data = pattern(c.in, 9);
        Bytes ct = combo(c.name, key, data, true);
        EXPECT_EQ(ct.size(), c.out) << c.name << " " << c.in;
        Bytes back = combo(c.name, key, ct, false);
        Bytes expect = data;
        // Nothing records the original length when padding is off, so the zero fill survives
        // decryption: 20 bytes come back followed by 12 zeros.
        if (strstr(c.name, "none"))
            expect.resize(c.out, 0);
        EXPECT_EQ(back, expect) << c.name << " " << c.in;
    }
}

const char *all_ciphers[] = {"bf-cbc", "bf-ecb", "bf-cfb", "des-ecb", "des-cbc", "des3-ecb",
                             "des3-cbc", "cast5-ecb", "cast5-cbc", "aes-ecb", "aes-cbc"};

TEST(QxcryptoCipher, ChainingStateIsKept)
{
    Bytes key = pattern(16, 11);
    // init receives no length for the vector, so it must hold at least one full block; 16 bytes
    // cover the largest block used here.
    Bytes iv = pattern(16, 12);
    Bytes data = pattern(32, 13);
    for (const char *name : all_ciphers) {
        Bytes whole = once(name, key, data, true, &iv);
        PxCipher *c = cipher(name, key, &iv);
        // Splitting 32 bytes at 16 falls on a block boundary for both 8-byte and 16-byte blocks.
        // If the second call started again from the vector, the CBC rows would differ from the
        // single run; the ECB rows do not depend on it.
        Bytes a = run(c, Bytes(data.begin(), data.begin() + 16), true);
        Bytes b = run(c, Bytes(data.begin() + 16, data.end()), true);
        c->free(c);
        a.insert(a.end(), b.begin(), b.end());
        EXPECT_EQ(a, whole) << name;
        EXPECT_EQ(once(name, key, whole, false, &iv), data) << name;
    }
    // Blowfish CFB keeps its position inside a block.
    Bytes eight = pattern(8, 14);
    Bytes whole = once("bf-cfb", key, eight, true, &iv);
    PxCipher *c = cipher("bf-cfb", key, &iv);
    // Three bytes and then five make up one 8-byte block. The second call must go on at byte 3 of
    // the same keystream block instead of starting a new one.
    Bytes a = run(c, Bytes(eight.begin(), eight.begin() + 3), true);
    Bytes b = run(c, Bytes(eight.begin() + 3, eight.end()), true);
    c->free(c);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, whole);
}

TEST(QxcryptoCipher, KeyFitting)
{
    Bytes data = pattern(16, 21);
    // Short AES keys are filled with zeros up to the next valid size: 5 bytes act as 16, and 20
    // bytes act as 24.
    Bytes k5 = pattern(5, 22);
    Bytes k16 = k5;
    k16.resize(16, 0);
    EXPECT_EQ(once("aes-ecb", k5, data, true), once("aes-ecb", k16, data, true));
    Bytes k20 = pattern(20, 23), k24 = k20;
    k24.resize(24, 0);
    EXPECT_EQ(once("aes-ecb", k20, data, true), once("aes-ecb", k24, data, true));
    Bytes k32 = pattern(32, 24), k33 = k32;
    k33.push_back(0x55);
    // The lookup is done by hand here because the cipher() helper expects init to succeed, while
    // 33 bytes must be refused.
    PxCipher *c = nullptr;
    ASSERT_EQ(px_find_cipher("aes-ecb", &c), 0);
    EXPECT_EQ(c->init(c, k33.data(), 33, nullptr), PXE_KEY_TOO_BIG);
    c->free(c);
    // The combo cuts a 33-byte key to 32 before the cipher sees it.
    EXPECT_EQ(combo("aes-ecb/pad:none", k33, data, true), once("aes-ecb", k32, data, true));

    Bytes d3 = pattern(3, 25), d8 = d3;
    d8.resize(8, 0);
    EXPECT_EQ(once("des-ecb", d3, data, true), once("des-ecb", d8, data, true));
    // As with AES, the combo shortens an overlong key: only the first 8 of these 12 bytes reach
    // DES.
    Bytes d12 = pattern(12, 26);
    EXPECT_EQ(combo("des-ecb/pad:none", d12, data, true),
              once("des-ecb", Bytes(d12.begin(), d12.begin() + 8), data, true));
    // Triple DES: a 16-byte key leaves the third key all zero.
    Bytes t16 = pattern(16, 27), t24 = t16;
    t24.resize(24, 0);
    EXPECT_EQ(once("des3-ecb", t16, data, true), once("des3-ecb", t24, data, true));
}

TEST(QxcryptoCipher, BlowfishLongKeyVector)
{
    // The published 448-bit-key vector, through the module's own Blowfish
    // (independent of OpenSSL) and through the adapter.
    const Bytes key = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d,
                       0x1e, 0x0f, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x04, 0x68, 0x91, 0x04,
                       0xc2, 0xfd, 0x3b, 0x2f, 0x58, 0x40, 0x23, 0x64, 0x1a, 0xba, 0x61, 0x76, 0x1f, 0x1f,
                       0x1f, 0x1f, 0x0e, 0x0e, 0x0e, 0x0e, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const Bytes plain = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    const Bytes expect = {0xc0, 0x45, 0x04, 0x01, 0x2e, 0x4e, 0x1f, 0x53};
    Bytes own(8);
    px_bf_reference_encrypt(key.data(), 56, plain.data(), own.data());
    // The module's own routine is checked first, so a failure in the next check alone points to
    // the adapter and not to the expected value.
    EXPECT_EQ(own, expect);
    EXPECT_EQ(once("bf-ecb", key, plain, true), expect);
}

// OpenSSL's EVP interface over the same key and vector: an independent check
// of the adapter's use of the block-cipher routines.
Bytes evp(const char *evp_name, const Bytes &key, const Bytes &iv, const Bytes &in)
{
    // The statics load each provider once and keep it for the life of the process. Blowfish, CAST5
    // and single DES live in the legacy provider, and loading any provider explicitly stops
    // OpenSSL from loading the default one by itself, so both are named.
    static OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void) legacy;
    (void) deflt;
    EVP_CIPHER *algo = EVP_CIPHER_fetch(nullptr, evp_name, nullptr);
    EXPECT_NE(algo, nullptr) << evp_name;
    if (!algo)
        return {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The order matters: the cipher is chosen first, then the key length, then the key and vector.
    // Otherwise the 56-byte Blowfish key would be read at the cipher's default length of 16.
    EXPECT_TRUE(EVP_EncryptInit_ex(ctx, algo, nullptr, nullptr, nullptr));
    EXPECT_TRUE(EVP_CIPHER_CTX_set_key_length(ctx, (int) key.size()));
    EXPECT_TRUE(EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data()));
    // With padding off the output is as long as the input, which must then be whole blocks, and
    // the final call adds no bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    EXPECT_TRUE(EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), (int) in.size()));
    EXPECT_TRUE(EVP_EncryptFinal_ex(ctx, out.data() + n, &m));
    out.resize((size_t) (n + m));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(algo);
    return out;
}

TEST(QxcryptoCipher, MatchesOpensslEvp)
{
    // EVP picks the AES key size by name, whereas the adapter derives it from klen, so each AES
    // row must pair the two. The 56-byte Blowfish row goes beyond EVP's default key length.
    struct Case {
        const char *name, *evp_name;
        size_t klen;
    } cases[] = {{"bf-ecb", "BF-ECB", 16},        {"bf-cbc", "BF-CBC", 16},
                 {"bf-ecb", "BF-ECB", 56},        {"bf-cfb", "BF-CFB", 16},
                 {"des-ecb", "DES-ECB", 8},       {"des-cbc", "DES-CBC", 8},
                 {"des3-ecb", "DES-EDE3-ECB", 24}, {"des3-cbc", "DES-EDE3-CBC", 24},
                 {"cast5-ecb", "CAST5-ECB", 16},  {"cast5-cbc", "CAST5-CBC", 16},
                 {"aes-ecb", "AES-128-ECB", 16},  {"aes-cbc", "AES-128-CBC", 16},
                 {"aes-ecb", "AES-192-ECB", 24},  {"aes-cbc", "AES-192-CBC", 24},
                 {"aes-ecb", "AES-256-ECB", 32},  {"aes-cbc", "AES-256-CBC", 32}};
    for (const auto &c : cases) {
        Bytes key = pattern(c.klen, 31);
        Bytes iv = pattern(16, 32);
        // 64 bytes are four or eight blocks, enough for chaining to show. ECB ignores the vector,
        // and ciphers with 8-byte blocks use its first half.
        Bytes data = pattern(64, 33);
        Bytes mine = once(c.name, key, data, true, &iv);
        EXPECT_EQ(mine, evp(c.evp_name, key, iv, data)) << c.name << " " << c.klen;
        EXPECT_EQ(once(c.name, key, mine, false, &iv), data) << c.name;
    }
}

TEST(QxcryptoCipher, CryptDesMatchesOpensslDes)
{
    // The FIPS 81 example, then a few more keys and blocks.
    Bytes out(8);
    const Bytes key = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    const Bytes plain = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    px_des_reference_encrypt(key.data(), plain.data(), out.data());
    EXPECT_EQ(out, (Bytes{0x85, 0xe8, 0x13, 0x54, 0x0f, 0x0a, 0xb4, 0x05}));
    for (uint8 seed = 0; seed < 20; seed++) {
        // The seeds wrap modulo 256: for seed 19 the block starts at 552 - 512 = 40. The key bytes
        // are not adjusted for DES parity, so neither implementation may insist on it.
        Bytes k = pattern(8, (uint8) (seed * 13)), p = pattern(8, (uint8) (seed * 29 + 1));
        px_des_reference_encrypt(k.data(), p.data(), out.data());
        EXPECT_EQ(out, once("des-ecb", k, p, true)) << (int) seed;
    }
}

TEST(QxcryptoDigest, NamesAndHmacAgainstOpenssl)
{
    PxDigest *md = nullptr;
    EXPECT_EQ(px_find_digest("nosuch", &md), PXE_NO_HASH);
    PxHmac *h = nullptr;
    EXPECT_EQ(px_find_hmac("nosuch", &h), PXE_NO_HASH);
    const char *names[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
    // Key lengths on both sides of the block length (64 or 128 bytes).
    const size_t klens[] = {0, 1, 63, 64, 65, 127, 128, 129, 200};
    Bytes data = pattern(100, 41);
    for (const char *name : names) {
        // ASSERT stops the test here because h is dereferenced right below. The same object is
        // then initialised again for each key length.
        ASSERT_EQ(px_find_hmac(name, &h), 0) << name;
        for (size_t klen : klens) {
            Bytes key = pattern(klen, 42);
            Bytes mine(h->result_size(h));
            h->init(h, key.data(), (unsigned) klen);
            // Feeding 40 and then 60 bytes must equal OpenSSL's single pass over all 100, which
            // checks buffering across a block boundary.
            h->update(h, data.data(), 40);
            h->update(h, data.data() + 40, 60);
            h->finish(h, mine.data());
            unsigned len = 0;
            Bytes ref(EVP_MAX_MD_SIZE);
            HMAC(EVP_get_digestbyname(name), key.data(), (int) klen, data.data(), data.size(), ref.data(), &len);
            ref.resize(len);
            EXPECT_EQ(mine, ref) << name << " " << klen;
            // reset starts a new message under the same key.
            h->reset(h);
            h->update(h, data.data(), 100);
            h->finish(h, mine.data());
            EXPECT_EQ(mine, ref) << name << " reset " << klen;
        }
        h->free(h);
    }
}

TEST(QxcryptoCrypt, DispatchAndSalts)
{
    char buf[128];
    EXPECT_EQ(px_crypt("x", "$2$05$CCCCCCCCCCCCCCCCCCCCC.", buf, sizeof(buf)), nullptr);
    ASSERT_NE(px_crypt("x", "", buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "");
    // Characters outside the alphabet count as 0 but are copied unchanged.
    ASSERT_NE(px_crypt("test", "!!", buf, sizeof(buf)), nullptr);
    // The result is copied because the next call overwrites buf. A dot is the alphabet's character
    // for 0, so after the two salt characters both hashes must agree.
    std::string bang(buf);
    ASSERT_NE(px_crypt("test", "..", buf, sizeof(buf)), nullptr);
    EXPECT_EQ(bang.substr(0, 2), "!!");
    EXPECT_EQ(bang.substr(2), std::string(buf).substr(2));
    // The DES result must fit the caller's buffer with its NUL.
    EXPECT_EQ(px_crypt("test", "aa", buf, 13), nullptr);
    EXPECT_NE(px_crypt("test", "aa", buf, 14), nullptr);
    // A bcrypt hash has 60 characters and needs 61 bytes with its NUL, so a buffer of 60 is
    // refused.
    EXPECT_EQ(px_crypt("x", "$2a$04$CCCCCCCCCCCCCCCCCCCCC.", buf, 60), nullptr);
    EXPECT_EQ(px_crypt("x", "$1$ab", buf, 119), nullptr);

    // A positive result is the salt's length: 11 for MD5 is "$1$" plus 8 characters, and 29 for bf
    // is a 7-character prefix plus 22. Rounds of 0 choose the default. The xdes limit 16777215 is
    // 2^24 - 1, the most that four 6-bit characters can hold, and bf accepts 4 to 31.
    struct Case {
        const char *kind;
        int rounds;
        int result;
    } cases[] = {{"des", 0, 2},     {"des", 25, 2},     {"des", 24, PXE_BAD_SALT_ROUNDS},
                 {"md5", 0, 11},    {"md5", 1000, 11},  {"md5", 1, PXE_BAD_SALT_ROUNDS},
                 {"xdes", 0, 9},    {"xdes", 1, 9},     {"xdes", 16777215, 9},
                 {"xdes", 2, PXE_BAD_SALT_ROUNDS},      {"xdes", 16777216, PXE_BAD_SALT_ROUNDS},
                 {"bf", 0, 29},     {"BF", 4, 29},      {"bf", 31, 29},
                 {"bf", 3, PXE_BAD_SALT_ROUNDS},        {"bf", 32, PXE_BAD_SALT_ROUNDS},
                 {"nosuch", 0, PXE_UNKNOWN_SALT_ALGO}};
    for (const auto &c : cases) {
        char out[129];
        EXPECT_EQ(px_gen_salt(c.kind, out, c.rounds), c.result) << c.kind << " " << c.rounds;
    }
    char out[129];
    ASSERT_EQ(px_gen_salt("bf", out, 0), 29);
    // The prefix shows that the default cost for bf is 6.
    EXPECT_EQ(std::string(out).substr(0, 7), "$2a$06$");
    Bytes r(1024);
    EXPECT_EQ(px_get_random_bytes(r.data(), 1024), 1024);
    // The pseudo-random source behind salts: the count back, fresh bytes each draw.
    Bytes p1(64, 0), p2(64, 0);
    EXPECT_EQ(px_get_pseudo_random_bytes(p1.data(), 64), 64);
    EXPECT_EQ(px_get_pseudo_random_bytes(p2.data(), 64), 64);
    // A buffer still all zero would mean that the count was returned without any bytes being
    // written.
    EXPECT_NE(p1, Bytes(64, 0));
    EXPECT_NE(p1, p2);
    EXPECT_EQ(px_get_pseudo_random_bytes(p1.data(), 0), 0);
}

} // namespace
