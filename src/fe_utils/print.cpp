/*
 * The table printing unit: building a table, dispatching it to the printer
 * of its format, the pager, the line styles, query results and the locale
 * form of numbers; the aligned and wrapped printers, the terminal's default
 * output; and the unaligned, HTML, LaTeX and troff-ms printers, which write
 * text for other programs.
 */
#include "corvex_fe.h"

#include "fe_utils/print.h"

#include "mb/qx_wchar.h"
#include "fe_utils/mbprint.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

const TextLineStyle qx_asciiformat = {
    "ascii",
    {{"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"", "|", "|", "|"}},
    "|", "|", "|", " ", "+", " ", "+", ".", ".", true,
};

const TextLineStyle qx_asciiformat_old = {
    "old-ascii",
    {{"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"-", "+", "+", "+"}, {"", "|", "|", "|"}},
    ":", ";", " ", "+", " ", " ", " ", " ", " ", false,
};

const TextLineStyle qx_utf8format = {
    "unicode",
    {
        {"\342\224\200", "\342\224\214", "\342\224\254", "\342\224\220"}, /* ─ ┌ ┬ ┐ */
        {"\342\224\200", "\342\224\234", "\342\224\274", "\342\224\244"}, /* ─ ├ ┼ ┤ */
        {"\342\224\200", "\342\224\224", "\342\224\264", "\342\224\230"}, /* ─ └ ┴ ┘ */
        {"", "\342\224\202", "\342\224\202", "\342\224\202"},             /* │ */
    },
    "\342\224\202", "\342\224\202", "\342\224\202", /* │ */
    " ", "\342\206\265",                            /* ↵ */
    " ", "\342\206\265",                            /* ↵ */
    "\342\200\246", "\342\200\246",                 /* … */
    true,
};

/* The locale's numeric conventions, set once by setDecimalLocale. */
/* Set by a program's interrupt handler; printing stops at the next row. */
volatile bool cancel_pressed = false;

static char *decimal_point;
static char *thousands_sep;
static int groupdigits;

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
static const TableFooter *footers_with_default(const TableOutputContent *content)
{
    if (content->footers == nullptr && content->options->default_footer) {
        unsigned long total = static_cast<unsigned long>(content->options->records_before) +
                              static_cast<unsigned long>(content->row_count);
        snprintf(default_footer, sizeof(default_footer), total == 1 ? "(%lu row)" : "(%lu rows)", total);
        return &default_footer_cell;
    }
    return content->footers;
}

const TextLineStyle *get_line_style(const TableOutputOptions *options)
{
    return options->line_style != nullptr ? options->line_style : &qx_asciiformat;
}

/* ---------------- the pager ---------------- */

FILE *PageOutput(int lines, unsigned short pager)
{
    if (pager == 0 || !isatty(fileno(stdin)) || !isatty(fileno(stdout)))
        return stdout;
    struct winsize screen_size;
    int result = ioctl(fileno(stdout), TIOCGWINSZ, &screen_size);
    if (result != -1 && lines < screen_size.ws_row && pager <= 1)
        return stdout;
    /* Starting the user's pager through the shell is the point of the setting. */
    const char *pagerprog = getenv("PAGER");
    if (pagerprog == nullptr)
        pagerprog = "more";
    signal(SIGPIPE, SIG_IGN);
    FILE *pagerpipe = popen(pagerprog, "w");
    return pagerpipe != nullptr ? pagerpipe : stdout;
}

void ClosePager(FILE *pagerpipe)
{
    if (pagerpipe == nullptr || pagerpipe == stdout)
        return;
    if (cancel_pressed)
        fprintf(pagerpipe, "Interrupted\n");
    pclose(pagerpipe);
    signal(SIGPIPE, SIG_DFL);
}

/* Replaces *fout by the pager when the table is too long for the screen. */
static void IsPagerNeeded(const TableOutputContent *content, int extra_lines, bool expanded, FILE **fout,
                          bool *is_pager)
{
    if (*fout != stdout) {
        *is_pager = false;
        return;
    }
    int64 lines;
    if (expanded)
        lines = int64(content->column_count + 1) * content->row_count;
    else
        lines = int64(content->row_count) + 1;
    if (!content->options->tuples_only) {
        for (const TableFooter *f = content->footers; f != nullptr; f = f->next)
            lines++;
    }
    lines += extra_lines;
    if (lines > INT_MAX)
        lines = INT_MAX;
    *fout = PageOutput(int(lines), content->options->pager);
    *is_pager = *fout != stdout;
}

/* ---------------- locale formatting of numbers ---------------- */

void setDecimalLocale()
{
    const struct lconv *extlconv = localeconv();
    decimal_point = qx_strdup(*extlconv->decimal_point != '\0' ? extlconv->decimal_point : ".");
    groupdigits = *extlconv->grouping != '\0' ? atoi(extlconv->grouping) : 0;
    if (groupdigits <= 0)
        groupdigits = 3;
    if (*extlconv->thousands_sep != '\0')
        thousands_sep = qx_strdup(extlconv->thousands_sep);
    else
        thousands_sep = qx_strdup(strcmp(decimal_point, ",") != 0 ? "," : ".");
}

/*
 * Only a plain decimal number is grouped: an optional sign, digits, and an
 * optional fraction. Anything else (Infinity, NaN, 1e+20) would be cut into
 * nonsense groups, so it is printed as it came.
 */
static bool is_plain_number(const char *text, size_t *int_digits)
{
    const char *p = text;
    if (*p == '-' || *p == '+')
        p++;
    const char *digits = p;
    while (isdigit(static_cast<unsigned char>(*p)))
        p++;
    *int_digits = size_t(p - digits);
    if (*p == '.') {
        p++;
        while (isdigit(static_cast<unsigned char>(*p)))
            p++;
    }
    return *p == '\0' && (*int_digits > 0 || p > digits + 1);
}

char *format_numeric_locale(const char *text)
{
    if (decimal_point == nullptr)
        setDecimalLocale();
    size_t n;
    if (!is_plain_number(text, &n))
        return qx_strdup(text);
    size_t group = size_t(groupdigits);
    size_t seplen = strlen(thousands_sep);
    size_t extra = 0;
    if (n > 0)
        extra = (n / group - (n % group == 0 ? 1 : 0)) * seplen;
    if (strchr(text, '.') != nullptr)
        extra += strlen(decimal_point) - 1;
    auto out = static_cast<char *>(qx_local_malloc(strlen(text) + extra + 1));
    char *o = out;
    const char *p = text;
    if (*p == '-' || *p == '+')
        *o++ = *p++;
    size_t leading = n % group;
    if (leading == 0)
        leading = group;
    for (size_t i = 0; *p != '\0'; i++, p++) {
        if (*p == '.') {
            strcpy(o, decimal_point);
            o += strlen(decimal_point);
            strcpy(o, p + 1);
            o += strlen(p + 1);
            break;
        }
        if (i > 0 && i >= leading && (i - leading) % group == 0) {
            memcpy(o, thousands_sep, seplen);
            o += seplen;
        }
        *o++ = *p;
    }
    *o = '\0';
    return out;
}

/* ---------------- the aligned and wrapped printers ---------------- */

enum WrapState { WRAP_NONE = 0, WRAP_WRAPPED = 1, WRAP_NEWLINE = 2 };

static void fputnbytes(FILE *f, const char *str, size_t n)
{
    fwrite(str, 1, n, f);
}

static unsigned short effective_border(const TableOutputOptions *options)
{
    return options->border > 2 ? 2 : options->border;
}

int strlen_max_width(const unsigned char *text, int *target_width, int encoding)
{
    const unsigned char *start = text;
    const unsigned char *end = text + strlen(reinterpret_cast<const char *>(text));
    int curr_width = 0;
    while (*text != '\0') {
        int char_width = ZQdsplen(reinterpret_cast<const char *>(text), encoding);
        if (char_width < 0)
            char_width = 0;
        /* One character always goes, even when it alone is wider than the target. */
        if (*target_width < curr_width + char_width && curr_width != 0)
            break;
        curr_width += char_width;
        text += ZQmblen(reinterpret_cast<const char *>(text), encoding);
        if (text > end)
            text = end;
    }
    *target_width = curr_width;
    return int(text - start);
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

static const char *cell_text(const char *cell)
{
    return cell != nullptr ? cell : "";
}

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
        if (reclen < 0)
            reclen = 0;
    }
    if (border != 2)
        reclen++;
    for (int i = reclen; i < int(hwidth); i++)
        fputs(border > 0 ? rule->horizontal : " ", fout);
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
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++) {
        int width, height, fs;
        qx_wcssize(*ptr, strlen(*ptr), encoding, &width, &height, &fs);
        dwidth = std::max(dwidth, unsigned(width));
        dheight = std::max(dheight, unsigned(height));
        dformatsize = std::max(dformatsize, unsigned(fs));
    }
    auto hlines = static_cast<DisplayLine *>(qx_local_calloc(hheight + 1, sizeof(DisplayLine)));
    auto dlines = static_cast<DisplayLine *>(qx_local_calloc(dheight + 1, sizeof(DisplayLine)));
    char *hbuffer = static_cast<char *>(qx_local_malloc(hformatsize + 1));
    char *dbuffer = static_cast<char *>(qx_local_malloc(dformatsize + 1));

    if (opt->open_table && !tuples_only && cont->title != nullptr)
        fprintf(fout, "%s\n", cont->title);

    unsigned long record = static_cast<unsigned long>(opt->records_before) + 1;
    unsigned i = 0;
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
        for (unsigned line = 0; !hcomplete || !dcomplete; line++) {
            if (border == 2)
                fprintf(fout, "%s ", data_rule->left);
            if (!hcomplete) {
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
    if (is_pager)
        ClosePager(fout);
}

/* ---------------- the unaligned printers ---------------- */

/* One zero byte, the separator's text, or nothing. */
static void print_separator(OutputSeparator sep, FILE *fout)
{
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

static bool last_in_row(const TableOutputContent *cont, int64 cell_index)
{
    return (cell_index + 1) % cont->column_count == 0;
}

static void print_unaligned_text(const TableOutputContent *cont, FILE *fout)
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
            for (const TableFooter *f = footers; f != nullptr; f = f->next) {
                if (need_recordsep) {
                    print_separator(opt->record_separator, fout);
                    need_recordsep = false;
                }
                fputs(f->text, fout);
                need_recordsep = true;
            }
        }
        if (need_recordsep)
            print_final_record_end(opt, fout);
    }
}

static void print_unaligned_vertical(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    bool need_recordsep = !opt->open_table;

    if (cancel_pressed)
        return;
    if (opt->open_table && !opt->tuples_only && cont->title != nullptr) {
        fputs(cont->title, fout);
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
            print_separator(opt->record_separator, fout);
            for (const TableFooter *f = cont->footers; f != nullptr; f = f->next) {
                print_separator(opt->record_separator, fout);
                fputs(f->text, fout);
            }
        }
        print_final_record_end(opt, fout);
    }
}

/* ---------------- the HTML printers ---------------- */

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
        if (*p != ' ')
            leading_space = false;
    }
}

