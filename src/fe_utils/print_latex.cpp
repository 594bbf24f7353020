/*
 * The LaTeX format: a tabular environment, with the title centred above it
 * and the footers below, in both layouts.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include <cstdio>

// Writes a table as a LaTeX tabular environment. The normal layout describes its markup in a
// RowMarkup and leaves header row and cells to the shared row printers, while the expanded layout
// writes a two-column table itself, one header and value per row. Both begin with the title and
// finish through the same end function, but only when open_table and close_table ask for it, so a
// table can be written in several calls. The escaping function here handles titles, headers, cells
// and footers, and is also what the RowMarkup passes to the row printers.
static void latex_escaped_print(const char *in, FILE *fout)
{
    for (const char *p = in; *p != '\0'; p++) {
        switch (*p) {
            case '&':
                fputs("\\&", fout);
                break;
            case '%':
                fputs("\\%", fout);
                break;
            case '$':
                fputs("\\$", fout);
                break;
            case '_':
                fputs("\\_", fout);
                break;
            case '{':
                fputs("\\{", fout);
                break;
            case '}':
                fputs("\\}", fout);
                break;
            case '\\':
                fputs("\\backslash", fout);
                break;
            case '\n':
                fputs("\\\\", fout);
                break;
            default:
                fputc(*p, fout);
        }
    }
}

static void latex_print_title(const TableOutputContent *cont, FILE *fout)
{
    // The title comes before the tabular environment is begun, so it has a center environment of
    // its own.
    if (cont->options->tuples_only || cont->title == nullptr)
        return;
    fputs("\\begin{center}\n", fout);
    latex_escaped_print(cont->title, fout);
    fputs("\n\\end{center}\n\n", fout);
}

/* The end of the tabular environment and the footers given (none when null or not wanted). */
static void latex_print_table_end(const TableOutputContent *cont, const TableFooter *footers, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;

    // Only the full frame needs a closing line; its top line is written by the layout functions.
    if (effective_border(opt) == 2)
        fputs("\\hline\n", fout);
    // The environment is ended even after a cancel, so that the begin written earlier has its
    // match.
    fputs("\\end{tabular}\n\n\\noindent ", fout);
    if (!opt->tuples_only && !cancel_pressed) {
        for (const TableFooter *f = footers; f != nullptr; f = f->next) {
            latex_escaped_print(f->text, fout);
            fputs(" \\\\\n", fout);
        }
    }
    fputc('\n', fout);
}

void print_latex_text(const TableOutputContent *cont, FILE *fout)
{
    // A header comes out as \textit{name}, cells are joined by " & ", a row ends in a double
    // backslash, and \hline follows the header row.
    static const RowMarkup markup = {latex_escaped_print, "\\textit{", "}", " & ", " \\\\\n", "\\hline\n"};
    const TableOutputOptions *opt = cont->options;
    unsigned short border = effective_border(opt);

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        latex_print_title(cont, fout);
        fputs("\\begin{tabular}{", fout);
        // For a left and a right column the specification becomes {lr} with border 0, {l | r} with
        // border 1 and {| l | r |} with border 2; the inner bars come from print_alignment_list.
        if (border == 2)
            fputs("| ", fout);
        print_alignment_list(cont, border, fout);
        if (border == 2)
            fputs(" |", fout);
        fputs("}\n", fout);
        if (!opt->tuples_only) {
            if (border == 2)
                fputs("\\hline\n", fout);
            print_marked_headers(cont, &markup, fout);
        }
    }
    print_marked_cells(cont, &markup, fout);

    if (opt->close_table)
        latex_print_table_end(cont, footers_with_default(cont), fout);
}

void print_latex_vertical(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    unsigned short border = effective_border(opt);
    unsigned long record = static_cast<unsigned long>(opt->records_before) + 1;

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        latex_print_title(cont, fout);
        // Indexed by the border, so effective_border must stay within 0 to 2; a larger value would
        // need another entry here.
        static const char *const columns[] = {"cl", "c|l", "|c|l|"};
        fprintf(fout, "\\begin{tabular}{%s}\n", columns[border]);
    }

    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        if (i % cont->column_count == 0) {
            if (cancel_pressed)
                break;
            // With border 2 the title row has a line above it and bars at its sides, since
            // \multicolumn replaces the column specification, bars included, for that row.
            if (!opt->tuples_only) {
                if (border == 2) {
                    fputs("\\hline\n", fout);
                    fprintf(fout, "\\multicolumn{2}{|c|}{\\textit{Record %lu}} \\\\\n", record++);
                } else {
                    fprintf(fout, "\\multicolumn{2}{c}{\\textit{Record %lu}} \\\\\n", record++);
                }
            }
            // With a title this line separates it from the fields; with tuples_only it is the only
            // mark between records.
            if (border >= 1)
                fputs("\\hline\n", fout);
        }
        latex_escaped_print(cell_text(cont->headers[i % cont->column_count]), fout);
        fputs(" & ", fout);
        latex_escaped_print(*ptr, fout);
        fputs(" \\\\\n", fout);
    }

    if (opt->close_table)
        latex_print_table_end(cont, cont->footers, fout);
}
