/*
 * The tar archive format: the files of the directory format (toc.dat and
 * the uncompressed ID.dat of each data entry) as the members of a tar file.
 */
#include "corvex_fe.h"

#include "archiveformat.h"
#include "utils/scope_restore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace dumpcat {

namespace {

/* A number in a header field: octal, ended by a NUL; a size too large for its octal digits is written in binary. */
void tar_number_field(char *field, size_t width, unsigned long long value)
{
    if (width < 2 || value < (1ULL << (3 * (width - 1)))) {
        snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
        return;
    }
    field[0] = static_cast<char>(0x80);
    for (size_t i = width - 1; i > 0; i--, value >>= 8)
        field[i] = static_cast<char>(value & 0xFF);
}

/* A header's checksum: its bytes summed with the checksum field taken as spaces. */
unsigned tar_sum(const char *h)
{
    unsigned sum = 0;
    for (int i = 0; i < 512; i++)
        sum += i >= 148 && i < 156 ? static_cast<unsigned>(' ') : static_cast<unsigned char>(h[i]);
    return sum;
}

/* Whether the checksum a header holds is its own. */
bool tar_header_intact(const std::string &h)
{
    unsigned long long value = 0;
    return tar_number(h.data() + 148, 8, false, value) && value == tar_sum(h.data());
}

/*
 * Writes the members of a tar file. A member's header gives its size, so a
 * data member is streamed into the file and its header written in front of
 * it afterwards; output that cannot seek back (a pipe) goes through a spool
 * file instead. Either way no member is held in memory.
 */
class TarWriter {
  public:
    explicit TarWriter(ArchiveOut &out) : out_(out)
    {
        struct stat st;
        int flags = fcntl(fileno(out.f), F_GETFL);
        seekable_ = fstat(fileno(out.f), &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
                    ftello(out.f) >= 0;
    }
    void member(const std::string &name, const std::string &data)
    {
        std::string h = tar_header(name, data.size());
        out_.write(h);
        out_.write(data);
        pad(data.size());
    }
    /* A member whose text fill writes, piece by piece, to the sink it is given. */
    void streamed(const std::string &name, const std::function<void(const Sink &)> &fill)
    {
        pad(seekable_ ? in_place(name, fill) : through_spool(name, fill));
    }

  private:
    /* The text goes into the file after a placeholder, which its header then replaces; its size. */
    unsigned long long in_place(const std::string &name, const std::function<void(const Sink &)> &fill)
    {
        unsigned long long size = 0;
        off_t at = ftello(out_.f);
        std::string placeholder(512, '\0');
        out_.write(placeholder);
        fill([&](const char *data, size_t len) {
            out_.write(data, len);
            size += len;
        });
        std::string h = tar_header(name, size);
        if (fseeko(out_.f, at, SEEK_SET) != 0)
            archive_error(out_.shown, ArchivePart::none, "could not seek in output file \"%s\": %s\n",
                          out_.shown.c_str(), strerror(errno));
        out_.write(h);
        if (fseeko(out_.f, 0, SEEK_END) != 0)
            archive_error(out_.shown, ArchivePart::none, "could not seek in output file \"%s\": %s\n",
                          out_.shown.c_str(), strerror(errno));
        return size;
    }
    /* The text goes to a spool file, then after its header into the output; its size. */
    unsigned long long through_spool(const std::string &name, const std::function<void(const Sink &)> &fill)
    {
        unsigned long long size = 0;
        FILE *spool = tmpfile();
        if (spool == nullptr)
            archive_error(out_.shown, ArchivePart::none, "could not create a temporary file: %s\n", strerror(errno));
        /* The spool file goes however the member ends. */
        OnExit close_spool([&] {
            if (spool != nullptr)
                fclose(spool);
        });
        fill([&](const char *data, size_t len) {
            if (len > 0 && fwrite(data, 1, len, spool) != len)
                archive_error(out_.shown, ArchivePart::none, "could not write to a temporary file: %s\n",
                              strerror(errno));
            size += len;
        });
        std::string h = tar_header(name, size);
        out_.write(h);
        if (fflush(spool) != 0 || fseeko(spool, 0, SEEK_SET) != 0)
            archive_error(out_.shown, ArchivePart::none, "could not read back a temporary file: %s\n", strerror(errno));
        bool read = read_through(spool, [&](const char *piece, size_t len) { out_.write(piece, len); });
        fclose(spool);
        spool = nullptr;
        if (!read)
            archive_error(out_.shown, ArchivePart::none, "could not read back a temporary file: %s\n", strerror(errno));
        return size;
    }
    void pad(unsigned long long size)
    {
        std::string zeros((512 - size % 512) % 512, '\0');
        out_.write(zeros);
    }
    ArchiveOut &out_;
    bool seekable_ = false;
};

void write_tar(const std::string &path, ArchiveWrite &w)
{
    OutputFile output;
    ArchiveOut out{output.open(path), output.shown()};
    w.info.compression = 0;
    TarWriter tar(out);
    for (size_t i = 0; i < w.entries.size(); i++) {
        if (w.entries[i].data == DataKind::none)
            continue;
        tar.streamed(data_file_name(w.entries[i], 0), [&](const Sink &sink) { w.data(i, sink); });
        w.offsets[i] = 0;
    }
    tar.member("toc.dat", sealed(w.header() + w.contents()));
    out.write(std::string(1024, '\0'));
    output.commit();
}

/* Finds the members, and the contents among them. */
void open_tar(ArchiveReader &r)
{
    InFile f{r.fd, r.size, r.path, ArchivePart::member};
    long long pos = 0;
    std::string toc;
    while (pos + 512 <= r.size) {
        std::string h = f.bytes(pos, 512);
        if (h[0] == '\0')
            break;
        if (!tar_header_intact(h))
            archive_error(r.path, ArchivePart::member,
                          "archive \"%s\" is damaged: the header of a member at offset %lld does not match its checksum\n",
                          r.path.c_str(), pos);
        std::string name(h.data(), strnlen(h.data(), 100));
        long long size = tar_member_size(h, r.size - pos - 512, r.path, pos);
        r.members.push_back({name, {pos + 512, size}});
        if (name == "toc.dat")
            toc = f.bytes(pos + 512, static_cast<size_t>(size));
        pos += 512 + (size + 511) / 512 * 512;
    }
    if (toc.empty())
        archive_error(r.path, ArchivePart::contents,
                      "archive \"%s\" is truncated or damaged: it has no table of contents\n", r.path.c_str());
    read_toc(toc, r.path, r);
    if (r.info.format != 't')
        archive_error(r.path, ArchivePart::header, "archive \"%s\" is damaged: its header names another format\n",
                      r.path.c_str());
}

void read_tar(const ArchiveReader &r, size_t index, const Sink &sink)
{
    const Entry &e = r.entries[index];
    std::string name = data_file_name(e, 0);
    const std::pair<long long, long long> *m = nullptr;
    for (const auto &member : r.members)
        if (member.first == name)
            m = &member.second;
    if (m == nullptr)
        archive_error(r.path, ArchivePart::data,
                      "archive \"%s\" is truncated or damaged: the data of entry %d is missing\n", r.path.c_str(),
                      e.id);
    InFile f{r.fd, r.size, r.path, ArchivePart::data};
    std::string piece;
    for (long long at = 0; at < m->second; at += static_cast<long long>(kChunk)) {
        size_t len = static_cast<size_t>(std::min<long long>(kChunk, m->second - at));
        piece.resize(len);
        f.read(m->first + at, piece.data(), len);
        sink(piece.data(), len);
    }
}

} // namespace

std::string tar_header(const std::string &name, unsigned long long size)
{
    char h[512];
    memset(h, 0, sizeof(h));
    snprintf(h, 100, "%s", name.c_str());
    tar_number_field(h + 100, 8, 0600);
    tar_number_field(h + 108, 8, 0);
    tar_number_field(h + 116, 8, 0);
    tar_number_field(h + 124, 12, size);
    tar_number_field(h + 136, 12, static_cast<unsigned long long>(time(nullptr)));
    h[156] = '0';
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    snprintf(h + 148, 8, "%06o", tar_sum(h));
    h[155] = ' ';
    return std::string(h, sizeof(h));
}

bool tar_number(const char *field, size_t width, bool binary, unsigned long long &value)
{
    value = 0;
    if (binary && width > 0 && static_cast<unsigned char>(field[0]) == 0x80) {
        /* Big-endian after the marker byte; only what fits in 64 bits. */
        for (size_t i = 1; i < width; i++) {
            if (value >> 56 != 0)
                return false;
            value = value << 8 | static_cast<unsigned char>(field[i]);
        }
        return true;
    }
    size_t i = 0;
    while (i < width && field[i] == ' ')
        i++;
    size_t first = i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; i++) {
        if (value >> 61 != 0)
            return false;
        value = value * 8 + static_cast<unsigned>(field[i] - '0');
    }
    return i > first && (i == width || field[i] == '\0' || field[i] == ' ');
}

long long tar_member_size(const std::string &header, long long room, const std::string &path, long long at)
{
    unsigned long long size = 0;
    std::string name(header.data(), strnlen(header.data(), 100));
    if (!tar_number(header.data() + 124, 12, true, size))
        archive_error(path, ArchivePart::member,
                      "archive \"%s\" is damaged: the member at offset %lld has no valid size\n", path.c_str(), at);
    if (size > static_cast<unsigned long long>(std::max<long long>(room, 0)))
        archive_error(path, ArchivePart::member, "archive \"%s\" is truncated or damaged: member \"%s\" ends early\n",
                      path.c_str(), name.c_str());
    return static_cast<long long>(size);
}

const ArchiveFormat kTarFormat = {'t', "tar", "TAR", false, false, write_tar, open_tar, read_tar};

} // namespace dumpcat
