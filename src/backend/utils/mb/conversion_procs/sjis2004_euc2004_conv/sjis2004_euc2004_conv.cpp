/*
 * EUC_JIS_2004 to and from SHIFT_JIS_2004: both code the rows (ku) and cells
 * (ten) of the two JIS X 0213 planes, so the conversion is arithmetic.
 */
#include "conversion_steps.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

namespace {

/* The Shift_JIS trail byte of a cell, or -1 for a cell out of range. */
int trail_from_ten(int ku, int ten)
{
    if (ku % 2 == 0)
        return ten >= 1 && ten <= 94 ? ten + 0x9E : -1;
    if (ten >= 1 && ten <= 63)
        return ten + 0x3F;
    if (ten >= 64 && ten <= 94)
        return ten + 0x40;
    return -1;
}

void euc_jis_20042shift_jis_2004(const unsigned char *euc, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *euc;
        if (!IS_HIGHBIT_SET(c1)) {
            copy_ascii(QX_EUC_JIS_2004, euc, p, len);
            continue;
        }
        int l = char_length(QX_EUC_JIS_2004, euc, len);
        int lead = -1, trail = -1;
        if (c1 == 0x8E && l == 2) {
            *p++ = euc[1];
        } else if (c1 == 0x8F && l == 3) {
            int ku = euc[1] - 0xA0, ten = euc[2] - 0xA0;
            if (ku == 1 || (ku >= 3 && ku <= 5) || ku == 8 || (ku >= 12 && ku <= 15))
                lead = ((ku + 0x1DF) >> 1) - (ku >> 3) * 3;
            else if (ku >= 78 && ku <= 94)
                lead = (ku + 0x19B) >> 1;
            trail = trail_from_ten(ku, ten);
        } else if (l == 2) {
            int ku = c1 - 0xA0, ten = euc[1] - 0xA0;
            if (ku >= 1 && ku <= 62)
                lead = (ku + 0x101) >> 1;
            else if (ku >= 63 && ku <= 94)
                lead = (ku + 0x181) >> 1;
            trail = trail_from_ten(ku, ten);
        } else {
            report_invalid_encoding(QX_EUC_JIS_2004, (const char *) euc, len);
        }
        if (!(c1 == 0x8E && l == 2)) {
            if (lead < 0 || trail < 0)
                report_invalid_encoding(QX_EUC_JIS_2004, (const char *) euc, len);
            *p++ = (unsigned char) lead;
            *p++ = (unsigned char) trail;
        }
        euc += l;
        len -= l;
    }
    *p = '\0';
}

/* The cell of a Shift_JIS trail byte and whether its row is the odd one; -1 when invalid. */
int get_ten(int b, bool *odd)
{
    if (b >= 0x40 && b <= 0x7E) {
        *odd = true;
        return b - 0x3F;
    }
    if (b >= 0x80 && b <= 0x9E) {
        *odd = true;
        return b - 0x40;
    }
    if (b >= 0x9F && b <= 0xFC) {
        *odd = false;
        return b - 0x9E;
    }
    return -1;
}

void shift_jis_20042euc_jis_2004(const unsigned char *sjis, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *sjis;
        if (!IS_HIGHBIT_SET(c1)) {
            copy_ascii(QX_SHIFT_JIS_2004, sjis, p, len);
            continue;
        }
        /* The validator never gives more than the remaining length. */
        int l = char_length(QX_SHIFT_JIS_2004, sjis, len);
        if (c1 >= 0xA1 && c1 <= 0xDF && l == 1) {
            *p++ = 0x8E;
            *p++ = c1;
        } else if (l == 2) {
            bool odd = false;
            int ten = get_ten(sjis[1], &odd);
            if (ten < 0)
                report_invalid_encoding(QX_SHIFT_JIS_2004, (const char *) sjis, len);
            int ku = -1;
            bool plane2 = false;
            if (c1 >= 0x81 && c1 <= 0x9F) {
                ku = 2 * c1 - 0x100 - (odd ? 1 : 0);
            } else if (c1 >= 0xE0 && c1 <= 0xEF) {
                ku = 2 * c1 - 0x180 - (odd ? 1 : 0);
            } else if (c1 >= 0xF0 && c1 <= 0xF3) {
                static const int rows[4][2] = {{1, 8}, {3, 4}, {5, 12}, {13, 14}};
                plane2 = true;
                ku = rows[c1 - 0xF0][odd ? 0 : 1];
            } else if (c1 >= 0xF4 && c1 <= 0xFC) {
                plane2 = true;
                ku = (c1 == 0xF4 && odd) ? 15 : 2 * c1 - 0x19A - (odd ? 1 : 0);
            } else {
                report_invalid_encoding(QX_SHIFT_JIS_2004, (const char *) sjis, len);
            }
            if (plane2)
                *p++ = 0x8F;
            *p++ = (unsigned char) (ku + 0xA0);
            *p++ = (unsigned char) (ten + 0xA0);
        } else {
            report_invalid_encoding(QX_SHIFT_JIS_2004, (const char *) sjis, len);
        }
        sjis += l;
        len -= l;
    }
    *p = '\0';
}

} // namespace

ONE_STEP_PROC(euc_jis_2004_to_shift_jis_2004, QX_EUC_JIS_2004, QX_SHIFT_JIS_2004, euc_jis_20042shift_jis_2004)
ONE_STEP_PROC(shift_jis_2004_to_euc_jis_2004, QX_SHIFT_JIS_2004, QX_EUC_JIS_2004, shift_jis_20042euc_jis_2004)
