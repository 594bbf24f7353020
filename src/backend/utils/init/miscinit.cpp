/*
 * Per-process facts: the data directory and its version file, the role
 * identities and the security context, the lock files that keep two
 * servers from sharing a data directory or a socket, and the preload
 * libraries.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "utils/varlena.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "port.h"
#include "qxmaster/qxmaster.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/qx_shmem.h"
#include "utils/dfmgr.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "catalog/qx_columns.h"

#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <vector>

// Finds and enters the data directory, checks version files, tracks the role the process acts as,
// guards directories and sockets with lock files and loads preload libraries. The role state is a
// chain of authenticated, session, outer and current role: setting one also resets those after it,
// while a temporary switch changes just the current role and the security flags. This lock file
// has a relative name, so SetDataDir and ChangeToDataDir must run before it is created or
// extended.
#define DIRECTORY_LOCK_FILE "qxmaster.pid"

/* ---- data directory ---- */

char *make_absolute_path(const char *path)
{
    // Null passes through as null; otherwise the caller owns a malloc'ed string and releases it
    // with free, not pfree.
    if (path == nullptr)
        return nullptr;

    char *new_path;
    if (!is_absolute_path(path)) {
        size_t buflen = MAXQXPATH;
        char *buf;
        for (;;) {
            buf = static_cast<char *>(malloc(buflen));
            if (buf == nullptr)
                ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
            if (getcwd(buf, buflen) != nullptr)
                break;
            // The buffer was too small for the directory's name, so double it and ask again: 1000
            // bytes become 2000. Any other error is final.
            if (errno == ERANGE) {
                free(buf);
                buflen *= 2;
                continue;
            }
            free(buf);
            ereport(FATAL, (errmsg("could not get current working directory: %m")));
        }

        // The two extra bytes hold the slash and the terminator: "/srv" and "data" need 4 + 4 + 2
        // = 10 bytes for "/srv/data".
        new_path = static_cast<char *>(malloc(strlen(buf) + strlen(path) + 2));
        if (new_path == nullptr) {
            free(buf);
            ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        }
        sprintf(new_path, "%s/%s", buf, path);
        free(buf);
    } else {
        new_path = strdup(path);
        if (new_path == nullptr)
            ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }

    // Both branches leave a writable string here, which the clean-up needs because it works in
    // place.
    canonicalize_path(new_path);
    return new_path;
}

// Stores an absolute path, so a later change of the working directory does not alter what DataDir
// refers to.
void SetDataDir(const char *dir)
{
    Assert(dir != nullptr);
    // The new path is built before the old one is freed, so dir may even point at DataDir itself.
    char *new_dir = make_absolute_path(dir);
    free(DataDir);
    DataDir = new_dir;
}

void ChangeToDataDir()
{
    Assert(DataDir != nullptr);
    if (chdir(DataDir) < 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not change directory to \"%s\": %m", DataDir)));
}

// The copy goes to TopMemoryContext because it must outlive the start-up transaction in which
// InitCorvex sets it.
void SetDatabasePath(const char *path)
{
    if (DatabasePath != nullptr) {
        pfree(DatabasePath);
        DatabasePath = nullptr;
    }
    DatabasePath = MemoryContextStrdup(TopMemoryContext, path);
}

