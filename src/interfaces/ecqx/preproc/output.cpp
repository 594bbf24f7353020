/*
 * Statement output: the run-time calls of embedded statements, the tests of
 * the WHENEVER settings, line directives and C-string escaping.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>

// Writes C text to base_yyout for one embedded statement at a time. The statement writers open a
// brace, emit the run-time call with its strings escaped, and leave it to whenever_action to add
// the tests and close the brace. They read the shared connection and clear it afterwards, so it
// applies to one statement only.
when_action when_error, when_nf, when_warn;
char *connection = nullptr;

// Indexed by ECQX_statement_type, so the order must match that enumeration.
static const char *ecqx_statement_type_name[] = {"ECQXst_normal", "ECQXst_execute", "ECQXst_exec_immediate",
                                                 "ECQXst_prepnormal"};

// The result is always allocated, even when empty, and the caller frees it. The 32 extra bytes
// hold the directive's fixed text, the line number and the terminator.
char *hashline_number(void)
{
    if (input_filename == nullptr)
        return mm_strdup("");
    size_t len = strlen(input_filename) + 32;
    char *line = (char *) mm_alloc(len);
    snprintf(line, len, "\n#line %d \"%s\"\n", base_yylineno, input_filename);
    return line;
}

void output_line_number(void)
{
    char *line = hashline_number();
    fputs(line, base_yyout);
    free(line);
}

void output_simple_statement(char *stmt)
{
    output_escaped_str(stmt, false);
    output_line_number();
    free(stmt);
}

static void print_action(when_action *w)
{
    switch (w->code) {
    case W_SQLPRINT:
        fprintf(base_yyout, "sqlprint();");
        break;
    case W_GOTO:
        fprintf(base_yyout, "goto %s;", w->command);
        break;
    case W_DO:
        fprintf(base_yyout, "%s;", w->command);
        break;
    case W_STOP:
        fprintf(base_yyout, "exit (1);");
        break;
    // The braces around a statement form a plain block, so this break leaves the user's enclosing
    // loop or switch.
    case W_BREAK:
        fprintf(base_yyout, "break;");
        break;
    default:
        fprintf(base_yyout, "{/* %d not implemented yet */}", w->code);
        break;
    }
}

// Bit 1 of mode asks for the not-found test, bit 2 for the closing brace of the statement's block.
// Mode 3 does both; mode 2 still writes the warning and error tests.
void whenever_action(int mode)
{
    if ((mode & 1) == 1 && when_nf.code != W_NOTHING) {
        output_line_number();
        fprintf(base_yyout, "\nif (sqlca.sqlcode == ECQX_NOT_FOUND) ");
        print_action(&when_nf);
    }
    if (when_warn.code != W_NOTHING) {
        output_line_number();
        fprintf(base_yyout, "\nif (sqlca.sqlwarn[0] == 'W') ");
        print_action(&when_warn);
    }
    if (when_error.code != W_NOTHING) {
        output_line_number();
        fprintf(base_yyout, "\nif (sqlca.sqlcode < 0) ");
        print_action(&when_error);
    }
    if ((mode & 2) == 2)
        fputc('}', base_yyout);
    output_line_number();
}

static void free_connection(void)
{
    free(connection);
    connection = nullptr;
}

// Takes over stmt and frees it. The input variables must precede ECQXt_EOIT and the result
// variables ECQXt_EORT, as these markers end the two parts of the argument list.
void output_statement(char *stmt, int whenever_mode, ECQX_statement_type st)
{
    fprintf(base_yyout, "{ ECQXdo(__LINE__, %d, %d, %s, %d, ", compat, force_indicator ? 1 : 0,
            connection ? connection : "NULL", questionmarks ? 1 : 0);
    // For these two types stmt is written unquoted, as a C expression; otherwise it becomes an
    // escaped string literal.
    if (st == ECQXst_execute || st == ECQXst_exec_immediate) {
        fprintf(base_yyout, "%s, %s, ", ecqx_statement_type_name[st], stmt);
    } else {
        if (st == ECQXst_prepnormal && auto_prepare)
            fputs("ECQXst_prepnormal, \"", base_yyout);
        else
            fputs("ECQXst_normal, \"", base_yyout);
        output_escaped_str(stmt, false);
        fputs("\", ", base_yyout);
    }

    dump_variables(argsinsert, 1);
    fputs("ECQXt_EOIT, ", base_yyout);
    dump_variables(argsresult, 1);
    fputs("ECQXt_EORT);", base_yyout);
    // Cleared once both lists are written, so the next statement starts without these variables.
    reset_variables();

    whenever_action(whenever_mode | 2);
    free(stmt);
    free_connection();
}

void output_prepare_statement(char *name, char *stmt)
{
    fprintf(base_yyout, "{ ECQXprepare(__LINE__, %s, %d, ", connection ? connection : "NULL",
            questionmarks ? 1 : 0);
    output_escaped_str(name, true);
    fputs(", ", base_yyout);
    output_escaped_str(stmt, true);
    fputs(");", base_yyout);
    whenever_action(2);
    free(name);
    free_connection();
}

void output_deallocate_prepare_statement(char *name)
{
    const char *con = connection ? connection : "NULL";
    // The name all, compared exactly, selects the call that takes no name.
    if (strcmp(name, "all") != 0) {
        fprintf(base_yyout, "{ ECQXdeallocate(__LINE__, %d, %s, ", compat, con);
        output_escaped_str(name, true);
        fputs(");", base_yyout);
    } else
        fprintf(base_yyout, "{ ECQXdeallocate_all(__LINE__, %d, %s);", compat, con);
    whenever_action(2);
    free(name);
    free_connection();
}

void output_escaped_str(const char *str, bool quoted)
{
    size_t len = strlen(str);
    size_t i = 0;
    // With quoted set, an outer pair of quotes is kept as the literal's delimiters and only the
    // text between is escaped: "a"b" becomes "a\"b". The length test keeps a lone quote from
    // counting as both ends.
    bool wrap = quoted && len >= 2 && str[0] == '"' && str[len - 1] == '"';

    if (wrap) {
        fputc('"', base_yyout);
        i = 1;
        len--;
    }
    for (; i < len; i++) {
        char c = str[i];
        if (c == '"')
            fputs("\\\"", base_yyout);
        else if (c == '\n')
            fputs("\\\n", base_yyout);
        else if (c == '\\') {
            // Looks past blanks without moving i. At a line end the backslash is left out, because
            // the line break writes its own; elsewhere it is doubled.
            size_t j = i + 1;
            while (j < len && (str[j] == ' ' || str[j] == '\t'))
                j++;
            /* A backslash that ends a line is a continuation: the line break follows. */
            if (!(j < len && (str[j] == '\n' || (str[j] == '\r' && j + 1 < len && str[j + 1] == '\n'))))
                fputs("\\\\", base_yyout);
        } else if (c == '\r' && i + 1 < len && str[i + 1] == '\n') {
            // The backslash must come before the whole pair, so both characters are written here
            // and the line feed is skipped.
            fputs("\\\r\n", base_yyout);
            i++;
        } else
            fputc(c, base_yyout);
    }
    if (wrap)
        fputc('"', base_yyout);
}
