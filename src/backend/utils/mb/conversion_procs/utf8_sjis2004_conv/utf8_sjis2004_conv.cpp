/* SHIFT_JIS_2004 to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_sjis2004_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_COMBINED_PROCEDURES(shift_jis_2004_to_utf8, utf8_to_shift_jis_2004, QX_SHIFT_JIS_2004, SHIFT_JIS_2004)
