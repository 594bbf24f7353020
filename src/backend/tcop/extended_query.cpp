/*
 * The extended query protocol: Parse makes a prepared statement, Bind a
 * portal with its parameter values, Execute runs a portal for a number of
 * rows, Describe reports parameter and result types. None of them ends the
 * transaction command: Sync does (in the main loop).
 */
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "commands/prepare.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/params.h"
#include "nodes/parsenodes.h"
#include "parser/analyze.h"
#include "parser/parse_type.h"
#include "qxmaster/qxstat.h"
#include "tcop/dest.h"
#include "tcop/pquery.h"
#include "tcop/printtup.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/snapmgr.h"

#include <cstring>


/* The unnamed prepared statement: a saved source, or null. */
static CachedPlanSource *unnamed_stmt_psrc = nullptr;

// Callers may use this whether or not an unnamed statement exists. exec_parse_message runs it
// before it parses a new unnamed statement.
void drop_unnamed_stmt()
{
    // The static pointer is cleared before DropCachedPlan runs, so an error raised there cannot
    // leave it pointing at a half-dropped source.
    if (unnamed_stmt_psrc != nullptr) {
        CachedPlanSource *psrc = unnamed_stmt_psrc;
        unnamed_stmt_psrc = nullptr;
        DropCachedPlan(psrc);
    }
}

// Only for messages and log lines. The name must be non-null, and the protocol's empty string is
// what marks the unnamed statement or portal.
static const char *display_name(const char *name)
{
    return name[0] != '\0' ? name : "<unnamed>";
}

/* Raised for its caller, the message's routine named. */
static void reject_in_failed_block(const char *routine)
{
    // The callers decide when a failed block forbids their message; this only raises the error.
    // Control does not come back, so nothing after a call needs to handle a return.
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
                errmsg("current transaction is aborted, commands ignored until end of transaction block"),
                errdetail_abort()));
}

/* The client's parameter types: each named one (0 leaves it to the server) must exist. */
static void check_parameter_types(const Oid *paramTypes, int numParams, const char *routine = __builtin_FUNCTION())
{
    // The default argument __builtin_FUNCTION() is evaluated where the call is written, so a
    // missing type is reported under exec_parse_message or exec_bind_message rather than under
    // this helper.
    for (int i = 0; i < numParams; i++)
        if (paramTypes[i] != InvalidOid)
            CheckTypeOidExists(paramTypes[i], routine);
}

/* After analysis every parameter must have a type that a Bind can convert values to. */
static void check_types_determined(const Oid *paramTypes, int numParams)
{
    // Parameters are numbered from 1 in the message: a type still open at index 0 is reported as
    // $1. UNKNOWNOID is refused as well as 0, since it names no type that a value could usefully
    // be converted to.
    for (int i = 0; i < numParams; i++) {
        Oid ptype = paramTypes[i];
        if (ptype == InvalidOid || ptype == UNKNOWNOID)
            ereport_as("exec_parse_message", ERROR,
                       (errcode(ERRCODE_INDETERMINATE_DATATYPE),
                        errmsg("could not determine data type of parameter $%d", i + 1)));
    }
}

