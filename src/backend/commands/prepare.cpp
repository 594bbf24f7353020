/*
 * Named prepared statements.
 *
 * TODO(standin:prepare): PREPARE, EXECUTE, DEALLOCATE and the prepared
 * statement list function build on this table; the protocol's Parse,
 * Bind, Describe and Close use it now.
 */
#include "corvex.h"

#include "access/xact.h"
#include "commands/prepare.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/timestamp.h"

static DynaHashTable *prepared_queries = nullptr;

static void InitQueryHashTable()
{
    DynaHashControl ctl{};
    ctl.key_size = NAMEDATALEN;
    ctl.entry_size = sizeof(PreparedStatement);
    prepared_queries = hash_create("Prepared Queries", 32, &ctl, HT_SIZES);
}

void StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql)
{
    if (prepared_queries == nullptr)
        InitQueryHashTable();
    bool found;
    PreparedStatement *entry = (PreparedStatement *) hash_search(prepared_queries, stmt_name, HT_INSERT, &found);
    if (found)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_PSTATEMENT),
                        errmsg("prepared statement \"%s\" already exists", stmt_name)));
    entry->plansource = plansource;
    entry->from_sql = from_sql;
    entry->prepare_time = GetCurrentStatementStartTimestamp();
    /* Saved only once it is in the table, so that a failed insertion leaves nothing behind. */
    SaveCachedPlan(plansource);
}

PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError)
{
    PreparedStatement *entry = nullptr;
    if (prepared_queries != nullptr)
        entry = (PreparedStatement *) hash_search(prepared_queries, stmt_name, HT_LOOKUP, nullptr);
    if (entry == nullptr && throwError)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PSTATEMENT),
                        errmsg("prepared statement \"%s\" does not exist", stmt_name)));
    return entry;
}

void DropPreparedStatement(const char *stmt_name, bool showError)
{
    PreparedStatement *entry = FetchPreparedStatement(stmt_name, showError);
    if (entry == nullptr)
        return;
    DropCachedPlan(entry->plansource);
    hash_search(prepared_queries, entry->stmt_name, HT_DELETE, nullptr);
}

void DropAllPreparedStatements()
{
    if (prepared_queries == nullptr)
        return;
    DynaHashScan seq;
    hash_seq_init(&seq, prepared_queries);
    while (auto *entry = static_cast<PreparedStatement *>(hash_seq_search(&seq))) {
        DropCachedPlan(entry->plansource);
        hash_search(prepared_queries, entry->stmt_name, HT_DELETE, nullptr);
    }
}
