/*
 * Codes the embedded-SQL run-time library leaves in sqlca.sqlcode: errors
 * are negative, and ECQX_NOT_FOUND says that no row was found. With every
 * error sqlca.sqlstate holds the SQLSTATE (the server's when the server
 * reported it) and sqlca.sqlerrm the message.
 *
 * Chosen values: ECQX_NO_ERROR 0, ECQX_NOT_FOUND 100, and the errors below.
 */
#ifndef ECQX_ERRNO_H
#define ECQX_ERRNO_H

#define ECQX_NO_ERROR 0
#define ECQX_NOT_FOUND 100

#define ECQX_OUT_OF_MEMORY (-12)          /* 53200 */
#define ECQX_UNSUPPORTED (-200)           /* 0A000: a type code or call the library does not handle */
#define ECQX_TOO_MANY_ARGUMENTS (-201)    /* 07002: more output variables than result columns */
#define ECQX_TOO_FEW_ARGUMENTS (-202)     /* 07002: fewer inputs than the statement has placeholders */
#define ECQX_TOO_MANY_MATCHES (-203)      /* 21000: more rows than the output variables hold */
#define ECQX_DATA_FORMAT (-204)           /* 22P02: a value that does not convert to the variable's type */
#define ECQX_OUT_OF_RANGE (-205)          /* 22003: a value outside the variable's type */
#define ECQX_MISSING_INDICATOR (-213)     /* 22002: a null into a variable without indicator */
#define ECQX_NO_CONN (-220)               /* 08003: no such connection, or none open */
#define ECQX_INVALID_STMT (-230)          /* 26000: no prepared statement of that name */
#define ECQX_UNKNOWN_DESCRIPTOR (-240)    /* 33000: no descriptor of that name */
#define ECQX_INVALID_DESCRIPTOR_INDEX (-241) /* 07009: an item number outside the descriptor */
#define ECQX_CONNECT (-402)               /* the connection could not be made; the server's SQLSTATE or 08001 */
#define ECQX_SERVER_ERROR (-400)          /* the server reported an error: its SQLSTATE and message */

#endif /* ECQX_ERRNO_H */
