// Soundex codes, the Soundex agreement count, and Metaphone codes of English
// words. They work on the bytes of the text with the C library's letter test
// and case mapping.
#include "corvex.h"

#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cctype>
#include <cstring>

namespace {

// Reduces words to short codes for their sound. Soundex keeps the first letter and adds digits for
// later consonant groups, up to a fixed width, and difference compares two such codes place by
// place. Metaphone walks the word once, choosing a code for each letter from its neighbours, until
// the word or the requested length runs out. The SQL functions at the end convert the texts and,
// for Metaphone, check the lengths that the size of its buffer depends on.
constexpr int SOUNDEX_LEN = 4;
constexpr int MAX_METAPHONE_STRLEN = 255;

const char soundex_table[] = "01230120022455012623010202";

// A letter outside A to Z has no table entry and stands for itself in upper case.
char soundex_code(unsigned char letter)
{
    letter = (unsigned char) toupper(letter);
    if (letter >= 'A' && letter <= 'Z')
        return soundex_table[letter - 'A'];
    return (char) letter;
}

/*
 * The code of instr into outstr (SOUNDEX_LEN + 1 bytes). Every position is
 * set: a text without letters gives four zero bytes, so that two such codes
 * agree everywhere and agree with a real code nowhere.
 */
void compute_soundex(const char *instr, char *outstr)
{
    memset(outstr, '\0', SOUNDEX_LEN + 1);
    const unsigned char *in = (const unsigned char *) instr;
    while (*in != '\0' && !isalpha(*in))
        ++in;
    if (*in == '\0')
        return;

    *outstr++ = (char) toupper(*in++);
    int count = 1;
    // The loop ends once four places are filled, so the fifth byte keeps its zero as terminator.
    while (*in != '\0' && count < SOUNDEX_LEN) {
        // Compares with the character just before, even when that one gave no digit. In "Pfister"
        // the f shares the code of P and is dropped; s, t and r then give P236.
        if (isalpha(*in) && soundex_code(*in) != soundex_code(*(in - 1))) {
            *outstr = soundex_code(*in);
            // A '0' is written but not stepped over, so the next digit or the padding overwrites
            // it. "Robert" gives R163, with nothing left of its vowels.
            if (*outstr != '0') {
                ++outstr;
                ++count;
            }
        }
        ++in;
    }
    // Pads short codes: "Lee" becomes L000.
    while (count < SOUNDEX_LEN) {
        *outstr++ = '0';
        ++count;
    }
}

/* ---- Metaphone ---- */

bool is_vowel(char c)
{
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

/* Softening letters after C and G. */
bool makes_soft(char c)
{
    return c == 'E' || c == 'I' || c == 'Y';
}

// Letters that, three places before a GH, keep it from becoming F.
bool no_change_after(char c)
{
    return c == 'B' || c == 'D' || c == 'H';
}

// Letters after which an H is not sounded on its own.
bool affects_h(char c)
{
    return c == 'C' || c == 'G' || c == 'P' || c == 'S' || c == 'T';
}

char upper(char c)
{
    // The C library takes a value in the range of unsigned char; a plain char may be negative for
    // bytes above 127.
    return (char) toupper((unsigned char) c);
}

bool letter(char c)
{
    return isalpha((unsigned char) c) != 0;
}

// Writes at most max_phonemes codes and a terminator, so code needs max_phonemes + 1 bytes.
// max_phonemes must be at least 1, because the rules for the first letter add a code without
// testing the length.
void compute_metaphone(const char *word, int max_phonemes, char *code)
{
    int len = 0;
    const char *w = word;
    int end = (int) strlen(word);
    // Gives a zero byte outside the word, so the rules can look behind and ahead without bounds
    // checks of their own.
    auto at = [&](int k) -> char { return (k >= 0 && k < end) ? upper(w[k]) : '\0'; };
    auto add = [&](char c) { code[len++] = c; };

    int i = 0;
    while (i < end && !letter(w[i]))
        ++i;
    if (i >= end) {
        code[0] = '\0';
        return;
    }

    /* The first letter has rules of its own. */
    switch (at(i)) {
    case 'A':
        if (at(i + 1) == 'E') {
            add('E');
            i += 2;
        } else {
            add('A');
            i++;
        }
        break;
    case 'G':
    case 'K':
    case 'P':
        // A silent first letter: "knee" starts with N. When no N follows, i stays put and the main
        // loop codes the letter by the ordinary rules; the same holds for the other cases that
        // leave i alone.
        if (at(i + 1) == 'N') {
            add('N');
            i += 2;
        }
        break;
    case 'W':
        if (at(i + 1) == 'R' || at(i + 1) == 'H') {
            add(at(i + 1));
            i += 2;
        } else if (is_vowel(at(i + 1))) {
            add('W');
            i += 2;
        }
        break;
    case 'X':
        add('S');
        i++;
        break;
    case 'E':
    case 'I':
    case 'O':
    case 'U':
        add(at(i));
        i++;
        break;
    default:
        break;
    }

    for (; i < end && len < max_phonemes; i++) {
        if (!letter(w[i]))
            continue;
        char cur = at(i);
        char prev = at(i - 1);
        char next = at(i + 1);
        char after = next != '\0' ? at(i + 2) : '\0';
        // A doubled letter counts once. C is exempt because its two halves may sound different:
        // "accident" gives AKSTNT.
        if (cur == prev && cur != 'C')
            continue;
        // Letters after the current one that its rule has used up; they are stepped over after the
        // switch.
        int skip = 0;
        switch (cur) {
        case 'B':
            if (prev != 'M')
                add('B');
            break;
        case 'C':
            if (makes_soft(next)) {
                if (next == 'I' && after == 'A')
                    add('X');
                else if (prev == 'S') {
                    /* dropped */
                } else
                    add('S');
            } else if (next == 'H') {
                // "school" gives SKL: the C after S turns CH into K, and the H is skipped.
                add((after == 'R' || prev == 'S') ? 'K' : 'X');
                skip++;
            } else
                add('K');
            break;
        case 'D':
            // In "edge" the D codes as J and takes the G with it, giving EJ.
            if (next == 'G' && makes_soft(after)) {
                add('J');
                skip++;
            } else
                add('T');
            break;
        case 'G':
            if (next == 'H') {
                // "laugh" gives LF, but "bough" gives B because B stands three places before the
                // G. In the silent case the H is not skipped; the H rule then drops it, since it
                // follows a G.
                if (!(no_change_after(at(i - 3)) || at(i - 4) == 'H')) {
                    add('F');
                    skip++;
                }
            } else if (next == 'N') {
                // Silent at the end of a word and in GNED: "sign" gives SN, while "signal" gives
                // SKNL.
                if (!letter(after) || (after == 'E' && at(i + 3) == 'D')) {
                    /* silent */
                } else
                    add('K');
            } else if (makes_soft(next) && prev != 'G')
                add('J');
            else
                add('K');
            break;
        case 'H':
            if (is_vowel(next) && !affects_h(prev))
                add('H');
            break;
        case 'K':
            if (prev != 'C')
                add('K');
            break;
        case 'P':
            // The H needs no skip, because the H rule drops it after a P.
            add(next == 'H' ? 'F' : 'P');
            break;
        case 'Q':
            add('K');
            break;
        case 'S':
            if (next == 'I' && (after == 'O' || after == 'A'))
                add('X');
            else if (next == 'H') {
                add('X');
                skip++;
            } else if (next == 'C' && at(i + 2) == 'H' && at(i + 3) == 'W') {
                add('X');
                skip += 2;
            } else
                add('S');
            break;
        case 'T':
            if (next == 'I' && (after == 'O' || after == 'A'))
                add('X');
            else if (next == 'H') {
                // The digit zero stands for the sound of TH.
                add('0');
                skip++;
            } else
                add('T');
            break;
        case 'V':
            add('F');
            break;
        case 'W':
            if (is_vowel(next))
                add('W');
            break;
        case 'X':
            add('K');
            // The loop tests the length once per letter, and this is the one letter that adds two
            // codes. Without the second test the terminator could land past the buffer.
            if (len < max_phonemes)
                add('S');
            break;
        case 'Y':
            if (is_vowel(next))
                add('Y');
            break;
        case 'Z':
            add('S');
            break;
        case 'F':
        case 'J':
        case 'L':
        case 'M':
        case 'N':
        case 'R':
            add(cur);
            break;
        // Vowels end here, so they leave a code only at the start of the word.
        default:
            break;
        }
        i += skip;
    }
    code[len] = '\0';
}

} // namespace

QX_FUNCTION_INFO_V1(soundex);
extern "C" Datum soundex(QX_FUNCTION_ARGS)
{
    char outstr[SOUNDEX_LEN + 1];
    char *arg = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    compute_soundex(arg, outstr);
    // A text without letters comes back as an empty string, since its code starts with a zero
    // byte.
    QX_RETURN_POINTER(cstring_to_text(outstr));
}

QX_FUNCTION_INFO_V1(difference);
extern "C" Datum difference(QX_FUNCTION_ARGS)
{
    char sndx1[SOUNDEX_LEN + 1];
    char sndx2[SOUNDEX_LEN + 1];
    compute_soundex(text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0))), sndx1);
    compute_soundex(text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(1))), sndx2);
    // The result runs from 0 to 4. "Robert" (R163) and "Rubin" (R150) agree in the first two
    // places and score 2.
    int result = 0;
    for (int i = 0; i < SOUNDEX_LEN; i++)
        if (sndx1[i] == sndx2[i])
            result++;
    QX_RETURN_INT32(result);
}

QX_FUNCTION_INFO_V1(metaphone);
extern "C" Datum metaphone(QX_FUNCTION_ARGS)
{
    text *str = DatumGetTextPP(QX_GETARG_DATUM(0));
    size_t str_len = VARSIZE_ANY_EXHDR(str);
    // Comes before the checks on the output length, so an empty text gives an empty code whatever
    // length was asked for.
    if (str_len == 0)
        QX_RETURN_POINTER(cstring_to_text(""));
    if (str_len > MAX_METAPHONE_STRLEN)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("argument exceeds the maximum length of %d bytes", MAX_METAPHONE_STRLEN)));
    int reqlen = QX_GETARG_INT32(1);
    if (reqlen > MAX_METAPHONE_STRLEN)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("output exceeds the maximum length of %d bytes", MAX_METAPHONE_STRLEN)));
    // Also guarantees compute_metaphone room for the code of the first letter.
    if (reqlen <= 0)
        ereport(ERROR, (errcode(ERRCODE_ZERO_LENGTH_CHARACTER_STRING), errmsg("output cannot be empty string")));

    char *code = (char *) palloc(reqlen + 1);
    compute_metaphone(text_to_cstring(str), reqlen, code);
    QX_RETURN_POINTER(cstring_to_text(code));
}
