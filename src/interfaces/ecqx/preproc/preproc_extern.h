/*
 * What the parts of the embedded-SQL preprocessor share: run-wide settings,
 * the type and variable records, the lexer's state and the writers.
 */
#pragma once

#include "c.h"
#include "parser/keywords.h"
#include "preproc_tokens.h"

/* The codes and value types that generated code passes to the run-time library. */
#include "ecqxlib.h"

#include <cstdio>

/* Preprocessor version, written into every output header. */
#define ECQX_MAJOR_VERSION 4
#define ECQX_MINOR_VERSION 8
#define ECQX_PATCHLEVEL 0

#define ECQX_BUGREPORT "bugs@corvex.dev"

/* Exit statuses, also the codes that diagnostics carry. */
#define EXIT_BAD_OPTION 1
#define EXIT_NO_INCLUDE_FILE 2
#define EXIT_PARSE_ERROR 3
#define EXIT_INDICATOR_NOT_ARRAY 4
#define EXIT_OUT_OF_MEMORY 5
#define EXIT_INDICATOR_NOT_STRUCT 6
#define EXIT_INDICATOR_NOT_SIMPLE 7

#define COMPAT_NATIVE 0
#define COMPAT_INFORMIX 1
#define COMPAT_INFORMIX_SE 2
#define INFORMIX_MODE (compat == COMPAT_INFORMIX || compat == COMPAT_INFORMIX_SE)

/* Diagnostic kinds of mmerror. */
enum errortype { ET_WARNING = 0, ET_ERROR = 1, ET_FATAL = 2 };

/* ---- run-wide settings (ecqx.cpp) ---- */

struct include_path_entry {
    char *path;
    include_path_entry *next;
};

struct input_frame;

struct define_entry {
    char *name;
    char *value;
    bool cmdvalue; /* from the command line: lives for the whole run */
    input_frame *used; /* the frame reading its value, or none */
    define_entry *next;
};

extern int compat;
extern bool force_indicator, auto_prepare, questionmarks, autocommit, auto_create_c;
extern bool system_includes, regression_mode;
extern include_path_entry *include_paths;
extern define_entry *defines;
extern int ret_value;
extern char *input_filename;
extern char *output_filename;
extern const char *progname;

void add_include_path(char *path);
void add_preprocessor_define(const char *define);

/* ---- allocation and text building (util.cpp) ---- */

void *mm_alloc(size_t size);
char *mm_strdup(const char *string);
[[gnu::format(printf, 3, 4)]] void mmerror(int errorcode, errortype type, const char *error, ...);
[[noreturn, gnu::format(printf, 2, 3)]] void mmfatal(int errorcode, const char *error, ...);
char *cat2_str(char *str1, char *str2);
char *cat_str(int count, ...);
char *make2_str(char *str1, char *str2);
char *make3_str(char *str1, char *str2, char *str3);
char *make_name(void);
/* Closes and removes the output of the current file (a fatal error's clean-up). */
void remove_output_file(void);

/* ---- host-variable types (type.cpp) ---- */

/*
 * The type codes are those of the run-time library's header; these four
 * only the preprocessor uses: 15 is never produced, and arrays, structs and
 * unions are written member by member or element by element.
 */
constexpr int ECQXt_varchar2 = 15;
constexpr int ECQXt_array = 21;
constexpr int ECQXt_struct = 22;
constexpr int ECQXt_union = 23;

/* short to unsigned long long: what counts, indicators and header counts need. */
inline bool is_integer_type(int type)
{
    return type >= ECQXt_short && type <= ECQXt_unsigned_long_long;
}

#define IS_SIMPLE_TYPE(type) (((type) >= ECQXt_char && (type) <= ECQXt_interval) || (type) == ECQXt_string)

struct ECQXstruct_member;

struct ECQXtype {
    int type;
    char *type_name; /* struct or union tag as written */
    char *size;      /* element count, length, or "1" for a struct */
    char *struct_sizeof;
    union {
        ECQXtype *element;          /* array */
        ECQXstruct_member *members; /* struct, union */
    } u;
    int counter; /* varchar_N number */
};

struct ECQXstruct_member {
    char *name;
    ECQXtype *type;
    ECQXstruct_member *next;
};

extern ECQXtype ecqx_no_indicator;
extern ECQXstruct_member struct_no_indicator;

ECQXtype *ECQXmake_simple_type(int type, char *size, int counter);
ECQXtype *ECQXmake_array_type(ECQXtype *type, char *size);
ECQXtype *ECQXmake_struct_type(ECQXstruct_member *rm, int type, char *type_name, char *struct_sizeof);
void ECQXmake_struct_member(const char *name, ECQXtype *type, ECQXstruct_member **start);
ECQXstruct_member *ECQXstruct_member_dup(ECQXstruct_member *rm);
void ECQXfree_type(ECQXtype *type);
void ECQXfree_struct_member(ECQXstruct_member *rm);
const char *get_type(int type);
const char *ecqx_type_name(int type);
void ECQXdump_a_type(FILE *o, const char *name, ECQXtype *type, int brace_level,
                     const char *ind_name, ECQXtype *ind_type, int ind_brace_level,
                     const char *prefix, const char *ind_prefix, char *arr_str_size,
                     const char *struct_sizeof, const char *ind_struct_sizeof);

/* ---- host variables (variable.cpp) ---- */

