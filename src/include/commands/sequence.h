/*
 * Sequence generators: CREATE SEQUENCE, nextval and relatives, and the WAL
 * record that carries a sequence's page.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Sequence record (resource manager 15), given the position past its end. */
void seq_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Sequence record to buf. */
void seq_desc(StringInfo buf, uint8 xl_info, char *rec);
