/*
 * Fundamental types, alignment helpers and assertion macros shared by the
 * server, the client programs and server modules. Include corvex.h (server
 * code) or corvex_fe.h (client code) rather than this file directly.
 */
#pragma once

#include "qx_config.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

/* ---- compiler helpers ---- */
#define qx_attribute_printf(f, a) __attribute__((format(printf, f, a)))
#define qx_attribute_noreturn __attribute__((noreturn))
#define qx_unused __attribute__((unused))
#define likely(x) __builtin_expect((x) != 0, 1)
#define unlikely(x) __builtin_expect((x) != 0, 0)
#define qx_unreachable() __builtin_unreachable()
/*
 * A frame pointer for a function whose frame an error caught further out
 * crosses often: its unwind program then undoes no epilogue's stack offsets
 * before it reaches the call. Only where a caught error's cost was measured:
 * the other frames of a file keep going without.
 */
#if defined(__GNUC__) && !defined(__clang__)
#define UNWOUND_FRAME __attribute__((optimize("no-omit-frame-pointer")))
#else
#define UNWOUND_FRAME
#endif
#define QX_FUNCNAME_MACRO __func__
#define CppAsString(identifier) #identifier
#define CppAsString2(x) CppAsString(x)
#define CppConcat(x, y) x##y

/* ---- fixed-width integers ---- */
using int8 = int8_t;
using int16 = int16_t;
using int32 = int32_t;
using int64 = int64_t;
using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using uint64 = uint64_t;
using bits8 = uint8;
using bits16 = uint16;
using bits32 = uint32;
using float4 = float;
using float8 = double;

#define INT64CONST(x) INT64_C(x)
#define UINT64CONST(x) UINT64_C(x)
#define INT64_FORMAT "%" PRId64
#define UINT64_FORMAT "%" PRIu64

using Size = size_t;
using Index = unsigned int;
using Offset = signed int;
using Pointer = char *;

/* Object identifiers and the identifiers of transactions and commands. */
using Oid = uint32;
#define InvalidOid ((Oid) 0)
#define OidIsValid(objectId) ((bool) ((objectId) != InvalidOid))
using regproc = Oid;
using RegProcedure = regproc;
using TransactionId = uint32;
using LocalTransactionId = uint32;
using SubTransactionId = uint32;
#define InvalidSubTransactionId ((SubTransactionId) 0)
#define TopSubTransactionId ((SubTransactionId) 1)
using MultiXactId = TransactionId;
using MultiXactOffset = uint32;
using CommandId = uint32;
#define FirstCommandId ((CommandId) 0)
#define InvalidCommandId (~(CommandId) 0)

#define OID_MAX UINT32_MAX
#define QX_INT16_MIN INT16_MIN
#define QX_INT16_MAX INT16_MAX
#define QX_INT32_MIN INT32_MIN
#define QX_INT32_MAX INT32_MAX
#define QX_INT64_MIN INT64_MIN
#define QX_INT64_MAX INT64_MAX

/* A fixed-size name, NUL-padded, as stored in catalog rows. */
struct nameData {
    char data[NAMEDATALEN];
};
using NameData = nameData;
using Name = NameData *;
#define NameStr(name) ((name).data)

/* ---- alignment ---- */
#define ALIGNOF_SHORT 2
#define ALIGNOF_INT 4
#define ALIGNOF_LONG 8
#define ALIGNOF_DOUBLE 8
#define MAXIMUM_ALIGNOF 8
#define BUFFERALIGN_SIZE 32

#define TYPEALIGN(ALIGNVAL, LEN) \
    (((uintptr_t) (LEN) + ((ALIGNVAL) - 1)) & ~((uintptr_t) ((ALIGNVAL) - 1)))
#define SHORTALIGN(LEN) TYPEALIGN(ALIGNOF_SHORT, (LEN))
#define INTALIGN(LEN) TYPEALIGN(ALIGNOF_INT, (LEN))
#define LONGALIGN(LEN) TYPEALIGN(ALIGNOF_LONG, (LEN))
#define DOUBLEALIGN(LEN) TYPEALIGN(ALIGNOF_DOUBLE, (LEN))
#define MAXALIGN(LEN) TYPEALIGN(MAXIMUM_ALIGNOF, (LEN))
#define BUFFERALIGN(LEN) TYPEALIGN(BUFFERALIGN_SIZE, (LEN))
#define TYPEALIGN_DOWN(ALIGNVAL, LEN) \
    (((uintptr_t) (LEN)) & ~((uintptr_t) ((ALIGNVAL) - 1)))
