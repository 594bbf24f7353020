/*
 * The SQL functions that control and observe the write-ahead log: online
 * backups, segment switches, restore points, the log positions, segment
 * file names, replay pause and resume, and position differences.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogbackup.h"
#include "access/xlogrecovery.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "replication/walreceiver.h"
#include "utils/fmgrprotos.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Serves both as the bytes one log id spans and as the highest offset accepted, so the end of a
// log id has two spellings: 1/0 minus 0/FF000000 is 1 * 0xFF000000 + 0 - 0xFF000000 = 0.
constexpr uint32 MaxXrecoff = 0xFF000000;

// Neither half is zero-padded, so the texts do not sort in WAL order: 0/9000000 comes after
// 0/10000000 as text, but before it as a position.
Datum location_text(XLogRecPtr pos)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%X/%X", pos.xlogid, pos.xrecoff);
    return PointerGetDatum(cstring_to_text(buf));
}

void refuse_during_recovery(const char *hint)
{
    // The hint goes through "%s", so a percent sign in it is not taken as a format.
    if (RecoveryInProgress())
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("recovery is in progress"),
                        errhint("%s", hint)));
}

constexpr const char *WalControlHint = "WAL control functions cannot be executed during recovery.";

void require_recovery_control()
{
    // Privilege is tested first, so an ordinary user gets the same error whether or not the server
    // is in recovery.
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to control recovery")));
    if (!RecoveryInProgress())
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("recovery is not in progress"),
                        errhint("Recovery control functions can only be executed during recovery.")));
}

/* A position text: 1 to 8 hexadecimal digits, "/", 1 to 8 hexadecimal digits, nothing else. */
void validate_xlog_location(const char *str)
{
    constexpr const char *hex = "0123456789abcdefABCDEF";
    // Each test guards the next read: the second half is looked at only once a slash is found at
    // str[len1], so the scan stays inside the string. For "16/B374D848" len1 is 2 and len2 is 8.
    // The limit of 8 digits keeps each half within 32 bits.
    size_t len1 = strspn(str, hex);
    bool ok = len1 >= 1 && len1 <= 8 && str[len1] == '/';
    if (ok) {
        size_t len2 = strspn(str + len1 + 1, hex);
        ok = len2 >= 1 && len2 <= 8 && str[len1 + 1 + len2] == '\0';
    }
    if (!ok)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for transaction log location: \"%s\"", str)));
}

// The strict check has to come before sscanf, whose %X would also take leading blanks, a sign or a
// 0x prefix and would ignore trailing text. The string is freed last because both error messages
// quote it.
XLogRecPtr parse_location(const text *arg)
{
    char *str = text_to_cstring(arg);
    validate_xlog_location(str);
    XLogRecPtr pos;
    if (sscanf(str, "%X/%X", &pos.xlogid, &pos.xrecoff) != 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("could not parse transaction log location \"%s\"", str)));
    pfree(str);
    return pos;
}

/*
 * The segment holding the byte before pos and pos's offset within it. At
 * offset 0 that byte is the last of the previous log id's last segment: a
 * log id has no segment 255, since its last byte offset is 0xFEFFFFFF.
 */
void segment_before(XLogRecPtr pos, char *name, uint32 *offset)
{
    // A position on a boundary belongs to the segment it ends: with segments of 0x1000000 bytes,
    // 0/2000000 gives segment 1 and offset 0x1000000, not segment 2 and offset 0. Offset 0 of a
    // log id needs its own case, as 0 - 0xFE000000 would wrap to 0x2000000 in uint32. The name
    // carries the current ThisTimeLineID, whatever timeline the position was written on.
    XLogSegNo seg = XLByteToPrevSegNo(pos);
    XLogFileName(name, ThisTimeLineID, seg.log, seg.seg);
    *offset = pos.xrecoff == 0 ? XLogSegSize : pos.xrecoff - seg.seg * XLogSegSize;
}

} // namespace

Datum qx_start_backup(QX_FUNCTION_ARGS)
{
    char *label = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    XLogRecPtr start = do_qx_start_backup(label, QX_GETARG_BOOL(1), nullptr);
    return location_text(start);
}

Datum qx_stop_backup(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    return location_text(do_qx_stop_backup(nullptr, true));
}

Datum qx_switch_xlog(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to switch transaction log files")));
    refuse_during_recovery(WalControlHint);
    return location_text(RequestXLogSwitch());
}

Datum qx_create_restore_point(QX_FUNCTION_ARGS)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to create a restore point")));
    refuse_during_recovery(WalControlHint);
    // The comparison relies on the levels being declared in ascending order.
    if (wal_level < WAL_LEVEL_ARCHIVE)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("WAL level not sufficient for creating a restore point"),
                        errhint("wal_level must be set to \"archive\" or \"hot_standby\" at server start.")));
    char *name = text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    // The limit includes the terminating zero, hence >= here and the maximum less one in the
    // message. strlen counts bytes, so multibyte names reach it with fewer characters.
    if (strlen(name) >= MAXRESTOREPOINTNAMELEN)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("value too long for restore point (maximum %d characters)", MAXRESTOREPOINTNAMELEN - 1)));
    return location_text(XLogRestorePoint(name));
}

Datum qx_current_xlog_location(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    refuse_during_recovery(WalControlHint);
    return location_text(GetXLogWriteRecPtr());
}

