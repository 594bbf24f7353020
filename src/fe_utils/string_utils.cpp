/*
 * Quoting and name-pattern helpers of the client programs (see
 * fe_utils/string_utils.h).
 */
#include "corvex_fe.h"

#include "fe_utils/string_utils.h"

#include "parser/keywords.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* The keyword names with their categories; the dump tools need no grammar tokens. */
struct KeywordName {
    const char *name;
    KeywordCategory category;
};

#define QX_KEYWORD(name, token, category) {name, category},
// The entries keep the order of kwlist.def, and is_keyword_needing_quotes searches them by halves,
// so that list must stay sorted in strcmp order.
constexpr KeywordName kKeywords[] = {
#include "parser/kwlist.def"
};
#undef QX_KEYWORD

// Exact, case-sensitive binary search over the half-open range lo..hi; a word that is absent, or
// present as an unreserved keyword, gives false.
bool is_keyword_needing_quotes(const char *word)
{
    size_t lo = 0;
    size_t hi = sizeof(kKeywords) / sizeof(kKeywords[0]);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int cmp = strcmp(kKeywords[mid].name, word);
        if (cmp == 0)
            return kKeywords[mid].category != UNRESERVED_KEYWORD;
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

/* Characters that have a meaning in a regular expression. */
bool is_regex_special(char c)
{
    // strchr also finds the terminating NUL, so c must not be NUL; the pattern loop below stops
    // before passing one.
    return strchr("|*+?()[]{}.^$\\", c) != nullptr;
}

// Starts a condition line: WHERE for the first, AND for later ones, both six characters wide so
// the conditions line up.
void where_or_and(ZQExpBuffer buf, bool *have_where)
{
    appendZQExpBufferStr(buf, *have_where ? "  AND " : "WHERE ");
    *have_where = true;
}

} // namespace

bool quote_all_identifiers = false;

// The result lives in one buffer shared by all calls and is overwritten by the next, so two
// results cannot be used in the same print call; copy the first. The name my"t comes back as
// "my""t", and an empty name as a pair of quotes.
const char *fmtId(const char *rawid)
{
    static ZQExpBuffer id_return = nullptr;
    if (id_return == nullptr)
        id_return = createZQExpBuffer();
    else
        resetZQExpBuffer(id_return);

    bool need_quotes = quote_all_identifiers;
    /* Only lower-case letters, digits and underscores, not starting with a digit, stay unquoted. */
    if (!((rawid[0] >= 'a' && rawid[0] <= 'z') || rawid[0] == '_')) {
        need_quotes = true;
    } else {
        for (const char *cp = rawid; *cp != '\0'; cp++) {
            if (!((*cp >= 'a' && *cp <= 'z') || (*cp >= '0' && *cp <= '9') || *cp == '_')) {
                need_quotes = true;
                break;
            }
        }
    }
    // The keyword table is searched last, for names spelled plainly; a name such as select passes
    // the character test and would otherwise be read as syntax.
    if (!need_quotes)
        need_quotes = is_keyword_needing_quotes(rawid);

    if (!need_quotes) {
        appendZQExpBufferStr(id_return, rawid);
    } else {
        appendZQExpBufferChar(id_return, '"');
        for (const char *cp = rawid; *cp != '\0'; cp++) {
            if (*cp == '"')
                appendZQExpBufferChar(id_return, '"');
            appendZQExpBufferChar(id_return, *cp);
        }
        appendZQExpBufferChar(id_return, '"');
    }
    return id_return->data;
}

void appendStringLiteralConn(ZQExpBuffer buf, const char *str, ZQconn *conn)
{
    size_t length = strlen(str);
    /* The escape-string form is needed where a backslash would otherwise escape. */
    const char *std_strings = ZQparameterStatus(conn, "standard_conforming_strings");
    // A setting the server did not report counts as off, which leads to the escape-string form
    // when there is a backslash.
    bool std = std_strings != nullptr && strcmp(std_strings, "on") == 0;
    if (strchr(str, '\\') != nullptr && !std && ZQserverVersion(conn) >= 80100)
        appendZQExpBufferChar(buf, 'E');
    appendZQExpBufferChar(buf, '\'');
    // The escaper writes straight into the buffer's tail, so the room has to exist first: twice
    // the length for doubled characters and two more, 8 bytes for a three-byte string.
    if (!enlargeZQExpBuffer(buf, 2 * length + 2))
        return;
    int error = 0;
    buf->len += ZQescapeStringConn(conn, buf->data + buf->len, str, length, &error);
    appendZQExpBufferChar(buf, '\'');
}

// Turns a dotted version into one comparable number: "9.6.2" gives (900 + 6) * 100 + 2 = 90602,
// and "9.6" gives 90600. Fewer than two leading numbers, as in "10", give -1.
int parse_version(const char *versionString)
{
    int vmaj = 0;
    int vmin = 0;
    int vrev = 0;
    int cnt = sscanf(versionString, "%d.%d.%d", &vmaj, &vmin, &vrev);
    if (cnt < 2)
        return -1;
    if (cnt == 2)
        vrev = 0;
    return (100 * vmaj + vmin) * 100 + vrev;
}

