/*
 * EUC_CN to and from MULE internal code: a GB 2312 character keeps its two
 * EUC bytes behind the charset's leading byte 0x91.
 */
#include "conversion_steps.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

namespace {

constexpr unsigned char LC_GB2312_80 = 0x91;

void euc_cn2mic(const unsigned char *euc, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *euc;
        if (!IS_HIGHBIT_SET(c1)) {
            copy_ascii(QX_EUC_CN, euc, p, len);
            continue;
        }
        if (len < 2 || !IS_HIGHBIT_SET(euc[1]))
            report_invalid_encoding(QX_EUC_CN, (const char *) euc, len);
        *p++ = LC_GB2312_80;
        *p++ = c1;
        *p++ = euc[1];
        euc += 2;
        len -= 2;
    }
    *p = '\0';
}

void mic2euc_cn(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *mic;
        if (!IS_HIGHBIT_SET(c1)) {
            copy_ascii(QX_MULE_INTERNAL, mic, p, len);
            continue;
        }
        /* The charset is tested before the length. */
        if (c1 != LC_GB2312_80)
            report_untranslatable_char(QX_MULE_INTERNAL, QX_EUC_CN, (const char *) mic, len);
        if (len < 3 || !IS_HIGHBIT_SET(mic[1]) || !IS_HIGHBIT_SET(mic[2]))
            report_invalid_encoding(QX_MULE_INTERNAL, (const char *) mic, len);
        *p++ = mic[1];
        *p++ = mic[2];
        mic += 3;
        len -= 3;
    }
    *p = '\0';
}

} // namespace

ONE_STEP_PROC(euc_cn_to_mic, QX_EUC_CN, QX_MULE_INTERNAL, euc_cn2mic)
ONE_STEP_PROC(mic_to_euc_cn, QX_MULE_INTERNAL, QX_EUC_CN, mic2euc_cn)
