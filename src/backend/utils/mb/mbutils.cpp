/*
 * The encoding state of this backend and the conversions between its
 * encodings: the database encoding, fixed when the backend connects to its
 * database; the client encoding, with the two conversion procedures cached
 * for it so that client traffic is converted without catalog access; and
 * the encoding of the process locale.
 */
#include "corvex.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

/* Row of qx_enc2name_tbl; SQL_ASCII until a database is chosen. */
static const EncodingNameRow *DatabaseEncoding = &qx_enc2name_tbl[QX_SQL_ASCII];
/* Row of the client encoding; SQL_ASCII until one is selected. */
static const EncodingNameRow *ClientEncoding = &qx_enc2name_tbl[QX_SQL_ASCII];
/* Row of the locale's encoding, NULL until first asked for. */
static const EncodingNameRow *PlatformEncoding = nullptr;

/* The client encoding asked for before start-up completed. */
static EncodingId pending_client_encoding = QX_SQL_ASCII;
static bool backend_startup_complete = false;

/* The procedures of one (database encoding, client encoding) pair. */
struct ClientConversionEntry {
    EncodingId server_encoding;
    EncodingId client_encoding;
    ResolvedFunction to_server; /* client to server */
    ResolvedFunction to_client; /* server to client */
};

/* Entries newest first, cells and entries in TopMemoryContext. */
static List *ConvProcList = NIL;
/* The active entry's procedures, or both NULL when no conversion is needed. */
static ResolvedFunction *ToServerConvProc = nullptr;
static ResolvedFunction *ToClientConvProc = nullptr;

void SetDatabaseEncoding(EncodingId encoding)
{
    if (!QX_VALID_BE_ENCODING(encoding))
        elog(ERROR, "invalid database encoding: %d", encoding);
    DatabaseEncoding = &qx_enc2name_tbl[encoding];
    Assert(DatabaseEncoding->encoding == encoding);
}

EncodingId GetDatabaseEncoding()
{
    return DatabaseEncoding->encoding;
}

const char *GetDatabaseEncodingName()
{
    return DatabaseEncoding->name;
}

EncodingId qx_get_client_encoding()
{
    return ClientEncoding->encoding;
}

const char *qx_get_client_encoding_name()
{
    return ClientEncoding->name;
}

EncodingId GetPlatformEncoding()
{
    if (PlatformEncoding == nullptr) {
        /* "" is the character-type locale that the environment selects */
        EncodingId encoding = qx_get_encoding_from_locale("", true);
        if (encoding < 0)
            encoding = QX_SQL_ASCII;
        PlatformEncoding = &qx_enc2name_tbl[encoding];
    }
    return PlatformEncoding->encoding;
}

/* ---- the client encoding ---- */

static bool conversion_needed(EncodingId server_encoding, EncodingId client_encoding)
{
    return server_encoding != client_encoding && server_encoding != QX_SQL_ASCII &&
           client_encoding != QX_SQL_ASCII;
}

int PrepareClientEncoding(EncodingId encoding)
{
    if (!QX_VALID_ENCODING(encoding))
        return -1;
    /* Nothing can be checked before the database encoding is known. */
    if (!backend_startup_complete)
        return 0;

    EncodingId server_encoding = GetDatabaseEncoding();
    if (!conversion_needed(server_encoding, encoding))
        return 0;

    if (IsTransactionState()) {
        Oid to_server_proc = FindDefaultConversionProc(encoding, server_encoding);
        if (!OidIsValid(to_server_proc))
            return -1;
        Oid to_client_proc = FindDefaultConversionProc(server_encoding, encoding);
        if (!OidIsValid(to_client_proc))
            return -1;

        /* Kept for the life of the backend, so usable outside transactions later. */
        auto *entry = (ClientConversionEntry *) MemoryContextAlloc(
            TopMemoryContext, sizeof(ClientConversionEntry));
        entry->server_encoding = server_encoding;
        entry->client_encoding = encoding;
        fmgr_info_cxt(to_server_proc, &entry->to_server, TopMemoryContext);
        fmgr_info_cxt(to_client_proc, &entry->to_client, TopMemoryContext);

        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        ConvProcList = lcons(entry, ConvProcList);
        MemoryContextSwitchTo(old);
        return 0;
    }

    /* Outside a transaction only a pair prepared before can be used. */
    ListItem *lc;
    foreach (lc, ConvProcList) {
        auto *entry = (ClientConversionEntry *) lfirst(lc);
        if (entry->server_encoding == server_encoding && entry->client_encoding == encoding)
            return 0;
    }
    return -1;
}

