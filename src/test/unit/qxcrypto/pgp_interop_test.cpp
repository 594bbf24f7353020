// OpenPGP against gpg, the independent implementation: gpg's fixture
// messages (contrib/qxcrypto/data) decrypt here, and messages made here
// decrypt with gpg to the same bytes. Skipped when gpg is not installed.
#include "corvex.h"

#include "pgp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8>;

// A path that cannot be opened gives an empty vector, not an error: the iterator of a failed
// stream already equals the end iterator. Callers that need the file must check for empty, as the
// first test does with its message.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), (std::streamsize) b.size());
}

std::string fixture(const char *name)
{
    return std::string(QXCRYPTO_DATA_DIR) + "/" + name;
}

bool have_gpg()
{
    return system("gpg --version >/dev/null 2>&1") == 0;
}

/* A gpg home of its own with the fixtures' unprotected secret keys. */
class GpgHome {
public:
    GpgHome()
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        // The name it returns is copied into dir before the array goes out of scope.
        char tmpl[] = "/tmp/qxcrypto-gpg.XXXXXX";
        dir = mkdtemp(tmpl);
        run("--import " + fixture("rsa.sec") + " " + fixture("elg.sec"));
    }
    ~GpgHome()
    {
        // gpg starts an agent that keeps its sockets in this directory, so the agent is stopped
        // before the directory is removed.
        std::string kill = "gpgconf --homedir " + dir + " --kill all >/dev/null 2>&1";
        (void) !system(kill.c_str());
        std::string rm = "rm -rf " + dir;
        (void) !system(rm.c_str());
    }
    // Returns the raw status of system, where 0 means gpg succeeded. The arguments go through a
    // shell, so a caller must quote whatever the shell would split or expand. Loopback pinentry
    // lets a passphrase come from the command line with nobody there to type it.
    int run(const std::string &args) const
    {
        std::string cmd = "gpg --homedir " + dir + " --batch --quiet --pinentry-mode loopback " + args +
                          " >/dev/null 2>&1";
        return system(cmd.c_str());
    }
    /* gpg's decryption of msg, or nothing on failure. */
    bool decrypt(const Bytes &msg, const std::string &psw, Bytes *out) const
    {
        write_file(dir + "/in.gpg", msg);
        // In batch mode gpg refuses to overwrite an existing output file, so the result of the
        // previous call has to go before the next decryption can succeed.
        unlink((dir + "/out").c_str());
        // An empty psw adds no option at all, which suits messages encrypted to a key. A password
        // is wrapped in single quotes and so must not contain one.
        std::string pass = psw.empty() ? "" : "--passphrase '" + psw + "' ";
        if (run(pass + "--output " + dir + "/out --decrypt " + dir + "/in.gpg") != 0)
            return false;
        *out = read_file(dir + "/out");
        return true;
    }
    std::string dir;
};

struct Options {
    const char *cipher;
    const char *s2k_cipher;
    int compress;
    int sess_key;
};

// A null cipher or S2K cipher leaves the context at its default, while compression and the
// session-key flag are set every time, even to 0.
void apply(PgpContext *ctx, const Options &o)
{
    if (o.cipher)
        pgp_set_cipher_algo(ctx, o.cipher);
    if (o.s2k_cipher)
        pgp_set_s2k_cipher_algo(ctx, o.s2k_cipher);
    pgp_set_compress_algo(ctx, o.compress);
    pgp_set_sess_key(ctx, o.sess_key);
}

// The context comes from the caller and stays open. The copy gives the buffer a writable pointer
// and outlives src. Output is copied out before dst is freed, and also when the operation failed,
// so res must be checked first.
int run_op(bool enc, PgpContext *ctx, const Bytes &in, Bytes *out)
{
    Bytes copy = in;
    Mbuf *src = mbuf_create_from_data(copy.data(), (int) copy.size());
    Mbuf *dst = mbuf_create(0);
    int res = enc ? pgp_encrypt(ctx, src, dst) : pgp_decrypt(ctx, src, dst);
    *out = Bytes(dst->data, dst->data_end);
    mbuf_free(src);
    mbuf_free(dst);
    return res;
}

// Callers pass kind 0 for a public key and 1 for a secret one. The key bytes and their buffer are
// gone on return, although the context is used afterwards.
int load_key(PgpContext *ctx, const char *name, int kind, const char *psw)
{
    Bytes key = read_file(fixture(name));
    Mbuf *kb = mbuf_create_from_data(key.data(), (int) key.size());
    int res = pgp_set_pubkey(ctx, kb, reinterpret_cast<const uint8 *>(psw), psw ? (int) strlen(psw) : 0, kind);
    mbuf_free(kb);
    return res;
}

