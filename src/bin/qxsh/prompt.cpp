/*
 * Expanding prompt templates. The result is cut at 256 characters, whatever
 * the escapes expand to.
 */
#include "corvex_fe.h"

#include "qxsh/prompt.h"
#include "qxsh/settings.h"

#include <cstdlib>
#include <cstring>

// The limit leaves out the ending NUL, so buffers are MAX_PROMPT_SIZE + 1 bytes long, and code
// that has only a pointer to one must pass that same size.
static constexpr size_t MAX_PROMPT_SIZE = 256;
static constexpr const char *DEFAULT_SOCKET_DIR = "/tmp";

/* Appends at most what still fits. */
static void append_piece(char *dest, const char *piece)
{
    size_t have = strlen(dest);
    if (have >= MAX_PROMPT_SIZE)
        return;
    // strncat wants the room left, not the buffer size, and adds its own NUL. With 250 characters
    // in dest at most 6 are added, and the NUL lands on index 256, the last byte.
    strncat(dest, piece, MAX_PROMPT_SIZE - have);
}

// Writes the host for %M (long) or %m (short). The caller must have checked the connection and
// must pass a buffer of MAX_PROMPT_SIZE + 1 bytes.
static void host_piece(char *buf, bool short_form)
{
    const char *host = ZQhost(pset.connection);
    // A missing host or one that starts with a slash, a socket directory, counts as local.
    if (host == nullptr || *host == '\0' || *host == '/') {
        // Null and empty come before strcmp, which needs a real string. In the long form
        // "[local:", 240 characters and "]" make 248, so the closing bracket always fits.
        if (short_form || host == nullptr || *host == '\0' || strcmp(host, DEFAULT_SOCKET_DIR) == 0)
            snprintf(buf, MAX_PROMPT_SIZE + 1, "[local]");
        else
            snprintf(buf, MAX_PROMPT_SIZE + 1, "[local:%.240s]", host);
        return;
    }
    snprintf(buf, MAX_PROMPT_SIZE + 1, "%s", host);
    // "alpha.beta" becomes "alpha". Without a dot strcspn returns the length, and the write hits
    // the existing NUL.
    if (short_form)
        buf[strcspn(buf, ".")] = '\0';
}

// The text for %R. Kinds without a case, such as PROMPT_COPY, give an empty string.
static const char *state_mark(PromptKind status)
{
    switch (status) {
        case PROMPT_READY:
            if (pset.connection == nullptr)
                return "!";
            return pset.single_line ? "^" : "=";
        case PROMPT_CONTINUE:
            return "-";
        case PROMPT_COMMENT:
            return "*";
        case PROMPT_SINGLEQUOTE:
            return "'";
        case PROMPT_DOUBLEQUOTE:
            return "\"";
        case PROMPT_DOLLARQUOTE:
            return "$";
        case PROMPT_PAREN:
            return "(";
        default:
            return "";
    }
}

static const char *transaction_mark()
{
    if (pset.connection == nullptr)
        return "?";
    switch (ZQtransactionStatus(pset.connection)) {
        case ZQTRANS_IDLE:
            return "";
        case ZQTRANS_ACTIVE:
        case ZQTRANS_INTRANS:
            return "*";
        case ZQTRANS_INERROR:
            return "!";
        default:
            return "?";
    }
}

