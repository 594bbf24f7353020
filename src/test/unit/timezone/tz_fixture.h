// Fixtures of the time-zone tests: a scratch share directory that mirrors
// the build tree's (zone files and abbreviation sets) and has room for
// test files, and a builder of compiled zone files.
#pragma once

#include "corvex.h"

#include "qxtime.h"
#include "timezone/qxtz.h"
#include "utils/sharedir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tztest {

// Root of the scratch share directory (with "timezone" and "timezonesets").
const std::string &share_dir();

// Writes a file below the scratch share directory (relative path); returns its full path.
std::string write_share_file(const std::string &relpath, const std::string &bytes);

// Makes an empty directory (with parents); returns its path.
std::string make_dir(const std::string &path);

// A new empty scratch directory.
std::string make_temp_dir();

// Points the share directory at dir for the scope, restoring the scratch one after.
class ShareDirScope {
  public:
    explicit ShareDirScope(const std::string &dir) { qx_set_share_path(dir.c_str()); }
    ~ShareDirScope() { qx_set_share_path(share_dir().c_str()); }
};

struct TzType {
    int32_t utoff;
    uint8_t isdst;
    uint8_t abbrind;
};

struct TzLeap {
    int64_t when;
    int32_t correction;
};

// Contents of a compiled zone file; to_bytes writes it.
struct TzFile {
    char version = '2'; // '\0' writes a version-1 file (one section, 4-byte times)
    std::vector<int64_t> times;
    std::vector<uint8_t> type_of;
    std::vector<TzType> types{{0, 0, 0}};
    std::string chars = std::string("UTC") + '\0';
    std::vector<TzLeap> leaps;
    std::vector<uint8_t> isstd;
    std::vector<uint8_t> isut;
    std::string footer; // the text between the newlines; empty writes none

    std::string to_bytes() const;
};

// Byte offset of the count fields in a section header.
enum HeaderCount { UT_COUNT = 20, STD_COUNT = 24, LEAP_COUNT = 28, TIME_COUNT = 32,
                   TYPE_COUNT = 36, CHAR_COUNT = 40 };

// Offset of the second (8-byte) section's header in bytes made by to_bytes.
size_t second_header_offset(const TzFile &f);

// Overwrites a big-endian 32-bit count at offset.
void put_count(std::string &bytes, size_t offset, int32_t value);

} // namespace tztest
