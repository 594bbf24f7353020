/*
 * The configuration file: its scanner and line syntax, include directives,
 * locating the file and the data directory at start, and applying the file
 * on start and on every reload.
 *
 * The scanner is written by hand. Tokens never span lines, so it reads one
 * line at a time into its buffer and finds the longest match there; its only
 * fatal error is a read failure, which returns to the parser's recovery point.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "port/path.h"
#include "storage/fd.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

// Start-up enters through SelectConfigFiles, which settles the paths and calls ProcessConfigFile;
// a reload calls ProcessConfigFile with the SIGHUP context. That function has ParseConfigFile and
// ParseConfigFp collect name/value entries, in file order, on one linked list that included files
// share, and applies the list only when parsing and the name check succeed. GUC_yylex supplies the
// tokens from a current buffer, a line counter and a token pointer held in globals. Each nested
// file therefore saves and restores these, together with the jump target for scanner failures.
#define CONFIG_FILENAME "corvex.conf"
#define HBA_FILENAME "qx_hba.conf"
#define IDENT_FILENAME "qx_ident.conf"

/* Deeper includes than this are refused (the main file has depth 0). */
#define CONF_FILE_MAX_DEPTH 10
/* Syntax errors reported in one file before it is abandoned. */
#define CONF_FILE_MAX_ERRORS 100
/* The scanner reads the file in blocks of this size. */
#define CONF_SCAN_BLOCK 16384

// The line being scanned, counted from 1. GUC_yylex increments it when it returns GUC_EOL, so code
// that has already read the end of a line must subtract 1 to name that line.
unsigned int ConfigFileLineno = 0;
// Points into the current buffer and is overwritten by the next GUC_yylex call, so a caller that
// needs a token's text for longer must copy it first.
char *GUC_yytext = nullptr;
const char *GUC_flex_fatal_errmsg = nullptr;
// The recovery point of the innermost file being parsed. It refers to a local variable of
// ParseConfigFp, so it must be put back before that frame goes away.
sigjmp_buf *GUC_flex_fatal_jmp = nullptr;

/*
 * ---------------------------------------------------------------------
 * The scanner
 * ---------------------------------------------------------------------
 */

