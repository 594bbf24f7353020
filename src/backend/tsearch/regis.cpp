/*
 * The regis matcher: patterns of letters and letter sets compiled into a
 * node list and matched character by character, for affix conditions that
 * need no regular expression.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "tsearch/dicts/regis.h"
#include "tsearch/ts_locale.h"

#include <cstring>

namespace {

// These states are shared by RS_isRegis, which only tests a pattern, and RS_compile, which builds
// it. Both walk the same transitions, so a change to the accepted syntax has to be made in both.
constexpr int RS_IN_WAIT = 0;
constexpr int RS_IN_ONEOF = 1;    /* right after "[" */
constexpr int RS_IN_ONEOF_IN = 2; /* inside a set */
constexpr int RS_IN_NONEOF = 3;   /* inside a negated set */

// len is the byte length of the whole pattern, so the data area can hold whatever set a node
// collects, with one byte over for the ending zero. The zeroed memory also gives the node an empty
// set and a null next.
RegisNode *newRegisNode(RegisNode *prev, int len)
{
    auto *ptr = static_cast<RegisNode *>(palloc0(offsetof(RegisNode, data) + (Size) len + 1));
    if (prev != nullptr)
        prev->next = ptr;
    return ptr;
}

/* Whether the character c is one of the characters of str. */
bool mb_strchr(const char *str, const char *c)
{
    // Comparing whole characters, length first, keeps a byte inside one multibyte letter from
    // matching part of another.
    int clen = qx_mblen(c);
    while (*str != '\0') {
        int plen = qx_mblen(str);
        if (plen == clen && memcmp(str, c, (size_t) clen) == 0)
            return true;
        str += plen;
    }
    return false;
}

// Writes no ending zero: newRegisNode zeroed the area, and mb_strchr relies on that zero to stop.
void append_char(RegisNode *node, const char *c)
{
    int clen = qx_mblen(c);
    memcpy(node->data + node->len, c, (size_t) clen);
    node->len += (uint32) clen;
}

} // namespace

// Accepts letters and bracketed sets only, so "[^ab]c" passes while "a.c" and "[]" do not. A set
// left open fails at the end, because the state is then not RS_IN_WAIT.
bool RS_isRegis(const char *str)
{
    int state = RS_IN_WAIT;
    const char *c = str;
    while (*c != '\0') {
        if (state == RS_IN_WAIT) {
            if (t_isalpha(c))
                ;
            else if (*c == '[')
                state = RS_IN_ONEOF;
            else
                return false;
        } else if (state == RS_IN_ONEOF) {
            if (*c == '^')
                state = RS_IN_NONEOF;
            else if (t_isalpha(c))
                state = RS_IN_ONEOF_IN;
            else
                return false;
        } else if (state == RS_IN_ONEOF_IN || state == RS_IN_NONEOF) {
            if (t_isalpha(c))
                ;
            else if (*c == ']')
                state = RS_IN_WAIT;
            else
                return false;
        } else {
            elog(ERROR, "internal error in RS_isRegis: state %d", state);
        }
        c += qx_mblen(c);
    }
    return state == RS_IN_WAIT;
}

void RS_compile(RegisPattern *r, bool issuffix, const char *str)
{
    int len = (int) strlen(str);
    int state = RS_IN_WAIT;
    const char *c = str;
    RegisNode *ptr = nullptr;
    // The first-node tests below depend on r->node being null here. Nodes from an earlier
    // compilation are not released by this.
    memset(r, 0, sizeof(RegisPattern));
    r->issuffix = issuffix ? 1 : 0;
    while (*c != '\0') {
        if (state == RS_IN_WAIT) {
            if (t_isalpha(c)) {
                ptr = newRegisNode(ptr, len);
                if (r->node == nullptr)
                    r->node = ptr;
                append_char(ptr, c);
                ptr->type = RSF_ONEOF;
            } else if (*c == '[') {
                ptr = newRegisNode(ptr, len);
                if (r->node == nullptr)
                    r->node = ptr;
                // Provisional: a "^" right after the bracket turns the node into RSF_NONEOF.
                ptr->type = RSF_ONEOF;
                state = RS_IN_ONEOF;
            } else {
                elog(ERROR, "invalid regis pattern: \"%s\"", str);
            }
        } else if (state == RS_IN_ONEOF) {
            if (*c == '^') {
                ptr->type = RSF_NONEOF;
                state = RS_IN_NONEOF;
            } else if (t_isalpha(c)) {
                append_char(ptr, c);
                state = RS_IN_ONEOF_IN;
            } else {
                elog(ERROR, "invalid regis pattern: \"%s\"", str);
            }
        } else if (state == RS_IN_ONEOF_IN || state == RS_IN_NONEOF) {
            if (t_isalpha(c))
                append_char(ptr, c);
            else if (*c == ']')
                state = RS_IN_WAIT;
            else
                elog(ERROR, "invalid regis pattern: \"%s\"", str);
        } else {
            elog(ERROR, "internal error in RS_compile: state %d", state);
        }
        c += qx_mblen(c);
    }
    if (state != RS_IN_WAIT)
        elog(ERROR, "invalid regis pattern: \"%s\"", str);
    // One node consumes one character, so the node count is the number of characters the pattern
    // covers, which RS_execute needs to place a suffix pattern. "[^e]s" gives 2.
    int nchar = 0;
    for (ptr = r->node; ptr != nullptr; ptr = ptr->next)
        nchar++;
    r->nchar = (uint32) nchar;
}

void RS_free(RegisPattern *r)
{
    RegisNode *ptr = r->node;
    while (ptr != nullptr) {
        RegisNode *next = ptr->next;
        pfree(ptr);
        ptr = next;
    }
    r->node = nullptr;
}

// Matches at the start of the word, or at its end for a suffix pattern. With "[^e]s" as suffix and
// the word "cats", 4 characters less 2 nodes skips "ca"; then "t" is outside the negated set and
// "s" equals the second node, so the result is true.
bool RS_execute(RegisPattern *r, char *str)
{
    int len = 0;
    for (char *c = str; *c != '\0'; c += qx_mblen(c))
        len++;
    // Without this test the node loop could step past the end of a short word.
    if (len < (int) r->nchar)
        return false;
    char *c = str;
    if (r->issuffix) {
        /* Align the nodes with the word's last characters. */
        for (len -= (int) r->nchar; len > 0; len--)
            c += qx_mblen(c);
    }
    for (RegisNode *ptr = r->node; ptr != nullptr; ptr = ptr->next) {
        switch (ptr->type) {
        case RSF_ONEOF:
            if (!mb_strchr(reinterpret_cast<char *>(ptr->data), c))
                return false;
            break;
        case RSF_NONEOF:
            if (mb_strchr(reinterpret_cast<char *>(ptr->data), c))
                return false;
            break;
        default:
            elog(ERROR, "unrecognized regis node type: %d", (int) ptr->type);
        }
        c += qx_mblen(c);
    }
    return true;
}
