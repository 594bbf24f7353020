/*
 * The aligned and wrapped formats' normal layout, the terminal's default
 * output: columns as wide as their widest value, or narrowed one at a time
 * to the target width when wrapped, between the line style's rules. A table
 * too wide for the automatic expanded setting goes to the expanded layout.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"
#include "fe_utils/print_internal.h"

#include "fe_utils/mbprint.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

enum WrapState { WRAP_NONE = 0, WRAP_WRAPPED = 1, WRAP_NEWLINE = 2 };

static void fputnbytes(FILE *f, const char *str, size_t n)
{
    fwrite(str, 1, n, f);
}

static void print_horizontal_line(unsigned ncolumns, const unsigned *widths, unsigned short border, RuleKind pos,
                                  const TextLineStyle *style, FILE *fout)
{
    const RuleStrings *rule = &style->rules[pos];
    if (border == 1)
        fputs(rule->horizontal, fout);
    else if (border == 2)
        fprintf(fout, "%s%s", rule->left, rule->horizontal);
    for (unsigned i = 0; i < ncolumns; i++) {
        for (unsigned j = 0; j < widths[i]; j++)
            fputs(rule->horizontal, fout);
        if (i < ncolumns - 1) {
            if (border == 0)
                fputc(' ', fout);
            else
                fprintf(fout, "%s%s%s", rule->horizontal, rule->middle, rule->horizontal);
        }
    }
    if (border == 2)
        fprintf(fout, "%s%s", rule->horizontal, rule->right);
    else if (border == 1)
        fputs(rule->horizontal, fout);
    fputc('\n', fout);
}

/* The terminal's width, or 0 when there is no target. */
static int output_target_width(const TableOutputOptions *options, FILE *fout)
{
    if (options->columns > 0)
        return options->columns;
    if (fout == stdout && isatty(fileno(stdout))) {
        if (options->environment_columns > 0)
            return options->environment_columns;
        struct winsize screen_size;
        if (ioctl(fileno(stdout), TIOCGWINSZ, &screen_size) != -1)
            return screen_size.ws_col;
    }
    return 0;
}

/* Per-column working state of one print_aligned_text call. */
struct AlignedColumn {
    unsigned width_header;
    unsigned width_wrap;
    unsigned max_width;
    unsigned max_lines;
    unsigned max_bytes;
    uint64 width_sum;
    unsigned width_average;
    DisplayLine *lines;
    char *buffer;
    unsigned curr_line;
    unsigned bytes_output;
    bool header_done;
    WrapState wrap;
};

/* The working state of one print_aligned_text call, shared by its steps. */
struct AlignedPrint {
    const TableOutputContent *cont;
    const TableOutputOptions *opt;
    int encoding;
    unsigned short border;
    const TextLineStyle *style;
    const RuleStrings *data_rule;
    unsigned ncols;
    AlignedColumn *cols;
    unsigned *wrap_widths; /* the columns' printed widths, for the rules */
    unsigned header_height;
    int64 header_total; /* the table's width with each column as wide as its header */
    int64 width_total;  /* the table's width as printed */
    FILE *fout;
    bool is_pager;
};

static void format_into(const char *text, int encoding, AlignedColumn *col)
{
    col->lines[0].text = col->buffer;
    qx_wcsformat(text, strlen(text), encoding, col->lines, int(col->max_lines) + 1);
}

static void print_spaces(FILE *fout, int n)
{
    fprintf(fout, "%*s", n, "");
}

/* The widest, tallest and longest text of each column, and the average width of its cells. */
static void measure_columns(AlignedPrint *p)
{
    const TableOutputContent *cont = p->cont;
    for (unsigned i = 0; i < p->ncols; i++) {
        int width, height, fs;
        const char *h = cell_text(cont->headers[i]);
        qx_wcssize(h, strlen(h), p->encoding, &width, &height, &fs);
        p->cols[i].width_header = p->cols[i].max_width = unsigned(width);
        p->cols[i].max_lines = unsigned(height);
        p->cols[i].max_bytes = unsigned(fs);
        p->header_height = std::max(p->header_height, unsigned(height));
    }
    unsigned cell_count = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, cell_count++) {
        AlignedColumn &c = p->cols[cell_count % p->ncols];
        int width, height, fs;
        qx_wcssize(*ptr, strlen(*ptr), p->encoding, &width, &height, &fs);
        c.max_width = std::max(c.max_width, unsigned(width));
        c.max_lines = std::max(c.max_lines, unsigned(height));
        c.max_bytes = std::max(c.max_bytes, unsigned(fs));
        c.width_sum += unsigned(width);
    }
    if (p->ncols > 0 && cell_count > 0) {
        unsigned rows = cell_count / p->ncols;
        for (unsigned i = 0; i < p->ncols; i++)
            p->cols[i].width_average = rows > 0 ? unsigned(p->cols[i].width_sum / rows) : 0;
    }
}

