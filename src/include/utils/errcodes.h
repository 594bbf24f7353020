/*
 * SQLSTATE codes. Reports name their code by its constant,
 * errcode(ERRCODE_OUT_OF_MEMORY); SQLSTATE("53200") packs a code at compile
 * time and is what the constants are made of.
 */
#pragma once

/* SQLSTATE packing: character i contributes (c - '0') << (6 * i). */
#define QXSIXBIT(ch) (((ch) - '0') & 0x3F)
#define QXUNSIXBIT(val) (((val) & 0x3F) + '0')
#define MAKE_SQLSTATE(ch1, ch2, ch3, ch4, ch5) \
    (QXSIXBIT(ch1) + (QXSIXBIT(ch2) << 6) + (QXSIXBIT(ch3) << 12) + (QXSIXBIT(ch4) << 18) + \
     (QXSIXBIT(ch5) << 24))
#define ERRCODE_TO_CATEGORY(ec) ((ec) & ((1 << 12) - 1))
#define ERRCODE_IS_CATEGORY(ec) (((ec) & ~((1 << 12) - 1)) == 0)

consteval int SQLSTATE(const char (&code)[6])
{
    return MAKE_SQLSTATE(code[0], code[1], code[2], code[3], code[4]);
}

/* Packs a five-character code known only at run time. */
static inline int sqlstate_from_text(const char *code)
{
    return MAKE_SQLSTATE(code[0], code[1], code[2], code[3], code[4]);
}

/* Every code by its name, from the one table in errcodes.def. */
#define QX_ERRCODE(name, code, condition) inline constexpr int name = SQLSTATE(code);
#include "utils/errcodes.def"
#undef QX_ERRCODE

/* One row of the table, for lookups by condition name. */
struct ErrcodeEntry
{
    const char *condition_name;
    int sqlerrcode;
};

/* Every row of errcodes.def, in table order, ended by a row of nulls. */
extern const ErrcodeEntry errcode_table[];
