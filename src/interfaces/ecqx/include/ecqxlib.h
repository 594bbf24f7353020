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

/*
 * Values of the SQL types, as host variables hold them. A numeric or decimal
 * is a sign (chosen: NUMERIC_POS, NUMERIC_NEG, NUMERIC_NAN), decimal digits
 * 0 to 9 of which the first stands for 10 to the power weight, and dscale
 * digits after the point; a numeric that receives a value gets a digit
 * buffer from malloc (buf) that the program frees.
 */
#define NUMERIC_POS 0x0000
#define NUMERIC_NEG 0x4000
#define NUMERIC_NAN 0xC000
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

/*
 * The TYPE item of a descriptor (chosen: the standard's codes; a type
 * without one reports its type number negated).
 */
enum {
    SQL3_CHARACTER = 1,
    SQL3_NUMERIC = 2,
    SQL3_DECIMAL = 3,
    SQL3_INTEGER = 4,
    SQL3_SMALLINT = 5,
    SQL3_FLOAT = 6,
    SQL3_REAL = 7,
    SQL3_DOUBLE_PRECISION = 8,
    SQL3_DATE_TIME_TIMESTAMP = 9,
    SQL3_INTERVAL = 10,
    SQL3_CHARACTER_VARYING = 12,
    SQL3_BOOLEAN = 16,
    SQL3_BIGINT = 25
};

/*
 * Chosen behaviour of the library (libecqx, over libzq):
 * - Connection targets: "db", "db@host", "db@host:port",
 *   "tcp:corvex://host[:port][/db][?keyword=value&...]" and
 *   "unix:corvex://localhost[:port][/db][?...]" (the local socket); a null
 *   target takes the connection defaults of the environment. A connection is
 *   named by its AS name, else by its database name, else "DEFAULT"; the
 *   newest connection is the current one until SET CONNECTION.
 * - Autocommit is off unless the program was preprocessed with -t or sets
 *   it on: before the first statement outside a transaction block the
 *   library begins one, and COMMIT or ROLLBACK ends it.
 * - Values travel as text; each connection asks the server for ISO dates
 *   and ISO 8601 intervals and for floats that convert back exactly.
 * - A value too long for a char array is cut to the array's size less one
 *   and terminated; a varchar or a single char takes as many bytes as it
 *   holds. Either way the indicator gets the full length and sqlwarn[0] and
 *   sqlwarn[1] are 'W'.
 * - Threads: each thread has its own sqlca and its own current connection
 *   (the newest one of the process until the thread makes or sets one).
 *   Connections, prepared statements, descriptors and ECQXset_var numbers
 *   are shared by the process under a lock; a connection, and a descriptor,
 *   must not be used by two threads at the same time, so the safe use is one
 *   connection per thread.
 */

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
