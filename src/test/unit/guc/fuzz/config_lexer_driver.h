// One fuzz step over the configuration-file reader: any bytes are read into
// entries or refused with syntax reports, never worse; every entry has a
// name of the file's name syntax and a line number inside the file, in
// order. Include directives are defused so that no other file is read.
// Shared by the seeded mutation test and the libFuzzer target.
#pragma once

#include "corvex.h"

#include "test_support.h"
#include "utils/guc.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace config_lexer_fuzz {

inline bool name_start(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

inline bool name_char(unsigned char c)
{
    return name_start(c) || (c >= '0' && c <= '9');
}

// An identifier, or two joined by one dot.
inline bool valid_name(const char *name)
{
    int parts = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    for (;;) {
        if (!name_start(*p))
            return false;
        while (name_char(*p))
            p++;
        parts++;
        if (*p == '\0')
            return true;
        if (*p != '.' || parts == 2)
            return false;
        p++;
    }
}

// The bytes with every "include" (any case) turned into "jnclude".
inline std::string defuse_includes(std::string text)
{
    static const char word[] = "include";
    for (size_t i = 0; i + sizeof(word) - 1 <= text.size(); i++) {
        size_t k = 0;
        while (k < sizeof(word) - 1 && (text[i + k] | 0x20) == word[k])
            k++;
        if (k == sizeof(word) - 1)
            text[i] = 'j';
    }
    return text;
}

// Empty when the bytes were read or refused properly; else what went wrong.
inline std::string step(const uint8_t *data, size_t size)
{
    std::string text = defuse_includes(std::string(reinterpret_cast<const char *>(data), size));
    if (text.empty())
        return "";
    FILE *fp = fmemopen(text.data(), text.size(), "r");
    if (fp == nullptr)
        return "";
    long lines = 1;
    for (char c : text)
        lines += c == '\n';

    const char *path = "/fuzz-config-dir/corvex.conf";
    ConfigVariable *head = nullptr;
    ConfigVariable *tail = nullptr;
    std::string problem;
    auto err = catch_error([&] { (void) ParseConfigFp(fp, path, 0, LOG, &head, &tail); });
    fclose(fp);
    if (err)
        return "raised " + err->sqlstate_text() + " " + err->message;
    int32 last_line = 0;
    for (ConfigVariable *item = head; item != nullptr && problem.empty(); item = item->next) {
        if (!valid_name(item->name))
            problem = std::string("bad name ") + item->name;
        else if (item->sourceline < 1 || item->sourceline > lines || item->sourceline < last_line)
            problem = "line " + std::to_string(item->sourceline) + " out of place";
        else if (std::string(item->filename) != path)
            problem = "wrong file name";
        last_line = item->sourceline;
    }
    FreeConfigVariables(head);
    return problem;
}

} // namespace config_lexer_fuzz
