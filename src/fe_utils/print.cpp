/*
 * The table printing unit's entry points: the table of printers, one entry
 * a format with its normal and its expanded layout, which printTable
 * dispatches through; and printQuery, which makes a table of a query result.
 * Each printer family lives in its own file (print_aligned.cpp and the
 * others); what they share is in fe_utils/print_internal.h.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include <cstdio>
#include <cstdlib>

/* Set by a program's interrupt handler; printing stops at the next row. */
volatile bool cancel_pressed = false;

/* ---------------- dispatch ---------------- */

/* The printers of a format: its normal layout and its expanded one. */
struct FormatPrinters {
    PrintFormat format;
    void (*text)(const TableOutputContent *cont, FILE *fout);
    void (*vertical)(const TableOutputContent *cont, FILE *fout);
};

static const FormatPrinters format_printers[] = {
    {PRINT_UNALIGNED, print_unaligned_text, print_unaligned_vertical},
    {PRINT_ALIGNED, print_aligned_text, print_aligned_vertical},
    {PRINT_WRAPPED, print_aligned_text, print_aligned_vertical},
    {PRINT_HTML, print_html_text, print_html_vertical},
    {PRINT_LATEX, print_latex_text, print_latex_vertical},
    {PRINT_TROFF_MS, print_troff_ms_text, print_troff_ms_vertical},
};

static const FormatPrinters *printers_of(PrintFormat format)
{
    for (const FormatPrinters &p : format_printers) {
        if (p.format == format)
            return &p;
    }
    return nullptr;
}

void printTable(const TableOutputContent *cont, FILE *fout, FILE *flog)
{
    const TableOutputOptions *opt = cont->options;
    bool is_pager = false;
    if (cancel_pressed)
        return;
    if (opt->format == PRINT_NOTHING)
        return;
    /* The aligned printers decide on the pager themselves, once they know the table's width. */
    if (opt->format != PRINT_ALIGNED && opt->format != PRINT_WRAPPED)
        IsPagerNeeded(cont, 0, opt->expanded == 1, &fout, &is_pager);
    if (flog != nullptr)
        print_aligned_text(cont, flog);
    const FormatPrinters *printers = printers_of(opt->format);
    if (printers == nullptr) {
        fprintf(stderr, "invalid output format (internal error): %d", int(opt->format));
        exit(1);
    }
    if (opt->expanded == 1)
        printers->vertical(cont, fout);
    else
        printers->text(cont, fout);
    if (is_pager)
        ClosePager(fout);
}

/* Types whose values are numbers: right-aligned and, if asked, locale-formatted. */
static char column_alignment(Oid type)
{
    switch (type) {
        case 20:   /* int8 */
        case 21:   /* int2 */
        case 23:   /* int4 */
        case 26:   /* oid */
        case 28:   /* xid */
        case 29:   /* cid */
        case 700:  /* float4 */
        case 701:  /* float8 */
        case 790:  /* money */
        case 1700: /* numeric */
            return 'r';
        default:
            return 'l';
    }
}

void printQuery(const ZQresult *result, const QueryOutputOptions *opt, FILE *fout, FILE *flog)
{
    if (cancel_pressed)
        return;
    TableOutputContent cont;
    int nfields = ZQnfields(result);
    int ntuples = ZQntuples(result);
    printTableInit(&cont, &opt->table, opt->title, nfields, ntuples);
    for (int i = 0; i < nfields; i++)
        printTableAddHeader(&cont, ZQfname(result, i), opt->translate_header, column_alignment(ZQftype(result, i)));
    static char empty[1] = "";
    for (int r = 0; r < ntuples; r++) {
        for (int c = 0; c < nfields; c++) {
            bool translate = opt->translate_columns != nullptr && opt->translate_columns[c];
            if (ZQgetisnull(result, r, c)) {
                printTableAddCell(&cont, opt->null_display != nullptr ? opt->null_display : empty, translate,
                                  false);
            } else if (cont.aligns[c] == 'r' && opt->table.numeric_locale) {
                printTableAddCell(&cont, format_numeric_locale(ZQgetvalue(result, r, c)), translate, true);
            } else {
                printTableAddCell(&cont, ZQgetvalue(result, r, c), translate, false);
            }
        }
    }
    if (opt->footers != nullptr) {
        for (char **f = opt->footers; *f != nullptr; f++)
            printTableAddFooter(&cont, *f);
    }
    printTable(&cont, fout, flog);
    printTableCleanup(&cont);
}
