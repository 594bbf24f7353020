/*
 * What the archive formats share (see dumparchive.h): the encoding of the
 * header and the table of contents, the reading of files that is checked
 * against their size, and what a format is given to write. Each format is
 * one unit (archive_custom.cpp, archive_directory.cpp, archive_tar.cpp)
 * that writes, opens and reads its own layout.
 */
#pragma once

#include "dumparchive.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dumpcat {

/* Data is read and written in pieces of this size. */
constexpr size_t kChunk = 65536;

/* The CRC-32 of data, carried on from crc (crc_start() to begin). */
unsigned long crc_of(unsigned long crc, const char *data, size_t len);
unsigned long crc_start();

/* Numbers little-endian; a string as its 32-bit length and its bytes. */
void put_u32(std::string &b, uint32_t v);
void put_i64(std::string &b, long long v);

/* Reads from a buffer of the archive's part, throwing with the archive's name and the part when it runs out. */
struct Parser {
    const std::string &buf;
    size_t pos;
    const std::string &path;
    ArchivePart part;

    [[noreturn]] void damaged() const;
    /* The next width bytes as a little-endian number. */
    uint64_t number(size_t width);
    uint32_t u32() { return static_cast<uint32_t>(number(4)); }
    long long i64() { return static_cast<long long>(number(8)); }
    std::string str();
};

/* The file a format writes to, counting what it has written (the custom format's offsets). */
struct ArchiveOut {
    FILE *f;
    const std::string &shown;
    long long written = 0;

    void write(const char *data, size_t len);
    void write(const std::string &data) { write(data.data(), data.size()); }
};

/*
 * An archive file read with pread, so that parallel restore jobs share no
 * file offset; a read past its end is damage to the part being read.
 */
struct InFile {
    int fd;
    long long size;
    const std::string &path;
    ArchivePart part;

    [[noreturn]] void damaged() const;
    void read(long long at, char *buf, size_t len) const;
    std::string bytes(long long at, size_t len) const;
};

/* What a format writes: the entries with their data, and where it put each entry's data. */
struct ArchiveWrite {
    ArchiveInfo info;
    const std::vector<Entry> &entries;
    const std::function<void(const Entry &, const Sink &)> &read_data;
    std::vector<long long> offsets; /* each data entry's place (the custom format's block), -1 for none */
    std::vector<DataCheck> checks;

    /* Entry i's text to sink, its length and checksum kept for the contents. */
    void data(size_t i, const Sink &sink);
    /* The header; the table of contents, as written after the data. */
    std::string header() const;
    std::string contents() const;
};

/* Reads the header into info (the format's major version included), throwing when it is not an archive's. */
void read_header(Parser &p, ArchiveInfo &info);
/* Reads the table of contents into the reader's entries, offsets and checks. */
void read_contents(Parser &p, ArchiveReader &r);

/* A toc.dat as written: it ends with the checksum of all before it. */
std::string sealed(const std::string &toc);
/* Checks a toc.dat's checksum (from version 2 on) and takes it off. */
void unseal(std::string &toc, const std::string &path);
/* Reads the header and contents of a whole toc.dat (directory and tar formats). */
void read_toc(const std::string &toc, const std::string &path, ArchiveReader &r);

/* Reads a file from where it stands to its end, in pieces, to sink; false when a read failed. */
bool read_through(FILE *f, const Sink &sink);

/* The name of a data entry's file (directory format) or member (tar). */
std::string data_file_name(const Entry &e, int compression);

bool is_directory(const std::string &path);

/*
 * A number of a tar header's field of width bytes: octal digits after any
 * spaces, ended by a NUL, a space or the field's end, or (binary, for a
 * size past the octal digits' reach) a big-endian number after a first
 * byte of 0x80. False when the field holds neither.
 */
bool tar_number(const char *field, size_t width, bool binary, unsigned long long &value);
/* The 512-byte header of a tar member of this name and size. */
std::string tar_header(const std::string &name, unsigned long long size);
/* The size of the member whose 512-byte header is at offset at; throws when it is invalid or more than room. */
long long tar_member_size(const std::string &header, long long room, const std::string &path, long long at);

extern const ArchiveFormat kCustomFormat;
extern const ArchiveFormat kDirectoryFormat;
extern const ArchiveFormat kTarFormat;

} // namespace dumpcat
