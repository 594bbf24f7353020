/*
 * Lexeme statistics over the documents an SQL statement yields: one row
 * per distinct lexeme with the number of documents holding it and of its
 * occurrences, optionally of chosen weights only. The lexemes are kept in
 * an unbalanced search tree, filled middle-first per document, and walked
 * without recursion in descending lexeme order.
 */
#include "corvex.h"

#include "miscadmin.h"

#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "executor/spi.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "mb/qx_wchar.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/varlena.h"

namespace {

/* Left holds the greater lexemes, right the smaller. */
struct StatEntry {
    uint32 ndoc; /* 0 once returned */
    // Occurrences over all documents, restricted to the chosen weights if there are any.
    uint32 nentry;
    StatEntry *left;
    StatEntry *right;
    uint32 lenlexeme;
    // Start of the lexeme's bytes, which run on past the struct; they are not terminated, so
    // lenlexeme must go with them.
    char lexeme[1];
};

struct TSVectorStat {
    // Mask with bit 1 << w for each chosen weight w; 0 counts everything.
    int32 weight;
    // Nodes on the longest path from the root, which sets the size of the walk's stack.
    uint32 maxdepth;
    // Path from the root to the current node, which is at stackpos; built only once the tree is
    // complete.
    StatEntry **stack;
    uint32 stackpos;
    StatEntry *root;
};

// Adds one entry of a document to the tree: an existing node has its counts raised, a new lexeme
// becomes a leaf where the search ended.
void insertStatEntry(MemoryContext persistentContext, TSVectorStat *stat, TSVector txt, uint32 off)
{
    WordEntry *we = ARRPTR(txt) + off;
    int n = 0;
    if (stat->weight == 0) {
        // An entry without positions counts as one occurrence here, but as none when weights were
        // chosen, since it carries no weight.
        n = we->haspos ? POSDATALEN(txt, we) : 1;
    } else if (we->haspos) {
        WordEntryPos *ptr = POSDATAPTR(txt, we);
        for (int i = POSDATALEN(txt, we); i > 0; i--, ptr++) {
            if (stat->weight & (1 << WEP_GETWEIGHT(*ptr)))
                n++;
        }
    }
    // A lexeme without a chosen weight is left out entirely, so the document does not count in
    // ndoc either.
    if (n == 0)
        return;

    StatEntry *node = stat->root;
    StatEntry *pnode = nullptr;
    int res = 0;
    uint32 depth = 1;
    while (node != nullptr) {
        res = tsCompareString(node->lexeme, (int) node->lenlexeme, STRPTR(txt) + we->pos, (int) we->len, false);
        if (res == 0)
            break;
        pnode = node;
        // A negative result means the node's lexeme is smaller than the new one, which therefore
        // belongs on the left, the side of the greater.
        node = res < 0 ? node->left : node->right;
        depth++;
    }
    // The depth includes the place a new node is about to take: 1 for the root, 2 for its child.
    if (depth > stat->maxdepth)
        stat->maxdepth = depth;
    if (node == nullptr) {
        // The node must outlast both the SPI connection and the document, which ts_accum may free,
        // so it lives in the persistent context with its own copy of the bytes.
        node = (StatEntry *) MemoryContextAlloc(persistentContext, offsetof(StatEntry, lexeme) + we->len + 1);
        node->left = node->right = nullptr;
        node->ndoc = 1;
        node->nentry = (uint32) n;
        node->lenlexeme = we->len;
        memcpy(node->lexeme, STRPTR(txt) + we->pos, node->lenlexeme);
        if (pnode == nullptr)
            stat->root = node;
        else if (res < 0)
            pnode->left = node;
        else
            pnode->right = node;
    } else {
        // A lexeme stands once in a document, so each hit is one more document.
        node->ndoc++;
        node->nentry += (uint32) n;
    }
}

// Inserts the midpoints of both halves of low..high (high excluded), then recurses into the
// halves. The midpoint of the range itself has already been inserted by the caller. Documents are
// sorted, and inserting them in order would turn the tree into a list.
void chooseNextStatEntry(MemoryContext persistentContext, TSVectorStat *stat, TSVector txt, uint32 low, uint32 high,
                         uint32 offset)
{
    uint32 middle = (low + high) >> 1;
    uint32 pos = (low + middle) >> 1;
    // Positions belong to a range padded to a power of two, and those outside the document are
    // skipped. Testing pos >= offset first keeps the unsigned subtraction from wrapping.
    if (low != middle && pos >= offset && pos - offset < (uint32) txt->size)
        insertStatEntry(persistentContext, stat, txt, pos - offset);
    pos = (high + middle + 1) >> 1;
    if (middle + 1 != high && pos >= offset && pos - offset < (uint32) txt->size)
        insertStatEntry(persistentContext, stat, txt, pos - offset);
    if (low != middle)
        chooseNextStatEntry(persistentContext, stat, txt, low, middle, offset);
    if (high != middle + 1)
        chooseNextStatEntry(persistentContext, stat, txt, middle + 1, high, offset);
}

void ts_accum(MemoryContext persistentContext, TSVectorStat *stat, Datum data)
{
    TSVector txt = DatumGetTSVector(data);
    if (txt->size > 0) {
        uint32 nbit = 0;
        // Counts the bits of size - 1, so that 1 << nbit is the size rounded up to a power of two.
        // Size 5 gives 8 and offset 1; the entries go in as 3, 1, 0, 2, 4.
        for (uint32 i = (uint32) txt->size - 1; i > 0; i >>= 1)
            nbit++;
        nbit = 1u << nbit;
        uint32 offset = (nbit - (uint32) txt->size) / 2;
        insertStatEntry(persistentContext, stat, txt, (nbit >> 1) - offset);
        chooseNextStatEntry(persistentContext, stat, txt, 0, nbit, offset);
    }
    // Only an expanded copy is freed; otherwise txt is the caller's own value.
    if ((Pointer) txt != DatumGetPointer(data))
        pfree(txt);
}

// Prepares the walk and the row type in the context that lasts over all calls. The tree must be
// complete, as maxdepth sizes the stack.
void ts_setup_firstcall(MultiCallState *funcctx, TSVectorStat *stat)
{
    MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_context);
    StatEntry *node;
    funcctx->user_state = stat;
    // The extra slot is needed because walkStatEntryTree reads the one above stackpos, even at the
    // deepest node.
    stat->stack = (StatEntry **) palloc0(sizeof(StatEntry *) * (stat->maxdepth + 1));
    stat->stackpos = 0;
    node = stat->root;
    stat->stack[stat->stackpos] = node;
    // Going left to the end makes the greatest lexeme the first one returned. An empty tree leaves
    // a null in slot 0, which ends the walk at once.
    if (node != nullptr) {
        while (node->left != nullptr) {
            stat->stackpos++;
            stat->stack[stat->stackpos] = node->left;
            node = node->left;
        }
    }
    TupleDesc tupdesc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(tupdesc, 1, "word", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "ndoc", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "nentry", INT4OID, -1, 0);
    funcctx->tuple_desc = BlessTupleDesc(tupdesc);
    MemoryContextSwitchTo(oldcontext);
}

