/*
 * OpenPGP packet framing: reading old- and new-format headers, a pull
 * filter that yields exactly one packet body (also across partial chunks),
 * and writing new-format headers with a push filter that cuts a body of
 * unknown length into partial chunks.
 */
#include "pgp.h"

#include "utils/palloc.h"

#include <cstring>

// Turns packet bodies into framed bytes and back. A reader first parses a header, then passes the
// resulting length and type to pgp_create_pkt_reader, whose filter stops at the end of the body;
// the body has to be read up to there before the next header can be parsed from the source. A
// writer sends the tag byte at once and leaves the lengths to its filter, which must be flushed to
// close the body. parse_new_len serves both the header and the later chunk lengths.
uint8 *render_newlen(uint8 *h, int len)
{
    // One byte covers 0 to 191, two cover 192 to 8383, and five the rest. 1000 takes two: 1000 -
    // 192 = 808, written as 195 and 40.
    if (len <= 191) {
        *h++ = (uint8) (len & 255);
    } else if (len <= 8383) {
        *h++ = (uint8) (((len - 192) >> 8) + 192);
        *h++ = (uint8) ((len - 192) & 255);
    } else {
        *h++ = 255;
        *h++ = (uint8) ((len >> 24) & 255);
        *h++ = (uint8) ((len >> 16) & 255);
        *h++ = (uint8) ((len >> 8) & 255);
        *h++ = (uint8) (len & 255);
    }
    return h;
}

int write_tag_only(PushFilter *dst, int tag)
{
    uint8 hdr = (uint8) (0xC0 | tag);
    return pushf_write(dst, &hdr, 1);
}

int write_normal_header(PushFilter *dst, int tag, int len)
{
    uint8 hdr[8];
    uint8 *h = hdr;
    *h++ = (uint8) (0xC0 | tag);
    h = render_newlen(h, len);
    return pushf_write(dst, hdr, (int) (h - hdr));
}

static int parse_new_len(PullFilter *src, int *len_p)
{
    uint8 b;
    unsigned len;
    int pkttype = PKT_NORMAL;
    GETBYTE(src, b);
    if (b <= 191) {
        len = b;
    } else if (b <= 223) {
        // Undoes the two-byte form: 195 and 40 give 3 * 256 + 192 + 40 = 1000.
        len = ((unsigned) b - 192) << 8;
        GETBYTE(src, b);
        len += 192 + b;
    } else if (b == 255) {
        uint8 l[4];
        int res = pullf_read_fixed(src, 4, l);
        if (res < 0)
            return res;
        len = ((unsigned) l[0] << 24) | ((unsigned) l[1] << 16) | ((unsigned) l[2] << 8) | l[3];
    } else {
        // Bytes 224 to 254 announce a partial chunk whose size is a power of two, such as 238 for
        // 2^14 = 16384; another length follows that chunk.
        len = 1u << (b & 0x1F);
        pkttype = PKT_STREAM;
    }
    // Checked while still unsigned, as a four-byte length above INT_MAX would turn negative in the
    // int.
    if (len > PGP_MAX_PKTLEN) {
        px_debug("parse_new_len: weird length");
        return PXE_PGP_CORRUPT_DATA;
    }
    *len_p = (int) len;
    return pkttype;
}

static int parse_old_len(PullFilter *src, int *len_p, int lentype)
{
    uint8 b;
    unsigned len;
    GETBYTE(src, b);
    len = b;
    if (lentype == 1) {
        GETBYTE(src, b);
        len = (len << 8) | b;
    } else if (lentype == 2) {
        uint8 l[3];
        int res = pullf_read_fixed(src, 3, l);
        if (res < 0)
            return res;
        len = (len << 24) | ((unsigned) l[0] << 16) | ((unsigned) l[1] << 8) | l[2];
    }
    if (len > PGP_MAX_PKTLEN) {
        px_debug("parse_old_len: weird length");
        return PXE_PGP_CORRUPT_DATA;
    }
    *len_p = (int) len;
    return PKT_NORMAL;
}

int pgp_parse_pkt_hdr(PullFilter *src, uint8 *tag, int *len_p, int allow_ctx)
{
    uint8 *p;
    int res = pullf_read(src, 1, &p);
    if (res < 0)
        return res;
    // The end of the data between two packets gives 0. Callers stop at res <= 0, so the PKT_ codes
    // have to be positive.
    if (res == 0)
        return 0;
    uint8 hdr = *p;
    if ((hdr & 0x80) == 0) {
        px_debug("pgp_parse_pkt_hdr: not pkt hdr");
        return PXE_PGP_CORRUPT_DATA;
    }
    if (hdr & 0x40) {
        *tag = hdr & 0x3F;
        return parse_new_len(src, len_p);
    }
    // Old format: 0x99 holds tag 6 in bits 2 to 5 and length type 1, a two-byte length.
    int lentype = hdr & 3;
    *tag = (hdr >> 2) & 0x0F;
    if (lentype == 3) {
        if (!allow_ctx)
            return PXE_PGP_CORRUPT_DATA;
        *len_p = 0;
        return PKT_CONTEXT;
    }
    return parse_old_len(src, len_p, lentype);
}

