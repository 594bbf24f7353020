/*
 * The default time zone of a new cluster: the zone of the server's own zone
 * database (the share directory's "timezone" tree) that behaves like this
 * machine's local time, found by comparing both at a long series of probe
 * instants. The zone reader is the server's, compiled in; this file gives it
 * the directory to read from.
 */
#include "corvex_fe.h"

#include "mkcluster.h"

#include "port/dirmod.h"
#include "timezone/qxtz.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char tzdirpath[MAXQXPATH];

/* The zone most recently loaded; each load overwrites it. */
qx_tz loaded_tz;

constexpr int MAX_TEST_TIMES = 52 * 100; /* about a hundred years, week by week */
constexpr int T_DAY = 24 * 60 * 60;
constexpr int T_WEEK = 7 * T_DAY;
constexpr int T_MONTH = 31 * T_DAY;
constexpr int MAX_TZ_LEN = TZ_STRLEN_MAX;

struct BestZone {
    int score = -1;
    char name[MAX_TZ_LEN + 1] = "";
};

const char *tz_dir() { return tzdirpath; }

/* The zone of that name, or null; the result is the one static zone. */
qx_tz *qx_load_tz(const char *name)
{
    if (strlen(name) > MAX_TZ_LEN)
        return nullptr;

    /* GMT always exists, even without a zone file. */
    if (strcmp(name, "GMT") == 0) {
        if (tzparse(name, &loaded_tz.state, true) != 0)
            return nullptr;
    } else if (tzload(name, nullptr, &loaded_tz.state, true) != 0) {
        if (name[0] == ':' || tzparse(name, &loaded_tz.state, false) != 0)
            return nullptr;
    }
    strcpy(loaded_tz.name, name);
    return &loaded_tz;
}

bool validate_zone(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    qx_tz *tz = qx_load_tz(name);
    return tz != nullptr && qx_tz_acceptable(tz);
}

/* The system's local midnight of that day (month 1-12). */
time_t build_time_t(int year, int month, int day)
{
    struct tm tm = {};
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    return mktime(&tm);
}

bool compare_tm(const struct tm *s, const BrokenDownTime *p)
{
    return s->tm_sec == p->tm_sec && s->tm_min == p->tm_min && s->tm_hour == p->tm_hour &&
           s->tm_mday == p->tm_mday && s->tm_mon == p->tm_mon && s->tm_year == p->tm_year &&
           s->tm_wday == p->tm_wday && s->tm_yday == p->tm_yday && s->tm_isdst == p->tm_isdst;
}

/* The number of leading probes at which the zone and the system agree; -1 for an unusable zone. */
int score_timezone(const char *name, const time_t *probes)
{
    qx_tz *tz = qx_load_tz(name);
    if (tz == nullptr || !qx_tz_acceptable(tz))
        return -1;

    for (int i = 0; i < MAX_TEST_TIMES; i++) {
        EpochSeconds qxtt = EpochSeconds(probes[i]);
        BrokenDownTime *zonetm = qx_localtime(&qxtt, tz);
        if (zonetm == nullptr)
            return -1;
        struct tm systm_buf;
        struct tm *systm = localtime_r(&probes[i], &systm_buf);
        if (systm == nullptr || !compare_tm(systm, zonetm))
            return i;
        if (systm->tm_isdst >= 0) {
            if (zonetm->tm_zone == nullptr)
                return -1;
            char cbuf[MAX_TZ_LEN + 1];
            strftime(cbuf, sizeof(cbuf), "%Z", systm);
            if (strcmp(cbuf, zonetm->tm_zone) != 0)
                return i;
        }
    }
    return MAX_TEST_TIMES;
}

/* Seconds east of Greenwich of the system's standard time. */
long get_timezone_offset() { return -::timezone; }

void scan_available_timezones(char *tzdir, char *tzdirsub, const time_t *probes, BestZone *best)
{
    int tzdir_orig_len = int(strlen(tzdir));
    char **names = qxfnames(tzdir);
    if (names == nullptr)
        return;

    for (char **namep = names; *namep != nullptr; namep++) {
        const char *name = *namep;
        if (name[0] == '.')
            continue;
        if (tzdir_orig_len + 1 + strlen(name) >= MAXQXPATH)
            continue;
        snprintf(tzdir + tzdir_orig_len, MAXQXPATH - tzdir_orig_len, "/%s", name);

        struct stat statbuf;
        if (stat(tzdir, &statbuf) != 0) {
            tzdir[tzdir_orig_len] = '\0';
            continue;
        }
        if (S_ISDIR(statbuf.st_mode)) {
            scan_available_timezones(tzdir, tzdirsub, probes, best);
        } else if (strlen(tzdirsub) <= MAX_TZ_LEN) {
            int score = score_timezone(tzdirsub, probes);
            if (score > best->score) {
                best->score = score;
                strcpy(best->name, tzdirsub);
            } else if (score == best->score) {
                /* Aliases score alike: the shorter name, then the first in byte order. */
                size_t namelen = strlen(tzdirsub);
                size_t bestlen = strlen(best->name);
                if (namelen < bestlen || (namelen == bestlen && strcmp(tzdirsub, best->name) < 0))
                    strcpy(best->name, tzdirsub);
            }
        }
        tzdir[tzdir_orig_len] = '\0';
    }
    qxfnames_cleanup(names);
}

