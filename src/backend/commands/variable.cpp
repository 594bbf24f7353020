/*
 * Routines of the session-setting parameters: date style, time zones,
 * transaction characteristics, the random seed, the client encoding, the
 * session authorization and the current role.
 */
#include "corvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "utils/acl.h"
#include "utils/syscache.h"
#include "utils/varlena.h"
#include "qxtime.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "utils/guc_tables.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <strings.h>

// Turns the text of several session settings into backend state in two steps. A check routine
// validates the proposed value, may replace it with a canonical spelling, and on success can pack
// the parsed result into a guc_malloc'd "extra" block. The matching assign routine then copies
// that block into globals such as DateStyle, CTimeZone and XactIsoLevel, or passes it to the
// encoding, seed and role functions. Assign routines return nothing and so cannot refuse a value,
// which is why parsing, catalog lookups and allocation belong in the check. Show routines report
// the live state rather than simply echoing the setting's text.
int DateStyle = USE_ISO_DATES;
int DateOrder = DATEORDER_MDY;
// Seconds west of Greenwich, so UTC+5:30 is -19800. It counts only while HasCTZSet is true;
// otherwise session_timezone rules.
int CTimeZone = 0;
bool HasCTZSet = false;
int XactIsoLevel = XACT_READ_COMMITTED;

extern int DefaultXactIsoLevel;
extern char *timezone_string;
extern char *log_timezone_string;
extern char *role_string;

/* ---- DateStyle ---- */