// Finds the next entry not yet returned, without marking it: the caller has to set ndoc to 0, or
// the same entry comes again.
StatEntry *walkStatEntryTree(TSVectorStat *stat)
{
    StatEntry *node = stat->stack[stat->stackpos];
    if (node == nullptr)
        return nullptr;
    if (node->ndoc != 0)
        return node;
    // The slot above still holds the child the walk came back from. If that is the right child,
    // the subtree is finished and the walk goes up; otherwise the right subtree is next, starting
    // from its leftmost node.
    if (node->right != nullptr && node->right != stat->stack[stat->stackpos + 1]) {
        stat->stackpos++;
        node = node->right;
        for (;;) {
            stat->stack[stat->stackpos] = node;
            if (node->left == nullptr)
                break;
            stat->stackpos++;
            node = node->left;
        }
        return node;
    }
    if (stat->stackpos == 0)
        return nullptr;
    stat->stackpos--;
    return walkStatEntryTree(stat);
}

Datum ts_process_call(FunctionCallFrame *fcinfo, MultiCallState *funcctx)
{
    auto *st = static_cast<TSVectorStat *>(funcctx->user_state);
    StatEntry *entry = walkStatEntryTree(st);
    if (entry == nullptr)
        return MultiFuncReturnDone(fcinfo, funcctx);
    Datum values[3] = {PointerGetDatum(cstring_to_text_with_len(entry->lexeme, (int) entry->lenlexeme)),
                       Int32GetDatum((int32) entry->ndoc), Int32GetDatum((int32) entry->nentry)};
    bool nulls[3] = {false, false, false};
    // Marks the entry as returned; this must follow the building of values, which reads ndoc.
    entry->ndoc = 0;
    return MultiFuncReturnRow(fcinfo, funcctx, values, nulls);
}

