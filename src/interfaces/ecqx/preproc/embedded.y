%{
/*
 * The preprocessor's grammar. The build completes this file into the full
 * grammar (gen_preproc_gram.py): the tokens, the server's SQL rules with
 * text-building actions, and the changes listed after "%%changes" below go
 * in at the markers. What is here: the program level, declare sections and
 * C declarations, the embedded statements, cursors and dynamic SQL.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

/* Number of the next input placeholder of the statement. */
static int pacounter = 1;
/* A query of the statement had INTO with a table. */
static int FoundInto = 0;
/* The first cursor name of the statement, as written (":name" for a variable). */
static char *statement_cursor = nullptr;

/* Declaration state; the tables hold one entry per struct nesting level. */
#define STRUCT_DEPTH 128
static this_type actual_type[STRUCT_DEPTH];
static char *actual_startline[STRUCT_DEPTH];
static ECQXstruct_member *struct_member_list[STRUCT_DEPTH];
static char *ECQXstruct_sizeof = nullptr;
static char *forward_name = nullptr;
static int initializer = 0;
/* Numbers the varchar structs of the whole run. */
static int varchar_counter = 1;
/* Set when a struct nests beyond the tables: the parse stops there. */
static bool struct_depth_exceeded = false;
/* The type of the struct or union definition just read. */
static this_type body_type;

static char *create_questionmarks(char *name);
static char *host_variable_check(char *name);
static void add_input(char *name, char *indicator);
static void add_output(char *name, char *indicator);
static char *char_variable(char *name);
static char *quoted_name(char *name);
static char *prepared_name(char *name);
static char *descriptor_name(char *name);
static char *const_variable(char *text);
static void output_transaction(char *text);
static void output_connect(char *args);
static void output_whenever(when_action *w, const char *what, when_action action);
static char *connection_target(char *prefix, char *server, char *port, char *dbname, char *options);
static void check_connection_prefix(char *protocol, char *type);
static void check_not_at(const char *statement);
static void declare_cursor(char *command);
static void declare_prepared_cursor(char *options, char *hold, char *statement);
static void open_cursor(void);
static void fetch_cursor(char *text);
static void close_cursor(char *text);
static void free_statement(char *name);
static void prepare_as(char *name, char *types, char *statement);
static void describe(int input, char *name, int form, char *desc);
static void add_typedef(char *name, char *dimension, char *length, int type_enum, char *type_dimension,
                        char *type_index, int initializer_flag, int pointer);
static this_type simple_c_type(int type_enum, const char *text);
static this_type named_c_type(char *name);
static this_type struct_tag_type(char *su, char *symbol);
static char *declarator(char *pointer, char *name, char *index1, char *index2, char *brackets,
                        char *width, char *init);
static void open_struct_body(void);
static void var_statement(char *name, this_type type, char *index1, char *index2, char *brackets,
                          int reference);
static void remember_cursor_name(const char *name);
%}

%code requires {
/* A struct or union head: the keyword and the tag. */
struct ecqx_su {
    char *su;
    char *symbol;
};
/* Array bounds after a declarator: first and second bound, the bracket text. */
struct ecqx_index {
    char *index1;
    char *index2;
    char *str;
};
}

%code {
/* The parser reads the filtered lexer through this, which turns token texts into values. */
#undef yylex
#define yylex grammar_lex
#undef yyerror
#define yyerror grammar_error
static int grammar_lex(BASE_YYSTYPE *lvalp, BASE_YYLTYPE *llocp);
static void grammar_error(BASE_YYLTYPE *, const char *message)
{
    base_yyerror(message);
}
}

%define api.prefix {base_yy}
%define api.token.prefix {GT_}
%define api.pure full
%define parse.error simple
%locations
%expect 0

/* One parse per input file starts from a clean declaration state. */
%initial-action {
    struct_level = 0;
    struct_depth_exceeded = false;
    initializer = 0;
    free(forward_name);
    forward_name = nullptr;
}

%union {
    char *str;
    int ival;
    this_type type;
    ecqx_su struct_union;
    ecqx_index index;
    when_action action;
}

/*@TOKENS@*/

/*@SERVER_TYPES@*/

%type <str> ecqx_ident ecqx_sconst cvariable indicator civar civarind ecqx_into_list
%type <str> ecqx_into_vars ecqx_output_variable c_thing ecqx_statement c_single_declaration
%type <str> connection_object connection_target ecqx_db_name opt_server server server_name
%type <str> opt_port opt_connection_name opt_connection_user ecqx_user user_name
%type <str> opt_options connect_options connect_option connect_value disconnect_target
%type <str> ecqx_name_extra ecqx_setting_word ecqx_type_function_extra ecqx_label_extra
%type <str> ecqx_interval_word ecqx_first_group ecqx_second_group ecqx_c_storage ecqx_c_type_word
%type <str> c_args c_arg execstring ecqx_prepared_name ecqx_descriptor_name ecqx_using
%type <str> ecqx_using_list ecqx_using_value ecqx_const ecqx_execute_rest ecqx_fetch_output
%type <str> ecqx_descriptor_value ecqx_item_number ecqx_setting_name
%type <str> var_declarations var_declaration section_items section_item storage_declaration
%type <str> storage_clause storage_modifier variable_list variable opt_pointer c_varname
%type <str> opt_bit_field opt_initializer c_init_list c_init_item c_brace_content c_brace_item
%type <str> c_paren_content c_init_token c_bound c_bound_token c_typedef enum_body
%type <str> opt_reference struct_body_text
%type <ival> simple_type unsigned_type signed_type descriptor_item
%type <type> var_type plain_var_type
%type <struct_union> s_struct_union_symbol s_struct_union
%type <index> opt_array_bounds
%type <action> whenever_action_spec

/*
 * FETCH FORWARD :v reads v as the cursor, not as a count: a cursor that
 * directly follows the direction wins over a count held in a variable.
 */
%token CURSOR_BEFORE_COUNT
%nonassoc HOST_VARIABLE
%nonassoc CURSOR_BEFORE_COUNT

/*@PRECEDENCE@*/

%start prog

%%

prog:
    %empty
    | prog program_item
    ;

program_item:
    exec_sql ecqx_statement ';'
        {
            free(connection);
            connection = nullptr;
        }
    | exec_sql at_clause ecqx_statement ';'
        {
            free(connection);
            connection = nullptr;
        }
    | exec_sql c_single_declaration
        {
            fputs($2, base_yyout);
            free($2);
            output_line_number();
        }
    | declare_section
    | c_thing
        {
            fputs($1, base_yyout);
            free($1);
        }
    | '{'
        {
            braces_open++;
            fputc('{', base_yyout);
        }
    | '}'
        {
            remove_typedefs(braces_open);
            remove_variables(braces_open);
            braces_open--;
            if (braces_open == 0) {
                free(current_function);
                current_function = nullptr;
            }
            fputc('}', base_yyout);
        }
    ;

exec_sql:
    EXEC_SQL
        {
            reset_variables();
            pacounter = 1;
            FoundInto = 0;
            free(statement_cursor);
            statement_cursor = nullptr;
        }
    ;

at_clause:
    AT connection_object
        {
            free(connection);
            connection = $2;
        }
    ;

/* A C token outside embedded SQL, as written. */
c_thing:
    IDENTIFIER | INTEGER_CONST | NUMBER_CONST | STRING_CONST | QUOTED_TEXT | C_OTHER | CPP_DIRECTIVE
    | C_ARROW { $$ = mm_strdup("->"); }
    | C_SHIFT_RIGHT { $$ = mm_strdup(">>"); }
    | C_SHIFT_LEFT { $$ = mm_strdup("<<"); }
    | C_LOGICAL_OR { $$ = mm_strdup("||"); }
    | C_LOGICAL_AND { $$ = mm_strdup("&&"); }
    | C_INCREMENT { $$ = mm_strdup("++"); }
    | C_DECREMENT { $$ = mm_strdup("--"); }
    | C_EQUALS { $$ = mm_strdup("=="); }
    | C_NOT_EQUALS { $$ = mm_strdup("!="); }
    | C_ADD_ASSIGN { $$ = mm_strdup("+="); }
    | C_SUB_ASSIGN { $$ = mm_strdup("-="); }
    | C_MUL_ASSIGN { $$ = mm_strdup("*="); }
    | C_DIV_ASSIGN { $$ = mm_strdup("/="); }
    | C_MOD_ASSIGN { $$ = mm_strdup("%="); }
    | C_ARROW_STAR { $$ = mm_strdup("->*"); }
    | C_DOT_STAR { $$ = mm_strdup(".*"); }
    | ':' { $$ = mm_strdup(":"); }
    | ';' { $$ = mm_strdup(";"); }
    | ',' { $$ = mm_strdup(","); }
    | '*' { $$ = mm_strdup("*"); }
    | '%' { $$ = mm_strdup("%"); }
    | '/' { $$ = mm_strdup("/"); }
    | '+' { $$ = mm_strdup("+"); }
    | '-' { $$ = mm_strdup("-"); }
    | '[' { $$ = mm_strdup("["); }
    | ']' { $$ = mm_strdup("]"); }
    | '=' { $$ = mm_strdup("="); }
    | '(' { $$ = mm_strdup("("); }
    | ')' { $$ = mm_strdup(")"); }
    | C_AUTO { $$ = mm_strdup("auto"); }
    | C_CONST { $$ = mm_strdup("const"); }
    | C_EXTERN { $$ = mm_strdup("extern"); }
    | C_REGISTER { $$ = mm_strdup("register"); }
    | C_STATIC { $$ = mm_strdup("static"); }
    | C_TYPEDEF { $$ = mm_strdup("typedef"); }
    | C_VOLATILE { $$ = mm_strdup("volatile"); }
    | BOOL { $$ = mm_strdup("bool"); }
    | ENUM { $$ = mm_strdup("enum"); }
    | INT { $$ = mm_strdup("int"); }
    | LONG { $$ = mm_strdup("long"); }
    | SHORT { $$ = mm_strdup("short"); }
    | SIGNED { $$ = mm_strdup("signed"); }
    | STRUCT { $$ = mm_strdup("struct"); }
    | UNSIGNED { $$ = mm_strdup("unsigned"); }
    | CHAR { $$ = mm_strdup("char"); }
    | FLOAT { $$ = mm_strdup("float"); }
    | UNION { $$ = mm_strdup("union"); }
    | VARCHAR { $$ = mm_strdup(filtered_yytext); }
    | TO { $$ = mm_strdup("to"); }
    | YEAR { $$ = mm_strdup("year"); }
    | MONTH { $$ = mm_strdup("month"); }
    | HOUR { $$ = mm_strdup("hour"); }
    | MINUTE { $$ = mm_strdup("minute"); }
    | SECOND { $$ = mm_strdup("second"); }
    ;

/* ---- identifiers, constants and host variables of the SQL layer ---- */

