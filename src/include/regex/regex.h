/*
 * The regular-expression engine: compiling a pattern of wide characters and
 * matching wide-character text against it. Callers convert from the database
 * encoding with qx_mb2wchar_with_len first; offsets are in wide characters.
 * Everything the engine allocates is process heap, so a compiled expression
 * outlives memory-context resets and errors until qx_regfree.
 */
#pragma once

#include "c.h"
#include "mb/qx_wchar.h"

/*
 * Compile flags. The QX_ prefix keeps them apart from the C library's
 * regex.h macros; each comment gives the flag's name without it.
 */
constexpr int QX_REG_BASIC = 0;    /* REG_BASIC */
constexpr int QX_REG_EXTENDED = 1; /* REG_EXTENDED */
constexpr int QX_REG_ADVF = 2;     /* REG_ADVANCED_FEATURES: only with QX_REG_EXTENDED */
constexpr int QX_REG_ADVANCED = QX_REG_EXTENDED | QX_REG_ADVF; /* REG_ADVANCED */
constexpr int QX_REG_QUOTE = 4; /* REG_LITERAL: the pattern is a literal string */
constexpr int QX_REG_ICASE = 8;     /* REG_ICASE */
constexpr int QX_REG_NOSUB = 16;    /* REG_NOSUB */
constexpr int QX_REG_EXPANDED = 32; /* REG_EXPANDED */
constexpr int QX_REG_NLSTOP = 64;   /* REG_NEWLINE_STOP */
constexpr int QX_REG_NLANCH = 128;  /* REG_NEWLINE_ANCHOR */
constexpr int QX_REG_NEWLINE = QX_REG_NLSTOP | QX_REG_NLANCH; /* REG_NEWLINE */
constexpr int QX_REG_EXPECT = 512;   /* REG_REPORT_EXTENT: matching must be given a RegexDetails */
constexpr int QX_REG_BOSONLY = 1024; /* REG_START_ONLY: read as if the pattern began with \A */
constexpr int QX_REG_FAKE = 4096;    /* REG_TEST_EQUIVALENCE: test hook: [[=x=]] stands for x and y */
constexpr int QX_REG_LITERAL = QX_REG_QUOTE;

/* Match flags. */
constexpr int QX_REG_NOTBOL = 1;       /* REG_NOTBOL */
constexpr int QX_REG_NOTEOL = 2;       /* REG_NOTEOL */
constexpr int QX_REG_SMALL_CACHE = 32; /* REG_SMALL_CACHE: every DFA keeps at most 7 state sets */

/* Info bits of a compiled expression. */
constexpr int QX_REG_UBACKREF = 1; /* REG_INFO_BACKREF */
constexpr int QX_REG_ULOOKAHEAD = 2;
constexpr int QX_REG_UBOUNDS = 4;
constexpr int QX_REG_UBRACES = 8;
constexpr int QX_REG_UBSALNUM = 16;
constexpr int QX_REG_UPBOTCH = 32;
constexpr int QX_REG_UBBS = 64;
constexpr int QX_REG_UNONPOSIX = 128;
constexpr int QX_REG_UUNSPEC = 256;
constexpr int QX_REG_UUNPORT = 512;
constexpr int QX_REG_ULOCALE = 1024;
constexpr int QX_REG_UEMPTYMATCH = 2048;
constexpr int QX_REG_UIMPOSSIBLE = 4096; /* REG_INFO_IMPOSSIBLE */
constexpr int QX_REG_USHORTEST = 8192;   /* REG_INFO_SHORTEST */

