/*
 * The client library: what client programs and modules call to talk to the
 * server. Result sets are read through accessors; a result owns every text it
 * hands out until ZQclear.
 */
#pragma once

#include <cstddef>

#include "libzq/zqexpbuffer.h"

using Oid = unsigned int;

/* Outcome of one command; the numbers are part of the interface. */
enum ExecStatusType {
    ZQRES_EMPTY_QUERY = 0,
    ZQRES_COMMAND_OK,    /* a command that returns no rows */
    ZQRES_TUPLES_OK,     /* rows (possibly none) */
    ZQRES_COPY_OUT,
    ZQRES_COPY_IN,
    ZQRES_BAD_RESPONSE,  /* the server's answer made no sense */
    ZQRES_NONFATAL_ERROR,
    ZQRES_FATAL_ERROR
};

struct zq_result;
using ZQresult = zq_result;

ExecStatusType ZQresultStatus(const ZQresult *res);
/* The status's name, such as "ZQRES_TUPLES_OK". */
const char *ZQresStatus(ExecStatusType status);
int ZQntuples(const ZQresult *res);
int ZQnfields(const ZQresult *res);
/* Column name, or null for a column number out of range. */
char *ZQfname(const ZQresult *res, int field_num);
/* Column number of a name (case-folded unless double-quoted), or -1. */
int ZQfnumber(const ZQresult *res, const char *field_name);
Oid ZQftype(const ZQresult *res, int field_num);
int ZQfmod(const ZQresult *res, int field_num);
int ZQfformat(const ZQresult *res, int field_num);
int ZQbinaryTuples(const ZQresult *res);
/* Text of one value (empty for a null), owned by the result; null when out of range. */
char *ZQgetvalue(const ZQresult *res, int tup_num, int field_num);
int ZQgetlength(const ZQresult *res, int tup_num, int field_num);
/* 1 for a null value; also 1 when the position is out of range. */
int ZQgetisnull(const ZQresult *res, int tup_num, int field_num);
/* The command tag, such as "INSERT 0 1". */
char *ZQcmdStatus(ZQresult *res);
/* Rows affected, as text taken from the command tag ("" when it has none). */
char *ZQcmdTuples(ZQresult *res);
/* OID of the one row inserted, or 0. */
Oid ZQoidValue(const ZQresult *res);
/* The error message ending in a newline, or "" for a result without error. */
char *ZQresultErrorMessage(const ZQresult *res);
/* One field of the error or notice ('S' severity, 'C' SQLSTATE, 'M' message ...), or null. */
char *ZQresultErrorField(const ZQresult *res, int fieldcode);
/* Frees the result and everything it owns; null is accepted. */
void ZQclear(ZQresult *res);
/* Frees what the library handed out for the caller to free. */
void ZQfreemem(void *ptr);

/* Byte length of the character at s in the encoding (1 for an invalid encoding). */
int ZQmblen(const char *s, int encoding);
/* Display columns of the character at s (0 for NUL, -1 for a control character). */
int ZQdsplen(const char *s, int encoding);
/* The encoding that QXCLIENTENCODING names, or SQL_ASCII when it is unset or unknown. */
int ZQenv2encoding();
