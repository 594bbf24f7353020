/*
 * The SQL face of the regular-expression engine: the per-process cache of
 * compiled patterns, execution over database-encoded text, replacement, and
 * the fixed prefix the planner turns into an index range. Server code only;
 * results are allocated in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "regex/regex.h"
#include "utils/varlena.h"

/* Compile flags and the global choice read from an option string. */
struct RegexpFlags {
    int cflags;
    bool glob;
};

/*
 * qx_regcomp and qx_regexec (no details, match flags 0) that serve an
 * interrupt the engine stopped for, raising its error (57014, 57P01 ...),
 * and start again when serving it raised nothing; never QX_REG_CANCEL.
 */
int RE_regcomp(CompiledRegex *re, const qx_wchar *pattern, size_t len, int cflags, Oid collation);
int RE_regexec(CompiledRegex *re, const qx_wchar *data, size_t len, size_t search_start, size_t nmatch,
               RegexMatch *pmatch);
/*
 * The compiled form of pattern under cflags and collation, from the cache;
 * valid only until the next call (entries move and are evicted). Raises
 * 2201B when the pattern does not compile.
 */
CompiledRegex *RE_compile_and_cache(text *text_re, int cflags, Oid collation);
/* Matches wide characters from start; true for a match. Engine failures raise 2201B, a cancel 57014. */
bool RE_wchar_execute(CompiledRegex *re, qx_wchar *data, int data_len, int start_search, int nmatch,
                      RegexMatch *pmatch);
/* Reads the option letters of opts (null: the defaults); 22023 for an unknown one. */
void parse_re_flags(RegexpFlags *flags, text *opts);
/* The expanded result of replacing the matches of re in src_text (the first only unless global). */
text *replace_text_regexp(text *src_text, CompiledRegex *re, text *replace_text, bool glob);
/*
 * The literal prefix every match of text_re begins with, NUL-terminated in the
 * database encoding, or null when there is none; *exact when the pattern
 * matches exactly that string.
 */
char *regexp_fixed_prefix(text *text_re, bool case_insensitive, Oid collation, bool *exact);

/*
 * Whether regexp_matches and the split functions cut their pieces by byte
 * offsets found in one forward walk; tests turn it off to compare with
 * pieces cut by character positions. Always on in the server.
 */
extern bool regexp_pieces_by_bytes;
