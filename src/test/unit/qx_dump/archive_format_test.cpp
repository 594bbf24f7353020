// The archive formats read back in this process: what is written comes back
// whole, and each part of an archive changed or cut short is refused with an
// ArchiveError naming the part where the format can tell it, or is read as
// stated where the format has nothing that could notice.

#include "archiveformat.h"
#include "dumparchive.h"
#include "endtoend/cluster_programs.h"
#include "support/scratch_dir.h"
#include "utils/scope_restore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace dumpcat;
namespace fs = std::filesystem;

// A table with its rows (more than one piece of data), a large object's statement, and a comment.
std::vector<Entry> entries()
{
    Entry table;
    table.id = 1;
    table.desc = "TABLE";
    table.tablespace = "fast";
    table.nspname = "public";
    table.tag = "t";
    table.owner = "alice";
    table.defn = "CREATE TABLE public.t (a integer, b text);\n";
    table.drop = "DROP TABLE public.t;\n";
    Entry rows;
    rows.id = 2;
    rows.section = Section::data;
    rows.desc = "TABLE DATA";
    rows.nspname = "public";
    rows.tag = "t";
    rows.data = DataKind::table;
    rows.copy_stmt = "COPY public.t (a, b) FROM stdin;\n";
    rows.table = "public.t";
    rows.columns = "(a, b)";
    rows.reloid = "16384";
    rows.deps = {1};
    Entry blob;
    blob.id = 3;
    blob.section = Section::data;
    blob.desc = "BLOB";
    blob.tag = "16390";
    blob.data = DataKind::blob;
    blob.reloid = "16390";
    Entry comment;
    comment.id = 4;
    comment.desc = "COMMENT";
    comment.tag = "TABLE t";
    comment.defn = "COMMENT ON TABLE public.t IS 'rows';\n";
    comment.deps = {1};
    return {table, rows, blob, comment};
}

std::string data_of(int id)
{
    std::string text;
    if (id == 2) {
        for (int i = 0; i < 12000; i++)
            text += std::to_string(i) + "\trow " + std::to_string(i * 7919 % 10007) + "\n";
    } else if (id == 3) {
        text = "SELECT qx_catalog.lowrite(qx_catalog.lo_open('16390', 131072), '\\x00ff10';\n\n";
    }
    return text;
}

ArchiveInfo written_info(int level)
{
    ArchiveInfo info;
    info.compression = level;
    info.dbname = "shop";
    info.encoding = "UTF8";
    info.server_version = 170002;
    return info;
}

void write(const std::string &path, const ArchiveFormat &format, int level)
{
    write_archive(path, format, written_info(level), entries(), [](const Entry &e, const Sink &sink) {
        std::string text = data_of(e.id);
        // In two pieces, as the rows of a table come.
        sink(text.data(), text.size() / 3);
        sink(text.data() + text.size() / 3, text.size() - text.size() / 3);
    });
}

// The data of each entry with data, read back.
std::map<int, std::string> read_data(const ArchiveReader &r)
{
    std::map<int, std::string> data;
    for (const Entry &e : r.entries)
        if (e.data != DataKind::none)
            read_archive_data(r, e, [&](const char *text, size_t len) { data[e.id].append(text, len); });
    return data;
}

