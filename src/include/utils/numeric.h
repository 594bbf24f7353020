/*
 * The numeric type: exact decimal numbers in base-10000 digits. The stored
 * form (NumericValue, a varlena) and the working form (NumericWorkVar) that
 * all arithmetic runs on, with the routines the numeric sources share and
 * the entry points other server code calls directly.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "varatt.h"

#include <cstring>

#define NUMERIC_MAX_PRECISION 1000
/* Display scales the functions choose stay within these bounds. */
#define NUMERIC_MAX_DISPLAY_SCALE NUMERIC_MAX_PRECISION
#define NUMERIC_MIN_DISPLAY_SCALE 0
#define NUMERIC_MIN_SIG_DIGITS 16
/* Scales given to round and trunc are clamped to plus or minus this. */
#define NUMERIC_MAX_RESULT_SCALE (NUMERIC_MAX_PRECISION * 2)
/* The largest display scale a stored value can carry. */
#define NUMERIC_DSCALE_MAX 0x3FFF
/* Binary input refuses more digits than this. */
#define NUMERIC_MAX_RECV_DIGITS 3000

#define NBASE 10000
#define HALF_NBASE 5000
#define DEC_DIGITS 4

using NumericDigit = int16;

/* Sign codes of the working form and of the long stored header. */
#define NUMERIC_POS 0x0000
#define NUMERIC_NEG 0x4000
#define NUMERIC_NAN 0xC000

/* ---- the stored form ---- */

/*
 * A stored value: the 4-byte length word, a uint16 header, in the long form
 * an int16 weight, then the digits. Only the helpers below look inside.
 */
struct NumericValue {
    int32 vl_len_;
    uint16 n_header;
};
using Numeric = NumericValue *;

#define NUMERIC_SIGN_MASK 0xC000
#define NUMERIC_SHORT 0x8000
#define NUMERIC_SHORT_SIGN_MASK 0x2000
#define NUMERIC_SHORT_DSCALE_MASK 0x1F80
#define NUMERIC_SHORT_DSCALE_SHIFT 7
#define NUMERIC_SHORT_DSCALE_MAX 63
#define NUMERIC_SHORT_WEIGHT_SIGN_MASK 0x0040
#define NUMERIC_SHORT_WEIGHT_MASK 0x003F
#define NUMERIC_SHORT_WEIGHT_MAX 63
#define NUMERIC_SHORT_WEIGHT_MIN (-64)
#define NUMERIC_DSCALE_MASK 0x3FFF
#define NUMERIC_HDRSZ_SHORT (VARHDRSZ + (int) sizeof(uint16))
#define NUMERIC_HDRSZ (VARHDRSZ + 2 * (int) sizeof(uint16))

static inline uint16 NUMERIC_HEADER(const NumericValue *n) { return n->n_header; }
static inline bool NUMERIC_IS_NAN(const NumericValue *n)
{
    return (n->n_header & NUMERIC_SIGN_MASK) == NUMERIC_NAN;
}
static inline bool NUMERIC_IS_SHORT(const NumericValue *n)
{
    return (n->n_header & NUMERIC_SIGN_MASK) == NUMERIC_SHORT;
}
/* The NaN value has the short header size: no weight, no digits. */
static inline int NUMERIC_HEADER_SIZE(const NumericValue *n)
{
    return (n->n_header & 0x8000) ? NUMERIC_HDRSZ_SHORT : NUMERIC_HDRSZ;
}
static inline NumericDigit *NUMERIC_DIGITS(const NumericValue *n)
{
    return (NumericDigit *) ((char *) n + NUMERIC_HEADER_SIZE(n));
}
static inline int NUMERIC_NDIGITS(const NumericValue *n)
{
    return (int) ((VARSIZE(n) - (uint32) NUMERIC_HEADER_SIZE(n)) / sizeof(NumericDigit));
}
static inline int NUMERIC_SIGN(const NumericValue *n)
{
    if (NUMERIC_IS_SHORT(n))
        return (n->n_header & NUMERIC_SHORT_SIGN_MASK) ? NUMERIC_NEG : NUMERIC_POS;
    return n->n_header & NUMERIC_SIGN_MASK;
}
static inline int NUMERIC_DSCALE(const NumericValue *n)
{
    if (NUMERIC_IS_SHORT(n))
        return (n->n_header & NUMERIC_SHORT_DSCALE_MASK) >> NUMERIC_SHORT_DSCALE_SHIFT;
    return n->n_header & NUMERIC_DSCALE_MASK;
}
static inline int NUMERIC_WEIGHT(const NumericValue *n)
{
    if (NUMERIC_IS_SHORT(n)) {
        int w = n->n_header & NUMERIC_SHORT_WEIGHT_MASK;
        return (n->n_header & NUMERIC_SHORT_WEIGHT_SIGN_MASK) ? (w | ~NUMERIC_SHORT_WEIGHT_MASK) : w;
    }
    if (NUMERIC_IS_NAN(n))
        return 0;
    int16 w;
    memcpy(&w, (const char *) n + NUMERIC_HDRSZ_SHORT, sizeof(w));
    return w;
}