ecqx_ident:
    IDENTIFIER
    | QUOTED_TEXT
    | UNICODE_IDENTIFIER
    ;

ecqx_sconst:
    STRING_CONST
    | ESCAPE_STRING_CONST { $$ = make3_str(mm_strdup("E'"), $1, mm_strdup("'")); }
    | NATIONAL_STRING_CONST { $$ = make3_str(mm_strdup("N'"), $1, mm_strdup("'")); }
    | UNICODE_STRING_CONST
    | DOLLAR_STRING_CONST
    ;

cvariable:
    HOST_VARIABLE { $$ = host_variable_check($1); }
    ;

indicator:
    cvariable { check_indicator(find_variable($1)->type); $$ = $1; }
    | INDICATOR cvariable { check_indicator(find_variable($2)->type); $$ = $2; }
    | INDICATOR ecqx_ident { check_indicator(find_variable($2)->type); $$ = $2; }
    ;

civar:
    cvariable
        {
            add_input($1, nullptr);
            $$ = create_questionmarks($1);
        }
    ;

civarind:
    civar
    | cvariable indicator
        {
            add_input($1, $2);
            $$ = create_questionmarks($1);
        }
    ;

ecqx_output_variable:
    cvariable { add_output($1, nullptr); $$ = mm_strdup(""); }
    | cvariable indicator { add_output($1, $2); $$ = mm_strdup(""); }
    ;

ecqx_into_vars:
    ecqx_output_variable
    | ecqx_into_vars ',' ecqx_output_variable { free($3); $$ = $1; }
    ;

/* An output list: it leaves the statement text. */
ecqx_into_list:
    INTO ecqx_into_vars { $$ = $2; }
    | INTO SQL DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsresult, descriptor_variable($4, 1), &no_indicator);
            free($4);
            $$ = mm_strdup("");
        }
    | INTO DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsresult, sqlda_variable($3), &no_indicator);
            free($3);
            $$ = mm_strdup("");
        }
    ;

/* ---- the words the SQL name classes take back (see the keyword classes) ---- */

/*@WORDS ecqx_interval_word: DAY HOUR MINUTE MONTH SECOND YEAR@*/
/*@WORDS ecqx_first_group: BREAK CALL CARDINALITY COUNT DATETIME_INTERVAL_CODE DATETIME_INTERVAL_PRECISION FOUND GO GOTO IDENTIFIED INDICATOR KEY_MEMBER LENGTH NULLABLE OCTET_LENGTH RETURNED_LENGTH RETURNED_OCTET_LENGTH SCALE SECTION SQL SQLERROR SQLPRINT SQLWARNING STOP@*/
/*@WORDS ecqx_second_group: CONNECT DESCRIBE DISCONNECT OPEN VAR WHENEVER@*/
/*@WORDS ecqx_c_storage: C_AUTO C_CONST C_EXTERN C_REGISTER C_STATIC C_TYPEDEF C_VOLATILE@*/
/*@WORDS ecqx_c_type_word: BOOL LONG OUTPUT SHORT STRUCT SIGNED UNSIGNED@*/

ecqx_setting_word:
    ecqx_interval_word | ecqx_first_group | ecqx_second_group | ecqx_c_storage
    | CHAR { $$ = mm_strdup("char"); }
    | VALUES { $$ = mm_strdup("values"); }
    ;

ecqx_name_extra:
    ecqx_setting_word
    | CONNECTION { $$ = mm_strdup("connection"); }
    ;

ecqx_type_function_extra:
    ecqx_interval_word | ecqx_first_group | ecqx_second_group | ecqx_c_storage | ecqx_c_type_word
    | CONNECTION { $$ = mm_strdup("connection"); }
    ;

ecqx_label_extra:
    ecqx_first_group | ecqx_second_group | ecqx_c_type_word | ecqx_c_storage | ecqx_interval_word
    | CONNECTION { $$ = mm_strdup("connection"); }
    | CHAR { $$ = mm_strdup("char"); }
    | CURRENT { $$ = mm_strdup("current"); }
    | INPUT { $$ = mm_strdup("input"); }
    | INT { $$ = mm_strdup("int"); }
    | TO { $$ = mm_strdup("to"); }
    | UNION { $$ = mm_strdup("union"); }
    | VALUES { $$ = mm_strdup("values"); }
    ;

/* The name of a setting: a name, but CONNECTION starts SET CONNECTION. */
ecqx_setting_name:
    ecqx_ident
    | unreserved_keyword
    | column_name_keyword
    | ecqx_setting_word
    ;

/*@SERVER_RULES@*/

/* ---- embedded statements ---- */

ecqx_statement:
    statement { $$ = nullptr; }
    | CONNECT TO connection_target opt_connection_name opt_connection_user
        {
            check_not_at("CONNECT");
            output_connect(cat_str(5, $3, mm_strdup(","), $5, mm_strdup(","), $4));
            $$ = nullptr;
        }
    | CONNECT TO DEFAULT
        {
            check_not_at("CONNECT");
            output_connect(mm_strdup("NULL, NULL, NULL, \"DEFAULT\""));
            $$ = nullptr;
        }
    | CONNECT ecqx_user
        {
            check_not_at("CONNECT");
            output_connect(cat_str(3, mm_strdup("NULL,"), $2, mm_strdup(", NULL")));
            $$ = nullptr;
        }
    | DATABASE connection_target
        {
            check_not_at("CONNECT");
            output_connect(cat2_str($2, mm_strdup(", NULL, NULL, NULL")));
            $$ = nullptr;
        }
    | DISCONNECT disconnect_target
        {
            check_not_at("DISCONNECT");
            fprintf(base_yyout, "{ ECQXdisconnect(__LINE__, %s);", $2);
            whenever_action(2);
            free($2);
            $$ = nullptr;
        }
    | SET CONNECTION connection_object
        {
            check_not_at("SET CONNECTION");
            fprintf(base_yyout, "{ ECQXsetconn(__LINE__, %s);", $3);
            whenever_action(2);
            free($3);
            $$ = nullptr;
        }
    | SET CONNECTION TO connection_object
        {
            check_not_at("SET CONNECTION");
            fprintf(base_yyout, "{ ECQXsetconn(__LINE__, %s);", $4);
            whenever_action(2);
            free($4);
            $$ = nullptr;
        }
    | SET CONNECTION '=' connection_object
        {
            check_not_at("SET CONNECTION");
            fprintf(base_yyout, "{ ECQXsetconn(__LINE__, %s);", $4);
            whenever_action(2);
            free($4);
            $$ = nullptr;
        }
    | SET AUTOCOMMIT ecqx_to_or_equal ON
        {
            fprintf(base_yyout, "{ ECQXsetcommit(__LINE__, \"on\", %s);", connection ? connection : "NULL");
            whenever_action(2);
            $$ = nullptr;
        }
    | SET AUTOCOMMIT ecqx_to_or_equal OFF
        {
            fprintf(base_yyout, "{ ECQXsetcommit(__LINE__, \"off\", %s);", connection ? connection : "NULL");
            whenever_action(2);
            $$ = nullptr;
        }
    | ALLOCATE DESCRIPTOR ecqx_descriptor_name
        {
            add_descriptor($3, connection);
            fprintf(base_yyout, "ECQXallocate_desc(__LINE__, %s);", $3);
            whenever_action(0);
            free($3);
            $$ = nullptr;
        }
    | DEALLOCATE DESCRIPTOR ecqx_descriptor_name
        {
            drop_descriptor($3, connection);
            fprintf(base_yyout, "ECQXdeallocate_desc(__LINE__, %s);", $3);
            whenever_action(0);
            free($3);
            $$ = nullptr;
        }
    | GET DESCRIPTOR ecqx_descriptor_name ecqx_get_header_items
        {
            lookup_descriptor($3, connection);
            output_get_descr_header($3);
            free($3);
            $$ = nullptr;
        }
    | GET DESCRIPTOR ecqx_descriptor_name VALUE ecqx_item_number ecqx_get_items
        {
            lookup_descriptor($3, connection);
            output_get_descr($3, $5);
            free($3);
            free($5);
            $$ = nullptr;
        }
    | SET DESCRIPTOR ecqx_descriptor_name ecqx_set_header_items
        {
            lookup_descriptor($3, connection);
            output_set_descr_header($3);
            free($3);
            $$ = nullptr;
        }
    | SET DESCRIPTOR ecqx_descriptor_name VALUE ecqx_item_number ecqx_set_items
        {
            lookup_descriptor($3, connection);
            output_set_descr($3, $5);
            free($3);
            free($5);
            $$ = nullptr;
        }
    | DESCRIBE ecqx_prepared_name ecqx_describe_target { $$ = nullptr; }
    | DESCRIBE OUTPUT ecqx_prepared_name ecqx_describe_target { $$ = nullptr; }
    | DESCRIBE INPUT ecqx_prepared_name USING SQL DESCRIPTOR ecqx_descriptor_name
        {
            describe(1, $3, 0, $7);
            $$ = nullptr;
        }
    | DESCRIBE INPUT ecqx_prepared_name USING DESCRIPTOR ecqx_descriptor_name
        {
            describe(1, $3, 0, $6);
            $$ = nullptr;
        }
    | DESCRIBE INPUT ecqx_prepared_name INTO ecqx_descriptor_name
        {
            describe(1, $3, 3, $5);
            $$ = nullptr;
        }
    | WHENEVER SQLERROR whenever_action_spec
        {
            check_not_at("WHENEVER");
            output_whenever(&when_error, "sqlerror", $3);
            $$ = nullptr;
        }
    | WHENEVER NOT FOUND whenever_action_spec
        {
            check_not_at("WHENEVER");
            output_whenever(&when_nf, "not found", $4);
            $$ = nullptr;
        }
    | WHENEVER SQLWARNING whenever_action_spec
        {
            check_not_at("WHENEVER");
            output_whenever(&when_warn, "sql_warning", $3);
            $$ = nullptr;
        }
    | TYPE { initializer = 0; } ecqx_ident IS var_type opt_array_bounds opt_reference
        {
            check_not_at("TYPE");
            add_typedef($3, $6.index1, $6.index2, $5.type_enum, $5.type_dimension, $5.type_index,
                        initializer, $7[0] != '\0');
            char *text;
            if (auto_create_c)
                text = cat_str(6, mm_strdup("typedef"), $5.type_str, mm_strdup($7[0] ? "*" : ""),
                               mm_strdup($3), $6.str, mm_strdup(";"));
            else
                text = cat_str(7, mm_strdup("/* exec sql type"), mm_strdup($3), mm_strdup("is"),
                               $5.type_str, $6.str, $7, mm_strdup("*/"));
            fputs(text, base_yyout);
            free(text);
            output_line_number();
            $$ = nullptr;
        }
    | VAR { initializer = 0; } ecqx_ident IS var_type opt_array_bounds opt_reference
        {
            check_not_at("VAR");
            var_statement($3, $5, $6.index1, $6.index2, $6.str, $7[0] != '\0');
            free($7);
            $$ = nullptr;
        }
    | DECLARE STATEMENT ecqx_ident
        {
            output_simple_statement(cat_str(3, mm_strdup("/* declare statement"), $3, mm_strdup("*/")));
            $$ = nullptr;
        }
    | DECLARE cursor_name cursor_options CURSOR hold_option FOR ecqx_prepared_name
        {
            free($2);
            declare_prepared_cursor($3, $5, $7);
            $$ = nullptr;
        }
    | OPEN cursor_name ecqx_open_using
        {
            free($2);
            open_cursor();
            $$ = nullptr;
        }
    | FREE cursor_name
        {
            free($2);
            free_statement(statement_cursor);
            $$ = nullptr;
        }
    | FREE ALL
        {
            free_statement(nullptr);
            $$ = nullptr;
        }
    | PREPARE ecqx_prepared_name FROM execstring
        {
            output_prepare_statement($2, $4);
            $$ = nullptr;
        }
    | EXECUTE IMMEDIATE execstring
        {
            output_statement($3, 0, ECQXst_exec_immediate);
            $$ = nullptr;
        }
    | EXECUTE ecqx_prepared_name execute_parameter_clause ecqx_execute_rest
        {
            free($3);
            free($4);
            output_statement($2, 1, ECQXst_execute);
            $$ = nullptr;
        }
    ;

