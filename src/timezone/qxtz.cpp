/*
 * The server's side of the time-zone library: the zone directory of the
 * share directory, zone lookup by name through the per-process zone cache,
 * the session and log zones, and the enumeration of every zone file.
 */
#include "corvex.h"

#include "port/strcase.h"

#include "qxtime.h"
#include "storage/fd.h"
#include "timezone/qxtz.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/sharedir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

qx_tz *session_timezone = nullptr;
qx_tz *log_timezone = nullptr;

namespace {

/* Deepest directory nesting the enumeration follows. */
constexpr int MAX_TZDIR_DEPTH = 10;


/*
 * Zone directory: the share directory plus "/timezone", kept once computed.
 * It follows a change of the (stand-in) share directory setting.
 */
char tzdir[MAXQXPATH];
char tzdir_share[MAXQXPATH];
bool tzdir_done = false;

const char *qx_TZDIR()
{
    char share[MAXQXPATH];
    qx_get_share_path(share);
    if (tzdir_done && strcmp(share, tzdir_share) == 0)
        return tzdir;
    memcpy(tzdir_share, share, sizeof(tzdir_share));
    /* cut at the buffer like every path */
    if (snprintf(tzdir, sizeof(tzdir), "%s/timezone", share) >= int(sizeof(tzdir)))
        tzdir[sizeof(tzdir) - 1] = '\0';
    tzdir_done = true;
    return tzdir;
}

/*
 * The zone cache: zones by the upper-cased name as requested. Entries are
 * never removed and do not move, so pointers to their zones stay valid for
 * the life of the process.
 */
struct TimeZoneCacheEntry {
    char tznameupper[TZ_STRLEN_MAX + 1]; /* key */
    qx_tz tz;
};

DynaHashTable *timezone_cache = nullptr;

bool init_timezone_hashtable()
{
    DynaHashControl ctl{};
    ctl.key_size = TZ_STRLEN_MAX + 1;
    ctl.entry_size = sizeof(TimeZoneCacheEntry);
    timezone_cache = hash_create("Timezones", 4, &ctl, HT_SIZES);
    return timezone_cache != nullptr;
}

TimeZoneCacheEntry *cache_lookup(const char *key)
{
    return static_cast<TimeZoneCacheEntry *>(hash_search(timezone_cache, key, HT_LOOKUP, nullptr));
}

TimeZoneCacheEntry *cache_enter(const char *key)
{
    return static_cast<TimeZoneCacheEntry *>(hash_search(timezone_cache, key, HT_INSERT, nullptr));
}

/* Scratch state for loading; large, so not on the stack. */
ZoneState tzstate;

} // namespace

struct TimeZoneEnumerator {
    int baselen;
    int depth;
    DIR *dirdesc[MAX_TZDIR_DEPTH];
    char *dirname[MAX_TZDIR_DEPTH];
    qx_tz tz;
};

bool scan_directory_ci(const char *dirname, const char *fname, int fnamelen, char *canonname,
                       int canonnamelen)
{
    bool found = false;
    DIR *dirdesc = AllocateDir(dirname);
    if (!dirdesc) {
        ereport(LOG, (errcode_for_file_access(),
                      errmsg("could not open directory \"%s\": %m", dirname)));
        return false;
    }
    struct dirent *direntry;
    while ((direntry = ReadDir(dirdesc, dirname)) != nullptr) {
        /* ".", ".." and hidden files never match */
        if (direntry->d_name[0] == '.')
            continue;
        if (strlen(direntry->d_name) == size_t(fnamelen) &&
            qx_strncasecmp(direntry->d_name, fname, fnamelen) == 0) {
            snprintf(canonname, canonnamelen, "%s", direntry->d_name);
            found = true;
            break;
        }
    }
    FreeDir(dirdesc);
    return found;
}

int qx_open_tzfile(const char *name, char *canonname)
{
    char fullname[MAXQXPATH];
    snprintf(fullname, sizeof(fullname), "%s", qx_TZDIR());
    int orignamelen = int(strlen(fullname));
    int fullnamelen = orignamelen;

    /* Each component is found without regard to case and kept as spelled on disk. */
    const char *fname = name;
    for (;;) {
        const char *slashptr = strchr(fname, '/');
        int fnamelen = slashptr ? int(slashptr - fname) : int(strlen(fname));
        if (fullnamelen + 1 + fnamelen >= MAXQXPATH)
            return -1;
        if (!scan_directory_ci(fullname, fname, fnamelen, fullname + fullnamelen + 1,
                               MAXQXPATH - fullnamelen - 1))
            return -1;
        fullname[fullnamelen++] = '/';
        fullnamelen += int(strlen(fullname + fullnamelen));
        if (slashptr == nullptr)
            break;
        fname = slashptr + 1;
    }

    if (canonname)
        snprintf(canonname, TZ_STRLEN_MAX + 1, "%s", fullname + orignamelen + 1);

    return open(fullname, O_RDONLY, 0);
}

