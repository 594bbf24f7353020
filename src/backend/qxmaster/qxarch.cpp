/*
 * The WAL archiver: started by the supervisor when archiving is on, it runs
 * archive_command once per finished WAL file, oldest name first, and marks
 * each file archived by renaming its ".ready" status file to ".done". It
 * shares nothing with the server but those status files, the configuration
 * file and signals, so it may die and be started again at any time.
 */
#include "corvex.h"

#include "qxmaster/qxarch.h"

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/sysutil.h"
#include "qxmaster/qxmaster.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/qmsignal.h"
#include "storage/qx_shmem.h"
#include "utils/guc.h"
#include "utils/ps_status.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr int NUM_ARCHIVE_RETRIES = 3;
/* Seconds between scans when nobody wakes the archiver, and of grace after SIGTERM. */
constexpr int QXARCH_AUTOWAKE_INTERVAL = 60;
constexpr unsigned QXARCH_RESTART_INTERVAL = 10;
constexpr int MIN_XFN_CHARS = 16;
/* Segment, timeline history and backup history names use only these. */
constexpr std::string_view VALID_XFN_CHARS = "0123456789ABCDEF.history.backup";
constexpr std::string_view READY_SUFFIX = ".ready";
/* Room for a process title's activity text. */
constexpr size_t ACTIVITY_LEN = 81;

static_assert(QXARCH_MAX_NAME_LEN == 40);

/* Supervisor: when the archiver was last forked (or tried to be). */
time_t last_qxarch_start_time = 0;

volatile sig_atomic_t got_SIGHUP = false;
volatile sig_atomic_t got_SIGTERM = false;
volatile sig_atomic_t wakened = false;
volatile sig_atomic_t ready_to_stop = false;
Latch mainloop_latch;

void ArchSigHupHandler(int)
{
    RaiseFlagAndSetLatch(got_SIGHUP, &mainloop_latch);
}

void ArchSigTermHandler(int)
{
    RaiseFlagAndSetLatch(got_SIGTERM, &mainloop_latch);
}

void qxarch_waken(int)
{
    RaiseFlagAndSetLatch(wakened, &mainloop_latch);
}

void qxarch_waken_stop(int)
{
    RaiseFlagAndSetLatch(ready_to_stop, &mainloop_latch);
}

/* SIGQUIT: nothing of this process needs tidying, so it ends on the spot. */
void qxarch_exit(int)
{
    _exit(1);
}

void set_activity(const char *fmt, const char *xlog)
{
    char activity[ACTIVITY_LEN];
    snprintf(activity, sizeof(activity), fmt, xlog);
    set_ps_display(activity, false);
}

/*
 * The name filter is what keeps a status file's name from changing what the
 * shell runs: only these characters, at these lengths, reach the command.
 */
bool is_ready_status_name(std::string_view name)
{
    if (name.size() < MIN_XFN_CHARS + READY_SUFFIX.size() || name.size() > QXARCH_MAX_NAME_LEN + READY_SUFFIX.size())
        return false;
    std::string_view base = name.substr(0, name.size() - READY_SUFFIX.size());
    return base.find_first_not_of(VALID_XFN_CHARS) == std::string_view::npos &&
           name.substr(base.size()) == READY_SUFFIX;
}

/* Sleeps a whole second even when a wake-up signal cuts a sleep short; SIGTERM ends it early. */
void sleep_between_tries()
{
    long left_us = 1000000L;
    while (!got_SIGTERM && left_us > 0) {
        struct timespec before, after;
        clock_gettime(CLOCK_MONOTONIC, &before);
        qx_usleep(left_us);
        clock_gettime(CLOCK_MONOTONIC, &after);
        left_us -= (after.tv_sec - before.tv_sec) * 1000000L + (after.tv_nsec - before.tv_nsec) / 1000;
    }
}