Datum qx_current_xlog_insert_location(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    refuse_during_recovery(WalControlHint);
    // Read under the shared insertion lock, so this waits for a record being copied in. The
    // position covers records that are still only in the WAL buffers.
    return location_text(GetXLogInsertRecPtr());
}

Datum qx_last_xlog_receive_location(QX_FUNCTION_ARGS)
{
    XLogRecPtr chunkStart;
    XLogRecPtr pos = GetWalRcvWriteRecPtr(&chunkStart);
    // 0/0 stands for no position yet and becomes NULL, not a text that looks like a real location.
    if (pos.xlogid == 0 && pos.xrecoff == 0)
        QX_RETURN_NULL();
    return location_text(pos);
}

Datum qx_last_xlog_replay_location(QX_FUNCTION_ARGS)
{
    XLogRecPtr pos = GetXLogReplayRecPtr(nullptr);
    if (pos.xlogid == 0 && pos.xrecoff == 0)
        QX_RETURN_NULL();
    return location_text(pos);
}

Datum qx_xlogfile_name_offset(QX_FUNCTION_ARGS)
{
    refuse_during_recovery("qx_xlogfile_name_offset() cannot be executed during recovery.");
    XLogRecPtr pos = parse_location(DatumGetTextPP(QX_GETARG_DATUM(0)));
    char name[MAXFNAMELEN];
    uint32 offset;
    segment_before(pos, name, &offset);

    TupleDesc tupdesc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(tupdesc, 1, "file_name", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "file_offset", INT4OID, -1, 0);
    // The row type is anonymous, so it is registered before the tuple is formed; the tuple header
    // then carries an identity by which the caller can find the columns.
    tupdesc = BlessTupleDesc(tupdesc);
    Datum values[2] = {PointerGetDatum(cstring_to_text(name)), Int32GetDatum(int32(offset))};
    bool nulls[2] = {false, false};
    HeapTuple tuple = heap_form_tuple(tupdesc, values, nulls);
    return PointerGetDatum(tuple->t_data);
}

Datum qx_xlogfile_name(QX_FUNCTION_ARGS)
{
    refuse_during_recovery("qx_xlogfile_name() cannot be executed during recovery.");
    XLogRecPtr pos = parse_location(DatumGetTextPP(QX_GETARG_DATUM(0)));
    char name[MAXFNAMELEN];
    uint32 offset;
    // The helper's boundary rule applies here too: the start of a segment yields the name of the
    // segment before it.
    segment_before(pos, name, &offset);
    return PointerGetDatum(cstring_to_text(name));
}

Datum qx_xlog_replay_pause(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    require_recovery_control();
    SetRecoveryPause(true);
    QX_RETURN_VOID();
}

Datum qx_xlog_replay_resume(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    require_recovery_control();
    SetRecoveryPause(false);
    QX_RETURN_VOID();
}

Datum qx_is_xlog_replay_paused(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // Even asking takes a superuser and a server in recovery; after recovery ends this raises an
    // error instead of returning false.
    require_recovery_control();
    QX_RETURN_BOOL(RecoveryIsPaused());
}

Datum qx_last_xact_replay_timestamp(QX_FUNCTION_ARGS)
{
    TimestampMicros xtime = GetLatestXTime();
    // Zero means that no timestamp is known.
    if (xtime == 0)
        QX_RETURN_NULL();
    return TimestampGetDatum(xtime);
}

Datum qx_is_in_recovery(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // Open to every user and valid in either state, so a caller can ask this before using the
    // functions that depend on it.
    QX_RETURN_BOOL(RecoveryInProgress());
}

Datum qx_xlog_location_diff(QX_FUNCTION_ARGS)
{
    XLogRecPtr a = parse_location(DatumGetTextPP(QX_GETARG_DATUM(0)));
    XLogRecPtr b = parse_location(DatumGetTextPP(QX_GETARG_DATUM(1)));
    // A larger offset would run into the next log id: 0/FF000001 would count the same as 1/1.
    for (XLogRecPtr p : {a, b})
        if (p.xrecoff > MaxXrecoff)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("xrecoff \"%X\" is out of valid range, 0..%X", p.xrecoff, MaxXrecoff)));
    /* Up to about 2^64 in either direction: wider than int64, so computed in 128 bits. */
    __int128 diff = (__int128(a.xlogid) - __int128(b.xlogid)) * MaxXrecoff + __int128(a.xrecoff) - __int128(b.xrecoff);
    // The magnitude stays below 2^64, so 20 digits, a sign and the terminator fit easily.
    char buf[48];
    char *p = buf + sizeof(buf);
    *--p = '\0';
    bool negative = diff < 0;
    unsigned __int128 mag = negative ? (unsigned __int128) (-diff) : (unsigned __int128) diff;
    // printf has no conversion for __int128, so the digits are made by hand, lowest first, from
    // the end of the buffer backwards: 16 stores '6', then '1' before it. Testing at the bottom
    // lets a difference of 0 still produce "0".
    do {
        *--p = char('0' + int(mag % 10));
        mag /= 10;
    } while (mag != 0);
    if (negative)
        *--p = '-';
    // The type modifier -1 sets no precision or scale, so the value is kept in full.
    return DirectFunctionCall3(numeric_in, CStringGetDatum(p), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
}
