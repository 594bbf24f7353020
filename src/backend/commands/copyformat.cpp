/*
 * The COPY stream: the channel layer that moves bytes to and from a file or
 * the client connection, and the text, CSV and binary encoder and decoder.
 */
#include "commands/copyformat.h"

#include "access/commitwait.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "tcop/dest.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>

/* ---- channel layer ---- */

/* A copy-out ('H') or copy-in ('G') response: the overall format and each column's. */
static void send_copy_response(CopyContext ctx, char msgtype)
{
    int natts = list_length(ctx->attnumlist);
    int16 format = ctx->binary ? 1 : 0;
    StringInfoData buf;
    zq_beginmessage(&buf, msgtype);
    zq_sendbyte(&buf, format);
    zq_sendint(&buf, natts, 2);
    for (int i = 0; i < natts; i++)
        zq_sendint(&buf, format, 2);
    zq_endmessage(&buf);
}

/* The older protocols carry only text. */
static void refuse_old_protocol_binary(const char *routine, CopyContext ctx)
{
    if (ctx->binary)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("COPY BINARY is not supported to stdout or from stdin")));
}

void SendCopyBegin(CopyContext ctx)
{
    if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        send_copy_response(ctx, 'H');
        ctx->channel = COPY_NEW_FE;
        return;
    }
    refuse_old_protocol_binary(QX_FUNCNAME_MACRO, ctx);
    zq_putemptymessage(QX_PROTOCOL_MAJOR(FrontendProtocol) >= 2 ? 'H' : 'B');
    zq_startcopyout();
    ctx->channel = COPY_OLD_FE;
}

void ReceiveCopyBegin(CopyContext ctx)
{
    if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        send_copy_response(ctx, 'G');
        ctx->channel = COPY_NEW_FE;
        ctx->fe_msgbuf = makeStringInfo();
    } else {
        refuse_old_protocol_binary(QX_FUNCNAME_MACRO, ctx);
        zq_putemptymessage(QX_PROTOCOL_MAJOR(FrontendProtocol) >= 2 ? 'G' : 'D');
        ctx->channel = COPY_OLD_FE;
    }
    /* The client starts sending only once it has seen the response. */
    zq_flush();
}

void SendCopyEnd(CopyContext ctx)
{
    if (ctx->channel == COPY_NEW_FE) {
        zq_putemptymessage('c');
        return;
    }
    CopySendData(ctx, "\\.", 2);
    CopySendEndOfRow(ctx);
    zq_endcopyout(false);
}

void CopySendData(CopyContext ctx, const void *databuf, int datasize)
{
    appendBinaryStringInfo(ctx->fe_msgbuf, (const char *) databuf, datasize);
}

void CopySendString(CopyContext ctx, const char *str) { appendBinaryStringInfo(ctx->fe_msgbuf, str, (int) strlen(str)); }

void CopySendChar(CopyContext ctx, char c) { appendStringInfoChar(ctx->fe_msgbuf, c); }

void CopySendEndOfRow(CopyContext ctx)
{
    StringInfo fe_msgbuf = ctx->fe_msgbuf;
    if (!ctx->binary)
        CopySendChar(ctx, '\n');
    switch (ctx->channel) {
    case COPY_FILE:
        /* A file outlives a crash as a client's copy would: only durable commits go into it. */
        WaitBeforeWritingOut();
        if (fe_msgbuf->len > 0 &&
            (fwrite(fe_msgbuf->data, (size_t) fe_msgbuf->len, 1, ctx->file) != 1 || ferror(ctx->file)))
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to COPY file: %m")));
        break;
    case COPY_OLD_FE:
        /* The stream has no framing: after a failed write the connection cannot be resynchronised. */
        if (zq_putbytes(fe_msgbuf->data, (size_t) fe_msgbuf->len) != 0)
            ereport(FATAL, (errcode(ERRCODE_CONNECTION_FAILURE), errmsg("connection lost during COPY to stdout")));
        break;
    case COPY_NEW_FE:
        zq_putmessage('d', fe_msgbuf->data, (size_t) fe_msgbuf->len);
        break;
    }
    resetStringInfo(fe_msgbuf);
}

