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
const int kVersionMajor = 1;
const int kVersionMinor = 0;
const size_t kChunk = 65536;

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
    if (major != kVersionMajor)
        fail("archive \"%s\" has version %d.%d, which this program does not know\n", p.path.c_str(), major, minor);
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

std::string contents(const std::vector<Entry> &entries, const std::vector<long long> &offsets)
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
    memset(h + 148, ' ', 8);
    h[156] = '0';
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
    return std::string(h, sizeof(h));
}

void tar_member(FILE *f, const std::string &path, const std::string &name, const std::string &data)
{
    std::string h = tar_header(name, data.size());
    write_all(f, path, h.data(), h.size());
    write_all(f, path, data.data(), data.size());
    std::string pad((512 - data.size() % 512) % 512, '\0');
    write_all(f, path, pad.data(), pad.size());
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

    if (info.format == 'd') {
        if (mkdir(path.c_str(), 0700) != 0 && !(errno == EEXIST && is_directory(path)))
            fail("could not create directory \"%s\": %s\n", path.c_str(), strerror(errno));
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].data == DataKind::none)
                continue;
            std::string file = path + "/" + data_file_name(entries[i], info.compression);
            std::string mode = "wb" + std::to_string(info.compression);
            gzFile gz = info.compression > 0 ? gzopen(file.c_str(), mode.c_str()) : nullptr;
            FILE *plain = info.compression > 0 ? nullptr : fopen(file.c_str(), "wb");
            if (gz == nullptr && plain == nullptr)
                fail("could not open output file \"%s\": %s\n", file.c_str(), strerror(errno));
            read_data(entries[i], [&](const char *data, size_t len) {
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
        std::string toc = path + "/toc.dat";
        FILE *f = fopen(toc.c_str(), "wb");
        if (f == nullptr)
            fail("could not open output file \"%s\": %s\n", toc.c_str(), strerror(errno));
        std::string b = header(info) + contents(entries, offsets);
        write_all(f, toc, b.data(), b.size());
        if (fclose(f) != 0)
            fail("could not write to output file \"%s\": %s\n", toc.c_str(), strerror(errno));
        return;
    }

    FILE *f = path.empty() ? stdout : fopen(path.c_str(), "wb");
    const std::string shown = path.empty() ? std::string("(standard output)") : path;
    if (f == nullptr)
        fail("could not open output file \"%s\": %s\n", path.c_str(), strerror(errno));
    if (info.format == 'c') {
        std::string head = header(info);
        written = 0;
        write_all(f, shown, head.data(), head.size());
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].data == DataKind::none)
                continue;
            offsets[i] = written;
            BlockWriter block(f, shown, info.compression);
            read_data(entries[i], [&](const char *data, size_t len) { block.write(data, len); });
            block.finish();
        }
        long long at = written;
        std::string toc = contents(entries, offsets);
        put_i64(toc, at);
        toc.append(kTrailer, 8);
        write_all(f, shown, toc.data(), toc.size());
    } else {
        info.compression = 0;
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].data == DataKind::none)
                continue;
            std::string data;
            read_data(entries[i], [&](const char *d, size_t len) { data.append(d, len); });
            tar_member(f, shown, data_file_name(entries[i], 0), data);
            offsets[i] = 0;
        }
        tar_member(f, shown, "toc.dat", header(info) + contents(entries, offsets));
        std::string end(1024, '\0');
        write_all(f, shown, end.data(), end.size());
    }
    if (fflush(f) != 0 || (f != stdout && fclose(f) != 0))
        fail("could not write to output file \"%s\": %s\n", shown.c_str(), strerror(errno));
}

/*
 * Opens the archive and reads its header and contents; every data block is
 * read through once, so that damage is found before anything is restored.
 */
void open_archive(const std::string &path, ArchiveReader &r)
{
    r.path = path;
    auto none = [](const char *, size_t) {};
    if (is_directory(path)) {
        std::string toc_path = path + "/toc.dat";
        std::string toc = slurp(toc_path);
        Parser p{toc, 0, toc_path};
        read_header(p, r.info);
        if (r.info.format != 'd')
            fail("archive \"%s\" is not in the directory format\n", toc_path.c_str());
        read_contents(p, r);
        for (size_t i = 0; i < r.entries.size(); i++)
            if (r.offsets[i] >= 0)
                read_gz_file(path, path + "/" + data_file_name(r.entries[i], r.info.compression), none);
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
        Parser p{toc, 0, path};
        read_header(p, r.info);
        read_contents(p, r);
        for (size_t i = 0; i < r.entries.size(); i++) {
            if (r.offsets[i] < 0)
                continue;
            bool found = false;
            for (const auto &m : r.members)
                found = found || m.first == data_file_name(r.entries[i], 0);
            if (!found)
                fail("archive \"%s\" is truncated or damaged: the data of entry %d is missing\n", path.c_str(),
                     r.entries[i].id);
        }
        return;
    }
    Parser p{head, 0, path};
    read_header(p, r.info);
    if (r.info.format != 'c')
        fail("archive \"%s\" is damaged: its header names another format\n", path.c_str());
    if (r.size < 16 || f.bytes(r.size - 8, 8) != std::string(kTrailer, 8))
        fail("archive \"%s\" is truncated or damaged: its table of contents is missing\n", path.c_str());
    std::string trailer = f.bytes(r.size - 16, 8);
    Parser t{trailer, 0, path};
    long long toc_at = t.i64();
    if (toc_at < static_cast<long long>(p.pos) || toc_at > r.size - 16)
        p.damaged();
    std::string toc = f.bytes(toc_at, static_cast<size_t>(r.size - 16 - toc_at));
    Parser c{toc, 0, path};
    read_contents(c, r);
    if (c.pos != toc.size())
        p.damaged();
    for (size_t i = 0; i < r.entries.size(); i++)
        if (r.offsets[i] >= toc_at || (r.offsets[i] >= 0 && r.offsets[i] < static_cast<long long>(p.pos)))
            p.damaged();
    for (size_t i = 0; i < r.entries.size(); i++)
        if (r.offsets[i] >= 0)
            read_block(f, r.offsets[i], r.info.compression, none);
}

void read_archive_data(const ArchiveReader &r, const Entry &e, const Sink &sink)
{
    size_t index = 0;
    while (index < r.entries.size() && r.entries[index].id != e.id)
        index++;
    if (index == r.entries.size() || r.offsets[index] < 0)
        return;
    InFile f{r.fd, r.size, r.path};
    if (r.info.format == 'c') {
        read_block(f, r.offsets[index], r.info.compression, sink);
        return;
    }
    if (r.info.format == 't') {
        for (const auto &m : r.members)
            if (m.first == data_file_name(e, 0)) {
                std::string piece;
                for (long long at = 0; at < m.second.second; at += static_cast<long long>(kChunk)) {
                    size_t len = static_cast<size_t>(std::min<long long>(kChunk, m.second.second - at));
                    piece.resize(len);
                    f.read(m.second.first + at, piece.data(), len);
                    sink(piece.data(), len);
                }
                return;
            }
        fail("archive \"%s\" is damaged: the data of entry %d is missing\n", r.path.c_str(), e.id);
    }
    read_gz_file(r.path, r.path + "/" + data_file_name(e, r.info.compression), sink);
}

} // namespace dumpcat
