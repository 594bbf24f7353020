/*
 * The backend status array: each backend publishes its pid, database, role,
 * client, state and current query in its own shared slot; any process reads
 * the slots without locks, by the change-count protocol, and the supervisor
 * reads a crashed backend's query text for its log.
 */
#include "corvex.h"

#include "qxmaster/qxstat.h"

#include "access/xact.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "port/atomics.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/ascii.h"
#include "utils/log_params.h"
#include "utils/memutils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// These pointers are per process: CreateSharedBackendStatus sets them in whichever process runs
// it, while the contents are laid out only where the area was not found. Readers test the array
// for null before they touch a slot.
BackendStatusEntry *BackendStatusArray = nullptr;
char *BackendAppnameBuffer = nullptr;
char *BackendClientHostnameBuffer = nullptr;
char *BackendActivityBuffer = nullptr;
/* Sizes fixed when the areas were created, so a later reader trusts no setting. */
Size BackendActivityBufferSize = 0;
// Distance in bytes between one backend's query text and the next, and so also the limit for a
// text together with its terminator.
int BackendActivitySliceSize = 0;

// Null in a process without a slot; each report function below tests it and returns without doing
// anything.
BackendStatusEntry *MyBEEntry = nullptr;

/* The snapshot: dense copies of the slots in use, with their own strings. */
BackendStatusEntry *localBackendStatusTable = nullptr;
// Zero until a snapshot is taken, and it counts filled entries of the table, not the size it was
// allocated with.
int localNumBackends = 0;

/* The owner's bracket around a change of its slot: odd while changing. */
void begin_write(BackendStatusEntry *entry)
{
    // Only the owner writes its slot, so a plain increment is enough. A count of 4 becomes 5 here,
    // and the barrier makes that visible before any field changes; without it a reader could copy
    // half-changed fields between two equal even counts.
    entry->st_changecount++;
    qx_write_barrier();
}

void end_write(BackendStatusEntry *entry)
{
    // Here the barrier comes first, so the fields are visible before the count turns even, 5 to 6.
    // A reader that started at 4 then finds 6 and retries, even if it never saw the odd value.
    qx_write_barrier();
    entry->st_changecount++;
    Assert((entry->st_changecount & 1) == 0);
}

int32 read_changecount(const BackendStatusEntry *entry)
{
    // The volatile access forces a fresh load on each pass of a retry loop. The barrier keeps
    // later reads of the slot from moving ahead of this count; before the closing count the caller
    // issues a barrier of its own.
    int32 count = *static_cast<const volatile int32 *>(&entry->st_changecount);
    qx_read_barrier();
    return count;
}

/* Copies at most size - 1 bytes of src and terminates. */
void copy_bounded(char *dst, const char *src, int size)
{
    // The size must be at least 1, and a size of 1 gives an empty string. With a size of 64 the
    // scan stops after 63 bytes, so a source whose terminator is missing for the moment cannot
    // lead it further.
    int n = 0;
    while (n < size - 1 && src[n] != '\0')
        n++;
    memcpy(dst, src, size_t(n));
    dst[n] = '\0';
}

