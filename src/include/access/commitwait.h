/*
 * Commits visible before they are durable.
 *
 * A commit that must be durable becomes visible and lets go of its locks as
 * soon as its record is inserted, and flushes after that; its client hears
 * of it only once the flush is done. Whoever sees such a commit must not
 * tell a client (nor write a file, nor end a transaction of its own) until
 * that flush is done too, or a crash could take back what was told.
 *
 * Every commit a process learns of is found in the commit log, which hands
 * back the commit record's position (NoteCommittedLSN), whether through a
 * snapshot, a unique check, a row re-read after a lock wait or a
 * notification: the shortcuts that skip the lookup trust only durable
 * commits (a commit hint bit waits for the flush, a page is all-visible only
 * with its hints, vacuum freezes only once what it saw is durable, and a
 * deletion not yet durable keeps its tuple, EarlyCommitNotDurable).
 * PublishEarlyCommit raises the shared position to the commit record's end
 * before the commit becomes visible anywhere; the position tells such
 * commits from asynchronous ones, whose readers do not wait.
 * WaitForSeenCommits makes everything noted durable; when nothing is pending
 * it is one comparison. A writer's lookups of what it builds on note a
 * dependency instead (CommitDependencyScope below).
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

/* The shared position, as one word (log id high); in shared memory, read and raised atomically. */
extern uint64 *EarlyCommitEnd;

void PublishEarlyCommit(XLogRecPtr end);
void NoteCommittedLSN(XLogRecPtr lsn);

/*
 * A transaction with an xid that builds on another's commit (the row it
 * updates or locks, the key its unique check meets, the row re-read after a
 * lock wait) has a later commit record, so its own flush covers what it
 * found: such lookups note into CommitDependencyEnd, not SeenCommitEnd, and
 * what it sends meanwhile does not wait. Reads under a snapshot still do.
 * An error, and a transaction end other than a commit that flushed past it,
 * turn the dependency into a wait (PromoteCommitDependency).
 */
extern XLogRecPtr CommitDependencyEnd;
extern int CommitDependencyDepth;
struct CommitDependencyScope {
    CommitDependencyScope() { CommitDependencyDepth++; }
    ~CommitDependencyScope() { CommitDependencyDepth--; }
    CommitDependencyScope(const CommitDependencyScope &) = delete;
    CommitDependencyScope &operator=(const CommitDependencyScope &) = delete;
};
void PromoteCommitDependency();

/*
 * A writing statement the client sent (INSERT, UPDATE, DELETE) reads under
 * its snapshot what it builds on. What it notes is held in StatementReadEnd
 * and at its end becomes a dependency when the transaction has an xid (its
 * commit record comes later and covers it; the command tag counts its own
 * writes), or a wait when it has none.
 */
extern XLogRecPtr StatementReadEnd;
extern bool InWritingStatement;
void EndWritingStatement();
struct WritingStatementScope {
    bool saved = InWritingStatement;
    WritingStatementScope() { InWritingStatement = true; }
    ~WritingStatementScope()
    {
        InWritingStatement = saved;
        if (!saved)
            EndWritingStatement();
    }
    WritingStatementScope(const WritingStatementScope &) = delete;
    WritingStatementScope &operator=(const WritingStatementScope &) = delete;
};

/*
 * Before a message that may carry what was read (a row, a notice, an error,
 * COPY data: anything but the replies that carry only tags and states) is
 * queued for the client, or before data is written out to a file: what the
 * transaction built on becomes a wait too.
 */
inline bool MessageCarriesOnlyTags(char msgtype)
{
    switch (msgtype) {
        case 'C': /* command complete */
        case 'Z': /* ready for query */
        case '1': /* parse complete */
        case '2': /* bind complete */
        case '3': /* close complete */
        case 'n': /* no data */
        case 'I': /* empty query */
        case 's': /* portal suspended */
            return true;
        default:
            return false;
    }
}
inline void BeforeTellingWhatWasRead()
{
    if (CommitDependencyEnd.xrecoff != 0 || StatementReadEnd.xrecoff != 0)
        PromoteCommitDependency();
}
/* At the end of a commit whose own record, flushed, ends at flushed (invalid when none was). */
void EndCommitDependency(XLogRecPtr flushed);
/* Whether xid's commit, found in the commit log, was made visible early and is not durable yet. */
bool EarlyCommitNotDurable(TransactionId xid);

extern XLogRecPtr SeenCommitEnd;
void WaitForSeenCommitsSlow();
inline void WaitForSeenCommits()
{
    if (SeenCommitEnd.xrecoff != 0)
        WaitForSeenCommitsSlow();
}
/* Writing out to a file what was read: waits for all it saw and built on. */
inline void WaitBeforeWritingOut()
{
    BeforeTellingWhatWasRead();
    WaitForSeenCommits();
}

/*
 * The commit's own flush: at the end of CommitTransaction, once its locks
 * are released (FinishCommitFlush, which also waits for the commits the
 * transaction saw), and in COMMIT PREPARED before the state file goes
 * (FlushEarlyCommit).
 */
void FinishCommitFlush();
void FlushEarlyCommit(XLogRecPtr end);
/* Whether COMMIT PREPARED of a transaction dropping nrels files may be visible before its flush. */
bool PreparedCommitVisibleBeforeFlush(int nrels);

/*
 * Test support: when set, a commit flushes its record before it becomes
 * visible and lets go of its locks (the slower order whose results the
 * usual one must match).
 */
extern bool XactCommitFlushFirst;
