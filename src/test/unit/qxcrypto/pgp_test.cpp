// The OpenPGP layers of qxcrypto below its SQL functions: memory buffers
// and filter chains, packet framing, CFB, string-to-key, the algorithm
// tables and the public-key session keys, each checked against values
// worked out by hand or with OpenSSL directly.
#include "corvex.h"

#include "pgp.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8>;

// Byte i is seed + 13 * i modulo 256, so pattern(3, 7) is 7, 20, 33. As 13 is odd, the sequence
// repeats only after 256 bytes, and a shifted or swapped block shows up in a comparison.
Bytes pattern(size_t n, uint8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8) (seed + i * 13);
    return b;
}

// This is the whole capacity counted from the start of the data, not the space still free: it
// stays 8192 after 8192 bytes were appended.
size_t room(Mbuf *m)
{
    return (size_t) (m->buf_end - m->data);
}

TEST(PgpMbuf, GrowthSteps)
{
    // The expected sizes fit growth by the appended length plus 16384, rounded up to a multiple of
    // 16384. Appending 1 gives 16385, rounded to 32768; 16384 gives exactly 32768; 16385 gives
    // 32769, rounded to 49152.
    struct Case {
        int append;
        size_t room_after;
    } cases[] = {{1, 8192 + 32768}, {16384, 8192 + 32768}, {16385, 8192 + 49152}};
    for (const Case &c : cases) {
        Mbuf *m = mbuf_create(0);
        EXPECT_EQ(room(m), 8192u);
        Bytes fill(8192, 1);
        ASSERT_EQ(mbuf_append(m, fill.data(), 8192), 0);
        EXPECT_EQ(room(m), 8192u) << "an exact fill does not grow";
        Bytes more(c.append, 2);
        ASSERT_EQ(mbuf_append(m, more.data(), c.append), 0);
        EXPECT_EQ(room(m), c.room_after) << c.append;
        EXPECT_EQ(mbuf_size(m), 8192 + c.append);
        // The bytes on both sides of the old end show that growing kept the earlier contents and
        // put the new ones directly behind them.
        EXPECT_EQ(m->data[8191], 1);
        EXPECT_EQ(m->data[8192], 2);
        mbuf_free(m);
    }
}

TEST(PgpMbuf, GrabForbidsAppendAndStealHandsOver)
{
    Mbuf *m = mbuf_create(16);
    const uint8 abc[] = {'a', 'b', 'c'};
    ASSERT_EQ(mbuf_append(m, abc, 3), 0);
    uint8 *p;
    // Asking for 10 bytes when 3 are there yields 3 and moves the read position past them. From
    // then on appending is refused, since a buffer that grows may move and leave p dangling.
    // Rewinding makes the same bytes readable again.
    EXPECT_EQ(mbuf_grab(m, 10, &p), 3);
    EXPECT_EQ(memcmp(p, abc, 3), 0);
    EXPECT_EQ(mbuf_avail(m), 0);
    EXPECT_EQ(mbuf_tell(m), 3);
    EXPECT_EQ(mbuf_append(m, abc, 1), PXE_BUG);
    mbuf_rewind(m);
    EXPECT_EQ(mbuf_avail(m), 3);
    uint8 *stolen;
    // Stealing passes ownership of the memory to the caller: stolen is still valid after mbuf_free
    // and needs its own pfree.
    EXPECT_EQ(mbuf_steal_data(m, &stolen), 3);
    EXPECT_EQ(stolen[2], 'c');
    mbuf_free(m);
    pfree(stolen);

    // A buffer made around the caller's memory cannot grow, so even a one-byte append is refused.
    uint8 ro[2] = {1, 2};
    Mbuf *r = mbuf_create_from_data(ro, 2);
    EXPECT_EQ(mbuf_append(r, abc, 1), PXE_BUG);
    mbuf_free(r);
}

// A fixed read is all or nothing from the caller's view: 3 bytes for a request of 4 is an error,
// not a short count. With 5 available it takes 4 and succeeds. The error text is the general one,
// so a user cannot tell truncation from other damage.
TEST(PgpMbuf, FixedReads)
{
    struct Case {
        int have;
        int want;
        int res;
    } cases[] = {{3, 4, PXE_MBUF_SHORT_READ}, {0, 4, PXE_MBUF_SHORT_READ}, {4, 4, 0}, {5, 4, 0}};
    for (const Case &c : cases) {
        Bytes data = pattern(c.have, 7);
        Mbuf *m = mbuf_create_from_data(data.data(), c.have);
        PullFilter *pf;
        ASSERT_EQ(pullf_create_mbuf_reader(&pf, m), 0);
        uint8 dst[8];
        EXPECT_EQ(pullf_read_fixed(pf, c.want, dst), c.res) << c.have;
        if (c.res == 0) {
            EXPECT_EQ(memcmp(dst, data.data(), c.want), 0);
        }
        pullf_free(pf);
        mbuf_free(m);
    }
    EXPECT_STREQ(px_strerror(PXE_MBUF_SHORT_READ), "Corrupt data");
}

/* A pull filter that hands out at most 3 bytes per read, for read_max. */
int three_at_a_time(void *, PullFilter *src, int len, uint8 **data_p, uint8 *, int)
{
    return pullf_read(src, len > 3 ? 3 : len, data_p);
}
// The initialiser order is init, pull, free. With no init the filter has no state of its own.
const PullFilterOps three_ops = {nullptr, three_at_a_time, nullptr};

TEST(PgpMbuf, ReadMaxGathersShortReads)
{
    Bytes data = pattern(10, 1);
    Mbuf *m = mbuf_create_from_data(data.data(), 10);
    PullFilter *src, *pf;
    ASSERT_EQ(pullf_create_mbuf_reader(&src, m), 0);
    ASSERT_EQ(pullf_create(&pf, &three_ops, nullptr, src), 0);
    uint8 tmp[16];
    uint8 *p;
    // The 8 bytes arrive as 3, 3 and 2, so they have to be gathered in tmp, and p points there
    // instead of into the source. Two of the 10 bytes remain for the next call, and the call after
    // that returns 0 for the end.
    EXPECT_EQ(pullf_read_max(pf, 8, &p, tmp), 8);
    EXPECT_EQ(p, tmp);
    EXPECT_EQ(memcmp(p, data.data(), 8), 0);
    EXPECT_EQ(pullf_read_max(pf, 8, &p, tmp), 2) << "the source ended";
    EXPECT_EQ(pullf_read_max(pf, 8, &p, tmp), 0);
    // Freeing a filter does not free the one it reads from. The chain is taken down from the top,
    // and the memory buffer goes last.
    pullf_free(pf);
    pullf_free(src);
    mbuf_free(m);
}

/* A push filter of 16384-byte blocks that records what it is given. */
std::vector<int> pushed;
int block_init(PushFilter *, void *, void **)
{
    return 16384;
}
int block_push(PushFilter *, void *, const uint8 *, int len)
{
    // The lengths go into a shared vector, so each case has to clear it before it writes.
    pushed.push_back(len);
    return 0;
}
// A push callback reports success with 0 and failure with a negative code. A positive result is
// neither, and pushf_write must turn it into PXE_BUG.
int positive_push(PushFilter *, void *, const uint8 *, int)
{
    return 1;
}
const PushFilterOps block_ops = {block_init, block_push, nullptr, nullptr};
// Without an init callback there is no block size and nothing is held back, so a single byte
// reaches positive_push during the write itself.
const PushFilterOps positive_ops = {nullptr, positive_push, nullptr, nullptr};

TEST(PgpMbuf, PushBlocks)
{
    // A buffer filled exactly is pushed at once, but a full block left at the end of one larger
    // write waits: 32768 bytes push one block and keep the other for the flush. 40000 bytes push
    // two and keep 40000 - 32768 = 7232. The flush passes on whatever is left, even 0 bytes, and
    // that empty push is what lets a packet writer close a chunked packet.
    struct Case {
        std::vector<int> writes;
        std::vector<int> before_flush;
        std::vector<int> after_flush;
    } cases[] = {
        {{16384}, {16384}, {16384, 0}},
        {{32768}, {16384}, {16384, 16384}},
        {{16383}, {}, {16383}},
        {{16383, 1}, {16384}, {16384, 0}},
        {{16383, 2}, {16384}, {16384, 1}},
        {{40000}, {16384, 16384}, {16384, 16384, 7232}},
        {{}, {}, {0}},
    };
    Bytes data(40000, 9);
    for (const Case &c : cases) {
        pushed.clear();
        PushFilter *pf;
        ASSERT_EQ(pushf_create(&pf, &block_ops, nullptr, nullptr), 0);
        for (int w : c.writes)
            ASSERT_EQ(pushf_write(pf, data.data(), w), 0);
        EXPECT_EQ(pushed, c.before_flush);
        ASSERT_EQ(pushf_flush(pf), 0);
        EXPECT_EQ(pushed, c.after_flush);
        pushf_free(pf);
    }
    PushFilter *pf;
    ASSERT_EQ(pushf_create(&pf, &positive_ops, nullptr, nullptr), 0);
    EXPECT_EQ(pushf_write(pf, data.data(), 1), PXE_BUG);
    pushf_free(pf);
}

