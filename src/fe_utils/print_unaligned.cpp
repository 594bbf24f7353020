/*
 * The unaligned format, text for other programs: fields between the field
 * separator and records between the record separator, in both layouts.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include <cstdio>

/* One zero byte, the separator's text, or nothing. */
static void print_separator(OutputSeparator sep, FILE *fout)
{
    // The zero byte wins over any text and needs fputc, because fputs would stop at it and write
    // nothing.
    if (sep.zero_byte)
        fputc('\0', fout);
    else if (sep.text != nullptr)
        fputs(sep.text, fout);
}

/* The end of the last record: a zero byte when that is the record separator, else a newline. */
static void print_final_record_end(const TableOutputOptions *opt, FILE *fout)
{
    if (opt->record_separator.zero_byte)
        print_separator(opt->record_separator, fout);
    else
        fputc('\n', fout);
}

// The separator is held back in need_recordsep until something follows it, so the last record gets
// the final record end instead. With "|" and ";" as separators, headers a, b and rows 1, 2 and 3,
// 4 give "a|b;1|2;3|4" and a newline.
void print_unaligned_text(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    /* A piece that continues an earlier one starts after a record. */
    bool need_recordsep = !opt->open_table;

    if (cancel_pressed)
        return;
    if (opt->open_table && !opt->tuples_only) {
        if (cont->title != nullptr) {
            fputs(cont->title, fout);
            print_separator(opt->record_separator, fout);
        }
        for (const char **ptr = cont->headers; *ptr != nullptr; ptr++) {
            if (ptr != cont->headers)
                print_separator(opt->field_separator, fout);
            fputs(*ptr, fout);
        }
        need_recordsep = true;
    }

    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        if (need_recordsep) {
            print_separator(opt->record_separator, fout);
            need_recordsep = false;
            // Tested only at a row's start, so a cancel leaves whole rows. The flag is already
            // cleared by then, so the closing part adds no second record end.
            if (cancel_pressed)
                break;
        }
        fputs(*ptr, fout);
        if (last_in_row(cont, i))
            need_recordsep = true;
        else
            print_separator(opt->field_separator, fout);
    }

    if (opt->close_table) {
        const TableFooter *footers = footers_with_default(cont);
        if (!opt->tuples_only && !cancel_pressed) {
            // Footers are treated like further records, each preceded by the record separator if
            // anything is pending.
            for (const TableFooter *f = footers; f != nullptr; f = f->next) {
                if (need_recordsep) {
                    print_separator(opt->record_separator, fout);
                    need_recordsep = false;
                }
                fputs(f->text, fout);
                need_recordsep = true;
            }
        }
        // With tuples_only and no rows in a table opened here, nothing is pending and the output
        // stays empty.
        if (need_recordsep)
            print_final_record_end(opt, fout);
    }
}

// Each field is a header, the field separator and the value. The record separator stands between
// fields and is doubled between records, so with a newline two one-field records give "a|1", an
// empty line and "a|2".
void print_unaligned_vertical(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    bool need_recordsep = !opt->open_table;

    if (cancel_pressed)
        return;
    if (opt->open_table && !opt->tuples_only && cont->title != nullptr) {
        fputs(cont->title, fout);
        // Makes the first record start with the doubled separator, which sets it apart from the
        // title.
        need_recordsep = true;
    }

    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        if (need_recordsep) {
            /* An empty line between records with the default separator. */
            print_separator(opt->record_separator, fout);
            print_separator(opt->record_separator, fout);
            need_recordsep = false;
            if (cancel_pressed)
                break;
        }
        fputs(cell_text(cont->headers[i % cont->column_count]), fout);
        print_separator(opt->field_separator, fout);
        fputs(*ptr, fout);
        if (last_in_row(cont, i))
            need_recordsep = true;
        else
            print_separator(opt->record_separator, fout);
    }

    if (opt->close_table) {
        if (!opt->tuples_only && cont->footers != nullptr && !cancel_pressed) {
            // This one ends the last field's line. Together with the separator before the first
            // footer it makes an empty line when the separator is a newline.
            print_separator(opt->record_separator, fout);
            for (const TableFooter *f = cont->footers; f != nullptr; f = f->next) {
                print_separator(opt->record_separator, fout);
                fputs(f->text, fout);
            }
        }
        // Unlike the normal layout, the closing call writes this end whether or not there were any
        // records.
        print_final_record_end(opt, fout);
    }
}
