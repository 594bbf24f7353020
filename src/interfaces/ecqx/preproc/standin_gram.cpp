/*
 * TODO(standin:ecqx-grammar): a small hand-written parser in place of the
 * embedded-SQL grammar, enough to drive the lexer, the variable services and
 * the writers over whole files: C text passes through, simple declarations
 * in declare sections are recorded, and an embedded statement is rebuilt as
 * its tokens joined by single blanks with host variables as placeholders.
 * WHENEVER, PREPARE, DEALLOCATE and the descriptor statements get their own
 * calls. The generated grammar replaces this file.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Pulls tokens one at a time from the token filter and turns them into the output C file in a
// single pass. base_yyparse holds the main loop: an embedded statement is first collected whole as
// a token vector and then handed to a handler chosen by its first word, while C tokens are echoed
// as they arrive. Handlers look ahead and blank out tokens by index in that vector, then pass the
// result to the writers. The parts share the brace depth, which scopes recorded variables, the
// placeholder counter, the current connection and the flag that ends parsing after a syntax error.
int ecqx_internal_var = 0;

namespace {

// Holds its own copies of the strings, because the lexer's value and text are globals that belong
// to the latest token only. A host variable starts with an empty text, which general_statement may
// fill with a placeholder.
struct Token {
    int code;
    std::string text;  /* as the statement text shows it */
    std::string value; /* host variables: the reference */
};

bool in_declare_section = false;
/* Set by a syntax error: there is no error recovery, parsing ends. */
bool parse_stopped = false;
// Number of the next input placeholder; embedded_statement sets it back to 1 for each statement.
int pacounter = 1;

// Reports the error and sets the flag, then returns normally, so a caller must leave its own work
// at once; base_yyparse sees the flag and ends with 1.
void syntax_error(void)
{
    base_yyerror("syntax error");
    parse_stopped = true;
}

// Folds only the ASCII letters A to Z, independent of the locale; other bytes stay as they are.
std::string lower(const std::string &s)
{
    std::string r = s;
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return r;
}

/* The text an SQL token contributes to the statement. */
std::string sql_text(int tok)
{
    // The first group uses the lexer's value, the quoted kinds get their delimiters put back
    // around it, and the phrases that the filter joined into one token are spelled out in full.
    switch (tok) {
    case TK_IDENTIFIER:
    case TK_OPERATOR_SYMBOL:
    case TK_CPP_DIRECTIVE:
    case TK_UNICODE_IDENTIFIER:
    case TK_UNICODE_STRING_CONST:
    case TK_DOLLAR_STRING_CONST:
    case TK_BIT_STRING_CONST:
    case TK_HEX_STRING_CONST:
    case TK_NUMBER_CONST:
    case TK_IP_ADDRESS:
        return base_yylval.str;
    case TK_QUOTED_TEXT:
        return std::string("\"") + base_yylval.str + "\"";
    case TK_STRING_CONST:
        return std::string("'") + base_yylval.str + "'";
    case TK_ESCAPE_STRING_CONST:
        return std::string("E'") + base_yylval.str + "'";
    case TK_NATIONAL_STRING_CONST:
        return std::string("N'") + base_yylval.str + "'";
    case TK_NULLS_FIRST:
        return "nulls first";
    case TK_NULLS_LAST:
        return "nulls last";
    case TK_WITH_TIME:
        return "with time";
    default:
        // Named tokens after TK_WITH_TIME, the keywords among them, are put in lower case, so
        // SELECT and select give the same statement text. Single characters and the other tokens
        // keep their spelling.
        if (preproc_token_name(tok) != nullptr && tok > TK_WITH_TIME)
            return lower(filtered_yytext);
        return filtered_yytext;
    }
}

/* Reads the tokens of one embedded statement up to its ";". */
bool read_statement(std::vector<Token> &out)
{
    for (;;) {
        int tok = filtered_base_yylex();
        // Input that ends before the semicolon is a syntax error; false tells the caller to drop
        // the tokens gathered so far.
        if (tok == 0) {
            syntax_error();
            return false;
        }
        if (tok == ';')
            return true;
        Token t{tok, "", ""};
        if (tok == TK_HOST_VARIABLE)
            t.value = base_yylval.str;
        else
            t.text = sql_text(tok);
        out.push_back(t);
    }
}

