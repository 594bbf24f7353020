/* SJIS to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_sjis_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(sjis_to_utf8, utf8_to_sjis, QX_SJIS, SJIS)
