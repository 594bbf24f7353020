%code top {
/*
 * The bootstrap script's grammar: seven commands, each run as its own
 * committed transaction (create runs two: the column definitions, then the
 * relation itself).
 */
#include "corvex.h"

#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "catalog/toasting.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "utils/rel.h"

#include <unistd.h>
}

%code requires {
#include "nodes/list.h"
struct IndexElem;
}

%code {
int boot_yylex();

/* Values read so far by the insert command being parsed. */
static int num_columns_read = 0;

static void do_start()
{
    StartTransactionCommand();
    elog(DEBUG4, "start transaction");
}

static void do_end()
{
    CommitTransactionCommand();
    elog(DEBUG4, "commit transaction");
    CHECK_FOR_INTERRUPTS();
    if (isatty(0)) {
        printf("bootstrap> ");
        fflush(stdout);
    }
}

/* An OID is the run of decimal digits the text starts with; none gives 0. */
static Oid boot_oid(const char *text)
{
    Oid result = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; p++)
        result = result * 10 + (Oid) (*p - '0');
    return result;
}

/* Column values beyond the open relation (or with none open) are only counted: the row fails at ")". */
static bool value_has_column()
{
    return boot_reldesc != nullptr && num_columns_read < boot_reldesc->rd_att->natts;
}

static void define_index(char *name, Oid indexoid, char *relname, char *am, List *params, bool unique)
{
    do_start();
    IndexStmt *stmt = makeNode(IndexStmt);
    stmt->idxname = name;
    stmt->relation = makeRangeVar(nullptr, relname, -1);
    stmt->accessMethod = am;
    stmt->indexParams = params;
    stmt->unique = unique;
    DefineIndex(stmt, indexoid, false, false, true, false);
    do_end();
}

#define YYMALLOC palloc
#define YYFREE pfree
}

%define api.prefix {boot_yy}
%define api.header.include {"bootstrap/bootparse.h"}
%define parse.error simple

%union {
    char *str;
    Oid oidval;
    int ival;
    List *list;
    IndexElem *ielem;
}

%type <list> boot_index_params
%type <ielem> boot_index_param
%type <str> boot_ident boot_value
%type <ival> optbootstrap optsharedrelation optwithoutoids
%type <oidval> oidspec optoideq optrowtypeoid

%token <str> ID CONST_P
%token OPEN XCLOSE XCREATE INSERT_TUPLE XDECLARE INDEX ON USING XBUILD INDICES UNIQUE XTOAST
%token COMMA EQUALS LPAREN RPAREN
%token OBJ_ID XBOOTSTRAP XSHARED_RELATION XWITHOUT_OIDS XROWTYPE_OID NULLVAL

%start TopLevel

%%

TopLevel:
      Boot_Queries
    | %empty
    ;

Boot_Queries:
      Boot_Query
    | Boot_Queries Boot_Query
    ;

Boot_Query:
      Boot_OpenStmt
    | Boot_CloseStmt
    | Boot_CreateStmt
    | Boot_InsertStmt
    | Boot_DeclareIndexStmt
    | Boot_DeclareUniqueIndexStmt
    | Boot_DeclareToastStmt
    | Boot_BuildIndsStmt
    ;

Boot_OpenStmt:
      OPEN boot_ident
        {
            do_start();
            boot_openrel($2);
            do_end();
        }
    ;

Boot_CloseStmt:
      XCLOSE boot_ident
        {
            do_start();
            closerel($2);
            do_end();
        }
    | XCLOSE
        {
            do_start();
            closerel(nullptr);
            do_end();
        }
    ;

Boot_CreateStmt:
      XCREATE boot_ident oidspec optbootstrap optsharedrelation optwithoutoids optrowtypeoid LPAREN
        {
            do_start();
            numattr = 0;
            elog(DEBUG4, "creating%s%s relation %s %u", $4 ? " bootstrap" : "", $5 ? " shared" : "", $2, $3);
        }
      boot_column_list
        {
            do_end();
        }
      RPAREN
        {
            do_start();
            TupleDesc tupdesc = CreateTupleDesc(numattr, !($6), attrtypes);
            bool shared_relation = $5 != 0;
            Oid tablespace = shared_relation ? GLOBALTABLESPACE_OID : InvalidOid;
            if ($4) {
                if (boot_reldesc != nullptr) {
                    elog(DEBUG4, "create bootstrap: warning, open relation exists, closing first");
                    closerel(nullptr);
                }
                boot_reldesc = heap_create($2, QX_CATALOG_NAMESPACE, tablespace, $3, InvalidOid, tupdesc,
                                           'r', 'p', shared_relation, true, true);
                elog(DEBUG4, "bootstrap relation created");
            } else {
                Oid id = heap_create_with_catalog($2, QX_CATALOG_NAMESPACE, tablespace, $3, $7, InvalidOid,
                                                  BOOTSTRAP_SUPERUSERID, tupdesc, NIL, 'r', 'p', shared_relation,
                                                  shared_relation, true, 0, COMMIT_ACTION_NONE, (Datum) 0, false, true);
                elog(DEBUG4, "relation created with OID %u", id);
            }
            do_end();
        }
    ;

