// Double Metaphone: a primary and an alternate phonetic code of at most four
// characters for English words and names of other origins.
#include "corvex.h"

#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/palloc.h"
#include "utils/varlena.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

/*
 * The upper-cased word (MakeUpper, in the constructor) padded with five
 * spaces, so that look-aheads past the end see blanks.
 */
struct Word {
    std::string w;
    int length; /* bytes of the input, without the padding */
    int last;

    explicit Word(const char *str) : w(str), length((int) strlen(str)), last((int) strlen(str) - 1)
    {
        w += "     ";
        for (char &c : w)
            c = (char) toupper((unsigned char) c);
    }

    char at(int pos) const
    {
        if (pos < 0 || pos >= (int) w.size())
            return '\0';
        return w[pos];
    }

    bool IsVowel(int pos) const
    {
        char c = at(pos);
        return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
    }

    /* Whether the text at start begins with one of the candidates (all of length len). */
    bool StringAt(int start, int len, std::initializer_list<const char *> candidates) const
    {
        if (start < 0 || start >= (int) w.size())
            return false;
        for (const char *c : candidates)
            if (start + len <= (int) w.size() && w.compare(start, len, c) == 0)
                return true;
        return false;
    }

    bool SlavoGermanic() const
    {
        return w.find('W') != std::string::npos || w.find('K') != std::string::npos ||
               w.find("CZ") != std::string::npos || w.find("WITZ") != std::string::npos;
    }
};

/*
 * The two codes of str. They grow as std::strings, which stand for the
 * MetaBuffer of NewMetaString, IncreaseBuffer, MetaphAdd (add and add2) and
 * DestroyMetaString.
 */
