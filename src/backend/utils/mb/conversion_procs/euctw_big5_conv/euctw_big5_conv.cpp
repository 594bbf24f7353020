/*
 * EUC_TW, BIG5 and MULE internal code among each other. EUC_TW and MULE
 * internal code both carry CNS 11643 by plane, so only the plane markers
 * change; BIG5 maps to CNS planes 1 and 2 by range tables and arithmetic,
 * and to planes 3 and 4 by two short lists.
 */
#include "conversion_steps.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

namespace {

constexpr unsigned char LC_CNS11643_1 = 0x95;
constexpr unsigned char LC_CNS11643_2 = 0x96;
constexpr unsigned char LC_CNS11643_3 = 0xF6;
constexpr unsigned char LC_CNS11643_4 = 0xF7;
constexpr unsigned char LC_CNS11643_7 = 0xFA;

/* A stretch of consecutive codes from code on, mapping to consecutive peers (0: none). */
struct codes_t {
    uint16 code;
    uint16 peer;
};
struct big5_cns_t {
    uint16 big5;
    uint16 cns;
};

/* Big5 level 1 to CNS 11643 plane 1. */
const codes_t big5Level1CnsRanges[25] = {
    {0xA140, 0x2121}, {0xA1F6, 0x2258}, {0xA1F7, 0x2257}, {0xA1F8, 0x2259}, {0xA2AF, 0x2421}, {0xA3C0, 0x4221},
    {0xA3E1, 0x0000}, {0xA440, 0x4421}, {0xACFE, 0x5753}, {0xACFF, 0x0000}, {0xAD40, 0x5323}, {0xAFD0, 0x5754},
    {0xBBC8, 0x6B51}, {0xBE52, 0x6B50}, {0xBE53, 0x6F5C}, {0xC1AB, 0x7536}, {0xC2CB, 0x7535}, {0xC2CC, 0x7737},
    {0xC361, 0x782E}, {0xC3B9, 0x7865}, {0xC3BA, 0x7864}, {0xC3BB, 0x7866}, {0xC456, 0x782D}, {0xC457, 0x7962},
    {0xC67F, 0x0000},
};

/* CNS 11643 plane 1 to Big5 level 1. */
const codes_t cnsPlane1ToBig5Level1[26] = {
    {0x2121, 0xA140}, {0x2257, 0xA1F7}, {0x2258, 0xA1F6}, {0x2259, 0xA1F8}, {0x234F, 0x0000}, {0x2421, 0xA2AF},
    {0x2571, 0x0000}, {0x4221, 0xA3C0}, {0x4242, 0x0000}, {0x4421, 0xA440}, {0x5323, 0xAD40}, {0x5753, 0xACFE},
    {0x5754, 0xAFD0}, {0x6B50, 0xBE52}, {0x6B51, 0xBBC8}, {0x6F5C, 0xBE53}, {0x7535, 0xC2CB}, {0x7536, 0xC1AB},
    {0x7737, 0xC2CC}, {0x782D, 0xC456}, {0x782E, 0xC361}, {0x7864, 0xC3BA}, {0x7865, 0xC3B9}, {0x7866, 0xC3BB},
    {0x7962, 0xC457}, {0x7D4C, 0x0000},
};

/* Big5 level 2 to CNS 11643 plane 2. */
const codes_t big5Level2CnsRanges[48] = {
    {0xC940, 0x2121}, {0xC94A, 0x0000}, {0xC94B, 0x212B}, {0xC96C, 0x214D}, {0xC9BE, 0x214C}, {0xC9BF, 0x217D},
    {0xC9ED, 0x224E}, {0xCAF7, 0x224D}, {0xCAF8, 0x2439}, {0xD77A, 0x3F6A}, {0xD77B, 0x387E}, {0xDBA7, 0x3F6B},
    {0xDDFC, 0x4176}, {0xDDFD, 0x4424}, {0xE8A3, 0x554C}, {0xE976, 0x5723}, {0xEB5B, 0x5A29}, {0xEBF1, 0x554B},
    {0xEBF2, 0x5B3F}, {0xECDE, 0x5722}, {0xECDF, 0x5C6A}, {0xEDAA, 0x5D75}, {0xEEEB, 0x642F}, {0xEEEC, 0x6039},
    {0xF056, 0x5D74}, {0xF057, 0x6243}, {0xF0CB, 0x5A28}, {0xF0CC, 0x6337}, {0xF163, 0x6430}, {0xF16B, 0x6761},
    {0xF16C, 0x6438}, {0xF268, 0x6934}, {0xF269, 0x6573}, {0xF2C3, 0x664E}, {0xF375, 0x6762}, {0xF466, 0x6935},
    {0xF4B5, 0x664D}, {0xF4B6, 0x6962}, {0xF4FD, 0x6A4C}, {0xF663, 0x6A4B}, {0xF664, 0x6C52}, {0xF977, 0x7167},
    {0xF9C4, 0x7166}, {0xF9C5, 0x7234}, {0xF9C6, 0x7240}, {0xF9C7, 0x7235}, {0xF9D2, 0x7241}, {0xF9D6, 0x0000},
};

/* CNS 11643 plane 2 to Big5 level 2. The row 0x4424:0x0000 at index 11 is
 * out of order on purpose: with the search's midpoint sequence it decides
 * which stretch the codes between 0x3F6B and 0x4424 fall in. */
const codes_t cnsPlane2ToBig5Level2[49] = {
    {0x2121, 0xC940}, {0x212B, 0xC94B}, {0x214C, 0xC9BE}, {0x214D, 0xC96C}, {0x217D, 0xC9BF}, {0x224D, 0xCAF7},
    {0x224E, 0xC9ED}, {0x2439, 0xCAF8}, {0x387E, 0xD77B}, {0x3F6A, 0xD77A}, {0x3F6B, 0xDBA7}, {0x4424, 0x0000},
    {0x4176, 0xDDFC}, {0x4177, 0x0000}, {0x4424, 0xDDFD}, {0x554B, 0xEBF1}, {0x554C, 0xE8A3}, {0x5722, 0xECDE},
    {0x5723, 0xE976}, {0x5A28, 0xF0CB}, {0x5A29, 0xEB5B}, {0x5B3F, 0xEBF2}, {0x5C6A, 0xECDF}, {0x5D74, 0xF056},
    {0x5D75, 0xEDAA}, {0x6039, 0xEEEC}, {0x6243, 0xF057}, {0x6337, 0xF0CC}, {0x642F, 0xEEEB}, {0x6430, 0xF163},
    {0x6438, 0xF16C}, {0x6573, 0xF269}, {0x664D, 0xF4B5}, {0x664E, 0xF2C3}, {0x6761, 0xF16B}, {0x6762, 0xF375},
    {0x6934, 0xF268}, {0x6935, 0xF466}, {0x6962, 0xF4B6}, {0x6A4B, 0xF663}, {0x6A4C, 0xF4FD}, {0x6C52, 0xF664},
    {0x7166, 0xF9C4}, {0x7167, 0xF977}, {0x7234, 0xF9C5}, {0x7235, 0xF9C7}, {0x7240, 0xF9C6}, {0x7241, 0xF9D2},
    {0x7245, 0x0000},
};

/* Big5 level 1 codes of CNS 11643 plane 4 characters. */
const big5_cns_t b1c4[4] = {
    {0xC879, 0x2123}, {0xC87B, 0x2124}, {0xC87D, 0x212A}, {0xC8A2, 0x2152},
};

/* Big5 level 2 codes of CNS 11643 plane 3 characters. */
const big5_cns_t b2c3[7] = {
    {0xF9D6, 0x4337}, {0xF9D7, 0x4F50}, {0xF9D8, 0x444E}, {0xF9D9, 0x504A}, {0xF9DA, 0x2C5D}, {0xF9DB, 0x3D7E},
    {0xF9DC, 0x4B5C},
};

bool big5_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE); }
bool euc_byte(int c) { return c >= 0xA1 && c <= 0xFE; }