const Bytes gpg_text = {'S', 'e', 'c', 'r', 'e', 't', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e', '.'};

TEST(PgpInterop, GpgMessagesDecryptHere)
{
    Bytes msg = read_file(fixture("sym-aes128.gpg"));
    ASSERT_FALSE(msg.empty());
    PgpContext *ctx;
    pgp_init(&ctx);
    pgp_set_symkey(ctx, reinterpret_cast<const uint8 *>("foobar"), 6);
    Bytes out;
    EXPECT_EQ(run_op(false, ctx, msg, &out), 0);
    EXPECT_EQ(out, gpg_text);
    EXPECT_EQ(ctx->compress_algo, 1);
    EXPECT_EQ(ctx->s2k_mode, 3);
    pgp_free(ctx);

    struct Case {
        const char *msg;
        const char *key;
        const char *psw;
    } cases[] = {{"msg-rsa.gpg", "rsa.sec", nullptr},
                 {"msg-elg.gpg", "elg.sec", nullptr},
                 {"msg-rsa-prot.gpg", "rsa-prot.sec", "parool"},
                 {"msg-elg-prot.gpg", "elg-prot.sec", "parool"},
                 {"msg-anykey.gpg", "rsa.sec", nullptr}};
    // A fresh context per pair keeps a key loaded for one message from helping the next. Loading
    // is asserted because decryption says nothing without the key.
    for (const Case &c : cases) {
        pgp_init(&ctx);
        ASSERT_EQ(load_key(ctx, c.key, 1, c.psw), 0) << c.key;
        EXPECT_EQ(run_op(false, ctx, read_file(fixture(c.msg)), &out), 0) << c.msg;
        EXPECT_EQ(out, gpg_text) << c.msg;
        pgp_free(ctx);
    }
}

TEST(PgpInterop, MessagesMadeHereDecryptWithGpg)
{
    if (!have_gpg())
        GTEST_SKIP() << "gpg is not installed";
    GpgHome gpg;
    // 70,000 bytes span several 16384-byte packet chunks. Each run of 251 holds 200 letters, which
    // compress, then 51 raw bytes: i = 200 gives byte 200, and i = 451 gives 195.
    Bytes data;
    for (int i = 0; i < 70000; i++)
        data.push_back((uint8) (i % 251 < 200 ? 'a' + i % 26 : i));

    Options sym[] = {
        {"3des", nullptr, 0, 0},  {"cast5", nullptr, 1, 0}, {"bf", nullptr, 2, 0},
        {"aes128", nullptr, 0, 0}, {"aes192", nullptr, 1, 1}, {"aes256", nullptr, 2, 1},
        /* The S2K cipher other than the data cipher and no session key. */
        {"aes128", "bf", 0, 0},   {"aes256", "cast5", 1, 0}, {"cast5", "aes192", 0, 1},
    };
    for (const Options &o : sym) {
        PgpContext *ctx;
        pgp_init(&ctx);
        apply(ctx, o);
        pgp_set_symkey(ctx, reinterpret_cast<const uint8 *>("interop"), 7);
        Bytes msg;
        ASSERT_EQ(run_op(true, ctx, data, &msg), 0);
        pgp_free(ctx);
        Bytes out;
        EXPECT_TRUE(gpg.decrypt(msg, "interop", &out)) << o.cipher << " " << (o.s2k_cipher ? o.s2k_cipher : "");
        EXPECT_EQ(out, data) << o.cipher << " " << (o.s2k_cipher ? o.s2k_cipher : "");
    }

    Options pub[] = {{"aes128", nullptr, 0, 0}, {"aes256", nullptr, 1, 0}, {"cast5", nullptr, 2, 0}};
    for (const char *key : {"rsa.pub", "elg.pub"}) {
        for (const Options &o : pub) {
            PgpContext *ctx;
            pgp_init(&ctx);
            apply(ctx, o);
            // Only the public half is loaded here. gpg can decrypt because the GpgHome constructor
            // imported the matching secret keys, which need no password.
            ASSERT_EQ(load_key(ctx, key, 0, nullptr), 0);
            Bytes msg;
            ASSERT_EQ(run_op(true, ctx, data, &msg), 0);
            pgp_free(ctx);
            Bytes out;
            EXPECT_TRUE(gpg.decrypt(msg, "", &out)) << key << " " << o.cipher;
            EXPECT_EQ(out, data) << key << " " << o.cipher;
        }
    }
}

} // namespace
