/*
 * Bit strings: bit(n) and varbit(n) share one stored form (count, then bits
 * packed from the high-order end, pad bits zero). Input, output, modifiers,
 * length coercions, and the operators and functions of both types.
 */
#include "corvex.h"

#include "utils/varbit.h"

#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The SQL-callable functions mostly unpack their arguments and hand them to shared helpers, where
// a fixed flag separates bit from varbit. New values come from varbit_alloc with all data bytes
// zero, and helpers that could leave stray bits behind the last one finish with clear_pad. That
// rule carries much of the code: bit_cmp compares whole bytes, and bit_catenate ORs into the pad
// area, so a set pad bit would give wrong answers in both.
constexpr uint8 BITMASK = 0xFF;

/* Clears the pad bits of the last data byte. */
void clear_pad(VarBit *v)
{
    // For 10 bits there are 2 bytes and 6 pad bits; the mask becomes 0xC0 and keeps the top two
    // bits of the second byte.
    int32 pad = VARBITPAD(v);
    if (pad > 0 && VARBITBYTES(v) > 0)
        VARBITS(v)[VARBITBYTES(v) - 1] &= (uint8) (BITMASK << pad);
}

// The default for routine is evaluated at the call site, so it carries the name of the calling
// function; helpers in between pass their own routine on to keep the outermost name. Callers count
// on ERROR not returning.
void length_mismatch(int32 count, int32 typmod, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH),
                errmsg("bit string length %d does not match type bit(%d)", count, typmod)));
}

void too_long(int32 typmod, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                errmsg("bit string too long for type bit varying(%d)", typmod)));
}

/* The declared-length rule of input and receipt: exact for bit, at most for varbit. */
void check_declared_length(int32 count, int32 typmod, bool fixed, const char *routine = __builtin_FUNCTION())
{
    // Declared lengths start at 1, so zero or a negative modifier means there is no limit to
    // enforce.
    if (typmod <= 0)
        return;
    // Against a declared length of 4, bit refuses both 3 and 5 bits, while varbit refuses only 5.
    if (fixed && count != typmod)
        length_mismatch(count, typmod, routine);
    if (!fixed && count > typmod)
        too_long(typmod, routine);
}

// The number of digits fixes the bit count, so the declared length is checked and the result
// allocated before any digit is examined. Input that is both too long and malformed therefore
// reports the length. Without a prefix letter the digits are taken as binary.
VarBit *bitstring_in(const char *input, int32 typmod, bool fixed, const char *routine = __builtin_FUNCTION())
{
    const char *sp = input;
    bool binary = true;
    if (*sp == 'b' || *sp == 'B') {
        sp++;
    } else if (*sp == 'x' || *sp == 'X') {
        binary = false;
        sp++;
    }
    // The count is kept in 64 bits because each hexadecimal digit stands for four: 600,000,000
    // digits would be 2,400,000,000 bits, more than int32 holds.
    int64 digits = (int64) strlen(sp);
    int64 count64 = binary ? digits : digits * 4;
    /* A count beyond the 32-bit field is a size the allocator refuses. */
    if (count64 > INT32_MAX)
        elog_as(routine, ERROR, "invalid memory alloc request size %lu",
                (unsigned long) (count64 / 8 + VARHDRSZ + VARBITHDRSZ));
    int32 count = (int32) count64;
    check_declared_length(count, typmod, fixed, routine);

    VarBit *result = varbit_alloc(count);
    uint8 *r = VARBITS(result);
    if (binary) {
        // The mask moves from the high-order bit down and starts again at the next byte after
        // eight digits. Zeros need no write because the data begins cleared; 101 is stored as
        // 0xA0.
        uint8 mask = 0x80;
        for (; *sp; sp++) {
            if (*sp == '1')
                *r |= mask;
            else if (*sp != '0')
                ereport_as(
                    routine, ERROR,
                    (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("\"%c\" is not a valid binary digit", *sp)));
            mask >>= 1;
            if (mask == 0) {
                mask = 0x80;
                r++;
            }
        }
    } else {
        bool high = true;
        for (; *sp; sp++) {
            uint8 x;
            if (*sp >= '0' && *sp <= '9')
                x = (uint8) (*sp - '0');
            else if (*sp >= 'A' && *sp <= 'F')
                x = (uint8) (*sp - 'A' + 10);
            else if (*sp >= 'a' && *sp <= 'f')
                x = (uint8) (*sp - 'a' + 10);
            else
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("\"%c\" is not a valid hexadecimal digit", *sp)));
            // The first digit of a pair fills the high half of a byte and the second is ORed into
            // the low half. An odd digit count leaves the last low half zero: xABC is stored as
            // 0xAB 0xC0 with 12 bits.
            if (high) {
                *r = (uint8) (x << 4);
            } else {
                *r |= x;
                r++;
            }
            high = !high;
        }
    }
    return result;
}

