/*
 * The tokenizer of the document text form: quoted and unquoted words with
 * backslash escapes, each optionally followed by positions with weights.
 * The query parser reads its operands with it (operators then end a word).
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "tsearch/ts_locale.h"
#include "tsearch/ts_utils.h"

// Scanner state kept between calls. One token buffer serves all tokens, so a returned word is
// overwritten by the next call.
struct TSVectorParseStateData {
    char *prsbuf;    /* the scan position */
    char *bufstart;  /* the whole input, for messages */
    char *word;      /* token buffer */
    int len;         /* its size */
    int eml;         /* longest character of the database encoding */
    // When set, operator characters end an unquoted word, and a token is returned without its
    // position part being read.
    bool oprisdelim;
    // Chooses only the wording of the syntax error.
    bool is_tsquery;
};

// The input is not copied, so the string must stay valid while the parser reads it or may quote it
// in a message.
TSVectorParseState init_tsvector_parser(char *input, bool oprisdelim, bool is_tsquery)
{
    auto *state = (TSVectorParseState) palloc(sizeof(TSVectorParseStateData));
    state->prsbuf = input;
    state->bufstart = input;
    state->len = 32;
    state->word = (char *) palloc((Size) state->len);
    state->eml = qx_database_encoding_max_length();
    state->oprisdelim = oprisdelim;
    state->is_tsquery = is_tsquery;
    return state;
}

// Moves only the scan position; messages go on quoting the string given at init, and the token
// buffer is kept.
void reset_tsvector_parser(TSVectorParseState state, char *input) { state->prsbuf = input; }

// Frees the token buffer too, so words returned earlier must be copied before this call.
void close_tsvector_parser(TSVectorParseState state)
{
    pfree(state->word);
    pfree(state);
}

namespace {

// Unquoted words pass through WaitEndWord, quoted ones through WaitEndCmplx and WaitCharCmplx; the
// last three states read the positions after a colon.
enum class ScanState { WaitWord, WaitEndWord, WaitNextChar, WaitEndCmplx, WaitCharCmplx, WaitPosInfo, InPosInfo, WaitPosDelim };

// The length test keeps the first byte of a multibyte character from being taken for an operator.
bool is_operator(const TSVectorParseState state, const char *p)
{
    return state->oprisdelim && qx_mblen(p) == 1 &&
           (*p == '!' || *p == '&' || *p == '|' || *p == '(' || *p == ')');
}

// The default argument is evaluated at the call site, so the error is reported under the calling
// routine's name.
qx_attribute_noreturn void syntax_error(TSVectorParseState state, const char *routine = __builtin_FUNCTION())
{
    if (state->is_tsquery)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error in tsquery: \"%s\"", state->bufstart)));
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error in tsvector: \"%s\"", state->bufstart)));
}

qx_attribute_noreturn void no_escaped_character(TSVectorParseState state, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_SYNTAX_ERROR), errmsg("there is no escaped character: \"%s\"", state->bufstart)));
}

/* Appends the character at the scan position; the buffer always has room for one more. */
void append_char(TSVectorParseState state, char *&curpos)
{
    int clen = qx_mblen(state->prsbuf);
    int used = (int) (curpos - state->word);
    // Keeps eml bytes spare beyond the new character, which also leaves room for the terminator
    // finish writes. With len 32, eml 4 and 27 bytes used, a one-byte character reaches 32 and
    // doubles the buffer to 64.
    if (used + clen + state->eml >= state->len) {
        while (used + clen + state->eml >= state->len)
            state->len *= 2;
        state->word = (char *) repalloc(state->word, (Size) state->len);
        // repalloc may move the buffer, so the caller's write pointer, passed by reference, is
        // rebuilt from its offset.
        curpos = state->word + used;
    }
    memcpy(curpos, state->prsbuf, (size_t) clen);
    curpos += clen;
}

} // namespace

