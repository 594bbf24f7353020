/*
 * Inside the client library: the layout of results and the calls that build
 * them, used by the protocol code and by tests that need a result without a
 * server.
 */
#pragma once

#include "libzq/libzq-fe.h"

/* Describes one result column. */
struct ZQresAttDesc {
    char *name;
    Oid tableid;   /* source table, or 0 */
    int columnid;  /* its column number, or 0 */
    int format;    /* 0 text, 1 binary */
    Oid typid;
    int typlen;
    int atttypmod;
};

/* One value: len is -1 for a null, whose value is the empty string. */
struct ZQresAttValue {
    int len;
    char *value;
};

struct ZQresultBlock;

/* One error or notice field, kept as a list in arrival order. */
struct ZQMessageField {
    ZQMessageField *next;
    char code;
    char contents[1]; /* allocated as long as the text needs */
};

struct zq_result {
    int ntups;
    int numAttributes;
    ZQresAttDesc *attDescs;
    ZQresAttValue **tuples;
    int tupArrSize;
    ExecStatusType resultStatus;
    char cmdStatus[64];
    int binary;
    char *errMsg;
    ZQMessageField *errFields;
    /* Everything above is allocated from these blocks and freed with them. */
    ZQresultBlock *blocks;
    size_t spaceLeft;
    char *nextFree;
};

/* An empty result of the given status; null when memory is exhausted. */
ZQresult *zq_make_empty_result(ExecStatusType status);
/* Memory owned by the result (aligned for any type); null when exhausted. */
void *zq_result_alloc(ZQresult *res, size_t nbytes);
/* A copy of str owned by the result; null when exhausted. */
char *zq_result_strdup(ZQresult *res, const char *str);
/* Sets the columns (names copied); false when memory is exhausted. */
bool zq_set_attributes(ZQresult *res, int count, const ZQresAttDesc *descs);
/* Appends one row of numAttributes values (len -1 = null; bytes copied); false on exhaustion. */
bool zq_add_tuple(ZQresult *res, const ZQresAttValue *values);
/* Appends one error or notice field; false on exhaustion. */
bool zq_save_message_field(ZQresult *res, char code, const char *value);
/* Sets the command tag, cut to fit. */
void zq_set_cmd_status(ZQresult *res, const char *tag);
