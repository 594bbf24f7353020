/*
 * Memory buffers and the pull and push filter chains over them.
 */
#include "mbuf.h"

#include "utils/palloc.h"

#include <cstring>

#define STEP (16 * 1024)

int mbuf_avail(Mbuf *mbuf)
{
    return (int) (mbuf->data_end - mbuf->read_pos);
}

int mbuf_size(Mbuf *mbuf)
{
    return (int) (mbuf->data_end - mbuf->data);
}

int mbuf_tell(Mbuf *mbuf)
{
    return (int) (mbuf->read_pos - mbuf->data);
}

int mbuf_free(Mbuf *mbuf)
{
    if (mbuf->own_data) {
        px_memset(mbuf->data, 0, (size_t) (mbuf->buf_end - mbuf->data));
        pfree(mbuf->data);
    }
    pfree(mbuf);
    return 0;
}

static void prepare_room(Mbuf *mbuf, int block_len)
{
    if (mbuf->data_end + block_len <= mbuf->buf_end)
        return;
    size_t newlen = (size_t) (mbuf->buf_end - mbuf->data) + (((size_t) block_len + STEP + STEP - 1) & -(size_t) STEP);
    size_t data_off = (size_t) (mbuf->data_end - mbuf->data);
    size_t read_off = (size_t) (mbuf->read_pos - mbuf->data);
    uint8 *newbuf = static_cast<uint8 *>(repalloc(mbuf->data, newlen));
    mbuf->data = newbuf;
    mbuf->buf_end = newbuf + newlen;
    mbuf->data_end = newbuf + data_off;
    mbuf->read_pos = newbuf + read_off;
}

int mbuf_append(Mbuf *dst, const uint8 *buf, int len)
{
    if (dst->no_write) {
        px_debug("mbuf_append: no_write");
        return PXE_BUG;
    }
    if (len <= 0)
        return 0;
    prepare_room(dst, len);
    memcpy(dst->data_end, buf, (size_t) len);
    dst->data_end += len;
    return 0;
}

Mbuf *mbuf_create(int len)
{
    if (len <= 0)
        len = 8192;
    Mbuf *mbuf = static_cast<Mbuf *>(palloc(sizeof(Mbuf)));
    mbuf->data = static_cast<uint8 *>(palloc((size_t) len));
    mbuf->buf_end = mbuf->data + len;
    mbuf->data_end = mbuf->data;
    mbuf->read_pos = mbuf->data;
    mbuf->no_write = 0;
    mbuf->own_data = 1;
    return mbuf;
}

Mbuf *mbuf_create_from_data(uint8 *data, int len)
{
    Mbuf *mbuf = static_cast<Mbuf *>(palloc(sizeof(Mbuf)));
    mbuf->data = data;
    mbuf->buf_end = data + len;
    mbuf->data_end = data + len;
    mbuf->read_pos = data;
    mbuf->no_write = 1;
    mbuf->own_data = 0;
    return mbuf;
}

int mbuf_grab(Mbuf *mbuf, int len, uint8 **data_p)
{
    int avail = mbuf_avail(mbuf);
    if (len > avail)
        len = avail;
    mbuf->no_write = 1;
    *data_p = mbuf->read_pos;
    mbuf->read_pos += len;
    return len;
}

int mbuf_rewind(Mbuf *mbuf)
{
    mbuf->read_pos = mbuf->data;
    return 0;
}

int mbuf_steal_data(Mbuf *mbuf, uint8 **data_p)
{
    int len = mbuf_size(mbuf);
    mbuf->no_write = 1;
    mbuf->own_data = 0;
    *data_p = mbuf->data;
    mbuf->data = mbuf->data_end = mbuf->read_pos = mbuf->buf_end = nullptr;
    return len;
}

/* Pull filters */

int pullf_create(PullFilter **pf_p, const PullFilterOps *op, void *init_arg, PullFilter *src)
{
    void *priv = init_arg;
    int len = 0;
    if (op->init) {
        int res = op->init(&priv, init_arg, src);
        if (res < 0)
            return res;
        len = res;
    }
    PullFilter *pf = static_cast<PullFilter *>(palloc0(sizeof(PullFilter)));
    pf->buflen = len;
    pf->op = op;
    pf->priv = priv;
    pf->src = src;
    pf->buf = len > 0 ? static_cast<uint8 *>(palloc((size_t) len)) : nullptr;
    *pf_p = pf;
    return 0;
}

void pullf_free(PullFilter *pf)
{
    if (pf->op->free)
        pf->op->free(pf->priv);
    if (pf->buf) {
        px_memset(pf->buf, 0, (size_t) pf->buflen);
        pfree(pf->buf);
    }
    px_memset(pf, 0, sizeof(*pf));
    pfree(pf);
}

int pullf_read(PullFilter *pf, int len, uint8 **data_p)
{
    if (pf->op->pull) {
        if (pf->buflen > 0 && len > pf->buflen)
            len = pf->buflen;
        return pf->op->pull(pf->priv, pf->src, len, data_p, pf->buf, pf->buflen);
    }
    return pullf_read(pf->src, len, data_p);
}

