/* UHC to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_uhc_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(uhc_to_utf8, utf8_to_uhc, QX_UHC, UHC)
