/*
 * The custom archive format: one file holding the header, the data blocks
 * (zlib streams in length-prefixed chunks, or the text as it is without
 * compression), the table of contents, the checksum of the header and the
 * contents (from version 2 on), and a trailer giving the contents' offset,
 * so that a truncated file is known before anything is restored.
 */
#include "corvex_fe.h"

#include "archiveformat.h"
#include "utils/scope_restore.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace dumpcat {

namespace {

const char kTrailer[] = "QXDMPEND"; /* 8 bytes after the contents' offset */

/* A data entry's text as length-prefixed chunks of a zlib stream (or as it is, without compression). */
class BlockWriter {
  public:
    BlockWriter(ArchiveOut &out, int level) : out_(out), deflating_(level > 0)
    {
        if (deflating_ && deflateInit(&z_, level) != Z_OK)
            archive_error(out.shown, ArchivePart::none, "could not initialise compression\n");
    }
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;
    ~BlockWriter()
    {
        if (deflating_)
            deflateEnd(&z_);
    }
    void write(const char *data, size_t len)
    {
        if (!deflating_) {
            chunk(data, len);
            return;
        }
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z_.avail_in = static_cast<uInt>(len);
        drain(Z_NO_FLUSH);
    }
    void finish()
    {
        if (deflating_) {
            z_.avail_in = 0;
            drain(Z_FINISH);
        }
        std::string end;
        put_u32(end, 0);
        out_.write(end);
    }

  private:
    void chunk(const char *data, size_t len)
    {
        if (len == 0)
            return;
        std::string head;
        put_u32(head, static_cast<uint32_t>(len));
        out_.write(head);
        out_.write(data, len);
    }
    void drain(int flush)
    {
        char out[kChunk];
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef *>(out);
            z_.avail_out = sizeof(out);
            int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR)
                archive_error(out_.shown, ArchivePart::none, "could not compress data\n");
            chunk(out, sizeof(out) - z_.avail_out);
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_out != 0)
                break;
        }
    }
    ArchiveOut &out_;
    bool deflating_; /* the text goes through zlib (any level above 0) */
    z_stream z_{};
};

void write_custom(const std::string &path, ArchiveWrite &w)
{
    OutputFile output;
    ArchiveOut out{output.open(path), output.shown()};
    std::string head = w.header();
    out.write(head);
    for (size_t i = 0; i < w.entries.size(); i++) {
        if (w.entries[i].data == DataKind::none)
            continue;
        w.offsets[i] = out.written;
        BlockWriter block(out, w.info.compression);
        w.data(i, [&](const char *data, size_t len) { block.write(data, len); });
        block.finish();
    }
    long long at = out.written;
    std::string toc = w.contents();
    unsigned long crc = crc_of(crc_of(crc_start(), head.data(), head.size()), toc.data(), toc.size());
    put_u32(toc, static_cast<uint32_t>(crc));
    put_i64(toc, at);
    toc.append(kTrailer, 8);
    out.write(toc);
    output.commit();
}

void open_custom(ArchiveReader &r)
{
    InFile f{r.fd, r.size, r.path, ArchivePart::header};
    std::string head = f.bytes(0, static_cast<size_t>(std::min<long long>(r.size, 4096)));
    Parser p{head, 0, r.path, ArchivePart::header};
    read_header(p, r.info);
    if (r.info.format != 'c')
        archive_error(r.path, ArchivePart::header, "archive \"%s\" is damaged: its header names another format\n",
                      r.path.c_str());
    /* Version 2 keeps the checksum of the header and the contents in front of the trailer. */
    long long sum_size = r.info.version >= 2 ? 4 : 0;
    if (r.size < 16 + sum_size || f.bytes(r.size - 8, 8) != std::string(kTrailer, 8))
        archive_error(r.path, ArchivePart::trailer,
                      "archive \"%s\" is truncated or damaged: its table of contents is missing\n", r.path.c_str());
    std::string trailer = f.bytes(r.size - 16, 8);
    Parser t{trailer, 0, r.path, ArchivePart::trailer};
    long long toc_at = t.i64();
    long long toc_end = r.size - 16 - sum_size;
    if (toc_at < static_cast<long long>(p.pos) || toc_at > toc_end)
        t.damaged();
    f.part = ArchivePart::contents;
    std::string toc = f.bytes(toc_at, static_cast<size_t>(toc_end - toc_at));
    if (sum_size > 0) {
        std::string stored = f.bytes(toc_end, 4);
        Parser s{stored, 0, r.path, ArchivePart::contents};
        if (crc_of(crc_of(crc_start(), head.data(), p.pos), toc.data(), toc.size()) != s.u32())
            archive_error(r.path, ArchivePart::contents,
                          "archive \"%s\" is damaged: its table of contents does not match its checksum\n",
                          r.path.c_str());
    }
    Parser c{toc, 0, r.path, ArchivePart::contents};
    read_contents(c, r);
    if (c.pos != toc.size())
        c.damaged();
    for (size_t i = 0; i < r.entries.size(); i++)
        if (r.offsets[i] >= toc_at || (r.offsets[i] >= 0 && r.offsets[i] < static_cast<long long>(p.pos)))
            c.damaged();
}

/* Reads the chunks of the entry's data block, inflating when the archive is compressed. */
void read_custom(const ArchiveReader &r, size_t index, const Sink &sink)
{
    InFile f{r.fd, r.size, r.path, ArchivePart::data};
    long long pos = r.offsets[index];
    int compression = r.info.compression;
    z_stream z{};
    if (compression > 0 && inflateInit(&z) != Z_OK)
        archive_error(r.path, ArchivePart::none, "could not initialise decompression\n");
    /* The stream is ended however the reading ends: a damaged block or a sink's error. */
    OnExit end_stream([&] {
        if (compression > 0)
            inflateEnd(&z);
    });
    bool ended = compression == 0;
    std::string chunk;
    for (;;) {
        std::string head = f.bytes(pos, 4);
        Parser p{head, 0, f.path, ArchivePart::data};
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
            if (rc != Z_OK && rc != Z_STREAM_END)
                archive_error(f.path, ArchivePart::data,
                              "archive \"%s\" is damaged: its compressed data does not read\n", f.path.c_str());
            sink(out, sizeof(out) - z.avail_out);
            ended = rc == Z_STREAM_END;
        }
    }
    if (!ended)
        archive_error(f.path, ArchivePart::data, "archive \"%s\" is truncated or damaged: a data block ends early\n",
                      f.path.c_str());
}

} // namespace

const ArchiveFormat kCustomFormat = {'c', "custom", "CUSTOM", true, false, write_custom, open_custom, read_custom};

} // namespace dumpcat
