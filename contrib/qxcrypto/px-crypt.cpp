/*
 * Password hashing dispatch: the setting's prefix picks the scheme. And the
 * salt generators, which make new settings from strong random bytes.
 */
#include "px-crypt.h"
#include "px.h"

#include "port/strcase.h"

#include <cstdio>
#include <cstring>

// The DES result lives in a static buffer that the next call overwrites, so it is copied into the
// caller's buffer. A hash that would not fit together with its NUL gives null instead of a cut
// string. len must be at least 1, as len - 1 is unsigned.
static char *run_crypt_des(const char *psw, const char *salt, char *buf, unsigned len)
{
    char *res = px_crypt_des(psw, salt);
    if (!res || strlen(res) > len - 1)
        return nullptr;
    strcpy(buf, res);
    return buf;
}

static char *run_crypt_md5(const char *psw, const char *salt, char *buf, unsigned len)
{
    return px_crypt_md5(psw, salt, buf, len);
}

static char *run_crypt_bf(const char *psw, const char *salt, char *buf, unsigned len)
{
    return px_crypt_blowfish(psw, salt, buf, len);
}

struct CryptScheme {
    const char *id;
    unsigned id_len;
    char *(*crypt)(const char *psw, const char *salt, char *buf, unsigned len);
};

// The first match wins, so order matters: the entry with the empty prefix accepts every setting
// and must stay behind the real prefixes. "$2$" is listed without a function so that it is refused
// here and does not fall through to DES.
static const CryptScheme px_crypt_list[] = {
    {"$2a$", 4, run_crypt_bf},
    {"$2x$", 4, run_crypt_bf},
    {"$2$", 3, nullptr},
    {"$1$", 3, run_crypt_md5},
    {"_", 1, run_crypt_des},
    {"", 0, run_crypt_des},
    {nullptr, 0, nullptr},
};

char *px_crypt(const char *psw, const char *salt, char *buf, unsigned len)
{
    const CryptScheme *c = px_crypt_list;
    for (; c->id; c++) {
        if (!c->id_len || strncmp(salt, c->id, c->id_len) == 0)
            break;
    }
    // The empty prefix stops the loop for any setting, so with this list it is the null function
    // of "$2$" that leads here.
    if (!c->id || !c->crypt)
        return nullptr;
    return c->crypt(psw, salt, buf, len);
}

/* Setting generators */

const char px_crypt_a64[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Returns the position after the last character and writes no NUL, so calls can be chained and the
// caller terminates the string. For v = 725 and n = 4 the 6-bit groups are 21, 11, 0, 0, which
// gives "J9..".
char *px_crypt_to64(char *s, unsigned long v, int n)
{
    while (--n >= 0) {
        *s++ = px_crypt_a64[v & 0x3f];
        v >>= 6;
    }
    return s;
}

static char *fail(char *output, int size)
{
    if (size > 0)
        output[0] = '\0';
    return nullptr;
}

/*
 * The salt generators of the four schemes (_crypt_gensalt_traditional_rn,
 * _crypt_gensalt_extended_rn, _crypt_gensalt_md5_rn and
 * _crypt_gensalt_blowfish_rn; names with a leading underscore are the
 * implementation's in C++, so these drop it and the suffix).
 */
static char *gensalt_traditional(unsigned long count, const uint8 *input, int size, char *output, int output_size)
{
    // A count of 0 means the default; the only other count accepted is 25, since this format has
    // no place to record one.
    if (size < 2 || output_size < 3 || (count && count != 25))
        return fail(output, output_size);
    output[0] = px_crypt_a64[input[0] & 0x3f];
    output[1] = px_crypt_a64[input[1] & 0x3f];
    output[2] = '\0';
    return output;
}

static char *gensalt_extended(unsigned long count, const uint8 *input, int size, char *output, int output_size)
{
    if (!count)
        count = 725;
    // The 10 bytes are the underscore, 4 characters of count, 4 of salt and the NUL. Four
    // characters carry 24 bits, hence the upper limit. An even count passes the range check of
    // px_gen_salt but is refused here.
    if (size < 3 || output_size < 10 || count > 0xffffff || !(count & 1))
        return fail(output, output_size);
    output[0] = '_';
    char *p = px_crypt_to64(output + 1, count, 4);
    p = px_crypt_to64(p, (unsigned long) input[0] | ((unsigned long) input[1] << 8) | ((unsigned long) input[2] << 16), 4);
    *p = '\0';
    return output;
}

static char *gensalt_md5(unsigned long count, const uint8 *input, int size, char *output, int output_size)
{
    if (size < 3 || output_size < 8 || (count && count != 1000))
        return fail(output, output_size);
    memcpy(output, "$1$", 3);
    char *p = px_crypt_to64(output + 3, (unsigned long) input[0] | ((unsigned long) input[1] << 8) |
                                   ((unsigned long) input[2] << 16), 4);
    // The second group of 4 salt characters is optional: it needs 3 more random bytes and room for
    // 3 + 4 + 4 characters and the NUL.
    if (size >= 6 && output_size >= 12)
        p = px_crypt_to64(p, (unsigned long) input[3] | ((unsigned long) input[4] << 8) | ((unsigned long) input[5] << 16),
                 4);
    *p = '\0';
    return output;
}

static char *gensalt_blowfish(unsigned long count, const uint8 *input, int size, char *output, int output_size)
{
    if (size < 16 || output_size < 30 || (count && (count < 4 || count > 31)))
        return fail(output, output_size);
    if (!count)
        count = 5;
    // The prefix takes exactly 7 characters, such as "$2a$06$", and the salt then overwrites the
    // NUL of snprintf. The 16 salt bytes encode to 22 characters, so the NUL goes to index 29 of
    // at least 30.
    snprintf(output, 8, "$2a$%02lu$", count);
    BF_encode(output + 7, input, 16);
    output[7 + 22] = '\0';
    return output;
}

struct SaltKind {
    const char *name;
    char *(*gen)(unsigned long count, const uint8 *input, int size, char *output, int output_size);
    int input_len;
    int def_rounds;
    int min_rounds;
    int max_rounds;
};

// A def_rounds of 0 makes px_gen_salt skip its own default and range check, leaving the count to
// the generator. No input_len may exceed the 16 bytes of rbuf there.
static const SaltKind gen_list[] = {
    {"des", gensalt_traditional, 2, 0, 0, 0},
    {"md5", gensalt_md5, 6, 0, 0, 0},
    {"xdes", gensalt_extended, 3, 725, 1, 0xffffff},
    {"bf", gensalt_blowfish, 16, 6, 4, 31},
    {nullptr, nullptr, 0, 0, 0, 0},
};

int px_gen_salt(const char *salt_type, char *buf, int rounds)
{
    const SaltKind *g = gen_list;
    while (g->name && qx_strcasecmp(g->name, salt_type) != 0)
        g++;
    if (!g->name)
        return PXE_UNKNOWN_SALT_ALGO;
    if (g->def_rounds) {
        if (rounds == 0)
            rounds = g->def_rounds;
        if (rounds < g->min_rounds || rounds > g->max_rounds)
            return PXE_BAD_SALT_ROUNDS;
    }
    uint8 rbuf[16];
    int res = px_get_pseudo_random_bytes(rbuf, (unsigned) g->input_len);
    if (res < 0)
        return res;
    char *p = g->gen((unsigned long) rounds, rbuf, g->input_len, buf, 128);
    // The random bytes are wiped before the result is tested, so the failure path clears them too.
    px_memset(rbuf, 0, sizeof(rbuf));
    if (!p)
        return PXE_BAD_SALT_ROUNDS;
    return (int) strlen(p);
}
