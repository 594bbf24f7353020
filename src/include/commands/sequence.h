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

struct CreateSeqStmt;
struct AlterSeqStmt;
struct varlena;
/* CREATE SEQUENCE: the relation of kind 'S' with its one-row page. */
void DefineSequence(CreateSeqStmt *stmt);
/* ALTER SEQUENCE: rewrites the row in place (not undone by an abort); owner only. */
void AlterSequence(AlterSeqStmt *stmt);
/* TRUNCATE ... RESTART IDENTITY: a new file holding the row at its start value; transactional. */
void ResetSequence(Oid seq_relid);
/* nextval of a sequence named by text (a possibly qualified name), for server modules. */
int64 nextval(varlena *seqname);