void CopySendInt32(CopyContext ctx, int32 val)
{
    uint32 buf = htonl((uint32) val);
    CopySendData(ctx, &buf, sizeof(buf));
}

void CopySendInt16(CopyContext ctx, int16 val)
{
    uint16 buf = htons((uint16) val);
    CopySendData(ctx, &buf, sizeof(buf));
}

static void raise_client_eof(const char *routine)
{
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_CONNECTION_FAILURE), errmsg("unexpected EOF on client connection with an open transaction")));
}

int CopyGetData(CopyContext ctx, void *databuf, int minread, int maxread)
{
    int bytesread = 0;
    switch (ctx->channel) {
    case COPY_FILE:
        bytesread = (int) fread(databuf, 1, (size_t) maxread, ctx->file);
        if (ferror(ctx->file))
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not read from COPY file: %m")));
        break;
    case COPY_OLD_FE:
        /* No framing: only what the caller needs at least, so nothing past the end is consumed. */
        if (zq_getbytes((char *) databuf, (size_t) minread) != 0)
            raise_client_eof(QX_FUNCNAME_MACRO);
        bytesread = minread;
        break;
    case COPY_NEW_FE: {
        StringInfo msg = ctx->fe_msgbuf;
        char *dest = (char *) databuf;
        while (maxread > 0 && bytesread < minread && !ctx->fe_eof) {
            while (msg->cursor >= msg->len) {
                int mtype = zq_getbyte();
                if (mtype == EOF)
                    raise_client_eof(QX_FUNCNAME_MACRO);
                if (zq_getmessage(msg, 0) != 0)
                    raise_client_eof(QX_FUNCNAME_MACRO);
                switch (mtype) {
                case 'd':
                    break;
                case 'c':
                    ctx->fe_eof = true;
                    return bytesread;
                case 'f':
                    ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                                    errmsg("COPY from stdin failed: %s", zq_getmsgstring(msg))));
                    break;
                case 'H':
                case 'S':
                    /* Ignored, so that a client's flush or sync does not disturb the copy. */
                    msg->cursor = msg->len;
                    break;
                default:
                    ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("unexpected message type 0x%02X during COPY from stdin", mtype)));
                }
            }
            int avail = msg->len - msg->cursor;
            if (avail > maxread)
                avail = maxread;
            zq_copymsgbytes(msg, dest, avail);
            dest += avail;
            maxread -= avail;
            bytesread += avail;
        }
        break;
    }
    }
    return bytesread;
}

bool CopyGetInt32(CopyContext ctx, int32 *val)
{
    uint32 buf;
    if (CopyGetData(ctx, &buf, sizeof(buf), sizeof(buf)) != sizeof(buf)) {
        *val = 0;
        return false;
    }
    *val = (int32) ntohl(buf);
    return true;
}

bool CopyGetInt16(CopyContext ctx, int16 *val)
{
    uint16 buf;
    if (CopyGetData(ctx, &buf, sizeof(buf), sizeof(buf)) != sizeof(buf)) {
        *val = 0;
        return false;
    }
    *val = (int16) ntohs(buf);
    return true;
}

/* ---- encoder ---- */