/* The zone name whose rules match the system's, or null. */
const char *identify_system_timezone()
{
    static char resultbuf[MAX_TZ_LEN + 1];

    tzset();
    time_t tnow = time(nullptr);
    struct tm now_buf;
    struct tm *tm = localtime_r(&tnow, &now_buf);
    if (tm == nullptr)
        return nullptr;
    int thisyear = tm->tm_year + 1900;

    static time_t probes[MAX_TEST_TIMES];
    time_t t = build_time_t(thisyear, 1, 15);
    /* Multiples of a week fall on a Thursday at midnight UTC. */
    probes[0] = t - (t % T_WEEK);
    t = build_time_t(thisyear, 7, 15);
    probes[1] = t - (t % T_WEEK);
    for (int i = 2; i < MAX_TEST_TIMES; i++)
        probes[i] = probes[i - 1] - T_WEEK;

    char tmptzdir[MAXQXPATH];
    snprintf(tmptzdir, sizeof(tmptzdir), "%s", tz_dir());
    BestZone best;
    scan_available_timezones(tmptzdir, tmptzdir + strlen(tmptzdir) + 1, probes, &best);
    if (best.score > 0) {
        /* The placeholder zone of unconfigured systems is no answer. */
        if (strcmp(best.name, "Factory") == 0)
            return nullptr;
        snprintf(resultbuf, sizeof(resultbuf), "%s", best.name);
        return resultbuf;
    }

    /* No file matched: names built from the system's abbreviations. */
    char std_zone_name[MAX_TZ_LEN + 1] = "";
    char dst_zone_name[MAX_TZ_LEN + 1] = "";
    long std_ofs = 0;
    time_t start = tnow - (tnow % T_DAY);
    for (time_t probe = start; probe <= start + 14 * T_MONTH; probe += T_MONTH) {
        struct tm probe_buf;
        tm = localtime_r(&probe, &probe_buf);
        if (tm == nullptr || tm->tm_isdst < 0)
            continue;
        if (tm->tm_isdst == 0 && std_zone_name[0] == '\0') {
            strftime(std_zone_name, sizeof(std_zone_name), "%Z", tm);
            std_ofs = get_timezone_offset();
        }
        if (tm->tm_isdst > 0 && dst_zone_name[0] == '\0')
            strftime(dst_zone_name, sizeof(dst_zone_name), "%Z", tm);
        if (std_zone_name[0] != '\0' && dst_zone_name[0] != '\0')
            break;
    }
    if (std_zone_name[0] == '\0')
        return nullptr;

    long hours = -std_ofs / 3600;
    if (dst_zone_name[0] != '\0') {
        snprintf(resultbuf, sizeof(resultbuf), "%s%ld%s", std_zone_name, hours, dst_zone_name);
        if (score_timezone(resultbuf, probes) > 0)
            return resultbuf;
    }
    snprintf(resultbuf, sizeof(resultbuf), "%s", std_zone_name);
    if (score_timezone(resultbuf, probes) > 0)
        return resultbuf;
    snprintf(resultbuf, sizeof(resultbuf), "%s%ld", std_zone_name, hours);
    if (score_timezone(resultbuf, probes) > 0)
        return resultbuf;

    snprintf(resultbuf, sizeof(resultbuf), "Etc/GMT%s%ld", (-std_ofs > 0) ? "+" : "", hours);
    return resultbuf;
}

} // namespace

/* The zone reader's hook: files come from the share directory's zone tree. */
int qx_open_tzfile(const char *name, char *canonname)
{
    if (canonname != nullptr)
        snprintf(canonname, TZ_STRLEN_MAX + 1, "%s", name);

    std::string fullname = std::string(tz_dir()) + "/" + name;
    if (fullname.size() >= MAXQXPATH)
        return -1;
    return open(fullname.c_str(), O_RDONLY | O_CLOEXEC, 0);
}

const char *select_default_timezone(const char *share_path)
{
    snprintf(tzdirpath, sizeof(tzdirpath), "%s/timezone", share_path);

    const char *tzname = getenv("TZ");
    if (validate_zone(tzname))
        return tzname;

    tzname = identify_system_timezone();
    if (validate_zone(tzname))
        return tzname;
    return nullptr;
}
