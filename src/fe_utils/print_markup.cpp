/*
 * The rows of the LaTeX and troff-ms normal layouts, which differ only in
 * their markup (RowMarkup): the alignment list, the header row and the cells.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include <cstdio>

/* The columns' alignment characters, separated by " | " when there are borders. */
void print_alignment_list(const TableOutputContent *cont, unsigned short border, FILE *fout)
{
    for (int i = 0; i < cont->column_count; i++) {
        fputc(cont->aligns[i], fout);
        if (border != 0 && i < cont->column_count - 1)
            fputs(" | ", fout);
    }
}

void print_marked_headers(const TableOutputContent *cont, const RowMarkup *markup, FILE *fout)
{
    for (const char **ptr = cont->headers; *ptr != nullptr; ptr++) {
        if (ptr != cont->headers)
            fputs(markup->cell_separator, fout);
        fputs(markup->header_open, fout);
        markup->escape(*ptr, fout);
        fputs(markup->header_close, fout);
    }
    fputs(markup->row_end, fout);
    fputs(markup->header_rule, fout);
}

/* The cells, row by row; a cancel stops after a whole row. */
void print_marked_cells(const TableOutputContent *cont, const RowMarkup *markup, FILE *fout)
{
    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        markup->escape(*ptr, fout);
        if (last_in_row(cont, i)) {
            fputs(markup->row_end, fout);
            if (cancel_pressed)
                break;
        } else {
            fputs(markup->cell_separator, fout);
        }
    }
}