// Reads what varbit_send writes, a bit count followed by the packed bytes. The count comes from
// the message, so it is checked for sign, declared length and available data before it decides an
// allocation.
VarBit *bitstring_recv(StringInfo buf, int32 typmod, bool fixed, const char *routine = __builtin_FUNCTION())
{
    int32 count = (int32) zq_getmsgint(buf, sizeof(int32));
    if (count < 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid length in external bit string")));
    check_declared_length(count, typmod, fixed, routine);
    /* Refuse a count the message cannot hold before allocating for it. */
    int64 nbytes = ((int64) count + 7) / 8;
    if (nbytes > (int64) (buf->len - buf->cursor))
        ereport_as(routine, ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("insufficient data left in message")));
    VarBit *result = varbit_alloc(count);
    zq_copymsgbytes(buf, (char *) VARBITS(result), VARBITBYTES(result));
    // The sender may have set pad bits: a count of 4 with the byte 0xAF has to be stored as 0xA0
    // to compare equal to the same four bits from text input.
    clear_pad(result);
    return result;
}

// The modifier is the bit count itself, with no header size added as the character types do.
int32 anybit_typmodin(ArrayType *ta, const char *typname)
{
    int n;
    int32 *tl = ArrayGetIntegerTypmods(ta, &n);
    // This test comes before *tl is read, since an empty list has no first element.
    if (n != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid type modifier")));
    if (*tl < 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("length for type %s must be at least 1", typname)));
    if (*tl > VARBITMAXLEN)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("length for type %s cannot exceed %d", typname, VARBITMAXLEN)));
    return *tl;
}

char *anybit_typmodout(int32 typmod)
{
    char *res = (char *) palloc(64);
    // A negative modifier means no declared length and prints as an empty string.
    if (typmod >= 0)
        snprintf(res, 64, "(%d)", typmod);
    else
        *res = '\0';
    return res;
}

/* Lexicographic by bits, a proper prefix first. */
int32 bit_cmp(const VarBit *a, const VarBit *b)
{
    // Only the bytes both strings have are compared, pad bits included. Because pad bits are zero
    // this still orders correctly: 1 against 11 is 0x80 against 0xC0, so the shorter sorts first.
    int32 bytes = std::min(VARBITBYTES(a), VARBITBYTES(b));
    int cmp = bytes > 0 ? memcmp(VARBITS(a), VARBITS(b), (size_t) bytes) : 0;
    if (cmp != 0)
        return cmp;
    // Equal bytes do not prove equal strings: 101 and 1010 are both stored as 0xA0, and only the
    // lengths tell them apart.
    int32 la = VARBITLEN(a), lb = VARBITLEN(b);
    return la < lb ? -1 : la > lb ? 1 : 0;
}

/* Frees an expanded copy of argument n. */
void free_if_copy(FunctionCallFrame *fcinfo, const VarBit *v, int n)
{
    // A pointer equal to the argument is the caller's own value and must not be freed; a different
    // one is the copy made when the argument was fetched.
    if ((const void *) v != (const void *) DatumGetPointer(QX_GETARG_DATUM(n)))
        pfree((void *) v);
}

