// The backend status array over the process harness: the areas of a new
// segment, a slot's writes seen from another process, the effect of turning
// tracking off, the slot freed at exit, and the crashed-backend reader,
// which trusts no reference it finds in shared memory.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "qxmaster/qxstat.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "support/proc_harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

namespace {

// Bytes of activity text per slot. SetUp installs it before a test builds its harness, so the area
// sizes and slice offsets computed in the tests agree with the segment.
constexpr int QuerySize = 1024;

class StatusArray : public ::testing::Test {
  protected:
    // Both settings are process globals that later tests would inherit, so the old values are
    // kept. This runs before the test body creates its harness, and forked children start with the
    // values set here.
    void SetUp() override
    {
        saved_size_ = qxstat_track_activity_query_size;
        saved_track_ = qxstat_track_activities;
        qxstat_track_activity_query_size = QuerySize;
        qxstat_track_activities = true;
    }
    // The harness is local to the test body and already gone here, so restoring the size cannot
    // disagree with a living segment.
    void TearDown() override
    {
        qxstat_track_activity_query_size = saved_size_;
        qxstat_track_activities = saved_track_;
    }

    // One of the named areas of the segment, which must exist already.
    static char *area(const char *name, Size size)
    {
        // ShmemInitStruct reports through found whether the name was known. A wrong name must fail
        // the test, or the checks would read an area that nobody filled. EXPECT is used because
        // the fatal ASSERT form does not compile in a function that returns a value.
        bool found = false;
        char *p = static_cast<char *>(ShmemInitStruct(name, size, &found));
        EXPECT_TRUE(found) << name;
        return p;
    }
    static BackendStatusEntry *slots()
    {
        return reinterpret_cast<BackendStatusEntry *>(
            area("Backend Status Array", sizeof(BackendStatusEntry) * size_t(MaxBackends)));
    }
    static BackendStatusEntry *slot_of(pid_t pid)
    {
        // A child's pid is in the array from its "published" report until it exits, so callers
        // look it up in between. They keep the pointer afterwards, because a freed slot no longer
        // carries the pid.
        for (int i = 0; i < MaxBackends; i++)
            if (slots()[i].st_procpid == pid)
                return &slots()[i];
        return nullptr;
    }

    // A backend that publishes itself and then obeys "activity TEXT", "off",
    // "on", "xact N", "wait N", "appname TEXT" and "exit", answering "ok".
    static HarnessChild &publisher(ProcHarness &harness)
    {
        // The parent must read two reports, "ready" from the harness and then "published", before
        // it looks for the slot. After that there is one answer per command. Waiting for that
        // answer means the child's write is finished before the parent reads shared memory.
        return harness.fork_child(ChildKind::Backend, [](HarnessChild &self) {
            SetDatabaseEncoding(QX_UTF8);
            // User and database are set before qxstat_bestart, and the parent expects to find
            // these same values in the slot.
            SetSessionUserId(BOOTSTRAP_SUPERUSERID, true);
            MyDatabaseId = 1;
            qxstat_initialize();
            qxstat_bestart();
            self.report("published");
            for (;;) {
                std::string cmd = self.await();
                // The argument is all that follows the first space, so "activity SELECT 1" gives
                // "SELECT 1" with its inner space. A command without a space gives an empty
                // argument.
                std::string arg = cmd.find(' ') == std::string::npos ? "" : cmd.substr(cmd.find(' ') + 1);
                // rfind from position 0 is a prefix test. The off and on commands change this
                // process's own copy of the setting, while the parent's stays true.
                if (cmd.rfind("activity ", 0) == 0)
                    qxstat_report_activity(STATE_RUNNING, arg.c_str());
                else if (cmd == "off" || cmd == "on")
                    qxstat_track_activities = cmd == "on";
                else if (cmd.rfind("xact ", 0) == 0)
                    qxstat_report_xact_timestamp(std::stoll(arg));
                else if (cmd.rfind("wait ", 0) == 0)
                    qxstat_report_waiting(arg == "1");
                else if (cmd.rfind("appname ", 0) == 0)
                    qxstat_report_appname(arg.c_str());
                else if (cmd == "exit" || cmd == "<eof>")
                    return;
                // Leaving the loop skips this answer, so after "exit" the parent waits for the
                // process and not for "ok". A command that matches no branch is answered too.
                self.report("ok");
            }
        });
    }

