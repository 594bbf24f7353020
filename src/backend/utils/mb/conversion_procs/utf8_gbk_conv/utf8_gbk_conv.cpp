/* GBK to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_gbk_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(gbk_to_utf8, utf8_to_gbk, QX_GBK, GBK)
