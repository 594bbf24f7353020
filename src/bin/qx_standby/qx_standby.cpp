/*
 * qx_standby: a warm standby's restore command. The recovering server runs
 * it once per file it needs; it waits until the file is complete in the
 * archive, copies it to where the server wants it, and removes archived
 * segments no longer needed. A trigger file (smart or fast failover), a
 * signal or the maximum wait ends the wait, and so the recovery. The exit
 * status tells the server whether the file was restored.
 *
 * The file name comes from the server's %f; it must be a WAL, timeline
 * history or backup history name, and the copy is made here, without a
 * shell, so that no name can run a command.
 */
#include "corvex_fe.h"

#include "fe_utils/option_table.h"
#include "port/exec.h"
#include "port/getopt.h"
#include "port/path.h"
#include "port/walnames.h"
#include "port/sysutil.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const char *progname;

static int sleeptime = 5;     /* seconds between checks */
static int waittime = -1;     /* seconds waited so far */
static int maxwaittime = 0;   /* 0: wait forever */
static int keepfiles = 0;     /* files to keep when no restart name is given; 0 keeps all */
static int maxretries = 3;    /* further attempts of the copy */
static bool debug = false;
static bool need_cleanup = false;
static volatile sig_atomic_t signaled = false;

static char *archiveLocation;
static char *triggerPath;
static char *xlogFilePath;
static char *nextWALFileName;
static char *restartWALFileName;

static char WALFilePath[MAXQXPATH];
static char restoreCommand[2 * MAXQXPATH + 16];
static char exclusiveCleanupFileName[64];

enum { NoFailover = 0, SmartFailover, FastFailover };
static int Failover = NoFailover;

enum { XLOG_DATA = 0, XLOG_HISTORY, XLOG_BACKUP_LABEL };
static int nextWALFileType;

static constexpr off_t XLOG_SEG_BYTES = 16 * 1024 * 1024;

/* Copies src to dst and makes it durable; false after printing why (debug only). */
static bool copy_file(const char *src, const char *dst)
{
    int in = open(src, O_RDONLY);
    if (in < 0) {
        if (debug)
            fprintf(stderr, "could not open \"%s\": %s\n", src, strerror(errno));
        return false;
    }
    int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        if (debug)
            fprintf(stderr, "could not create \"%s\": %s\n", dst, strerror(errno));
        close(in);
        return false;
    }
    static char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
    }
    if (ok && fsync(out) != 0)
        ok = false;
    if (!ok && debug)
        fprintf(stderr, "could not copy \"%s\" to \"%s\": %s\n", src, dst, strerror(errno));
    if (close(out) != 0)
        ok = false;
    close(in);
    return ok;
}

static void CustomizableInitialize()
{
    snprintf(WALFilePath, sizeof(WALFilePath), "%s/%s", archiveLocation, nextWALFileName);
    snprintf(restoreCommand, sizeof(restoreCommand), "copy \"%s\" \"%s\"", WALFilePath, xlogFilePath);

    struct stat stat_buf;
    if (stat(archiveLocation, &stat_buf) != 0) {
        fprintf(stderr, "%s: archive location \"%s\" does not exist\n", progname, archiveLocation);
        fflush(stderr);
        exit(2);
    }
}

/* Whether the wanted file is complete in the archive; a file larger than a segment ends the run. */
static bool CustomizableNextWALFileReady()
{
    struct stat stat_buf;
    if (stat(WALFilePath, &stat_buf) != 0)
        return false;
    if (IsBackupHistoryFileName(nextWALFileName)) {
        nextWALFileType = XLOG_BACKUP_LABEL;
        return true;
    }
    if (stat_buf.st_size == XLOG_SEG_BYTES) {
        nextWALFileType = XLOG_DATA;
        return true;
    }
    if (stat_buf.st_size > XLOG_SEG_BYTES) {
        if (debug) {
            fprintf(stderr, "file size greater than expected\n");
            fflush(stderr);
        }
        exit(3);
    }
    return false; /* still being copied into the archive */
}

