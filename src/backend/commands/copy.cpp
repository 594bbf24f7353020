/*
 * COPY: the statement's entry and option checks, COPY TO from a table or a
 * query, the COPY FROM reader's row assembly and the loading of its rows
 * into a table. The byte formats and the channel layer are in copyformat.cpp.
 */
#include "commands/copy.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/namespace.h"
#include "commands/copyformat.h"
#include "commands/defrem.h"
#include "commands/trigger.h"
#include "executor/executor.h"
#include "executor/nodeModifyTable.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "rewrite/rewriteHandler.h"
#include "storage/fd.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

// Called with the number of rows just before each batch is written. It stays silent when left
// null, and also for loads that insert row by row, since those do not go through
// CopyFromInsertBatch.
void (*CopyBatchHook)(int ntuples) = nullptr;

/* ---- options ---- */

/* A list of column names (String nodes), else the 22023 error naming the option. */
static List *column_name_list_arg(const char *routine, DefElem *defel)
{
    // An option given without an argument, or with a single value, falls through to the error just
    // as a list with a non-string member does. On success the statement's own list is returned,
    // not a copy.
    if (defel->arg != nullptr && IsA(defel->arg, List)) {
        ListItem *lc;
        bool all_strings = true;
        foreach (lc, (List *) defel->arg) {
            if (!IsA(lfirst(lc), String))
                all_strings = false;
        }
        if (all_strings)
            return (List *) defel->arg;
    }
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("argument to option \"%s\" must be a list of column names", defel->defname)));
    return NIL;
}

// Works in three stages whose order matters: record what was given, fill in defaults, then check
// the combination. With a null ctx it allocates one, so a caller can validate options without
// starting a copy. Zeroed memory is a precondition, because a null pointer or false flag is read
// as "not given yet".
CopyContext ProcessCopyOptions(CopyContext ctx, bool is_from, List *options)
{
    bool format_specified = false;
    if (ctx == nullptr)
        ctx = (CopyContext) palloc0(sizeof(CopyContextData));
    // Zero is a possible encoding number, so "not given" needs a negative mark here. The duplicate
    // test below and the default in BeginCopy both rely on it.
    ctx->file_encoding = -1;

    ListItem *option;
    foreach (option, options) {
        DefElem *defel = (DefElem *) lfirst(option);
        const char *name = defel->defname;
        if (strcmp(name, "format") == 0) {
            char *fmt = defGetString(defel);
            // Choosing text leaves no trace in ctx, so a separate flag is needed to notice a
            // repeat such as format text followed by format csv.
            if (format_specified)
                errorConflictingOptions();
            format_specified = true;
            if (strcmp(fmt, "text") == 0) {
                /* the default */
            } else if (strcmp(fmt, "csv") == 0) {
                ctx->csv_mode = true;
            } else if (strcmp(fmt, "binary") == 0) {
                ctx->binary = true;
            } else {
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("COPY format \"%s\" not recognized", fmt)));
            }
        } else if (strcmp(name, "oids") == 0) {
            if (ctx->oids)
                errorConflictingOptions();
            ctx->oids = defGetBoolean(defel);
        } else if (strcmp(name, "delimiter") == 0) {
            if (ctx->delim != nullptr)
                errorConflictingOptions();
            ctx->delim = defGetString(defel);
        } else if (strcmp(name, "null") == 0) {
            if (ctx->null_print != nullptr)
                errorConflictingOptions();
            ctx->null_print = defGetString(defel);
        } else if (strcmp(name, "header") == 0) {
            if (ctx->header_line)
                errorConflictingOptions();
            ctx->header_line = defGetBoolean(defel);
        } else if (strcmp(name, "quote") == 0) {
            if (ctx->quote != nullptr)
                errorConflictingOptions();
            ctx->quote = defGetString(defel);
        } else if (strcmp(name, "escape") == 0) {
            if (ctx->escape != nullptr)
                errorConflictingOptions();
            ctx->escape = defGetString(defel);
        } else if (strcmp(name, "force_quote") == 0) {
            // The option fills one of two fields, the star flag or the column list, so a repeat
            // has to be looked for in both.
            if (ctx->force_quote != NIL || ctx->force_quote_all)
                errorConflictingOptions();
            if (defel->arg != nullptr && IsA(defel->arg, A_Star))
                ctx->force_quote_all = true;
            else
                ctx->force_quote = column_name_list_arg(QX_FUNCNAME_MACRO, defel);
        } else if (strcmp(name, "force_not_null") == 0) {
            if (ctx->force_notnull != NIL)
                errorConflictingOptions();
            ctx->force_notnull = column_name_list_arg(QX_FUNCNAME_MACRO, defel);
        } else if (strcmp(name, "encoding") == 0) {
            if (ctx->file_encoding >= 0)
                errorConflictingOptions();
            // The number is negative for an unknown name, which is reported at once; otherwise it
            // would pass later for an encoding that was not given.
            ctx->file_encoding = qx_char_to_encoding(defGetString(defel));
            if (ctx->file_encoding < 0)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("argument to option \"%s\" must be a valid encoding name", name)));
        } else {
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("option \"%s\" not recognized", name)));
        }
    }

    // The two binary checks must run before the defaults are set. Once delim and null_print are
    // filled in, there is no telling whether the user supplied them.
    if (ctx->binary && ctx->delim != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot specify DELIMITER in BINARY mode")));
    if (ctx->binary && ctx->null_print != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot specify NULL in BINARY mode")));

    // Defaults depend on the format: a comma for CSV, a tab otherwise. Binary mode receives the
    // text defaults too, which pass the checks below and are not used for its rows.
    if (ctx->delim == nullptr)
        ctx->delim = pstrdup(ctx->csv_mode ? "," : "\t");
    if (ctx->null_print == nullptr)
        ctx->null_print = pstrdup(ctx->csv_mode ? "" : "\\N");
    ctx->null_print_len = (int) strlen(ctx->null_print);
    if (ctx->csv_mode) {
        if (ctx->quote == nullptr)
            ctx->quote = pstrdup("\"");
        // Escape shares the quote's string, so choosing a single quote as QUOTE without naming
        // ESCAPE makes the single quote the escape as well. In text mode both stay null, which
        // lets the later checks see whether the user gave them.
        if (ctx->escape == nullptr)
            ctx->escape = ctx->quote;
    }

    // The message goes in as an argument to "%s", so a percent sign in it would do no harm. The
    // routine name is spelled out because inside a lambda the current function's name would be
    // that of the lambda.
    auto feature = [](const char *message) {
        ereport_as("ProcessCopyOptions", ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s", message)));
    };
    auto invalid = [](const char *message) {
        ereport_as("ProcessCopyOptions", ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
    };
    // The length is counted in bytes, so a multibyte character is refused as well. This check has
    // to come first, because the later ones look at delim[0] alone and would match the terminator
    // of an empty string.
    if (strlen(ctx->delim) != 1)
        feature("COPY delimiter must be a single one-byte character");
    if (strchr(ctx->delim, '\r') != nullptr || strchr(ctx->delim, '\n') != nullptr)
        invalid("COPY delimiter cannot be newline or carriage return");
    if (strchr(ctx->null_print, '\r') != nullptr || strchr(ctx->null_print, '\n') != nullptr)
        invalid("COPY null representation cannot use newline or carriage return");
    /* These bytes have a meaning after a backslash in text format. */
    if (!ctx->csv_mode && strchr("\\.abcdefghijklmnopqrstuvwxyz0123456789", ctx->delim[0]) != nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("COPY delimiter cannot be \"%s\"", ctx->delim)));
    if (!ctx->csv_mode && ctx->header_line)
        feature("COPY HEADER available only in CSV mode");
    if (!ctx->csv_mode && ctx->quote != nullptr)
        feature("COPY quote available only in CSV mode");
    if (ctx->csv_mode && strlen(ctx->quote) != 1)
        feature("COPY quote must be a single one-byte character");
    // Reads a single byte of the quote and so depends on the length check just before it.
    if (ctx->csv_mode && ctx->delim[0] == ctx->quote[0])
        invalid("COPY delimiter and quote must be different");
    if (!ctx->csv_mode && ctx->escape != nullptr)
        feature("COPY escape available only in CSV mode");
    if (ctx->csv_mode && strlen(ctx->escape) != 1)
        feature("COPY escape must be a single one-byte character");
    if (!ctx->csv_mode && (ctx->force_quote != NIL || ctx->force_quote_all))
        feature("COPY force quote available only in CSV mode");
    // Quoting is decided while writing, so the option has no meaning for input; FORCE NOT NULL
    // below is the mirror case.
    if ((ctx->force_quote != NIL || ctx->force_quote_all) && is_from)
        feature("COPY force quote only available using COPY TO");
    if (!ctx->csv_mode && ctx->force_notnull != NIL)
        feature("COPY force not null available only in CSV mode");
    if (ctx->force_notnull != NIL && !is_from)
        feature("COPY force not null only available using COPY FROM");
    // Otherwise the null marker would be split into fields. For example, delimiter "N" passes the
    // list of forbidden letters, which holds lower case alone, but is refused here in text mode
    // because it occurs in the default marker \N.
    if (strchr(ctx->null_print, ctx->delim[0]) != nullptr)
        feature("COPY delimiter must not appear in the NULL specification");
    if (ctx->csv_mode && strchr(ctx->null_print, ctx->quote[0]) != nullptr)
        feature("CSV quote character must not appear in the NULL specification");
    return ctx;
}

// Produces column numbers counted from 1. Without a name list it takes the table's columns in
// order and leaves out dropped ones: with three columns of which the second is dropped, the result
// is 1, 3. With a name list the result follows the order of the names, which is the order of the
// fields in the data.
List *CopyGetAttnums(TupleDesc tupDesc, Relation rel, List *attnamelist)
{
    List *attnums = NIL;
    if (attnamelist == NIL) {
        for (int i = 0; i < tupDesc->natts; i++) {
            if (tupDesc->attrs[i]->attisdropped)
                continue;
            attnums = lappend_int(attnums, i + 1);
        }
        return attnums;
    }
    ListItem *l;
    foreach (l, attnamelist) {
        const char *name = strVal(lfirst(l));
        int attnum = 0;
        for (int i = 0; i < tupDesc->natts; i++) {
            // A dropped column keeps its slot in the descriptor and must not be matched by name.
            if (tupDesc->attrs[i]->attisdropped)
                continue;
            if (strcmp(NameStr(tupDesc->attrs[i]->attname), name) == 0) {
                attnum = tupDesc->attrs[i]->attnum;
                break;
            }
        }
        // Zero can serve as "not found" because column numbers start at 1. When a query is copied
        // there is no relation to name, so the shorter message is used.
        if (attnum == 0) {
            if (rel != nullptr)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column \"%s\" of relation \"%s\" does not exist", name,
                                       RelationGetRelationName(rel))));
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" does not exist", name)));
        }
        // A column listed twice would be given two fields of one row, the second overwriting the
        // first on input.
        if (list_member_int(attnums, attnum))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN), errmsg("column \"%s\" specified more than once", name)));
        attnums = lappend_int(attnums, attnum);
    }
    return attnums;
}

