/*
 * The log collector: reads the chunks every server process writes into one
 * pipe, joins the chunks of each writer's messages and appends the messages
 * to the plain and CSV log files, which it rotates by age, size and request.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "qxmaster/syslogger.h"
#include "qxtime.h"
#include "storage/ipc.h"
#include "storage/qx_shmem.h"
#include "storage/latch.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool redirection_done = false;
bool am_syslogger = false;
int syslogPipe[2] = {-1, -1};
int64 first_syslogger_file_time = 0;

/* Longest expanded log file name. */
static constexpr int MAXLOGFILENAME = 1024;
/* The read buffer holds two maximal chunks. */
static constexpr int READ_BUF_SIZE = 2 * PIPE_CHUNK_SIZE;
/* Pending messages are spread over this many lists by writer pid. */
static constexpr int NBUFFER_LISTS = 256;

/* A message whose last chunk has not arrived yet; pid 0 marks a free record. */
struct PendingMessage {
    int32 pid;
    StringInfoData data;
    PendingMessage *next;
};

static PendingMessage *buffer_lists[NBUFFER_LISTS];

static FILE *syslogFile = nullptr;
static FILE *csvlogFile = nullptr;
static char *last_file_name = nullptr;
static char *last_csv_file_name = nullptr;

static int64 next_rotation_time = 0;
static bool rotation_disabled = false;
static bool pipe_eof_seen = false;
static volatile sig_atomic_t got_SIGHUP = false;
static volatile sig_atomic_t rotation_requested = false;
static Latch sysLoggerLatch;

static char *currentLogDir = nullptr;
static char *currentLogFilename = nullptr;
static int currentLogRotationAge = 0;

/* Which files a rotation is for. */
static constexpr int ROTATE_PLAIN = 1;
static constexpr int ROTATE_CSV = 2;

/* ---- files ---- */

char *logfile_getname(int64 timestamp, const char *suffix)
{
    char *filename = (char *) palloc(MAXLOGFILENAME);
    snprintf(filename, MAXLOGFILENAME, "%s/", Log_directory);
    size_t len = strlen(filename);

    EpochSeconds t = timestamp;
    BrokenDownTime *tm = qx_localtime(&t, log_timezone);
    qx_strftime(filename + len, MAXLOGFILENAME - len, Log_filename, tm);

    if (suffix != nullptr) {
        len = strlen(filename);
        if (len > 4 && strcmp(filename + (len - 4), ".log") == 0)
            len -= 4;
        snprintf(filename + len, MAXLOGFILENAME - len, "%s", suffix);
    }
    return filename;
}

/* Opens a log file line-buffered with log_file_mode; null (errno kept) only when errors are allowed. */
static FILE *logfile_open(const char *filename, const char *mode, bool allow_errors)
{
    /* Owner write plus the bits of log_file_mode. */
    mode_t oumask = umask((mode_t) ((~(Log_file_mode | S_IWUSR)) & (S_IRWXU | S_IRWXG | S_IRWXO)));
    FILE *fh = fopen(filename, mode);
    umask(oumask);
    if (fh != nullptr) {
        setvbuf(fh, nullptr, _IOLBF, 0);
        return fh;
    }
    int save_errno = errno;
    ereport(allow_errors ? LOG : FATAL,
            (errcode_for_file_access(), errmsg("could not open log file \"%s\": %m", filename)));
    errno = save_errno;
    return nullptr;
}

static void open_csvlogfile()
{
    char *filename = logfile_getname((int64) time(nullptr), ".csv");
    csvlogFile = logfile_open(filename, "a", false);
    if (last_csv_file_name != nullptr)
        pfree(last_csv_file_name);
    last_csv_file_name = filename;
}

void write_syslogger_file(const char *buffer, int count, int destination)
{
    FILE *logfile;
    if (destination == LOG_DESTINATION_CSVLOG) {
        if (csvlogFile == nullptr)
            open_csvlogfile();
        logfile = csvlogFile;
    } else
        logfile = syslogFile;

    if (logfile == nullptr) {
        /* No file yet (outside the collector): standard error is all there is. */
        ssize_t rc = write(STDERR_FILENO, buffer, count);
        (void) rc;
        return;
    }
    size_t rc = fwrite(buffer, 1, count, logfile);
    /* Reported where no recursion into the log can happen. */
    if (rc != (size_t) count)
        write_stderr("could not write to log file: %s\n", strerror(errno));
}