bool check_datestyle(char **newval, void **extra, GucSource source)
{
    // Starting from the live values means a list that names only a style keeps the current order,
    // and the reverse. With SQL, DMY in force, "ISO" yields "ISO, DMY".
    int newDateStyle = DateStyle;
    int newDateOrder = DateOrder;
    bool have_style = false;
    bool have_order = false;
    bool ok = true;

    // The list is split from a private copy, so *newval is still whole if the value is refused.
    char *rawstring = guc_strdup(LOG, *newval);
    if (rawstring == nullptr)
        return false;
    List *elemlist;
    if (!SplitIdentifierString(rawstring, ',', &elemlist)) {
        GUC_check_errdetail("List syntax is invalid.");
        free(rawstring);
        list_free(elemlist);
        return false;
    }

    ListItem *l;
    foreach (l, elemlist) {
        char *tok = (char *) lfirst(l);
        if (strcasecmp(tok, "ISO") == 0) {
            // Repeating a style is harmless, but two different ones conflict: "ISO, ISO" passes
            // and "ISO, SQL" fails. The loop goes on after a conflict, so a later unknown word is
            // still reported as such.
            if (have_style && newDateStyle != USE_ISO_DATES)
                ok = false;
            newDateStyle = USE_ISO_DATES;
            have_style = true;
        } else if (strcasecmp(tok, "SQL") == 0) {
            if (have_style && newDateStyle != USE_SQL_DATES)
                ok = false;
            newDateStyle = USE_SQL_DATES;
            have_style = true;
        } else if (strncasecmp(tok, "CORVEX", 6) == 0) {
            // Only the first six letters are compared, so longer words with this beginning are
            // accepted too. EURO and NONEURO below work the same way.
            if (have_style && newDateStyle != USE_CORVEX_DATES)
                ok = false;
            newDateStyle = USE_CORVEX_DATES;
            have_style = true;
        } else if (strcasecmp(tok, "GERMAN") == 0) {
            if (have_style && newDateStyle != USE_GERMAN_DATES)
                ok = false;
            newDateStyle = USE_GERMAN_DATES;
            have_style = true;
            /* German dates are day first unless an order was named. */
            if (!have_order)
                newDateOrder = DATEORDER_DMY;
        } else if (strcasecmp(tok, "YMD") == 0) {
            if (have_order && newDateOrder != DATEORDER_YMD)
                ok = false;
            newDateOrder = DATEORDER_YMD;
            have_order = true;
        } else if (strcasecmp(tok, "DMY") == 0 || strncasecmp(tok, "EURO", 4) == 0) {
            if (have_order && newDateOrder != DATEORDER_DMY)
                ok = false;
            newDateOrder = DATEORDER_DMY;
            have_order = true;
        } else if (strcasecmp(tok, "MDY") == 0 || strcasecmp(tok, "US") == 0 ||
                   strncasecmp(tok, "NONEURO", 7) == 0) {
            if (have_order && newDateOrder != DATEORDER_MDY)
                ok = false;
            newDateOrder = DATEORDER_MDY;
            have_order = true;
        } else if (strcasecmp(tok, "DEFAULT") == 0) {
            /* Parse the reset value the same way and take what was not given. */
            char *subval = guc_strdup(LOG, GetConfigOptionResetString("datestyle"));
            void *subextra = nullptr;
            // The recursive call fills subextra only when it succeeds, so the failure path has
            // just subval to free.
            if (subval == nullptr || !check_datestyle(&subval, &subextra, source)) {
                free(subval);
                ok = false;
                break;
            }
            const int *sub = static_cast<const int *>(subextra);
            // DEFAULT leaves both have_ flags alone, so a later keyword may override it without
            // conflict: "DEFAULT, SQL" ends with the SQL style.
            if (!have_style)
                newDateStyle = sub[0];
            // The day-first order implied by GERMAN does not set have_order, so position matters.
            // With a reset value of "ISO, MDY", "GERMAN, DEFAULT" gives German with MDY, while
            // "DEFAULT, GERMAN" gives German with DMY.
            if (!have_order)
                newDateOrder = sub[1];
            free(subval);
            free(subextra);
        } else {
            GUC_check_errdetail("Unrecognized key word: \"%s\".", tok);
            free(rawstring);
            list_free(elemlist);
            return false;
        }
    }
    // The tokens are not used after the loop; from here on only the two numbers and the flags
    // matter.
    free(rawstring);
    list_free(elemlist);

    if (!ok) {
        GUC_check_errdetail("Conflicting \"datestyle\" specifications.");
        return false;
    }

    const char *style;
    switch (newDateStyle) {
        case USE_ISO_DATES:
            style = "ISO";
            break;
        case USE_SQL_DATES:
            style = "SQL";
            break;
        case USE_GERMAN_DATES:
            style = "German";
            break;
        default:
            style = "Corvex";
            break;
    }
    const char *order = newDateOrder == DATEORDER_YMD   ? ", YMD"
                        : newDateOrder == DATEORDER_DMY ? ", DMY"
                                                        : ", MDY";
    // The longest result, such as "Corvex, MDY", takes 11 characters and the terminator, well
    // within 32 bytes.
    char *result = static_cast<char *>(guc_malloc(LOG, 32));
    if (result == nullptr)
        return false;
    snprintf(result, 32, "%s%s", style, order);

    int *myextra = static_cast<int *>(guc_malloc(LOG, 2 * sizeof(int)));
    if (myextra == nullptr) {
        free(result);
        return false;
    }
    // Slot 0 is the style and slot 1 the order; assign_datestyle and the DEFAULT branch above read
    // them by these positions.
    myextra[0] = newDateStyle;
    myextra[1] = newDateOrder;

    // The old string is released only after both allocations succeeded, so a failure leaves the
    // caller's value untouched. It is released with free(), so replacements must come from
    // guc_malloc or guc_strdup, not from palloc.
    free(*newval);
    *newval = result;
    *extra = myextra;
    return true;
}

// Reads extra without a null test; check_datestyle sets it whenever it returns true.
void assign_datestyle(const char *, void *extra)
{
    const int *myextra = static_cast<const int *>(extra);
    DateStyle = myextra[0];
    DateOrder = myextra[1];
}

/* ---- TimeZone and log_timezone ---- */

/* What the TimeZone check hands to its assign routine. */
struct TimeZoneExtra {
    qx_tz *session_timezone; /* the zone, when a zone name was given */
    int CTimeZone;           /* fixed offset in seconds, west of Greenwich positive */
    // Selects the member that counts: CTimeZone when true, session_timezone when false.
    bool HasCTZSet;
};

/* Loads a zone for a check routine; refuses unknown zones and zones with leap seconds. */
static qx_tz *load_acceptable_zone(const char *name)
{
    qx_tz *tz = qx_tzset(name);
    // An unknown name sets no message here, so the callers just return false; a zone with leap
    // seconds gets its own message below.
    if (tz == nullptr)
        return nullptr;
    if (!qx_tz_acceptable(tz)) {
        GUC_check_errmsg("time zone \"%s\" appears to use leap seconds", name);
        GUC_check_errdetail("Corvex does not support leap seconds.");
        return nullptr;
    }
    return tz;
}

