/*
 * EUC_JP, SJIS and MULE internal code among each other. JIS X 0208 and the
 * user-defined rows convert by arithmetic between the two codings; the IBM
 * extensions of SJIS (and their NEC-selected duplicates) go through the
 * ibmkanji table. A code without a counterpart becomes the substitute
 * character rather than an error.
 */
#include "conversion_steps.h"

#include "eucjp_sjis_conv_maps.h"
#include "utils/dfmgr.h"

#include <algorithm>

QX_MODULE_MAGIC;

namespace {

constexpr unsigned char LC_JISX0201K = 0x89;
constexpr unsigned char LC_JISX0208 = 0x92;
constexpr unsigned char LC_JISX0212 = 0x94;

/* The JIS X 0208 symbol written for codes without a counterpart. */
constexpr unsigned char EUC_SUBST1 = 0xA2, EUC_SUBST2 = 0xAE;
constexpr unsigned char SJIS_SUBST1 = 0x81, SJIS_SUBST2 = 0xAC;

constexpr int IBMKANJI_ROWS = (int) lengthof(ibmkanji) - 1; /* without the stop row */

/* Where the characters of one conversion go: EUC_JP or MULE internal code. */
struct EucSink {
    unsigned char *p;
    bool mic;

    void katakana(unsigned char b)
    {
        *p++ = mic ? LC_JISX0201K : SS2;
        *p++ = b;
    }
    void x0208(unsigned char r, unsigned char t)
    {
        if (mic)
            *p++ = LC_JISX0208;
        *p++ = r;
        *p++ = t;
    }
    void x0212(unsigned char r, unsigned char t)
    {
        *p++ = mic ? LC_JISX0212 : SS3;
        *p++ = r;
        *p++ = t;
    }
};

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

unsigned char jis_cell(unsigned char c2)
{
    return (unsigned char) (c2 + (c2 > 0x9E ? 2 : 0x60) + (c2 < 0x80 ? 1 : 0));
}

/* SJIS (from any source encoding) to EUC_JP or MULE internal code. */
void sjis2euc(const unsigned char *sjis, unsigned char *dest, int len, bool mic)
{
    EucSink out{dest, mic};
    while (len > 0) {
        unsigned char c1 = *sjis;
        if (c1 >= 0xA1 && c1 <= 0xDF) {
            out.katakana(c1);
            sjis++;
            len--;
            continue;
        }
        if (!IS_HIGHBIT_SET(c1)) {
            copy_ascii(QX_SJIS, sjis, out.p, len);
            continue;
        }
        if (len < 2 || !sjis_lead(c1) || !sjis_trail(sjis[1]))
            report_invalid_encoding(QX_SJIS, (const char *) sjis, len);
        unsigned char c2 = sjis[1];
        int k = (c1 << 8) + c2;
        if (k >= 0xED40 && k < 0xF040) {
            for (int i = 0; i < IBMKANJI_ROWS; i++) {
                if (ibmkanji[i].nec == k) {
                    k = ibmkanji[i].sjis;
                    c1 = (unsigned char) (k >> 8);
                    c2 = (unsigned char) (k & 0xFF);
                    break;
                }
            }
        }
        int hi = c2 > 0x9E ? 1 : 0;
        if (k < 0xEB3F) {
            out.x0208((unsigned char) (((c1 & 0x3F) << 1) + 0x9F + hi), jis_cell(c2));
        } else if ((k >= 0xEB40 && k < 0xF040) || (k >= 0xFC4C && k <= 0xFCFC)) {
            out.x0208(EUC_SUBST1, EUC_SUBST2);
        } else if (k >= 0xF040 && k < 0xF540) {
            out.x0208((unsigned char) ((((c1 - 0x6F) & 0x3F) << 1) + 0xF3 + hi), jis_cell(c2));
        } else if (k >= 0xF540 && k < 0xFA40) {
            out.x0212((unsigned char) ((((c1 - 0x74) & 0x3F) << 1) + 0xF3 + hi), jis_cell(c2));
        } else {
            const IbmKanjiRow *end = ibmkanji + IBMKANJI_ROWS;
            const IbmKanjiRow *row = std::lower_bound(
                ibmkanji, end, k, [](const IbmKanjiRow &r, int code) { return r.sjis < code; });
            if (row == end || row->sjis != k) {
                out.x0208(EUC_SUBST1, EUC_SUBST2);
            } else {
                auto r = (unsigned char) (((row->euc >> 8) & 0xFF) | 0x80);
                auto t = (unsigned char) ((row->euc & 0xFF) | 0x80);
                if (row->euc >= 0x8F0000)
                    out.x0212(r, t);
                else
                    out.x0208(r, t);
            }
        }
        sjis += 2;
        len -= 2;
    }
    *out.p = '\0';
}

void sjis2euc_jp(const unsigned char *sjis, unsigned char *p, int len)
{
    sjis2euc(sjis, p, len, false);
}
void sjis2mic(const unsigned char *sjis, unsigned char *p, int len)
{
    sjis2euc(sjis, p, len, true);
}

/* The SJIS trail byte of cell t in row r: an even row takes the upper trail bytes. */
unsigned char sjis_trail_of(unsigned char r, unsigned char t)
{
    if ((r & 1) == 0)
        return (unsigned char) (t - 2);
    return (unsigned char) (t - (t < 0xE0 ? 0x61 : 0x60));
}

/* The SJIS code of a JIS X 0208 character (EUC bytes r, t), user-defined area 1 included. */
unsigned char *x0208_to_sjis(unsigned char r, unsigned char t, unsigned char *p)
{
    if ((r << 8) + t < 0xF5A1)
        *p++ = (unsigned char) (((r - 0xA1) >> 1) + (r < 0xDF ? 0x81 : 0xC1));
    else
        *p++ = (unsigned char) (((r - 0xF5) >> 1) + 0xF0);
    *p++ = sjis_trail_of(r, t);
    return p;
}

/* The SJIS code of a JIS X 0212 character: area 2 by arithmetic, the rest by the IBM table. */
unsigned char *x0212_to_sjis(unsigned char r, unsigned char t, unsigned char *p)
{
    int code = (r << 8) + t;
    if (code >= 0xF5A1) {
        *p++ = (unsigned char) (((r - 0xF5) >> 1) + 0xF5);
        *p++ = sjis_trail_of(r, t);
        return p;
    }
    for (const IbmKanjiRow *row = ibmkanji; row->sjis != 0xFFFF; row++) {
        if ((row->euc & 0xFFFF) == code) {
            *p++ = (unsigned char) (row->sjis >> 8);
            *p++ = (unsigned char) (row->sjis & 0xFF);
            return p;
        }
    }
    *p++ = SJIS_SUBST1;
    *p++ = SJIS_SUBST2;
    return p;
}

/* A MULE internal character of the three Japanese charsets, with bytes in their ranges. */
bool jis_mic_char(const unsigned char *mic, int l)
{
    auto in = [](unsigned char c, int lo, int hi) { return c >= lo && c <= hi; };
    if (mic[0] == LC_JISX0201K)
        return l == 2 && in(mic[1], 0xA1, 0xDF);
    if (mic[0] == LC_JISX0208 || mic[0] == LC_JISX0212)
        return l == 3 && in(mic[1], 0xA1, 0xFE) && in(mic[2], 0xA1, 0xFE);
    return true; /* other charsets are reported as such */
}

void euc_jp2mic(const unsigned char *euc, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*euc)) {
            copy_ascii(QX_EUC_JP, euc, p, len);
            continue;
        }
        int l = char_length(QX_EUC_JP, euc, len);
        if (euc[0] == SS2) {
            *p++ = LC_JISX0201K;
            *p++ = euc[1];
        } else if (euc[0] == SS3) {
            *p++ = LC_JISX0212;
            *p++ = euc[1];
            *p++ = euc[2];
        } else {
            *p++ = LC_JISX0208;
            *p++ = euc[0];
            *p++ = euc[1];
        }
        euc += l;
        len -= l;
    }
    *p = '\0';
}