// Walks the template once: plain characters are copied, while a % sets esc so that the next
// character selects an escape, whose text is built in buf and added by append_piece. The result is
// a static buffer: the caller must not free it, and the next call overwrites it.
char *get_prompt(PromptKind status)
{
    static char destination[MAX_PROMPT_SIZE + 1];
    const char *prompt_string;
    // PROMPT_CONTINUE to PROMPT_PAREN is tested as a range, so the order of the enumerators
    // matters: one placed between them gets prompt2.
    if (status == PROMPT_READY)
        prompt_string = pset.prompt1;
    else if (status == PROMPT_COPY)
        prompt_string = pset.prompt3;
    else if (status >= PROMPT_CONTINUE && status <= PROMPT_PAREN)
        prompt_string = pset.prompt2;
    else
        prompt_string = "? ";
    if (prompt_string == nullptr)
        prompt_string = "";

    destination[0] = '\0';
    bool esc = false;
    for (const char *p = prompt_string; *p != '\0' && strlen(destination) < MAX_PROMPT_SIZE; p++) {
        char buf[MAX_PROMPT_SIZE + 1];
        buf[0] = '\0';
        if (!esc) {
            // Nothing is written yet, so a lone % at the end of the template leaves no trace.
            if (*p == '%') {
                esc = true;
                continue;
            }
            buf[0] = *p;
            buf[1] = '\0';
            append_piece(destination, buf);
            continue;
        }
        // An escape is one character long unless its case moves p. Such a case must leave p on the
        // last character it used, because the loop then adds one.
        esc = false;
        bool connected = pset.connection != nullptr;
        switch (*p) {
            case '/':
                if (connected)
                    snprintf(buf, sizeof(buf), "%s", ZQdb(pset.connection));
                break;
            case '~':
                if (connected) {
                    const char *db = ZQdb(pset.connection);
                    const char *var = getenv("QXDATABASE");
                    if (strcmp(db, session_username()) == 0 || (var != nullptr && strcmp(var, db) == 0))
                        snprintf(buf, sizeof(buf), "~");
                    else
                        snprintf(buf, sizeof(buf), "%s", db);
                }
                break;
            case 'M':
            case 'm':
                if (connected)
                    host_piece(buf, *p == 'm');
                break;
            case '>':
                if (connected && ZQport(pset.connection) != nullptr)
                    snprintf(buf, sizeof(buf), "%s", ZQport(pset.connection));
                break;
            case 'n':
                if (connected)
                    snprintf(buf, sizeof(buf), "%s", session_username());
                break;
            case '#':
                snprintf(buf, sizeof(buf), "%s", is_superuser() ? "#" : ">");
                break;
            case 'R':
                snprintf(buf, sizeof(buf), "%s", state_mark(status));
                break;
            case 'x':
                snprintf(buf, sizeof(buf), "%s", transaction_mark());
                break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                // Up to three octal digits give one byte: %101 is 1*64 + 0*8 + 1 = 65, "A". A
                // value of 0 adds nothing, as it ends the string.
                int value = 0, digits = 0;
                while (digits < 3 && *p >= '0' && *p <= '7') {
                    value = value * 8 + (*p - '0');
                    p++;
                    digits++;
                }
                p--;
                buf[0] = char(value);
                buf[1] = '\0';
                break;
            }
            case ':': {
                const char *name = p + 1;
                // Without a closing colon the rest of the template is the name.
                const char *end = strchr(name, ':');
                size_t len = end != nullptr ? size_t(end - name) : strlen(name);
                char *var = static_cast<char *>(qx_malloc(len + 1));
                memcpy(var, name, len);
                var[len] = '\0';
                const char *val = GetVariable(pset.variables, var);
                free(var);
                if (val != nullptr)
                    snprintf(buf, sizeof(buf), "%s", val);
                // For "%:" at the very end len is 0, so p stays on the colon and the loop then
                // meets the NUL.
                p = end != nullptr ? end : name + len - 1;
                break;
            }
            case '`': {
                const char *cmd = p + 1;
                const char *end = strchr(cmd, '`');
                size_t len = end != nullptr ? size_t(end - cmd) : strlen(cmd);
                char *command = static_cast<char *>(qx_malloc(len + 1));
                memcpy(command, cmd, len);
                command[len] = '\0';
                /* The user's own command from the prompt template: running it is the point. */
                FILE *fd = popen(command, "r");
                free(command);
                if (fd != nullptr) {
                    // Just the first line of output is used. After a read error fgets leaves buf
                    // undefined, hence the reset.
                    if (fgets(buf, sizeof(buf), fd) == nullptr)
                        buf[0] = '\0';
                    pclose(fd);
                }
                size_t blen = strlen(buf);
                // Keeps the line's own newline from breaking the prompt.
                if (blen > 0 && buf[blen - 1] == '\n')
                    buf[blen - 1] = '\0';
                p = end != nullptr ? end : cmd + len - 1;
                break;
            }
            case '[':
                buf[0] = '\001';
                buf[1] = '\0';
                break;
            case ']':
                buf[0] = '\002';
                buf[1] = '\0';
                break;
            case '?':
                break;
            // "%%" ends up here and gives a single "%"; an unknown letter stands for itself.
            default:
                buf[0] = *p;
                buf[1] = '\0';
                break;
        }
        append_piece(destination, buf);
    }
    return destination;
}
