/*
 * What the table printers share: the content's small queries, the default
 * footer, the pager decision, the row markup of the LaTeX and troff-ms
 * layouts, and each format's printers for the table in print.cpp. Nothing
 * outside src/fe_utils includes this.
 */
#pragma once

#include "fe_utils/print.h"

#include <cstdio>

/* A header or cell the printers may be given as null prints as empty text. */
inline const char *cell_text(const char *cell)
{
    return cell != nullptr ? cell : "";
}

/* Whether the cell at that index ends its row. */
inline bool last_in_row(const TableOutputContent *cont, int64 cell_index)
{
    return (cell_index + 1) % cont->column_count == 0;
}

/* The border the text formats draw: a setting past 2 draws as 2. */
inline unsigned short effective_border(const TableOutputOptions *options)
{
    return options->border > 2 ? 2 : options->border;
}

/* The content's own footers, or the row-count footer when it has none and may have it. */
const TableFooter *footers_with_default(const TableOutputContent *content);

/* Replaces *fout by the pager when the table is too long for the screen. */
void IsPagerNeeded(const TableOutputContent *content, int extra_lines, bool expanded, FILE **fout, bool *is_pager);

/* How the normal layouts of LaTeX and troff-ms mark up a row of headers or cells. */
struct RowMarkup {
    void (*escape)(const char *in, FILE *fout);
    const char *header_open;    /* before each header */
    const char *header_close;   /* after each header */
    const char *cell_separator; /* between the fields of a row */
    const char *row_end;        /* after the last field of a row */
    const char *header_rule;    /* under the header row */
};

/* The columns' alignment characters, separated by " | " when there are borders. */
void print_alignment_list(const TableOutputContent *cont, unsigned short border, FILE *fout);
void print_marked_headers(const TableOutputContent *cont, const RowMarkup *markup, FILE *fout);
/* The cells, row by row; a cancel stops after a whole row. */
void print_marked_cells(const TableOutputContent *cont, const RowMarkup *markup, FILE *fout);

/* The printers of the formats for other programs; the aligned ones are in print.h. */
void print_unaligned_text(const TableOutputContent *cont, FILE *fout);
void print_unaligned_vertical(const TableOutputContent *cont, FILE *fout);
void print_html_text(const TableOutputContent *cont, FILE *fout);
void print_html_vertical(const TableOutputContent *cont, FILE *fout);
void print_latex_text(const TableOutputContent *cont, FILE *fout);
void print_latex_vertical(const TableOutputContent *cont, FILE *fout);
void print_troff_ms_text(const TableOutputContent *cont, FILE *fout);
void print_troff_ms_vertical(const TableOutputContent *cont, FILE *fout);