void qxarch_ArchiverCopyLoop()
{
    char xlog[QXARCH_MAX_NAME_LEN + 1];
    while (qxarch_readyXlog(xlog)) {
        for (int failures = 0;;) {
            if (got_SIGTERM || !QxmasterIsAlive())
                return;
            /* A command corrected by a reload is used at once. */
            if (got_SIGHUP) {
                got_SIGHUP = false;
                ProcessConfigFile(QXC_SIGHUP);
            }
            if (XLogArchiveCommand == nullptr || XLogArchiveCommand[0] == '\0') {
                ereport(WARNING, (errmsg("archive_mode enabled, yet archive_command is not set")));
                return;
            }
            if (qxarch_archiveXlog(xlog)) {
                qxarch_archiveDone(xlog);
                break;
            }
            if (++failures >= NUM_ARCHIVE_RETRIES) {
                /* The file stays the oldest ready one, so nothing later passes it. */
                ereport(WARNING,
                        (errmsg("transaction log file \"%s\" could not be archived: too many failures", xlog)));
                return;
            }
            sleep_between_tries();
        }
    }
}

void qxarch_MainLoop()
{
    time_t last_sigterm_time = 0;
    time_t last_copy_time = 0;
    /* The first pass archives what is already ready. */
    wakened = true;
    do {
        ResetLatch(&mainloop_latch);
        bool time_to_stop = ready_to_stop;

        if (got_SIGHUP) {
            got_SIGHUP = false;
            ProcessConfigFile(QXC_SIGHUP);
        }
        if (got_SIGTERM) {
            time_t curtime = time(nullptr);
            if (last_sigterm_time == 0)
                last_sigterm_time = curtime;
            else if (curtime - last_sigterm_time >= time_t(QXARCH_AUTOWAKE_INTERVAL))
                break;
        }
        if (wakened || time_to_stop) {
            wakened = false;
            qxarch_ArchiverCopyLoop();
            last_copy_time = time(nullptr);
        }
        if (time_to_stop)
            break;

        long timeout = QXARCH_AUTOWAKE_INTERVAL - long(time(nullptr) - last_copy_time);
        if (timeout <= 0) {
            wakened = true;
        } else {
            int rc = WaitLatch(&mainloop_latch, WAKE_ON_LATCH | WAKE_ON_TIMEOUT | WAKE_ON_QXMASTER_DEATH,
                               timeout * 1000L);
            if (rc & WAKE_ON_TIMEOUT)
                wakened = true;
        }
    } while (QxmasterIsAlive());
}

} // namespace

int qxarch_start()
{
    if (!XLogArchivingActive())
        return 0;
    return StartThrottledChild(&last_qxarch_start_time, QXARCH_RESTART_INTERVAL, "archiver", QxArchiverMain);
}

void QxArchiverMain(int, char *[])
{
    IsUnderQxmaster = true;
    MyProcPid = getpid();
    InitLatch(&mainloop_latch);
    MyStartTime = int64(time(nullptr));

    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    InstallChildSignals({.hup = ArchSigHupHandler,
                         .intr = SIG_IGN,
                         .term = ArchSigTermHandler,
                         .quit = qxarch_exit,
                         .alarm = SIG_IGN,
                         .usr1 = qxarch_waken,
                         .usr2 = qxarch_waken_stop});
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    init_ps_display("archiver process", "", "", "");

    qxarch_MainLoop();
    exit(0);
}

bool qxarch_build_command(char *buf, const char *command, const char *path, const char *fname)
{
    size_t len = 0;
    bool fits = true;
    auto append = [&](std::string_view text) {
        size_t room = size_t(QXARCH_MAX_COMMAND_LEN) - len;
        if (text.size() > room) {
            fits = false;
            text = text.substr(0, room);
        }
        memcpy(buf + len, text.data(), text.size());
        len += text.size();
    };
    for (const char *sp = command; *sp != '\0'; sp++) {
        if (sp[0] == '%' && (sp[1] == 'p' || sp[1] == 'f' || sp[1] == '%')) {
            append(sp[1] == 'p' ? std::string_view(path) : sp[1] == 'f' ? std::string_view(fname) : "%");
            sp++;
        } else {
            append(std::string_view(sp, 1));
        }
    }
    buf[len] = '\0';
    return fits;
}