/* The table's widths with the borders, and each column's room for its formatted lines. */
static void size_columns(AlignedPrint *p)
{
    int overhead;
    if (p->border == 0)
        overhead = int(p->ncols);
    else if (p->border == 1)
        overhead = int(p->ncols) * 3 - 1;
    else
        overhead = int(p->ncols) * 3 + 1;
    p->header_total = overhead;
    p->width_total = overhead;
    for (unsigned i = 0; i < p->ncols; i++) {
        AlignedColumn &c = p->cols[i];
        p->header_total += c.width_header;
        p->width_total += c.max_width;
        c.lines = static_cast<DisplayLine *>(qx_local_calloc(c.max_lines + 1, sizeof(DisplayLine)));
        c.buffer = static_cast<char *>(qx_local_malloc(c.max_bytes + 1));
        c.width_wrap = c.max_width;
    }
}

/* Narrows the column that is widest relative to its typical cell, one column at a time, never below its header. */
static void narrow_columns_to(AlignedPrint *p, int target)
{
    while (p->width_total > target) {
        double max_ratio = 0;
        int worst = -1;
        for (unsigned i = 0; i < p->ncols; i++) {
            const AlignedColumn &c = p->cols[i];
            if (c.width_average > 0 && c.width_wrap > c.width_header) {
                double ratio = double(c.width_wrap) / c.width_average + c.max_width * 0.01;
                if (ratio > max_ratio) {
                    max_ratio = ratio;
                    worst = int(i);
                }
            }
        }
        if (worst == -1)
            break;
        p->cols[worst].width_wrap--;
        p->width_total--;
    }
}

/* Screen lines of the header and of the wrapped and multi-line cells, for the pager's count. */
static int64 aligned_screen_lines(const AlignedPrint *p)
{
    int64 lines = p->header_height;
    int64 row_max = 0;
    unsigned i = 0;
    for (const char **ptr = p->cont->cells; *ptr != nullptr; ptr++, i++) {
        const AlignedColumn &c = p->cols[i % p->ncols];
        int width, height;
        qx_wcssize(*ptr, strlen(*ptr), p->encoding, &width, &height, nullptr);
        if (width > 0 && c.width_wrap > 0)
            row_max = std::max(row_max, int64((width - 1) / int(c.width_wrap) + height));
        if (i % p->ncols == p->ncols - 1) {
            lines += row_max;
            row_max = 0;
        }
    }
    return lines + row_max;
}

/* A table too wide for the terminal always goes to the pager; another one when it is too long. */
static void open_aligned_output(AlignedPrint *p, bool too_wide)
{
    if (p->fout == stdout && too_wide) {
        p->fout = PageOutput(INT_MAX, p->opt->pager);
        p->is_pager = true;
        return;
    }
    int64 lines = aligned_screen_lines(p);
    IsPagerNeeded(p->cont, int(std::min<int64>(lines, INT_MAX)), false, &p->fout, &p->is_pager);
}

/* Column i's part of header line number line, centred; returns whether the header ended on it. */
static bool print_header_piece(AlignedPrint *p, unsigned i, unsigned line)
{
    AlignedColumn &c = p->cols[i];
    const TextLineStyle *style = p->style;
    bool ended = false;
    if (p->border != 0 || (!style->wrap_marks_in_border && i > 0))
        fputs(line > 0 ? style->header_newline_left : " ", p->fout);
    if (!c.header_done) {
        const DisplayLine &l = c.lines[line];
        int space = std::max(0, int(c.width_wrap) - l.width);
        fprintf(p->fout, "%-*s%s%-*s", space / 2, "", l.text, (space + 1) / 2, "");
        if (c.lines[line + 1].text == nullptr) {
            c.header_done = true;
            ended = true;
        }
    } else {
        print_spaces(p->fout, int(c.width_wrap));
    }
    if (p->border != 0 || style->wrap_marks_in_border)
        fputs(!c.header_done ? style->header_newline_right : " ", p->fout);
    if (p->border != 0 && i < p->ncols - 1)
        fputs(p->data_rule->middle, p->fout);
    return ended;
}