/* Packet framing */

struct Reader {
    // The buffer m is built around this vector, so the vector has to live as long as m and must
    // not change size.
    Bytes data;
    Mbuf *m;
    PullFilter *pf;
    explicit Reader(Bytes d) : data(std::move(d))
    {
        m = mbuf_create_from_data(data.data(), (int) data.size());
        pullf_create_mbuf_reader(&pf, m);
    }
    ~Reader()
    {
        // The filter reads from m and therefore goes first.
        pullf_free(pf);
        mbuf_free(m);
    }
};

struct Writer {
    Mbuf *m;
    PushFilter *pf;
    Writer()
    {
        m = mbuf_create(0);
        pushf_create_mbuf_writer(&pf, m);
    }
    ~Writer()
    {
        pushf_free(pf);
        mbuf_free(m);
    }
    // Holds only what has reached m. A filter stacked on pf may still keep back part of a block,
    // so it must be flushed before this is called.
    Bytes bytes() const { return Bytes(m->data, m->data_end); }
};

TEST(PgpPacket, OldFormatHeader)
{
    // 0x8C is 10 0011 00 in binary: the old format, tag 3, and a one-byte length, here 0x20 = 32.
    // The parser reads the header alone, so the absent body does not matter, and a second call
    // finds a clean end.
    Reader r({0x8C, 0x20});
    uint8 tag;
    int len;
    EXPECT_EQ(pgp_parse_pkt_hdr(r.pf, &tag, &len, 0), PKT_NORMAL);
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(len, 32);
    EXPECT_EQ(pgp_parse_pkt_hdr(r.pf, &tag, &len, 0), 0) << "no more packets";

    // The low two bits pick the length form. 0x99 means tag 6 with two bytes, 0x010D = 269. 0xA2
    // means tag 8 with four bytes, where 16777216 is the largest length accepted. 0xAF has no
    // length, so its body runs to the end of the enclosing data, and that is allowed only when the
    // caller asks for it. 0x0C lacks the top bit every header has.
    struct Case {
        Bytes hdr;
        int allow_ctx;
        int res;
        int tag;
        int len;
    } cases[] = {
        {{0x99, 0x01, 0x0D}, 0, PKT_NORMAL, 6, 269},
        {{0xA2, 0x01, 0x00, 0x00, 0x00}, 0, PKT_NORMAL, 8, 16777216},
        {{0xA2, 0x01, 0x00, 0x00, 0x01}, 0, PXE_PGP_CORRUPT_DATA, 0, 0},
        {{0xAF}, 1, PKT_CONTEXT, 11, 0},
        {{0xAF}, 0, PXE_PGP_CORRUPT_DATA, 0, 0},
        {{0x0C, 0x20}, 0, PXE_PGP_CORRUPT_DATA, 0, 0},
        {{0x99, 0x01}, 0, PXE_MBUF_SHORT_READ, 0, 0},
    };
    for (const Case &c : cases) {
        Reader rc(c.hdr);
        tag = 0;
        len = 0;
        int res = pgp_parse_pkt_hdr(rc.pf, &tag, &len, c.allow_ctx);
        EXPECT_EQ(res, c.res) << (int) c.hdr[0];
        if (res > 0) {
            EXPECT_EQ(tag, c.tag);
            EXPECT_EQ(len, c.len);
        }
    }
}

TEST(PgpPacket, NewFormatLengths)
{
    // The values sit on both sides of each change of form: one byte up to 191, two bytes up to
    // 8383, then 0xFF and four bytes.
    struct Case {
        int len;
        size_t bytes;
    } cases[] = {{0, 1}, {191, 1}, {192, 2}, {8383, 2}, {8384, 5}, {16777216, 5}};
    for (const Case &c : cases) {
        uint8 buf[8];
        buf[0] = 0xC0 | 11;
        // render_newlen returns the position after the last byte it wrote, so the tag byte at
        // buf[0] is subtracted to get the size of the length alone.
        uint8 *end = render_newlen(buf + 1, c.len);
        EXPECT_EQ((size_t) (end - buf - 1), c.bytes) << c.len;
        Reader r(Bytes(buf, end));
        uint8 tag;
        int len;
        EXPECT_EQ(pgp_parse_pkt_hdr(r.pf, &tag, &len, 0), PKT_NORMAL);
        EXPECT_EQ(tag, 11);
        EXPECT_EQ(len, c.len);
    }
    // Second bytes from 0xE0 to 0xFE announce a chunk of 2 to the power of the low five bits: 0xEE
    // gives 2^14 = 16384 and 0xF8 gives 2^24, the limit. 0xDF 0xFF is (31 * 256) + 255 + 192 =
    // 8383. The length 0x80000000 would be negative as an int and has to be refused.
    struct Raw {
        Bytes hdr;
        int res;
        int len;
    } raws[] = {
        {{0xCB, 0xE0}, PKT_STREAM, 1},
        {{0xCB, 0xEE}, PKT_STREAM, 16384},
        {{0xCB, 0xF8}, PKT_STREAM, 16777216},
        {{0xCB, 0xF9}, PXE_PGP_CORRUPT_DATA, 0},
        {{0xCB, 0xFE}, PXE_PGP_CORRUPT_DATA, 0},
        {{0xCB, 0xFF, 0x01, 0x00, 0x00, 0x00}, PKT_NORMAL, 16777216},
        {{0xCB, 0xFF, 0x01, 0x00, 0x00, 0x01}, PXE_PGP_CORRUPT_DATA, 0},
        {{0xCB, 0xFF, 0x80, 0x00, 0x00, 0x00}, PXE_PGP_CORRUPT_DATA, 0},
        {{0xCB, 0xC0, 0x00}, PKT_NORMAL, 192},
        {{0xCB, 0xDF, 0xFF}, PKT_NORMAL, 8383},
    };
    for (const Raw &c : raws) {
        Reader r(c.hdr);
        uint8 tag;
        // Starts at a value no header can give, so a length that was never stored cannot pass for
        // a real one.
        int len = -1;
        int res = pgp_parse_pkt_hdr(r.pf, &tag, &len, 0);
        EXPECT_EQ(res, c.res) << (int) c.hdr[1];
        if (res > 0) {
            EXPECT_EQ(len, c.len) << (int) c.hdr[1];
        }
    }
}

TEST(PgpPacket, StreamingWriterAndReaderAcrossChunks)
{
    // Below 16384 bytes the whole body is known at the flush and gets an ordinary length. At 16384
    // a chunk header 0xEE goes out first, and a chunk must be followed by a final length, here
    // 0x00 for nothing more. With 16385 bytes the final part holds one byte.
    struct Case {
        size_t n;
        Bytes head;
        Bytes tail;
    } cases[] = {
        {0, {0xCB, 0x00}, {}},
        {16384, {0xCB, 0xEE}, {0x00}},
        {100, {0xCB, 100}, {}},
        {16385, {0xCB, 0xEE}, {}},
    };
    for (const Case &c : cases) {
        Writer w;
        PushFilter *pkt;
        ASSERT_EQ(pgp_create_pkt_writer(w.pf, PGP_PKT_LITERAL_DATA, &pkt), 0);
        Bytes body = pattern(c.n, 3);
        ASSERT_EQ(pushf_write(pkt, body.data(), (int) c.n), 0);
        // The flush writes the last length and the remaining data, so it has to come before the
        // filter is freed and before the output is read.
        ASSERT_EQ(pushf_flush(pkt), 0);
        pushf_free(pkt);
        Bytes out = w.bytes();
        ASSERT_GE(out.size(), c.head.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.head.size()), c.head) << c.n;
        EXPECT_EQ(Bytes(out.end() - c.tail.size(), out.end()), c.tail) << c.n;
        if (c.n == 16384) {
            EXPECT_EQ(out.size(), 2 + 16384 + 1u);
        }

        Reader r(out);
        uint8 tag;
        int len;
        int kind = pgp_parse_pkt_hdr(r.pf, &tag, &len, 0);
        ASSERT_GT(kind, 0);
        PullFilter *pr;
        ASSERT_EQ(pgp_create_pkt_reader(&pr, r.pf, len, kind, nullptr), 0);
        Bytes back;
        uint8 *p;
        int got;
        // Reads of 5000 bytes do not line up with the 16384-byte chunk, so the reader has to step
        // over the inner length by itself. The loop also stops on an error, which the check for
        // exactly 0 afterwards tells from a normal end.
        while ((got = pullf_read(pr, 5000, &p)) > 0)
            back.insert(back.end(), p, p + got);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(back, body) << c.n;
        pullf_free(pr);
    }
}

TEST(PgpPacket, ExpectEnd)
{
    Reader r({0xCB, 0x02, 0x01, 0x02});
    uint8 tag;
    int len;
    int kind = pgp_parse_pkt_hdr(r.pf, &tag, &len, 0);
    PullFilter *pr;
    ASSERT_EQ(pgp_create_pkt_reader(&pr, r.pf, len, kind, nullptr), 0);
    // The packet still holds two bytes, so the first call reports an error, but it consumes them
    // in doing so. The second call then finds the end.
    EXPECT_EQ(pgp_expect_packet_end(pr), PXE_PGP_CORRUPT_DATA);
    EXPECT_EQ(pgp_expect_packet_end(pr), 0);
    pullf_free(pr);
}