qx_tz *qx_tzset(const char *name)
{
    if (strnlen(name, TZ_STRLEN_MAX + 1) > TZ_STRLEN_MAX)
        return nullptr;
    if (!timezone_cache && !init_timezone_hashtable())
        return nullptr;

    /* Names are cached upper-cased: every spelling of a zone finds its one file. */
    char uppername[TZ_STRLEN_MAX + 1];
    char *p = uppername;
    while (*name)
        *p++ = char(qx_toupper((unsigned char) *name++));
    *p = '\0';

    if (TimeZoneCacheEntry *hit = cache_lookup(uppername))
        return &hit->tz;

    char canonname[TZ_STRLEN_MAX + 1];
    if (strcmp(uppername, "GMT") == 0) {
        /* GMT must work even without the zone files. */
        if (tzparse(uppername, &tzstate, true) != 0)
            elog(ERROR, "could not initialize GMT time zone");
        snprintf(canonname, sizeof(canonname), "%s", uppername);
    } else if (tzload(uppername, canonname, &tzstate, true) != 0) {
        if (uppername[0] == ':' || tzparse(uppername, &tzstate, false) != 0)
            return nullptr;
        snprintf(canonname, sizeof(canonname), "%s", uppername);
    }

    TimeZoneCacheEntry *entry = cache_enter(uppername);
    snprintf(entry->tz.name, sizeof(entry->tz.name), "%s", canonname);
    memcpy(&entry->tz.state, &tzstate, sizeof(tzstate));
    return &entry->tz;
}

void qx_timezone_initialize()
{
    /* Both zones must exist before the configuration is read; GMT never fails. */
    session_timezone = qx_tzset("GMT");
    log_timezone = session_timezone;
}

TimeZoneEnumerator *qx_tzenumerate_start()
{
    TimeZoneEnumerator *ret = palloc0_object<TimeZoneEnumerator>();
    const char *startdir = qx_TZDIR();
    ret->baselen = int(strlen(startdir)) + 1;
    ret->depth = 0;
    ret->dirname[0] = pstrdup(startdir);
    ret->dirdesc[0] = AllocateDir(startdir);
    if (!ret->dirdesc[0])
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open directory \"%s\": %m", startdir)));
    return ret;
}

void qx_tzenumerate_end(TimeZoneEnumerator *dir)
{
    while (dir->depth >= 0) {
        FreeDir(dir->dirdesc[dir->depth]);
        pfree(dir->dirname[dir->depth]);
        dir->depth--;
    }
    pfree(dir);
}

qx_tz *qx_tzenumerate_next(TimeZoneEnumerator *dir)
{
    while (dir->depth >= 0) {
        struct dirent *direntry = ReadDir(dir->dirdesc[dir->depth], dir->dirname[dir->depth]);
        if (!direntry) {
            /* End of this directory */
            FreeDir(dir->dirdesc[dir->depth]);
            pfree(dir->dirname[dir->depth]);
            dir->depth--;
            continue;
        }
        if (direntry->d_name[0] == '.')
            continue;

        char fullname[MAXQXPATH];
        snprintf(fullname, sizeof(fullname), "%s/%s", dir->dirname[dir->depth],
                 direntry->d_name);
        struct stat statbuf;
        if (stat(fullname, &statbuf) != 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not stat \"%s\": %m", fullname)));

        if (S_ISDIR(statbuf.st_mode)) {
            if (dir->depth >= MAX_TZDIR_DEPTH - 1)
                ereport(ERROR, (errmsg_internal("timezone directory stack overflow")));
            dir->depth++;
            dir->dirname[dir->depth] = pstrdup(fullname);
            dir->dirdesc[dir->depth] = AllocateDir(fullname);
            if (!dir->dirdesc[dir->depth])
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not open directory \"%s\": %m", fullname)));
            continue;
        }

        /* Not a loadable zone file (tables, leap-second lists, corrupt files): skip */
        if (tzload(fullname + dir->baselen, dir->tz.name, &dir->tz.state, true) != 0)
            continue;
        if (!qx_tz_acceptable(&dir->tz))
            continue;
        return &dir->tz;
    }
    return nullptr;
}