/* The per-column flags of the columns named in a force list, each required in the column list. */
static bool *column_flags(const char *routine, CopyContext ctx, TupleDesc tupDesc, List *names, const char *what)
{
    // At least one element is allocated, so a relation without columns still gets a valid array.
    // With no names given, all flags stay false, and the callers can index the array without a
    // null test.
    bool *flags = (bool *) palloc0(sizeof(bool) * (size_t) (tupDesc->natts > 0 ? tupDesc->natts : 1));
    if (names == NIL)
        return flags;
    List *attnums = CopyGetAttnums(tupDesc, ctx->rel, names);
    ListItem *cur;
    foreach (cur, attnums) {
        int attnum = lfirst_int(cur);
        // Naming a real column is not enough; it has to take part in this COPY. With COPY t (a), a
        // force list naming b ends here.
        if (!list_member_int(ctx->attnumlist, attnum))
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_INVALID_COLUMN_REFERENCE), errmsg("%s column \"%s\" not referenced by COPY", what,
                                                                   NameStr(tupDesc->attrs[attnum - 1]->attname))));
        flags[attnum - 1] = true;
    }
    return flags;
}

/* The copy-out receiver. */
struct DR_copy {
    // Has to be the first member: the executor holds a pointer to this part, and the callbacks
    // cast it back to the whole structure.
    DestReceiver pub;
    // Null after creation. BeginCopy fills it in before the executor starts, and copy_dest_receive
    // depends on it.
    CopyContext ctx;
    // Counts the rows received from the query; CopyTo reads it once the executor has finished
    // running.
    uint64 processed;
};

