/*
 * Text forms of transaction and command identifiers.
 */
#include "corvex.h"

#include "utils/fmgrprotos.h"

#include <cstdlib>

/* Unchecked, as the catalogs' text forms have always been read: not a number gives 0. */
Datum xidin(QX_FUNCTION_ARGS)
{
    char *str = QX_GETARG_CSTRING(0);
    return TransactionIdGetDatum((TransactionId) strtoul(str, nullptr, 0));
}

Datum xidout(QX_FUNCTION_ARGS)
{
    TransactionId transactionId = DatumGetTransactionId(QX_GETARG_DATUM(0));
    char *str = (char *) palloc(11);
    snprintf(str, 11, "%lu", (unsigned long) transactionId);
    QX_RETURN_CSTRING(str);
}

Datum cidin(QX_FUNCTION_ARGS)
{
    char *s = QX_GETARG_CSTRING(0);
    return (Datum) (CommandId) atoi(s);
}

Datum cidout(QX_FUNCTION_ARGS)
{
    CommandId c = (CommandId) QX_GETARG_DATUM(0);
    char *result = (char *) palloc(16);
    snprintf(result, 16, "%u", (unsigned int) c);
    QX_RETURN_CSTRING(result);
}
