/*
 * The regular-expression engine's error texts: qx_regerror, with the
 * name-to-code and code-to-name pseudo-codes.
 */
#include "corvex.h"

#include "regex/regex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns regex error codes into text for callers, and also converts between symbolic names and
// numbers. One table serves each direction: every lookup walks it until a negative code, so the
// negative end marker must stay last and real codes must not be negative. The chosen message is
// then copied into the caller's buffer, cut to fit, and its full size is returned.
struct ErrorRow {
    int code;
    const char *name;
    const char *explain;
};

constexpr ErrorRow rerrs[] = {
    {0, "REG_OKAY", "no errors detected"},
    {1, "REG_NOMATCH", "failed to match"},
    {2, "REG_BADPAT", "invalid regexp (reg version 0.8)"},
    {3, "REG_ECOLLATE", "invalid collating element"},
    {4, "REG_ECTYPE", "invalid character class"},
    {5, "REG_EESCAPE", "invalid escape \\ sequence"},
    {6, "REG_ESUBREG", "invalid backreference number"},
    {7, "REG_EBRACK", "brackets [] not balanced"},
    {8, "REG_EPAREN", "parentheses () not balanced"},
    {9, "REG_EBRACE", "braces {} not balanced"},
    {10, "REG_BADBR", "invalid repetition count(s)"},
    {11, "REG_ERANGE", "invalid character range"},
    {12, "REG_ESPACE", "out of memory"},
    {13, "REG_BADRPT", "quantifier operand invalid"},
    {15, "REG_ASSERT", "\"cannot happen\" -- you found a bug"},
    {16, "REG_INVARG", "invalid argument to regex function"},
    {17, "REG_MIXED", "character widths of regex and string differ"},
    {18, "REG_BADOPT", "invalid embedded option"},
    {19, "REG_ETOOBIG", "nfa has too many states"},
    {-1, "", "oops"}, /* the end marker */
};

} // namespace

// For the two pseudo-codes errbuf is input as well as output: it must hold a terminated name or
// number on entry, which the answer then overwrites.
size_t qx_regerror(int errcode, const CompiledRegex *, char *errbuf, size_t errbuf_size)
{
    // The 20 spare bytes leave room for the digits of whichever number is formatted.
    char convbuf[sizeof("*** unknown regex error code 0x ***") + 20];
    const char *msg;
    const ErrorRow *r;
    switch (errcode) {
    case QX_REG_ATOI:
        for (r = rerrs; r->code >= 0; r++)
            if (strcmp(r->name, errbuf) == 0)
                break;
        // A name that is not found leaves r on the end marker, so the answer is "-1".
        snprintf(convbuf, sizeof(convbuf), "%d", r->code);
        msg = convbuf;
        break;
    case QX_REG_ITOA: {
        int icode = atoi(errbuf);
        for (r = rerrs; r->code >= 0; r++)
            if (r->code == icode)
                break;
        // A negative code here means the search ran out; 14 has no row, for example, and comes
        // back as "REG_14".
        if (r->code >= 0) {
            msg = r->name;
        } else {
            snprintf(convbuf, sizeof(convbuf), "REG_%u", (unsigned) icode);
            msg = convbuf;
        }
        break;
    }
    default:
        for (r = rerrs; r->code >= 0; r++)
            if (r->code == errcode)
                break;
        if (r->code >= 0) {
            msg = r->explain;
        } else {
            snprintf(convbuf, sizeof(convbuf), "*** unknown regex error code 0x%x ***", (unsigned) errcode);
            msg = convbuf;
        }
        break;
    }
    // The size counts the terminator and ignores truncation, so a result above errbuf_size tells
    // the caller the text was cut.
    size_t len = strlen(msg) + 1;
    if (errbuf_size > 0) {
        if (errbuf_size > len) {
            memcpy(errbuf, msg, len);
        } else {
            // With 8 bytes for "failed to match", 7 characters are kept and the last byte ends the
            // string.
            memcpy(errbuf, msg, errbuf_size - 1);
            errbuf[errbuf_size - 1] = '\0';
        }
    }
    return len;
}