/*
 * The peer of code in a range table whose last searchable row is high, or 0.
 * Codes from 0xA140 up are Big5, smaller ones 7-bit CNS codes.
 */
uint16 BinarySearchRange(const codes_t *array, int high, uint16 code)
{
    int low = 0;
    int mid = high >> 1;
    for (; low <= high; mid = (low + high) >> 1) {
        if (array[mid].code <= code && array[mid + 1].code > code) {
            if (array[mid].peer == 0)
                return 0;
            int dh = (code >> 8) - (array[mid].code >> 8);
            int h = code & 0xFF;
            int l = array[mid].code & 0xFF;
            int peer = array[mid].peer;
            if (code >= 0xA140) {
                int distance = dh * 157 + h - l;
                if (h >= 0xA1 && l < 0xA1)
                    distance -= 0x22;
                else if (h < 0xA1 && l >= 0xA1)
                    distance += 0x22;
                int t = (peer & 0xFF) + distance - 0x21;
                return (uint16) ((peer & 0xFF00) + ((t / 94) << 8) + 0x21 + t % 94);
            }
            int distance = dh * 94 + h - l;
            int p = peer & 0xFF;
            int t = p + distance - (p >= 0xA1 ? 0x62 : 0x40);
            int r = t % 157;
            return (uint16) ((peer & 0xFF00) + ((t / 157) << 8) + r + (r > 0x3E ? 0x62 : 0x40));
        }
        if (array[mid].code > code)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return 0;
}

/* The CNS code (with 0x8080 added) of Big5 code big5 and its plane byte, 0 for none. */
uint16 BIG5toCNS(uint16 big5, unsigned char *lc)
{
    uint16 cns = 0;
    if (big5 < 0xC940) {
        for (const big5_cns_t &row : b1c4) {
            if (row.big5 == big5) {
                *lc = LC_CNS11643_4;
                return row.cns | 0x8080;
            }
        }
        cns = BinarySearchRange(big5Level1CnsRanges, 23, big5);
        if (cns != 0) {
            *lc = LC_CNS11643_1;
            return cns | 0x8080;
        }
    } else if (big5 == 0xC94A) {
        /* The same character as 0xA461. */
        *lc = LC_CNS11643_1;
        return 0x4442 | 0x8080;
    } else {
        for (const big5_cns_t &row : b2c3) {
            if (row.big5 == big5) {
                *lc = LC_CNS11643_3;
                return row.cns | 0x8080;
            }
        }
        cns = BinarySearchRange(big5Level2CnsRanges, 46, big5);
        if (cns != 0) {
            *lc = LC_CNS11643_2;
            return cns | 0x8080;
        }
    }
    *lc = 0;
    return 0x3F;
}

/* The Big5 code of 7-bit CNS code cns of the plane with byte lc, or 0. */
uint16 CNStoBIG5(uint16 cns, unsigned char lc)
{
    switch (lc) {
    case LC_CNS11643_1:
        return BinarySearchRange(cnsPlane1ToBig5Level1, 24, cns);
    case LC_CNS11643_2:
        return BinarySearchRange(cnsPlane2ToBig5Level2, 47, cns);
    case LC_CNS11643_3:
        for (const big5_cns_t &row : b2c3)
            if (row.cns == cns)
                return row.big5;
        return 0;
    case LC_CNS11643_4:
        for (const big5_cns_t &row : b1c4)
            if (row.cns == cns)
                return row.big5;
        return 0;
    default:
        return 0;
    }
}

void euc_tw2mic(const unsigned char *euc, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*euc)) {
            copy_ascii(QX_EUC_TW, euc, p, len);
            continue;
        }
        int l = char_length(QX_EUC_TW, euc, len);
        if (euc[0] == SS2) {
            unsigned char plane = euc[1];
            if (plane == 0xA1) {
                *p++ = LC_CNS11643_1;
            } else if (plane == 0xA2) {
                *p++ = LC_CNS11643_2;
            } else {
                *p++ = LCPRV2_B;
                *p++ = (unsigned char) (plane + 0x53);
            }
            *p++ = euc[2];
            *p++ = euc[3];
        } else {
            *p++ = LC_CNS11643_1;
            *p++ = euc[0];
            *p++ = euc[1];
        }
        euc += l;
        len -= l;
    }
    *p = '\0';
}