// Copies a whole, then appends b, shifting it when a ends inside a byte. Neither input is changed,
// and the pad bits of the result stay zero because those of both inputs are.
VarBit *bit_catenate(const VarBit *a, const VarBit *b)
{
    int32 la = VARBITLEN(a), lb = VARBITLEN(b);
    // Two int32 lengths can add up to more than int32 holds, so the sum is formed in 64 bits and
    // checked before it is narrowed.
    int64 total = (int64) la + lb;
    if (total > INT32_MAX)
        elog(ERROR, "invalid memory alloc request size %lu", (unsigned long) (total / 8 + VARHDRSZ + VARBITHDRSZ));
    VarBit *result = varbit_alloc((int32) total);
    uint8 *r = VARBITS(result);
    memcpy(r, VARBITS(a), (size_t) VARBITBYTES(a));
    int32 pad = VARBITPAD(a);
    if (pad == 0) {
        memcpy(r + VARBITBYTES(a), VARBITS(b), (size_t) VARBITBYTES(b));
    } else if (lb > 0) {
        // Each byte of b is split: its top pad bits fill the gap in the current byte and the rest
        // opens the next one. Joining 101 (0xA0, pad 5) and 11 (0xC0) ORs in 0x18 and gives 0xB8,
        // which is 10111.
        uint8 *pr = r + VARBITBYTES(a) - 1;
        const uint8 *end = r + VARBITBYTES(result);
        for (const uint8 *pa = VARBITS(b); pa < VARBITS(b) + VARBITBYTES(b); pa++) {
            *pr |= (uint8) (*pa >> (8 - pad));
            pr++;
            // When the result ends in the byte just filled there is no next byte to write, and the
            // bits dropped here are only pad bits of b.
            if (pr < end)
                *pr = (uint8) (*pa << pad);
        }
    }
    return result;
}

// Works on the half-open range s1 to e1 of 1-based positions, clamped to the string. Positions
// before the start still use up length: s = -1 with l = 4 ends before position 3, so only the
// first two bits are returned.
VarBit *bitsubstring(const VarBit *arg, int32 s, int32 l, bool length_not_specified)
{
    int32 bitlen = VARBITLEN(arg);
    int32 s1 = std::max(s, 1);
    int32 e1;
    if (length_not_specified) {
        e1 = bitlen + 1;
    } else {
        if (l < 0)
            ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR), errmsg("negative substring length not allowed")));
        // The end is computed in 64 bits so that a large s plus a large l cannot wrap before it is
        // clamped to bitlen + 1.
        int64 e = (int64) s + l;
        e1 = e > (int64) bitlen + 1 ? bitlen + 1 : (int32) e;
    }
    // A range wholly outside the string, or of no length, gives an empty bit string and not an
    // error.
    if (s1 > bitlen || e1 <= s1)
        return varbit_alloc(0);
    int32 rbitlen = e1 - s1;
    VarBit *result = varbit_alloc(rbitlen);
    int32 rbytes = VARBITBYTES(result);
    // When the range starts inside a byte, each result byte joins the tail of one source byte with
    // the head of the next. Taking 4 bits from position 3 of 10110100 shifts 0xB4 left by 2 to
    // 0xD0, which is 1101.
    int32 ishift = (s1 - 1) % 8;
    const uint8 *p = VARBITS(arg) + (s1 - 1) / 8;
    uint8 *r = VARBITS(result);
    if (ishift == 0) {
        memcpy(r, p, (size_t) rbytes);
    } else {
        const uint8 *end = VARBITS(arg) + VARBITBYTES(arg);
        for (int32 i = 0; i < rbytes; i++, p++) {
            uint8 x = (uint8) (*p << ishift);
            // The last source byte has no successor to read; zeros move in instead.
            if (p + 1 < end)
                x |= (uint8) (p[1] >> (8 - ishift));
            r[i] = x;
        }
    }
    // Whole bytes were copied, so the last one may hold source bits from beyond the requested
    // range.
    clear_pad(result);
    return result;
}

// Joins the part of t1 before sp, all of t2, and the part of t1 from sp + sl on. The length of t2
// need not equal sl: replacing 4 bits at position 3 of 11111111 by 00 gives 110011.
VarBit *bit_overlay(const VarBit *t1, const VarBit *t2, int32 sp, int32 sl)
{
    if (sp <= 0)
        ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR), errmsg("negative substring length not allowed")));
    // The start of the tail is range-checked in 64 bits before the cast to int32 below.
    int64 sp_pl_sl = (int64) sp + sl;
    if (sp_pl_sl > INT32_MAX || sp_pl_sl < INT32_MIN)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    // With sp = 1 the requested length is 0 and the leading part is empty.
    VarBit *s1 = bitsubstring(t1, 1, sp - 1, false);
    VarBit *s2 = bitsubstring(t1, (int32) sp_pl_sl, -1, true);
    VarBit *result = bit_catenate(s1, t2);
    return bit_catenate(result, s2);
}

