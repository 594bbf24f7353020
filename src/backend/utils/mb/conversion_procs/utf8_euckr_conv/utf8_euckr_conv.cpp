/* EUC_KR to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_euckr_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_PROCEDURES(euc_kr_to_utf8, utf8_to_euc_kr, QX_EUC_KR, EUC_KR)