/* The texts of the tokens from the given one to the end, joined by single blanks. */
std::string join(const std::vector<Token> &toks, size_t from)
{
    std::string r;
    for (size_t i = from; i < toks.size(); i++) {
        // A token with an empty text adds neither characters nor a blank, so handlers can delete a
        // token by clearing its text without leaving a double space.
        if (!r.empty() && !toks[i].text.empty())
            r += " ";
        r += toks[i].text;
    }
    return r;
}

// An index past the end gives false, which lets callers test the tokens ahead without checking the
// size first.
bool is(const std::vector<Token> &t, size_t i, int code)
{
    return i < t.size() && t[i].code == code;
}

/* A descriptor or statement name: a literal in double quotes, or a host variable's name. */
std::string name_text(const Token &t)
{
    if (t.code == TK_HOST_VARIABLE)
        return t.value;
    // sql_text has already put the double quotes around this kind, so adding them here would
    // double them.
    if (t.code == TK_QUOTED_TEXT)
        return t.text;
    return "\"" + t.text + "\"";
}


// Works out the condition and then the action, and changes the stored setting only once both are
// understood; a syntax error leaves the earlier setting in force.
void set_whenever(const std::vector<Token> &t)
{
    size_t i = 1;
    when_action *w;
    const char *what;
    if (is(t, i, TK_SQLERROR)) {
        w = &when_error;
        what = "sqlerror";
        i++;
    } else if (is(t, i, TK_SQLWARNING)) {
        w = &when_warn;
        what = "sql_warning";
        i++;
    } else if (is(t, i, TK_NOT) && is(t, i + 1, TK_FOUND)) {
        w = &when_nf;
        what = "not found";
        i += 2;
    } else
        return syntax_error();

    std::string command, display;
    int code;
    if (is(t, i, TK_CONTINUE)) {
        code = W_NOTHING;
        display = "continue";
    } else if (is(t, i, TK_SQLPRINT)) {
        code = W_SQLPRINT;
        display = "sqlprint";
    } else if (is(t, i, TK_STOP)) {
        code = W_STOP;
        display = "stop";
    } else if (is(t, i, TK_GOTO) && i + 1 < t.size()) {
        code = W_GOTO;
        command = t[i + 1].text;
        display = "goto " + command;
    } else if (is(t, i, TK_GO) && is(t, i + 1, TK_TO) && i + 2 < t.size()) {
        code = W_GOTO;
        command = t[i + 2].text;
        display = "goto " + command;
    } else if (is(t, i, TK_DO) && is(t, i + 1, TK_BREAK)) {
        // Must be tested before the general DO form, which would otherwise take "break" as the
        // name of a function to call.
        code = W_BREAK;
        display = "break";
    } else if ((is(t, i, TK_DO) || is(t, i, TK_CALL)) && i + 1 < t.size()) {
        code = W_DO;
        command = join(t, i + 1);
        // A bare function name gets an empty argument list: "do report" becomes the command
        // "report ()", while "do report(1)" already has its parentheses and becomes "report ( 1
        // )".
        if (i + 2 == t.size())
            command += " ()";
        display = (is(t, i, TK_DO) ? "do " : "call ") + command;
    } else
        return syntax_error();

    // The strings of the previous setting are owned here and released before they are replaced;
    // free accepts the null command of actions that have none.
    free(w->command);
    free(w->str);
    w->code = code;
    w->command = command.empty() ? nullptr : mm_strdup(command.c_str());
    w->str = mm_strdup(display.c_str());
    std::string comment = std::string("/* exec sql whenever ") + what + " " + display + " ; */";
    output_simple_statement(mm_strdup(comment.c_str()));
}

