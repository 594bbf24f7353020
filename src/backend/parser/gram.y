%{
/*
 * The SQL grammar: statement list, names and constants, and the statements
 * built on queries (SELECT, INSERT, UPDATE, DELETE, LOCK, DECLARE CURSOR),
 * with expressions, function calls and type names. Utility statements join
 * the statement rule and their own section below.
 *
 * The keyword token declarations and the four keyword-category rules are
 * written in by the build from parser/kwlist.def (markers below).
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/gramparse.h"
#include "parser/parser.h"
#include "parser/scansup.h"
#include "utils/int.h"

#include <cstring>

/* A nonterminal's location is that of its first symbol, or of the symbol before an empty one. */
#define YYLLOC_DEFAULT(Current, Rhs, N)          \
    do {                                         \
        if ((N) > 0)                             \
            (Current) = (Rhs)[1];                \
        else                                     \
            (Current) = (Rhs)[0];                \
    } while (0)

/*
 * The parser's stacks start at 200 entries and double up to 10000; needing
 * more is "memory exhausted". Grown stacks live in the memory context.
 */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define yyoverflow(msg, ss, ssize, vs, vsize, ls, lsize, stacksize) \
    grow_parser_stacks(yyscanner, msg, ss, ssize, vs, vsize, ls, lsize, stacksize)

template <typename State, typename Value, typename Location, typename Count>
static void grow_parser_stacks(core_yyscan_t yyscanner, const char *message, State **states,
                               size_t states_size, Value **values, size_t values_size,
                               Location **locations, size_t locations_size, Count *stacksize)
{
    if (*stacksize >= YYMAXDEPTH)
        base_yyerror(nullptr, yyscanner, message);
    Count new_size = *stacksize * 2;
    if (new_size > YYMAXDEPTH)
        new_size = YYMAXDEPTH;
    State *new_states = (State *) palloc(new_size * sizeof(State));
    memcpy(new_states, *states, states_size);
    *states = new_states;
    Value *new_values = (Value *) palloc(new_size * sizeof(Value));
    memcpy((void *) new_values, (const void *) *values, values_size);
    *values = new_values;
    Location *new_locations = (Location *) palloc(new_size * sizeof(Location));
    memcpy(new_locations, *locations, locations_size);
    *locations = new_locations;
    *stacksize = new_size;
}

/* The parent kind of a renamed object that lives in no other object. */
#define NO_PARENT_KIND ((ObjectKind) 0)

/* The trigger timing and event bits, those of the trigger catalog's type column. */
#define TRIGGER_TYPE_BEFORE (1 << 1)
#define TRIGGER_TYPE_INSERT (1 << 2)
#define TRIGGER_TYPE_DELETE (1 << 3)
#define TRIGGER_TYPE_UPDATE (1 << 4)
#define TRIGGER_TYPE_TRUNCATE (1 << 5)
#define TRIGGER_TYPE_INSTEAD (1 << 6)

/* The constraint attribute bits of the table-definition rules. */
#define CAS_NOT_DEFERRABLE 0x01
#define CAS_DEFERRABLE 0x02
#define CAS_INITIALLY_IMMEDIATE 0x04
#define CAS_INITIALLY_DEFERRED 0x08
#define CAS_NOT_VALID 0x10
#define CAS_NO_INHERIT 0x20

#define parser_yyerror(msg) scanner_yyerror(msg, yyscanner)
#define parser_errposition(pos) scanner_errposition(pos, yyscanner)

/* Window frame bound carriers and the (offset, count) pair travel between rules. */
static Node *makeColumnRef(char *colname, List *indirection, int location, core_yyscan_t yyscanner);
static Node *makeTypeCast(Node *arg, TypeName *typname, int location);
static Node *makeStringConst(char *str, int location);
static Node *makeStringConstCast(char *str, int location, TypeName *typname);
static Node *makeIntConst(int val, int location);
static Node *makeFloatConst(char *str, int location);
static Node *makeBitStringConst(char *str, int location);
static Node *makeNullAConst(int location);
static Node *makeSetToDefault(int location);
static Node *makeAConst(Value *v, int location);
static Node *makeBoolAConst(bool state, int location);
static FuncCall *makeOverlaps(List *largs, List *rargs, int location, core_yyscan_t yyscanner);
static void check_qualified_name(List *names, core_yyscan_t yyscanner);
static List *check_func_name(List *names, core_yyscan_t yyscanner);
static List *check_indirection(List *indirection, core_yyscan_t yyscanner);
static void insertSelectOptions(SelectStmt *stmt, List *sortClause, List *lockingClause,
                                Node *limitOffset, Node *limitCount, WithClause *withClause,
                                core_yyscan_t yyscanner);
static Node *makeSetOp(SetOperationKind op, bool all, Node *larg, Node *rarg);
static Node *doNegate(Node *n, int location);
static void doNegateFloat(Value *v);
static Node *makeAArrayExpr(List *elements, int location);
static Node *makeXmlExpr(XmlOperation op, char *name, List *named_args, List *args, int location);
static FuncCall *makeFuncCall(List *name, List *args, int location);
static char *NameListToString(List *names);
static RangeVar *makeQualifiedRangeVar(char *first, List *indirection, int location,
                                       core_yyscan_t yyscanner);
static Node *makeTransactionStmt(TransactionKind kind, List *options, char *gid);
static List *savepointOption(char *name);
static VacuumStmt *makeVacuumStmt(int options, bool full, bool freeze, bool verbose,
                                  RangeVar *relation);
static VacuumStmt *makeVacuumOptionStmt(int options, RangeVar *relation, List *columns);
static Node *makeExplainStmt(Node *query, List *options);
static Node *makeDiscardStmt(DiscardTarget target);
static Node *makeShowStmt(char *name);
static Node *makeResetStmt(SetCommandKind kind, char *name);
static Node *makeDropStmt(ObjectKind kind, List *objects, List *arguments, DropMode mode,
                          bool if_exists, bool concurrently);
static FetchStmt *makeFetchStmt(FetchDirectionKind direction, int64 how_many, char *portalname);
static int64 fetch_count_value(const char *digits, bool negate, int location, core_yyscan_t yyscanner);
static FunctionParameter *makeFunctionParameter(char *name, TypeName *type, FunctionArgMode mode);
static GrantStmt *makeGrantStmt(bool is_grant, List *privileges, PrivilegeTarget target,
                                List *grantees, bool grant_option, DropMode mode);
static AccessPriv *makeAccessPriv(char *name, List *columns);
static Node *makeGrantee(char *role);
static Node *makeCreateRoleStmt(RoleStmtKind kind, char *role, List *options);
static Node *makeAlterRoleStmt(char *role, List *options, int action);
static DefElem *makeRoleWordOption(const char *word, int location, core_yyscan_t yyscanner);
static VariableSetStmt *makeSetStmt(SetCommandKind kind, char *name, List *args);
static void checkTimeZoneInterval(List *fields, int location, core_yyscan_t yyscanner);
static Node *makeIntervalConst(TypeName *type, char *str, int location, List *fields,
                               int precision, int precision_location, core_yyscan_t yyscanner);
static Node *makeCreateStmt(int persistence, RangeVar *relation, List *elements, List *inherits,
                            TypeName *of, List *options, int oncommit, char *tablespace,
                            bool if_not_exists);
static Node *makeColumnDeclaration(char *name, TypeName *type, List *fdwoptions, List *qualifiers,
                                   core_yyscan_t yyscanner);
static Constraint *makeConstraint(ConstraintKind kind, int location);
static int addConstraintAttribute(int bits, int bit, int location, core_yyscan_t yyscanner);
static IndexElem *makeIndexElem(char *name, Node *expr, List *collation, List *opclass,
                                int ordering, int nulls_ordering);
static Node *makeViewStmt(int persistence, RangeVar *view, List *aliases, List *options,
                          Node *query, bool replace);
[[noreturn]] static void viewCheckOptionRefused();
static CreateTrigStmt *makeTriggerStmt(char *name, List *events, RangeVar *relation, Node *when,
                                       List *function, List *arguments);
static Node *makeDefineStmt(ObjectKind kind, bool old_syntax, List *name, List *args,
                            List *definition);
static Node *makeAlterEnumStmt(List *type_name, char *label, char *neighbor, bool after);
static CreateOpClassItem *makeOpClassItem(OpClassItemKind kind, List *name, List *args, int number,
                                          List *order_family);
static Node *makeAlterOpFamilyStmt(List *family, char *method, bool is_drop, List *items);
static Node *makeRenameStmt(ObjectKind kind, ObjectKind parent_kind, RangeVar *relation,
                            List *object_name, List *object_args, char *old_name, char *new_name,
                            bool if_exists);
static Node *makeTableSpaceOptionsStmt(char *name, List *options, bool is_reset);
static Node *makeAlterSchemaStmt(ObjectKind kind, RangeVar *relation, List *object_name,
                                 List *object_args, char *access_method, char *new_schema,
                                 bool if_exists);
static Node *makeAlterOwnerStmt(ObjectKind kind, List *object_name, List *object_args,
                                char *access_method, char *new_owner);
static Node *makeAlterDomainStmt(char subtype, List *domain, char *name, Node *def, DropMode mode,
                                 bool if_exists);
static Node *makeTSConfigurationStmt(List *name, List *token_types, List *dictionaries,
                                     bool override, bool replace, bool if_exists);
static Node *makeCastStmt(TypeName *source, TypeName *target, FuncWithArgs *func, int context,
                          bool inout);
static Node *makeReindexStmt(ObjectKind kind, RangeVar *relation, char *name, bool system_catalogs,
                             bool user_tables);
static Node *makeAlterTableStmt(RangeVar *relation, List *commands, ObjectKind kind, bool if_exists);
static Node *makeAlterTableCmd(AlterTableCommandKind kind, char *name, Node *def,
                               DropMode mode = DROP_RESTRICT, bool if_exists = false);
static Node *makeTypeChange(TypeName *type, List *collation, int collate_location,
                            Node *using_expression);
static CollateClause *makeCollateClause(List *collation, int location);
/* An option of a fixed name. */
static DefElem *makeOption(const char *name, Node *value);
static Node *makeAlterSeqStmt(RangeVar *sequence, List *options, bool if_exists);
static Node *makeCreateFunctionStmt(bool replace, List *name, List *parameters, TypeName *result,
                                    List *options, List *with_options);
static Node *makeCreatePLangStmt(bool replace, char *name, List *handler, List *inline_handler,
                                 List *validator, bool trusted);
static Node *makeCreateExtensionStmt(char *name, bool if_not_exists, List *options);
static Node *makeAlterFdwStmt(char *name, List *function_options, List *options);
static Node *makeAlterServerStmt(char *name, char *version, List *options, bool has_version);
static Node *makeForeignTableStmt(RangeVar *relation, List *columns, char *server, List *options,
                                  bool if_not_exists);
static Node *makeDropMappingStmt(char *user, char *server, bool if_exists);
static Node *makeDropRoleStmt(List *roles, bool if_exists);
/* Used by the definition statements. */
static RangeVar *makeRangeVarFromAnyName(List *names, int location, core_yyscan_t yyscanner);
[[maybe_unused]] static List *extractArgTypes(List *parameters);
static List *mergeTabfuncsParameters(List *func_args, List *columns);
static TypeName *TabfuncsTypeName(List *columns);
static void SplitColQualList(List *qualList, List **constraintList,
                                              CollateClause **collClause,
                                              core_yyscan_t yyscanner);
static void processCASbits(int cas_bits, int location, const char *constrType,
                                            bool *deferrable, bool *initdeferred, bool *not_valid,
                                            bool *no_inherit, core_yyscan_t yyscanner);

%}

%code requires {
#include "nodes/parsenodes.h"
#include "parser/scanner.h"

/* An object named by COMMENT or SECURITY LABEL: its kind, name list and arguments. */
struct ObjectReference {
    ObjectKind kind;
    List *name;
    List *args;
};

/* The objects of GRANT and REVOKE, copied into the statement. */
struct PrivilegeTarget {
    GrantTargetKind targtype;
    GrantObjectKind objtype;
    List *objects;
};
}

%define api.header.include {"parser/gram.h"}
%define api.pure full
%define api.prefix {base_yy}
%define api.token.prefix {TK_}
%define api.location.type {int}
%define parse.error simple
%expect 0
%locations
%parse-param {core_yyscan_t yyscanner}
%lex-param {core_yyscan_t yyscanner}

%union {
    core_YYSTYPE core_yystype;
    /* the scanner's three members come first, in the same places */
    int ival;
    char *str;
    const char *keyword;

    bool boolean;
    Node *node;
    List *list;
    Value *value;
    TypeName *typnam;
    RangeVar *range;
    Alias *alias;
    ResTarget *target;
    SortBy *sortby;
    WindowDef *windef;
    JoinExpr *jexpr;
    IntoClause *into;
    WithClause *with;
    FuncCall *funccall;
    InsertStmt *istmt;
    ColumnDef *coldef;
    SelectStmt *select;
    FetchStmt *fetch;
    FunctionParameter *fparam;
    ObjectReference object;
    PrivilegeTarget privtarget;
    GrantStmt *grant;
    DefElem *defelt;
    VariableSetStmt *setstmt;
    CreateOpClassItem *opclassitem;
    int64 count;
}

%type <node> statement preparable_statement
%type <node> select_statement select_core select_primary unparenthesized_select
             parenthesized_select values_clause
%type <node> insert_statement update_statement delete_statement lock_statement
             declare_cursor_statement
%type <node> notify_statement listen_statement unlisten_statement transaction_statement
             load_statement drop_database_statement cluster_statement vacuum_statement
             analyze_statement explain_statement explainable_statement prepare_statement
             execute_statement deallocate_statement checkpoint_statement discard_statement
             set_constraints_statement show_statement reset_statement transaction_mode_item
             explain_option explain_option_argument
%type <list> transaction_mode_list transaction_mode_list_or_empty explain_option_list
             prepare_type_clause execute_parameter_clause constraints_set_target
%type <str> notify_payload isolation_level cluster_index_specification explain_option_name
            word_or_string boolean_or_word setting_name
%type <ival> vacuum_option_list vacuum_option
%type <boolean> optional_verbose optional_full optional_freeze constraints_set_mode
%type <value> numeric_value
%type <node> drop_statement drop_owned_statement reassign_owned_statement truncate_statement
             comment_statement security_label_statement fetch_statement
%type <fetch> fetch_arguments
%type <count> fetch_count
%type <object> commentable_object labelable_object function_object
%type <ival> droppable_object_kind text_search_object_kind commentable_object_kind
             labelable_object_kind optional_drop_behavior parameter_mode
%type <boolean> identity_restart_option
%type <str> comment_text optional_label_provider access_method_name
%type <list> dotted_name_list aggregate_argument_types function_parameters
             function_parameter_list operator_name operator_argument_types
%type <fparam> function_parameter
%type <typnam> function_type
%type <node> grant_statement revoke_statement grant_role_statement revoke_role_statement
             alter_default_privileges_statement privilege default_privileges_option
             function_signature
%type <grant> default_privileges_action
%type <privtarget> privilege_target
%type <list> privilege_spec privilege_list grantee_list default_privileges_option_list
             column_list optional_column_list numeric_value_list function_signature_list
%type <node> grantee
%type <boolean> optional_grant_option optional_admin_option
%type <str> optional_granted_by role_identifier
%type <ival> default_privileges_object_kind
%type <node> create_role_statement alter_role_statement drop_role_statement
             create_schema_statement create_database_statement alter_database_statement
             set_statement schema_element setting_value time_zone_value
%type <defelt> role_option create_role_option create_database_option connection_limit_option
%type <list> create_role_option_list alter_role_option_list schema_element_list
             create_database_option_list alter_database_option_list setting_value_list
%type <str> optional_in_database optional_schema_name optional_encoding
%type <ival> add_or_drop
%type <setstmt> set_command_body set_or_reset_clause set_variable_clause
                function_set_or_reset_clause
%type <node> create_view_statement create_table_statement create_table_as_statement table_element typed_element
             column_declaration column_options_declaration column_qualifier column_constraint_body
             constraint_timing like_clause table_constraint table_constraint_body
             exclusion_element optional_exclusion_where relation_option generic_option
             definition_element definition_value index_element
%type <ival> persistence_clause like_option_list like_option foreign_key_match
             foreign_key_actions update_action_clause delete_action_clause referential_action
             constraint_attribute_set constraint_attribute on_commit_clause
%type <list> optional_table_element_list table_element_list optional_typed_element_list
             typed_element_list column_qualifier_list exclusion_element_list optional_inherits
             optional_table_with relation_options optional_relation_options relation_option_list
             optional_generic_options generic_option_list definition_clause
             definition_element_list optional_with_definition optional_collation
             optional_operator_class
%type <str> optional_tablespace optional_index_tablespace existing_index_clause
            optional_access_method
%type <boolean> optional_no_inherit optional_with_data
%type <into> create_as_target
%type <node> create_trigger_statement drop_trigger_statement create_assertion_statement
             drop_assertion_statement trigger_when_clause trigger_argument
%type <ival> trigger_timing
%type <list> trigger_event_list trigger_event trigger_argument_list
%type <boolean> trigger_level_clause trigger_level
%type <range> optional_constraint_from_table
%type <node> define_statement old_style_aggregate_element alter_enum_statement
             create_operator_class_statement create_operator_family_statement
             alter_operator_family_statement drop_operator_class_statement
%type <list> old_style_aggregate_definition old_style_aggregate_list
             optional_column_definition_list optional_enum_label_list enum_label_list
             operator_class_item_list optional_operator_family operator_purpose
             operator_family_drop_item_list
%type <opclassitem> operator_class_item operator_family_drop_item
%type <boolean> optional_default optional_recheck
%type <ival> operator_class_or_family
%type <node> rename_statement alter_object_schema_statement alter_owner_statement
             create_rule_statement drop_rule_statement rule_action_statement
             rule_action_statement_or_empty
%type <boolean> optional_or_replace rule_instead_option
%type <ival> rule_event
%type <list> rule_action_list rule_action_sequence
%type <node> create_domain_statement alter_domain_statement column_default_change
             alter_text_search_dictionary_statement alter_text_search_configuration_statement
             create_conversion_statement
%type <node> close_statement create_tablespace_statement drop_tablespace_statement
%type <str> optional_tablespace_owner
%type <node> drop_function_statement do_statement do_option create_cast_statement
             reindex_statement
%type <list> do_option_list
%type <ival> cast_context reindex_target_kind
%type <node> alter_table_statement alter_foreign_table_statement alter_composite_type_statement
             alter_table_command attribute_command optional_using_expression generic_option_change
             create_index_statement copy_statement create_sequence_statement
             alter_sequence_statement sequence_option generic_copy_option
             generic_copy_option_value
%type <list> alter_table_command_list attribute_command_list generic_option_changes
             generic_option_change_list index_element_list copy_option_clause
             legacy_copy_option_list generic_copy_option_list generic_copy_value_list
             optional_sequence_option_list sequence_option_list
%type <defelt> optional_binary optional_with_oids optional_copy_delimiters legacy_copy_option
%type <boolean> optional_unique optional_concurrently copy_direction
%type <str> optional_index_name copy_file_target
%type <node> create_function_statement alter_function_statement create_language_statement
             drop_language_statement create_extension_statement alter_extension_update_statement
             alter_extension_contents_statement create_wrapper_statement drop_wrapper_statement
             alter_wrapper_statement create_server_statement drop_server_statement
             alter_server_statement create_foreign_table_statement create_user_mapping_statement
             drop_user_mapping_statement alter_user_mapping_statement table_function_column
%type <fparam> parameter_with_default
%type <defelt> create_function_option common_function_option create_extension_option
               update_extension_option wrapper_function_option
%type <list> function_parameters_with_defaults parameter_with_default_list
             table_function_column_list create_function_option_list function_body
             alter_function_option_list handler_function_name optional_inline_handler
             validator_clause optional_validator create_extension_option_list
             update_extension_option_list wrapper_function_option_list
             optional_wrapper_function_options foreign_table_element_clause
             foreign_table_element_list
%type <boolean> optional_trusted
%type <object> extension_member
%type <str> optional_server_type server_version optional_server_version mapping_user
%type <istmt> insert_source
%type <list> insert_target_list set_clause_list set_clause multiple_set_clause set_target_list
             returning_option using_option
%type <target> insert_target_item single_set_clause set_target
%type <node> where_or_current_option
%type <ival> lock_mode lock_mode_option cursor_options hold_option
%type <str> cursor_name

%type <list> statement_list qualified_name_list name_list function_name
%type <range> qualified_name relation_expr target_relation into_target
%type <str> name attribute_name column_identifier target_alias type_or_function_name column_label
            string_constant
%type <keyword> unreserved_keyword unreserved_keyword_but_set column_name_keyword type_or_function_name_keyword
                reserved_keyword
%type <ival> integer_constant signed_integer_constant
%type <node> literal_constant

%type <with> with_clause with_option
%type <list> cte_list
%type <node> common_table_expr
%type <list> optional_column_name_list
%type <into> into_option
%type <list> target_list distinct_option from_option from_list group_option
             order_by_option order_by_clause sort_item_list limit_offset limit_offset_option
             locking_option locking_clause locking_item_list locked_relations_option
             window_option window_definition_list partition_option relation_expr_list
             column_definition_list values_row
             expression_or_default_list
%type <target> target_element
%type <node> table_ref joined_table join_condition where_option having_option
             limit_clause offset_clause limit_value offset_value fetch_count_option
             offset_row_count locking_item function_table expression_or_default
%type <alias> alias_clause
%type <ival> join_type sort_direction nulls_order
%type <boolean> set_quantifier nowait_option
%type <sortby> sort_item
%type <windef> window_definition over_option window_specification frame_option frame_extent
               frame_bound
%type <str> existing_window_name_option
%type <coldef> column_definition
%type <list> optional_collate_clause

%type <typnam> type_name simple_type_name const_type_name generic_type numeric_type bit_type
               const_bit_type bit_type_with_length bit_type_without_length character_type
               const_character_type character_type_with_length character_type_without_length
               datetime_type interval_keyword
%type <list> array_bounds_option type_modifiers_option interval_fields_option interval_second
             dotted_suffix type_name_list
%type <str> character_type_word charset_option
%type <boolean> varying_option time_zone_option
%type <ival> float_precision_option

%type <node> expression restricted_expression primary_expression function_expression
             column_reference case_expression case_argument_option else_option when_clause
             array_expression in_expression indirection_element function_argument
             xml_attribute_item xml_root_version xml_root_standalone_option
             xml_passing_clause
%type <list> expression_list indirection indirection_option row_constructor
             when_clause_list array_expression_list qualified_operator qualified_all_operator
             subquery_operator any_operator dotted_name function_argument_list
             extract_list overlay_list position_list substring_list trim_list
             xml_attributes xml_attribute_list
%type <node> overlay_placing substring_from substring_for
%type <str> all_operator math_operator extract_field parameter_name
%type <ival> sublink_quantifier xml_document_or_content
%type <boolean> xml_whitespace_option

/* Tokens made by the scanner; keyword tokens follow. */
%token <str> IDENTIFIER FLOAT_LITERAL STRING_LITERAL BIT_LITERAL HEX_LITERAL OPERATOR_SYMBOL
%token <ival> INTEGER_LITERAL PARAMETER_REF
%token CAST_OPERATOR DOUBLE_DOT ASSIGN_OPERATOR

/*@KEYWORD_TOKENS@*/

/* Made by the token filter from two keywords. */
%token NULLS_FIRST_WORDS NULLS_LAST_WORDS WITH_TIME_WORDS

/* Precedence markers only; the scanner never makes them. */
%token POSTFIX_PRECEDENCE UNARY_MINUS_PRECEDENCE

/*
 * Set operations: UNION and EXCEPT alike, INTERSECT binding more tightly.
 * These are not expression operators; they only order the query levels.
 */
%left UNION EXCEPT
%left INTERSECT

/* Operator precedence, loosest first. */
%left OR
%left AND
%right NOT
%right '='
%nonassoc '<' '>'
%nonassoc LIKE ILIKE SIMILAR
%nonassoc ESCAPE
%nonassoc BETWEEN IN
/*
 * Not expression operators: joins group to the left, and a postfix operator
 * before a join keyword or an XML whitespace option is finished first.
 */
%left JOIN CROSS LEFT FULL RIGHT INNER NATURAL PRESERVE STRIP
%left POSTFIX_PRECEDENCE
%nonassoc UNBOUNDED
/* NULL after a postfix operator in a DEFAULT expression is the NULL constraint's. */
%nonassoc IDENTIFIER NULL PARTITION RANGE ROWS PRECEDING FOLLOWING
%left OPERATOR_SYMBOL OPERATOR
%nonassoc NOTNULL ISNULL
%nonassoc IS
%left '+' '-'
%left '*' '/' '%'
%left '^'
%left AT
%left COLLATE
%right UNARY_MINUS_PRECEDENCE
%left CAST_OPERATOR
/*
 * OPERATOR followed by a parenthesis is the operator form, never a function
 * named operator; a parenthesized query inside parentheses stays a query.
 */
%left '(' ')'

%%

/* ---- statement list ---- */

statement_block:
    statement_list
        { qx_yyget_extra(yyscanner)->parsetree = $1; }
    ;

statement_list:
    statement_list ';' statement
        { $$ = $3 != nullptr ? lappend($1, $3) : $1; }
    | statement
        { $$ = $1 != nullptr ? list_make1($1) : NIL; }
    ;

/*
 * Every statement kind is one alternative here. The utility statements are
 * added beside the query statements.
 */
statement:
    select_statement
    | insert_statement
    | update_statement
    | delete_statement
    | lock_statement
    | declare_cursor_statement
    | notify_statement
    | listen_statement
    | unlisten_statement
    | transaction_statement
    | load_statement
    | drop_database_statement
    | cluster_statement
    | vacuum_statement
    | analyze_statement
    | explain_statement
    | prepare_statement
    | execute_statement
    | deallocate_statement
    | checkpoint_statement
    | discard_statement
    | set_constraints_statement
    | show_statement
    | reset_statement
    | drop_statement
    | drop_owned_statement
    | reassign_owned_statement
    | truncate_statement
    | comment_statement
    | security_label_statement
    | fetch_statement
    | grant_statement
    | revoke_statement
    | grant_role_statement
    | revoke_role_statement
    | alter_default_privileges_statement
    | create_role_statement
    | alter_role_statement
    | drop_role_statement
    | create_schema_statement
    | create_database_statement
    | alter_database_statement
    | set_statement
    | create_table_statement
    | create_table_as_statement
    | create_view_statement
    | create_trigger_statement
    | drop_trigger_statement
    | create_assertion_statement
    | drop_assertion_statement
    | define_statement
    | alter_enum_statement
    | create_operator_class_statement
    | create_operator_family_statement
    | alter_operator_family_statement
    | drop_operator_class_statement
    | rename_statement
    | alter_object_schema_statement
    | alter_owner_statement
    | create_rule_statement
    | drop_rule_statement
    | create_domain_statement
    | alter_domain_statement
    | alter_text_search_dictionary_statement
    | alter_text_search_configuration_statement
    | create_conversion_statement
    | close_statement
    | create_tablespace_statement
    | drop_tablespace_statement
    | drop_function_statement
    | do_statement
    | create_cast_statement
    | reindex_statement
    | alter_table_statement
    | alter_foreign_table_statement
    | alter_composite_type_statement
    | create_index_statement
    | copy_statement
    | create_sequence_statement
    | alter_sequence_statement
    | create_function_statement
    | alter_function_statement
    | create_language_statement
    | drop_language_statement
    | create_extension_statement
    | alter_extension_update_statement
    | alter_extension_contents_statement
    | create_wrapper_statement
    | drop_wrapper_statement
    | alter_wrapper_statement
    | create_server_statement
    | drop_server_statement
    | alter_server_statement
    | create_foreign_table_statement
    | create_user_mapping_statement
    | drop_user_mapping_statement
    | alter_user_mapping_statement
    | %empty
        { $$ = nullptr; }
    ;

/* Statements that WITH, EXPLAIN and PREPARE may hold. */
preparable_statement:
    select_statement
    | insert_statement
    | update_statement
    | delete_statement
    ;

/* ---- INSERT, UPDATE, DELETE, LOCK, DECLARE CURSOR ---- */

insert_statement:
    with_option INSERT INTO qualified_name insert_source returning_option
        {
            $5->relation = $4;
            $5->returningList = $6;
            $5->withClause = $1;
            $$ = (Node *) $5;
        }
    ;

insert_source:
    select_statement
        {
            $$ = makeNode(InsertStmt);
            $$->sourceSelect = $1;
        }
    | '(' insert_target_list ')' select_statement
        {
            $$ = makeNode(InsertStmt);
            $$->columnList = $2;
            $$->sourceSelect = $4;
        }
    | DEFAULT VALUES
        { $$ = makeNode(InsertStmt); }
    ;

insert_target_list:
    insert_target_item
        { $$ = list_make1($1); }
    | insert_target_list ',' insert_target_item
        { $$ = lappend($1, $3); }
    ;

insert_target_item:
    column_identifier indirection_option
        {
            $$ = makeNode(ResTarget);
            $$->name = $1;
            $$->indirection = check_indirection($2, yyscanner);
            $$->location = @1;
        }
    ;

returning_option:
    RETURNING target_list   { $$ = $2; }
    | %empty                { $$ = NIL; }
    ;

delete_statement:
    with_option DELETE FROM target_relation using_option where_or_current_option returning_option
        {
            DeleteStmt *n = makeNode(DeleteStmt);
            n->relation = $4;
            n->usingList = $5;
            n->whereClause = $6;
            n->returningList = $7;
            n->withClause = $1;
            $$ = (Node *) n;
        }
    ;

using_option:
    USING from_list     { $$ = $2; }
    | %empty            { $$ = NIL; }
    ;

update_statement:
    with_option UPDATE target_relation SET set_clause_list from_option where_or_current_option
    returning_option
        {
            UpdateStmt *n = makeNode(UpdateStmt);
            n->relation = $3;
            n->targetList = $5;
            n->fromClause = $6;
            n->whereClause = $7;
            n->returningList = $8;
            n->withClause = $1;
            $$ = (Node *) n;
        }
    ;

set_clause_list:
    set_clause
    | set_clause_list ',' set_clause    { $$ = list_concat($1, $3); }
    ;

set_clause:
    single_set_clause       { $$ = list_make1($1); }
    | multiple_set_clause
    ;

single_set_clause:
    set_target '=' expression_or_default
        {
            $$ = $1;
            $$->val = $3;
        }
    ;

multiple_set_clause:
    '(' set_target_list ')' '=' values_row
        {
            if (list_length($2) != list_length($5))
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("number of columns does not match number of values"),
                                parser_errposition(@1)));
            ListItem *value = list_head($5);
            ListItem *cell;
            foreach (cell, $2) {
                ResTarget *target = (ResTarget *) lfirst(cell);
                target->val = (Node *) lfirst(value);
                value = lnext(value);
            }
            $$ = $2;
        }
    ;

set_target:
    column_identifier indirection_option
        {
            $$ = makeNode(ResTarget);
            $$->name = $1;
            $$->indirection = check_indirection($2, yyscanner);
            $$->val = nullptr;
            $$->location = @1;
        }
    ;

set_target_list:
    set_target                          { $$ = list_make1($1); }
    | set_target_list ',' set_target    { $$ = lappend($1, $3); }
    ;

where_or_current_option:
    WHERE expression        { $$ = $2; }
    | WHERE CURRENT OF cursor_name
        {
            CurrentOfExpr *n = makeNode(CurrentOfExpr);
            n->cvarno = 0;
            n->cursor_name = $4;
            n->cursor_param = 0;
            $$ = (Node *) n;
        }
    | %empty                { $$ = nullptr; }
    ;

lock_statement:
    LOCK table_keyword_option relation_expr_list lock_mode_option nowait_option
        {
            LockStmt *n = makeNode(LockStmt);
            n->relations = $3;
            n->mode = $4;
            n->nowait = $5;
            $$ = (Node *) n;
        }
    ;

lock_mode_option:
    IN lock_mode MODE   { $$ = $2; }
    | %empty            { $$ = 8; }
    ;

lock_mode:
    ACCESS SHARE                { $$ = 1; }
    | ROW SHARE                 { $$ = 2; }
    | ROW EXCLUSIVE             { $$ = 3; }
    | SHARE UPDATE EXCLUSIVE    { $$ = 4; }
    | SHARE                     { $$ = 5; }
    | SHARE ROW EXCLUSIVE       { $$ = 6; }
    | EXCLUSIVE                 { $$ = 7; }
    | ACCESS EXCLUSIVE          { $$ = 8; }
    ;

declare_cursor_statement:
    DECLARE cursor_name cursor_options CURSOR hold_option FOR select_statement
        {
            DeclareCursorStmt *n = makeNode(DeclareCursorStmt);
            n->portalname = $2;
            n->options = $3 | $5 | CURSOR_OPT_FAST_PLAN;
            n->query = $7;
            $$ = (Node *) n;
        }
    ;

cursor_name:
    name
    ;

cursor_options:
    %empty                          { $$ = 0; }
    | cursor_options NO SCROLL      { $$ = $1 | CURSOR_OPT_NO_SCROLL; }
    | cursor_options SCROLL         { $$ = $1 | CURSOR_OPT_SCROLL; }
    | cursor_options BINARY         { $$ = $1 | CURSOR_OPT_BINARY; }
    | cursor_options INSENSITIVE    { $$ = $1 | CURSOR_OPT_INSENSITIVE; }
    ;

hold_option:
    %empty              { $$ = 0; }
    | WITH HOLD         { $$ = CURSOR_OPT_HOLD; }
    | WITHOUT HOLD      { $$ = 0; }
    ;

/* ---- notifications, transactions, maintenance, prepared statements ---- */

notify_statement:
    NOTIFY column_identifier notify_payload
        {
            NotifyStmt *n = makeNode(NotifyStmt);
            n->conditionname = $2;
            n->payload = $3;
            $$ = (Node *) n;
        }
    ;

notify_payload:
    ',' string_constant     { $$ = $2; }
    | %empty                { $$ = nullptr; }
    ;

listen_statement:
    LISTEN column_identifier
        {
            ListenStmt *n = makeNode(ListenStmt);
            n->conditionname = $2;
            $$ = (Node *) n;
        }
    ;

unlisten_statement:
    UNLISTEN column_identifier
        {
            UnlistenStmt *n = makeNode(UnlistenStmt);
            n->conditionname = $2;
            $$ = (Node *) n;
        }
    | UNLISTEN '*'
        {
            $$ = (Node *) makeNode(UnlistenStmt);
        }
    ;