// Does the setup shared by both directions. The ctx structure lives in the caller's memory
// context, while what hangs off it is allocated in copycontext, so EndCopy can release everything
// with one delete and one pfree. Exactly one of rel and raw_query is given, and a query is
// possible for output alone.
static CopyContext BeginCopy(bool is_from, Relation rel, Node *raw_query, const char *queryString,
                             List *attnamelist, List *options)
{
    CopyContext ctx = (CopyContext) palloc0(sizeof(CopyContextData));
    ctx->copycontext = AllocSetContextCreate(CurrentMemoryContext, "COPY", ALLOCSET_DEFAULT_SIZES);
    MemoryContext oldcontext = MemoryContextSwitchTo(ctx->copycontext);

    ProcessCopyOptions(ctx, is_from, options);

    TupleDesc tupDesc;
    if (rel != nullptr) {
        Assert(raw_query == nullptr);
        ctx->rel = rel;
        tupDesc = RelationGetDescr(rel);
        if (ctx->oids && !RelationGetRelhasoids(rel))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("table \"%s\" does not have OIDs", RelationGetRelationName(rel))));
    } else {
        Assert(!is_from);
        if (ctx->oids)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("COPY (SELECT) WITH OIDS is not supported")));
        // Analysis may change the tree it is given, so it gets a copy and the statement's own tree
        // stays as it was.
        List *rewritten = qx_analyze_and_rewrite((Node *) copyObject(raw_query), queryString, nullptr, 0);
        // Rewrite rules can turn one statement into none or several, and a copy can take its rows
        // from just one query.
        if (list_length(rewritten) != 1)
            elog(ERROR, "unexpected rewrite result");
        Query *query = (Query *) linitial(rewritten);
        // SELECT INTO arrives as a utility statement creating a table; it produces no rows to
        // send.
        if (query->utilityStmt != nullptr && IsA(query->utilityStmt, CreateTableAsStmt))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY (SELECT INTO) is not supported")));
        Assert(query->commandType == CommandType::Select && query->utilityStmt == nullptr);

        PlannedStmt *plan = qx_plan_query(query, 0, nullptr);
        /* The query sees what the statements before this one did. */
        PushActiveSnapshot(CopySnapshot(GetActiveSnapshot()));
        UpdateActiveSnapshotCommandId();
        // The receiver links executor and copy: every result row is passed to copy_dest_receive,
        // which needs the ctx stored on the next line.
        DestReceiver *dest = CreateDestReceiver(DestCopyOut);
        ((DR_copy *) dest)->ctx = ctx;
        ctx->queryDesc = CreateQueryDesc(plan, queryString, GetActiveSnapshot(), InvalidSnapshot, dest, nullptr, 0);
        // Must run before the descriptor is fetched, since the query's column layout is read from
        // the started queryDesc.
        ExecutorStart(ctx->queryDesc, 0);
        tupDesc = ctx->queryDesc->tupleDesc;
    }

    ctx->attnumlist = CopyGetAttnums(tupDesc, ctx->rel, attnamelist);
    int natts = tupDesc->natts > 0 ? tupDesc->natts : 1;
    // The star form marks all columns, including ones outside the column list; those flags are
    // never looked at, because rows are written by walking attnumlist.
    if (ctx->force_quote_all) {
        ctx->force_quote_flags = (bool *) palloc(sizeof(bool) * (size_t) natts);
        memset(ctx->force_quote_flags, true, sizeof(bool) * (size_t) natts);
    } else {
        ctx->force_quote_flags = column_flags(QX_FUNCNAME_MACRO, ctx, tupDesc, ctx->force_quote, "FORCE QUOTE");
    }
    ctx->force_notnull_flags = column_flags(QX_FUNCNAME_MACRO, ctx, tupDesc, ctx->force_notnull, "FORCE NOT NULL");

    // Without an ENCODING option the data is taken to be in the client's encoding, even when it
    // goes to or comes from a file on the server.
    if (ctx->file_encoding < 0)
        ctx->file_encoding = qx_get_client_encoding();
    // For a multibyte database this is true even if both encodings are the same, so the text still
    // takes the conversion path.
    ctx->need_transcoding = ctx->file_encoding != GetDatabaseEncoding() || qx_database_encoding_max_length() > 1;
    // In encodings such as Shift-JIS, the second byte of a character can have the value of an
    // ASCII character, for instance a backslash. A byte-by-byte search for delimiters must know
    // this.
    ctx->encoding_embeds_ascii = ctx->file_encoding >= QX_SJIS;
    ctx->channel = COPY_FILE;
    MemoryContextSwitchTo(oldcontext);
    return ctx;
}

// Closes the file just when a name was given, so stdin and stdout stay open. A failed close is an
// error because buffered output may reach the disk no earlier than that. The ctx was allocated
// outside copycontext and needs its own pfree.
static void EndCopy(CopyContext ctx)
{
    if (ctx->filename != nullptr && ctx->file != nullptr && FreeFile(ctx->file) != 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not close file \"%s\": %m", ctx->filename)));
    MemoryContextDelete(ctx->copycontext);
    pfree(ctx);
}

/* ---- COPY TO ---- */

/*
 * Creates the output file for the server's user only, refusing a symbolic
 * link at the name, so that table data is never readable by other local
 * users nor written through a link to another file.
 */
static FILE *open_copy_output_file(const char *routine, const char *filename)
{
    FILE *file = AllocateFileWithFlags(filename, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, S_IRUSR | S_IWUSR, "w");
    if (file == nullptr) {
        // The cause is read from errno straight after the failed open, before another call can
        // change it.
        if (errno == EISDIR)
            ereport_as(routine, ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a directory", filename)));
        ereport_as(routine, ERROR,
                   (errcode_for_file_access(), errmsg("could not open file \"%s\" for writing: %m", filename)));
    }
    return file;
}

static CopyContext BeginCopyTo(Relation rel, Node *query, const char *queryString, const char *filename,
                               List *attnamelist, List *options)
{
    // Reading a heap directly works for ordinary tables alone, so other kinds are turned away
    // before any setup. Views and foreign tables get the hint because a query can still read them.
    if (rel != nullptr && RelationGetRelkind(rel) != 'r') {
        const char *relname = RelationGetRelationName(rel);
        switch (RelationGetRelkind(rel)) {
        case 'v':
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy from view \"%s\"", relname),
                            errhint("Try the COPY (SELECT ...) TO variant.")));
            break;
        case 'f':
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("cannot copy from foreign table \"%s\"", relname),
                            errhint("Try the COPY (SELECT ...) TO variant.")));
            break;
        case 'S':
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy from sequence \"%s\"", relname)));
            break;
        default:
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("cannot copy from non-table relation \"%s\"", relname)));
        }
    }
    CopyContext ctx = BeginCopy(false, rel, query, queryString, attnamelist, options);
    // The copied file name must live as long as the copy, so it is allocated in copycontext.
    MemoryContext oldcontext = MemoryContextSwitchTo(ctx->copycontext);
    if (filename != nullptr) {
        // A relative path would be resolved against the server process's working directory, which
        // the user does not see.
        if (filename[0] != '/')
            ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("relative path not allowed for COPY to file")));
        ctx->filename = pstrdup(filename);
        ctx->file = open_copy_output_file(QX_FUNCNAME_MACRO, ctx->filename);
    } else if (whereToSendOutput != DestRemote) {
        // A remote client leaves ctx->file null; DoCopyTo then opens the transfer through the
        // client protocol.
        ctx->file = stdout;
    }
    MemoryContextSwitchTo(oldcontext);
    return ctx;
}