void CopyAttributeOutText(CopyContext ctx, const char *string)
{
    const char *ptr = ctx->need_transcoding ? qx_server_to_any(string, (int32) strlen(string), ctx->file_encoding)
                                            : string;
    char delimc = ctx->delim[0];
    const char *start = ptr;
    auto dump_so_far = [&]() {
        if (ptr > start)
            CopySendData(ctx, start, (int) (ptr - start));
    };
    char c;
    while ((c = *ptr) != '\0') {
        if ((unsigned char) c < 0x20) {
            char letter = 0;
            switch (c) {
            case '\b': letter = 'b'; break;
            case '\t': letter = 't'; break;
            case '\n': letter = 'n'; break;
            case '\v': letter = 'v'; break;
            case '\f': letter = 'f'; break;
            case '\r': letter = 'r'; break;
            default: break;
            }
            if (letter != 0) {
                dump_so_far();
                CopySendChar(ctx, '\\');
                CopySendChar(ctx, letter);
                start = ++ptr;
                continue;
            }
        }
        if (c == '\\' || c == delimc) {
            /* The byte itself begins the next run, after its backslash. */
            dump_so_far();
            CopySendChar(ctx, '\\');
            start = ptr++;
            continue;
        }
        if (ctx->encoding_embeds_ascii && IS_HIGHBIT_SET(c))
            ptr += qx_encoding_mblen(ctx->file_encoding, ptr);
        else
            ptr++;
    }
    dump_so_far();
}

void CopyAttributeOutCSV(CopyContext ctx, const char *string, bool use_quote, bool single_attr)
{
    char delimc = ctx->delim[0];
    char quotec = ctx->quote[0];
    char escapec = ctx->escape[0];

    /* Compared before conversion: the null string is kept in the database encoding. */
    if (!use_quote && strcmp(string, ctx->null_print) == 0)
        use_quote = true;
    const char *ptr = ctx->need_transcoding ? qx_server_to_any(string, (int32) strlen(string), ctx->file_encoding)
                                            : string;
    if (!use_quote) {
        /* A lone backslash-period would read back as the end-of-data marker. */
        if (single_attr && strcmp(ptr, "\\.") == 0) {
            use_quote = true;
        } else {
            const char *tptr = ptr;
            while (*tptr != '\0') {
                char c = *tptr;
                if (c == delimc || c == quotec || c == '\n' || c == '\r') {
                    use_quote = true;
                    break;
                }
                if (ctx->encoding_embeds_ascii && IS_HIGHBIT_SET(c))
                    tptr += qx_encoding_mblen(ctx->file_encoding, tptr);
                else
                    tptr++;
            }
        }
    }
    if (!use_quote) {
        CopySendString(ctx, ptr);
        return;
    }
    CopySendChar(ctx, quotec);
    const char *start = ptr;
    while (*ptr != '\0') {
        char c = *ptr;
        if (c == quotec || c == escapec) {
            if (ptr > start)
                CopySendData(ctx, start, (int) (ptr - start));
            CopySendChar(ctx, escapec);
            start = ptr;
        }
        if (ctx->encoding_embeds_ascii && IS_HIGHBIT_SET(c))
            ptr += qx_encoding_mblen(ctx->file_encoding, ptr);
        else
            ptr++;
    }
    if (ptr > start)
        CopySendData(ctx, start, (int) (ptr - start));
    CopySendChar(ctx, quotec);
}

void CopySendBinaryHeader(CopyContext ctx)
{
    CopySendData(ctx, BinarySignature, sizeof(BinarySignature));
    CopySendInt32(ctx, ctx->oids ? (1 << 16) : 0);
    CopySendInt32(ctx, 0);
}

/* ---- decoder ---- */

void CopyInitReadBuffers(CopyContext ctx, int nfields)
{
    ctx->fe_eof = false;
    ctx->eol_type = EOL_UNKNOWN;
    initStringInfo(&ctx->attribute_buf);
    initStringInfo(&ctx->line_buf);
    ctx->line_buf_converted = false;
    ctx->raw_buf = (char *) palloc(RAW_BUF_SIZE + 1);
    ctx->raw_buf_index = ctx->raw_buf_len = 0;
    ctx->max_fields = nfields;
    ctx->raw_fields = (char **) palloc(sizeof(char *) * (size_t) (nfields > 0 ? nfields : 1));
}