int SetClientEncoding(EncodingId encoding)
{
    if (!QX_VALID_ENCODING(encoding))
        return -1;
    if (!backend_startup_complete) {
        pending_client_encoding = encoding;
        return 0;
    }

    EncodingId server_encoding = GetDatabaseEncoding();
    if (!conversion_needed(server_encoding, encoding)) {
        ClientEncoding = &qx_enc2name_tbl[encoding];
        ToServerConvProc = nullptr;
        ToClientConvProc = nullptr;
        return 0;
    }

    /* The newest matching entry wins; older duplicates are pruned. */
    bool found = false;
    ListItem *prev = nullptr;
    ListItem *next;
    for (ListItem *lc = list_head(ConvProcList); lc != nullptr; lc = next) {
        next = lnext(lc);
        auto *entry = (ClientConversionEntry *) lfirst(lc);
        if (entry->server_encoding != server_encoding || entry->client_encoding != encoding) {
            prev = lc;
            continue;
        }
        if (!found) {
            ClientEncoding = &qx_enc2name_tbl[encoding];
            ToServerConvProc = &entry->to_server;
            ToClientConvProc = &entry->to_client;
            found = true;
            prev = lc;
        } else {
            ConvProcList = list_delete_cell(ConvProcList, lc, prev);
            pfree(entry);
        }
    }
    return found ? 0 : -1;
}

void InitializeClientEncoding()
{
    Assert(!backend_startup_complete);
    backend_startup_complete = true;

    if (PrepareClientEncoding(pending_client_encoding) < 0 ||
        SetClientEncoding(pending_client_encoding) < 0) {
        ereport(FATAL, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("conversion between %s and %s is not supported",
                               qx_enc2name_tbl[pending_client_encoding].name,
                               GetDatabaseEncodingName())));
    }
}

/* ---- conversions ---- */

/* The output buffer of a conversion stays below the largest allocation. */
static void check_conversion_length(int32 len, const char *routine = __builtin_FUNCTION())
{
    if ((Size) len >= MaxAllocSize / MAX_CONVERSION_GROWTH)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("out of memory"),
                    errdetail("String of %d bytes is too long for encoding conversion.", len)));
}

/* Calls a conversion procedure into a new buffer of the largest possible size. */
static unsigned char *call_conversion(ResolvedFunction *proc, Oid proc_oid, EncodingId src_encoding,
                                      EncodingId dest_encoding, const unsigned char *src, int32 len,
                                      const char *routine = __builtin_FUNCTION())
{
    check_conversion_length(len, routine);
    auto *result = (unsigned char *) palloc((Size) len * MAX_CONVERSION_GROWTH + 1);
    Datum args[5] = {Int32GetDatum(src_encoding), Int32GetDatum(dest_encoding),
                     PointerGetDatum(src), PointerGetDatum(result), Int32GetDatum(len)};
    if (proc != nullptr)
        FunctionCall5Coll(proc, InvalidOid, args[0], args[1], args[2], args[3], args[4]);
    else
        OidFunctionCall5Coll(proc_oid, InvalidOid, args[0], args[1], args[2], args[3], args[4]);
    return result;
}