// Accepts three forms, tried in this order: INTERVAL with quoted text, a bare number of hours, and
// a zone name. The first two give a fixed offset and are rewritten as decimal hours; a zone name
// keeps the spelling it was given.
bool check_timezone(char **newval, void **extra, GucSource)
{
    // Begins as a copy of the live state, so the member that the new value does not determine
    // carries over unchanged.
    TimeZoneExtra myextra{session_timezone, CTimeZone, HasCTZSet};

    char *endptr;
    // The result is used only if the number fills the whole value. For "5x" endptr stops at the x,
    // so the text is tried as a zone name.
    double hours = strtod(*newval, &endptr);
    if (strncasecmp(*newval, "interval", 8) == 0) {
        /* INTERVAL 'text': the quoted text must end the value. */
        const char *valueptr = *newval + 8;
        while (isspace(static_cast<unsigned char>(*valueptr)))
            valueptr++;
        if (*valueptr++ != '\'')
            return false;
        char *val = pstrdup(valueptr);
        char *endptr = strchr(val, '\'');
        // A missing closing quote and any text after it are both refused.
        if (endptr == nullptr || endptr[1] != '\0') {
            pfree(val);
            return false;
        }
        *endptr = '\0';
        const auto *interval = reinterpret_cast<const IntervalValue *>(DatumGetPointer(
            DirectFunctionCall3(interval_in, CStringGetDatum(val), ObjectIdGetDatum(InvalidOid),
                                Int32GetDatum(-1))));
        pfree(val);
        if (interval->month != 0) {
            GUC_check_errdetail("Cannot specify months in time zone interval.");
            return false;
        }
        // Only the time field feeds the offset, so a day count would otherwise be dropped
        // silently.
        if (interval->day != 0) {
            GUC_check_errdetail("Cannot specify days in time zone interval.");
            return false;
        }
        // The division drops fractions of a second. The limits are symmetric, leaving out INT_MIN,
        // so the negation below and the later ones of CTimeZone cannot overflow. An interval of
        // -08:00 gives -28800 seconds and is stored as 28800.
        int64 seconds = interval->time / USECS_PER_SEC;
        if (seconds < -INT_MAX || seconds > INT_MAX)
            return false;
        myextra.CTimeZone = static_cast<int>(-seconds);
        myextra.HasCTZSet = true;
    } else if (endptr != *newval && *endptr == '\0') {
        /* A plain number of hours east of Greenwich. */
        double offset = -hours * 3600;
        /* NaN, infinities and huge numbers have no offset in 32-bit seconds. */
        if (!std::isfinite(offset) || offset <= (double) INT_MIN || offset >= (double) INT_MAX)
            return false;
        // The cast truncates toward zero: "5.5" becomes -19800, while "0.0001", 0.36 seconds,
        // becomes 0.
        myextra.CTimeZone = (int) offset;
        myextra.HasCTZSet = true;
    } else {
        qx_tz *tz = load_acceptable_zone(*newval);
        if (tz == nullptr)
            return false;
        myextra.session_timezone = tz;
        myextra.HasCTZSet = false;
    }

    if (myextra.HasCTZSet) {
        char *result = static_cast<char *>(guc_malloc(LOG, 64));
        if (result == nullptr)
            return false;
        // The sign is turned back to east-positive hours, so -19800 is written as "5.50000" and
        // 28800 as "-8.00000".
        snprintf(result, 64, "%.5f", (double) (-myextra.CTimeZone) / 3600.0);
        free(*newval);
        *newval = result;
    }

    auto *e = static_cast<TimeZoneExtra *>(guc_malloc(LOG, sizeof(TimeZoneExtra)));
    if (e == nullptr)
        return false;
    *e = myextra;
    *extra = e;
    return true;
}

// session_timezone is replaced only when a zone name was given. Under a fixed offset the earlier
// zone stays in place but is not what show_timezone reports.
void assign_timezone(const char *, void *extra)
{
    const auto *myextra = static_cast<const TimeZoneExtra *>(extra);
    CTimeZone = myextra->CTimeZone;
    HasCTZSet = myextra->HasCTZSet;
    if (!myextra->HasCTZSet && myextra->session_timezone != nullptr)
        session_timezone = myextra->session_timezone;
}

