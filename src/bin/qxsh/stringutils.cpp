/*
 * The command-line tokenizer and the quoting helpers. The tokenizer writes
 * a terminator after every token into its own copy of the string; where the
 * token is followed directly by another character, the rest of the copy is
 * shifted right by one to make room, which is why the copy is twice the
 * string's length.
 */
#include "corvex_fe.h"

#include "qxsh/stringutils.h"

#include "common/fe_memutils.h"
#include "libzq/libzq-fe.h"

#include <cstring>

namespace {

char *storage = nullptr; /* the working copy */
char *next_token = nullptr; /* where the next token starts */

/*
 * Ends the token at p: white space there is overwritten, any other character
 * is shifted right (with the rest of the string) to make room; the next token
 * starts after the terminator.
 */
void end_token(char *p, const char *whitespace)
{
    if (*p == '\0') {
        next_token = p;
        return;
    }
    if (strchr(whitespace, *p) == nullptr)
        memmove(p + 1, p, strlen(p) + 1);
    *p = '\0';
    next_token = p + 1;
}

} // namespace

char *strtokx(const char *s, const char *whitespace, const char *delim, const char *quote, char escape,
              bool e_strings, bool del_quotes, int encoding)
{
    if (s != nullptr) {
        free(storage);
        size_t len = strlen(s);
        storage = static_cast<char *>(qx_malloc(2 * len + 1));
        memcpy(storage, s, len + 1);
        next_token = storage;
    }
    if (storage == nullptr)
        return nullptr;

    char *start = next_token + strspn(next_token, whitespace);
    if (*start == '\0') {
        free(storage);
        storage = nullptr;
        next_token = nullptr;
        return nullptr;
    }

    if (delim != nullptr && strchr(delim, *start) != nullptr) {
        end_token(start + 1, whitespace);
        return start;
    }

    char *p = start;
    char thisquote = 0;
    if (e_strings && (*p == 'E' || *p == 'e') && p[1] == '\'') {
        thisquote = '\'';
        escape = '\\';
        p++;
    } else if (quote != nullptr && strchr(quote, *p) != nullptr) {
        thisquote = *p;
    }
    if (thisquote != 0) {
        for (p++; *p != '\0'; p += ZQmblen(p, encoding)) {
            if (*p == escape && p[1] != '\0') {
                p++; /* the escaped character is stepped over below */
            } else if (*p == thisquote && p[1] == thisquote) {
                p++; /* a doubled quote stands for one */
            } else if (*p == thisquote) {
                p++;
                break;
            }
        }
        /* A missing closing quote leaves the token running to the end. */
        end_token(p, whitespace);
        if (del_quotes)
            strip_quotes(start, thisquote, escape, encoding);
        return start;
    }

    /* A plain token: up to white space, a delimiter or a quote, which stays for the next token. */
    size_t offset = strcspn(start, whitespace);
    if (delim != nullptr) {
        size_t d = strcspn(start, delim);
        offset = d < offset ? d : offset;
    }
    if (quote != nullptr) {
        size_t q = strcspn(start, quote);
        offset = q < offset ? q : offset;
    }
    end_token(start + offset, whitespace);
    return start;
}

void strip_quotes(char *source, char quote, char escape, int encoding)
{
    char *src = source;
    char *dst = source;
    if (*src == quote)
        src++;
    while (*src != '\0') {
        char c = *src;
        if (c == quote && src[1] == '\0') {
            break; /* the closing quote */
        } else if (c == quote && src[1] == quote) {
            src++; /* a doubled quote becomes one */
        } else if (c == escape && src[1] != '\0') {
            src++;
        }
        int len = ZQmblen(src, encoding);
        for (int i = 0; i < len && *src != '\0'; i++)
            *dst++ = *src++;
    }
    *dst = '\0';
}

char *quote_if_needed(const char *source, const char *entails_quote, char quote, char escape, int encoding)
{
    size_t len = strlen(source);
    auto ret = static_cast<char *>(qx_malloc(2 * len + 3));
    char *dst = ret;
    bool need_quotes = false;
    *dst++ = quote;
    for (const char *src = source; *src != '\0';) {
        char c = *src;
        if (c == quote || (escape != 0 && c == escape)) {
            need_quotes = true;
            *dst++ = c; /* doubled */
        } else if (strchr(entails_quote, c) != nullptr) {
            need_quotes = true;
        }
        int n = ZQmblen(src, encoding);
        for (int i = 0; i < n && *src != '\0'; i++)
            *dst++ = *src++;
    }
    *dst++ = quote;
    *dst = '\0';
    if (!need_quotes) {
        free(ret);
        return nullptr;
    }
    return ret;
}
