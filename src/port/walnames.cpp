/*
 * The names of a WAL archive's files, as the server writes them: see
 * port/walnames.h.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/walnames.h"

#include <cstdio>
#include <cstring>

namespace {

// Upper case only, so a name with lower-case digits is not recognized.
constexpr const char *HexDigits = "0123456789ABCDEF";
constexpr size_t SegmentNameLength = 24;

/* The first n characters of s are upper-case hexadecimal digits. */
bool starts_with_hex(const char *s, size_t n)
{
    return strspn(s, HexDigits) >= n;
}

} // namespace

bool IsXLogFileName(const char *name)
{
    return strlen(name) == SegmentNameLength && strspn(name, HexDigits) == SegmentNameLength;
}

// Eight digits and the eight characters of ".history" make the 16.
bool IsTLHistoryFileName(const char *name)
{
    return strlen(name) == 16 && starts_with_hex(name, 8) && strcmp(name + 8, ".history") == 0;
}

// The length adds up as 24 digits, a dot, 8 digits and ".backup", which starts at index 33 and
// brings it to 40.
bool IsBackupHistoryFileName(const char *name)
{
    return strlen(name) == 40 && starts_with_hex(name, SegmentNameLength) && name[SegmentNameLength] == '.' &&
           strspn(name + SegmentNameLength + 1, HexDigits) == 8 && strcmp(name + 33, ".backup") == 0;
}

bool BackupHistoryFileSegment(const char *name, char *segment, size_t size)
{
    if (strlen(name) != 40)
        return false;
    uint32 tli, log, seg, offset;
    // Up to seven characters are read, one more than "backup" has, so a longer suffix fails the
    // comparison.
    char suffix[8];
    if (sscanf(name, "%08X%08X%08X.%08X.%7s", &tli, &log, &seg, &offset, suffix) != 5 || strcmp(suffix, "backup") != 0)
        return false;
    // Prints 24 digits, so segment needs 25 bytes to hold the name whole.
    snprintf(segment, size, "%08X%08X%08X", tli, log, seg);
    return true;
}

// Skips the first eight digits, the timeline, so names from different timelines compare by
// position. Fixed-width upper-case hexadecimal sorts as text in numeric order. Both names must
// have at least eight characters.
bool XLogSegmentPrecedes(const char *a, const char *b)
{
    return strcmp(a + 8, b + 8) < 0;
}