int pullf_read_max(PullFilter *pf, int len, uint8 **data_p, uint8 *tmpbuf)
{
    int res = pullf_read(pf, len, data_p);
    if (res <= 0 || res == len)
        return res;
    /* A short read: gather the pieces in the caller's buffer. */
    memcpy(tmpbuf, *data_p, (size_t) res);
    *data_p = tmpbuf;
    int total = res;
    while (total < len) {
        uint8 *tmp;
        res = pullf_read(pf, len - total, &tmp);
        if (res < 0) {
            px_memset(tmpbuf, 0, (size_t) total);
            return res;
        }
        if (res == 0)
            break;
        memcpy(tmpbuf + total, tmp, (size_t) res);
        total += res;
    }
    return total;
}

int pullf_read_fixed(PullFilter *src, int len, uint8 *dst)
{
    uint8 *p;
    int res = pullf_read_max(src, len, &p, dst);
    if (res < 0)
        return res;
    if (res != len) {
        px_debug("pullf_read_fixed: need=%d got=%d", len, res);
        return -50;
    }
    if (p != dst)
        memcpy(dst, p, (size_t) len);
    return 0;
}

int pullf_getbyte(PullFilter *pf, uint8 *dst)
{
    return pullf_read_fixed(pf, 1, dst);
}

static int pull_from_mbuf(void *arg, PullFilter *, int len, uint8 **data_p, uint8 *, int)
{
    return mbuf_grab(static_cast<Mbuf *>(arg), len, data_p);
}

static const PullFilterOps mbuf_reader = {nullptr, pull_from_mbuf, nullptr};

int pullf_create_mbuf_reader(PullFilter **mp_p, Mbuf *src)
{
    return pullf_create(mp_p, &mbuf_reader, src, nullptr);
}

/* Push filters */

int pushf_create(PushFilter **mp_p, const PushFilterOps *op, void *init_arg, PushFilter *next)
{
    void *priv = init_arg;
    int len = 0;
    if (op->init) {
        int res = op->init(next, init_arg, &priv);
        if (res < 0)
            return res;
        len = res;
    }
    PushFilter *mp = static_cast<PushFilter *>(palloc0(sizeof(PushFilter)));
    mp->block_size = len;
    mp->op = op;
    mp->priv = priv;
    mp->next = next;
    mp->buf = len > 0 ? static_cast<uint8 *>(palloc((size_t) len)) : nullptr;
    mp->pos = 0;
    *mp_p = mp;
    return 0;
}

void pushf_free(PushFilter *mp)
{
    if (mp->op->free)
        mp->op->free(mp->priv);
    if (mp->buf) {
        px_memset(mp->buf, 0, (size_t) mp->block_size);
        pfree(mp->buf);
    }
    px_memset(mp, 0, sizeof(*mp));
    pfree(mp);
}

void pushf_free_all(PushFilter *mp)
{
    while (mp) {
        PushFilter *next = mp->next;
        pushf_free(mp);
        mp = next;
    }
}

static int wrap_process(PushFilter *mp, const uint8 *data, int len)
{
    int res;
    if (mp->op->push)
        res = mp->op->push(mp->next, mp->priv, data, len);
    else
        res = pushf_write(mp->next, data, len);
    if (res > 0)
        return PXE_BUG;
    return res;
}

int pushf_write(PushFilter *mp, const uint8 *data, int len)
{
    if (mp->block_size <= 0)
        return wrap_process(mp, data, len);

    int need = mp->block_size - mp->pos;
    if (need > 0) {
        if (len < need) {
            /* An empty write may come with no data at all. */
            if (len > 0)
                memcpy(mp->buf + mp->pos, data, (size_t) len);
            mp->pos += len;
            return 0;
        }
        memcpy(mp->buf + mp->pos, data, (size_t) need);
        len -= need;
        data += need;
    }
    int res = wrap_process(mp, mp->buf, mp->block_size);
    if (res < 0)
        return res;
    mp->pos = 0;
    while (len > mp->block_size) {
        res = wrap_process(mp, data, mp->block_size);
        if (res < 0)
            return res;
        data += mp->block_size;
        len -= mp->block_size;
    }
    if (len > 0) {
        memcpy(mp->buf, data, (size_t) len);
        mp->pos = len;
    }
    return 0;
}

int pushf_flush(PushFilter *mp)
{
    while (mp) {
        int res;
        if (mp->block_size > 0) {
            res = wrap_process(mp, mp->buf, mp->pos);
            if (res < 0)
                return res;
            /* The held bytes are out: a later flush must not send them again. */
            mp->pos = 0;
        }
        if (mp->op->flush) {
            res = mp->op->flush(mp->next, mp->priv);
            if (res < 0)
                return res;
        }
        mp = mp->next;
    }
    return 0;
}

static int push_into_mbuf(PushFilter *, void *arg, const uint8 *data, int len)
{
    if (len <= 0)
        return 0;
    return mbuf_append(static_cast<Mbuf *>(arg), data, len);
}

static const PushFilterOps mbuf_writer = {nullptr, push_into_mbuf, nullptr, nullptr};

int pushf_create_mbuf_writer(PushFilter **res, Mbuf *dst)
{
    return pushf_create(res, &mbuf_writer, dst, nullptr);
}