/* Moves the unread bytes to the front and reads more after them; true when a byte was read. */
static bool CopyLoadRawBuf(CopyContext ctx)
{
    int nbytes = ctx->raw_buf_len - ctx->raw_buf_index;
    if (nbytes > 0 && ctx->raw_buf_index > 0)
        memmove(ctx->raw_buf, ctx->raw_buf + ctx->raw_buf_index, (size_t) nbytes);
    if (nbytes < 0)
        nbytes = 0;
    int inbytes = CopyGetData(ctx, ctx->raw_buf + nbytes, 1, RAW_BUF_SIZE - nbytes);
    nbytes += inbytes;
    ctx->raw_buf[nbytes] = '\0';
    ctx->raw_buf_index = 0;
    ctx->raw_buf_len = nbytes;
    return inbytes > 0;
}

[[noreturn]] static void raise_line_end_error(const char *routine, CopyContext ctx, bool carriage_return)
{
    if (carriage_return) {
        if (ctx->csv_mode)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("unquoted carriage return found in data"),
                        errhint("Use quoted CSV field to represent carriage return.")));
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("literal carriage return found in data"),
                    errhint("Use \"\\r\" to represent carriage return.")));
    }
    if (ctx->csv_mode)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("unquoted newline found in data"),
                    errhint("Use quoted CSV field to represent newline.")));
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("literal newline found in data"),
                errhint("Use \"\\n\" to represent newline.")));
    qx_unreachable();
}

[[noreturn]] static void raise_marker_error(const char *routine, bool style_mismatch)
{
    if (style_mismatch)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
                    errmsg("end-of-copy marker does not match previous newline style")));
    ereport_as(routine, ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("end-of-copy marker corrupt")));
    qx_unreachable();
}

/*
 * Finds the next line end in the raw buffer, appending the line's bytes
 * (with its line end) to line_buf. True at the end of the input (or at an
 * accepted end-of-data marker).
 */
