/*
 * The archive formats of qx_dump and qx_restore (see dumparchive.h).
 * Numbers are stored little-endian; a string is its 32-bit length and its
 * bytes. Everything read is checked against the size of the file, so that
 * a truncated or damaged archive is refused with a message, not read past.
 */
#include "corvex_fe.h"

#include "dumparchive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace dumpcat {

namespace {

const char kMagic[] = "QXDMP";          /* 5 bytes, then the version and the format */
const char kTrailer[] = "QXDMPEND";     /* 8 bytes after the contents' offset */
/*
 * Version 2 added the data checksums; version 3 stores a table's COPY rows
 * alone, where the versions before kept its COPY statement and "\." line
 * around them. The older versions are still read.
 */
const int kVersionMajor = 3;
const int kVersionMinor = 0;
const int kOldestMajor = 1;
const size_t kChunk = 65536;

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

/* Passes a data entry's text on, keeping its length and checksum. */
struct Checked {
    DataCheck sum{0, crc32(0L, Z_NULL, 0)};
    const Sink &next;

    void operator()(const char *data, size_t len)
    {
        sum.length += static_cast<long long>(len);
        sum.crc = crc_of(sum.crc, data, len);
        next(data, len);
    }
};

[[noreturn]] void mismatch(const std::string &path, int id)
{
    fail("archive \"%s\" is damaged: the data of entry %d does not match its checksum\n", path.c_str(), id);
}

/* Fails when a version 2 archive's data entry read back other than it was written. */
void verify(const std::string &path, int id, const DataCheck &expected, const DataCheck &got)
{
    if (expected.length >= 0 && (expected.length != got.length || expected.crc != got.crc))
        mismatch(path, id);
}

/* ---- Encoding. ---- */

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

void put_str(std::string &b, const std::string &s)
{
    put_u32(b, static_cast<uint32_t>(s.size()));
    b += s;
}

/* Reads from a buffer, failing with the archive's name when it runs out. */
struct Parser {
    const std::string &buf;
    size_t pos;
    const std::string &path;

    [[noreturn]] void damaged() const { fail("archive \"%s\" is truncated or damaged\n", path.c_str()); }
    uint32_t u32()
    {
        if (buf.size() - pos < 4 || pos > buf.size())
            damaged();
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(buf[pos + i])) << (8 * i);
        pos += 4;
        return v;
    }
    long long i64()
    {
        if (buf.size() - pos < 8 || pos > buf.size())
            damaged();
        uint64_t v = 0;
        for (int i = 0; i < 8; i++)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(buf[pos + i])) << (8 * i);
        pos += 8;
        return static_cast<long long>(v);
    }
    std::string str()
    {
        uint32_t len = u32();
        if (buf.size() - pos < len)
            damaged();
        std::string s = buf.substr(pos, len);
        pos += len;
        return s;
    }
};

std::string header(const ArchiveInfo &info)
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

void read_header(Parser &p, ArchiveInfo &info)
{
    if (p.buf.size() < 8 || p.buf.compare(0, 5, kMagic) != 0)
        fail("file \"%s\" is not an archive of qx_dump (a plain-text dump is restored with qxsh)\n", p.path.c_str());
    int major = static_cast<unsigned char>(p.buf[5]), minor = static_cast<unsigned char>(p.buf[6]);
    if (major < kOldestMajor || major > kVersionMajor)
        fail("archive \"%s\" has version %d.%d, which this program does not know\n", p.path.c_str(), major, minor);
    info.version = major;
    info.format = p.buf[7];
    if (info.format != 'c' && info.format != 'd' && info.format != 't')
        fail("archive \"%s\" has an unknown format\n", p.path.c_str());
    p.pos = 8;
    info.compression = static_cast<int>(p.u32());
    info.dbname = p.str();
    info.encoding = p.str();
    info.server_version = static_cast<int>(p.u32());
    info.created = p.str();
    if (info.compression > 9)
        p.damaged();
}

