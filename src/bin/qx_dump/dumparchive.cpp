/*
 * The archive files of qx_dump and qx_restore (see dumparchive.h): what
 * every format shares, and the choice of format. Numbers are stored
 * little-endian; a string is its 32-bit length and its bytes. Everything
 * read is checked against the size of the file, so that a truncated or
 * damaged archive is refused with a message, not read past.
 */
#include "corvex_fe.h"

#include "archiveformat.h"
#include "utils/scope_restore.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace dumpcat {

namespace {

const char kMagic[] = "QXDMP"; /* 5 bytes, then the version and the format */
/*
 * Version 2 added the data checksums; version 3 stores a table's COPY rows
 * alone, where the versions before kept its COPY statement and "\." line
 * around them; version 4 stores each entry's tablespace, where the versions
 * before wrote it into the entry's statements. The older versions are still
 * read.
 */
const int kVersionMajor = 4;
const int kVersionMinor = 0;
const int kOldestMajor = 1;

const ArchiveFormat *const kFormats[] = {&kCustomFormat, &kDirectoryFormat, &kTarFormat};

/* The entry's texts, in the order the table of contents holds them. */
std::string Entry::*const kEntryStrings[] = {&Entry::desc,       &Entry::nspname,  &Entry::tag,     &Entry::owner,
                                             &Entry::defn,       &Entry::owner_defn, &Entry::acl_defn, &Entry::drop,
                                             &Entry::copy_stmt,  &Entry::table,    &Entry::columns, &Entry::filter,
                                             &Entry::reloid};

void put_str(std::string &b, const std::string &s)
{
    put_u32(b, static_cast<uint32_t>(s.size()));
    b += s;
}

/* Passes a data entry's text on, keeping its length and checksum. */
struct Checked {
    DataCheck sum{0, crc_start()};
    const Sink &next;

    void operator()(const char *data, size_t len)
    {
        sum.length += static_cast<long long>(len);
        sum.crc = crc_of(sum.crc, data, len);
        next(data, len);
    }
};

/* Reads a data entry's stored text to sink, throwing when it does not match what the contents recorded. */
void read_entry(const ArchiveReader &r, size_t index, const Sink &sink)
{
    Checked checked{DataCheck{0, crc_start()}, sink};
    r.format->read(r, index, [&](const char *data, size_t len) { checked(data, len); });
    const DataCheck &expected = r.checks[index];
    if (expected.length >= 0 && (expected.length != checked.sum.length || expected.crc != checked.sum.crc))
        archive_error(r.path, ArchivePart::data,
                      "archive \"%s\" is damaged: the data of entry %d does not match its checksum\n", r.path.c_str(),
                      r.entries[index].id);
}

/* What the check of an archive's data keeps of a text: its length, its first bytes and its last four. */
struct Probe {
    size_t want;
    std::string head, tail;
    long long length = 0;

    void operator()(const char *data, size_t len)
    {
        length += static_cast<long long>(len);
        if (head.size() < want)
            head.append(data, std::min(len, want - head.size()));
        size_t last = std::min<size_t>(len, 4);
        tail.append(data + len - last, last);
        if (tail.size() > 4)
            tail.erase(0, tail.size() - 4);
    }
};

/*
 * Reads every data entry through once, so that damage is found before
 * anything is restored. In an archive older than version 3 a table's rows
 * are found inside the COPY statement and the end line that were stored
 * with them; a table whose data does not start with its statement was
 * dumped as INSERT statements and loses the statement, as a newer archive
 * of INSERT statements has none.
 */
void check_data(ArchiveReader &r)
{
    const std::string end = "\\.\n\n";
    r.spans.assign(r.entries.size(), DataSpan{});
    for (size_t i = 0; i < r.entries.size(); i++) {
        if (r.offsets[i] < 0)
            continue;
        Entry &e = r.entries[i];
        bool framed = r.info.version < 3 && e.data == DataKind::table && !e.copy_stmt.empty();
        Probe probe{framed ? e.copy_stmt.size() : 0, "", ""};
        read_entry(r, i, [&](const char *data, size_t len) { probe(data, len); });
        if (!framed)
            continue;
        if (probe.head != e.copy_stmt) {
            e.copy_stmt.clear();
            continue;
        }
        long long from = static_cast<long long>(e.copy_stmt.size());
        if (probe.length < from + static_cast<long long>(end.size()) || probe.tail != end)
            archive_error(r.path, ArchivePart::data,
                          "archive \"%s\" is damaged: the rows of entry %d do not end with their end line\n",
                          r.path.c_str(), e.id);
        r.spans[i] = DataSpan{from, probe.length - static_cast<long long>(end.size())};
    }
}

} // namespace

