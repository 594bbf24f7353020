/*
 * Comparison support procedures of the B-tree operator classes: each
 * returns a negative, zero or positive int32 as its first argument sorts
 * before, equal to or after its second.
 *
 * TODO(standin:nbtree): the comparison procedures of the other built-in
 * operator classes.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"

Datum btint4cmp(QX_FUNCTION_ARGS)
{
    int32 a = QX_GETARG_INT32(0);
    int32 b = QX_GETARG_INT32(1);
    QX_RETURN_INT32(a > b ? 1 : (a == b ? 0 : -1));
}