/* CFB */

Bytes cfb_run(int algo, const Bytes &key, bool resync, bool enc, const Bytes &in, const std::vector<int> &pieces)
{
    PgpCfb *cfb;
    // No IV is given, which means a block of zeros; the key stream test relies on this when it
    // encrypts a zero block.
    EXPECT_EQ(pgp_cfb_create(&cfb, algo, key.data(), (int) key.size(), resync, nullptr), 0);
    Bytes out(in.size());
    size_t pos = 0;
    size_t k = 0;
    while (pos < in.size()) {
        // The piece sizes are used in rotation until the input is spent, and the last one is cut
        // to fit. An empty list means one call for everything. A size of 0 must not be the only
        // entry, or the loop would not advance.
        size_t n = pieces.empty() ? in.size() : (size_t) pieces[k++ % pieces.size()];
        if (n > in.size() - pos)
            n = in.size() - pos;
        (enc ? pgp_cfb_encrypt : pgp_cfb_decrypt)(cfb, in.data() + pos, (int) n, out.data() + pos);
        pos += n;
    }
    pgp_cfb_free(cfb);
    return out;
}

// One AES-128 block straight from OpenSSL, so the key stream is checked against something other
// than the code under test. Padding is off to get exactly one block, and the buffer is larger than
// that until it is trimmed at the end.
Bytes aes_block(const Bytes &key, const uint8 *in)
{
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(c, 0);
    Bytes out(32);
    int l;
    EVP_EncryptUpdate(c, out.data(), &l, in, 16);
    EVP_CIPHER_CTX_free(c);
    out.resize(16);
    return out;
}

// Splitting the input must not change the output, so the state has to carry over inside a block.
// Pieces of 1 and 7 stop at odd places, 4096 covers whole blocks, and 1, 2, 3, 17 mixes both. The
// ciphers bring block sizes of 16 bytes (codes 7 and 9) and 8 bytes (4, 2 and 3).
TEST(PgpCfb, PiecesEqualOneCallBothVariants)
{
    Bytes plain = pattern(10000, 5);
    struct Case {
        int algo;
        size_t klen;
    } ciphers[] = {{7, 16}, {9, 32}, {4, 16}, {2, 24}, {3, 16}};
    for (const Case &c : ciphers) {
        Bytes key = pattern(c.klen, 77);
        for (bool resync : {false, true}) {
            Bytes whole = cfb_run(c.algo, key, resync, true, plain, {});
            for (std::vector<int> pieces : {std::vector<int>{1}, {7}, {4096}, {1, 2, 3, 17}}) {
                EXPECT_EQ(cfb_run(c.algo, key, resync, true, plain, pieces), whole)
                    << c.algo << " resync " << resync << " piece " << pieces[0];
                EXPECT_EQ(cfb_run(c.algo, key, resync, false, whole, pieces), plain)
                    << c.algo << " resync " << resync << " piece " << pieces[0];
            }
            // A cipher that merely copied its input would pass every comparison above, so the
            // output also has to differ from the plain text.
            EXPECT_NE(whole, plain);
        }
        // The resync flag has to make a difference under the same key; otherwise both variants
        // could be running the same code.
        EXPECT_NE(cfb_run(c.algo, key, true, true, plain, {}), cfb_run(c.algo, key, false, true, plain, {}));
    }
}

TEST(PgpCfb, KeyStreamBlocks)
{
    Bytes key = pattern(16, 11);
    Bytes plain = pattern(64, 1);
    Bytes zero(16, 0);
    // The first key stream block is the zero IV encrypted, and both variants share it.
    Bytes e0 = aes_block(key, zero.data());

    Bytes normal = cfb_run(7, key, false, true, plain, {});
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(normal[i], plain[i] ^ e0[i]);
    /* The second block's key stream is the first ciphertext block encrypted. */
    Bytes e1 = aes_block(key, normal.data());
    for (int i = 16; i < 32; i++)
        EXPECT_EQ(normal[i], plain[i] ^ e1[i - 16]);

    Bytes rs = cfb_run(7, key, true, true, plain, {});
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(rs[i], plain[i] ^ e0[i]);
    // In the resync variant only two bytes of this block are used. The message prefix is 16 + 2 =
    // 18 bytes long, and after it the feedback restarts from the last 16 ciphertext bytes, indexes
    // 2 to 17.
    Bytes k1 = aes_block(key, rs.data());
    EXPECT_EQ(rs[16], plain[16] ^ k1[0]);
    EXPECT_EQ(rs[17], plain[17] ^ k1[1]);
    /* Byte 19 (index 18) starts a run over ciphertext bytes 3 to 18. */
    Bytes k2 = aes_block(key, rs.data() + 2);
    for (int i = 18; i < 34; i++)
        EXPECT_EQ(rs[i], plain[i] ^ k2[i - 18]) << i;
}

/* String-to-key */

Bytes sha1(const Bytes &in)
{
    Bytes out(20);
    SHA1(in.data(), in.size(), out.data());
    return out;
}

