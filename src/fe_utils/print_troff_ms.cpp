/*
 * The troff-ms format: a tbl table in a display, with the title and the
 * footers in displays of their own, in both layouts.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include <cstdio>

// Writes a table as troff source for the tbl preprocessor. The normal layout gives its markup to
// the shared row printers; the expanded layout writes its own rows and switches the tbl format
// between record titles and fields as it goes. Both share the start and end functions, which run
// only for the call that opens or closes the table. Text is escaped here because a backslash
// starts a troff escape; \(rs prints one.
static void troff_ms_escaped_print(const char *in, FILE *fout)
{
    for (const char *p = in; *p != '\0'; p++) {
        if (*p == '\\')
            fputs("\\(rs", fout);
        else
            fputc(*p, fout);
    }
}

/* The title block, the start of the table and its options line. */
static void troff_ms_print_table_start(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;

    if (!opt->tuples_only && cont->title != nullptr) {
        fputs(".LP\n.DS C\n", fout);
        troff_ms_escaped_print(cont->title, fout);
        fputs("\n.DE\n", fout);
    }
    fputs(".LP\n.TS\n", fout);
    // The options line ends in a semicolon, and the format lines that the layout functions write
    // must follow it directly.
    fputs(effective_border(opt) == 2 ? "center box;\n" : "center;\n", fout);
}

static void troff_ms_print_table_end(const TableOutputContent *cont, const TableFooter *footers, FILE *fout)
{
    // The display for the footers is opened and closed even when there are none to print.
    fputs(".TE\n.DS L\n", fout);
    if (!cont->options->tuples_only && !cancel_pressed) {
        for (const TableFooter *f = footers; f != nullptr; f = f->next) {
            troff_ms_escaped_print(f->text, fout);
            fputc('\n', fout);
        }
    }
    fputs(".DE\n", fout);
}

void print_troff_ms_text(const TableOutputContent *cont, FILE *fout)
{
    // Headers are set in italics with \fI and \fP, a tab separates cells as tbl expects by
    // default, and a line holding only "_" draws a rule.
    static const RowMarkup markup = {troff_ms_escaped_print, "\\fI", "\\fP", "\t", "\n", "_\n"};
    const TableOutputOptions *opt = cont->options;

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        troff_ms_print_table_start(cont, fout);
        print_alignment_list(cont, effective_border(opt), fout);
        // The period ends the tbl format section; what follows is data.
        fputs(".\n", fout);
        if (!opt->tuples_only)
            print_marked_headers(cont, &markup, fout);
    }
    print_marked_cells(cont, &markup, fout);

    if (opt->close_table)
        troff_ms_print_table_end(cont, footers_with_default(cont), fout);
}

void print_troff_ms_vertical(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    unsigned short border = effective_border(opt);
    unsigned long record = static_cast<unsigned long>(opt->records_before) + 1;
    /* The tbl format in force: 0 none yet, 1 the record title's, 2 the body's. */
    int current_format = opt->open_table ? 0 : 2;

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        troff_ms_print_table_start(cont, fout);
        if (opt->tuples_only)
            fputs("c l;\n", fout);
    }

    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        if (i % cont->column_count == 0) {
            if (cancel_pressed)
                break;
            if (!opt->tuples_only) {
                // .T& starts a new format inside a running table, so it must not come before the
                // first one. An opening call goes from 0 to the title format, then through .T& to
                // the body and back for each record. A continuing call starts at 2, so its first
                // title already needs .T&.
                if (current_format != 1) {
                    if (border == 2 && record > 1)
                        fputs("_\n", fout);
                    if (current_format != 0)
                        fputs(".T&\n", fout);
                    // Centres the record title and spans it over both columns.
                    fputs("c s.\n", fout);
                    current_format = 1;
                }
                fprintf(fout, "\\fIRecord %lu\\fP\n", record++);
            }
            if (border >= 1)
                fputs("_\n", fout);
        }
        // Only the first field of a record switches the format; the remaining ones find 2 already
        // in force.
        if (!opt->tuples_only && current_format != 2) {
            if (current_format != 0)
                fputs(".T&\n", fout);
            fputs(border != 1 ? "c l.\n" : "c | l.\n", fout);
            current_format = 2;
        }
        troff_ms_escaped_print(cell_text(cont->headers[i % cont->column_count]), fout);
        fputc('\t', fout);
        troff_ms_escaped_print(*ptr, fout);
        fputc('\n', fout);
    }

    if (opt->close_table)
        troff_ms_print_table_end(cont, cont->footers, fout);
}