// Compares the two numbers in the QX_VERSION file under path with those of this server, and ends
// the process on a mismatch, a missing file or unusable content. InitCorvex calls it on the
// subdirectory of the chosen database.
void ValidateQxVersion(const char *path)
{
    char full_path[MAXQXPATH];
    long my_major = 0, my_minor = 0;
    long file_major, file_minor;

    /* This server's major version: the numbers before and after the first point. */
    char *endptr;
    // A version string of "9.3.1" gives 9 and 3, since the second strtol stops at the next point.
    // Without a point the second number stays 0.
    my_major = strtol(QX_VERSION, &endptr, 10);
    if (*endptr == '.')
        my_minor = strtol(endptr + 1, nullptr, 10);

    snprintf(full_path, sizeof(full_path), "%s/QX_VERSION", path);

    FILE *file = AllocateFile(full_path, "r");
    if (file == nullptr) {
        if (errno == ENOENT)
            ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("\"%s\" is not a valid data directory", path),
                            errdetail("File \"%s\" is missing.", full_path)));
        else
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not open file \"%s\": %m", full_path)));
    }

    // Both numbers are required: "9.3" makes fscanf return 2, while a file with just "9" gives 1
    // and is rejected.
    int ret = fscanf(file, "%ld.%ld", &file_major, &file_minor);
    if (ret != 2)
        ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("\"%s\" is not a valid data directory", path),
                        errdetail("File \"%s\" does not contain valid data.", full_path),
                        errhint("You might need to mkcluster.")));

    FreeFile(file);

    // Only an exact match passes, so 9.2 files are refused by a 9.3 server and the other way
    // round.
    if (my_major != file_major || my_minor != file_minor)
        ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("database files are incompatible with server"),
                        errdetail("The data directory was initialized by Corvex version %ld.%ld, "
                                  "which is not compatible with this version %s.",
                                  file_major, file_minor, QX_VERSION)));
}

/* ---- role identity ---- */

static Oid AuthenticatedUserId = InvalidOid;
// Starts as the authenticated role and is changed by SetSessionAuthorization.
static Oid SessionUserId = InvalidOid;
// The session role, or the one chosen through SetCurrentRoleId.
static Oid OuterUserId = InvalidOid;
// The role that GetUserId reports for permission checks; it differs from OuterUserId while a
// temporary switch is in force.
static Oid CurrentUserId = InvalidOid;
// Kept from login, so that a superuser who has taken on another session role can still switch
// again.
static bool AuthenticatedUserIsSuperuser = false;
static bool SessionUserIsSuperuser = false;
// A bit mask of the SECURITY_ flags; it must be zero when the session or outer role is set.
static int SecurityRestrictionContext = 0;
// Tells an explicitly chosen role from the default, even when both are the same role.
static bool SetRoleIsActive = false;

/* Shows whether the session's role is a superuser through "is_superuser". */
static void set_is_superuser(bool is_superuser)
{
    SetConfigOption("is_superuser", is_superuser ? "on" : "off", QXC_INTERNAL,
                    GUC_SOURCE_OVERRIDE);
}

// Like the getters of the other identities, this asserts that a role is set; until
// InitializeSessionUserId or its stand-alone counterpart has run there is none to report.
Oid GetUserId()
{
    Assert(OidIsValid(CurrentUserId));
    return CurrentUserId;
}

Oid GetOuterUserId()
{
    Assert(OidIsValid(OuterUserId));
    return OuterUserId;
}

// Moves the current role along with the outer one. Inside a temporary switch that would go wrong,
// because restoring the saved pair would bring back the old role; hence the assertion on the
// security context.
void SetOuterUserId(Oid userid)
{
    Assert(SecurityRestrictionContext == 0);
    Assert(OidIsValid(userid));
    OuterUserId = userid;
    CurrentUserId = userid;
}

Oid GetSessionUserId()
{
    Assert(OidIsValid(SessionUserId));
    return SessionUserId;
}

Oid GetAuthenticatedUserId()
{
    Assert(OidIsValid(AuthenticatedUserId));
    return AuthenticatedUserId;
}

// Restarts the chain at the session role, which also drops a role chosen earlier through
// SetCurrentRoleId.
void SetSessionUserId(Oid userid, bool is_superuser)
{
    Assert(SecurityRestrictionContext == 0);
    Assert(OidIsValid(userid));
    SessionUserId = userid;
    SessionUserIsSuperuser = is_superuser;
    SetRoleIsActive = false;
    OuterUserId = userid;
    CurrentUserId = userid;
}

// Reads the pair that a caller later hands back to SetUserIdAndSecContext. It asserts nothing, so
// it also works while no role is set.
void GetUserIdAndSecContext(Oid *userid, int *sec_context)
{
    *userid = CurrentUserId;
    *sec_context = SecurityRestrictionContext;
}

