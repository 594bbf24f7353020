/*
 * The OpenPGP half of qxcrypto (RFC 4880 messages with passwords or keys):
 * the operation context, the algorithm tables, and the routines of the
 * decoder, encoder, key reader and public-key arithmetic. Everything
 * returns PXE codes (0 success, negative failure).
 */
#pragma once

#include "mbuf.h"

enum PgpPktType {
    PGP_PKT_RESERVED = 0,
    PGP_PKT_PUBENCRYPTED_SESSKEY = 1,
    PGP_PKT_SIGNATURE = 2,
    PGP_PKT_SYMENCRYPTED_SESSKEY = 3,
    PGP_PKT_SECRET_KEY = 5,
    PGP_PKT_PUBLIC_KEY = 6,
    PGP_PKT_SECRET_SUBKEY = 7,
    PGP_PKT_COMPRESSED_DATA = 8,
    PGP_PKT_SYMENCRYPTED_DATA = 9,
    PGP_PKT_MARKER = 10,
    PGP_PKT_LITERAL_DATA = 11,
    PGP_PKT_TRUST = 12,
    PGP_PKT_USER_ID = 13,
    PGP_PKT_PUBLIC_SUBKEY = 14,
    PGP_PKT_USER_ATTR = 17,
    PGP_PKT_SYMENCRYPTED_DATA_MDC = 18,
    PGP_PKT_MDC = 19,
    PGP_PKT_PRIV_61 = 61,
};

enum PgpPubAlgo {
    PGP_PUB_RSA_ENCRYPT_SIGN = 1,
    PGP_PUB_RSA_ENCRYPT = 2,
    PGP_PUB_RSA_SIGN = 3,
    PGP_PUB_ELG_ENCRYPT = 16,
    PGP_PUB_DSA_SIGN = 17,
};

enum PgpCompressAlgo {
    PGP_COMPR_NONE = 0,
    PGP_COMPR_ZIP = 1,
    PGP_COMPR_ZLIB = 2,
    PGP_COMPR_BZIP2 = 3,
};

enum PgpS2kType {
    PGP_S2K_SIMPLE = 0,
    PGP_S2K_SALTED = 1,
    PGP_S2K_ISALTED = 3,
};

#define PGP_SYM_AES_128 7
#define PGP_DIGEST_SHA1 2

#define PGP_MAX_KEY (256 / 8)
#define PGP_MAX_BLOCK (256 / 8)
#define PGP_MAX_DIGEST (512 / 8)
#define PGP_S2K_SALT 8

/* Error codes of the OpenPGP half (px_strerror knows their texts). */
#define PXE_PGP_CORRUPT_DATA (-100)
#define PXE_PGP_CORRUPT_ARMOR (-101)
#define PXE_PGP_UNSUPPORTED_COMPR (-102)
#define PXE_PGP_UNSUPPORTED_CIPHER (-103)
#define PXE_PGP_UNSUPPORTED_HASH (-104)
#define PXE_PGP_COMPRESSION_ERROR (-105)
#define PXE_PGP_NOT_TEXT (-106)
#define PXE_PGP_UNEXPECTED_PKT (-107)
#define PXE_PGP_MATH_FAILED (-109)
#define PXE_PGP_UNKNOWN_PUBALGO (-112)
#define PXE_PGP_WRONG_KEY (-113)
#define PXE_PGP_MULTIPLE_KEYS (-114)
#define PXE_PGP_EXPECT_PUBLIC_KEY (-115)
#define PXE_PGP_EXPECT_SECRET_KEY (-116)
#define PXE_PGP_NOT_V4_KEYPKT (-117)
#define PXE_PGP_KEYPKT_CORRUPT (-118)
#define PXE_PGP_NO_USABLE_KEY (-119)
#define PXE_PGP_NEED_SECRET_PSW (-120)
#define PXE_PGP_BAD_S2K_MODE (-121)
#define PXE_PGP_UNSUPPORTED_PUBALGO (-122)
#define PXE_PGP_MULTIPLE_SUBKEYS (-123)
#define PXE_MBUF_SHORT_READ (-50)