namespace {

/*
 * The scanner's state on one file. Plain memory on the process heap, since
 * a fatal error jumps over the scanner's frames.
 */
struct ConfigScanBuffer {
    // Borrowed: ParseConfigFile opens and closes the stream, and delete_scan_buffer leaves it
    // alone.
    FILE *fp;
    char *block; /* CONF_SCAN_BLOCK bytes read from the file */
    size_t block_len;
    size_t block_pos;
    // Set when a read returns no bytes. From then on read_line does not touch the stream again, so
    // GUC_yylex can be called repeatedly at the end and keeps returning GUC_EOF.
    bool at_eof;
    char *line; /* the current line, with its newline when it has one */
    size_t line_len;
    size_t line_size;
    size_t pos; /* next byte of line to scan */
    char *text; /* the last token's text */
    size_t text_size;
};

ConfigScanBuffer *current_buffer = nullptr;

// Does not return NULL: on failure it jumps to the parser's recovery point. Whatever the buffer
// owned before the call must therefore still be valid for delete_scan_buffer.
void *scan_alloc(size_t size)
{
    void *p = malloc(size);
    if (p == nullptr)
        GUC_flex_fatal("out of memory in configuration file scanner");
    return p;
}

// Returns NULL instead of calling GUC_flex_fatal, because this file's recovery point is not set
// yet. calloc leaves both positions and both lengths at zero, so the first GUC_yylex call finds
// the line used up and reads one.
ConfigScanBuffer *create_scan_buffer(FILE *fp)
{
    auto *buf = static_cast<ConfigScanBuffer *>(calloc(1, sizeof(ConfigScanBuffer)));
    if (buf == nullptr)
        return nullptr;
    buf->fp = fp;
    buf->block = static_cast<char *>(malloc(CONF_SCAN_BLOCK));
    buf->line_size = 256;
    buf->line = static_cast<char *>(malloc(buf->line_size));
    buf->text_size = 256;
    buf->text = static_cast<char *>(malloc(buf->text_size));
    if (buf->block == nullptr || buf->line == nullptr || buf->text == nullptr) {
        // Some of the three allocations may have succeeded; free accepts NULL for the others.
        free(buf->block);
        free(buf->line);
        free(buf->text);
        free(buf);
        return nullptr;
    }
    buf->text[0] = '\0';
    return buf;
}

void delete_scan_buffer(ConfigScanBuffer *buf)
{
    if (buf == nullptr)
        return;
    free(buf->block);
    free(buf->line);
    free(buf->text);
    free(buf);
}

// Changes the buffer and the token pointer together, so that GUC_yytext does not stay behind in
// another file's buffer. NULL is valid and means that no file is being scanned.
void switch_to_buffer(ConfigScanBuffer *buf)
{
    current_buffer = buf;
    GUC_yytext = buf != nullptr ? buf->text : nullptr;
}

void line_append(ConfigScanBuffer *buf, char c)
{
    // Keeps one byte spare for the terminating NUL that read_line adds. With a size of 256, the
    // append at length 255 doubles the buffer to 512 first. If realloc fails, buf->line still
    // holds the old block, which is freed with the buffer.
    if (buf->line_len + 1 >= buf->line_size) {
        size_t size = buf->line_size * 2;
        char *line = static_cast<char *>(realloc(buf->line, size));
        if (line == nullptr)
            GUC_flex_fatal("out of memory in configuration file scanner");
        buf->line = line;
        buf->line_size = size;
    }
    buf->line[buf->line_len++] = c;
}

/* Reads the next line into buf->line; false at the end of the file. */
bool read_line(ConfigScanBuffer *buf)
{
    buf->line_len = 0;
    buf->pos = 0;
    for (;;) {
        if (buf->block_pos == buf->block_len) {
            if (buf->at_eof)
                break;
            buf->block_len = fread(buf->block, 1, CONF_SCAN_BLOCK, buf->fp);
            buf->block_pos = 0;
            // fread returns 0 both at the end of the file and on an error; only ferror tells them
            // apart. Without the check a failed read would pass for a shorter but complete file.
            if (buf->block_len == 0) {
                if (ferror(buf->fp))
                    GUC_flex_fatal("input in configuration file scanner failed");
                buf->at_eof = true;
                break;
            }
        }
        char c = buf->block[buf->block_pos++];
        line_append(buf, c);
        if (c == '\n')
            break;
    }
    buf->line[buf->line_len] = '\0';
    return buf->line_len > 0;
}

// Bytes from 0x80 up count as letters, so names and unquoted values may hold non-ASCII characters
// without the scanner knowing their encoding.
bool is_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool is_hexdigit(unsigned char c)
{
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Narrower than is_letter: the unit after a number takes neither an underscore nor a high byte.
bool is_ascii_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/*
 * Lengths of the longest match of each token pattern at s (0: no match).
 * s ends at a NUL; a newline ends every pattern but the newline itself.
 */
size_t match_identifier(const unsigned char *s)
{
    if (!is_letter(s[0]))
        return 0;
    size_t n = 1;
    while (is_letter(s[n]) || is_digit(s[n]))
        n++;
    return n;
}

// Takes exactly two identifiers joined by one dot: for "a.b" the parts are 1 and 1 long and the
// result is 3. If nothing valid follows the dot the result is 0, and the shorter plain identifier
// can still match.
size_t match_qualified_identifier(const unsigned char *s)
{
    size_t n = match_identifier(s);
    if (n == 0 || s[n] != '.')
        return 0;
    size_t m = match_identifier(s + n + 1);
    return m == 0 ? 0 : n + 1 + m;
}

// Returns the length with both quotes, or 0 if the string does not close on its line. For 'it''s'
// the doubled quote sets last_end to 4, scanning goes on, and the final quote sets it to 7.
size_t match_string(const unsigned char *s)
{
    if (s[0] != '\'')
        return 0;
    /* A quote may close the string or, doubled, be part of it: keep the last place it could close. */
    size_t last_end = 0;
    size_t i = 1;
    for (;;) {
        unsigned char c = s[i];
        if (c == '\'') {
            last_end = i + 1;
            if (s[i + 1] != '\'')
                break;
            i += 2;
        } else if (c == '\\') {
            // A backslash hides the next byte, so \' does not close the string. At the end of the
            // line there is no byte to hide, and stepping over two would run past the terminator.
            if (s[i + 1] == '\0' || s[i + 1] == '\n')
                break;
            i += 2;
        } else if (c == '\0' || c == '\n') {
            break;
        } else {
            i++;
        }
    }
    return last_end;
}

// Lets simple paths and host-like values go without quotes, but the first byte must be a letter: a
// value starting with '/' does not match and has to be quoted.
size_t match_unquoted_string(const unsigned char *s)
{
    if (!is_letter(s[0]))
        return 0;
    size_t n = 1;
    while (is_letter(s[n]) || is_digit(s[n]) || s[n] == '-' || s[n] == '.' || s[n] == '/' || s[n] == ':')
        n++;
    return n;
}

// Tries a decimal and a hexadecimal reading and keeps the longer. "128MB" gives 5 as decimal
// digits with a unit. "0x1F" gives only 2 as decimal, the digit 0 and the letter x, but 4 as
// hexadecimal.
size_t match_integer(const unsigned char *s)
{
    size_t sign = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    const unsigned char *p = s + sign;
    size_t best = 0;
    /* digits */
    size_t n = 0;
    while (is_digit(p[n]))
        n++;
    if (n > 0) {
        while (is_ascii_letter(p[n]))
            n++;
        best = n;
    }
    /* "0x" and hexadecimal digits */
    if (p[0] == '0' && p[1] == 'x' && is_hexdigit(p[2])) {
        n = 2;
        while (is_hexdigit(p[n]))
            n++;
        while (is_ascii_letter(p[n]))
            n++;
        if (n > best)
            best = n;
    }
    return best == 0 ? 0 : sign + best;
}

// The decimal point is required, while digits on either side of it are optional; a number without
// a point is left to match_integer.
size_t match_real(const unsigned char *s)
{
    size_t n = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    while (is_digit(s[n]))
        n++;
    if (s[n] != '.')
        return 0;
    n++;
    while (is_digit(s[n]))
        n++;
    // The exponent is taken only when at least one digit follows it. "2.5e-3" matches all 6 bytes,
    // but "2.5e-" matches 3 and leaves the rest to the next token.
    if (s[n] == 'E' || s[n] == 'e') {
        size_t e = n + 1;
        if (s[e] == '+' || s[e] == '-')
            e++;
        if (is_digit(s[e])) {
            while (is_digit(s[e]))
                e++;
            n = e;
        }
    }
    return n;
}

void set_token_text(ConfigScanBuffer *buf, const char *start, size_t len)
{
    if (len + 1 > buf->text_size) {
        // The new block is obtained before the old one is freed, because scan_alloc may jump away
        // and buf->text must then still be a block that can be freed once. The old text is not
        // kept, so realloc would only copy it for nothing.
        size_t size = len + 1;
        char *text = static_cast<char *>(scan_alloc(size));
        free(buf->text);
        buf->text = text;
        buf->text_size = size;
    }
    memcpy(buf->text, start, len);
    buf->text[len] = '\0';
    GUC_yytext = buf->text;
}

} // namespace

// Needs a current buffer, set by switch_to_buffer. Blanks and comments are skipped inside the
// loop, and every return leaves the token's text in GUC_yytext, empty at the end of the file.
int GUC_yylex()
{
    ConfigScanBuffer *buf = current_buffer;
    Assert(buf != nullptr);
    for (;;) {
        if (buf->pos >= buf->line_len && !read_line(buf)) {
            set_token_text(buf, "", 0);
            return GUC_EOF;
        }
        const auto *s = reinterpret_cast<const unsigned char *>(buf->line + buf->pos);
        const char *start = buf->line + buf->pos;

        if (s[0] == '\n') {
            buf->pos++;
            ConfigFileLineno++;
            set_token_text(buf, start, 1);
            return GUC_EOL;
        }
        // Carriage returns count as blanks, so lines that end in CR LF scan like lines that end in
        // LF alone.
        if (s[0] == ' ' || s[0] == '\t' || s[0] == '\r') {
            buf->pos++;
            continue;
        }
        if (s[0] == '#') {
            // Stops in front of the newline, so that a comment after a setting still yields the
            // GUC_EOL that ends the line and advances the line counter.
            while (buf->line[buf->pos] != '\n' && buf->pos < buf->line_len)
                buf->pos++;
            continue;
        }

        /* Longest match; on equal lengths the earlier pattern wins. */
        static constexpr int kCodes[] = {GUC_ID,      GUC_QUALIFIED_ID, GUC_STRING,
                                         GUC_UNQUOTED_STRING, GUC_INTEGER, GUC_REAL};
        // The order of these calls must match kCodes, as the index links the two. "on" matches 2
        // bytes both as an identifier and as an unquoted string and becomes GUC_ID; "a/b" matches
        // 1 and 3 and becomes GUC_UNQUOTED_STRING; "1.5" matches 1 as an integer and 3 as a real
        // and becomes GUC_REAL.
        size_t lengths[] = {match_identifier(s), match_qualified_identifier(s), match_string(s),
                            match_unquoted_string(s), match_integer(s), match_real(s)};
        int code = GUC_ERROR;
        size_t best = 0;
        for (size_t i = 0; i < lengthof(lengths); i++) {
            if (lengths[i] > best) {
                best = lengths[i];
                code = kCodes[i];
            }
        }
        if (best == 0) {
            /* A NUL byte in the file is an error token too. */
            best = 1;
            code = s[0] == '=' ? GUC_EQUALS : GUC_ERROR;
        }
        // best is at least 1 here, so the scanner advances even on a byte it does not know, and
        // the parser's skipping to the next line comes to an end.
        buf->pos += best;
        set_token_text(buf, start, best);
        return code;
    }
}

// Does not return. The message is passed as a pointer and read after the jump, so it must outlive
// the scanner's frames; the callers here pass string literals.
void GUC_flex_fatal(const char *msg)
{
    GUC_flex_fatal_errmsg = msg;
    Assert(GUC_flex_fatal_jmp != nullptr);
    siglongjmp(*GUC_flex_fatal_jmp, 1);
}

// Turns the text of a GUC_STRING token, quotes included, into a palloc'd value. The result needs
// at most len - 1 bytes: both quotes are dropped, an escape or doubled quote only shortens the
// text, and a NUL is added.
char *GUC_scanstr(const char *s)
{
    size_t len = strlen(s);
    Assert(len >= 2 && s[0] == '\'' && s[len - 1] == '\'');
    char *newStr = static_cast<char *>(palloc(len));
    size_t j = 0;
    /* The closing quote is not copied: it is the last byte. */
    for (size_t i = 1; i < len - 1; i++) {
        if (s[i] == '\\') {
            // Moves to the escaped byte. It exists and is not the closing quote, because
            // match_string steps over a backslash and its follower as a pair.
            i++;
            switch (s[i]) {
                case 'b':
                    newStr[j++] = '\b';
                    break;
                case 'f':
                    newStr[j++] = '\f';
                    break;
                case 'n':
                    newStr[j++] = '\n';
                    break;
                case 'r':
                    newStr[j++] = '\r';
                    break;
                case 't':
                    newStr[j++] = '\t';
                    break;
                case '0':
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7': {
                    /* one to three octal digits, truncated to a byte */
                    int octVal = 0;
                    int k = 0;
                    for (; k < 3 && i + k < len - 1 && s[i + k] >= '0' && s[i + k] <= '7'; k++)
                        octVal = (octVal << 3) + (s[i + k] - '0');
                    // Leaves i on the last digit, since the for loop adds one more. For \101 k
                    // ends at 3, i moves on by 2, and octVal is 65, the letter A.
                    i += k - 1;
                    newStr[j++] = static_cast<char>(octVal & 0xFF);
                    break;
                }
                default:
                    newStr[j++] = s[i];
                    break;
            }
        } else if (s[i] == '\'' && s[i + 1] == '\'') {
            /* doubled quote */
            newStr[j++] = s[++i];
        } else {
            newStr[j++] = s[i];
        }
    }
    newStr[j] = '\0';
    return newStr;
}

