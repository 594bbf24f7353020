/*
 * The Windows code pages and WIN866 to and from UTF8: one procedure pair for
 * all of them, the table pair picked by the local encoding.
 */
#include "utf8_map_call.h"

#include "utf8_win_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

static const EncodingMapEntry maps[] = {
    ENCODING_MAP_ENTRY(QX_WIN866, WIN866),   ENCODING_MAP_ENTRY(QX_WIN874, WIN874),
    ENCODING_MAP_ENTRY(QX_WIN1250, WIN1250), ENCODING_MAP_ENTRY(QX_WIN1251, WIN1251),
    ENCODING_MAP_ENTRY(QX_WIN1252, WIN1252), ENCODING_MAP_ENTRY(QX_WIN1253, WIN1253),
    ENCODING_MAP_ENTRY(QX_WIN1254, WIN1254), ENCODING_MAP_ENTRY(QX_WIN1255, WIN1255),
    ENCODING_MAP_ENTRY(QX_WIN1256, WIN1256), ENCODING_MAP_ENTRY(QX_WIN1257, WIN1257),
    ENCODING_MAP_ENTRY(QX_WIN1258, WIN1258),
};

UTF8_ENCODING_MAP_PROCEDURES(win_to_utf8, utf8_to_win, maps, "WIN")