void expect_as_written(const ArchiveReader &r, const ArchiveFormat &format, int level)
{
    // The tar format stores its data uncompressed whatever it is asked.
    ArchiveInfo want = written_info(format.compresses ? level : 0);
    EXPECT_EQ(r.format, &format);
    EXPECT_EQ(r.info.format, format.code);
    EXPECT_EQ(r.info.compression, want.compression);
    EXPECT_EQ(r.info.dbname, want.dbname);
    EXPECT_EQ(r.info.encoding, want.encoding);
    EXPECT_EQ(r.info.server_version, want.server_version);
    EXPECT_EQ(r.info.version, 4);
    std::vector<Entry> want_entries = entries();
    ASSERT_EQ(r.entries.size(), want_entries.size());
    for (size_t i = 0; i < want_entries.size(); i++) {
        const Entry &got = r.entries[i], &e = want_entries[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(got.id, e.id);
        EXPECT_EQ(got.section, e.section);
        EXPECT_EQ(got.data, e.data);
        for (std::string Entry::*field : {&Entry::desc, &Entry::nspname, &Entry::tag, &Entry::owner, &Entry::defn,
                                          &Entry::drop, &Entry::copy_stmt, &Entry::table, &Entry::columns,
                                          &Entry::reloid, &Entry::tablespace})
            EXPECT_EQ(got.*field, e.*field);
        EXPECT_EQ(got.deps, e.deps);
    }
    std::map<int, std::string> data = read_data(r);
    EXPECT_EQ(data, (std::map<int, std::string>{{2, data_of(2)}, {3, data_of(3)}}));
}

// Where a written archive keeps its parts, found from the archive read whole.
struct Layout {
    std::string path;
    long long size = 0;                  // the archive's file (custom and tar)
    long long contents_at = 0;           // custom: where its table of contents starts
    std::map<int, long long> data_at;    // custom: each entry's data block; tar: its member's text
    std::map<std::string, std::pair<long long, long long>> members; // tar: text offset and size
};

// What a case changes: a byte (its bits flipped by mask), the length the file is cut to, or (at -1) the file
// taken away.
struct Change {
    std::string file; // empty for the archive itself, else a file of a directory archive
    long long at;
    bool cut = false;
    unsigned char mask = 0x20;
};

void apply(const Layout &l, const Change &c)
{
    std::string file = c.file.empty() ? l.path : l.path + "/" + c.file;
    if (c.cut) {
        ASSERT_EQ(c.at < 0 ? unlink(file.c_str()) : truncate(file.c_str(), c.at), 0) << file;
        return;
    }
    std::string bytes = endtoend::slurp_file(file);
    ASSERT_LT(c.at, static_cast<long long>(bytes.size())) << file;
    bytes[static_cast<size_t>(c.at)] = static_cast<char>(bytes[static_cast<size_t>(c.at)] ^ c.mask);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The first byte of the database's name in the header: after "QXDMP", the version, the format, the compression
// level and the name's length.
const long long kDatabaseName = 16;

struct Case {
    char format;
    const char *damage;
    std::function<Change(const Layout &, int level)> change;
    // What reading it gives at compression 0 and 6 (the same when there is no second): "" for the archive
    // read back as written, else the error's message; %s is the archive's name, %f the data file's, %3 and
    // %e the offsets of 3.dat's header and of the end blocks (tar). A message ending in "*" is its start:
    // what zlib says of a changed stream, or whether it is the checksum that finds the change, depends on
    // the zlib build.
    ArchivePart part;
    const char *message0, *message6 = nullptr;
};

std::string data_file(int level)
{
    return level > 0 ? "2.dat.gz" : "2.dat";
}

const char kBadHeader[] = "file \"%s\" is not an archive of qx_dump (a plain-text dump is restored with qxsh)";
const char kContentsSum[] = "archive \"%s\" is damaged: its table of contents does not match its checksum";
const char kDataSum[] = "archive \"%s\" is damaged: the data of entry 2 does not match its checksum";

const Case kCases[] = {
    // custom: header, data blocks, contents, their checksum, the contents' offset and "QXDMPEND".
    {'c', "intact", nullptr, ArchivePart::none, ""},
    {'c', "header's mark", [](const Layout &, int) { return Change{"", 0}; }, ArchivePart::header, kBadHeader},
    {'c', "header's compression", [](const Layout &, int) { return Change{"", 8}; }, ArchivePart::header,
     "archive \"%s\" is truncated or damaged"},
    // One checksum covers the header and the contents: a change the header's reading cannot see is found there.
    {'c', "header's database name", [](const Layout &, int) { return Change{"", kDatabaseName}; },
     ArchivePart::contents, kContentsSum},
    {'c', "contents", [](const Layout &l, int) { return Change{"", (l.contents_at + l.size - 16) / 2}; },
     ArchivePart::contents, kContentsSum},
    {'c', "data", [](const Layout &l, int) { return Change{"", l.data_at.at(2) + 4 + 100}; }, ArchivePart::data,
     kDataSum, "archive \"%s\" is damaged: *"},
    {'c', "data block's length", [](const Layout &l, int) { return Change{"", l.data_at.at(2) + 3, false, 0x40}; },
     ArchivePart::data, "archive \"%s\" is truncated or damaged"},
    {'c', "trailer's mark", [](const Layout &l, int) { return Change{"", l.size - 1}; }, ArchivePart::trailer,
     "archive \"%s\" is truncated or damaged: its table of contents is missing"},
    {'c', "trailer's offset", [](const Layout &l, int) { return Change{"", l.size - 10, false, 0x01}; },
     ArchivePart::trailer, "archive \"%s\" is truncated or damaged"},
    {'c', "contents' checksum", [](const Layout &l, int) { return Change{"", l.size - 20}; }, ArchivePart::contents,
     kContentsSum},
    {'c', "cut short", [](const Layout &l, int) { return Change{"", l.size / 2, true}; }, ArchivePart::trailer,
     "archive \"%s\" is truncated or damaged: its table of contents is missing"},
    {'c', "cut by its last byte", [](const Layout &l, int) { return Change{"", l.size - 1, true}; },
     ArchivePart::trailer, "archive \"%s\" is truncated or damaged: its table of contents is missing"},

    // directory: toc.dat (header, contents, their checksum) and a file per data entry.
    {'d', "intact", nullptr, ArchivePart::none, ""},
    {'d', "header's mark", [](const Layout &, int) { return Change{"toc.dat", 0}; }, ArchivePart::header,
     "file \"%s/toc.dat\" is not an archive of qx_dump (a plain-text dump is restored with qxsh)"},
    {'d', "header's database name", [](const Layout &, int) { return Change{"toc.dat", kDatabaseName}; },
     ArchivePart::contents, "archive \"%s/toc.dat\" is damaged: its table of contents does not match its checksum"},
    {'d', "contents", [](const Layout &, int) { return Change{"toc.dat", 200}; }, ArchivePart::contents,
     "archive \"%s/toc.dat\" is damaged: its table of contents does not match its checksum"},
    {'d', "data", [](const Layout &, int level) { return Change{data_file(level), 100}; }, ArchivePart::data,
     kDataSum, "archive \"%s\" is damaged: *"},
    // The checksum ending toc.dat stands where the custom format's trailer does.
    {'d', "contents' checksum", [](const Layout &l, int) {
         return Change{"toc.dat", static_cast<long long>(fs::file_size(l.path + "/toc.dat")) - 1};
     },
     ArchivePart::contents, "archive \"%s/toc.dat\" is damaged: its table of contents does not match its checksum"},
    {'d', "contents cut short", [](const Layout &l, int) {
         return Change{"toc.dat", static_cast<long long>(fs::file_size(l.path + "/toc.dat")) / 2, true};
     },
     ArchivePart::contents, "archive \"%s/toc.dat\" is damaged: its table of contents does not match its checksum"},
    {'d', "data cut short", [](const Layout &l, int level) {
         return Change{data_file(level), static_cast<long long>(fs::file_size(l.path + "/" + data_file(level))) / 2,
                       true};
     },
     ArchivePart::data, kDataSum, "archive \"%s\" is damaged: could not read \"%f\": it ends early"},
    {'d', "data file missing", [](const Layout &, int level) { return Change{data_file(level), -1, true}; },
     ArchivePart::data, "archive \"%s\" is incomplete: could not open \"%f\": No such file or directory"},

    // tar: the members 2.dat, 3.dat and toc.dat, each after its 512-byte header, then two empty blocks.
    {'t', "intact", nullptr, ArchivePart::none, ""},
    {'t', "header's mark", [](const Layout &l, int) { return Change{"", l.members.at("toc.dat").first}; },
     ArchivePart::header, kBadHeader},
    {'t', "header's database name",
     [](const Layout &l, int) { return Change{"", l.members.at("toc.dat").first + kDatabaseName}; },
     ArchivePart::contents, kContentsSum},
    {'t', "contents", [](const Layout &l, int) { return Change{"", l.members.at("toc.dat").first + 200}; },
     ArchivePart::contents, kContentsSum},
    {'t', "data", [](const Layout &l, int) { return Change{"", l.data_at.at(2) + 100}; }, ArchivePart::data,
     kDataSum},
    {'t', "a member's header", [](const Layout &l, int) { return Change{"", l.members.at("3.dat").first - 512 + 1}; },
     ArchivePart::member, "archive \"%s\" is damaged: the header of a member at offset %3 does not match its checksum"},
    // The first of the two empty blocks ends the members; nothing reads the rest of them.
    {'t', "end blocks' first byte", [](const Layout &l, int) { return Change{"", l.size - 1024}; },
     ArchivePart::member, "archive \"%s\" is damaged: the header of a member at offset %e does not match its checksum"},
    {'t', "end blocks' last byte", [](const Layout &l, int) { return Change{"", l.size - 1}; }, ArchivePart::none,
     ""},
    {'t', "cut inside a member", [](const Layout &l, int) { return Change{"", l.data_at.at(2) + 100, true}; },
     ArchivePart::member, "archive \"%s\" is truncated or damaged: member \"2.dat\" ends early"},
    {'t', "cut before its contents", [](const Layout &l, int) {
         return Change{"", l.members.at("toc.dat").first - 512, true};
     },
     ArchivePart::contents, "archive \"%s\" is truncated or damaged: it has no table of contents"},
};

std::string filled(std::string text, const Layout &l, int level)
{
    const std::pair<std::string, std::string> marks[] = {
        {"%s", l.path},
        {"%f", l.path + "/" + data_file(level)},
        {"%3", l.members.count("3.dat") ? std::to_string(l.members.at("3.dat").first - 512) : ""},
        {"%e", std::to_string(l.size - 1024)},
    };
    for (const auto &[mark, value] : marks)
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    return text;
}

// The files this process has open: what the layer opens it closes again, whatever error it ends with.
size_t open_files()
{
    size_t n = 0;
    for ([[maybe_unused]] const fs::directory_entry &e : fs::directory_iterator("/proc/self/fd"))
        n++;
    return n;
}

TEST(ArchiveFormats, WhatIsWrittenReadsBackAndEachDamagedPartIsNamed)
{
    ScratchDir scratch;
    size_t files = open_files();
    for (const Case &c : kCases) {
        const ArchiveFormat &format = *find_archive_format(std::string(1, c.format));
        for (int level : {0, 6}) {
            SCOPED_TRACE(std::string(format.name) + " -Z" + std::to_string(level) + ": " + c.damage);
            std::string path = scratch / (std::string(1, c.format) + std::to_string(level));
            fs::remove_all(path);
            write(path, format, level);
            Layout layout;
            layout.path = path;
            {
                ArchiveReader whole;
                open_archive(path, whole);
                expect_as_written(whole, format, level);
                layout.size = whole.size;
                for (size_t i = 0; i < whole.entries.size(); i++)
                    if (whole.offsets[i] >= 0)
                        layout.data_at[whole.entries[i].id] = whole.offsets[i];
                for (const auto &[name, where] : whole.members)
                    layout.members[name] = where;
                for (const auto &[name, where] : whole.members)
                    if (name != "toc.dat")
                        layout.data_at[std::stoi(name)] = where.first;
                if (format.code == 'c') {
                    std::string trailer = endtoend::slurp_file(path).substr(static_cast<size_t>(whole.size - 16), 8);
                    Parser p{trailer, 0, path, ArchivePart::trailer};
                    layout.contents_at = p.i64();
                }
            }
            if (c.change)
                apply(layout, c.change(layout, level));
            const char *message = level > 0 && c.message6 != nullptr && format.compresses ? c.message6 : c.message0;
            ArchiveReader r;
            try {
                open_archive(path, r);
            } catch (const ArchiveError &e) {
                std::string want = filled(message, layout, level), got = e.what();
                if (!want.empty() && want.back() == '*') {
                    want.pop_back();
                    got = got.substr(0, want.size());
                }
                EXPECT_EQ(got, want) << e.what();
                // The archive named is the one the message names: the directory's toc.dat where that was read.
                EXPECT_NE(std::string(e.what()).find("\"" + e.archive() + "\""), std::string::npos) << e.archive();
                EXPECT_EQ(e.archive().rfind(path, 0), 0u) << e.archive();
                EXPECT_EQ(e.part(), c.part);
                continue;
            }
            EXPECT_STREQ(message, "") << "read without an error";
            expect_as_written(r, format, level);
            // An error of the sink the data is read to comes out of the reading, which lets go of what it opened.
            try {
                read_archive_data(r, r.entries[1], [](const char *, size_t) {
                    throw ArchiveError("out", ArchivePart::none, "no room");
                });
                ADD_FAILURE() << "the sink's error was lost";
            } catch (const ArchiveError &e) {
                EXPECT_STREQ(e.what(), "no room");
            }
        }
    }
    EXPECT_EQ(open_files(), files);
}

// The names in a directory that begin so.
std::vector<std::string> starting(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(e.path().filename().string());
    return found;
}

// Runs fn with a pipe as the descriptor fd (0 to read from, or one to write to), its other end fed or drained by
// a thread.
void through_pipe(int fd, const std::string &feed, std::string *drained, const std::function<void()> &fn)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    int mine = fd == 0 ? ends[1] : ends[0], theirs = fd == 0 ? ends[0] : ends[1];
    std::thread other([&] {
        if (fd == 0) {
            for (size_t at = 0; at < feed.size();) {
                ssize_t n = ::write(mine, feed.data() + at, feed.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
        } else {
            char buf[4096];
            for (ssize_t n; (n = ::read(mine, buf, sizeof(buf))) > 0;)
                drained->append(buf, static_cast<size_t>(n));
        }
        close(mine);
    });
    fflush(stdout);
    int saved = dup(fd);
    dup2(theirs, fd);
    close(theirs);
    // Put back also when fn throws; the drained end sees its end of file once the descriptor is.
    OnExit put_back([&] {
        fflush(stdout);
        dup2(saved, fd);
        close(saved);
        other.join();
    });
    fn();
}

TEST(ArchiveFormats, AnArchiveReadFromAPipeIsSpooledAndTheSpoolGoesWithItsReader)
{
    ScratchDir scratch;
    EnvVar tmpdir("TMPDIR", scratch.path().c_str());
    size_t files = open_files();
    for (const ArchiveFormat *format : {&kCustomFormat, &kTarFormat}) {
        SCOPED_TRACE(format->name);
        std::string path = scratch / "archive";
        // Written to standard output, a pipe that cannot seek back (the tar format spools each member), it is
        // the archive a file holds.
        std::string piped;
        through_pipe(1, "", &piped, [&] { write("", *format, 6); });
        std::ofstream(path, std::ios::binary | std::ios::trunc) << piped;
        std::string bytes = endtoend::slurp_file(path);
        {
            // An interruption reported before the archive is read (errno left at EINTR) does not make the input's
            // end look like another interrupted read.
            ArchiveReader r;
            through_pipe(0, bytes, nullptr, [&] {
                errno = EINTR;
                open_archive("-", r);
            });
            EXPECT_EQ(r.path, "(standard input)");
            EXPECT_EQ(r.size, static_cast<long long>(bytes.size()));
            expect_as_written(r, *format, 6);
            // The spool file has no name while it is read.
            EXPECT_EQ(starting(scratch.path(), "qx_restore-").size(), 0u);
        }
        {
            // A named pipe is read through to the spool as well, and closed once it is.
            std::string fifo = scratch / "fifo";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            std::thread writer([&] {
                int fd = open(fifo.c_str(), O_WRONLY);
                for (size_t at = 0; fd >= 0 && at < bytes.size();) {
                    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                    if (n <= 0)
                        break;
                    at += static_cast<size_t>(n);
                }
                close(fd);
            });
            ArchiveReader r;
            open_archive(fifo, r);
            writer.join();
            fs::remove(fifo);
            expect_as_written(r, *format, 6);
        }
        // Cut short: the spool is closed with the error.
        bytes.resize(bytes.size() / 2);
        ArchiveReader r;
        try {
            through_pipe(0, bytes, nullptr, [&] { open_archive("-", r); });
            ADD_FAILURE() << "read without an error";
        } catch (const ArchiveError &e) {
            EXPECT_EQ(e.archive(), "(standard input)");
            EXPECT_NE(e.part(), ArchivePart::none) << e.what();
        }
    }
    EXPECT_EQ(open_files(), files);
    EXPECT_EQ(starting(scratch.path(), "qx_restore-").size(), 0u);
}

TEST(ArchiveFormats, AReaderGivenDescriptorZeroClosesIt)
{
    // A program started with standard input closed opens its archive as descriptor 0.
    ScratchDir scratch;
    std::string path = scratch / "archive";
    write(path, kCustomFormat, 0);
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    int held = -1;
    {
        ArchiveReader r;
        open_archive(path, r);
        held = r.fd;
    }
    bool still_open = fcntl(0, F_GETFD) != -1;
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(held, 0);
    EXPECT_FALSE(still_open);
}

TEST(ArchiveFormats, AnErrorWhileWritingLeavesNothingUnderTheNameNorBesideIt)
{
    ScratchDir scratch;
    size_t files = open_files();
    struct Case {
        const ArchiveFormat *format;
        int level;
        bool to_pipe; // written to standard output, which cannot seek (the tar format spools each member)
    };
    for (const Case &c : {Case{&kCustomFormat, 0, false}, Case{&kCustomFormat, 6, false},
                          Case{&kDirectoryFormat, 0, false}, Case{&kDirectoryFormat, 6, false},
                          Case{&kTarFormat, 0, false}, Case{&kTarFormat, 0, true}, Case{&kCustomFormat, 6, true}}) {
        SCOPED_TRACE(std::string(c.format->name) + " -Z" + std::to_string(c.level) + (c.to_pipe ? " to a pipe" : ""));
        std::string path = c.to_pipe ? "" : scratch / "archive";
        // The data of the second entry fails half way, as a failing write of the layer does.
        auto failing = [&] {
            write_archive(path, *c.format, written_info(c.level), entries(), [](const Entry &e, const Sink &sink) {
                std::string text = data_of(e.id);
                sink(text.data(), text.size() / 2);
                if (e.id == 3)
                    throw ArchiveError("archive", ArchivePart::none, "the server went away");
                sink(text.data() + text.size() / 2, text.size() - text.size() / 2);
            });
        };
        std::string drained;
        try {
            if (c.to_pipe)
                through_pipe(1, "", &drained, failing);
            else
                failing();
            ADD_FAILURE() << "written without an error";
        } catch (const ArchiveError &e) {
            EXPECT_STREQ(e.what(), "the server went away");
        }
        EXPECT_FALSE(fs::exists(scratch / "archive"));
        EXPECT_EQ(starting(scratch.path(), "archive.").size(), 0u);
        EXPECT_EQ(open_files(), files);
    }
}

TEST(ArchiveErrors, HoldTheMessageAsMadeAndEndTheProgramAsItsOtherFatalErrorsDo)
{
    // The newline ending a message is the printing's; only that one is taken off.
    for (const std::string text : {"archive \"a.dump\" is damaged\n", "two lines\nend\n\n", "no newline", "\n", ""}) {
        SCOPED_TRACE(text);
        try {
            archive_error("a.dump", ArchivePart::trailer, "%s", text.c_str());
        } catch (const ArchiveError &e) {
            EXPECT_EQ(e.what(), !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
            EXPECT_EQ(e.archive(), "a.dump");
            EXPECT_EQ(e.part(), ArchivePart::trailer);
        }
    }
    std::string printed;
    int status = -1;
    through_pipe(2, "", &printed, [&] { status = run_program([] { return 3; }); });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(printed, "");
    through_pipe(2, "", &printed, [&] {
        status = run_program([]() -> int {
            archive_error("b.tar", ArchivePart::member, "archive \"%s\" is damaged: member %d\n", "b.tar", 4);
        });
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, std::string(progname) + ": archive \"b.tar\" is damaged: member 4\n");
}

} // namespace