bool qxarch_archiveXlog(const char *xlog)
{
    char pathname[MAXQXPATH];
    snprintf(pathname, sizeof(pathname), "%s/%s", XLOGDIR, xlog);
    make_native_path(pathname);

    char xlogarchcmd[QXARCH_MAX_COMMAND_LEN + 1];
    if (!qxarch_build_command(xlogarchcmd, XLogArchiveCommand, pathname, xlog)) {
        /* A cut command might succeed without archiving anything: it is not run at all. */
        ereport(LOG, (errmsg("archive command for transaction log file \"%s\" is longer than %d characters", xlog,
                             QXARCH_MAX_COMMAND_LEN),
                      errdetail("The failed archive command was: %s", xlogarchcmd)));
        set_activity("failed on %s", xlog);
        return false;
    }
    ereport(DEBUG3, (errmsg_internal("executing archive command \"%s\"", xlogarchcmd)));
    set_activity("archiving %s", xlog);

    int rc = system(xlogarchcmd);
    if (rc == 0) {
        ereport(DEBUG1, (errmsg("archived transaction log file \"%s\"", xlog)));
        set_activity("last was %s", xlog);
        return true;
    }

    /* The shell reports a command killed by a signal as an exit code above 128. */
    int exit_byte = (rc >> 8) & 0xFF;
    int low_byte = rc & 0xFF;
    int lev = exit_byte > 128 ? FATAL : LOG;
    if (low_byte == 0)
        ereport(lev, (errmsg("archive command failed with exit code %d", exit_byte),
                      errdetail("The failed archive command was: %s", xlogarchcmd)));
    else if (exit_byte == 0)
        ereport(FATAL, (errmsg("archive command was terminated by signal %d", rc & 0x7F),
                        errdetail("The failed archive command was: %s", xlogarchcmd)));
    else
        ereport(lev, (errmsg("archive command exited with unrecognized status %d", rc),
                      errdetail("The failed archive command was: %s", xlogarchcmd)));
    set_activity("failed on %s", xlog);
    return false;
}

bool qxarch_readyXlog(char *xlog)
{
    char status_dir[MAXQXPATH];
    snprintf(status_dir, sizeof(status_dir), "%s/archive_status", XLOGDIR);
    DIR *rldir = AllocateDir(status_dir);
    if (rldir == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open archive status directory \"%s\": %m", status_dir)));

    char newxlog[QXARCH_MAX_NAME_LEN + READY_SUFFIX.size() + 1];
    bool found = false;
    struct dirent *rlde;
    while ((rlde = ReadDir(rldir, status_dir)) != nullptr) {
        std::string_view name(rlde->d_name);
        if (!is_ready_status_name(name))
            continue;
        /* Byte order, so timeline 1's files go before timeline 2's. */
        if (!found || strcmp(rlde->d_name, newxlog) < 0) {
            memcpy(newxlog, name.data(), name.size() + 1);
            found = true;
        }
    }
    FreeDir(rldir);
    if (!found)
        return false;
    size_t baselen = strlen(newxlog) - READY_SUFFIX.size();
    memcpy(xlog, newxlog, baselen);
    xlog[baselen] = '\0';
    return true;
}

void qxarch_archiveDone(const char *xlog)
{
    char rlogready[MAXQXPATH];
    char rlogdone[MAXQXPATH];
    StatusFilePath(rlogready, xlog, ".ready");
    StatusFilePath(rlogdone, xlog, ".done");
    if (rename(rlogready, rlogdone) < 0)
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not rename file \"%s\" to \"%s\": %m", rlogready, rlogdone)));
}