// Any op other than & and | is treated as exclusive or. Both operands must have the same number of
// bits, which is why one byte count can drive the loop over both.
VarBit *bitwise(const VarBit *a, const VarBit *b, char op, const char *routine = __builtin_FUNCTION())
{
    if (VARBITLEN(a) != VARBITLEN(b)) {
        const char *name = op == '&' ? "AND" : op == '|' ? "OR" : "XOR";
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH), errmsg("cannot %s bit strings of different sizes", name)));
    }
    VarBit *result = varbit_alloc(VARBITLEN(a));
    const uint8 *pa = VARBITS(a), *pb = VARBITS(b);
    uint8 *r = VARBITS(result);
    for (int32 i = 0; i < VARBITBYTES(a); i++)
        r[i] = op == '&' ? (uint8) (pa[i] & pb[i]) : op == '|' ? (uint8) (pa[i] | pb[i]) : (uint8) (pa[i] ^ pb[i]);
    clear_pad(result);
    return result;
}

/* n in 0 .. count: bits move toward the start. */
VarBit *shift_left(const VarBit *arg, int32 n)
{
    VarBit *result = varbit_alloc(VARBITLEN(arg));
    // Every bit has moved out, and the freshly allocated result is already all zeros. Returning
    // here also keeps byte_shift inside the data.
    if (n >= VARBITLEN(arg))
        return result;
    int32 nbytes = VARBITBYTES(arg);
    // A shift by 11 is one whole byte plus 3 bits.
    int32 byte_shift = n / 8, ishift = n % 8;
    const uint8 *p = VARBITS(arg) + byte_shift;
    uint8 *r = VARBITS(result);
    const uint8 *end = VARBITS(arg) + nbytes;
    if (ishift == 0) {
        memcpy(r, p, (size_t) (nbytes - byte_shift));
    } else {
        for (; p < end; p++, r++) {
            *r = (uint8) (*p << ishift);
            // Each byte takes its missing low bits from the following one; the last byte has none
            // and gets zeros. The zero pad bits of the source move along, so no clearing is needed
            // afterwards.
            if (p + 1 < end)
                *r |= (uint8) (p[1] >> (8 - ishift));
        }
    }
    return result;
}

// Mirror of shift_left: each source byte is spread over two result bytes. The skipped leading
// bytes keep the zeros from allocation.
VarBit *shift_right(const VarBit *arg, int32 n)
{
    VarBit *result = varbit_alloc(VARBITLEN(arg));
    if (n >= VARBITLEN(arg))
        return result;
    int32 nbytes = VARBITBYTES(arg);
    int32 byte_shift = n / 8, ishift = n % 8;
    const uint8 *p = VARBITS(arg);
    uint8 *r = VARBITS(result) + byte_shift;
    uint8 *end = VARBITS(result) + nbytes;
    if (ishift == 0) {
        memcpy(r, p, (size_t) (nbytes - byte_shift));
    } else {
        // The high part is ORed in because the byte may already hold the low bits of the previous
        // source byte; the low part is assigned, as it is the first to reach its byte.
        for (; r < end; p++) {
            *r |= (uint8) (*p >> ishift);
            if (++r < end)
                *r = (uint8) (*p << (8 - ishift));
        }
    }
    // Bits pushed past the end land in the pad area: 10110 (0xB0) shifted by 2 becomes 0x2C, and
    // clearing 3 pad bits leaves 0x28, which is 00101.
    clear_pad(result);
    return result;
}

// A negative count shifts the other way, so left by -3 is right by 3. The helpers then see only
// counts of zero or more.
VarBit *shift(const VarBit *arg, int32 n, bool left)
{
    if (n < 0) {
        /* The most negative count is past every length too. */
        if (n == INT32_MIN)
            return varbit_alloc(VARBITLEN(arg));
        // INT32_MIN has been dealt with above, because its negation does not fit in int32.
        n = -n;
        left = !left;
    }
    return left ? shift_left(arg, n) : shift_right(arg, n);
}

