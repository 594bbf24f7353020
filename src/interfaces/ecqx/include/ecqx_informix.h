/*
 * What code written by ecqx in the Informix compatibility modes calls in
 * addition: the communication area is cleared before a cursor is declared
 * inside a function. The value types of ecqxlib.h also go by the names
 * dec_t, intrvl_t and dtime_t there, and sqlda_t is struct sqlda_compat.
 */
#ifndef ECQX_INFORMIX_H
#define ECQX_INFORMIX_H

#include "ecqxlib.h"
/* The descriptor areas of these modes. */
#define ECQX_INFORMIX_SQLDA
#include "sqlda.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef decimal dec_t;
typedef interval intrvl_t;
typedef timestamp dtime_t;

void ECQX_informix_reset_sqlca(void);

#ifdef __cplusplus
}
#endif

#endif /* ECQX_INFORMIX_H */
