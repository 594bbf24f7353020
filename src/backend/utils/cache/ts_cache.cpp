/*
 * The current text-search configuration setting.
 */
#include "corvex.h"

#include "access/xact.h"
#include "utils/guc.h"

/* The cached current configuration, invalid until looked up again. */
Oid TSCurrentConfigCache = InvalidOid;

bool check_TSCurrentConfig(char **, void **, GucSource)
{
    if (IsTransactionState()) {
        /*
         * TODO(standin:catalog): look the configuration up (42704 "text search
         * configuration \"%s\" does not exist"; a NOTICE at the test source)
         * and rewrite the value as its schema-qualified quoted name.
         */
    }
    return true;
}

void assign_TSCurrentConfig(const char *, void *)
{
    TSCurrentConfigCache = InvalidOid;
}
