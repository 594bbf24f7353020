/*
 * Parameter lists: the values and types of a query's external parameters
 * ($1, $2 ...), carried from the client protocol, prepared statements,
 * SQL-language functions and the server programming interface into the
 * planner and the executor.
 */
#pragma once

#include "corvex.h"

struct ParseState;
struct ParamListData;
using ParamList = ParamListData *;

/* Fills entry paramid (counted from 1) of a list whose entry type is still 0. */
using ParamFetchHook = void (*)(ParamList params, int32 paramid);
/* Lets parsing resolve references to the list creator's parameters. */
using ParserSetupHook = void (*)(ParseState *pstate, void *arg);

/* The planner may treat the value as a constant. */
#define PARAM_FLAG_CONST 0x0001

struct ParamEntry {
    Datum value;
    bool isnull;
    uint16 flags;
    Oid type;   /* 0: not filled yet */
};

/* One allocation: the head followed by count entries. */
struct ParamListData {
    ParamFetchHook fetch_hook;   /* may be null */
    void *fetch_arg;
    ParserSetupHook setup_hook;  /* may be null */
    void *setup_arg;
    int32 count;
    ParamEntry entries[];        /* entry i is parameter i + 1 */
};

/* The bytes of a list of count entries. */
static inline Size ParamListSize(int32 count)
{
    return offsetof(ParamListData, entries) + sizeof(ParamEntry) * (Size) count;
}

/*
 * A new self-contained list in the current memory context holding the same
 * parameters (by-reference values copied, hooks cleared); null for a null
 * list or one without entries. Entries not filled yet are first fetched
 * through the source's fetch hook.
 */
ParamList copyParamList(ParamList from);