/* The title, centred over the table, and the headers between their rules. */
static void print_aligned_heading(AlignedPrint *p)
{
    const TableOutputContent *cont = p->cont;
    if (cont->title != nullptr && !p->opt->tuples_only) {
        int width, height;
        qx_wcssize(cont->title, strlen(cont->title), p->encoding, &width, &height, nullptr);
        if (width >= p->width_total)
            fprintf(p->fout, "%s\n", cont->title);
        else
            fprintf(p->fout, "%-*s%s\n", int((p->width_total - width) / 2), "", cont->title);
    }
    if (p->opt->tuples_only)
        return;
    if (p->border == 2)
        print_horizontal_line(p->ncols, p->wrap_widths, p->border, RULE_TOP, p->style, p->fout);
    for (unsigned i = 0; i < p->ncols; i++) {
        format_into(cell_text(cont->headers[i]), p->encoding, &p->cols[i]);
        p->cols[i].header_done = false;
    }
    unsigned not_done = p->ncols;
    for (unsigned line = 0; not_done > 0; line++) {
        if (p->border == 2)
            fputs(p->data_rule->left, p->fout);
        for (unsigned i = 0; i < p->ncols; i++) {
            if (print_header_piece(p, i, line))
                not_done--;
        }
        if (p->border == 2)
            fputs(p->data_rule->right, p->fout);
        fputc('\n', p->fout);
    }
    print_horizontal_line(p->ncols, p->wrap_widths, p->border, RULE_MIDDLE, p->style, p->fout);
}

/* The mark of a column's wrap state: the wrapped one, the newline one, or the one for neither. */
static const char *wrap_mark(WrapState wrap, const char *wrapped, const char *newline, const char *neither)
{
    if (wrap == WRAP_WRAPPED)
        return wrapped;
    if (wrap == WRAP_NEWLINE)
        return newline;
    return neither;
}

/* How the column's next screen line continues its cell: a wrapped line, a new line, or not at all. */
static WrapState wrap_state_of(const AlignedColumn &c)
{
    if (c.lines[c.curr_line].text == nullptr)
        return WRAP_NONE;
    if (c.bytes_output != 0)
        return WRAP_WRAPPED;
    return c.curr_line != 0 ? WRAP_NEWLINE : WRAP_NONE;
}

/*
 * Prints as much of column j's current line as fits its width, spaces first
 * when it is right-aligned, and moves the column past it; sets *more_lines
 * when the cell has more to print. Returns the width printed.
 */
static int print_cell_piece(AlignedPrint *p, unsigned j, bool *more_lines)
{
    AlignedColumn &c = p->cols[j];
    int w = int(c.width_wrap);
    int k = w;
    const DisplayLine *l = &c.lines[c.curr_line];
    const char *rest = l->text + c.bytes_output;
    int bytes = strlen_max_width(reinterpret_cast<const unsigned char *>(rest), &k, p->encoding);
    if (k > w)
        k = w;
    if (p->cont->aligns[j] == 'r')
        print_spaces(p->fout, w - k);
    fputnbytes(p->fout, rest, size_t(bytes));
    c.bytes_output += unsigned(bytes);
    if (l->text[c.bytes_output] != '\0') {
        *more_lines = true;
    } else {
        c.curr_line++;
        if (c.lines[c.curr_line].text != nullptr)
            *more_lines = true;
        c.bytes_output = 0;
    }
    return k;
}

/* Column j's part of the row's current screen line, between the marks of how it continues. */
static void print_cell_line(AlignedPrint *p, unsigned j, bool *more_lines)
{
    AlignedColumn &c = p->cols[j];
    const TextLineStyle *style = p->style;
    int w = int(c.width_wrap);
    int k = w;
    /* The last column of a borderless table gets no trailing spaces. */
    bool pad = j < p->ncols - 1 || p->border == 2;
    if (p->border != 0)
        fputs(wrap_mark(c.wrap, style->wrap_left, style->newline_left, " "), p->fout);
    if (c.lines[c.curr_line].text == nullptr) {
        if (pad)
            print_spaces(p->fout, w);
    } else {
        k = print_cell_piece(p, j, more_lines);
    }
    c.wrap = wrap_state_of(c);
    if (p->cont->aligns[j] != 'r' && (pad || c.wrap != WRAP_NONE))
        print_spaces(p->fout, w - k);
    fputs(wrap_mark(c.wrap, style->wrap_right, style->newline_right, pad ? " " : ""), p->fout);
}