    static std::string crashed(pid_t pid, int buflen = 1024)
    {
        std::string buffer(size_t(buflen), '#');
        const char *text = qxstat_get_crashed_backend_activity(pid, buffer.data(), buflen);
        return text == nullptr ? "<none>" : std::string(text);
    }

  private:
    int saved_size_ = 0;
    bool saved_track_ = true;
};

TEST_F(StatusArray, ANewSegmentsAreasAreZeroAndEachSlotPointsAtItsOwnSlices)
{
    ProcHarness harness;
    BackendStatusEntry *array = slots();
    const char *appnames = area("Backend Application Name Buffer", Size(BACKEND_NAME_LEN) * MaxBackends);
    const char *hosts = area("Backend Client Host Name Buffer", Size(BACKEND_NAME_LEN) * MaxBackends);
    const char *activities = area("Backend Activity Buffer", Size(QuerySize) * MaxBackends);
    for (int i = 0; i < MaxBackends; i++) {
        EXPECT_EQ(array[i].st_changecount, 0);
        EXPECT_EQ(array[i].st_procpid, 0);
        // Slot i's slices begin i slice lengths into their areas. With a QuerySize of 1024, slot
        // 2's activity text begins at byte 2048.
        EXPECT_EQ(array[i].st_appname, appnames + i * BACKEND_NAME_LEN);
        EXPECT_EQ(array[i].st_clienthostname, hosts + i * BACKEND_NAME_LEN);
        EXPECT_EQ(array[i].st_activity, activities + size_t(i) * QuerySize);
    }
    // ASSERT stops at the first byte that is not zero, where EXPECT could print a failure for
    // thousands of bytes.
    for (const auto &[base, size] : {std::pair{appnames, size_t(BACKEND_NAME_LEN) * MaxBackends},
                                     std::pair{hosts, size_t(BACKEND_NAME_LEN) * MaxBackends},
                                     std::pair{activities, size_t(QuerySize) * MaxBackends}})
        for (size_t b = 0; b < size; b++)
            ASSERT_EQ(base[b], 0) << "byte " << b;
    // The reported size must be the exact sum of the entry array, two name areas and the activity
    // area, with no padding added.
    EXPECT_EQ(BackendStatusShmemSize(),
              sizeof(BackendStatusEntry) * MaxBackends + 2 * size_t(BACKEND_NAME_LEN) * MaxBackends +
                  size_t(QuerySize) * MaxBackends);
}

TEST_F(StatusArray, ASlotIsPublishedChangedUnderAnEvenCountAndFreedAtExit)
{
    ProcHarness harness;
    // A backend that died inside its bracket left every count odd.
    for (int i = 0; i < MaxBackends; i++)
        slots()[i].st_changecount = 5;
    // Read before the fork, this is the lower limit for the slot's start time. A second reading at
    // the check gives the upper limit.
    TimestampMicros before = GetCurrentTimestamp();
    HarnessChild &child = publisher(harness);
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "published") << child.stderr_text();
    BackendStatusEntry *slot = slot_of(child.pid());
    ASSERT_NE(slot, nullptr);
    // The parent could not know which slot the child would take, so all were made odd. The others
    // return to an even count before the readers below are called, and the child's own slot stays
    // as published.
    for (int i = 0; i < MaxBackends; i++)
        if (&slots()[i] != slot)
            slots()[i].st_changecount = 0;
    // Two plain increments from 5 would give 7, which is still odd. Publication must therefore
    // repair the parity and not just add to the count.
    EXPECT_EQ(slot->st_changecount % 2, 0);
    EXPECT_EQ(slot->st_userid, Oid(BOOTSTRAP_SUPERUSERID));
    EXPECT_EQ(slot->st_databaseid, Oid(1));
    EXPECT_EQ(slot->st_state, STATE_UNDEFINED);
    // No client connection: a zero address and the time of publication.
    EXPECT_EQ(slot->st_clientaddr.addr.ss_family, 0);
    EXPECT_EQ(slot->st_clientaddr.salen, socklen_t(0));
    EXPECT_GE(slot->st_proc_start_timestamp, before);
    EXPECT_LE(slot->st_proc_start_timestamp, GetCurrentTimestamp());
    // Nothing has been reported yet, and the reader answers with this fixed text although tracking
    // is on.
    EXPECT_STREQ(qxstat_get_backend_current_activity(child.pid(), false), "<command string not enabled>");