transaction_statement:
    ABORT optional_transaction_keyword
        { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK, NIL, nullptr); }
    | BEGIN optional_transaction_keyword transaction_mode_list_or_empty
        { $$ = makeTransactionStmt(TRANS_STMT_BEGIN, $3, nullptr); }
    | START TRANSACTION transaction_mode_list_or_empty
        { $$ = makeTransactionStmt(TRANS_STMT_START, $3, nullptr); }
    | COMMIT optional_transaction_keyword
        { $$ = makeTransactionStmt(TRANS_STMT_COMMIT, NIL, nullptr); }
    | END optional_transaction_keyword
        { $$ = makeTransactionStmt(TRANS_STMT_COMMIT, NIL, nullptr); }
    | ROLLBACK optional_transaction_keyword
        { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK, NIL, nullptr); }
    | SAVEPOINT column_identifier
        { $$ = makeTransactionStmt(TRANS_STMT_SAVEPOINT, savepointOption($2), nullptr); }
    | RELEASE SAVEPOINT column_identifier
        { $$ = makeTransactionStmt(TRANS_STMT_RELEASE, savepointOption($3), nullptr); }
    | RELEASE column_identifier
        { $$ = makeTransactionStmt(TRANS_STMT_RELEASE, savepointOption($2), nullptr); }
    | ROLLBACK optional_transaction_keyword TO SAVEPOINT column_identifier
        { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_TO, savepointOption($5), nullptr); }
    | ROLLBACK optional_transaction_keyword TO column_identifier
        { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_TO, savepointOption($4), nullptr); }
    | PREPARE TRANSACTION string_constant
        { $$ = makeTransactionStmt(TRANS_STMT_PREPARE, NIL, $3); }
    | COMMIT PREPARED string_constant
        { $$ = makeTransactionStmt(TRANS_STMT_COMMIT_PREPARED, NIL, $3); }
    | ROLLBACK PREPARED string_constant
        { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_PREPARED, NIL, $3); }
    ;

optional_transaction_keyword:
    WORK
    | TRANSACTION
    | %empty
    ;

transaction_mode_item:
    ISOLATION LEVEL isolation_level
        { $$ = (Node *) makeOption("transaction_isolation", makeStringConst($3, @3)); }
    | READ ONLY
        { $$ = (Node *) makeOption("transaction_read_only", makeIntConst(1, @1)); }
    | READ WRITE
        { $$ = (Node *) makeOption("transaction_read_only", makeIntConst(0, @1)); }
    | DEFERRABLE
        { $$ = (Node *) makeOption("transaction_deferrable", makeIntConst(1, @1)); }
    | NOT DEFERRABLE
        { $$ = (Node *) makeOption("transaction_deferrable", makeIntConst(0, @1)); }
    ;

/* Modes may be separated by commas or simply follow one another. */
transaction_mode_list:
    transaction_mode_item                               { $$ = list_make1($1); }
    | transaction_mode_list ',' transaction_mode_item   { $$ = lappend($1, $3); }
    | transaction_mode_list transaction_mode_item       { $$ = lappend($1, $2); }
    ;

transaction_mode_list_or_empty:
    transaction_mode_list
    | %empty                { $$ = NIL; }
    ;

isolation_level:
    READ UNCOMMITTED        { $$ = pstrdup("read uncommitted"); }
    | READ COMMITTED        { $$ = pstrdup("read committed"); }
    | REPEATABLE READ       { $$ = pstrdup("repeatable read"); }
    | SERIALIZABLE          { $$ = pstrdup("serializable"); }
    ;

load_statement:
    LOAD string_constant
        {
            LoadStmt *n = makeNode(LoadStmt);
            n->filename = $2;
            $$ = (Node *) n;
        }
    ;

drop_database_statement:
    DROP DATABASE name
        {
            DbdropStmt *n = makeNode(DbdropStmt);
            n->dbname = $3;
            n->if_exists = false;
            $$ = (Node *) n;
        }
    | DROP DATABASE IF EXISTS name
        {
            DbdropStmt *n = makeNode(DbdropStmt);
            n->dbname = $5;
            n->if_exists = true;
            $$ = (Node *) n;
        }
    ;

cluster_statement:
    CLUSTER optional_verbose qualified_name cluster_index_specification
        {
            ClusterStmt *n = makeNode(ClusterStmt);
            n->relation = $3;
            n->indexname = $4;
            n->verbose = $2;
            $$ = (Node *) n;
        }
    | CLUSTER optional_verbose
        {
            ClusterStmt *n = makeNode(ClusterStmt);
            n->verbose = $2;
            $$ = (Node *) n;
        }
    | CLUSTER optional_verbose name ON qualified_name
        {
            ClusterStmt *n = makeNode(ClusterStmt);
            n->relation = $5;
            n->indexname = $3;
            n->verbose = $2;
            $$ = (Node *) n;
        }
    ;

cluster_index_specification:
    USING name              { $$ = $2; }
    | %empty                { $$ = nullptr; }
    ;

/*
 * In the word forms FREEZE sets the freeze ages only; in the parenthesized
 * form the freeze bit sets both.
 */
vacuum_statement:
    VACUUM optional_full optional_freeze optional_verbose
        { $$ = (Node *) makeVacuumStmt(VACOPT_VACUUM, $2, $3, $4, nullptr); }
    | VACUUM optional_full optional_freeze optional_verbose qualified_name
        { $$ = (Node *) makeVacuumStmt(VACOPT_VACUUM, $2, $3, $4, $5); }
    | VACUUM optional_full optional_freeze optional_verbose analyze_statement
        {
            VacuumStmt *n = (VacuumStmt *) $5;
            n->options |= VACOPT_VACUUM;
            if ($2)
                n->options |= VACOPT_FULL;
            if ($4)
                n->options |= VACOPT_VERBOSE;
            n->freeze_min_age = n->freeze_table_age = $3 ? 0 : -1;
            $$ = (Node *) n;
        }
    | VACUUM '(' vacuum_option_list ')'
        { $$ = (Node *) makeVacuumOptionStmt($3, nullptr, NIL); }
    | VACUUM '(' vacuum_option_list ')' qualified_name optional_column_name_list
        { $$ = (Node *) makeVacuumOptionStmt($3, $5, $6); }
    ;

vacuum_option_list:
    vacuum_option                           { $$ = $1; }
    | vacuum_option_list ',' vacuum_option  { $$ = $1 | $3; }
    ;

vacuum_option:
    analyze_keyword         { $$ = VACOPT_ANALYZE; }
    | VERBOSE               { $$ = VACOPT_VERBOSE; }
    | FREEZE                { $$ = VACOPT_FREEZE; }
    | FULL                  { $$ = VACOPT_FULL; }
    ;

analyze_statement:
    analyze_keyword optional_verbose
        { $$ = (Node *) makeVacuumStmt(VACOPT_ANALYZE, false, false, $2, nullptr); }
    | analyze_keyword optional_verbose qualified_name optional_column_name_list
        {
            VacuumStmt *n = makeVacuumStmt(VACOPT_ANALYZE, false, false, $2, $3);
            n->columns = $4;
            $$ = (Node *) n;
        }
    ;

analyze_keyword:
    ANALYZE
    | ANALYSE
    ;

optional_verbose:
    VERBOSE                 { $$ = true; }
    | %empty                { $$ = false; }
    ;

optional_full:
    FULL                    { $$ = true; }
    | %empty                { $$ = false; }
    ;

optional_freeze:
    FREEZE                  { $$ = true; }
    | %empty                { $$ = false; }
    ;

explain_statement:
    EXPLAIN explainable_statement
        { $$ = makeExplainStmt($2, NIL); }
    | EXPLAIN analyze_keyword optional_verbose explainable_statement
        {
            List *options = list_make1(makeOption("analyze", nullptr));
            if ($3)
                options = lappend(options, makeOption("verbose", nullptr));
            $$ = makeExplainStmt($4, options);
        }
    | EXPLAIN VERBOSE explainable_statement
        { $$ = makeExplainStmt($3, list_make1(makeOption("verbose", nullptr))); }
    | EXPLAIN '(' explain_option_list ')' explainable_statement
        { $$ = makeExplainStmt($5, $3); }
    ;

explainable_statement:
    select_statement
    | insert_statement
    | update_statement
    | delete_statement
    | declare_cursor_statement
    | create_table_as_statement
    | execute_statement
    ;

explain_option_list:
    explain_option                              { $$ = list_make1($1); }
    | explain_option_list ',' explain_option    { $$ = lappend($1, $3); }
    ;

explain_option:
    explain_option_name explain_option_argument
        { $$ = (Node *) makeDefElem($1, $2); }
    ;

explain_option_name:
    column_identifier
    | analyze_keyword       { $$ = pstrdup("analyze"); }
    | VERBOSE               { $$ = pstrdup("verbose"); }
    ;

explain_option_argument:
    boolean_or_word         { $$ = (Node *) makeString($1); }
    | numeric_value         { $$ = (Node *) $1; }
    | %empty                { $$ = nullptr; }
    ;

prepare_statement:
    PREPARE name prepare_type_clause AS preparable_statement
        {
            PrepareStmt *n = makeNode(PrepareStmt);
            n->name = $2;
            n->argtypes = $3;
            n->query = $5;
            $$ = (Node *) n;
        }
    ;

prepare_type_clause:
    '(' type_name_list ')'  { $$ = $2; }
    | %empty                { $$ = NIL; }
    ;

execute_statement:
    EXECUTE name execute_parameter_clause
        {
            ExecuteStmt *n = makeNode(ExecuteStmt);
            n->name = $2;
            n->params = $3;
            $$ = (Node *) n;
        }
    ;

execute_parameter_clause:
    '(' expression_list ')' { $$ = $2; }
    | %empty                { $$ = NIL; }
    ;

deallocate_statement:
    DEALLOCATE name
        {
            DeallocateStmt *n = makeNode(DeallocateStmt);
            n->name = $2;
            $$ = (Node *) n;
        }
    | DEALLOCATE PREPARE name
        {
            DeallocateStmt *n = makeNode(DeallocateStmt);
            n->name = $3;
            $$ = (Node *) n;
        }
    | DEALLOCATE ALL
        { $$ = (Node *) makeNode(DeallocateStmt); }
    | DEALLOCATE PREPARE ALL
        { $$ = (Node *) makeNode(DeallocateStmt); }
    ;

/* ---- session statements without settings ---- */

checkpoint_statement:
    CHECKPOINT
        { $$ = (Node *) makeNode(CheckpointStmt); }
    ;

discard_statement:
    DISCARD ALL             { $$ = makeDiscardStmt(DISCARD_ALL); }
    | DISCARD TEMP          { $$ = makeDiscardStmt(DISCARD_TEMP); }
    | DISCARD TEMPORARY     { $$ = makeDiscardStmt(DISCARD_TEMP); }
    | DISCARD PLANS         { $$ = makeDiscardStmt(DISCARD_PLANS); }
    ;

set_constraints_statement:
    SET CONSTRAINTS constraints_set_target constraints_set_mode
        {
            ConstraintsSetStmt *n = makeNode(ConstraintsSetStmt);
            n->constraints = $3;
            n->deferred = $4;
            $$ = (Node *) n;
        }
    ;

constraints_set_target:
    ALL                     { $$ = NIL; }
    | qualified_name_list
    ;

constraints_set_mode:
    DEFERRED                { $$ = true; }
    | IMMEDIATE             { $$ = false; }
    ;

show_statement:
    SHOW setting_name       { $$ = makeShowStmt($2); }
    | SHOW TIME ZONE        { $$ = makeShowStmt(pstrdup("timezone")); }
    | SHOW TRANSACTION ISOLATION LEVEL
        { $$ = makeShowStmt(pstrdup("transaction_isolation")); }
    | SHOW SESSION AUTHORIZATION
        { $$ = makeShowStmt(pstrdup("session_authorization")); }
    | SHOW ALL              { $$ = makeShowStmt(pstrdup("all")); }
    ;

reset_statement:
    RESET setting_name      { $$ = makeResetStmt(VAR_RESET, $2); }
    | RESET TIME ZONE       { $$ = makeResetStmt(VAR_RESET, pstrdup("timezone")); }
    | RESET TRANSACTION ISOLATION LEVEL
        { $$ = makeResetStmt(VAR_RESET, pstrdup("transaction_isolation")); }
    | RESET SESSION AUTHORIZATION
        { $$ = makeResetStmt(VAR_RESET, pstrdup("session_authorization")); }
    | RESET ALL             { $$ = makeResetStmt(VAR_RESET_ALL, nullptr); }
    ;

/* A dotted setting name is one string, its parts joined by '.'. */
setting_name:
    column_identifier
    | setting_name '.' column_identifier    { $$ = psprintf("%s.%s", $1, $3); }
    ;

/* ---- option values shared by the utility statements ---- */

word_or_string:
    column_identifier
    | string_constant
    ;

boolean_or_word:
    TRUE                    { $$ = pstrdup("true"); }
    | FALSE                 { $$ = pstrdup("false"); }
    | ON                    { $$ = pstrdup("on"); }
    | word_or_string
    ;

/* Floats keep their text; integers too large for 32 bits arrive as floats. */
numeric_value:
    FLOAT_LITERAL           { $$ = makeFloat($1); }
    | '-' FLOAT_LITERAL
        {
            $$ = makeFloat($2);
            doNegateFloat($$);
        }
    | signed_integer_constant   { $$ = makeInteger($1); }
    ;

/* ---- DROP, TRUNCATE, COMMENT, SECURITY LABEL, FETCH ---- */

drop_statement:
    DROP droppable_object_kind IF EXISTS dotted_name_list optional_drop_behavior
        { $$ = makeDropStmt((ObjectKind) $2, $5, NIL, (DropMode) $6, true, false); }
    | DROP droppable_object_kind dotted_name_list optional_drop_behavior
        { $$ = makeDropStmt((ObjectKind) $2, $3, NIL, (DropMode) $4, false, false); }
    | DROP INDEX CONCURRENTLY dotted_name_list optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_INDEX, $4, NIL, (DropMode) $5, false, true); }
    | DROP INDEX CONCURRENTLY IF EXISTS dotted_name_list optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_INDEX, $6, NIL, (DropMode) $7, true, true); }
    ;

droppable_object_kind:
    TABLE                           { $$ = OBJECT_TABLE; }
    | SEQUENCE                      { $$ = OBJECT_SEQUENCE; }
    | VIEW                          { $$ = OBJECT_VIEW; }
    | INDEX                         { $$ = OBJECT_INDEX; }
    | FOREIGN TABLE                 { $$ = OBJECT_FOREIGN_TABLE; }
    | TYPE                          { $$ = OBJECT_TYPE; }
    | DOMAIN                        { $$ = OBJECT_DOMAIN; }
    | COLLATION                     { $$ = OBJECT_COLLATION; }
    | CONVERSION                    { $$ = OBJECT_CONVERSION; }
    | SCHEMA                        { $$ = OBJECT_SCHEMA; }
    | EXTENSION                     { $$ = OBJECT_EXTENSION; }
    | text_search_object_kind
    ;

text_search_object_kind:
    TEXT SEARCH PARSER              { $$ = OBJECT_TSPARSER; }
    | TEXT SEARCH DICTIONARY        { $$ = OBJECT_TSDICTIONARY; }
    | TEXT SEARCH TEMPLATE          { $$ = OBJECT_TSTEMPLATE; }
    | TEXT SEARCH CONFIGURATION     { $$ = OBJECT_TSCONFIGURATION; }
    ;

drop_owned_statement:
    DROP OWNED BY name_list optional_drop_behavior
        {
            DropOwnedStmt *n = makeNode(DropOwnedStmt);
            n->roles = $4;
            n->drop_mode = (DropMode) $5;
            $$ = (Node *) n;
        }
    ;

reassign_owned_statement:
    REASSIGN OWNED BY name_list TO name
        {
            ReassignOwnedStmt *n = makeNode(ReassignOwnedStmt);
            n->roles = $4;
            n->new_owner = $6;
            $$ = (Node *) n;
        }
    ;

truncate_statement:
    TRUNCATE table_keyword_option relation_expr_list identity_restart_option optional_drop_behavior
        {
            TruncateStmt *n = makeNode(TruncateStmt);
            n->relations = $3;
            n->restart_identity = $4;
            n->drop_mode = (DropMode) $5;
            $$ = (Node *) n;
        }
    ;

identity_restart_option:
    CONTINUE IDENTITY               { $$ = false; }
    | RESTART IDENTITY              { $$ = true; }
    | %empty                        { $$ = false; }
    ;

comment_statement:
    COMMENT ON commentable_object IS comment_text
        {
            CommentStmt *n = makeNode(CommentStmt);
            n->objkind = $3.kind;
            n->object_name = $3.name;
            n->object_args = $3.args;
            n->comment = $5;
            $$ = (Node *) n;
        }
    ;

/* The object of COMMENT: its kind, its name list and its argument list. */
commentable_object:
    commentable_object_kind dotted_name     { $$ = {(ObjectKind) $1, $2, NIL}; }
    | function_object
    | OPERATOR operator_name operator_argument_types
        { $$ = {OBJECT_OPERATOR, $2, $3}; }
    | CONSTRAINT name ON dotted_name
        { $$ = {OBJECT_CONSTRAINT, lappend($4, makeString($2)), NIL}; }
    | RULE name ON dotted_name
        { $$ = {OBJECT_RULE, lappend($4, makeString($2)), NIL}; }
    | RULE name
        { $$ = {OBJECT_RULE, list_make1(makeString($2)), NIL}; }
    | TRIGGER name ON dotted_name
        { $$ = {OBJECT_TRIGGER, lappend($4, makeString($2)), NIL}; }
    | OPERATOR CLASS dotted_name USING access_method_name
        { $$ = {OBJECT_OPCLASS, $3, list_make1(makeString($5))}; }
    | OPERATOR FAMILY dotted_name USING access_method_name
        { $$ = {OBJECT_OPFAMILY, $3, list_make1(makeString($5))}; }
    | CAST '(' type_name AS type_name ')'
        { $$ = {OBJECT_CAST, list_make1($3), list_make1($5)}; }
    | text_search_object_kind dotted_name   { $$ = {(ObjectKind) $1, $2, NIL}; }
    ;

/* Objects that COMMENT and SECURITY LABEL name alike. */
function_object:
    AGGREGATE function_name aggregate_argument_types
        { $$ = {OBJECT_AGGREGATE, $2, $3}; }
    | FUNCTION function_name function_parameters
        { $$ = {OBJECT_FUNCTION, $2, extractArgTypes($3)}; }
    | LARGE OBJECT numeric_value
        { $$ = {OBJECT_LARGEOBJECT, list_make1($3), NIL}; }
    | optional_procedural_keyword LANGUAGE dotted_name
        { $$ = {OBJECT_LANGUAGE, $3, NIL}; }
    ;

commentable_object_kind:
    COLUMN                          { $$ = OBJECT_COLUMN; }
    | DATABASE                      { $$ = OBJECT_DATABASE; }
    | SCHEMA                        { $$ = OBJECT_SCHEMA; }
    | INDEX                         { $$ = OBJECT_INDEX; }
    | SEQUENCE                      { $$ = OBJECT_SEQUENCE; }
    | TABLE                         { $$ = OBJECT_TABLE; }
    | DOMAIN                        { $$ = OBJECT_DOMAIN; }
    | TYPE                          { $$ = OBJECT_TYPE; }
    | VIEW                          { $$ = OBJECT_VIEW; }
    | COLLATION                     { $$ = OBJECT_COLLATION; }
    | CONVERSION                    { $$ = OBJECT_CONVERSION; }
    | TABLESPACE                    { $$ = OBJECT_TABLESPACE; }
    | EXTENSION                     { $$ = OBJECT_EXTENSION; }
    | ROLE                          { $$ = OBJECT_ROLE; }
    | FOREIGN TABLE                 { $$ = OBJECT_FOREIGN_TABLE; }
    | SERVER                        { $$ = OBJECT_FOREIGN_SERVER; }
    | FOREIGN DATA WRAPPER          { $$ = OBJECT_FDW; }
    ;

comment_text:
    string_constant
    | NULL                          { $$ = nullptr; }
    ;

security_label_statement:
    SECURITY LABEL optional_label_provider ON labelable_object IS comment_text
        {
            SecLabelStmt *n = makeNode(SecLabelStmt);
            n->objkind = $5.kind;
            n->object_name = $5.name;
            n->object_args = $5.args;
            n->provider = $3;
            n->label = $7;
            $$ = (Node *) n;
        }
    ;

labelable_object:
    labelable_object_kind dotted_name       { $$ = {(ObjectKind) $1, $2, NIL}; }
    | function_object
    ;

/* A domain is labelled as the type it is. */
labelable_object_kind:
    COLUMN                          { $$ = OBJECT_COLUMN; }
    | DATABASE                      { $$ = OBJECT_DATABASE; }
    | FOREIGN TABLE                 { $$ = OBJECT_FOREIGN_TABLE; }
    | SCHEMA                        { $$ = OBJECT_SCHEMA; }
    | SEQUENCE                      { $$ = OBJECT_SEQUENCE; }
    | TABLE                         { $$ = OBJECT_TABLE; }
    | DOMAIN                        { $$ = OBJECT_TYPE; }
    | ROLE                          { $$ = OBJECT_ROLE; }
    | TABLESPACE                    { $$ = OBJECT_TABLESPACE; }
    | TYPE                          { $$ = OBJECT_TYPE; }
    | VIEW                          { $$ = OBJECT_VIEW; }
    ;

optional_label_provider:
    FOR word_or_string              { $$ = $2; }
    | %empty                        { $$ = nullptr; }
    ;

fetch_statement:
    FETCH fetch_arguments           { $$ = (Node *) $2; }
    | MOVE fetch_arguments
        {
            $2->is_move = true;
            $$ = (Node *) $2;
        }
    ;

fetch_arguments:
    cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, 1, $1); }
    | from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, 1, $2); }
    | NEXT optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, 1, $3); }
    | PRIOR optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_BACKWARD, 1, $3); }
    | FIRST optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_ABSOLUTE, 1, $3); }
    | LAST optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_ABSOLUTE, -1, $3); }
    | ABSOLUTE fetch_count optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_ABSOLUTE, $2, $4); }
    | RELATIVE fetch_count optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_RELATIVE, $2, $4); }
    | fetch_count optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, $1, $3); }
    | ALL optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, FETCH_ALL, $3); }
    | FORWARD optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, 1, $3); }
    | FORWARD fetch_count optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, $2, $4); }
    | FORWARD ALL optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_FORWARD, FETCH_ALL, $4); }
    | BACKWARD optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_BACKWARD, 1, $3); }
    | BACKWARD fetch_count optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_BACKWARD, $2, $4); }
    | BACKWARD ALL optional_from_or_in_keyword cursor_name
        { $$ = makeFetchStmt(FETCH_BACKWARD, FETCH_ALL, $4); }
    ;

/* A count beyond 32 bits arrives from the scanner as a float literal of digits only. */
fetch_count:
    signed_integer_constant     { $$ = $1; }
    | FLOAT_LITERAL             { $$ = fetch_count_value($1, false, @1, yyscanner); }
    | '+' FLOAT_LITERAL         { $$ = fetch_count_value($2, false, @1, yyscanner); }
    | '-' FLOAT_LITERAL         { $$ = fetch_count_value($2, true, @1, yyscanner); }
    ;

from_or_in_keyword:
    FROM
    | IN
    ;

optional_from_or_in_keyword:
    from_or_in_keyword
    | %empty
    ;

/* ---- shared clauses of the definition statements ---- */

optional_drop_behavior:
    CASCADE                         { $$ = DROP_CASCADE; }
    | RESTRICT                      { $$ = DROP_RESTRICT; }
    | %empty                        { $$ = DROP_RESTRICT; }
    ;

optional_procedural_keyword:
    PROCEDURAL
    | %empty
    ;

dotted_name_list:
    dotted_name                         { $$ = list_make1($1); }
    | dotted_name_list ',' dotted_name  { $$ = lappend($1, $3); }
    ;

access_method_name:
    column_identifier
    ;

aggregate_argument_types:
    '(' type_name_list ')'          { $$ = $2; }
    | '(' '*' ')'                   { $$ = NIL; }
    ;

function_parameters:
    '(' function_parameter_list ')' { $$ = $2; }
    | '(' ')'                       { $$ = NIL; }
    ;

function_parameter_list:
    function_parameter                              { $$ = list_make1($1); }
    | function_parameter_list ',' function_parameter { $$ = lappend($1, $3); }
    ;

function_parameter:
    parameter_mode parameter_name function_type
        { $$ = makeFunctionParameter($2, $3, (FunctionArgMode) $1); }
    | parameter_name parameter_mode function_type
        { $$ = makeFunctionParameter($1, $3, (FunctionArgMode) $2); }
    | parameter_name function_type
        { $$ = makeFunctionParameter($1, $2, FUNC_PARAM_IN); }
    | parameter_mode function_type
        { $$ = makeFunctionParameter(nullptr, $2, (FunctionArgMode) $1); }
    | function_type
        { $$ = makeFunctionParameter(nullptr, $1, FUNC_PARAM_IN); }
    ;

parameter_mode:
    IN                              { $$ = FUNC_PARAM_IN; }
    | OUT                           { $$ = FUNC_PARAM_OUT; }
    | INOUT                         { $$ = FUNC_PARAM_INOUT; }
    | IN OUT                        { $$ = FUNC_PARAM_INOUT; }
    | VARIADIC                      { $$ = FUNC_PARAM_VARIADIC; }
    ;

/* A type, or the type of a column or variable written name%TYPE. */
function_type:
    type_name
    | type_or_function_name dotted_suffix '%' TYPE
        {
            $$ = makeTypeNameFromNameList(lcons(makeString($1), $2));
            $$->pct_type = true;
            $$->location = @1;
        }
    | SETOF type_or_function_name dotted_suffix '%' TYPE
        {
            $$ = makeTypeNameFromNameList(lcons(makeString($2), $3));
            $$->pct_type = true;
            $$->setof = true;
            $$->location = @2;
        }
    ;

/* Operator names are built from the right: a.b.+ is (a b +). */
operator_name:
    all_operator                        { $$ = list_make1(makeString($1)); }
    | column_identifier '.' operator_name { $$ = lcons(makeString($1), $3); }
    ;

operator_argument_types:
    '(' type_name ',' type_name ')'     { $$ = list_make2($2, $4); }
    | '(' NONE ',' type_name ')'        { $$ = list_make2(nullptr, $4); }
    | '(' type_name ',' NONE ')'        { $$ = list_make2($2, nullptr); }
    | '(' type_name ')'
        {
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("missing argument"),
                            errhint("Use NONE to denote the missing argument of a unary operator."),
                            parser_errposition(@3)));
        }
    ;

/* ---- GRANT, REVOKE, ALTER DEFAULT PRIVILEGES ---- */

grant_statement:
    GRANT privilege_spec ON privilege_target TO grantee_list optional_grant_option
        { $$ = (Node *) makeGrantStmt(true, $2, $4, $6, $7, DROP_RESTRICT); }
    ;

revoke_statement:
    REVOKE privilege_spec ON privilege_target FROM grantee_list optional_drop_behavior
        { $$ = (Node *) makeGrantStmt(false, $2, $4, $6, false, (DropMode) $7); }
    | REVOKE GRANT OPTION FOR privilege_spec ON privilege_target FROM grantee_list
      optional_drop_behavior
        { $$ = (Node *) makeGrantStmt(false, $5, $7, $9, true, (DropMode) $10); }
    ;

/* An empty list is all privileges. */
privilege_spec:
    privilege_list
    | ALL                           { $$ = NIL; }
    | ALL PRIVILEGES                { $$ = NIL; }
    | ALL '(' column_list ')'       { $$ = list_make1(makeAccessPriv(nullptr, $3)); }
    | ALL PRIVILEGES '(' column_list ')'
        { $$ = list_make1(makeAccessPriv(nullptr, $4)); }
    ;

privilege_list:
    privilege                       { $$ = list_make1($1); }
    | privilege_list ',' privilege  { $$ = lappend($1, $3); }
    ;

privilege:
    SELECT optional_column_list     { $$ = (Node *) makeAccessPriv(pstrdup($1), $2); }
    | REFERENCES optional_column_list { $$ = (Node *) makeAccessPriv(pstrdup($1), $2); }
    | CREATE optional_column_list   { $$ = (Node *) makeAccessPriv(pstrdup($1), $2); }
    | column_identifier optional_column_list { $$ = (Node *) makeAccessPriv($1, $2); }
    ;

privilege_target:
    qualified_name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_RELATION, $1}; }
    | TABLE qualified_name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_RELATION, $2}; }
    | SEQUENCE qualified_name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_SEQUENCE, $2}; }
    | FOREIGN DATA WRAPPER name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_FDW, $4}; }
    | FOREIGN SERVER name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_FOREIGN_SERVER, $3}; }
    | FUNCTION function_signature_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_FUNCTION, $2}; }
    | DATABASE name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_DATABASE, $2}; }
    | DOMAIN dotted_name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_DOMAIN, $2}; }
    | LANGUAGE name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_LANGUAGE, $2}; }
    | LARGE OBJECT numeric_value_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_LARGEOBJECT, $3}; }
    | SCHEMA name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_NAMESPACE, $2}; }
    | TABLESPACE name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_TABLESPACE, $2}; }
    | TYPE dotted_name_list
        { $$ = {ACL_TARGET_OBJECT, ACL_OBJECT_TYPE, $2}; }
    | ALL TABLES IN SCHEMA name_list
        { $$ = {ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_RELATION, $5}; }
    | ALL SEQUENCES IN SCHEMA name_list
        { $$ = {ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_SEQUENCE, $5}; }
    | ALL FUNCTIONS IN SCHEMA name_list
        { $$ = {ACL_TARGET_ALL_IN_SCHEMA, ACL_OBJECT_FUNCTION, $5}; }
    ;

grantee_list:
    grantee                         { $$ = list_make1($1); }
    | grantee_list ',' grantee      { $$ = lappend($1, $3); }
    ;

grantee:
    role_identifier                 { $$ = makeGrantee($1); }
    | GROUP role_identifier         { $$ = makeGrantee($2); }
    ;

optional_grant_option:
    WITH GRANT OPTION               { $$ = true; }
    | %empty                        { $$ = false; }
    ;

/* The granted roles arrive as privileges named by the role. */
grant_role_statement:
    GRANT privilege_list TO name_list optional_admin_option optional_granted_by
        {
            GrantRoleStmt *n = makeNode(GrantRoleStmt);
            n->granted_roles = $2;
            n->grantee_roles = $4;
            n->is_grant = true;
            n->admin_opt = $5;
            n->grantor = $6;
            $$ = (Node *) n;
        }
    ;

/* REVOKE accepts GRANTED BY without keeping it. */
revoke_role_statement:
    REVOKE privilege_list FROM name_list optional_granted_by optional_drop_behavior
        {
            GrantRoleStmt *n = makeNode(GrantRoleStmt);
            n->granted_roles = $2;
            n->grantee_roles = $4;
            n->drop_mode = (DropMode) $6;
            $$ = (Node *) n;
        }
    | REVOKE ADMIN OPTION FOR privilege_list FROM name_list optional_granted_by
      optional_drop_behavior
        {
            GrantRoleStmt *n = makeNode(GrantRoleStmt);
            n->granted_roles = $5;
            n->grantee_roles = $7;
            n->admin_opt = true;
            n->drop_mode = (DropMode) $9;
            $$ = (Node *) n;
        }
    ;

optional_admin_option:
    WITH ADMIN OPTION               { $$ = true; }
    | %empty                        { $$ = false; }
    ;

optional_granted_by:
    GRANTED BY role_identifier      { $$ = $3; }
    | %empty                        { $$ = nullptr; }
    ;

alter_default_privileges_statement:
    ALTER DEFAULT PRIVILEGES default_privileges_option_list default_privileges_action
        {
            AlterDefaultPrivilegesStmt *n = makeNode(AlterDefaultPrivilegesStmt);
            n->options = $4;
            n->action = $5;
            $$ = (Node *) n;
        }
    ;

default_privileges_option_list:
    default_privileges_option_list default_privileges_option    { $$ = lappend($1, $2); }
    | %empty                                                    { $$ = NIL; }
    ;

default_privileges_option:
    IN SCHEMA name_list
        { $$ = (Node *) makeOption("schemas", (Node *) $3); }
    | FOR ROLE name_list
        { $$ = (Node *) makeOption("roles", (Node *) $3); }
    | FOR USER name_list
        { $$ = (Node *) makeOption("roles", (Node *) $3); }
    ;

default_privileges_action:
    GRANT privilege_spec ON default_privileges_object_kind TO grantee_list optional_grant_option
        { $$ = makeGrantStmt(true, $2, {ACL_TARGET_DEFAULTS, (GrantObjectKind) $4, NIL}, $6, $7,
                             DROP_RESTRICT); }
    | REVOKE privilege_spec ON default_privileges_object_kind FROM grantee_list
      optional_drop_behavior
        { $$ = makeGrantStmt(false, $2, {ACL_TARGET_DEFAULTS, (GrantObjectKind) $4, NIL}, $6,
                             false, (DropMode) $7); }
    | REVOKE GRANT OPTION FOR privilege_spec ON default_privileges_object_kind FROM grantee_list
      optional_drop_behavior
        { $$ = makeGrantStmt(false, $5, {ACL_TARGET_DEFAULTS, (GrantObjectKind) $7, NIL}, $9,
                             true, (DropMode) $10); }
    ;

default_privileges_object_kind:
    TABLES                          { $$ = ACL_OBJECT_RELATION; }
    | FUNCTIONS                     { $$ = ACL_OBJECT_FUNCTION; }
    | SEQUENCES                     { $$ = ACL_OBJECT_SEQUENCE; }
    | TYPES                         { $$ = ACL_OBJECT_TYPE; }
    ;

role_identifier:
    column_identifier
    ;

column_list:
    column_identifier                   { $$ = list_make1(makeString($1)); }
    | column_list ',' column_identifier { $$ = lappend($1, makeString($3)); }
    ;

