/*
 * The encoding state of this backend: the database encoding, fixed when the
 * backend connects to its database, the client encoding, and the encoding of
 * the process locale.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"

/* Row of qx_enc2name_tbl; SQL_ASCII until a database is chosen. */
static const EncodingNameRow *DatabaseEncoding = &qx_enc2name_tbl[QX_SQL_ASCII];
/* Row of the client encoding; SQL_ASCII until one is selected. */
static const EncodingNameRow *ClientEncoding = &qx_enc2name_tbl[QX_SQL_ASCII];
/* Row of the locale's encoding, NULL until first asked for. */
static const EncodingNameRow *PlatformEncoding = nullptr;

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

void qx_bind_textdomain_codeset(const char *)
{
}