ecqx_to_or_equal:
    %empty | TO | '='
    ;

/* ---- connections ---- */

connection_object:
    name { $$ = quoted_name($1); }
    | DEFAULT { $$ = mm_strdup("\"DEFAULT\""); }
    | cvariable { $$ = char_variable($1); }
    ;

disconnect_target:
    %empty { $$ = mm_strdup("\"CURRENT\""); }
    | CURRENT { $$ = mm_strdup("\"CURRENT\""); }
    | ALL { $$ = mm_strdup("\"ALL\""); }
    | connection_object
    ;

connection_target:
    ecqx_db_name opt_server opt_port
        {
            if ($2[0] != '\0' && $2[0] != '@')
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "expected \"@\", found \"%s\"", $2);
            if ($1[0] == '"' && $2[0] == '\0' && $3[0] == '\0') {
                free($2);
                free($3);
                $$ = $1;
            } else
                $$ = make3_str(mm_strdup("\""), make3_str($1, $2, $3), mm_strdup("\""));
        }
    | ecqx_ident cvariable ':' server opt_port '/' ecqx_db_name opt_options
        {
            check_connection_prefix($1, $2);
            $$ = connection_target(make3_str($1, mm_strdup(":"), $2), $4, $5, $7, $8);
        }
    | ecqx_ident cvariable ':' server opt_port '/' opt_options
        {
            check_connection_prefix($1, $2);
            $$ = connection_target(make3_str($1, mm_strdup(":"), $2), $4, $5, mm_strdup(""), $7);
        }
    | ecqx_sconst
        {
            /* The single quotes become double ones. */
            $1[0] = '"';
            $1[strlen($1) - 1] = '"';
            $$ = $1;
        }
    | cvariable { $$ = char_variable($1); }
    ;

ecqx_db_name:
    column_identifier
    | ecqx_db_name '.' column_identifier { $$ = make3_str($1, mm_strdup("."), $3); }
    ;

opt_server:
    %empty { $$ = mm_strdup(""); }
    | server
    ;

server:
    OPERATOR_SYMBOL server_name
        {
            if (strcmp($1, "@") != 0 && strcmp($1, "//") != 0)
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "expected \"@\" or \"://\", found \"%s\"", $1);
            $$ = make2_str($1, $2);
        }
    ;

server_name:
    column_identifier
    | server_name '.' column_identifier { $$ = make3_str($1, mm_strdup("."), $3); }
    | IP_ADDRESS
    ;

opt_port:
    %empty { $$ = mm_strdup(""); }
    | ':' INTEGER_CONST { $$ = make2_str(mm_strdup(":"), $2); }
    ;

opt_options:
    %empty { $$ = mm_strdup(""); }
    | OPERATOR_SYMBOL connect_options
        {
            if (strcmp($1, "?") != 0)
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "unrecognized token \"%s\"", $1);
            $$ = make2_str($1, $2);
        }
    ;

connect_options:
    connect_option
    | connect_options OPERATOR_SYMBOL connect_option
        {
            if (strcmp($2, "&") != 0)
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "unrecognized token \"%s\"", $2);
            $$ = cat_str(3, $1, $2, $3);
        }
    ;

connect_option:
    column_identifier { $$ = $1; }
    | column_identifier '=' connect_value { $$ = make3_str($1, mm_strdup("="), $3); }
    ;

connect_value:
    column_identifier
    | INTEGER_CONST
    | civar
    ;

opt_connection_name:
    %empty { $$ = mm_strdup("NULL"); }
    | AS connection_object { $$ = $2; }
    ;

opt_connection_user:
    %empty { $$ = mm_strdup("NULL, NULL"); }
    | USER ecqx_user { $$ = $2; }
    ;

ecqx_user:
    user_name { $$ = cat2_str($1, mm_strdup(", NULL")); }
    | user_name '/' user_name { $$ = cat_str(3, $1, mm_strdup(","), $3); }
    | user_name IDENTIFIED BY user_name { $$ = cat_str(3, $1, mm_strdup(","), $4); }
    | user_name USING user_name { $$ = cat_str(3, $1, mm_strdup(","), $3); }
    ;

user_name:
    column_identifier { $$ = quoted_name($1); }
    | ecqx_sconst { $$ = quoted_name($1); }
    | cvariable
        {
            variable *v = find_variable($1);
            int code = v->type->type == ECQXt_array ? v->type->u.element->type : v->type->type;
            $$ = code == ECQXt_varchar ? make2_str($1, mm_strdup(".arr")) : $1;
        }
    ;

/* ---- WHENEVER ---- */

whenever_action_spec:
    CONTINUE { $$ = when_action{W_NOTHING, nullptr, mm_strdup("continue")}; }
    | SQLPRINT { $$ = when_action{W_SQLPRINT, nullptr, mm_strdup("sqlprint")}; }
    | STOP { $$ = when_action{W_STOP, nullptr, mm_strdup("stop")}; }
    | GOTO ecqx_ident { $$ = when_action{W_GOTO, $2, cat2_str(mm_strdup("goto"), mm_strdup($2))}; }
    | GO TO ecqx_ident { $$ = when_action{W_GOTO, $3, cat2_str(mm_strdup("goto"), mm_strdup($3))}; }
    | DO BREAK { $$ = when_action{W_BREAK, nullptr, mm_strdup("break")}; }
    | DO ecqx_ident '(' c_args ')'
        {
            char *command = cat_str(4, $2, mm_strdup("("), $4, mm_strdup(")"));
            $$ = when_action{W_DO, command, cat2_str(mm_strdup("do"), mm_strdup(command))};
        }
    | CALL ecqx_ident '(' c_args ')'
        {
            char *command = cat_str(4, $2, mm_strdup("("), $4, mm_strdup(")"));
            $$ = when_action{W_DO, command, cat2_str(mm_strdup("call"), mm_strdup(command))};
        }
    | CALL ecqx_ident
        {
            char *command = cat2_str($2, mm_strdup("()"));
            $$ = when_action{W_DO, command, cat2_str(mm_strdup("call"), mm_strdup(command))};
        }
    ;

c_args:
    %empty { $$ = mm_strdup(""); }
    | c_args c_arg { $$ = cat2_str($1, $2); }
    ;

c_arg:
    ecqx_ident | INTEGER_CONST | NUMBER_CONST | STRING_CONST | OPERATOR_SYMBOL
    | ',' { $$ = mm_strdup(","); }
    | '*' { $$ = mm_strdup("*"); }
    | '.' { $$ = mm_strdup("."); }
    | '-' { $$ = mm_strdup("-"); }
    | '+' { $$ = mm_strdup("+"); }
    | '[' { $$ = mm_strdup("["); }
    | ']' { $$ = mm_strdup("]"); }
    ;

/* ---- descriptors ---- */

ecqx_descriptor_name:
    column_identifier { $$ = descriptor_name($1); }
    | cvariable { $$ = make3_str(mm_strdup("("), $1, mm_strdup(")")); }
    ;

ecqx_item_number:
    cvariable
    | INTEGER_CONST { $$ = const_variable($1); }
    ;

ecqx_get_header_items:
    ecqx_get_header_item
    | ecqx_get_header_items ',' ecqx_get_header_item
    ;

ecqx_get_header_item:
    cvariable '=' COUNT
        {
            push_assignment($1, ECQXd_count);
            free($1);
        }
    ;

ecqx_get_items:
    ecqx_get_item
    | ecqx_get_items ',' ecqx_get_item
    ;

ecqx_get_item:
    cvariable '=' descriptor_item
        {
            push_assignment($1, (ECQXdtype) $3);
            free($1);
        }
    ;

ecqx_set_header_items:
    ecqx_set_header_item
    | ecqx_set_header_items ',' ecqx_set_header_item
    ;

ecqx_set_header_item:
    COUNT '=' ecqx_descriptor_value
        {
            push_assignment($3, ECQXd_count);
            free($3);
        }
    ;

ecqx_set_items:
    ecqx_set_item
    | ecqx_set_items ',' ecqx_set_item
    ;

ecqx_set_item:
    descriptor_item '=' ecqx_descriptor_value
        {
            push_assignment($3, (ECQXdtype) $1);
            free($3);
        }
    ;

ecqx_descriptor_value:
    cvariable
    | INTEGER_CONST { $$ = const_variable($1); }
    | NUMBER_CONST { $$ = const_variable($1); }
    | '-' INTEGER_CONST { $$ = const_variable(make2_str(mm_strdup("-"), $2)); }
    | '-' NUMBER_CONST { $$ = const_variable(make2_str(mm_strdup("-"), $2)); }
    | STRING_CONST
        {
            /* The constant without its quotes. */
            $1[strlen($1) - 1] = '\0';
            $$ = const_variable(mm_strdup($1 + 1));
            free($1);
        }
    ;

descriptor_item:
    CARDINALITY { $$ = ECQXd_cardinality; }
    | DATA { $$ = ECQXd_data; }
    | DATETIME_INTERVAL_CODE { $$ = ECQXd_di_code; }
    | DATETIME_INTERVAL_PRECISION { $$ = ECQXd_di_precision; }
    | INDICATOR { $$ = ECQXd_indicator; }
    | KEY_MEMBER { $$ = ECQXd_key_member; }
    | LENGTH { $$ = ECQXd_length; }
    | NAME { $$ = ECQXd_name; }
    | NULLABLE { $$ = ECQXd_nullable; }
    | OCTET_LENGTH { $$ = ECQXd_octet; }
    | PRECISION { $$ = ECQXd_precision; }
    /* The run-time library answers both from the same item. */
    | RETURNED_LENGTH { $$ = ECQXd_length; }
    | RETURNED_OCTET_LENGTH { $$ = ECQXd_ret_octet; }
    | SCALE { $$ = ECQXd_scale; }
    | TYPE { $$ = ECQXd_type; }
    ;