// Turns the query text into a complete plan source: raw parse, creation of the source, analysis
// and rewriting, then completion. The source is then stored under its name or kept in
// unnamed_stmt_psrc for lookup_statement. An error on the way leaves neither of them set to the
// new statement.
void exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes, int numParams)
{
    debug_query_string = qx_loggable_query_text(query_string);
    qxstat_report_activity(STATE_RUNNING, debug_query_string);
    set_ps_display("PARSE", false);
    if (log_statement_stats)
        ResetUsage();
    ereport(DEBUG2, (errmsg("parse %s: %s", display_name(stmt_name), debug_query_string)));

    start_xact_command();

    bool is_named = stmt_name[0] != '\0';
    MemoryContext unnamed_stmt_context = nullptr;
    MemoryContext oldcontext;
    if (is_named) {
        /* The plan source copies what it keeps. */
        oldcontext = MemoryContextSwitchTo(MessageContext);
    } else {
        // The old unnamed statement goes before the new text is parsed. If this Parse fails, there
        // is no unnamed statement at all, and a later Bind to it gets the error of
        // lookup_statement.
        drop_unnamed_stmt();
        // The trees of an unnamed statement get a context of their own, which can be handed over
        // whole to the plan source instead of being copied. As a child of MessageContext it is
        // released together with that context if an error comes first.
        unnamed_stmt_context = AllocSetContextCreate(MessageContext, "unnamed prepared statement",
                                                     ALLOCSET_DEFAULT_SIZES);
        oldcontext = MemoryContextSwitchTo(unnamed_stmt_context);
    }

    List *parsetree_list = qx_parse_query(query_string);
    // A plan source holds one raw statement. An empty list is allowed and takes the
    // empty-statement branch below.
    if (list_length(parsetree_list) > 1)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("cannot insert multiple commands into a prepared statement")));

    CachedPlanSource *psrc;
    List *querytree_list;
    if (parsetree_list != NIL) {
        Node *raw_parse_tree = (Node *) linitial(parsetree_list);
        const char *commandTag = CreateCommandTag(raw_parse_tree);
        // In a failed block only statements that end it may be prepared, and this is decided from
        // the raw tree, before anything that would read catalogs.
        if (IsAbortedTransactionBlockState() && !IsTransactionExitStmt(raw_parse_tree))
            reject_in_failed_block(QX_FUNCNAME_MACRO);
        /* An exit statement in a failed block reads no catalogs; Bind checks its types when it runs. */
        if (!IsAbortedTransactionBlockState())
            check_parameter_types(paramTypes, numParams);

        /* Made before analysis, which may scribble on the raw tree. */
        psrc = CreateCachedPlan(raw_parse_tree, query_string, commandTag);

        bool snapshot_set = false;
        // The snapshot has to be active during analysis and rewriting, and is popped once both are
        // done. Statements that analysis can handle without one do not take it.
        if (analyze_requires_snapshot(raw_parse_tree)) {
            PushActiveSnapshot(GetTransactionSnapshot());
            snapshot_set = true;
        }
        // Both parameter arguments are passed by address because analysis can infer types and add
        // parameters. For "select $1 + 1" with no types sent, numParams goes in as 0 and comes
        // back as 1, with paramTypes pointing to an array that holds the inferred type.
        Query *query = parse_analyze_varparams(raw_parse_tree, query_string, &paramTypes, &numParams);
        check_types_determined(paramTypes, numParams);
        querytree_list = qx_rewrite_query(query);
        if (snapshot_set)
            PopActiveSnapshot();
    } else {
        /* Nothing infers the types of an empty statement's parameters: the client names them all. */
        if (!IsAbortedTransactionBlockState())
            check_parameter_types(paramTypes, numParams);
        check_types_determined(paramTypes, numParams);
        // The null command tag travels with the source into the portal, where exec_execute_message
        // takes it as the sign of an empty query.
        psrc = CreateCachedPlan(nullptr, query_string, nullptr);
        querytree_list = NIL;
    }

    // The source was created while unnamed_stmt_context was current. It is moved under
    // MessageContext before that context is handed to it, so that neither ends up both above and
    // below the other.
    if (unnamed_stmt_context != nullptr)
        MemoryContextSetParent(psrc->context, MessageContext);

    // This must follow analysis, since paramTypes and numParams now hold the final types that Bind
    // will check against. A null context, as for a named statement, means the query trees are not
    // handed over and have to be copied.
    CompleteCachedPlan(psrc, querytree_list, unnamed_stmt_context, paramTypes, numParams, nullptr, nullptr, 0, true);
    CHECK_FOR_INTERRUPTS();

    if (is_named) {
        StorePreparedStatement(stmt_name, psrc, false);
    } else {
        // The source is made long-lived first and published in the static pointer second. Were
        // SaveCachedPlan to fail, the pointer would still be null.
        SaveCachedPlan(psrc);
        unnamed_stmt_psrc = psrc;
    }

    MemoryContextSwitchTo(oldcontext);
    /* The transaction command stays open: later messages see this one's work. */
    CommandCounterIncrement();

    // ParseComplete is sent only after the statement is stored, so the client never gets it for a
    // statement that it cannot bind.
    if (whereToSendOutput == DestRemote)
        zq_putemptymessage('1');

    char msec_str[32];
    // Result 1 logs the duration alone and 2 adds the statement text; with anything else nothing
    // is logged. errhidestmt keeps the text from being printed a second time.
    switch (check_log_duration(msec_str, false)) {
    case 1:
        ereport(LOG, (errmsg("duration: %s ms", msec_str), errhidestmt(true)));
        break;
    case 2:
        ereport(LOG, (errmsg("duration: %s ms  parse %s: %s", msec_str, display_name(stmt_name), debug_query_string),
                      errhidestmt(true)));
        break;
    default:
        break;
    }
    if (log_statement_stats)
        ShowUsage("PARSE MESSAGE STATISTICS");
    debug_query_string = nullptr;
}