// Sets both values without a check and leaves the session and outer roles alone, which is what
// makes the change temporary: the saved pair restores the former state exactly.
void SetUserIdAndSecContext(Oid userid, int sec_context)
{
    CurrentUserId = userid;
    SecurityRestrictionContext = sec_context;
}

bool InLocalUserIdChange()
{
    return (SecurityRestrictionContext & SECURITY_LOCAL_USERID_CHANGE) != 0;
}

bool InSecurityRestrictedOperation()
{
    return (SecurityRestrictionContext & SECURITY_RESTRICTED_OPERATION) != 0;
}

// The narrower form of the saved pair: it reports just the local-change flag, and
// SetUserIdAndContext in turn changes just that flag.
void GetUserIdAndContext(Oid *userid, bool *sec_def_context)
{
    *userid = CurrentUserId;
    *sec_def_context = InLocalUserIdChange();
}

void SetUserIdAndContext(Oid userid, bool sec_def_context)
{
    /* A restricted operation must not be able to escape by switching roles. */
    if (InSecurityRestrictedOperation())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("cannot set parameter \"%s\" within security-restricted operation",
                               "role")));
    CurrentUserId = userid;
    if (sec_def_context)
        SecurityRestrictionContext |= SECURITY_LOCAL_USERID_CHANGE;
    else
        SecurityRestrictionContext &= ~SECURITY_LOCAL_USERID_CHANGE;
}

// Turns a role name into the identity of the process. The look-up goes through the catalog cache,
// so InitCorvex must have set up the caches and opened a transaction first. The identity is stored
// before the login checks, which is harmless since their failure ends the process.
void InitializeSessionUserId(const char *rolename)
{
    /* Only once per process: the authenticated role never changes. */
    Assert(!OidIsValid(AuthenticatedUserId));

    HeapTuple roleTup = SearchSysCache1(ROLE_BY_NAME, CStringGetDatum(rolename));
    if (!(roleTup != nullptr))
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("role \"%s\" does not exist", rolename)));
    Oid roleid = HeapTupleGetOid(roleTup);
    bool isnull;
    bool rolsuper = DatumGetBool(SysCacheGetAttr(ROLE_BY_NAME, roleTup, Anum_qx_authid_rolsuper, &isnull));
    bool rolcanlogin = DatumGetBool(SysCacheGetAttr(ROLE_BY_NAME, roleTup, Anum_qx_authid_rolcanlogin, &isnull));
    int32 rolconnlimit = DatumGetInt32(SysCacheGetAttr(ROLE_BY_NAME, roleTup, Anum_qx_authid_rolconnlimit, &isnull));
    // The attributes were taken out as plain values, so nothing refers to the tuple after its
    // release.
    ReleaseSysCache(roleTup);

    AuthenticatedUserId = roleid;
    AuthenticatedUserIsSuperuser = rolsuper;
    SetSessionUserId(roleid, rolsuper);
    // Set before the connections are counted below, so that this backend's own entry already
    // carries the role.
    if (MyProc != nullptr)
        MyProc->roleOid = roleid;

    if (IsUnderQxmaster) {
        if (!rolcanlogin)
            ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                            errmsg("role \"%s\" is not permitted to log in", rolename)));
        // A negative limit means no limit, and superusers are exempt. With a limit of 3, a count
        // of 3 is let in and a count of 4 is refused.
        if (rolconnlimit >= 0 && !rolsuper && CountUserBackends(roleid) > rolconnlimit)
            ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                            errmsg("too many connections for role \"%s\"", rolename)));
    }

    // Keeps the two visible settings in step with the identity stored above.
    SetConfigOption("session_authorization", rolename, QXC_BACKEND, GUC_SOURCE_OVERRIDE);
    set_is_superuser(rolsuper);
}