optional_column_list:
    '(' column_list ')'             { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

numeric_value_list:
    numeric_value                           { $$ = list_make1($1); }
    | numeric_value_list ',' numeric_value  { $$ = lappend($1, $3); }
    ;

function_signature:
    function_name function_parameters
        {
            FuncWithArgs *n = makeNode(FuncWithArgs);
            n->funcname = $1;
            n->funcargs = extractArgTypes($2);
            $$ = (Node *) n;
        }
    ;

function_signature_list:
    function_signature                              { $$ = list_make1($1); }
    | function_signature_list ',' function_signature { $$ = lappend($1, $3); }
    ;

/* ---- roles, schemas, databases and settings ---- */

create_role_statement:
    CREATE ROLE role_identifier optional_with_keyword create_role_option_list
        { $$ = makeCreateRoleStmt(ROLESTMT_ROLE, $3, $5); }
    | CREATE USER role_identifier optional_with_keyword create_role_option_list
        { $$ = makeCreateRoleStmt(ROLESTMT_USER, $3, $5); }
    | CREATE GROUP role_identifier optional_with_keyword create_role_option_list
        { $$ = makeCreateRoleStmt(ROLESTMT_GROUP, $3, $5); }
    ;

alter_role_statement:
    ALTER ROLE role_identifier optional_with_keyword alter_role_option_list
        { $$ = makeAlterRoleStmt($3, $5, +1); }
    | ALTER USER role_identifier optional_with_keyword alter_role_option_list
        { $$ = makeAlterRoleStmt($3, $5, +1); }
    | ALTER GROUP role_identifier add_or_drop USER name_list
        { $$ = makeAlterRoleStmt($3, list_make1(makeOption("rolemembers", (Node *) $6)), $4); }
    | ALTER ROLE role_identifier optional_in_database set_or_reset_clause
        {
            AlterRoleSetStmt *n = makeNode(AlterRoleSetStmt);
            n->role = $3;
            n->database = $4;
            n->setstmt = $5;
            $$ = (Node *) n;
        }
    | ALTER USER role_identifier set_or_reset_clause
        {
            AlterRoleSetStmt *n = makeNode(AlterRoleSetStmt);
            n->role = $3;
            n->setstmt = $4;
            $$ = (Node *) n;
        }
    ;

optional_in_database:
    IN DATABASE name                { $$ = $3; }
    | %empty                        { $$ = nullptr; }
    ;

/* DROP USER is spelled out: DROP USER MAPPING is another statement. */
drop_role_statement:
    DROP role_keyword name_list                 { $$ = makeDropRoleStmt($3, false); }
    | DROP role_keyword IF EXISTS name_list     { $$ = makeDropRoleStmt($5, true); }
    | DROP USER name_list                       { $$ = makeDropRoleStmt($3, false); }
    | DROP USER IF EXISTS name_list             { $$ = makeDropRoleStmt($5, true); }
    ;

role_keyword:
    ROLE
    | GROUP
    ;

create_role_option_list:
    create_role_option_list create_role_option  { $$ = lappend($1, $2); }
    | %empty                                    { $$ = NIL; }
    ;

alter_role_option_list:
    alter_role_option_list role_option          { $$ = lappend($1, $2); }
    | %empty                                    { $$ = NIL; }
    ;

role_option:
    PASSWORD string_constant
        { $$ = makeOption("password", (Node *) makeString($2)); }
    | PASSWORD NULL
        { $$ = makeOption("password", nullptr); }
    | ENCRYPTED PASSWORD string_constant
        { $$ = makeOption("encryptedPassword", (Node *) makeString($3)); }
    | UNENCRYPTED PASSWORD string_constant
        { $$ = makeOption("unencryptedPassword", (Node *) makeString($3)); }
    | INHERIT
        { $$ = makeOption("inherit", (Node *) makeInteger(1)); }
    | CONNECTION LIMIT signed_integer_constant
        { $$ = makeOption("connectionlimit", (Node *) makeInteger($3)); }
    | VALID UNTIL string_constant
        { $$ = makeOption("validUntil", (Node *) makeString($3)); }
    | USER name_list
        { $$ = makeOption("rolemembers", (Node *) $2); }
    | IDENTIFIER
        { $$ = makeRoleWordOption($1, @1, yyscanner); }
    ;

create_role_option:
    role_option
    | SYSID integer_constant
        { $$ = makeOption("sysid", (Node *) makeInteger($2)); }
    | ADMIN name_list
        { $$ = makeOption("adminmembers", (Node *) $2); }
    | ROLE name_list
        { $$ = makeOption("rolemembers", (Node *) $2); }
    | IN ROLE name_list
        { $$ = makeOption("addroleto", (Node *) $3); }
    | IN GROUP name_list
        { $$ = makeOption("addroleto", (Node *) $3); }
    ;

optional_with_keyword:
    WITH
    | %empty
    ;

add_or_drop:
    ADD                             { $$ = +1; }
    | DROP                          { $$ = -1; }
    ;

create_schema_statement:
    CREATE SCHEMA optional_schema_name AUTHORIZATION role_identifier schema_element_list
        {
            CreateSchemaStmt *n = makeNode(CreateSchemaStmt);
            /* Without a name the schema is named after its owner. */
            n->schemaname = $3 != nullptr ? $3 : $5;
            n->authid = $5;
            n->schema_elts = $6;
            $$ = (Node *) n;
        }
    | CREATE SCHEMA column_identifier schema_element_list
        {
            CreateSchemaStmt *n = makeNode(CreateSchemaStmt);
            n->schemaname = $3;
            n->schema_elts = $4;
            $$ = (Node *) n;
        }
    ;

optional_schema_name:
    column_identifier
    | %empty                        { $$ = nullptr; }
    ;

schema_element_list:
    schema_element_list schema_element  { $$ = lappend($1, $2); }
    | %empty                            { $$ = NIL; }
    ;

schema_element:
    create_table_statement
    | create_index_statement
    | create_sequence_statement
    | create_view_statement
    | create_trigger_statement
    | grant_statement
    ;

create_database_statement:
    CREATE DATABASE name optional_with_keyword create_database_option_list
        {
            DbaddStmt *n = makeNode(DbaddStmt);
            n->dbname = $3;
            n->options = $5;
            $$ = (Node *) n;
        }
    ;

create_database_option_list:
    create_database_option_list create_database_option  { $$ = lappend($1, $2); }
    | %empty                                            { $$ = NIL; }
    ;

create_database_option:
    TABLESPACE optional_equal_sign name
        { $$ = makeOption("tablespace", (Node *) makeString($3)); }
    | TABLESPACE optional_equal_sign DEFAULT
        { $$ = makeOption("tablespace", nullptr); }
    | LOCATION optional_equal_sign string_constant
        { $$ = makeOption("location", (Node *) makeString($3)); }
    | LOCATION optional_equal_sign DEFAULT
        { $$ = makeOption("location", nullptr); }
    | TEMPLATE optional_equal_sign name
        { $$ = makeOption("template", (Node *) makeString($3)); }
    | TEMPLATE optional_equal_sign DEFAULT
        { $$ = makeOption("template", nullptr); }
    | ENCODING optional_equal_sign string_constant
        { $$ = makeOption("encoding", (Node *) makeString($3)); }
    | ENCODING optional_equal_sign integer_constant
        { $$ = makeOption("encoding", (Node *) makeInteger($3)); }
    | ENCODING optional_equal_sign DEFAULT
        { $$ = makeOption("encoding", nullptr); }
    | LC_COLLATE optional_equal_sign string_constant
        { $$ = makeOption("lc_collate", (Node *) makeString($3)); }
    | LC_COLLATE optional_equal_sign DEFAULT
        { $$ = makeOption("lc_collate", nullptr); }
    | LC_CTYPE optional_equal_sign string_constant
        { $$ = makeOption("lc_ctype", (Node *) makeString($3)); }
    | LC_CTYPE optional_equal_sign DEFAULT
        { $$ = makeOption("lc_ctype", nullptr); }
    | connection_limit_option
    | OWNER optional_equal_sign name
        { $$ = makeOption("owner", (Node *) makeString($3)); }
    | OWNER optional_equal_sign DEFAULT
        { $$ = makeOption("owner", nullptr); }
    ;

connection_limit_option:
    CONNECTION LIMIT optional_equal_sign signed_integer_constant
        { $$ = makeOption("connectionlimit", (Node *) makeInteger($4)); }
    ;

optional_equal_sign:
    '='
    | %empty
    ;

alter_database_statement:
    ALTER DATABASE name optional_with_keyword alter_database_option_list
        {
            AlterDatabaseStmt *n = makeNode(AlterDatabaseStmt);
            n->dbname = $3;
            n->options = $5;
            $$ = (Node *) n;
        }
    | ALTER DATABASE name SET TABLESPACE name
        {
            AlterDatabaseStmt *n = makeNode(AlterDatabaseStmt);
            n->dbname = $3;
            n->options = list_make1(makeOption("tablespace", (Node *) makeString($6)));
            $$ = (Node *) n;
        }
    | ALTER DATABASE name set_or_reset_clause
        {
            AlterDatabaseSetStmt *n = makeNode(AlterDatabaseSetStmt);
            n->dbname = $3;
            n->setstmt = $4;
            $$ = (Node *) n;
        }
    ;

alter_database_option_list:
    alter_database_option_list connection_limit_option  { $$ = lappend($1, $2); }
    | %empty                                            { $$ = NIL; }
    ;

set_statement:
    SET set_command_body            { $$ = (Node *) $2; }
    | SET SESSION set_command_body  { $$ = (Node *) $3; }
    | SET LOCAL set_command_body
        {
            $3->is_local = true;
            $$ = (Node *) $3;
        }
    ;

set_command_body:
    TRANSACTION transaction_mode_list
        { $$ = makeSetStmt(VAR_SET_MULTI, pstrdup("TRANSACTION"), $2); }
    | SESSION CHARACTERISTICS AS TRANSACTION transaction_mode_list
        { $$ = makeSetStmt(VAR_SET_MULTI, pstrdup("SESSION CHARACTERISTICS"), $5); }
    | set_variable_clause
    ;

set_or_reset_clause:
    SET set_command_body            { $$ = $2; }
    | reset_statement               { $$ = (VariableSetStmt *) $1; }
    ;

function_set_or_reset_clause:
    SET set_variable_clause         { $$ = $2; }
    | reset_statement               { $$ = (VariableSetStmt *) $1; }
    ;

set_variable_clause:
    setting_name TO setting_value_list
        { $$ = makeSetStmt(VAR_SET_VALUE, $1, $3); }
    | setting_name '=' setting_value_list
        { $$ = makeSetStmt(VAR_SET_VALUE, $1, $3); }
    | setting_name TO DEFAULT
        { $$ = makeSetStmt(VAR_SET_DEFAULT, $1, NIL); }
    | setting_name '=' DEFAULT
        { $$ = makeSetStmt(VAR_SET_DEFAULT, $1, NIL); }
    | setting_name FROM CURRENT
        { $$ = makeSetStmt(VAR_SET_CURRENT, $1, NIL); }
    | TIME ZONE time_zone_value
        {
            if ($3 != nullptr)
                $$ = makeSetStmt(VAR_SET_VALUE, pstrdup("timezone"), list_make1($3));
            else
                $$ = makeSetStmt(VAR_SET_DEFAULT, pstrdup("timezone"), NIL);
        }
    | CATALOG string_constant
        {
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("current database cannot be changed"),
                            parser_errposition(@2)));
        }
    | SCHEMA string_constant
        { $$ = makeSetStmt(VAR_SET_VALUE, pstrdup("search_path"), list_make1(makeStringConst($2, @2))); }
    | NAMES optional_encoding
        {
            if ($2 != nullptr)
                $$ = makeSetStmt(VAR_SET_VALUE, pstrdup("client_encoding"),
                                 list_make1(makeStringConst($2, @2)));
            else
                $$ = makeSetStmt(VAR_SET_DEFAULT, pstrdup("client_encoding"), NIL);
        }
    | ROLE word_or_string
        { $$ = makeSetStmt(VAR_SET_VALUE, pstrdup("role"), list_make1(makeStringConst($2, @2))); }
    | SESSION AUTHORIZATION word_or_string
        {
            $$ = makeSetStmt(VAR_SET_VALUE, pstrdup("session_authorization"),
                             list_make1(makeStringConst($3, @3)));
        }
    | SESSION AUTHORIZATION DEFAULT
        { $$ = makeSetStmt(VAR_SET_DEFAULT, pstrdup("session_authorization"), NIL); }
    | XML OPTION xml_document_or_content
        {
            const char *word = $3 == XMLOPTION_DOCUMENT ? "DOCUMENT" : "CONTENT";
            $$ = makeSetStmt(VAR_SET_VALUE, pstrdup("xmloption"),
                             list_make1(makeStringConst(pstrdup(word), @3)));
        }
    | TRANSACTION SNAPSHOT string_constant
        {
            $$ = makeSetStmt(VAR_SET_MULTI, pstrdup("TRANSACTION SNAPSHOT"),
                             list_make1(makeStringConst($3, @3)));
        }
    ;

setting_value_list:
    setting_value                           { $$ = list_make1($1); }
    | setting_value_list ',' setting_value  { $$ = lappend($1, $3); }
    ;

setting_value:
    boolean_or_word                 { $$ = makeStringConst($1, @1); }
    | numeric_value                 { $$ = makeAConst($1, @1); }
    ;

optional_encoding:
    string_constant
    | DEFAULT                       { $$ = nullptr; }
    | %empty                        { $$ = nullptr; }
    ;

/* DEFAULT and LOCAL give none: the zone goes back to its default. */
time_zone_value:
    string_constant                 { $$ = makeStringConst($1, @1); }
    | IDENTIFIER                    { $$ = makeStringConst($1, @1); }
    | interval_keyword string_constant interval_fields_option
        {
            checkTimeZoneInterval($3, @3, yyscanner);
            $$ = makeIntervalConst($1, $2, @2, $3, -1, -1, yyscanner);
        }
    | interval_keyword '(' integer_constant ')' string_constant interval_fields_option
        {
            /* A second precision is refused before the qualifier is judged. */
            $$ = makeIntervalConst($1, $5, @5, $6, $3, @3, yyscanner);
            checkTimeZoneInterval($6, @6, yyscanner);
        }
    | numeric_value                 { $$ = makeAConst($1, @1); }
    | DEFAULT                       { $$ = nullptr; }
    | LOCAL                         { $$ = nullptr; }
    ;

/* ---- CREATE TABLE, its elements and constraints ---- */

create_table_statement:
    CREATE persistence_clause TABLE qualified_name '(' optional_table_element_list ')'
    optional_inherits optional_table_with on_commit_clause optional_tablespace
        { $$ = makeCreateStmt($2, $4, $6, $8, nullptr, $9, $10, $11, false); }
    | CREATE persistence_clause TABLE IF NOT EXISTS qualified_name '(' optional_table_element_list ')'
      optional_inherits optional_table_with on_commit_clause optional_tablespace
        { $$ = makeCreateStmt($2, $7, $9, $11, nullptr, $12, $13, $14, true); }
    | CREATE persistence_clause TABLE qualified_name OF dotted_name optional_typed_element_list
      optional_table_with on_commit_clause optional_tablespace
        {
            TypeName *of = makeTypeNameFromNameList($6);
            of->location = @6;
            $$ = makeCreateStmt($2, $4, $7, NIL, of, $8, $9, $10, false);
        }
    | CREATE persistence_clause TABLE IF NOT EXISTS qualified_name OF dotted_name
      optional_typed_element_list optional_table_with on_commit_clause optional_tablespace
        {
            TypeName *of = makeTypeNameFromNameList($9);
            of->location = @9;
            $$ = makeCreateStmt($2, $7, $10, NIL, of, $11, $12, $13, true);
        }
    ;

persistence_clause:
    TEMPORARY                       { $$ = 't'; }
    | TEMP                          { $$ = 't'; }
    | LOCAL TEMPORARY               { $$ = 't'; }
    | LOCAL TEMP                    { $$ = 't'; }
    | GLOBAL TEMPORARY
        {
            ereport(WARNING, (errmsg("GLOBAL is deprecated in temporary table creation"),
                              parser_errposition(@1)));
            $$ = 't';
        }
    | GLOBAL TEMP
        {
            ereport(WARNING, (errmsg("GLOBAL is deprecated in temporary table creation"),
                              parser_errposition(@1)));
            $$ = 't';
        }
    | UNLOGGED                      { $$ = 'u'; }
    | %empty                        { $$ = 'p'; }
    ;

optional_table_element_list:
    table_element_list
    | %empty                        { $$ = NIL; }
    ;

table_element_list:
    table_element                           { $$ = list_make1($1); }
    | table_element_list ',' table_element  { $$ = lappend($1, $3); }
    ;

table_element:
    column_declaration
    | like_clause
    | table_constraint
    ;

optional_typed_element_list:
    '(' typed_element_list ')'      { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

typed_element_list:
    typed_element                           { $$ = list_make1($1); }
    | typed_element_list ',' typed_element  { $$ = lappend($1, $3); }
    ;

typed_element:
    column_options_declaration
    | table_constraint
    ;

column_declaration:
    column_identifier type_name optional_generic_options column_qualifier_list
        { $$ = makeColumnDeclaration($1, $2, $3, $4, yyscanner); }
    ;

column_options_declaration:
    column_identifier WITH OPTIONS column_qualifier_list
        { $$ = makeColumnDeclaration($1, nullptr, NIL, $4, yyscanner); }
    ;

column_qualifier_list:
    column_qualifier_list column_qualifier  { $$ = lappend($1, $2); }
    | %empty                                { $$ = NIL; }
    ;

column_qualifier:
    CONSTRAINT name column_constraint_body
        {
            Constraint *n = (Constraint *) $3;
            n->conname = $2;
            n->location = @1;
            $$ = $3;
        }
    | column_constraint_body
    | constraint_timing
    | COLLATE dotted_name
        {
            CollateClause *n = makeNode(CollateClause);
            n->collname = $2;
            n->location = @1;
            $$ = (Node *) n;
        }
    ;

column_constraint_body:
    NOT NULL
        { $$ = (Node *) makeConstraint(CK_NOT_NULL, @1); }
    | NULL
        { $$ = (Node *) makeConstraint(CK_NULL, @1); }
    | UNIQUE optional_with_definition optional_index_tablespace
        {
            Constraint *n = makeConstraint(CK_UNIQUE, @1);
            n->options = $2;
            n->indexspace = $3;
            $$ = (Node *) n;
        }
    | PRIMARY KEY optional_with_definition optional_index_tablespace
        {
            Constraint *n = makeConstraint(CK_PRIMARY_KEY, @1);
            n->options = $3;
            n->indexspace = $4;
            $$ = (Node *) n;
        }
    | CHECK '(' expression ')' optional_no_inherit
        {
            Constraint *n = makeConstraint(CK_CHECK, @1);
            n->raw_expr = $3;
            n->is_no_inherit = $5;
            $$ = (Node *) n;
        }
    | DEFAULT restricted_expression
        {
            Constraint *n = makeConstraint(CK_DEFAULT, @1);
            n->raw_expr = $2;
            $$ = (Node *) n;
        }
    | REFERENCES qualified_name optional_column_list foreign_key_match foreign_key_actions
        {
            Constraint *n = makeConstraint(CK_FOREIGN_KEY, @1);
            n->pktable = $2;
            n->pk_attrs = $3;
            n->fk_matchtype = (char) $4;
            n->fk_upd_action = (char) ($5 >> 8);
            n->fk_del_action = (char) ($5 & 0xFF);
            n->initially_valid = true;
            $$ = (Node *) n;
        }
    ;

constraint_timing:
    DEFERRABLE                      { $$ = (Node *) makeConstraint(CK_ATTR_DEFERRABLE, @1); }
    | NOT DEFERRABLE                { $$ = (Node *) makeConstraint(CK_ATTR_NOT_DEFERRABLE, @1); }
    | INITIALLY DEFERRED            { $$ = (Node *) makeConstraint(CK_ATTR_DEFERRED, @1); }
    | INITIALLY IMMEDIATE           { $$ = (Node *) makeConstraint(CK_ATTR_IMMEDIATE, @1); }
    ;

like_clause:
    LIKE qualified_name like_option_list
        {
            TableLikeClause *n = makeNode(TableLikeClause);
            n->relation = $2;
            n->options = (uint32) $3;
            $$ = (Node *) n;
        }
    ;

/* INCLUDING sets an option's bits, EXCLUDING clears them, left to right. */
like_option_list:
    like_option_list INCLUDING like_option  { $$ = $1 | $3; }
    | like_option_list EXCLUDING like_option { $$ = $1 & ~$3; }
    | %empty                                { $$ = 0; }
    ;

like_option:
    DEFAULTS                        { $$ = CREATE_TABLE_LIKE_DEFAULTS; }
    | CONSTRAINTS                   { $$ = CREATE_TABLE_LIKE_CONSTRAINTS; }
    | INDEXES                       { $$ = CREATE_TABLE_LIKE_INDEXES; }
    | STORAGE                       { $$ = CREATE_TABLE_LIKE_STORAGE; }
    | COMMENTS                      { $$ = CREATE_TABLE_LIKE_COMMENTS; }
    | ALL                           { $$ = 0x7FFFFFFF; }
    ;

table_constraint:
    CONSTRAINT name table_constraint_body
        {
            Constraint *n = (Constraint *) $3;
            n->conname = $2;
            n->location = @1;
            $$ = $3;
        }
    | table_constraint_body
    ;

table_constraint_body:
    CHECK '(' expression ')' constraint_attribute_set
        {
            Constraint *n = makeConstraint(CK_CHECK, @1);
            n->raw_expr = $3;
            processCASbits($5, @5, "CHECK", nullptr, nullptr, &n->skip_validation,
                           &n->is_no_inherit, yyscanner);
            n->initially_valid = !n->skip_validation;
            $$ = (Node *) n;
        }
    | UNIQUE '(' column_list ')' optional_with_definition optional_index_tablespace
      constraint_attribute_set
        {
            Constraint *n = makeConstraint(CK_UNIQUE, @1);
            n->keys = $3;
            n->options = $5;
            n->indexspace = $6;
            processCASbits($7, @7, "UNIQUE", &n->deferrable, &n->initdeferred, nullptr, nullptr,
                           yyscanner);
            $$ = (Node *) n;
        }
    | UNIQUE existing_index_clause constraint_attribute_set
        {
            Constraint *n = makeConstraint(CK_UNIQUE, @1);
            n->indexname = $2;
            processCASbits($3, @3, "UNIQUE", &n->deferrable, &n->initdeferred, nullptr, nullptr,
                           yyscanner);
            $$ = (Node *) n;
        }
    | PRIMARY KEY '(' column_list ')' optional_with_definition optional_index_tablespace
      constraint_attribute_set
        {
            Constraint *n = makeConstraint(CK_PRIMARY_KEY, @1);
            n->keys = $4;
            n->options = $6;
            n->indexspace = $7;
            processCASbits($8, @8, "PRIMARY KEY", &n->deferrable, &n->initdeferred, nullptr,
                           nullptr, yyscanner);
            $$ = (Node *) n;
        }
    | PRIMARY KEY existing_index_clause constraint_attribute_set
        {
            Constraint *n = makeConstraint(CK_PRIMARY_KEY, @1);
            n->indexname = $3;
            processCASbits($4, @4, "PRIMARY KEY", &n->deferrable, &n->initdeferred, nullptr,
                           nullptr, yyscanner);
            $$ = (Node *) n;
        }
    | EXCLUDE optional_access_method '(' exclusion_element_list ')' optional_with_definition
      optional_index_tablespace optional_exclusion_where constraint_attribute_set
        {
            Constraint *n = makeConstraint(CK_EXCLUSION, @1);
            n->access_method = $2;
            n->exclusions = $4;
            n->options = $6;
            n->indexspace = $7;
            n->where_clause = $8;
            processCASbits($9, @9, "EXCLUDE", &n->deferrable, &n->initdeferred, nullptr, nullptr,
                           yyscanner);
            $$ = (Node *) n;
        }
    | FOREIGN KEY '(' column_list ')' REFERENCES qualified_name optional_column_list
      foreign_key_match foreign_key_actions constraint_attribute_set
        {
            Constraint *n = makeConstraint(CK_FOREIGN_KEY, @1);
            n->fk_attrs = $4;
            n->pktable = $7;
            n->pk_attrs = $8;
            n->fk_matchtype = (char) $9;
            n->fk_upd_action = (char) ($10 >> 8);
            n->fk_del_action = (char) ($10 & 0xFF);
            processCASbits($11, @11, "FOREIGN KEY", &n->deferrable, &n->initdeferred,
                           &n->skip_validation, nullptr, yyscanner);
            n->initially_valid = !n->skip_validation;
            $$ = (Node *) n;
        }
    ;

exclusion_element_list:
    exclusion_element                               { $$ = list_make1($1); }
    | exclusion_element_list ',' exclusion_element  { $$ = lappend($1, $3); }
    ;

exclusion_element:
    index_element WITH operator_name                { $$ = (Node *) list_make2($1, $3); }
    | index_element WITH OPERATOR '(' operator_name ')' { $$ = (Node *) list_make2($1, $5); }
    ;

optional_exclusion_where:
    WHERE '(' expression ')'        { $$ = $3; }
    | %empty                        { $$ = nullptr; }
    ;

foreign_key_match:
    MATCH FULL                      { $$ = FKCONSTR_MATCH_FULL; }
    | MATCH SIMPLE                  { $$ = FKCONSTR_MATCH_SIMPLE; }
    | MATCH PARTIAL
        {
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("MATCH PARTIAL not yet implemented"), parser_errposition(@1)));
        }
    | %empty                        { $$ = FKCONSTR_MATCH_SIMPLE; }
    ;

/* The ON UPDATE action in the high byte, the ON DELETE action in the low one. */
foreign_key_actions:
    update_action_clause            { $$ = ($1 << 8) | FKCONSTR_ACTION_NOACTION; }
    | delete_action_clause          { $$ = (FKCONSTR_ACTION_NOACTION << 8) | $1; }
    | update_action_clause delete_action_clause { $$ = ($1 << 8) | $2; }
    | delete_action_clause update_action_clause { $$ = ($2 << 8) | $1; }
    | %empty                        { $$ = (FKCONSTR_ACTION_NOACTION << 8) | FKCONSTR_ACTION_NOACTION; }
    ;

update_action_clause:
    ON UPDATE referential_action    { $$ = $3; }
    ;

delete_action_clause:
    ON DELETE referential_action    { $$ = $3; }
    ;

referential_action:
    NO ACTION                       { $$ = FKCONSTR_ACTION_NOACTION; }
    | RESTRICT                      { $$ = FKCONSTR_ACTION_RESTRICT; }
    | CASCADE                       { $$ = FKCONSTR_ACTION_CASCADE; }
    | SET NULL                      { $$ = FKCONSTR_ACTION_SETNULL; }
    | SET DEFAULT                   { $$ = FKCONSTR_ACTION_SETDEFAULT; }
    ;

constraint_attribute_set:
    constraint_attribute_set constraint_attribute
        { $$ = addConstraintAttribute($1, $2, @2, yyscanner); }
    | %empty                        { $$ = 0; }
    ;

constraint_attribute:
    NOT DEFERRABLE                  { $$ = CAS_NOT_DEFERRABLE; }
    | DEFERRABLE                    { $$ = CAS_DEFERRABLE; }
    | INITIALLY IMMEDIATE           { $$ = CAS_INITIALLY_IMMEDIATE; }
    | INITIALLY DEFERRED            { $$ = CAS_INITIALLY_DEFERRED; }
    | NOT VALID                     { $$ = CAS_NOT_VALID; }
    | NO INHERIT                    { $$ = CAS_NO_INHERIT; }
    ;

optional_inherits:
    INHERITS '(' qualified_name_list ')'    { $$ = $3; }
    | %empty                                { $$ = NIL; }
    ;

optional_table_with:
    WITH relation_options           { $$ = $2; }
    | WITH OIDS                     { $$ = list_make1(defWithOids(true)); }
    | WITHOUT OIDS                  { $$ = list_make1(defWithOids(false)); }
    | %empty                        { $$ = NIL; }
    ;

on_commit_clause:
    ON COMMIT DROP                  { $$ = COMMIT_ACTION_DROP; }
    | ON COMMIT DELETE ROWS         { $$ = COMMIT_ACTION_DELETE_ROWS; }
    | ON COMMIT PRESERVE ROWS       { $$ = COMMIT_ACTION_PRESERVE_ROWS; }
    | %empty                        { $$ = COMMIT_ACTION_NONE; }
    ;

optional_tablespace:
    TABLESPACE name                 { $$ = $2; }
    | %empty                        { $$ = nullptr; }
    ;

optional_index_tablespace:
    USING INDEX TABLESPACE name     { $$ = $4; }
    | %empty                        { $$ = nullptr; }
    ;

existing_index_clause:
    USING INDEX name                { $$ = $3; }
    ;

optional_no_inherit:
    NO INHERIT                      { $$ = true; }
    | %empty                        { $$ = false; }
    ;

create_view_statement:
    CREATE persistence_clause VIEW qualified_name optional_column_list optional_relation_options
    AS select_statement view_check_option
        { $$ = makeViewStmt($2, $4, $5, $6, $8, false); }
    | CREATE OR REPLACE persistence_clause VIEW qualified_name optional_column_list
      optional_relation_options AS select_statement view_check_option
        { $$ = makeViewStmt($4, $6, $7, $8, $10, true); }
    ;

view_check_option:
    WITH CHECK OPTION               { viewCheckOptionRefused(); }
    | WITH CASCADED CHECK OPTION    { viewCheckOptionRefused(); }
    | WITH LOCAL CHECK OPTION       { viewCheckOptionRefused(); }
    | %empty
    ;

create_table_as_statement:
    CREATE persistence_clause TABLE create_as_target AS select_statement optional_with_data
        {
            CreateTableAsStmt *n = makeNode(CreateTableAsStmt);
            n->query = $6;
            n->into = $4;
            n->into->rel->relpersistence = (char) $2;
            n->into->skipData = !$7;
            $$ = (Node *) n;
        }
    | CREATE persistence_clause TABLE create_as_target AS EXECUTE name execute_parameter_clause
      optional_with_data
        {
            ExecuteStmt *e = makeNode(ExecuteStmt);
            e->name = $7;
            e->params = $8;
            CreateTableAsStmt *n = makeNode(CreateTableAsStmt);
            n->query = (Node *) e;
            n->into = $4;
            n->into->rel->relpersistence = (char) $2;
            n->into->skipData = !$9;
            $$ = (Node *) n;
        }
    ;

create_as_target:
    qualified_name optional_column_list optional_table_with on_commit_clause optional_tablespace
        {
            $$ = makeNode(IntoClause);
            $$->rel = $1;
            $$->colNames = $2;
            $$->options = $3;
            $$->onCommit = (CommitAction) $4;
            $$->tableSpaceName = $5;
        }
    ;

optional_with_data:
    WITH DATA                       { $$ = true; }
    | WITH NO DATA                  { $$ = false; }
    | %empty                        { $$ = true; }
    ;

/* ---- option lists and index elements shared by the definition statements ---- */

relation_options:
    '(' relation_option_list ')'    { $$ = $2; }
    ;

optional_relation_options:
    WITH relation_options           { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

relation_option_list:
    relation_option                             { $$ = list_make1($1); }
    | relation_option_list ',' relation_option  { $$ = lappend($1, $3); }
    ;

relation_option:
    column_label '=' definition_value
        { $$ = (Node *) makeDefElem($1, $3); }
    | column_label
        { $$ = (Node *) makeDefElem($1, nullptr); }
    | column_label '.' column_label '=' definition_value
        { $$ = (Node *) makeDefElemExtended($1, $3, $5, OA_UNSPECIFIED); }
    | column_label '.' column_label
        { $$ = (Node *) makeDefElemExtended($1, $3, nullptr, OA_UNSPECIFIED); }
    ;

optional_generic_options:
    OPTIONS '(' generic_option_list ')'     { $$ = $3; }
    | %empty                                { $$ = NIL; }
    ;

generic_option_list:
    generic_option                          { $$ = list_make1($1); }
    | generic_option_list ',' generic_option { $$ = lappend($1, $3); }
    ;

generic_option:
    column_label string_constant
        { $$ = (Node *) makeDefElem($1, (Node *) makeString($2)); }
    ;

definition_clause:
    '(' definition_element_list ')' { $$ = $2; }
    ;

definition_element_list:
    definition_element                              { $$ = list_make1($1); }
    | definition_element_list ',' definition_element { $$ = lappend($1, $3); }
    ;

definition_element:
    column_label '=' definition_value   { $$ = (Node *) makeDefElem($1, $3); }
    | column_label                      { $$ = (Node *) makeDefElem($1, nullptr); }
    ;

definition_value:
    function_type                   { $$ = (Node *) $1; }
    | reserved_keyword              { $$ = (Node *) makeString(pstrdup($1)); }
    | qualified_all_operator        { $$ = (Node *) $1; }
    | numeric_value                 { $$ = (Node *) $1; }
    | string_constant               { $$ = (Node *) makeString($1); }
    ;

optional_with_definition:
    WITH definition_clause          { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

optional_access_method:
    USING access_method_name        { $$ = $2; }
    | %empty                        { $$ = pstrdup("btree"); }
    ;

index_element:
    column_identifier optional_collation optional_operator_class sort_direction nulls_order
        { $$ = (Node *) makeIndexElem($1, nullptr, $2, $3, $4, $5); }
    | function_expression optional_collation optional_operator_class sort_direction nulls_order
        { $$ = (Node *) makeIndexElem(nullptr, $1, $2, $3, $4, $5); }
    | '(' expression ')' optional_collation optional_operator_class sort_direction nulls_order
        { $$ = (Node *) makeIndexElem(nullptr, $2, $4, $5, $6, $7); }
    ;

optional_collation:
    COLLATE dotted_name             { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

optional_operator_class:
    dotted_name                     { $$ = $1; }
    | USING dotted_name             { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

/* ---- triggers and assertions ---- */

create_trigger_statement:
    CREATE TRIGGER name trigger_timing trigger_event_list ON qualified_name trigger_level_clause
    trigger_when_clause EXECUTE PROCEDURE function_name '(' trigger_argument_list ')'
        {
            CreateTrigStmt *n = makeTriggerStmt($3, $5, $7, $9, $12, $14);
            n->row = $8;
            n->timing = (int16) $4;
            $$ = (Node *) n;
        }
    | CREATE CONSTRAINT TRIGGER name AFTER trigger_event_list ON qualified_name
      optional_constraint_from_table constraint_attribute_set FOR EACH ROW trigger_when_clause
      EXECUTE PROCEDURE function_name '(' trigger_argument_list ')'
        {
            CreateTrigStmt *n = makeTriggerStmt($4, $6, $8, $14, $17, $19);
            n->row = true;
            n->isconstraint = true;
            processCASbits($10, @10, "TRIGGER", &n->deferrable, &n->initdeferred, nullptr, nullptr,
                           yyscanner);
            n->constrrel = $9;
            $$ = (Node *) n;
        }
    ;

trigger_timing:
    BEFORE                          { $$ = TRIGGER_TYPE_BEFORE; }
    | AFTER                         { $$ = 0; }
    | INSTEAD OF                    { $$ = TRIGGER_TYPE_INSTEAD; }
    ;

/* Each item is (event mask, UPDATE OF columns); an event named twice is refused. */
trigger_event_list:
    trigger_event
    | trigger_event_list OR trigger_event
        {
            int events1 = (int) intVal(linitial($1));
            int events2 = (int) intVal(linitial($3));
            if ((events1 & events2) != 0)
                parser_yyerror("duplicate trigger events specified");
            $$ = list_make2(makeInteger(events1 | events2),
                            list_concat((List *) lsecond($1), (List *) lsecond($3)));
        }
    ;

trigger_event:
    INSERT                          { $$ = list_make2(makeInteger(TRIGGER_TYPE_INSERT), NIL); }
    | DELETE                        { $$ = list_make2(makeInteger(TRIGGER_TYPE_DELETE), NIL); }
    | UPDATE                        { $$ = list_make2(makeInteger(TRIGGER_TYPE_UPDATE), NIL); }
    | TRUNCATE                      { $$ = list_make2(makeInteger(TRIGGER_TYPE_TRUNCATE), NIL); }
    | UPDATE OF column_list         { $$ = list_make2(makeInteger(TRIGGER_TYPE_UPDATE), $3); }
    ;

trigger_level_clause:
    FOR optional_each_keyword trigger_level { $$ = $3; }
    | %empty                        { $$ = false; }
    ;

optional_each_keyword:
    EACH
    | %empty
    ;

trigger_level:
    ROW                             { $$ = true; }
    | STATEMENT                     { $$ = false; }
    ;

trigger_when_clause:
    WHEN '(' expression ')'         { $$ = $3; }
    | %empty                        { $$ = nullptr; }
    ;

trigger_argument_list:
    trigger_argument                            { $$ = list_make1($1); }
    | trigger_argument_list ',' trigger_argument { $$ = lappend($1, $3); }
    | %empty                                    { $$ = NIL; }
    ;

trigger_argument:
    integer_constant                { $$ = (Node *) makeString(psprintf("%d", $1)); }
    | FLOAT_LITERAL                 { $$ = (Node *) makeString($1); }
    | string_constant               { $$ = (Node *) makeString($1); }
    | column_label                  { $$ = (Node *) makeString($1); }
    ;

optional_constraint_from_table:
    FROM qualified_name             { $$ = $2; }
    | %empty                        { $$ = nullptr; }
    ;

drop_trigger_statement:
    DROP TRIGGER name ON dotted_name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_TRIGGER, list_make1(lappend($5, makeString($3))), NIL,
                            (DropMode) $6, false, false); }
    | DROP TRIGGER IF EXISTS name ON dotted_name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_TRIGGER, list_make1(lappend($7, makeString($5))), NIL,
                            (DropMode) $8, true, false); }
    ;

