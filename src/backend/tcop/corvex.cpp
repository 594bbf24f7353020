/*
 * The backend's entry routine and main loop.
 *
 * TODO(standin:protocol): the backend main loop comes with the protocol and query
 * subsystems; until then single-user mode says it is not available and
 * fails.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/print.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/tcopprot.h"
#include "libzq/libzq-be.h"
#include "port.h"
#include "utils/guc.h"

void CorvexMain(int, char *[], const char *)
{
    write_stderr("%s: single-user mode (--single) is not available yet\n",
                 progname != nullptr ? progname : "corvex");
    exit(1);
}

List *qx_parse_query(const char *query_string)
{
    return raw_parser(query_string);
}

/*
 * TODO(standin:protocol): the parser, rewriter and planner statistics reports
 * (log_parser_stats, log_planner_stats) come with statement logging.
 */
List *qx_analyze_and_rewrite(Node *parsetree, const char *query_string, Oid *paramTypes, int numParams)
{
    Query *query = parse_analyze(parsetree, query_string, paramTypes, numParams);
    return qx_rewrite_query(query);
}

List *qx_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
                                    void (*parserSetup)(ParseState *pstate, void *arg), void *parserSetupArg)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = query_string;
    parserSetup(pstate, parserSetupArg);
    Query *query = transformTopLevelStmt(pstate, parsetree);
    if (post_parse_analyze_hook != nullptr)
        post_parse_analyze_hook(pstate, query);
    free_parsestate(pstate);
    return qx_rewrite_query(query);
}

List *qx_rewrite_query(Query *query)
{
    if (Debug_print_parse)
        elog_node_display(LOG, "parse tree", query, Debug_pretty_print);

    List *querytree_list;
    if (query->commandType == CommandType::Utility)
        querytree_list = list_make1(query);
    else
        querytree_list = QueryRewrite(query);

    if (Debug_print_rewritten)
        elog_node_display(LOG, "rewritten parse tree", querytree_list, Debug_pretty_print);
    return querytree_list;
}

PlannedStmt *qx_plan_query(Query *querytree, int cursorOptions, ParamListData *boundParams)
{
    if (querytree->commandType == CommandType::Utility)
        return nullptr;
    PlannedStmt *plan = planner(querytree, cursorOptions, boundParams);
    if (Debug_print_plan)
        elog_node_display(LOG, "plan", plan, Debug_pretty_print);
    return plan;
}

List *qx_plan_queries(List *querytrees, int cursorOptions, ParamListData *boundParams)
{
    List *stmt_list = NIL;
    ListItem *lc;
    foreach (lc, querytrees) {
        Query *query = lfirst_node(Query, lc);
        Node *stmt = query->commandType == CommandType::Utility
                         ? query->utilityStmt
                         : (Node *) qx_plan_query(query, cursorOptions, boundParams);
        stmt_list = lappend(stmt_list, stmt);
    }
    return stmt_list;
}

/* Debug level n: the log threshold and, cumulatively, the logging switches it implies. */
static void set_debug_options(int debug_flag, GucContext context, GucSource source)
{
    if (debug_flag <= 0) {
        SetStartupOption("log_min_messages", "notice", context, source);
        return;
    }
    char debugstr[64];
    snprintf(debugstr, sizeof(debugstr), "debug%d", debug_flag);
    SetStartupOption("log_min_messages", debugstr, context, source);
    if (debug_flag >= 1 && context == QXC_QXMASTER) {
        SetStartupOption("log_connections", "true", context, source);
        SetStartupOption("log_disconnections", "true", context, source);
    }
    if (debug_flag >= 2)
        SetStartupOption("log_statement", "all", context, source);
    if (debug_flag >= 3)
        SetStartupOption("debug_print_parse", "true", context, source);
    if (debug_flag >= 4)
        SetStartupOption("debug_print_plan", "true", context, source);
    if (debug_flag >= 5)
        SetStartupOption("debug_print_rewritten", "true", context, source);
}

static bool set_plan_disabling_options(const char *arg, GucContext context, GucSource source)
{
    const char *tmp = nullptr;
    switch (arg[0]) {
    case 'b': tmp = "enable_bitmapscan"; break;
    case 'h': tmp = "enable_hashjoin"; break;
    case 'i': tmp = "enable_indexscan"; break;
    case 'm': tmp = "enable_mergejoin"; break;
    case 'n': tmp = "enable_nestloop"; break;
    case 'o': tmp = "enable_indexonlyscan"; break;
    case 's': tmp = "enable_seqscan"; break;
    case 't': tmp = "enable_tidscan"; break;
    default: return false;
    }
    SetStartupOption(tmp, "false", context, source);
    return true;
}