std::string contents(const std::vector<Entry> &entries, const std::vector<long long> &offsets,
                     const std::vector<DataCheck> &checks)
{
    std::string b;
    put_u32(b, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry &e = entries[i];
        put_u32(b, static_cast<uint32_t>(e.id));
        put_u32(b, static_cast<uint32_t>(e.section));
        put_u32(b, static_cast<uint32_t>(e.data));
        for (const std::string *s : {&e.desc, &e.nspname, &e.tag, &e.owner, &e.defn, &e.owner_defn, &e.acl_defn,
                                     &e.drop, &e.copy_stmt, &e.table, &e.columns, &e.filter, &e.reloid})
            put_str(b, *s);
        put_u32(b, static_cast<uint32_t>(e.deps.size()));
        for (int d : e.deps)
            put_u32(b, static_cast<uint32_t>(d));
        put_i64(b, offsets[i]);
        put_i64(b, checks[i].length);
        put_u32(b, static_cast<uint32_t>(checks[i].crc));
    }
    return b;
}

void read_contents(Parser &p, ArchiveReader &r)
{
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
        for (std::string *s : {&e.desc, &e.nspname, &e.tag, &e.owner, &e.defn, &e.owner_defn, &e.acl_defn, &e.drop,
                               &e.copy_stmt, &e.table, &e.columns, &e.filter, &e.reloid})
            *s = p.str();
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

std::string slurp(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail("could not open input file \"%s\": %s\n", path.c_str(), strerror(errno));
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.append(buf, n);
    bool bad = ferror(f) != 0;
    fclose(f);
    if (bad)
        fail("could not read input file \"%s\": %s\n", path.c_str(), strerror(errno));
    return data;
}

/* The bytes written to the archive file so far: the custom format's offsets, standard output included. */
long long written = 0;

void write_all(FILE *f, const std::string &path, const char *data, size_t len)
{
    if (len > 0 && fwrite(data, 1, len, f) != len)
        fail("could not write to output file \"%s\": %s\n", path.c_str(), strerror(errno));
    written += static_cast<long long>(len);
}

/* A data entry's text as length-prefixed chunks of a zlib stream (or as it is, without compression). */
class BlockWriter {
  public:
    BlockWriter(FILE *f, const std::string &path, int level) : f_(f), path_(path), level_(level)
    {
        if (level_ > 0) {
            memset(&z_, 0, sizeof(z_));
            if (deflateInit(&z_, level_) != Z_OK)
                fail("could not initialise compression\n");
        }
    }
    void write(const char *data, size_t len)
    {
        if (level_ == 0) {
            chunk(data, len);
            return;
        }
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z_.avail_in = static_cast<uInt>(len);
        drain(Z_NO_FLUSH);
    }
    void finish()
    {
        if (level_ > 0) {
            z_.avail_in = 0;
            drain(Z_FINISH);
            deflateEnd(&z_);
        }
        std::string end;
        put_u32(end, 0);
        write_all(f_, path_, end.data(), end.size());
    }

  private:
    void chunk(const char *data, size_t len)
    {
        if (len == 0)
            return;
        std::string head;
        put_u32(head, static_cast<uint32_t>(len));
        write_all(f_, path_, head.data(), head.size());
        write_all(f_, path_, data, len);
    }
    void drain(int flush)
    {
        char out[kChunk];
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef *>(out);
            z_.avail_out = sizeof(out);
            int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR)
                fail("could not compress data\n");
            chunk(out, sizeof(out) - z_.avail_out);
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_out != 0)
                break;
        }
    }
    FILE *f_;
    const std::string &path_;
    int level_;
    z_stream z_{};
};

/* An archive file read with pread, so that parallel restore jobs share no file offset. */
struct InFile {
    int fd;
    long long size;
    const std::string &path;

