/*
 * Memory buffers and the two kinds of filter chains the OpenPGP code streams
 * through: pull filters read towards a source (decoding), push filters
 * write towards a sink (encoding). Each filter has a table of operations,
 * its own state and an optional buffer. Errors are PXE codes.
 */
#pragma once

#include "px.h"

struct Mbuf {
    uint8 *data;
    uint8 *data_end;
    uint8 *read_pos;
    uint8 *buf_end;
    int no_write;
    int own_data;
};

struct PullFilter;
struct PushFilter;

struct PullFilterOps {
    /* Returns the buffer length wanted (0 or more) or an error. */
    int (*init)(void **priv_p, void *init_arg, PullFilter *src);
    /* Returns the count of bytes made available at *data_p, 0 at the end. */
    int (*pull)(void *priv, PullFilter *src, int len, uint8 **data_p, uint8 *buf, int buflen);
    void (*free)(void *priv);
};

struct PushFilterOps {
    /* Returns the block size wanted (0 or more) or an error. */
    int (*init)(PushFilter *next, void *init_arg, void **priv_p);
    int (*push)(PushFilter *next, void *priv, const uint8 *src, int len);
    int (*flush)(PushFilter *next, void *priv);
    void (*free)(void *priv);
};

struct PullFilter {
    PullFilter *src;
    const PullFilterOps *op;
    int buflen;
    uint8 *buf;
    void *priv;
};

struct PushFilter {
    PushFilter *next;
    const PushFilterOps *op;
    int block_size;
    uint8 *buf;
    int pos;
    void *priv;
};

Mbuf *mbuf_create(int len);
Mbuf *mbuf_create_from_data(uint8 *data, int len);
int mbuf_avail(Mbuf *mbuf);
int mbuf_size(Mbuf *mbuf);
int mbuf_tell(Mbuf *mbuf);
int mbuf_append(Mbuf *dst, const uint8 *buf, int len);
int mbuf_grab(Mbuf *mbuf, int len, uint8 **data_p);
int mbuf_rewind(Mbuf *mbuf);
int mbuf_steal_data(Mbuf *mbuf, uint8 **data_p);
int mbuf_free(Mbuf *mbuf);

int pullf_create(PullFilter **res, const PullFilterOps *ops, void *init_arg, PullFilter *src);
void pullf_free(PullFilter *f);
int pullf_read(PullFilter *f, int len, uint8 **data_p);
int pullf_read_max(PullFilter *f, int len, uint8 **data_p, uint8 *tmpbuf);
int pullf_read_fixed(PullFilter *f, int len, uint8 *dst);
int pullf_create_mbuf_reader(PullFilter **mp_p, Mbuf *mbuf);

int pushf_create(PushFilter **res, const PushFilterOps *ops, void *init_arg, PushFilter *next);
void pushf_free(PushFilter *mp);
void pushf_free_all(PushFilter *mp);
int pushf_write(PushFilter *mp, const uint8 *data, int len);
int pushf_flush(PushFilter *mp);
int pushf_create_mbuf_writer(PushFilter **res, Mbuf *mbuf);

/* Reads one byte; a short read is -50 ("Corrupt data"). */
int pullf_getbyte(PullFilter *pf, uint8 *dst);

/* Reads one byte into dst (a uint8); an error returns it from the caller. */
#define GETBYTE(pf, dst)                                                                           \
    do {                                                                                           \
        int getbyte_res_ = pullf_getbyte(pf, &(dst));                                              \
        if (getbyte_res_ < 0)                                                                      \
            return getbyte_res_;                                                                   \
    } while (0)
