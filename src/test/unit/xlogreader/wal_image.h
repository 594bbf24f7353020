// WAL laid out by hand for the reader's tests and its fuzz target: records
// of any shape (lengths at their limits, images with chosen holes, pages of
// chosen timelines) framed exactly as the writer frames them, and a
// scratch data directory whose qx_xlog holds them for the reader.
#pragma once

#include "corvex.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogreader.h"
#include "catalog/qx_control.h"
#include "nodes/list.h"
#include "utils/qx_crc.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace walimage {

using Bytes = std::vector<unsigned char>;

inline constexpr uint64 kSystemId = 0x5EED5EED12345678ull;

// One full-page image: its header fields and the page it carries.
struct Image {
    uint32 block = 0;
    uint16 hole_offset = 0;
    uint16 hole_length = 0;
    unsigned char fill = 0x5A;
};

// The bytes of a record's data and images, as the record carries them after its header.
inline Bytes record_body(const Bytes &data, const std::vector<Image> &images)
{
    Bytes body = data;
    for (const Image &im : images) {
        BackupBlockHeader h{1663, 1, 16384, 0, im.block, im.hole_offset, im.hole_length};
        const auto *hp = reinterpret_cast<const unsigned char *>(&h);
        body.insert(body.end(), hp, hp + sizeof(h));
        uint32 page_bytes = BLCKSZ - std::min<uint32>(BLCKSZ, uint32(im.hole_length));
        for (uint32 i = 0; i < page_bytes; i++)
            body.push_back(static_cast<unsigned char>(im.fill + i));
    }
    return body;
}

/*
 * Segment images under construction: pages with their headers (the long
 * one first in each segment), records linked by their prev-links with correct checksums,
 * continuation pages for records that do not fit.
 */
class SegmentBuilder {
  public:
    explicit SegmentBuilder(uint32 log = 0, uint32 seg = 1, TimeLineID tli = 1) : log_(log), seg_(seg), tli_(tli)
    {
        start_page(false);
    }
    // Timeline of the pages started from now on.
    void set_timeline(TimeLineID tli) { tli_ = tli; }
    XLogRecPtr position() const { return {log_, seg_ * XLogSegSize + pos_}; }
    XLogRecPtr last_start() const { return last_start_; }
    // The next record links back to prev (a record of another builder, such as a segment switch).
    void link_after(XLogRecPtr prev) { last_start_ = prev; }
    Bytes &bytes() { return bytes_; }

    // Appends a record; tot_len_delta bends the header's total length (the checksum covers the bent value).
    XLogRecPtr add(uint8 rmid, uint8 info, const Bytes &data, const std::vector<Image> &images = {},
                   int64 tot_len_delta = 0)
    {
        uint8 bits = 0;
        for (Size i = 0; i < images.size(); i++)
            bits |= XLR_SET_BKP_BLOCK(int(i));
        Bytes body = record_body(data, images);
        XLogRecordHeader h{};
        h.xl_prev = last_start_;
        h.xl_xid = 0;
        h.xl_tot_len = uint32(int64(SizeOfXLogRecord + body.size()) + tot_len_delta);
        h.xl_len = uint32(data.size());
        h.xl_info = uint8(info | bits);
        h.xl_rmid = rmid;
        uint32 crc = qx_crc32_update(QX_CRC32_INIT, body.data(), body.size());
        crc = qx_crc32_update(crc, reinterpret_cast<const char *>(&h) + 4, SizeOfXLogRecord - 4);
        h.xl_crc = qx_crc32_final(crc);

        if (room() < SizeOfXLogRecord)
            start_page(false);
        last_start_ = position();
        const auto *hp = reinterpret_cast<const unsigned char *>(&h);
        Bytes all(hp, hp + sizeof(h));
        all.insert(all.end(), body.begin(), body.end());
        Size done = 0;
        while (done < all.size()) {
            if (room() == 0) {
                start_page(true);
                uint32 rem = uint32(all.size() - done);
                memcpy(bytes_.data() + pos_, &rem, sizeof(rem));
                pos_ += sizeof(rem);
            }
            Size n = std::min<Size>(room(), all.size() - done);
            memcpy(bytes_.data() + pos_, all.data() + done, n);
            pos_ += uint32(n);
            done += n;
        }
        pos_ = uint32(MAXALIGN(pos_));
        if (pos_ > bytes_.size())
            pos_ = uint32(bytes_.size());
        return last_start_;
    }
    // A record of len filler bytes.
    XLogRecPtr add_bytes(uint32 len, uint8 rmid = 10, uint8 info = 0x10)
    {
        return add(rmid, info, Bytes(len, 'r'));
    }