// Writes one row from arrays holding all the table's or query's columns, picking those in
// attnumlist in list order. CopyTo calls it for a table and copy_dest_receive for a query. CopyTo
// must have set up the output functions, the null marker and rowcontext first.
static void CopyOneRowTo(CopyContext ctx, Oid tupleOid, const Datum *values, const bool *nulls)
{
    bool need_delim = false;
    ResolvedFunction *out_functions = ctx->out_functions;
    // Frees what the output functions allocated for the previous row. This keeps memory use level
    // however many rows are copied.
    MemoryContextReset(ctx->rowcontext);
    MemoryContext oldcontext = MemoryContextSwitchTo(ctx->rowcontext);

    if (ctx->binary) {
        // The count leaves out the OID. A row with two columns and an OID starts with 2, followed
        // by the OID with its length and then the two fields; NextCopyFrom compares the count in
        // the same way.
        CopySendInt16(ctx, (int16) list_length(ctx->attnumlist));
        if (ctx->oids) {
            CopySendInt32(ctx, (int32) sizeof(int32));
            CopySendInt32(ctx, (int32) tupleOid);
        }
    } else if (ctx->oids) {
        CopySendString(ctx, DatumGetCString(DirectFunctionCall1(oidout, ObjectIdGetDatum(tupleOid))));
        need_delim = true;
    }

    const bool single_attr = list_length(ctx->attnumlist) == 1;
    ListItem *cur;
    foreach (cur, ctx->attnumlist) {
        int attnum = lfirst_int(cur);
        Datum value = values[attnum - 1];
        bool isnull = nulls[attnum - 1];
        if (!ctx->binary) {
            // The separator goes before each field except the first. If an OID was written,
            // need_delim is already set, and the first column gets one too.
            if (need_delim)
                CopySendChar(ctx, ctx->delim[0]);
            need_delim = true;
        }
        if (isnull) {
            // Binary data marks a null by a length of -1 with no bytes after it. Text formats send
            // the marker already converted by CopyTo, without escaping, so that it stays distinct
            // from a real value of the same spelling.
            if (ctx->binary)
                CopySendInt32(ctx, -1);
            else
                CopySendString(ctx, ctx->null_print_client);
            continue;
        }
        if (ctx->binary) {
            bytea *outputbytes = SendFunctionCall(&out_functions[attnum - 1], value);
            // The length sent is that of the payload, without the varlena header. An int4 result
            // occupies 8 bytes including a 4-byte header, so 4 is sent, followed by 4 bytes.
            CopySendInt32(ctx, (int32) (VARSIZE(outputbytes) - VARHDRSZ));
            CopySendData(ctx, VARDATA(outputbytes), (int) (VARSIZE(outputbytes) - VARHDRSZ));
        } else {
            char *string = OutputFunctionCall(&out_functions[attnum - 1], value);
            if (ctx->csv_mode)
                CopyAttributeOutCSV(ctx, string, ctx->force_quote_flags[attnum - 1], single_attr);
            else
                CopyAttributeOutText(ctx, string);
        }
    }
    CopySendEndOfRow(ctx);
    MemoryContextSwitchTo(oldcontext);
}

static uint64 CopyTo(CopyContext ctx)
{
    // A query's columns are described by the executor and a table's by its relation; everything
    // below treats both alike.
    TupleDesc tupDesc = ctx->rel != nullptr ? RelationGetDescr(ctx->rel) : ctx->queryDesc->tupleDesc;
    ctx->null_print_client = ctx->null_print;
    ctx->fe_msgbuf = makeStringInfo();
    ctx->out_functions =
        (ResolvedFunction *) palloc(sizeof(ResolvedFunction) * (size_t) (tupDesc->natts > 0 ? tupDesc->natts : 1));
    ListItem *cur;
    foreach (cur, ctx->attnumlist) {
        int attnum = lfirst_int(cur);
        Oid out_func_oid;
        bool isvarlena;
        // Functions are resolved once here rather than per row. They are stored by column number
        // less 1, and entries of columns outside the list stay unset.
        if (ctx->binary)
            getTypeBinaryOutputInfo(tupDesc->attrs[attnum - 1]->atttypid, &out_func_oid, &isvarlena);
        else
            getTypeOutputInfo(tupDesc->attrs[attnum - 1]->atttypid, &out_func_oid, &isvarlena);
        fmgr_info(out_func_oid, &ctx->out_functions[attnum - 1]);
    }
    ctx->rowcontext = AllocSetContextCreate(CurrentMemoryContext, "COPY TO", ALLOCSET_DEFAULT_SIZES);

    if (ctx->binary) {
        /* The header leaves together with the first row (or with the trailer). */
        CopySendBinaryHeader(ctx);
    } else {
        // CopyOneRowTo sends the marker as raw bytes, so its conversion to the file's encoding is
        // done here, once for all rows.
        if (ctx->need_transcoding)
            ctx->null_print_client = qx_server_to_any(ctx->null_print, ctx->null_print_len, ctx->file_encoding);
        // Column names form an ordinary CSV line of their own. It is sent before counting begins,
        // so it is not part of the returned total.
        if (ctx->csv_mode && ctx->header_line) {
            bool hdr_delim = false;
            const bool single_attr = list_length(ctx->attnumlist) == 1;
            foreach (cur, ctx->attnumlist) {
                int attnum = lfirst_int(cur);
                if (hdr_delim)
                    CopySendChar(ctx, ctx->delim[0]);
                hdr_delim = true;
                CopyAttributeOutCSV(ctx, NameStr(tupDesc->attrs[attnum - 1]->attname), false, single_attr);
            }
            CopySendEndOfRow(ctx);
        }
    }

    uint64 processed = 0;
    if (ctx->rel != nullptr) {
        Datum *values = (Datum *) palloc(sizeof(Datum) * (size_t) (tupDesc->natts > 0 ? tupDesc->natts : 1));
        bool *nulls = (bool *) palloc(sizeof(bool) * (size_t) (tupDesc->natts > 0 ? tupDesc->natts : 1));
        // Reads under the active snapshot, so rows committed by others after it was taken are not
        // copied.
        HeapScanDesc scandesc = heap_beginscan(ctx->rel, GetActiveSnapshot(), 0, nullptr);
        HeapTuple tuple;
        while ((tuple = heap_getnext(scandesc, ScanDirectionKind::Forward)) != nullptr) {
            CHECK_FOR_INTERRUPTS();
            heap_deform_tuple(tuple, tupDesc, values, nulls);
            CopyOneRowTo(ctx, tupDesc->tdhasoid ? HeapTupleGetOid(tuple) : InvalidOid, values, nulls);
            processed++;
        }
        heap_endscan(scandesc);
        pfree(values);
        pfree(nulls);
    } else {
        // A row count of 0 means no limit. The rows do not come back here; they reach CopyOneRowTo
        // through the receiver during this call.
        ExecutorRun(ctx->queryDesc, ScanDirectionKind::Forward, 0L);
        processed = ((DR_copy *) ctx->queryDesc->dest)->processed;
    }

    if (ctx->binary) {
        /* The trailer leaves as its own unit. */
        CopySendInt16(ctx, -1);
        // A field count of -1 marks the end, since no row can have it; NextCopyFrom stops on the
        // same value.
        CopySendEndOfRow(ctx);
    }
    MemoryContextDelete(ctx->rowcontext);
    return processed;
}

static uint64 DoCopyTo(CopyContext ctx)
{
    // A client connection with no file name uses the copy protocol, which has to be opened before
    // the first row and closed after the last one.
    const bool fe_copy = ctx->filename == nullptr && whereToSendOutput == DestRemote;
    uint64 processed = 0;
    QX_TRY();
    {
        if (fe_copy)
            SendCopyBegin(ctx);
        processed = CopyTo(ctx);
        if (fe_copy)
            SendCopyEnd(ctx);
    }
    QX_CATCH();
    {
        /* So that the error message reaches an old-protocol client. */
        zq_endcopyout(true);
        // The error is passed on after the cleanup, so the statement still fails in the normal
        // way.
        QX_RE_THROW();
    }
    QX_END_TRY();
    return processed;
}

