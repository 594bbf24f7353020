/*
 * The aligned and wrapped formats' expanded layout: one record after
 * another, each field a line of its header and its value, under a record
 * rule in the line style.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include "fe_utils/mbprint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Prints each record as a rule line followed by its fields, header on the left and value on the
// right. All headers and cells are measured first to fix two column widths, then each pair is
// formatted into two reused buffers and printed line by line. The rule is built from the same two
// widths, so rules and data lines must count border characters alike to stay aligned. A table can
// come in pieces: open_table and close_table decide whether the title and the footers are written.
// The output may be switched to a pager, which is closed at the end.
static void print_aligned_vertical_line(const TableOutputContent *cont, unsigned long record, unsigned hwidth,
                                        unsigned dwidth, RuleKind pos, FILE *fout)
{
    const RuleStrings *rule = &get_line_style(cont->options)->rules[pos];
    unsigned short border = effective_border(cont->options);
    int reclen = 0;
    if (border == 2)
        fprintf(fout, "%s%s", rule->left, rule->horizontal);
    else if (border == 1)
        fputs(rule->horizontal, fout);
    if (record != 0) {
        if (border == 0)
            reclen = fprintf(fout, "* Record %lu", record);
        else
            reclen = fprintf(fout, "[ RECORD %lu ]", record);
        // A failed fprintf returns a negative count, which would lengthen the fill below.
        if (reclen < 0)
            reclen = 0;
    }
    // Border 1 has already put one character inside the header column, so it counts here. Border
    // 2's two characters lie outside it, matching the "| " of a data line.
    if (border != 2)
        reclen++;
    for (int i = reclen; i < int(hwidth); i++)
        fputs(border > 0 ? rule->horizontal : " ", fout);
    // From here reclen is how far the label runs past the header column, and each position it
    // covers is skipped. With border 2, hwidth 4 and dwidth 10, "[ RECORD 1 ]" is 12 long: 8
    // remain, the three junction characters are skipped, and 5 horizontals fill the rest. That
    // makes 21 columns, as on a data line.
    reclen -= int(hwidth);
    if (border > 0) {
        if (reclen-- <= 0)
            fputs(rule->horizontal, fout);
        if (reclen-- <= 0)
            fputs(rule->middle, fout);
        if (reclen-- <= 0)
            fputs(rule->horizontal, fout);
    } else {
        if (reclen-- <= 0)
            fputc(' ', fout);
    }
    // A label shorter than the header column leaves a negative count, which would make the value
    // part of the rule too long.
    if (reclen < 0)
        reclen = 0;
    for (int i = reclen; i < int(dwidth); i++)
        fputs(border > 0 ? rule->horizontal : " ", fout);
    if (border == 2)
        fprintf(fout, "%s%s", rule->horizontal, rule->right);
    fputc('\n', fout);
}

void print_aligned_vertical(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    bool tuples_only = opt->tuples_only;
    unsigned short border = effective_border(opt);
    int encoding = opt->encoding;
    const RuleStrings *data_rule = &get_line_style(opt)->rules[RULE_DATA];
    unsigned ncols = unsigned(cont->column_count);
    bool is_pager = false;

    if (cancel_pressed)
        return;
    // Only a table that is both opened and closed by this call is known to be empty; a piece
    // without cells says nothing about the others.
    if (cont->cells[0] == nullptr && opt->open_table && opt->close_table) {
        fprintf(fout, "(No rows)\n");
        return;
    }
    IsPagerNeeded(cont, 0, true, &fout, &is_pager);

    unsigned hwidth = 0, hheight = 1, hformatsize = 0;
    for (unsigned i = 0; i < ncols; i++) {
        int width, height, fs;
        const char *h = cell_text(cont->headers[i]);
        qx_wcssize(h, strlen(h), encoding, &width, &height, &fs);
        hwidth = std::max(hwidth, unsigned(width));
        hheight = std::max(hheight, unsigned(height));
        hformatsize = std::max(hformatsize, unsigned(fs));
    }
    unsigned dwidth = 0, dheight = 1, dformatsize = 0;
    // The cell array ends with a null pointer, so no cell itself may be null.
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++) {
        int width, height, fs;
        qx_wcssize(*ptr, strlen(*ptr), encoding, &width, &height, &fs);
        dwidth = std::max(dwidth, unsigned(width));
        dheight = std::max(dheight, unsigned(height));
        dformatsize = std::max(dformatsize, unsigned(fs));
    }
    // One entry more than the tallest text has lines: the print loop looks at the next entry's
    // null text to find the last line.
    auto hlines = static_cast<DisplayLine *>(qx_local_calloc(hheight + 1, sizeof(DisplayLine)));
    auto dlines = static_cast<DisplayLine *>(qx_local_calloc(dheight + 1, sizeof(DisplayLine)));
    char *hbuffer = static_cast<char *>(qx_local_malloc(hformatsize + 1));
    char *dbuffer = static_cast<char *>(qx_local_malloc(dformatsize + 1));

    if (opt->open_table && !tuples_only && cont->title != nullptr)
        fprintf(fout, "%s\n", cont->title);

    unsigned long record = static_cast<unsigned long>(opt->records_before) + 1;
    unsigned i = 0;
    // The test of ncols keeps the modulo below from dividing by zero.
    for (const char **ptr = cont->cells; ncols > 0 && *ptr != nullptr; i++, ptr++) {
        if (cancel_pressed)
            break;
        RuleKind pos = i == 0 ? RULE_TOP : (ptr[1] == nullptr ? RULE_BOTTOM : RULE_MIDDLE);
        if (i % ncols == 0) {
            if (!tuples_only)
                print_aligned_vertical_line(cont, record++, hwidth, dwidth, pos, fout);
            else if (i != 0 || !opt->open_table || border == 2)
                print_aligned_vertical_line(cont, 0, hwidth, dwidth, pos, fout);
        }
        const char *h = cell_text(cont->headers[i % ncols]);
        hlines[0].text = hbuffer;
        qx_wcsformat(h, strlen(h), encoding, hlines, int(hheight) + 1);
        dlines[0].text = dbuffer;
        qx_wcsformat(*ptr, strlen(*ptr), encoding, dlines, int(dheight) + 1);

        bool hcomplete = false, dcomplete = false;
        // Runs until both sides are used up. A three-line value beside a one-line header gets two
        // lines with a blank header column.
        for (unsigned line = 0; !hcomplete || !dcomplete; line++) {
            if (border == 2)
                fprintf(fout, "%s ", data_rule->left);
            if (!hcomplete) {
                // The padding is computed from the display width, because printf's own field width
                // counts bytes and would misalign multibyte text.
                fprintf(fout, "%-s%*s", hlines[line].text, int(hwidth) - hlines[line].width, "");
                if (hlines[line + 1].text == nullptr)
                    hcomplete = true;
            } else {
                fprintf(fout, "%*s", int(hwidth), "");
            }
            if (border > 0)
                fprintf(fout, " %s ", data_rule->middle);
            else
                fputc(' ', fout);
            if (!dcomplete) {
                if (border < 2)
                    fprintf(fout, "%s\n", dlines[line].text);
                else
                    fprintf(fout, "%-s%*s %s\n", dlines[line].text, int(dwidth) - dlines[line].width, "",
                            data_rule->right);
                if (dlines[line + 1].text == nullptr)
                    dcomplete = true;
            } else {
                if (border < 2)
                    fputc('\n', fout);
                else
                    fprintf(fout, "%*s %s\n", int(dwidth), "", data_rule->right);
            }
        }
    }

    // A cancel skips the bottom rule and the footers, but the buffers are still freed and the
    // pager still closed.
    if (opt->close_table) {
        if (border == 2 && !cancel_pressed)
            print_aligned_vertical_line(cont, 0, hwidth, dwidth, RULE_BOTTOM, fout);
        if (!tuples_only && cont->footers != nullptr && !cancel_pressed) {
            if (border < 2)
                fputc('\n', fout);
            for (const TableFooter *f = cont->footers; f != nullptr; f = f->next)
                fprintf(fout, "%s\n", f->text);
        }
        fputc('\n', fout);
    }

    free(hlines);
    free(dlines);
    free(hbuffer);
    free(dbuffer);
    // Without this test a file passed in by the caller would be handed to pclose.
    if (is_pager)
        ClosePager(fout);
}