ecqx_describe_target:
    USING SQL DESCRIPTOR ecqx_descriptor_name { describe(0, $<str>0, 1, $4); }
    | INTO SQL DESCRIPTOR ecqx_descriptor_name { describe(0, $<str>0, 2, $4); }
    | USING DESCRIPTOR ecqx_descriptor_name { describe(0, $<str>0, 4, $3); }
    | INTO DESCRIPTOR ecqx_descriptor_name { describe(0, $<str>0, 3, $3); }
    | INTO ecqx_descriptor_name { describe(0, $<str>0, 3, $2); }
    ;

/* ---- cursors and dynamic SQL ---- */

ecqx_prepared_name:
    name { $$ = prepared_name($1); }
    | cvariable { $$ = char_variable($1); }
    ;

execstring:
    cvariable { $$ = char_variable($1); }
    | QUOTED_TEXT
    ;

ecqx_open_using:
    %empty
    | USING ecqx_using_list { free($2); }
    | USING SQL DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsinsert, descriptor_variable($4, 0), &no_indicator);
            free($4);
        }
    | USING DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsinsert, sqlda_variable($3), &no_indicator);
            free($3);
        }
    ;

ecqx_using:
    USING ecqx_using_list { free($2); $$ = mm_strdup(""); }
    | USING SQL DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsinsert, descriptor_variable($4, 0), &no_indicator);
            free($4);
            $$ = mm_strdup("");
        }
    | USING DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsinsert, sqlda_variable($3), &no_indicator);
            free($3);
            $$ = mm_strdup("");
        }
    ;

ecqx_using_list:
    ecqx_using_value
    | ecqx_using_list ',' ecqx_using_value { free($3); $$ = $1; }
    ;

/* A value of USING: a host variable (its placeholder is not needed) or a constant. */
ecqx_using_value:
    civarind { free($1); $$ = mm_strdup(""); }
    | ecqx_const
        {
            add_variable_to_head(&argsinsert,
                                 new_variable($1, ECQXmake_simple_type(ECQXt_const, mm_strdup("1"), 0), 0),
                                 &no_indicator);
            free($1);
            $$ = mm_strdup("");
        }
    ;

ecqx_const:
    INTEGER_CONST
    | NUMBER_CONST
    | '+' INTEGER_CONST { $$ = cat2_str(mm_strdup("+"), $2); }
    | '-' INTEGER_CONST { $$ = cat2_str(mm_strdup("-"), $2); }
    | '+' NUMBER_CONST { $$ = cat2_str(mm_strdup("+"), $2); }
    | '-' NUMBER_CONST { $$ = cat2_str(mm_strdup("-"), $2); }
    | ecqx_sconst
    | BIT_STRING_CONST
    | HEX_STRING_CONST
    ;

ecqx_execute_rest:
    %empty { $$ = mm_strdup(""); }
    | ecqx_using
    | ecqx_into_list
    | ecqx_using ecqx_into_list { free($2); $$ = $1; }
    | ecqx_into_list ecqx_using { free($2); $$ = $1; }
    ;

ecqx_fetch_output:
    ecqx_into_list
    | USING SQL DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsresult, descriptor_variable($4, 0), &no_indicator);
            free($4);
            $$ = mm_strdup("");
        }
    | USING DESCRIPTOR ecqx_descriptor_name
        {
            add_variable_to_head(&argsresult, sqlda_variable($3), &no_indicator);
            free($3);
            $$ = mm_strdup("");
        }
    ;

/* ---- declare sections and C declarations ---- */

declare_section:
    exec_sql BEGIN DECLARE SECTION ';'
        {
            fputs("/* exec sql begin declare section */", base_yyout);
            in_declare_section = true;
        }
    section_items exec_sql END DECLARE SECTION ';'
        {
            in_declare_section = false;
            fputs($7, base_yyout);
            free($7);
            fputs("/* exec sql end declare section */", base_yyout);
            output_line_number();
        }
    ;

section_items:
    %empty { $$ = mm_strdup(""); }
    | section_items section_item { $$ = cat2_str($1, $2); }
    ;

section_item:
    var_declaration
    | CPP_DIRECTIVE
    | c_typedef
    ;

c_single_declaration:
    var_declaration
    | c_typedef
    ;

c_typedef:
    C_TYPEDEF { initializer = 0; } var_type opt_pointer c_varname opt_array_bounds ';'
        {
            add_typedef($5, $6.index1, $6.index2, $3.type_enum, $3.type_dimension, $3.type_index, initializer,
                        $4[0] != '\0');
            fprintf(base_yyout, "typedef %s %s %s %s;\n", $3.type_str, $4[0] ? "*" : "", $5, $6.str);
            output_line_number();
            free($3.type_str);
            free($4);
            free($6.str);
            $$ = mm_strdup("");
        }
    ;

var_declarations:
    %empty { $$ = mm_strdup(""); }
    | var_declarations var_declaration { $$ = cat2_str($1, $2); }
    ;

var_declaration:
    storage_declaration var_type
        {
            actual_type[struct_level] = $2;
            actual_startline[struct_level] = hashline_number();
        }
    variable_list ';'
        {
            $$ = cat_str(5, actual_startline[struct_level], $1, mm_strdup($2.type_str), $4, mm_strdup(";\n"));
        }
    | var_type
        {
            actual_type[struct_level] = $1;
            actual_startline[struct_level] = hashline_number();
        }
    variable_list ';'
        {
            $$ = cat_str(4, actual_startline[struct_level], mm_strdup($1.type_str), $3, mm_strdup(";\n"));
        }
    | struct_body_text ';' { $$ = cat2_str($1, mm_strdup(";")); }
    ;

storage_declaration:
    storage_clause storage_modifier { $$ = cat2_str($1, $2); }
    | storage_clause
    | storage_modifier
    ;

storage_clause:
    C_EXTERN { $$ = mm_strdup("extern"); }
    | C_STATIC { $$ = mm_strdup("static"); }
    | C_REGISTER { $$ = mm_strdup("register"); }
    | C_AUTO { $$ = mm_strdup("auto"); }
    ;

storage_modifier:
    C_CONST { $$ = mm_strdup("const"); }
    | C_VOLATILE { $$ = mm_strdup("volatile"); }
    ;

/* The qualifier of "datetime year to second" or "interval hour to minute" says nothing the host variable keeps. */
var_type:
    plain_var_type
    | plain_var_type INTERVAL_QUALIFIER
        {
            if (!interval_qualifier_allowed)
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "interval specification not allowed here");
            $$ = $1;
        }
    ;

plain_var_type:
    simple_type { $$ = simple_c_type($1, ecqx_type_name($1)); }
    | FLOAT { $$ = simple_c_type(ECQXt_float, "float"); }
    | DOUBLE { $$ = simple_c_type(ECQXt_double, "double"); }
    | NUMERIC { $$ = simple_c_type(ECQXt_numeric, "numeric"); }
    | DECIMAL { $$ = simple_c_type(ECQXt_decimal, "decimal"); }
    | TIMESTAMP { $$ = simple_c_type(ECQXt_timestamp, "timestamp"); }
    | INTERVAL { $$ = simple_c_type(ECQXt_interval, "interval"); }
    | VARCHAR { $$ = simple_c_type(ECQXt_varchar, ""); }
    | NUMERIC '(' INTEGER_CONST ')' { free($3); $$ = simple_c_type(ECQXt_numeric, "numeric"); }
    | NUMERIC '(' INTEGER_CONST ',' INTEGER_CONST ')'
        {
            free($3);
            free($5);
            $$ = simple_c_type(ECQXt_numeric, "numeric");
        }
    | DECIMAL '(' INTEGER_CONST ')' { free($3); $$ = simple_c_type(ECQXt_decimal, "decimal"); }
    | DECIMAL '(' INTEGER_CONST ',' INTEGER_CONST ')'
        {
            free($3);
            free($5);
            $$ = simple_c_type(ECQXt_decimal, "decimal");
        }
    | IDENTIFIER { $$ = named_c_type($1); }
    | IDENTIFIER '(' INTEGER_CONST ')'
        {
            $$ = named_c_type($1);
            if ($$.type_enum != ECQXt_numeric && $$.type_enum != ECQXt_decimal) {
                mmerror(EXIT_PARSE_ERROR, ET_ERROR,
                        "only data types numeric and decimal have precision/scale argument");
                $$ = simple_c_type(ECQXt_numeric, "numeric");
            }
            free($3);
        }
    | IDENTIFIER '(' INTEGER_CONST ',' INTEGER_CONST ')'
        {
            $$ = named_c_type($1);
            if ($$.type_enum != ECQXt_numeric && $$.type_enum != ECQXt_decimal) {
                mmerror(EXIT_PARSE_ERROR, ET_ERROR,
                        "only data types numeric and decimal have precision/scale argument");
                $$ = simple_c_type(ECQXt_numeric, "numeric");
            }
            free($3);
            free($5);
        }
    | INT '(' INTEGER_CONST ')'
        {
            mmerror(EXIT_PARSE_ERROR, ET_ERROR, "only data types numeric and decimal have precision/scale argument");
            free($3);
            $$ = simple_c_type(ECQXt_numeric, "numeric");
        }
    | ENUM ecqx_ident { $$ = simple_c_type(ECQXt_int, ""); free($$.type_str); $$.type_str = cat2_str(mm_strdup("enum"), $2); }
    | ENUM enum_body { $$ = simple_c_type(ECQXt_int, ""); free($$.type_str); $$.type_str = cat2_str(mm_strdup("enum"), $2); }
    | ENUM ecqx_ident enum_body
        {
            $$ = simple_c_type(ECQXt_int, "");
            free($$.type_str);
            $$.type_str = cat_str(3, mm_strdup("enum"), $2, $3);
        }
    | struct_body_text
        {
            /* The type of a definition with a body: the whole definition is its text. */
            $$ = simple_c_type(body_type.type_enum, "");
            free($$.type_str);
            $$.type_str = $1;
            $$.type_sizeof = body_type.type_sizeof;
        }
    | s_struct_union_symbol { $$ = struct_tag_type($1.su, $1.symbol); }
    ;

enum_body:
    '{' c_brace_content '}' { $$ = cat_str(3, mm_strdup("{"), $2, mm_strdup("}")); }
    ;

simple_type:
    unsigned_type
    | signed_type
    ;

unsigned_type:
    UNSIGNED SHORT { $$ = ECQXt_unsigned_short; }
    | UNSIGNED SHORT INT { $$ = ECQXt_unsigned_short; }
    | UNSIGNED { $$ = ECQXt_unsigned_int; }
    | UNSIGNED INT { $$ = ECQXt_unsigned_int; }
    | UNSIGNED CHAR { $$ = ECQXt_unsigned_char; }
    | UNSIGNED LONG { $$ = ECQXt_unsigned_long; }
    | UNSIGNED LONG INT { $$ = ECQXt_unsigned_long; }
    | UNSIGNED LONG LONG { $$ = ECQXt_unsigned_long_long; }
    | UNSIGNED LONG LONG INT { $$ = ECQXt_unsigned_long_long; }
    ;

