/* EUC_JIS_2004 to and from UTF8 through the generated mapping tables. */
#include "utf8_map_call.h"

#include "utf8_euc2004_conv_maps.h"
#include "utils/dfmgr.h"

QX_MODULE_MAGIC;

UTF8_MAP_COMBINED_PROCEDURES(euc_jis_2004_to_utf8, utf8_to_euc_jis_2004, QX_EUC_JIS_2004, EUC_JIS_2004)