void DoubleMetaphone(const char *str, std::string &primary, std::string &secondary)
{
    Word W(str);
    int current = 0;
    int length = W.length;
    int last = W.last;
    if (length < 1)
        return;

    auto add2 = [&](const char *p, const char *a) {
        primary += p;
        secondary += a;
    };
    auto add = [&](const char *both) { add2(both, both); };
    auto at = [&](int k) { return W.at(k); };
    auto sa = [&](int k, int len, std::initializer_list<const char *> c) { return W.StringAt(k, len, c); };

    if (sa(0, 2, {"GN", "KN", "PN", "WR", "PS"}))
        current += 1;
    if (at(0) == 'X') {
        add("S");
        current += 1;
    }

    while (primary.size() < 4 || secondary.size() < 4) {
        if (current >= length)
            break;
        switch ((unsigned char) at(current)) {
        case 'A':
        case 'E':
        case 'I':
        case 'O':
        case 'U':
        case 'Y':
            if (current == 0)
                add("A");
            current += 1;
            break;
        case 'B':
            add("P");
            current += at(current + 1) == 'B' ? 2 : 1;
            break;
        case 0xC7:
            add("S");
            current += 1;
            break;
        case 'C':
            if (current > 1 && !W.IsVowel(current - 2) && sa(current - 1, 3, {"ACH"}) && at(current + 2) != 'I' &&
                (at(current + 2) != 'E' || sa(current - 2, 6, {"BACHER", "MACHER"}))) {
                add("K");
                current += 2;
                break;
            }
            if (current == 0 && sa(current, 6, {"CAESAR"})) {
                add("S");
                current += 2;
                break;
            }
            if (sa(current, 4, {"CHIA"})) {
                add("K");
                current += 2;
                break;
            }
            if (sa(current, 2, {"CH"})) {
                if (current > 0 && sa(current, 4, {"CHAE"})) {
                    add2("K", "X");
                    current += 2;
                    break;
                }
                if (current == 0 && (sa(current + 1, 5, {"HARAC", "HARIS"}) || sa(current + 1, 3, {"HOR", "HYM", "HIA", "HEM"})) &&
                    !sa(0, 5, {"CHORE"})) {
                    add("K");
                    current += 2;
                    break;
                }
                if (sa(0, 4, {"VAN ", "VON "}) || sa(0, 3, {"SCH"}) ||
                    sa(current - 2, 6, {"ORCHES", "ARCHIT", "ORCHID"}) || sa(current + 2, 1, {"T", "S"}) ||
                    ((sa(current - 1, 1, {"A", "O", "U", "E"}) || current == 0) &&
                     sa(current + 2, 1, {"L", "R", "N", "M", "B", "H", "F", "V", "W", " "}))) {
                    add("K");
                } else if (current > 0) {
                    if (sa(0, 2, {"MC"}))
                        add("K");
                    else
                        add2("X", "K");
                } else
                    add("X");
                current += 2;
                break;
            }
            if (sa(current, 2, {"CZ"}) && !sa(current - 2, 4, {"WICZ"})) {
                add2("S", "X");
                current += 2;
                break;
            }
            if (sa(current + 1, 3, {"CIA"})) {
                add("X");
                current += 3;
                break;
            }
            if (sa(current, 2, {"CC"}) && !(current == 1 && at(0) == 'M')) {
                if (sa(current + 2, 1, {"I", "E", "H"}) && !sa(current + 2, 2, {"HU"})) {
                    if ((current == 1 && at(current - 1) == 'A') || sa(current - 1, 5, {"UCCEE", "UCCES"}))
                        add("KS");
                    else
                        add("X");
                    current += 3;
                    break;
                }
                add("K");
                current += 2;
                break;
            }
            if (sa(current, 2, {"CK", "CG", "CQ"})) {
                add("K");
                current += 2;
                break;
            }
            if (sa(current, 2, {"CI", "CE", "CY"})) {
                if (sa(current, 3, {"CIO", "CIE", "CIA"}))
                    add2("S", "X");
                else
                    add("S");
                current += 2;
                break;
            }
            add("K");
            if (sa(current + 1, 2, {" C", " Q", " G"}))
                current += 3;
            else if (sa(current + 1, 1, {"C", "K", "Q"}) && !sa(current + 1, 2, {"CE", "CI"}))
                current += 2;
            else
                current += 1;
            break;
        case 'D':
            if (sa(current, 2, {"DG"})) {
                if (sa(current + 2, 1, {"I", "E", "Y"})) {
                    add("J");
                    current += 3;
                } else {
                    add("TK");
                    current += 2;
                }
                break;
            }
            if (sa(current, 2, {"DT", "DD"})) {
                add("T");
                current += 2;
                break;
            }
            add("T");
            current += 1;
            break;
        case 'F':
            add("F");
            current += at(current + 1) == 'F' ? 2 : 1;
            break;
        case 'G':
            if (at(current + 1) == 'H') {
                if (current > 0 && !W.IsVowel(current - 1)) {
                    add("K");
                } else if (current == 0) {
                    add(at(current + 2) == 'I' ? "J" : "K");
                } else if ((current > 1 && sa(current - 2, 1, {"B", "H", "D"})) ||
                           (current > 2 && sa(current - 3, 1, {"B", "H", "D"})) ||
                           (current > 3 && sa(current - 4, 1, {"B", "H"}))) {
                    /* silent */
                } else if (current > 2 && at(current - 1) == 'U' && sa(current - 3, 1, {"C", "G", "L", "R", "T"})) {
                    add("F");
                } else if (at(current - 1) != 'I') {
                    add("K");
                }
                current += 2;
                break;
            }
            if (at(current + 1) == 'N') {
                if (current == 1 && W.IsVowel(0) && !W.SlavoGermanic())
                    add2("KN", "N");
                else if (!sa(current + 2, 2, {"EY"}) && !W.SlavoGermanic())
                    add2("N", "KN");
                else
                    add("KN");
                current += 2;
                break;
            }
            if (sa(current + 1, 2, {"LI"}) && !W.SlavoGermanic()) {
                add2("KL", "L");
                current += 2;
                break;
            }
            if (current == 0 && (at(current + 1) == 'Y' ||
                                 sa(current + 1, 2, {"ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"}))) {
                add2("K", "J");
                current += 2;
                break;
            }
            if ((sa(current + 1, 2, {"ER"}) || at(current + 1) == 'Y') && !sa(0, 6, {"DANGER", "RANGER", "MANGER"}) &&
                !sa(current - 1, 1, {"E", "I"}) && !sa(current - 1, 3, {"RGY", "OGY"})) {
                add2("K", "J");
                current += 2;
                break;
            }
            if (sa(current + 1, 1, {"E", "I", "Y"}) || sa(current - 1, 4, {"AGGI", "OGGI"})) {
                if (sa(0, 4, {"VAN ", "VON "}) || sa(0, 3, {"SCH"}) || sa(current + 1, 2, {"ET"}))
                    add("K");
                else if (sa(current + 1, 4, {"IER "}))
                    add("J");
                else
                    add2("J", "K");
                current += 2;
                break;
            }
            add("K");
            current += at(current + 1) == 'G' ? 2 : 1;
            break;
        case 'H':
            if ((current == 0 || W.IsVowel(current - 1)) && W.IsVowel(current + 1)) {
                add("H");
                current += 2;
            } else
                current += 1;
            break;
        case 'J':
            if (sa(current, 4, {"JOSE"}) || sa(0, 4, {"SAN "})) {
                if ((current == 0 && at(current + 4) == ' ') || sa(0, 4, {"SAN "}))
                    add("H");
                else
                    add2("J", "H");
                current += 1;
                break;
            }
            if (current == 0)
                add2("J", "A");
            else if (W.IsVowel(current - 1) && !W.SlavoGermanic() && (at(current + 1) == 'A' || at(current + 1) == 'O'))
                add2("J", "H");
            else if (current == last)
                add2("J", "");
            else if (!sa(current + 1, 1, {"L", "T", "K", "S", "N", "M", "B", "Z"}) && !sa(current - 1, 1, {"S", "K", "L"}))
                add("J");
            current += at(current + 1) == 'J' ? 2 : 1;
            break;
        case 'K':
            add("K");
            current += at(current + 1) == 'K' ? 2 : 1;
            break;
        case 'L':
            if (at(current + 1) == 'L') {
                if ((current == length - 3 && sa(current - 1, 4, {"ILLO", "ILLA", "ALLE"})) ||
                    ((sa(last - 1, 2, {"AS", "OS"}) || sa(last, 1, {"A", "O"})) && sa(current - 1, 4, {"ALLE"})))
                    add2("L", "");
                else
                    add("L");
                current += 2;
                break;
            }
            add("L");
            current += 1;
            break;
        case 'M':
            add("M");
            if ((sa(current - 1, 3, {"UMB"}) && (current + 1 == last || sa(current + 2, 2, {"ER"}))) ||
                at(current + 1) == 'M')
                current += 2;
            else
                current += 1;
            break;
        case 'N':
            add("N");
            current += at(current + 1) == 'N' ? 2 : 1;
            break;
        case 0xD1:
            add("N");
            current += 1;
            break;
        case 'P':
            if (at(current + 1) == 'H') {
                add("F");
                current += 2;
                break;
            }
            add("P");
            current += sa(current + 1, 1, {"P", "B"}) ? 2 : 1;
            break;
        case 'Q':
            add("K");
            current += at(current + 1) == 'Q' ? 2 : 1;
            break;
        case 'R':
            if (current == last && !W.SlavoGermanic() && sa(current - 2, 2, {"IE"}) &&
                !sa(current - 4, 2, {"ME", "MA"}))
                add2("", "R");
            else
                add("R");
            current += at(current + 1) == 'R' ? 2 : 1;
            break;
        case 'S':
            if (sa(current - 1, 3, {"ISL", "YSL"})) {
                current += 1;
                break;
            }
            if (current == 0 && sa(current, 5, {"SUGAR"})) {
                add2("X", "S");
                current += 1;
                break;
            }
            if (sa(current, 2, {"SH"})) {
                if (sa(current + 1, 4, {"HEIM", "HOEK", "HOLM", "HOLZ"}))
                    add("S");
                else
                    add("X");
                current += 2;
                break;
            }
            if (sa(current, 3, {"SIO", "SIA"}) || sa(current, 4, {"SIAN"})) {
                if (W.SlavoGermanic())
                    add("S");
                else
                    add2("S", "X");
                current += 3;
                break;
            }
            if ((current == 0 && sa(current + 1, 1, {"M", "N", "L", "W"})) || sa(current + 1, 1, {"Z"})) {
                add2("S", "X");
                current += sa(current + 1, 1, {"Z"}) ? 2 : 1;
                break;
            }
            if (sa(current, 2, {"SC"})) {
                if (at(current + 2) == 'H') {
                    if (sa(current + 3, 2, {"OO", "ER", "EN", "UY", "ED", "EM"})) {
                        if (sa(current + 3, 2, {"ER", "EN"}))
                            add2("X", "SK");
                        else
                            add("SK");
                    } else if (current == 0 && !W.IsVowel(3) && at(3) != 'W')
                        add2("X", "S");
                    else
                        add("X");
                } else if (sa(current + 2, 1, {"I", "E", "Y"}))
                    add("S");
                else
                    add("SK");
                current += 3;
                break;
            }
            if (current == last && sa(current - 2, 2, {"AI", "OI"}))
                add2("", "S");
            else
                add("S");
            current += sa(current + 1, 1, {"S", "Z"}) ? 2 : 1;
            break;
        case 'T':
            if (sa(current, 4, {"TION"})) {
                add("X");
                current += 3;
                break;
            }
            if (sa(current, 3, {"TIA", "TCH"})) {
                add("X");
                current += 3;
                break;
            }
            if (sa(current, 2, {"TH"}) || sa(current, 3, {"TTH"})) {
                if (sa(current + 2, 2, {"OM", "AM"}) || sa(0, 4, {"VAN ", "VON "}) || sa(0, 3, {"SCH"}))
                    add("T");
                else
                    add2("0", "T");
                current += 2;
                break;
            }
            add("T");
            current += sa(current + 1, 1, {"T", "D"}) ? 2 : 1;
            break;
        case 'V':
            add("F");
            current += at(current + 1) == 'V' ? 2 : 1;
            break;
        case 'W':
            if (sa(current, 2, {"WR"})) {
                add("R");
                current += 2;
                break;
            }
            if (current == 0 && (W.IsVowel(current + 1) || sa(current, 2, {"WH"}))) {
                if (W.IsVowel(current + 1))
                    add2("A", "F");
                else
                    add("A");
            }
            if ((current == last && W.IsVowel(current - 1)) ||
                sa(current - 1, 5, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) || sa(0, 3, {"SCH"})) {
                add2("", "F");
                current += 1;
                break;
            }
            if (sa(current, 4, {"WICZ", "WITZ"})) {
                add2("TS", "FX");
                current += 4;
                break;
            }
            current += 1;
            break;
        case 'X':
            if (!(current == last && (sa(current - 3, 3, {"IAU", "EAU"}) || sa(current - 2, 2, {"AU", "OU"}))))
                add("KS");
            current += sa(current + 1, 1, {"C", "X"}) ? 2 : 1;
            break;
        case 'Z':
            if (at(current + 1) == 'H') {
                add("J");
                current += 2;
                break;
            }
            if (sa(current + 1, 2, {"ZO", "ZI", "ZA"}) ||
                (W.SlavoGermanic() && current > 0 && at(current - 1) != 'T'))
                add2("S", "TS");
            else
                add("S");
            current += at(current + 1) == 'Z' ? 2 : 1;
            break;
        default:
            current += 1;
            break;
        }
    }
    if (primary.size() > 4)
        primary.resize(4);
    if (secondary.size() > 4)
        secondary.resize(4);
}

Datum code_of(FunctionCallFrame *fcinfo, bool alternate)
{
    char *word = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    std::string primary;
    std::string secondary;
    DoubleMetaphone(word, primary, secondary);
    QX_RETURN_POINTER(cstring_to_text(alternate ? secondary.c_str() : primary.c_str()));
}

} // namespace

QX_FUNCTION_INFO_V1(dmetaphone);
extern "C" Datum dmetaphone(QX_FUNCTION_ARGS)
{
    return code_of(fcinfo, false);
}

QX_FUNCTION_INFO_V1(dmetaphone_alt);
extern "C" Datum dmetaphone_alt(QX_FUNCTION_ARGS)
{
    return code_of(fcinfo, true);
}