    [[noreturn]] void damaged() const { fail("archive \"%s\" is truncated or damaged\n", path.c_str()); }
    void read(long long at, char *buf, size_t len) const
    {
        if (at < 0 || at > size || static_cast<long long>(len) > size - at)
            damaged();
        size_t done = 0;
        while (done < len) {
            ssize_t n = pread(fd, buf + done, len - done, static_cast<off_t>(at + static_cast<long long>(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("could not read input file \"%s\": %s\n", path.c_str(), n < 0 ? strerror(errno) : "end of file");
            done += static_cast<size_t>(n);
        }
    }
    std::string bytes(long long at, size_t len) const
    {
        std::string b(len, '\0');
        read(at, b.data(), len);
        return b;
    }
};

/* Reads the chunks of the data block at pos, inflating when the archive is compressed. */
void read_block(const InFile &f, long long pos, int compression, const Sink &sink)
{
    z_stream z{};
    if (compression > 0 && inflateInit(&z) != Z_OK)
        fail("could not initialise decompression\n");
    bool ended = compression == 0;
    std::string chunk;
    for (;;) {
        std::string head = f.bytes(pos, 4);
        Parser p{head, 0, f.path};
        uint32_t len = p.u32();
        pos += 4;
        if (len == 0)
            break;
        if (len > f.size - pos)
            f.damaged();
        chunk.resize(len);
        f.read(pos, chunk.data(), len);
        pos += len;
        if (compression == 0) {
            sink(chunk.data(), len);
            continue;
        }
        z.next_in = reinterpret_cast<Bytef *>(chunk.data());
        z.avail_in = len;
        while (z.avail_in > 0 && !ended) {
            char out[kChunk];
            z.next_out = reinterpret_cast<Bytef *>(out);
            z.avail_out = sizeof(out);
            int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                inflateEnd(&z);
                fail("archive \"%s\" is damaged: its compressed data does not read\n", f.path.c_str());
            }
            sink(out, sizeof(out) - z.avail_out);
            ended = rc == Z_STREAM_END;
        }
    }
    if (compression > 0)
        inflateEnd(&z);
    if (!ended)
        fail("archive \"%s\" is truncated or damaged: a data block ends early\n", f.path.c_str());
}

/* Reads a whole directory-format data file, checking that it decompresses to its end. */
void read_gz_file(const std::string &archive, const std::string &file, const Sink &sink)
{
    gzFile gz = gzopen(file.c_str(), "rb");
    if (gz == nullptr)
        fail("archive \"%s\" is incomplete: could not open \"%s\": %s\n", archive.c_str(), file.c_str(),
             strerror(errno));
    char buf[kChunk];
    int n;
    while ((n = gzread(gz, buf, sizeof(buf))) > 0)
        sink(buf, static_cast<size_t>(n));
    int err = 0;
    std::string msg = n < 0 ? gzerror(gz, &err) : "";
    /* A file that ends inside its compressed stream reads without an error until it is closed. */
    if (gzclose(gz) == Z_BUF_ERROR && n == 0) {
        n = -1;
        msg = "it ends early";
    }
    if (n < 0)
        fail("archive \"%s\" is damaged: could not read \"%s\": %s\n", archive.c_str(), file.c_str(), msg.c_str());
}

/* ---- tar members. ---- */

void tar_octal(char *field, size_t width, unsigned long long value)
{
    snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

/* A header's checksum: its bytes summed with the checksum field taken as spaces. */
unsigned tar_sum(const char *h)
{
    unsigned sum = 0;
    for (int i = 0; i < 512; i++)
        sum += i >= 148 && i < 156 ? static_cast<unsigned>(' ') : static_cast<unsigned char>(h[i]);
    return sum;
}

/* Whether the checksum a header holds (octal digits after any spaces, ended by a NUL or a space) is its own. */
bool tar_header_intact(const std::string &h)
{
    unsigned long value = 0;
    bool digits = false;
    for (int i = 148; i < 156; i++) {
        char c = h[static_cast<size_t>(i)];
        if (c == ' ' && !digits)
            continue;
        if (c < '0' || c > '7')
            break;
        value = value * 8 + static_cast<unsigned long>(c - '0');
        digits = true;
    }
    return digits && value == tar_sum(h.data());
}

std::string tar_header(const std::string &name, unsigned long long size)
{
    char h[512];
    memset(h, 0, sizeof(h));
    snprintf(h, 100, "%s", name.c_str());
    tar_octal(h + 100, 8, 0600);
    tar_octal(h + 108, 8, 0);
    tar_octal(h + 116, 8, 0);
    tar_octal(h + 124, 12, size);
    tar_octal(h + 136, 12, static_cast<unsigned long long>(time(nullptr)));
    h[156] = '0';
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    snprintf(h + 148, 8, "%06o", tar_sum(h));
    h[155] = ' ';
    return std::string(h, sizeof(h));
}

/*
 * Writes the members of a tar file. A member's header gives its size, so a
 * data member is streamed into the file and its header written in front of
 * it afterwards; output that cannot seek back (a pipe) goes through a spool
 * file instead. Either way no member is held in memory.
 */
class TarWriter {
  public:
    TarWriter(FILE *f, const std::string &shown) : f_(f), shown_(shown)
    {
        struct stat st;
        int flags = fcntl(fileno(f), F_GETFL);
        seekable_ = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
                    ftello(f) >= 0;
    }
    void member(const std::string &name, const std::string &data)
    {
        std::string h = tar_header(name, data.size());
        write_all(f_, shown_, h.data(), h.size());
        write_all(f_, shown_, data.data(), data.size());
        pad(data.size());
    }
    /* A member whose text fill writes, piece by piece, to the sink it is given. */
    void streamed(const std::string &name, const std::function<void(const Sink &)> &fill)
    {
        unsigned long long size = 0;
        if (seekable_) {
            off_t at = ftello(f_);
            std::string placeholder(512, '\0');
            write_all(f_, shown_, placeholder.data(), placeholder.size());
            fill([&](const char *data, size_t len) {
                write_all(f_, shown_, data, len);
                size += len;
            });
            std::string h = tar_header(name, size);
            if (fseeko(f_, at, SEEK_SET) != 0)
                fail("could not seek in output file \"%s\": %s\n", shown_.c_str(), strerror(errno));
            write_all(f_, shown_, h.data(), h.size());
            if (fseeko(f_, 0, SEEK_END) != 0)
                fail("could not seek in output file \"%s\": %s\n", shown_.c_str(), strerror(errno));
            pad(size);
            return;
        }
        FILE *spool = tmpfile();
        if (spool == nullptr)
            fail("could not create a temporary file: %s\n", strerror(errno));
        fill([&](const char *data, size_t len) {
            if (len > 0 && fwrite(data, 1, len, spool) != len)
                fail("could not write to a temporary file: %s\n", strerror(errno));
            size += len;
        });
        std::string h = tar_header(name, size);
        write_all(f_, shown_, h.data(), h.size());
        if (fflush(spool) != 0 || fseeko(spool, 0, SEEK_SET) != 0)
            fail("could not read back a temporary file: %s\n", strerror(errno));
        char buf[kChunk];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), spool)) > 0)
            write_all(f_, shown_, buf, n);
        bool bad = ferror(spool) != 0;
        fclose(spool);
        if (bad)
            fail("could not read back a temporary file: %s\n", strerror(errno));
        pad(size);
    }

  private:
    void pad(unsigned long long size)
    {
        std::string zeros((512 - size % 512) % 512, '\0');
        write_all(f_, shown_, zeros.data(), zeros.size());
    }
    FILE *f_;
    const std::string &shown_;
    bool seekable_ = false;
};