/*
 * ---------------------------------------------------------------------
 * Reading files
 * ---------------------------------------------------------------------
 */

bool ParseConfigFile(const char *config_file, const char *calling_file, bool strict, int depth, int elevel,
                     ConfigVariable **head_p, ConfigVariable **tail_p)
{
    /* Also what ends an include loop. */
    if (depth > CONF_FILE_MAX_DEPTH) {
        // A file that includes itself is read at depths 0 to 10 and refused at 11. The false
        // result passes up through every level, so the whole parse counts as failed, even when
        // include_if_exists was used.
        ereport(elevel, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                         errmsg("could not open configuration file \"%s\": maximum nesting depth exceeded",
                                config_file)));
        return false;
    }

    char *abs_path;
    // A relative name is resolved against the directory of the including file, not the working
    // directory: "extra.conf" included from "/etc/cx/corvex.conf" becomes "/etc/cx/extra.conf".
    // With no calling file the data directory is the base, or "." while that is not known.
    if (!is_absolute_path(config_file)) {
        if (calling_file != nullptr) {
            char dir[MAXQXPATH];
            /* at most MAXQXPATH - 1 bytes of the calling path */
            size_t len = Min(strlen(calling_file), sizeof(dir) - 1);
            memcpy(dir, calling_file, len);
            dir[len] = '\0';
            get_parent_directory(dir);
            abs_path = psprintf("%s/%s", dir, config_file);
        } else {
            const char *base = DataDir != nullptr ? DataDir : ".";
            abs_path = psprintf("%s/%s", base, config_file);
        }
        canonicalize_path(abs_path);
    } else {
        abs_path = pstrdup(config_file);
    }

    bool OK = true;
    FILE *fp = AllocateFile(abs_path, "r");
    if (fp == nullptr) {
        // strict is set for the main file and for include. With include_if_exists a file that
        // cannot be opened is logged and true is returned, so it does not spoil the parse.
        if (strict) {
            ereport(elevel, (errcode_for_file_access(),
                             errmsg("could not open configuration file \"%s\": %m", abs_path)));
            OK = false;
        } else {
            ereport(LOG, (errmsg("skipping missing configuration file \"%s\"", abs_path)));
        }
        pfree(abs_path);
        return OK;
    }

    // ParseConfigFp catches scanner failures itself and returns, so the stream and the path are
    // released on that path too. The path can be freed because each entry holds its own copy.
    OK = ParseConfigFp(fp, abs_path, depth, elevel, head_p, tail_p);
    FreeFile(fp);
    pfree(abs_path);
    return OK;
}