void InitializeSessionUserIdStandalone()
{
    /* Bootstrap, single-user mode and autovacuum run as the bootstrap superuser. */
    Assert(!IsUnderQxmaster || IsAutoVacuumLauncherProcess() || IsAutoVacuumWorkerProcess());
    Assert(!OidIsValid(AuthenticatedUserId));

    // The fixed role needs no catalog look-up, so this also works in bootstrap mode, where
    // InitCorvex opens no transaction.
    AuthenticatedUserId = BOOTSTRAP_SUPERUSERID;
    AuthenticatedUserIsSuperuser = true;
    SetSessionUserId(BOOTSTRAP_SUPERUSERID, true);
}

void SetSessionAuthorization(Oid userid, bool is_superuser)
{
    Assert(OidIsValid(AuthenticatedUserId));

    // What counts is the role that logged in, not the present session role. A superuser who became
    // an ordinary role can therefore change back, while an ordinary role can only name itself.
    if (userid != AuthenticatedUserId && !AuthenticatedUserIsSuperuser)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to set session authorization")));

    SetSessionUserId(userid, is_superuser);
    set_is_superuser(is_superuser);
}

// Gives InvalidOid when no role was chosen, although the session role is then the one in force.
Oid GetCurrentRoleId()
{
    return SetRoleIsActive ? OuterUserId : InvalidOid;
}

void SetCurrentRoleId(Oid roleid, bool is_superuser)
{
    // InvalidOid stands for SET ROLE NONE: the passed is_superuser is ignored and the status
    // stored with the session role is used instead.
    if (roleid == InvalidOid) {
        /* SET ROLE NONE before any session role exists: nothing to go back to. */
        if (!OidIsValid(SessionUserId))
            return;
        roleid = SessionUserId;
        is_superuser = SessionUserIsSuperuser;
        SetRoleIsActive = false;
    } else {
        SetRoleIsActive = true;
    }

    SetOuterUserId(roleid);
    set_is_superuser(is_superuser);
}

/* ---- lock files ---- */

static char socketLockFile[MAXQXPATH];

/* Removes one lock file at process exit; the name was malloc'ed for this. */
static void UnlinkLockFile(int, Datum filename)
{
    char *fname = reinterpret_cast<char *>(DatumGetPointer(filename));
    if (fname != nullptr) {
        if (unlink(fname) != 0) {
            /* Nothing to be done about it so late. */
        }
        free(fname);
    }
}

/* Reports a failed write of a new lock file after removing it; the errno of the failure counts. */
qx_attribute_noreturn static void lock_file_write_failed(int fd, const char *filename, int save_errno,
                                                         const char *routine = __builtin_FUNCTION())
{
    // Closing and unlinking may overwrite errno, so the saved value is put back for %m. Zero means
    // a short write that reported no error, which is taken as a full disk.
    close(fd);
    unlink(filename);
    errno = save_errno != 0 ? save_errno : ENOSPC;
    ereport_as(routine, FATAL, (errcode_for_file_access(), errmsg("could not write lock file \"%s\": %m", filename)));
}