/* The low n bits of a (two's complement, sign-extended past srcbits), right-aligned. */
VarBit *bit_from_integer(uint64 a, int32 srcbits, int32 typmod)
{
    // Without a declared length the result is a single bit, the lowest of the value.
    int32 rlen = typmod <= 0 ? 1 : typmod;
    VarBit *result = varbit_alloc(rlen);
    uint8 *r = VARBITS(result);
    bool negative = (a >> (srcbits - 1)) & 1;
    for (int32 i = 0; i < rlen; i++) {
        /* Bit i of the result is bit (rlen - 1 - i) of the value. */
        int32 vbit = rlen - 1 - i;
        // Positions above the source width repeat the sign bit: -2 as int4 cast to bit(34) starts
        // with two extra ones. Testing the width first also avoids a shift by 64 or more, which is
        // undefined.
        bool set = vbit >= srcbits ? negative : ((a >> vbit) & 1) != 0;
        if (set)
            r[i / 8] |= (uint8) (0x80 >> (i % 8));
    }
    return result;
}

// Collects the bytes from the high-order end, then shifts the pad bits out: 101 is 0xA0, and 0xA0
// >> 5 is 5. The callers' limits of 32 and 64 bits mean at most eight bytes, so nothing is lost at
// the top. An empty string gives 0.
uint64 bit_to_integer(const VarBit *arg, int32 maxbits, const char *message, const char *routine = __builtin_FUNCTION())
{
    if (VARBITLEN(arg) > maxbits)
        ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", message)));
    uint64 result = 0;
    for (int32 i = 0; i < VARBITBYTES(arg); i++)
        result = (result << 8) | VARBITS(arg)[i];
    return result >> VARBITPAD(arg);
}

void check_bit_index(const VarBit *arg, int32 n, const char *routine = __builtin_FUNCTION())
{
    // Indexes here count from 0, unlike the 1-based positions of substring and overlay. An empty
    // string has no valid index.
    if (n < 0 || n >= VARBITLEN(arg))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("bit index %d out of valid range (0..%d)", n, VARBITLEN(arg) - 1)));
}

bool bit_at(const VarBit *v, int32 i)
{
    // Bit 0 is the high-order bit of the first byte; bit 10 is tested in byte 1 with mask 0x20.
    // The index is not checked here, so callers must keep it within the length.
    return (VARBITS(v)[i / 8] & (0x80 >> (i % 8))) != 0;
}

} // namespace

// Returns a string of nbits zero bits with its size and bit count set. The zero fill is part of
// the contract: callers OR bits into the data, skip writing zeros and rely on clear pad bits.
VarBit *varbit_alloc(int32 nbits)
{
    Assert(nbits >= 0);
    int32 len = VARBITTOTALLEN(nbits);
    VarBit *result = (VarBit *) palloc0((Size) len);
    SET_VARSIZE(result, (uint32) len);
    result->bit_len = nbits;
    return result;
}

// Writes one character per bit and no prefix letter, which bitstring_in reads back as binary.
char *varbit_to_cstring(const VarBit *v)
{
    int32 len = VARBITLEN(v);
    char *result = (char *) palloc((Size) len + 1);
    for (int32 i = 0; i < len; i++)
        result[i] = bit_at(v, i) ? '1' : '0';
    result[len] = '\0';
    return result;
}

Datum bit_in(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitstring_in(QX_GETARG_CSTRING(0), QX_GETARG_INT32(2), true));
}

Datum varbit_in(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitstring_in(QX_GETARG_CSTRING(0), QX_GETARG_INT32(2), false));
}

Datum bit_out(QX_FUNCTION_ARGS)
{
    // The value carries its own bit count, so bit needs no output code of its own.
    return varbit_out(fcinfo);
}

Datum varbit_out(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(varbit_to_cstring(QX_GETARG_VARBIT_P(0)));
}

Datum bit_recv(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitstring_recv((StringInfo) QX_GETARG_POINTER(0), QX_GETARG_INT32(2), true));
}

Datum varbit_recv(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitstring_recv((StringInfo) QX_GETARG_POINTER(0), QX_GETARG_INT32(2), false));
}

Datum bit_send(QX_FUNCTION_ARGS)
{
    return varbit_send(fcinfo);
}