struct variable {
    char *name;
    ECQXtype *type;
    int brace_level;
    variable *next;
};

struct arguments {
    variable *var;
    variable *indicator;
    arguments *next;
};

/* The five parts of a declared type, kept by a typedef. */
struct this_type {
    int type_enum;
    char *type_str;
    char *type_dimension;
    char *type_index;
    char *type_sizeof;
};

struct typedefs {
    char *name;
    this_type *type;
    ECQXstruct_member *struct_member_list;
    int brace_level;
    typedefs *next;
};

/* A declared cursor; the list of them is newest first. */
struct cursor {
    char *name;       /* as written; ":name" for one named by a variable */
    char *function;   /* the C function of the DECLARE, or none */
    char *command;    /* the DECLARE statement OPEN sends */
    char *connection; /* from the DECLARE's AT clause, or none */
    bool opened;
    arguments *argsinsert;
    arguments *argsinsert_oos; /* the same variables as other functions reach them */
    arguments *argsresult;
    arguments *argsresult_oos;
    cursor *next;
};

extern variable *allvariables;
extern variable no_indicator;
extern arguments *argsinsert, *argsresult;
extern typedefs *types;
extern cursor *cur;

variable *new_variable(const char *name, ECQXtype *type, int brace_level);
variable *find_variable(char *name);
void remove_variables(int brace_level);
void remove_typedefs(int brace_level);
void reset_variables(void);
void add_variable_to_head(arguments **list, variable *var, variable *ind);
void add_variable_to_tail(arguments **list, variable *var, variable *ind);
void remove_variable_from_list(arguments **list, variable *var);
void dump_variables(arguments *list, int mode);
void check_indicator(ECQXtype *var);
typedefs *get_typedef(const char *name);
void adjust_array(int type_enum, char **dimension, char **length, char *type_dimension,
                  char *type_index, int pointer_len, bool type_definition);

/* ---- statement output (output.cpp) ---- */

struct when_action {
    int code;
    char *command;
    char *str;
};

enum WHEN_TYPE { W_NOTHING = 0, W_CONTINUE = 0, W_BREAK = 2, W_SQLPRINT = 3, W_GOTO = 4, W_DO = 5, W_STOP = 6 };


extern when_action when_error, when_nf, when_warn;
extern char *connection;

char *hashline_number(void);
void output_line_number(void);
void output_escaped_str(const char *str, bool quoted);
void output_simple_statement(char *stmt);
void whenever_action(int mode);
void output_statement(char *stmt, int whenever_mode, ECQX_statement_type st);
void output_prepare_statement(char *name, char *stmt);
void output_deallocate_prepare_statement(char *name);

/* ---- descriptors (descriptor.cpp) ---- */


struct descriptor {
    char *name;
    char *connection;
    descriptor *next;
};

struct assignment {
    char *variable;
    ECQXdtype value;
    assignment *next;
};

extern descriptor *descriptors;
extern assignment *assignments;

void add_descriptor(const char *name, const char *connection);
void drop_descriptor(const char *name, const char *connection);
descriptor *lookup_descriptor(const char *name, const char *connection);
void push_assignment(const char *var, ECQXdtype value);
void drop_assignments(void);
void ECQXnumeric_lvalue(char *name);
variable *descriptor_variable(const char *name, int input);
variable *sqlda_variable(const char *name);
const char *get_dtype(ECQXdtype type);
const char *descriptor_item_name(ECQXdtype type);
void output_get_descr_header(const char *desc_name);
void output_set_descr_header(const char *desc_name);
void output_get_descr(const char *desc_name, const char *index);
void output_set_descr(const char *desc_name, const char *index);

/* ---- lexer (pgc.l) and token filter (parser.cpp) ---- */

union preproc_YYSTYPE {
    char *str;
    int ival;
};

extern preproc_YYSTYPE base_yylval;
extern char *base_yytext;
extern int base_yyleng;
extern int base_yylineno;
extern FILE *base_yyin;
extern FILE *base_yyout;

extern int braces_open;
extern int parenths_open;
extern char *current_function;
extern int struct_level;
extern char *token_start;

int base_yylex(void);
int filtered_base_yylex(void);
/* The text of the token filtered_base_yylex returned last. */
extern char *filtered_yytext;
/* Set by the grammar while it reads a declare section. */
extern bool in_declare_section;
/* Whether the type name before the last interval qualifier may carry one. */
extern bool interval_qualifier_allowed;
/* Forgets what the token filter read ahead, for a new input file. */
void filter_reset(void);
void lex_init(void);
void base_yyerror(const char *error);
bool ecqx_isspace(char ch);

const ScanKeyword *ScanECQXKeywordLookup(const char *text);
const ScanKeyword *ScanCKeywordLookup(const char *text);
extern const ScanKeyword SQLScanKeywords[];
extern const int NumSQLScanKeywords;
extern const ScanKeyword ECQXScanKeywords[];
extern const int NumECQXScanKeywords;
extern const ScanKeyword ScanCKeywords[];
extern const int NumScanCKeywords;

/* ---- cursors (cursor.cpp) ---- */

extern int ecqx_internal_var;
cursor *add_additional_variables(const char *name, bool insert);
char *adjust_outofscope_cursor_vars(cursor *cur);

/* ---- the grammar (built from embedded.y and the server grammar) ---- */

int base_yyparse(void);