static bool CopyReadLineText(CopyContext ctx)
{
    const bool csv = ctx->csv_mode;
    char quotec = '\0';
    char escapec = '\0';
    if (csv) {
        quotec = ctx->quote[0];
        escapec = ctx->escape[0];
        if (quotec == escapec)
            escapec = '\0';
    }
    bool need_data = false;
    bool hit_eof = false;
    bool result = false;
    bool in_quote = false;
    bool last_was_esc = false;
    bool first_char_in_line = true;
    bool marker_taken = false;
    int raw_buf_ptr = ctx->raw_buf_index;
    int copy_buf_len = ctx->raw_buf_len;

    for (;;) {
        if (raw_buf_ptr >= copy_buf_len || need_data) {
            if (raw_buf_ptr > ctx->raw_buf_index)
                appendBinaryStringInfo(&ctx->line_buf, ctx->raw_buf + ctx->raw_buf_index,
                                       raw_buf_ptr - ctx->raw_buf_index);
            ctx->raw_buf_index = raw_buf_ptr;
            if (!CopyLoadRawBuf(ctx))
                hit_eof = true;
            raw_buf_ptr = 0;
            copy_buf_len = ctx->raw_buf_len;
            if (copy_buf_len <= 0) {
                result = true;
                break;
            }
            need_data = false;
        }

        const int prev_raw_ptr = raw_buf_ptr;
        const char *buf = ctx->raw_buf;
        char c = buf[raw_buf_ptr++];

        /*
         * need(n): n look-ahead bytes must be loaded; when they are not and
         * more input may come, rescan this byte after a reload. At the end
         * of the input the zero byte after the data is read instead.
         */
#define NEED_REFILL(n) (raw_buf_ptr + (n) > copy_buf_len && !hit_eof)
#define AT_EOF(n) (raw_buf_ptr + (n) > copy_buf_len && hit_eof)
#define REFILL_AND_RESCAN()           \
    {                                 \
        raw_buf_ptr = prev_raw_ptr;   \
        need_data = true;             \
        continue;                     \
    }

        if (csv) {
            if ((c == '\\' || c == '\r') && NEED_REFILL(1))
                REFILL_AND_RESCAN();
            if (in_quote && c == escapec)
                last_was_esc = !last_was_esc;
            if (c == quotec && !last_was_esc)
                in_quote = !in_quote;
            if (c != escapec)
                last_was_esc = false;
            if (in_quote && c == (ctx->eol_type == EOL_NL ? '\n' : '\r'))
                ctx->cur_lineno++;
        }

        if (c == '\r' && !in_quote) {
            if (ctx->eol_type == EOL_UNKNOWN || ctx->eol_type == EOL_CRNL) {
                if (NEED_REFILL(1))
                    REFILL_AND_RESCAN();
                if (buf[raw_buf_ptr] == '\n') {
                    raw_buf_ptr++;
                    ctx->eol_type = EOL_CRNL;
                } else {
                    if (ctx->eol_type == EOL_CRNL)
                        raise_line_end_error(QX_FUNCNAME_MACRO, ctx, true);
                    ctx->eol_type = EOL_CR;
                }
            } else if (ctx->eol_type == EOL_NL) {
                raise_line_end_error(QX_FUNCNAME_MACRO, ctx, true);
            }
            break;
        }
        if (c == '\n' && !in_quote) {
            if (ctx->eol_type == EOL_CR || ctx->eol_type == EOL_CRNL)
                raise_line_end_error(QX_FUNCNAME_MACRO, ctx, false);
            ctx->eol_type = EOL_NL;
            break;
        }

        if (c == '\\' && (!csv || first_char_in_line)) {
            if (NEED_REFILL(1))
                REFILL_AND_RESCAN();
            if (AT_EOF(1)) {
                /* A backslash that is the last byte stays in the last line. */
                raw_buf_ptr = copy_buf_len;
                result = true;
                break;
            }
            if (buf[raw_buf_ptr] == '.') {
                bool is_marker = true;
                int p = raw_buf_ptr + 1;
                char c2;
                if (ctx->eol_type == EOL_CRNL) {
                    if (p + 1 > copy_buf_len && !hit_eof)
                        REFILL_AND_RESCAN();
                    c2 = buf[p++];
                    if (c2 == '\n') {
                        if (!csv)
                            raise_marker_error(QX_FUNCNAME_MACRO, true);
                        is_marker = false;
                    } else if (c2 != '\r') {
                        if (!csv)
                            raise_marker_error(QX_FUNCNAME_MACRO, false);
                        is_marker = false;
                    }
                }
                if (is_marker) {
                    if (p + 1 > copy_buf_len && !hit_eof)
                        REFILL_AND_RESCAN();
                    c2 = buf[p++];
                    if (c2 != '\r' && c2 != '\n') {
                        if (!csv)
                            raise_marker_error(QX_FUNCNAME_MACRO, false);
                        is_marker = false;
                    } else if ((ctx->eol_type == EOL_NL && c2 != '\n') ||
                               (ctx->eol_type == EOL_CRNL && c2 != '\n') ||
                               (ctx->eol_type == EOL_CR && c2 != '\r')) {
                        raise_marker_error(QX_FUNCNAME_MACRO, true);
                    }
                }
                if (is_marker) {
                    /* The bytes before the marker are the last line; the rest is ignored. */
                    if (prev_raw_ptr > ctx->raw_buf_index)
                        appendBinaryStringInfo(&ctx->line_buf, ctx->raw_buf + ctx->raw_buf_index,
                                               prev_raw_ptr - ctx->raw_buf_index);
                    ctx->raw_buf_index = p > copy_buf_len ? copy_buf_len : p;
                    marker_taken = true;
                    result = true;
                    break;
                }
                /* CSV data: the scan goes on right after the backslash. */
            } else if (!csv) {
                /* The escaped byte goes with its backslash, so an escaped line end does not end the line. */
                raw_buf_ptr++;
            }
        }

        if (ctx->encoding_embeds_ascii && IS_HIGHBIT_SET(c)) {
            int mblen = qx_encoding_mblen(ctx->file_encoding, &buf[prev_raw_ptr]);
            if (NEED_REFILL(mblen - 1))
                REFILL_AND_RESCAN();
            if (AT_EOF(mblen - 1)) {
                raw_buf_ptr = copy_buf_len;
                result = true;
                break;
            }
            raw_buf_ptr += mblen - 1;
        }
        first_char_in_line = false;
#undef NEED_REFILL
#undef AT_EOF
#undef REFILL_AND_RESCAN
    }

    if (!marker_taken) {
        if (raw_buf_ptr > ctx->raw_buf_index)
            appendBinaryStringInfo(&ctx->line_buf, ctx->raw_buf + ctx->raw_buf_index,
                                   raw_buf_ptr - ctx->raw_buf_index);
        ctx->raw_buf_index = raw_buf_ptr;
    }
    return result;
}