Datum varbit_send(QX_FUNCTION_ARGS)
{
    VarBit *s = QX_GETARG_VARBIT_P(0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    // The exact bit count goes first, since the byte count alone would not tell how many bits of
    // the last byte are real.
    zq_sendint(&buf, VARBITLEN(s), sizeof(int32));
    zq_sendbytes(&buf, (const char *) VARBITS(s), VARBITBYTES(s));
    return PointerGetDatum(zq_endtypsend(&buf));
}

Datum bittypmodin(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(anybit_typmodin((ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0)), "bit"));
}

Datum varbittypmodin(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(anybit_typmodin((ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0)), "varbit"));
}

Datum bittypmodout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(anybit_typmodout(QX_GETARG_INT32(0)));
}

Datum varbittypmodout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(anybit_typmodout(QX_GETARG_INT32(0)));
}

/* Length coercion to bit(n): pads or cuts on the right only when explicit. */
Datum bit(QX_FUNCTION_ARGS)
{
    VarBit *arg = QX_GETARG_VARBIT_P(0);
    int32 len = QX_GETARG_INT32(1);
    bool isExplicit = QX_GETARG_BOOL(2);
    if (len <= 0 || len == VARBITLEN(arg))
        QX_RETURN_VARBIT_P(arg);
    if (!isExplicit)
        length_mismatch(VARBITLEN(arg), len);
    VarBit *result = varbit_alloc(len);
    // Copying the smaller byte count covers both directions. When padding, the remaining bytes are
    // already zero: 1011 becomes 101100 as bit(6).
    memcpy(VARBITS(result), VARBITS(arg), (size_t) std::min(VARBITBYTES(result), VARBITBYTES(arg)));
    // After a cut the last byte may still hold removed bits: 1011 as bit(2) copies 0xB0 and must
    // become 0x80.
    clear_pad(result);
    QX_RETURN_VARBIT_P(result);
}

/* Length coercion to varbit(n): never pads; cuts only when explicit. */
Datum varbit(QX_FUNCTION_ARGS)
{
    VarBit *arg = QX_GETARG_VARBIT_P(0);
    int32 len = QX_GETARG_INT32(1);
    bool isExplicit = QX_GETARG_BOOL(2);
    if (len <= 0 || len >= VARBITLEN(arg))
        QX_RETURN_VARBIT_P(arg);
    if (!isExplicit)
        too_long(len);
    VarBit *result = varbit_alloc(len);
    // The result is shorter than the argument at this point, so its own byte count bounds the
    // copy.
    memcpy(VARBITS(result), VARBITS(arg), (size_t) VARBITBYTES(result));
    clear_pad(result);
    QX_RETURN_VARBIT_P(result);
}

/* A varbit coercion that cannot change any value becomes a relabelling. */
Datum varbit_transform(QX_FUNCTION_ARGS)
{
    FuncExpr *expr = (FuncExpr *) QX_GETARG_POINTER(0);
    Node *ret = nullptr;
    Assert(IsA(expr, FuncExpr));
    Assert(list_length(expr->args) >= 2);
    Node *typmod = (Node *) lsecond(expr->args);
    // Only a constant, non-null target length can be judged before the function runs.
    if (IsA(typmod, Const) && !((Const *) typmod)->constisnull) {
        Node *source = (Node *) linitial(expr->args);
        int32 new_typmod = DatumGetInt32(((Const *) typmod)->constvalue);
        int32 old_typmod = exprTypmod(source);
        // Going from varbit(5) to varbit(8), or to no limit at all, cannot alter a value. A source
        // without a declared length might be too long, so ret then stays null and no replacement
        // is offered.
        if (new_typmod <= 0 || (old_typmod > 0 && old_typmod <= new_typmod))
            ret = relabel_to_typmod(source, new_typmod);
    }
    QX_RETURN_POINTER(ret);
}

/* ---- comparison ---- */

Datum biteq(QX_FUNCTION_ARGS)
{
    VarBit *a = QX_GETARG_VARBIT_P(0), *b = QX_GETARG_VARBIT_P(1);
    // Strings of different length are never equal, so the bits are compared only when the lengths
    // match.
    bool result = VARBITLEN(a) == VARBITLEN(b) && bit_cmp(a, b) == 0;
    free_if_copy(fcinfo, a, 0);
    free_if_copy(fcinfo, b, 1);
    QX_RETURN_BOOL(result);
}