// Takes the lock by creating the file. If it exists already, the process identifier in it decides:
// a live owner ends this start-up, while a dead one has its file removed and the creation is tried
// again. Once the content is on disk, removal at exit is registered. refName appears only in
// hints, and isDDLock selects their wording and the shared memory check.
static void CreateLockFile(const char *filename, bool amQxmaster, bool isDDLock,
                           const char *refName)
{
    int fd;
    char buffer[MAXQXPATH * 2 + 256];
    int ntries;
    int len;
    int encoded_pid;
    pid_t other_pid;
    pid_t my_pid = getpid();
    pid_t my_p_pid = getppid();
    pid_t my_gp_pid;

    /*
     * The control program starts the server through a shell, so the owner of
     * an old lock file may be our parent or grandparent that happens to have
     * reused the old server's process identifier: never count those.
     */
    const char *gp = getenv("QX_GRANDPARENT_PID");
    // Without the variable this is 0, which can match no owner, because an identifier of 0 is
    // rejected below.
    my_gp_pid = gp != nullptr ? (pid_t) atol(gp) : 0;

    for (ntries = 0;; ntries++) {
        // O_EXCL makes the test and the creation a single step, so of two servers starting
        // together just one gets the file.
        fd = open(filename, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            break;

        // EACCES is not final yet: the open for reading below decides. The limit on tries ends the
        // loop when other processes keep creating and removing the file.
        if ((errno != EEXIST && errno != EACCES) || ntries > 100)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not create lock file \"%s\": %m", filename)));

        fd = open(filename, O_RDONLY, 0600);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; /* removed meanwhile: try again */
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not open lock file \"%s\": %m", filename)));
        }
        // One byte stays free for the terminator, since the content is parsed as a string.
        if ((len = (int) read(fd, buffer, sizeof(buffer) - 1)) < 0)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not read lock file \"%s\": %m", filename)));
        close(fd);

        buffer[len] = '\0';

        /*
         * The file is outside input: a number no process identifier can be
         * (its negation included) is as bogus as none at all.
         */
        errno = 0;
        // Clearing errno first matters because strtol does not reset it on success. Text without a
        // leading number yields 0 and ends as bogus data below. The lower bound is -INT_MAX rather
        // than INT_MIN, so that negating the number cannot overflow.
        long parsed_pid = strtol(buffer, nullptr, 10);
        if (errno == ERANGE || parsed_pid > INT_MAX || parsed_pid < -INT_MAX)
            parsed_pid = 0;
        // A first line of "-4321" gives encoded_pid -4321 and other_pid 4321; the sign is kept
        // because it selects the hint.
        encoded_pid = (int) parsed_pid;

        /* A stand-alone backend writes its identifier negated. */
        other_pid = (pid_t) (encoded_pid < 0 ? -encoded_pid : encoded_pid);

        if (other_pid <= 0)
            ereport(FATAL, (errmsg("bogus data in lock file \"%s\": \"%s\"", filename, buffer)));

        // Signal 0 sends nothing and just tests whether the process exists. ESRCH and EPERM let
        // the file count as stale; any other failure is treated like a live owner.
        if (other_pid != my_pid && other_pid != my_p_pid && other_pid != my_gp_pid) {
            /* A process of another user cannot be a server on our directory. */
            if (kill(other_pid, 0) == 0 || (errno != ESRCH && errno != EPERM)) {
                ereport(FATAL,
                        (errcode(ERRCODE_LOCK_FILE_EXISTS),
                         errmsg("lock file \"%s\" already exists", filename),
                         isDDLock
                             ? (encoded_pid < 0
                                    ? errhint("Is another corvex (PID %d) running in data directory \"%s\"?",
                                              (int) other_pid, refName)
                                    : errhint("Is another qxmaster (PID %d) running in data directory \"%s\"?",
                                              (int) other_pid, refName))
                             : (encoded_pid < 0
                                    ? errhint("Is another corvex (PID %d) using socket file \"%s\"?",
                                              (int) other_pid, refName)
                                    : errhint("Is another qxmaster (PID %d) using socket file \"%s\"?",
                                              (int) other_pid, refName))));
            }
        }

        /*
         * The owner is gone. A segment it left may still have processes
         * attached (its old backends): then the data is still in use.
         */
        if (isDDLock) {
            // The shared memory line is added after the file's creation, so it may be absent. Then
            // ptr ends up null or two numbers cannot be read, and the check is skipped.
            char *ptr = buffer;
            unsigned long id1, id2;
            int lineno;

            // Each round steps past one newline, so after n - 1 rounds ptr stands at the start of
            // line n.
            for (lineno = 1; lineno < LOCK_FILE_LINE_SHMEM_KEY; lineno++) {
                if ((ptr = strchr(ptr, '\n')) == nullptr)
                    break;
                ptr++;
            }

            if (ptr != nullptr && sscanf(ptr, "%lu %lu", &id1, &id2) == 2) {
                if (QXSharedMemoryIsInUse(id1, id2))
                    ereport(FATAL,
                            (errcode(ERRCODE_LOCK_FILE_EXISTS),
                             errmsg("pre-existing shared memory block (key %lu, ID %lu) is still in use",
                                    id1, id2),
                             errhint("If you're sure there are no old server processes still running, "
                                     "remove the shared memory block or just delete the file \"%s\".",
                                     filename)));
            }
        }

        // After the removal the loop returns to the exclusive open. If another process takes the
        // name in between, its file is examined afresh.
        if (unlink(filename) < 0)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not remove old lock file \"%s\": %m", filename),
                            errhint("The file seems accidentally left over, but "
                                    "it could not be removed. Please remove the file "
                                    "by hand and try again.")));
    }

    const char *socket_dir = UnixSocketDir != nullptr && *UnixSocketDir != '\0' ? UnixSocketDir : "/tmp";
    // Five lines are written: identifier, data directory, start time, port and socket directory.
    // Process 4321 writes "4321" as qxmaster and "-4321" when stand-alone, which is the sign that
    // the check above reads back.
    snprintf(buffer, sizeof(buffer), "%d\n%s\n%ld\n%d\n%s\n",
             amQxmaster ? (int) my_pid : -((int) my_pid), DataDir != nullptr ? DataDir : "",
             (long) MyStartTime, PostPortNumber, socket_dir);

    // A short write sets no errno, so a stale value must not be left to be reported as its cause.
    errno = 0;
    len = (int) strlen(buffer);
    if (write(fd, buffer, len) != len)
        lock_file_write_failed(fd, filename, errno);
    // Without the flush a system crash could leave an empty file, which the next start would
    // reject as bogus data.
    if (fsync(fd) != 0)
        lock_file_write_failed(fd, filename, errno);
    if (close(fd) != 0) {
        int save_errno = errno;
        unlink(filename);
        errno = save_errno;
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not write lock file \"%s\": %m", filename)));
    }

    // The exit callback runs long after the caller's buffer is gone, so it gets a copy of its own
    // and frees it.
    char *name_copy = strdup(filename);
    if (name_copy == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    on_proc_exit(UnlinkLockFile, PointerGetDatum(name_copy));
}