bool CopyReadLine(CopyContext ctx)
{
    resetStringInfo(&ctx->line_buf);
    ctx->line_buf_converted = false;
    bool result = CopyReadLineText(ctx);
    if (result) {
        /* Past the end-of-data marker the client's remaining messages up to copy-done are ignored. */
        if (ctx->channel == COPY_NEW_FE) {
            do {
                ctx->raw_buf_index = ctx->raw_buf_len;
            } while (CopyLoadRawBuf(ctx));
        }
    } else {
        switch (ctx->eol_type) {
        case EOL_NL:
        case EOL_CR:
            Assert(ctx->line_buf.len >= 1);
            ctx->line_buf.len--;
            break;
        case EOL_CRNL:
            Assert(ctx->line_buf.len >= 2);
            ctx->line_buf.len -= 2;
            break;
        case EOL_UNKNOWN:
            Assert(false);
            break;
        }
        ctx->line_buf.data[ctx->line_buf.len] = '\0';
    }
    if (ctx->need_transcoding) {
        char *cvt = qx_any_to_server(ctx->line_buf.data, ctx->line_buf.len, ctx->file_encoding);
        if (cvt != ctx->line_buf.data) {
            resetStringInfo(&ctx->line_buf);
            appendStringInfoString(&ctx->line_buf, cvt);
            pfree(cvt);
        }
    }
    ctx->line_buf_converted = true;
    return result;
}

static int GetDecimalFromHex(char hex)
{
    if (isdigit((unsigned char) hex))
        return hex - '0';
    return tolower((unsigned char) hex) - 'a' + 10;
}

static inline bool is_octal(char c) { return c >= '0' && c <= '7'; }

static void raise_extra_data(const char *routine)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("extra data after last expected column")));
}

/* Starts splitting for the routine named: the field buffer holds every decoded field of the line without growing. */
static bool start_split(const char *routine, CopyContext ctx)
{
    if (ctx->max_fields <= 0) {
        if (ctx->line_buf.len != 0)
            raise_extra_data(routine);
        return false;
    }
    resetStringInfo(&ctx->attribute_buf);
    if (ctx->attribute_buf.capacity <= ctx->line_buf.len)
        enlargeStringInfo(&ctx->attribute_buf, ctx->line_buf.len);
    return true;
}

static void grow_fields(CopyContext ctx, int fieldno)
{
    if (fieldno >= ctx->max_fields) {
        ctx->max_fields *= 2;
        ctx->raw_fields = (char **) repalloc(ctx->raw_fields, (size_t) ctx->max_fields * sizeof(char *));
    }
}