Datum bitne(QX_FUNCTION_ARGS)
{
    VarBit *a = QX_GETARG_VARBIT_P(0), *b = QX_GETARG_VARBIT_P(1);
    bool result = VARBITLEN(a) != VARBITLEN(b) || bit_cmp(a, b) != 0;
    free_if_copy(fcinfo, a, 0);
    free_if_copy(fcinfo, b, 1);
    QX_RETURN_BOOL(result);
}

namespace {

// Common base of the ordering operators and bitcmp. The result is taken before any expanded copies
// are freed, and only its sign has meaning.
int32 compare_args(FunctionCallFrame *fcinfo)
{
    VarBit *a = QX_GETARG_VARBIT_P(0), *b = QX_GETARG_VARBIT_P(1);
    int32 result = bit_cmp(a, b);
    free_if_copy(fcinfo, a, 0);
    free_if_copy(fcinfo, b, 1);
    return result;
}

} // namespace

Datum bitlt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) < 0); }
Datum bitle(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) <= 0); }
Datum bitgt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) > 0); }
Datum bitge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) >= 0); }
Datum bitcmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(compare_args(fcinfo)); }

/* ---- concatenation, substring, overlay, lengths ---- */

Datum bitcat(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bit_catenate(QX_GETARG_VARBIT_P(0), QX_GETARG_VARBIT_P(1)));
}

Datum bitsubstr(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitsubstring(QX_GETARG_VARBIT_P(0), QX_GETARG_INT32(1), QX_GETARG_INT32(2), false));
}

Datum bitsubstr_no_len(QX_FUNCTION_ARGS)
{
    // The -1 is ignored because the flag asks for everything up to the end.
    QX_RETURN_VARBIT_P(bitsubstring(QX_GETARG_VARBIT_P(0), QX_GETARG_INT32(1), -1, true));
}

Datum bitoverlay(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(
        bit_overlay(QX_GETARG_VARBIT_P(0), QX_GETARG_VARBIT_P(1), QX_GETARG_INT32(2), QX_GETARG_INT32(3)));
}

Datum bitoverlay_no_len(QX_FUNCTION_ARGS)
{
    VarBit *t2 = QX_GETARG_VARBIT_P(1);
    // The replaced length is that of the new bits, so they overwrite the same number of positions,
    // or extend the string when they run past its end.
    QX_RETURN_VARBIT_P(bit_overlay(QX_GETARG_VARBIT_P(0), t2, QX_GETARG_INT32(2), VARBITLEN(t2)));
}

Datum bitlength(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(VARBITLEN(QX_GETARG_VARBIT_P(0)));
}

Datum bitoctetlength(QX_FUNCTION_ARGS)
{
    // A partly used byte counts in full: 9 bits are 2 octets.
    QX_RETURN_INT32(VARBITBYTES(QX_GETARG_VARBIT_P(0)));
}

/* ---- bitwise operators and shifts ---- */

Datum bit_and(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitwise(QX_GETARG_VARBIT_P(0), QX_GETARG_VARBIT_P(1), '&'));
}

Datum bit_or(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitwise(QX_GETARG_VARBIT_P(0), QX_GETARG_VARBIT_P(1), '|'));
}

Datum bitxor(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bitwise(QX_GETARG_VARBIT_P(0), QX_GETARG_VARBIT_P(1), '#'));
}

Datum bitnot(QX_FUNCTION_ARGS)
{
    VarBit *arg = QX_GETARG_VARBIT_P(0);
    VarBit *result = varbit_alloc(VARBITLEN(arg));
    for (int32 i = 0; i < VARBITBYTES(arg); i++)
        VARBITS(result)[i] = (uint8) ~VARBITS(arg)[i];
    // Inverting whole bytes turns the zero pad bits into ones: 101 (0xA0) becomes 0x5F, and
    // clearing leaves 0x40, which is 010.
    clear_pad(result);
    QX_RETURN_VARBIT_P(result);
}

Datum bitshiftleft(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(shift(QX_GETARG_VARBIT_P(0), QX_GETARG_INT32(1), true));
}