/* Arguments are always read as plain values with a 4-byte header. */
static inline Numeric DatumGetNumeric(Datum d) { return (Numeric) qx_detoast_datum((varlena *) DatumGetPointer(d)); }
static inline Datum NumericGetDatum(Numeric n) { return PointerGetDatum(n); }
#define QX_GETARG_NUMERIC(n) DatumGetNumeric(QX_GETARG_DATUM(n))
#define QX_RETURN_NUMERIC(x) return NumericGetDatum(x)

/* ---- the working form ---- */

/*
 * A number being computed on, in process memory only. digits points into
 * buf (normally buf + 1: the spare leading digit takes a rounding carry);
 * buf is null for constants and fresh variables, which own no digits.
 */
struct NumericWorkVar {
    int ndigits;
    int weight;
    int sign;
    int dscale;
    NumericDigit *buf;
    NumericDigit *digits;
};

/* Read-only constants (they own no buffer). */
extern const NumericWorkVar const_zero;
extern const NumericWorkVar const_one;
extern const NumericWorkVar const_two;
extern const NumericWorkVar const_zero_point_five;
extern const NumericWorkVar const_zero_point_nine;
extern const NumericWorkVar const_zero_point_01;
extern const NumericWorkVar const_one_point_one;
extern const NumericWorkVar const_nan;

/* A fresh variable: zero, owning nothing. */
static inline void init_var(NumericWorkVar *v) { *v = NumericWorkVar{0, 0, NUMERIC_POS, 0, nullptr, nullptr}; }

/* Working variables live in CurrentMemoryContext. */
void alloc_var(NumericWorkVar *var, int ndigits);
void free_var(NumericWorkVar *var);
void zero_var(NumericWorkVar *var);
void set_var_from_var(const NumericWorkVar *value, NumericWorkVar *dest);
void strip_var(NumericWorkVar *var);
void set_var_from_num(Numeric num, NumericWorkVar *dest);
/* A new stored value; raises 22003 when weight or dscale do not fit. */
Numeric make_result(const NumericWorkVar *var);

/* Parses a number at cp (str is the whole input, for messages); returns the end. */
const char *set_var_from_str(const char *str, const char *cp, NumericWorkVar *dest);
/* Plain text with dscale places; rounds var in place. */
char *get_str_from_var(NumericWorkVar *var, int dscale);
/* Scientific text with rscale places in the significand. */
char *get_str_from_var_sci(NumericWorkVar *var, int rscale);
/* Rounds to the modifier's scale; 22003 "numeric field overflow" when too wide. */
void apply_typmod(NumericWorkVar *var, int32 typmod);

/* ---- arithmetic on working variables (result may be an operand) ---- */
int cmp_var(const NumericWorkVar *var1, const NumericWorkVar *var2);
int cmp_var_common(const NumericDigit *var1digits, int var1ndigits, int var1weight, int var1sign,
                   const NumericDigit *var2digits, int var2ndigits, int var2weight, int var2sign);