static void CustomizableCleanupPriorWALFiles()
{
    if (nextWALFileType != XLOG_DATA)
        return;
    DIR *xldir = opendir(archiveLocation);
    if (xldir == nullptr) {
        fprintf(stderr, "%s: could not open archive location \"%s\": %s\n", progname, archiveLocation,
                strerror(errno));
    } else {
        struct dirent *xlde;
        while ((xlde = readdir(xldir)) != nullptr) {
            /* The timeline is ignored: older segments of every timeline go. */
            if (!IsXLogFileName(xlde->d_name) || !XLogSegmentPrecedes(xlde->d_name, exclusiveCleanupFileName))
                continue;
            snprintf(WALFilePath, sizeof(WALFilePath), "%s/%s", archiveLocation, xlde->d_name);
            if (debug)
                fprintf(stderr, "\nremoving file \"%s\"", WALFilePath);
            if (unlink(WALFilePath) != 0) {
                fprintf(stderr, "\n%s: ERROR: could not remove file \"%s\": %s\n", progname, WALFilePath,
                        strerror(errno));
                break;
            }
        }
        if (debug)
            fprintf(stderr, "\n");
        closedir(xldir);
    }
    fflush(stderr);
}

/* The oldest file to keep: the restart name, or keepfiles segments before the wanted one. */
static bool SetWALFileNameForCleanup()
{
    uint32 tli = 1, log = 0, seg = 0;
    bool cleanup = false;

    if (restartWALFileName != nullptr) {
        /* A restart name after the wanted one would remove what is about to be restored. */
        if (strcmp(restartWALFileName, nextWALFileName) > 0)
            return false;
        snprintf(exclusiveCleanupFileName, sizeof(exclusiveCleanupFileName), "%s", restartWALFileName);
        return true;
    }

    if (keepfiles > 0) {
        sscanf(nextWALFileName, "%08X%08X%08X", &tli, &log, &seg);
        if (tli > 0 && seg > 0) {
            uint32 log_diff = uint32(keepfiles) / 255;
            uint32 seg_diff = uint32(keepfiles) % 255;
            if (seg_diff > seg) {
                log_diff++;
                seg = 255 - (seg_diff - seg);
            } else {
                seg -= seg_diff;
            }
            if (log >= log_diff) {
                log -= log_diff;
                cleanup = true;
            } else {
                log = 0;
                seg = 0;
            }
        }
    }
    snprintf(exclusiveCleanupFileName, sizeof(exclusiveCleanupFileName), "%08X%08X%08X", tli, log, seg);
    return cleanup;
}

static void CheckForExternalTrigger()
{
    if (triggerPath == nullptr)
        return;
    struct stat stat_buf;
    if (stat(triggerPath, &stat_buf) != 0)
        return;

    if (stat_buf.st_size == 0) {
        Failover = SmartFailover;
        fprintf(stderr, "trigger file found: smart failover\n");
        fflush(stderr);
        return;
    }

    int fd = open(triggerPath, O_RDWR, 0);
    if (fd < 0) {
        fprintf(stderr, "WARNING: could not open \"%s\": %s\n", triggerPath, strerror(errno));
        fflush(stderr);
        return;
    }
    char buf[32];
    ssize_t len = read(fd, buf, sizeof(buf) - 1);
    if (len < 0) {
        fprintf(stderr, "WARNING: could not read \"%s\": %s\n", triggerPath, strerror(errno));
        fflush(stderr);
        close(fd);
        return;
    }
    buf[len] = '\0';

    if (strncmp(buf, "smart", 5) == 0) {
        Failover = SmartFailover;
        fprintf(stderr, "trigger file found: smart failover\n");
        fflush(stderr);
    } else if (strncmp(buf, "fast", 4) == 0) {
        Failover = FastFailover;
        fprintf(stderr, "trigger file found: fast failover\n");
        fflush(stderr);
        /* Emptied, so that the server's next request sees a smart trigger. */
        if (ftruncate(fd, 0) < 0) {
            fprintf(stderr, "WARNING: could not read \"%s\": %s\n", triggerPath, strerror(errno));
            fflush(stderr);
        }
    } else {
        fprintf(stderr, "WARNING: invalid content in \"%s\"\n", triggerPath);
        fflush(stderr);
    }
    close(fd);
}