// Reads one token with a state machine that handles one character per round. Returns false, with
// the outputs untouched, when only whitespace is left; otherwise true, with the scan position on
// the character that ended the token. Malformed input raises an error.
bool gettoken_tsvector(TSVectorParseState state, char **strval, int *lenval, WordEntryPos **pos_ptr, int *poslen,
                       char **endptr)
{
    ScanState statecode = ScanState::WaitWord;
    // The state to resume after a backslash escape, since escapes occur both inside and outside
    // quotes.
    ScanState oldstate = ScanState::WaitWord;
    char *curpos = state->word;
    int npos = 0;
    int posalen = 0;
    WordEntryPos *pos = nullptr;

    // Ends the token and fills whichever outputs were asked for. The word points into the parser's
    // own buffer and its length excludes the terminator.
    auto finish = [&](bool with_pos) {
        *curpos = '\0';
        if (strval != nullptr)
            *strval = state->word;
        if (lenval != nullptr)
            *lenval = (int) (curpos - state->word);
        if (endptr != nullptr)
            *endptr = state->prsbuf;
        // The position array passes to the caller, who gets a null pointer and a zero count if
        // there were none; a caller that gives no pos_ptr has it freed here.
        if (pos_ptr != nullptr) {
            *pos_ptr = with_pos ? pos : nullptr;
            if (poslen != nullptr)
                *poslen = with_pos ? npos : 0;
        } else if (pos != nullptr) {
            pfree(pos);
        }
        return true;
    };

    for (;;) {
        char *p = state->prsbuf;
        switch (statecode) {
        case ScanState::WaitWord:
            if (*p == '\0')
                return false;
            else if (*p == '\'')
                statecode = ScanState::WaitEndCmplx;
            else if (*p == '\\') {
                // The backslash itself is not stored, so an unquoted word may start with an
                // escaped quote or space.
                statecode = ScanState::WaitNextChar;
                oldstate = ScanState::WaitEndWord;
            } else if (is_operator(state, p))
                syntax_error(state);
            else if (!t_isspace(p)) {
                append_char(state, curpos);
                statecode = ScanState::WaitEndWord;
            }
            break;
        case ScanState::WaitNextChar:
            if (*p == '\0')
                no_escaped_character(state);
            append_char(state, curpos);
            statecode = oldstate;
            break;
        case ScanState::WaitEndWord:
            if (*p == '\\') {
                statecode = ScanState::WaitNextChar;
                oldstate = ScanState::WaitEndWord;
            } else if (*p == '\0' || t_isspace(p) || is_operator(state, p)) {
                // The delimiter is not consumed, so the caller finds it at endptr.
                return finish(false);
            } else if (*p == ':') {
                // With oprisdelim the token ends on the colon, leaving what follows to the caller.
                if (state->oprisdelim)
                    return finish(false);
                statecode = ScanState::InPosInfo;
            } else {
                append_char(state, curpos);
            }
            break;
        case ScanState::WaitEndCmplx:
            // This quote may close the word or be the first of a doubled pair; the next character
            // decides.
            if (*p == '\'')
                statecode = ScanState::WaitCharCmplx;
            else if (*p == '\\') {
                statecode = ScanState::WaitNextChar;
                oldstate = ScanState::WaitEndCmplx;
            } else if (*p == '\0')
                syntax_error(state);
            else
                append_char(state, curpos);
            break;
        case ScanState::WaitCharCmplx:
            if (*p == '\'') {
                // A doubled quote stands for one quote, so 'it''s' yields it's.
                append_char(state, curpos);
                statecode = ScanState::WaitEndCmplx;
            } else {
                // A quoted word with nothing in it is rejected.
                if (curpos == state->word)
                    syntax_error(state);
                if (state->oprisdelim)
                    return finish(false);
                statecode = ScanState::WaitPosInfo;
                // Skips the advance at the bottom of the loop, because this character may be the
                // colon WaitPosInfo looks for.
                continue; /* not consumed */
            }
            break;
        case ScanState::WaitPosInfo:
            if (*p == ':')
                statecode = ScanState::InPosInfo;
            else
                return finish(false);
            break;
        case ScanState::InPosInfo:
            // A digit must follow each colon or comma, so a dangling one is a syntax error.
            if (t_isdigit(p)) {
                if (posalen == 0) {
                    posalen = 4;
                    pos = (WordEntryPos *) palloc(sizeof(WordEntryPos) * (Size) posalen);
                } else if (npos >= posalen) {
                    posalen *= 2;
                    pos = (WordEntryPos *) repalloc(pos, sizeof(WordEntryPos) * (Size) posalen);
                }
                /* All the digits; anything of 16384 or more is the largest position. */
                long value = 0;
                // Reads the whole number ahead without moving the scan position; WaitPosDelim then
                // steps over its other digits. Capping inside the loop keeps long digit strings
                // from overflowing: 99999 is held at 16384 and LIMITPOS stores 16383.
                for (const char *d = p; *d >= '0' && *d <= '9'; d++) {
                    value = value * 10 + (*d - '0');
                    if (value >= MAXENTRYPOS)
                        value = MAXENTRYPOS;
                }
                // Positions start at 1.
                if (value == 0)
                    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("wrong position info in tsvector: \"%s\"", state->bufstart)));
                // The new slot is uninitialised and the two setters each change only their own
                // bits, so it is cleared first.
                pos[npos] = 0;
                WEP_SETPOS(pos[npos], LIMITPOS((int) value));
                WEP_SETWEIGHT(pos[npos], 0);
                npos++;
                statecode = ScanState::WaitPosDelim;
            } else {
                syntax_error(state);
            }
            break;
        case ScanState::WaitPosDelim: {
            // Stays -1 unless this character is a weight letter or *, which means the same as A.
            int weight = -1;
            if (*p == ',')
                statecode = ScanState::InPosInfo;
            else if (*p == 'a' || *p == 'A' || *p == '*')
                weight = 3;
            else if (*p == 'b' || *p == 'B')
                weight = 2;
            else if (*p == 'c' || *p == 'C')
                weight = 1;
            else if (*p == 'd' || *p == 'D')
                weight = 0;
            else if (*p == '\0' || t_isspace(p))
                return finish(npos > 0);
            else if (!t_isdigit(p))
                syntax_error(state);
            if (weight >= 0) {
                // Refuses a further weight after a nonzero one, so 1AB is an error.
                if (WEP_GETWEIGHT(pos[npos - 1]) != 0)
                    syntax_error(state);
                WEP_SETWEIGHT(pos[npos - 1], weight);
            }
            break;
        }
        }
        // Advances by a whole character, so the later bytes of a multibyte character are never
        // examined as syntax.
        state->prsbuf += qx_mblen(state->prsbuf);
    }
}