/* The prepared statement of that name (the unnamed one for ""), or an error of routine. */
static CachedPlanSource *lookup_statement(const char *routine, const char *stmt_name)
{
    // A missing named statement is an error raised by FetchPreparedStatement, because of the true
    // argument, so the result is used without a null test.
    if (stmt_name[0] != '\0')
        return FetchPreparedStatement(stmt_name, true)->plansource;
    if (unnamed_stmt_psrc == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_PSTATEMENT), errmsg("unnamed prepared statement does not exist")));
    return unnamed_stmt_psrc;
}

/* One parameter value of a Bind message, converted by the type's input or receive function. */
static Datum bind_parameter(StringInfo input_message, int paramno, Oid ptype, int16 pformat, bool *isNull)
{
    // The length word comes first; -1 stands for null and has no bytes after it. A length of 0 is
    // an empty value, not null.
    int plength = (int) zq_getmsgint(input_message, 4);
    *isNull = plength == -1;

    StringInfoData pbuf;
    char csave = 0;
    if (!*isNull) {
        // zq_getmsgbytes checks that the message still holds plength bytes before a pointer to
        // them is used.
        const char *pvalue = zq_getmsgbytes(input_message, plength);
        /* Viewed in place: the byte after the value stands in for its terminator while it is converted. */
        pbuf.data = (char *) pvalue;
        pbuf.capacity = plength + 1;
        pbuf.len = plength;
        pbuf.cursor = 0;
        // The saved byte usually belongs to the next field. If the next parameter is null, its
        // length word is FF FF FF FF; left overwritten, it would read as 00 FF FF FF, that is
        // 16777215 instead of -1. Hence the restore before returning.
        csave = pbuf.data[plength];
        pbuf.data[plength] = '\0';
    }

    Datum value;
    if (pformat == 0) {
        Oid typinput, typioparam;
        getTypeInputInfo(ptype, &typinput, &typioparam);
        char *pstring = nullptr;
        // The input function is called for a null too, with a null string, so that a type which
        // forbids nulls can object.
        if (!*isNull)
            pstring = qx_client_to_server(pbuf.data, plength);
        value = OidInputFunctionCall(typinput, pstring, typioparam, -1);
        // qx_client_to_server returns its argument when no conversion is needed. That pointer lies
        // inside the message and must not be freed.
        if (pstring != nullptr && pstring != pbuf.data)
            pfree(pstring);
    } else if (pformat == 1) {
        Oid typreceive, typioparam;
        getTypeBinaryInputInfo(ptype, &typreceive, &typioparam);
        value = OidReceiveFunctionCall(typreceive, *isNull ? nullptr : &pbuf, typioparam, -1);
        // The receive function has to consume the whole value. Five bytes sent for a four-byte
        // integer leave cursor at 4 and len at 5, which is an error.
        if (!*isNull && pbuf.cursor != pbuf.len)
            ereport_as("exec_bind_message", ERROR,
                       (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("incorrect binary data format in bind parameter %d", paramno)));
    } else {
        ereport_as("exec_bind_message", ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unsupported format code: %d", pformat)));
    }

    if (!*isNull)
        pbuf.data[plength] = csave;
    return value;
}

// Reads the message strictly in wire order: names, parameter formats, parameter values, result
// formats. The portal is created halfway, because the converted values have to be allocated in its
// memory. It is planned and started only after the whole message has been read.
void exec_bind_message(StringInfo input_message)
{
    const char *portal_name = zq_getmsgstring(input_message);
    const char *stmt_name = zq_getmsgstring(input_message);
    ereport(DEBUG2, (errmsg("bind %s to %s", display_name(portal_name), display_name(stmt_name))));

    // The statement is looked up first because its query text is what the activity report and the
    // log lines show.
    CachedPlanSource *psrc = lookup_statement(QX_FUNCNAME_MACRO, stmt_name);
    debug_query_string = qx_loggable_query_text(psrc->query_string);
    qxstat_report_activity(STATE_RUNNING, debug_query_string);
    set_ps_display("BIND", false);
    if (log_statement_stats)
        ResetUsage();

    start_xact_command();
    MemoryContextSwitchTo(MessageContext);

    int numPFormats = (int) zq_getmsgint(input_message, 2);
    int16 *pformats = nullptr;
    if (numPFormats > 0) {
        pformats = (int16 *) palloc(numPFormats * sizeof(int16));
        for (int i = 0; i < numPFormats; i++)
            pformats[i] = (int16) zq_getmsgint(input_message, 2);
    }
    int numParams = (int) zq_getmsgint(input_message, 2);
    // Zero formats means text for all parameters, one format applies to all of them, and otherwise
    // there must be one for each. With 3 parameters, counts of 0, 1 and 3 pass, while 2 is
    // refused.
    if (numPFormats > 1 && numPFormats != numParams)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("bind message has %d parameter formats but %d parameters", numPFormats, numParams)));
    // This equality is what keeps the later indexing of param_types by parameter number within
    // bounds.
    if (numParams != psrc->num_params)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("bind message supplies %d parameters, but prepared statement \"%s\" requires %d",
                               numParams, stmt_name, psrc->num_params)));

    // Only an exit statement without parameters passes in a failed block: converting values means
    // looking up type functions in the catalogs. An empty statement has no raw tree and is refused
    // too.
    if (IsAbortedTransactionBlockState() &&
        (psrc->raw_parse_tree == nullptr || !IsTransactionExitStmt(psrc->raw_parse_tree) || numParams != 0))
        reject_in_failed_block(QX_FUNCNAME_MACRO);

    // The unnamed portal may silently replace its predecessor, while a named one must not exist
    // yet.
    Portal portal = portal_name[0] == '\0' ? CreatePortal(portal_name, true, true) : CreatePortal(portal_name, false, false);

    // The query text and statement name are copied into the portal's memory because the statement
    // can be dropped while the portal is open, for example by the next unnamed Parse. A null name
    // later prints as "<unnamed>".
    MemoryContext oldContext = MemoryContextSwitchTo(portal->heapContext);
    const char *query_string = pstrdup(psrc->query_string);
    const char *saved_stmt_name = stmt_name[0] != '\0' ? pstrdup(stmt_name) : nullptr;
    MemoryContextSwitchTo(oldContext);

    bool snapshot_set = false;
    // Both the input functions and planning may need a snapshot. It stays active from here until
    // PortalStart has returned.
    if (numParams > 0 || (psrc->raw_parse_tree != nullptr && analyze_requires_snapshot(psrc->raw_parse_tree))) {
        PushActiveSnapshot(GetTransactionSnapshot());
        snapshot_set = true;
    }

    ParamList params = nullptr;
    if (numParams > 0) {
        // The list is read again at each Execute, so it lives in the portal's memory, not in
        // MessageContext.
        params = (ParamList) MemoryContextAllocZero(portal->heapContext, ParamListSize(numParams));
        params->count = numParams;
        // Types are checked again since one may have been dropped after Parse, or Parse may have
        // skipped the check in a failed block.
        check_parameter_types(psrc->param_types, numParams);
        for (int i = 0; i < numParams; i++) {
            Oid ptype = psrc->param_types[i];
            int16 pformat = numPFormats > 1 ? pformats[i] : numPFormats == 1 ? pformats[0] : 0;
            // A value passed by reference is allocated in the current context. The switch makes it
            // live as long as the portal, and the switch back keeps other allocations out of it.
            MemoryContextSwitchTo(portal->heapContext);
            bool isNull;
            Datum value = bind_parameter(input_message, i + 1, ptype, pformat, &isNull);
            MemoryContextSwitchTo(MessageContext);
            params->entries[i].value = value;
            params->entries[i].isnull = isNull;
            // The value cannot change for this portal, so the planner may treat it as a constant.
            params->entries[i].flags = PARAM_FLAG_CONST;
            params->entries[i].type = ptype;
        }
    }

    int numRFormats = (int) zq_getmsgint(input_message, 2);
    int16 *rformats = nullptr;
    if (numRFormats > 0) {
        rformats = (int16 *) palloc(numRFormats * sizeof(int16));
        for (int i = 0; i < numRFormats; i++)
            rformats[i] = (int16) zq_getmsgint(input_message, 2);
    }
    // Leftover bytes mean that the message was malformed, and this is found before planning
    // starts.
    zq_getmsgend(input_message);

    /* The portal holds the reference, not the resource owner. */
    CachedPlan *cplan = GetCachedPlan(psrc, params, false);
    PortalDefineQuery(portal, saved_stmt_name, query_string, psrc->commandTag, cplan->stmt_list, cplan);
    // The portal must have its statements and plan before it is started.
    PortalStart(portal, params, 0, snapshot_set);
    if (snapshot_set)
        PopActiveSnapshot();
    // Comes after PortalStart, which establishes the result columns that the format codes have to
    // be matched with.
    PortalSetResultFormat(portal, numRFormats, rformats);

    if (whereToSendOutput == DestRemote)
        zq_putemptymessage('2');

    char msec_str[32];
    switch (check_log_duration(msec_str, false)) {
    case 1:
        ereport(LOG, (errmsg("duration: %s ms", msec_str), errhidestmt(true)));
        break;
    case 2:
        // Statement "q1" with portal "c1" is logged as "bind q1/c1: ...", with the unnamed portal
        // as "bind q1: ...".
        ereport(LOG, (errmsg("duration: %s ms  bind %s%s%s: %s", msec_str, display_name(stmt_name),
                             portal_name[0] != '\0' ? "/" : "", portal_name[0] != '\0' ? portal_name : "",
                             debug_query_string),
                      errhidestmt(true), errdetail_params(params)));
        break;
    default:
        break;
    }
    if (log_statement_stats)
        ShowUsage("BIND MESSAGE STATISTICS");
    debug_query_string = nullptr;
}