TEST(PgpS2k, Modes)
{
    const std::string pw = "password";
    const uint8 *pwb = reinterpret_cast<const uint8 *>(pw.data());
    Bytes pwv(pw.begin(), pw.end());

    PgpS2k s;
    // Clears the salt and the count too, so modes that do not use them start from a known state.
    memset(&s, 0, sizeof(s));
    s.mode = 0;
    s.digest_algo = 2;
    // AES-128 needs 16 bytes and SHA-1 gives 20, so the key is the front of a single hash and the
    // last 4 bytes are dropped.
    ASSERT_EQ(pgp_s2k_process(&s, 7, pwb, (int) pw.size()), 0);
    EXPECT_EQ(s.key_len, 16);
    Bytes h = sha1(pwv);
    EXPECT_EQ(Bytes(s.key, s.key + 16), Bytes(h.begin(), h.begin() + 16));

    /* Two passes for AES-256, the second after one zero byte. */
    ASSERT_EQ(pgp_s2k_process(&s, 9, pwb, (int) pw.size()), 0);
    EXPECT_EQ(s.key_len, 32);
    Bytes pre = pwv;
    pre.insert(pre.begin(), 0);
    Bytes h2 = sha1(pre);
    // 32 key bytes take all 20 of the first hash and 12 of the second.
    EXPECT_EQ(Bytes(s.key, s.key + 20), h);
    EXPECT_EQ(Bytes(s.key + 20, s.key + 32), Bytes(h2.begin(), h2.begin() + 12));

    memset(&s, 0, sizeof(s));
    s.mode = 1;
    s.digest_algo = 2;
    memcpy(s.salt, "saltsalt", 8);
    ASSERT_EQ(pgp_s2k_process(&s, 7, pwb, (int) pw.size()), 0);
    // Mode 1 hashes the salt first and the password after it; the reverse order would give another
    // key.
    Bytes salted = {'s', 'a', 'l', 't', 's', 'a', 'l', 't'};
    for (uint8 ch : pwv)
        salted.push_back(ch);
    Bytes hs = sha1(salted);
    EXPECT_EQ(Bytes(s.key, s.key + 16), Bytes(hs.begin(), hs.begin() + 16));

    /* Mode 3 with 0x60: 65,536 bytes of repeated salt and password. */
    struct Iter {
        std::string pw;
        uint8 count;
        size_t hashed;
    } iters[] = {{"password", 0x60, 65536}, {"", 0x60, 65536}, {"password", 0x61, 69632},
                 {std::string(70000, 'p'), 0x60, 70008}};
    for (const Iter &c : iters) {
        memset(&s, 0, sizeof(s));
        s.mode = 3;
        s.digest_algo = 2;
        s.iter = c.count;
        memcpy(s.salt, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        ASSERT_EQ(pgp_s2k_process(&s, 7, reinterpret_cast<const uint8 *>(c.pw.data()), (int) c.pw.size()), 0);
        Bytes unit = {1, 2, 3, 4, 5, 6, 7, 8};
        for (char ch : c.pw)
            unit.push_back((uint8) ch);
        // Builds the hashed input in full, the plain way, to compare with a result that the tested
        // code may reach piece by piece.
        Bytes stream;
        while (stream.size() < c.hashed)
            stream.insert(stream.end(), unit.begin(), unit.end());
        stream.resize(c.hashed);
        Bytes want = sha1(stream);
        EXPECT_EQ(Bytes(s.key, s.key + 16), Bytes(want.begin(), want.begin() + 16)) << c.pw.size();
    }

    // Mode 2 is refused whatever the other fields say. Then the mode is made valid so that the
    // cipher is what fails, and last the digest is made unknown under a good cipher; each call has
    // one fault.
    memset(&s, 0, sizeof(s));
    s.mode = 2;
    s.digest_algo = 2;
    EXPECT_EQ(pgp_s2k_process(&s, 7, pwb, 1), PXE_PGP_BAD_S2K_MODE);
    s.mode = 0;
    EXPECT_EQ(pgp_s2k_process(&s, 5, pwb, 1), PXE_PGP_UNSUPPORTED_CIPHER);
    s.digest_algo = 4;
    EXPECT_EQ(pgp_s2k_process(&s, 7, pwb, 1), PXE_PGP_CORRUPT_DATA);
}

TEST(PgpS2k, ReadAndFill)
{
    // A specifier is the mode, the digest, 8 salt bytes for modes 1 and 3, and one count byte for
    // mode 3. Mode 2 fails although its bytes have the same shape as mode 1, and a salt cut after
    // 3 bytes is a short read.
    struct Case {
        Bytes specifier;
        int res;
    } cases[] = {
        {{0, 2}, 0},
        {{1, 2, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {{3, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}, 0},
        {{2, 2, 1, 2, 3, 4, 5, 6, 7, 8}, PXE_PGP_BAD_S2K_MODE},
        {{4, 2}, PXE_PGP_BAD_S2K_MODE},
        {{3, 2, 1, 2, 3}, PXE_MBUF_SHORT_READ},
    };
    for (const Case &c : cases) {
        Reader r(c.specifier);
        PgpS2k s;
        EXPECT_EQ(pgp_s2k_read(r.pf, &s), c.res) << (int) c.specifier[0];
    }
    EXPECT_STREQ(px_strerror(PXE_PGP_BAD_S2K_MODE), "Bad S2K mode");
    // The count byte is drawn at random, hence the repeated tries. The allowed range runs from
    // 65536 hashed bytes at 0x60 to 31 << 13 = 253952 at 0x7F.
    for (int i = 0; i < 50; i++) {
        PgpS2k s;
        ASSERT_EQ(pgp_s2k_fill(&s, 3, 2), 0);
        EXPECT_GE(s.iter, 0x60);
        EXPECT_LE(s.iter, 0x7F);
    }
    PgpS2k a, b;
    ASSERT_EQ(pgp_s2k_fill(&a, 1, 2), 0);
    ASSERT_EQ(pgp_s2k_fill(&b, 1, 2), 0);
    // Two fills must not share a salt; by chance 8 random bytes would agree once in 2^64.
    EXPECT_NE(memcmp(a.salt, b.salt, 8), 0);
    EXPECT_EQ(pgp_s2k_fill(&a, 2, 2), PXE_PGP_BAD_S2K_MODE);
}

/* Tables and the context */

TEST(PgpTables, NamesAndCodes)
{
    // Names match without regard to case, but a hyphen makes "aes-256" unknown. Several names may
    // share a code, as "aes" and "aes128" do with 7, and the way back from a code gives just one
    // of them.
    struct Case {
        const char *name;
        int code;
    } ciphers[] = {{"aes256", 9}, {"AES256", 9}, {"Aes256", 9}, {"aes-256", PXE_PGP_UNSUPPORTED_CIPHER},
                   {"bf", 4},     {"blowfish", 4}, {"aes", 7},  {"aes128", 7},
                   {"aes192", 8}, {"3des", 2},    {"cast5", 3}, {"twofish", 10}};
    for (const Case &c : ciphers)
        EXPECT_EQ(pgp_get_cipher_code(c.name), c.code) << c.name;
    EXPECT_STREQ(pgp_get_cipher_name(4), "bf");
    EXPECT_STREQ(pgp_get_cipher_name(7), "aes");
    EXPECT_STREQ(pgp_get_digest_name(2), "sha1");
    EXPECT_EQ(pgp_get_digest_code("SHA-1"), 2);
    EXPECT_EQ(pgp_get_digest_code("sha3"), PXE_PGP_UNSUPPORTED_HASH);
    PxCipher *c;
    // Code 10 has a name in the table but no cipher behind it, so loading it is reported as
    // unsupported. Code 5 is not in the table at all and counts as corrupt data.
    EXPECT_EQ(pgp_load_cipher(10, &c), PXE_PGP_UNSUPPORTED_CIPHER);
    EXPECT_EQ(pgp_load_cipher(5, &c), PXE_PGP_CORRUPT_DATA);
    // An unknown code gives size 0 instead of an error, so a caller has to test for 0 before using
    // the size.
    EXPECT_EQ(pgp_get_cipher_key_size(5), 0u);
    EXPECT_EQ(pgp_get_cipher_block_size(5), 0u);
    EXPECT_EQ(pgp_get_cipher_key_size(8), 24u);
    PxDigest *d;
    EXPECT_EQ(pgp_load_digest(4, &d), PXE_PGP_CORRUPT_DATA);

    PgpContext *ctx;
    ASSERT_EQ(pgp_init(&ctx), 0);
    EXPECT_EQ(ctx->cipher_algo, 7);
    // -1 is not a cipher code, so an S2K cipher nobody chose stays distinct from any real choice.
    EXPECT_EQ(ctx->s2k_cipher_algo, -1);
    EXPECT_EQ(ctx->s2k_mode, 3);
    EXPECT_EQ(ctx->compress_level, 6);
    EXPECT_EQ(pgp_set_cipher_algo(ctx, "twofish2"), PXE_PGP_UNSUPPORTED_CIPHER);
    EXPECT_EQ(ctx->cipher_algo, 7) << "unchanged";
    EXPECT_EQ(pgp_set_compress_level(ctx, 9), 0);
    EXPECT_EQ(pgp_set_compress_level(ctx, 10), PXE_ARGUMENT_ERROR);
    EXPECT_EQ(pgp_set_compress_level(ctx, -1), PXE_ARGUMENT_ERROR);
    // Algorithm 3 can be selected here although creating its filter later fails; 4 is out of range
    // from the start.
    EXPECT_EQ(pgp_set_compress_algo(ctx, 3), 0);
    EXPECT_EQ(pgp_set_compress_algo(ctx, 4), PXE_ARGUMENT_ERROR);
    EXPECT_EQ(pgp_set_s2k_mode(ctx, 2), PXE_ARGUMENT_ERROR);
    EXPECT_EQ(pgp_set_symkey(ctx, reinterpret_cast<const uint8 *>("x"), 0), PXE_ARGUMENT_ERROR);
    // Any non-zero argument is stored as 1.
    pgp_disable_mdc(ctx, 5);
    EXPECT_EQ(ctx->disable_mdc, 1);
    pgp_free(ctx);
}

/* Messages through the encoder and decoder */

Bytes encrypt_sym(const Bytes &data, const char *psw, void (*setup)(PgpContext *) = nullptr)
{
    PgpContext *ctx;
    pgp_init(&ctx);
    // The options are applied before the password is set and before encryption, which reads them
    // from the context.
    if (setup)
        setup(ctx);
    pgp_set_symkey(ctx, reinterpret_cast<const uint8 *>(psw), (int) strlen(psw));
    Bytes in = data;
    Mbuf *src = mbuf_create_from_data(in.data(), (int) in.size());
    Mbuf *dst = mbuf_create(0);
    EXPECT_EQ(pgp_encrypt(ctx, src, dst), 0);
    Bytes out(dst->data, dst->data_end);
    mbuf_free(src);
    mbuf_free(dst);
    pgp_free(ctx);
    return out;
}

// The context keeps its defaults, so cipher, S2K and compression have to come from the message.
// The output is handed over on failure as well, and tests that only want the code pass null.
int decrypt_sym(const Bytes &msg, const char *psw, Bytes *out)
{
    PgpContext *ctx;
    pgp_init(&ctx);
    pgp_set_symkey(ctx, reinterpret_cast<const uint8 *>(psw), (int) strlen(psw));
    Bytes in = msg;
    Mbuf *src = mbuf_create_from_data(in.data(), (int) in.size());
    Mbuf *dst = mbuf_create(0);
    int res = pgp_decrypt(ctx, src, dst);
    if (out)
        *out = Bytes(dst->data, dst->data_end);
    mbuf_free(src);
    mbuf_free(dst);
    pgp_free(ctx);
    return res;
}

TEST(PgpMessage, RoundTripsAndTampering)
{
    Bytes data = pattern(50000, 9);
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    // Between them they cover messages without the integrity check, both compression algorithms, a
    // separate session key and an S2K cipher that differs from the data cipher.
    void (*setups[])(PgpContext *) = {
        nullptr,
        [](PgpContext *c) { pgp_disable_mdc(c, 1); },
        [](PgpContext *c) { pgp_set_compress_algo(c, 1); },
        [](PgpContext *c) { pgp_set_compress_algo(c, 2); pgp_disable_mdc(c, 1); },
        [](PgpContext *c) { pgp_set_sess_key(c, 1); pgp_set_cipher_algo(c, "bf"); },
        [](PgpContext *c) { pgp_set_s2k_cipher_algo(c, "aes256"); },
        [](PgpContext *c) { pgp_set_s2k_cipher_algo(c, "3des"); pgp_set_cipher_algo(c, "cast5"); },
    };
    for (auto setup : setups) {
        Bytes msg = encrypt_sym(data, "pw", setup);
        Bytes back;
        EXPECT_EQ(decrypt_sym(msg, "pw", &back), 0);
        EXPECT_EQ(back, data);
        /*
         * With the integrity check, one changed byte anywhere after the
         * session-key packet fails (without it, only what breaks the
         * structure is noticed).
         */
        if (msg[15] != (0xC0 | PGP_PKT_SYMENCRYPTED_DATA_MDC) && msg[30] != (0xC0 | PGP_PKT_SYMENCRYPTED_DATA_MDC))
            continue;
        // The three places are the middle, the last byte, which belongs to the stored SHA-1, and
        // byte 40, near the start of the encrypted data.
        for (size_t at : {msg.size() / 2, msg.size() - 1, (size_t) 40}) {
            Bytes bad = msg;
            bad[at] ^= 0x01;
            int res = decrypt_sym(bad, "pw", nullptr);
            EXPECT_LT(res, 0) << at;
        }
    }
}

TEST(PgpMessage, IndeterminateLiteralInsideMdcData)
{
    /*
     * Built by hand: a tag 3 packet with the simple S2K (the key is the
     * first 16 bytes of the password's SHA-1), then tag 18 holding the
     * prefix, an old-format literal packet of indeterminate length and the
     * MDC, so the buffered integrity check reads it.
     */
    Bytes pwv = {'p', 'w'};
    Bytes h0 = sha1(pwv);
    Bytes key(h0.begin(), h0.begin() + 16);
    // The prefix is 16 bytes plus a repeat of its last two. The copy at 16 and 17 is what a reader
    // can compare after decrypting.
    Bytes plain = pattern(18, 0);
    plain[16] = plain[14];
    plain[17] = plain[15];
    // 0xAF is tag 11 without a length. After it come the type, an empty file name and four time
    // bytes, so the data begins at index 7.
    Bytes lit = {0xAF, 'b', 0, 0, 0, 0, 0};
    Bytes body = pattern(20000, 4);
    lit.insert(lit.end(), body.begin(), body.end());
    plain.insert(plain.end(), lit.begin(), lit.end());
    plain.push_back(0xD3);
    plain.push_back(0x14);
    // The hash is taken after 0xD3 0x14, the MDC packet's tag and its length of 20, were added,
    // because it covers them too.
    Bytes h = sha1(plain);
    plain.insert(plain.end(), h.begin(), h.end());
    Bytes enc = cfb_run(7, key, false, true, plain, {});

    Writer w;
    // Tag 3, length 4, then version 4, cipher 7 (AES-128), S2K mode 0 and digest 2 (SHA-1). No
    // encrypted session key follows, so the password's key encrypts the data directly.
    Bytes tag3 = {0xC3, 0x04, 0x04, 0x07, 0x00, 0x02};
    pushf_write(w.pf, tag3.data(), (int) tag3.size());
    PushFilter *pkt;
    ASSERT_EQ(pgp_create_pkt_writer(w.pf, PGP_PKT_SYMENCRYPTED_DATA_MDC, &pkt), 0);
    uint8 ver = 1;
    // The version byte stands in front of the encrypted data and is neither encrypted nor hashed.
    pushf_write(pkt, &ver, 1);
    pushf_write(pkt, enc.data(), (int) enc.size());
    pushf_flush(pkt);
    pushf_free(pkt);
    Bytes msg = w.bytes();

    Bytes back;
    EXPECT_EQ(decrypt_sym(msg, "pw", &back), 0);
    EXPECT_EQ(back, body);
    Bytes bad = msg;
    // The last 20 bytes carry the encrypted hash, so this changes the stored hash while the data
    // stays as it was.
    bad[bad.size() - 5] ^= 1;
    EXPECT_EQ(decrypt_sym(bad, "pw", nullptr), PXE_PGP_CORRUPT_DATA);
    bad = msg;
    bad[msg.size() - 23] ^= 1; /* inside the MDC header */
    EXPECT_EQ(decrypt_sym(bad, "pw", nullptr), PXE_PGP_CORRUPT_DATA);
    // A wrong password only has to fail; which code it gives is left open.
    EXPECT_EQ(decrypt_sym(msg, "wrong", nullptr) < 0, true);
}

TEST(PgpMessage, LayoutWrittenUnderAKnownKey)
{
    /* With the simple S2K the key is the password's SHA-1: the body can be read here. */
    Bytes data = {'h', 'i'};
    // The clock is read before and after encryption, so the time in the packet can be checked
    // without knowing it exactly.
    time_t before = time(nullptr);
    Bytes msg = encrypt_sym(data, "pw", [](PgpContext *c) { pgp_set_s2k_mode(c, 0); });
    time_t after = time(nullptr);
    ASSERT_EQ(Bytes(msg.begin(), msg.begin() + 6), (Bytes{0xC3, 0x04, 0x04, 0x07, 0x00, 0x02}));
    ASSERT_EQ(msg[6], 0xC0 | PGP_PKT_SYMENCRYPTED_DATA_MDC);
    // One byte is enough for the length here: 1 version + 18 prefix + 10 literal + 22 MDC = 51,
    // below 192.
    size_t body_len = msg[7];
    ASSERT_EQ(msg.size(), 8 + body_len);
    ASSERT_EQ(msg[8], 1) << "version";
    Bytes h = sha1({'p', 'w'});
    // Byte 8 is the unencrypted version, so decryption starts at 9. With the integrity check in
    // use, the CFB runs without resync.
    Bytes plain = cfb_run(7, Bytes(h.begin(), h.begin() + 16), false, false, Bytes(msg.begin() + 9, msg.end()), {});
    /* Prefix: 16 random bytes and a copy of the last two. */
    EXPECT_EQ(plain[16], plain[14]);
    EXPECT_EQ(plain[17], plain[15]);
    /* The literal packet: tag 11, length 8, "b", no name, the time, the data. */
    Bytes lit(plain.begin() + 18, plain.begin() + 18 + 10);
    EXPECT_EQ(lit[0], 0xC0 | PGP_PKT_LITERAL_DATA);
    EXPECT_EQ(lit[1], 8);
    EXPECT_EQ(lit[2], 'b');
    EXPECT_EQ(lit[3], 0);
    // The time is stored with its high byte first. The casts come before the shifts so that a top
    // byte of 0x80 or more does not overflow a signed int.
    uint32 t = ((uint32) plain[22] << 24) | ((uint32) plain[23] << 16) | ((uint32) plain[24] << 8) | plain[25];
    EXPECT_GE((time_t) t, before);
    EXPECT_LE((time_t) t, after);
    EXPECT_EQ(plain[26], 'h');
    EXPECT_EQ(plain[27], 'i');
    /* The MDC: its header and the SHA-1 of everything before it and the header. */
    ASSERT_EQ(plain.size(), 28 + 22u);
    EXPECT_EQ(plain[28], 0xD3);
    EXPECT_EQ(plain[29], 0x14);
    Bytes covered(plain.begin(), plain.begin() + 30);
    EXPECT_EQ(Bytes(plain.begin() + 30, plain.end()), sha1(covered));
}

TEST(PgpMessage, TwoKeyPacketsAndMarker)
{
    Bytes msg = encrypt_sym(pattern(10, 1), "pw");
    /* The tag 3 packet is the first 15 bytes. */
    Bytes two(msg.begin(), msg.begin() + 15);
    two.insert(two.end(), msg.begin(), msg.end());
    EXPECT_EQ(decrypt_sym(two, "pw", nullptr), PXE_PGP_CORRUPT_DATA);
    // 0xCA is tag 10, a marker packet with a 3-byte body. It may precede the real packets and must
    // be skipped without affecting the result.
    Bytes marked = {0xCA, 0x03, 'P', 'G', 'P'};
    marked.insert(marked.end(), msg.begin(), msg.end());
    Bytes back;
    EXPECT_EQ(decrypt_sym(marked, "pw", &back), 0);
    EXPECT_EQ(back, pattern(10, 1));
}

Bytes compress(int algo, const Bytes &data)
{
    PgpContext *ctx;
    pgp_init(&ctx);
    pgp_set_compress_algo(ctx, algo);
    Writer w;
    PushFilter *pf;
    EXPECT_EQ(pgp_compress_filter(&pf, ctx, w.pf), 0);
    pushf_write(pf, data.data(), (int) data.size());
    // The flush ends the compressed stream; without it the tail would still sit in the compressor.
    // The bytes are taken from the writer only after that.
    EXPECT_EQ(pushf_flush(pf), 0);
    pushf_free(pf);
    pgp_free(ctx);
    return w.bytes();
}

// Appends to out, so a caller that reuses the vector has to clear it. The loop ends with 0 at a
// proper end or a negative code on damage, and that value is returned. pulls is written only when
// the filter could be created.
int decompress(int algo, const Bytes &z, Bytes *out, int *pulls)
{
    PgpContext *ctx;
    pgp_init(&ctx);
    pgp_set_compress_algo(ctx, algo);
    Reader r(z);
    PullFilter *pf;
    int res = pgp_decompress_filter(&pf, ctx, r.pf);
    if (res == 0) {
        uint8 *p;
        *pulls = 0;
        while ((res = pullf_read(pf, 100000, &p)) > 0) {
            out->insert(out->end(), p, p + res);
            ++*pulls;
        }
        pullf_free(pf);
    }
    pgp_free(ctx);
    return res;
}

TEST(PgpCompress, BothAlgorithmsTruncationAndBzip2)
{
    Bytes data = pattern(30000, 1);
    for (int algo : {1, 2}) {
        Bytes z = compress(algo, data);
        Bytes out;
        int pulls;
        EXPECT_EQ(decompress(algo, z, &out, &pulls), 0);
        EXPECT_EQ(out, data);
        // 30000 bytes at no more than 8192 per pull need at least four pulls, even though each one
        // asks for 100000.
        EXPECT_GT(pulls, 3) << "8192 bytes at most per pull";
        // Without its last three bytes the stream never reaches its end mark. Most of the data may
        // already have come out by then, but the result must still be an error and not a quiet
        // early end.
        Bytes cut(z.begin(), z.end() - 3);
        out.clear();
        EXPECT_EQ(decompress(algo, cut, &out, &pulls), PXE_PGP_CORRUPT_DATA) << algo;
        Bytes empty = compress(algo, {});
        EXPECT_FALSE(empty.empty()) << "a valid stream even for nothing";
        out.clear();
        EXPECT_EQ(decompress(algo, empty, &out, &pulls), 0);
        EXPECT_TRUE(out.empty());
    }
    /* Raw deflate and zlib streams are not each other's. */
    Bytes out;
    int pulls;
    EXPECT_EQ(decompress(1, compress(2, data), &out, &pulls), PXE_PGP_CORRUPT_DATA);
    PgpContext *ctx;
    pgp_init(&ctx);
    pgp_set_compress_algo(ctx, 3);
    Writer w;
    PushFilter *pf;
    // The setter accepted algorithm 3, so the refusal comes when the filter is created. There is
    // no filter to free in that case.
    EXPECT_EQ(pgp_compress_filter(&pf, ctx, w.pf), PXE_PGP_UNSUPPORTED_COMPR);
    pgp_free(ctx);
}

/*
 * A password message written by hand under the simple S2K (key: the first
 * 16 bytes of the password's SHA-1), holding the given packets.
 */
Bytes handmade(const Bytes &inner, bool mdc = true)
{
    Bytes pwv = {'p', 'w'};
    Bytes h0 = sha1(pwv);
    Bytes key(h0.begin(), h0.begin() + 16);
    Bytes plain = pattern(18, 0);
    plain[16] = plain[14];
    plain[17] = plain[15];
    plain.insert(plain.end(), inner.begin(), inner.end());
    if (mdc) {
        plain.push_back(0xD3);
        plain.push_back(0x14);
        Bytes h = sha1(plain);
        plain.insert(plain.end(), h.begin(), h.end());
    }
    // The two kinds of data packet use different CFB variants: with the integrity check there is
    // no resync, without it there is. The decoder has to pick by tag, so the flag here must follow
    // mdc.
    Bytes enc = cfb_run(7, key, !mdc, true, plain, {});
    Writer w;
    Bytes tag3 = {0xC3, 0x04, 0x04, 0x07, 0x00, 0x02};
    pushf_write(w.pf, tag3.data(), (int) tag3.size());
    PushFilter *pkt;
    // mdc also decides the packet tag and whether the version byte below is written, and all of
    // these have to agree for the message to be readable.
    pgp_create_pkt_writer(w.pf, mdc ? PGP_PKT_SYMENCRYPTED_DATA_MDC : PGP_PKT_SYMENCRYPTED_DATA, &pkt);
    if (mdc) {
        uint8 ver = 1;
        pushf_write(pkt, &ver, 1);
    }
    pushf_write(pkt, enc.data(), (int) enc.size());
    pushf_flush(pkt);
    pushf_free(pkt);
    return w.bytes();
}

Bytes literal(const Bytes &data, uint8 type = 'b')
{
    // The length counts the type, the empty name's length byte, four time bytes and the data. It
    // is written as a single byte, so data must not exceed 185 bytes: 6 + 185 = 191.
    Bytes lit = {(uint8) (0xC0 | PGP_PKT_LITERAL_DATA), (uint8) (6 + data.size()), type, 0, 0, 0, 0, 0};
    lit.insert(lit.end(), data.begin(), data.end());
    return lit;
}

TEST(PgpMessage, InnerPacketRules)
{
    Bytes data = {'o', 'k'};
    Bytes lit = literal(data);
    Bytes back;
    ASSERT_EQ(decrypt_sym(handmade(lit), "pw", &back), 0);
    EXPECT_EQ(back, data);
    ASSERT_EQ(decrypt_sym(handmade(lit, false), "pw", &back), 0);
    EXPECT_EQ(back, data);

    /* Compressed inside compressed, a compressed packet after literal data. */
    Bytes z = {(uint8) (0xC0 | PGP_PKT_COMPRESSED_DATA), 0, 0};
    Bytes zz = z;
    zz.insert(zz.end(), lit.begin(), lit.end());
    // The length leaves out the two header bytes: the literal packet is 10 bytes, zz is 13, and 11
    // is stored.
    zz[1] = (uint8) (zz.size() - 2);
    // The outer body is its own algorithm byte plus all of zz, hence the + 1.
    Bytes outer = {(uint8) (0xC0 | PGP_PKT_COMPRESSED_DATA), (uint8) (zz.size() + 1), 0};
    outer.insert(outer.end(), zz.begin(), zz.end());
    ASSERT_EQ(decrypt_sym(handmade(zz), "pw", &back), 0) << "algorithm 0 holds the literal packet";
    EXPECT_EQ(back, data);
    EXPECT_EQ(decrypt_sym(handmade(outer), "pw", nullptr), PXE_PGP_CORRUPT_DATA);
    Bytes lit_then_z = lit;
    lit_then_z.insert(lit_then_z.end(), zz.begin(), zz.end());
    EXPECT_EQ(decrypt_sym(handmade(lit_then_z), "pw", nullptr), PXE_PGP_CORRUPT_DATA);
    // Algorithm 3 is known but not supported and gets its own error, while 7 names no algorithm
    // and is treated as damage.
    Bytes bz = {(uint8) (0xC0 | PGP_PKT_COMPRESSED_DATA), 1, 3};
    EXPECT_EQ(decrypt_sym(handmade(bz), "pw", nullptr), PXE_PGP_UNSUPPORTED_COMPR);
    Bytes badz = {(uint8) (0xC0 | PGP_PKT_COMPRESSED_DATA), 1, 7};
    EXPECT_EQ(decrypt_sym(handmade(badz), "pw", nullptr), PXE_PGP_CORRUPT_DATA);

    /* An MDC packet inside plain encrypted data, no data, an unexpected tag. */
    Bytes with_mdc = lit;
    with_mdc.push_back(0xD3);
    with_mdc.push_back(0x14);
    with_mdc.insert(with_mdc.end(), 20, 0);
    EXPECT_EQ(decrypt_sym(handmade(with_mdc, false), "pw", nullptr), PXE_PGP_CORRUPT_DATA);
    EXPECT_EQ(decrypt_sym(handmade({}), "pw", nullptr), PXE_PGP_CORRUPT_DATA);
    Bytes odd_tag = {(uint8) (0xC0 | PGP_PKT_MARKER), 0};
    EXPECT_EQ(decrypt_sym(handmade(odd_tag), "pw", nullptr), PXE_PGP_CORRUPT_DATA);
}

TEST(PgpMessage, CrLfAcrossPieces)
{
    /* A CR LF pair split between two 32768-byte pieces is still one LF. */
    Bytes data(32767, 'x');
    data.push_back('\r');
    data.push_back('\n');
    data.push_back('y');
    data.push_back('\r');
    PgpContext *ctx;
    pgp_init(&ctx);
    pgp_set_text_mode(ctx, 1);
    pgp_set_symkey(ctx, reinterpret_cast<const uint8 *>("pw"), 2);
    Mbuf *src = mbuf_create_from_data(data.data(), (int) data.size());
    Mbuf *msg = mbuf_create(0);
    ASSERT_EQ(pgp_encrypt(ctx, src, msg), 0);
    pgp_free(ctx);
    pgp_init(&ctx);
    pgp_set_text_mode(ctx, 1);
    // Conversion is switched on for decryption only, so the encrypted text still holds the pair.
    pgp_set_convert_crlf(ctx, 1);
    pgp_set_symkey(ctx, reinterpret_cast<const uint8 *>("pw"), 2);
    Mbuf *out = mbuf_create(0);
    ASSERT_EQ(pgp_decrypt(ctx, msg, out), 0);
    Bytes want(32767, 'x');
    want.push_back('\n');
    want.push_back('y');
    want.push_back('\r');
    EXPECT_EQ(Bytes(out->data, out->data_end), want);
    pgp_free(ctx);
    mbuf_free(src);
    mbuf_free(msg);
    mbuf_free(out);
}

TEST(PgpKeys, PacketKindsAndVersions)
{
    // Returns just the result code; the context and any key it took are thrown away.
    auto set_key = [](const Bytes &key, int kind) {
        PgpContext *ctx;
        pgp_init(&ctx);
        Bytes copy = key;
        Mbuf *m = mbuf_create_from_data(copy.data(), (int) copy.size());
        int res = pgp_set_pubkey(ctx, m, nullptr, 0, kind);
        mbuf_free(m);
        pgp_free(ctx);
        return res;
    };
    /* A public subkey packet: version, time, algorithm 1, n and e. */
    Bytes v4 = {(uint8) (0xC0 | PGP_PKT_PUBLIC_SUBKEY), 11, 4, 0, 0, 0, 1, 1, 0, 8, 0xC3, 0, 2, 3};
    v4[1] = (uint8) (v4.size() - 2);
    EXPECT_EQ(set_key(v4, 0), 0);
    Bytes v3 = v4;
    v3[2] = 3;
    EXPECT_EQ(set_key(v3, 0), PXE_PGP_NOT_V4_KEYPKT);
    Bytes algo = v4;
    algo[7] = 99;
    EXPECT_EQ(set_key(algo, 0), PXE_PGP_UNKNOWN_PUBALGO);
    // Tag 20 has no place in a key and stops the reader at once. A user ID packet is skipped, so a
    // key made only of that ends with no usable key instead.
    Bytes odd = {(uint8) (0xC0 | 20), 0};
    EXPECT_EQ(set_key(odd, 0), PXE_PGP_UNEXPECTED_PKT);
    Bytes uid = {(uint8) (0xC0 | PGP_PKT_USER_ID), 1, 'u'};
    EXPECT_EQ(set_key(uid, 0), PXE_PGP_NO_USABLE_KEY);
    Bytes sign_only = v4;
    sign_only[7] = PGP_PUB_RSA_SIGN;
    EXPECT_EQ(set_key(sign_only, 0), PXE_PGP_NO_USABLE_KEY);
    // With two subkeys that can encrypt there is no rule for choosing one, so the key is refused.
    Bytes two = v4;
    two.insert(two.end(), v4.begin(), v4.end());
    EXPECT_EQ(set_key(two, 0), PXE_PGP_MULTIPLE_SUBKEYS);
    EXPECT_EQ(set_key(v4, 1), PXE_PGP_EXPECT_SECRET_KEY);

    /* Key ids: version 2 of a session-key packet, both kinds of session key. */
    auto keyid = [](const Bytes &data, std::string *out) {
        Bytes copy = data;
        Mbuf *m = mbuf_create_from_data(copy.data(), (int) copy.size());
        // Room for 16 hex digits and the terminating zero. out is changed only on success, so an
        // earlier id stays in place after an error.
        char buf[17];
        int res = pgp_get_keyid(m, buf);
        mbuf_free(m);
        if (res > 0)
            *out = buf;
        return res;
    };
    // Version 3, the 8-byte key id and algorithm 1, with no encrypted number after them: reading
    // the id does not need it. The last id byte, 0xAB, shows that the digits are upper case.
    Bytes pubenc = {(uint8) (0xC0 | PGP_PKT_PUBENCRYPTED_SESSKEY), 10, 3, 1, 2, 3, 4, 5, 6, 7, 0xAB, 1};
    Bytes sym = {0xC3, 0x04, 0x04, 0x07, 0x00, 0x02};
    std::string id;
    EXPECT_EQ(keyid(pubenc, &id), 16);
    EXPECT_EQ(id, "01020304050607AB");
    Bytes both = pubenc;
    // A message may be open to a key and to a password at once; the key's id is then reported
    // rather than the password marker.
    both.insert(both.end(), sym.begin(), sym.end());
    EXPECT_EQ(keyid(both, &id), 16);
    EXPECT_EQ(id, "01020304050607AB");
    EXPECT_EQ(keyid(sym, &id), 6);
    EXPECT_EQ(id, "SYMKEY");
    Bytes v2 = pubenc;
    v2[2] = 2;
    EXPECT_EQ(keyid(v2, &id), PXE_ERR_GENERIC);
    // A key packet followed by a session-key packet is neither a key nor a message, so no id is
    // given even though each part is well formed.
    Bytes sub_and_pubenc = v4;
    sub_and_pubenc.insert(sub_and_pubenc.end(), pubenc.begin(), pubenc.end());
    EXPECT_EQ(keyid(sub_and_pubenc, &id), PXE_PGP_CORRUPT_DATA);
    EXPECT_EQ(keyid(uid, &id), PXE_PGP_NO_USABLE_KEY);
}

TEST(PgpMessage, DamagedMessagesFailCleanly)
{
    /*
     * Every truncation and many changed bytes of messages of each kind end
     * in an error code or (where nothing checks the byte) the data: never
     * a crash or a read past the input.
     */
    Bytes data = pattern(3000, 2);
    void (*setups[])(PgpContext *) = {
        [](PgpContext *c) { pgp_set_compress_algo(c, 1); pgp_set_sess_key(c, 1); },
        [](PgpContext *c) { pgp_set_compress_algo(c, 2); pgp_disable_mdc(c, 1); },
    };
    // A fixed seed makes the same bytes change at the same places in each run over equal messages,
    // although the messages themselves contain fresh random bytes.
    uint32 seed = 12345;
    for (auto setup : setups) {
        Bytes msg = encrypt_sym(data, "pw", setup);
        for (size_t cut = 0; cut < msg.size(); cut += 7) {
            Bytes bad(msg.begin(), msg.begin() + cut);
            EXPECT_LT(decrypt_sym(bad, "pw", nullptr), 0) << cut;
        }
        for (int i = 0; i < 300; i++) {
            seed = seed * 1103515245 + 12345;
            Bytes bad = msg;
            // The position comes from the seed without its low 8 bits, which repeat quickly in
            // this kind of generator. The mask is between 1 and 255, never 0, so a byte really
            // changes each time.
            bad[(seed >> 8) % bad.size()] ^= (uint8) (1 + (seed >> 24) % 255);
            Bytes out;
            int res = decrypt_sym(bad, "pw", &out);
            if (res == 0) {
                // Some bytes, such as the time in the literal packet, carry no check of their own
                // when the integrity packet is off. Success is therefore possible, and only the
                // length is compared.
                EXPECT_EQ(out.size(), data.size());
            }
        }
    }
}

/* Public-key session keys */

TEST(PgpPubkey, ElgamalExponentBits)
{
    // Up to 5120 bits the values follow bits / 10 + 160: 2048 gives 204 + 160 = 364. Above that
    // they follow (bits / 8 + 200) * 3 / 2, so one more bit jumps from 672 to 1260.
    EXPECT_EQ(decide_k_bits(2048), 364);
    EXPECT_EQ(decide_k_bits(5120), 672);
    EXPECT_EQ(decide_k_bits(5121), (5121 / 8 + 200) * 3 / 2);
    EXPECT_EQ(decide_k_bits(6144), 1452);
}

TEST(PgpPubkey, PaddingHasNoZeroAndFitsTheModulus)
{
    Bytes block = pattern(19, 1);
    // The padding is random, so one good block proves little: a generator that let zeros through
    // would be caught over 200 rounds of 234 bytes. A zero inside the padding would be taken for
    // its end and shift the start of the data.
    for (int i = 0; i < 200; i++) {
        uint8 *p;
        ASSERT_EQ(pad_eme_pkcs1_v15(block.data(), 19, 255, &p), 0);
        // The block begins with 2 and not with a zero byte, because it is one byte shorter than a
        // 256-byte modulus and so always smaller than it.
        EXPECT_EQ(p[0], 2);
        for (int j = 1; j < 255 - 19 - 1; j++)
            ASSERT_NE(p[j], 0) << j;
        EXPECT_EQ(p[255 - 19 - 1], 0);
        EXPECT_EQ(memcmp(p + 255 - 19, block.data(), 19), 0);
        pfree(p);
    }
    uint8 *p;
    // The overhead is the leading 2, the closing zero and at least 8 random bytes less nothing: 19
    // + 2 + 8 = 29 fits. At 28 only 7 would remain, which is refused, and p is then not to be
    // freed.
    EXPECT_EQ(pad_eme_pkcs1_v15(block.data(), 19, 19 + 2 + 8, &p), 0) << "eight padding bytes suffice";
    pfree(p);
    EXPECT_EQ(pad_eme_pkcs1_v15(block.data(), 19, 19 + 2 + 7, &p), PXE_BUG);
}

TEST(PgpPubkey, SmallRsaKeyCannotCarryLongSessionKey)
{
    /* A 256-bit modulus: 31 bytes of block, too few for an AES-256 key. */
    Bytes n(32, 0xC5);
    n[31] = 0x01;
    uint8 e[] = {0x01, 0x00, 0x01};
    PgpKey *pk;
    pgp_key_alloc(&pk);
    pk->algo = PGP_PUB_RSA_ENCRYPT_SIGN;
    pk->ver = 4;
    pgp_mpi_create(n.data(), 256, &pk->pub.rsa.n);
    pgp_mpi_create(e, 17, &pk->pub.rsa.e);
    PgpContext *ctx;
    pgp_init(&ctx);
    // The context takes over the key: pgp_free releases it at the end, and it must not be freed
    // separately.
    ctx->pub_key = pk;
    struct Case {
        int algo;
        // The block is one algorithm byte, the key and a 2-byte checksum, and padding needs 10 of
        // the 31 bytes. AES-256 makes 35, more than the 21 left; AES-128 makes 19 and fits.
        int res;
    } cases[] = {{9, PXE_BUG}, {7, 0}};
    for (const Case &c : cases) {
        ctx->cipher_algo = c.algo;
        ctx->sess_key_len = pgp_get_cipher_key_size(c.algo);
        Writer w;
        EXPECT_EQ(pgp_write_pubenc_sesskey(ctx, w.pf), c.res) << c.algo;
    }
    EXPECT_STREQ(px_strerror(PXE_BUG), "qxcrypto bug");
    pgp_free(ctx);
}

/* An RSA key pair made by OpenSSL, as the key reader would hold it. */
PgpMpi *bn_mpi(EVP_PKEY *pkey, const char *param)
{
    BIGNUM *bn = nullptr;
    // bn starts out null, so OpenSSL allocates the number and it has to be freed here. The MPI
    // must keep its own copy, because the bytes and the number are gone on return.
    EVP_PKEY_get_bn_param(pkey, param, &bn);
    Bytes b(BN_num_bytes(bn));
    BN_bn2bin(bn, b.data());
    PgpMpi *m;
    pgp_mpi_create(b.data(), BN_num_bits(bn), &m);
    BN_free(bn);
    return m;
}

PgpKey *openssl_rsa_key()
{
    EVP_PKEY *pkey = EVP_RSA_gen(1024);
    PgpKey *pk;
    pgp_key_alloc(&pk);
    pk->ver = 4;
    pk->algo = PGP_PUB_RSA_ENCRYPT_SIGN;
    pk->can_encrypt = 1;
    pk->pub.rsa.n = bn_mpi(pkey, "n");
    pk->pub.rsa.e = bn_mpi(pkey, "e");
    pk->sec.rsa.d = bn_mpi(pkey, "d");
    // A made-up id rather than one computed from the key; it only has to match the id that the
    // packet writer copies from this same structure.
    memcpy(pk->key_id, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    EVP_PKEY_free(pkey);
    return pk;
}

// Reads the header and hands only the packet body to the parser, which is how the decoder meets
// it. The result is the parser's code, and on success the context holds the cipher and the session
// key.
int parse_sesskey(PgpContext *ctx, const Bytes &pkt_bytes)
{
    Reader r(pkt_bytes);
    uint8 tag;
    int len;
    int kind = pgp_parse_pkt_hdr(r.pf, &tag, &len, 0);
    EXPECT_EQ(tag, PGP_PKT_PUBENCRYPTED_SESSKEY);
    PullFilter *pr;
    pgp_create_pkt_reader(&pr, r.pf, len, kind, nullptr);
    int res = pgp_parse_pubenc_sesskey(ctx, pr);
    pullf_free(pr);
    return res;
}

TEST(PgpPubkey, RsaSessionKeyPacketsBothWays)
{
    PgpContext *ctx;
    pgp_init(&ctx);
    ctx->pub_key = openssl_rsa_key();
    ctx->cipher_algo = 9;
    ctx->sess_key_len = 32;
    Bytes sk = pattern(32, 40);
    memcpy(ctx->sess_key, sk.data(), 32);
    Writer w;
    ASSERT_EQ(pgp_write_pubenc_sesskey(ctx, w.pf), 0);
    Bytes pkt = w.bytes();
    EXPECT_EQ(pkt[0], 0xC0 | PGP_PKT_PUBENCRYPTED_SESSKEY);

    // Wipes what the writer used, so the values checked below can only come from the packet.
    memset(ctx->sess_key, 0, 32);
    ctx->cipher_algo = 0;
    ctx->sess_key_len = 0;
    ASSERT_EQ(parse_sesskey(ctx, pkt), 0);
    EXPECT_EQ(ctx->cipher_algo, 9);
    EXPECT_EQ(ctx->sess_key_len, 32u);
    EXPECT_EQ(Bytes(ctx->sess_key, ctx->sess_key + 32), sk);

    /* Another recipient's key id, and a changed ciphertext byte. */
    Bytes other = pkt;
    // Index 0 is the tag, 1 the length, 2 the version, and 3 to 10 the key id, so this alters the
    // id's second byte. The one-byte length holds because a 1024-bit key gives a body of 1 + 8 + 1
    // + 2 + 128 = 140 bytes.
    other[4] ^= 1;
    EXPECT_EQ(parse_sesskey(ctx, other), PXE_PGP_WRONG_KEY);
    Bytes garbled = pkt;
    // A changed ciphertext decrypts to a block without valid padding or checksum. It gives the
    // same code as a foreign key id, so the two cases cannot be told apart from outside.
    garbled[pkt.size() - 3] ^= 1;
    EXPECT_EQ(parse_sesskey(ctx, garbled), PXE_PGP_WRONG_KEY);

    /*
     * Blocks the recipient decrypts correctly but must refuse: a bad
     * checksum, and a key part longer than a session key can be.
     */
    struct Case {
        int key_len;
        bool good_sum;
        int res;
    } cases[] = {{32, true, 0}, {32, false, PXE_PGP_WRONG_KEY}, {33, true, PXE_PGP_WRONG_KEY}, {60, true, PXE_PGP_WRONG_KEY}};
    PgpKey *pk = ctx->pub_key;
    for (const Case &c : cases) {
        // The block starts with cipher code 9, then the key, then the sum of the key bytes modulo
        // 65536, high byte first. The algorithm byte is not part of the sum.
        Bytes block = {9};
        Bytes key = pattern(c.key_len, 3);
        unsigned sum = 0;
        for (uint8 b : key)
            sum += b;
        if (!c.good_sum)
            sum++;
        block.insert(block.end(), key.begin(), key.end());
        block.push_back((uint8) (sum >> 8));
        block.push_back((uint8) sum);
        uint8 *padded;
        int full = pk->pub.rsa.n->bytes - 1;
        ASSERT_EQ(pad_eme_pkcs1_v15(block.data(), (int) block.size(), full, &padded), 0);
        PgpMpi *m, *enc;
        // The padded block starts with the byte 2, which has two significant bits, so six of its
        // first eight are not counted: 127 * 8 - 6 = 1010.
        pgp_mpi_create(padded, full * 8 - 6, &m);
        pfree(padded);
        ASSERT_EQ(pgp_rsa_encrypt(pk, m, &enc), 0);
        Writer wc;
        PushFilter *body;
        pgp_create_pkt_writer(wc.pf, PGP_PKT_PUBENCRYPTED_SESSKEY, &body);
        // Version 3, eight zero bytes as key id, and the algorithm. The context's key has another
        // id, yet the first case succeeds: a zero id names no recipient and is accepted for any
        // key.
        uint8 head[10] = {3, 0, 0, 0, 0, 0, 0, 0, 0, PGP_PUB_RSA_ENCRYPT_SIGN};
        pushf_write(body, head, 10);
        pgp_mpi_write(body, enc);
        pushf_flush(body);
        pushf_free(body);
        EXPECT_EQ(parse_sesskey(ctx, wc.bytes()), c.res) << c.key_len << " " << c.good_sum;
        pgp_mpi_free(m);
        pgp_mpi_free(enc);
    }
    pgp_free(ctx);
}

TEST(PgpMpi, ReadBitsAndChecksum)
{
    // The first two bytes give the size in bits, 9, which takes two bytes of data. The checksum
    // adds the size bytes as well as the data: 0 + 9 + 1 + 255 = 265.
    Reader r({0x00, 0x09, 0x01, 0xFF});
    PgpMpi *m;
    ASSERT_EQ(pgp_mpi_read(r.pf, &m), 0);
    EXPECT_EQ(m->bits, 9);
    EXPECT_EQ(m->bytes, 2);
    EXPECT_EQ(pgp_mpi_cksum(0, m), (0u + 0 + 9 + 1 + 0xFF));
    pgp_mpi_free(m);
    Reader shortr({0x00, 0x10, 0x01});
    EXPECT_EQ(pgp_mpi_read(shortr.pf, &m), PXE_MBUF_SHORT_READ);
    // The size field has 16 bits, so 65535 is the most it can express; that rounds up to 8192
    // bytes.
    EXPECT_EQ(pgp_mpi_alloc(65536, &m), PXE_PGP_CORRUPT_DATA);
    ASSERT_EQ(pgp_mpi_alloc(65535, &m), 0);
    EXPECT_EQ(m->bytes, 8192);
    pgp_mpi_free(m);
}

TEST(PgpArmor, EncodeDecode)
{
    struct Case {
        // 0 to 3 cover each remainder of base64's three-byte groups. 57 bytes encode to 76
        // characters, a full line, so 56 to 58 test just below, at and just above a line break.
        size_t n;
    } cases[] = {{0}, {1}, {2}, {3}, {56}, {57}, {58}, {1000}};
    for (const Case &c : cases) {
        Bytes data = pattern(c.n, 2);
        std::vector<uint8> buf(pgp_armor_enc_len((unsigned) c.n));
        int len = pgp_armor_encode(data.data(), (unsigned) c.n, buf.data());
        ASSERT_LE((unsigned) len, buf.size());
        // The length functions give upper bounds; the encoder and decoder return the real sizes.
        // The extra byte keeps the buffer from being empty when there is nothing to decode.
        Bytes back(pgp_armor_dec_len((unsigned) len) + 1);
        int dlen = pgp_armor_decode(buf.data(), (unsigned) len, back.data());
        ASSERT_EQ(dlen, (int) c.n);
        back.resize(dlen);
        EXPECT_EQ(back, data);
    }
}

} // namespace
