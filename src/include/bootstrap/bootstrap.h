/*
 * Bootstrap mode and the auxiliary-process entry: the routines the bootstrap
 * script's commands call (relation to fill, columns of a relation to create,
 * rows, deferred index builds) and the one entry of "--boot" and of every
 * auxiliary process. Used by the script parser, by index creation in
 * bootstrap mode and by the type-I/O lookup before qx_type can be read.
 */
#pragma once

#include "c.h"

#include "access/tupdesc.h"

struct RelationData;
struct IndexInfo;

/* The bootstrap column limit: columns of a created relation, values of a row. */
#define MAXATTR 40

/* The number after "-x": which auxiliary process this is. */
enum AuxProcessKind : int {
    NotAnAuxProcess = -1,
    CheckerProcess = 0,
    BootstrapProcess = 1,
    StartupProcess = 2,
    BgWriterProcess = 3,
    CheckpointerProcess = 4,
    WalWriterProcess = 5,
    WalReceiverProcess = 6,
    NUM_AUXPROCTYPES
};

/* This process's kind; NotAnAuxProcess outside the auxiliary processes. */
extern AuxProcessKind MyAuxProcType;

/* The relation open for the script's inserts, or null. */
extern RelationData *boot_reldesc;
/* Column descriptors of the relation being created or of the open relation (fixed parts). */
extern Form_qx_attribute attrtypes[MAXATTR];
/* Columns of the relation being created or of the open relation. */
extern int numattr;

/* Entry of "--boot" and of the auxiliary processes; never returns. */
qx_attribute_noreturn void AuxiliaryProcessMain(int argc, char *argv[]);
/* Runs the script on standard input against the new cluster; exits 0 at its end. */
qx_attribute_noreturn void BootstrapModeMain();
/* Exits 0 once the process's initialisation (shared memory included) has worked. */
qx_attribute_noreturn void CheckerModeMain();

/* Makes relname (cut to 63 bytes) the open relation, closing the previous one. */
void boot_openrel(char *relname);
/* Closes the open relation; with a name, ERROR unless that is the one open. */
void closerel(char *name);
/* Fills column attnum (from 0) of the relation being created from its name and type name. */
void DefineAttr(char *name, char *type, int attnum);
/* Converts value with column i's input function and stores it in the row being built. */
void InsertOneValue(char *value, int i);
/* Stores a null as column i of the row being built. */
void InsertOneNull(int i);
/* Inserts the row built so far into the open relation, with objectid as its OID when not 0. */
void InsertOneTuple(Oid objectid);
/* The I/O data of a type, from the loaded qx_type rows or, before those, the built-in table. */
void boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign, char *typdelim,
                           Oid *typioparam, Oid *typinput, Oid *typoutput);
/* The array type name of an element type name: "_" before it, cut to 63 bytes; palloc'd. */
char *MapArrayTypeName(const char *s);

/* Remembers an index whose build waits for build_indices; copies indexInfo. */
void index_register(Oid heap, Oid ind, IndexInfo *indexInfo);
/* Builds every registered index, the last registered first. */
void build_indices();

/* ---- the script reader (bootparse.y, bootscanner.l) ---- */
/* Reads and executes the whole script from standard input; returns at its end. */
int boot_yyparse();
/* The next token of the script; its text goes to the parser's value. */
int boot_yylex();
/* ERROR "%s at line %d" with message and the current line. */
qx_attribute_noreturn void boot_yyerror(const char *message);
/* The script's current line, from 1. */
extern int yyline;
/* Makes the scanner read from the text instead of standard input (tests and fuzzing). */
void boot_scanner_set_input(const char *text, size_t len);
