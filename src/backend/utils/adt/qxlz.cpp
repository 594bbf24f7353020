/*
 * The qxlz compressor and decompressor.
 */
#include "corvex.h"

#include "utils/qxlz.h"
#include "varatt.h"

namespace {

constexpr LzStrategy strategy_default_data = {
    32,         /* inputs under 32 bytes are not worth it */
    INT32_MAX,  /* no upper limit */
    25,         /* require 25% compression */
    1024,       /* give up when the first kilobyte of output has no match */
    128,        /* a match of 128 bytes is good enough */
    10,         /* lower the good size by 10% at each history step */
};

constexpr LzStrategy strategy_always_data = {
    0,         /* any length */
    INT32_MAX, /* no upper limit */
    0,         /* any saving at all */
    INT32_MAX, /* never give up early */
    128,       /* a match of 128 bytes is good enough */
    6,         /* search the history a little longer */
};

/* The largest offset a compressed stream can be produced with. */
constexpr int max_offset = 4094;

/* The history: process-static, one compression at a time (server processes are single-threaded). */
QxlzHistEntry *hist_start[QXLZ_HISTORY_LISTS];
QxlzHistEntry hist_entries[QXLZ_HISTORY_SIZE];
/*
 * hist_entries[0, hist_used) may head lists. Every non-null list head is
 * one of them, so clearing their lists empties the history: for a row of a
 * few kilobytes far less than clearing all the lists (64 kB) each time.
 */
int hist_used = 0;

void clear_history()
{
    for (int i = 0; i < hist_used; i++)
        hist_start[hist_entries[i].hindex] = nullptr;
    hist_used = 0;
}

/* The list of position p; bytes hash as signed values, as the stored format requires. */
inline int hist_index(const char *p, const char *end)
{
    if (end - p < 4)
        return (int) (signed char) p[0] & (QXLZ_HISTORY_LISTS - 1);
    return (((int) (signed char) p[0] << 9) ^ ((int) (signed char) p[1] << 6) ^
            ((int) (signed char) p[2] << 3) ^ (int) (signed char) p[3]) &
           (QXLZ_HISTORY_LISTS - 1);
}

struct History {
    int next = 0;
    bool recycle = false;

    void add(const char *pos, const char *end)
    {
        QxlzHistEntry *hent = &hist_entries[next];
        if (recycle) {
            /* The oldest entry leaves its list before it is reused. */
            if (hent->prev == nullptr)
                hist_start[hent->hindex] = hent->next;
            else
                hent->prev->next = hent->next;
            if (hent->next != nullptr)
                hent->next->prev = hent->prev;
        }
        int hindex = hist_index(pos, end);
        hent->next = hist_start[hindex];
        hent->prev = nullptr;
        if (hent->next != nullptr)
            hent->next->prev = hent;
        hist_start[hindex] = hent;
        hent->hindex = hindex;
        hent->pos = pos;
        if (!recycle)
            hist_used = next + 1;
        if (++next >= QXLZ_HISTORY_SIZE) {
            next = 0;
            recycle = true;
        }
    }
};

/* Collects items eight to a control byte. */
struct Output {
    unsigned char *bp;
    unsigned char *ctrlp = nullptr;
    unsigned char ctrlb = 0;
    int ctrl = 0;

    void next_item(bool is_tag)
    {
        if ((ctrl & 0xFF) == 0) {
            if (ctrlp != nullptr)
                *ctrlp = ctrlb;
            ctrlp = bp++;
            ctrlb = 0;
            ctrl = 1;
        }
        if (is_tag)
            ctrlb |= (unsigned char) ctrl;
        ctrl <<= 1;
    }

    void literal(char byte)
    {
        next_item(false);
        *bp++ = (unsigned char) byte;
    }

    void tag(int len, int off)
    {
        next_item(true);
        if (len > 17) {
            *bp++ = (unsigned char) (((off & 0xF00) >> 4) | 0x0F);
            *bp++ = (unsigned char) (off & 0xFF);
            *bp++ = (unsigned char) (len - 18);
        } else {
            *bp++ = (unsigned char) (((off & 0xF00) >> 4) | (len - 3));
            *bp++ = (unsigned char) (off & 0xFF);
        }
    }

    void finish()
    {
        if (ctrlp != nullptr)
            *ctrlp = ctrlb;
    }
};

/*
 * How far a match that already covers len bytes extends, ip and hp at the
 * first bytes not compared yet: to the first difference, the input end or
 * the longest match. Eight bytes at a time where that many remain.
 */
inline int extend_match(const char *ip, const char *hp, const char *end, int len)
{
    while (len + 8 <= QXLZ_MAX_MATCH && end - ip >= 8) {
        uint64 a, b;
        memcpy(&a, ip, sizeof(a));
        memcpy(&b, hp, sizeof(b));
        if (uint64 diff = a ^ b) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return len + __builtin_clzll(diff) / 8;
#else
            return len + __builtin_ctzll(diff) / 8;
#endif
        }
        ip += 8;
        hp += 8;
        len += 8;
    }
    while (ip < end && *ip == *hp && len < QXLZ_MAX_MATCH) {
        len++;
        ip++;
        hp++;
    }
    return len;
}

[[noreturn]] void corrupt(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("compressed data is corrupt")));
    __builtin_unreachable();
}

} // namespace