/* Assertions are refused; a bad attribute is reported first. */
create_assertion_statement:
    CREATE ASSERTION name CHECK '(' expression ')' constraint_attribute_set
        {
            processCASbits($8, @8, "ASSERTION", nullptr, nullptr, nullptr, nullptr, yyscanner);
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("CREATE ASSERTION is not yet implemented")));
        }
    ;

drop_assertion_statement:
    DROP ASSERTION name optional_drop_behavior
        {
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("DROP ASSERTION is not yet implemented")));
        }
    ;

/* ---- definition statements, enums, operator classes and families ---- */

define_statement:
    CREATE AGGREGATE function_name aggregate_argument_types definition_clause
        { $$ = makeDefineStmt(OBJECT_AGGREGATE, false, $3, $4, $5); }
    | CREATE AGGREGATE function_name old_style_aggregate_definition
        { $$ = makeDefineStmt(OBJECT_AGGREGATE, true, $3, NIL, $4); }
    | CREATE OPERATOR operator_name definition_clause
        { $$ = makeDefineStmt(OBJECT_OPERATOR, false, $3, NIL, $4); }
    | CREATE TYPE dotted_name definition_clause
        { $$ = makeDefineStmt(OBJECT_TYPE, false, $3, NIL, $4); }
    | CREATE TYPE dotted_name
        { $$ = makeDefineStmt(OBJECT_TYPE, false, $3, NIL, NIL); }
    | CREATE TYPE dotted_name AS '(' optional_column_definition_list ')'
        {
            CompositeTypeStmt *n = makeNode(CompositeTypeStmt);
            n->typevar = makeRangeVarFromAnyName($3, @3, yyscanner);
            n->coldeflist = $6;
            $$ = (Node *) n;
        }
    | CREATE TYPE dotted_name AS ENUM '(' optional_enum_label_list ')'
        {
            CreateEnumStmt *n = makeNode(CreateEnumStmt);
            n->type_name = $3;
            n->labels = $7;
            $$ = (Node *) n;
        }
    | CREATE TYPE dotted_name AS RANGE definition_clause
        {
            CreateRangeStmt *n = makeNode(CreateRangeStmt);
            n->type_name = $3;
            n->params = $6;
            $$ = (Node *) n;
        }
    | CREATE text_search_object_kind dotted_name definition_clause
        { $$ = makeDefineStmt((ObjectKind) $2, false, $3, NIL, $4); }
    | CREATE COLLATION dotted_name definition_clause
        { $$ = makeDefineStmt(OBJECT_COLLATION, false, $3, NIL, $4); }
    | CREATE COLLATION dotted_name FROM dotted_name
        {
            $$ = makeDefineStmt(OBJECT_COLLATION, false, $3, NIL,
                                list_make1(makeOption("from", (Node *) $5)));
        }
    ;

old_style_aggregate_definition:
    '(' old_style_aggregate_list ')'    { $$ = $2; }
    ;

old_style_aggregate_list:
    old_style_aggregate_element                                 { $$ = list_make1($1); }
    | old_style_aggregate_list ',' old_style_aggregate_element  { $$ = lappend($1, $3); }
    ;

old_style_aggregate_element:
    IDENTIFIER '=' definition_value { $$ = (Node *) makeDefElem($1, $3); }
    ;

optional_column_definition_list:
    column_definition_list
    | %empty                        { $$ = NIL; }
    ;

optional_enum_label_list:
    enum_label_list
    | %empty                        { $$ = NIL; }
    ;

enum_label_list:
    string_constant                         { $$ = list_make1(makeString($1)); }
    | enum_label_list ',' string_constant   { $$ = lappend($1, makeString($3)); }
    ;

alter_enum_statement:
    ALTER TYPE dotted_name ADD VALUE string_constant
        { $$ = makeAlterEnumStmt($3, $6, nullptr, true); }
    | ALTER TYPE dotted_name ADD VALUE string_constant BEFORE string_constant
        { $$ = makeAlterEnumStmt($3, $6, $8, false); }
    | ALTER TYPE dotted_name ADD VALUE string_constant AFTER string_constant
        { $$ = makeAlterEnumStmt($3, $6, $8, true); }
    ;

create_operator_class_statement:
    CREATE OPERATOR CLASS dotted_name optional_default FOR TYPE type_name USING access_method_name
    optional_operator_family AS operator_class_item_list
        {
            CreateOpClassStmt *n = makeNode(CreateOpClassStmt);
            n->opclassname = $4;
            n->opfamilyname = $11;
            n->amname = $10;
            n->datatype = $8;
            n->items = $13;
            n->is_default = $5;
            $$ = (Node *) n;
        }
    ;

optional_default:
    DEFAULT                         { $$ = true; }
    | %empty                        { $$ = false; }
    ;

operator_class_item_list:
    operator_class_item                                 { $$ = list_make1($1); }
    | operator_class_item_list ',' operator_class_item  { $$ = lappend($1, $3); }
    ;

operator_class_item:
    OPERATOR integer_constant operator_name operator_purpose optional_recheck
        { $$ = makeOpClassItem(OPCLASS_ITEM_OPERATOR, $3, NIL, $2, $4); }
    | OPERATOR integer_constant operator_name operator_argument_types operator_purpose
      optional_recheck
        { $$ = makeOpClassItem(OPCLASS_ITEM_OPERATOR, $3, $4, $2, $5); }
    | FUNCTION integer_constant function_name function_parameters
        { $$ = makeOpClassItem(OPCLASS_ITEM_FUNCTION, $3, extractArgTypes($4), $2, NIL); }
    | FUNCTION integer_constant '(' type_name_list ')' function_name function_parameters
        {
            CreateOpClassItem *n = makeOpClassItem(OPCLASS_ITEM_FUNCTION, $6, extractArgTypes($7),
                                                   $2, NIL);
            n->class_args = $4;
            $$ = n;
        }
    | STORAGE type_name
        {
            $$ = makeOpClassItem(OPCLASS_ITEM_STORAGETYPE, NIL, NIL, 0, NIL);
            $$->storedtype = $2;
        }
    ;

optional_operator_family:
    FAMILY dotted_name              { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

operator_purpose:
    FOR SEARCH                      { $$ = NIL; }
    | FOR ORDER BY dotted_name      { $$ = $4; }
    | %empty                        { $$ = NIL; }
    ;

/* Accepted for old scripts only; nothing of it is kept. */
optional_recheck:
    RECHECK
        {
            ereport(NOTICE, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                             errmsg("RECHECK is no longer required"),
                             errhint("Update your data type."), parser_errposition(@1)));
            $$ = true;
        }
    | %empty                        { $$ = false; }
    ;

create_operator_family_statement:
    CREATE OPERATOR FAMILY dotted_name USING access_method_name
        {
            CreateOpFamilyStmt *n = makeNode(CreateOpFamilyStmt);
            n->opfamilyname = $4;
            n->amname = $6;
            $$ = (Node *) n;
        }
    ;

alter_operator_family_statement:
    ALTER OPERATOR FAMILY dotted_name USING access_method_name ADD operator_class_item_list
        { $$ = makeAlterOpFamilyStmt($4, $6, false, $8); }
    | ALTER OPERATOR FAMILY dotted_name USING access_method_name DROP
      operator_family_drop_item_list
        { $$ = makeAlterOpFamilyStmt($4, $6, true, $8); }
    ;

operator_family_drop_item_list:
    operator_family_drop_item                                       { $$ = list_make1($1); }
    | operator_family_drop_item_list ',' operator_family_drop_item  { $$ = lappend($1, $3); }
    ;

operator_family_drop_item:
    OPERATOR integer_constant '(' type_name_list ')'
        { $$ = makeOpClassItem(OPCLASS_ITEM_OPERATOR, NIL, $4, $2, NIL); }
    | FUNCTION integer_constant '(' type_name_list ')'
        { $$ = makeOpClassItem(OPCLASS_ITEM_FUNCTION, NIL, $4, $2, NIL); }
    ;

drop_operator_class_statement:
    DROP OPERATOR operator_class_or_family dotted_name USING access_method_name
    optional_drop_behavior
        {
            $$ = makeDropStmt((ObjectKind) $3, list_make1($4), list_make1(list_make1(makeString($6))),
                              (DropMode) $7, false, false);
        }
    | DROP OPERATOR operator_class_or_family IF EXISTS dotted_name USING access_method_name
      optional_drop_behavior
        {
            $$ = makeDropStmt((ObjectKind) $3, list_make1($6), list_make1(list_make1(makeString($8))),
                              (DropMode) $9, true, false);
        }
    ;

operator_class_or_family:
    CLASS                           { $$ = OBJECT_OPCLASS; }
    | FAMILY                        { $$ = OBJECT_OPFAMILY; }
    ;

/* ---- renaming, schema and owner changes, rules ---- */

/* Objects held by a name, not a relation, keep their old name in the target. */
rename_statement:
    ALTER AGGREGATE function_name aggregate_argument_types RENAME TO name
        { $$ = makeRenameStmt(OBJECT_AGGREGATE, NO_PARENT_KIND, nullptr, $3, $4, nullptr, $7, false); }
    | ALTER COLLATION dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_COLLATION, NO_PARENT_KIND, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER CONVERSION dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_CONVERSION, NO_PARENT_KIND, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER DATABASE name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_DATABASE, NO_PARENT_KIND, nullptr, NIL, NIL, $3, $6, false); }
    | ALTER DOMAIN dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_DOMAIN, NO_PARENT_KIND, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER DOMAIN dotted_name RENAME CONSTRAINT name TO name
        { $$ = makeRenameStmt(OBJECT_CONSTRAINT, OBJECT_DOMAIN, nullptr, $3, NIL, $6, $8, false); }
    | ALTER FOREIGN DATA WRAPPER name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_FDW, NO_PARENT_KIND, nullptr, NIL, NIL, $5, $8, false); }
    | ALTER FUNCTION function_signature RENAME TO name
        { $$ = makeRenameStmt(OBJECT_FUNCTION, NO_PARENT_KIND, nullptr, ((FuncWithArgs *) $3)->funcname, ((FuncWithArgs *) $3)->funcargs, nullptr, $6, false); }
    | ALTER GROUP role_identifier RENAME TO role_identifier
        { $$ = makeRenameStmt(OBJECT_ROLE, NO_PARENT_KIND, nullptr, NIL, NIL, $3, $6, false); }
    | ALTER optional_procedural_keyword LANGUAGE name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_LANGUAGE, NO_PARENT_KIND, nullptr, NIL, NIL, $4, $7, false); }
    | ALTER OPERATOR CLASS dotted_name USING access_method_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_OPCLASS, NO_PARENT_KIND, nullptr, $4, NIL, $6, $9, false); }
    | ALTER OPERATOR FAMILY dotted_name USING access_method_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_OPFAMILY, NO_PARENT_KIND, nullptr, $4, NIL, $6, $9, false); }
    | ALTER SCHEMA name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_SCHEMA, NO_PARENT_KIND, nullptr, NIL, NIL, $3, $6, false); }
    | ALTER SERVER name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_FOREIGN_SERVER, NO_PARENT_KIND, nullptr, NIL, NIL, $3, $6, false); }
    | ALTER TABLE relation_expr RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TABLE, NO_PARENT_KIND, $3, NIL, NIL, nullptr, $6, false); }
    | ALTER TABLE IF EXISTS relation_expr RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TABLE, NO_PARENT_KIND, $5, NIL, NIL, nullptr, $8, true); }
    | ALTER SEQUENCE qualified_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_SEQUENCE, NO_PARENT_KIND, $3, NIL, NIL, nullptr, $6, false); }
    | ALTER SEQUENCE IF EXISTS qualified_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_SEQUENCE, NO_PARENT_KIND, $5, NIL, NIL, nullptr, $8, true); }
    | ALTER VIEW qualified_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_VIEW, NO_PARENT_KIND, $3, NIL, NIL, nullptr, $6, false); }
    | ALTER VIEW IF EXISTS qualified_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_VIEW, NO_PARENT_KIND, $5, NIL, NIL, nullptr, $8, true); }
    | ALTER INDEX qualified_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_INDEX, NO_PARENT_KIND, $3, NIL, NIL, nullptr, $6, false); }
    | ALTER INDEX IF EXISTS qualified_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_INDEX, NO_PARENT_KIND, $5, NIL, NIL, nullptr, $8, true); }
    | ALTER FOREIGN TABLE relation_expr RENAME TO name
        { $$ = makeRenameStmt(OBJECT_FOREIGN_TABLE, NO_PARENT_KIND, $4, NIL, NIL, nullptr, $7, false); }
    | ALTER FOREIGN TABLE IF EXISTS relation_expr RENAME TO name
        { $$ = makeRenameStmt(OBJECT_FOREIGN_TABLE, NO_PARENT_KIND, $6, NIL, NIL, nullptr, $9, true); }
    | ALTER TABLE relation_expr RENAME optional_column_keyword name TO name
        { $$ = makeRenameStmt(OBJECT_COLUMN, OBJECT_TABLE, $3, NIL, NIL, $6, $8, false); }
    | ALTER TABLE IF EXISTS relation_expr RENAME optional_column_keyword name TO name
        { $$ = makeRenameStmt(OBJECT_COLUMN, OBJECT_TABLE, $5, NIL, NIL, $8, $10, true); }
    | ALTER TABLE relation_expr RENAME CONSTRAINT name TO name
        { $$ = makeRenameStmt(OBJECT_CONSTRAINT, OBJECT_TABLE, $3, NIL, NIL, $6, $8, false); }
    | ALTER FOREIGN TABLE relation_expr RENAME optional_column_keyword name TO name
        { $$ = makeRenameStmt(OBJECT_COLUMN, OBJECT_FOREIGN_TABLE, $4, NIL, NIL, $7, $9, false); }
    | ALTER FOREIGN TABLE IF EXISTS relation_expr RENAME optional_column_keyword name TO name
        { $$ = makeRenameStmt(OBJECT_COLUMN, OBJECT_FOREIGN_TABLE, $6, NIL, NIL, $9, $11, true); }
    | ALTER TRIGGER name ON qualified_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TRIGGER, NO_PARENT_KIND, $5, NIL, NIL, $3, $8, false); }
    | ALTER ROLE role_identifier RENAME TO role_identifier
        { $$ = makeRenameStmt(OBJECT_ROLE, NO_PARENT_KIND, nullptr, NIL, NIL, $3, $6, false); }
    | ALTER USER role_identifier RENAME TO role_identifier
        { $$ = makeRenameStmt(OBJECT_ROLE, NO_PARENT_KIND, nullptr, NIL, NIL, $3, $6, false); }
    | ALTER TABLESPACE name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TABLESPACE, NO_PARENT_KIND, nullptr, NIL, NIL, $3, $6, false); }
    | ALTER TEXT SEARCH PARSER dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TSPARSER, NO_PARENT_KIND, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER TEXT SEARCH DICTIONARY dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TSDICTIONARY, NO_PARENT_KIND, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER TEXT SEARCH TEMPLATE dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TSTEMPLATE, NO_PARENT_KIND, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TSCONFIGURATION, NO_PARENT_KIND, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER TYPE dotted_name RENAME TO name
        { $$ = makeRenameStmt(OBJECT_TYPE, NO_PARENT_KIND, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER TYPE dotted_name RENAME ATTRIBUTE name TO name optional_drop_behavior
        {
            RenameStmt *n = (RenameStmt *) makeRenameStmt(OBJECT_ATTRIBUTE, OBJECT_TYPE,
                makeRangeVarFromAnyName($3, @3, yyscanner), NIL, NIL, $6, $8, false);
            n->drop_mode = (DropMode) $9;
            $$ = (Node *) n;
        }
    | ALTER TABLESPACE name SET relation_options
        { $$ = makeTableSpaceOptionsStmt($3, $5, false); }
    | ALTER TABLESPACE name RESET relation_options
        { $$ = makeTableSpaceOptionsStmt($3, $5, true); }
    ;

alter_object_schema_statement:
    ALTER AGGREGATE function_name aggregate_argument_types SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_AGGREGATE, nullptr, $3, $4, nullptr, $7, false); }
    | ALTER COLLATION dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_COLLATION, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER CONVERSION dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_CONVERSION, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER DOMAIN dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_DOMAIN, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER EXTENSION dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_EXTENSION, nullptr, $3, NIL, nullptr, $6, false); }
    | ALTER FUNCTION function_signature SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_FUNCTION, nullptr, ((FuncWithArgs *) $3)->funcname, ((FuncWithArgs *) $3)->funcargs, nullptr, $6, false); }
    | ALTER OPERATOR operator_name operator_argument_types SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_OPERATOR, nullptr, $3, $4, nullptr, $7, false); }
    | ALTER OPERATOR CLASS dotted_name USING access_method_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_OPCLASS, nullptr, $4, NIL, $6, $9, false); }
    | ALTER OPERATOR FAMILY dotted_name USING access_method_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_OPFAMILY, nullptr, $4, NIL, $6, $9, false); }
    | ALTER TABLE relation_expr SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_TABLE, $3, NIL, NIL, nullptr, $6, false); }
    | ALTER TABLE IF EXISTS relation_expr SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_TABLE, $5, NIL, NIL, nullptr, $8, true); }
    | ALTER TEXT SEARCH PARSER dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_TSPARSER, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER TEXT SEARCH DICTIONARY dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_TSDICTIONARY, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER TEXT SEARCH TEMPLATE dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_TSTEMPLATE, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_TSCONFIGURATION, nullptr, $5, NIL, nullptr, $8, false); }
    | ALTER SEQUENCE qualified_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_SEQUENCE, $3, NIL, NIL, nullptr, $6, false); }
    | ALTER SEQUENCE IF EXISTS qualified_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_SEQUENCE, $5, NIL, NIL, nullptr, $8, true); }
    | ALTER VIEW qualified_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_VIEW, $3, NIL, NIL, nullptr, $6, false); }
    | ALTER VIEW IF EXISTS qualified_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_VIEW, $5, NIL, NIL, nullptr, $8, true); }
    | ALTER FOREIGN TABLE relation_expr SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_FOREIGN_TABLE, $4, NIL, NIL, nullptr, $7, false); }
    | ALTER FOREIGN TABLE IF EXISTS relation_expr SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_FOREIGN_TABLE, $6, NIL, NIL, nullptr, $9, true); }
    | ALTER TYPE dotted_name SET SCHEMA name
        { $$ = makeAlterSchemaStmt(OBJECT_TYPE, nullptr, $3, NIL, nullptr, $6, false); }
    ;

alter_owner_statement:
    ALTER AGGREGATE function_name aggregate_argument_types OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_AGGREGATE, $3, $4, nullptr, $7); }
    | ALTER COLLATION dotted_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_COLLATION, $3, NIL, nullptr, $6); }
    | ALTER CONVERSION dotted_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_CONVERSION, $3, NIL, nullptr, $6); }
    | ALTER DATABASE name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_DATABASE, list_make1(makeString($3)), NIL, nullptr, $6); }
    | ALTER DOMAIN dotted_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_DOMAIN, $3, NIL, nullptr, $6); }
    | ALTER FUNCTION function_signature OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_FUNCTION, ((FuncWithArgs *) $3)->funcname, ((FuncWithArgs *) $3)->funcargs, nullptr, $6); }
    | ALTER optional_procedural_keyword LANGUAGE name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_LANGUAGE, list_make1(makeString($4)), NIL, nullptr, $7); }
    | ALTER LARGE OBJECT numeric_value OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_LARGEOBJECT, list_make1($4), NIL, nullptr, $7); }
    | ALTER OPERATOR operator_name operator_argument_types OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_OPERATOR, $3, $4, nullptr, $7); }
    | ALTER OPERATOR CLASS dotted_name USING access_method_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_OPCLASS, $4, NIL, $6, $9); }
    | ALTER OPERATOR FAMILY dotted_name USING access_method_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_OPFAMILY, $4, NIL, $6, $9); }
    | ALTER SCHEMA name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_SCHEMA, list_make1(makeString($3)), NIL, nullptr, $6); }
    | ALTER TYPE dotted_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_TYPE, $3, NIL, nullptr, $6); }
    | ALTER TABLESPACE name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_TABLESPACE, list_make1(makeString($3)), NIL, nullptr, $6); }
    | ALTER TEXT SEARCH DICTIONARY dotted_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_TSDICTIONARY, $5, NIL, nullptr, $8); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_TSCONFIGURATION, $5, NIL, nullptr, $8); }
    | ALTER FOREIGN DATA WRAPPER name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_FDW, list_make1(makeString($5)), NIL, nullptr, $8); }
    | ALTER SERVER name OWNER TO role_identifier
        { $$ = makeAlterOwnerStmt(OBJECT_FOREIGN_SERVER, list_make1(makeString($3)), NIL, nullptr, $6); }
    ;

optional_column_keyword:
    COLUMN
    | %empty
    ;

create_rule_statement:
    CREATE optional_or_replace RULE name AS ON rule_event TO qualified_name where_option DO
    rule_instead_option rule_action_list
        {
            RuleStmt *n = makeNode(RuleStmt);
            n->relation = $9;
            n->rulename = $4;
            n->where_clause = $10;
            n->event = (CommandType) $7;
            n->instead = $12;
            n->actions = $13;
            n->replace = $2;
            $$ = (Node *) n;
        }
    ;

optional_or_replace:
    OR REPLACE                      { $$ = true; }
    | %empty                        { $$ = false; }
    ;

rule_event:
    SELECT                          { $$ = (int) CommandType::Select; }
    | UPDATE                        { $$ = (int) CommandType::Update; }
    | DELETE                        { $$ = (int) CommandType::Delete; }
    | INSERT                        { $$ = (int) CommandType::Insert; }
    ;

rule_instead_option:
    INSTEAD                         { $$ = true; }
    | ALSO                          { $$ = false; }
    | %empty                        { $$ = false; }
    ;

rule_action_list:
    NOTHING                         { $$ = NIL; }
    | rule_action_statement         { $$ = list_make1($1); }
    | '(' rule_action_sequence ')'  { $$ = $2; }
    ;

/* Empty actions between the semicolons are dropped. */
rule_action_sequence:
    rule_action_sequence ';' rule_action_statement_or_empty
        { $$ = $3 != nullptr ? lappend($1, $3) : $1; }
    | rule_action_statement_or_empty
        { $$ = $1 != nullptr ? list_make1($1) : NIL; }
    ;

rule_action_statement:
    select_statement
    | insert_statement
    | update_statement
    | delete_statement
    | notify_statement
    ;

rule_action_statement_or_empty:
    rule_action_statement
    | %empty                        { $$ = nullptr; }
    ;

drop_rule_statement:
    DROP RULE name ON dotted_name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_RULE, list_make1(lappend($5, makeString($3))), NIL,
                            (DropMode) $6, false, false); }
    | DROP RULE IF EXISTS name ON dotted_name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_RULE, list_make1(lappend($7, makeString($5))), NIL,
                            (DropMode) $8, true, false); }
    ;

/* ---- domains, text search changes and conversions ---- */

create_domain_statement:
    CREATE DOMAIN dotted_name optional_as_keyword type_name column_qualifier_list
        {
            CreateDomainStmt *n = makeNode(CreateDomainStmt);
            n->domain_name = $3;
            n->base_type = $5;
            SplitColQualList($6, &n->constraints, &n->collate_clause, yyscanner);
            $$ = (Node *) n;
        }
    ;

optional_as_keyword:
    AS
    | %empty
    ;

alter_domain_statement:
    ALTER DOMAIN dotted_name column_default_change
        { $$ = makeAlterDomainStmt('T', $3, nullptr, $4, DROP_RESTRICT, false); }
    | ALTER DOMAIN dotted_name DROP NOT NULL
        { $$ = makeAlterDomainStmt('N', $3, nullptr, nullptr, DROP_RESTRICT, false); }
    | ALTER DOMAIN dotted_name SET NOT NULL
        { $$ = makeAlterDomainStmt('O', $3, nullptr, nullptr, DROP_RESTRICT, false); }
    | ALTER DOMAIN dotted_name ADD table_constraint
        { $$ = makeAlterDomainStmt('C', $3, nullptr, $5, DROP_RESTRICT, false); }
    | ALTER DOMAIN dotted_name DROP CONSTRAINT name optional_drop_behavior
        { $$ = makeAlterDomainStmt('X', $3, $6, nullptr, (DropMode) $7, false); }
    | ALTER DOMAIN dotted_name DROP CONSTRAINT IF EXISTS name optional_drop_behavior
        { $$ = makeAlterDomainStmt('X', $3, $8, nullptr, (DropMode) $9, true); }
    | ALTER DOMAIN dotted_name VALIDATE CONSTRAINT name
        { $$ = makeAlterDomainStmt('V', $3, $6, nullptr, DROP_RESTRICT, false); }
    ;

column_default_change:
    SET DEFAULT expression          { $$ = $3; }
    | DROP DEFAULT                  { $$ = nullptr; }
    ;

alter_text_search_dictionary_statement:
    ALTER TEXT SEARCH DICTIONARY dotted_name definition_clause
        {
            AlterTSDictionaryStmt *n = makeNode(AlterTSDictionaryStmt);
            n->dictname = $5;
            n->options = $6;
            $$ = (Node *) n;
        }
    ;

alter_text_search_configuration_statement:
    ALTER TEXT SEARCH CONFIGURATION dotted_name ADD MAPPING FOR name_list WITH dotted_name_list
        { $$ = makeTSConfigurationStmt($5, $9, $11, false, false, false); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name ALTER MAPPING FOR name_list WITH dotted_name_list
        { $$ = makeTSConfigurationStmt($5, $9, $11, true, false, false); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name ALTER MAPPING REPLACE dotted_name WITH dotted_name
        { $$ = makeTSConfigurationStmt($5, NIL, list_make2($9, $11), false, true, false); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name ALTER MAPPING FOR name_list REPLACE dotted_name
      WITH dotted_name
        { $$ = makeTSConfigurationStmt($5, $9, list_make2($11, $13), false, true, false); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name DROP MAPPING FOR name_list
        { $$ = makeTSConfigurationStmt($5, $9, NIL, false, false, false); }
    | ALTER TEXT SEARCH CONFIGURATION dotted_name DROP MAPPING IF EXISTS FOR name_list
        { $$ = makeTSConfigurationStmt($5, $11, NIL, false, false, true); }
    ;

create_conversion_statement:
    CREATE optional_default CONVERSION dotted_name FOR string_constant TO string_constant FROM
    dotted_name
        {
            CreateConversionStmt *n = makeNode(CreateConversionStmt);
            n->conversion_name = $4;
            n->source_encoding = $6;
            n->target_encoding = $8;
            n->func_name = $10;
            n->is_default = $2;
            $$ = (Node *) n;
        }
    ;

/* ---- CLOSE and tablespaces ---- */

close_statement:
    CLOSE cursor_name
        {
            ClosePortalStmt *n = makeNode(ClosePortalStmt);
            n->portalname = $2;
            $$ = (Node *) n;
        }
    | CLOSE ALL
        { $$ = (Node *) makeNode(ClosePortalStmt); }
    ;

create_tablespace_statement:
    CREATE TABLESPACE name optional_tablespace_owner LOCATION string_constant
        {
            CreateTableSpaceStmt *n = makeNode(CreateTableSpaceStmt);
            n->tablespacename = $3;
            n->owner = $4;
            n->location = $6;
            $$ = (Node *) n;
        }
    ;

optional_tablespace_owner:
    OWNER name                      { $$ = $2; }
    | %empty                        { $$ = nullptr; }
    ;

drop_tablespace_statement:
    DROP TABLESPACE name
        {
            DropTableSpaceStmt *n = makeNode(DropTableSpaceStmt);
            n->tablespacename = $3;
            $$ = (Node *) n;
        }
    | DROP TABLESPACE IF EXISTS name
        {
            DropTableSpaceStmt *n = makeNode(DropTableSpaceStmt);
            n->tablespacename = $5;
            n->if_exists = true;
            $$ = (Node *) n;
        }
    ;

/* ---- DROP FUNCTION, AGGREGATE, OPERATOR and CAST; DO; CREATE CAST; REINDEX ---- */

drop_function_statement:
    DROP FUNCTION function_name function_parameters optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_FUNCTION, list_make1($3), list_make1(extractArgTypes($4)),
                            (DropMode) $5, false, false); }
    | DROP FUNCTION IF EXISTS function_name function_parameters optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_FUNCTION, list_make1($5), list_make1(extractArgTypes($6)),
                            (DropMode) $7, true, false); }
    | DROP AGGREGATE function_name aggregate_argument_types optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_AGGREGATE, list_make1($3), list_make1($4), (DropMode) $5, false,
                            false); }
    | DROP AGGREGATE IF EXISTS function_name aggregate_argument_types optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_AGGREGATE, list_make1($5), list_make1($6), (DropMode) $7, true,
                            false); }
    | DROP OPERATOR operator_name operator_argument_types optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_OPERATOR, list_make1($3), list_make1($4), (DropMode) $5, false,
                            false); }
    | DROP OPERATOR IF EXISTS operator_name operator_argument_types optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_OPERATOR, list_make1($5), list_make1($6), (DropMode) $7, true,
                            false); }
    | DROP CAST '(' type_name AS type_name ')' optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_CAST, list_make1(list_make1($4)), list_make1(list_make1($6)),
                            (DropMode) $8, false, false); }
    | DROP CAST IF EXISTS '(' type_name AS type_name ')' optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_CAST, list_make1(list_make1($6)), list_make1(list_make1($8)),
                            (DropMode) $10, true, false); }
    ;

do_statement:
    DO do_option_list
        {
            DoStmt *n = makeNode(DoStmt);
            n->args = $2;
            $$ = (Node *) n;
        }
    ;

do_option_list:
    do_option                       { $$ = list_make1($1); }
    | do_option_list do_option      { $$ = lappend($1, $2); }
    ;

do_option:
    string_constant
        { $$ = (Node *) makeOption("as", (Node *) makeString($1)); }
    | LANGUAGE word_or_string
        { $$ = (Node *) makeOption("language", (Node *) makeString($2)); }
    ;

create_cast_statement:
    CREATE CAST '(' type_name AS type_name ')' WITH FUNCTION function_signature cast_context
        { $$ = makeCastStmt($4, $6, (FuncWithArgs *) $10, $11, false); }
    | CREATE CAST '(' type_name AS type_name ')' WITHOUT FUNCTION cast_context
        { $$ = makeCastStmt($4, $6, nullptr, $10, false); }
    | CREATE CAST '(' type_name AS type_name ')' WITH INOUT cast_context
        { $$ = makeCastStmt($4, $6, nullptr, $10, true); }
    ;

cast_context:
    AS IMPLICIT                     { $$ = CAST_IMPLICIT; }
    | AS ASSIGNMENT                 { $$ = CAST_ASSIGNMENT; }
    | %empty                        { $$ = CAST_EXPLICIT; }
    ;

/* FORCE is accepted and changes nothing. */
reindex_statement:
    REINDEX reindex_target_kind qualified_name optional_force
        { $$ = makeReindexStmt((ObjectKind) $2, $3, nullptr, false, false); }
    | REINDEX SYSTEM name optional_force
        { $$ = makeReindexStmt(OBJECT_DATABASE, nullptr, $3, true, false); }
    | REINDEX DATABASE name optional_force
        { $$ = makeReindexStmt(OBJECT_DATABASE, nullptr, $3, true, true); }
    ;

reindex_target_kind:
    INDEX                           { $$ = OBJECT_INDEX; }
    | TABLE                         { $$ = OBJECT_TABLE; }
    ;

optional_force:
    FORCE
    | %empty
    ;

/* ---- ALTER TABLE and the ALTER forms that share its subcommands ---- */

alter_table_statement:
    ALTER TABLE relation_expr alter_table_command_list
        { $$ = makeAlterTableStmt($3, $4, OBJECT_TABLE, false); }
    | ALTER TABLE IF EXISTS relation_expr alter_table_command_list
        { $$ = makeAlterTableStmt($5, $6, OBJECT_TABLE, true); }
    | ALTER INDEX qualified_name alter_table_command_list
        { $$ = makeAlterTableStmt($3, $4, OBJECT_INDEX, false); }
    | ALTER INDEX IF EXISTS qualified_name alter_table_command_list
        { $$ = makeAlterTableStmt($5, $6, OBJECT_INDEX, true); }
    | ALTER SEQUENCE qualified_name alter_table_command_list
        { $$ = makeAlterTableStmt($3, $4, OBJECT_SEQUENCE, false); }
    | ALTER SEQUENCE IF EXISTS qualified_name alter_table_command_list
        { $$ = makeAlterTableStmt($5, $6, OBJECT_SEQUENCE, true); }
    | ALTER VIEW qualified_name alter_table_command_list
        { $$ = makeAlterTableStmt($3, $4, OBJECT_VIEW, false); }
    | ALTER VIEW IF EXISTS qualified_name alter_table_command_list
        { $$ = makeAlterTableStmt($5, $6, OBJECT_VIEW, true); }
    ;

alter_foreign_table_statement:
    ALTER FOREIGN TABLE relation_expr alter_table_command_list
        { $$ = makeAlterTableStmt($4, $5, OBJECT_FOREIGN_TABLE, false); }
    | ALTER FOREIGN TABLE IF EXISTS relation_expr alter_table_command_list
        { $$ = makeAlterTableStmt($6, $7, OBJECT_FOREIGN_TABLE, true); }
    ;