int cmp_abs(const NumericWorkVar *var1, const NumericWorkVar *var2);
int cmp_abs_common(const NumericDigit *var1digits, int ndigit1, int weight1,
                   const NumericDigit *var2digits, int ndigit2, int weight2);
void add_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result);
void sub_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result);
void add_abs(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result);
/* Requires abs(var1) >= abs(var2). */
void sub_abs(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result);
void mul_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result, int rscale);
/* Exact long division; 22012 for a zero divisor. */
void div_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result, int rscale,
             bool round);
/* Division by floating-point digit estimates; the last place may be off. */
void div_var_fast(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result,
                  int rscale, bool round);
int select_div_scale(const NumericWorkVar *var1, const NumericWorkVar *var2);
void mod_var(const NumericWorkVar *var1, const NumericWorkVar *var2, NumericWorkVar *result);
void round_var(NumericWorkVar *var, int rscale);
void trunc_var(NumericWorkVar *var, int rscale);
void ceil_var(const NumericWorkVar *var, NumericWorkVar *result);
void floor_var(const NumericWorkVar *var, NumericWorkVar *result);

/* ---- transcendental functions on working variables ---- */
void sqrt_var(const NumericWorkVar *arg, NumericWorkVar *result, int rscale);
void exp_var(const NumericWorkVar *arg, NumericWorkVar *result, int rscale);
void ln_var(const NumericWorkVar *arg, NumericWorkVar *result, int rscale);
void log_var(const NumericWorkVar *base, const NumericWorkVar *num, NumericWorkVar *result);
void power_var(const NumericWorkVar *base, const NumericWorkVar *exp, NumericWorkVar *result);
void power_var_int(const NumericWorkVar *base, int exp, NumericWorkVar *result, int rscale);

/* ---- conversions of working variables ---- */
void int8_to_numericvar(int64 val, NumericWorkVar *var);
/* Rounds var in place; false when the value does not fit int64. */
bool numericvar_to_int8(NumericWorkVar *var, int64 *result);
/* 22003 "integer out of range" when the value does not fit int32. */
int32 numericvar_to_int4(NumericWorkVar *var);
/* num as a double for estimates: no range check (out of range gives what strtod gives). */
double numeric_to_double_no_overflow(Numeric num);
double numericvar_to_double_no_overflow(NumericWorkVar *var);

/* ---- for other server code ---- */
/* -1, 0, 1; NaN equals NaN and sorts above every number. */
int cmp_numerics(Numeric num1, Numeric num2);
bool numeric_is_nan(Numeric num);
/* Largest stored size under typmod, -1 when unconstrained. */
int32 numeric_maximum_size(int32 typmod);
/* Scientific text of num with scale places. */
char *numeric_out_sci(Numeric num, int scale);


/*
 * The body of a numeric SQL function: NaN in gives NaN out; otherwise the
 * arguments are decoded into working variables, op(args..., result) runs,
 * and the encoded result is returned. The variables are freed afterwards.
 */
template <typename Op> Datum numeric_apply1(Numeric num, Op op)
{
    if (NUMERIC_IS_NAN(num))
        return NumericGetDatum(make_result(&const_nan));
    NumericWorkVar arg, result;
    init_var(&arg);
    init_var(&result);
    set_var_from_num(num, &arg);
    op(&arg, &result);
    Numeric res = make_result(&result);
    free_var(&arg);
    free_var(&result);
    return NumericGetDatum(res);
}

template <typename Op> Datum numeric_apply2(Numeric num1, Numeric num2, Op op)
{
    if (NUMERIC_IS_NAN(num1) || NUMERIC_IS_NAN(num2))
        return NumericGetDatum(make_result(&const_nan));
    NumericWorkVar arg1, arg2, result;
    init_var(&arg1);
    init_var(&arg2);
    init_var(&result);
    set_var_from_num(num1, &arg1);
    set_var_from_num(num2, &arg2);
    op(&arg1, &arg2, &result);
    Numeric res = make_result(&result);
    free_var(&arg1);
    free_var(&arg2);
    free_var(&result);
    return NumericGetDatum(res);
}
