// A reader of the tar streams base backups send: headers checked field by
// field (checksum, magic, octal fields), names joined from the prefix field,
// pax extended records applied to the member that follows, and each
// member's data taken with its padding. Header only: client-side and
// server-linked tests both use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tartest {

struct TarMember {
    std::string name;
    char type = 0;
    uint64_t size = 0;
    std::string link;
    unsigned mode = 0;
    std::string data;
};

// Octal digits of a field up to its first space or NUL; false when anything else comes first.
inline bool octal_field(const char *p, size_t len, uint64_t *out)
{
    uint64_t v = 0;
    size_t i = 0;
    for (; i < len && p[i] >= '0' && p[i] <= '7'; i++)
        v = v * 8 + uint64_t(p[i] - '0');
    if (i == 0 || (i < len && p[i] != ' ' && p[i] != '\0'))
        return false;
    *out = v;
    return true;
}

// The byte sum of a header with its checksum field counted as eight spaces.
inline unsigned header_sum(const char *h)
{
    unsigned sum = 0;
    for (int i = 0; i < 512; i++)
        sum += (i >= 148 && i < 156) ? unsigned(' ') : unsigned((unsigned char) h[i]);
    return sum;
}

// Splits a stream into members; on a malformed header *error says which and the members so far come back.
inline std::vector<TarMember> read_tar(const std::string &s, std::string *error)
{
    std::vector<TarMember> out;
    std::string pax_link, pax_path;
    size_t at = 0;
    error->clear();
    while (at < s.size()) {
        if (s.size() - at < 512) {
            *error = "truncated header at " + std::to_string(at);
            return out;
        }
        const char *h = s.data() + at;
        uint64_t sum = 0;
        // "%06o " and a NUL.
        if (!octal_field(h + 148, 6, &sum) || h[154] != ' ' || h[155] != '\0' || sum != header_sum(h)) {
            *error = "bad checksum at " + std::to_string(at);
            return out;
        }
        if (memcmp(h + 257, "ustar\0" "00", 8) != 0) {
            *error = "bad magic at " + std::to_string(at);
            return out;
        }
        TarMember m;
        uint64_t mode = 0;
        if (!octal_field(h + 100, 8, &mode) || !octal_field(h + 124, 12, &m.size) || h[135] != ' ') {
            *error = "bad mode or size at " + std::to_string(at);
            return out;
        }
        m.mode = unsigned(mode);
        m.type = h[156];
        std::string name(h, strnlen(h, 100));
        std::string prefix(h + 345, strnlen(h + 345, 155));
        m.name = prefix.empty() ? name : prefix + "/" + name;
        m.link.assign(h + 157, strnlen(h + 157, 100));
        at += 512;
        size_t padded = size_t((m.size + 511) / 512 * 512);
        if (s.size() - at < padded) {
            *error = "truncated data of " + m.name;
            return out;
        }
        m.data = s.substr(at, size_t(m.size));
        for (size_t i = at + size_t(m.size); i < at + padded; i++)
            if (s[i] != '\0') {
                *error = "padding not zero after " + m.name;
                return out;
            }
        at += padded;
        if (m.type == 'x') {
            // "<len> key=value\n" records.
            size_t p = 0;
            while (p < m.data.size()) {
                size_t len = std::stoul(m.data.substr(p));
                std::string rec = m.data.substr(p, len);
                size_t sp = rec.find(' '), eq = rec.find('=');
                std::string key = rec.substr(sp + 1, eq - sp - 1);
                std::string value = rec.substr(eq + 1, rec.size() - eq - 2);
                if (key == "linkpath")
                    pax_link = value;
                else if (key == "path")
                    pax_path = value;
                p += len;
            }
            continue;
        }
        if (!pax_link.empty())
            m.link = pax_link;
        if (!pax_path.empty())
            m.name = pax_path;
        pax_link.clear();
        pax_path.clear();
        out.push_back(m);
    }
    return out;
}

} // namespace tartest