alter_composite_type_statement:
    ALTER TYPE dotted_name attribute_command_list
        { $$ = makeAlterTableStmt(makeRangeVarFromAnyName($3, @3, yyscanner), $4, OBJECT_TYPE, false); }
    ;

alter_table_command_list:
    alter_table_command                                 { $$ = list_make1($1); }
    | alter_table_command_list ',' alter_table_command  { $$ = lappend($1, $3); }
    ;

alter_table_command:
    ADD column_declaration
        { $$ = makeAlterTableCmd(AT_AddColumn, nullptr, $2); }
    | ADD COLUMN column_declaration
        { $$ = makeAlterTableCmd(AT_AddColumn, nullptr, $3); }
    | ALTER optional_column_keyword column_identifier column_default_change
        { $$ = makeAlterTableCmd(AT_ColumnDefault, $3, $4); }
    | ALTER optional_column_keyword column_identifier DROP NOT NULL
        { $$ = makeAlterTableCmd(AT_DropNotNull, $3, nullptr); }
    | ALTER optional_column_keyword column_identifier SET NOT NULL
        { $$ = makeAlterTableCmd(AT_SetNotNull, $3, nullptr); }
    | ALTER optional_column_keyword column_identifier SET STATISTICS signed_integer_constant
        { $$ = makeAlterTableCmd(AT_SetStatistics, $3, (Node *) makeInteger($6)); }
    | ALTER optional_column_keyword column_identifier SET relation_options
        { $$ = makeAlterTableCmd(AT_SetOptions, $3, (Node *) $5); }
    | ALTER optional_column_keyword column_identifier RESET relation_options
        { $$ = makeAlterTableCmd(AT_ResetOptions, $3, (Node *) $5); }
    | ALTER optional_column_keyword column_identifier SET STORAGE column_identifier
        { $$ = makeAlterTableCmd(AT_SetStorage, $3, (Node *) makeString($6)); }
    | DROP optional_column_keyword IF EXISTS column_identifier optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_DropColumn, $5, nullptr, (DropMode) $6, true); }
    | DROP optional_column_keyword column_identifier optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_DropColumn, $3, nullptr, (DropMode) $4, false); }
    | ALTER optional_column_keyword column_identifier optional_set_data TYPE type_name
      optional_collate_clause optional_using_expression
        { $$ = makeAlterTableCmd(AT_AlterColumnType, $3, makeTypeChange($6, $7, @7, $8)); }
    | ALTER optional_column_keyword column_identifier generic_option_changes
        { $$ = makeAlterTableCmd(AT_AlterColumnGenericOptions, $3, (Node *) $4); }
    | ADD table_constraint
        { $$ = makeAlterTableCmd(AT_AddConstraint, nullptr, $2); }
    | VALIDATE CONSTRAINT name
        { $$ = makeAlterTableCmd(AT_ValidateConstraint, $3, nullptr); }
    | DROP CONSTRAINT IF EXISTS name optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_DropConstraint, $5, nullptr, (DropMode) $6, true); }
    | DROP CONSTRAINT name optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_DropConstraint, $3, nullptr, (DropMode) $4, false); }
    | SET WITH OIDS                 { $$ = makeAlterTableCmd(AT_AddOids, nullptr, nullptr); }
    | SET WITHOUT OIDS              { $$ = makeAlterTableCmd(AT_DropOids, nullptr, nullptr); }
    | CLUSTER ON name               { $$ = makeAlterTableCmd(AT_ClusterOn, $3, nullptr); }
    | SET WITHOUT CLUSTER           { $$ = makeAlterTableCmd(AT_DropCluster, nullptr, nullptr); }
    | ENABLE TRIGGER name           { $$ = makeAlterTableCmd(AT_EnableTrig, $3, nullptr); }
    | ENABLE ALWAYS TRIGGER name    { $$ = makeAlterTableCmd(AT_EnableAlwaysTrig, $4, nullptr); }
    | ENABLE REPLICA TRIGGER name   { $$ = makeAlterTableCmd(AT_EnableReplicaTrig, $4, nullptr); }
    | ENABLE TRIGGER ALL            { $$ = makeAlterTableCmd(AT_EnableTrigAll, nullptr, nullptr); }
    | ENABLE TRIGGER USER           { $$ = makeAlterTableCmd(AT_EnableTrigUser, nullptr, nullptr); }
    | DISABLE TRIGGER name          { $$ = makeAlterTableCmd(AT_DisableTrig, $3, nullptr); }
    | DISABLE TRIGGER ALL           { $$ = makeAlterTableCmd(AT_DisableTrigAll, nullptr, nullptr); }
    | DISABLE TRIGGER USER          { $$ = makeAlterTableCmd(AT_DisableTrigUser, nullptr, nullptr); }
    | ENABLE RULE name              { $$ = makeAlterTableCmd(AT_EnableRule, $3, nullptr); }
    | ENABLE ALWAYS RULE name       { $$ = makeAlterTableCmd(AT_EnableAlwaysRule, $4, nullptr); }
    | ENABLE REPLICA RULE name      { $$ = makeAlterTableCmd(AT_EnableReplicaRule, $4, nullptr); }
    | DISABLE RULE name             { $$ = makeAlterTableCmd(AT_DisableRule, $3, nullptr); }
    | INHERIT qualified_name        { $$ = makeAlterTableCmd(AT_AddInherit, nullptr, (Node *) $2); }
    | NO INHERIT qualified_name     { $$ = makeAlterTableCmd(AT_DropInherit, nullptr, (Node *) $3); }
    | OF dotted_name
        {
            TypeName *of = makeTypeNameFromNameList($2);
            of->location = @2;
            $$ = makeAlterTableCmd(AT_AddOf, nullptr, (Node *) of);
        }
    | NOT OF                        { $$ = makeAlterTableCmd(AT_DropOf, nullptr, nullptr); }
    | OWNER TO role_identifier      { $$ = makeAlterTableCmd(AT_ChangeOwner, $3, nullptr); }
    | SET TABLESPACE name           { $$ = makeAlterTableCmd(AT_SetTableSpace, $3, nullptr); }
    | SET relation_options          { $$ = makeAlterTableCmd(AT_SetRelOptions, nullptr, (Node *) $2); }
    | RESET relation_options        { $$ = makeAlterTableCmd(AT_ResetRelOptions, nullptr, (Node *) $2); }
    | generic_option_changes        { $$ = makeAlterTableCmd(AT_GenericOptions, nullptr, (Node *) $1); }
    ;

attribute_command_list:
    attribute_command                               { $$ = list_make1($1); }
    | attribute_command_list ',' attribute_command  { $$ = lappend($1, $3); }
    ;

attribute_command:
    ADD ATTRIBUTE column_definition optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_AddColumn, nullptr, (Node *) $3, (DropMode) $4); }
    | DROP ATTRIBUTE IF EXISTS column_identifier optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_DropColumn, $5, nullptr, (DropMode) $6, true); }
    | DROP ATTRIBUTE column_identifier optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_DropColumn, $3, nullptr, (DropMode) $4, false); }
    | ALTER ATTRIBUTE column_identifier optional_set_data TYPE type_name optional_collate_clause
      optional_drop_behavior
        { $$ = makeAlterTableCmd(AT_AlterColumnType, $3, makeTypeChange($6, $7, @7, nullptr), (DropMode) $8); }
    ;

optional_set_data:
    SET DATA
    | %empty
    ;

optional_using_expression:
    USING expression                { $$ = $2; }
    | %empty                        { $$ = nullptr; }
    ;

generic_option_changes:
    OPTIONS '(' generic_option_change_list ')'  { $$ = $3; }
    ;

generic_option_change_list:
    generic_option_change                                   { $$ = list_make1($1); }
    | generic_option_change_list ',' generic_option_change  { $$ = lappend($1, $3); }
    ;

generic_option_change:
    generic_option                  { $$ = $1; }
    | SET generic_option            { ((DefElem *) $2)->defaction = OA_SET; $$ = $2; }
    | ADD generic_option            { ((DefElem *) $2)->defaction = OA_ADD; $$ = $2; }
    | DROP column_label             { $$ = (Node *) makeDefElemExtended(nullptr, $2, nullptr, OA_DROP); }
    ;

/* ---- CREATE INDEX ---- */

create_index_statement:
    CREATE optional_unique INDEX optional_concurrently optional_index_name ON qualified_name
    optional_access_method '(' index_element_list ')' optional_relation_options optional_tablespace
    where_option
        {
            IndexStmt *n = makeNode(IndexStmt);
            n->unique = $2;
            n->concurrent = $4;
            n->idxname = $5;
            n->relation = $7;
            n->accessMethod = $8;
            n->indexParams = $10;
            n->options = $12;
            n->tableSpace = $13;
            n->whereClause = $14;
            $$ = (Node *) n;
        }
    ;

optional_unique:
    UNIQUE                          { $$ = true; }
    | %empty                        { $$ = false; }
    ;

optional_concurrently:
    CONCURRENTLY                    { $$ = true; }
    | %empty                        { $$ = false; }
    ;

optional_index_name:
    name
    | %empty                        { $$ = nullptr; }
    ;

index_element_list:
    index_element                           { $$ = list_make1($1); }
    | index_element_list ',' index_element  { $$ = lappend($1, $3); }
    ;

/* ---- COPY ---- */

/* The options of the table form go in the order they are written. */
copy_statement:
    COPY optional_binary qualified_name optional_column_list optional_with_oids copy_direction
    copy_file_target optional_copy_delimiters optional_with_keyword copy_option_clause
        {
            CopyStmt *n = makeNode(CopyStmt);
            n->relation = $3;
            n->columns = $4;
            n->is_from = $6;
            n->filename = $7;
            List *options = NIL;
            if ($2 != nullptr)
                options = lappend(options, $2);
            if ($5 != nullptr)
                options = lappend(options, $5);
            if ($8 != nullptr)
                options = lappend(options, $8);
            n->options = list_concat(options, $10);
            $$ = (Node *) n;
        }
    | COPY parenthesized_select TO copy_file_target optional_with_keyword copy_option_clause
        {
            CopyStmt *n = makeNode(CopyStmt);
            n->query = $2;
            n->filename = $4;
            n->options = $6;
            $$ = (Node *) n;
        }
    ;

copy_direction:
    FROM                            { $$ = true; }
    | TO                            { $$ = false; }
    ;

copy_file_target:
    string_constant
    | STDIN                         { $$ = nullptr; }
    | STDOUT                        { $$ = nullptr; }
    ;

optional_binary:
    BINARY                          { $$ = makeOption("format", (Node *) makeString(pstrdup("binary"))); }
    | %empty                        { $$ = nullptr; }
    ;

optional_with_oids:
    WITH OIDS                       { $$ = makeOption("oids", (Node *) makeInteger(1)); }
    | %empty                        { $$ = nullptr; }
    ;

optional_copy_delimiters:
    optional_using_keyword DELIMITERS string_constant
        { $$ = makeOption("delimiter", (Node *) makeString($3)); }
    | %empty                        { $$ = nullptr; }
    ;

optional_using_keyword:
    USING
    | %empty
    ;

copy_option_clause:
    legacy_copy_option_list
    | '(' generic_copy_option_list ')'  { $$ = $2; }
    ;

legacy_copy_option_list:
    legacy_copy_option_list legacy_copy_option  { $$ = lappend($1, $2); }
    | %empty                                    { $$ = NIL; }
    ;

legacy_copy_option:
    BINARY                          { $$ = makeOption("format", (Node *) makeString(pstrdup("binary"))); }
    | OIDS                          { $$ = makeOption("oids", (Node *) makeInteger(1)); }
    | DELIMITER optional_as_keyword string_constant
        { $$ = makeOption("delimiter", (Node *) makeString($3)); }
    | NULL optional_as_keyword string_constant
        { $$ = makeOption("null", (Node *) makeString($3)); }
    | CSV                           { $$ = makeOption("format", (Node *) makeString(pstrdup("csv"))); }
    | HEADER                        { $$ = makeOption("header", (Node *) makeInteger(1)); }
    | QUOTE optional_as_keyword string_constant
        { $$ = makeOption("quote", (Node *) makeString($3)); }
    | ESCAPE optional_as_keyword string_constant
        { $$ = makeOption("escape", (Node *) makeString($3)); }
    | FORCE QUOTE column_list       { $$ = makeOption("force_quote", (Node *) $3); }
    | FORCE QUOTE '*'               { $$ = makeOption("force_quote", (Node *) makeNode(A_Star)); }
    | FORCE NOT NULL column_list    { $$ = makeOption("force_not_null", (Node *) $4); }
    | ENCODING string_constant      { $$ = makeOption("encoding", (Node *) makeString($2)); }
    ;

generic_copy_option_list:
    generic_copy_option                                 { $$ = list_make1($1); }
    | generic_copy_option_list ',' generic_copy_option  { $$ = lappend($1, $3); }
    ;

generic_copy_option:
    column_label generic_copy_option_value  { $$ = (Node *) makeDefElem($1, $2); }
    ;

generic_copy_option_value:
    boolean_or_word                 { $$ = (Node *) makeString($1); }
    /* so that (format binary) is written as in the other option forms */
    | type_or_function_name_keyword { $$ = (Node *) makeString(pstrdup($1)); }
    | numeric_value                 { $$ = (Node *) $1; }
    | '*'                           { $$ = (Node *) makeNode(A_Star); }
    | '(' generic_copy_value_list ')'   { $$ = (Node *) $2; }
    | %empty                        { $$ = nullptr; }
    ;

generic_copy_value_list:
    boolean_or_word                             { $$ = list_make1(makeString($1)); }
    | generic_copy_value_list ',' boolean_or_word { $$ = lappend($1, makeString($3)); }
    ;

/* ---- CREATE and ALTER SEQUENCE ---- */

create_sequence_statement:
    CREATE persistence_clause SEQUENCE qualified_name optional_sequence_option_list
        {
            CreateSeqStmt *n = makeNode(CreateSeqStmt);
            $4->relpersistence = (char) $2;
            n->sequence = $4;
            n->options = $5;
            $$ = (Node *) n;
        }
    ;

alter_sequence_statement:
    ALTER SEQUENCE qualified_name sequence_option_list
        { $$ = makeAlterSeqStmt($3, $4, false); }
    | ALTER SEQUENCE IF EXISTS qualified_name sequence_option_list
        { $$ = makeAlterSeqStmt($5, $6, true); }
    ;

optional_sequence_option_list:
    sequence_option_list
    | %empty                        { $$ = NIL; }
    ;

sequence_option_list:
    sequence_option                         { $$ = list_make1($1); }
    | sequence_option_list sequence_option  { $$ = lappend($1, $2); }
    ;

sequence_option:
    CACHE numeric_value             { $$ = (Node *) makeOption("cache", (Node *) $2); }
    | CYCLE                         { $$ = (Node *) makeOption("cycle", (Node *) makeInteger(1)); }
    | NO CYCLE                      { $$ = (Node *) makeOption("cycle", (Node *) makeInteger(0)); }
    | INCREMENT optional_by_keyword numeric_value
        { $$ = (Node *) makeOption("increment", (Node *) $3); }
    | MAXVALUE numeric_value        { $$ = (Node *) makeOption("maxvalue", (Node *) $2); }
    | MINVALUE numeric_value        { $$ = (Node *) makeOption("minvalue", (Node *) $2); }
    | NO MAXVALUE                   { $$ = (Node *) makeOption("maxvalue", nullptr); }
    | NO MINVALUE                   { $$ = (Node *) makeOption("minvalue", nullptr); }
    | OWNED BY dotted_name          { $$ = (Node *) makeOption("owned_by", (Node *) $3); }
    | START optional_with_keyword numeric_value
        { $$ = (Node *) makeOption("start", (Node *) $3); }
    | RESTART                       { $$ = (Node *) makeOption("restart", nullptr); }
    | RESTART optional_with_keyword numeric_value
        { $$ = (Node *) makeOption("restart", (Node *) $3); }
    ;

optional_by_keyword:
    BY
    | %empty
    ;

/* ---- CREATE and ALTER FUNCTION ---- */

create_function_statement:
    CREATE optional_or_replace FUNCTION function_name function_parameters_with_defaults
    RETURNS function_type create_function_option_list optional_with_definition
        { $$ = makeCreateFunctionStmt($2, $4, $5, $7, $8, $9); }
    | CREATE optional_or_replace FUNCTION function_name function_parameters_with_defaults
      RETURNS TABLE '(' table_function_column_list ')' create_function_option_list
      optional_with_definition
        {
            TypeName *result = TabfuncsTypeName($9);
            result->location = @7;
            $$ = makeCreateFunctionStmt($2, $4, mergeTabfuncsParameters($5, $9), result, $11, $12);
        }
    | CREATE optional_or_replace FUNCTION function_name function_parameters_with_defaults
      create_function_option_list optional_with_definition
        { $$ = makeCreateFunctionStmt($2, $4, $5, nullptr, $6, $7); }
    ;

function_parameters_with_defaults:
    '(' parameter_with_default_list ')' { $$ = $2; }
    | '(' ')'                           { $$ = NIL; }
    ;

parameter_with_default_list:
    parameter_with_default                                  { $$ = list_make1($1); }
    | parameter_with_default_list ',' parameter_with_default { $$ = lappend($1, $3); }
    ;

parameter_with_default:
    function_parameter
    | function_parameter DEFAULT expression     { $$ = $1; $$->default_expr = $3; }
    | function_parameter '=' expression         { $$ = $1; $$->default_expr = $3; }
    ;

table_function_column_list:
    table_function_column                                   { $$ = list_make1($1); }
    | table_function_column_list ',' table_function_column  { $$ = lappend($1, $3); }
    ;

table_function_column:
    parameter_name function_type    { $$ = (Node *) makeFunctionParameter($1, $2, FUNC_PARAM_TABLE); }
    ;

create_function_option_list:
    create_function_option                                  { $$ = list_make1($1); }
    | create_function_option_list create_function_option    { $$ = lappend($1, $2); }
    ;

create_function_option:
    AS function_body                { $$ = makeOption("as", (Node *) $2); }
    | LANGUAGE word_or_string       { $$ = makeOption("language", (Node *) makeString($2)); }
    | WINDOW                        { $$ = makeOption("window", (Node *) makeInteger(1)); }
    | common_function_option
    ;

function_body:
    string_constant                         { $$ = list_make1(makeString($1)); }
    | string_constant ',' string_constant   { $$ = list_make2(makeString($1), makeString($3)); }
    ;

common_function_option:
    CALLED ON NULL INPUT            { $$ = makeOption("strict", (Node *) makeInteger(0)); }
    | RETURNS NULL ON NULL INPUT    { $$ = makeOption("strict", (Node *) makeInteger(1)); }
    | STRICT                        { $$ = makeOption("strict", (Node *) makeInteger(1)); }
    | IMMUTABLE                     { $$ = makeOption("volatility", (Node *) makeString(pstrdup("immutable"))); }
    | STABLE                        { $$ = makeOption("volatility", (Node *) makeString(pstrdup("stable"))); }
    | VOLATILE                      { $$ = makeOption("volatility", (Node *) makeString(pstrdup("volatile"))); }
    | EXTERNAL SECURITY DEFINER     { $$ = makeOption("security", (Node *) makeInteger(1)); }
    | EXTERNAL SECURITY INVOKER     { $$ = makeOption("security", (Node *) makeInteger(0)); }
    | SECURITY DEFINER              { $$ = makeOption("security", (Node *) makeInteger(1)); }
    | SECURITY INVOKER              { $$ = makeOption("security", (Node *) makeInteger(0)); }
    | LEAKPROOF                     { $$ = makeOption("leakproof", (Node *) makeInteger(1)); }
    | NOT LEAKPROOF                 { $$ = makeOption("leakproof", (Node *) makeInteger(0)); }
    | COST numeric_value            { $$ = makeOption("cost", (Node *) $2); }
    | ROWS numeric_value            { $$ = makeOption("rows", (Node *) $2); }
    | function_set_or_reset_clause  { $$ = makeOption("set", (Node *) $1); }
    ;

alter_function_statement:
    ALTER FUNCTION function_signature alter_function_option_list optional_restrict_keyword
        {
            AlterFunctionStmt *n = makeNode(AlterFunctionStmt);
            n->func = (FuncWithArgs *) $3;
            n->actions = $4;
            $$ = (Node *) n;
        }
    ;

alter_function_option_list:
    common_function_option                              { $$ = list_make1($1); }
    | alter_function_option_list common_function_option { $$ = lappend($1, $2); }
    ;

optional_restrict_keyword:
    RESTRICT
    | %empty
    ;

/* ---- CREATE and DROP LANGUAGE ---- */

/* The short form takes everything from the language's template, TRUSTED too. */
create_language_statement:
    CREATE optional_or_replace optional_trusted optional_procedural_keyword LANGUAGE word_or_string
        { $$ = makeCreatePLangStmt($2, $6, NIL, NIL, NIL, false); }
    | CREATE optional_or_replace optional_trusted optional_procedural_keyword LANGUAGE word_or_string
      HANDLER handler_function_name optional_inline_handler optional_validator
        { $$ = makeCreatePLangStmt($2, $6, $8, $9, $10, $3); }
    ;

optional_trusted:
    TRUSTED                         { $$ = true; }
    | %empty                        { $$ = false; }
    ;

handler_function_name:
    name                            { $$ = list_make1(makeString($1)); }
    | name dotted_suffix            { $$ = lcons(makeString($1), $2); }
    ;

optional_inline_handler:
    INLINE handler_function_name    { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

validator_clause:
    VALIDATOR handler_function_name { $$ = $2; }
    | NO VALIDATOR                  { $$ = NIL; }
    ;

optional_validator:
    validator_clause
    | %empty                        { $$ = NIL; }
    ;

drop_language_statement:
    DROP optional_procedural_keyword LANGUAGE word_or_string optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_LANGUAGE, list_make1(list_make1(makeString($4))), NIL,
                            (DropMode) $5, false, false); }
    | DROP optional_procedural_keyword LANGUAGE IF EXISTS word_or_string optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_LANGUAGE, list_make1(list_make1(makeString($6))), NIL,
                            (DropMode) $7, true, false); }
    ;

/* ---- CREATE and ALTER EXTENSION ---- */

create_extension_statement:
    CREATE EXTENSION name optional_with_keyword create_extension_option_list
        { $$ = makeCreateExtensionStmt($3, false, $5); }
    | CREATE EXTENSION IF NOT EXISTS name optional_with_keyword create_extension_option_list
        { $$ = makeCreateExtensionStmt($6, true, $8); }
    ;

create_extension_option_list:
    create_extension_option_list create_extension_option    { $$ = lappend($1, $2); }
    | %empty                                                { $$ = NIL; }
    ;

create_extension_option:
    SCHEMA name                     { $$ = makeOption("schema", (Node *) makeString($2)); }
    | VERSION word_or_string        { $$ = makeOption("new_version", (Node *) makeString($2)); }
    | FROM word_or_string           { $$ = makeOption("old_version", (Node *) makeString($2)); }
    ;

alter_extension_update_statement:
    ALTER EXTENSION name UPDATE update_extension_option_list
        {
            AlterExtensionStmt *n = makeNode(AlterExtensionStmt);
            n->extname = $3;
            n->options = $5;
            $$ = (Node *) n;
        }
    ;

update_extension_option_list:
    update_extension_option_list update_extension_option    { $$ = lappend($1, $2); }
    | %empty                                                { $$ = NIL; }
    ;

update_extension_option:
    TO word_or_string               { $$ = makeOption("new_version", (Node *) makeString($2)); }
    ;

alter_extension_contents_statement:
    ALTER EXTENSION name add_or_drop extension_member
        {
            AlterExtensionContentsStmt *n = makeNode(AlterExtensionContentsStmt);
            n->extension_name = $3;
            n->action = $4;
            n->objkind = $5.kind;
            n->object_name = $5.name;
            n->object_args = $5.args;
            $$ = (Node *) n;
        }
    ;

extension_member:
    AGGREGATE function_name aggregate_argument_types    { $$ = {OBJECT_AGGREGATE, $2, $3}; }
    | CAST '(' type_name AS type_name ')'   { $$ = {OBJECT_CAST, list_make1($3), list_make1($5)}; }
    | COLLATION dotted_name                 { $$ = {OBJECT_COLLATION, $2, NIL}; }
    | CONVERSION dotted_name                { $$ = {OBJECT_CONVERSION, $2, NIL}; }
    | DOMAIN dotted_name                    { $$ = {OBJECT_DOMAIN, $2, NIL}; }
    | FUNCTION function_signature
        { $$ = {OBJECT_FUNCTION, ((FuncWithArgs *) $2)->funcname, ((FuncWithArgs *) $2)->funcargs}; }
    | optional_procedural_keyword LANGUAGE name { $$ = {OBJECT_LANGUAGE, list_make1(makeString($3)), NIL}; }
    | OPERATOR operator_name operator_argument_types    { $$ = {OBJECT_OPERATOR, $2, $3}; }
    | OPERATOR CLASS dotted_name USING access_method_name
        { $$ = {OBJECT_OPCLASS, $3, list_make1(makeString($5))}; }
    | OPERATOR FAMILY dotted_name USING access_method_name
        { $$ = {OBJECT_OPFAMILY, $3, list_make1(makeString($5))}; }
    | SCHEMA name                           { $$ = {OBJECT_SCHEMA, list_make1(makeString($2)), NIL}; }
    | TABLE dotted_name                     { $$ = {OBJECT_TABLE, $2, NIL}; }
    | text_search_object_kind dotted_name   { $$ = {(ObjectKind) $1, $2, NIL}; }
    | SEQUENCE dotted_name                  { $$ = {OBJECT_SEQUENCE, $2, NIL}; }
    | VIEW dotted_name                      { $$ = {OBJECT_VIEW, $2, NIL}; }
    | FOREIGN TABLE dotted_name             { $$ = {OBJECT_FOREIGN_TABLE, $3, NIL}; }
    | FOREIGN DATA WRAPPER name             { $$ = {OBJECT_FDW, list_make1(makeString($4)), NIL}; }
    | SERVER name                           { $$ = {OBJECT_FOREIGN_SERVER, list_make1(makeString($2)), NIL}; }
    | TYPE dotted_name                      { $$ = {OBJECT_TYPE, $2, NIL}; }
    ;

/* ---- foreign data: wrappers, servers, foreign tables, user mappings ---- */

create_wrapper_statement:
    CREATE FOREIGN DATA WRAPPER name optional_wrapper_function_options optional_generic_options
        {
            CreateFdwStmt *n = makeNode(CreateFdwStmt);
            n->fdwname = $5;
            n->func_options = $6;
            n->options = $7;
            $$ = (Node *) n;
        }
    ;

wrapper_function_option:
    HANDLER handler_function_name   { $$ = makeOption("handler", (Node *) $2); }
    | NO HANDLER                    { $$ = makeOption("handler", nullptr); }
    | VALIDATOR handler_function_name { $$ = makeOption("validator", (Node *) $2); }
    | NO VALIDATOR                  { $$ = makeOption("validator", nullptr); }
    ;

wrapper_function_option_list:
    wrapper_function_option                                 { $$ = list_make1($1); }
    | wrapper_function_option_list wrapper_function_option  { $$ = lappend($1, $2); }
    ;

optional_wrapper_function_options:
    wrapper_function_option_list
    | %empty                        { $$ = NIL; }
    ;

drop_wrapper_statement:
    DROP FOREIGN DATA WRAPPER name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_FDW, list_make1(list_make1(makeString($5))), NIL, (DropMode) $6,
                            false, false); }
    | DROP FOREIGN DATA WRAPPER IF EXISTS name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_FDW, list_make1(list_make1(makeString($7))), NIL, (DropMode) $8,
                            true, false); }
    ;

alter_wrapper_statement:
    ALTER FOREIGN DATA WRAPPER name optional_wrapper_function_options generic_option_changes
        { $$ = makeAlterFdwStmt($5, $6, $7); }
    | ALTER FOREIGN DATA WRAPPER name wrapper_function_option_list
        { $$ = makeAlterFdwStmt($5, $6, NIL); }
    ;

create_server_statement:
    CREATE SERVER name optional_server_type optional_server_version FOREIGN DATA WRAPPER name
    optional_generic_options
        {
            CreateForeignServerStmt *n = makeNode(CreateForeignServerStmt);
            n->servername = $3;
            n->servertype = $4;
            n->version = $5;
            n->fdwname = $9;
            n->options = $10;
            $$ = (Node *) n;
        }
    ;

optional_server_type:
    TYPE string_constant            { $$ = $2; }
    | %empty                        { $$ = nullptr; }
    ;

server_version:
    VERSION string_constant         { $$ = $2; }
    | VERSION NULL                  { $$ = nullptr; }
    ;

optional_server_version:
    server_version
    | %empty                        { $$ = nullptr; }
    ;

drop_server_statement:
    DROP SERVER name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_FOREIGN_SERVER, list_make1(list_make1(makeString($3))), NIL,
                            (DropMode) $4, false, false); }
    | DROP SERVER IF EXISTS name optional_drop_behavior
        { $$ = makeDropStmt(OBJECT_FOREIGN_SERVER, list_make1(list_make1(makeString($5))), NIL,
                            (DropMode) $6, true, false); }
    ;

alter_server_statement:
    ALTER SERVER name server_version generic_option_changes
        { $$ = makeAlterServerStmt($3, $4, $5, true); }
    | ALTER SERVER name server_version
        { $$ = makeAlterServerStmt($3, $4, NIL, true); }
    | ALTER SERVER name generic_option_changes
        { $$ = makeAlterServerStmt($3, nullptr, $4, false); }
    ;

/* A foreign table is always permanent. */
create_foreign_table_statement:
    CREATE FOREIGN TABLE qualified_name foreign_table_element_clause SERVER name
    optional_generic_options
        { $$ = makeForeignTableStmt($4, $5, $7, $8, false); }
    | CREATE FOREIGN TABLE IF NOT EXISTS qualified_name foreign_table_element_clause SERVER name
      optional_generic_options
        { $$ = makeForeignTableStmt($7, $8, $10, $11, true); }
    ;

foreign_table_element_clause:
    '(' foreign_table_element_list ')'  { $$ = $2; }
    | '(' ')'                           { $$ = NIL; }
    ;

foreign_table_element_list:
    column_declaration                                  { $$ = list_make1($1); }
    | foreign_table_element_list ',' column_declaration { $$ = lappend($1, $3); }
    ;

create_user_mapping_statement:
    CREATE USER MAPPING FOR mapping_user SERVER name optional_generic_options
        {
            RoleaddMappingStmt *n = makeNode(RoleaddMappingStmt);
            n->username = $5;
            n->servername = $7;
            n->options = $8;
            $$ = (Node *) n;
        }
    ;

drop_user_mapping_statement:
    DROP USER MAPPING FOR mapping_user SERVER name
        { $$ = makeDropMappingStmt($5, $7, false); }
    | DROP USER MAPPING IF EXISTS FOR mapping_user SERVER name
        { $$ = makeDropMappingStmt($7, $9, true); }
    ;

alter_user_mapping_statement:
    ALTER USER MAPPING FOR mapping_user SERVER name generic_option_changes
        {
            AlterUserMappingStmt *n = makeNode(AlterUserMappingStmt);
            n->username = $5;
            n->servername = $7;
            n->options = $8;
            $$ = (Node *) n;
        }
    ;

/* An unquoted PUBLIC arrives folded: it means the public mapping, not a role. */
mapping_user:
    CURRENT_USER                    { $$ = pstrdup("current_user"); }
    | USER                          { $$ = pstrdup("current_user"); }
    | role_identifier               { $$ = strcmp($1, "public") == 0 ? nullptr : $1; }
    ;

/* ---- SELECT ---- */

/*
 * The precedence only matters inside a rule's parenthesized action list:
 * DO (SELECT 1) is the one parenthesized query, as DO SELECT 1 would be.
 */
select_statement:
    unparenthesized_select %prec UNARY_MINUS_PRECEDENCE
    | parenthesized_select %prec UNARY_MINUS_PRECEDENCE
    ;

/* Parentheses never add a node. */
parenthesized_select:
    '(' unparenthesized_select ')'  { $$ = $2; }
    | '(' parenthesized_select ')'  { $$ = $2; }
    ;

unparenthesized_select:
    select_core
    | select_primary order_by_clause
        {
            insertSelectOptions((SelectStmt *) $1, $2, NIL, nullptr, nullptr, nullptr, yyscanner);
            $$ = $1;
        }
    | select_primary order_by_option locking_clause limit_offset_option
        {
            insertSelectOptions((SelectStmt *) $1, $2, $3, (Node *) linitial($4),
                                (Node *) lsecond($4), nullptr, yyscanner);
            $$ = $1;
        }
    | select_primary order_by_option limit_offset locking_option
        {
            insertSelectOptions((SelectStmt *) $1, $2, $4, (Node *) linitial($3),
                                (Node *) lsecond($3), nullptr, yyscanner);
            $$ = $1;
        }
    | with_clause select_primary
        {
            insertSelectOptions((SelectStmt *) $2, NIL, NIL, nullptr, nullptr, $1, yyscanner);
            $$ = $2;
        }
    | with_clause select_primary order_by_clause
        {
            insertSelectOptions((SelectStmt *) $2, $3, NIL, nullptr, nullptr, $1, yyscanner);
            $$ = $2;
        }
    | with_clause select_primary order_by_option locking_clause limit_offset_option
        {
            insertSelectOptions((SelectStmt *) $2, $3, $4, (Node *) linitial($5),
                                (Node *) lsecond($5), $1, yyscanner);
            $$ = $2;
        }
    | with_clause select_primary order_by_option limit_offset locking_option
        {
            insertSelectOptions((SelectStmt *) $2, $3, $5, (Node *) linitial($4),
                                (Node *) lsecond($4), $1, yyscanner);
            $$ = $2;
        }
    ;

select_primary:
    select_core
    | parenthesized_select
    ;

select_core:
    SELECT distinct_option target_list into_option from_option where_option group_option
    having_option window_option
        {
            SelectStmt *n = makeNode(SelectStmt);
            n->distinctClause = $2;
            n->targetList = $3;
            n->intoClause = $4;
            n->fromClause = $5;
            n->whereClause = $6;
            n->groupClause = $7;
            n->havingClause = $8;
            n->windowClause = $9;
            $$ = (Node *) n;
        }
    | values_clause
    | TABLE relation_expr
        {
            /* The same tree as SELECT * FROM the relation. */
            ColumnRef *cr = makeNode(ColumnRef);
            cr->fields = list_make1(makeNode(A_Star));
            cr->location = -1;
            ResTarget *rt = makeNode(ResTarget);
            rt->name = nullptr;
            rt->indirection = NIL;
            rt->val = (Node *) cr;
            rt->location = -1;
            SelectStmt *n = makeNode(SelectStmt);
            n->targetList = list_make1(rt);
            n->fromClause = list_make1($2);
            $$ = (Node *) n;
        }
    | select_primary UNION set_quantifier select_primary
        { $$ = makeSetOp(SO_UNION, $3, $1, $4); }
    | select_primary INTERSECT set_quantifier select_primary
        { $$ = makeSetOp(SO_INTERSECT, $3, $1, $4); }
    | select_primary EXCEPT set_quantifier select_primary
        { $$ = makeSetOp(SO_EXCEPT, $3, $1, $4); }
    ;