// A fixed offset is formatted into a static buffer, so the returned text lasts only until the next
// such call overwrites it.
const char *show_timezone()
{
    static char buf[64];
    if (HasCTZSet) {
        /* The offset east of Greenwich as the interval output shows it. */
        IntervalValue offset{static_cast<int64>(-CTimeZone) * USECS_PER_SEC, 0, 0};
        char *text = DatumGetCString(DirectFunctionCall1(interval_out, PointerGetDatum(&offset)));
        snprintf(buf, sizeof(buf), "%s", text);
        // interval_out returns palloc'd memory; the text has already been copied to buf, so it can
        // be released here.
        pfree(text);
        return buf;
    }
    const char *tzn = session_timezone != nullptr ? qx_get_timezone_name(session_timezone) : nullptr;
    return tzn != nullptr ? tzn : "unknown";
}

bool check_log_timezone(char **newval, void **extra, GucSource)
{
    /* Only zone names: the log has no use for fixed offsets. */
    qx_tz *tz = load_acceptable_zone(*newval);
    if (tz == nullptr)
        return false;
    // The extra block holds just the zone pointer, not a copy of the zone.
    auto *e = static_cast<qx_tz **>(guc_malloc(LOG, sizeof(qx_tz *)));
    if (e == nullptr)
        return false;
    *e = tz;
    *extra = e;
    return true;
}

// A null extra leaves the current log zone in place.
void assign_log_timezone(const char *, void *extra)
{
    if (extra != nullptr)
        log_timezone = *static_cast<qx_tz **>(extra);
}

const char *show_log_timezone()
{
    const char *tzn = log_timezone != nullptr ? qx_get_timezone_name(log_timezone) : nullptr;
    return tzn != nullptr ? tzn : "unknown";
}

/* ---- transaction characteristics ---- */

bool check_transaction_read_only(bool *newval, void **, GucSource)
{
    /* Read-write may only be chosen before the read-only transaction has done anything. */
    if (!*newval && XactReadOnly && IsTransactionState()) {
        // Reached only when a read-only transaction asks to become read-write. The order of the
        // three tests decides which message is given when several apply.
        if (IsSubTransaction()) {
            GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
            GUC_check_errmsg("cannot set transaction read-write mode inside a read-only transaction");
            return false;
        }
        // FirstSnapshotSet stands for "a query has already run": once a snapshot exists, the mode
        // can no longer be loosened.
        if (FirstSnapshotSet) {
            GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
            GUC_check_errmsg("transaction read-write mode must be set before any query");
            return false;
        }
        if (RecoveryInProgress()) {
            GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
            GUC_check_errmsg("cannot set transaction read-write mode during recovery");
            return false;
        }
    }
    // Switching to read-only, or staying read-write, is allowed at any point, even after queries
    // and in a subtransaction.
    return true;
}

// Names are matched exactly, in lower case. "default" is resolved to DefaultXactIsoLevel at this
// moment, and the resulting number travels in extra, so the assign routine does not parse the text
// again.
bool check_XactIsoLevel(char **newval, void **extra, GucSource)
{
    int newXactIsoLevel;
    if (strcmp(*newval, "serializable") == 0)
        newXactIsoLevel = XACT_SERIALIZABLE;
    else if (strcmp(*newval, "repeatable read") == 0)
        newXactIsoLevel = XACT_REPEATABLE_READ;
    else if (strcmp(*newval, "read committed") == 0)
        newXactIsoLevel = XACT_READ_COMMITTED;
    else if (strcmp(*newval, "read uncommitted") == 0)
        newXactIsoLevel = XACT_READ_UNCOMMITTED;
    else if (strcmp(*newval, "default") == 0)
        newXactIsoLevel = DefaultXactIsoLevel;
    else
        return false;

    // Asking for the level already in force passes even after a query or in a subtransaction; only
    // a real change inside a transaction is restricted.
    if (newXactIsoLevel != XactIsoLevel && IsTransactionState()) {
        if (FirstSnapshotSet) {
            GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
            GUC_check_errmsg("SET TRANSACTION ISOLATION LEVEL must be called before any query");
            return false;
        }
        if (IsSubTransaction()) {
            GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
            GUC_check_errmsg("SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction");
            return false;
        }
        // Only serializable is refused during recovery; the other levels remain available there.
        if (newXactIsoLevel == XACT_SERIALIZABLE && RecoveryInProgress()) {
            GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
            GUC_check_errmsg("cannot use serializable mode in a hot standby");
            GUC_check_errhint("You can use REPEATABLE READ instead.");
            return false;
        }
    }

    int *myextra = static_cast<int *>(guc_malloc(LOG, sizeof(int)));
    if (myextra == nullptr)
        return false;
    *myextra = newXactIsoLevel;
    *extra = myextra;
    return true;
}

