/*
 * The encoding state of this backend: the database encoding, fixed when the
 * backend connects to its database.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"

/* Row of qx_enc2name_tbl; SQL_ASCII until a database is chosen. */
static const EncodingNameRow *DatabaseEncoding = &qx_enc2name_tbl[QX_SQL_ASCII];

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

void qx_bind_textdomain_codeset(const char *)
{
}
