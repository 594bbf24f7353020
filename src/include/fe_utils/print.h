/*
 * The table printing unit: a table model built cell by cell, printed in one
 * of the output formats, with the pager decision, the line styles and the
 * locale formatting of numbers. Query results print through printQuery.
 */
#pragma once

#include "c.h"

#include "libzq/libzq-fe.h"

#include <cstdio>

enum PrintFormat : int32 {
    PRINT_NOTHING = 0,
    PRINT_UNALIGNED = 1,
    PRINT_ALIGNED = 2,
    PRINT_WRAPPED = 3,
    PRINT_HTML = 4,
    PRINT_LATEX = 5,
    PRINT_TROFF_MS = 6
};

/* A field or record separator; zero_byte means one NUL byte and text is ignored. */
struct OutputSeparator {
    const char *text;
    bool zero_byte;
};

/* The horizontal rule pieces of one kind of line. */
struct RuleStrings {
    const char *horizontal;
    const char *left;
    const char *middle;
    const char *right;
};

enum RuleKind {
    RULE_TOP = 0,
    RULE_MIDDLE = 1,
    RULE_BOTTOM = 2,
    RULE_DATA = 3
};

struct TextLineStyle {
    const char *name;
    RuleStrings rules[4]; /* indexed by RuleKind */
    const char *middle_newline;
    const char *middle_wrap;
    const char *middle_blank;
    const char *header_newline_left;
    const char *header_newline_right;
    const char *newline_left;
    const char *newline_right;
    const char *wrap_left;
    const char *wrap_right;
    bool wrap_marks_in_border;
};

extern const TextLineStyle qx_asciiformat;
extern const TextLineStyle qx_asciiformat_old;
extern const TextLineStyle qx_utf8format;

struct TableOutputOptions {
    PrintFormat format;
    uint16 expanded; /* 0 normal, 1 expanded, 2 automatic */
    uint16 border;
    uint16 pager; /* 0 never, 1 when longer than the screen, 2 always */
    bool tuples_only;
    bool open_table;
    bool close_table;
    bool default_footer;
    uint64 records_before;
    const TextLineStyle *line_style; /* null: "ascii" */
    OutputSeparator field_separator;
    OutputSeparator record_separator;
    bool numeric_locale;
    char *table_attributes;
    int32 encoding;
    int32 environment_columns;
    int32 columns;
};

struct QueryOutputOptions {
    TableOutputOptions table;
    char *null_display;
    char *title;
    char **footers; /* null-terminated; replaces the default footer */
    bool translate_header;
    const bool *translate_columns;
};

struct TableFooter {
    char *text;
    TableFooter *next;
};

struct TableOutputContent {
    const TableOutputOptions *options;
    const char *title;
    int32 column_count;
    int32 row_count;
    const char **headers;
    const char **header_cursor;
    const char **cells;
    const char **cell_cursor;
    int64 cells_added;
    bool *cell_must_free;
    TableFooter *footers;
    TableFooter *last_footer;
    char *aligns;
    char *align_cursor;
};

/* The terminal's interrupt flag: set by its handler, read by every printer. */
extern volatile bool cancel_pressed;

void *qx_local_malloc(size_t size);
void *qx_local_calloc(size_t count, size_t size);

void printTableInit(TableOutputContent *content, const TableOutputOptions *options, const char *title,
                    int ncolumns, int nrows);
void printTableAddHeader(TableOutputContent *content, char *header, bool translate, char align);
void printTableAddCell(TableOutputContent *content, char *cell, bool translate, bool must_free);
void printTableAddFooter(TableOutputContent *content, const char *footer);
void printTableSetFooter(TableOutputContent *content, const char *footer);
void printTableCleanup(TableOutputContent *content);
void printTable(const TableOutputContent *content, FILE *fout, FILE *flog);
void printQuery(const ZQresult *result, const QueryOutputOptions *options, FILE *fout, FILE *flog);

/* The stream to write lines lines to: a pager pipe or standard output. */
FILE *PageOutput(int lines, unsigned short pager);
void ClosePager(FILE *pagerpipe);
void setDecimalLocale();
const TextLineStyle *get_line_style(const TableOutputOptions *options);

/* Text with the HTML special characters written as entities (also the terminal's status lines in HTML mode). */
void html_escaped_print(const char *in, FILE *fout);

/* The pieces the printers share; exposed for tests of the layouts. */
void print_aligned_text(const TableOutputContent *content, FILE *fout);
void print_aligned_vertical(const TableOutputContent *content, FILE *fout);
/* Locale form of a number's text (newly allocated); non-numeric text comes back unchanged. */
char *format_numeric_locale(const char *text);
/* Bytes of the longest prefix within *target_width columns (at least one character); stores its width. */
int strlen_max_width(const unsigned char *text, int *target_width, int encoding);
