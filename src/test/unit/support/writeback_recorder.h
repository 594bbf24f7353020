// Records the ranges whose kernel writeback the file layer starts while a
// recorder lives, for tests of the storage manager and the buffer writers.
#pragma once

#include "corvex.h"

#include "storage/block.h"
#include "storage/fd.h"

#include <ostream>
#include <string>
#include <vector>

struct WritebackRange {
    std::string path;
    off_t offset;
    off_t nbytes;
    bool operator==(const WritebackRange &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const WritebackRange &r)
{
    return os << r.path << " [" << r.offset << ", +" << r.nbytes << ")";
}

// The range of blocks [first, first + nblocks) of the file at path.
inline WritebackRange BlockRange(const std::string &path, BlockNumber first, BlockNumber nblocks)
{
    return {path, (off_t) first * BLCKSZ, (off_t) nblocks * BLCKSZ};
}

class WritebackRecorder {
  public:
    WritebackRecorder() : saved_(file_writeback_observer)
    {
        current_ = this;
        file_writeback_observer = record;
    }
    ~WritebackRecorder()
    {
        file_writeback_observer = saved_;
        current_ = nullptr;
    }
    WritebackRecorder(const WritebackRecorder &) = delete;
    WritebackRecorder &operator=(const WritebackRecorder &) = delete;

    const std::vector<WritebackRange> &ranges() const { return ranges_; }
    void clear() { ranges_.clear(); }

  private:
    static void record(const char *path, off_t offset, off_t nbytes)
    {
        current_->ranges_.push_back({path, offset, nbytes});
    }
    static inline WritebackRecorder *current_ = nullptr;
    FileWritebackObserver saved_;
    std::vector<WritebackRange> ranges_;
};
