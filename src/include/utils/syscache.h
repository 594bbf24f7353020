/*
 * Catalog-cache lookups of function and language rows.
 *
 * TODO(standin:syscache): the catalog subsystem replaces this with SearchSysCache on
 * the function and language caches and SysCacheGetAttr; until then rows
 * live in a small in-memory table that tests fill.
 */
#pragma once

#include "corvex.h"

#include "storage/itemptr.h"

struct ArrayType;

/* The columns of a function row that the function manager reads. */
struct QxProcRow {
    Oid oid;
    NameData proname;
    Oid proowner;
    Oid prolang;
    bool prosecdef;
    bool proisstrict;
    bool proretset;
    int16 pronargs;
    Oid prorettype;
    const Oid *proargtypes;    /* pronargs entries */
    ArrayType *proallargtypes; /* null when the column is null */
    ArrayType *proargmodes;
    ArrayType *proargnames;
    const char *prosrc;
    const char *probin;
    ArrayType *proconfig;
    TransactionId row_xmin;    /* inserting transaction of the row */
    ItemPointerData row_tid;   /* physical position of the row */
};

struct QxLanguageRow {
    Oid oid;
    Oid lanplcallfoid;
};

/* The row or null; the caller releases a found row. */
const QxProcRow *SearchProcRow(Oid funcid);
void ReleaseProcRow(const QxProcRow *row);
const QxLanguageRow *SearchLanguageRow(Oid langid);
void ReleaseLanguageRow(const QxLanguageRow *row);

/* Test fixtures: enter (or replace) and remove rows. */
void standin_catalog_put_proc(const QxProcRow &row);
void standin_catalog_remove_proc(Oid funcid);
void standin_catalog_put_language(const QxLanguageRow &row);
