/*
 * EUC_KR to and from MULE internal code: a KS X 1001 character keeps its two
 * EUC bytes behind the charset's leading byte 0x93.
 */
#include "conversion_steps.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

namespace {

constexpr unsigned char LC_KS5601 = 0x93;

void euc_kr2mic(const unsigned char *euc, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *euc;
        if (!IS_HIGHBIT_SET(c1)) {
            copy_ascii(QX_EUC_KR, euc, p, len);
            continue;
        }
        if (qx_encoding_verifymb(QX_EUC_KR, (const char *) euc, len) != 2)
            report_invalid_encoding(QX_EUC_KR, (const char *) euc, len);
        *p++ = LC_KS5601;
        *p++ = c1;
        *p++ = euc[1];
        euc += 2;
        len -= 2;
    }
    *p = '\0';
}

void mic2euc_kr(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *mic;
        if (!IS_HIGHBIT_SET(c1)) {
            copy_ascii(QX_MULE_INTERNAL, mic, p, len);
            continue;
        }
        int l = qx_encoding_verifymb(QX_MULE_INTERNAL, (const char *) mic, len);
        if (l < 0)
            report_invalid_encoding(QX_MULE_INTERNAL, (const char *) mic, len);
        if (c1 != LC_KS5601 || l != 3)
            report_untranslatable_char(QX_MULE_INTERNAL, QX_EUC_KR, (const char *) mic, len);
        *p++ = mic[1];
        *p++ = mic[2];
        mic += l;
        len -= l;
    }
    *p = '\0';
}

} // namespace

ONE_STEP_PROC(euc_kr_to_mic, QX_EUC_KR, QX_MULE_INTERNAL, euc_kr2mic)
ONE_STEP_PROC(mic_to_euc_kr, QX_MULE_INTERNAL, QX_EUC_KR, mic2euc_kr)