unsigned char *qx_do_encoding_conversion(unsigned char *src, int32 len, EncodingId src_encoding,
                                         EncodingId dest_encoding)
{
    if (len <= 0 || src_encoding == dest_encoding)
        return src;
    if (src_encoding == QX_SQL_ASCII || dest_encoding == QX_SQL_ASCII)
        return src;
    /* The catalog cannot be read outside a transaction. */
    if (!IsTransactionState())
        return src;

    /*
     * A pair without a usable conversion is only logged: the caller goes on
     * with the bytes as they are (callers that store text check them).
     */
    Oid proc = FindDefaultConversionProc(src_encoding, dest_encoding);
    if (!OidIsValid(proc)) {
        ereport(LOG, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                      errmsg("default conversion function for encoding \"%s\" to \"%s\" does "
                             "not exist",
                             qx_encoding_to_char(src_encoding), qx_encoding_to_char(dest_encoding))));
        return src;
    }
    /* The procedure may have been dropped since the lookup. */
    const QxProcRow *row = SearchProcRow(proc);
    if (row == nullptr) {
        elog(LOG, "cache lookup failed for function %u", proc);
        return src;
    }
    ReleaseProcRow(row);

    return call_conversion(nullptr, proc, src_encoding, dest_encoding, src, len);
}

/* The cached conversion between the client encoding and the database encoding. */
static char *perform_default_encoding_conversion(const char *src, int32 len, bool is_client_to_server,
                                                 const char *routine = __builtin_FUNCTION())
{
    ResolvedFunction *proc;
    EncodingId src_encoding, dest_encoding;
    if (is_client_to_server) {
        proc = ToServerConvProc;
        src_encoding = ClientEncoding->encoding;
        dest_encoding = DatabaseEncoding->encoding;
    } else {
        proc = ToClientConvProc;
        src_encoding = DatabaseEncoding->encoding;
        dest_encoding = ClientEncoding->encoding;
    }
    if (proc == nullptr)
        return (char *) src;
    return (char *) call_conversion(proc, InvalidOid, src_encoding, dest_encoding, (const unsigned char *) src, len,
                                    routine);
}

char *qx_client_to_server(const char *s, int32 len)
{
    return qx_any_to_server(s, len, ClientEncoding->encoding);
}

char *qx_server_to_client(const char *s, int32 len)
{
    return qx_server_to_any(s, len, ClientEncoding->encoding);
}

char *qx_any_to_server(const char *s, int32 len, EncodingId encoding)
{
    if (len <= 0)
        return (char *) s;

    EncodingId db_encoding = DatabaseEncoding->encoding;
    if (encoding == db_encoding || encoding == QX_SQL_ASCII) {
        /* no conversion, but the text must be valid in the database encoding */
        (void) qx_verify_mbstr(db_encoding, s, len, false);
        return (char *) s;
    }

    if (db_encoding == QX_SQL_ASCII) {
        /*
         * Stored unchanged. A server encoding is at least verified; a
         * client-only one may hide ASCII-looking trail bytes, so only 7-bit
         * text is let in.
         */
        if (QX_VALID_BE_ENCODING(encoding)) {
            (void) qx_verify_mbstr(encoding, s, len, false);
        } else {
            for (int32 i = 0; i < len; i++) {
                if (s[i] == '\0' || IS_HIGHBIT_SET(s[i]))
                    ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                                    errmsg("invalid byte value for encoding \"%s\": 0x%02x",
                                           qx_enc2name_tbl[QX_SQL_ASCII].name,
                                           (unsigned char) s[i])));
            }
        }
        return (char *) s;
    }

    /* The conversion procedure verifies its input as it goes. */
    if (encoding == ClientEncoding->encoding)
        return perform_default_encoding_conversion(s, len, true);
    auto *converted = (char *) qx_do_encoding_conversion((unsigned char *) s, len, encoding, db_encoding);
    /* Left unconverted (no conversion for the pair): it still must be valid text here. */
    if (converted == s)
        (void) qx_verify_mbstr(db_encoding, s, len, false);
    return converted;
}

char *qx_server_to_any(const char *s, int32 len, EncodingId encoding)
{
    if (len <= 0)
        return (char *) s;

    EncodingId db_encoding = DatabaseEncoding->encoding;
    if (encoding == db_encoding || encoding == QX_SQL_ASCII || db_encoding == QX_SQL_ASCII)
        return (char *) s;

    if (encoding == ClientEncoding->encoding)
        return perform_default_encoding_conversion(s, len, false);
    return (char *) qx_do_encoding_conversion((unsigned char *) s, len, db_encoding, encoding);
}

void qx_bind_textdomain_codeset(const char *)
{
}