void mic2euc_tw(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*mic)) {
            copy_ascii(QX_MULE_INTERNAL, mic, p, len);
            continue;
        }
        int l = char_length(QX_MULE_INTERNAL, mic, len);
        if (mic[0] == LC_CNS11643_1) {
            *p++ = mic[1];
            *p++ = mic[2];
        } else if (mic[0] == LC_CNS11643_2) {
            *p++ = SS2;
            *p++ = 0xA2;
            *p++ = mic[1];
            *p++ = mic[2];
        } else if (mic[0] == LCPRV2_B && mic[1] >= LC_CNS11643_3 && mic[1] <= LC_CNS11643_7) {
            *p++ = SS2;
            *p++ = (unsigned char) (mic[1] - 0x53);
            *p++ = mic[2];
            *p++ = mic[3];
        } else {
            report_untranslatable_char(QX_MULE_INTERNAL, QX_EUC_TW, (const char *) mic, len);
        }
        mic += l;
        len -= l;
    }
    *p = '\0';
}

void big52mic(const unsigned char *big5, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*big5)) {
            copy_ascii(QX_BIG5, big5, p, len);
            continue;
        }
        int l = char_length(QX_BIG5, big5, len);
        unsigned char lc = 0;
        uint16 cns = 0;
        /*
         * The validator lets any non-zero second byte pass; the range
         * arithmetic would turn one outside Big5's trail bytes into the
         * character of a neighbouring code.
         */
        if (big5_trail(big5[1]))
            cns = BIG5toCNS((uint16) ((big5[0] << 8) | big5[1]), &lc);
        if (lc == 0)
            report_untranslatable_char(QX_BIG5, QX_MULE_INTERNAL, (const char *) big5, len);
        if (lc == LC_CNS11643_3 || lc == LC_CNS11643_4)
            *p++ = LCPRV2_B;
        *p++ = lc;
        *p++ = (unsigned char) (cns >> 8);
        *p++ = (unsigned char) (cns & 0xFF);
        big5 += l;
        len -= l;
    }
    *p = '\0';
}

