/*
 * The configuration-file syntax: "name = value" lines into a list of entries.
 *
 * TODO(standin:guc): the file's scanner with its token rules, include
 * directives, the error limit and the locating and applying of the server's
 * own configuration file; until then one line is a name, an optional "=",
 * and a single-quoted value or an unquoted word, with "#" comments.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "utils/guc.h"

#include <cctype>
#include <cstring>

namespace {

bool name_char(char c, bool first)
{
    unsigned char u = static_cast<unsigned char>(c);
    return isalpha(u) || c == '_' || u >= 0x80 || (!first && (isdigit(u) || c == '.'));
}

bool word_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return isalnum(u) || c == '_' || u >= 0x80 || strchr("-.:/+", c) != nullptr;
}

/* A single-quoted value: '' is a quote; a backslash escapes b f n r t, octal digits or any character. */
const char *scan_quoted(const char *p, StringInfo out)
{
    for (p++; *p != '\0' && *p != '\n'; p++) {
        if (*p == '\'') {
            if (p[1] != '\'')
                return p + 1;
            appendStringInfoChar(out, '\'');
            p++;
        } else if (*p == '\\' && p[1] != '\0' && p[1] != '\n') {
            p++;
            const char *esc = strchr("bfnrt", *p);
            if (esc != nullptr) {
                appendStringInfoChar(out, "\b\f\n\r\t"[esc - "bfnrt"]);
            } else if (*p >= '0' && *p <= '7') {
                int v = 0;
                for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++, p++)
                    v = v * 8 + (*p - '0');
                p--;
                appendStringInfoChar(out, char(v & 0xFF));
            } else {
                appendStringInfoChar(out, *p);
            }
        } else {
            appendStringInfoChar(out, *p);
        }
    }
    return nullptr;
}

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r')
        p++;
    return p;
}

} // namespace

bool ParseConfigFp(FILE *fp, const char *config_file, int, int elevel, ConfigVariable **head_p,
                   ConfigVariable **tail_p)
{
    bool ok = true;
    char line[8192];
    for (int32 lineno = 1; fgets(line, sizeof(line), fp) != nullptr; lineno++) {
        const char *p = skip_blanks(line);
        if (*p == '#' || *p == '\n' || *p == '\0')
            continue;
        const char *name_start = p;
        bool good = name_char(*p, true);
        while (good && name_char(*p, p == name_start))
            p++;
        StringInfoData value;
        initStringInfo(&value);
        char *name = good ? pnstrdup(name_start, Size(p - name_start)) : nullptr;
        if (good) {
            p = skip_blanks(p);
            if (*p == '=')
                p = skip_blanks(p + 1);
            if (*p == '\'') {
                p = scan_quoted(p, &value);
                good = p != nullptr;
            } else if (word_char(*p)) {
                while (word_char(*p))
                    appendStringInfoChar(&value, *p++);
            } else {
                good = false;
            }
            if (good) {
                p = skip_blanks(p);
                good = *p == '\0' || *p == '\n' || *p == '#';
            }
        }
        if (!good) {
            if (name != nullptr)
                pfree(name);
            pfree(value.data);
            ereport(elevel, (errcode(ERRCODE_SYNTAX_ERROR),
                             errmsg("syntax error in file \"%s\" line %u, near end of line", config_file,
                                    unsigned(lineno))));
            ok = false;
            continue;
        }
        auto *item = static_cast<ConfigVariable *>(palloc(sizeof(ConfigVariable)));
        item->name = name;
        item->value = value.data;
        item->filename = pstrdup(config_file);
        item->sourceline = lineno;
        item->next = nullptr;
        if (*head_p == nullptr)
            *head_p = item;
        else
            (*tail_p)->next = item;
        *tail_p = item;
    }
    return ok;
}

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
