// The shared page cache on an instance of its own: eviction order, the
// error reports of failed reads and writes, pages that stay dirty until
// their fsync succeeded, truncation and the directory scan.
#include "corvex.h"

#include "access/slru.h"
#include "access/xlog.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "support/child_report.h"
#include "support/proc_harness.h"
#include "support/report_recorder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SMALL_SLOTS = 4;
constexpr int WIDE_SLOTS = 20;

// The instances live in the harness's segment; the room and the locks are
// asked for before the first harness builds shared memory.
const bool addin_requested = [] {
    RequestAddinLWLocks(2 + SMALL_SLOTS + WIDE_SLOTS);
    RequestAddinShmemSpace(add_size(SimpleLruShmemSize(SMALL_SLOTS, 0), SimpleLruShmemSize(WIDE_SLOTS, 0)) + 65536);
    return true;
}();

SlruCache SmallSlru;
SlruCache WideSlru;

bool IntPagePrecedes(int a, int b)
{
    return a < b;
}

bool IntPageFollows(int a, int b)
{
    return a > b;
}

int slot_of(SlruCache *cache, int page)
{
    SlruSharedState *shared = cache->state;
    for (int slot = 0; slot < shared->slotCount; slot++)
        if (shared->slotState[slot] != SlotEmpty && shared->slotPageNo[slot] == page)
            return slot;
    return -1;
}

std::string cached_pages(SlruCache *cache)
{
    SlruSharedState *shared = cache->state;
    std::string out;
    for (int slot = 0; slot < shared->slotCount; slot++) {
        if (!out.empty())
            out += ",";
        out += shared->slotState[slot] == SlotEmpty ? std::string("-") : std::to_string(shared->slotPageNo[slot]);
        if (shared->slotDirty[slot])
            out += "*";
    }
    return out;
}

bool file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

class SlruTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(addin_requested);
        SimpleLruInit(&SmallSlru, "Test small SLRU", SMALL_SLOTS, 0, LWLockAssign(), "slru_small");
        SmallSlru.pageOlder = IntPagePrecedes;
        SimpleLruInit(&WideSlru, "Test wide SLRU", WIDE_SLOTS, 0, LWLockAssign(), "slru_wide");
        WideSlru.pageOlder = IntPagePrecedes;
    }

    // Runs body in an attached backend with both directories present; its one report line.
    std::string in_child(const std::function<std::string()> &body)
    {
        return run_in_backend(harness_, [body] {
            mkdir("slru_small", 0700);
            mkdir("slru_wide", 0700);
            return body();
        });
    }

    ProcHarness harness_;
};

void lock(SlruCache *cache)
{
    LWLockAcquire(cache->state->cacheLock, LWM_EXCLUSIVE);
}

void unlock(SlruCache *cache)
{
    LWLockRelease(cache->state->cacheLock);
}

// Zeroes each page and writes it, so that it is cached clean and on disk.
void zero_and_write(SlruCache *cache, std::initializer_list<int> pages)
{
    for (int page : pages) {
        int slot = SimpleLruZeroPage(cache, page);
        cache->state->slotPages[slot][0] = char(page);
        SimpleLruWritePage(cache, slot);
    }
}

TEST_F(SlruTest, EvictsTheLeastRecentlyUsedButNeverTheNewestPage)
{
    std::string result = in_child([] {
        std::string out;
        lock(&SmallSlru);
        zero_and_write(&SmallSlru, {0, 1, 2, 3});
        SimpleLruReadPage(&SmallSlru, 0, true, 0); /* page 1 is now the least recently used */
        SimpleLruZeroPage(&SmallSlru, 4);
        out += cached_pages(&SmallSlru) + " ";

        /* The newest page is the least recently used one and still stays. */
        zero_and_write(&SmallSlru, {10, 11, 12, 13});
        SimpleLruReadPage(&SmallSlru, 10, true, 0);
        SimpleLruReadPage(&SmallSlru, 11, true, 0);
        SimpleLruReadPage(&SmallSlru, 12, true, 0);
        SimpleLruZeroPage(&SmallSlru, 14);
        out += std::to_string(slot_of(&SmallSlru, 10)) + "/" + std::to_string(slot_of(&SmallSlru, 13) >= 0) + " ";

        /* Equal age: the page that is older by the user's order goes. */
        zero_and_write(&SmallSlru, {20, 21, 22, 23});
        SlruSharedState *shared = SmallSlru.state;
        shared->slotLastUse[slot_of(&SmallSlru, 20)] = 1;
        shared->slotLastUse[slot_of(&SmallSlru, 21)] = 1;
        SimpleLruZeroPage(&SmallSlru, 24);
        out += std::to_string(slot_of(&SmallSlru, 20)) + "/" + std::to_string(slot_of(&SmallSlru, 21) >= 0) + " ";

        SimpleLruWritePage(&SmallSlru, slot_of(&SmallSlru, 24));
        zero_and_write(&SmallSlru, {30, 31, 32, 33});
        SmallSlru.pageOlder = IntPageFollows;
        shared->slotLastUse[slot_of(&SmallSlru, 30)] = 1;
        shared->slotLastUse[slot_of(&SmallSlru, 31)] = 1;
        SimpleLruZeroPage(&SmallSlru, 10);
        out += std::to_string(slot_of(&SmallSlru, 30) >= 0) + "/" + std::to_string(slot_of(&SmallSlru, 31));
        unlock(&SmallSlru);
        return out;
    });
    // Slot 1 (page 1) took page 4; page 13 outlived 10 although used least recently.
    EXPECT_EQ(result, "0,4*,2,3 -1/1 -1/1 1/-1");
}