struct PktData {
    int type;
    int len;
};

static int pktreader_pull(void *priv, PullFilter *src, int len, uint8 **data_p, uint8 *, int)
{
    PktData *pkt = static_cast<PktData *>(priv);
    // A packet without a length runs to the end of the source, so nothing is counted.
    if (pkt->type == PKT_CONTEXT)
        return pullf_read(src, len, data_p);
    // A used-up partial chunk is followed by the next length, which replaces both len and type; a
    // used-up normal one ends the body.
    while (pkt->len == 0) {
        if (pkt->type == PKT_NORMAL)
            return 0;
        int res = parse_new_len(src, &pkt->len);
        if (res < 0)
            return res;
        pkt->type = res;
    }
    // A read stops at the end of the current chunk, so a caller may get fewer bytes than it asked
    // for and has to read again.
    if (len > pkt->len)
        len = pkt->len;
    int res = pullf_read(src, len, data_p);
    if (res > 0)
        pkt->len -= res;
    return res;
}

static void pktreader_free(void *priv)
{
    PktData *pkt = static_cast<PktData *>(priv);
    px_memset(pkt, 0, sizeof(*pkt));
    pfree(pkt);
}

static const PullFilterOps pktreader_filter = {nullptr, pktreader_pull, pktreader_free};

int pgp_create_pkt_reader(PullFilter **pf_p, PullFilter *src, int len, int pkttype, PgpContext *)
{
    PktData *pkt = static_cast<PktData *>(palloc(sizeof(PktData)));
    pkt->type = pkttype;
    pkt->len = len;
    int res = pullf_create(pf_p, &pktreader_filter, pkt, src);
    // Without a filter nothing else would free pkt; on success pktreader_free does.
    if (res < 0)
        pfree(pkt);
    return res;
}

int pgp_skip_packet(PullFilter *pkt)
{
    int res = 1;
    uint8 *tmp;
    while (res > 0)
        res = pullf_read(pkt, 32 * 1024, &tmp);
    return res;
}

int pgp_expect_packet_end(PullFilter *pkt)
{
    uint8 *tmp;
    int res = pullf_read(pkt, 32 * 1024, &tmp);
    if (res > 0) {
        px_debug("pgp_expect_packet_end: got data");
        return PXE_PGP_CORRUPT_DATA;
    }
    return res;
}

/* The streaming writer: whole blocks become partial chunks. */

#define STREAM_ID 0xE0
#define STREAM_BLOCK_SHIFT 14

struct PktStreamStat {
    int final_done;
    int pkt_block;
};

static int pkt_stream_init(PushFilter *, void *, void **priv_p)
{
    PktStreamStat *st = static_cast<PktStreamStat *>(palloc(sizeof(PktStreamStat)));
    st->final_done = 0;
    st->pkt_block = 1 << STREAM_BLOCK_SHIFT;
    *priv_p = st;
    return st->pkt_block;
}

static int pkt_stream_process(PushFilter *next, void *priv, const uint8 *data, int len)
{
    PktStreamStat *st = static_cast<PktStreamStat *>(priv);
    uint8 hdr[8];
    uint8 *h = hdr;
    if (st->final_done)
        return PXE_BUG;
    // Only a full block can go out as a partial chunk, under the byte 0xE0 | 14 = 238. Any other
    // size gets a plain length and is the last, so more data after it is an error.
    if (len == st->pkt_block) {
        *h++ = STREAM_ID | STREAM_BLOCK_SHIFT;
    } else {
        h = render_newlen(h, len);
        st->final_done = 1;
    }
    int res = pushf_write(next, hdr, (int) (h - hdr));
    if (res < 0)
        return res;
    return pushf_write(next, data, len);
}

static int pkt_stream_flush(PushFilter *next, void *priv)
{
    PktStreamStat *st = static_cast<PktStreamStat *>(priv);
    // A body that ended on a full block still lacks a final length, so an empty last chunk, the
    // byte 0, closes it.
    if (!st->final_done) {
        uint8 hdr = 0;
        int res = pushf_write(next, &hdr, 1);
        if (res < 0)
            return res;
        st->final_done = 1;
    }
    return 0;
}

static void pkt_stream_free(void *priv)
{
    PktStreamStat *st = static_cast<PktStreamStat *>(priv);
    px_memset(st, 0, sizeof(*st));
    pfree(st);
}

static const PushFilterOps pkt_stream_filter = {pkt_stream_init, pkt_stream_process, pkt_stream_flush,
                                                pkt_stream_free};

int pgp_create_pkt_writer(PushFilter *dst, int tag, PushFilter **res_p)
{
    int res = write_tag_only(dst, tag);
    if (res < 0)
        return res;
    return pushf_create(res_p, &pkt_stream_filter, nullptr, dst);
}