// Undoes the query setup of BeginCopy in reverse: the executor is finished and ended before its
// descriptor is freed, and the snapshot pushed there is popped last. A table copy has no queryDesc
// and goes straight to EndCopy.
static void EndCopyTo(CopyContext ctx)
{
    if (ctx->queryDesc != nullptr) {
        ExecutorFinish(ctx->queryDesc);
        ExecutorEnd(ctx->queryDesc);
        FreeQueryDesc(ctx->queryDesc);
        PopActiveSnapshot();
    }
    EndCopy(ctx);
}

static void copy_dest_receive(TupleTableSlot *slot, DestReceiver *self)
{
    DR_copy *myState = (DR_copy *) self;
    // CopyOneRowTo reads the value and null arrays directly, so every column has to be unpacked
    // first. The row's OID is passed as invalid because BeginCopy refuses WITH OIDS for a query.
    slot_getallattrs(slot);
    CopyOneRowTo(myState->ctx, InvalidOid, slot->tts_values, slot->tts_isnull);
    myState->processed++;
}

// Nothing to prepare, as CopyTo has already looked up the output functions and sent any header
// before the executor runs.
static void copy_dest_startup(DestReceiver *, CommandType, tupleDesc *) {}

static void copy_dest_shutdown(DestReceiver *) {}

static void copy_dest_destroy(DestReceiver *self) { pfree(self); }

// Builds the receiver without a ctx, since the generic creation call has no way to pass one. It
// must not receive rows until BeginCopy has stored the ctx.
DestReceiver *CreateCopyDestReceiver()
{
    DR_copy *self = (DR_copy *) palloc(sizeof(DR_copy));
    self->pub.receiveSlot = copy_dest_receive;
    self->pub.rStartup = copy_dest_startup;
    self->pub.rShutdown = copy_dest_shutdown;
    self->pub.rDestroy = copy_dest_destroy;
    self->pub.mydest = DestCopyOut;
    self->ctx = nullptr;
    self->processed = 0;
    return (DestReceiver *) self;
}

/* ---- COPY FROM: the reader ---- */

CopyContext BeginCopyFrom(Relation rel, const char *filename, List *attnamelist, List *options)
{
    CopyContext ctx = BeginCopy(true, rel, nullptr, nullptr, attnamelist, options);
    MemoryContext oldcontext = MemoryContextSwitchTo(ctx->copycontext);
    TupleDesc tupDesc = RelationGetDescr(rel);
    const int num_phys_attrs = tupDesc->natts;

    // The cur_ fields describe the reader's position for CopyFromErrorCallback. They must be kept
    // up to date while reading, because an error can be raised inside any input function.
    ctx->cur_relname = RelationGetRelationName(rel);
    ctx->cur_lineno = 0;
    ctx->cur_attname = nullptr;
    ctx->cur_attval = nullptr;
    // An OID travels as an extra leading field, so a list of three columns with OIDs needs room
    // for four.
    int nfields = list_length(ctx->attnumlist) + (ctx->oids ? 1 : 0);
    CopyInitReadBuffers(ctx, nfields);

    const size_t alloc_attrs = (size_t) (num_phys_attrs > 0 ? num_phys_attrs : 1);
    ctx->in_functions = (ResolvedFunction *) palloc0(alloc_attrs * sizeof(ResolvedFunction));
    ctx->typioparams = (Oid *) palloc0(alloc_attrs * sizeof(Oid));
    // Together with defexprs this forms a packed list of defaults. For a table (a, b, c) where b
    // and c have defaults, COPY t (a) gives num_defaults 2 and defmap 1, 2, which are array
    // positions counted from 0.
    ctx->defmap = (int *) palloc(alloc_attrs * sizeof(int));
    ctx->defexprs = (ExprEvalState **) palloc(alloc_attrs * sizeof(ExprEvalState *));
    int num_defaults = 0;
    for (int attnum = 1; attnum <= num_phys_attrs; attnum++) {
        Form_qx_attribute attr = tupDesc->attrs[attnum - 1];
        if (attr->attisdropped)
            continue;
        Oid in_func_oid;
        if (ctx->binary)
            getTypeBinaryInputInfo(attr->atttypid, &in_func_oid, &ctx->typioparams[attnum - 1]);
        else
            getTypeInputInfo(attr->atttypid, &in_func_oid, &ctx->typioparams[attnum - 1]);
        fmgr_info(in_func_oid, &ctx->in_functions[attnum - 1]);
        if (!list_member_int(ctx->attnumlist, attnum)) {
            Expr *defexpr = (Expr *) build_column_default(rel, attnum);
            // A column outside the list that has no default gets no entry and is loaded as null.
            if (defexpr != nullptr) {
                defexpr = expression_planner(defexpr);
                ctx->defexprs[num_defaults] = ExecInitExpr(defexpr, nullptr);
                ctx->defmap[num_defaults] = attnum - 1;
                num_defaults++;
                // One volatile default is enough, and the flag then stays set. Such a function
                // might look at the table being loaded, so CopyFrom inserts row by row instead of
                // in batches.
                if (!ctx->volatile_defexprs)
                    ctx->volatile_defexprs = contain_volatile_functions((Node *) defexpr);
            }
        }
    }
    ctx->num_defaults = (int16) num_defaults;

    if (filename != nullptr) {
        ctx->filename = pstrdup(filename);
        ctx->file = AllocateFile(ctx->filename, "r");
        if (ctx->file == nullptr)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not open file \"%s\" for reading: %m", ctx->filename)));
        struct stat st;
        // On some platforms a directory can be opened for reading and fails no sooner than at the
        // first read, so the kind is checked on the open file.
        if (fstat(fileno(ctx->file), &st) == 0 && S_ISDIR(st.st_mode))
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a directory", ctx->filename)));
    } else if (whereToSendOutput == DestRemote) {
        ReceiveCopyBegin(ctx);
    } else {
        ctx->file = stdin;
    }

    if (ctx->binary) {
        // For binary input, the header decides whether rows carry OIDs, whatever the option says.
        // Text and CSV have no such header and take the answer from the option.
        CopyReadBinaryHeader(ctx);
        if (ctx->file_has_oids) {
            Oid in_func_oid;
            getTypeBinaryInputInfo(OIDOID, &in_func_oid, &ctx->oid_typioparam);
            fmgr_info(in_func_oid, &ctx->oid_in_function);
        }
    } else {
        ctx->file_has_oids = ctx->oids;
    }
    MemoryContextSwitchTo(oldcontext);
    return ctx;
}