/* Result and error codes. */
constexpr int QX_REG_OKAY = 0;
constexpr int QX_REG_NOMATCH = 1;
constexpr int QX_REG_BADPAT = 2;
constexpr int QX_REG_ECOLLATE = 3;
constexpr int QX_REG_ECTYPE = 4;
constexpr int QX_REG_EESCAPE = 5;
constexpr int QX_REG_ESUBREG = 6;
constexpr int QX_REG_EBRACK = 7;
constexpr int QX_REG_EPAREN = 8;
constexpr int QX_REG_EBRACE = 9;
constexpr int QX_REG_BADBR = 10;
constexpr int QX_REG_ERANGE = 11;
constexpr int QX_REG_ESPACE = 12;
constexpr int QX_REG_BADRPT = 13;
constexpr int QX_REG_ASSERT = 15;
constexpr int QX_REG_INVARG = 16;
constexpr int QX_REG_MIXED = 17;
constexpr int QX_REG_BADOPT = 18;
constexpr int QX_REG_ETOOBIG = 19;
/*
 * The compilation or match was abandoned because an interrupt (a query
 * cancel, a termination) is pending; everything it built is freed, and the
 * caller runs CHECK_FOR_INTERRUPTS. The code is outside the message table, so
 * qx_regerror reports it as unknown.
 */
constexpr int QX_REG_CANCEL = 20;
/* Pseudo-codes of qx_regerror, and qx_regprefix's results. */
constexpr int QX_REG_ATOI = 101; /* name to code */
constexpr int QX_REG_ITOA = 102; /* code to name */
constexpr int QX_REG_NAME_TO_CODE = QX_REG_ATOI; /* REG_NAME_TO_CODE */
constexpr int QX_REG_CODE_TO_NAME = QX_REG_ITOA; /* REG_CODE_TO_NAME */
constexpr int QX_REG_PREFIX = -1; /* REG_PREFIX */
constexpr int QX_REG_EXACT = -2;  /* REG_EXACT */

constexpr int QX_REMAGIC = 0xFED7;

struct RegexProgram;
struct CompiledRegex;

/* The operations of a compiled record; only the free routine. */
struct RegexOps {
    void (*free)(CompiledRegex *re);
};

/* A compiled expression, owned by the caller (stack or cache entry). */
struct CompiledRegex {
    int magic;            /* QX_REMAGIC while valid, 0 otherwise */
    size_t re_nsub;       /* number of capturing subexpressions */
    int re_info;          /* info bits */
    int re_csize;         /* bytes a character: always 4 */
    Oid re_collation;     /* collation given at compilation */
    RegexProgram *re_guts; /* the engine's private program */
    const RegexOps *re_fns;
};

/* One span in characters from the subject's start; both -1 when unused. */
struct RegexMatch {
    int64 rm_so;
    int64 rm_eo;
};

/* Filled only for expressions compiled with QX_REG_EXPECT. */
struct RegexDetails {
    RegexMatch rm_extend;
};

/*
 * Compiles pattern (len wide characters) under flags and collation into re;
 * 0 or an error code, QX_REG_CANCEL when an interrupt is pending. Raises only
 * for an unusable collation (42P22, 0A000).
 */
int qx_regcomp(CompiledRegex *re, const qx_wchar *pattern, size_t len, int flags, Oid collation);
/*
 * Matches string (len wide characters) from search_start; fills nmatch slots
 * of pmatch (details may be null unless QX_REG_EXPECT). 0, QX_REG_NOMATCH, or
 * an error code; QX_REG_CANCEL when an interrupt is pending.
 */
int qx_regexec(CompiledRegex *re, const qx_wchar *string, size_t len, size_t search_start, RegexDetails *details,
               size_t nmatch, RegexMatch pmatch[], int flags);
/* Writes the text of errcode (cut to errbuf_size, NUL-terminated); returns the full length plus one. */
size_t qx_regerror(int errcode, const CompiledRegex *re, char *errbuf, size_t errbuf_size);
/* Frees what qx_regcomp allocated; null and empty records are ignored. */
void qx_regfree(CompiledRegex *re);
/*
 * The fixed prefix of every match: QX_REG_PREFIX or QX_REG_EXACT with a
 * malloc'd array in *string (the caller frees it with free), QX_REG_NOMATCH,
 * or an error code.
 */
int qx_regprefix(CompiledRegex *re, qx_wchar **string, size_t *slength);

/*
 * How often compilation and matching poll for a pending interrupt: every this
 * many NFA states and arcs made or optimiser steps, DFA steps or dissection
 * iterations.
 */
constexpr unsigned QX_REG_POLL_INTERVAL = 4096;