    int32 count = slot->st_changecount;
    child.send("activity SELECT 'é'");
    ASSERT_EQ(child.next_report(), "ok");
    // One bracket adds one on entry and one on exit, so a count of 6 becomes 8. State and text
    // must change inside the same bracket.
    EXPECT_EQ(slot->st_changecount, count + 2);
    EXPECT_EQ(slot->st_state, STATE_RUNNING);
    EXPECT_STREQ(qxstat_get_backend_current_activity(child.pid(), false), "SELECT 'é'");
    EXPECT_STREQ(qxstat_get_backend_current_activity(child.pid() + 100000, false), "<backend information not available>");

    // An application name longer than its slice is cut before a character that does not fit whole.
    child.send("appname " + std::string(62, 'a') + "é");
    ASSERT_EQ(child.next_report(), "ok");
    // In UTF-8 é takes two bytes. After 62 letters it would end at byte 64 and leave no room for
    // the terminator, so both of its bytes go. After 61 letters the name is 63 bytes long and
    // fits.
    EXPECT_EQ(std::string(slot->st_appname), std::string(62, 'a'));
    child.send("appname " + std::string(61, 'a') + "é");
    ASSERT_EQ(child.next_report(), "ok");
    EXPECT_EQ(std::string(slot->st_appname), std::string(61, 'a') + "é");

    child.send("xact 12345");
    ASSERT_EQ(child.next_report(), "ok");
    EXPECT_EQ(slot->st_xact_start_timestamp, 12345);
    child.send("wait 1");
    ASSERT_EQ(child.next_report(), "ok");
    EXPECT_TRUE(slot->st_waiting);

    const pid_t pid = child.pid();
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
    // The harness still holds the segment, so the pointer is good after the child has gone. A
    // normal exit clears the pid, which is why the crashed-backend reader finds nothing for it.
    EXPECT_EQ(slot->st_procpid, 0);
    EXPECT_EQ(slot->st_changecount % 2, 0);
    EXPECT_EQ(crashed(pid), "<none>");
}

TEST_F(StatusArray, WithTrackingOffOnlyTheFirstReportMarksTheSlotDisabled)
{
    ProcHarness harness;
    HarnessChild &child = publisher(harness);
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "published") << child.stderr_text();
    BackendStatusEntry *slot = slot_of(child.pid());
    ASSERT_NE(slot, nullptr);
    child.send("activity SELECT 1");
    ASSERT_EQ(child.next_report(), "ok");

    child.send("off");
    ASSERT_EQ(child.next_report(), "ok");
    // The off command wrote nothing to the slot, so this is still the time of the SELECT 1 report.
    TimestampMicros old_change = slot->st_state_start_timestamp;
    child.send("activity SELECT 2");
    ASSERT_EQ(child.next_report(), "ok");
    EXPECT_EQ(slot->st_state, STATE_DISABLED);
    EXPECT_GT(slot->st_state_start_timestamp, old_change);
    // The disabling report changes state and time but leaves the old text. A reader has to go by
    // st_state to know that the text is out of date.
    EXPECT_STREQ(slot->st_activity, "SELECT 1");

    int32 count = slot->st_changecount;
    TimestampMicros disabled_at = slot->st_state_start_timestamp;
    // An unchanged count shows that no bracket was opened at all, which is stronger than finding
    // the same field values.
    for (const char *cmd : {"activity SELECT 3", "xact 777", "wait 1"}) {
        child.send(cmd);
        ASSERT_EQ(child.next_report(), "ok");
        EXPECT_EQ(slot->st_changecount, count) << cmd;
    }
    EXPECT_EQ(slot->st_state_start_timestamp, disabled_at);
    EXPECT_STREQ(slot->st_activity, "SELECT 1");
    EXPECT_EQ(slot->st_xact_start_timestamp, 0);
    EXPECT_FALSE(slot->st_waiting);

    child.send("on");
    ASSERT_EQ(child.next_report(), "ok");
    child.send("activity SELECT 4");
    ASSERT_EQ(child.next_report(), "ok");
    EXPECT_EQ(slot->st_state, STATE_RUNNING);
    EXPECT_STREQ(slot->st_activity, "SELECT 4");
    child.send("exit");
    EXPECT_EQ(harness.wait_child(child), 0);
}