// Reads one line and splits it, returning false at the end of the data. The returned fields belong
// to ctx and are overwritten by the next call.
bool NextCopyFromRawFields(CopyContext ctx, char ***fields, int *nfields)
{
    /* After an end-of-data marker the rest of the source is ignored. */
    if (ctx->input_ended) {
        ctx->reached_eof = true;
        return false;
    }
    // A line number of 0 identifies the first call, so the header is skipped once. Counting it
    // keeps later error messages in step with the lines of the file.
    if (ctx->cur_lineno == 0 && ctx->header_line) {
        /* The header line is skipped whatever it holds. */
        ctx->cur_lineno++;
        if (CopyReadLine(ctx)) {
            ctx->input_ended = true;
            ctx->reached_eof = true;
            return false;
        }
    }
    ctx->cur_lineno++;
    bool done = CopyReadLine(ctx);
    // The end can be met together with a last line that has no newline. For input of "1", a
    // newline and "2", the second call returns the field "2" and sets input_ended, and the third
    // call returns false.
    if (done)
        ctx->input_ended = true;
    if (done && ctx->line_buf.len == 0) {
        /* No line was read: an error while the last batch is written names the last line read. */
        ctx->cur_lineno--;
        ctx->reached_eof = true;
        return false;
    }
    *nfields = ctx->csv_mode ? CopyReadAttributesCSV(ctx) : CopyReadAttributesText(ctx);
    *fields = ctx->raw_fields;
    return true;
}

// Fills values and nulls for all the table's columns from one row of input, returning false when
// there are no more. Both arrays need room for every physical column. It should be called in
// short-lived memory, as the input functions allocate their results there.
bool NextCopyFrom(CopyContext ctx, ExprContext *econtext, Datum *values, bool *nulls, Oid *tupleOid)
{
    TupleDesc tupDesc = RelationGetDescr(ctx->rel);
    const int num_phys_attrs = tupDesc->natts;
    const int attr_count = list_length(ctx->attnumlist);
    const bool file_has_oids = ctx->file_has_oids;
    // Everything starts as null, which is the final state for dropped columns and for columns with
    // neither input nor default.
    for (int i = 0; i < num_phys_attrs; i++) {
        values[i] = (Datum) 0;
        nulls[i] = true;
    }

    if (!ctx->binary) {
        char **field_strings;
        int fldct;
        if (!NextCopyFromRawFields(ctx, &field_strings, &fldct))
            return false;
        const int expected = attr_count + (file_has_oids ? 1 : 0);
        // With three fields expected, a line of four fails here, while a line of two fails in the
        // column loop, where the missing column can be named. If no field is expected, the test is
        // skipped.
        if (expected > 0 && fldct > expected)
            ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("extra data after last expected column")));
        int fieldno = 0;
        if (file_has_oids) {
            char *string = field_strings[fieldno++];
            if (string == nullptr)
                ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("null OID in COPY data")));
            // Without a place to store it the OID field is merely stepped over; fieldno has
            // already moved on, so the columns stay aligned.
            if (ctx->oids && tupleOid != nullptr) {
                ctx->cur_attname = "oid";
                ctx->cur_attval = string;
                *tupleOid = DatumGetObjectId(DirectFunctionCall1(oidin, CStringGetDatum(string)));
                // Zero is the invalid OID, which CopyFrom takes to mean that the row brought none,
                // so it cannot be accepted from the data.
                if (*tupleOid == InvalidOid)
                    ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("invalid OID in COPY data")));
                ctx->cur_attname = nullptr;
                ctx->cur_attval = nullptr;
            }
        }
        ListItem *cur;
        foreach (cur, ctx->attnumlist) {
            int attnum = lfirst_int(cur);
            int m = attnum - 1;
            Form_qx_attribute attr = tupDesc->attrs[m];
            if (fieldno >= fldct)
                ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
                                errmsg("missing data for column \"%s\"", NameStr(attr->attname))));
            char *string = field_strings[fieldno++];
            // For a column in the force list, a field read as null is replaced by the marker's own
            // text, so the input function receives a string and the column is not null.
            if (ctx->csv_mode && string == nullptr && ctx->force_notnull_flags[m])
                string = ctx->null_print;
            ctx->cur_attname = NameStr(attr->attname);
            ctx->cur_attval = string;
            // The input function is called for a null string too, which gives a type with its own
            // null rule, such as a domain, the chance to refuse it. The name and value set just
            // before are what an error in this call will show.
            values[m] = InputFunctionCall(&ctx->in_functions[m], string, ctx->typioparams[m], attr->atttypmod);
            if (string != nullptr)
                nulls[m] = false;
            ctx->cur_attname = nullptr;
            ctx->cur_attval = nullptr;
        }
        Assert(fieldno == expected);
    } else {
        // In binary input the "line" number counts rows.
        ctx->cur_lineno++;
        int16 fld_count;
        bool have_count = CopyGetInt16(ctx, &fld_count);
        // The data ends either with the -1 trailer or by simply running out; both finish the load
        // without an error.
        if (!have_count || fld_count == -1) {
            /* No row was read: an error while the last batch is written names the last row read. */
            ctx->cur_lineno--;
            ctx->reached_eof = true;
            /* Nothing may follow the trailer; an old-protocol stream has no end to probe. */
            if (have_count && ctx->channel != COPY_OLD_FE) {
                char dummy;
                // Asks for one more byte and expects to get none.
                if (CopyGetData(ctx, &dummy, 1, 1) > 0)
                    ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
                                    errmsg("received copy data after EOF marker")));
            }
            return false;
        }
        // The count in the data excludes the OID, so it is compared with the column list alone,
        // unlike the text case above.
        if (fld_count != attr_count)
            ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
                            errmsg("row field count is %d, expected %d", (int) fld_count, attr_count)));
        if (file_has_oids) {
            bool isnull;
            ctx->cur_attname = "oid";
            // Field number 0 is used for the OID; the columns that follow count from 1. The OID is
            // read even if the command did not ask for it, because its bytes come before the first
            // column.
            Oid loaded_oid = DatumGetObjectId(
                CopyReadBinaryAttribute(ctx, 0, &ctx->oid_in_function, ctx->oid_typioparam, -1, &isnull));
            if (isnull || loaded_oid == InvalidOid)
                ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("invalid OID in COPY data")));
            ctx->cur_attname = nullptr;
            if (ctx->oids && tupleOid != nullptr)
                *tupleOid = loaded_oid;
        }
        int i = 0;
        ListItem *cur;
        foreach (cur, ctx->attnumlist) {
            int attnum = lfirst_int(cur);
            int m = attnum - 1;
            Form_qx_attribute attr = tupDesc->attrs[m];
            ctx->cur_attname = NameStr(attr->attname);
            i++;
            values[m] = CopyReadBinaryAttribute(ctx, i, &ctx->in_functions[m], ctx->typioparams[m], attr->atttypmod,
                                                &nulls[m]);
            ctx->cur_attname = nullptr;
        }
    }

    // Defaults are computed last, so they run just for rows that were read successfully. Each
    // result goes to the column given by defmap, replacing the null set at the start.
    for (int i = 0; i < ctx->num_defaults; i++)
        values[ctx->defmap[i]] = ExecEvalExpr(ctx->defexprs[i], econtext, &nulls[ctx->defmap[i]], nullptr);
    return true;
}