signed_type:
    SHORT { $$ = ECQXt_short; }
    | SHORT INT { $$ = ECQXt_short; }
    | INT { $$ = ECQXt_int; }
    | LONG { $$ = ECQXt_long; }
    | LONG INT { $$ = ECQXt_long; }
    | LONG LONG { $$ = ECQXt_long_long; }
    | LONG LONG INT { $$ = ECQXt_long_long; }
    | BOOL { $$ = ECQXt_bool; }
    | CHAR { $$ = ECQXt_char; }
    | SIGNED CHAR { $$ = ECQXt_char; }
    ;

/* A struct or union with a body; its type is left in body_type. */
struct_body_text:
    s_struct_union_symbol '{'
        {
            open_struct_body();
            if (struct_depth_exceeded)
                YYABORT;
            free(forward_name);
            forward_name = mm_strdup($1.symbol);
        }
    var_declarations '}'
        {
            ECQXfree_struct_member(struct_member_list[struct_level]);
            struct_member_list[struct_level] = nullptr;
            struct_level--;
            free(forward_name);
            forward_name = nullptr;

            char *name = cat2_str(mm_strdup($1.su), mm_strdup($1.symbol));
            for (typedefs *t = types; t != nullptr; t = t->next)
                if (strcmp(name, t->name) == 0)
                    mmerror(EXIT_PARSE_ERROR, ET_ERROR, "type \"%s\" is already defined", name);
            typedefs *t = (typedefs *) mm_alloc(sizeof(typedefs));
            t->name = name;
            t->brace_level = braces_open;
            t->type = (this_type *) mm_alloc(sizeof(this_type));
            t->type->type_enum = strcmp($1.su, "struct") == 0 ? ECQXt_struct : ECQXt_union;
            t->type->type_str = mm_strdup(name);
            t->type->type_dimension = mm_strdup("-1");
            t->type->type_index = mm_strdup("-1");
            t->type->type_sizeof = ECQXstruct_sizeof ? mm_strdup(ECQXstruct_sizeof) : nullptr;
            t->struct_member_list = ECQXstruct_member_dup(struct_member_list[struct_level]);
            t->next = types;
            types = t;

            body_type.type_enum = t->type->type_enum;
            body_type.type_sizeof = t->type->type_enum == ECQXt_struct && ECQXstruct_sizeof
                                                            ? mm_strdup(ECQXstruct_sizeof) : nullptr;
            $$ = cat_str(5, $1.su, $1.symbol, mm_strdup("{"), $4, mm_strdup("}"));
        }
    | s_struct_union '{'
        {
            open_struct_body();
            if (struct_depth_exceeded)
                YYABORT;
        }
    var_declarations '}'
        {
            ECQXfree_struct_member(struct_member_list[struct_level]);
            struct_member_list[struct_level] = nullptr;
            struct_level--;
            bool is_struct = strcmp($1.su, "struct") == 0;
            body_type.type_enum = is_struct ? ECQXt_struct : ECQXt_union;
            body_type.type_sizeof = is_struct && ECQXstruct_sizeof ? mm_strdup(ECQXstruct_sizeof) : nullptr;
            $$ = cat_str(4, $1.su, mm_strdup("{"), $4, mm_strdup("}"));
        }
    ;

s_struct_union_symbol:
    STRUCT ecqx_ident
        {
            $$.su = mm_strdup("struct");
            $$.symbol = $2;
            free(ECQXstruct_sizeof);
            ECQXstruct_sizeof = cat_str(3, mm_strdup("sizeof("), cat2_str(mm_strdup("struct"), mm_strdup($2)),
                                        mm_strdup(")"));
        }
    | UNION ecqx_ident
        {
            $$.su = mm_strdup("union");
            $$.symbol = $2;
        }
    ;

s_struct_union:
    STRUCT
        {
            free(ECQXstruct_sizeof);
            ECQXstruct_sizeof = mm_strdup("");
            $$.su = mm_strdup("struct");
            $$.symbol = nullptr;
        }
    | UNION
        {
            $$.su = mm_strdup("union");
            $$.symbol = nullptr;
        }
    ;

variable_list:
    variable
    | variable_list ',' variable { $$ = cat_str(3, $1, mm_strdup(","), $3); }
    ;

variable:
    opt_pointer c_varname opt_array_bounds opt_bit_field opt_initializer
        { $$ = declarator($1, $2, $3.index1, $3.index2, $3.str, $4, $5); }
    ;

opt_pointer:
    %empty { $$ = mm_strdup(""); }
    | '*' { $$ = mm_strdup("*"); }
    | '*' '*' { $$ = mm_strdup("**"); }
    ;

c_varname:
    IDENTIFIER
    | ecqx_interval_word
    ;

opt_array_bounds:
    %empty
        {
            $$.index1 = mm_strdup("-1");
            $$.index2 = mm_strdup("-1");
            $$.str = mm_strdup("");
        }
    | opt_array_bounds '[' ']'
        {
            $$ = $1;
            if (atoi($1.index1) < 0)
                $$.index1 = mm_strdup("0");
            else if (atoi($1.index2) < 0)
                $$.index2 = mm_strdup("0");
            $$.str = cat2_str($1.str, mm_strdup("[]"));
        }
    | opt_array_bounds '[' c_bound ']'
        {
            $$ = $1;
            if (atoi($1.index1) < 0)
                $$.index1 = mm_strdup($3);
            else if (atoi($1.index2) < 0)
                $$.index2 = mm_strdup($3);
            $$.str = cat_str(4, $1.str, mm_strdup("["), $3, mm_strdup("]"));
        }
    ;

c_bound:
    c_bound_token
    | c_bound c_bound_token { $$ = cat2_str($1, $2); }
    ;

c_bound_token:
    INTEGER_CONST | IDENTIFIER | STRING_CONST
    | '(' { $$ = mm_strdup("("); }
    | ')' { $$ = mm_strdup(")"); }
    | '+' { $$ = mm_strdup("+"); }
    | '-' { $$ = mm_strdup("-"); }
    | '*' { $$ = mm_strdup("*"); }
    | '/' { $$ = mm_strdup("/"); }
    | '%' { $$ = mm_strdup("%"); }
    ;

opt_bit_field:
    %empty { $$ = mm_strdup(""); }
    | ':' INTEGER_CONST { $$ = cat2_str(mm_strdup(":"), $2); }
    ;

opt_initializer:
    %empty { $$ = mm_strdup(""); }
    | '=' c_init_list
        {
            initializer = 1;
            $$ = cat2_str(mm_strdup("="), $2);
        }
    ;

c_init_list:
    c_init_item
    | c_init_list c_init_item { $$ = cat2_str($1, $2); }
    ;

c_init_item:
    c_init_token
    | '{' c_brace_content '}' { $$ = cat_str(3, mm_strdup("{"), $2, mm_strdup("}")); }
    | '(' c_paren_content ')' { $$ = cat_str(3, mm_strdup("("), $2, mm_strdup(")")); }
    ;

c_brace_content:
    %empty { $$ = mm_strdup(""); }
    | c_brace_content c_brace_item { $$ = cat2_str($1, $2); }
    ;

c_brace_item:
    c_init_item
    | ',' { $$ = mm_strdup(","); }
    ;

c_paren_content:
    %empty { $$ = mm_strdup(""); }
    | c_paren_content c_brace_item { $$ = cat2_str($1, $2); }
    ;

c_init_token:
    IDENTIFIER | INTEGER_CONST | NUMBER_CONST | STRING_CONST | QUOTED_TEXT | C_OTHER
    | C_ARROW { $$ = mm_strdup("->"); }
    | C_SHIFT_RIGHT { $$ = mm_strdup(">>"); }
    | C_SHIFT_LEFT { $$ = mm_strdup("<<"); }
    | C_LOGICAL_OR { $$ = mm_strdup("||"); }
    | C_LOGICAL_AND { $$ = mm_strdup("&&"); }
    | C_EQUALS { $$ = mm_strdup("=="); }
    | C_NOT_EQUALS { $$ = mm_strdup("!="); }
    | ':' { $$ = mm_strdup(":"); }
    | '*' { $$ = mm_strdup("*"); }
    | '%' { $$ = mm_strdup("%"); }
    | '/' { $$ = mm_strdup("/"); }
    | '+' { $$ = mm_strdup("+"); }
    | '-' { $$ = mm_strdup("-"); }
    | '[' { $$ = mm_strdup("["); }
    | ']' { $$ = mm_strdup("]"); }
    | '=' { $$ = mm_strdup("="); }
    ;

opt_reference:
    %empty { $$ = mm_strdup(""); }
    | REFERENCE { $$ = mm_strdup("reference"); }
    ;

%%

/*@TOKEN_CHECKS@*/

/* The lexer's token with its text as the value the rules use. */
static int grammar_lex(BASE_YYSTYPE *lvalp, BASE_YYLTYPE *llocp)
{
    int token = filtered_base_yylex();
    (void) llocp;
    switch (token) {
    case TK_INTEGER_CONST:
    case TK_PARAMETER:
    case TK_C_OTHER:
        lvalp->str = mm_strdup(filtered_yytext);
        break;
    case TK_STRING_CONST:
        /* In C text a long hexadecimal number comes as a string constant. */
        lvalp->str = filtered_yytext[0] == '\'' ? make3_str(mm_strdup("'"), base_yylval.str, mm_strdup("'"))
                                                : base_yylval.str;
        break;
    case TK_QUOTED_TEXT:
        lvalp->str = make3_str(mm_strdup("\""), base_yylval.str, mm_strdup("\""));
        break;
    case TK_BIT_STRING_CONST:
    case TK_HEX_STRING_CONST: {
        /* The value is the letter and the digits; the server reads the quoted form. */
        const char *value = base_yylval.str;
        lvalp->str = make3_str(mm_strdup(token == TK_BIT_STRING_CONST ? "B'" : "X'"), mm_strdup(value + 1),
                               mm_strdup("'"));
        free(base_yylval.str);
        break;
    }
    case TK_IDENTIFIER:
    case TK_HOST_VARIABLE:
    case TK_NUMBER_CONST:
    case TK_ESCAPE_STRING_CONST:
    case TK_NATIONAL_STRING_CONST:
    case TK_UNICODE_STRING_CONST:
    case TK_UNICODE_IDENTIFIER:
    case TK_DOLLAR_STRING_CONST:
    case TK_OPERATOR_SYMBOL:
    case TK_IP_ADDRESS:
    case TK_CPP_DIRECTIVE:
        lvalp->str = base_yylval.str;
        break;
    default:
        lvalp->str = nullptr;
        break;
    }
    return token;
}


