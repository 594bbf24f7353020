/*
 * The archive files of qx_dump and qx_restore. Each holds a header (format,
 * version, database, encoding), the table of contents (every entry with its
 * statements) and the text of each data entry:
 *
 *   custom (c)     one file: header, the data blocks (zlib streams in
 *                  length-prefixed chunks), the table of contents, a
 *                  checksum of the header and the contents, and a trailer
 *                  giving the contents' offset, so that a truncated file is
 *                  known before anything is restored;
 *   directory (d)  toc.dat (header, contents and their checksum) and one
 *                  file per data entry (ID.dat, or ID.dat.gz);
 *   tar (t)        the files of the directory form as members of a tar file.
 *
 * A table's data is its COPY rows alone (or INSERT statements, when its
 * entry has no COPY statement). From version 2 on, the contents hold each
 * data entry's length and CRC-32 (of its text as stored), so that damage to
 * data that no compression guards is found too. Version 1 archives have
 * neither, and versions 1 and 2 stored the COPY statement and the "\."
 * line with the rows; both are still read. From version 4 on, each entry
 * names its tablespace apart from its statements (see Entry::tablespace),
 * where the versions before wrote it into them.
 */
#pragma once

#include "dumpcatalog.h"
#include "dumpoutput.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace dumpcat {

/*
 * The part of an archive a fault was found in, where the format can tell:
 * none for what is no damage (a file that cannot be opened or written);
 * contents also where one checksum covers the header with the contents;
 * member for a tar member's own header.
 */
enum class ArchivePart { none, header, contents, data, member, trailer };

/*
 * What the archive layer throws when an archive cannot be written or read:
 * the archive's name as shown, the part found damaged, and the message
 * (what() holds it, without the program's name and newline). The programs
 * print it as their other fatal errors and exit with status 1.
 */
class ArchiveError : public ProgramError {
  public:
    ArchiveError(std::string archive, ArchivePart part, const std::string &message)
        : ProgramError(message + "\n"), archive_(std::move(archive)), part_(part)
    {
    }
    const std::string &archive() const { return archive_; }
    ArchivePart part() const { return part_; }

  private:
    std::string archive_;
    ArchivePart part_;
};

/* Throws an ArchiveError whose message is made as printf makes it. */
[[noreturn]] void archive_error(const std::string &archive, ArchivePart part, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

struct ArchiveInfo {
    char format = 'c'; /* the format's letter */
    int compression = 0;
    std::string dbname, encoding;
    int server_version = 0;
    std::string created;
    int version = 0; /* the format's major version, when read */
};

/* What a version 2 archive records of a data entry's text: -1 for unknown (version 1). */
struct DataCheck {
    long long length = -1;
    unsigned long crc = 0;
};

/*
 * The part of a stored data text that is the entry's data (before version 3
 * a table's rows came with their COPY statement and end line); to is -1 for
 * all of it.
 */
struct DataSpan {
    long long from = 0, to = -1;
};

struct ArchiveReader;
struct ArchiveWrite;

/*
 * One archive format: its letter and name (-F takes either), the name a
 * listing shows, what it is written as, and how it writes an archive,
 * reads one's header and contents, and reads an entry's stored data.
 */
struct ArchiveFormat {
    char code;
    const char *name;
    const char *listing_name;
    bool compresses;
    bool is_directory; /* written as a directory, so never to standard output */
    void (*write)(const std::string &path, ArchiveWrite &w);
    void (*open)(ArchiveReader &r);
    void (*read)(const ArchiveReader &r, size_t index, const Sink &sink);
};

/* The format of this letter or name, or nullptr. */
const ArchiveFormat *find_archive_format(const std::string &name);

/* Writes the archive; read_data writes each data entry's text to its sink. */
void write_archive(const std::string &path, const ArchiveFormat &format, const ArchiveInfo &info,
                   const std::vector<Entry> &entries, const std::function<void(const Entry &, const Sink &)> &read_data);

/* An archive opened for reading: its header and contents are read and checked when it is opened. */
struct ArchiveReader {
    std::string path;
    const ArchiveFormat *format = nullptr;
    ArchiveInfo info;
    std::vector<Entry> entries;
    std::vector<long long> offsets; /* each entry's data (custom: its block), -1 for none */
    std::vector<DataCheck> checks;  /* each entry's data length and checksum */
    std::vector<DataSpan> spans;    /* each entry's data within what is stored */
    std::vector<std::pair<std::string, std::pair<long long, long long>>> members; /* tar: name, offset and size */
    std::unordered_map<int, size_t> index_of; /* each entry's place in entries, by its id */
    int fd = -1;          /* custom and tar: the file, read with pread; closed with the reader */
    long long size = 0;

    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;
    ~ArchiveReader();
};

/*
 * Opens an archive of any format (which it finds out), throwing an
 * ArchiveError naming the file when it is bad. "-" (or an empty name) is
 * standard input; what is not a regular file is read through to a
 * temporary file first.
 */
void open_archive(const std::string &path, ArchiveReader &reader);

/* The text of a data entry, to sink; throws an ArchiveError naming the file when the data is damaged. */
void read_archive_data(const ArchiveReader &reader, const Entry &e, const Sink &sink);

} // namespace dumpcat