static void set_next_rotation_time()
{
    if (Log_RotationAge <= 0)
        return;
    /* Boundaries fall on multiples of the interval in local time. */
    int64 rotinterval = (int64) Log_RotationAge * 60;
    EpochSeconds now = (EpochSeconds) time(nullptr);
    BrokenDownTime *tm = qx_localtime(&now, log_timezone);
    int64 offset = tm != nullptr ? tm->tm_gmtoff : 0;
    int64 t = now + offset;
    t -= t % rotinterval;
    t += rotinterval;
    next_rotation_time = t - offset;
}

/* Replaces one of the two files at rotation; false when the open failed (rotation already handled). */
static bool rotate_one(FILE **file, char **current_name, char *new_name, bool time_based)
{
    const char *mode = (time_based && Log_truncate_on_rotation && *current_name != nullptr &&
                        strcmp(new_name, *current_name) != 0)
                           ? "w"
                           : "a";
    FILE *fh = logfile_open(new_name, mode, true);
    if (fh == nullptr) {
        /* Running out of descriptors may pass; anything else waits for a reload. */
        if (errno != ENFILE && errno != EMFILE) {
            ereport(LOG, (errmsg("disabling automatic rotation (use SIGHUP to re-enable)")));
            rotation_disabled = true;
        }
        pfree(new_name);
        return false;
    }
    if (*file != nullptr)
        fclose(*file);
    *file = fh;
    if (*current_name != nullptr)
        pfree(*current_name);
    *current_name = new_name;
    return true;
}

static void logfile_rotate(bool time_based, int for_files)
{
    rotation_requested = false;

    int64 fntime = time_based ? next_rotation_time : (int64) time(nullptr);
    char *filename = logfile_getname(fntime, nullptr);
    char *csvfilename = csvlogFile != nullptr ? logfile_getname(fntime, ".csv") : nullptr;

    if (time_based || (for_files & ROTATE_PLAIN)) {
        if (!rotate_one(&syslogFile, &last_file_name, filename, time_based)) {
            if (csvfilename)
                pfree(csvfilename);
            return;
        }
    } else
        pfree(filename);

    if (csvlogFile != nullptr && (time_based || (for_files & ROTATE_CSV))) {
        if (!rotate_one(&csvlogFile, &last_csv_file_name, csvfilename, time_based))
            return;
    } else if (csvfilename)
        pfree(csvfilename);

    set_next_rotation_time();
}

/* ---- the pipe ---- */

static void process_pipe_input(char *logbuffer, int *bytes_in_logbuffer)
{
    char *cursor = logbuffer;
    int count = *bytes_in_logbuffer;
    const int min_chunk = PIPE_HEADER_SIZE + 3;

    while (count >= min_chunk) {
        PipeProtoHeader p;
        memcpy(&p, cursor, PIPE_HEADER_SIZE);

        if (p.nuls[0] == '\0' && p.nuls[1] == '\0' && p.len > 0 && p.len <= PIPE_MAX_PAYLOAD && p.pid != 0 &&
            (p.is_last == 't' || p.is_last == 'f' || p.is_last == 'T' || p.is_last == 'F')) {
            int dest = (p.is_last == 'T' || p.is_last == 'F') ? LOG_DESTINATION_CSVLOG : LOG_DESTINATION_STDERR;
            int chunklen = PIPE_HEADER_SIZE + p.len;
            if (count < chunklen)
                break; /* the rest of the chunk is still in the pipe */

            PendingMessage **list = &buffer_lists[p.pid % NBUFFER_LISTS];
            PendingMessage *existing = nullptr, *free_slot = nullptr;
            for (PendingMessage *m = *list; m != nullptr; m = m->next) {
                if (m->pid == p.pid) {
                    existing = m;
                    break;
                }
                if (m->pid == 0 && free_slot == nullptr)
                    free_slot = m;
            }
            const char *payload = cursor + PIPE_HEADER_SIZE;

            if (p.is_last == 'f' || p.is_last == 'F') {
                if (existing != nullptr)
                    appendBinaryStringInfo(&existing->data, payload, p.len);
                else {
                    if (free_slot == nullptr) {
                        free_slot = (PendingMessage *) MemoryContextAllocZero(TopMemoryContext, sizeof(PendingMessage));
                        free_slot->next = *list;
                        *list = free_slot;
                    }
                    free_slot->pid = p.pid;
                    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
                    initStringInfo(&free_slot->data);
                    MemoryContextSwitchTo(old);
                    appendBinaryStringInfo(&free_slot->data, payload, p.len);
                }
            } else if (existing != nullptr) {
                appendBinaryStringInfo(&existing->data, payload, p.len);
                write_syslogger_file(existing->data.data, existing->data.len, dest);
                existing->pid = 0;
                pfree(existing->data.data);
                existing->data.data = nullptr;
            } else
                write_syslogger_file(payload, p.len, dest);

            cursor += chunklen;
            count -= chunklen;
        } else {
            /* Not protocol data: copy it up to the next zero byte, which may start a chunk. */
            int chunklen;
            for (chunklen = 1; chunklen < count; chunklen++)
                if (cursor[chunklen] == '\0')
                    break;
            write_syslogger_file(cursor, chunklen, LOG_DESTINATION_STDERR);
            cursor += chunklen;
            count -= chunklen;
        }
    }

    if (count > 0 && cursor != logbuffer)
        memmove(logbuffer, cursor, count);
    *bytes_in_logbuffer = count;
}