// Runs a portal made by Bind, possibly a part at a time over several Execute messages. max_rows
// limits this call only.
void exec_execute_message(const char *portal_name, long max_rows)
{
    CommandDest dest = whereToSendOutput;
    /* Rows go out without a RowDescription: the client asks for it with Describe. */
    if (dest == DestRemote)
        dest = DestRemoteExecute;

    Portal portal = GetPortalByName(portal_name);
    if (portal == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR), errmsg("portal \"%s\" does not exist", portal_name)));

    // An empty query gets its own reply instead of a completion tag, and there is nothing to run.
    if (portal->commandTag == nullptr) {
        Assert(portal->statements == NIL);
        NullCommand(dest);
        return;
    }

    bool is_xact_command = IsTransactionStmtList(portal->statements);
    const char *sourceText;
    const char *prepStmtName;
    ParamList portalParams;
    // The copies are needed only when the portal goes away during this call. Otherwise its own
    // strings remain valid through the last log line.
    if (is_xact_command) {
        /* Finishing the transaction command drops the portal: keep what the log lines need. */
        sourceText = pstrdup(portal->sourceText);
        prepStmtName = portal->statementName != nullptr ? pstrdup(portal->statementName) : "<unnamed>";
        portalParams = nullptr;
    } else {
        sourceText = portal->sourceText;
        prepStmtName = portal->statementName != nullptr ? portal->statementName : "<unnamed>";
        portalParams = portal->params;
    }

    debug_query_string = qx_loggable_query_text(sourceText);
    qxstat_report_activity(STATE_RUNNING, debug_query_string);
    set_ps_display(portal->commandTag, false);
    if (log_statement_stats)
        ResetUsage();
    BeginCommand(portal->commandTag, dest);

    // The receiver for the remote case takes its output settings from the portal, so it must be
    // given the portal before the first row is sent.
    DestReceiver *receiver = CreateDestReceiver(dest);
    if (dest == DestRemoteExecute)
        SetRemoteDestReceiverParams(receiver, portal);

    start_xact_command();

    // Read before PortalRun moves the position, and used in both log lines. A second Execute of
    // portal "c1" of statement "q1" logs "execute fetch from q1/c1: ...".
    const char *execute_is_fetch = portal->atStart ? "execute" : "execute fetch from";
    const char *portal_shown = portal_name[0] != '\0' ? portal_name : "";
    const char *slash = portal_name[0] != '\0' ? "/" : "";
    bool was_logged = false;
    // Logged before running, so a statement that then fails is in the log too. was_logged tells
    // check_log_duration that the text has already been written.
    if (check_log_statement(portal->statements)) {
        ereport(LOG, (errmsg("%s %s%s%s: %s", execute_is_fetch, prepStmtName, slash, portal_shown, debug_query_string),
                      errhidestmt(true), errdetail_params(portalParams)));
        was_logged = true;
    }

    // Placed after start_xact_command and the logging, but before any statement runs. Only
    // statements that end the failed block get through.
    if (IsAbortedTransactionBlockState() && !IsTransactionExitStmtList(portal->statements))
        reject_in_failed_block(QX_FUNCNAME_MACRO);
    CHECK_FOR_INTERRUPTS();

    // The protocol's 0 means no limit.
    if (max_rows <= 0)
        max_rows = FETCH_ALL;
    char completionTag[COMPLETION_TAG_BUFSIZE];
    // The result is false when the row limit stopped the portal before its end, and completionTag
    // is used only when it is true.
    bool completed = PortalRun(portal, max_rows, true, receiver, receiver, completionTag);
    receiver->rDestroy(receiver);

    // A transaction statement is finished before EndCommand, so a failing commit reaches the
    // client as an error and not after a success tag. Other statements only advance the command
    // counter, which lets later messages see their changes.
    if (completed) {
        if (is_xact_command)
            finish_xact_command();
        else
            CommandCounterIncrement();
        EndCommand(completionTag, dest);
    } else if (whereToSendOutput == DestRemote) {
        /* The portal keeps its position; a later Execute goes on from there. */
        zq_putemptymessage('s');
    }

    char msec_str[32];
    switch (check_log_duration(msec_str, was_logged)) {
    case 1:
        ereport(LOG, (errmsg("duration: %s ms", msec_str), errhidestmt(true)));
        break;
    case 2:
        ereport(LOG, (errmsg("duration: %s ms  %s %s%s%s: %s", msec_str, execute_is_fetch, prepStmtName, slash,
                             portal_shown, debug_query_string),
                      errhidestmt(true), errdetail_params(portalParams)));
        break;
    default:
        break;
    }
    if (log_statement_stats)
        ShowUsage("EXECUTE MESSAGE STATISTICS");
    debug_query_string = nullptr;
}