std::string data_file_name(const Entry &e, int compression)
{
    return std::to_string(e.id) + (compression > 0 ? ".dat.gz" : ".dat");
}

bool is_directory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* A table of contents file (toc.dat) as written: it ends with the checksum of all before it. */
std::string sealed(const std::string &toc)
{
    std::string b = toc;
    put_u32(b, static_cast<uint32_t>(crc_of(crc32(0L, Z_NULL, 0), toc.data(), toc.size())));
    return b;
}

/* Checks a version 2 toc.dat's checksum and takes it off; an older or unknown one is left to read_header. */
void unseal(std::string &toc, const std::string &path)
{
    if (toc.size() < 8 || toc.compare(0, 5, kMagic) != 0 || static_cast<unsigned char>(toc[5]) < 2 ||
        static_cast<unsigned char>(toc[5]) > kVersionMajor)
        return;
    Parser p{toc, toc.size() - 4, path};
    if (crc_of(crc32(0L, Z_NULL, 0), toc.data(), toc.size() - 4) != p.u32())
        fail("archive \"%s\" is damaged: its table of contents does not match its checksum\n", path.c_str());
    toc.resize(toc.size() - 4);
}

/* A tar archive's member of this name: its offset and size, or nullptr. */
const std::pair<long long, long long> *find_member(const ArchiveReader &r, const std::string &name)
{
    for (const auto &m : r.members)
        if (m.first == name)
            return &m.second;
    return nullptr;
}