/* At end of file: whatever is still gathered or buffered goes to the plain file. */
static void flush_pipe_input(char *logbuffer, int *bytes_in_logbuffer)
{
    for (int i = 0; i < NBUFFER_LISTS; i++) {
        for (PendingMessage *m = buffer_lists[i]; m != nullptr; m = m->next) {
            if (m->pid == 0)
                continue;
            write_syslogger_file(m->data.data, m->data.len, LOG_DESTINATION_STDERR);
            m->pid = 0;
            pfree(m->data.data);
            m->data.data = nullptr;
        }
    }
    if (*bytes_in_logbuffer > 0)
        write_syslogger_file(logbuffer, *bytes_in_logbuffer, LOG_DESTINATION_STDERR);
    *bytes_in_logbuffer = 0;
}

/* ---- signal handlers: flags and the latch only ---- */

static void sigHupHandler(int)
{
    RaiseFlagAndSetLatch(got_SIGHUP, &sysLoggerLatch);
}

static void sigUsr1Handler(int)
{
    RaiseFlagAndSetLatch(rotation_requested, &sysLoggerLatch);
}

/* ---- the collector ---- */

void SysLoggerMain(int, char *[])
{
    char logbuffer[READ_BUF_SIZE];
    int bytes_in_logbuffer = 0;

    IsUnderQxmaster = true;
    MyProcPid = getpid();
    MyStartTime = (int64) time(nullptr);
    am_syslogger = true;
    init_ps_display("logger process", "", "", "");

    if (redirection_done) {
        /* A restarted collector's standard output and error point into its own pipe. */
        int fd = open("/dev/null", O_WRONLY, 0);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    /* End of file comes only once no writer holds the write end. */
    if (syslogPipe[1] >= 0) {
        close(syslogPipe[1]);
        syslogPipe[1] = -1;
    }

    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    InitLatch(&sysLoggerLatch);
    /* Only the end of the pipe ends the collector. */
    InstallChildSignals({.hup = sigHupHandler,
                         .intr = SIG_IGN,
                         .term = SIG_IGN,
                         .quit = SIG_IGN,
                         .alarm = SIG_IGN,
                         .usr1 = sigUsr1Handler,
                         .usr2 = SIG_IGN});
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    last_file_name = logfile_getname(first_syslogger_file_time, nullptr);
    currentLogDir = pstrdup(Log_directory);
    currentLogFilename = pstrdup(Log_filename);
    currentLogRotationAge = Log_RotationAge;
    set_next_rotation_time();

    for (;;) {
        bool time_based_rotation = false;
        int size_rotation_for = 0;

        ResetLatch(&sysLoggerLatch);

        if (got_SIGHUP) {
            got_SIGHUP = false;
            ProcessConfigFile(QXC_SIGHUP);
            if (strcmp(Log_directory, currentLogDir) != 0) {
                pfree(currentLogDir);
                currentLogDir = pstrdup(Log_directory);
                rotation_requested = true;
                (void) mkdir(Log_directory, S_IRWXU);
            }
            if (strcmp(Log_filename, currentLogFilename) != 0) {
                pfree(currentLogFilename);
                currentLogFilename = pstrdup(Log_filename);
                rotation_requested = true;
            }
            if (currentLogRotationAge != Log_RotationAge) {
                currentLogRotationAge = Log_RotationAge;
                set_next_rotation_time();
            }
            if (rotation_disabled) {
                rotation_disabled = false;
                rotation_requested = true;
            }
        }

        if (Log_RotationAge > 0 && !rotation_disabled && (int64) time(nullptr) >= next_rotation_time) {
            rotation_requested = true;
            time_based_rotation = true;
        }

        if (!rotation_requested && Log_RotationSize > 0 && !rotation_disabled) {
            long limit = (long) Log_RotationSize * 1024L;
            if (syslogFile != nullptr && ftell(syslogFile) >= limit) {
                rotation_requested = true;
                size_rotation_for |= ROTATE_PLAIN;
            }
            if (csvlogFile != nullptr && ftell(csvlogFile) >= limit) {
                rotation_requested = true;
                size_rotation_for |= ROTATE_CSV;
            }
        }

        if (rotation_requested) {
            if (!time_based_rotation && size_rotation_for == 0)
                size_rotation_for = ROTATE_PLAIN | ROTATE_CSV;
            logfile_rotate(time_based_rotation, size_rotation_for);
        }

        long timeout = -1;
        int events = WAKE_ON_LATCH | WAKE_ON_READABLE;
        if (Log_RotationAge > 0 && !rotation_disabled) {
            int64 delay = next_rotation_time - (int64) time(nullptr);
            timeout = delay > 0 ? (long) delay * 1000L : 0;
            events |= WAKE_ON_TIMEOUT;
        }
        int rc = WaitLatchOrSocket(&sysLoggerLatch, events, syslogPipe[0], timeout);

        if (rc & WAKE_ON_READABLE) {
            ssize_t n = read(syslogPipe[0], logbuffer + bytes_in_logbuffer, sizeof(logbuffer) - bytes_in_logbuffer);
            if (n < 0) {
                if (errno != EINTR)
                    ereport(LOG, (errcode_for_socket_access(), errmsg("could not read from logger pipe: %m")));
            } else if (n > 0) {
                bytes_in_logbuffer += (int) n;
                process_pipe_input(logbuffer, &bytes_in_logbuffer);
                continue;
            } else {
                pipe_eof_seen = true;
                flush_pipe_input(logbuffer, &bytes_in_logbuffer);
            }
        }
        if (pipe_eof_seen)
            break;
    }

    ereport(DEBUG1, (errmsg("logger shutting down")));
    /* Flush the files before the plain exit. */
    if (syslogFile != nullptr)
        fflush(syslogFile);
    if (csvlogFile != nullptr)
        fflush(csvlogFile);
    proc_exit(0);
}

/* ---- start, in the supervisor ---- */

int SysLogger_Start()
{
    if (!Logging_collector)
        return 0;

    if (syslogPipe[0] < 0) {
        if (pipe(syslogPipe) < 0)
            ereport(FATAL, (errcode_for_socket_access(), errmsg("could not create pipe for syslog: %m")));
    }

    (void) mkdir(Log_directory, S_IRWXU);

    first_syslogger_file_time = (int64) time(nullptr);
    char *filename = logfile_getname(first_syslogger_file_time, nullptr);
    syslogFile = logfile_open(filename, "a", false);
    pfree(filename);

    pid_t pid = fork_process();
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork system logger: %m")));
        return 0;
    }
    if (pid == 0) {
        /* The collector keeps the read end of its pipe. */
        CloseQxmasterPorts(true);
        on_exit_reset();
        QXSharedMemoryDetach();
        SysLoggerMain(0, nullptr);
    }

    if (!redirection_done) {
        fflush(stdout);
        if (dup2(syslogPipe[1], STDOUT_FILENO) < 0)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not redirect stdout: %m")));
        fflush(stderr);
        if (dup2(syslogPipe[1], STDERR_FILENO) < 0)
            ereport(FATAL, (errcode_for_file_access(), errmsg("could not redirect stderr: %m")));
        close(syslogPipe[1]);
        syslogPipe[1] = -1;
        redirection_done = true;
    }
    /* The collector has its own copy. */
    fclose(syslogFile);
    syslogFile = nullptr;
    return (int) pid;
}
