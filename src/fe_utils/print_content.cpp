/*
 * The table model: a table's headers, cells, alignments and footers, added
 * one by one by the callers of printTable, and the row-count footer the
 * printers show when the table has no footers of its own.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include "fe_utils/mbprint.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

static char default_footer[100];
static TableFooter default_footer_cell = {default_footer, nullptr};

/* ---------------- allocation ---------------- */

void *qx_local_malloc(size_t size)
{
    return qx_malloc(size);
}

void *qx_local_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return qx_malloc0(count * size);
}

/* ---------------- the table model ---------------- */

void printTableInit(TableOutputContent *content, const TableOutputOptions *options, const char *title,
                    int ncolumns, int nrows)
{
    content->options = options;
    content->title = title;
    content->column_count = ncolumns;
    content->row_count = nrows;
    content->headers = static_cast<const char **>(qx_local_calloc(size_t(ncolumns) + 1, sizeof(char *)));
    content->cells = static_cast<const char **>(
        qx_local_calloc(size_t(ncolumns) * size_t(nrows) + 1, sizeof(char *)));
    content->cell_must_free = nullptr;
    content->aligns = static_cast<char *>(qx_local_calloc(size_t(ncolumns) + 1, 1));
    content->header_cursor = content->headers;
    content->cell_cursor = content->cells;
    content->align_cursor = content->aligns;
    content->cells_added = 0;
    content->footers = nullptr;
    content->last_footer = nullptr;
}

void printTableAddHeader(TableOutputContent *content, char *header, bool, char align)
{
    if (content->header_cursor >= content->headers + content->column_count) {
        fprintf(stderr, "Cannot add header to table content: column count of %d exceeded.\n",
                content->column_count);
        exit(1);
    }
    *content->header_cursor++ = mbvalidate(header, content->options->encoding);
    *content->align_cursor++ = align;
}

void printTableAddCell(TableOutputContent *content, char *cell, bool, bool must_free)
{
    int64 total = int64(content->column_count) * content->row_count;
    if (content->cells_added >= total) {
        fprintf(stderr, "Cannot add cell to table content: total cell count of %lld exceeded.\n",
                static_cast<long long>(total));
        exit(1);
    }
    *content->cell_cursor = mbvalidate(cell, content->options->encoding);
    if (must_free) {
        if (content->cell_must_free == nullptr)
            content->cell_must_free = static_cast<bool *>(qx_local_calloc(size_t(total) + 1, sizeof(bool)));
        content->cell_must_free[content->cell_cursor - content->cells] = true;
    }
    content->cell_cursor++;
    content->cells_added++;
}

void printTableAddFooter(TableOutputContent *content, const char *footer)
{
    auto f = static_cast<TableFooter *>(qx_local_calloc(1, sizeof(TableFooter)));
    f->text = qx_strdup(footer);
    if (content->footers == nullptr)
        content->footers = f;
    else
        content->last_footer->next = f;
    content->last_footer = f;
}

void printTableSetFooter(TableOutputContent *content, const char *footer)
{
    if (content->footers != nullptr) {
        free(content->last_footer->text);
        content->last_footer->text = qx_strdup(footer);
    } else {
        printTableAddFooter(content, footer);
    }
}

void printTableCleanup(TableOutputContent *content)
{
    if (content->cell_must_free != nullptr) {
        int64 total = int64(content->column_count) * content->row_count;
        for (int64 i = 0; i < total; i++) {
            if (content->cell_must_free[i])
                free(const_cast<char *>(content->cells[i]));
        }
        free(content->cell_must_free);
        content->cell_must_free = nullptr;
    }
    free(content->cells);
    content->cells = nullptr;
    free(content->headers);
    content->headers = nullptr;
    free(content->aligns);
    content->aligns = nullptr;
    for (TableFooter *f = content->footers; f != nullptr;) {
        TableFooter *next = f->next;
        free(f->text);
        free(f);
        f = next;
    }
    content->footers = nullptr;
    content->last_footer = nullptr;
    content->options = nullptr;
    content->title = nullptr;
    content->header_cursor = nullptr;
    content->cell_cursor = nullptr;
    content->align_cursor = nullptr;
}

/* The content's own footers, or the row-count footer when it has none and may have it. */
const TableFooter *footers_with_default(const TableOutputContent *content)
{
    if (content->footers == nullptr && content->options->default_footer) {
        unsigned long total = static_cast<unsigned long>(content->options->records_before) +
                              static_cast<unsigned long>(content->row_count);
        snprintf(default_footer, sizeof(default_footer), total == 1 ? "(%lu row)" : "(%lu rows)", total);
        return &default_footer_cell;
    }
    return content->footers;
}
