/*
 * EUC_CN to and from MULE internal code: a GB 2312 character keeps its two
 * EUC bytes behind the charset's leading byte 0x91.
 */
#include "conversion_call.h"

#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

namespace {

constexpr unsigned char LC_GB2312_80 = 0x91;

void euc_cn2mic(const unsigned char *euc, unsigned char *p, int len)
{
    while (len > 0) {
        unsigned char c1 = *euc;
        if (!IS_HIGHBIT_SET(c1)) {
            if (c1 == 0)
                report_invalid_encoding(QX_EUC_CN, (const char *) euc, len);
            *p++ = c1;
            euc++;
            len--;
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
            if (c1 == 0)
                report_invalid_encoding(QX_MULE_INTERNAL, (const char *) mic, len);
            *p++ = c1;
            mic++;
            len--;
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

QX_FUNCTION_INFO_V1(euc_cn_to_mic);
Datum euc_cn_to_mic(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_EUC_CN, QX_MULE_INTERNAL);
    euc_cn2mic(call.src, call.dest, call.len);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(mic_to_euc_cn);
Datum mic_to_euc_cn(QX_FUNCTION_ARGS)
{
    ConversionCall call = conversion_call(fcinfo, QX_MULE_INTERNAL, QX_EUC_CN);
    mic2euc_cn(call.src, call.dest, call.len);
    QX_RETURN_VOID();
}