#define MAXALIGN_DOWN(LEN) TYPEALIGN_DOWN(MAXIMUM_ALIGNOF, (LEN))

#define lengthof(array) (sizeof(array) / sizeof((array)[0]))
#define endof(array) (&(array)[lengthof(array)])
#define offsetof_flex(type, field) offsetof(type, field)

/* Functions, not macros, so that they do not collide with members named Max. */
template <typename T, typename U>
constexpr std::common_type_t<T, U> Max(T x, U y)
{
    return x > y ? x : y;
}
template <typename T, typename U>
constexpr std::common_type_t<T, U> Min(T x, U y)
{
    return x < y ? x : y;
}
template <typename T>
constexpr T Abs(T x)
{
    return x >= 0 ? x : -x;
}

#define StrNCpy(dst, src, len)                 \
    do {                                       \
        char *_dst = (dst);                    \
        Size _len = (len);                     \
        if (_len > 0) {                        \
            strncpy(_dst, (src), _len);        \
            _dst[_len - 1] = '\0';             \
        }                                      \
    } while (0)

/* ---- assertions ---- */

/*
 * Reports a failed internal assertion on standard error and aborts. Server
 * and client builds both provide it.
 */
qx_attribute_noreturn void ExceptionalCondition(const char *conditionName, const char *errorType,
                                                const char *fileName, int lineNumber);

/*
 * Whether a build with assertions checks them now (debug_assertions); always
 * false in a build without them.
 */
extern bool assert_enabled;

#ifdef USE_ASSERT_CHECKING
constexpr bool assert_checking_build = true;
#define Trap(condition, errorType)                                                       \
    do {                                                                                 \
        if (assert_enabled && (condition))                                               \
            ExceptionalCondition(CppAsString(condition), (errorType), __FILE__, __LINE__); \
    } while (0)
#define Assert(condition) Trap(!(condition), "FailedAssertion")
#define AssertMacro(condition)                                                             \
    ((void) (!assert_enabled || (condition) ||                                             \
             (ExceptionalCondition(CppAsString(condition), "FailedAssertion", __FILE__,    \
                                   __LINE__),                                              \
              0)))
#define AssertArg(condition) Trap(!(condition), "BadArgument")
#define AssertState(condition) Trap(!(condition), "BadState")
#define QX_USED_FOR_ASSERTS_ONLY
#else
constexpr bool assert_checking_build = false;
#define Trap(condition, errorType) ((void) true)
#define Assert(condition) ((void) true)
#define AssertMacro(condition) ((void) true)
#define AssertArg(condition) ((void) true)
#define AssertState(condition) ((void) true)
#define QX_USED_FOR_ASSERTS_ONLY qx_unused
#endif

#define StaticAssertStmt(condition, errmessage) static_assert(condition, errmessage)
#define StaticAssertExpr(condition, errmessage) ((void) sizeof(char[(condition) ? 1 : -1]))

/* ---- variable-length values ---- */

/*
 * The header of every variable-length value. Which header form a value has is
 * decided by its first byte only; see varatt.h for the helpers. Nothing else
 * touches the header bits.
 */
struct varlena {
    char vl_len_[4];
    char vl_dat[1];
};
#define VARHDRSZ ((int32) sizeof(int32))

using bytea = varlena;
using text = varlena;
using BpChar = varlena;
using VarChar = varlena;

/* A small fixed-length array stored in catalogs (int2vector, oidvector). */
struct int2vector {
    int32 vl_len_;
    int ndim;
    int32 dataoffset;
    Oid elemtype;
    int dim1;
    int lbound1;
    int16 values[1];
};
struct oidvector {
    int32 vl_len_;
    int ndim;
    int32 dataoffset;
    Oid elemtype;
    int dim1;
    int lbound1;
    Oid values[1];
};

/* Signal handler type used by qxsignal(). */
using qxsigfunc = void (*)(int signo);

#include <cinttypes>