/* ---- host variables ---- */

/*
 * A host-variable reference as written: two subscripts in a row would be a
 * second array level, which simple types do not have.
 */
static char *host_variable_check(char *name)
{
    int depth = 0;
    bool just_closed = false;
    for (const char *p = name; *p; p++) {
        if (*p == ' ' || *p == '\t')
            continue;
        if (*p == '[') {
            if (depth == 0 && just_closed)
                mmfatal(EXIT_PARSE_ERROR, "multidimensional arrays for simple data types are not supported");
            depth++;
        } else if (*p == ']') {
            depth--;
            if (depth == 0) {
                just_closed = true;
                continue;
            }
        }
        if (depth == 0)
            just_closed = false;
    }
    return name;
}

/* The placeholders of an input variable: one, or one per member of a struct. */
static char *create_questionmarks(char *name)
{
    variable *p = find_variable(name);
    int count = 1;
    if (p->type->type == ECQXt_struct || p->type->type == ECQXt_union) {
        count = 0;
        for (ECQXstruct_member *m = p->type->u.members; m != nullptr; m = m->next)
            count++;
    }
    char *result = mm_strdup("");
    for (int i = 0; i < count; i++) {
        char placeholder[32];
        snprintf(placeholder, sizeof(placeholder), "$%d", pacounter++);
        result = cat_str(3, result, mm_strdup(placeholder), mm_strdup(" , "));
    }
    size_t len = strlen(result);
    if (len >= 3)
        result[len - 3] = '\0';
    free(name);
    return result;
}

static void add_input(char *name, char *indicator)
{
    variable *var = find_variable(name);
    variable *ind = &no_indicator;
    if (indicator != nullptr) {
        ind = find_variable(indicator);
        if (ind->type->type == ECQXt_array)
            mmerror(EXIT_PARSE_ERROR, ET_ERROR, "arrays of indicators are not allowed on input");
        free(indicator);
    }
    add_variable_to_head(&argsinsert, var, ind);
}

static void add_output(char *name, char *indicator)
{
    variable *var = find_variable(name);
    variable *ind = &no_indicator;
    if (indicator != nullptr) {
        ind = find_variable(indicator);
        free(indicator);
    }
    add_variable_to_head(&argsresult, var, ind);
    free(name);
}

/* A character variable standing for a name or a text; a varchar's text is its arr member. */
static char *char_variable(char *name)
{
    variable *p = find_variable(name);
    int code = p->type->type == ECQXt_array ? p->type->u.element->type : p->type->type;
    if (p->type->size != nullptr && strcmp(p->type->size, "1") == 0) {
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "invalid data type");
        return name;
    }
    switch (code) {
    case ECQXt_char:
    case ECQXt_unsigned_char:
    case ECQXt_string:
        return name;
    case ECQXt_varchar:
        return make2_str(name, mm_strdup(".arr"));
    default:
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "invalid data type");
        return name;
    }
}

/* A name in double quotes, unless it has them already. */
static char *quoted_name(char *name)
{
    if (name[0] == '"')
        return name;
    return make3_str(mm_strdup("\""), name, mm_strdup("\""));
}

/* A prepared statement's name: folded to lower case unless quoted. */
static char *prepared_name(char *name)
{
    size_t len = strlen(name);
    if (len >= 2 && name[0] == '"' && name[len - 1] == '"')
        return name;
    for (char *p = name; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char) (*p - 'A' + 'a');
    return quoted_name(name);
}

static char *descriptor_name(char *name)
{
    return quoted_name(name);
}

/* A constant that stands where a variable may: a variable of its own, named by its text. */
static char *const_variable(char *text)
{
    new_variable(text, ECQXmake_simple_type(ECQXt_const, mm_strdup("1"), 0), 0);
    return text;
}

static void check_not_at(const char *statement)
{
    if (connection != nullptr)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "AT option not allowed in %s statement", statement);
}

/* ---- embedded statements ---- */

static void output_transaction(char *text)
{
    fprintf(base_yyout, "{ ECQXtrans(__LINE__, %s, \"", connection ? connection : "NULL");
    /* A quoted savepoint name must not end the C string. */
    output_escaped_str(text, false);
    fputs("\");", base_yyout);
    whenever_action(2);
    free(text);
}

static void output_connect(char *args)
{
    fprintf(base_yyout, "{ ECQXconnect(__LINE__, %d, %s, %d); ", compat, args, autocommit ? 1 : 0);
    reset_variables();
    whenever_action(2);
    free(args);
}

static void output_whenever(when_action *w, const char *what, when_action action)
{
    free(w->command);
    free(w->str);
    *w = action;
    char *comment = (char *) mm_alloc(strlen(what) + strlen(action.str) + 40);
    sprintf(comment, "/* exec sql whenever %s %s ; */", what, action.str);
    output_simple_statement(comment);
}

static void check_connection_prefix(char *protocol, char *type)
{
    if (strcmp(type, "corvex") != 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "expected \"corvex\", found \"%s\"", type);
    if (strcmp(protocol, "tcp") != 0 && strcmp(protocol, "unix") != 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "invalid connection type: %s", protocol);
}

/* The text of a target with a protocol: "protocol:corvex://server:port/dbname?options". */
static char *connection_target(char *prefix, char *server, char *port, char *dbname, char *options)
{
    if (strncmp(prefix, "unix:corvex", strlen("unix:corvex")) != 0 &&
        strncmp(prefix, "tcp:corvex", strlen("tcp:corvex")) != 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR,
                "only protocols \"tcp\" and \"unix\" and database type \"corvex\" are supported");
    if (strncmp(server, "//", 2) != 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "expected \"://\", found \"%s\"", server);
    else if (strncmp(prefix, "unix", 4) == 0 && strncmp(server + 2, "localhost", strlen("localhost")) != 0 &&
             strncmp(server + 2, "127.0.0.1", strlen("127.0.0.1")) != 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR,
                "Unix-domain sockets only work on \"localhost\" but not on \"%s\"", server + 2);
    char *text = make3_str(mm_strdup("\""), prefix, mm_strdup(":"));
    text = make3_str(text, server, port);
    text = make3_str(text, mm_strdup("/"), dbname);
    return make3_str(text, options, mm_strdup("\""));
}

static void describe(int input, char *name, int form, char *desc)
{
    /* form: 0 a descriptor that stays an input, 1 USING SQL, 2 INTO SQL, 3 INTO an SQLDA, 4 USING an SQLDA */
    if (input)
        mmerror(EXIT_PARSE_ERROR, ET_WARNING, "using unsupported DESCRIBE statement");
    switch (form) {
    case 1:
        add_variable_to_head(&argsresult, descriptor_variable(desc, 0), &no_indicator);
        break;
    case 2:
        add_variable_to_head(&argsresult, descriptor_variable(desc, 1), &no_indicator);
        break;
    case 3:
    case 4:
        add_variable_to_head(&argsresult, sqlda_variable(desc), &no_indicator);
        break;
    default:
        break;
    }
    fprintf(base_yyout, "{ ECQXdescribe(__LINE__, %d, %d, %s, %s,", compat, input, connection ? connection : "NULL",
            name);
    dump_variables(argsresult, 1);
    fputs("ECQXt_EORT);", base_yyout);
    fputs("}", base_yyout);
    output_line_number();
    reset_variables();
    free(name);
    free(desc);
}

/* ---- cursors and dynamic SQL ---- */

static void remember_cursor_name(const char *name)
{
    if (statement_cursor == nullptr)
        statement_cursor = mm_strdup(name);
}

static bool same_cursor_name(const char *a, const char *b)
{
    return a[0] == ':' ? strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

/* Records a new cursor and reports the ones of its name declared before. */
static cursor *record_cursor(const char *name, char *command)
{
    for (cursor *c = cur; c != nullptr; c = c->next)
        if (same_cursor_name(c->name, name)) {
            if (name[0] == ':')
                mmerror(EXIT_PARSE_ERROR, ET_ERROR,
                        "using variable \"%s\" in different declare statements is not supported", name + 1);
            else
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "cursor \"%s\" is already defined", name);
        }
    cursor *c = (cursor *) mm_alloc(sizeof(cursor));
    c->name = mm_strdup(name);
    c->function = current_function ? mm_strdup(current_function) : nullptr;
    c->connection = connection ? mm_strdup(connection) : nullptr;
    c->command = command;
    c->opened = false;
    c->argsinsert = nullptr;
    c->argsinsert_oos = nullptr;
    c->argsresult = nullptr;
    c->argsresult_oos = nullptr;
    c->next = cur;
    cur = c;
    return c;
}

static void declare_cursor(char *command)
{
    cursor *c = record_cursor(statement_cursor, command);
    c->argsinsert = argsinsert;
    c->argsresult = argsresult;
    argsinsert = nullptr;
    argsresult = nullptr;

    /* The command in a comment: a "*" "/" inside it would end the comment. */
    char *copy = mm_strdup(command);
    char *end = strstr(copy, "*/");
    if (end != nullptr)
        end[0] = end[1] = '.';
    char *comment = cat_str(3, mm_strdup("/*"), copy, mm_strdup("*/"));
    char *text = adjust_outofscope_cursor_vars(c);
    if (braces_open > 0 && INFORMIX_MODE)
        text = cat2_str(text, mm_strdup("ECQX_informix_reset_sqlca();"));
    output_simple_statement(cat2_str(text, comment));
}

static void declare_prepared_cursor(char *options, char *hold, char *statement)
{
    const char *name = statement_cursor;
    char *command = cat_str(6, mm_strdup("declare"), mm_strdup(name[0] == ':' ? "$0" : name), options,
                            mm_strdup("cursor"), hold, mm_strdup("for $1"));
    cursor *c = record_cursor(name, command);

    if (name[0] == ':') {
        /* The cursor-name variable was the statement's first input. */
        arguments *first = nullptr;
        for (arguments *a = argsinsert; a != nullptr; a = a->next)
            first = a;
        if (first != nullptr) {
            add_variable_to_head(&c->argsinsert, first->var, first->indicator);
            remove_variable_from_list(&argsinsert, first->var);
        }
    }
    variable *stmt = (variable *) mm_alloc(sizeof(variable));
    size_t len = strlen(statement) + 64;
    stmt->name = (char *) mm_alloc(len);
    snprintf(stmt->name, len, "ECQXprepared_statement(%s, %s, __LINE__)", connection ? connection : "NULL",
             statement);
    stmt->type = ECQXmake_simple_type(ECQXt_char_variable, mm_strdup("1"), 0);
    stmt->brace_level = 0;
    stmt->next = nullptr;
    add_variable_to_head(&c->argsinsert, stmt, &no_indicator);
    free(statement);

    char *text = adjust_outofscope_cursor_vars(c);
    if (braces_open > 0 && INFORMIX_MODE)
        text = cat2_str(text, mm_strdup("ECQX_informix_reset_sqlca();"));
    output_simple_statement(cat_str(4, text, mm_strdup("/*"), mm_strdup(command), mm_strdup("*/")));
}