// Maps an item keyword to its run-time code; 0 means the token names no item, which
// descriptor_statement treats as a syntax error.
ECQXdtype item_code(int tok)
{
    switch (tok) {
    case TK_COUNT: return ECQXd_count;
    case TK_DATA: return ECQXd_data;
    case TK_DATETIME_INTERVAL_CODE: return ECQXd_di_code;
    case TK_DATETIME_INTERVAL_PRECISION: return ECQXd_di_precision;
    case TK_INDICATOR: return ECQXd_indicator;
    case TK_KEY_MEMBER: return ECQXd_key_member;
    case TK_LENGTH: return ECQXd_length;
    case TK_NAME: return ECQXd_name;
    case TK_NULLABLE: return ECQXd_nullable;
    case TK_OCTET_LENGTH: return ECQXd_octet;
    case TK_PRECISION: return ECQXd_precision;
    case TK_RETURNED_LENGTH: return ECQXd_ret_length;
    case TK_RETURNED_OCTET_LENGTH: return ECQXd_ret_octet;
    case TK_SCALE: return ECQXd_scale;
    case TK_TYPE: return ECQXd_type;
    case TK_CARDINALITY: return ECQXd_cardinality;
    default: return (ECQXdtype) 0;
    }
}

/* GET or SET DESCRIPTOR name [VALUE n] assignments. */
void descriptor_statement(const std::vector<Token> &t, bool get)
{
    if (t.size() < 3)
        return syntax_error();
    std::string name = name_text(t[2]);
    // Tokens 0 to 2 are the verb, DESCRIPTOR and the name, so an optional VALUE or the first
    // assignment starts at 3.
    size_t i = 3;
    std::string index;
    if (is(t, i, TK_VALUE) && i + 1 < t.size()) {
        index = t[i + 1].code == TK_HOST_VARIABLE ? t[i + 1].value : t[i + 1].text;
        i += 2;
    }
    // Each assignment takes three tokens, plus one for a following comma. In "get descriptor d
    // value 1 :x = data, :n = length" the first starts at 5; the comma at 8 moves i to 6, and the
    // step of 3 brings it to 9, where :n stands.
    for (; i + 2 < t.size() + 0; i += 3) {
        /* GET: variable = item; SET: item = value. */
        const Token &lhs = t[i], &rhs = t[i + 2];
        if (!is(t, i + 1, '='))
            return syntax_error();
        const Token &var = get ? lhs : rhs;
        ECQXdtype item = item_code(get ? rhs.code : lhs.code);
        if (item == 0)
            return syntax_error();
        push_assignment(var.code == TK_HOST_VARIABLE ? var.value.c_str() : var.text.c_str(), item);
        if (is(t, i + 3, ','))
            i++;
    }
    lookup_descriptor(name.c_str(), connection);
    // Without VALUE the statement concerns the descriptor's header, with it one numbered item. The
    // assignments are not passed as arguments, so they must have been pushed before these calls.
    if (index.empty()) {
        if (get)
            output_get_descr_header(name.c_str());
        else
            output_set_descr_header(name.c_str());
    } else if (get)
        output_get_descr(name.c_str(), index.c_str());
    else
        output_set_descr(name.c_str(), index.c_str());
}