/* A cell of only spaces and tabs (or none) would make an empty, collapsed table cell. */
static void html_print_cell(const char *cell, FILE *fout)
{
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

static void print_html_text(const TableOutputContent *cont, FILE *fout)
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
            if (cancel_pressed)
                break;
            fputs("  <tr valign=\"top\">\n", fout);
        }
        html_print_data_cell(cont, i, *ptr, fout);
        if (last_in_row(cont, i))
            fputs("  </tr>\n", fout);
    }

    if (opt->close_table) {
        const TableFooter *footers = footers_with_default(cont);
        fputs("</table>\n", fout);
        if (!opt->tuples_only && footers != nullptr && !cancel_pressed)
            html_print_footers(footers, fout);
        fputc('\n', fout);
    }
}

static void print_html_vertical(const TableOutputContent *cont, FILE *fout)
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
        if (!opt->tuples_only && cont->footers != nullptr && !cancel_pressed)
            html_print_footers(cont->footers, fout);
        fputc('\n', fout);
    }
}

/* ---------------- the LaTeX and troff-ms printers ---------------- */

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
static void print_alignment_list(const TableOutputContent *cont, unsigned short border, FILE *fout)
{
    for (int i = 0; i < cont->column_count; i++) {
        fputc(cont->aligns[i], fout);
        if (border != 0 && i < cont->column_count - 1)
            fputs(" | ", fout);
    }
}