/* The variable of a cursor named by a variable belongs to the cursor's own inputs. */
static void drop_cursor_name_variable(void)
{
    if (statement_cursor == nullptr || statement_cursor[0] != ':')
        return;
    arguments *first = nullptr;
    for (arguments *a = argsinsert; a != nullptr; a = a->next)
        first = a;
    if (first != nullptr)
        remove_variable_from_list(&argsinsert, first->var);
}

static void open_cursor(void)
{
    drop_cursor_name_variable();
    cursor *c = add_additional_variables(statement_cursor, true);
    if (c == nullptr)
        return;
    free(connection);
    connection = c->connection ? mm_strdup(c->connection) : nullptr;
    c->opened = true;
    output_statement(mm_strdup(c->command), 0, ECQXst_normal);
}

static void fetch_cursor(char *text)
{
    add_additional_variables(statement_cursor, false);
    output_statement(text, 1, ECQXst_normal);
}

static void close_cursor(char *text)
{
    if (INFORMIX_MODE && statement_cursor != nullptr && strcasecmp(statement_cursor, "database") == 0) {
        check_not_at("CLOSE DATABASE");
        fputs("{ ECQXdisconnect(__LINE__, \"CURRENT\");", base_yyout);
        whenever_action(2);
        free(text);
        return;
    }
    output_statement(text, 0, ECQXst_normal);
}

static void free_statement(char *name)
{
    const char *con = connection ? connection : "NULL";
    if (name == nullptr)
        fprintf(base_yyout, "{ ECQXdeallocate_all(__LINE__, %d, %s);", compat, con);
    else if (name[0] == ':')
        fprintf(base_yyout, "{ ECQXdeallocate(__LINE__, %d, %s, %s);", compat, con, name + 1);
    else
        fprintf(base_yyout, "{ ECQXdeallocate(__LINE__, %d, %s, \"%s\");", compat, con, name);
    reset_variables();
    whenever_action(2);
}

static void prepare_as(char *name, char *types, char *statement)
{
    char *quoted = cat_str(3, mm_strdup("\""), statement, mm_strdup("\""));
    if (types[0] == '\0') {
        free(types);
        output_prepare_statement(name, quoted);
        return;
    }
    output_statement(cat_str(5, mm_strdup("prepare"), name, types, mm_strdup("as"), quoted), 0, ECQXst_normal);
}

/* ---- declarations ---- */

static this_type simple_c_type(int type_enum, const char *text)
{
    this_type t;
    t.type_enum = type_enum;
    t.type_str = mm_strdup(text);
    t.type_dimension = mm_strdup("-1");
    t.type_index = mm_strdup("-1");
    t.type_sizeof = nullptr;
    return t;
}

/* A type given by a name: one of the special types, or a typedef. */
static this_type named_c_type(char *name)
{
    static const struct {
        const char *name;
        int code;
        const char *text;
    } special[] = {
        {"double", ECQXt_double, "double"},     {"numeric", ECQXt_numeric, "numeric"},
        {"decimal", ECQXt_decimal, "decimal"},  {"date", ECQXt_date, "date"},
        {"timestamp", ECQXt_timestamp, "timestamp"}, {"interval", ECQXt_interval, "interval"},
        {"datetime", ECQXt_timestamp, "timestamp"},
    };
    for (const auto &s : special)
        if (strcmp(name, s.name) == 0) {
            free(name);
            return simple_c_type(s.code, s.text);
        }
    if (INFORMIX_MODE && strcmp(name, "string") == 0) {
        free(name);
        return simple_c_type(ECQXt_string, "char");
    }

    typedefs *def = get_typedef(name);
    this_type t;
    t.type_enum = def->type->type_enum;
    t.type_str = def->type->type_enum == ECQXt_varchar ? mm_strdup("") : mm_strdup(name);
    t.type_dimension = mm_strdup(def->type->type_dimension);
    t.type_index = mm_strdup(def->type->type_index);
    if (def->type->type_sizeof != nullptr && def->type->type_sizeof[0] != '\0')
        t.type_sizeof = mm_strdup(def->type->type_sizeof);
    else
        t.type_sizeof = cat_str(3, mm_strdup("sizeof("), mm_strdup(name), mm_strdup(")"));
    ECQXfree_struct_member(struct_member_list[struct_level]);
    struct_member_list[struct_level] = ECQXstruct_member_dup(def->struct_member_list);
    free(name);
    return t;
}

/* "struct tag" without a body: the struct defined before, or the one being defined. */
static this_type struct_tag_type(char *su, char *symbol)
{
    if (strcmp(su, "struct") == 0 && forward_name != nullptr && strcmp(symbol, forward_name) == 0) {
        /* A member pointing to its own struct: only its address travels, as a long. */
        this_type t = simple_c_type(ECQXt_long, "");
        free(t.type_str);
        t.type_str = cat2_str(su, symbol);
        t.type_sizeof = mm_strdup("");
        ECQXfree_struct_member(struct_member_list[struct_level]);
        struct_member_list[struct_level] = nullptr;
        return t;
    }
    char *name = cat2_str(su, symbol);
    typedefs *def = get_typedef(name);
    this_type t;
    t.type_enum = def->type->type_enum;
    t.type_str = mm_strdup(def->name);
    t.type_dimension = mm_strdup(def->type->type_dimension);
    t.type_index = mm_strdup(def->type->type_index);
    t.type_sizeof = def->type->type_sizeof ? mm_strdup(def->type->type_sizeof) : nullptr;
    ECQXfree_struct_member(struct_member_list[struct_level]);
    struct_member_list[struct_level] = ECQXstruct_member_dup(def->struct_member_list);
    free(name);
    return t;
}

static void open_struct_body(void)
{
    /* The tables have one entry per level; a level beyond them stops the parse. */
    if (struct_level + 1 >= STRUCT_DEPTH) {
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "too many levels in nested structure/union definition");
        struct_depth_exceeded = true;
        return;
    }
    ECQXfree_struct_member(struct_member_list[struct_level]);
    struct_member_list[struct_level] = nullptr;
    struct_level++;
    struct_member_list[struct_level] = nullptr;
}

/* One declarator: registers the variable or struct member and gives its C text. */
static char *declarator(char *pointer, char *name, char *index1, char *index2, char *brackets, char *width,
                        char *init)
{
    this_type *at = &actual_type[struct_level];
    char *dimension = index1;
    char *length = index2;
    int type_enum = at->type_enum;
    ECQXtype *type;
    char *text;

    adjust_array(type_enum, &dimension, &length, at->type_dimension, at->type_index, (int) strlen(pointer), false);

    switch (type_enum) {
    case ECQXt_struct:
    case ECQXt_union:
        type = ECQXmake_struct_type(struct_member_list[struct_level], type_enum, at->type_str,
                                    at->type_sizeof ? mm_strdup(at->type_sizeof) : nullptr);
        if (atoi(dimension) >= 0)
            type = ECQXmake_array_type(type, dimension);
        text = cat_str(5, pointer, mm_strdup(name), brackets, width, init);
        break;
    case ECQXt_varchar: {
        type = ECQXmake_simple_type(type_enum, length, varchar_counter);
        if (atoi(dimension) >= 0)
            type = ECQXmake_array_type(type, dimension);
        if (atoi(length) < 0 || strcmp(length, "0") == 0)
            mmerror(EXIT_PARSE_ERROR, ET_ERROR, "pointers to varchar are not implemented");
        char number[32];
        snprintf(number, sizeof(number), "%d", varchar_counter);
        char *head = make2_str(mm_strdup(" struct varchar_"), mm_strdup(number));
        if (strcmp(dimension, "0") == 0)
            text = cat_str(7, head, mm_strdup(" { int len; char arr["), mm_strdup(length), mm_strdup("]; } *"),
                           mm_strdup(name), width, init);
        else {
            char *dim = mm_strdup("");
            if (strcmp(dimension, "0") != 0 && strcmp(dimension, "-1") != 0 && strcmp(dimension, "1") != 0)
                dim = cat_str(3, mm_strdup("["), mm_strdup(dimension), mm_strdup("]"));
            text = cat_str(8, head, mm_strdup(" { int len; char arr["), mm_strdup(length), mm_strdup("]; } "),
                           mm_strdup(name), dim, width, init);
        }
        varchar_counter++;
        free(pointer);
        free(brackets);
        break;
    }
    case ECQXt_char:
    case ECQXt_unsigned_char:
    case ECQXt_string:
        if (atoi(dimension) == -1) {
            if (atoi(length) == -1 && init[0] != '\0') {
                /* No size given: the initializer's. */
                const char *value = init + 1;
                while (*value == ' ')
                    value++;
                char *size = (char *) mm_alloc(strlen(value) + sizeof("sizeof()"));
                sprintf(size, "sizeof(%s)", value);
                length = size;
            }
            type = ECQXmake_simple_type(type_enum, length, 0);
        } else
            type = ECQXmake_array_type(ECQXmake_simple_type(type_enum, length, 0), dimension);
        text = cat_str(5, pointer, mm_strdup(name), brackets, width, init);
        break;
    default:
        if (atoi(dimension) < 0)
            type = ECQXmake_simple_type(type_enum, mm_strdup("1"), 0);
        else
            type = ECQXmake_array_type(ECQXmake_simple_type(type_enum, mm_strdup("1"), 0), dimension);
        text = cat_str(5, pointer, mm_strdup(name), brackets, width, init);
        break;
    }

    if (struct_level == 0)
        new_variable(name, type, braces_open);
    else
        ECQXmake_struct_member(name, type, &struct_member_list[struct_level - 1]);
    free(name);
    return text;
}

static void add_typedef(char *name, char *dimension, char *length, int type_enum, char *type_dimension,
                        char *type_index, int initializer_flag, int pointer)
{
    if ((type_enum == ECQXt_struct || type_enum == ECQXt_union) && initializer_flag == 1) {
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "initializer not allowed in type definition");
        return;
    }
    if (INFORMIX_MODE && strcmp(name, "string") == 0) {
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "type name \"string\" is reserved in Informix mode");
        return;
    }
    for (typedefs *t = types; t != nullptr; t = t->next)
        if (strcmp(name, t->name) == 0)
            mmerror(EXIT_PARSE_ERROR, ET_ERROR, "type \"%s\" is already defined", name);

    adjust_array(type_enum, &dimension, &length, type_dimension, type_index, pointer, true);

    typedefs *t = (typedefs *) mm_alloc(sizeof(typedefs));
    t->name = mm_strdup(name);
    t->brace_level = braces_open;
    t->type = (this_type *) mm_alloc(sizeof(this_type));
    t->type->type_enum = type_enum;
    t->type->type_str = mm_strdup(name);
    t->type->type_dimension = dimension;
    t->type->type_index = length;
    t->type->type_sizeof = ECQXstruct_sizeof ? mm_strdup(ECQXstruct_sizeof) : nullptr;
    t->struct_member_list = (type_enum == ECQXt_struct || type_enum == ECQXt_union)
                                ? ECQXstruct_member_dup(struct_member_list[struct_level])
                                : nullptr;
    t->next = types;
    types = t;

    if (type_enum != ECQXt_char && type_enum != ECQXt_unsigned_char && type_enum != ECQXt_varchar &&
        type_enum != ECQXt_string && atoi(length) >= 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "multidimensional arrays for simple data types are not supported");
}

