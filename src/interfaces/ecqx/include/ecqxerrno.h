/*
 * Codes the embedded-SQL run-time library leaves in sqlca.sqlcode: errors
 * are negative, and ECQX_NOT_FOUND says that no row was found.
 *
 * Chosen values: ECQX_NO_ERROR 0, ECQX_NOT_FOUND 100.
 */
#ifndef ECQX_ERRNO_H
#define ECQX_ERRNO_H

#define ECQX_NO_ERROR 0
#define ECQX_NOT_FOUND 100

#endif /* ECQX_ERRNO_H */