namespace {

/* Restores the scanner state of the enclosing file however ParseConfigFp is left. */
struct ScannerStateGuard {
    // The initializers capture the enclosing file's state at the moment of construction, so the
    // guard has to be declared before ParseConfigFp changes any of these globals.
    unsigned int saved_lineno = ConfigFileLineno;
    sigjmp_buf *saved_jmp = GUC_flex_fatal_jmp;
    ConfigScanBuffer *saved_buffer = current_buffer;
    ConfigScanBuffer *own_buffer = nullptr;
    ~ScannerStateGuard()
    {
        // Frees only this file's buffer. The enclosing buffer is made current again right after,
        // which also moves GUC_yytext off the freed text.
        delete_scan_buffer(own_buffer);
        ConfigFileLineno = saved_lineno;
        GUC_flex_fatal_jmp = saved_jmp;
        switch_to_buffer(saved_buffer);
    }
};

// GUC_QUALIFIED_ID is left out, so an unquoted value such as a.b is a syntax error and must be
// written in quotes.
bool is_value_token(int token)
{
    return token == GUC_ID || token == GUC_STRING || token == GUC_INTEGER || token == GUC_REAL ||
           token == GUC_UNQUOTED_STRING;
}

/* The parser proper; its frames hold nothing that a scanner fatal error must unwind. */
bool parse_config_lines(const char *config_file, int depth, int elevel, ConfigVariable **head_p,
                        ConfigVariable **tail_p, const char *routine = __builtin_FUNCTION())
{
    bool OK = true;
    int errorcount = 0;
    int token;

    while ((token = GUC_yylex()) != GUC_EOF) {
        char *opt_name = nullptr;
        char *opt_value = nullptr;

        /* empty lines and comment lines */
        if (token == GUC_EOL)
            continue;

        if (token != GUC_ID && token != GUC_QUALIFIED_ID)
            goto parse_error;
        // Copied at once, because the next GUC_yylex call overwrites the token text.
        opt_name = pstrdup(GUC_yytext);

        token = GUC_yylex();
        // The equals sign is optional: "name value" and "name = value" give the same entry.
        if (token == GUC_EQUALS)
            token = GUC_yylex();
        if (!is_value_token(token))
            goto parse_error;
        opt_value = token == GUC_STRING ? GUC_scanstr(GUC_yytext) : pstrdup(GUC_yytext);

        /* The end of the file ends the last line too. */
        token = GUC_yylex();
        if (token != GUC_EOL) {
            if (token != GUC_EOF)
                goto parse_error;
            // GUC_EOF does not advance the counter as GUC_EOL does. Advancing it here lets the
            // entry below use ConfigFileLineno - 1 in both cases.
            ConfigFileLineno++;
        }

        // An include is carried out on the spot and adds no entry of its own. The included entries
        // land on the same list at this position, so settings further down in this file come after
        // them and are applied later. The end of the include line was read before, so scanning
        // resumes on the next line.
        if (guc_name_compare(opt_name, "include_if_exists") == 0 || guc_name_compare(opt_name, "include") == 0) {
            bool strict = guc_name_compare(opt_name, "include") == 0;
            ConfigScanBuffer *mine = current_buffer;
            if (!ParseConfigFile(opt_value, config_file, strict, depth + 1, elevel, head_p, tail_p))
                OK = false;
            switch_to_buffer(mine);
            pfree(opt_name);
            pfree(opt_value);
        } else {
            auto *item = static_cast<ConfigVariable *>(palloc(sizeof(ConfigVariable)));
            item->name = opt_name;
            item->value = opt_value;
            item->filename = pstrdup(config_file);
            // The end of the line has been read already, so the counter is one past the line of
            // the setting.
            item->sourceline = static_cast<int32>(ConfigFileLineno - 1);
            item->next = nullptr;
            if (*head_p == nullptr)
                *head_p = item;
            else
                (*tail_p)->next = item;
            *tail_p = item;
        }

        if (token == GUC_EOF)
            break;
        continue;

    parse_error:
        if (opt_name != nullptr)
            pfree(opt_name);
        if (opt_value != nullptr)
            pfree(opt_value);

        // When the offending token is itself the end of the line there is no useful text to quote,
        // and the counter no longer stands on the line in error.
        if (token == GUC_EOL || token == GUC_EOF)
            ereport_as(routine, elevel,
                       (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error in file \"%s\" line %u, near end of line",
                                                              config_file, ConfigFileLineno - 1)));
        else
            ereport_as(routine, elevel,
                       (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error in file \"%s\" line %u, near token \"%s\"",
                                                              config_file, ConfigFileLineno, GUC_yytext)));
        // One error makes the whole parse fail, yet scanning continues so that further errors can
        // be reported in the same pass.
        OK = false;
        errorcount++;