// Runs the statement through a cursor and accumulates its documents in a tree allocated in
// persistentContext. The caller must be connected to SPI.
TSVectorStat *ts_stat_sql(MemoryContext persistentContext, text *txt, text *ws,
                          const char *routine = __builtin_FUNCTION())
{
    char *query = text_to_cstring(txt);
    SpiPlanPtr plan;
    Portal portal = open_statement_cursor(query, &plan);
    // The first batch is expected in SPI_tuptable already, for this check and for the loop below.
    // A domain over tsvector passes through getBaseType.
    if (SPI_tuptable == nullptr || SPI_tuptable->tupdesc->natts != 1 ||
        getBaseType(SPI_gettypeid(SPI_tuptable->tupdesc, 1)) != TSVECTOROID)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("ts_stat query must return one tsvector column")));

    auto *stat = (TSVectorStat *) MemoryContextAllocZero(persistentContext, sizeof(TSVectorStat));
    stat->maxdepth = 1;
    // The letters build the mask, so "ab" gives 8 + 4 = 12. Other characters are ignored, and a
    // string without any of these letters leaves 0, which counts everything.
    if (ws != nullptr) {
        char *buf = VARDATA_ANY(ws);
        char *end = buf + VARSIZE_ANY_EXHDR(ws);
        while (buf < end) {
            // Multibyte characters are stepped over whole, so that none of their bytes is taken
            // for a letter.
            if (qx_mblen(buf) == 1) {
                switch (*buf) {
                case 'A':
                case 'a':
                    stat->weight |= 1 << 3;
                    break;
                case 'B':
                case 'b':
                    stat->weight |= 1 << 2;
                    break;
                case 'C':
                case 'c':
                    stat->weight |= 1 << 1;
                    break;
                case 'D':
                case 'd':
                    stat->weight |= 1;
                    break;
                default:
                    break;
                }
            }
            buf += qx_mblen(buf);
        }
    }
    // Each batch is freed before the next 100 rows are fetched, which bounds the memory to one
    // batch plus the tree; a fetch without rows ends the loop.
    while (SPI_processed > 0) {
        for (uint32 i = 0; i < SPI_processed; i++) {
            CHECK_FOR_INTERRUPTS();
            bool isnull;
            Datum data = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1, &isnull);
            if (!isnull)
                ts_accum(persistentContext, stat, data);
        }
        SPI_freetuptable(SPI_tuptable);
        SPI_cursor_fetch(portal, true, 100);
    }
    SPI_freetuptable(SPI_tuptable);
    SPI_cursor_close(portal);
    SPI_freeplan(plan);
    pfree(query);
    return stat;
}

// The first call reads all documents and each call returns one row. The default for routine is
// evaluated at the call, so an error carries the name of ts_stat1 or ts_stat2.
Datum ts_stat_common(FunctionCallFrame *fcinfo, bool with_weights, const char *routine = __builtin_FUNCTION())
{
    if (fcinfo->function->extra == nullptr) {
        text *txt = DatumGetTextPP(QX_GETARG_DATUM(0));
        text *ws = with_weights ? DatumGetTextPP(QX_GETARG_DATUM(1)) : nullptr;
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        SPI_connect();
        TSVectorStat *stat = ts_stat_sql(funcctx->multi_call_context, txt, ws, routine);
        ts_setup_firstcall(funcctx, stat);
        // The tree is in the multi-call context and survives this, so no SPI connection stays open
        // between rows.
        SPI_finish();
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    return ts_process_call(fcinfo, funcctx);
}

} // namespace

Datum ts_stat1(QX_FUNCTION_ARGS) { return ts_stat_common(fcinfo, false); }
Datum ts_stat2(QX_FUNCTION_ARGS) { return ts_stat_common(fcinfo, true); }
