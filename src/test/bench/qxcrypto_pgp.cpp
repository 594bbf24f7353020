// OpenPGP with a password against the raw AES functions over the same
// 16 MiB, each an encryption and a decryption: the cost of the message
// format (framing, the integrity check, CFB one block at a time) over the
// combo. Also with ZIP compression, and one default key derivation alone.
#include "corvex.h"

#include "pgp.h"

#include "utils/memutils.h"
#include "utils/palloc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times encrypt-then-decrypt round trips over one shared buffer, with the raw cipher as the
// baseline and a common helper for the two message variants. The first call of input() also sets
// up the memory contexts, so the benchmarks call it before their loops.
const size_t kSize = 16u << 20;

std::vector<uint8> &input()
{
    static std::vector<uint8> data = [] {
        MemoryContextInit();
        std::vector<uint8> d(kSize);
        for (size_t i = 0; i < kSize; i++)
            d[i] = (uint8) (i * 131 + 7);
        return d;
    }();
    return data;
}

void BM_ComboAesRoundTrip(benchmark::State &state)
{
    std::vector<uint8> &in = input();
    std::vector<uint8> enc(kSize + 512), dec(kSize + 512);
    const uint8 key[3] = {'k', 'e', 'y'};
    for (auto _ : state) {
        PxCombo *cx = nullptr;
        unsigned elen = 0, dlen = 0;
        px_find_combo("aes", &cx);
        cx->init(cx, key, 3, nullptr, 0);
        cx->encrypt(cx, in.data(), (unsigned) kSize, enc.data(), &elen);
        cx->free(cx);
        px_find_combo("aes", &cx);
        cx->init(cx, key, 3, nullptr, 0);
        // Takes elen, the length encryption reported, because padding can make the ciphertext
        // longer than kSize.
        cx->decrypt(cx, enc.data(), elen, dec.data(), &dlen);
        cx->free(cx);
        benchmark::DoNotOptimize(dec.data());
    }
    // Counts the plaintext once although it is both encrypted and decrypted: a round trip of 0.1 s
    // shows as 160 MiB/s.
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) kSize);
}
BENCHMARK(BM_ComboAesRoundTrip)->Unit(benchmark::kMillisecond);

// The S2K mode and compression are set only on the encrypting context. Decryption starts from a
// new context given just the password, so it has to learn both from the message.
void pgp_round_trip(benchmark::State &state, int s2k_mode, int compress)
{
    std::vector<uint8> &in = input();
    const uint8 psw[3] = {'k', 'e', 'y'};
    for (auto _ : state) {
        PgpContext *ctx;
        pgp_init(&ctx);
        pgp_set_s2k_mode(ctx, s2k_mode);
        pgp_set_compress_algo(ctx, compress);
        pgp_set_symkey(ctx, psw, 3);
        Mbuf *src = mbuf_create_from_data(in.data(), (int) kSize);
        Mbuf *msg = mbuf_create((int) kSize + 128);
        pgp_encrypt(ctx, src, msg);
        pgp_free(ctx);
        mbuf_free(src);
        pgp_init(&ctx);
        pgp_set_symkey(ctx, psw, 3);
        Mbuf *out = mbuf_create((int) kSize + 2048);
        pgp_decrypt(ctx, msg, out);
        benchmark::DoNotOptimize(out->data);
        pgp_free(ctx);
        mbuf_free(msg);
        mbuf_free(out);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) kSize);
}

void BM_PgpSymRoundTrip(benchmark::State &state)
{
    pgp_round_trip(state, PGP_S2K_SALTED, PGP_COMPR_NONE);
}
BENCHMARK(BM_PgpSymRoundTrip)->Unit(benchmark::kMillisecond);

void BM_PgpSymZipRoundTrip(benchmark::State &state)
{
    pgp_round_trip(state, PGP_S2K_SALTED, PGP_COMPR_ZIP);
}
BENCHMARK(BM_PgpSymZipRoundTrip)->Unit(benchmark::kMillisecond);

void BM_PgpDefaultS2k(benchmark::State &state)
{
    // Called for its side effect: the memory contexts must be set up even when a filter selects
    // this benchmark alone.
    input();
    const uint8 psw[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    PgpS2k s2k;
    for (auto _ : state) {
        pgp_s2k_fill(&s2k, PGP_S2K_ISALTED, PGP_DIGEST_SHA1);
        // The length is passed explicitly because psw has no terminating zero.
        pgp_s2k_process(&s2k, PGP_SYM_AES_128, psw, 8);
        benchmark::DoNotOptimize(s2k.key);
    }
}
BENCHMARK(BM_PgpDefaultS2k)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