static const char *get_stats_option_name(const char *arg)
{
    switch (arg[0]) {
    case 'p':
        if (arg[1] == 'a')
            return "log_parser_stats";
        if (arg[1] == 'l')
            return "log_planner_stats";
        break;
    case 'e':
        return "log_executor_stats";
    }
    return nullptr;
}

bool EchoQuery = false;
bool UseNewLine = true;
/* The data directory named by -D on a trusted command line. */
char *userDoption = nullptr;

char *process_corvex_switches(int argc, char *argv[], GucContext ctx)
{
    bool secure = ctx == QXC_QXMASTER;
    GucSource gucsource = secure ? GUC_SOURCE_COMMAND_LINE : GUC_SOURCE_CLIENT;
    bool errs = false;
    char *dbname = nullptr;

    if (secure && argc > 1 && strcmp(argv[1], "--single") == 0) {
        argv++;
        argc--;
    }

    int saved_opterr = qx_opterr;
    qx_opterr = 0;
    qx_optind = 1;
    int flag;
    while ((flag = qx_getopt(argc, argv, "A:B:bc:C:D:d:EeFf:h:ijk:lN:nOo:Pp:r:S:sTt:v:W:-:")) != -1) {
        switch (flag) {
        case 'A': SetStartupOption("debug_assertions", qx_optarg, ctx, gucsource); break;
        case 'B': SetStartupOption("shared_buffers", qx_optarg, ctx, gucsource); break;
        case 'b':
            /*
             * Binary-upgrade mode skips privilege checks of object creation:
             * only the trusted command line may ask for it, never a client's
             * start-up options.
             */
            if (secure)
                IsBinaryUpgrade = true;
            break;
        case 'C': case 'T': case 'n': break;
        case 'D':
            if (secure)
                userDoption = strdup(qx_optarg);
            break;
        case 'd': set_debug_options(atoi(qx_optarg), ctx, gucsource); break;
        case 'E': EchoQuery = true; break;
        case 'e': SetStartupOption("datestyle", "euro", ctx, gucsource); break;
        case 'F': SetStartupOption("fsync", "false", ctx, gucsource); break;
        case 'f':
            if (!set_plan_disabling_options(qx_optarg, ctx, gucsource))
                errs = true;
            break;
        case 'h': SetStartupOption("listen_addresses", qx_optarg, ctx, gucsource); break;
        case 'i': SetStartupOption("listen_addresses", "*", ctx, gucsource); break;
        case 'j': UseNewLine = false; break;
        case 'k': SetStartupOption("unix_socket_directory", qx_optarg, ctx, gucsource); break;
        case 'l': SetStartupOption("ssl", "true", ctx, gucsource); break;
        case 'N': SetStartupOption("max_connections", qx_optarg, ctx, gucsource); break;
        case 'O': SetStartupOption("allow_system_table_mods", "true", ctx, gucsource); break;
        case 'P': SetStartupOption("ignore_system_indexes", "true", ctx, gucsource); break;
        case 'p': SetStartupOption("port", qx_optarg, ctx, gucsource); break;
        case 'r':
            if (secure)
                snprintf(OutputFileName, MAXQXPATH, "%s", qx_optarg);
            break;
        case 'S': SetStartupOption("work_mem", qx_optarg, ctx, gucsource); break;
        case 's': SetStartupOption("log_statement_stats", "true", ctx, gucsource); break;
        case 't': {
            const char *tmp = get_stats_option_name(qx_optarg);
            if (tmp != nullptr)
                SetStartupOption(tmp, "true", ctx, gucsource);
            else
                errs = true;
            break;
        }
        case 'v':
            if (secure)
                FrontendProtocol = (ProtocolVersion) atoi(qx_optarg);
            break;
        case 'W': SetStartupOption("post_authpause", qx_optarg, ctx, gucsource); break;
        case 'c':
        case '-': {
            char *name;
            char *value;
            ParseLongOption(qx_optarg, &name, &value);
            if (value == nullptr) {
                if (flag == '-')
                    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("--%s requires a value", qx_optarg)));
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("-c %s requires a value", qx_optarg)));
            }
            SetStartupOption(name, value, ctx, gucsource);
            free(name);
            free(value);
            break;
        }
        default: errs = true; break;
        }
        if (errs)
            break;
    }

    if (!errs && secure && argc > qx_optind)
        dbname = pstrdup(argv[qx_optind++]);

    if (errs || argc != qx_optind) {
        if (errs)
            qx_optind--;
        const char *arg = qx_optind < argc ? argv[qx_optind] : "";
        if (IsUnderQxmaster)
            ereport(FATAL, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("invalid command-line argument for server process: %s", arg),
                            errhint("Try \"%s --help\" for more information.", progname)));
        ereport(FATAL, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s: invalid command-line argument: %s", progname, arg),
                        errhint("Try \"%s --help\" for more information.", progname)));
    }

    qx_optind = 1;
    qx_opterr = saved_opterr;
    return dbname;
}