static void print_marked_headers(const TableOutputContent *cont, const RowMarkup *markup, FILE *fout)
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
static void print_marked_cells(const TableOutputContent *cont, const RowMarkup *markup, FILE *fout)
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

    if (effective_border(opt) == 2)
        fputs("\\hline\n", fout);
    fputs("\\end{tabular}\n\n\\noindent ", fout);
    if (!opt->tuples_only && !cancel_pressed) {
        for (const TableFooter *f = footers; f != nullptr; f = f->next) {
            latex_escaped_print(f->text, fout);
            fputs(" \\\\\n", fout);
        }
    }
    fputc('\n', fout);
}

static void print_latex_text(const TableOutputContent *cont, FILE *fout)
{
    static const RowMarkup markup = {latex_escaped_print, "\\textit{", "}", " & ", " \\\\\n", "\\hline\n"};
    const TableOutputOptions *opt = cont->options;
    unsigned short border = effective_border(opt);

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        latex_print_title(cont, fout);
        fputs("\\begin{tabular}{", fout);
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

static void print_latex_vertical(const TableOutputContent *cont, FILE *fout)
{
    const TableOutputOptions *opt = cont->options;
    unsigned short border = effective_border(opt);
    unsigned long record = static_cast<unsigned long>(opt->records_before) + 1;

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        latex_print_title(cont, fout);
        static const char *const columns[] = {"cl", "c|l", "|c|l|"};
        fprintf(fout, "\\begin{tabular}{%s}\n", columns[border]);
    }

    int64 i = 0;
    for (const char **ptr = cont->cells; *ptr != nullptr; ptr++, i++) {
        if (i % cont->column_count == 0) {
            if (cancel_pressed)
                break;
            if (!opt->tuples_only) {
                if (border == 2) {
                    fputs("\\hline\n", fout);
                    fprintf(fout, "\\multicolumn{2}{|c|}{\\textit{Record %lu}} \\\\\n", record++);
                } else {
                    fprintf(fout, "\\multicolumn{2}{c}{\\textit{Record %lu}} \\\\\n", record++);
                }
            }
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
    fputs(effective_border(opt) == 2 ? "center box;\n" : "center;\n", fout);
}

static void troff_ms_print_table_end(const TableOutputContent *cont, const TableFooter *footers, FILE *fout)
{
    fputs(".TE\n.DS L\n", fout);
    if (!cont->options->tuples_only && !cancel_pressed) {
        for (const TableFooter *f = footers; f != nullptr; f = f->next) {
            troff_ms_escaped_print(f->text, fout);
            fputc('\n', fout);
        }
    }
    fputs(".DE\n", fout);
}

static void print_troff_ms_text(const TableOutputContent *cont, FILE *fout)
{
    static const RowMarkup markup = {troff_ms_escaped_print, "\\fI", "\\fP", "\t", "\n", "_\n"};
    const TableOutputOptions *opt = cont->options;

    if (cancel_pressed)
        return;
    if (opt->open_table) {
        troff_ms_print_table_start(cont, fout);
        print_alignment_list(cont, effective_border(opt), fout);
        fputs(".\n", fout);
        if (!opt->tuples_only)
            print_marked_headers(cont, &markup, fout);
    }
    print_marked_cells(cont, &markup, fout);

    if (opt->close_table)
        troff_ms_print_table_end(cont, footers_with_default(cont), fout);
}

static void print_troff_ms_vertical(const TableOutputContent *cont, FILE *fout)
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
                if (current_format != 1) {
                    if (border == 2 && record > 1)
                        fputs("_\n", fout);
                    if (current_format != 0)
                        fputs(".T&\n", fout);
                    fputs("c s.\n", fout);
                    current_format = 1;
                }
                fprintf(fout, "\\fIRecord %lu\\fP\n", record++);
            }
            if (border >= 1)
                fputs("_\n", fout);
        }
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
