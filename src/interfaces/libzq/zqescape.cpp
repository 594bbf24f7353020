/*
 * Quoting text for SQL: string contents, literals and identifiers, checked
 * against the client encoding so that a cut multibyte character can never
 * swallow the closing quote; and the md5 form of a password.
 */
#include "libzq-int.h"

#include "libzq/md5.h"

#include <cstdlib>
#include <cstring>

/* Used by the forms without a connection: the settings of the last connection made. */
static int static_client_encoding = 0;
static bool static_std_strings = false;

static inline bool high_bit(char c)
{
    return (static_cast<unsigned char>(c) & 0x80) != 0;
}

static size_t escape_string_internal(ZQconn *conn, char *to, const char *from, size_t length, int *error,
                                     int encoding, bool std_strings)
{
    const char *source = from;
    char *target = to;
    size_t remaining = length;
    if (error != nullptr)
        *error = 0;
    while (remaining > 0 && *source != '\0') {
        char c = *source;
        if (!high_bit(c)) {
            if (c == '\'' || (c == '\\' && !std_strings))
                *target++ = c;
            *target++ = c;
            source++;
            remaining--;
            continue;
        }
        int len = ZQmblen(source, encoding);
        int i;
        for (i = 0; i < len; i++) {
            if (remaining == 0 || *source == '\0')
                break;
            *target++ = *source++;
            remaining--;
        }
        if (i < len) {
            /* A cut character: report it and pad, so that no quote is consumed. */
            if (error != nullptr)
                *error = 1;
            if (conn != nullptr)
                appendZQExpBufferStr(&conn->errorMessage, "incomplete multibyte character\n");
            for (; i < len; i++) {
                if (size_t(target - to) / 2 >= length)
                    break;
                *target++ = ' ';
            }
            break;
        }
    }
    *target = '\0';
    return size_t(target - to);
}

size_t ZQescapeStringConn(ZQconn *conn, char *to, const char *from, size_t length, int *error)
{
    if (conn == nullptr) {
        *to = '\0';
        if (error != nullptr)
            *error = 1;
        return 0;
    }
    return escape_string_internal(conn, to, from, length, error, conn->client_encoding, conn->std_strings);
}

size_t ZQescapeString(char *to, const char *from, size_t length)
{
    return escape_string_internal(nullptr, to, from, length, nullptr, static_client_encoding, static_std_strings);
}

void zq_remember_static_settings(const ZQconn *conn)
{
    static_client_encoding = conn->client_encoding;
    static_std_strings = conn->std_strings;
}

/* Quotes a literal or an identifier; null (and the reason in the connection) on a bad character. */
static char *escape_internal(ZQconn *conn, const char *str, size_t len, bool as_ident)
{
    if (conn == nullptr)
        return nullptr;
    resetZQExpBuffer(&conn->errorMessage);
    char quote = as_ident ? '"' : '\'';
    size_t num_quotes = 0, num_backslashes = 0, input_len = 0;
    const char *s = str;
    while (size_t(s - str) < len && *s != '\0') {
        if (*s == quote) {
            num_quotes++;
        } else if (*s == '\\') {
            num_backslashes++;
        } else if (high_bit(*s)) {
            int charlen = ZQmblen(s, conn->client_encoding);
            if (size_t(charlen) > len - size_t(s - str) || memchr(s, '\0', size_t(charlen)) != nullptr) {
                appendZQExpBufferStr(&conn->errorMessage, "incomplete multibyte character\n");
                return nullptr;
            }
            s += charlen;
            continue;
        }
        s++;
    }
    input_len = size_t(s - str);
    size_t result_size = input_len + num_quotes + 3;
    bool e_form = !as_ident && num_backslashes > 0;
    if (e_form)
        result_size += num_backslashes + 2;
    auto result = static_cast<char *>(malloc(result_size));
    if (result == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "out of memory\n");
        return nullptr;
    }
    char *rp = result;
    /* Backslashes in a literal need the escape-string form, whatever the server's setting. */
    if (e_form) {
        *rp++ = ' ';
        *rp++ = 'E';
    }
    *rp++ = quote;
    for (s = str; size_t(s - str) < input_len; s++) {
        if (*s == quote || (e_form && *s == '\\'))
            *rp++ = *s;
        *rp++ = *s;
    }
    *rp++ = quote;
    *rp = '\0';
    return result;
}

char *ZQescapeLiteral(ZQconn *conn, const char *str, size_t len)
{
    return escape_internal(conn, str, len, false);
}

char *ZQescapeIdentifier(ZQconn *conn, const char *str, size_t len)
{
    return escape_internal(conn, str, len, true);
}

char *ZQencryptPassword(const char *passwd, const char *user)
{
    auto crypt_pwd = static_cast<char *>(malloc(36));
    if (crypt_pwd == nullptr)
        return nullptr;
    if (!qx_md5_encrypt(passwd, user, strlen(user), crypt_pwd)) {
        free(crypt_pwd);
        return nullptr;
    }
    return crypt_pwd;
}