void qxstat_read_current_status()
{
    // A snapshot already taken is kept until qxstat_clear_backend_snapshot, so successive calls in
    // between agree with each other.
    if (localBackendStatusTable != nullptr)
        return;
    if (BackendStatusArray == nullptr) {
        localNumBackends = 0;
        return;
    }
    qxstat_setup_memcxt();
    /* Shared memory laid out before the settings were read has no query slice: still room for the terminator. */
    const int qsize = std::max(BackendActivitySliceSize, 1);
    // Room for every slot is taken up front, because the number in use is known only after the
    // scan and may change while it runs.
    auto *table = static_cast<BackendStatusEntry *>(
        MemoryContextAlloc(qxStatLocalContext, sizeof(BackendStatusEntry) * size_t(MaxBackends)));
    char *appnames = static_cast<char *>(MemoryContextAlloc(qxStatLocalContext, size_t(BACKEND_NAME_LEN) * size_t(MaxBackends)));
    char *activities = static_cast<char *>(MemoryContextAlloc(qxStatLocalContext, size_t(qsize) * size_t(MaxBackends)));

    int count = 0;
    for (int i = 0; i < MaxBackends; i++) {
        const BackendStatusEntry *slot = &BackendStatusArray[i];
        BackendStatusEntry *local = &table[count];
        for (;;) {
            int32 before = read_changecount(slot);
            // The pid is read first, so a free slot costs neither the struct copy nor the strings.
            // A value that changes meanwhile is caught by the count check below.
            local->st_procpid = *static_cast<const volatile int32 *>(&slot->st_procpid);
            if (local->st_procpid > 0) {
                memcpy(static_cast<void *>(local), static_cast<const void *>(slot), sizeof(BackendStatusEntry));
                char *appname = appnames + size_t(count) * BACKEND_NAME_LEN;
                char *activity = activities + size_t(count) * size_t(qsize);
                copy_bounded(appname, slot->st_appname, BACKEND_NAME_LEN);
                copy_bounded(activity, slot->st_activity, qsize);
                // The struct copy brought along the slot's pointers into shared memory; these two
                // now lead to the private copies instead, which later reports by the owner do not
                // alter.
                local->st_appname = appname;
                local->st_activity = activity;
            }
            qx_read_barrier();
            int32 after = read_changecount(slot);
            if (before == after && (before & 1) == 0)
                break;
            /* The owner was changing its slot: let a cancel through, then read it again. */
            CHECK_FOR_INTERRUPTS();
        }
        // A free slot leaves the count alone, so the next slot overwrites the same local entry.
        // With only slots 0 and 2 in use, they land in entries 0 and 1.
        if (local->st_procpid > 0)
            count++;
    }
    localNumBackends = count;
    // Published last: if a cancel leaves the loop early, the pointer is still null and the next
    // call builds the snapshot from the start.
    localBackendStatusTable = table;
}

void qxstat_beshutdown_hook(int, Datum)
{
    /* A backend that never got a database has nothing of its own to send. */
    if (OidIsValid(MyDatabaseId))
        qxstat_report_stat(true);
    // The pid alone decides whether a slot is in use, so zeroing it is enough to release the slot.
    // The other fields stay behind until qxstat_bestart overwrites them for the next owner.
    if (MyBEEntry != nullptr) {
        begin_write(MyBEEntry);
        MyBEEntry->st_procpid = 0;
        end_write(MyBEEntry);
    }
}

} // namespace

Size BackendStatusShmemSize()
{
    // The sum has to cover the four areas that CreateSharedBackendStatus requests, with the name
    // length counted once for application names and once for client host names. An area added
    // there needs its term here.
    Size size = mul_size(sizeof(BackendStatusEntry), Size(MaxBackends));
    size = add_size(size, mul_size(BACKEND_NAME_LEN, Size(MaxBackends)));
    size = add_size(size, mul_size(BACKEND_NAME_LEN, Size(MaxBackends)));
    size = add_size(size, mul_size(Size(qxstat_track_activity_query_size), Size(MaxBackends)));
    return size;
}

void CreateSharedBackendStatus()
{
    bool found;
    Size size = mul_size(sizeof(BackendStatusEntry), Size(MaxBackends));
    // The array has to exist before the string areas, since their set-up loops store each slot's
    // string pointers in it. When the area is found already made, its contents and pointers are
    // left as they are.
    BackendStatusArray = static_cast<BackendStatusEntry *>(ShmemInitStruct("Backend Status Array", size, &found));
    if (!found)
        memset(static_cast<void *>(BackendStatusArray), 0, size);

    size = mul_size(BACKEND_NAME_LEN, Size(MaxBackends));
    BackendAppnameBuffer = static_cast<char *>(ShmemInitStruct("Backend Application Name Buffer", size, &found));
    if (!found) {
        memset(BackendAppnameBuffer, 0, size);
        for (int i = 0; i < MaxBackends; i++)
            BackendStatusArray[i].st_appname = BackendAppnameBuffer + size_t(i) * BACKEND_NAME_LEN;
    }

    BackendClientHostnameBuffer = static_cast<char *>(ShmemInitStruct("Backend Client Host Name Buffer", size, &found));
    if (!found) {
        memset(BackendClientHostnameBuffer, 0, size);
        for (int i = 0; i < MaxBackends; i++)
            BackendStatusArray[i].st_clienthostname = BackendClientHostnameBuffer + size_t(i) * BACKEND_NAME_LEN;
    }

    BackendActivitySliceSize = qxstat_track_activity_query_size;
    BackendActivityBufferSize = mul_size(Size(BackendActivitySliceSize), Size(MaxBackends));
    BackendActivityBuffer = static_cast<char *>(ShmemInitStruct("Backend Activity Buffer", BackendActivityBufferSize, &found));
    if (!found) {
        memset(BackendActivityBuffer, 0, BackendActivityBufferSize);
        for (int i = 0; i < MaxBackends; i++)
            BackendStatusArray[i].st_activity = BackendActivityBuffer + size_t(i) * size_t(BackendActivitySliceSize);
    }
}