void archive_error(const std::string &archive, ArchivePart part, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string message = vformat_text(fmt, ap);
    va_end(ap);
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    throw ArchiveError(archive, part, message);
}

unsigned long crc_start()
{
    return crc32(0L, Z_NULL, 0);
}

unsigned long crc_of(unsigned long crc, const char *data, size_t len)
{
    while (len > 0) {
        uInt piece = static_cast<uInt>(std::min<size_t>(len, 1U << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), piece);
        data += piece;
        len -= piece;
    }
    return crc;
}

void put_u32(std::string &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_i64(std::string &b, long long v)
{
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; i++)
        b += static_cast<char>((u >> (8 * i)) & 0xFF);
}

void Parser::damaged() const
{
    archive_error(path, part, "archive \"%s\" is truncated or damaged\n", path.c_str());
}

uint64_t Parser::number(size_t width)
{
    if (pos > buf.size() || buf.size() - pos < width)
        damaged();
    uint64_t v = 0;
    for (size_t i = 0; i < width; i++)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(buf[pos + i])) << (8 * i);
    pos += width;
    return v;
}

std::string Parser::str()
{
    uint32_t len = u32();
    if (buf.size() - pos < len)
        damaged();
    std::string s = buf.substr(pos, len);
    pos += len;
    return s;
}

void ArchiveOut::write(const char *data, size_t len)
{
    if (len > 0 && fwrite(data, 1, len, f) != len)
        archive_error(shown, ArchivePart::none, "could not write to output file \"%s\": %s\n", shown.c_str(),
                      strerror(errno));
    written += static_cast<long long>(len);
}

void InFile::damaged() const
{
    archive_error(path, part, "archive \"%s\" is truncated or damaged\n", path.c_str());
}

void InFile::read(long long at, char *buf, size_t len) const
{
    if (at < 0 || at > size || static_cast<long long>(len) > size - at)
        damaged();
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, buf + done, len - done, static_cast<off_t>(at + static_cast<long long>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            archive_error(path, ArchivePart::none, "could not read input file \"%s\": %s\n", path.c_str(),
                          n < 0 ? strerror(errno) : "end of file");
        done += static_cast<size_t>(n);
    }
}

std::string InFile::bytes(long long at, size_t len) const
{
    std::string b(len, '\0');
    read(at, b.data(), len);
    return b;
}

void ArchiveWrite::data(size_t i, const Sink &sink)
{
    Checked checked{DataCheck{0, crc_start()}, sink};
    read_data(entries[i], [&](const char *data, size_t len) { checked(data, len); });
    checks[i] = checked.sum;
}

std::string ArchiveWrite::header() const
{
    std::string b(kMagic, 5);
    b += static_cast<char>(kVersionMajor);
    b += static_cast<char>(kVersionMinor);
    b += info.format;
    put_u32(b, static_cast<uint32_t>(info.compression));
    put_str(b, info.dbname);
    put_str(b, info.encoding);
    put_u32(b, static_cast<uint32_t>(info.server_version));
    put_str(b, info.created);
    return b;
}

std::string ArchiveWrite::contents() const
{
    std::string b;
    put_u32(b, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry &e = entries[i];
        put_u32(b, static_cast<uint32_t>(e.id));
        put_u32(b, static_cast<uint32_t>(e.section));
        put_u32(b, static_cast<uint32_t>(e.data));
        for (std::string Entry::*field : kEntryStrings)
            put_str(b, e.*field);
        put_str(b, e.tablespace);
        put_u32(b, static_cast<uint32_t>(e.deps.size()));
        for (int d : e.deps)
            put_u32(b, static_cast<uint32_t>(d));
        put_i64(b, offsets[i]);
        put_i64(b, checks[i].length);
        put_u32(b, static_cast<uint32_t>(checks[i].crc));
    }
    return b;
}

