/*
 * qx_archivecleanup: removes WAL segment files older than a given one from
 * an archive directory, as a standby's archive clean-up command (given the
 * oldest file still needed) or by hand (also given a backup history file).
 * Older segments of every timeline go: only log id and segment are compared.
 */
#include "corvex_fe.h"

#include "fe_utils/option_table.h"
#include "port/exec.h"
#include "port/getopt.h"
#include "port/path.h"
#include "port/walnames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const char *progname;

static bool debug = false;
static bool dryrun = false;
static char *additional_ext = nullptr;
static char *archiveLocation;
static char *restartWALFileName;
static char WALFilePath[MAXQXPATH];
static char exclusiveCleanupFileName[64];

/* Cuts extension off name when name is longer and ends with it. */
static void TrimExtension(char *filename, const char *extension)
{
    if (extension == nullptr)
        return;
    size_t flen = strlen(filename);
    size_t elen = strlen(extension);
    if (flen > elen && strcmp(filename + flen - elen, extension) == 0)
        filename[flen - elen] = '\0';
}

/* Removes the selected segments; false when a removal failed or the archive could not be read. */
static bool CleanupPriorWALFiles()
{
    DIR *xldir = opendir(archiveLocation);
    if (xldir == nullptr) {
        fprintf(stderr, "%s: could not open archive location \"%s\": %s\n", progname, archiveLocation,
                strerror(errno));
        return false;
    }
    bool ok = true;
    struct dirent *xlde;
    while ((xlde = readdir(xldir)) != nullptr) {
        char walfile[MAXQXPATH];
        snprintf(walfile, sizeof(walfile), "%s", xlde->d_name);
        TrimExtension(walfile, additional_ext);
        /* The timeline is ignored: older segments of every timeline go. */
        if (!IsXLogFileName(walfile) || !XLogSegmentPrecedes(walfile, exclusiveCleanupFileName))
            continue;

        /* Removed under its full name, extension included. */
        snprintf(WALFilePath, sizeof(WALFilePath), "%s/%s", archiveLocation, xlde->d_name);
        if (dryrun) {
            printf("%s\n", WALFilePath);
            if (debug)
                fprintf(stderr, "%s: file \"%s\" would be removed\n", progname, WALFilePath);
            continue;
        }
        if (debug)
            fprintf(stderr, "%s: removing file \"%s\"\n", progname, WALFilePath);
        if (unlink(WALFilePath) != 0) {
            fprintf(stderr, "%s: ERROR: could not remove file \"%s\": %s\n", progname, WALFilePath, strerror(errno));
            ok = false;
            break;
        }
    }
    closedir(xldir);
    return ok;
}

/* The limit from a segment name or a backup history file name. */
static void SetWALFileNameForCleanup()
{
    TrimExtension(restartWALFileName, additional_ext);

    bool fnameOK;
    if (IsXLogFileName(restartWALFileName)) {
        snprintf(exclusiveCleanupFileName, sizeof(exclusiveCleanupFileName), "%s", restartWALFileName);
        fnameOK = true;
    } else {
        fnameOK = BackupHistoryFileSegment(restartWALFileName, exclusiveCleanupFileName,
                                           sizeof(exclusiveCleanupFileName));
    }
    if (!fnameOK) {
        fprintf(stderr, "%s: invalid filename input\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }
}

/* The options in the help's order: the port's scanner lists nothing, so the order is the help's alone. */
static std::vector<fe_options::Option> option_table()
{
    return {
        {nullptr, 'd', nullptr, "generate debug output (verbose mode)", [](const char *) { debug = true; }},
        {nullptr, 'n', nullptr, "dry run, show the names of the files that would be removed",
         [](const char *) { dryrun = true; }},
        {"version", 'V', nullptr, "output version information, then exit", nullptr},
        {nullptr, 'x', "EXT", "clean up files if they have this extension",
         [](const char *arg) { additional_ext = qx_strdup(arg); }},
        {"help", '?', nullptr, "show this help, then exit", nullptr},
    };
}

static void usage()
{
    printf("%s removes older WAL files from Corvex archives.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... ARCHIVELOCATION OLDESTKEPTWALFILE\n", progname);
    printf("\nOptions:\n");
    fputs(fe_options::help_text(option_table(), {17, false}).c_str(), stdout);
    printf("\n"
           "For use as archive_cleanup_command in recovery.conf when standby_mode = on:\n"
           "  archive_cleanup_command = 'qx_archivecleanup [OPTION]... ARCHIVELOCATION %%r'\n"
           "e.g.\n"
           "  archive_cleanup_command = 'qx_archivecleanup /mnt/server/archiverdir %%r'\n");
    printf("\n"
           "Or for use as a standalone archive cleaner:\n"
           "e.g.\n"
           "  qx_archivecleanup /mnt/server/archiverdir 000000010000000000000010.00000020.backup\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

int main(int argc, char **argv)
{
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_archivecleanup");

    fe_options::answer_help_or_version(argc, argv, usage, "qx_archivecleanup (Corvex) " QX_VERSION);

    int first = fe_options::parse_options(argc, argv, option_table(), progname, fe_options::advise_and_exit(progname, 2),
                                          fe_options::Scan::port);

    if (first < argc) {
        archiveLocation = argv[first++];
    } else {
        fprintf(stderr, "%s: must specify archive location\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }
    if (first < argc) {
        restartWALFileName = argv[first++];
    } else {
        fprintf(stderr, "%s: must specify restartfilename\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }
    if (first < argc) {
        fprintf(stderr, "%s: too many parameters\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(2);
    }

    struct stat stat_buf;
    if (stat(archiveLocation, &stat_buf) != 0 || !S_ISDIR(stat_buf.st_mode)) {
        fprintf(stderr, "%s: archive location \"%s\" does not exist\n", progname, archiveLocation);
        exit(2);
    }

    SetWALFileNameForCleanup();
    if (debug) {
        snprintf(WALFilePath, sizeof(WALFilePath), "%s/%s", archiveLocation, exclusiveCleanupFileName);
        fprintf(stderr, "%s: keep WAL file \"%s\" and later\n", progname, WALFilePath);
    }

    /* A clean-up that could not finish must not look like success to the caller. */
    if (!CleanupPriorWALFiles())
        exit(1);
    exit(0);
}
