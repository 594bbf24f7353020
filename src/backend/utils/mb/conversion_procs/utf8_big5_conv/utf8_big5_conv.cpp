/* BIG5 to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_big5_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(big5_to_utf8, utf8_to_big5, QX_BIG5, BIG5)