void CreateDataDirLockFile(bool amQxmaster)
{
    CreateLockFile(DIRECTORY_LOCK_FILE, amQxmaster, true, DataDir);
}

// The lock for socket "/tmp/sock" is the file "/tmp/sock.lock" beside it.
void CreateSocketLockFile(const char *socketfile, bool amQxmaster)
{
    char lockfile[MAXQXPATH];

    snprintf(lockfile, sizeof(lockfile), "%s.lock", socketfile);
    CreateLockFile(lockfile, amQxmaster, false, socketfile);
    // Remembered only once the lock is held, so TouchSocketLockFile does not touch another
    // server's file. There is room for one name; a later call replaces it.
    strcpy(socketLockFile, lockfile);
}

void TouchSocketLockFile()
{
    /* Keeps clean-up jobs that remove old files in the socket directory off it. */
    if (socketLockFile[0] != '\0')
        (void) utime(socketLockFile, nullptr);
}

// Writes str as line target_line, counted from 1, and drops what followed, so lines have to be
// added in rising order. Failures are logged and the process goes on.
void AddToDataDirLockFile(int target_line, const char *str)
{
    int fd;
    int len;
    int lineno;
    char *srcptr;
    char *destptr;
    char srcbuffer[BLCKSZ];
    char destbuffer[BLCKSZ];

    /* Our own file is never a link: never rewrite whatever one would point at. */
    fd = open(DIRECTORY_LOCK_FILE, O_RDWR | O_NOFOLLOW, 0);
    if (fd < 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open file \"%s\": %m", DIRECTORY_LOCK_FILE)));
        return;
    }
    len = (int) read(fd, srcbuffer, sizeof(srcbuffer) - 1);
    if (len < 0) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not read from file \"%s\": %m", DIRECTORY_LOCK_FILE)));
        close(fd);
        return;
    }
    srcbuffer[len] = '\0';

    /* Keep the first target_line - 1 lines. */
    srcptr = srcbuffer;
    for (lineno = 1; lineno < target_line; lineno++) {
        if ((srcptr = strchr(srcptr, '\n')) == nullptr) {
            elog(LOG, "bogus data in \"%s\"", DIRECTORY_LOCK_FILE);
            close(fd);
            return;
        }
        srcptr++;
    }
    memcpy(destbuffer, srcbuffer, srcptr - srcbuffer);
    destptr = destbuffer + (srcptr - srcbuffer);

    /* The new line replaces everything after it. */
    snprintf(destptr, destbuffer + sizeof(destbuffer) - destptr, "%s\n", str);
    // The length is measured because snprintf's result would also count characters cut off at the
    // end of the buffer.
    destptr += strlen(destptr);

    len = (int) (destptr - destbuffer);
    errno = 0;
    // The file is overwritten from the start and not emptied first, so another process that checks
    // the lock meanwhile still finds the identifier in it.
    if (lseek(fd, 0, SEEK_SET) != 0 || write(fd, destbuffer, len) != len) {
        if (errno == 0)
            errno = ENOSPC;
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE)));
        close(fd);
        return;
    }
    /* A shorter new line must not leave the tail of the old content behind. */
    if (ftruncate(fd, len) != 0)
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE)));
    if (fsync(fd) != 0)
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE)));
    if (close(fd) != 0)
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not write to file \"%s\": %m", DIRECTORY_LOCK_FILE)));
}