with_clause:
    WITH cte_list
        {
            $$ = makeNode(WithClause);
            $$->ctes = $2;
            $$->recursive = false;
            $$->location = @1;
        }
    | WITH RECURSIVE cte_list
        {
            $$ = makeNode(WithClause);
            $$->ctes = $3;
            $$->recursive = true;
            $$->location = @1;
        }
    ;

cte_list:
    common_table_expr                   { $$ = list_make1($1); }
    | cte_list ',' common_table_expr    { $$ = lappend($1, $3); }
    ;

common_table_expr:
    name optional_column_name_list AS '(' preparable_statement ')'
        {
            CommonTableExpr *n = makeNode(CommonTableExpr);
            n->ctename = $1;
            n->aliascolnames = $2;
            n->ctequery = $5;
            n->location = @1;
            $$ = (Node *) n;
        }
    ;

with_option:
    with_clause
    | %empty        { $$ = nullptr; }
    ;

optional_column_name_list:
    '(' name_list ')'   { $$ = $2; }
    | %empty            { $$ = NIL; }
    ;

into_option:
    INTO into_target
        {
            $$ = makeNode(IntoClause);
            $$->rel = $2;
            $$->colNames = NIL;
            $$->options = NIL;
            $$->onCommit = COMMIT_ACTION_NONE;
            $$->tableSpaceName = nullptr;
            $$->skipData = false;
        }
    | %empty    { $$ = nullptr; }
    ;

into_target:
    TEMPORARY table_keyword_option qualified_name
        { $$ = $3; $$->relpersistence = 't'; }
    | TEMP table_keyword_option qualified_name
        { $$ = $3; $$->relpersistence = 't'; }
    | LOCAL TEMPORARY table_keyword_option qualified_name
        { $$ = $4; $$->relpersistence = 't'; }
    | LOCAL TEMP table_keyword_option qualified_name
        { $$ = $4; $$->relpersistence = 't'; }
    | GLOBAL TEMPORARY table_keyword_option qualified_name
        {
            ereport(WARNING, (errmsg("GLOBAL is deprecated in temporary table creation"),
                              parser_errposition(@1)));
            $$ = $4;
            $$->relpersistence = 't';
        }
    | GLOBAL TEMP table_keyword_option qualified_name
        {
            ereport(WARNING, (errmsg("GLOBAL is deprecated in temporary table creation"),
                              parser_errposition(@1)));
            $$ = $4;
            $$->relpersistence = 't';
        }
    | UNLOGGED table_keyword_option qualified_name
        { $$ = $3; $$->relpersistence = 'u'; }
    | TABLE qualified_name
        { $$ = $2; $$->relpersistence = 'p'; }
    | qualified_name
        { $$ = $1; $$->relpersistence = 'p'; }
    ;

table_keyword_option:
    TABLE
    | %empty
    ;

set_quantifier:
    ALL             { $$ = true; }
    | DISTINCT      { $$ = false; }
    | %empty        { $$ = false; }
    ;

/* A one-element list holding null stands for plain DISTINCT. */
distinct_option:
    DISTINCT                                { $$ = list_make1(nullptr); }
    | DISTINCT ON '(' expression_list ')'   { $$ = $4; }
    | ALL                                   { $$ = NIL; }
    | %empty                                { $$ = NIL; }
    ;

values_clause:
    VALUES values_row
        {
            SelectStmt *n = makeNode(SelectStmt);
            n->valuesLists = list_make1($2);
            $$ = (Node *) n;
        }
    | values_clause ',' values_row
        {
            SelectStmt *n = (SelectStmt *) $1;
            n->valuesLists = lappend(n->valuesLists, $3);
            $$ = (Node *) n;
        }
    ;

values_row:
    '(' expression_or_default_list ')'  { $$ = $2; }
    ;

/* The items are spelled out rather than taken from expression_or_default: a long VALUES list saves a reduction an item. */
expression_or_default_list:
    expression                                  { $$ = list_make1($1); }
    | DEFAULT                                   { $$ = list_make1(makeSetToDefault(@1)); }
    | expression_or_default_list ',' expression { $$ = lappend($1, $3); }
    | expression_or_default_list ',' DEFAULT    { $$ = lappend($1, makeSetToDefault(@3)); }
    ;

expression_or_default:
    expression
    | DEFAULT   { $$ = makeSetToDefault(@1); }
    ;

target_list:
    target_element                      { $$ = list_make1($1); }
    | target_list ',' target_element    { $$ = lappend($1, $3); }
    ;

target_element:
    expression AS column_label
        {
            $$ = makeNode(ResTarget);
            $$->name = $3;
            $$->indirection = NIL;
            $$->val = $1;
            $$->location = @1;
        }
    /* Without AS only an identifier may name the column; a keyword could not be told apart. */
    | expression IDENTIFIER
        {
            $$ = makeNode(ResTarget);
            $$->name = $2;
            $$->indirection = NIL;
            $$->val = $1;
            $$->location = @1;
        }
    | expression
        {
            $$ = makeNode(ResTarget);
            $$->name = nullptr;
            $$->indirection = NIL;
            $$->val = $1;
            $$->location = @1;
        }
    | '*'
        {
            ColumnRef *n = makeNode(ColumnRef);
            n->fields = list_make1(makeNode(A_Star));
            n->location = @1;
            $$ = makeNode(ResTarget);
            $$->name = nullptr;
            $$->indirection = NIL;
            $$->val = (Node *) n;
            $$->location = @1;
        }
    ;

from_option:
    FROM from_list      { $$ = $2; }
    | %empty            { $$ = NIL; }
    ;

from_list:
    table_ref                   { $$ = list_make1($1); }
    | from_list ',' table_ref   { $$ = lappend($1, $3); }
    ;

table_ref:
    relation_expr
        { $$ = (Node *) $1; }
    | relation_expr alias_clause
        {
            $1->alias = $2;
            $$ = (Node *) $1;
        }
    | function_table
        {
            RangeFunction *n = makeNode(RangeFunction);
            n->funccallnode = $1;
            $$ = (Node *) n;
        }
    | function_table alias_clause
        {
            RangeFunction *n = makeNode(RangeFunction);
            n->funccallnode = $1;
            n->alias = $2;
            $$ = (Node *) n;
        }
    | function_table AS '(' column_definition_list ')'
        {
            RangeFunction *n = makeNode(RangeFunction);
            n->funccallnode = $1;
            n->coldeflist = $4;
            $$ = (Node *) n;
        }
    | function_table AS column_identifier '(' column_definition_list ')'
        {
            RangeFunction *n = makeNode(RangeFunction);
            n->funccallnode = $1;
            n->alias = makeAlias($3, NIL);
            n->coldeflist = $5;
            $$ = (Node *) n;
        }
    | function_table column_identifier '(' column_definition_list ')'
        {
            RangeFunction *n = makeNode(RangeFunction);
            n->funccallnode = $1;
            n->alias = makeAlias($2, NIL);
            n->coldeflist = $4;
            $$ = (Node *) n;
        }
    | parenthesized_select
        {
            SelectStmt *s = (SelectStmt *) $1;
            if (s->valuesLists != NIL)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("VALUES in FROM must have an alias"),
                                errhint("For example, FROM (VALUES ...) [AS] foo."),
                                parser_errposition(@1)));
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("subquery in FROM must have an alias"),
                            errhint("For example, FROM (SELECT ...) [AS] foo."),
                            parser_errposition(@1)));
            $$ = nullptr;
        }
    | parenthesized_select alias_clause
        {
            RangeSubselect *n = makeNode(RangeSubselect);
            n->subquery = $1;
            n->alias = $2;
            $$ = (Node *) n;
        }
    | joined_table
        { $$ = (Node *) $1; }
    | '(' joined_table ')' alias_clause
        {
            ((JoinExpr *) $2)->alias = $4;
            $$ = $2;
        }
    ;

joined_table:
    '(' joined_table ')'
        { $$ = $2; }
    | table_ref CROSS JOIN table_ref
        {
            JoinExpr *n = makeNode(JoinExpr);
            n->jointype = JoinKind::Inner;
            n->isNatural = false;
            n->larg = $1;
            n->rarg = $4;
            $$ = (Node *) n;
        }
    | table_ref join_type JOIN table_ref join_condition
        {
            JoinExpr *n = makeNode(JoinExpr);
            n->jointype = (JoinKind) $2;
            n->isNatural = false;
            n->larg = $1;
            n->rarg = $4;
            if ($5 != nullptr && IsA($5, List))
                n->usingClause = (List *) $5;
            else
                n->quals = $5;
            $$ = (Node *) n;
        }
    | table_ref JOIN table_ref join_condition
        {
            JoinExpr *n = makeNode(JoinExpr);
            n->jointype = JoinKind::Inner;
            n->isNatural = false;
            n->larg = $1;
            n->rarg = $3;
            if ($4 != nullptr && IsA($4, List))
                n->usingClause = (List *) $4;
            else
                n->quals = $4;
            $$ = (Node *) n;
        }
    | table_ref NATURAL join_type JOIN table_ref
        {
            JoinExpr *n = makeNode(JoinExpr);
            n->jointype = (JoinKind) $3;
            n->isNatural = true;
            n->larg = $1;
            n->rarg = $5;
            $$ = (Node *) n;
        }
    | table_ref NATURAL JOIN table_ref
        {
            JoinExpr *n = makeNode(JoinExpr);
            n->jointype = JoinKind::Inner;
            n->isNatural = true;
            n->larg = $1;
            n->rarg = $4;
            $$ = (Node *) n;
        }
    ;

alias_clause:
    AS column_identifier '(' name_list ')'  { $$ = makeAlias($2, $4); }
    | AS column_identifier                  { $$ = makeAlias($2, NIL); }
    | column_identifier '(' name_list ')'   { $$ = makeAlias($1, $3); }
    | column_identifier                     { $$ = makeAlias($1, NIL); }
    ;

join_type:
    FULL outer_option       { $$ = 2; }
    | LEFT outer_option     { $$ = 1; }
    | RIGHT outer_option    { $$ = 3; }
    | INNER                 { $$ = 0; }
    ;

outer_option:
    OUTER
    | %empty
    ;

/* USING gives a list of names, ON an expression. */
join_condition:
    USING '(' name_list ')'     { $$ = (Node *) $3; }
    | ON expression             { $$ = $2; }
    ;

relation_expr:
    qualified_name
        {
            $$ = $1;
            $$->inhOpt = INHERIT_BY_SETTING;
            $$->alias = nullptr;
        }
    | qualified_name '*'
        {
            $$ = $1;
            $$->inhOpt = INHERIT_ALL;
            $$->alias = nullptr;
        }
    | ONLY qualified_name
        {
            $$ = $2;
            $$->inhOpt = INHERIT_NONE;
            $$->alias = nullptr;
        }
    | ONLY '(' qualified_name ')'
        {
            $$ = $3;
            $$->inhOpt = INHERIT_NONE;
            $$->alias = nullptr;
        }
    ;

relation_expr_list:
    relation_expr                           { $$ = list_make1($1); }
    | relation_expr_list ',' relation_expr  { $$ = lappend($1, $3); }
    ;

/* SET after the table name is always the keyword; an alias named set needs AS. */
target_relation:
    relation_expr
        { $$ = $1; }
    | relation_expr target_alias
        {
            $$ = $1;
            $$->alias = makeAlias($2, NIL);
        }
    | relation_expr AS column_identifier
        {
            $$ = $1;
            $$->alias = makeAlias($3, NIL);
        }
    ;

function_table:
    function_expression
    ;

where_option:
    WHERE expression    { $$ = $2; }
    | %empty            { $$ = nullptr; }
    ;

column_definition_list:
    column_definition                               { $$ = list_make1($1); }
    | column_definition_list ',' column_definition  { $$ = lappend($1, $3); }
    ;

column_definition:
    column_identifier type_name optional_collate_clause
        {
            ColumnDef *n = makeNode(ColumnDef);
            n->colname = $1;
            n->typeName = $2;
            n->inhcount = 0;
            n->is_local = true;
            n->is_not_null = false;
            n->is_from_type = false;
            n->storage = 0;
            n->raw_default = nullptr;
            n->cooked_default = nullptr;
            n->collClause = makeCollateClause($3, @3);
            n->collOid = 0;
            n->constraints = NIL;
            $$ = n;
        }
    ;

optional_collate_clause:
    COLLATE dotted_name     { $$ = $2; }
    | %empty                { $$ = NIL; }
    ;

group_option:
    GROUP BY expression_list    { $$ = $3; }
    | %empty                    { $$ = NIL; }
    ;

having_option:
    HAVING expression   { $$ = $2; }
    | %empty            { $$ = nullptr; }
    ;

order_by_option:
    order_by_clause
    | %empty    { $$ = NIL; }
    ;

order_by_clause:
    ORDER BY sort_item_list     { $$ = $3; }
    ;

sort_item_list:
    sort_item                           { $$ = list_make1($1); }
    | sort_item_list ',' sort_item      { $$ = lappend($1, $3); }
    ;

sort_item:
    expression USING qualified_all_operator nulls_order
        {
            $$ = makeNode(SortBy);
            $$->node = $1;
            $$->sortby_dir = SD_USING;
            $$->sortby_nulls = (SortNullsOrder) $4;
            $$->useOp = $3;
            $$->location = @3;
        }
    | expression sort_direction nulls_order
        {
            $$ = makeNode(SortBy);
            $$->node = $1;
            $$->sortby_dir = (SortDirection) $2;
            $$->sortby_nulls = (SortNullsOrder) $3;
            $$->useOp = NIL;
            $$->location = -1;
        }
    ;

sort_direction:
    ASC         { $$ = SD_ASC; }
    | DESC      { $$ = SD_DESC; }
    | %empty    { $$ = SD_DEFAULT; }
    ;

nulls_order:
    NULLS_FIRST_WORDS   { $$ = SN_FIRST; }
    | NULLS_LAST_WORDS  { $$ = SN_LAST; }
    | %empty            { $$ = SN_DEFAULT; }
    ;

/* The pair (offset, count). */
limit_offset:
    limit_clause offset_clause  { $$ = list_make2($2, $1); }
    | offset_clause limit_clause { $$ = list_make2($1, $2); }
    | limit_clause              { $$ = list_make2(nullptr, $1); }
    | offset_clause             { $$ = list_make2($1, nullptr); }
    ;

limit_offset_option:
    limit_offset
    | %empty    { $$ = list_make2(nullptr, nullptr); }
    ;

limit_clause:
    LIMIT limit_value
        { $$ = $2; }
    | LIMIT limit_value ',' offset_value
        {
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("LIMIT #,# syntax is not supported"),
                            errhint("Use separate LIMIT and OFFSET clauses."),
                            parser_errposition(@1)));
            $$ = nullptr;
        }
    | FETCH first_or_next fetch_count_option row_or_rows ONLY
        { $$ = $3; }
    ;

offset_clause:
    OFFSET offset_value                     { $$ = $2; }
    | OFFSET offset_row_count row_or_rows   { $$ = $2; }
    ;

limit_value:
    expression
    /* LIMIT ALL means no limit. */
    | ALL       { $$ = makeNullAConst(@1); }
    ;

offset_value:
    expression
    ;

fetch_count_option:
    signed_integer_constant     { $$ = makeIntConst($1, @1); }
    | '(' expression ')'        { $$ = $2; }
    | %empty                    { $$ = makeIntConst(1, -1); }
    ;

/* Only a primary expression may stand before ROW or ROWS. */
offset_row_count:
    primary_expression
    ;

row_or_rows:
    ROW
    | ROWS
    ;

first_or_next:
    FIRST
    | NEXT
    ;

locking_option:
    locking_clause
    | %empty    { $$ = NIL; }
    ;

locking_clause:
    locking_item_list
    | FOR READ ONLY     { $$ = NIL; }
    ;

locking_item_list:
    locking_item                        { $$ = list_make1($1); }
    | locking_item_list locking_item    { $$ = lappend($1, $2); }
    ;

locking_item:
    FOR UPDATE locked_relations_option nowait_option
        {
            LockingClause *n = makeNode(LockingClause);
            n->lockedRels = $3;
            n->forUpdate = true;
            n->noWait = $4;
            $$ = (Node *) n;
        }
    | FOR SHARE locked_relations_option nowait_option
        {
            LockingClause *n = makeNode(LockingClause);
            n->lockedRels = $3;
            n->forUpdate = false;
            n->noWait = $4;
            $$ = (Node *) n;
        }
    ;

locked_relations_option:
    OF qualified_name_list  { $$ = $2; }
    | %empty                { $$ = NIL; }
    ;

nowait_option:
    NOWAIT      { $$ = true; }
    | %empty    { $$ = false; }
    ;

window_option:
    WINDOW window_definition_list   { $$ = $2; }
    | %empty                        { $$ = NIL; }
    ;

window_definition_list:
    window_definition                               { $$ = list_make1($1); }
    | window_definition_list ',' window_definition  { $$ = lappend($1, $3); }
    ;

window_definition:
    column_identifier AS window_specification
        {
            $$ = $3;
            $$->name = $1;
        }
    ;

over_option:
    OVER window_specification
        { $$ = $2; }
    | OVER column_identifier
        {
            $$ = makeNode(WindowDef);
            $$->name = $2;
            $$->refname = nullptr;
            $$->partitionClause = NIL;
            $$->orderClause = NIL;
            $$->frameOptions = FO_DEFAULTS;
            $$->startOffset = nullptr;
            $$->endOffset = nullptr;
            $$->location = @2;
        }
    | %empty
        { $$ = nullptr; }
    ;

window_specification:
    '(' existing_window_name_option partition_option order_by_option frame_option ')'
        {
            $$ = makeNode(WindowDef);
            $$->name = nullptr;
            $$->refname = $2;
            $$->partitionClause = $3;
            $$->orderClause = $4;
            $$->frameOptions = $5->frameOptions;
            $$->startOffset = $5->startOffset;
            $$->endOffset = $5->endOffset;
            $$->location = @1;
        }
    ;

/* A leading PARTITION, RANGE or ROWS is the clause keyword, never a window name. */
existing_window_name_option:
    column_identifier
    | %empty %prec OPERATOR_SYMBOL   { $$ = nullptr; }
    ;

partition_option:
    PARTITION BY expression_list    { $$ = $3; }
    | %empty                        { $$ = NIL; }
    ;

frame_option:
    RANGE frame_extent
        {
            $$ = $2;
            $$->frameOptions |= FO_SPECIFIED | FO_RANGE;
            if ($$->frameOptions & (FO_START_VALUE_PRECEDING | FO_END_VALUE_PRECEDING))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("RANGE PRECEDING is only supported with UNBOUNDED"),
                                parser_errposition(@1)));
            if ($$->frameOptions & (FO_START_VALUE_FOLLOWING | FO_END_VALUE_FOLLOWING))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("RANGE FOLLOWING is only supported with UNBOUNDED"),
                                parser_errposition(@1)));
        }
    | ROWS frame_extent
        {
            $$ = $2;
            $$->frameOptions |= FO_SPECIFIED | FO_ROWS;
        }
    | %empty
        {
            $$ = makeNode(WindowDef);
            $$->frameOptions = FO_DEFAULTS;
            $$->startOffset = nullptr;
            $$->endOffset = nullptr;
        }
    ;

frame_extent:
    frame_bound
        {
            $$ = $1;
            if ($$->frameOptions & FO_START_UNBOUNDED_FOLLOWING)
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame start cannot be UNBOUNDED FOLLOWING"),
                                parser_errposition(@1)));
            if ($$->frameOptions & FO_START_VALUE_FOLLOWING)
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame starting from following row cannot end with current row"),
                                parser_errposition(@1)));
            $$->frameOptions |= FO_END_CURRENT_ROW;
        }
    | BETWEEN frame_bound AND frame_bound
        {
            WindowDef *first = $2;
            WindowDef *second = $4;
            int options = first->frameOptions | (second->frameOptions << 1) | FO_BETWEEN;
            if (options & FO_START_UNBOUNDED_FOLLOWING)
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame start cannot be UNBOUNDED FOLLOWING"),
                                parser_errposition(@2)));
            if (options & FO_END_UNBOUNDED_PRECEDING)
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame end cannot be UNBOUNDED PRECEDING"),
                                parser_errposition(@4)));
            if ((options & FO_START_CURRENT_ROW) && (options & FO_END_VALUE_PRECEDING))
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame starting from current row cannot have preceding rows"),
                                parser_errposition(@4)));
            if ((options & FO_START_VALUE_FOLLOWING) &&
                (options & (FO_END_CURRENT_ROW | FO_END_VALUE_PRECEDING)))
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame starting from following row cannot have preceding rows"),
                                parser_errposition(@4)));
            first->frameOptions = options;
            first->endOffset = second->startOffset;
            $$ = first;
        }
    ;

frame_bound:
    UNBOUNDED PRECEDING
        {
            $$ = makeNode(WindowDef);
            $$->frameOptions = FO_START_UNBOUNDED_PRECEDING;
        }
    | UNBOUNDED FOLLOWING
        {
            $$ = makeNode(WindowDef);
            $$->frameOptions = FO_START_UNBOUNDED_FOLLOWING;
        }
    | CURRENT ROW
        {
            $$ = makeNode(WindowDef);
            $$->frameOptions = FO_START_CURRENT_ROW;
        }
    | expression PRECEDING
        {
            $$ = makeNode(WindowDef);
            $$->frameOptions = FO_START_VALUE_PRECEDING;
            $$->startOffset = $1;
        }
    | expression FOLLOWING
        {
            $$ = makeNode(WindowDef);
            $$->frameOptions = FO_START_VALUE_FOLLOWING;
            $$->startOffset = $1;
        }
    ;

/* ---- type names ---- */

type_name:
    simple_type_name array_bounds_option
        {
            $$ = $1;
            $$->arrayBounds = $2;
        }
    | SETOF simple_type_name array_bounds_option
        {
            $$ = $2;
            $$->arrayBounds = $3;
            $$->setof = true;
        }
    | simple_type_name ARRAY '[' integer_constant ']'
        {
            $$ = $1;
            $$->arrayBounds = list_make1(makeInteger($4));
        }
    | SETOF simple_type_name ARRAY '[' integer_constant ']'
        {
            $$ = $2;
            $$->arrayBounds = list_make1(makeInteger($5));
            $$->setof = true;
        }
    | simple_type_name ARRAY
        {
            $$ = $1;
            $$->arrayBounds = list_make1(makeInteger(-1));
        }
    | SETOF simple_type_name ARRAY
        {
            $$ = $2;
            $$->arrayBounds = list_make1(makeInteger(-1));
            $$->setof = true;
        }
    ;

array_bounds_option:
    array_bounds_option '[' ']'
        { $$ = lappend($1, makeInteger(-1)); }
    | array_bounds_option '[' integer_constant ']'
        { $$ = lappend($1, makeInteger($3)); }
    | %empty
        { $$ = NIL; }
    ;

simple_type_name:
    generic_type
    | numeric_type
    | bit_type
    | character_type
    | datetime_type
    | interval_keyword interval_fields_option
        {
            $$ = $1;
            $$->typmods = $2;
        }
    | interval_keyword '(' integer_constant ')' interval_fields_option
        {
            $$ = $1;
            if ($5 != NIL) {
                if (list_length($5) != 1)
                    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("interval precision specified twice"),
                                    parser_errposition(@1)));
                $$->typmods = lappend($5, makeIntConst($3, @3));
            } else {
                $$->typmods = list_make2(makeIntConst(0x7FFF, -1), makeIntConst($3, @3));
            }
        }
    ;

const_type_name:
    numeric_type
    | const_bit_type
    | const_character_type
    | datetime_type
    ;

generic_type:
    type_or_function_name type_modifiers_option
        {
            $$ = makeTypeName($1);
            $$->typmods = $2;
            $$->location = @1;
        }
    | type_or_function_name dotted_suffix type_modifiers_option
        {
            $$ = makeTypeNameFromNameList(lcons(makeString($1), $2));
            $$->typmods = $3;
            $$->location = @1;
        }
    ;

dotted_suffix:
    '.' attribute_name                  { $$ = list_make1(makeString($2)); }
    | dotted_suffix '.' attribute_name  { $$ = lappend($1, makeString($3)); }
    ;

type_modifiers_option:
    '(' expression_list ')'     { $$ = $2; }
    | %empty                    { $$ = NIL; }
    ;

numeric_type:
    INT         { $$ = SystemTypeName("int4"); $$->location = @1; }
    | INTEGER   { $$ = SystemTypeName("int4"); $$->location = @1; }
    | SMALLINT  { $$ = SystemTypeName("int2"); $$->location = @1; }
    | BIGINT    { $$ = SystemTypeName("int8"); $$->location = @1; }
    | REAL      { $$ = SystemTypeName("float4"); $$->location = @1; }
    | FLOAT float_precision_option
        {
            $$ = SystemTypeName($2 == 4 ? "float4" : "float8");
            $$->location = @1;
        }
    | DOUBLE PRECISION  { $$ = SystemTypeName("float8"); $$->location = @1; }
    | DECIMAL type_modifiers_option
        {
            $$ = SystemTypeName("numeric");
            $$->typmods = $2;
            $$->location = @1;
        }
    | DEC type_modifiers_option
        {
            $$ = SystemTypeName("numeric");
            $$->typmods = $2;
            $$->location = @1;
        }
    | NUMERIC type_modifiers_option
        {
            $$ = SystemTypeName("numeric");
            $$->typmods = $2;
            $$->location = @1;
        }
    | BOOLEAN   { $$ = SystemTypeName("bool"); $$->location = @1; }
    ;

/* The storage size the precision asks for: 4 or 8. */
float_precision_option:
    '(' integer_constant ')'
        {
            if ($2 < 1)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("precision for type float must be at least 1 bit"),
                                parser_errposition(@2)));
            else if ($2 <= 24)
                $$ = 4;
            else if ($2 <= 53)
                $$ = 8;
            else
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("precision for type float must be less than 54 bits"),
                                parser_errposition(@2)));
        }
    | %empty    { $$ = 8; }
    ;

bit_type:
    bit_type_with_length
    | bit_type_without_length
    ;

/* A literal such as BIT '101' is not cut to the default length. */
const_bit_type:
    bit_type_with_length
    | bit_type_without_length
        {
            $$ = $1;
            $$->typmods = NIL;
        }
    ;

bit_type_with_length:
    BIT varying_option '(' expression_list ')'
        {
            $$ = SystemTypeName($2 ? "varbit" : "bit");
            $$->typmods = $4;
            $$->location = @1;
        }
    ;

bit_type_without_length:
    BIT varying_option
        {
            if ($2) {
                $$ = SystemTypeName("varbit");
            } else {
                $$ = SystemTypeName("bit");
                $$->typmods = list_make1(makeIntConst(1, -1));
            }
            $$->location = @1;
        }
    ;

character_type:
    character_type_with_length
    | character_type_without_length
    ;

const_character_type:
    character_type_with_length
    | character_type_without_length
        {
            $$ = $1;
            $$->typmods = NIL;
        }
    ;

character_type_with_length:
    character_type_word '(' integer_constant ')' charset_option
        {
            char *type = $1;
            if ($5 != nullptr && strcmp($5, "sql_text") != 0)
                type = psprintf("%s_%s", $1, $5);
            $$ = SystemTypeName(type);
            $$->typmods = list_make1(makeIntConst($3, @3));
            $$->location = @1;
        }
    ;

character_type_without_length:
    character_type_word charset_option
        {
            char *type = $1;
            if ($2 != nullptr && strcmp($2, "sql_text") != 0)
                type = psprintf("%s_%s", $1, $2);
            $$ = SystemTypeName(type);
            /* CHAR without a length is CHAR(1). */
            if (strcmp($1, "bpchar") == 0)
                $$->typmods = list_make1(makeIntConst(1, -1));
            $$->location = @1;
        }
    ;

character_type_word:
    CHARACTER varying_option            { $$ = (char *) ($2 ? "varchar" : "bpchar"); }
    | CHAR varying_option               { $$ = (char *) ($2 ? "varchar" : "bpchar"); }
    | VARCHAR                           { $$ = (char *) "varchar"; }
    | NATIONAL CHARACTER varying_option { $$ = (char *) ($3 ? "varchar" : "bpchar"); }
    | NATIONAL CHAR varying_option      { $$ = (char *) ($3 ? "varchar" : "bpchar"); }
    | NCHAR varying_option              { $$ = (char *) ($2 ? "varchar" : "bpchar"); }
    ;

varying_option:
    VARYING     { $$ = true; }
    | %empty    { $$ = false; }
    ;

charset_option:
    CHARACTER SET column_identifier     { $$ = $3; }
    | %empty                            { $$ = nullptr; }
    ;

datetime_type:
    TIMESTAMP '(' integer_constant ')' time_zone_option
        {
            $$ = SystemTypeName($5 ? "timestamptz" : "timestamp");
            $$->typmods = list_make1(makeIntConst($3, @3));
            $$->location = @1;
        }
    | TIMESTAMP time_zone_option
        {
            $$ = SystemTypeName($2 ? "timestamptz" : "timestamp");
            $$->location = @1;
        }
    | TIME '(' integer_constant ')' time_zone_option
        {
            $$ = SystemTypeName($5 ? "timetz" : "time");
            $$->typmods = list_make1(makeIntConst($3, @3));
            $$->location = @1;
        }
    | TIME time_zone_option
        {
            $$ = SystemTypeName($2 ? "timetz" : "time");
            $$->location = @1;
        }
    ;

time_zone_option:
    WITH_TIME_WORDS ZONE    { $$ = true; }
    | WITHOUT TIME ZONE     { $$ = false; }
    | %empty                { $$ = false; }
    ;

interval_keyword:
    INTERVAL
        {
            $$ = SystemTypeName("interval");
            $$->location = @1;
        }
    ;

interval_fields_option:
    YEAR                { $$ = list_make1(makeIntConst(0x4, @1)); }
    | MONTH             { $$ = list_make1(makeIntConst(0x2, @1)); }
    | DAY               { $$ = list_make1(makeIntConst(0x8, @1)); }
    | HOUR              { $$ = list_make1(makeIntConst(0x400, @1)); }
    | MINUTE            { $$ = list_make1(makeIntConst(0x800, @1)); }
    | interval_second   { $$ = $1; }
    | YEAR TO MONTH     { $$ = list_make1(makeIntConst(0x6, @1)); }
    | DAY TO HOUR       { $$ = list_make1(makeIntConst(0x408, @1)); }
    | DAY TO MINUTE     { $$ = list_make1(makeIntConst(0xC08, @1)); }
    | DAY TO interval_second
        {
            $$ = $3;
            linitial($$) = makeIntConst(0x1C08, @1);
        }
    | HOUR TO MINUTE    { $$ = list_make1(makeIntConst(0xC00, @1)); }
    | HOUR TO interval_second
        {
            $$ = $3;
            linitial($$) = makeIntConst(0x1C00, @1);
        }
    | MINUTE TO interval_second
        {
            $$ = $3;
            linitial($$) = makeIntConst(0x1800, @1);
        }
    | %empty            { $$ = NIL; }
    ;

interval_second:
    SECOND
        { $$ = list_make1(makeIntConst(0x1000, @1)); }
    | SECOND '(' integer_constant ')'
        { $$ = list_make2(makeIntConst(0x1000, @1), makeIntConst($3, @3)); }
    ;

/* ---- expressions ---- */

