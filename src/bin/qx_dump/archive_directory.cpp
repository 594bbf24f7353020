/*
 * The directory archive format: toc.dat (the header, the contents and
 * their checksum) and one file per data entry, ID.dat, or ID.dat.gz when
 * compressed.
 */
#include "corvex_fe.h"

#include "archiveformat.h"
#include "utils/scope_restore.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace dumpcat {

namespace {

std::string slurp(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        archive_error(path, ArchivePart::none, "could not open input file \"%s\": %s\n", path.c_str(), strerror(errno));
    std::string data;
    bool read = read_through(f, [&](const char *piece, size_t len) { data.append(piece, len); });
    fclose(f);
    if (!read)
        archive_error(path, ArchivePart::none, "could not read input file \"%s\": %s\n", path.c_str(), strerror(errno));
    return data;
}

/*
 * Writes entry i's text to its file in dir, the unfinished directory of the
 * archive path (whose name messages give), and that file to disk.
 */
void write_data_file(ArchiveWrite &w, size_t i, const std::string &dir, const std::string &path)
{
    int level = w.info.compression;
    std::string file = dir + "/" + data_file_name(w.entries[i], level);
    std::string shown = path + "/" + data_file_name(w.entries[i], level);
    std::string mode = "wb" + std::to_string(level);
    gzFile gz = level > 0 ? gzopen(file.c_str(), mode.c_str()) : nullptr;
    FILE *plain = level > 0 ? nullptr : fopen(file.c_str(), "wb");
    if (gz == nullptr && plain == nullptr)
        archive_error(path, ArchivePart::none, "could not open output file \"%s\": %s\n", shown.c_str(),
                      strerror(errno));
    /* A write that fails leaves the file to be closed here; the unfinished directory goes with it. */
    OnExit close_unless_closed([&] {
        if (gz != nullptr)
            gzclose(gz);
        if (plain != nullptr)
            fclose(plain);
    });
    w.data(i, [&](const char *data, size_t len) {
        if (len == 0)
            return;
        if (gz != nullptr ? gzwrite(gz, data, static_cast<unsigned>(len)) != static_cast<int>(len)
                          : fwrite(data, 1, len, plain) != len)
            archive_error(path, ArchivePart::none, "could not write to output file \"%s\"\n", shown.c_str());
    });
    bool closed = (gz == nullptr || gzclose(gz) == Z_OK) && (plain == nullptr || fclose(plain) == 0);
    gz = nullptr;
    plain = nullptr;
    if (!closed)
        archive_error(path, ArchivePart::none, "could not write to output file \"%s\"\n", shown.c_str());
    sync_file(file, shown);
}

void write_directory(const std::string &path, ArchiveWrite &w)
{
    OutputDirectory directory;
    const std::string &dir = directory.open(path);
    for (size_t i = 0; i < w.entries.size(); i++) {
        if (w.entries[i].data == DataKind::none)
            continue;
        write_data_file(w, i, dir, path);
        w.offsets[i] = 0;
    }
    std::string toc = path + "/toc.dat";
    OutputFile output;
    ArchiveOut out{output.open(dir + "/toc.dat", toc), toc};
    out.write(sealed(w.header() + w.contents()));
    output.commit();
    directory.commit();
}

void open_directory(ArchiveReader &r)
{
    std::string toc_path = r.path + "/toc.dat";
    read_toc(slurp(toc_path), toc_path, r);
    if (r.info.format != 'd')
        archive_error(r.path, ArchivePart::header, "archive \"%s\" is not in the directory format\n",
                      toc_path.c_str());
}

/* Reads a whole data file, checking that it decompresses to its end. */
void read_directory(const ArchiveReader &r, size_t index, const Sink &sink)
{
    std::string file = r.path + "/" + data_file_name(r.entries[index], r.info.compression);
    gzFile gz = gzopen(file.c_str(), "rb");
    if (gz == nullptr)
        archive_error(r.path, ArchivePart::data, "archive \"%s\" is incomplete: could not open \"%s\": %s\n",
                      r.path.c_str(), file.c_str(), strerror(errno));
    /* Closed here when the sink throws; otherwise its close tells whether it ended early. */
    OnExit close_unless_closed([&] {
        if (gz != nullptr)
            gzclose(gz);
    });
    char buf[kChunk];
    int n;
    while ((n = gzread(gz, buf, sizeof(buf))) > 0)
        sink(buf, static_cast<size_t>(n));
    int err = 0;
    std::string msg = n < 0 ? gzerror(gz, &err) : "";
    int closed = gzclose(gz);
    gz = nullptr;
    /* A file that ends inside its compressed stream reads without an error until it is closed. */
    if (closed == Z_BUF_ERROR && n == 0) {
        n = -1;
        msg = "it ends early";
    }
    if (n < 0)
        archive_error(r.path, ArchivePart::data, "archive \"%s\" is damaged: could not read \"%s\": %s\n",
                      r.path.c_str(), file.c_str(), msg.c_str());
}

} // namespace

const ArchiveFormat kDirectoryFormat = {'d',          "directory",    "DIRECTORY", true, true,
                                        write_directory, open_directory, read_directory};

} // namespace dumpcat