int CopyReadAttributesText(CopyContext ctx)
{
    if (!start_split(QX_FUNCNAME_MACRO, ctx))
        return 0;
    const char delimc = ctx->delim[0];
    char *output_ptr = ctx->attribute_buf.data;
    const char *cur_ptr = ctx->line_buf.data;
    const char *line_end_ptr = ctx->line_buf.data + ctx->line_buf.len;
    int fieldno = 0;
    for (;;) {
        bool found_delim = false;
        bool saw_non_ascii = false;
        grow_fields(ctx, fieldno);
        const char *start_ptr = cur_ptr;
        ctx->raw_fields[fieldno] = output_ptr;
        for (;;) {
            if (cur_ptr >= line_end_ptr)
                break;
            char c = *cur_ptr++;
            if (c == delimc) {
                found_delim = true;
                break;
            }
            if (c == '\\') {
                if (cur_ptr >= line_end_ptr)
                    break;
                c = *cur_ptr++;
                switch (c) {
                case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                    int val = c - '0';
                    if (cur_ptr < line_end_ptr && is_octal(*cur_ptr)) {
                        val = (val << 3) + (*cur_ptr++ - '0');
                        if (cur_ptr < line_end_ptr && is_octal(*cur_ptr))
                            val = (val << 3) + (*cur_ptr++ - '0');
                    }
                    c = (char) (val & 0377);
                    if (c == '\0' || IS_HIGHBIT_SET(c))
                        saw_non_ascii = true;
                    break;
                }
                case 'x':
                    if (cur_ptr < line_end_ptr && isxdigit((unsigned char) *cur_ptr)) {
                        int val = GetDecimalFromHex(*cur_ptr++);
                        if (cur_ptr < line_end_ptr && isxdigit((unsigned char) *cur_ptr))
                            val = (val << 4) + GetDecimalFromHex(*cur_ptr++);
                        c = (char) (val & 0xff);
                        if (c == '\0' || IS_HIGHBIT_SET(c))
                            saw_non_ascii = true;
                    }
                    break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'v': c = '\v'; break;
                default: break;
                }
            }
            *output_ptr++ = c;
        }
        const char *end_ptr = found_delim ? cur_ptr - 1 : cur_ptr;
        int input_len = (int) (end_ptr - start_ptr);
        if (input_len == ctx->null_print_len && strncmp(start_ptr, ctx->null_print, (size_t) input_len) == 0)
            ctx->raw_fields[fieldno] = nullptr;
        else if (saw_non_ascii)
            qx_verifymbstr(ctx->raw_fields[fieldno], (int32) (output_ptr - ctx->raw_fields[fieldno]), false);
        *output_ptr++ = '\0';
        fieldno++;
        if (!found_delim)
            break;
    }
    ctx->attribute_buf.len = (int) (output_ptr - ctx->attribute_buf.data);
    return fieldno;
}

int CopyReadAttributesCSV(CopyContext ctx)
{
    if (!start_split(QX_FUNCNAME_MACRO, ctx))
        return 0;
    const char delimc = ctx->delim[0];
    const char quotec = ctx->quote[0];
    const char escapec = ctx->escape[0];
    char *output_ptr = ctx->attribute_buf.data;
    const char *cur_ptr = ctx->line_buf.data;
    const char *line_end_ptr = ctx->line_buf.data + ctx->line_buf.len;
    int fieldno = 0;
    for (;;) {
        bool found_delim = false;
        bool saw_quote = false;
        grow_fields(ctx, fieldno);
        const char *start_ptr = cur_ptr;
        const char *end_ptr = cur_ptr;
        ctx->raw_fields[fieldno] = output_ptr;
        bool field_done = false;
        while (!field_done) {
            /* unquoted piece */
            for (;;) {
                end_ptr = cur_ptr;
                if (cur_ptr >= line_end_ptr) {
                    field_done = true;
                    break;
                }
                char c = *cur_ptr++;
                if (c == delimc) {
                    found_delim = true;
                    field_done = true;
                    break;
                }
                if (c == quotec) {
                    saw_quote = true;
                    break;
                }
                *output_ptr++ = c;
            }
            if (field_done)
                break;
            /* quoted piece */
            for (;;) {
                end_ptr = cur_ptr;
                if (cur_ptr >= line_end_ptr)
                    ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("unterminated CSV quoted field")));
                char c = *cur_ptr++;
                if (c == escapec && cur_ptr < line_end_ptr && (*cur_ptr == escapec || *cur_ptr == quotec)) {
                    *output_ptr++ = *cur_ptr++;
                    continue;
                }
                if (c == quotec)
                    break;
                *output_ptr++ = c;
            }
        }
        *output_ptr++ = '\0';
        int input_len = (int) (end_ptr - start_ptr);
        if (!saw_quote && input_len == ctx->null_print_len &&
            strncmp(start_ptr, ctx->null_print, (size_t) input_len) == 0)
            ctx->raw_fields[fieldno] = nullptr;
        fieldno++;
        if (!found_delim)
            break;
    }
    ctx->attribute_buf.len = (int) (output_ptr - ctx->attribute_buf.data);
    return fieldno;
}