        /* A child process reporting at DEBUG2 stops at the first error. */
        if (errorcount >= CONF_FILE_MAX_ERRORS || elevel <= DEBUG1) {
            ereport_as(routine, elevel,
                       (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("too many syntax errors found, abandoning file \"%s\"", config_file)));
            break;
        }

        /* Go on with the next line. */
        while (token != GUC_EOL && token != GUC_EOF)
            token = GUC_yylex();
        if (token == GUC_EOF)
            break;
    }
    return OK;
}

} // namespace

bool ParseConfigFp(FILE *fp, const char *config_file, int depth, int elevel, ConfigVariable **head_p,
                   ConfigVariable **tail_p)
{
    ScannerStateGuard guard;
    // volatile because a local changed between sigsetjmp and siglongjmp otherwise has an
    // indeterminate value after the jump.
    volatile bool OK = true;
    sigjmp_buf flex_fatal_jmp;

    ConfigScanBuffer *buf = create_scan_buffer(fp);
    if (buf == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    // From here the guard frees the buffer on every return.
    guard.own_buffer = buf;
    ConfigFileLineno = 1;
    switch_to_buffer(buf);

    // The jump target is published only after sigsetjmp has filled the buffer. A scanner failure
    // lands in the else branch with parse_config_lines and the scanner's frames gone; strings they
    // had allocated stay in the current memory context.
    if (sigsetjmp(flex_fatal_jmp, 1) == 0) {
        GUC_flex_fatal_jmp = &flex_fatal_jmp;
        if (!parse_config_lines(config_file, depth, elevel, head_p, tail_p))
            OK = false;
    } else {
        /* The scanner failed; what it read before stays on the list. */
        GUC_flex_fatal_jmp = guard.saved_jmp;
        elog(elevel, "%s at file \"%s\" line %u", GUC_flex_fatal_errmsg, config_file, ConfigFileLineno);
        OK = false;
    }
    return OK;
}

// The next pointer is read before the entry holding it is freed. Name, value and file name are
// separate allocations owned by the entry; an empty list is accepted.
void FreeConfigVariables(ConfigVariable *list)
{
    while (list != nullptr) {
        ConfigVariable *next = list->next;
        pfree(list->name);
        pfree(list->value);
        pfree(list->filename);
        pfree(list);
        list = next;
    }
}

/*
 * ---------------------------------------------------------------------
 * Applying the file
 * ---------------------------------------------------------------------
 */

void ProcessConfigFile(GucContext context)
{
    Assert(context == QXC_QXMASTER || context == QXC_SIGHUP);
    Assert(ConfigFileName != nullptr);

    /* Only the supervisor or a stand-alone process complains loudly. */
    int elevel = IsUnderQxmaster ? DEBUG2 : LOG;

    /* The name in the messages: a reload may change config_file itself. */
    char *config_file = pstrdup(ConfigFileName);

    /* The entries live only for this call. */
    MemoryContext config_cxt =
        AllocSetContextCreate(CurrentMemoryContext, "config file processing", ALLOCSET_DEFAULT_SIZES);
    MemoryContext old_cxt = MemoryContextSwitchTo(config_cxt);
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    bool error = false;
    bool applying = false;

    // When parsing fails, the entries collected so far are not looked at, so a syntax error in any
    // included file leaves all parameters as they were.
    if (!ParseConfigFile(config_file, nullptr, true, 0, elevel, &head, &tail)) {
        error = true;
    } else {
        /* Every name is checked before anything changes. */
        int num_vars = GetNumConfigOptions();
        GucVariable **vars = get_guc_variables();
        for (int i = 0; i < num_vars; i++)
            vars[i]->status &= ~GUC_STATUS_IN_FILE;

        for (ConfigVariable *item = head; item != nullptr; item = item->next) {
            GucVariable *record = find_option(item->name, false, elevel);
            if (record != nullptr) {
                // Marks the parameter as present in this version of the file. The marks were
                // cleared just before, so in the next phase a parameter that came from the file
                // but lacks the mark has had its line removed.
                record->status |= GUC_STATUS_IN_FILE;
            } else if (strchr(item->name, '.') == nullptr) {
                /* A name with a dot may belong to a module not loaded yet. */
                ereport(elevel, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                 errmsg("unrecognized configuration parameter \"%s\" in file \"%s\" line %u",
                                        item->name, item->filename, unsigned(item->sourceline))));
                error = true;
            }
        }
    }

    if (!error) {
        applying = true;

        /* Parameters whose lines were removed go back to their defaults. */
        int num_vars = GetNumConfigOptions();
        GucVariable **vars = get_guc_variables();
        for (int i = 0; i < num_vars; i++) {
            GucVariable *gconf = vars[i];
            if (gconf->reset_source != GUC_SOURCE_FILE || (gconf->status & GUC_STATUS_IN_FILE))
                continue;
            // Such a parameter cannot follow the file while the server runs. It keeps its value
            // and source, the error is noted, and the loop goes on with the others.
            if (gconf->context < QXC_SIGHUP) {
                ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                                 errmsg("parameter \"%s\" cannot be changed without restarting the server",
                                        gconf->name)));
                error = true;
                continue;
            }
            // The file is no longer the origin of the reset value. The current value and the
            // stacked values are relabelled only where they came from the file, so a value set
            // from another source keeps its label.
            gconf->reset_source = GUC_SOURCE_DEFAULT;
            if (gconf->source == GUC_SOURCE_FILE)
                gconf->source = GUC_SOURCE_DEFAULT;
            for (GucStackEntry *stack = gconf->stack; stack != nullptr; stack = stack->prev) {
                if (stack->source == GUC_SOURCE_FILE)
                    stack->source = GUC_SOURCE_DEFAULT;
            }
            if (set_config_option(gconf->name, nullptr, context, GUC_SOURCE_DEFAULT, GUC_APPLY_SET, true, 0) > 0 &&
                context == QXC_SIGHUP)
                ereport(elevel, (errmsg("parameter \"%s\" removed from configuration file, reset to default",
                                        gconf->name)));
        }

        /* Values that fall back to the environment or to a computed default get those back. */
        if (context == QXC_SIGHUP) {
            // Runs after the removed parameters are reset and before the file's entries are
            // applied, so that a value given in the file is set last.
            InitializeGUCOptionsFromEnvironment();
            qx_timezone_abbrev_initialize();
            SetConfigOption("client_encoding", GetDatabaseEncodingName(), QXC_BACKEND, GUC_SOURCE_DYNAMIC_DEFAULT);
        }

        // Entries are applied in file order, so when a name appears twice both are set in turn and
        // the later one is applied last.
        for (ConfigVariable *item = head; item != nullptr; item = item->next) {
            char *pre_value = nullptr;
            /* The supervisor logs what a reload changed. */
            if (context == QXC_SIGHUP && !IsUnderQxmaster) {
                const char *v = GetConfigOption(item->name, true, false);
                // A copy is taken before the parameter is set, so that the comparison below does
                // not depend on the old value's storage. NULL is treated as an empty string on
                // both sides.
                pre_value = pstrdup(v != nullptr ? v : "");
            }
            int scres = set_config_option(item->name, item->value, context, GUC_SOURCE_FILE, GUC_APPLY_SET, true, 0);
            if (scres > 0 && pre_value != nullptr) {
                const char *post_value = GetConfigOption(item->name, true, false);
                if (post_value == nullptr)
                    post_value = "";
                if (strcmp(pre_value, post_value) != 0)
                    ereport(elevel,
                            (errmsg("parameter \"%s\" changed to \"%s\"", item->name, item->value)));
            }
            if (pre_value != nullptr)
                pfree(pre_value);
            // Only a result of 0 counts as an error. It does not stop the loop, which is why the
            // closing message says that unaffected changes were applied.
            if (scres == 0)
                error = true;
            else
                set_config_sourcefile(item->name, item->filename, item->sourceline);
        }

        QxReloadTime = GetCurrentTimestamp();
    }

    FreeConfigVariables(head);
    MemoryContextSwitchTo(old_cxt);
    MemoryContextDelete(config_cxt);

    // Reported after the cleanup because ereport at ERROR does not return. At start an error ends
    // the call that way, while a reload only logs it and the server keeps running. config_file was
    // copied before the context switch, so it is still valid here.
    if (error) {
        if (context == QXC_QXMASTER)
            ereport(ERROR, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                            errmsg("configuration file \"%s\" contains errors", config_file)));
        else if (applying)
            ereport(elevel, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                             errmsg("configuration file \"%s\" contains errors; unaffected changes were applied",
                                    config_file)));
        else
            ereport(elevel, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                             errmsg("configuration file \"%s\" contains errors; no changes were applied",
                                    config_file)));
    }
    pfree(config_file);
}