/* ---- preload libraries ---- */

bool process_shared_preload_libraries_in_progress = false;

// Loads the listed libraries in order. An empty setting loads nothing, and a list that cannot be
// split is logged and skipped as a whole. The flag restricted is also passed on to load_file.
static void load_libraries(const char *libraries, const char *gucname, bool restricted)
{
    if (libraries == nullptr || libraries[0] == '\0')
        return;

    // The splitter gets a writable copy, so the setting itself stays intact.
    char *rawstring = pstrdup(libraries);
    List *elemlist;
    if (!SplitIdentifierString(rawstring, ',', &elemlist)) {
        pfree(rawstring);
        list_free(elemlist);
        ereport(LOG, (errcode(ERRCODE_SYNTAX_ERROR),
                      errmsg("invalid list syntax in parameter \"%s\"", gucname)));
        return;
    }

    ListItem *l;
    foreach (l, elemlist) {
        // A copy for each entry, because the path is cleaned up in place and may be replaced
        // below.
        char *filename = pstrdup((char *) lfirst(l));
        canonicalize_path(filename);
        /* A bare name of the restricted list means a plugin. */
        if (restricted && first_dir_separator(filename) == nullptr) {
            // The name "audit" becomes "$libdir/plugins/audit", while a name with a directory part
            // goes to load_file without this prefix.
            char *expanded = psprintf("$libdir/plugins/%s", filename);
            pfree(filename);
            filename = expanded;
        }
        load_file(filename, restricted);
        ereport(LOG, (errmsg("loaded library \"%s\"", filename)));
        pfree(filename);
    }

    list_free(elemlist);
    pfree(rawstring);
}

void process_shared_preload_libraries()
{
    // The flag is up just while the libraries load, so their start-up code can tell this phase
    // from a later load.
    process_shared_preload_libraries_in_progress = true;
    load_libraries(shared_preload_libraries_string, "shared_preload_libraries", false);
    process_shared_preload_libraries_in_progress = false;
}

// Uses the restricted form and leaves the shared-preload flag down.
void process_local_preload_libraries()
{
    load_libraries(local_preload_libraries_string, "local_preload_libraries", true);
}

void qx_bindtextdomain(const char *)
{
    /* Messages are not translated. */
}

char *GetUserNameFromId(Oid roleid)
{
    HeapTuple tup = SearchSysCache1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("invalid role OID: %u", roleid)));
    bool isnull;
    // The name lies inside the cached tuple, so it is copied before the release; the caller owns
    // the copy.
    char *name = pstrdup(NameStr(*DatumGetName(SysCacheGetAttr(ROLE_BY_OID, tup, Anum_qx_authid_rolname, &isnull))));
    ReleaseSysCache(tup);
    return name;
}
