/* GB18030 to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_gb18030_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(gb18030_to_utf8, utf8_to_gb18030, QX_GB18030, GB18030)