void qxstat_initialize()
{
    /* Processes without a backend identifier (auxiliary ones) have no slot. */
    if (BackendStatusArray != nullptr && MyBackendId >= 1 && MyBackendId <= MaxBackends)
        MyBEEntry = &BackendStatusArray[MyBackendId - 1];
    else
        MyBEEntry = nullptr;
    // Registered even without a slot, because the hook may still have counters to send; it tests
    // for the slot itself.
    on_shmem_exit(qxstat_beshutdown_hook, 0);
}

void qxstat_bestart()
{
    // qxstat_initialize must have run before, as it chooses the slot.
    BackendStatusEntry *entry = MyBEEntry;
    if (entry == nullptr)
        return;

    /* Gather first, so the bracket holds only stores. */
    TimestampMicros proc_start = MyProcPort != nullptr ? MyProcPort->session_start : GetCurrentTimestamp();
    Oid userid = GetSessionUserId();
    SockAddr clientaddr;
    if (MyProcPort != nullptr)
        memcpy(&clientaddr, &MyProcPort->remote_address, sizeof(clientaddr));
    else
        memset(&clientaddr, 0, sizeof(clientaddr));

    /* A backend that died inside its bracket may have left the count odd. */
    do {
        // The loop ends on an odd count from either start: 6 becomes 7 in one step, while a
        // leftover 7 goes through 8 to 9. A single increment of 7 would present the slot as stable
        // while it is being filled.
        entry->st_changecount++;
    } while ((entry->st_changecount & 1) == 0);
    qx_write_barrier();

    entry->st_procpid = MyProcPid;
    entry->st_proc_start_timestamp = proc_start;
    entry->st_xact_start_timestamp = 0;
    entry->st_activity_start_timestamp = 0;
    entry->st_state_start_timestamp = 0;
    entry->st_databaseid = MyDatabaseId;
    entry->st_userid = userid;
    memcpy(&entry->st_clientaddr, &clientaddr, sizeof(clientaddr));
    entry->st_clienthostname[0] = '\0';
    entry->st_appname[0] = '\0';
    entry->st_activity[0] = '\0';
    entry->st_waiting = false;
    entry->st_state = STATE_UNDEFINED;
    /* Whatever is written into them later, the strings stay terminated. */
    entry->st_clienthostname[BACKEND_NAME_LEN - 1] = '\0';
    entry->st_appname[BACKEND_NAME_LEN - 1] = '\0';
    entry->st_activity[BackendActivitySliceSize - 1] = '\0';

    end_write(entry);

    if (MyProcPort != nullptr && MyProcPort->remote_host_name != nullptr)
        copy_bounded(entry->st_clienthostname, MyProcPort->remote_host_name, BACKEND_NAME_LEN);
    // This waits until the bracket is closed because qxstat_report_appname opens its own. Nested
    // inside, its increment would turn the odd count even in the middle of the change.
    if (application_name != nullptr && application_name[0] != '\0')
        qxstat_report_appname(application_name);
}

void qxstat_report_activity(BackendState state, const char *cmd_str)
{
    BackendStatusEntry *entry = MyBEEntry;
    if (entry == nullptr)
        return;
    TimestampMicros now = GetCurrentTimestamp();

    if (!qxstat_track_activities) {
        // The disabled state is stored once; later calls find it set and leave the slot untouched,
        // so its start time stays that of the switch.
        if (entry->st_state != STATE_DISABLED) {
            begin_write(entry);
            entry->st_state = STATE_DISABLED;
            entry->st_state_start_timestamp = now;
            end_write(entry);
        }
        return;
    }

    TimestampMicros start = GetCurrentStatementStartTimestamp();
    int len = 0;
    // Measured before the bracket to keep that short. With a slice of 1024 at most 1023 bytes
    // remain, and a multibyte character that would straddle the limit is dropped whole.
    if (cmd_str != nullptr)
        len = qx_mbcliplen(cmd_str, int32(strlen(cmd_str)), BackendActivitySliceSize - 1);

    begin_write(entry);
    entry->st_state = state;
    entry->st_state_start_timestamp = now;
    // A null command changes the state only: the previous query text and its start time stay
    // visible, for example when a backend goes idle.
    if (cmd_str != nullptr) {
        memcpy(entry->st_activity, cmd_str, size_t(len));
        entry->st_activity[len] = '\0';
        entry->st_activity_start_timestamp = start;
    }
    end_write(entry);
}