TEST_F(SlruTest, ReadFailuresNameTheFileAndLeaveTheSlotEmpty)
{
    std::string result = in_child([] {
        std::string out;
        out += attempt([] {
            lock(&SmallSlru);
            SimpleLruReadPage(&SmallSlru, 40, true, 77);
        });
        out += " | slot " + std::to_string(slot_of(&SmallSlru, 40));

        /* During replay a missing segment reads as zeroes. */
        {
            ReportRecorder rec;
            InRecovery = true;
            lock(&SmallSlru);
            int slot = SimpleLruReadPage(&SmallSlru, 40, true, 77);
            out += " | zero " + std::to_string(int(SmallSlru.state->slotPages[slot][100]));
            unlock(&SmallSlru);
            InRecovery = false;
            out += rec.has(LOG, "file \"slru_small/0001\" doesn't exist, reading as zeroes") ? " logged" : " silent";
        }

        /* A segment shorter than the page's end. */
        int fd = open("slru_small/0002", O_WRONLY | O_CREAT, 0600);
        char junk[8200] = {};
        (void) !write(fd, junk, sizeof(junk));
        close(fd);
        out += " | " + attempt([] {
            lock(&SmallSlru);
            SimpleLruReadPage(&SmallSlru, 65, true, 5);
        });
        return out;
    });
    EXPECT_EQ(result,
              "58P01 could not access status of transaction 77 / Could not open file \"slru_small/0001\": No such file "
              "or directory. | slot -1 | zero 0 logged | XX000 could not access status of transaction 5 / Could not "
              "read from file \"slru_small/0002\" at offset 8192: Success.");
}

TEST_F(SlruTest, FailedWritesAndSyncsLeaveThePageDirty)
{
    std::string result = in_child([] {
        std::string out;
        lock(&SmallSlru);
        int slot = SimpleLruZeroPage(&SmallSlru, 1);
        SmallSlru.state->slotPages[slot][0] = 'A';
        unlock(&SmallSlru);

        FileInjectFault(FileFaultOp::Write, "*slru_small/0000", 1, ENOSPC);
        out += attempt([slot] {
            lock(&SmallSlru);
            SimpleLruWritePage(&SmallSlru, slot);
        });
        out += " " + cached_pages(&SmallSlru);

        /* Written alone, the page is fsynced at once. */
        FileInjectFault(FileFaultOp::Sync, "*slru_small/0000", 1, EIO);
        out += " | " + attempt([slot] {
            lock(&SmallSlru);
            SimpleLruWritePage(&SmallSlru, slot);
        });
        out += " " + cached_pages(&SmallSlru);

        /* Through a flush, the sync comes at its end: until it succeeds the page is not clean. */
        FileInjectFault(FileFaultOp::Sync, "*slru_small/0000", 1, EIO);
        out += " | " + attempt([] { SimpleLruFlush(&SmallSlru, true); });
        out += " " + cached_pages(&SmallSlru);
        out += " | " + attempt([] { SimpleLruFlush(&SmallSlru, true); });
        out += " " + cached_pages(&SmallSlru);
        FileClearFaults();

        /* A clean page is not written again. */
        FileInjectFault(FileFaultOp::Write, "*slru_small/0000", 1, EIO);
        out += " " + attempt([slot] {
            lock(&SmallSlru);
            SimpleLruWritePage(&SmallSlru, slot);
            unlock(&SmallSlru);
        });
        FileClearFaults();

        char buf[1];
        int fd = open("slru_small/0000", O_RDONLY);
        (void) !pread(fd, buf, 1, 8192);
        close(fd);
        out += std::string(" ") + buf[0];
        return out;
    });
    EXPECT_EQ(result,
              "53100 could not access status of transaction 0 / Could not write to file \"slru_small/0000\" at offset "
              "8192: No space left on device. 1*,-,-,- | 58030 could not access status of transaction 0 / Could not "
              "fsync file \"slru_small/0000\": Input/output error. 1*,-,-,- | 58030 could not access status of "
              "transaction 0 / Could not fsync file \"slru_small/0000\": Input/output error. 1*,-,-,- | ok 1,-,-,- ok A");
}

