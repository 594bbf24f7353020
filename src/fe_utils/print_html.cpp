/*
 * The HTML format: a table element with the table attributes, a caption for
 * the title and a paragraph for the footers, in both layouts.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include <cstdio>
#include <cstring>

// Writes a table as HTML, in a normal layout with one row per record and an expanded one with a
// header and value pair per row. Both share the table start, the data cell and the footer helpers,
// and text from titles, headers, cells and footers goes through the escaping function here. The
// cell array is walked to its null end, and the running index modulo the column count gives the
// column. That index restarts at 0 in each call, so a piece of a table must begin with a whole
// row. A cancel is noticed only between rows, which keeps the row elements balanced.
void html_escaped_print(const char *in, FILE *fout)
{
    /* Leading spaces would be collapsed by a browser: they become non-breaking ones. */
    bool leading_space = true;

    for (const char *p = in; *p != '\0'; p++) {
        switch (*p) {
            case '&':
                fputs("&amp;", fout);
                break;
            case '<':
                fputs("&lt;", fout);
                break;
            case '>':
                fputs("&gt;", fout);
                break;
            case '\n':
                fputs("<br />\n", fout);
                break;
            case '"':
                fputs("&quot;", fout);
                break;
            case ' ':
                fputs(leading_space ? "&nbsp;" : " ", fout);
                break;
            default:
                fputc(*p, fout);
        }
        // The flag is not raised again, so two spaces, "a", two spaces, "b" gives two non-breaking
        // spaces first and plain ones in the middle.
        if (*p != ' ')
            leading_space = false;
    }
}

/* A cell of only spaces and tabs (or none) would make an empty, collapsed table cell. */
static void html_print_cell(const char *cell, FILE *fout)
{
    // The leading run of spaces and tabs equals the whole length for "" as well, since both are 0.
    if (strspn(cell, " \t") == strlen(cell))
        fputs("&nbsp; ", fout);
    else
        html_escaped_print(cell, fout);
}

static void html_print_table_start(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;

    /* The border number as set, not limited to the text formats' 2. */
    fprintf(fout, "<table border=\"%d\"", int(opt->border));
    // The attributes are markup themselves, so they are written without escaping.
    if (opt->table_attributes != nullptr)
        fprintf(fout, " %s", opt->table_attributes);
    fputs(">\n", fout);
    if (!opt->tuples_only && cont->title != nullptr) {
        fputs("  <caption>", fout);
        html_escaped_print(cont->title, fout);
        fputs("</caption>\n", fout);
    }
}

static void html_print_data_cell(const TableOutputContent *cont, int64 cell_index, const char *cell, FILE *fout)
{
    // With 3 columns, cell 7 belongs to column 1. Alignment 'r' gives right; every other character
    // gives left.
    fprintf(fout, "    <td align=\"%s\">", cont->aligns[cell_index % cont->column_count] == 'r' ? "right" : "left");
    html_print_cell(cell, fout);
    fputs("</td>\n", fout);
}

static void html_print_footers(const TableFooter *footers, FILE *fout)
{
    fputs("<p>", fout);
    for (const TableFooter *f = footers; f != nullptr; f = f->next) {
        html_escaped_print(f->text, fout);
        fputs("<br />\n", fout);
    }
    fputs("</p>", fout);
}

// The header row is written only by the call that opens the table, so later pieces add just their
// rows.
void print_html_text(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        html_print_table_start(cont, fout);
        if (!opt->tuples_only) {
            fputs("  <tr>\n", fout);
            for (const char **ptr = cont->headers; *ptr != nullptr; ptr++) {
                fputs("    <th align=\"center\">", fout);
                html_escaped_print(*ptr, fout);
                fputs("</th>\n", fout);
            }
            fputs("  </tr>\n", fout);
        }
    }

    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        if (i % cont->column_count == 0) {
            // Checked before the row is opened, so a cancelled table never ends inside a row.
            if (cancel_pressed)
                break;
            fputs("  <tr valign=\"top\">\n", fout);
        }
        html_print_data_cell(cont, i, *ptr, fout);
        if (last_in_row(cont, i))
            fputs("  </tr>\n", fout);
    }

    // After a cancel the table element is still closed, and only the footers are dropped.
    if (opt->close_table) {
        const TableFooter *footers = footers_with_default(cont);
        fputs("</table>\n", fout);
        if (!opt->tuples_only && footers != nullptr && !cancel_pressed)
            html_print_footers(footers, fout);
        fputc('\n', fout);
    }
}

// Record numbers go on from records_before, so pieces printed by separate calls number their
// records in one sequence.
void print_html_vertical(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    unsigned long record = static_cast<unsigned long>(opt->records_before) + 1;

    if (cancel_pressed)
        return;
    if (opt->open_table)
        html_print_table_start(cont, fout);

    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        if (i % cont->column_count == 0) {
            if (cancel_pressed)
                break;
            if (!opt->tuples_only)
                fprintf(fout, "\n  <tr><td colspan=\"2\" align=\"center\">Record %lu</td></tr>\n", record++);
            else
                fputs("\n  <tr><td colspan=\"2\">&nbsp;</td></tr>\n", fout);
        }
        fputs("  <tr valign=\"top\">\n    <th>", fout);
        html_escaped_print(cell_text(cont->headers[i % cont->column_count]), fout);
        fputs("</th>\n", fout);
        html_print_data_cell(cont, i, *ptr, fout);
        fputs("  </tr>\n", fout);
    }

    if (opt->close_table) {
        fputs("</table>\n", fout);
        // The footers are taken directly from the content here, not through footers_with_default
        // as in the normal layout.
        if (!opt->tuples_only && cont->footers != nullptr && !cancel_pressed)
            html_print_footers(cont->footers, fout);
        fputc('\n', fout);
    }
}