/* Host variables become placeholders (inputs) or leave the text (INTO lists). */
void general_statement(std::vector<Token> &t)
{
    // Stays true across the commas and host variables of the list and is dropped at the first
    // other token. "select a into :x, :y from t where b = :z" thus becomes "select a from t where
    // b = $1", with x and y as results and z as input.
    bool into = false; /* inside an INTO list of host variables */
    for (size_t i = 0; i < t.size(); i++) {
        // A reference, so the text of this token can still be set after i has moved past its
        // indicator. It stays valid because the vector does not change size in this loop.
        Token &tok = t[i];
        if (tok.code == TK_INTO && is(t, i + 1, TK_HOST_VARIABLE)) {
            into = true;
            tok.text.clear();
            continue;
        }
        // Commas between result variables vanish with them; outside an INTO list they stay in the
        // statement.
        if (tok.code == ',' && into) {
            tok.text.clear();
            continue;
        }
        if (tok.code != TK_HOST_VARIABLE)
            into = false;

        /* USING or INTO [SQL] DESCRIPTOR name: the descriptor is an argument, not text. */
        if (tok.code == TK_USING || tok.code == TK_INTO) {
            // An INTO with no descriptor after it, as in "insert into t", falls through this block
            // with its text unchanged.
            size_t d = i + 1;
            if (is(t, d, TK_SQL))
                d++;
            if (is(t, d, TK_DESCRIPTOR) && d + 1 < t.size()) {
                bool input = tok.code == TK_USING;
                variable *desc = descriptor_variable(name_text(t[d + 1]).c_str(), input ? 0 : 1);
                add_variable_to_head(input ? &argsinsert : &argsresult, desc, &no_indicator);
                for (size_t k = i; k <= d + 1; k++)
                    t[k].text.clear();
                // Leaves i on the descriptor's name, so the loop's own increment goes on behind it
                // and the name is not handled again as a host variable.
                i = d + 1;
            }
            continue;
        }
        if (tok.code != TK_HOST_VARIABLE)
            continue;

        variable *var = find_variable(tok.value.data());
        variable *ind = &no_indicator;
        size_t j = i + 1;
        // An indicator follows its variable either directly or after the word INDICATOR; j ends on
        // the indicator in both cases. "values (:a :ia, :b)" gives "values ( $1 , $2 )", since the
        // indicator takes no placeholder of its own.
        if (is(t, j, TK_INDICATOR) && is(t, j + 1, TK_HOST_VARIABLE))
            j++;
        if (is(t, j, TK_HOST_VARIABLE)) {
            ind = find_variable(t[j].value.data());
            check_indicator(ind->type);
            for (size_t k = i + 1; k <= j; k++)
                t[k].text.clear();
            i = j;
        }
        if (into) {
            add_variable_to_head(&argsresult, var, ind);
            tok.text.clear();
        } else {
            // no_indicator is a shared marker object, so comparing addresses tells whether the
            // statement gave an indicator.
            if (ind != &no_indicator && ind->type->type == ECQXt_array)
                mmerror(EXIT_PARSE_ERROR, ET_ERROR, "arrays of indicators are not allowed on input");
            add_variable_to_head(&argsinsert, var, ind);
            tok.text = "$" + std::to_string(pacounter++);
        }
    }

    int first = t.empty() ? 0 : t[0].code;
    bool dml = first == TK_SELECT || first == TK_INSERT || first == TK_UPDATE || first == TK_DELETE;
    std::string text = join(t, 0);
    // FETCH shares whenever mode 1 with the four data statements, but only those four are sent as
    // ECQXst_prepnormal.
    output_statement(mm_strdup(text.c_str()), dml || first == TK_FETCH ? 1 : 0,
                     dml ? ECQXst_prepnormal : ECQXst_normal);
}

