/*
 * The compressed-data packet's filters over zlib: ZIP (raw deflate) and
 * ZLIB. zlib's working memory comes from the current memory context.
 */
#include "pgp.h"

#include "utils/palloc.h"

#include <zlib.h>

#include <cstring>

#define ZIP_OUT_BUF 8192
#define ZIP_IN_BLOCK 8192

static voidpf z_alloc(voidpf, unsigned items, unsigned size)
{
    // Multiplied as size_t, so that the product of two unsigned values is not cut to 32 bits where
    // size_t is wider.
    return MemoryContextAlloc(CurrentMemoryContext, (size_t) items * size);
}

static void z_free(voidpf, voidpf addr)
{
    pfree(addr);
}

struct ZipStat {
    int buf_len;
    z_stream stream;
    // Holds compressed output between a deflate call and the pushf_write that follows it.
    uint8 buf[ZIP_OUT_BUF];
};

static int compress_init(PushFilter *, void *init_arg, void **priv_p)
{
    PgpContext *ctx = static_cast<PgpContext *>(init_arg);
    // Refused before anything is allocated, so this return has nothing to release.
    if (ctx->compress_algo != PGP_COMPR_ZLIB && ctx->compress_algo != PGP_COMPR_ZIP)
        return PXE_PGP_UNSUPPORTED_COMPR;
    ZipStat *st = static_cast<ZipStat *>(palloc0(sizeof(ZipStat)));
    st->buf_len = ZIP_OUT_BUF;
    st->stream.zalloc = z_alloc;
    st->stream.zfree = z_free;
    int res;
    // Negative window bits make zlib write raw deflate data without its header and checksum, over
    // a 15-bit (32 KB) window. deflateInit adds that wrapper, which is the difference between the
    // two formats.
    if (ctx->compress_algo == PGP_COMPR_ZIP)
        res = deflateInit2(&st->stream, ctx->compress_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    else
        res = deflateInit(&st->stream, ctx->compress_level);
    // *priv_p is not set yet, so the state has to be released here.
    if (res != Z_OK) {
        px_memset(st, 0, sizeof(*st));
        pfree(st);
        return PXE_PGP_COMPRESSION_ERROR;
    }
    *priv_p = st;
    return ZIP_IN_BLOCK;
}

static int compress_process(PushFilter *next, void *priv, const uint8 *data, int len)
{
    ZipStat *st = static_cast<ZipStat *>(priv);
    st->stream.next_in = const_cast<uint8 *>(data);
    st->stream.avail_in = (unsigned) len;
    // deflate may take part of the input when buf fills, hence the loop. It may also keep input
    // back and produce nothing, in which case n is 0 and nothing is written; compress_flush brings
    // out the rest.
    while (st->stream.avail_in > 0) {
        st->stream.next_out = st->buf;
        st->stream.avail_out = (unsigned) st->buf_len;
        if (deflate(&st->stream, Z_NO_FLUSH) != Z_OK)
            return PXE_PGP_COMPRESSION_ERROR;
        int n = st->buf_len - (int) st->stream.avail_out;
        if (n > 0) {
            int res = pushf_write(next, st->buf, n);
            if (res < 0)
                return res;
        }
    }
    return 0;
}

static int compress_flush(PushFilter *next, void *priv)
{
    ZipStat *st = static_cast<ZipStat *>(priv);
    st->stream.next_in = nullptr;
    st->stream.avail_in = 0;
    // Z_OK means that buf filled up and more is to come. With 20000 bytes left to put out, the
    // rounds write 8192, 8192 and 3616, the last with Z_STREAM_END. That final piece must be
    // written before returning.
    for (;;) {
        st->stream.next_out = st->buf;
        st->stream.avail_out = (unsigned) st->buf_len;
        int zres = deflate(&st->stream, Z_FINISH);
        if (zres != Z_STREAM_END && zres != Z_OK)
            return PXE_PGP_COMPRESSION_ERROR;
        int n = st->buf_len - (int) st->stream.avail_out;
        if (n > 0) {
            int res = pushf_write(next, st->buf, n);
            if (res < 0)
                return res;
        }
        if (zres == Z_STREAM_END)
            return 0;
    }
}

static void compress_free(void *priv)
{
    ZipStat *st = static_cast<ZipStat *>(priv);
    // Must precede the wipe, since the stream holds zlib's memory and the function that frees it.
    deflateEnd(&st->stream);
    px_memset(st, 0, sizeof(*st));
    pfree(st);
}

static const PushFilterOps compress_filter = {compress_init, compress_process, compress_flush, compress_free};

int pgp_compress_filter(PushFilter **res, PgpContext *ctx, PushFilter *dst)
{
    return pushf_create(res, &compress_filter, ctx, dst);
}

struct DecomprData {
    int buf_len;
    // Inflated bytes in buf not yet handed out; pos points at the first of them.
    int buf_data;
    uint8 *pos;
    z_stream stream;
    // Set once zlib has seen the end of the stream; bytes may still be waiting in buf.
    int eof;
    uint8 buf[ZIP_OUT_BUF];
};

static int decompress_init(void **priv_p, void *arg, PullFilter *)
{
    PgpContext *ctx = static_cast<PgpContext *>(arg);
    if (ctx->compress_algo != PGP_COMPR_ZLIB && ctx->compress_algo != PGP_COMPR_ZIP)
        return PXE_PGP_UNSUPPORTED_COMPR;
    DecomprData *dec = static_cast<DecomprData *>(palloc0(sizeof(DecomprData)));
    dec->buf_len = ZIP_OUT_BUF;
    dec->stream.zalloc = z_alloc;
    dec->stream.zfree = z_free;
    int res;
    if (ctx->compress_algo == PGP_COMPR_ZIP)
        res = inflateInit2(&dec->stream, -15);
    else
        res = inflateInit(&dec->stream);
    if (res != Z_OK) {
        px_memset(dec, 0, sizeof(*dec));
        pfree(dec);
        px_debug("decompress_init: inflateInit error");
        return PXE_PGP_COMPRESSION_ERROR;
    }
    *priv_p = dec;
    return 0;
}

// Returns up to len bytes, 0 at the end or a negative code. *data_p points into buf, so the data
// lasts until a later read inflates again. If 8192 bytes are waiting, two reads of 5000 return
// 5000 and 3192.
static int decompress_read(void *priv, PullFilter *src, int len, uint8 **data_p, uint8 *, int)
{
    DecomprData *dec = static_cast<DecomprData *>(priv);
    for (;;) {
        // Tested before eof, because the inflate call that ends the stream usually leaves output
        // as well.
        if (dec->buf_data > 0) {
            if (len > dec->buf_data)
                len = dec->buf_data;
            *data_p = dec->pos;
            dec->pos += len;
            dec->buf_data -= len;
            return len;
        }
        if (dec->eof)
            return 0;
        // The input is used in place, in the source's buffer, so the next piece is not pulled
        // until zlib has consumed this one.
        if (dec->stream.avail_in == 0) {
            uint8 *tmp;
            int res = pullf_read(src, ZIP_IN_BLOCK, &tmp);
            if (res < 0)
                return res;
            dec->stream.next_in = tmp;
            dec->stream.avail_in = (unsigned) res;
        }
        dec->stream.next_out = dec->buf;
        dec->stream.avail_out = (unsigned) dec->buf_len;
        dec->pos = dec->buf;
        // No input here means that the source is exhausted. If the stream is not complete by then,
        // inflate returns an error and the truncated data is reported as corrupt.
        int flush = dec->stream.avail_in ? Z_SYNC_FLUSH : Z_FINISH;
        int res = inflate(&dec->stream, flush);
        if (res != Z_OK && res != Z_STREAM_END) {
            px_debug("decompress_read: inflate error: %d", res);
            return PXE_PGP_CORRUPT_DATA;
        }
        // This can be 0 when the input gave no output yet; the loop then goes round for more.
        dec->buf_data = dec->buf_len - (int) dec->stream.avail_out;
        if (res == Z_STREAM_END)
            dec->eof = 1;
    }
}

static void decompress_free(void *priv)
{
    DecomprData *dec = static_cast<DecomprData *>(priv);
    // inflateEnd needs the stream intact, so the wipe comes after it.
    inflateEnd(&dec->stream);
    px_memset(dec, 0, sizeof(*dec));
    pfree(dec);
}

static const PullFilterOps decompress_filter = {decompress_init, decompress_read, decompress_free};

int pgp_decompress_filter(PullFilter **res, PgpContext *ctx, PullFilter *src)
{
    return pullf_create(res, &decompress_filter, ctx, src);
}