/* Reads a data entry's stored text to sink, failing when it does not match what the contents recorded. */
void read_entry(const ArchiveReader &r, size_t index, const Sink &sink)
{
    const Entry &e = r.entries[index];
    Checked checked{DataCheck{0, crc32(0L, Z_NULL, 0)}, sink};
    Sink through = [&](const char *data, size_t len) { checked(data, len); };
    InFile f{r.fd, r.size, r.path};
    if (r.info.format == 'c') {
        read_block(f, r.offsets[index], r.info.compression, through);
    } else if (r.info.format == 't') {
        const std::pair<long long, long long> *m = find_member(r, data_file_name(e, 0));
        if (m == nullptr)
            fail("archive \"%s\" is truncated or damaged: the data of entry %d is missing\n", r.path.c_str(), e.id);
        std::string piece;
        for (long long at = 0; at < m->second; at += static_cast<long long>(kChunk)) {
            size_t len = static_cast<size_t>(std::min<long long>(kChunk, m->second - at));
            piece.resize(len);
            f.read(m->first + at, piece.data(), len);
            through(piece.data(), len);
        }
    } else {
        read_gz_file(r.path, r.path + "/" + data_file_name(e, r.info.compression), through);
    }
    verify(r.path, e.id, r.checks[index], checked.sum);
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
        if (len >= 4) {
            tail.assign(data + len - 4, 4);
        } else {
            tail.append(data, len);
            if (tail.size() > 4)
                tail.erase(0, tail.size() - 4);
        }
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
            fail("archive \"%s\" is damaged: the rows of entry %d do not end with their end line\n", r.path.c_str(),
                 e.id);
        r.spans[i] = DataSpan{from, probe.length - static_cast<long long>(end.size())};
    }
}

} // namespace