void embedded_statement(void)
{
    reset_variables();
    pacounter = 1;

    std::vector<Token> t;
    if (!read_statement(t))
        return;
    if (t.empty())
        return syntax_error();

    switch (t[0].code) {
    case TK_WHENEVER:
        set_whenever(t);
        break;
    case TK_BEGIN:
    case TK_END:
        // Only the exact three-word form switches the declare section; any other BEGIN or END is
        // passed on as an ordinary statement.
        if (is(t, 1, TK_DECLARE) && is(t, 2, TK_SECTION) && t.size() == 3) {
            in_declare_section = t[0].code == TK_BEGIN;
            fputs(in_declare_section ? "/* exec sql begin declare section */" : "/* exec sql end declare section */",
                  base_yyout);
            output_line_number();
        } else
            general_statement(t);
        break;
    case TK_ALLOCATE:
        if (!is(t, 1, TK_DESCRIPTOR) || t.size() != 3)
            return syntax_error();
        add_descriptor(name_text(t[2]).c_str(), connection);
        fprintf(base_yyout, "ECQXallocate_desc(__LINE__, %s);", name_text(t[2]).c_str());
        whenever_action(0);
        break;
    case TK_DEALLOCATE:
        if (is(t, 1, TK_DESCRIPTOR) && t.size() == 3) {
            drop_descriptor(name_text(t[2]).c_str(), connection);
            fprintf(base_yyout, "ECQXdeallocate_desc(__LINE__, %s);", name_text(t[2]).c_str());
            whenever_action(0);
        } else {
            // The word PREPARE is optional, and exactly one name or ALL must follow.
            size_t i = is(t, 1, TK_PREPARE) ? 2 : 1;
            if (i + 1 != t.size())
                return syntax_error();
            // ALL is passed as the bare word and a host variable as its reference, while other
            // names go in double quotes. The copy is made while the temporary string still exists.
            output_deallocate_prepare_statement(mm_strdup(
                t[i].code == TK_ALL ? "all" : (t[i].code == TK_HOST_VARIABLE ? t[i].value : name_text(t[i])).c_str()));
        }
        break;
    case TK_PREPARE: {
        if (t.size() != 4 || !is(t, 2, TK_FROM))
            return syntax_error();
        // A single-quoted text loses its quotes and becomes a C string literal: 'select 1' turns
        // into "select 1". A host variable is passed as its reference.
        std::string stmt = t[3].code == TK_HOST_VARIABLE ? t[3].value
                                                         : "\"" + (t[3].code == TK_STRING_CONST ? t[3].text.substr(1, t[3].text.size() - 2) : t[3].text) + "\"";
        output_prepare_statement(mm_strdup(name_text(t[1]).c_str()), mm_strdup(stmt.c_str()));
        break;
    }
    case TK_GET:
    case TK_SET:
        if (is(t, 1, TK_DESCRIPTOR)) {
            descriptor_statement(t, t[0].code == TK_GET);
            break;
        }
        general_statement(t);
        break;
    default:
        general_statement(t);
        break;
    }
    // The connection holds for one statement, so it is released only after the handler has used it
    // and does not carry over to the next.
    free(connection);
    connection = nullptr;
}

/* Writes a C token as it stood in the input. */
void write_c_token(int tok)
{
    switch (tok) {
    case TK_QUOTED_TEXT:
        fprintf(base_yyout, "\"%s\"", base_yylval.str);
        break;
    case TK_STRING_CONST:
        // Single quotes are put back only if the token was written with them; otherwise the value
        // is written as it is.
        if (filtered_yytext[0] == '\'')
            fprintf(base_yyout, "'%s'", base_yylval.str);
        else
            fputs(base_yylval.str, base_yyout);
        break;
    case TK_CPP_DIRECTIVE:
        fputs(base_yylval.str, base_yyout);
        break;
    default:
        fputs(filtered_yytext, base_yyout);
        break;
    }
}

// Returns -1 for a word that is no simple type, so it also serves as a test for type words. longs
// tells long from long long.
int simple_type_code(int tok, bool is_unsigned, int longs)
{
    switch (tok) {
    case TK_CHAR: return is_unsigned ? ECQXt_unsigned_char : ECQXt_char;
    case TK_SHORT: return is_unsigned ? ECQXt_unsigned_short : ECQXt_short;
    case TK_INT: return longs == 0 ? (is_unsigned ? ECQXt_unsigned_int : ECQXt_int) : -1;
    case TK_LONG:
        if (longs >= 2)
            return is_unsigned ? ECQXt_unsigned_long_long : ECQXt_long_long;
        return is_unsigned ? ECQXt_unsigned_long : ECQXt_long;
    case TK_FLOAT: return ECQXt_float;
    case TK_DOUBLE: return ECQXt_double;
    case TK_BOOL: return ECQXt_bool;
    default: return -1;
    }
}

/*
 * A declaration of simple variables in a declare section: a type of plain
 * C words, then declarators with optional "*" and one dimension, written
 * through as read.
 */