void qxstat_report_appname(const char *appname)
{
    BackendStatusEntry *entry = MyBEEntry;
    if (entry == nullptr || appname == nullptr)
        return;
    int len = qx_mbcliplen(appname, int32(strlen(appname)), BACKEND_NAME_LEN - 1);
    begin_write(entry);
    memcpy(entry->st_appname, appname, size_t(len));
    entry->st_appname[len] = '\0';
    end_write(entry);
}

void qxstat_report_xact_timestamp(TimestampMicros tstamp)
{
    BackendStatusEntry *entry = MyBEEntry;
    if (!qxstat_track_activities || entry == nullptr)
        return;
    begin_write(entry);
    entry->st_xact_start_timestamp = tstamp;
    end_write(entry);
}

void qxstat_report_waiting(bool waiting)
{
    BackendStatusEntry *entry = MyBEEntry;
    if (!qxstat_track_activities || entry == nullptr)
        return;
    /* One byte: readers see the old or the new value, so no bracket. */
    *static_cast<volatile bool *>(&entry->st_waiting) = waiting;
}

BackendStatusEntry *qxstat_fetch_stat_beentry(int beid)
{
    qxstat_read_current_status();
    // The number is a position in the dense snapshot, starting at 1, and not a backend identifier.
    // The result points into the snapshot, so it must not be used after the snapshot is cleared.
    if (beid < 1 || beid > localNumBackends)
        return nullptr;
    return &localBackendStatusTable[beid - 1];
}

int qxstat_fetch_stat_numbackends()
{
    qxstat_read_current_status();
    return localNumBackends;
}

void qxstat_clear_backend_snapshot()
{
    /* The memory goes with the snapshot context. */
    localBackendStatusTable = nullptr;
    localNumBackends = 0;
}

const char *qxstat_get_backend_current_activity(int pid, bool checkUser)
{
    if (BackendStatusArray == nullptr)
        return "<backend information not available>";
    for (int i = 0; i < MaxBackends; i++) {
        const BackendStatusEntry *slot = &BackendStatusArray[i];
        int32 found_pid;
        for (;;) {
            int32 before = read_changecount(slot);
            // Only the pid is read under the protocol; this search uses the live slots and neither
            // needs nor builds a snapshot.
            found_pid = *static_cast<const volatile int32 *>(&slot->st_procpid);
            qx_read_barrier();
            int32 after = read_changecount(slot);
            if (before == after && (before & 1) == 0)
                break;
            CHECK_FOR_INTERRUPTS();
        }
        if (found_pid != pid)
            continue;
        if (checkUser && !superuser() && slot->st_userid != GetUserId())
            return "<insufficient privilege>";
        if (slot->st_activity[0] == '\0')
            return "<command string not enabled>";
        // The pointer leads into the live slot, not to a copy, so the text can change while the
        // caller reads it.
        return slot->st_activity;
    }
    return "<backend information not available>";
}

const char *qxstat_get_crashed_backend_activity(int pid, char *buffer, int buflen)
{
    /* Shared memory may be damaged: no protocol, no lock, and no reference trusted. */
    if (BackendStatusArray == nullptr || BackendActivityBuffer == nullptr || buflen <= 0)
        return nullptr;
    const auto area_start = reinterpret_cast<uintptr_t>(BackendActivityBuffer);
    const uintptr_t area_end = area_start + BackendActivityBufferSize;
    const auto slice = uintptr_t(BackendActivitySliceSize);
    for (int i = 0; i < MaxBackends; i++) {
        const volatile BackendStatusEntry *slot = &BackendStatusArray[i];
        if (slot->st_procpid != pid)
            continue;
        const auto activity = reinterpret_cast<uintptr_t>(slot->st_activity);
        // The whole slice must lie inside the area. With ten slices of 1024 bytes, offset 9216
        // leaves exactly 1024 and passes, while 9217 leaves 1023 and is refused. Testing against
        // the end first keeps the unsigned subtraction from wrapping.
        if (activity < area_start || activity > area_end || area_end - activity < slice)
            return nullptr;
        const char *text = reinterpret_cast<const char *>(activity);
        if (text[0] == '\0')
            return nullptr;
        // The copy is bounded by the smaller of the caller's buffer and one slice, so it neither
        // overruns the buffer nor runs on into the next backend's text.
        ascii_safe_strlcpy(buffer, text, size_t(std::min(buflen, BackendActivitySliceSize)));
        return buffer;
    }
    return nullptr;
}