void assign_XactIsoLevel(const char *, void *extra)
{
    XactIsoLevel = *static_cast<const int *>(extra);
}

// The name comes from the level in force, so a setting of "default" is shown as the level it
// resolved to.
const char *show_XactIsoLevel()
{
    switch (XactIsoLevel) {
        case XACT_READ_UNCOMMITTED:
            return "read uncommitted";
        case XACT_READ_COMMITTED:
            return "read committed";
        case XACT_REPEATABLE_READ:
            return "repeatable read";
        case XACT_SERIALIZABLE:
            return "serializable";
        default:
            return "bogus";
    }
}

// The requested value is not looked at, so even repeating the current one is refused in a
// subtransaction or after the first snapshot.
bool check_transaction_deferrable(bool *, void **, GucSource)
{
    if (IsSubTransaction()) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction");
        return false;
    }
    if (FirstSnapshotSet) {
        GUC_check_errcode(ERRCODE_ACTIVE_SQL_TRANSACTION);
        GUC_check_errmsg("SET TRANSACTION [NOT] DEFERRABLE must be called before any query");
        return false;
    }
    return true;
}

/* ---- seed ---- */

bool check_random_seed(double *, void **extra, GucSource source)
{
    /* Only interactive settings reseed; defaults, files and catalog settings never do. */
    int *armed = static_cast<int *>(guc_malloc(LOG, sizeof(int)));
    // The flag must live in extra because the assign routine is not told the source of the value.
    if (armed == nullptr)
        return false;
    *armed = source >= GUC_SOURCE_INTERACTIVE;
    *extra = armed;
    return true;
}

// Seeds at most once per extra block. Clearing the flag means that if the same block is handed in
// again, for instance when an earlier value is restored, the generator is not reset to the start
// of its sequence.
void assign_random_seed(double newval, void *extra)
{
    int *armed = static_cast<int *>(extra);
    if (*armed) {
        /* The value lies in the setting's range, which is setseed's: this cannot fail. */
        (void) DirectFunctionCall1(setseed, Float8GetDatum(newval));
        *armed = 0;
    }
}

// Returns a fixed word whatever the value, so the seed cannot be read back.
const char *show_random_seed()
{
    return "unavailable";
}

/* ---- client_encoding ---- */

bool check_client_encoding(char **newval, void **extra, GucSource)
{
    // A negative result means the name is not a usable client encoding.
    EncodingId encoding = qx_valid_client_encoding(*newval);
    if (encoding < 0)
        return false;

    // Preparation happens here because finding a conversion may need the catalogs and may fail,
    // and the assign routine could no longer refuse the value.
    if (PrepareClientEncoding(encoding) < 0) {
        if (IsTransactionState()) {
            /* the catalog was asked: there is no conversion for the pair */
            GUC_check_errcode(ERRCODE_FEATURE_NOT_SUPPORTED);
            GUC_check_errdetail("Conversion between %s and %s is not supported.",
                                qx_encoding_to_char(encoding), GetDatabaseEncodingName());
        } else {
            /* a pair not prepared before cannot be looked up outside a transaction */
            GUC_check_errdetail("Cannot change \"client_encoding\" now.");
        }
        return false;
    }

    /* Canonical spelling, except that "UNICODE" is kept as written. */
    const char *canonical = qx_encoding_to_char(encoding);
    // The comparison is case-sensitive, so a name differing from the canonical one only in case is
    // replaced as well.
    if (strcmp(*newval, canonical) != 0 && strcmp(*newval, "UNICODE") != 0) {
        char *replacement = guc_strdup(LOG, canonical);
        if (replacement == nullptr)
            return false;
        free(*newval);
        *newval = replacement;
    }

    auto *myextra = static_cast<EncodingId *>(guc_malloc(LOG, sizeof(EncodingId)));
    if (myextra == nullptr)
        return false;
    *myextra = encoding;
    *extra = myextra;
    return true;
}

