/*
 * The regular-expression lexer: director prefixes and the embedded option
 * group, the choice of syntax, escapes and class shorthands, and the tokens
 * the parser reads. It reads the pattern one character at a time.
 */
#include "corvex.h"

#include "regex/regguts.h"

namespace regex_internal {

namespace {

// The macros below expect the compile state under the name v. The NEXT forms check the remaining
// length before they read.
#define ATEOS() (v->now >= v->stop)
#define HAVE(n) (v->stop - v->now >= (n))
#define NEXT1(c) (!ATEOS() && *v->now == (chr) (c))
#define NEXT2(a, b) (HAVE(2) && *v->now == (chr) (a) && *(v->now + 1) == (chr) (b))
#define NEXT3(a, b, c) (HAVE(3) && *v->now == (chr) (a) && *(v->now + 1) == (chr) (b) && *(v->now + 2) == (chr) (c))
// Leaves nextvalue as it was, so the value means something just for tokens set through SETV.
#define SET(c) (v->nexttype = (c))
#define SETV(c, n) (v->nexttype = (c), v->nextvalue = (n))
// RET, RETV and FAILW leave the enclosing function: the first two with true and a token set, FAILW
// with false after recording the error.
#define RET(c) return (SET(c), true)
#define RETV(c, n) return (SETV(c, n), true)
#define FAILW(e) return (verr(v, e), false)
#define LASTTYPE(t) (v->lasttype == (t))
#define INCON(con) (v->lexcon == (con))
#define INTOCON(c) (v->lexcon = (c))

// Replacement text for the class shorthands, lexed as though it stood in the pattern. The br forms
// lack the outer brackets because they are used inside a bracket expression already open: [\d_]
// reads as [[:digit:]_].
constexpr chr backd[] = {'[', '[', ':', 'd', 'i', 'g', 'i', 't', ':', ']', ']'};
constexpr chr backD[] = {'[', '^', '[', ':', 'd', 'i', 'g', 'i', 't', ':', ']', ']'};
constexpr chr brbackd[] = {'[', ':', 'd', 'i', 'g', 'i', 't', ':', ']'};
constexpr chr backs[] = {'[', '[', ':', 's', 'p', 'a', 'c', 'e', ':', ']', ']'};
constexpr chr backS[] = {'[', '^', '[', ':', 's', 'p', 'a', 'c', 'e', ':', ']', ']'};
constexpr chr brbacks[] = {'[', ':', 's', 'p', 'a', 'c', 'e', ':', ']'};
constexpr chr backw[] = {'[', '[', ':', 'a', 'l', 'n', 'u', 'm', ':', ']', '_', ']'};
constexpr chr backW[] = {'[', '^', '[', ':', 'a', 'l', 'n', 'u', 'm', ':', ']', '_', ']'};
constexpr chr brbackw[] = {'[', ':', 'a', 'l', 'n', 'u', 'm', ':', ']', '_'};

// ASCII alone, whatever the locale, so a backslash before any other character makes it literal in
// lexescape.
bool is_ascii_alnum(chr c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Switches input to a constant text and saves the place in the pattern; next() switches back once
// the text is used up. The text is read after this returns, so it must have static storage.
template <size_t N> void lexnest(RegexCompileState *v, const chr (&text)[N])
{
    Assert(v->savenow == nullptr); /* only one level of nesting */
    v->savenow = v->now;
    v->savestop = v->stop;
    v->now = text;
    v->stop = text + N;
}

// Handles what may stand before the pattern proper, first a *** director and then an option group.
// It works by changing cflags and advancing now, so it has to run before lexstart picks the
// context.
void prefixes(RegexCompileState *v)
{
    if (v->cflags & QX_REG_QUOTE)
        return;
    // Four characters are required, so a pattern of just three stars passes through to the
    // ordinary lexer.
    if (HAVE(4) && NEXT3('*', '*', '*')) {
        switch (*(v->now + 3)) {
        case '?':
            verr(v, QX_REG_BADPAT);
            return;
        case '=':
            NOTE(v, QX_REG_UNONPOSIX);
            v->cflags |= QX_REG_QUOTE;
            // The rest is a literal string, so syntax, spacing and newline options are dropped.
            v->cflags &= ~(QX_REG_ADVANCED | QX_REG_EXPANDED | QX_REG_NEWLINE);
            v->now += 4;
            return;
        case ':':
            NOTE(v, QX_REG_UNONPOSIX);
            v->cflags |= QX_REG_ADVANCED;
            v->now += 4;
            // Goes on to the option group, so ***:(?i)abc is accepted.
            break;
        default:
            verr(v, QX_REG_BADRPT);
            return;
        }
    }
    // The full mask is compared, so having some of its bits is not enough.
    if ((v->cflags & QX_REG_ADVANCED) != QX_REG_ADVANCED)
        return;
    // The letter test leaves (?:, (?= and the like to next().
    if (HAVE(3) && NEXT2('(', '?') && qx_wc_isalpha(*(v->now + 2))) {
        NOTE(v, QX_REG_UNONPOSIX);
        v->now += 2;
        // Letters act from left to right and later ones can undo earlier ones: (?ic) ends up
        // case-sensitive.
        for (; !ATEOS() && qx_wc_isalpha(*v->now); v->now++) {
            switch (*v->now) {
            case 'b':
                v->cflags &= ~(QX_REG_ADVANCED | QX_REG_QUOTE);
                break;
            case 'c':
                v->cflags &= ~QX_REG_ICASE;
                break;
            case 'e':
                v->cflags |= QX_REG_EXTENDED;
                v->cflags &= ~(QX_REG_ADVF | QX_REG_QUOTE);
                break;
            case 'i':
                v->cflags |= QX_REG_ICASE;
                break;
            case 'm':
            case 'n':
                v->cflags |= QX_REG_NEWLINE;
                break;
            case 'p':
                // Here and under w one newline flag is set and the other cleared, while n sets
                // QX_REG_NEWLINE as a whole.
                v->cflags |= QX_REG_NLSTOP;
                v->cflags &= ~QX_REG_NLANCH;
                break;
            case 'q':
                v->cflags |= QX_REG_QUOTE;
                v->cflags &= ~QX_REG_ADVANCED;
                break;
            case 's':
                v->cflags &= ~QX_REG_NEWLINE;
                break;
            case 't':
                v->cflags &= ~QX_REG_EXPANDED;
                break;
            case 'w':
                v->cflags &= ~QX_REG_NLSTOP;
                v->cflags |= QX_REG_NLANCH;
                break;
            case 'x':
                v->cflags |= QX_REG_EXPANDED;
                break;
            default:
                verr(v, QX_REG_BADOPT);
                return;
            }
        }
        if (!NEXT1(')')) {
            verr(v, QX_REG_BADOPT);
            return;
        }
        v->now++;
        // Done after the whole group, because in (?qx) the x comes after q and would turn expanded
        // syntax on for a literal.
        if (v->cflags & QX_REG_QUOTE)
            v->cflags &= ~(QX_REG_EXPANDED | QX_REG_NEWLINE);
    }
}

// Passes over white space and # comments. A comment stops before its newline, which the next round
// takes as white space, so several comment lines in a row are handled.
void skip(RegexCompileState *v)
{
    const chr *start = v->now;
    for (;;) {
        while (!ATEOS() && qx_wc_isspace(*v->now))
            v->now++;
        if (ATEOS() || *v->now != '#')
            break;
        while (!ATEOS() && *v->now != '\n')
            v->now++;
    }
    if (v->now != start)
        NOTE(v, QX_REG_UNONPOSIX);
}

// Reads between minlen and maxlen digits and stops before the first character that is not a digit
// in base. Too few digits are reported through verr while a number is still returned, so callers
// check iserr rather than the result.
chr lexdigits(RegexCompileState *v, int base, int minlen, int maxlen)
{
    uint32 n = 0;
    int len;
    for (len = 0; len < maxlen && !ATEOS(); len++) {
        chr c = *v->now++;
        int d;
        if (c >= '0' && c <= '9')
            d = (int) (c - '0');
        else if (c >= 'a' && c <= 'f')
            d = (int) (c - 'a') + 10;
        else if (c >= 'A' && c <= 'F')
            d = (int) (c - 'A') + 10;
        else
            d = base; /* not a digit */
        // Also catches digits too large for the base: in octal a 9 gives d = 9 >= 8 and is put
        // back.
        if (d >= base) {
            v->now--;
            break;
        }
        n = n * (uint32) base + (uint32) d;
    }
    if (len < minlen)
        verr(v, QX_REG_EESCAPE);
    return n;
}

/* The escape after a backslash in advanced syntax. */
bool lexescape(RegexCompileState *v)
{
    // Read without an end check; both callers test ATEOS first.
    chr c = *v->now++;
    if (!is_ascii_alnum(c))
        RETV(T_PLAIN, c);
    NOTE(v, QX_REG_UNONPOSIX);
    switch (c) {
    case 'a':
        NOTE(v, QX_REG_ULOCALE);
        RETV(T_PLAIN, 7);
    case 'A':
        RETV(T_SBEGIN, 0);
    case 'b':
        RETV(T_PLAIN, '\b');
    case 'B':
        RETV(T_PLAIN, '\\');
    case 'c':
        NOTE(v, QX_REG_UUNPORT);
        if (ATEOS())
            FAILW(QX_REG_EESCAPE);
        // Keeps the low five bits, so \cA and \ca both give 1.
        RETV(T_PLAIN, (chr) (*v->now++ & 037));
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
        NOTE(v, QX_REG_ULOCALE);
        // Passes on just the letter; next() replaces it with class text suited to being inside or
        // outside brackets.
        RETV(T_SHORTHAND, c);
    case 'e':
        NOTE(v, QX_REG_UUNPORT);
        NOTE(v, QX_REG_ULOCALE);
        RETV(T_PLAIN, 27);
    case 'f':
        RETV(T_PLAIN, '\f');
    case 'm':
        // The same token that [[:<:]] yields in open_bracket.
        RET('<');
    case 'M':
        RET('>');
    case 'n':
        RETV(T_PLAIN, '\n');
    case 'r':
        RETV(T_PLAIN, '\r');
    case 't':
        RETV(T_PLAIN, '\t');
    case 'u':
        c = lexdigits(v, 16, 4, 4);
        if (iserr(v))
            FAILW(QX_REG_EESCAPE);
        RETV(T_PLAIN, c);
    case 'U':
        c = lexdigits(v, 16, 8, 8);
        if (iserr(v))
            FAILW(QX_REG_EESCAPE);
        RETV(T_PLAIN, c);
    case 'v':
        RETV(T_PLAIN, '\v');
    case 'x':
        NOTE(v, QX_REG_UUNPORT);
        // Takes as many hex digits as follow: \x41g stops at g, but \x41b is 0x41b.
        c = lexdigits(v, 16, 1, 255);
        if (iserr(v))
            FAILW(QX_REG_EESCAPE);
        RETV(T_PLAIN, c);
    case 'y':
        NOTE(v, QX_REG_ULOCALE);
        RETV(T_WBDRY, 0);
    case 'Y':
        NOTE(v, QX_REG_ULOCALE);
        RETV(T_NWBDRY, 0);
    case 'Z':
        RETV(T_SEND, 0);
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        // A number of several digits is ambiguous. With 12 groups opened, \12 refers to group 12;
        // with 3 it is reread as octal and gives 10. A single digit is taken as a back-reference
        // even if no such group has been opened.
        const chr *save = v->now;
        v->now--; /* back to the first digit */
        c = lexdigits(v, 10, 1, 255);
        if (iserr(v))
            FAILW(QX_REG_EESCAPE);
        /* one digit, or a group already opened: a back-reference */
        if (v->now == save || ((int) c > 0 && (int) c <= v->nsubexp)) {
            NOTE(v, QX_REG_UBACKREF);
            RETV(T_BACKREF, c);
        }
        v->now = save;
        v->now--;
        NOTE(v, QX_REG_UUNPORT);
        // At most three octal digits are taken. A first digit of 8 or 9 leaves none, so \89
        // without enough groups is an escape error.
        c = lexdigits(v, 8, 1, 3);
        if (iserr(v))
            FAILW(QX_REG_EESCAPE);
        RETV(T_PLAIN, c);
    }
    case '0':
        NOTE(v, QX_REG_UUNPORT);
        // Steps back so that the 0 counts among the three digits.
        v->now--;
        c = lexdigits(v, 8, 1, 3);
        if (iserr(v))
            FAILW(QX_REG_EESCAPE);
        RETV(T_PLAIN, c);
    default:
        FAILW(QX_REG_EESCAPE);
    }
}

/* [ outside brackets, in either syntax. */
bool open_bracket(RegexCompileState *v)
{
    // The word-boundary forms [[:<:]] and [[:>:]] are matched whole before a bracket context is
    // entered.
    if (HAVE(6) && *(v->now + 0) == '[' && *(v->now + 1) == ':' && (*(v->now + 2) == '<' || *(v->now + 2) == '>') &&
        *(v->now + 3) == ':' && *(v->now + 4) == ']' && *(v->now + 5) == ']') {
        chr c = *(v->now + 2);
        v->now += 6;
        NOTE(v, QX_REG_UNONPOSIX);
        RET(c == '<' ? '<' : '>');
    }
    INTOCON(L_BRACK);
    if (NEXT1('^')) {
        v->now++;
        // The value tells the two kinds apart: 0 for a negated bracket, 1 for an ordinary one.
        RETV('[', 0);
    }
    RETV('[', 1);
}

// Basic syntax, where operators such as grouping and bounds need a backslash and several
// characters are special by position alone. c has been consumed already.
bool brenext(RegexCompileState *v, chr c)
{
    switch (c) {
    case '*':
        // With nothing to repeat the star is literal, as in *a, \(*a and ^*a.
        if (LASTTYPE(T_EMPTY) || LASTTYPE('(') || LASTTYPE('^'))
            RETV(T_PLAIN, c);
        RETV('*', 1);
    case '[':
        return open_bracket(v);
    case '.':
        RET('.');
    case '^':
        if (LASTTYPE(T_EMPTY))
            RET('^');
        if (LASTTYPE('(')) {
            NOTE(v, QX_REG_UUNSPEC);
            RET('^');
        }
        RETV(T_PLAIN, c);
    case '$':
        // Skipping first lets $ count as an anchor when just white space or a comment follows in
        // expanded syntax.
        if (v->cflags & QX_REG_EXPANDED)
            skip(v);
        if (ATEOS())
            RET('$');
        // An anchor at the end of a group too; in a$b the $ is a plain character.
        if (NEXT2('\\', ')')) {
            NOTE(v, QX_REG_UUNSPEC);
            RET('$');
        }
        RETV(T_PLAIN, c);
    case '\\':
        break;
    default:
        RETV(T_PLAIN, c);
    }
    if (ATEOS())
        FAILW(QX_REG_EESCAPE);
    c = *v->now++;
    switch (c) {
    case '{':
        INTOCON(L_BBND);
        NOTE(v, QX_REG_UBOUNDS);
        RET('{');
    case '(':
        RETV('(', 1);
    case ')':
        RETV(')', c);
    case '<':
        NOTE(v, QX_REG_UNONPOSIX);
        RET('<');
    case '>':
        NOTE(v, QX_REG_UNONPOSIX);
        RET('>');
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        NOTE(v, QX_REG_UBACKREF);
        RETV(T_BACKREF, c - '0');
    default:
        // The escaped character is taken literally, but a letter or digit is noted as unspecified
        // usage.
        if (is_ascii_alnum(c)) {
            NOTE(v, QX_REG_UBSALNUM);
            NOTE(v, QX_REG_UUNSPEC);
        }
        RETV(T_PLAIN, c);
    }
}

} // namespace

void lexstart(RegexCompileState *v)
{
    // First, since it can change the flags tested below and move the start of the pattern.
    prefixes(v);
    if (iserr(v))
        return;
    // The literal flag is tested before the syntax flags and so takes precedence over them.
    if (v->cflags & QX_REG_QUOTE)
        INTOCON(L_Q);
    else if (v->cflags & QX_REG_EXTENDED)
        INTOCON(L_ERE);
    else
        INTOCON(L_BRE);
    // T_EMPTY marks the start of the pattern; brenext and the QX_REG_BOSONLY test in next() depend
    // on it.
    v->nexttype = T_EMPTY;
    next(v);
}

// Has the text of \w read next, for a caller that needs a word-character class.
void lexword(RegexCompileState *v) { lexnest(v, backw); }

// Produces one token in nexttype and, for some kinds, nextvalue. The meaning of a character
// depends on lexcon, which the lexer itself changes on brackets and bounds, and on lasttype.
// Returns false once an error is recorded.
bool next(RegexCompileState *v)
{
    if (iserr(v))
        return false;
    v->lasttype = v->nexttype;
    // Emitted before any character is read. The following call finds T_SBEGIN as the last type, so
    // this happens once.
    if (v->lasttype == T_EMPTY && (v->cflags & QX_REG_BOSONLY))
        RET(T_SBEGIN);
    // Must precede the end test below, or the end of a nested text would pass for the end of the
    // pattern.
    if (v->savenow != nullptr && ATEOS()) {
        v->now = v->savenow;
        v->stop = v->savestop;
        v->savenow = v->savestop = nullptr;
    }
    // White space is dropped between tokens but kept inside brackets and in literal patterns.
    if (v->cflags & QX_REG_EXPANDED)
        switch (v->lexcon) {
        case L_ERE:
        case L_BRE:
        case L_EBND:
        case L_BBND:
            skip(v);
            break;
        default:
            break;
        }
    if (ATEOS()) {
        // Running out of input is an error inside a bound or a bracket expression, and the
        // ordinary end elsewhere.
        switch (v->lexcon) {
        case L_EBND:
        case L_BBND:
            FAILW(QX_REG_EBRACE);
        case L_BRACK:
        case L_CEL:
        case L_ECL:
        case L_CCL:
            FAILW(QX_REG_EBRACK);
        default:
            RET(T_EOS);
        }
    }
    chr c = *v->now++;
    switch (v->lexcon) {
    case L_BRE:
        return brenext(v, c);
    case L_ERE:
        break;
    case L_Q:
        RETV(T_PLAIN, c);
    case L_BBND:
    case L_EBND:
        // Digits are passed on one by one: {12} gives T_DIGIT 1, then T_DIGIT 2.
        if (c >= '0' && c <= '9')
            RETV(T_DIGIT, c - '0');
        if (c == ',')
            RET(',');
        if (c == '}' && INCON(L_EBND)) {
            INTOCON(L_ERE);
            // A ? after a quantifier selects the non-greedy form, marked by 0; a{2}? ends in '}'
            // with value 0.
            if ((v->cflags & QX_REG_ADVF) && NEXT1('?')) {
                v->now++;
                NOTE(v, QX_REG_UNONPOSIX);
                RETV('}', 0);
            }
            RETV('}', 1);
        }
        if (c == '\\' && INCON(L_BBND) && NEXT1('}')) {
            v->now++;
            INTOCON(L_BRE);
            RETV('}', 1);
        }
        FAILW(QX_REG_BADBR);
    case L_BRACK:
        switch (c) {
        case ']':
            // Directly after the opening bracket ] is an ordinary member, so []a] contains ] and
            // a.
            if (LASTTYPE('['))
                RETV(T_PLAIN, c);
            INTOCON((v->cflags & QX_REG_EXTENDED) ? L_ERE : L_BRE);
            RET(']');
        case '\\':
            NOTE(v, QX_REG_UBBS);
            // Without advanced syntax a backslash in brackets stands for itself.
            if (!(v->cflags & QX_REG_ADVF))
                RETV(T_PLAIN, c);
            NOTE(v, QX_REG_UNONPOSIX);
            if (ATEOS())
                FAILW(QX_REG_EESCAPE);
            if (!lexescape(v))
                return false;
            if (v->nexttype == T_PLAIN)
                return true;
            if (v->nexttype == T_SHORTHAND) {
                switch (v->nextvalue) {
                case 'd':
                    lexnest(v, brbackd);
                    return next(v);
                case 's':
                    lexnest(v, brbacks);
                    return next(v);
                case 'w':
                    lexnest(v, brbackw);
                    return next(v);
                default:
                    break;
                }
            }
            // Reached by escapes that do not denote a character or a positive class, such as \D,
            // \A or a back-reference.
            FAILW(QX_REG_EESCAPE);
        case '-':
            // First or last in the brackets, - is literal: [-a] and [a-] both contain it.
            if (LASTTYPE('[') || NEXT1(']'))
                RETV(T_PLAIN, c);
            RETV(T_RANGE, c);
        case '[':
            if (ATEOS())
                FAILW(QX_REG_EBRACK);
            switch (*v->now++) {
            case '.':
                INTOCON(L_CEL);
                RET(T_COLLEL);
            case '=':
                INTOCON(L_ECL);
                NOTE(v, QX_REG_ULOCALE);
                RET(T_ECLASS);
            case ':':
                INTOCON(L_CCL);
                NOTE(v, QX_REG_ULOCALE);
                RET(T_CCLASS);
            default:
                // The character after [ is not part of a special opener, so it is put back and [
                // is literal.
                v->now--;
                RETV(T_PLAIN, c);
            }
        default:
            RETV(T_PLAIN, c);
        }
    case L_CEL:
    case L_ECL:
    case L_CCL: {
        // The closer must match the opener: in [[:digit:]] the name comes as five T_PLAIN tokens,
        // and :] ends it with T_END and returns to the bracket context.
        chr closer = INCON(L_CEL) ? '.' : INCON(L_ECL) ? '=' : ':';
        if (c == closer && NEXT1(']')) {
            v->now++;
            INTOCON(L_BRACK);
            RETV(T_END, closer);
        }
        RETV(T_PLAIN, c);
    }
    default:
        FAILW(QX_REG_ASSERT);
    }

    /* extended and advanced syntax */
    switch (c) {
    case '|':
        RET('|');
    case '*':
    case '+':
    case '?':
        if ((v->cflags & QX_REG_ADVF) && NEXT1('?')) {
            v->now++;
            NOTE(v, QX_REG_UNONPOSIX);
            RETV((int) c, 0);
        }
        RETV((int) c, 1);
    case '{':
        if (v->cflags & QX_REG_EXPANDED)
            skip(v);
        // A { not followed by a digit is literal, so in a{,3} the brace is an ordinary character.
        if (ATEOS() || !qx_wc_isdigit(*v->now)) {
            NOTE(v, QX_REG_UBRACES);
            NOTE(v, QX_REG_UUNSPEC);
            RETV(T_PLAIN, c);
        }
        NOTE(v, QX_REG_UBOUNDS);
        INTOCON(L_EBND);
        RET('{');
    case '(':
        if ((v->cflags & QX_REG_ADVF) && NEXT1('?')) {
            NOTE(v, QX_REG_UNONPOSIX);
            v->now++;
            if (ATEOS())
                FAILW(QX_REG_BADRPT);
            switch (*v->now++) {
            case ':':
                RETV('(', 0);
            case '#':
                while (!ATEOS() && *v->now != ')')
                    v->now++;
                if (!ATEOS())
                    v->now++;
                // A comment sets no token, so nexttype still holds the one before it, and the
                // nested call sees the same lasttype as if the comment were absent.
                return next(v);
            case '=':
                NOTE(v, QX_REG_ULOOKAHEAD);
                // The value separates positive lookahead, 1, from negative, 0.
                RETV(T_LACON, 1);
            case '!':
                NOTE(v, QX_REG_ULOOKAHEAD);
                RETV(T_LACON, 0);
            default:
                FAILW(QX_REG_BADRPT);
            }
        }
        // Turns plain parentheses into the same token as (?: when no submatches are wanted.
        if (v->cflags & QX_REG_NOSUB)
            RETV('(', 0);
        RETV('(', 1);
    case ')':
        if (LASTTYPE('('))
            NOTE(v, QX_REG_UUNSPEC);
        RETV(')', c);
    case '[':
        return open_bracket(v);
    case '.':
        RET('.');
    case '^':
        RET('^');
    case '$':
        RET('$');
    case '\\':
        if (ATEOS())
            FAILW(QX_REG_EESCAPE);
        break;
    default:
        RETV(T_PLAIN, c);
    }
    /* a backslash in extended or advanced syntax */
    if (!(v->cflags & QX_REG_ADVF)) {
        // Extended syntax has no letter escapes: \d here is a plain d, with notes recorded.
        if (is_ascii_alnum(*v->now)) {
            NOTE(v, QX_REG_UBSALNUM);
            NOTE(v, QX_REG_UUNSPEC);
        }
        RETV(T_PLAIN, *v->now++);
    }
    if (!lexescape(v))
        return false;
    if (v->nexttype == T_SHORTHAND) {
        // Outside brackets the complete bracket expression is substituted, so the negated
        // shorthands work here too.
        switch (v->nextvalue) {
        case 'd':
            lexnest(v, backd);
            break;
        case 'D':
            lexnest(v, backD);
            break;
        case 's':
            lexnest(v, backs);
            break;
        case 'S':
            lexnest(v, backS);
            break;
        case 'w':
            lexnest(v, backw);
            break;
        default:
            // Just W remains of the six letters that lexescape reports as T_SHORTHAND.
            lexnest(v, backW);
            break;
        }
        // Reads the [ of the substituted text, so the caller gets an ordinary bracket expression
        // and does not see T_SHORTHAND.
        return next(v);
    }
    return !iserr(v);
}

} // namespace regex_internal