int declaration(int tok)
{
    // Gathers the type words in whatever order they come. "unsigned long long int" counts two
    // longs, skips the int and gives ECQXt_unsigned_long_long; a lone "unsigned" leaves base at -1
    // and counts as int.
    bool is_unsigned = false;
    int longs = 0;
    int base = -1;
    for (;;) {
        if (tok == TK_UNSIGNED)
            is_unsigned = true;
        else if (tok == TK_LONG) {
            longs++;
            base = TK_LONG;
        } else if (tok == TK_SIGNED || (tok == TK_INT && (base == TK_LONG || base == TK_SHORT))) {
        } else if (simple_type_code(tok, is_unsigned, 0) >= 0 && base == -1)
            base = tok;
        else
            break;
        write_c_token(tok);
        tok = filtered_base_yylex();
    }
    if (base == -1)
        base = TK_INT;
    int code = simple_type_code(base, is_unsigned, longs);

    for (;;) {
        int pointers = 0;
        while (tok == '*') {
            pointers++;
            write_c_token(tok);
            tok = filtered_base_yylex();
        }
        // The token that ends the declaration is returned unwritten; the caller must go on with it
        // rather than read another.
        if (tok != TK_IDENTIFIER)
            return tok;
        std::string name = base_yylval.str;
        write_c_token(tok);
        tok = filtered_base_yylex();
        // "-1" stands for no dimension and no length; both are heap strings because adjust_array
        // gets their addresses and can replace them.
        char *dimension = mm_strdup("-1");
        char *length = mm_strdup("-1");
        if (tok == '[') {
            write_c_token(tok);
            tok = filtered_base_yylex();
            std::string dim;
            // The test for 0 keeps an unclosed bracket from looping forever at the end of the
            // input.
            while (tok != ']' && tok != 0) {
                dim += filtered_yytext;
                write_c_token(tok);
                tok = filtered_base_yylex();
            }
            if (tok == ']') {
                write_c_token(tok);
                tok = filtered_base_yylex();
            }
            free(dimension);
            dimension = mm_strdup(dim.c_str());
        }
        // A writable array, since adjust_array takes plain char pointers.
        char none[] = "-1";
        adjust_array(code, &dimension, &length, none, none, pointers, false);
        ECQXtype *type;
        // Character types keep the length from adjust_array, while other types always get "1". A
        // dimension that is still negative afterwards means a single value, not an array.
        if (code == ECQXt_char || code == ECQXt_unsigned_char)
            type = atoi(dimension) < 0 ? ECQXmake_simple_type(code, length, 0)
                                       : ECQXmake_array_type(ECQXmake_simple_type(code, length, 0), dimension);
        else if (atoi(dimension) < 0)
            type = ECQXmake_simple_type(code, mm_strdup("1"), 0);
        else
            type = ECQXmake_array_type(ECQXmake_simple_type(code, mm_strdup("1"), 0), dimension);
        // Recorded at the current brace depth, which is how the closing brace finds the variables
        // to remove.
        new_variable(name.c_str(), type, braces_open);
        if (tok != ',')
            return tok;
        write_c_token(tok);
        tok = filtered_base_yylex();
    }
}

// Accepts only words that the first loop of declaration consumes, so each call from base_yyparse
// moves the input forward.
bool starts_declaration(int tok)
{
    return tok == TK_UNSIGNED || tok == TK_SIGNED || simple_type_code(tok, false, 0) >= 0;
}

} // namespace

// Returns 0 at the end of the input and 1 after a syntax error.
int base_yyparse(void)
{
    in_declare_section = false;
    parse_stopped = false;
    int tok = filtered_base_yylex();
    for (;;) {
        if (tok == 0)
            return 0;
        if (parse_stopped)
            return 1;
        switch (tok) {
        case TK_EXEC_SQL:
            embedded_statement();
            if (parse_stopped)
                return 1;
            break;
        case '{':
            braces_open++;
            write_c_token(tok);
            break;
        case '}':
            // Names declared inside the block carry the depth before the decrement, so they must
            // be removed first; lowering the depth earlier would drop the enclosing block's names
            // instead.
            remove_typedefs(braces_open);
            remove_variables(braces_open);
            braces_open--;
            // Depth 0 means that the outermost block has closed, so no function is current any
            // more.
            if (braces_open == 0) {
                free(current_function);
                current_function = nullptr;
            }
            write_c_token(tok);
            break;
        default:
            if (in_declare_section && starts_declaration(tok)) {
                tok = declaration(tok);
                // Skips the read at the end of the loop, because declaration has already fetched
                // the next token, such as the semicolon.
                continue;
            }
            write_c_token(tok);
            break;
        }
        tok = filtered_base_yylex();
    }
}