/* The rule between column j and the next, marked by how the next one continues. */
static void print_column_separator(const AlignedPrint *p, unsigned j)
{
    const AlignedColumn &next = p->cols[j + 1];
    const TextLineStyle *style = p->style;
    const char *plain = next.lines[next.curr_line].text == nullptr ? style->middle_blank : p->data_rule->middle;
    fputs(wrap_mark(next.wrap, style->middle_wrap, style->middle_newline, plain), p->fout);
}

/* One row, as many screen lines as its tallest or most wrapped cell takes. */
static void print_aligned_row(AlignedPrint *p, const char **row)
{
    for (unsigned j = 0; j < p->ncols; j++) {
        format_into(cell_text(row[j]), p->encoding, &p->cols[j]);
        p->cols[j].curr_line = 0;
        p->cols[j].bytes_output = 0;
        p->cols[j].wrap = WRAP_NONE;
    }
    bool more_lines;
    do {
        more_lines = false;
        if (p->border == 2)
            fputs(p->data_rule->left, p->fout);
        for (unsigned j = 0; j < p->ncols; j++) {
            print_cell_line(p, j, &more_lines);
            if (p->border != 0 && j < p->ncols - 1)
                print_column_separator(p, j);
        }
        if (p->border == 2)
            fputs(p->data_rule->right, p->fout);
        fputc('\n', p->fout);
    } while (more_lines);
}

/* The rows; a cancel stops before the next one. */
static void print_aligned_rows(AlignedPrint *p)
{
    if (p->ncols == 0)
        return;
    for (const char **ptr = p->cont->cells; *ptr != nullptr; ptr += p->ncols) {
        if (cancel_pressed)
            break;
        print_aligned_row(p, ptr);
    }
}

/* The bottom rule and the footers. */
static void print_aligned_footers(AlignedPrint *p)
{
    const TableFooter *footers = footers_with_default(p->cont);
    if (p->border == 2 && !cancel_pressed)
        print_horizontal_line(p->ncols, p->wrap_widths, p->border, RULE_BOTTOM, p->style, p->fout);
    if (footers != nullptr && !p->opt->tuples_only && !cancel_pressed) {
        for (const TableFooter *f = footers; f != nullptr; f = f->next)
            fprintf(p->fout, "%s\n", f->text);
    }
    fputc('\n', p->fout);
}

void print_aligned_text(const TableOutputContent *cont, FILE *fout)
{
    if (cancel_pressed)
        return;

    const TableOutputOptions *opt = cont->options;
    AlignedPrint p{};
    p.cont = cont;
    p.opt = opt;
    p.encoding = opt->encoding;
    p.border = effective_border(opt);
    p.style = get_line_style(opt);
    p.data_rule = &p.style->rules[RULE_DATA];
    p.ncols = unsigned(cont->column_count);
    p.fout = fout;
    size_t slots = p.ncols > 0 ? p.ncols : 1;
    p.cols = static_cast<AlignedColumn *>(qx_local_calloc(slots, sizeof(AlignedColumn)));
    p.wrap_widths = static_cast<unsigned *>(qx_local_calloc(slots, sizeof(unsigned)));

    measure_columns(&p);
    size_columns(&p);
    int target = output_target_width(opt, fout);
    if (opt->format == PRINT_WRAPPED && target > 0 && target >= p.header_total)
        narrow_columns_to(&p, target);
    for (unsigned i = 0; i < p.ncols; i++)
        p.wrap_widths[i] = p.cols[i].width_wrap;

    bool too_wide = target > 0 && (target < p.header_total || target < p.width_total);
    if (opt->expanded == 2 && too_wide) {
        print_aligned_vertical(cont, fout);
    } else {
        open_aligned_output(&p, too_wide);
        if (opt->open_table)
            print_aligned_heading(&p);
        print_aligned_rows(&p);
        if (opt->close_table)
            print_aligned_footers(&p);
    }

    for (unsigned i = 0; i < p.ncols; i++) {
        free(p.cols[i].lines);
        free(p.cols[i].buffer);
    }
    free(p.cols);
    free(p.wrap_widths);
    if (p.is_pager)
        ClosePager(p.fout);
}
