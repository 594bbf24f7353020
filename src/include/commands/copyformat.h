/*
 * The COPY stream: the context record shared by both directions, the
 * channel layer (server file or standard streams, old- and new-protocol
 * client), and the text, CSV and binary encoder and decoder over it. Used by
 * commands/copy.cpp and by the format's unit tests (which give a context a
 * memory stream as its file).
 */
#pragma once

#include "commands/copy.h"
#include "executor/execdesc.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"

#include <cstdio>

/* Channels of a COPY. */
enum CopyChannel : int { COPY_FILE = 0, COPY_OLD_FE = 1, COPY_NEW_FE = 2 };

/* Line-end styles of a text or CSV stream; fixed by the first line end read. */
enum CopyLineEnd : int { EOL_UNKNOWN = 0, EOL_NL = 1, EOL_CR = 2, EOL_CRNL = 3 };

/* Size of the raw input buffer (one more byte holds a terminating zero). */
constexpr int RAW_BUF_SIZE = 65536;

/* The binary stream's signature. */
constexpr char BinarySignature[11] = {'Q', 'X', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};

/* One COPY; allocated zeroed, lives in its "COPY" memory context until EndCopy. */
struct CopyContextData {
    CopyChannel channel;
    FILE *file;
    StringInfo fe_msgbuf; /* output row being assembled, or the current copy-data message */
    bool fe_eof;          /* copy-done received */
    CopyLineEnd eol_type;
    EncodingId file_encoding; /* -1 until set */
    bool need_transcoding;
    bool encoding_embeds_ascii;

    Relation rel;
    QueryDesc *queryDesc;
    List *attnumlist; /* integer list of column numbers */
    char *filename;
    bool binary;
    bool oids;
    bool csv_mode;
    bool header_line;
    char *null_print;
    int null_print_len;
    char *null_print_client;
    char *delim;
    char *quote;
    char *escape;
    List *force_quote;
    bool force_quote_all;
    bool *force_quote_flags;
    List *force_notnull;
    bool *force_notnull_flags;

    const char *cur_relname;
    int cur_lineno;
    bool reached_eof; /* the reader met the end of the data; cur_lineno is the last line read */
    bool input_ended; /* the last line read ended the input (end of the source or an end-of-data marker) */
    const char *cur_attname;
    const char *cur_attval;

    MemoryContext copycontext;

    /* COPY TO */
    ResolvedFunction *out_functions;
    MemoryContext rowcontext;

    /* COPY FROM */
    int16 num_defaults;
    bool file_has_oids;
    ResolvedFunction oid_in_function;
    Oid oid_typioparam;
    ResolvedFunction *in_functions;
    Oid *typioparams;
    int *defmap;
    ExprEvalState **defexprs;
    bool volatile_defexprs;

    StringInfoData attribute_buf;
    int max_fields;
    char **raw_fields;
    StringInfoData line_buf;
    bool line_buf_converted;
    char *raw_buf;
    int raw_buf_index;
    int raw_buf_len;
};

/* ---- channel layer ---- */
void SendCopyBegin(CopyContext ctx);
void ReceiveCopyBegin(CopyContext ctx);
void SendCopyEnd(CopyContext ctx);
void CopySendData(CopyContext ctx, const void *databuf, int datasize);
void CopySendString(CopyContext ctx, const char *str);
void CopySendChar(CopyContext ctx, char c);
/* Emits the buffer as one row (LF added for text and CSV) and empties it. */
void CopySendEndOfRow(CopyContext ctx);
void CopySendInt32(CopyContext ctx, int32 val);
void CopySendInt16(CopyContext ctx, int16 val);
/* Between minread and maxread bytes into databuf (fewer at the end of the data); the count. */
int CopyGetData(CopyContext ctx, void *databuf, int minread, int maxread);
/* Exactly 4 or 2 bytes in network order; false (and 0 stored) when fewer arrive. */
bool CopyGetInt32(CopyContext ctx, int32 *val);
bool CopyGetInt16(CopyContext ctx, int16 *val);

/* ---- encoder ---- */
/* One text-format field value (database encoding; converted here when needed). */
void CopyAttributeOutText(CopyContext ctx, const char *string);
/* One CSV field value; use_quote forces quoting, single_attr: the column list has one column. */
void CopyAttributeOutCSV(CopyContext ctx, const char *string, bool use_quote, bool single_attr);

/* ---- decoder ---- */
/* Sets up the line, field and raw buffers of a context about to read (in the current memory context). */
void CopyInitReadBuffers(CopyContext ctx, int nfields);
/* Reads the next line into line_buf (line end removed, converted); true at the end of the input. */
bool CopyReadLine(CopyContext ctx);
/* Splits line_buf into raw_fields; the number of fields. */
int CopyReadAttributesText(CopyContext ctx);
int CopyReadAttributesCSV(CopyContext ctx);
/* Checks the binary header; sets file_has_oids. */
void CopyReadBinaryHeader(CopyContext ctx);
/* One binary field through its receive function. */
Datum CopyReadBinaryAttribute(CopyContext ctx, int column_no, ResolvedFunction *flinfo, Oid typioparam,
                              int32 typmod, bool *isnull);
/* Writes the binary header into the output buffer. */
void CopySendBinaryHeader(CopyContext ctx);
/* A copy of str cut to 100 bytes at a character boundary, "..." appended when cut. */
char *limit_printout_length(const char *str);