void write_archive(const std::string &path, const ArchiveInfo &given, const std::vector<Entry> &entries,
                   const std::function<void(const Entry &, const Sink &)> &read_data)
{
    ArchiveInfo info = given;
    char when[64];
    time_t now = time(nullptr);
    strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S UTC", gmtime(&now));
    info.created = when;
    std::vector<long long> offsets(entries.size(), -1);
    std::vector<DataCheck> checks(entries.size());
    /* Entry i's text to sink, its length and checksum kept for the contents. */
    auto read_checked = [&](size_t i, const Sink &sink) {
        Checked checked{DataCheck{0, crc32(0L, Z_NULL, 0)}, sink};
        read_data(entries[i], [&](const char *data, size_t len) { checked(data, len); });
        checks[i] = checked.sum;
    };

    if (info.format == 'd') {
        if (mkdir(path.c_str(), 0700) != 0 && !(errno == EEXIST && is_directory(path)))
            fail("could not create directory \"%s\": %s\n", path.c_str(), strerror(errno));
        /* The contents are written last: until then the directory holds no archive, not an older one's. */
        std::string toc = path + "/toc.dat";
        if (unlink(toc.c_str()) != 0 && errno != ENOENT)
            fail("could not remove file \"%s\": %s\n", toc.c_str(), strerror(errno));
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].data == DataKind::none)
                continue;
            std::string file = path + "/" + data_file_name(entries[i], info.compression);
            std::string mode = "wb" + std::to_string(info.compression);
            gzFile gz = info.compression > 0 ? gzopen(file.c_str(), mode.c_str()) : nullptr;
            FILE *plain = info.compression > 0 ? nullptr : fopen(file.c_str(), "wb");
            if (gz == nullptr && plain == nullptr)
                fail("could not open output file \"%s\": %s\n", file.c_str(), strerror(errno));
            read_checked(i, [&](const char *data, size_t len) {
                if (len == 0)
                    return;
                if (gz != nullptr ? gzwrite(gz, data, static_cast<unsigned>(len)) != static_cast<int>(len)
                                  : fwrite(data, 1, len, plain) != len)
                    fail("could not write to output file \"%s\"\n", file.c_str());
            });
            if ((gz != nullptr && gzclose(gz) != Z_OK) || (plain != nullptr && fclose(plain) != 0))
                fail("could not write to output file \"%s\"\n", file.c_str());
            offsets[i] = 0;
        }
        OutputFile output;
        FILE *f = output.open(toc);
        std::string b = sealed(header(info) + contents(entries, offsets, checks));
        write_all(f, toc, b.data(), b.size());
        output.commit();
        return;
    }

    OutputFile output;
    FILE *f = output.open(path);
    const std::string &shown = output.shown();
    if (info.format == 'c') {
        std::string head = header(info);
        written = 0;
        write_all(f, shown, head.data(), head.size());
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].data == DataKind::none)
                continue;
            offsets[i] = written;
            BlockWriter block(f, shown, info.compression);
            read_checked(i, [&](const char *data, size_t len) { block.write(data, len); });
            block.finish();
        }
        long long at = written;
        std::string toc = contents(entries, offsets, checks);
        unsigned long crc = crc_of(crc_of(crc32(0L, Z_NULL, 0), head.data(), head.size()), toc.data(), toc.size());
        put_u32(toc, static_cast<uint32_t>(crc));
        put_i64(toc, at);
        toc.append(kTrailer, 8);
        write_all(f, shown, toc.data(), toc.size());
    } else {
        info.compression = 0;
        TarWriter tar(f, shown);
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].data == DataKind::none)
                continue;
            tar.streamed(data_file_name(entries[i], 0), [&](const Sink &sink) { read_checked(i, sink); });
            offsets[i] = 0;
        }
        tar.member("toc.dat", sealed(header(info) + contents(entries, offsets, checks)));
        std::string end(1024, '\0');
        write_all(f, shown, end.data(), end.size());
    }
    output.commit();
}

/*
 * Opens the archive and reads its header and contents; every data entry is
 * read through once and checked, so that damage is found before anything
 * is restored.
 */