struct PgpS2k {
    uint8 mode;
    uint8 digest_algo;
    uint8 salt[8];
    uint8 iter; /* the coded count */
    uint8 key[PGP_MAX_KEY];
    uint8 key_len;
};

struct PgpMpi {
    uint8 *data;
    int bits;
    int bytes;
};

struct PgpKey {
    uint8 ver;
    uint8 time[4];
    uint8 algo;
    /* The public values: RSA n, e; Elgamal p, g, y; DSA p, q, g, y. */
    union {
        struct {
            PgpMpi *p, *g, *y;
        } elg;
        struct {
            PgpMpi *n, *e;
        } rsa;
        struct {
            PgpMpi *p, *q, *g, *y;
        } dsa;
    } pub;
    /* The secret values: RSA d, p, q, u; Elgamal x; DSA x. */
    union {
        struct {
            PgpMpi *x;
        } elg;
        struct {
            PgpMpi *d, *p, *q, *u;
        } rsa;
        struct {
            PgpMpi *x;
        } dsa;
    } sec;
    uint8 key_id[8];
    int can_encrypt;
};

struct PgpContext {
    PgpS2k s2k;
    int32 s2k_mode;
    int32 s2k_digest_algo;
    int32 s2k_cipher_algo;
    int32 cipher_algo;
    int32 compress_algo;
    int32 compress_level;
    int32 disable_mdc;
    int32 use_sess_key;
    int32 text_mode;
    int32 convert_crlf;
    int32 unicode_mode;

    int32 mdc_verified;
    int32 prefix_mismatch;
    int32 mdc_packet_seen;
    int32 mdc_buffered;
    PxDigest *mdc_digest;

    PgpKey *pub_key;
    const uint8 *sym_key;
    int sym_key_len;

    uint8 sess_key[PGP_MAX_KEY];
    unsigned sess_key_len;
};

/* The context, its setters and the algorithm tables (pgp.cpp). */
int pgp_init(PgpContext **ctx);
int pgp_free(PgpContext *ctx);
int pgp_get_digest_code(const char *name);
int pgp_get_cipher_code(const char *name);
const char *pgp_get_digest_name(int code);
const char *pgp_get_cipher_name(int code);
unsigned pgp_get_cipher_key_size(int code);
unsigned pgp_get_cipher_block_size(int code);
int pgp_load_cipher(int code, PxCipher **res);
int pgp_load_digest(int code, PxDigest **res);

int pgp_set_cipher_algo(PgpContext *ctx, const char *name);
int pgp_set_s2k_mode(PgpContext *ctx, int mode);
int pgp_set_s2k_cipher_algo(PgpContext *ctx, const char *name);
int pgp_set_s2k_digest_algo(PgpContext *ctx, const char *name);
int pgp_set_compress_algo(PgpContext *ctx, int algo);
int pgp_set_compress_level(PgpContext *ctx, int level);
int pgp_disable_mdc(PgpContext *ctx, int disable);
int pgp_set_sess_key(PgpContext *ctx, int use);
int pgp_set_convert_crlf(PgpContext *ctx, int doit);
int pgp_set_unicode_mode(PgpContext *ctx, int mode);
int pgp_set_text_mode(PgpContext *ctx, int mode);
int pgp_set_symkey(PgpContext *ctx, const uint8 *key, int klen);
int pgp_get_unicode_mode(PgpContext *ctx);

/* The whole operations (pgp-encrypt.cpp, pgp-decrypt.cpp). */
int pgp_encrypt(PgpContext *ctx, Mbuf *src, Mbuf *dst);
int pgp_decrypt(PgpContext *ctx, Mbuf *src, Mbuf *dst);

/* Packet framing (pgp-packet.cpp). */
enum PgpPktKind {
    PKT_NORMAL = 1,
    PKT_STREAM = 2,
    PKT_CONTEXT = 3,
};
#define PGP_MAX_PKTLEN (16 * 1024 * 1024)
int pgp_parse_pkt_hdr(PullFilter *src, uint8 *tag, int *len_p, int allow_ctx);
int pgp_create_pkt_reader(PullFilter **pf_p, PullFilter *src, int len, int pkttype, PgpContext *ctx);
int pgp_skip_packet(PullFilter *pkt);
int pgp_expect_packet_end(PullFilter *pkt);
int write_tag_only(PushFilter *dst, int tag);
int write_normal_header(PushFilter *dst, int tag, int len);
int pgp_create_pkt_writer(PushFilter *dst, int tag, PushFilter **res_p);
/* Writes a new-format length into h and returns the position after it. */
uint8 *render_newlen(uint8 *h, int len);