// A null extra leaves the encoding alone. A failure is only logged, since the setting can no
// longer be refused at this stage.
void assign_client_encoding(const char *, void *extra)
{
    if (extra == nullptr)
        return;
    EncodingId encoding = *static_cast<EncodingId *>(extra);
    /* The check routine prepared the conversion, so this fails only if something changed. */
    if (SetClientEncoding(encoding) < 0)
        elog(LOG, "SetClientEncoding(%d) failed", encoding);
}

/* ---- session_authorization and role ---- */

/* What the role checks hand to their assign routines. */
struct RoleExtra {
    // InvalidOid stands for "no role", the result of SET ROLE NONE.
    Oid roleid;
    bool is_superuser;
};

/* The named role's identifier and superuser flag; false, with the check message set, when there is none. */
static bool lookup_role(const char *name, RoleExtra *out)
{
    HeapTuple roleTup = SearchSysCache1(ROLE_BY_NAME, CStringGetDatum(name));
    if (roleTup == nullptr) {
        GUC_check_errmsg("role \"%s\" does not exist", name);
        return false;
    }
    bool isnull;
    *out = RoleExtra{HeapTupleGetOid(roleTup),
                     DatumGetBool(SysCacheGetAttr(ROLE_BY_NAME, roleTup, Anum_qx_authid_rolsuper, &isnull))};
    // The cache entry must be released after a successful search, and only once its fields have
    // been copied to *out.
    ReleaseSysCache(roleTup);
    return true;
}

// Looks the name up now and stores the identifier and superuser flag, so the assign routine needs
// no catalog access and no transaction.
bool check_session_authorization(char **newval, void **extra, GucSource)
{
    /* The built-in default: nothing to check. */
    if (*newval == nullptr)
        return true;
    /* Without a transaction the catalogs cannot be searched. */
    if (!IsTransactionState())
        return false;
    RoleExtra found{InvalidOid, false};
    if (!lookup_role(*newval, &found))
        return false;
    auto *e = static_cast<RoleExtra *>(guc_malloc(LOG, sizeof(RoleExtra)));
    if (e == nullptr)
        return false;
    *e = found;
    *extra = e;
    return true;
}

// A null name passes the check without an extra block; a null extra here leaves the session's
// identity as it is.
void assign_session_authorization(const char *, void *extra)
{
    if (extra == nullptr)
        return;
    const auto *myextra = static_cast<const RoleExtra *>(extra);
    /* Changing the session role also clears any role set with SET ROLE. */
    SetSessionAuthorization(myextra->roleid, myextra->is_superuser);
}

// "none" needs neither a transaction nor a lookup and keeps the initial InvalidOid and false. The
// match is exact, so "NONE" in capitals would be looked up as a role name.
bool check_role(char **newval, void **extra, GucSource)
{
    RoleExtra myextra{InvalidOid, false};
    if (strcmp(*newval, "none") != 0) {
        /* Without a transaction the catalogs cannot be searched. */
        if (!IsTransactionState())
            return false;
        if (!lookup_role(*newval, &myextra))
            return false;
        /* Membership, not inherited privileges: a NOINHERIT member may still take the role on. */
        if (!is_member_of_role(GetSessionUserId(), myextra.roleid)) {
            // Membership is tested for the session user, not the current role, so a session that
            // has already switched to one role can move straight to another that its session user
            // belongs to.
            GUC_check_errcode(ERRCODE_INSUFFICIENT_PRIVILEGE);
            GUC_check_errmsg("permission denied to set role \"%s\"", *newval);
            return false;
        }
    }
    auto *e = static_cast<RoleExtra *>(guc_malloc(LOG, sizeof(RoleExtra)));
    if (e == nullptr)
        return false;
    *e = myextra;
    *extra = e;
    return true;
}

// Needs no null test, because check_role supplies an extra block whenever it succeeds, including
// for "none".
void assign_role(const char *, void *extra)
{
    const auto *myextra = static_cast<const RoleExtra *>(extra);
    /* Role 0 returns to the session user. */
    SetCurrentRoleId(myextra->roleid, myextra->is_superuser);
}

const char *show_role()
{
    /* A session authorization change clears the role without touching the setting. */
    if (GetCurrentRoleId() == InvalidOid)
        return "none";
    // The stored text is used only while a role is active, when it names that role.
    return role_string != nullptr ? role_string : "none";
}