// Works from the plan source alone, without a portal, and so can be used before any Bind.
void exec_describe_statement_message(const char *stmt_name)
{
    // A Describe may be the first message after a Sync, so it too has to open a transaction
    // command before reading catalogs.
    start_xact_command();
    MemoryContextSwitchTo(MessageContext);
    CachedPlanSource *psrc = lookup_statement(QX_FUNCNAME_MACRO, stmt_name);

    /* A statement's result type cannot be looked at in a failed block; one without rows can. */
    if (IsAbortedTransactionBlockState() && psrc->resultDesc != nullptr)
        reject_in_failed_block(QX_FUNCNAME_MACRO);
    // Tested after the checks above, so an unknown statement raises its error wherever output
    // goes.
    if (whereToSendOutput != DestRemote)
        return;

    StringInfoData buf;
    zq_beginmessage(&buf, 't');
    // The count takes 2 bytes and each type OID 4, in parameter order.
    zq_sendint(&buf, psrc->num_params, 2);
    for (int i = 0; i < psrc->num_params; i++)
        zq_sendint(&buf, (int) psrc->param_types[i], 4);
    zq_endmessage(&buf);

    // Result formats are chosen only at Bind, so none can be passed here. Without result columns
    // the client gets NoData instead.
    if (psrc->resultDesc != nullptr)
        SendRowDescriptionMessage(psrc->resultDesc, CachedPlanGetTargetList(psrc), nullptr);
    else
        zq_putemptymessage('n');
}

// Unlike the description of a statement, this one reports no parameter types and can give the real
// column formats, since Bind has stored them in the portal.
void exec_describe_portal_message(const char *portal_name)
{
    start_xact_command();
    MemoryContextSwitchTo(MessageContext);
    Portal portal = GetPortalByName(portal_name);
    if (portal == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR), errmsg("portal \"%s\" does not exist", portal_name)));
    // Describing columns takes catalog lookups, which a failed block does not allow; a portal
    // without result columns needs none.
    if (IsAbortedTransactionBlockState() && portal->resultDesc != nullptr)
        reject_in_failed_block(QX_FUNCNAME_MACRO);
    if (whereToSendOutput != DestRemote)
        return;
    if (portal->resultDesc != nullptr)
        SendRowDescriptionMessage(portal->resultDesc, FetchPortalTargetList(portal), portal->resultFormats);
    else
        zq_putemptymessage('n');
}