static bool RestoreWALFileForRecovery()
{
    if (debug) {
        fprintf(stderr, "running restore:      ");
        fflush(stderr);
    }
    for (int numretries = 0; numretries <= maxretries; numretries++) {
        if (copy_file(WALFilePath, xlogFilePath)) {
            if (debug) {
                fprintf(stderr, "OK\n");
                fflush(stderr);
            }
            return true;
        }
        qx_usleep(long(numretries) * sleeptime * 1000000L);
    }
    if (debug)
        fprintf(stderr, "not restored\n");
    return false;
}

/*
 * The options in the help's order (the port's scanner lists nothing, so
 * the order is the help's alone). Each value is checked as it comes: a bad
 * one ends the program with status 2, as a restore command's failures do.
 */
static std::vector<fe_options::Option> option_table()
{
    auto within = [](int &setting, int low, int high, const char *message) {
        return [&setting, low, high, message](const char *arg) {
            setting = atoi(arg);
            if (setting < low || setting > high) {
                fprintf(stderr, "%s: %s\n", progname, message);
                exit(2);
            }
        };
    };
    auto nothing = [](const char *) {}; /* copying is the only method */
    return {
        {nullptr, 'c', nullptr, "copies file from archive (default)", nothing},
        {nullptr, 'd', nullptr, "generate lots of debugging output (testing only)", [](const char *) { debug = true; }},
        {nullptr, 'k', "NUMFILESTOKEEP", "if RESTARTWALFILE is not used, remove files prior to limit\n(0 keeps all)",
         within(keepfiles, 0, INT_MAX, "-k keepfiles must be >= 0")},
        {nullptr, 'l', nullptr, "does nothing; use of link is now deprecated", nothing},
        {nullptr, 'r', "MAXRETRIES", "max number of times to retry, with progressive wait\n(default=3)",
         within(maxretries, 0, INT_MAX, "-r maxretries must be >= 0")},
        {nullptr, 's', "SLEEPTIME", "seconds to wait between file checks (min=1, max=60,\ndefault=5)",
         within(sleeptime, 1, 60, "-s sleeptime incorrectly set")},
        {nullptr, 't', "TRIGGERFILE", "trigger file to initiate failover (no default)",
         [](const char *arg) { triggerPath = qx_strdup(arg); }},
        {"version", 'V', nullptr, "output version information, then exit", nullptr},
        {nullptr, 'w', "MAXWAITTIME", "max seconds to wait for a file (0=no limit) (default=0)",
         within(maxwaittime, 0, INT_MAX, "-w maxwaittime incorrectly set")},
        {"help", '?', nullptr, "show this help, then exit", nullptr},
    };
}

