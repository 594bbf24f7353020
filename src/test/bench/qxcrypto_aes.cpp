// qxcrypto's raw AES encryption against OpenSSL's EVP AES-128-CBC over the
// same 16 MiB: the cost of the module's combo (padding, key fitting, the
// adapter) on top of the library.
#include "corvex.h"

#include "px.h"

#include "utils/memutils.h"
#include "utils/palloc.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// Encrypts one shared buffer in two ways, into output buffers allocated before the timed loops.
// Both loops create, use and free their cipher state in the same iteration, so setup is part of
// both results.
const size_t kSize = 16u << 20;

std::vector<uint8> &input()
{
    static std::vector<uint8> data = [] {
        std::vector<uint8> d(kSize);
        // The cast keeps the low byte: i = 0 gives 7, i = 1 gives 138, and i = 2 gives 269 - 256 =
        // 13.
        for (size_t i = 0; i < kSize; i++)
            d[i] = (uint8) (i * 131 + 7);
        return d;
    }();
    return data;
}

void BM_EvpAes128Cbc(benchmark::State &state)
{
    std::vector<uint8> &in = input();
    // CBC padding adds a whole 16-byte block when the input is a multiple of 16, as here:
    // 16,777,216 bytes become 16,777,232.
    std::vector<uint8> out(kSize + 32);
    uint8 key[16] = {'k', 'e', 'y'};
    uint8 iv[16] = {0};
    for (auto _ : state) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
        int n = 0, m = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), (int) kSize);
        // Writes the padded last block after the n bytes already produced.
        EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) kSize);
}
BENCHMARK(BM_EvpAes128Cbc)->Unit(benchmark::kMillisecond);

void BM_ComboAes(benchmark::State &state)
{
    // The library may call this function several times; the static makes the initialization run
    // once.
    static bool contexts = [] {
        MemoryContextInit();
        return true;
    }();
    (void) contexts;
    std::vector<uint8> &in = input();
    std::vector<uint8> out(kSize + 512);
    const uint8 key[3] = {'k', 'e', 'y'};
    for (auto _ : state) {
        PxCombo *cx = nullptr;
        px_find_combo("aes", &cx);
        unsigned rlen = 0;
        cx->init(cx, key, 3, nullptr, 0);
        cx->encrypt(cx, in.data(), (unsigned) kSize, out.data(), &rlen);
        cx->free(cx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) kSize);
}
BENCHMARK(BM_ComboAes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