void EndCopyFrom(CopyContext ctx) { EndCopy(ctx); }

// Adds the position in the input to any error raised while it is installed. It shows the most
// exact thing known: the column and its value, the column alone, the line's text, or just the line
// number. Binary input has no printable text, so values are left out there.
void CopyFromErrorCallback(void *arg)
{
    CopyContext ctx = (CopyContext) arg;
    if (ctx->binary) {
        if (ctx->cur_attname != nullptr)
            errcontext("COPY %s, line %d, column %s", ctx->cur_relname, ctx->cur_lineno, ctx->cur_attname);
        else
            errcontext("COPY %s, line %d", ctx->cur_relname, ctx->cur_lineno);
        return;
    }
    if (ctx->cur_attname != nullptr && ctx->cur_attval != nullptr) {
        // Long values are shortened for the message, and the result is a separate string that is
        // freed afterwards.
        char *attval = limit_printout_length(ctx->cur_attval);
        errcontext("COPY %s, line %d, column %s: \"%s\"", ctx->cur_relname, ctx->cur_lineno, ctx->cur_attname,
                   attval);
        pfree(attval);
    } else if (ctx->cur_attname != nullptr) {
        errcontext("COPY %s, line %d, column %s: null input", ctx->cur_relname, ctx->cur_lineno, ctx->cur_attname);
    } else if (ctx->reached_eof) {
        /* After the end of the data the line buffer holds no line. */
        errcontext("COPY %s, line %d", ctx->cur_relname, ctx->cur_lineno);
    } else if (ctx->line_buf_converted || !ctx->need_transcoding) {
        /* Unconverted bytes might not be valid in the database encoding; they are not shown. */
        char *lineval = limit_printout_length(ctx->line_buf.data);
        errcontext("COPY %s, line %d: \"%s\"", ctx->cur_relname, ctx->cur_lineno, lineval);
        pfree(lineval);
    } else {
        errcontext("COPY %s, line %d", ctx->cur_relname, ctx->cur_lineno);
    }
}

/* ---- COPY FROM: loading ---- */

static void CopyFromInsertBatch(ExecutorState *estate, CommandId mycid, int hi_options, ResultRelInfo *resultRelInfo,
                                TupleTableSlot *myslot, BulkInsertState bistate, int nBufferedTuples,
                                HeapTuple *bufferedTuples)
{
    if (CopyBatchHook != nullptr)
        CopyBatchHook(nBufferedTuples);
    // Writes the collected rows together. The slot is lent as work space, so whatever it held
    // before the call is gone afterwards.
    ExecInsertBatchTuples(estate, resultRelInfo, mycid, hi_options, bistate, myslot, nBufferedTuples, bufferedTuples);
}

// Reads rows until NextCopyFrom reports the end, inserting them in batches or one at a time, with
// triggers, constraints and indexes handled as for INSERT. Returns the number of rows inserted;
// rows suppressed by a trigger are not counted.
static uint64 CopyFrom(CopyContext ctx)
{
    Relation rel = ctx->rel;
    TupleDesc tupDesc = RelationGetDescr(rel);
    ExecutorState *estate = CreateExecutorState();
    // Passing true records that this command id is used for writing. All rows of the load share
    // it, so they are of one command for visibility.
    CommandId mycid = GetCurrentCommandId(true);
    estate->outputCommandId = mycid;

    // Rows are put straight into the heap, so anything other than an ordinary table is refused
    // before triggers fire or input is consumed.
    if (RelationGetRelkind(rel) != 'r') {
        const char *relname = RelationGetRelationName(rel);
        switch (RelationGetRelkind(rel)) {
        case 'v':
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to view \"%s\"", relname)));
            break;
        case 'f':
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to foreign table \"%s\"", relname)));
            break;
        case 'S':
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to sequence \"%s\"", relname)));
            break;
        default:
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("cannot copy to non-table relation \"%s\"", relname)));
        }
    }

    /* A table made (or given a new file) in this transaction is invisible to others until commit. */
    int hi_options = 0;
    if (rel->rd_createSubid != InvalidSubTransactionId || rel->rd_newRelfilenodeSubid != InvalidSubTransactionId) {
        hi_options |= HEAP_INSERT_SKIP_FSM;
        // Log can be left out just at the minimal level, where nothing replays it elsewhere;
        // archives and standbys would otherwise lack the rows. The price is the heap_sync at the
        // end.
        if (wal_level == WAL_LEVEL_MINIMAL && RelationNeedsWAL(rel))
            hi_options |= HEAP_INSERT_SKIP_WAL;
    }

    ResultRelInfo *resultRelInfo = makeNode(ResultRelInfo);
    InitResultRelInfo(resultRelInfo, rel, 1, 0);
    // The indexes stay open for the whole load and are closed after the last trigger has run.
    ExecOpenIndices(resultRelInfo);
    estate->resultRelations = resultRelInfo;
    estate->numResultRelations = 1;
    estate->currentResultRelation = resultRelInfo;

    TupleTableSlot *myslot = ExecInitExtraTupleSlot(estate);
    ExecSetSlotDescriptor(myslot, tupDesc);
    estate->triggerTupleSlot = ExecInitExtraTupleSlot(estate);

    const TriggerDesc *trigdesc = resultRelInfo->triggerDesc;
    /* Batching only where nothing can look at the table between the rows of a batch. */
    const bool useHeapMultiInsert = !(trigdesc != nullptr && (trigdesc->trig_insert_before_row ||
                                                              trigdesc->trig_insert_instead_row)) &&
                                    !ctx->volatile_defexprs;
    HeapTuple *bufferedTuples = nullptr;
    if (useHeapMultiInsert)
        bufferedTuples = (HeapTuple *) palloc(InsertBatchMaxTuples * sizeof(HeapTuple));

    // Opens the level at which after-row events are queued during the load, so it must come before
    // the first trigger or insert. AfterTriggerEndQuery below fires them.
    AfterTriggerBeginQuery();
    ExecBSInsertTriggers(estate, resultRelInfo);

    const size_t alloc_attrs = (size_t) (tupDesc->natts > 0 ? tupDesc->natts : 1);
    Datum *values = (Datum *) palloc(alloc_attrs * sizeof(Datum));
    bool *nulls = (bool *) palloc(alloc_attrs * sizeof(bool));
    // Kept for the whole load, so successive inserts can go on with the same target page instead
    // of searching for one each time.
    BulkInsertState bistate = GetBulkInsertState();
    ExprContext *econtext = GetPerTupleExprContext(estate);

    // Installed around both reading and inserting, so a constraint failure also names its input
    // line. It is popped before the after triggers fire, as their errors have no input line.
    ErrorContextScope errcallback(CopyFromErrorCallback, (void *) ctx);

    uint64 processed = 0;
    int nBufferedTuples = 0;
    Size bufferedTuplesSize = 0;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        /* Buffered tuples live in the per-tuple memory, so it is reset only between batches. */
        if (nBufferedTuples == 0)
            ResetExprContext(GetPerTupleExprContext(estate));

        // Values and tuple are built in per-tuple memory, so they vanish with a single reset.
        // While a batch is open that reset is held back, because the buffer points at tuples
        // there.
        MemoryContext oldcontext = MemoryContextSwitchTo(GetPerTupleExprContext(estate)->perTupleMemory);
        Oid loaded_oid = InvalidOid;
        if (!NextCopyFrom(ctx, econtext, values, nulls, &loaded_oid)) {
            MemoryContextSwitchTo(oldcontext);
            break;
        }
        HeapTuple tuple = heap_form_tuple(tupDesc, values, nulls);
        if (loaded_oid != InvalidOid)
            HeapTupleSetOid(tuple, loaded_oid);
        MemoryContextSwitchTo(oldcontext);

        // The false tells the slot not to free the tuple, which belongs to the memory context and
        // may be waiting in the batch.
        ExecStoreTuple(tuple, myslot, InvalidBuffer, false);
        if (trigdesc != nullptr && trigdesc->trig_insert_before_row) {
            TupleTableSlot *slot = ExecBRInsertTriggers(estate, resultRelInfo, myslot);
            // A before trigger that returns nothing drops the row: it is neither inserted nor
            // counted, and the load goes on.
            if (slot == nullptr)
                continue;
            // The trigger may have returned a different row, so the tuple is taken again from its
            // slot. It is then put back into myslot, which the constraint check and the index
            // insertion read.
            tuple = ExecMaterializeSlot(slot);
            if (slot != myslot)
                ExecStoreTuple(tuple, myslot, InvalidBuffer, false);
        }
        // Has to follow the before triggers, since they can change the row into one that breaks or
        // satisfies a constraint.
        if (tupDesc->constr != nullptr)
            ExecConstraints(resultRelInfo, myslot, estate);

        if (useHeapMultiInsert) {
            bufferedTuples[nBufferedTuples++] = tuple;
            bufferedTuplesSize += tuple->t_len;
            // A batch is written when it is full by count or too large by size. The size is tested
            // after adding, so a batch can exceed InsertBatchMaxBytes by part of its last tuple,
            // and a single huge row makes a batch of its own.
            if (nBufferedTuples == InsertBatchMaxTuples || bufferedTuplesSize > InsertBatchMaxBytes) {
                CopyFromInsertBatch(estate, mycid, hi_options, resultRelInfo, myslot, bistate, nBufferedTuples,
                                    bufferedTuples);
                nBufferedTuples = 0;
                bufferedTuplesSize = 0;
            }
        } else {
            // The heap insert comes first because it assigns the tuple's position, which the index
            // entries and the after-row triggers need.
            heap_insert(rel, tuple, mycid, hi_options, bistate);
            List *recheckIndexes = NIL;
            if (resultRelInfo->numIndices > 0)
                recheckIndexes = ExecInsertIndexTuples(myslot, &tuple->t_self, estate);
            ExecARInsertTriggers(estate, resultRelInfo, tuple, recheckIndexes);
            list_free(recheckIndexes);
        }
        processed++;
    }
    // Writes the last, partly filled batch. If the input holds three rows more than a multiple of
    // the batch size, these are the three. Errors here name the last line read, which is why the
    // reader steps its line number back at the end.
    if (nBufferedTuples > 0)
        CopyFromInsertBatch(estate, mycid, hi_options, resultRelInfo, myslot, bistate, nBufferedTuples,
                            bufferedTuples);

    errcallback.pop();
    FreeBulkInsertState(bistate);

    // Statement-level triggers fire even for input without rows. They are handled before
    // AfterTriggerEndQuery, which runs everything queued at this level, and while the indexes are
    // still open.
    ExecASInsertTriggers(estate, resultRelInfo);
    AfterTriggerEndQuery(estate);

    pfree(values);
    pfree(nulls);
    ExecResetTupleTable(estate->tupleTable, false);
    ExecCloseIndices(resultRelInfo);
    FreeExecutorState(estate);

    /* The rows wrote no log: they must be on disk before the commit record makes them visible. */
    if ((hi_options & HEAP_INSERT_SKIP_WAL) != 0)
        heap_sync(rel);
    return processed;
}

