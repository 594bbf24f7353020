/*
 * Deparsing services. For now: identifier quoting.
 */
#include "corvex.h"

#include "parser/keywords.h"
#include "utils/ruleutils.h"

#include "access/tupdesc.h"
#include "lib/stringinfo.h"
#include "nodes/nodes.h"
#include "nodes/list.h"
#include "utils/relcache.h"

const char *quote_identifier(const char *ident)
{
    int nquotes = 0;
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    const char *ptr;
    for (ptr = ident; *ptr; ptr++) {
        char ch = *ptr;
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')
            continue;
        safe = false;
        if (ch == '"')
            nquotes++;
    }
    if (quote_all_identifiers)
        safe = false;

    if (safe) {
        /* A keyword must be quoted unless an identifier may be that word unquoted. */
        const ScanKeyword *keyword = ScanKeywordLookup(ident, ScanKeywords, NumScanKeywords);
        if (keyword != nullptr && keyword->category != UNRESERVED_KEYWORD)
            safe = false;
    }
    if (safe)
        return ident;

    size_t len = (size_t) (ptr - ident);
    char *result = (char *) palloc(len + nquotes + 3);
    char *out = result;
    *out++ = '"';
    for (ptr = ident; *ptr; ptr++) {
        if (*ptr == '"')
            *out++ = '"';
        *out++ = *ptr;
    }
    *out++ = '"';
    *out = '\0';
    return result;
}

char *quote_qualified_identifier(const char *qualifier, const char *ident)
{
    if (qualifier == nullptr)
        return pstrdup(quote_identifier(ident));
    return psprintf("%s.%s", quote_identifier(qualifier), quote_identifier(ident));
}

char *qx_get_indexdef_columns(Oid indexrelid, bool)
{
    /*
     * TODO(standin:ruleutils): the deparser reads the index's catalog row and
     * prints expression columns; until then the column names of the indexed
     * table's descriptor.
     */
    Relation index = RelationIdGetRelation(indexrelid);
    if (index == nullptr || index->rd_index == nullptr)
        elog(ERROR, "cache lookup failed for index %u", indexrelid);
    Relation heap = RelationIdGetRelation(index->rd_index->indrelid);
    if (heap == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", index->rd_index->indrelid);
    StringInfoData buf;
    initStringInfo(&buf);
    for (int i = 0; i < index->rd_index->indnatts; i++) {
        int16 attnum = index->rd_index->indkey.values[i];
        if (attnum <= 0 || attnum > RelationGetDescr(heap)->natts)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("expression columns of indexes cannot be described yet")));
        if (i > 0)
            appendStringInfoString(&buf, ", ");
        appendStringInfoString(&buf, quote_identifier(NameStr(RelationGetDescr(heap)->attrs[attnum - 1]->attname)));
    }
    RelationClose(heap);
    RelationClose(index);
    return buf.data;
}

List *deparse_context_for(const char *, Oid)
{
    /* TODO(standin:ruleutils): the one-relation namespace the expression deparser reads column names from. */
    return NIL;
}

char *deparse_expression(Node *expr, List *, bool, bool)
{
    /* TODO(standin:ruleutils): the SQL text of the expression; until the deparser exists, its node text. */
    return nodeToString(expr);
}
