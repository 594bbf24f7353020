/* KOI8R and KOI8U to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_cyrillic_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(koi8r_to_utf8, utf8_to_koi8r, QX_KOI8R, KOI8R)
UTF8_MAP_PROCEDURES(koi8u_to_utf8, utf8_to_koi8u, QX_KOI8U, KOI8U)