void read_header(Parser &p, ArchiveInfo &info)
{
    p.part = ArchivePart::header;
    if (p.buf.size() < 8 || p.buf.compare(0, 5, kMagic) != 0)
        archive_error(p.path, p.part,
                      "file \"%s\" is not an archive of qx_dump (a plain-text dump is restored with qxsh)\n",
                      p.path.c_str());
    int major = static_cast<unsigned char>(p.buf[5]), minor = static_cast<unsigned char>(p.buf[6]);
    if (major < kOldestMajor || major > kVersionMajor)
        archive_error(p.path, p.part, "archive \"%s\" has version %d.%d, which this program does not know\n",
                      p.path.c_str(), major, minor);
    info.version = major;
    info.format = p.buf[7];
    bool known = false;
    for (const ArchiveFormat *f : kFormats)
        known = known || f->code == info.format;
    if (!known)
        archive_error(p.path, p.part, "archive \"%s\" has an unknown format\n", p.path.c_str());
    p.pos = 8;
    info.compression = static_cast<int>(p.u32());
    info.dbname = p.str();
    info.encoding = p.str();
    info.server_version = static_cast<int>(p.u32());
    info.created = p.str();
    if (info.compression > 9)
        p.damaged();
}

void read_contents(Parser &p, ArchiveReader &r)
{
    p.part = ArchivePart::contents;
    uint32_t count = p.u32();
    if (count > p.buf.size())
        p.damaged();
    for (uint32_t i = 0; i < count; i++) {
        Entry e;
        e.id = static_cast<int>(p.u32());
        uint32_t section = p.u32(), data = p.u32();
        if (section > 3 || data > 2)
            p.damaged();
        e.section = static_cast<Section>(section);
        e.data = static_cast<DataKind>(data);
        for (std::string Entry::*field : kEntryStrings)
            e.*field = p.str();
        if (r.info.version >= 4)
            e.tablespace = p.str();
        uint32_t deps = p.u32();
        if (deps > p.buf.size())
            p.damaged();
        for (uint32_t d = 0; d < deps; d++)
            e.deps.push_back(static_cast<int>(p.u32()));
        r.offsets.push_back(p.i64());
        DataCheck check;
        if (r.info.version >= 2) {
            check.length = p.i64();
            check.crc = p.u32();
        }
        r.checks.push_back(check);
        r.entries.push_back(std::move(e));
    }
}

std::string sealed(const std::string &toc)
{
    std::string b = toc;
    put_u32(b, static_cast<uint32_t>(crc_of(crc_start(), toc.data(), toc.size())));
    return b;
}

/* An older or unknown toc.dat is left to read_header. */
void unseal(std::string &toc, const std::string &path)
{
    if (toc.size() < 8 || toc.compare(0, 5, kMagic) != 0 || static_cast<unsigned char>(toc[5]) < 2 ||
        static_cast<unsigned char>(toc[5]) > kVersionMajor)
        return;
    Parser p{toc, toc.size() - 4, path, ArchivePart::contents};
    if (crc_of(crc_start(), toc.data(), toc.size() - 4) != p.u32())
        archive_error(path, p.part, "archive \"%s\" is damaged: its table of contents does not match its checksum\n",
                      path.c_str());
    toc.resize(toc.size() - 4);
}

void read_toc(const std::string &sealed_toc, const std::string &path, ArchiveReader &r)
{
    std::string toc = sealed_toc;
    unseal(toc, path);
    Parser p{toc, 0, path, ArchivePart::header};
    read_header(p, r.info);
    read_contents(p, r);
    if (p.pos != toc.size())
        p.damaged();
}

bool read_through(FILE *f, const Sink &sink)
{
    char buf[kChunk];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        sink(buf, n);
    return ferror(f) == 0;
}

std::string data_file_name(const Entry &e, int compression)
{
    return std::to_string(e.id) + (compression > 0 ? ".dat.gz" : ".dat");
}

bool is_directory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const ArchiveFormat *find_archive_format(const std::string &name)
{
    for (const ArchiveFormat *f : kFormats)
        if (name == std::string(1, f->code) || name == f->name)
            return f;
    return nullptr;
}

void write_archive(const std::string &path, const ArchiveFormat &format, const ArchiveInfo &info,
                   const std::vector<Entry> &entries, const std::function<void(const Entry &, const Sink &)> &read_data)
{
    ArchiveWrite w{info, entries, read_data, std::vector<long long>(entries.size(), -1),
                   std::vector<DataCheck>(entries.size())};
    char when[64];
    time_t now = time(nullptr);
    strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S UTC", gmtime(&now));
    w.info.created = when;
    w.info.format = format.code;
    format.write(path, w);
}