Datum bitshiftright(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(shift(QX_GETARG_VARBIT_P(0), QX_GETARG_INT32(1), false));
}

/* ---- integer conversions ---- */

Datum bitfromint4(QX_FUNCTION_ARGS)
{
    // Going through uint32 keeps the upper half of the 64-bit value zero, so the sign sits in bit
    // 31, where a width of 32 makes the helper look for it.
    QX_RETURN_VARBIT_P(bit_from_integer((uint64) (uint32) QX_GETARG_INT32(0), 32, QX_GETARG_INT32(1)));
}

Datum bitfromint8(QX_FUNCTION_ARGS)
{
    QX_RETURN_VARBIT_P(bit_from_integer((uint64) QX_GETARG_INT64(0), 64, QX_GETARG_INT32(1)));
}

Datum bittoint4(QX_FUNCTION_ARGS)
{
    // No sign is extended from a shorter string: 111 gives 7. Only a full 32 bits can give a
    // negative number, with 32 ones giving -1.
    QX_RETURN_INT32((int32) (uint32) bit_to_integer(QX_GETARG_VARBIT_P(0), 32, "integer out of range"));
}

Datum bittoint8(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64((int64) bit_to_integer(QX_GETARG_VARBIT_P(0), 64, "bigint out of range"));
}

/* ---- search and single bits ---- */

/* The first 1-based position where the pattern's bits lie wholly inside the string, else 0. */
Datum bitposition(QX_FUNCTION_ARGS)
{
    VarBit *str = QX_GETARG_VARBIT_P(0);
    VarBit *substr = QX_GETARG_VARBIT_P(1);
    int32 slen = VARBITLEN(str), plen = VARBITLEN(substr);
    // This test comes first, so an empty pattern is found at position 1 of a non-empty string but
    // gives 0 in an empty one.
    if (slen == 0 || plen > slen)
        QX_RETURN_INT32(0);
    if (plen == 0)
        QX_RETURN_INT32(1);
    /* string times pattern bits: cancellable per starting place */
    for (int32 p = 0; p + plen <= slen; p++) {
        CHECK_FOR_INTERRUPTS();
        /* Compare a byte at a time when aligned, else bit by bit. */
        int32 i = 0;
        // The pattern starts on a byte boundary, so only the string's starting place has to be
        // aligned. An 11-bit pattern compares one whole byte here and leaves its last 3 bits to
        // the loop below.
        if (p % 8 == 0) {
            int32 whole = plen / 8;
            if (memcmp(VARBITS(str) + p / 8, VARBITS(substr), (size_t) whole) != 0)
                continue;
            i = whole * 8;
        }
        for (; i < plen; i++)
            if (bit_at(str, p + i) != bit_at(substr, i))
                break;
        // Reached with i equal to plen only if no bit differed; p counts from 0, hence the added
        // 1.
        if (i == plen)
            QX_RETURN_INT32(p + 1);
    }
    QX_RETURN_INT32(0);
}

Datum bitsetbit(QX_FUNCTION_ARGS)
{
    VarBit *arg = QX_GETARG_VARBIT_P(0);
    int32 n = QX_GETARG_INT32(1);
    int32 newBit = QX_GETARG_INT32(2);
    check_bit_index(arg, n);
    if (newBit != 0 && newBit != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("new bit must be 0 or 1")));
    // The change is made in a copy of the whole value, header included, so the argument stays as
    // it was. One bit within the valid length changes, which leaves the pad bits alone.
    VarBit *result = (VarBit *) palloc(VARSIZE(arg));
    memcpy(result, arg, VARSIZE(arg));
    uint8 mask = (uint8) (0x80 >> (n % 8));
    if (newBit)
        VARBITS(result)[n / 8] |= mask;
    else
        VARBITS(result)[n / 8] &= (uint8) ~mask;
    QX_RETURN_VARBIT_P(result);
}

Datum bitgetbit(QX_FUNCTION_ARGS)
{
    VarBit *arg = QX_GETARG_VARBIT_P(0);
    int32 n = QX_GETARG_INT32(1);
    // The check has to come before bit_at, which reads the byte without testing the index.
    check_bit_index(arg, n);
    QX_RETURN_INT32(bit_at(arg, n) ? 1 : 0);
}