const LzStrategy *const QXLZ_strategy_default = &strategy_default_data;
const LzStrategy *const QXLZ_strategy_always = &strategy_always_data;

bool qxlz_find_match(QxlzHistEntry *const *hstart, const char *input, const char *end, int *lenp, int *offp,
                     int good_match, int good_drop)
{
    int len = 0;
    int off = 0;

    for (QxlzHistEntry *hent = hstart[hist_index(input, end)]; hent != nullptr;) {
        const char *ip = input;
        const char *hp = hent->pos;
        int thisoff = (int) (ip - hp);
        if (thisoff > max_offset)
            break;

        int thislen = 0;
        if (len >= 16) {
            /* Only a candidate at least as long as the best can win: compare that much at once. */
            if (memcmp(ip, hp, (size_t) len) == 0)
                thislen = extend_match(ip + len, hp + len, end, len);
        } else {
            thislen = extend_match(ip, hp, end, 0);
        }

        /* Strictly longer: on a tie the more recent (closer) position stays. */
        if (thislen > len) {
            len = thislen;
            off = thisoff;
        }

        hent = hent->next;
        if (hent != nullptr) {
            if (len >= good_match)
                break;
            good_match -= (good_match * good_drop) / 100;
        }
    }

    if (len >= 3) {
        *lenp = len;
        *offp = off;
        return true;
    }
    return false;
}

bool qxlz_compress(const char *source, int32 slen, QxlzHeader *dest, const LzStrategy *strategy)
{
    if (strategy == nullptr)
        strategy = QXLZ_strategy_default;

    if (strategy->match_size_good <= 0 || slen < strategy->min_input_size || slen > strategy->max_input_size)
        return false;

    dest->rawsize = slen;

    int32 good_match = strategy->match_size_good;
    if (good_match > QXLZ_MAX_MATCH)
        good_match = QXLZ_MAX_MATCH;
    else if (good_match < 17)
        good_match = 17;
    int32 good_drop = strategy->match_size_drop;
    if (good_drop < 0)
        good_drop = 0;
    else if (good_drop > 100)
        good_drop = 100;
    int32 need_rate = strategy->min_comp_rate;
    if (need_rate < 0)
        need_rate = 0;
    else if (need_rate > 99)
        need_rate = 99;

    /* The product would overflow 32 bits beyond 21474836 bytes. */
    int32 result_max = slen > (INT32_MAX / 100) ? (slen / 100) * (100 - need_rate)
                                                : (slen * (100 - need_rate)) / 100;

    clear_history();
    History history;

    const char *dp = source;
    const char *dend = source + slen;
    unsigned char *bstart = (unsigned char *) dest + sizeof(QxlzHeader);
    Output out{bstart};
    bool found_match = false;

    while (dp < dend) {
        /* Checked once per item: the destination's slack covers one control byte and one tag. */
        int32 written = (int32) (out.bp - bstart);
        if (written >= result_max)
            return false;
        if (!found_match && written >= strategy->first_success_by)
            return false;

        int match_len, match_off;
        if (qxlz_find_match(hist_start, dp, dend, &match_len, &match_off, good_match, good_drop)) {
            out.tag(match_len, match_off);
            while (match_len-- > 0) {
                history.add(dp, dend);
                dp++;
            }
            found_match = true;
        } else {
            out.literal(*dp);
            history.add(dp, dend);
            dp++;
        }
    }

    out.finish();
    int32 result_size = (int32) (out.bp - bstart);
    if (result_size >= result_max)
        return false;

    SET_VARSIZE_COMPRESSED(dest, (uint32) (result_size + (int32) sizeof(QxlzHeader)));
    return true;
}

void qxlz_decompress(const QxlzHeader *source, char *dest)
{
    /* Read without assuming alignment: the value may sit anywhere in a buffer. */
    uint32 total = VARSIZE(source);
    int32 rawsize;
    memcpy(&rawsize, (const char *) source + offsetof(QxlzHeader, rawsize), sizeof(rawsize));
    if (total < sizeof(QxlzHeader) || rawsize < 0)
        corrupt();

    const unsigned char *sp = (const unsigned char *) source + sizeof(QxlzHeader);
    const unsigned char *srcend = (const unsigned char *) source + total;
    unsigned char *dp = (unsigned char *) dest;
    unsigned char *destend = dp + rawsize;

    while (sp < srcend && dp < destend) {
        unsigned char ctrl = *sp++;
        for (int ctrlc = 0; ctrlc < 8 && sp < srcend; ctrlc++) {
            if (ctrl & 1) {
                if (srcend - sp < 2)
                    corrupt();
                int len = (sp[0] & 0x0F) + 3;
                int off = ((sp[0] & 0xF0) << 4) | sp[1];
                sp += 2;
                if (len == 18) {
                    if (sp >= srcend)
                        corrupt();
                    len += *sp++;
                }
                /* A copy past the raw size, or from before the output's start, is never valid. */
                if (len > destend - dp || off == 0 || off > dp - (unsigned char *) dest)
                    corrupt();
                /* Byte by byte: a length above the offset repeats what this tag produced. */
                for (; len > 0; len--, dp++)
                    *dp = dp[-off];
            } else {
                if (dp >= destend)
                    break;
                *dp++ = *sp++;
            }
            ctrl >>= 1;
        }
    }

    if (dp != destend || sp != srcend)
        corrupt();
}