Boot_InsertStmt:
      INSERT_TUPLE optoideq
        {
            do_start();
            if ($2)
                elog(DEBUG4, "inserting row with oid %u", $2);
            else
                elog(DEBUG4, "inserting row");
            num_columns_read = 0;
        }
      LPAREN boot_column_val_list RPAREN
        {
            if (num_columns_read != numattr)
                elog(ERROR, "incorrect number of columns in row (expected %d, got %d)", numattr,
                     num_columns_read);
            if (boot_reldesc == nullptr)
                elog(FATAL, "relation not open");
            InsertOneTuple($2);
            do_end();
        }
    ;

Boot_DeclareIndexStmt:
      XDECLARE INDEX boot_ident oidspec ON boot_ident USING boot_ident LPAREN boot_index_params RPAREN
        {
            define_index($3, $4, $6, $8, $10, false);
        }
    ;

Boot_DeclareUniqueIndexStmt:
      XDECLARE UNIQUE INDEX boot_ident oidspec ON boot_ident USING boot_ident LPAREN boot_index_params RPAREN
        {
            define_index($4, $5, $7, $9, $11, true);
        }
    ;

Boot_DeclareToastStmt:
      XDECLARE XTOAST oidspec oidspec ON boot_ident
        {
            do_start();
            BootstrapToastTable($6, $3, $4);
            do_end();
        }
    ;

Boot_BuildIndsStmt:
      XBUILD INDICES
        {
            do_start();
            build_indices();
            do_end();
        }
    ;

boot_index_params:
      boot_index_params COMMA boot_index_param  { $$ = lappend($1, $3); }
    | boot_index_param                          { $$ = list_make1($1); }
    ;

boot_index_param:
      boot_ident boot_ident
        {
            IndexElem *n = makeNode(IndexElem);
            n->name = $1;
            n->opclass = list_make1(makeString($2));
            n->ordering = SD_DEFAULT;
            n->nulls_ordering = SN_DEFAULT;
            $$ = n;
        }
    ;

optbootstrap:
      XBOOTSTRAP        { $$ = 1; }
    | %empty            { $$ = 0; }
    ;

optsharedrelation:
      XSHARED_RELATION  { $$ = 1; }
    | %empty            { $$ = 0; }
    ;

optwithoutoids:
      XWITHOUT_OIDS     { $$ = 1; }
    | %empty            { $$ = 0; }
    ;

optrowtypeoid:
      XROWTYPE_OID oidspec  { $$ = $2; }
    | %empty                { $$ = InvalidOid; }
    ;

boot_column_list:
      boot_column_def
    | boot_column_list COMMA boot_column_def
    ;

boot_column_def:
      boot_ident EQUALS boot_ident
        {
            if (++numattr > MAXATTR)
                elog(FATAL, "too many columns");
            DefineAttr($1, $3, numattr - 1);
        }
    ;

oidspec:
      boot_ident        { $$ = boot_oid($1); }
    ;

optoideq:
      OBJ_ID EQUALS oidspec  { $$ = $3; }
    | %empty                 { $$ = InvalidOid; }
    ;

boot_column_val_list:
      boot_column_val
    | boot_column_val_list boot_column_val
    | boot_column_val_list COMMA boot_column_val
    ;

boot_value:
      boot_ident        { $$ = $1; }
    | CONST_P           { $$ = $1; }
    ;

boot_column_val:
      boot_value
        {
            if (value_has_column())
                InsertOneValue($1, num_columns_read);
            num_columns_read++;
        }
    | NULLVAL
        {
            if (value_has_column())
                InsertOneNull(num_columns_read);
            num_columns_read++;
        }
    ;

boot_ident:
      ID                { $$ = $1; }
    ;

%%

void boot_yyerror(const char *message)
{
    elog(ERROR, "%s at line %d", message, yyline);
    abort();
}