/*
 * ---------------------------------------------------------------------
 * Locating the files at start
 * ---------------------------------------------------------------------
 */

namespace {

/* dir/name on the process heap. */
char *join_config_path(const char *dir, const char *name)
{
    // The 2 extra bytes are for the slash and the terminating NUL: "/d" and "corvex.conf" need 2 +
    // 11 + 2 = 15. The caller releases the result with free.
    char *path = static_cast<char *>(guc_malloc(FATAL, strlen(dir) + strlen(name) + 2));
    sprintf(path, "%s/%s", dir, name);
    return path;
}

/*
 * The hba or ident file: the parameter when set (made absolute), else the
 * file in the configuration directory. False when neither is known.
 */
bool select_auth_file(const char *param, char *current, const char *configdir, const char *default_name,
                      const char *what, const char *progname)
{
    char *fname;
    if (current != nullptr) {
        // Both branches give a block on the process heap, so the single free below fits either.
        fname = make_absolute_path(current);
    } else if (configdir != nullptr) {
        fname = join_config_path(configdir, default_name);
    } else {
        write_stderr("%s does not know where to find the \"%s\" configuration file.\n"
                     "This can be specified as \"%s\" in \"%s\", or by the -D invocation option, or by the "
                     "QXDATA environment variable.\n",
                     progname, what, param, ConfigFileName);
        return false;
    }
    SetConfigOption(param, fname, QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
    free(fname);
    return true;
}

} // namespace

// The -D argument takes precedence over QXDATA, and a config file named explicitly takes
// precedence over the one in that directory. On false the reason has already been written to
// stderr.
bool SelectConfigFiles(const char *userDoption, const char *progname)
{
    char *configdir = nullptr;
    if (userDoption != nullptr)
        configdir = make_absolute_path(userDoption);
    else if (const char *env = getenv("QXDATA"); env != nullptr)
        configdir = make_absolute_path(env);

    char *fname;
    if (ConfigFileName != nullptr) {
        fname = make_absolute_path(ConfigFileName);
    } else if (configdir != nullptr) {
        fname = join_config_path(configdir, CONFIG_FILENAME);
    } else {
        write_stderr("%s does not know where to find the server configuration file.\n"
                     "You must specify the --config-file or -D invocation option or set the QXDATA "
                     "environment variable.\n",
                     progname);
        return false;
    }
    // The stat call and the messages below read ConfigFileName, so the resolved path has to be
    // stored in the parameter first.
    SetConfigOption("config_file", fname, QXC_QXMASTER, GUC_SOURCE_OVERRIDE);
    free(fname);

    struct stat stat_buf;
    if (stat(ConfigFileName, &stat_buf) != 0) {
        write_stderr("%s cannot access the server configuration file \"%s\": %s\n", progname, ConfigFileName,
                     strerror(errno));
        free(configdir);
        return false;
    }

    // Must come before the data directory and the authentication files are chosen, because the
    // file may set data_directory, hba_file and ident_file.
    ProcessConfigFile(QXC_QXMASTER);

    // A directory named by data_directory wins over configdir, so the configuration files can be
    // kept apart from the data.
    if (data_directory != nullptr) {
        SetDataDir(data_directory);
    } else if (configdir != nullptr) {
        SetDataDir(configdir);
    } else {
        write_stderr("%s does not know where to find the database system data.\n"
                     "This can be specified as \"data_directory\" in \"%s\", or by the -D invocation option, or "
                     "by the QXDATA environment variable.\n",
                     progname, ConfigFileName);
        free(configdir);
        return false;
    }
    /* So that SHOW shows the directory actually used. */
    SetConfigOption("data_directory", DataDir, QXC_QXMASTER, GUC_SOURCE_OVERRIDE);

    /* A computed default, so that a file's own choice stays. */
    qx_timezone_abbrev_initialize();

    // The current parameter values are passed, so a path from the configuration file is used
    // before the default name in configdir. The && stops at the first failure: if the hba file
    // cannot be located, ident_file is not set.
    bool ok = select_auth_file("hba_file", HbaFileName, configdir, HBA_FILENAME, "hba", progname) &&
              select_auth_file("ident_file", IdentFileName, configdir, IDENT_FILENAME, "ident", progname);
    free(configdir);
    return ok;
}