static void usage()
{
    printf("%s allows Corvex warm standby servers to be configured.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... ARCHIVELOCATION NEXTWALFILE XLOGFILEPATH [RESTARTWALFILE]\n", progname);
    printf("\nOptions:\n");
    fputs(fe_options::help_text(option_table(), {21, false}).c_str(), stdout);
    printf("\n"
           "Main intended use as restore_command in recovery.conf:\n"
           "  restore_command = 'qx_standby [OPTION]... ARCHIVELOCATION %%f %%p %%r'\n"
           "e.g.\n"
           "  restore_command = 'qx_standby /mnt/server/archiverdir %%f %%p %%r'\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

static void sighandler(int)
{
    signaled = true;
}

/* Ends the process without a core dump. */
static void sigquit_handler(int)
{
    signal(SIGINT, SIG_DFL);
    kill(getpid(), SIGINT);
}

/*
 * The options, then the archive, the WAL file wanted, where it goes and the
 * oldest file to keep; a bad command line ends the program with status 2.
 */
static void parse_command_line(int argc, char **argv)
{
    int first = fe_options::parse_options(argc, argv, option_table(), progname, fe_options::advise_and_exit(progname, 2),
                                          fe_options::Scan::port);

    if (argc == 1) {
        fprintf(stderr, "%s: not enough command-line arguments\n", progname);
        exit(2);
    }
    if (first < argc) {
        archiveLocation = argv[first++];
    } else {
        fprintf(stderr, "%s: must specify archive location\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }
    if (first < argc) {
        nextWALFileName = argv[first++];
    } else {
        fprintf(stderr, "%s: must specify WAL file name as second non-option argument (use \"%%f\")\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }
    if (first < argc) {
        xlogFilePath = argv[first++];
    } else {
        fprintf(stderr, "%s: must specify xlog destination as third non-option argument (use \"%%p\")\n",
                progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }
    if (first < argc)
        restartWALFileName = argv[first++];

    /* Only names the server asks for are accepted: they reach file paths. */
    if (!IsXLogFileName(nextWALFileName) && !IsTLHistoryFileName(nextWALFileName) &&
        !IsBackupHistoryFileName(nextWALFileName)) {
        fprintf(stderr, "%s: invalid WAL file name \"%s\"\n", progname, nextWALFileName);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }
    if (restartWALFileName != nullptr && !IsXLogFileName(restartWALFileName)) {
        fprintf(stderr, "%s: invalid WAL file name \"%s\"\n", progname, restartWALFileName);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }

}

/* With -d, what the run will do. */
static void show_settings()
{
    if (!debug)
        return;
    fprintf(stderr, "Trigger file:         %s\n", triggerPath ? triggerPath : "<not set>");
    fprintf(stderr, "Waiting for WAL file: %s\n", nextWALFileName);
    fprintf(stderr, "WAL file path:        %s\n", WALFilePath);
    fprintf(stderr, "Restoring to:         %s\n", xlogFilePath);
    fprintf(stderr, "Sleep interval:       %d second%s\n", sleeptime, (sleeptime > 1 ? "s" : " "));
    fprintf(stderr, "Max wait interval:    %d %s\n", maxwaittime, (maxwaittime > 0 ? "seconds" : "forever"));
    fprintf(stderr, "Command for restore:  %s\n", restoreCommand);
    fprintf(stderr, "Keep archive history: ");
    if (need_cleanup)
        fprintf(stderr, "%s and later\n", exclusiveCleanupFileName);
    else
        fprintf(stderr, "no cleanup required\n");
    fflush(stderr);
}

/* Waits for the WAL file, or a trigger or the time limit, and restores it: the exit status tells the server which. */
[[noreturn]] static void wait_and_restore()
{
    /* A history file is there or not: nothing to wait for. */
    if (IsTLHistoryFileName(nextWALFileName)) {
        nextWALFileType = XLOG_HISTORY;
        if (RestoreWALFileForRecovery())
            exit(0);
        if (debug) {
            fprintf(stderr, "history file not found\n");
            fflush(stderr);
        }
        exit(1);
    }

    for (;;) {
        CheckForExternalTrigger();
        if (signaled) {
            Failover = FastFailover;
            if (debug) {
                fprintf(stderr, "signaled to exit: fast failover\n");
                fflush(stderr);
            }
        }
        if (Failover == FastFailover)
            exit(1);

        if (CustomizableNextWALFileReady()) {
            if (!RestoreWALFileForRecovery())
                exit(1);
            if (need_cleanup)
                CustomizableCleanupPriorWALFiles();
            exit(0);
        }

        /* A smart failover ends the wait only once the wanted file is missing. */
        if (Failover == SmartFailover)
            exit(1);

        qx_usleep(sleeptime * 1000000L);
        waittime += sleeptime;
        if (maxwaittime > 0 && waittime >= maxwaittime) {
            Failover = FastFailover;
            if (debug) {
                fprintf(stderr, "Timed out after %d seconds: fast failover\n", waittime);
                fflush(stderr);
            }
        }
        if (debug) {
            fprintf(stderr, "WAL file not present yet.");
            if (triggerPath)
                fprintf(stderr, " Checking for trigger file...");
            fprintf(stderr, "\n");
            fflush(stderr);
        }
    }
}

int main(int argc, char **argv)
{
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_standby");

    fe_options::answer_help_or_version(argc, argv, usage, "qx_standby (Corvex) " QX_VERSION);

    signal(SIGUSR1, sighandler);
    signal(SIGINT, sighandler);
    signal(SIGQUIT, sigquit_handler);

    parse_command_line(argc, argv);
    CustomizableInitialize();
    need_cleanup = SetWALFileNameForCleanup();

    show_settings();
    wait_and_restore();
}
