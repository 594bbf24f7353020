/*
 * The SQL type naming a storage manager: its one value, manager 0, is shown
 * as "magnetic disk" (the segmented-file manager, the only one there is).
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"

#include <cstring>
#include <iterator>

namespace {

struct StorageManagerName {
    const char *name;
};

const StorageManagerName StorageManager[] = {{"magnetic disk"}};
constexpr int NStorageManagers = static_cast<int>(std::size(StorageManager));

} // namespace

Datum smgrin(QX_FUNCTION_ARGS)
{
    const char *s = QX_GETARG_CSTRING(0);
    for (int16 i = 0; i < NStorageManagers; i++)
        if (strcmp(s, StorageManager[i].name) == 0)
            return Int16GetDatum(i);
    elog(ERROR, "unrecognized storage manager name \"%s\"", s);
}

Datum smgrout(QX_FUNCTION_ARGS)
{
    int16 i = QX_GETARG_INT16(0);
    if (i < 0 || i >= NStorageManagers)
        elog(ERROR, "invalid storage manager ID: %d", i);
    QX_RETURN_CSTRING(pstrdup(StorageManager[i].name));
}

Datum smgreq(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(QX_GETARG_INT16(0) == QX_GETARG_INT16(1));
}

Datum smgrne(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(QX_GETARG_INT16(0) != QX_GETARG_INT16(1));
}