static void var_statement(char *name, this_type type, char *index1, char *index2, char *brackets, int reference)
{
    variable *p = find_variable(name);
    char *dimension = index1;
    char *length = index2;
    ECQXtype *new_type = nullptr;

    if ((type.type_enum == ECQXt_struct || type.type_enum == ECQXt_union) && initializer == 1)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "initializer not allowed in EXEC SQL VAR command");
    else {
        adjust_array(type.type_enum, &dimension, &length, type.type_dimension, type.type_index, reference, false);
        switch (type.type_enum) {
        case ECQXt_struct:
        case ECQXt_union:
            new_type = ECQXmake_struct_type(struct_member_list[struct_level], type.type_enum, type.type_str,
                                            type.type_sizeof);
            if (atoi(dimension) >= 0)
                new_type = ECQXmake_array_type(new_type, dimension);
            break;
        case ECQXt_varchar:
        case ECQXt_char:
        case ECQXt_unsigned_char:
        case ECQXt_string:
            new_type = ECQXmake_simple_type(type.type_enum, length, 0);
            if (strcmp(dimension, "-1") != 0)
                new_type = ECQXmake_array_type(new_type, dimension);
            break;
        default:
            if (atoi(length) >= 0)
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "multidimensional arrays for simple data types are not supported");
            new_type = ECQXmake_simple_type(type.type_enum, mm_strdup("1"), 0);
            if (atoi(dimension) >= 0)
                new_type = ECQXmake_array_type(new_type, dimension);
            break;
        }
        ECQXfree_type(p->type);
        p->type = new_type;
    }
    output_simple_statement(cat_str(7, mm_strdup("/* exec sql var"), mm_strdup(name), mm_strdup("is"),
                                    mm_strdup(type.type_str), mm_strdup(brackets),
                                    mm_strdup(reference ? "reference" : ""), mm_strdup("*/")));
    free(name);
}

%%changes

/*
 * Where the SQL layer differs from the server's rules. Each entry names a
 * server rule and, for a changed alternative, its symbols as the server
 * grammar has them; "@TEXT@" in an action stands for the text the
 * generated action would build.
 */

@droprule statement_block statement_list

/* The statement dispatch: how each finished statement leaves the parser. */
@default statement { output_statement($1, 0, ECQXst_normal); $$ = nullptr; }
@action statement: %empty { $$ = nullptr; }
@action statement: select_statement { output_statement($1, 1, ECQXst_prepnormal); $$ = nullptr; }
@action statement: insert_statement { output_statement($1, 1, ECQXst_prepnormal); $$ = nullptr; }
@action statement: update_statement { output_statement($1, 1, ECQXst_prepnormal); $$ = nullptr; }
@action statement: delete_statement { output_statement($1, 1, ECQXst_prepnormal); $$ = nullptr; }
@action statement: discard_statement { output_statement($1, 1, ECQXst_normal); $$ = nullptr; }
@action statement: fetch_statement { fetch_cursor($1); $$ = nullptr; }
@action statement: close_statement { close_cursor($1); $$ = nullptr; }
@action statement: transaction_statement { output_transaction($1); $$ = nullptr; }
@action statement: declare_cursor_statement { declare_cursor($1); $$ = nullptr; }
@action statement: prepare_statement { $$ = nullptr; }
@action statement: deallocate_statement { output_deallocate_prepare_statement($1); $$ = nullptr; }
@action statement: show_statement
{
    /* SHOW ALL has no text: it is refused. */
    if ($1[0] != '\0')
        output_statement($1, 0, ECQXst_normal);
    else
        free($1);
    $$ = nullptr;
}
@action statement: create_assertion_statement
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    output_statement($1, 0, ECQXst_normal);
    $$ = nullptr;
}
@action statement: drop_assertion_statement
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    output_statement($1, 0, ECQXst_normal);
    $$ = nullptr;
}
/* EXECUTE with its USING and output lists is the embedded statement's. */
@drop statement: execute_statement

/* The keyword classes: the words the C rules use are let back in by name. */
@add column_identifier: ecqx_name_extra
@add type_or_function_name: ecqx_type_function_extra
@add column_label: ecqx_label_extra
@replace setting_name: column_identifier => ecqx_setting_name { $$ = $1; }

/* Host variables: an input is a constant operand, also where a signed integer stands. */
@add literal_constant: civarind
@add signed_integer_constant: civar

/* Output lists leave the text; INTO a table stays. */
@action into_option: INTO into_target { FoundInto = 1; $$ = @TEXT@; }
@add into_option: ecqx_into_list
@replace returning_option: RETURNING target_list => RETURNING target_list ecqx_into_list
{ free($3); $$ = cat2_str(mm_strdup("returning"), $2); }
@replace show_statement: SHOW setting_name => SHOW setting_name ecqx_into_list
{ free($3); $$ = cat2_str(mm_strdup("show"), $2); }
@replace show_statement: SHOW TIME ZONE => SHOW TIME ZONE ecqx_into_list
{ free($4); $$ = mm_strdup("show time zone"); }
@replace show_statement: SHOW TRANSACTION ISOLATION LEVEL => SHOW TRANSACTION ISOLATION LEVEL ecqx_into_list
{ free($5); $$ = mm_strdup("show transaction isolation level"); }
@replace show_statement: SHOW SESSION AUTHORIZATION => SHOW SESSION AUTHORIZATION ecqx_into_list
{ free($4); $$ = mm_strdup("show session authorization"); }
@action show_statement: SHOW ALL
{
    mmerror(EXIT_PARSE_ERROR, ET_ERROR, "SHOW ALL is not implemented");
    $$ = mm_strdup("");
}

/* CREATE TABLE AS: the query may not have INTO a table. */
@action create_table_as_statement: CREATE persistence_clause TABLE create_as_target AS select_statement optional_with_data
{
    if (FoundInto == 1)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "CREATE TABLE AS cannot specify INTO");
    $$ = @TEXT@;
}

/* Cursor names: a character variable names the cursor at run time. */
@action cursor_name: name { remember_cursor_name($1); $$ = $1; }
@add cursor_name: cvariable
{
    char *name = make2_str(mm_strdup(":"), $1);
    remember_cursor_name(name);
    free(name);
    /* The variable holding a varchar's name is the struct, not its text. */
    size_t len = strlen($1);
    if (len > 4 && strcmp($1 + len - 4, ".arr") == 0)
        $1[len - 4] = '\0';
    add_input($1, nullptr);
    free($1);
    $$ = mm_strdup("$0");
}
@action hold_option: %empty
{ $$ = mm_strdup(compat == COMPAT_INFORMIX_SE && autocommit ? "with hold" : ""); }

/* FETCH and MOVE: counts held in variables, the output list, FORWARD and BACKWARD alone. */
@action fetch_count: signed_integer_constant
{
    if ($1[0] == '$') {
        free($1);
        $$ = mm_strdup("$0");
    } else
        $$ = $1;
}
@replace fetch_statement: FETCH fetch_arguments => FETCH fetch_arguments ecqx_fetch_output
{ free($3); $$ = cat2_str(mm_strdup("fetch"), $2); }
@add fetch_statement: FETCH fetch_arguments { $$ = cat2_str(mm_strdup("fetch"), $2); }
@replace optional_from_or_in_keyword: %empty => %prec CURSOR_BEFORE_COUNT { $$ = mm_strdup(""); }
@action fetch_arguments: FORWARD optional_from_or_in_keyword cursor_name
{ $$ = cat_str(3, mm_strdup("forward"), mm_strdup($2[0] ? "from" : ""), $3); free($2); }
@action fetch_arguments: BACKWARD optional_from_or_in_keyword cursor_name
{ $$ = cat_str(3, mm_strdup("backward"), mm_strdup($2[0] ? "from" : ""), $3); free($2); }

/* PREPARE name AS statement and DEALLOCATE. */
@action prepare_statement: PREPARE name prepare_type_clause AS preparable_statement
{ prepare_as(prepared_name($2), $3, $5); $$ = mm_strdup(""); }
@replace deallocate_statement: DEALLOCATE name => DEALLOCATE ecqx_prepared_name { $$ = $2; }
@replace deallocate_statement: DEALLOCATE PREPARE name => DEALLOCATE PREPARE ecqx_prepared_name { $$ = $3; }
@action deallocate_statement: DEALLOCATE ALL { $$ = mm_strdup("all"); }
@action deallocate_statement: DEALLOCATE PREPARE ALL { $$ = mm_strdup("all"); }

/* Constructs passed to the server with a warning, or refused. */
@action set_variable_clause: CATALOG string_constant
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action foreign_key_match: MATCH PARTIAL
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action optional_recheck: RECHECK
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action view_check_option: WITH CHECK OPTION
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action view_check_option: WITH CASCADED CHECK OPTION
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action view_check_option: WITH LOCAL CHECK OPTION
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action expression: UNIQUE parenthesized_select
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action frame_option: RANGE frame_extent
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "unsupported feature will be passed to server");
    $$ = @TEXT@;
}
@action limit_clause: LIMIT limit_value ',' offset_value
{
    mmerror(EXIT_PARSE_ERROR, ET_WARNING, "no longer supported LIMIT #,# syntax passed to server");
    $$ = @TEXT@;
}
@action table_ref: parenthesized_select
{
    mmerror(EXIT_PARSE_ERROR, ET_ERROR, "subquery in FROM must have an alias");
    $$ = @TEXT@;
}
@action copy_statement: COPY optional_binary qualified_name optional_column_list optional_with_oids copy_direction copy_file_target optional_copy_delimiters optional_with_keyword copy_option_clause
{
    if (strcmp($6, "to") == 0 && strcmp($7, "stdin") == 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "COPY TO STDIN is not possible");
    else if (strcmp($6, "from") == 0 && strcmp($7, "stdout") == 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "COPY FROM STDOUT is not possible");
    else if (strcmp($6, "from") == 0 && strcmp($7, "stdin") == 0)
        mmerror(EXIT_PARSE_ERROR, ET_WARNING, "COPY FROM STDIN is not implemented");
    $$ = @TEXT@;
}
@action copy_statement: COPY parenthesized_select TO copy_file_target optional_with_keyword copy_option_clause
{
    if (strcmp($4, "stdin") == 0)
        mmerror(EXIT_PARSE_ERROR, ET_ERROR, "COPY TO STDIN is not possible");
    $$ = @TEXT@;
}