void open_archive(const std::string &path, ArchiveReader &r)
{
    r.path = path;
    if (is_directory(path)) {
        std::string toc_path = path + "/toc.dat";
        std::string toc = slurp(toc_path);
        unseal(toc, toc_path);
        Parser p{toc, 0, toc_path};
        read_header(p, r.info);
        if (r.info.format != 'd')
            fail("archive \"%s\" is not in the directory format\n", toc_path.c_str());
        read_contents(p, r);
        if (p.pos != toc.size())
            p.damaged();
        check_data(r);
        return;
    }
    r.fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (r.fd < 0 || fstat(r.fd, &st) != 0)
        fail("could not open input file \"%s\": %s\n", path.c_str(), strerror(errno));
    r.size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
    if (r.size < 0)
        fail("input file \"%s\" is not a regular file: an archive is read from a file or a directory\n", path.c_str());
    InFile f{r.fd, r.size, r.path};
    std::string head = f.bytes(0, static_cast<size_t>(std::min<long long>(r.size, 4096)));
    if (head.size() >= 512 && head.compare(257, 5, "ustar") == 0) {
        /* A tar file: find the members, and the contents among them. */
        long long pos = 0;
        std::string toc;
        while (pos + 512 <= r.size) {
            std::string h = f.bytes(pos, 512);
            if (h[0] == '\0')
                break;
            if (!tar_header_intact(h))
                fail("archive \"%s\" is damaged: the header of a member at offset %lld does not match its checksum\n",
                     path.c_str(), pos);
            std::string name(h.data(), strnlen(h.data(), 100));
            unsigned long long size = strtoull(h.substr(124, 12).c_str(), nullptr, 8);
            if (size > static_cast<unsigned long long>(r.size - pos - 512))
                fail("archive \"%s\" is truncated or damaged: member \"%s\" ends early\n", path.c_str(), name.c_str());
            r.members.push_back({name, {pos + 512, static_cast<long long>(size)}});
            if (name == "toc.dat")
                toc = f.bytes(pos + 512, size);
            pos += 512 + static_cast<long long>((size + 511) / 512 * 512);
        }
        if (toc.empty())
            fail("archive \"%s\" is truncated or damaged: it has no table of contents\n", path.c_str());
        unseal(toc, path);
        Parser p{toc, 0, path};
        read_header(p, r.info);
        read_contents(p, r);
        if (p.pos != toc.size())
            p.damaged();
        check_data(r);
        return;
    }
    Parser p{head, 0, path};
    read_header(p, r.info);
    if (r.info.format != 'c')
        fail("archive \"%s\" is damaged: its header names another format\n", path.c_str());
    /* Version 2 keeps the checksum of the header and the contents in front of the trailer. */
    long long sum_size = r.info.version >= 2 ? 4 : 0;
    if (r.size < 16 + sum_size || f.bytes(r.size - 8, 8) != std::string(kTrailer, 8))
        fail("archive \"%s\" is truncated or damaged: its table of contents is missing\n", path.c_str());
    std::string trailer = f.bytes(r.size - 16, 8);
    Parser t{trailer, 0, path};
    long long toc_at = t.i64();
    long long toc_end = r.size - 16 - sum_size;
    if (toc_at < static_cast<long long>(p.pos) || toc_at > toc_end)
        p.damaged();
    std::string toc = f.bytes(toc_at, static_cast<size_t>(toc_end - toc_at));
    if (sum_size > 0) {
        std::string stored = f.bytes(toc_end, 4);
        Parser s{stored, 0, path};
        if (crc_of(crc_of(crc32(0L, Z_NULL, 0), head.data(), p.pos), toc.data(), toc.size()) != s.u32())
            fail("archive \"%s\" is damaged: its table of contents does not match its checksum\n", path.c_str());
    }
    Parser c{toc, 0, path};
    read_contents(c, r);
    if (c.pos != toc.size())
        p.damaged();
    for (size_t i = 0; i < r.entries.size(); i++)
        if (r.offsets[i] >= toc_at || (r.offsets[i] >= 0 && r.offsets[i] < static_cast<long long>(p.pos)))
            p.damaged();
    check_data(r);
}

void read_archive_data(const ArchiveReader &r, const Entry &e, const Sink &sink)
{
    size_t index = 0;
    while (index < r.entries.size() && r.entries[index].id != e.id)
        index++;
    if (index == r.entries.size() || r.offsets[index] < 0)
        return;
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
