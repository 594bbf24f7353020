// The archive files without a server: the number fields of a tar header
// (octal with or without leading zeros, a size of 1 GiB or more, the binary
// form past 8 GiB) and the check of a member's size against the archive; a
// directory archive written again over an earlier one, killed or failing at
// several points, leaves the earlier one whole under its name; the names a
// failing output reports are the ones the user gave.
#include "archiveformat.h"
#include "dumparchive.h"
#include "dumpoutput.h"
#include "endtoend/cluster_programs.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace dumpcat;
namespace fs = std::filesystem;

std::string field(const std::string &text, size_t width)
{
    std::string f(width, '\0');
    f.replace(0, std::min(text.size(), width), text.substr(0, width));
    return f;
}

std::string binary_field(unsigned long long value, size_t width, unsigned char marker = 0x80)
{
    std::string f(width, '\0');
    f[0] = static_cast<char>(marker);
    for (size_t i = width - 1; i > 0; i--, value >>= 8)
        f[i] = static_cast<char>(value & 0xFF);
    return f;
}

TEST(TarHeader, NumberFieldsAreReadExactly)
{
    // The field is read at its width: the next field's bytes may follow it.
    struct Case {
        const char *name;
        std::string field;
        bool binary, valid;
        unsigned long long value;
        size_t width = 12;
    };
    const Case cases[] = {
        {"leading zeros", field("00000001234", 12), true, true, 01234},
        {"no leading zeros", field("1234", 12), true, true, 01234},
        {"one GiB", field("10000000000", 12), true, true, 1ULL << 30},
        {"eight GiB less one", field("77777777777", 12), true, true, (1ULL << 33) - 1},
        {"twelve digits, no end", field("123456701234", 12), true, true, 0123456701234ULL},
        {"spaces around", field("  1234 ", 12), true, true, 01234},
        {"binary past eight GiB", binary_field((1ULL << 33) + 5, 12), true, true, (1ULL << 33) + 5},
        {"binary largest", binary_field(~0ULL, 12), true, true, ~0ULL},
        {"binary negative", binary_field(5, 12, 0xFF), true, false, 0},
        {"binary past 64 bits", std::string("\x80\x01", 2) + std::string(10, '\0'), true, false, 0},
        {"empty", field("", 12), true, false, 0},
        {"only spaces", field("           ", 12), true, false, 0},
        {"a letter among the digits", field("12a4", 12), true, false, 0},
        {"a digit past octal", field("128", 12), true, false, 0},
        {"a sign", field("-1", 12), true, false, 0},
        {"twelve digits, then the next field's", "123456701234" + std::string("5"), true, true, 0123456701234ULL},
        {"spaces to the end, then a digit", std::string(12, ' ') + "5", true, false, 0},
        {"checksum", field("012345", 6) + std::string("\0 ", 2), false, true, 012345, 8},
        {"binary checksum", binary_field(5, 8), false, false, 0, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long long value = 99;
        EXPECT_EQ(tar_number(c.field.data(), c.width, c.binary, value), c.valid);
        if (c.valid) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(TarHeader, TheWrittenSizeReadsBackAtEverySize)
{
    for (unsigned long long size : {0ULL, 1ULL, 01234ULL, (1ULL << 30) - 1, 1ULL << 30, (1ULL << 33) - 1, 1ULL << 33,
                                    (1ULL << 40) + 3}) {
        SCOPED_TRACE(size);
        std::string h = tar_header("1.dat", size);
        ASSERT_EQ(h.size(), 512u);
        EXPECT_EQ(tar_member_size(h, static_cast<long long>(size), "a.tar", 0), static_cast<long long>(size));
        // Octal while it fits in the field's eleven digits, binary past them.
        EXPECT_EQ(static_cast<unsigned char>(h[124]) == 0x80, size >= (1ULL << 33));
    }
}

TEST(TarHeader, HoldsWhatOtherTarProgramsRead)
{
    long long before = time(nullptr);
    std::string h = tar_header("12.dat", 01234);
    long long after = time(nullptr);
    EXPECT_EQ(std::string(h.data(), strnlen(h.data(), 100)), "12.dat");
    struct Field {
        size_t at, width;
        long long low, high;
    };
    // Mode, owner, group, size, modification time.
    for (const Field &f : {Field{100, 8, 0600, 0600}, Field{108, 8, 0, 0}, Field{116, 8, 0, 0}, Field{124, 12, 01234, 01234},
                           Field{136, 12, before, after}}) {
        SCOPED_TRACE(f.at);
        unsigned long long value = 0;
        ASSERT_TRUE(tar_number(h.data() + f.at, f.width, false, value));
        EXPECT_GE(static_cast<long long>(value), f.low);
        EXPECT_LE(static_cast<long long>(value), f.high);
    }
    EXPECT_EQ(h[156], '0');
    EXPECT_EQ(h.substr(257, 8), std::string("ustar\0" "00", 8));
    unsigned long long sum = 0, stored = 0;
    for (size_t i = 0; i < 512; i++)
        sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(h[i]);
    ASSERT_TRUE(tar_number(h.data() + 148, 8, false, stored));
    EXPECT_EQ(stored, sum);
}

// The error tar_member_size throws: its message and the part it names.
std::string member_size_error(const std::string &header, long long room, long long at)
{
    try {
        tar_member_size(header, room, "a.tar", at);
    } catch (const ArchiveError &e) {
        EXPECT_EQ(e.archive(), "a.tar");
        EXPECT_EQ(e.part(), ArchivePart::member);
        return e.what();
    }
    return "accepted";
}

TEST(TarHeader, AMemberMustFitTheArchive)
{
    std::string h = tar_header("7.dat", 1000);
    EXPECT_EQ(tar_member_size(h, 1000, "a.tar", 0), 1000);
    EXPECT_EQ(member_size_error(h, 999, 512), "archive \"a.tar\" is truncated or damaged: member \"7.dat\" ends early");
    EXPECT_EQ(member_size_error(h, -1, 512), "archive \"a.tar\" is truncated or damaged: member \"7.dat\" ends early");
    std::string bad = h;
    bad.replace(124, 12, field("9", 12));
    EXPECT_EQ(member_size_error(bad, 1000, 1536),
              "archive \"a.tar\" is damaged: the member at offset 1536 has no valid size");
}

// Entries of a small archive: a schema item and three data entries whose texts are named by a tag.
std::vector<Entry> sample_entries()
{
    std::vector<Entry> entries;
    Entry table;
    table.id = 1;
    table.desc = "TABLE";
    table.tag = "t";
    table.defn = "CREATE TABLE t (a text);\n";
    entries.push_back(table);
    for (int id = 2; id <= 4; id++) {
        Entry data;
        data.id = id;
        data.section = Section::data;
        data.desc = "TABLE DATA";
        data.tag = "t" + std::to_string(id);
        data.data = DataKind::table;
        data.copy_stmt = "COPY t (a) FROM stdin;\n";
        data.table = "t";
        entries.push_back(data);
    }
    return entries;
}

std::string entry_text(const std::string &tag, int id)
{
    return tag + " rows of entry " + std::to_string(id) + "\n" + std::string(static_cast<size_t>(id) * 3000, 'x') + "\n";
}

void write_sample(const std::string &path, const ArchiveFormat &format, int level, const std::string &tag,
                  const std::function<void(int id, const Sink &)> &after = nullptr)
{
    ArchiveInfo info;
    info.compression = level;
    info.dbname = "db";
    write_archive(path, format, info, sample_entries(), [&](const Entry &e, const Sink &sink) {
        std::string text = entry_text(tag, e.id);
        sink(text.data(), text.size() / 2);
        if (after)
            after(e.id, sink);
        sink(text.data() + text.size() / 2, text.size() - text.size() / 2);
    });
}

// Runs fn in a child process as a program runs its body, its messages to a file; its exit status (-signal
// when killed) and messages.
std::pair<int, std::string> in_child(const ScratchDir &scratch, const std::function<void()> &fn)
{
    std::string err = scratch / "child.err";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        int code = run_program([&] {
            fn();
            return 0;
        });
        fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return {code, endtoend::slurp_file(err)};
}

// What an archive holds, read in a child (a damaged one ends it): each data entry's text, or the refusal.
std::string read_back(const ScratchDir &scratch, const std::string &path)
{
    std::string out = scratch / "read_back.txt";
    std::pair<int, std::string> r = in_child(scratch, [&] {
        ArchiveReader reader;
        open_archive(path, reader);
        std::ofstream to(out, std::ios::binary | std::ios::trunc);
        for (const Entry &e : reader.entries)
            read_archive_data(reader, e, [&](const char *data, size_t len) { to.write(data, static_cast<long>(len)); });
    });
    return r.first == 0 ? endtoend::slurp_file(out) : "refused: " + r.second;
}

std::string expected_text(const std::string &tag)
{
    std::string text;
    for (int id = 2; id <= 4; id++)
        text += entry_text(tag, id);
    return text;
}

// The names in a directory that begin so.
std::vector<std::string> starting(const ScratchDir &scratch, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const fs::directory_entry &e : fs::directory_iterator(scratch.path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(e.path().filename().string());
    return found;
}

TEST(TarArchive, AMemberSizeWithoutLeadingZerosIsReadExactly)
{
    ScratchDir scratch;
    std::string tar = scratch / "sizes.tar";
    write_sample(tar, kTarFormat, 0, "tar");
    std::string bytes = endtoend::slurp_file(tar);
    // Each member's size in octal without its leading zeros, then NULs; its checksum made again.
    for (size_t at = 0; at + 512 <= bytes.size() && bytes[at] != '\0';) {
        unsigned long long size = 0;
        ASSERT_TRUE(tar_number(bytes.data() + at + 124, 12, true, size));
        char digits[16];
        snprintf(digits, sizeof(digits), "%llo", size);
        bytes.replace(at + 124, 12, field(digits, 12));
        bytes.replace(at + 148, 8, std::string(8, ' '));
        unsigned sum = 0;
        for (size_t i = 0; i < 512; i++)
            sum += static_cast<unsigned char>(bytes[at + i]);
        char check[8];
        snprintf(check, sizeof(check), "%06o", sum);
        bytes.replace(at + 148, 7, std::string(check, 7));
        at += 512 + (size + 511) / 512 * 512;
    }
    std::ofstream(tar, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(read_back(scratch, tar), expected_text("tar"));
}

// What a command run by this process prints, and its exit status.
std::pair<int, std::string> command_output(const std::string &command)
{
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(TarArchive, TheSystemsTarProgramReadsItsMembers)
{
    if (access("/usr/bin/tar", X_OK) != 0)
        GTEST_SKIP() << "no tar program";
    ScratchDir scratch;
    std::string tar = scratch / "members.tar";
    write_sample(tar, kTarFormat, 0, "shared");
    std::pair<int, std::string> listed = command_output("/usr/bin/tar -tf '" + tar + "'");
    ASSERT_EQ(listed.first, 0);
    EXPECT_EQ(listed.second, "2.dat\n3.dat\n4.dat\ntoc.dat\n");
    for (int id = 2; id <= 4; id++) {
        std::pair<int, std::string> member = command_output("/usr/bin/tar -xOf '" + tar + "' " + std::to_string(id) + ".dat");
        ASSERT_EQ(member.first, 0);
        EXPECT_EQ(member.second, entry_text("shared", id));
    }
}

TEST(TarArchive, AMemberOfOneGibibyteIsSkippedExactly)
{
    ScratchDir scratch;
    std::string small = scratch / "small.tar", big = scratch / "big.tar";
    write_sample(small, kTarFormat, 0, "big");
    // A member of 1 GiB (its size's first octal digit is 1) ahead of the archive's own, its bytes a hole in the file.
    const long long gib = 1LL << 30;
    {
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string h = tar_header("notes", static_cast<unsigned long long>(gib));
        ASSERT_EQ(h.compare(124, 12, std::string("10000000000\0", 12)), 0);
        ASSERT_EQ(pwrite(fd, h.data(), h.size(), 0), 512);
        std::string rest = endtoend::slurp_file(small);
        ASSERT_EQ(pwrite(fd, rest.data(), rest.size(), 512 + gib), static_cast<ssize_t>(rest.size()));
        close(fd);
    }
    EXPECT_EQ(read_back(scratch, big), expected_text("big"));
    // Cut inside that member: it runs past the archive's end.
    ASSERT_EQ(truncate(big.c_str(), 512 + gib - 1), 0);
    std::string cut = read_back(scratch, big);
    EXPECT_NE(cut.find("member \"notes\" ends early"), std::string::npos) << cut;
}

TEST(DirectoryArchive, AnEarlierArchiveStaysWholeUntilTheNewOneIsComplete)
{
    ScratchDir scratch;
    std::string dir = scratch / "nightly";
    for (int level : {0, 6}) {
        SCOPED_TRACE(level);
        fs::remove_all(dir);
        write_sample(dir, kDirectoryFormat, level, "old");
        ASSERT_EQ(read_back(scratch, dir), expected_text("old"));
        // Killed within the first entry's text, between entries, at the last one; or failing there, by exiting
        // or by an error of the archive layer unwinding.
        enum class End { killed, failed, thrown };
        struct Point {
            int id;
            End end;
        };
        for (const Point &p : {Point{2, End::killed}, Point{3, End::killed}, Point{4, End::killed},
                               Point{3, End::failed}, Point{3, End::thrown}}) {
            SCOPED_TRACE(std::to_string(p.id) + " " + std::to_string(static_cast<int>(p.end)));
            std::pair<int, std::string> r = in_child(scratch, [&] {
                write_sample(dir, kDirectoryFormat, 6 - level, "new", [&](int id, const Sink &) {
                    if (id != p.id)
                        return;
                    if (p.end == End::killed)
                        raise(SIGKILL);
                    if (p.end == End::thrown)
                        archive_error(dir, ArchivePart::none, "could not write to output file \"%s\"\n", dir.c_str());
                    fail("the server went away\n");
                });
            });
            bool killed = p.end == End::killed;
            EXPECT_EQ(r.first, killed ? -SIGKILL : 1) << r.second;
            if (p.end == End::thrown) {
                EXPECT_EQ(r.second, "qx_dump: could not write to output file \"" + dir + "\"\n");
            }
            EXPECT_EQ(read_back(scratch, dir), expected_text("old"));
            // A failing dump takes its unfinished directory away; a killed one leaves it beside the name.
            std::vector<std::string> partial = starting(scratch, "nightly.partial-");
            EXPECT_EQ(partial.size(), killed ? 1u : 0u);
            for (const std::string &name : partial)
                fs::remove_all(scratch / name);
        }
        // Complete, the new one takes the name, and nothing of the earlier one is left anywhere.
        std::pair<int, std::string> done =
            in_child(scratch, [&] { write_sample(dir, kDirectoryFormat, 6 - level, "new"); });
        ASSERT_EQ(done.first, 0) << done.second;
        EXPECT_EQ(read_back(scratch, dir), expected_text("new"));
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        const char *suffix = level == 0 ? ".dat.gz" : ".dat";
        EXPECT_EQ(names, (std::vector<std::string>{std::string("2") + suffix, std::string("3") + suffix,
                                                   std::string("4") + suffix, "toc.dat"}));
        EXPECT_EQ(starting(scratch, "nightly.").size(), 0u);
        EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
}

// The swap done, the directory the archive is in is written to disk; should that fail, the program fails,
// and the earlier archive, swapped out beside the name, is kept: the swap may not have reached the disk.
TEST(DirectoryArchive, TheEarlierArchiveIsKeptWhenTheSwapCannotBeWrittenToDisk)
{
    ScratchDir scratch;
    std::string dir = scratch / "nightly";
    write_sample(dir, kDirectoryFormat, 6, "old");
    // A directory its owner can write and search but not read cannot be opened to be written to disk.
    const passwd *pw = geteuid() == 0 ? getpwnam(endtoend::server_user_name().c_str()) : nullptr;
    std::vector<fs::path> owned{scratch.path(), dir};
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        owned.push_back(e.path());
    for (const fs::path &p : owned) {
        if (pw != nullptr) {
            ASSERT_EQ(chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0) << p;
        }
    }
    ASSERT_EQ(chmod(scratch.path().c_str(), 0300), 0);
    std::pair<int, std::string> r = in_child(scratch, [&] {
        endtoend::become_server_user();
        write_sample(dir, kDirectoryFormat, 6, "new");
    });
    ASSERT_EQ(chmod(scratch.path().c_str(), 0700), 0);
    EXPECT_EQ(r.first, 1);
    EXPECT_EQ(r.second, "qx_dump: could not write directory \"" + dir + "\" to disk: Permission denied\n");
    EXPECT_EQ(read_back(scratch, dir), expected_text("new"));
    std::vector<std::string> earlier = starting(scratch, "nightly.partial-");
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(read_back(scratch, scratch / earlier[0]), expected_text("old"));
}

TEST(DirectoryArchive, WhatItMayReplaceAndTheNamesItsFailuresGive)
{
    ScratchDir scratch;
    // An empty directory, and a link to an earlier archive (the archive it names is replaced, the link kept).
    std::string empty = scratch / "empty";
    fs::create_directory(empty);
    ASSERT_EQ(in_child(scratch, [&] { write_sample(empty, kDirectoryFormat, 0, "one"); }).first, 0);
    EXPECT_EQ(read_back(scratch, empty), expected_text("one"));
    fs::create_directory_symlink("empty", scratch / "link");
    ASSERT_EQ(in_child(scratch, [&] { write_sample(scratch / "link/", kDirectoryFormat, 6, "two"); }).first, 0);
    EXPECT_TRUE(fs::is_symlink(scratch / "link"));
    EXPECT_EQ(read_back(scratch, empty), expected_text("two"));
    EXPECT_EQ(starting(scratch, "empty.").size(), 0u);
    EXPECT_EQ(starting(scratch, "link.").size(), 0u);
    // Files an earlier dump left there unfinished (its data without contents, its contents' unfinished file) are
    // its own: they go with it.
    std::string leftovers = scratch / "leftovers";
    fs::create_directory(leftovers);
    for (const char *name : {"2.dat", "17.dat.gz", "20.dat", "9.dat.gz", "toc.dat.partial-Ab12Cd"})
        std::ofstream(leftovers + "/" + name) << "part\n";
    ASSERT_EQ(in_child(scratch, [&] { write_sample(leftovers, kDirectoryFormat, 6, "three"); }).first, 0);
    EXPECT_EQ(read_back(scratch, leftovers), expected_text("three"));
    EXPECT_FALSE(fs::exists(leftovers + "/17.dat.gz"));
    EXPECT_FALSE(fs::exists(leftovers + "/20.dat"));
    EXPECT_FALSE(fs::exists(leftovers + "/toc.dat.partial-Ab12Cd"));

    // A directory holding anything but an archive's files, or a file under the name, is left as it is.
    struct Refused {
        const char *name, *in_it, *message;
    };
    for (const Refused &c : {Refused{"mine", "notes.txt", "directory \"%\" exists and holds \"notes.txt\", which is not "
                                                         "a file of an archive: it is not replaced"},
                             Refused{"near", "toc.dat.partial-Ab12C", "holds \"toc.dat.partial-Ab12C\""},
                             Refused{"digits", "12x.dat", "holds \"12x.dat\""},
                             Refused{"nodigits", ".dat", "holds \".dat\""},
                             Refused{"sub", "2.dat/", "holds \"2.dat\", which is not a file of an archive"},
                             Refused{"file", nullptr, "could not create directory \"%\": File exists"}}) {
        SCOPED_TRACE(c.name);
        std::string path = scratch / c.name;
        if (c.in_it == nullptr) {
            std::ofstream(path) << "a file\n";
        } else {
            fs::create_directory(path);
            std::string inner = path + "/" + c.in_it;
            if (inner.back() == '/')
                fs::create_directory(inner);
            else
                std::ofstream(inner) << "kept\n";
        }
        std::pair<int, std::string> r = in_child(scratch, [&] { write_sample(path, kDirectoryFormat, 0, "x"); });
        EXPECT_EQ(r.first, 1);
        std::string message = c.message;
        if (size_t at = message.find('%'); at != std::string::npos)
            message.replace(at, 1, path);
        EXPECT_NE(r.second.find(message), std::string::npos) << r.second;
        if (c.in_it == nullptr) {
            EXPECT_EQ(endtoend::slurp_file(path), "a file\n");
        } else {
            EXPECT_TRUE(fs::exists(path + "/" + c.in_it));
        }
        EXPECT_EQ(starting(scratch, std::string(c.name) + ".partial-").size(), 0u);
    }

    // The root directory is not replaced either (its name is not cut to nothing).
    std::pair<int, std::string> root = in_child(scratch, [&] { write_sample("/", kDirectoryFormat, 0, "x"); });
    EXPECT_EQ(root.first, 1);
    EXPECT_NE(root.second.find("directory \"/\" exists and holds"), std::string::npos) << root.second;

    // A file put into the earlier archive while the new one is written is not removed with it: the earlier
    // archive's own files go, the rest is left under the name it was swapped to, with a warning.
    std::string busy = scratch / "busy";
    write_sample(busy, kDirectoryFormat, 0, "old");
    std::pair<int, std::string> r = in_child(scratch, [&] {
        write_sample(busy, kDirectoryFormat, 0, "new", [&](int id, const Sink &) {
            if (id == 2)
                std::ofstream(busy + "/mine.txt") << "kept\n";
        });
    });
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_EQ(read_back(scratch, busy), expected_text("new"));
    std::vector<std::string> left = starting(scratch, "busy.partial-");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(r.second.find("warning: could not remove the earlier archive, now \"" + scratch / left[0] + "\""),
              std::string::npos)
        << r.second;
    std::vector<std::string> kept;
    for (const fs::directory_entry &e : fs::directory_iterator(scratch / left[0]))
        kept.push_back(e.path().filename().string());
    EXPECT_EQ(kept, std::vector<std::string>{"mine.txt"});

    // Where the parent directory is missing, the message names what the user gave, not the unfinished name.
    std::string missing = scratch / "no/such";
    for (const ArchiveFormat *format : {&kDirectoryFormat, &kCustomFormat, &kTarFormat}) {
        SCOPED_TRACE(format->name);
        std::pair<int, std::string> r = in_child(scratch, [&] { write_sample(missing, *format, 0, "x"); });
        EXPECT_EQ(r.first, 1);
        EXPECT_NE(r.second.find("\"" + missing + "\": No such file or directory"), std::string::npos) << r.second;
        EXPECT_EQ(r.second.find(".partial-"), std::string::npos) << r.second;
    }
}

} // namespace