  private:
    uint32 room() const { return uint32(bytes_.size()) - pos_; }
    void start_page(bool continues)
    {
        uint32 page = uint32(bytes_.size());
        bytes_.resize(page + XLOG_BLCKSZ, 0);
        WalLongPageHeader h{};
        h.std.xlp_magic = XLOG_PAGE_MAGIC;
        h.std.xlp_info = WAL_PAGE_BACKUPS_REMOVABLE | (continues ? WAL_PAGE_CONTINUES_RECORD : 0);
        h.std.xlp_tli = tli_;
        h.std.xlp_pageaddr = {log_, seg_ * XLogSegSize + page};
        uint32 size = SizeOfXLogShortPHD;
        if (page % XLogSegSize == 0) {
            h.std.xlp_info |= WAL_PAGE_LONG_HEADER;
            h.xlp_sysid = kSystemId;
            h.xlp_seg_size = XLogSegSize;
            h.xlp_xlog_blcksz = XLOG_BLCKSZ;
            size = SizeOfXLogLongPHD;
        }
        memcpy(bytes_.data() + page, &h, size);
        pos_ = page + size;
    }

    uint32 log_;
    uint32 seg_;
    TimeLineID tli_;
    Bytes bytes_;
    uint32 pos_ = 0;
    XLogRecPtr last_start_ = {0, 0};
};

inline void write_bytes(const std::string &path, const Bytes &bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    Size done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += Size(n);
    }
    close(fd);
}

// Writes a segment file of timeline tli under qx_xlog of the current directory.
inline void install_segment(const Bytes &bytes, uint32 log, uint32 seg, TimeLineID tli = 1)
{
    mkdir(XLOGDIR, 0700);
    char path[MAXQXPATH];
    XLogFilePath(path, tli, log, seg);
    write_bytes(path, bytes);
}

/*
 * What recovery sets before reading: the control file's system identifier,
 * the expected timelines (newest first), a fresh reader; undone at the end.
 */
class ReaderSetup {
  public:
    // own_control false keeps the control file a cluster already has.
    explicit ReaderSetup(std::vector<TimeLineID> tlis = {1}, bool own_control = true) : saved_control_(ControlFile)
    {
        memset(&control_, 0, sizeof(control_));
        control_.system_identifier = kSystemId;
        if (own_control)
            ControlFile = &control_;
        expectedTLIs = NIL;
        for (TimeLineID t : tlis)
            expectedTLIs = lappend_int(expectedTLIs, int32(t));
        recoveryTargetTLI = tlis.front();
        curFileTLI = 0;
        ReadRecPtr = EndRecPtr = {0, 0};
        reader_ = XLogReaderAllocate(XLogPageRead, nullptr);
    }
    ~ReaderSetup()
    {
        XLogReaderFree(reader_);
        if (xlogreader != nullptr) {
            XLogReaderFree(xlogreader);
            xlogreader = nullptr;
        }
        ControlFile = saved_control_;
        expectedTLIs = NIL;
        recoveryTargetTLI = 0;
        curFileTLI = 0;
    }
    ReaderSetup(const ReaderSetup &) = delete;
    ReaderSetup &operator=(const ReaderSetup &) = delete;
    XLogReaderState *reader() { return reader_; }

  private:
    ControlFileData control_;
    ControlFileData *saved_control_;
    XLogReaderState *reader_;
};

} // namespace walimage
