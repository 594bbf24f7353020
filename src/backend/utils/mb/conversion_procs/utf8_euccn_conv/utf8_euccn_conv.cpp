/* EUC_CN to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_euccn_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(euc_cn_to_utf8, utf8_to_euc_cn, QX_EUC_CN, EUC_CN)