TEST_F(StatusArray, TheCrashedBackendReaderTrustsNoReference)
{
    ProcHarness harness;
    HarnessChild &child = publisher(harness);
    ASSERT_EQ(child.next_report(), "ready");
    ASSERT_EQ(child.next_report(), "published") << child.stderr_text();
    const pid_t pid = child.pid();
    BackendStatusEntry *slot = slot_of(pid);
    ASSERT_NE(slot, nullptr);
    child.send("activity SELECT 'é' FROM t");
    ASSERT_EQ(child.next_report(), "ok");
    // SIGKILL gives the child no chance to run its exit code, so the slot keeps its pid and text
    // as after a real crash.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = harness.wait_child(child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(slot->st_procpid, pid);

    // Non-ASCII bytes are replaced, and the buffer's length bounds the copy.
    EXPECT_EQ(crashed(pid), "SELECT '?\?' FROM t");
    EXPECT_EQ(crashed(pid, 7), "SELECT");
    EXPECT_EQ(crashed(pid + 100000), "<none>");

    char *const own = slot->st_activity;
    const char *activities = area("Backend Activity Buffer", Size(QuerySize) * MaxBackends);
    const char *area_end = activities + size_t(QuerySize) * MaxBackends;
    static char outside[QuerySize] = "SELECT 'outside'";
    // The cases sit on both edges of the area. A reference is accepted up to area_end - QuerySize,
    // and one byte more would let the slice end outside.
    struct Case {
        const char *what;
        char *reference;
        std::string want;
    } cases[] = {
        {"its own slice", own, "SELECT '?\?' FROM t"},
        {"the last slice", const_cast<char *>(area_end - QuerySize), "<none>"}, /* empty */
        {"a slice that runs past the area", const_cast<char *>(area_end - QuerySize + 1), "<none>"},
        {"the area's end", const_cast<char *>(area_end), "<none>"},
        {"before the area", const_cast<char *>(activities - 1), "<none>"},
        {"memory elsewhere", outside, "<none>"},
    };
    // The last slice must hold text to tell "inside" from "empty".
    char *last = const_cast<char *>(area_end - QuerySize);
    // If the child took the last slot, both pointers name the same slice. Writing there would
    // spoil the text expected by the first case, so that text serves for both.
    bool last_is_own = last == own;
    if (!last_is_own)
        strcpy(last, "SELECT 'last'");
    cases[1].want = last_is_own ? "SELECT '?\?' FROM t" : "SELECT 'last'";
    for (const Case &c : cases) {
        // The child is dead and no longer writes the slot, so the parent can plant each reference
        // in its place.
        slot->st_activity = c.reference;
        EXPECT_EQ(crashed(pid), c.want) << c.what;
    }
    slot->st_activity = own;
    // An empty text and a refused reference give the same answer, so this check needs the good
    // reference back first.
    own[0] = '\0';
    EXPECT_EQ(crashed(pid), "<none>") << "an empty text";
    if (!last_is_own)
        last[0] = '\0';
}

} // namespace
