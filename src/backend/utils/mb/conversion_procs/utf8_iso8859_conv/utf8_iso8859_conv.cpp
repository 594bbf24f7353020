/*
 * The ISO 8859 parts other than LATIN1 to and from UTF8: one procedure pair
 * for all of them, the table pair picked by the local encoding.
 */
#include "utf8_map_call.h"

#include "utf8_iso8859_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

static const EncodingMapEntry maps[] = {
    ENCODING_MAP_ENTRY(QX_LATIN2, ISO8859_2),    ENCODING_MAP_ENTRY(QX_LATIN3, ISO8859_3),
    ENCODING_MAP_ENTRY(QX_LATIN4, ISO8859_4),    ENCODING_MAP_ENTRY(QX_LATIN5, ISO8859_9),
    ENCODING_MAP_ENTRY(QX_LATIN6, ISO8859_10),   ENCODING_MAP_ENTRY(QX_LATIN7, ISO8859_13),
    ENCODING_MAP_ENTRY(QX_LATIN8, ISO8859_14),   ENCODING_MAP_ENTRY(QX_LATIN9, ISO8859_15),
    ENCODING_MAP_ENTRY(QX_LATIN10, ISO8859_16),  ENCODING_MAP_ENTRY(QX_ISO_8859_5, ISO8859_5),
    ENCODING_MAP_ENTRY(QX_ISO_8859_6, ISO8859_6), ENCODING_MAP_ENTRY(QX_ISO_8859_7, ISO8859_7),
    ENCODING_MAP_ENTRY(QX_ISO_8859_8, ISO8859_8),
};

QX_FUNCTION_INFO_V1(iso8859_to_utf8);
Datum iso8859_to_utf8(QX_FUNCTION_ARGS)
{
    convert_mapped_to_utf8(fcinfo, maps, (int) lengthof(maps), "ISO 8859");
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(utf8_to_iso8859);
Datum utf8_to_iso8859(QX_FUNCTION_ARGS)
{
    convert_utf8_to_mapped(fcinfo, maps, (int) lengthof(maps), "ISO 8859");
    QX_RETURN_VOID();
}