// A process that died during a read or a write left the slot busy with
// its I/O lock released: the next process to wait for it repairs the slot.
TEST_F(SlruTest, IoLeftBehindByADeadProcessIsRepaired)
{
    std::string result = in_child([] {
        std::string out;
        SlruSharedState *shared = SmallSlru.state;
        lock(&SmallSlru);
        zero_and_write(&SmallSlru, {5, 6});

        /* A read that never finished: the slot empties and the page is read again. */
        int slot = slot_of(&SmallSlru, 5);
        shared->slotPages[slot][0] = 'J';
        shared->slotState[slot] = SlotReading;
        slot = SimpleLruReadPage(&SmallSlru, 5, true, 0);
        out += std::to_string(int(shared->slotPages[slot][0])) + (shared->slotDirty[slot] ? "*" : "") + " ";

        /* A write that never finished: the page is dirty again and the next write goes out. */
        slot = slot_of(&SmallSlru, 6);
        shared->slotPages[slot][0] = 'W';
        shared->slotState[slot] = SlotWriting;
        SimpleLruWritePage(&SmallSlru, slot);
        out += std::to_string(int(shared->slotState[slot])) + (shared->slotDirty[slot] ? "*" : "");
        unlock(&SmallSlru);

        char buf[1] = {};
        int fd = open("slru_small/0000", O_RDONLY);
        (void) !pread(fd, buf, 1, 6 * BLCKSZ);
        close(fd);
        out += std::string(" ") + buf[0];
        return out;
    });
    EXPECT_EQ(result, "5 2 W");
}

TEST_F(SlruTest, FlushSyncsEverySegmentBeyondTheKeptFiles)
{
    std::string result = in_child([] {
        std::string out;
        auto dirty_all = [] {
            lock(&WideSlru);
            for (int seg = 0; seg <= MAX_FLUSH_BUFFERS; seg++)
                SimpleLruZeroPage(&WideSlru, seg * SLRU_PAGES_PER_SEGMENT);
            unlock(&WideSlru);
        };
        auto dirty_count = [] {
            int n = 0;
            for (int slot = 0; slot < WideSlru.state->slotCount; slot++)
                n += WideSlru.state->slotDirty[slot];
            return std::to_string(n);
        };
        /* The 17th segment is synced on its own as it is written. */
        dirty_all();
        FileInjectFault(FileFaultOp::Sync, "*slru_wide/0010", 1, EIO);
        auto flush = [&out, &dirty_count] {
            out += attempt([] { SimpleLruFlush(&WideSlru, true); });
            out += " " + dirty_count();
        };
        flush();
        out += " | ";
        flush();

        /* A kept file's failed sync leaves only its own page dirty. */
        dirty_all();
        FileInjectFault(FileFaultOp::Sync, "*slru_wide/0003", 1, EIO);
        out += " | ";
        flush();
        out += " ";
        out += std::to_string(WideSlru.state->slotDirty[slot_of(&WideSlru, 3 * SLRU_PAGES_PER_SEGMENT)]);
        FileClearFaults();
        return out;
    });
    EXPECT_EQ(result,
              "58030 could not access status of transaction 0 / Could not fsync file \"slru_wide/0010\": "
              "Input/output error. 17 | ok 0 | 58030 could not access status of transaction 0 / Could not fsync "
              "file \"slru_wide/0003\": Input/output error. 1 1");
}

