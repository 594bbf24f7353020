/*
 * What code written by ecqx calls in the embedded-SQL run-time library: the
 * type, item and statement-kind codes of its argument lists, the value types
 * whose sizes it takes, and the entry points. Plain C, usable from C++.
 *
 * Chosen values: the ECQXt_ type codes are numbered 1 to 31 in the order
 * below (ECQXt_char 1 ... ECQXt_interval 20, ECQXt_descriptor 24,
 * ECQXt_char_variable 25, ECQXt_const 26, ECQXt_EOIT 27, ECQXt_EORT 28,
 * ECQXt_NO_INDICATOR 29, ECQXt_string 30, ECQXt_sqlda 31; 15 and 21 to 23
 * are not passed); the ECQXd_ item codes 1 to 17 (ECQXd_count 1 ...
 * ECQXd_type 15, ECQXd_EODT 16, ECQXd_cardinality 17); the ECQXst_ kinds
 * 0 to 3. The preprocessor numbers its own records the same way.
 */
#ifndef ECQX_LIB_H
#define ECQX_LIB_H

#include <stdio.h>
#include <string.h>

#include "ecqxerrno.h"
#include "sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

enum ECQXttype {
    ECQXt_char = 1,
    ECQXt_unsigned_char = 2,
    ECQXt_short = 3,
    ECQXt_unsigned_short = 4,
    ECQXt_int = 5,
    ECQXt_unsigned_int = 6,
    ECQXt_long = 7,
    ECQXt_unsigned_long = 8,
    ECQXt_long_long = 9,
    ECQXt_unsigned_long_long = 10,
    ECQXt_bool = 11,
    ECQXt_float = 12,
    ECQXt_double = 13,
    ECQXt_varchar = 14,
    ECQXt_numeric = 16,
    ECQXt_decimal = 17,
    ECQXt_date = 18,
    ECQXt_timestamp = 19,
    ECQXt_interval = 20,
    ECQXt_descriptor = 24,
    ECQXt_char_variable = 25,
    ECQXt_const = 26,
    ECQXt_EOIT = 27, /* end of the input list */
    ECQXt_EORT = 28, /* end of the output list */
    ECQXt_NO_INDICATOR = 29,
    ECQXt_string = 30,
    ECQXt_sqlda = 31
};

enum ECQXdtype {
    ECQXd_count = 1,
    ECQXd_data = 2,
    ECQXd_di_code = 3,
    ECQXd_di_precision = 4,
    ECQXd_indicator = 5,
    ECQXd_key_member = 6,
    ECQXd_length = 7,
    ECQXd_name = 8,
    ECQXd_nullable = 9,
    ECQXd_octet = 10,
    ECQXd_precision = 11,
    ECQXd_ret_length = 12,
    ECQXd_ret_octet = 13,
    ECQXd_scale = 14,
    ECQXd_type = 15,
    ECQXd_EODT = 16, /* end of the item list */
    ECQXd_cardinality = 17
};

enum ECQX_statement_type {
    ECQXst_normal = 0,
    ECQXst_execute = 1,
    ECQXst_exec_immediate = 2,
    ECQXst_prepnormal = 3
};

/* Values of the SQL types, as host variables hold them. */
typedef unsigned char NumericDigit;
typedef struct {
    int ndigits; /* digits in digits[] */
    int weight;  /* exponent of the first digit, base 10 */
    int rscale;
    int dscale;
    int sign;
    NumericDigit *buf;
    NumericDigit *digits;
} numeric;

#define DECSIZE 30
typedef struct {
    int ndigits;
    int weight;
    int rscale;
    int dscale;
    int sign;
    NumericDigit digits[DECSIZE];
} decimal;

typedef long date;              /* days since 2000-01-01 */
typedef long long timestamp;    /* microseconds since 2000-01-01 00:00 */
typedef struct {
    long long time; /* microseconds */
    long month;
} interval;

/* Statement calls; lineno is __LINE__ of the generated code, conn a connection name or NULL. */
int ECQXdo(int lineno, int compat, int force_indicator, const char *conn, int questionmarks, int st,
           const char *query, ...);
int ECQXprepare(int lineno, const char *conn, int questionmarks, const char *name, const char *stmt);
int ECQXdeallocate(int lineno, int compat, const char *conn, const char *name);
int ECQXdeallocate_all(int lineno, int compat, const char *conn);
char *ECQXprepared_statement(const char *conn, const char *name, int lineno);

/* Connections and transactions. */
int ECQXconnect(int lineno, int compat, const char *name, const char *user, const char *passwd,
                const char *connection_name, int autocommit);
int ECQXdisconnect(int lineno, const char *connection_name);
int ECQXsetconn(int lineno, const char *connection_name);
int ECQXsetcommit(int lineno, const char *mode, const char *conn);
int ECQXtrans(int lineno, const char *conn, const char *transaction);

/* Descriptors. */
int ECQXdescribe(int lineno, int compat, int input, const char *conn, const char *stmt_name, ...);
int ECQXallocate_desc(int lineno, const char *name);
int ECQXdeallocate_desc(int lineno, const char *name);
int ECQXget_desc_header(int lineno, const char *desc_name, int *count);
int ECQXset_desc_header(int lineno, const char *desc_name, int count);
int ECQXget_desc(int lineno, const char *desc_name, int index, ...);
int ECQXset_desc(int lineno, const char *desc_name, int index, ...);

/* Addresses of host variables of cursors used outside their scope. */
void ECQXset_var(int number, void *pointer, int lineno);
void *ECQXget_var(int number);

/* Prints the message of the last error; the WHENEVER ... SQLPRINT action. */
void sqlprint(void);
/* Sends the library's trace to stream when n is non-zero. */
void ECQXdebug(int n, FILE *stream);

#ifdef __cplusplus
}
#endif

#endif /* ECQX_LIB_H */
