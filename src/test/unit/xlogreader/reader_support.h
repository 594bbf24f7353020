// What the reader's tests share: positions as text, reading on from a
// record, and a cluster with a buffer pool and a relation of a few pages.
#pragma once

#include "corvex.h"

#include "access/xlogreader.h"
#include "storage/bufmgr.h"
#include "support/buffer_relation.h"
#include "utils/resowner.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

inline std::string hex(XLogRecPtr p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%X/%X", p.xlogid, p.xrecoff);
    return buf;
}

// Reads from start on with ReadRecord at LOG; the starts of the records read before the reader stopped.
inline std::vector<std::string> read_records_from(XLogRecPtr start)
{
    std::vector<std::string> starts;
    for (XLogRecordHeader *rec = ReadRecord(&start, LOG, false); rec != nullptr; rec = ReadRecord(nullptr, LOG, false))
        starts.push_back(hex(ReadRecPtr));
    return starts;
}

// A WAL cluster whose buffer pool is open to the test, with relation 1663/1/16384 of pages() pages.
class ClusterWithRelation : public ::testing::Test {
  protected:
    virtual BlockNumber pages() const { return 3; }
    void SetUp() override
    {
        EnsureFileAccess();
        cluster_.emplace();
        InitBufferPoolAccess();
        owner_ = ResourceOwnerCreate(nullptr, "wal reader test");
        CurrentResourceOwner = owner_;
        rel_ = std::make_unique<BufferTestRelation>();
        rel_->extend(pages());
    }
    void TearDown() override
    {
        LWLockReleaseAll();
        UnlockBuffers();
        ResourceOwnerRelease(owner_, RELEASE_BEFORE_LOCKS, false, true);
        CurrentResourceOwner = nullptr;
        rel_.reset();
        smgrcloseall();
        cluster_.reset();
    }
    std::optional<WalCluster> cluster_;
    ResourceOwner owner_ = nullptr;
    std::unique_ptr<BufferTestRelation> rel_;
};