namespace {

/*
 * An archive that is not a regular file (standard input, a pipe) is copied
 * to a temporary file, removed at once, and read from there: both the
 * custom and the tar format hold their table of contents after the data,
 * so nothing could be checked, nor restored in its order, before the
 * stream's end. The copy is what is then checked whole and restored.
 */
int spooled_input(int in, const std::string &shown, long long &size)
{
    const char *dir = getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/qx_restore-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        archive_error(shown, ArchivePart::none, "could not create a temporary file for the archive read from %s: %s\n",
                      shown.c_str(), strerror(errno));
    unlink(pattern.c_str());
    /* Closed (and so gone) when the copy fails; the reader keeps it once it is whole. */
    bool whole = false;
    OnExit close_unless_whole([&] {
        if (!whole)
            close(fd);
    });
    size = 0;
    char buf[kChunk];
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            archive_error(shown, ArchivePart::none, "could not read input file \"%s\": %s\n", shown.c_str(),
                          strerror(errno));
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                archive_error(shown, ArchivePart::none,
                              "could not write the archive read from %s to a temporary file: %s\n", shown.c_str(),
                              w < 0 ? strerror(errno) : "nothing written");
            done += w;
        }
        size += n;
    }
    whole = true;
    return fd;
}

} // namespace

/*
 * Opens the archive, finding out its format, and reads its header and
 * contents; every data entry is read through once and checked, so that
 * damage is found before anything is restored. An empty name or "-" is
 * standard input.
 */
void open_archive(const std::string &path, ArchiveReader &r)
{
    bool standard_input = path.empty() || path == "-";
    r.path = standard_input ? std::string("(standard input)") : path;
    if (!standard_input && is_directory(path)) {
        r.format = &kDirectoryFormat;
    } else {
        int in = standard_input ? 0 : open(path.c_str(), O_RDONLY);
        /* The file opened here is closed on every way out, unless the reader keeps it. */
        OnExit close_input([&] {
            if (!standard_input && in >= 0 && in != r.fd)
                close(in);
        });
        struct stat st;
        if (in < 0 || fstat(in, &st) != 0)
            archive_error(r.path, ArchivePart::none, "could not open input file \"%s\": %s\n", r.path.c_str(),
                          strerror(errno));
        if (S_ISDIR(st.st_mode))
            archive_error(r.path, ArchivePart::none,
                          "input file \"%s\" is a directory: a directory archive is read by its name\n",
                          r.path.c_str());
        if (S_ISREG(st.st_mode)) {
            r.fd = standard_input ? dup(0) : in;
            r.size = static_cast<long long>(st.st_size);
            if (r.fd < 0)
                archive_error(r.path, ArchivePart::none, "could not open input file \"%s\": %s\n", r.path.c_str(),
                              strerror(errno));
        } else {
            r.fd = spooled_input(in, r.path, r.size);
        }
        InFile f{r.fd, r.size, r.path, ArchivePart::header};
        std::string head = f.bytes(0, static_cast<size_t>(std::min<long long>(r.size, 512)));
        r.format = head.size() >= 512 && head.compare(257, 5, "ustar") == 0 ? &kTarFormat : &kCustomFormat;
    }
    r.format->open(r);
    for (size_t i = 0; i < r.entries.size(); i++)
        r.index_of.emplace(r.entries[i].id, i);
    check_data(r);
}

ArchiveReader::~ArchiveReader()
{
    if (fd >= 0)
        close(fd);
}

void read_archive_data(const ArchiveReader &r, const Entry &e, const Sink &sink)
{
    auto found = r.index_of.find(e.id);
    if (found == r.index_of.end() || r.offsets[found->second] < 0)
        return;
    size_t index = found->second;
    const DataSpan span = r.spans[index];
    if (span.to < 0) {
        read_entry(r, index, sink);
        return;
    }
    long long at = 0;
    read_entry(r, index, [&](const char *data, size_t len) {
        long long from = std::max(span.from, at), to = std::min(span.to, at + static_cast<long long>(len));
        if (from < to)
            sink(data + (from - at), static_cast<size_t>(to - from));
        at += static_cast<long long>(len);
    });
}

} // namespace dumpcat
