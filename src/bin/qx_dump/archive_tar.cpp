/*
 * The tar archive format: the files of the directory format (toc.dat and
 * the uncompressed ID.dat of each data entry) as the members of a tar file.
 */
#include "corvex_fe.h"

#include "archiveformat.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace dumpcat {

namespace {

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
        unsigned long long size = 0;
        if (seekable_) {
            off_t at = ftello(out_.f);
            std::string placeholder(512, '\0');
            out_.write(placeholder);
            fill([&](const char *data, size_t len) {
                out_.write(data, len);
                size += len;
            });
            std::string h = tar_header(name, size);
            if (fseeko(out_.f, at, SEEK_SET) != 0)
                fail("could not seek in output file \"%s\": %s\n", out_.shown.c_str(), strerror(errno));
            out_.write(h);
            if (fseeko(out_.f, 0, SEEK_END) != 0)
                fail("could not seek in output file \"%s\": %s\n", out_.shown.c_str(), strerror(errno));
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
        out_.write(h);
        if (fflush(spool) != 0 || fseeko(spool, 0, SEEK_SET) != 0)
            fail("could not read back a temporary file: %s\n", strerror(errno));
        char buf[kChunk];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), spool)) > 0)
            out_.write(buf, n);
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
    InFile f{r.fd, r.size, r.path};
    long long pos = 0;
    std::string toc;
    while (pos + 512 <= r.size) {
        std::string h = f.bytes(pos, 512);
        if (h[0] == '\0')
            break;
        if (!tar_header_intact(h))
            fail("archive \"%s\" is damaged: the header of a member at offset %lld does not match its checksum\n",
                 r.path.c_str(), pos);
        std::string name(h.data(), strnlen(h.data(), 100));
        unsigned long long size = strtoull(h.substr(124, 12).c_str(), nullptr, 8);
        if (size > static_cast<unsigned long long>(r.size - pos - 512))
            fail("archive \"%s\" is truncated or damaged: member \"%s\" ends early\n", r.path.c_str(), name.c_str());
        r.members.push_back({name, {pos + 512, static_cast<long long>(size)}});
        if (name == "toc.dat")
            toc = f.bytes(pos + 512, size);
        pos += 512 + static_cast<long long>((size + 511) / 512 * 512);
    }
    if (toc.empty())
        fail("archive \"%s\" is truncated or damaged: it has no table of contents\n", r.path.c_str());
    read_toc(toc, r.path, r);
    if (r.info.format != 't')
        fail("archive \"%s\" is damaged: its header names another format\n", r.path.c_str());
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
        fail("archive \"%s\" is truncated or damaged: the data of entry %d is missing\n", r.path.c_str(), e.id);
    InFile f{r.fd, r.size, r.path};
    std::string piece;
    for (long long at = 0; at < m->second; at += static_cast<long long>(kChunk)) {
        size_t len = static_cast<size_t>(std::min<long long>(kChunk, m->second - at));
        piece.resize(len);
        f.read(m->first + at, piece.data(), len);
        sink(piece.data(), len);
    }
}

} // namespace

const ArchiveFormat kTarFormat = {'t', "tar", "TAR", false, false, write_tar, open_tar, read_tar};

} // namespace dumpcat