/* ---- the statement ---- */

uint64 DoCopy(const CopyStmt *stmt, const char *queryString)
{
    const bool is_from = stmt->is_from;
    // The file is opened by the server process with its own rights, so naming one is reserved for
    // superusers; the client streams stay open to everyone.
    if (stmt->filename != nullptr && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to COPY to or from a file"),
                        errhint("Anyone can COPY to stdout or from stdin. "
                                "qxsh's \\copy command also works for anyone.")));

    Relation rel = nullptr;
    if (stmt->relation != nullptr) {
        // The lock is taken before any check, so the table cannot change or disappear between the
        // checks and the copy. Writing takes the lock of an ordinary INSERT and reading that of a
        // SELECT.
        rel = heap_openrv(stmt->relation, is_from ? RowExclusiveLock : AccessShareLock);
        // Built for the permission check alone, so that COPY follows the same table and column
        // rights as INSERT or SELECT. For a query the planner and executor path takes care of
        // this.
        RangeTblEntry *rte = makeNode(RangeTblEntry);
        rte->rtekind = RE_RELATION;
        rte->relid = RelationGetRelid(rel);
        rte->relkind = RelationGetRelkind(rel);
        rte->requiredPerms = is_from ? ACL_INSERT : ACL_SELECT;
        List *attnums = CopyGetAttnums(RelationGetDescr(rel), rel, stmt->columns);
        ListItem *cur;
        foreach (cur, attnums) {
            // System columns have negative numbers, which a bitmap set cannot hold, so every
            // number is shifted up by a constant. The permission check undoes the same shift.
            int attno = lfirst_int(cur) - FirstLowInvalidHeapAttributeNumber;
            if (is_from)
                rte->modifiedCols = bms_add_member(rte->modifiedCols, attno);
            else
                rte->selectedCols = bms_add_member(rte->selectedCols, attno);
        }
        ExecCheckRTPerms(list_make1(rte), true);
    } else {
        Assert(stmt->query != nullptr);
    }

    uint64 processed;
    // Each direction is a begin, run and end sequence. The end call releases the ctx, so the row
    // count is taken from the run before it.
    if (is_from) {
        Assert(rel != nullptr);
        /* A temporary table of this session may be loaded in a read-only transaction. */
        if (XactReadOnly && rel->rd_backend != MyBackendId)
            PreventCommandIfReadOnly("COPY FROM");
        CopyContext ctx = BeginCopyFrom(rel, stmt->filename, stmt->columns, stmt->options);
        processed = CopyFrom(ctx);
        EndCopyFrom(ctx);
    } else {
        CopyContext ctx = BeginCopyTo(rel, stmt->query, queryString, stmt->filename, stmt->columns, stmt->options);
        processed = DoCopyTo(ctx);
        EndCopyTo(ctx);
    }
    // After loading, the lock is kept until the transaction ends, so the new rows are committed or
    // undone before it goes. Reading gives its lock back at once.
    if (rel != nullptr)
        heap_close(rel, is_from ? NoLock : AccessShareLock);
    return processed;
}