void mic2euc_jp(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*mic)) {
            copy_ascii(QX_MULE_INTERNAL, mic, p, len);
            continue;
        }
        int l = char_length(QX_MULE_INTERNAL, mic, len);
        /* Bytes outside the JIS ranges would make text that is not EUC_JP. */
        if (!jis_mic_char(mic, l))
            report_untranslatable_char(QX_MULE_INTERNAL, QX_EUC_JP, (const char *) mic, len);
        if (mic[0] == LC_JISX0201K) {
            *p++ = SS2;
            *p++ = mic[1];
        } else if (mic[0] == LC_JISX0212) {
            *p++ = SS3;
            *p++ = mic[1];
            *p++ = mic[2];
        } else if (mic[0] == LC_JISX0208) {
            *p++ = mic[1];
            *p++ = mic[2];
        } else {
            report_untranslatable_char(QX_MULE_INTERNAL, QX_EUC_JP, (const char *) mic, len);
        }
        mic += l;
        len -= l;
    }
    *p = '\0';
}

void euc_jp2sjis(const unsigned char *euc, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*euc)) {
            copy_ascii(QX_EUC_JP, euc, p, len);
            continue;
        }
        int l = char_length(QX_EUC_JP, euc, len);
        if (euc[0] == SS2)
            *p++ = euc[1];
        else if (euc[0] == SS3)
            p = x0212_to_sjis(euc[1], euc[2], p);
        else
            p = x0208_to_sjis(euc[0], euc[1], p);
        euc += l;
        len -= l;
    }
    *p = '\0';
}

void mic2sjis(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*mic)) {
            copy_ascii(QX_MULE_INTERNAL, mic, p, len);
            continue;
        }
        int l = char_length(QX_MULE_INTERNAL, mic, len);
        /* The arithmetic would turn bytes outside the JIS ranges into other characters. */
        if (!jis_mic_char(mic, l))
            report_untranslatable_char(QX_MULE_INTERNAL, QX_SJIS, (const char *) mic, len);
        if (mic[0] == LC_JISX0201K)
            *p++ = mic[1];
        else if (mic[0] == LC_JISX0208)
            p = x0208_to_sjis(mic[1], mic[2], p);
        else if (mic[0] == LC_JISX0212)
            p = x0212_to_sjis(mic[1], mic[2], p);
        else
            report_untranslatable_char(QX_MULE_INTERNAL, QX_SJIS, (const char *) mic, len);
        mic += l;
        len -= l;
    }
    *p = '\0';
}

} // namespace

ONE_STEP_PROC(euc_jp_to_sjis, QX_EUC_JP, QX_SJIS, euc_jp2sjis)

ONE_STEP_PROC(sjis_to_euc_jp, QX_SJIS, QX_EUC_JP, sjis2euc_jp)
ONE_STEP_PROC(euc_jp_to_mic, QX_EUC_JP, QX_MULE_INTERNAL, euc_jp2mic)
ONE_STEP_PROC(mic_to_euc_jp, QX_MULE_INTERNAL, QX_EUC_JP, mic2euc_jp)

ONE_STEP_PROC(sjis_to_mic, QX_SJIS, QX_MULE_INTERNAL, sjis2mic)
ONE_STEP_PROC(mic_to_sjis, QX_MULE_INTERNAL, QX_SJIS, mic2sjis)