// Translates a shell-like name pattern into anchored regular-expression conditions appended to
// buf. have_where says whether buf already has a WHERE; it is a copy, so the caller learns from
// the result whether a condition was added. For example, Foo* becomes ^(foo.*)$, and s.t* tests
// schemavar against ^(s)$ and namevar against ^(t.*)$.
bool processSQLNamePattern(ZQconn *conn, ZQExpBuffer buf, const char *pattern, bool have_where, bool force_escape,
                           const char *schemavar, const char *namevar, const char *altnamevar,
                           const char *visibilityrule)
{
    bool added = false;
    if (pattern == nullptr) {
        if (visibilityrule != nullptr) {
            where_or_and(buf, &have_where);
            appendZQExpBuffer(buf, "%s\n", visibilityrule);
            added = true;
        }
        return added;
    }

    int encoding = ZQclientEncoding(conn);
    ZQExpBufferData schemabuf;
    ZQExpBufferData namebuf;
    initZQExpBuffer(&schemabuf);
    initZQExpBuffer(&namebuf);
    bool have_schema = false;
    bool inquotes = false;
    // The group keeps an alternation within the anchors: a|b becomes ^(a|b)$, not a pattern
    // anchored on one side of each branch.
    appendZQExpBufferStr(&namebuf, "^(");
    for (const char *cp = pattern; *cp != '\0';) {
        char ch = *cp;
        if (ch == '"') {
            if (inquotes && cp[1] == '"') {
                /* a doubled quote inside quotes stands for one */
                appendZQExpBufferChar(&namebuf, '"');
                cp++;
            } else {
                inquotes = !inquotes;
            }
            cp++;
        } else if (!inquotes && isupper(static_cast<unsigned char>(ch))) {
            appendZQExpBufferChar(&namebuf, static_cast<char>(tolower(static_cast<unsigned char>(ch))));
            cp++;
        } else if (!inquotes && !force_escape && ch == '*') {
            appendZQExpBufferStr(&namebuf, ".*");
            cp++;
        } else if (!inquotes && !force_escape && ch == '?') {
            appendZQExpBufferChar(&namebuf, '.');
            cp++;
        } else if (!inquotes && ch == '.') {
            /* what came so far is the schema part; the last unquoted dot wins */
            have_schema = true;
            resetZQExpBuffer(&schemabuf);
            // The copy is still open, as in "^(s"; its closing ")$" is added once the whole
            // pattern is read.
            appendZQExpBufferStr(&schemabuf, namebuf.data);
            resetZQExpBuffer(&namebuf);
            appendZQExpBufferStr(&namebuf, "^(");
            cp++;
        } else if (ch == '$') {
            /* never an anchor: the pattern's own anchors are the ones added here */
            appendZQExpBufferStr(&namebuf, "\\$");
            cp++;
        } else {
            // Unquoted regular-expression characters pass through and keep their meaning unless
            // force_escape is set.
            if ((inquotes || force_escape) && is_regex_special(ch))
                appendZQExpBufferChar(&namebuf, '\\');
            // Characters are copied whole, because in some client encodings a later byte can look
            // like a quote or backslash. The NUL test stops a truncated last character from
            // running past the end.
            int len = ZQmblen(cp, encoding);
            for (int i = 0; i < len && *cp != '\0'; i++)
                appendZQExpBufferChar(&namebuf, *cp++);
        }
    }

    appendZQExpBufferStr(&namebuf, ")$");
    /* "^(.*)$" matches every name: leave the condition out */
    if (strcmp(namebuf.data, "^(.*)$") != 0) {
        where_or_and(buf, &have_where);
        if (altnamevar != nullptr) {
            // The parentheses hold the OR together, since AND binds tighter and other conditions
            // may stand beside it.
            appendZQExpBuffer(buf, "(%s ~ ", namevar);
            appendStringLiteralConn(buf, namebuf.data, conn);
            appendZQExpBuffer(buf, "\n        OR %s ~ ", altnamevar);
            appendStringLiteralConn(buf, namebuf.data, conn);
            appendZQExpBufferStr(buf, ")\n");
        } else {
            appendZQExpBuffer(buf, "%s ~ ", namevar);
            appendStringLiteralConn(buf, namebuf.data, conn);
            appendZQExpBufferChar(buf, '\n');
        }
        added = true;
    }

    // An explicit schema replaces the visibility rule, even one like *.t whose own condition is
    // left out because it matches every schema.
    if (have_schema && schemavar != nullptr) {
        appendZQExpBufferStr(&schemabuf, ")$");
        if (strcmp(schemabuf.data, "^(.*)$") != 0) {
            where_or_and(buf, &have_where);
            appendZQExpBuffer(buf, "%s ~ ", schemavar);
            appendStringLiteralConn(buf, schemabuf.data, conn);
            appendZQExpBufferChar(buf, '\n');
            added = true;
        }
    } else if (!have_schema && visibilityrule != nullptr) {
        where_or_and(buf, &have_where);
        appendZQExpBuffer(buf, "%s\n", visibilityrule);
        added = true;
    }

    termZQExpBuffer(&schemabuf);
    termZQExpBuffer(&namebuf);
    return added;
}
