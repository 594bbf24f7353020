/* EUC_JP to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_eucjp_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(euc_jp_to_utf8, utf8_to_euc_jp, QX_EUC_JP, EUC_JP)