// Processes reading, changing, evicting and flushing pages of a cache three
// times smaller than the pages in use: no change is lost, no page mixed up.
TEST_F(SlruTest, ConcurrentChangesSurviveEviction)
{
    constexpr int PAGES = 12, WORKERS = 3, ROUNDS = 3000;
    std::string prepared = in_child([] {
        lock(&SmallSlru);
        for (int page = 0; page < PAGES; page++) {
            int slot = SimpleLruZeroPage(&SmallSlru, page);
            SmallSlru.state->slotPages[slot][0] = char('a' + page);
        }
        unlock(&SmallSlru);
        SimpleLruFlush(&SmallSlru, true);
        return std::string("prepared");
    });
    ASSERT_EQ(prepared, "prepared");

    std::vector<HarnessChild *> workers;
    for (int w = 0; w < WORKERS; w++) {
        workers.push_back(&harness_.fork_child(ChildKind::Backend, [w](HarnessChild &self) {
            self.await();
            int mixed_up = 0;
            for (int i = 0; i < ROUNDS; i++) {
                int page = (i * 7 + w * 5) % PAGES;
                if (i % 3 == 0) {
                    int slot = SimpleLruReadPage_ReadOnly(&SmallSlru, page, 0);
                    mixed_up += SmallSlru.state->slotPages[slot][0] != char('a' + page);
                    unlock(&SmallSlru);
                    continue;
                }
                lock(&SmallSlru);
                int slot = SimpleLruReadPage(&SmallSlru, page, true, 0);
                char *data = SmallSlru.state->slotPages[slot];
                mixed_up += data[0] != char('a' + page);
                auto *counter = reinterpret_cast<int32 *>(data + 64 + 4 * w);
                (*counter)++;
                SmallSlru.state->slotDirty[slot] = true;
                unlock(&SmallSlru);
            }
            self.report(std::to_string(mixed_up));
        }));
        ASSERT_EQ(workers.back()->next_report(), "ready");
    }
    /* Flushes meanwhile: changes made while a written page waits for its fsync stay dirty. */
    HarnessChild &flusher = harness_.fork_child(ChildKind::Backend, [](HarnessChild &self) {
        self.await();
        for (int i = 0; i < 1000; i++)
            SimpleLruFlush(&SmallSlru, true);
        self.report("flushed");
    });
    ASSERT_EQ(flusher.next_report(), "ready");
    flusher.send("go");
    for (HarnessChild *w : workers)
        w->send("go");
    for (HarnessChild *w : workers) {
        EXPECT_EQ(w->next_report(60000), "0");
        EXPECT_EQ(harness_.wait_child(*w), 0) << w->stderr_text();
    }

    EXPECT_EQ(flusher.next_report(60000), "flushed");
    EXPECT_EQ(harness_.wait_child(flusher), 0) << flusher.stderr_text();

    std::string counts = in_child([] {
        SimpleLruFlush(&SmallSlru, true);
        std::string out;
        int fd = open("slru_small/0000", O_RDONLY);
        for (int page = 0; page < PAGES; page++) {
            int32 counter[WORKERS];
            (void) !pread(fd, counter, sizeof(counter), off_t(page) * BLCKSZ + 64);
            for (int w = 0; w < WORKERS; w++)
                out += std::to_string(counter[w]) + ",";
        }
        close(fd);
        return out;
    });
    // What each worker added to each page: its rounds that changed that page.
    std::string expect;
    for (int page = 0; page < PAGES; page++)
        for (int w = 0; w < WORKERS; w++) {
            int n = 0;
            for (int i = 0; i < ROUNDS; i++)
                n += i % 3 != 0 && (i * 7 + w * 5) % PAGES == page;
            expect += std::to_string(n) + ",";
        }
    EXPECT_EQ(counts, expect);
}

TEST_F(SlruTest, TruncationKeepsTheCutoffSegmentAndIgnoresOtherNames)
{
    std::string result = in_child([] {
        std::string out;
        lock(&SmallSlru);
        zero_and_write(&SmallSlru, {0, 32, 64, 96});
        unlock(&SmallSlru);
        for (const char *junk : {"slru_small/000a", "slru_small/00000", "slru_small/ABC", "slru_small/0001.tmp"})
            close(open(junk, O_WRONLY | O_CREAT, 0600));

        int cutoff = 100;
        out += SlruScanDirectory(&SmallSlru, SlruScanDirCbReportPresence, &cutoff) ? "present" : "absent";
        SimpleLruTruncate(&SmallSlru, 70);
        for (const char *name : {"0000", "0001", "0002", "0003", "000a", "00000", "ABC", "0001.tmp"})
            out += std::string(" ") + name + (file_exists((std::string("slru_small/") + name).c_str()) ? "+" : "-");
        out += " " + cached_pages(&SmallSlru);
        cutoff = 64;
        out += SlruScanDirectory(&SmallSlru, SlruScanDirCbReportPresence, &cutoff) ? " present" : " absent";

        /* A cutoff past the newest page removes nothing. */
        ReportRecorder rec;
        SimpleLruTruncate(&SmallSlru, 200);
        out += rec.has(LOG, "could not truncate directory \"slru_small\": apparent wraparound") ? " refused" : " ?";
        out += file_exists("slru_small/0002") ? " kept" : " removed";

        SlruScanDirectory(&SmallSlru, SlruScanDirCbDeleteAll, nullptr);
        out += file_exists("slru_small/0003") || !file_exists("slru_small/000a") ? " left" : " all gone";
        return out;
    });
    EXPECT_EQ(result,
              "present 0000- 0001- 0002+ 0003+ 000a+ 00000+ ABC+ 0001.tmp+ -,-,64,96 absent refused kept all gone");
}

} // namespace