/* CFB mode (pgp-cfb.cpp). */
struct PgpCfb;
int pgp_cfb_create(PgpCfb **ctx_p, int algo, const uint8 *key, int key_len, int resync, const uint8 *iv);
void pgp_cfb_free(PgpCfb *ctx);
int pgp_cfb_encrypt(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst);
int pgp_cfb_decrypt(PgpCfb *ctx, const uint8 *data, int len, uint8 *dst);

/* String-to-key (pgp-s2k.cpp). */
int pgp_s2k_fill(PgpS2k *s2k, int mode, int digest_algo);
int pgp_s2k_read(PullFilter *src, PgpS2k *s2k);
int pgp_s2k_process(PgpS2k *s2k, int cipher, const uint8 *key, int klen);

/* Compression (pgp-compress.cpp). */
int pgp_compress_filter(PushFilter **res, PgpContext *ctx, PushFilter *dst);
int pgp_decompress_filter(PullFilter **res, PgpContext *ctx, PullFilter *src);

/* ASCII armor (pgp-armor.cpp). */
unsigned pgp_armor_enc_len(unsigned len);
unsigned pgp_armor_dec_len(unsigned len);
int pgp_armor_encode(const uint8 *src, unsigned len, uint8 *dst);
int pgp_armor_decode(const uint8 *src, unsigned len, uint8 *dst);

/* Multiprecision integers and their arithmetic (pgp-mpi.cpp). */
int pgp_mpi_alloc(int bits, PgpMpi **mpi);
int pgp_mpi_create(const uint8 *data, int bits, PgpMpi **mpi);
int pgp_mpi_free(PgpMpi *mpi);
int pgp_mpi_read(PullFilter *src, PgpMpi **mpi);
int pgp_mpi_write(PushFilter *dst, PgpMpi *n);
int pgp_mpi_hash(PxDigest *md, PgpMpi *n);
unsigned pgp_mpi_cksum(unsigned cksum, PgpMpi *n);
int pgp_elgamal_encrypt(PgpKey *pk, PgpMpi *m, PgpMpi **c1, PgpMpi **c2);
int pgp_elgamal_decrypt(PgpKey *pk, PgpMpi *c1, PgpMpi *c2, PgpMpi **m);
int pgp_rsa_encrypt(PgpKey *pk, PgpMpi *m, PgpMpi **c);
int pgp_rsa_decrypt(PgpKey *pk, PgpMpi *c, PgpMpi **m);
/* The bit length of the Elgamal exponent k for a modulus of p_bits bits. */
int decide_k_bits(int p_bits);

/* Keys and key ids (pgp-pubkey.cpp, pgp-info.cpp). */
int pgp_key_alloc(PgpKey **pk_p);
void pgp_key_free(PgpKey *pk);
int _pgp_read_public_key(PullFilter *pkt, PgpKey **pk_p);
/* Signatures, user ids and the like: read past in key data. */
bool pgp_key_packet_skipped(int tag);
int pgp_set_pubkey(PgpContext *ctx, Mbuf *keypkt, const uint8 *key, int key_len, int pubtype);
int pgp_get_keyid(Mbuf *pgp_data, char *dst);

/* Public-key session keys (pgp-pubenc.cpp). */
int pgp_write_pubenc_sesskey(PgpContext *ctx, PushFilter *dst);
int pgp_parse_pubenc_sesskey(PgpContext *ctx, PullFilter *pkt);
/* EME-PKCS1-v1_5 padding of a block to res_len bytes; exposed for tests. */
int pad_eme_pkcs1_v15(const uint8 *data, int data_len, int res_len, uint8 **res_p);

/* The decrypt filter, also used for protected secret keys (pgp-decrypt.cpp). */
extern const PullFilterOps pgp_decrypt_filter;