void mic2big5(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0) {
        if (!IS_HIGHBIT_SET(*mic)) {
            copy_ascii(QX_MULE_INTERNAL, mic, p, len);
            continue;
        }
        int l = char_length(QX_MULE_INTERNAL, mic, len);
        unsigned char lc = mic[0];
        uint16 cns = 0;
        if (lc == LC_CNS11643_1 || lc == LC_CNS11643_2) {
            cns = (uint16) ((mic[1] << 8) | mic[2]);
        } else if (lc == LCPRV2_B) {
            lc = mic[1];
            cns = (uint16) ((mic[2] << 8) | mic[3]);
        } else {
            report_untranslatable_char(QX_MULE_INTERNAL, QX_BIG5, (const char *) mic, len);
        }
        /* Only the CNS bytes 0xA1 to 0xFE are characters; the arithmetic would move others into a row. */
        uint16 big5 = 0;
        if (euc_byte(cns >> 8) && euc_byte(cns & 0xFF))
            big5 = CNStoBIG5(cns & 0x7F7F, lc);
        if (big5 == 0)
            report_untranslatable_char(QX_MULE_INTERNAL, QX_BIG5, (const char *) mic, len);
        *p++ = (unsigned char) (big5 >> 8);
        *p++ = (unsigned char) (big5 & 0xFF);
        mic += l;
        len -= l;
    }
    *p = '\0';
}

} // namespace

ONE_STEP_PROC(euc_tw_to_mic, QX_EUC_TW, QX_MULE_INTERNAL, euc_tw2mic)
ONE_STEP_PROC(mic_to_euc_tw, QX_MULE_INTERNAL, QX_EUC_TW, mic2euc_tw)
ONE_STEP_PROC(big5_to_mic, QX_BIG5, QX_MULE_INTERNAL, big52mic)
ONE_STEP_PROC(mic_to_big5, QX_MULE_INTERNAL, QX_BIG5, mic2big5)
TWO_STEP_PROC(euc_tw_to_big5, QX_EUC_TW, QX_BIG5, euc_tw2mic, mic2big5)
TWO_STEP_PROC(big5_to_euc_tw, QX_BIG5, QX_EUC_TW, big52mic, mic2euc_tw)
