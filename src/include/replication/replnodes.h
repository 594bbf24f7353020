/*
 * The command nodes of the replication command language, and its parser.
 */
#pragma once

#include "access/xlogdefs.h"
#include "nodes/nodes.h"
#include "nodes/list.h"

#include "nodes/replnodes_structs.h"

/* The node the last successful replication_yyparse made (in the context current then). */
extern Node *replication_parse_result;

/* Makes a copy of the command text the scanner's input (releasing the previous one). */
void replication_scanner_init(const char *str);
/* Releases the scanner's input. */
void replication_scanner_finish();
/* Parses the whole input: 0, with replication_parse_result set; every syntax error is an ERROR. */
int replication_yyparse();
/* The tokens of the language; a quoted string's text or a position comes in replication_yylval. */
enum ReplToken : int {
    REPL_EOF = 0,
    K_BASE_BACKUP = 256,
    K_FAST,
    K_IDENTIFY_SYSTEM,
    K_LABEL,
    K_NOWAIT,
    K_PROGRESS,
    K_WAL,
    K_START_REPLICATION,
    SCONST,
    RECPTR,
};

union ReplTokenValue {
    char *str;
    XLogRecPtr recptr;
};

extern ReplTokenValue replication_yylval;

/* The next token of the input; ',' and ';' come as themselves. */
int replication_yylex();
/* Raises ERROR 42601 with the message as given. */
qx_attribute_noreturn void replication_yyerror(const char *message);