expression:
    primary_expression
    | expression CAST_OPERATOR type_name
        { $$ = makeTypeCast($1, $3, @2); }
    | expression COLLATE dotted_name
        {
            CollateClause *n = makeNode(CollateClause);
            n->arg = $1;
            n->collname = $3;
            n->location = @2;
            $$ = (Node *) n;
        }
    | expression AT TIME ZONE expression %prec AT
        {
            FuncCall *n = makeFuncCall(SystemFuncName("timezone"), list_make2($5, $1), @2);
            $$ = (Node *) n;
        }
    | '+' expression %prec UNARY_MINUS_PRECEDENCE
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "+", nullptr, $2, @1); }
    | '-' expression %prec UNARY_MINUS_PRECEDENCE
        { $$ = doNegate($2, @1); }
    | expression '+' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "+", $1, $3, @2); }
    | expression '-' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "-", $1, $3, @2); }
    | expression '*' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "*", $1, $3, @2); }
    | expression '/' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "/", $1, $3, @2); }
    | expression '%' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "%", $1, $3, @2); }
    | expression '^' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "^", $1, $3, @2); }
    | expression '<' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "<", $1, $3, @2); }
    | expression '>' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) ">", $1, $3, @2); }
    | expression '=' expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "=", $1, $3, @2); }
    | expression qualified_operator expression %prec OPERATOR_SYMBOL
        { $$ = (Node *) makeA_Expr(AX_OP, $2, $1, $3, @2); }
    | qualified_operator expression %prec OPERATOR_SYMBOL
        { $$ = (Node *) makeA_Expr(AX_OP, $1, nullptr, $2, @1); }
    | expression qualified_operator %prec POSTFIX_PRECEDENCE
        { $$ = (Node *) makeA_Expr(AX_OP, $2, $1, nullptr, @2); }
    | expression AND expression
        { $$ = (Node *) makeA_Expr(AX_AND, NIL, $1, $3, @2); }
    | expression OR expression
        { $$ = (Node *) makeA_Expr(AX_OR, NIL, $1, $3, @2); }
    | NOT expression
        { $$ = (Node *) makeA_Expr(AX_NOT, NIL, nullptr, $2, @1); }
    | expression LIKE expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "~~", $1, $3, @2); }
    | expression LIKE expression ESCAPE expression
        {
            FuncCall *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($3, $5), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "~~", $1, (Node *) n, @2);
        }
    | expression NOT LIKE expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "!~~", $1, $4, @2); }
    | expression NOT LIKE expression ESCAPE expression
        {
            FuncCall *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($4, $6), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "!~~", $1, (Node *) n, @2);
        }
    | expression ILIKE expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "~~*", $1, $3, @2); }
    | expression ILIKE expression ESCAPE expression
        {
            FuncCall *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($3, $5), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "~~*", $1, (Node *) n, @2);
        }
    | expression NOT ILIKE expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "!~~*", $1, $4, @2); }
    | expression NOT ILIKE expression ESCAPE expression
        {
            FuncCall *n = makeFuncCall(SystemFuncName("like_escape"), list_make2($4, $6), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "!~~*", $1, (Node *) n, @2);
        }
    | expression SIMILAR TO expression %prec SIMILAR
        {
            FuncCall *n = makeFuncCall(SystemFuncName("similar_escape"),
                                       list_make2($4, makeNullAConst(-1)), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "~", $1, (Node *) n, @2);
        }
    | expression SIMILAR TO expression ESCAPE expression
        {
            FuncCall *n = makeFuncCall(SystemFuncName("similar_escape"), list_make2($4, $6), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "~", $1, (Node *) n, @2);
        }
    | expression NOT SIMILAR TO expression %prec SIMILAR
        {
            FuncCall *n = makeFuncCall(SystemFuncName("similar_escape"),
                                       list_make2($5, makeNullAConst(-1)), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "!~", $1, (Node *) n, @2);
        }
    | expression NOT SIMILAR TO expression ESCAPE expression
        {
            FuncCall *n = makeFuncCall(SystemFuncName("similar_escape"), list_make2($5, $7), @2);
            $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "!~", $1, (Node *) n, @2);
        }
    | expression IS NULL %prec IS
        {
            NullTest *n = makeNode(NullTest);
            n->arg = (Expr *) $1;
            n->nulltesttype = NULLTEST_IS_NULL;
            $$ = (Node *) n;
        }
    | expression ISNULL
        {
            NullTest *n = makeNode(NullTest);
            n->arg = (Expr *) $1;
            n->nulltesttype = NULLTEST_IS_NULL;
            $$ = (Node *) n;
        }
    | expression IS NOT NULL %prec IS
        {
            NullTest *n = makeNode(NullTest);
            n->arg = (Expr *) $1;
            n->nulltesttype = NULLTEST_IS_NOT_NULL;
            $$ = (Node *) n;
        }
    | expression NOTNULL
        {
            NullTest *n = makeNode(NullTest);
            n->arg = (Expr *) $1;
            n->nulltesttype = NULLTEST_IS_NOT_NULL;
            $$ = (Node *) n;
        }
    | row_constructor OVERLAPS row_constructor
        { $$ = (Node *) makeOverlaps($1, $3, @2, yyscanner); }
    | expression IS TRUE %prec IS
        {
            BooleanTest *b = makeNode(BooleanTest);
            b->arg = (Expr *) $1;
            b->booltesttype = BOOLTEST_IS_TRUE;
            $$ = (Node *) b;
        }
    | expression IS NOT TRUE %prec IS
        {
            BooleanTest *b = makeNode(BooleanTest);
            b->arg = (Expr *) $1;
            b->booltesttype = BOOLTEST_IS_NOT_TRUE;
            $$ = (Node *) b;
        }
    | expression IS FALSE %prec IS
        {
            BooleanTest *b = makeNode(BooleanTest);
            b->arg = (Expr *) $1;
            b->booltesttype = BOOLTEST_IS_FALSE;
            $$ = (Node *) b;
        }
    | expression IS NOT FALSE %prec IS
        {
            BooleanTest *b = makeNode(BooleanTest);
            b->arg = (Expr *) $1;
            b->booltesttype = BOOLTEST_IS_NOT_FALSE;
            $$ = (Node *) b;
        }
    | expression IS UNKNOWN %prec IS
        {
            BooleanTest *b = makeNode(BooleanTest);
            b->arg = (Expr *) $1;
            b->booltesttype = BOOLTEST_IS_UNKNOWN;
            $$ = (Node *) b;
        }
    | expression IS NOT UNKNOWN %prec IS
        {
            BooleanTest *b = makeNode(BooleanTest);
            b->arg = (Expr *) $1;
            b->booltesttype = BOOLTEST_IS_NOT_UNKNOWN;
            $$ = (Node *) b;
        }
    | expression IS DISTINCT FROM expression %prec IS
        { $$ = (Node *) makeSimpleA_Expr(AX_DISTINCT, (char *) "=", $1, $5, @2); }
    | expression IS NOT DISTINCT FROM expression %prec IS
        {
            $$ = (Node *) makeA_Expr(AX_NOT, NIL, nullptr,
                                     (Node *) makeSimpleA_Expr(AX_DISTINCT, (char *) "=", $1, $6, @2),
                                     @2);
        }
    | expression IS OF '(' type_name_list ')' %prec IS
        { $$ = (Node *) makeSimpleA_Expr(AX_OF, (char *) "=", $1, (Node *) $5, @2); }
    | expression IS NOT OF '(' type_name_list ')' %prec IS
        { $$ = (Node *) makeSimpleA_Expr(AX_OF, (char *) "<>", $1, (Node *) $6, @2); }
    | expression BETWEEN asymmetric_option restricted_expression AND restricted_expression %prec BETWEEN
        {
            $$ = (Node *) makeA_Expr(
                AX_AND, NIL, (Node *) makeSimpleA_Expr(AX_OP, (char *) ">=", $1, $4, @2),
                (Node *) makeSimpleA_Expr(AX_OP, (char *) "<=", $1, $6, @2), @2);
        }
    | expression NOT BETWEEN asymmetric_option restricted_expression AND restricted_expression %prec BETWEEN
        {
            $$ = (Node *) makeA_Expr(
                AX_OR, NIL, (Node *) makeSimpleA_Expr(AX_OP, (char *) "<", $1, $5, @2),
                (Node *) makeSimpleA_Expr(AX_OP, (char *) ">", $1, $7, @2), @2);
        }
    | expression BETWEEN SYMMETRIC restricted_expression AND restricted_expression %prec BETWEEN
        {
            Node *forward = (Node *) makeA_Expr(
                AX_AND, NIL, (Node *) makeSimpleA_Expr(AX_OP, (char *) ">=", $1, $4, @2),
                (Node *) makeSimpleA_Expr(AX_OP, (char *) "<=", $1, $6, @2), @2);
            Node *backward = (Node *) makeA_Expr(
                AX_AND, NIL, (Node *) makeSimpleA_Expr(AX_OP, (char *) ">=", $1, $6, @2),
                (Node *) makeSimpleA_Expr(AX_OP, (char *) "<=", $1, $4, @2), @2);
            $$ = (Node *) makeA_Expr(AX_OR, NIL, forward, backward, @2);
        }
    | expression NOT BETWEEN SYMMETRIC restricted_expression AND restricted_expression %prec BETWEEN
        {
            Node *forward = (Node *) makeA_Expr(
                AX_OR, NIL, (Node *) makeSimpleA_Expr(AX_OP, (char *) "<", $1, $5, @2),
                (Node *) makeSimpleA_Expr(AX_OP, (char *) ">", $1, $7, @2), @2);
            Node *backward = (Node *) makeA_Expr(
                AX_OR, NIL, (Node *) makeSimpleA_Expr(AX_OP, (char *) "<", $1, $7, @2),
                (Node *) makeSimpleA_Expr(AX_OP, (char *) ">", $1, $5, @2), @2);
            $$ = (Node *) makeA_Expr(AX_AND, NIL, forward, backward, @2);
        }
    | expression IN in_expression
        {
            if (IsA($3, SubLink)) {
                SubLink *n = (SubLink *) $3;
                n->subLinkType = SUBLINK_ANY;
                n->testexpr = $1;
                n->operName = list_make1(makeString((char *) "="));
                n->location = @2;
                $$ = (Node *) n;
            } else {
                $$ = (Node *) makeSimpleA_Expr(AX_IN, (char *) "=", $1, $3, @2);
            }
        }
    | expression NOT IN in_expression
        {
            if (IsA($4, SubLink)) {
                SubLink *n = (SubLink *) $4;
                n->subLinkType = SUBLINK_ANY;
                n->testexpr = $1;
                n->operName = list_make1(makeString((char *) "="));
                n->location = @3;
                $$ = (Node *) makeA_Expr(AX_NOT, NIL, nullptr, (Node *) n, @2);
            } else {
                $$ = (Node *) makeSimpleA_Expr(AX_IN, (char *) "<>", $1, $4, @2);
            }
        }
    | expression subquery_operator sublink_quantifier parenthesized_select %prec OPERATOR_SYMBOL
        {
            SubLink *n = makeNode(SubLink);
            n->subLinkType = (SubLinkKind) $3;
            n->testexpr = $1;
            n->operName = $2;
            n->subselect = $4;
            n->location = @2;
            $$ = (Node *) n;
        }
    | expression subquery_operator sublink_quantifier '(' expression ')' %prec OPERATOR_SYMBOL
        {
            if ($3 == SUBLINK_ANY)
                $$ = (Node *) makeA_Expr(AX_OP_ANY, $2, $1, $5, @2);
            else
                $$ = (Node *) makeA_Expr(AX_OP_ALL, $2, $1, $5, @2);
        }
    | UNIQUE parenthesized_select
        {
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("UNIQUE predicate is not yet implemented"),
                            parser_errposition(@1)));
            $$ = nullptr;
        }
    | expression IS DOCUMENT %prec IS
        {
            $$ = makeXmlExpr(XMLOP_IS_DOCUMENT, nullptr, NIL, list_make1($1), @2);
        }
    | expression IS NOT DOCUMENT %prec IS
        {
            $$ = (Node *) makeA_Expr(AX_NOT, NIL, nullptr,
                                     makeXmlExpr(XMLOP_IS_DOCUMENT, nullptr, NIL, list_make1($1), @2),
                                     @2);
        }
    ;

/* The operators that cannot be confused with the keywords around them. */
restricted_expression:
    primary_expression
    | restricted_expression CAST_OPERATOR type_name
        { $$ = makeTypeCast($1, $3, @2); }
    | '+' restricted_expression %prec UNARY_MINUS_PRECEDENCE
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "+", nullptr, $2, @1); }
    | '-' restricted_expression %prec UNARY_MINUS_PRECEDENCE
        { $$ = doNegate($2, @1); }
    | restricted_expression '+' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "+", $1, $3, @2); }
    | restricted_expression '-' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "-", $1, $3, @2); }
    | restricted_expression '*' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "*", $1, $3, @2); }
    | restricted_expression '/' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "/", $1, $3, @2); }
    | restricted_expression '%' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "%", $1, $3, @2); }
    | restricted_expression '^' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "^", $1, $3, @2); }
    | restricted_expression '<' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "<", $1, $3, @2); }
    | restricted_expression '>' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) ">", $1, $3, @2); }
    | restricted_expression '=' restricted_expression
        { $$ = (Node *) makeSimpleA_Expr(AX_OP, (char *) "=", $1, $3, @2); }
    | restricted_expression qualified_operator restricted_expression %prec OPERATOR_SYMBOL
        { $$ = (Node *) makeA_Expr(AX_OP, $2, $1, $3, @2); }
    | qualified_operator restricted_expression %prec OPERATOR_SYMBOL
        { $$ = (Node *) makeA_Expr(AX_OP, $1, nullptr, $2, @1); }
    | restricted_expression qualified_operator %prec POSTFIX_PRECEDENCE
        { $$ = (Node *) makeA_Expr(AX_OP, $2, $1, nullptr, @2); }
    | restricted_expression IS DISTINCT FROM restricted_expression %prec IS
        { $$ = (Node *) makeSimpleA_Expr(AX_DISTINCT, (char *) "=", $1, $5, @2); }
    | restricted_expression IS NOT DISTINCT FROM restricted_expression %prec IS
        {
            $$ = (Node *) makeA_Expr(AX_NOT, NIL, nullptr,
                                     (Node *) makeSimpleA_Expr(AX_DISTINCT, (char *) "=", $1, $6, @2),
                                     @2);
        }
    | restricted_expression IS OF '(' type_name_list ')' %prec IS
        { $$ = (Node *) makeSimpleA_Expr(AX_OF, (char *) "=", $1, (Node *) $5, @2); }
    | restricted_expression IS NOT OF '(' type_name_list ')' %prec IS
        { $$ = (Node *) makeSimpleA_Expr(AX_OF, (char *) "<>", $1, (Node *) $6, @2); }
    | restricted_expression IS DOCUMENT %prec IS
        {
            $$ = makeXmlExpr(XMLOP_IS_DOCUMENT, nullptr, NIL, list_make1($1), @2);
        }
    | restricted_expression IS NOT DOCUMENT %prec IS
        {
            $$ = (Node *) makeA_Expr(AX_NOT, NIL, nullptr,
                                     makeXmlExpr(XMLOP_IS_DOCUMENT, nullptr, NIL, list_make1($1), @2),
                                     @2);
        }
    ;

primary_expression:
    column_reference
    | literal_constant
    | PARAMETER_REF indirection_option
        {
            ParamRef *p = makeNode(ParamRef);
            p->number = $1;
            p->location = @1;
            if ($2 != NIL) {
                A_Indirection *n = makeNode(A_Indirection);
                n->arg = (Node *) p;
                n->indirection = check_indirection($2, yyscanner);
                $$ = (Node *) n;
            } else {
                $$ = (Node *) p;
            }
        }
    | '(' expression ')' indirection_option
        {
            if ($4 != NIL) {
                A_Indirection *n = makeNode(A_Indirection);
                n->arg = $2;
                n->indirection = check_indirection($4, yyscanner);
                $$ = (Node *) n;
            } else {
                $$ = $2;
            }
        }
    | case_expression
    | function_expression
    | parenthesized_select %prec UNARY_MINUS_PRECEDENCE
        {
            SubLink *n = makeNode(SubLink);
            n->subLinkType = SUBLINK_EXPR;
            n->testexpr = nullptr;
            n->operName = NIL;
            n->subselect = $1;
            n->location = @1;
            $$ = (Node *) n;
        }
    | EXISTS parenthesized_select
        {
            SubLink *n = makeNode(SubLink);
            n->subLinkType = SUBLINK_EXISTS;
            n->subselect = $2;
            n->location = @1;
            $$ = (Node *) n;
        }
    | ARRAY parenthesized_select
        {
            SubLink *n = makeNode(SubLink);
            n->subLinkType = SUBLINK_ARRAY;
            n->subselect = $2;
            n->location = @1;
            $$ = (Node *) n;
        }
    | ARRAY array_expression
        {
            A_ArrayExpr *n = (A_ArrayExpr *) $2;
            n->location = @1;
            $$ = (Node *) n;
        }
    | row_constructor
        {
            RowExpr *r = makeNode(RowExpr);
            r->args = $1;
            r->row_typeid = 0;
            r->colnames = NIL;
            r->location = @1;
            $$ = (Node *) r;
        }
    ;

row_constructor:
    ROW '(' expression_list ')'                 { $$ = $3; }
    | ROW '(' ')'                               { $$ = NIL; }
    | '(' expression_list ',' expression ')'    { $$ = lappend($2, $4); }
    ;

sublink_quantifier:
    ANY     { $$ = SUBLINK_ANY; }
    | SOME  { $$ = SUBLINK_ANY; }
    | ALL   { $$ = SUBLINK_ALL; }
    ;

all_operator:
    OPERATOR_SYMBOL
    | math_operator
    ;

math_operator:
    '+'     { $$ = (char *) "+"; }
    | '-'   { $$ = (char *) "-"; }
    | '*'   { $$ = (char *) "*"; }
    | '/'   { $$ = (char *) "/"; }
    | '%'   { $$ = (char *) "%"; }
    | '^'   { $$ = (char *) "^"; }
    | '<'   { $$ = (char *) "<"; }
    | '>'   { $$ = (char *) ">"; }
    | '='   { $$ = (char *) "="; }
    ;

qualified_operator:
    OPERATOR_SYMBOL                     { $$ = list_make1(makeString($1)); }
    | OPERATOR '(' any_operator ')'     { $$ = $3; }
    ;

qualified_all_operator:
    all_operator                        { $$ = list_make1(makeString($1)); }
    | OPERATOR '(' any_operator ')'     { $$ = $3; }
    ;

subquery_operator:
    all_operator                        { $$ = list_make1(makeString($1)); }
    | OPERATOR '(' any_operator ')'     { $$ = $3; }
    | LIKE                              { $$ = list_make1(makeString((char *) "~~")); }
    | NOT LIKE                          { $$ = list_make1(makeString((char *) "!~~")); }
    | ILIKE                             { $$ = list_make1(makeString((char *) "~~*")); }
    | NOT ILIKE                         { $$ = list_make1(makeString((char *) "!~~*")); }
    ;

/* An operator name, possibly schema-qualified: OPERATOR(schema.op). */
any_operator:
    all_operator                            { $$ = list_make1(makeString($1)); }
    | column_identifier '.' any_operator    { $$ = lcons(makeString($1), $3); }
    ;

dotted_name:
    column_identifier               { $$ = list_make1(makeString($1)); }
    | column_identifier indirection
        { $$ = check_func_name(lcons(makeString($1), $2), yyscanner); }
    ;

expression_list:
    expression                          { $$ = list_make1($1); }
    | expression_list ',' expression    { $$ = lappend($1, $3); }
    ;

type_name_list:
    type_name                       { $$ = list_make1($1); }
    | type_name_list ',' type_name  { $$ = lappend($1, $3); }
    ;

array_expression:
    '[' expression_list ']'         { $$ = makeAArrayExpr($2, @1); }
    | '[' array_expression_list ']' { $$ = makeAArrayExpr($2, @1); }
    | '[' ']'                       { $$ = makeAArrayExpr(NIL, @1); }
    ;

array_expression_list:
    array_expression                            { $$ = list_make1($1); }
    | array_expression_list ',' array_expression { $$ = lappend($1, $3); }
    ;

in_expression:
    parenthesized_select
        {
            SubLink *n = makeNode(SubLink);
            n->subselect = $1;
            $$ = (Node *) n;
        }
    | '(' expression_list ')'
        { $$ = (Node *) $2; }
    ;

case_expression:
    CASE case_argument_option when_clause_list else_option END
        {
            CaseExpr *c = makeNode(CaseExpr);
            c->casetype = 0;
            c->arg = (Expr *) $2;
            c->args = $3;
            c->defresult = (Expr *) $4;
            c->location = @1;
            $$ = (Node *) c;
        }
    ;

when_clause_list:
    when_clause                     { $$ = list_make1($1); }
    | when_clause_list when_clause  { $$ = lappend($1, $2); }
    ;

when_clause:
    WHEN expression THEN expression
        {
            CaseWhen *w = makeNode(CaseWhen);
            w->expr = (Expr *) $2;
            w->result = (Expr *) $4;
            w->location = @1;
            $$ = (Node *) w;
        }
    ;

else_option:
    ELSE expression     { $$ = $2; }
    | %empty            { $$ = nullptr; }
    ;

case_argument_option:
    expression
    | %empty    { $$ = nullptr; }
    ;

column_reference:
    column_identifier
        { $$ = makeColumnRef($1, NIL, @1, yyscanner); }
    | column_identifier indirection
        { $$ = makeColumnRef($1, $2, @1, yyscanner); }
    ;

indirection_element:
    '.' attribute_name
        { $$ = (Node *) makeString($2); }
    | '.' '*'
        { $$ = (Node *) makeNode(A_Star); }
    | '[' expression ']'
        {
            A_Indices *ai = makeNode(A_Indices);
            ai->lidx = nullptr;
            ai->uidx = $2;
            $$ = (Node *) ai;
        }
    | '[' expression ':' expression ']'
        {
            A_Indices *ai = makeNode(A_Indices);
            ai->lidx = $2;
            ai->uidx = $4;
            $$ = (Node *) ai;
        }
    ;

indirection:
    indirection_element                 { $$ = list_make1($1); }
    | indirection indirection_element   { $$ = lappend($1, $2); }
    ;

indirection_option:
    %empty                                      { $$ = NIL; }
    | indirection_option indirection_element    { $$ = lappend($1, $2); }
    ;

asymmetric_option:
    ASYMMETRIC
    | %empty
    ;

/* ---- function calls and special forms ---- */

function_expression:
    function_name '(' ')' over_option
        {
            FuncCall *n = makeFuncCall($1, NIL, @1);
            n->over = $4;
            $$ = (Node *) n;
        }
    | function_name '(' function_argument_list ')' over_option
        {
            FuncCall *n = makeFuncCall($1, $3, @1);
            n->over = $5;
            $$ = (Node *) n;
        }
    | function_name '(' VARIADIC function_argument ')' over_option
        {
            FuncCall *n = makeFuncCall($1, list_make1($4), @1);
            n->func_variadic = true;
            n->over = $6;
            $$ = (Node *) n;
        }
    | function_name '(' function_argument_list ',' VARIADIC function_argument ')' over_option
        {
            FuncCall *n = makeFuncCall($1, lappend($3, $6), @1);
            n->func_variadic = true;
            n->over = $8;
            $$ = (Node *) n;
        }
    | function_name '(' function_argument_list order_by_clause ')' over_option
        {
            FuncCall *n = makeFuncCall($1, $3, @1);
            n->agg_order = $4;
            n->over = $6;
            $$ = (Node *) n;
        }
    | function_name '(' ALL function_argument_list order_by_option ')' over_option
        {
            /* ALL is a noise word. */
            FuncCall *n = makeFuncCall($1, $4, @1);
            n->agg_order = $5;
            n->over = $7;
            $$ = (Node *) n;
        }
    | function_name '(' DISTINCT function_argument_list order_by_option ')' over_option
        {
            FuncCall *n = makeFuncCall($1, $4, @1);
            n->agg_order = $5;
            n->agg_distinct = true;
            n->over = $7;
            $$ = (Node *) n;
        }
    | function_name '(' '*' ')' over_option
        {
            FuncCall *n = makeFuncCall($1, NIL, @1);
            n->agg_star = true;
            n->over = $5;
            $$ = (Node *) n;
        }
    | COLLATION FOR '(' expression ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("qx_collation_for"), list_make1($4), @1); }
    | CURRENT_DATE
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            $$ = makeTypeCast(n, SystemTypeName("date"), -1);
        }
    | CURRENT_TIME
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            $$ = makeTypeCast(n, SystemTypeName("timetz"), -1);
        }
    | CURRENT_TIME '(' integer_constant ')'
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            TypeName *d = SystemTypeName("timetz");
            d->typmods = list_make1(makeIntConst($3, @3));
            $$ = makeTypeCast(n, d, -1);
        }
    | CURRENT_TIMESTAMP
        { $$ = (Node *) makeFuncCall(SystemFuncName("now"), NIL, @1); }
    | CURRENT_TIMESTAMP '(' integer_constant ')'
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            TypeName *d = SystemTypeName("timestamptz");
            d->typmods = list_make1(makeIntConst($3, @3));
            $$ = makeTypeCast(n, d, -1);
        }
    | LOCALTIME
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            $$ = makeTypeCast(n, SystemTypeName("time"), -1);
        }
    | LOCALTIME '(' integer_constant ')'
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            TypeName *d = SystemTypeName("time");
            d->typmods = list_make1(makeIntConst($3, @3));
            $$ = makeTypeCast(n, d, -1);
        }
    | LOCALTIMESTAMP
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            $$ = makeTypeCast(n, SystemTypeName("timestamp"), -1);
        }
    | LOCALTIMESTAMP '(' integer_constant ')'
        {
            Node *n = makeStringConstCast((char *) "now", @1, SystemTypeName("text"));
            TypeName *d = SystemTypeName("timestamp");
            d->typmods = list_make1(makeIntConst($3, @3));
            $$ = makeTypeCast(n, d, -1);
        }
    | CURRENT_ROLE
        { $$ = (Node *) makeFuncCall(SystemFuncName("current_user"), NIL, @1); }
    | CURRENT_USER
        { $$ = (Node *) makeFuncCall(SystemFuncName("current_user"), NIL, @1); }
    | SESSION_USER
        { $$ = (Node *) makeFuncCall(SystemFuncName("session_user"), NIL, @1); }
    | USER
        { $$ = (Node *) makeFuncCall(SystemFuncName("current_user"), NIL, @1); }
    | CURRENT_CATALOG
        { $$ = (Node *) makeFuncCall(SystemFuncName("current_database"), NIL, @1); }
    | CURRENT_SCHEMA
        { $$ = (Node *) makeFuncCall(SystemFuncName("current_schema"), NIL, @1); }
    | CAST '(' expression AS type_name ')'
        { $$ = makeTypeCast($3, $5, @1); }
    | EXTRACT '(' extract_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("date_part"), $3, @1); }
    | OVERLAY '(' overlay_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("overlay"), $3, @1); }
    | POSITION '(' position_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("position"), $3, @1); }
    | SUBSTRING '(' substring_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("substring"), $3, @1); }
    | TREAT '(' expression AS type_name ')'
        {
            /* The function named by the type's last name part converts to it. */
            $$ = (Node *) makeFuncCall(SystemFuncName(strVal(llast($5->names))), list_make1($3), @1);
        }
    | TRIM '(' BOTH trim_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("btrim"), $4, @1); }
    | TRIM '(' LEADING trim_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("ltrim"), $4, @1); }
    | TRIM '(' TRAILING trim_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("rtrim"), $4, @1); }
    | TRIM '(' trim_list ')'
        { $$ = (Node *) makeFuncCall(SystemFuncName("btrim"), $3, @1); }
    | NULLIF '(' expression ',' expression ')'
        { $$ = (Node *) makeSimpleA_Expr(AX_NULLIF, (char *) "=", $3, $5, @1); }
    | COALESCE '(' expression_list ')'
        {
            CoalesceExpr *c = makeNode(CoalesceExpr);
            c->args = $3;
            c->location = @1;
            $$ = (Node *) c;
        }
    | GREATEST '(' expression_list ')'
        {
            MinMaxExpr *v = makeNode(MinMaxExpr);
            v->args = $3;
            v->op = MINMAX_GREATEST;
            v->location = @1;
            $$ = (Node *) v;
        }
    | LEAST '(' expression_list ')'
        {
            MinMaxExpr *v = makeNode(MinMaxExpr);
            v->args = $3;
            v->op = MINMAX_LEAST;
            v->location = @1;
            $$ = (Node *) v;
        }
    | XMLCONCAT '(' expression_list ')'
        { $$ = makeXmlExpr(XMLOP_CONCAT, nullptr, NIL, $3, @1); }
    | XMLELEMENT '(' NAME column_label ')'
        { $$ = makeXmlExpr(XMLOP_ELEMENT, $4, NIL, NIL, @1); }
    | XMLELEMENT '(' NAME column_label ',' xml_attributes ')'
        { $$ = makeXmlExpr(XMLOP_ELEMENT, $4, $6, NIL, @1); }
    | XMLELEMENT '(' NAME column_label ',' expression_list ')'
        { $$ = makeXmlExpr(XMLOP_ELEMENT, $4, NIL, $6, @1); }
    | XMLELEMENT '(' NAME column_label ',' xml_attributes ',' expression_list ')'
        { $$ = makeXmlExpr(XMLOP_ELEMENT, $4, $6, $8, @1); }
    | XMLEXISTS '(' primary_expression xml_passing_clause ')'
        {
            $$ = (Node *) makeFuncCall(SystemFuncName("xmlexists"), list_make2($3, $4), @1);
        }
    | XMLFOREST '(' xml_attribute_list ')'
        { $$ = makeXmlExpr(XMLOP_FOREST, nullptr, $3, NIL, @1); }
    | XMLPARSE '(' xml_document_or_content expression xml_whitespace_option ')'
        {
            XmlExpr *x = (XmlExpr *) makeXmlExpr(XMLOP_PARSE, nullptr, NIL,
                                                  list_make2($4, makeBoolAConst($5, -1)), @1);
            x->xmloption = (XmlOption) $3;
            $$ = (Node *) x;
        }
    | XMLPI '(' NAME column_label ')'
        { $$ = makeXmlExpr(XMLOP_PI, $4, NIL, NIL, @1); }
    | XMLPI '(' NAME column_label ',' expression ')'
        { $$ = makeXmlExpr(XMLOP_PI, $4, NIL, list_make1($6), @1); }
    | XMLROOT '(' expression ',' xml_root_version xml_root_standalone_option ')'
        { $$ = makeXmlExpr(XMLOP_ROOT, nullptr, NIL, list_make3($3, $5, $6), @1); }
    | XMLSERIALIZE '(' xml_document_or_content expression AS simple_type_name ')'
        {
            XmlSerialize *n = makeNode(XmlSerialize);
            n->xmloption = (XmlOption) $3;
            n->expr = $4;
            n->typeName = $6;
            n->location = @1;
            $$ = (Node *) n;
        }
    ;

function_argument_list:
    function_argument                               { $$ = list_make1($1); }
    | function_argument_list ',' function_argument  { $$ = lappend($1, $3); }
    ;

function_argument:
    expression
    | parameter_name ASSIGN_OPERATOR expression
        {
            NamedArgExpr *na = makeNode(NamedArgExpr);
            na->name = $1;
            na->arg = (Expr *) $3;
            na->argnumber = -1;
            na->location = @1;
            $$ = (Node *) na;
        }
    ;

parameter_name:
    type_or_function_name
    ;

extract_list:
    extract_field FROM expression
        { $$ = list_make2(makeStringConst($1, @1), $3); }
    | %empty
        { $$ = NIL; }
    ;

extract_field:
    IDENTIFIER
    | YEAR              { $$ = (char *) "year"; }
    | MONTH             { $$ = (char *) "month"; }
    | DAY               { $$ = (char *) "day"; }
    | HOUR              { $$ = (char *) "hour"; }
    | MINUTE            { $$ = (char *) "minute"; }
    | SECOND            { $$ = (char *) "second"; }
    | string_constant
    ;

overlay_list:
    expression overlay_placing substring_from substring_for
        { $$ = lappend(list_make3($1, $2, $3), $4); }
    | expression overlay_placing substring_from
        { $$ = list_make3($1, $2, $3); }
    ;

overlay_placing:
    PLACING expression  { $$ = $2; }
    ;

/* The string searched comes first, the substring second. */
position_list:
    restricted_expression IN restricted_expression  { $$ = list_make2($3, $1); }
    | %empty                                        { $$ = NIL; }
    ;

substring_list:
    expression substring_from substring_for
        { $$ = list_make3($1, $2, $3); }
    | expression substring_for substring_from
        { $$ = list_make3($1, $3, $2); }
    | expression substring_from
        { $$ = list_make2($1, $2); }
    | expression substring_for
        {
            $$ = list_make3($1, makeIntConst(1, -1),
                            makeTypeCast($2, SystemTypeName("int4"), -1));
        }
    | expression_list
        { $$ = $1; }
    | %empty
        { $$ = NIL; }
    ;

substring_from:
    FROM expression     { $$ = $2; }
    ;

substring_for:
    FOR expression      { $$ = $2; }
    ;

/* The characters to trim come last. */
trim_list:
    expression FROM expression_list     { $$ = lappend($3, $1); }
    | FROM expression_list              { $$ = $2; }
    | expression_list                   { $$ = $1; }
    ;

xml_attributes:
    XMLATTRIBUTES '(' xml_attribute_list ')'    { $$ = $3; }
    ;

xml_attribute_list:
    xml_attribute_item                          { $$ = list_make1($1); }
    | xml_attribute_list ',' xml_attribute_item { $$ = lappend($1, $3); }
    ;

xml_attribute_item:
    expression AS column_label
        {
            ResTarget *r = makeNode(ResTarget);
            r->name = $3;
            r->indirection = NIL;
            r->val = $1;
            r->location = @1;
            $$ = (Node *) r;
        }
    | expression
        {
            ResTarget *r = makeNode(ResTarget);
            r->name = nullptr;
            r->indirection = NIL;
            r->val = $1;
            r->location = @1;
            $$ = (Node *) r;
        }
    ;

xml_document_or_content:
    DOCUMENT    { $$ = XMLOPTION_DOCUMENT; }
    | CONTENT   { $$ = XMLOPTION_CONTENT; }
    ;

xml_whitespace_option:
    PRESERVE WHITESPACE     { $$ = true; }
    | STRIP WHITESPACE      { $$ = false; }
    | %empty                { $$ = false; }
    ;

/* BY REF is a noise word on either side. */
xml_passing_clause:
    PASSING primary_expression                  { $$ = $2; }
    | PASSING primary_expression BY REF         { $$ = $2; }
    | PASSING BY REF primary_expression         { $$ = $4; }
    | PASSING BY REF primary_expression BY REF  { $$ = $4; }
    ;

xml_root_version:
    VERSION expression      { $$ = $2; }
    | VERSION NO VALUE      { $$ = makeNullAConst(-1); }
    ;

xml_root_standalone_option:
    ',' STANDALONE YES          { $$ = makeIntConst(0, -1); }
    | ',' STANDALONE NO         { $$ = makeIntConst(1, -1); }
    | ',' STANDALONE NO VALUE   { $$ = makeIntConst(2, -1); }
    | %empty                    { $$ = makeIntConst(3, -1); }
    ;

/* ---- names ---- */

qualified_name_list:
    qualified_name                          { $$ = list_make1($1); }
    | qualified_name_list ',' qualified_name { $$ = lappend($1, $3); }
    ;

qualified_name:
    column_identifier
        { $$ = makeRangeVar(nullptr, $1, @1); }
    | column_identifier indirection
        { $$ = makeQualifiedRangeVar($1, $2, @1, yyscanner); }
    ;

name_list:
    name                    { $$ = list_make1(makeString($1)); }
    | name_list ',' name    { $$ = lappend($1, makeString($3)); }
    ;

name:               column_identifier;
attribute_name:     column_label;

/*
 * A one-word function name may be a type-or-function-name keyword but not a
 * column-name keyword; a qualified one is the other way round.
 */
function_name:
    type_or_function_name
        { $$ = list_make1(makeString($1)); }
    | column_identifier indirection
        { $$ = check_func_name(lcons(makeString($1), $2), yyscanner); }
    ;

/* ---- constants ---- */

literal_constant:
    INTEGER_LITERAL
        { $$ = makeIntConst($1, @1); }
    | FLOAT_LITERAL
        { $$ = makeFloatConst($1, @1); }
    | STRING_LITERAL
        { $$ = makeStringConst($1, @1); }
    | BIT_LITERAL
        { $$ = makeBitStringConst($1, @1); }
    | HEX_LITERAL
        { $$ = makeBitStringConst($1, @1); }
    | function_name string_constant
        {
            TypeName *t = makeTypeNameFromNameList($1);
            t->location = @1;
            $$ = makeStringConstCast($2, @2, t);
        }
    | function_name '(' function_argument_list ')' string_constant
        {
            TypeName *t = makeTypeNameFromNameList($1);
            ListItem *cell;
            foreach (cell, $3) {
                Node *arg = (Node *) lfirst(cell);
                if (IsA(arg, NamedArgExpr))
                    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("type modifier cannot have parameter name"),
                                    parser_errposition(exprLocation(arg))));
            }
            t->typmods = $3;
            t->location = @1;
            $$ = makeStringConstCast($5, @5, t);
        }
    | const_type_name string_constant
        { $$ = makeStringConstCast($2, @2, $1); }
    | interval_keyword string_constant interval_fields_option
        { $$ = makeIntervalConst($1, $2, @2, $3, -1, -1, yyscanner); }
    | interval_keyword '(' integer_constant ')' string_constant interval_fields_option
        { $$ = makeIntervalConst($1, $5, @5, $6, $3, @3, yyscanner); }
    | TRUE
        { $$ = makeBoolAConst(true, @1); }
    | FALSE
        { $$ = makeBoolAConst(false, @1); }
    | NULL
        { $$ = makeNullAConst(@1); }
    ;

integer_constant:   INTEGER_LITERAL;
string_constant:    STRING_LITERAL;

signed_integer_constant:
    integer_constant
    | '+' integer_constant  { $$ = $2; }
    | '-' integer_constant  { $$ = - $2; }
    ;