static void raise_bad_format(const char *routine, const char *message)
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("%s", message)));
}

/* The header check of BeginCopyFrom, whose errors these are. */
void CopyReadBinaryHeader(CopyContext ctx)
{
    char readSig[11];
    if (CopyGetData(ctx, readSig, 11, 11) != 11 || memcmp(readSig, BinarySignature, 11) != 0)
        raise_bad_format("BeginCopyFrom", "COPY file signature not recognized");
    int32 tmp;
    if (!CopyGetInt32(ctx, &tmp))
        raise_bad_format("BeginCopyFrom", "invalid COPY file header (missing flags)");
    ctx->file_has_oids = (tmp & (1 << 16)) != 0;
    tmp &= ~(1 << 16);
    if (((uint32) tmp >> 16) != 0)
        raise_bad_format("BeginCopyFrom", "unrecognized critical flags in COPY file header");
    if (!CopyGetInt32(ctx, &tmp) || tmp < 0)
        raise_bad_format("BeginCopyFrom", "invalid COPY file header (missing length)");
    while (tmp-- > 0) {
        if (CopyGetData(ctx, readSig, 1, 1) != 1)
            raise_bad_format("BeginCopyFrom", "invalid COPY file header (wrong length)");
    }
}

Datum CopyReadBinaryAttribute(CopyContext ctx, int column_no, ResolvedFunction *flinfo, Oid typioparam,
                              int32 typmod, bool *isnull)
{
    (void) column_no;
    int32 fld_size;
    if (!CopyGetInt32(ctx, &fld_size))
        raise_bad_format(QX_FUNCNAME_MACRO, "unexpected EOF in COPY data");
    if (fld_size == -1) {
        *isnull = true;
        return ReceiveFunctionCall(flinfo, nullptr, typioparam, typmod);
    }
    if (fld_size < 0)
        raise_bad_format(QX_FUNCNAME_MACRO, "invalid field size");
    resetStringInfo(&ctx->attribute_buf);
    enlargeStringInfo(&ctx->attribute_buf, fld_size);
    if (CopyGetData(ctx, ctx->attribute_buf.data, fld_size, fld_size) != fld_size)
        raise_bad_format(QX_FUNCNAME_MACRO, "unexpected EOF in COPY data");
    ctx->attribute_buf.len = fld_size;
    ctx->attribute_buf.data[fld_size] = '\0';
    ctx->attribute_buf.cursor = 0;
    Datum result = ReceiveFunctionCall(flinfo, &ctx->attribute_buf, typioparam, typmod);
    if (ctx->attribute_buf.cursor != ctx->attribute_buf.len)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("incorrect binary data format")));
    *isnull = false;
    return result;
}

char *limit_printout_length(const char *str)
{
    constexpr int MAX_COPY_DATA_DISPLAY = 100;
    int slen = (int) strlen(str);
    if (slen <= MAX_COPY_DATA_DISPLAY)
        return pstrdup(str);
    int len = qx_mbcliplen(str, slen, MAX_COPY_DATA_DISPLAY);
    char *res = (char *) palloc((size_t) len + 4);
    memcpy(res, str, (size_t) len);
    strcpy(res + len, "...");
    return res;
}
