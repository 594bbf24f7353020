/* The table of SQLSTATE codes by condition name, from errcodes.def. */
#include "corvex.h"

#include "utils/elog.h"

const ErrcodeEntry errcode_table[] = {
#define QX_ERRCODE(name, code, condition) {#condition, name},
#include "utils/errcodes.def"
#undef QX_ERRCODE
    {nullptr, 0}};