/* Keywords used as names are fresh copies of the keyword's text. */
column_identifier:
    IDENTIFIER
    | unreserved_keyword        { $$ = pstrdup($1); }
    | column_name_keyword       { $$ = pstrdup($1); }
    ;

type_or_function_name:
    IDENTIFIER
    | unreserved_keyword            { $$ = pstrdup($1); }
    | type_or_function_name_keyword { $$ = pstrdup($1); }
    ;

column_label:
    IDENTIFIER
    | unreserved_keyword            { $$ = pstrdup($1); }
    | column_name_keyword           { $$ = pstrdup($1); }
    | type_or_function_name_keyword { $$ = pstrdup($1); }
    | reserved_keyword              { $$ = pstrdup($1); }
    ;

unreserved_keyword:
    /*@UNRESERVED_KEYWORDS@*/
    ;

/* A column identifier other than the word set. */
target_alias:
    IDENTIFIER
    | unreserved_keyword_but_set    { $$ = pstrdup($1); }
    | column_name_keyword           { $$ = pstrdup($1); }
    ;

unreserved_keyword_but_set:
    /*@UNRESERVED_KEYWORDS_BUT_SET@*/
    ;

column_name_keyword:
    /*@COLUMN_NAME_KEYWORDS@*/
    ;

type_or_function_name_keyword:
    /*@TYPE_OR_FUNCTION_NAME_KEYWORDS@*/
    ;

reserved_keyword:
    /*@RESERVED_KEYWORDS@*/
    ;

%%

static Node *makeColumnRef(char *colname, List *indirection, int location, core_yyscan_t yyscanner)
{
    /*
     * Field names before the first subscript belong to the column reference;
     * from the subscript on, the steps apply to its value.
     */
    ColumnRef *c = makeNode(ColumnRef);
    int nfields = 0;
    ListItem *cell;

    c->location = location;
    foreach (cell, indirection) {
        if (IsA(lfirst(cell), A_Indices)) {
            A_Indirection *i = makeNode(A_Indirection);
            if (nfields == 0) {
                c->fields = list_make1(makeString(colname));
                i->indirection = check_indirection(indirection, yyscanner);
            } else {
                i->indirection = check_indirection(list_copy_tail(indirection, nfields), yyscanner);
                indirection = list_truncate(indirection, nfields);
                c->fields = lcons(makeString(colname), indirection);
            }
            i->arg = (Node *) c;
            return (Node *) i;
        } else if (IsA(lfirst(cell), A_Star)) {
            if (lnext(cell) != nullptr)
                parser_yyerror("improper use of \"*\"");
        }
        nfields++;
    }
    c->fields = lcons(makeString(colname), indirection);
    return (Node *) c;
}

static Node *makeTypeCast(Node *arg, TypeName *typname, int location)
{
    TypeCast *n = makeNode(TypeCast);
    n->arg = arg;
    n->typeName = typname;
    n->location = location;
    return (Node *) n;
}

static Node *makeStringConst(char *str, int location)
{
    A_Const *n = makeNode(A_Const);
    n->val.type = T_String;
    n->val.val.str = str;
    n->location = location;
    return (Node *) n;
}

static Node *makeStringConstCast(char *str, int location, TypeName *typname)
{
    return makeTypeCast(makeStringConst(str, location), typname, -1);
}

static Node *makeIntConst(int val, int location)
{
    A_Const *n = makeNode(A_Const);
    n->val.type = T_Integer;
    n->val.val.ival = val;
    n->location = location;
    return (Node *) n;
}

static Node *makeFloatConst(char *str, int location)
{
    A_Const *n = makeNode(A_Const);
    n->val.type = T_Float;
    n->val.val.str = str;
    n->location = location;
    return (Node *) n;
}

static Node *makeBitStringConst(char *str, int location)
{
    A_Const *n = makeNode(A_Const);
    n->val.type = T_BitString;
    n->val.val.str = str;
    n->location = location;
    return (Node *) n;
}

static Node *makeNullAConst(int location)
{
    A_Const *n = makeNode(A_Const);
    n->val.type = T_Null;
    n->location = location;
    return (Node *) n;
}

static Node *makeSetToDefault(int location)
{
    SetToDefault *n = makeNode(SetToDefault);
    n->location = location;
    return (Node *) n;
}

[[maybe_unused]] static Node *makeAConst(Value *v, int location)
{
    switch (v->type) {
    case T_Float:
        return makeFloatConst(v->val.str, location);
    case T_Integer:
        return makeIntConst((int) v->val.ival, location);
    default:
        return makeStringConst(v->val.str, location);
    }
}

static Node *makeBoolAConst(bool state, int location)
{
    return makeStringConstCast((char *) (state ? "t" : "f"), location, SystemTypeName("bool"));
}

static FuncCall *makeFuncCall(List *name, List *args, int location)
{
    FuncCall *n = makeNode(FuncCall);
    n->funcname = name;
    n->args = args;
    n->agg_order = NIL;
    n->agg_star = false;
    n->agg_distinct = false;
    n->func_variadic = false;
    n->over = nullptr;
    n->location = location;
    return n;
}

static FuncCall *makeOverlaps(List *largs, List *rargs, int location, core_yyscan_t yyscanner)
{
    /* A point in time is a period of zero length. */
    if (list_length(largs) == 1)
        largs = lappend(largs, linitial(largs));
    else if (list_length(largs) != 2)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("wrong number of parameters on left side of OVERLAPS expression"),
                        parser_errposition(location)));
    if (list_length(rargs) == 1)
        rargs = lappend(rargs, linitial(rargs));
    else if (list_length(rargs) != 2)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("wrong number of parameters on right side of OVERLAPS expression"),
                        parser_errposition(location)));
    return makeFuncCall(SystemFuncName("overlaps"), list_concat(largs, rargs), location);
}

static void check_qualified_name(List *names, core_yyscan_t yyscanner)
{
    ListItem *cell;
    foreach (cell, names) {
        if (!IsA(lfirst(cell), String))
            parser_yyerror("syntax error");
    }
}

static List *check_func_name(List *names, core_yyscan_t yyscanner)
{
    check_qualified_name(names, yyscanner);
    return names;
}

static List *check_indirection(List *indirection, core_yyscan_t yyscanner)
{
    ListItem *cell;
    foreach (cell, indirection) {
        if (IsA(lfirst(cell), A_Star) && lnext(cell) != nullptr)
            parser_yyerror("improper use of \"*\"");
    }
    return indirection;
}

static void insertSelectOptions(SelectStmt *stmt, List *sortClause, List *lockingClause,
                                Node *limitOffset, Node *limitCount, WithClause *withClause,
                                core_yyscan_t yyscanner)
{
    /* A clause written inside and outside parentheses meets itself here. */
    if (sortClause) {
        if (stmt->sortClause)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("multiple ORDER BY clauses not allowed"),
                            parser_errposition(exprLocation((Node *) sortClause))));
        stmt->sortClause = sortClause;
    }
    stmt->lockingClause = list_concat(stmt->lockingClause, lockingClause);
    if (limitOffset) {
        if (stmt->limitOffset)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("multiple OFFSET clauses not allowed"),
                            parser_errposition(exprLocation(limitOffset))));
        stmt->limitOffset = limitOffset;
    }
    if (limitCount) {
        if (stmt->limitCount)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("multiple LIMIT clauses not allowed"),
                            parser_errposition(exprLocation(limitCount))));
        stmt->limitCount = limitCount;
    }
    if (withClause) {
        if (stmt->withClause)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("multiple WITH clauses not allowed"),
                            parser_errposition(exprLocation((Node *) withClause))));
        stmt->withClause = withClause;
    }
}

static Node *makeSetOp(SetOperationKind op, bool all, Node *larg, Node *rarg)
{
    SelectStmt *n = makeNode(SelectStmt);
    n->op = op;
    n->all = all;
    n->larg = (SelectStmt *) larg;
    n->rarg = (SelectStmt *) rarg;
    return (Node *) n;
}

List *SystemFuncName(const char *name)
{
    return list_make2(makeString((char *) "qx_catalog"), makeString(pstrdup(name)));
}

TypeName *SystemTypeName(const char *name)
{
    return makeTypeNameFromNameList(
        list_make2(makeString((char *) "qx_catalog"), makeString(pstrdup(name))));
}

/* Negative literals reach analysis as constants. */
static Node *doNegate(Node *n, int location)
{
    if (IsA(n, A_Const)) {
        A_Const *con = (A_Const *) n;
        con->location = location;
        if (con->val.type == T_Integer) {
            con->val.val.ival = -con->val.val.ival;
            return n;
        }
        if (con->val.type == T_Float) {
            doNegateFloat(&con->val);
            return n;
        }
    }
    return (Node *) makeSimpleA_Expr(AX_OP, (char *) "-", nullptr, n, location);
}

static Node *makeTransactionStmt(TransactionKind kind, List *options, char *gid)
{
    TransactionStmt *n = makeNode(TransactionStmt);
    n->kind = kind;
    n->options = options;
    n->gid = gid;
    return (Node *) n;
}

/* The savepoint statements carry the name as their one option. */
static List *savepointOption(char *name)
{
    return list_make1(makeOption("savepoint_name", (Node *) makeString(name)));
}

static VacuumStmt *makeVacuumStmt(int options, bool full, bool freeze, bool verbose,
                                  RangeVar *relation)
{
    VacuumStmt *n = makeNode(VacuumStmt);
    n->options = options;
    if (full)
        n->options |= VACOPT_FULL;
    if (verbose)
        n->options |= VACOPT_VERBOSE;
    n->freeze_min_age = n->freeze_table_age = freeze ? 0 : -1;
    n->relation = relation;
    return n;
}

/* VACUUM (options): a column list implies ANALYZE, the freeze bit zero ages. */
static VacuumStmt *makeVacuumOptionStmt(int options, RangeVar *relation, List *columns)
{
    VacuumStmt *n = makeNode(VacuumStmt);
    n->options = options | VACOPT_VACUUM;
    if (columns != NIL)
        n->options |= VACOPT_ANALYZE;
    n->freeze_min_age = n->freeze_table_age = (options & VACOPT_FREEZE) ? 0 : -1;
    n->relation = relation;
    n->columns = columns;
    return n;
}

static Node *makeExplainStmt(Node *query, List *options)
{
    ExplainStmt *n = makeNode(ExplainStmt);
    n->query = query;
    n->options = options;
    return (Node *) n;
}

static Node *makeDiscardStmt(DiscardTarget target)
{
    DiscardStmt *n = makeNode(DiscardStmt);
    n->target = target;
    return (Node *) n;
}

static Node *makeShowStmt(char *name)
{
    VariableShowStmt *n = makeNode(VariableShowStmt);
    n->name = name;
    return (Node *) n;
}

static Node *makeResetStmt(SetCommandKind kind, char *name)
{
    VariableSetStmt *n = makeNode(VariableSetStmt);
    n->kind = kind;
    n->name = name;
    return (Node *) n;
}

static Node *makeDropStmt(ObjectKind kind, List *objects, List *arguments, DropMode mode,
                          bool if_exists, bool concurrently)
{
    DropStmt *n = makeNode(DropStmt);
    n->objects = objects;
    n->argument_lists = arguments;
    n->objkind = kind;
    n->drop_mode = mode;
    n->if_exists = if_exists;
    n->concurrently = concurrently;
    return (Node *) n;
}

static FetchStmt *makeFetchStmt(FetchDirectionKind direction, int64 how_many, char *portalname)
{
    FetchStmt *n = makeNode(FetchStmt);
    n->direction = direction;
    n->how_many = how_many;
    n->portalname = portalname;
    return n;
}

/*
 * The 64-bit count of FETCH or MOVE written as digits. Fractions and
 * exponents are no count; the most negative value is refused too, since
 * reversing the direction negates the count.
 */
static int64 fetch_count_value(const char *digits, bool negate, int location, core_yyscan_t yyscanner)
{
    if (digits[strspn(digits, "0123456789")] != '\0')
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("syntax error at or near \"%s\"", digits),
                        parser_errposition(location)));
    int64 value;
    if (!scanint8(digits, true, &value))
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("value \"%s%s\" is out of range for type bigint", negate ? "-" : "", digits),
                        parser_errposition(location)));
    return negate ? -value : value;
}

static FunctionParameter *makeFunctionParameter(char *name, TypeName *type, FunctionArgMode mode)
{
    FunctionParameter *n = makeNode(FunctionParameter);
    n->name = name;
    n->arg_type = type;
    n->mode = mode;
    return n;
}

static GrantStmt *makeGrantStmt(bool is_grant, List *privileges, PrivilegeTarget target,
                                List *grantees, bool grant_option, DropMode mode)
{
    GrantStmt *n = makeNode(GrantStmt);
    n->is_grant = is_grant;
    n->targtype = target.targtype;
    n->objtype = target.objtype;
    n->objects = target.objects;
    n->privileges = privileges;
    n->grantees = grantees;
    n->grant_option = grant_option;
    n->drop_mode = mode;
    return n;
}

static AccessPriv *makeAccessPriv(char *name, List *columns)
{
    AccessPriv *n = makeNode(AccessPriv);
    n->priv_name = name;
    n->cols = columns;
    return n;
}

/* PUBLIC is the lower-cased word exactly; a quoted "PUBLIC" names a role. */
static Node *makeGrantee(char *role)
{
    PrivGrantee *n = makeNode(PrivGrantee);
    n->rolname = strcmp(role, "public") == 0 ? nullptr : role;
    return (Node *) n;
}

static Node *makeCreateRoleStmt(RoleStmtKind kind, char *role, List *options)
{
    CreateRoleStmt *n = makeNode(CreateRoleStmt);
    n->stmt_kind = kind;
    n->role = role;
    n->options = options;
    return (Node *) n;
}

static Node *makeAlterRoleStmt(char *role, List *options, int action)
{
    AlterRoleStmt *n = makeNode(AlterRoleStmt);
    n->role = role;
    n->options = options;
    n->action = action;
    return (Node *) n;
}

/*
 * The role options written as bare words; the words are not keywords, so
 * they are matched here, byte for byte, after the scanner's lower-casing.
 */
static DefElem *makeRoleWordOption(const char *word, int location, core_yyscan_t yyscanner)
{
    static const struct {
        const char *word;
        const char *option;
        int value;
    } words[] = {
        {"superuser", "superuser", 1},       {"nosuperuser", "superuser", 0},
        {"roleadd", "superuser", 1},         {"noroleadd", "superuser", 0},
        {"createrole", "createrole", 1},     {"nocreaterole", "createrole", 0},
        {"replication", "isreplication", 1}, {"noreplication", "isreplication", 0},
        {"dbadd", "dbadd", 1},               {"nodbadd", "dbadd", 0},
        {"login", "canlogin", 1},            {"nologin", "canlogin", 0},
        {"noinherit", "inherit", 0},
    };
    for (const auto &w : words) {
        if (strcmp(word, w.word) == 0)
            return makeDefElem(pstrdup(w.option), (Node *) makeInteger(w.value));
    }
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized role option \"%s\"", word),
                    parser_errposition(location)));
    return nullptr;
}

static VariableSetStmt *makeSetStmt(SetCommandKind kind, char *name, List *args)
{
    VariableSetStmt *n = makeNode(VariableSetStmt);
    n->kind = kind;
    n->name = name;
    n->args = args;
    return n;
}

/* A time zone given as an interval may only be qualified HOUR or HOUR TO MINUTE. */
static void checkTimeZoneInterval(List *fields, int location, core_yyscan_t yyscanner)
{
    if (fields == NIL)
        return;
    const A_Const *mask = (const A_Const *) linitial(fields);
    if ((mask->val.val.ival & ~0x0C00) != 0)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("time zone interval must be HOUR or HOUR TO MINUTE"),
                        parser_errposition(location)));
}

/*
 * An interval literal with its field qualifier and, when precision is not
 * -1, a precision: the qualifier's own precision may not be given as well.
 */
static Node *makeIntervalConst(TypeName *type, char *str, int location, List *fields,
                               int precision, int precision_location, core_yyscan_t yyscanner)
{
    if (precision < 0) {
        type->typmods = fields;
    } else if (fields != NIL) {
        if (list_length(fields) != 1)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("interval precision specified twice"),
                            parser_errposition(type->location)));
        type->typmods = lappend(fields, makeIntConst(precision, precision_location));
    } else {
        type->typmods = list_make2(makeIntConst(0x7FFF, -1), makeIntConst(precision, precision_location));
    }
    return makeStringConstCast(str, location, type);
}

static Node *makeCreateStmt(int persistence, RangeVar *relation, List *elements, List *inherits,
                            TypeName *of, List *options, int oncommit, char *tablespace,
                            bool if_not_exists)
{
    CreateStmt *n = makeNode(CreateStmt);
    relation->relpersistence = (char) persistence;
    n->relation = relation;
    n->tableElts = elements;
    n->inhRelations = inherits;
    n->ofTypename = of;
    n->options = options;
    n->oncommit = (CommitAction) oncommit;
    n->tablespacename = tablespace;
    n->if_not_exists = if_not_exists;
    return (Node *) n;
}

/* Constraints stay in the column in their order; a COLLATE clause is taken out. */
static Node *makeColumnDeclaration(char *name, TypeName *type, List *fdwoptions, List *qualifiers,
                                   core_yyscan_t yyscanner)
{
    ColumnDef *n = makeNode(ColumnDef);
    n->colname = name;
    n->typeName = type;
    n->is_local = true;
    n->fdwoptions = fdwoptions;
    SplitColQualList(qualifiers, &n->constraints, &n->collClause, yyscanner);
    return (Node *) n;
}

static Constraint *makeConstraint(ConstraintKind kind, int location)
{
    Constraint *n = makeNode(Constraint);
    n->contype = kind;
    n->location = location;
    return n;
}

/* Adds one constraint attribute, refusing a set that contradicts itself. */
static int addConstraintAttribute(int bits, int bit, int location, core_yyscan_t yyscanner)
{
    int result = bits | bit;
    if ((result & (CAS_INITIALLY_DEFERRED | CAS_NOT_DEFERRABLE)) ==
        (CAS_INITIALLY_DEFERRED | CAS_NOT_DEFERRABLE))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("constraint declared INITIALLY DEFERRED must be DEFERRABLE"),
                        parser_errposition(location)));
    if ((result & (CAS_NOT_DEFERRABLE | CAS_DEFERRABLE)) == (CAS_NOT_DEFERRABLE | CAS_DEFERRABLE) ||
        (result & (CAS_INITIALLY_IMMEDIATE | CAS_INITIALLY_DEFERRED)) ==
            (CAS_INITIALLY_IMMEDIATE | CAS_INITIALLY_DEFERRED))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting constraint properties"),
                        parser_errposition(location)));
    return result;
}

static IndexElem *makeIndexElem(char *name, Node *expr, List *collation, List *opclass,
                                int ordering, int nulls_ordering)
{
    IndexElem *n = makeNode(IndexElem);
    n->name = name;
    n->expr = expr;
    n->collation = collation;
    n->opclass = opclass;
    n->ordering = (SortDirection) ordering;
    n->nulls_ordering = (SortNullsOrder) nulls_ordering;
    return n;
}

static Node *makeViewStmt(int persistence, RangeVar *view, List *aliases, List *options,
                          Node *query, bool replace)
{
    ViewStmt *n = makeNode(ViewStmt);
    view->relpersistence = (char) persistence;
    n->view = view;
    n->aliases = aliases;
    n->query = query;
    n->replace = replace;
    n->options = options;
    return (Node *) n;
}

static void viewCheckOptionRefused()
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("WITH CHECK OPTION is not implemented")));
    qx_unreachable();
}

static CreateTrigStmt *makeTriggerStmt(char *name, List *events, RangeVar *relation, Node *when,
                                       List *function, List *arguments)
{
    CreateTrigStmt *n = makeNode(CreateTrigStmt);
    n->trigname = name;
    n->relation = relation;
    n->funcname = function;
    n->args = arguments;
    n->events = (int16) intVal(linitial(events));
    n->columns = (List *) lsecond(events);
    n->when_clause = when;
    return n;
}

static Node *makeDefineStmt(ObjectKind kind, bool old_syntax, List *name, List *args,
                            List *definition)
{
    DefineStmt *n = makeNode(DefineStmt);
    n->objkind = kind;
    n->old_syntax = old_syntax;
    n->def_name = name;
    n->def_args = args;
    n->definition = definition;
    return (Node *) n;
}

static Node *makeAlterEnumStmt(List *type_name, char *label, char *neighbor, bool after)
{
    AlterEnumStmt *n = makeNode(AlterEnumStmt);
    n->type_name = type_name;
    n->new_label = label;
    n->neighbor_label = neighbor;
    n->after_neighbor = after;
    return (Node *) n;
}

static CreateOpClassItem *makeOpClassItem(OpClassItemKind kind, List *name, List *args, int number,
                                          List *order_family)
{
    CreateOpClassItem *n = makeNode(CreateOpClassItem);
    n->itemtype = kind;
    n->name = name;
    n->args = args;
    n->number = number;
    n->order_family = order_family;
    return n;
}

static Node *makeAlterOpFamilyStmt(List *family, char *method, bool is_drop, List *items)
{
    AlterOpFamilyStmt *n = makeNode(AlterOpFamilyStmt);
    n->opfamilyname = family;
    n->amname = method;
    n->is_drop = is_drop;
    n->items = items;
    return (Node *) n;
}

/* parent_kind is that of the object holding a renamed column, constraint or attribute; 0 otherwise. */
static Node *makeRenameStmt(ObjectKind kind, ObjectKind parent_kind, RangeVar *relation,
                            List *object_name, List *object_args, char *old_name, char *new_name,
                            bool if_exists)
{
    RenameStmt *n = makeNode(RenameStmt);
    n->objkind = kind;
    n->parentkind = parent_kind;
    n->relation = relation;
    n->object_name = object_name;
    n->object_args = object_args;
    n->oldname = old_name;
    n->new_name = new_name;
    n->if_exists = if_exists;
    return (Node *) n;
}

static Node *makeTableSpaceOptionsStmt(char *name, List *options, bool is_reset)
{
    AlterTableSpaceOptionsStmt *n = makeNode(AlterTableSpaceOptionsStmt);
    n->tablespacename = name;
    n->options = options;
    n->is_reset = is_reset;
    return (Node *) n;
}

static Node *makeAlterSchemaStmt(ObjectKind kind, RangeVar *relation, List *object_name,
                                 List *object_args, char *access_method, char *new_schema,
                                 bool if_exists)
{
    AlterObjectSchemaStmt *n = makeNode(AlterObjectSchemaStmt);
    n->objkind = kind;
    n->relation = relation;
    n->object_name = object_name;
    n->object_args = object_args;
    n->access_method = access_method;
    n->new_schema = new_schema;
    n->if_exists = if_exists;
    return (Node *) n;
}

static Node *makeAlterOwnerStmt(ObjectKind kind, List *object_name, List *object_args,
                                char *access_method, char *new_owner)
{
    AlterOwnerStmt *n = makeNode(AlterOwnerStmt);
    n->objkind = kind;
    n->object_name = object_name;
    n->object_args = object_args;
    n->access_method = access_method;
    n->new_owner = new_owner;
    return (Node *) n;
}

static Node *makeAlterDomainStmt(char subtype, List *domain, char *name, Node *def, DropMode mode,
                                 bool if_exists)
{
    AlterDomainStmt *n = makeNode(AlterDomainStmt);
    n->subtype = subtype;
    n->typeName = domain;
    n->name = name;
    n->def = def;
    n->drop_mode = mode;
    n->if_exists = if_exists;
    return (Node *) n;
}

static Node *makeTSConfigurationStmt(List *name, List *token_types, List *dictionaries,
                                     bool override, bool replace, bool if_exists)
{
    AlterTSConfigurationStmt *n = makeNode(AlterTSConfigurationStmt);
    n->cfgname = name;
    n->tokentype = token_types;
    n->dicts = dictionaries;
    n->override = override;
    n->replace = replace;
    n->if_exists = if_exists;
    return (Node *) n;
}

static Node *makeCastStmt(TypeName *source, TypeName *target, FuncWithArgs *func, int context,
                          bool inout)
{
    CreateCastStmt *n = makeNode(CreateCastStmt);
    n->sourcetype = source;
    n->targettype = target;
    n->func = func;
    n->context = (CastContext) context;
    n->inout = inout;
    return (Node *) n;
}

static Node *makeReindexStmt(ObjectKind kind, RangeVar *relation, char *name, bool system_catalogs,
                             bool user_tables)
{
    ReindexStmt *n = makeNode(ReindexStmt);
    n->objkind = kind;
    n->relation = relation;
    n->name = name;
    n->system_catalogs = system_catalogs;
    n->user_tables = user_tables;
    return (Node *) n;
}

static Node *makeAlterTableStmt(RangeVar *relation, List *commands, ObjectKind kind, bool if_exists)
{
    AlterTableStmt *n = makeNode(AlterTableStmt);
    n->relation = relation;
    n->cmds = commands;
    n->relkind = kind;
    n->if_exists = if_exists;
    return (Node *) n;
}

static Node *makeAlterTableCmd(AlterTableCommandKind kind, char *name, Node *def, DropMode mode,
                               bool if_exists)
{
    AlterTableCmd *n = makeNode(AlterTableCmd);
    n->subtype = kind;
    n->name = name;
    n->def = def;
    n->drop_mode = mode;
    n->if_exists = if_exists;
    return (Node *) n;
}

static CollateClause *makeCollateClause(List *collation, int location)
{
    if (collation == NIL)
        return nullptr;
    CollateClause *c = makeNode(CollateClause);
    c->arg = nullptr;
    c->collname = collation;
    c->location = location;
    return c;
}

/* The column of a type change: only the new type, collation and conversion. */
static Node *makeTypeChange(TypeName *type, List *collation, int collate_location,
                            Node *using_expression)
{
    ColumnDef *n = makeNode(ColumnDef);
    n->typeName = type;
    n->collClause = makeCollateClause(collation, collate_location);
    n->raw_default = using_expression;
    return (Node *) n;
}

static DefElem *makeOption(const char *name, Node *value)
{
    return makeDefElem(pstrdup(name), value);
}

static Node *makeAlterSeqStmt(RangeVar *sequence, List *options, bool if_exists)
{
    AlterSeqStmt *n = makeNode(AlterSeqStmt);
    n->sequence = sequence;
    n->options = options;
    n->if_exists = if_exists;
    return (Node *) n;
}

static Node *makeCreateFunctionStmt(bool replace, List *name, List *parameters, TypeName *result,
                                    List *options, List *with_options)
{
    CreateFunctionStmt *n = makeNode(CreateFunctionStmt);
    n->replace = replace;
    n->funcname = name;
    n->parameters = parameters;
    n->return_type = result;
    n->options = options;
    n->with_options = with_options;
    return (Node *) n;
}

static Node *makeCreatePLangStmt(bool replace, char *name, List *handler, List *inline_handler,
                                 List *validator, bool trusted)
{
    CreatePLangStmt *n = makeNode(CreatePLangStmt);
    n->replace = replace;
    n->plname = name;
    n->plhandler = handler;
    n->plinline = inline_handler;
    n->plvalidator = validator;
    n->pltrusted = trusted;
    return (Node *) n;
}

static Node *makeCreateExtensionStmt(char *name, bool if_not_exists, List *options)
{
    CreateExtensionStmt *n = makeNode(CreateExtensionStmt);
    n->extname = name;
    n->if_not_exists = if_not_exists;
    n->options = options;
    return (Node *) n;
}

static Node *makeAlterFdwStmt(char *name, List *function_options, List *options)
{
    AlterFdwStmt *n = makeNode(AlterFdwStmt);
    n->fdwname = name;
    n->func_options = function_options;
    n->options = options;
    return (Node *) n;
}

static Node *makeAlterServerStmt(char *name, char *version, List *options, bool has_version)
{
    AlterForeignServerStmt *n = makeNode(AlterForeignServerStmt);
    n->servername = name;
    n->version = version;
    n->options = options;
    n->has_version = has_version;
    return (Node *) n;
}

static Node *makeForeignTableStmt(RangeVar *relation, List *columns, char *server, List *options,
                                  bool if_not_exists)
{
    CreateForeignTableStmt *n = makeNode(CreateForeignTableStmt);
    relation->relpersistence = 'p';
    n->base.relation = relation;
    n->base.tableElts = columns;
    n->base.if_not_exists = if_not_exists;
    n->servername = server;
    n->options = options;
    return (Node *) n;
}

static Node *makeDropRoleStmt(List *roles, bool if_exists)
{
    DropRoleStmt *n = makeNode(DropRoleStmt);
    n->roles = roles;
    n->if_exists = if_exists;
    return (Node *) n;
}

static Node *makeDropMappingStmt(char *user, char *server, bool if_exists)
{
    RoledropMappingStmt *n = makeNode(RoledropMappingStmt);
    n->username = user;
    n->servername = server;
    n->if_exists = if_exists;
    return (Node *) n;
}

static void doNegateFloat(Value *v)
{
    char *oldval = v->val.str;
    if (*oldval == '+')
        oldval++;
    if (*oldval == '-')
        v->val.str = oldval + 1;
    else
        v->val.str = psprintf("-%s", oldval);
}

static Node *makeAArrayExpr(List *elements, int location)
{
    A_ArrayExpr *n = makeNode(A_ArrayExpr);
    n->elements = elements;
    n->location = location;
    return (Node *) n;
}

static Node *makeXmlExpr(XmlOperation op, char *name, List *named_args, List *args, int location)
{
    XmlExpr *x = makeNode(XmlExpr);
    x->op = op;
    x->name = name;
    x->named_args = named_args;
    x->arg_names = NIL;
    x->args = args;
    x->location = location;
    return (Node *) x;
}

/* The names joined by points, for messages. */
static char *NameListToString(List *names)
{
    StringInfoData string;
    initStringInfo(&string);
    ListItem *cell;
    foreach (cell, names) {
        if (cell != list_head(names))
            appendStringInfoChar(&string, '.');
        Node *name = (Node *) lfirst(cell);
        if (IsA(name, String))
            appendStringInfoString(&string, strVal(name));
        else if (IsA(name, A_Star))
            appendStringInfoString(&string, "*");
    }
    return string.data;
}

/* A RangeVar of a name list of one to three names: [[catalog.]schema.]relation. */
static RangeVar *rangeVarFromNames(List *names, int location, core_yyscan_t yyscanner)
{
    RangeVar *r = makeRangeVar(nullptr, nullptr, location);
    switch (list_length(names)) {
    case 1:
        r->relname = strVal(linitial(names));
        break;
    case 2:
        r->schemaname = strVal(linitial(names));
        r->relname = strVal(lsecond(names));
        break;
    case 3:
        r->databasename = strVal(linitial(names));
        r->schemaname = strVal(lsecond(names));
        r->relname = strVal(list_nth(names, 2));
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("improper qualified name (too many dotted names): %s",
                               NameListToString(names)),
                        parser_errposition(location)));
    }
    return r;
}

static RangeVar *makeQualifiedRangeVar(char *first, List *indirection, int location,
                                       core_yyscan_t yyscanner)
{
    check_qualified_name(indirection, yyscanner);
    return rangeVarFromNames(lcons(makeString(first), indirection), location, yyscanner);
}

static RangeVar *makeRangeVarFromAnyName(List *names, int location, core_yyscan_t yyscanner)
{
    RangeVar *r = rangeVarFromNames(names, location, yyscanner);
    r->inhOpt = INHERIT_NONE;
    return r;
}

/* The types of the parameters that are inputs (not OUT, not TABLE columns). */
static List *extractArgTypes(List *parameters)
{
    List *result = NIL;
    ListItem *cell;
    foreach (cell, parameters) {
        FunctionParameter *p = (FunctionParameter *) lfirst(cell);
        if (p->mode != FUNC_PARAM_OUT && p->mode != FUNC_PARAM_TABLE)
            result = lappend(result, p->arg_type);
    }
    return result;
}

static List *mergeTabfuncsParameters(List *func_args, List *columns)
{
    ListItem *cell;
    foreach (cell, func_args) {
        FunctionParameter *p = (FunctionParameter *) lfirst(cell);
        if (p->mode != FUNC_PARAM_IN && p->mode != FUNC_PARAM_VARIADIC)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("OUT and INOUT arguments aren't allowed in TABLE functions")));
    }
    return list_concat(func_args, columns);
}

static TypeName *TabfuncsTypeName(List *columns)
{
    TypeName *result;
    if (list_length(columns) == 1) {
        FunctionParameter *p = (FunctionParameter *) linitial(columns);
        result = (TypeName *) copyObject(p->arg_type);
    } else {
        result = SystemTypeName("record");
    }
    result->setof = true;
    return result;
}

/* Sorts a column's qualifiers into its constraints and its one COLLATE clause. */
static void SplitColQualList(List *qualList, List **constraintList, CollateClause **collClause,
                             core_yyscan_t yyscanner)
{
    ListItem *cell, *prev = nullptr, *next;
    *collClause = nullptr;
    for (cell = list_head(qualList); cell != nullptr; cell = next) {
        Node *n = (Node *) lfirst(cell);
        next = lnext(cell);
        if (IsA(n, Constraint)) {
            prev = cell;
            continue;
        }
        if (IsA(n, CollateClause)) {
            CollateClause *c = (CollateClause *) n;
            if (*collClause != nullptr)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("multiple COLLATE clauses not allowed"),
                                parser_errposition(c->location)));
            *collClause = c;
        } else {
            elog(ERROR, "unexpected node type %d", (int) nodeTag(n));
        }
        qualList = list_delete_cell(qualList, cell, prev);
    }
    *constraintList = qualList;
}

/* Applies the constraint attribute bits; a place the constraint kind lacks refuses its bit. */
static void processCASbits(int cas_bits, int location, const char *constrType, bool *deferrable,
                           bool *initdeferred, bool *not_valid, bool *no_inherit,
                           core_yyscan_t yyscanner)
{
    if (deferrable)
        *deferrable = false;
    if (initdeferred)
        *initdeferred = false;
    if (not_valid)
        *not_valid = false;

    if (cas_bits & (CAS_DEFERRABLE | CAS_INITIALLY_DEFERRED)) {
        if (deferrable)
            *deferrable = true;
        else
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("%s constraints cannot be marked DEFERRABLE", constrType),
                            parser_errposition(location)));
    }
    if (cas_bits & CAS_INITIALLY_DEFERRED) {
        if (initdeferred)
            *initdeferred = true;
        else
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("%s constraints cannot be marked DEFERRABLE", constrType),
                            parser_errposition(location)));
    }
    if (cas_bits & CAS_NOT_VALID) {
        if (not_valid)
            *not_valid = true;
        else
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("%s constraints cannot be marked NOT VALID", constrType),
                            parser_errposition(location)));
    }
    if (cas_bits & CAS_NO_INHERIT) {
        if (no_inherit)
            *no_inherit = true;
        else
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("%s constraints cannot be marked NO INHERIT", constrType),
                            parser_errposition(location)));
    }
}
