/*
 * Instrumentation of plan nodes: each loop of a node is a series of
 * intervals (one per call that returns rows); a loop ends at a rescan or
 * when EXPLAIN collects the figures.
 */
#include "corvex.h"

#include "executor/instrument.h"
#include "utils/memutils.h"

#include <sys/time.h>

// Running totals of block activity. Nodes with needBufferUsage copy them in InstrStartNode and
// take the difference in InstrStopNode, so only the distance between two readings matters here and
// the totals need no reset between nodes.
BufferUsageCounters qxBufferUsage;

namespace {

// Adds the interval add - sub to dst and brings tv_usec back into 0..999999. From a zero dst, {5,
// 100000} - {4, 900000} first gives {1, -800000}; one borrow turns that into {0, 200000}.
void add_time(InstrTime *dst, const InstrTime &add, const InstrTime &sub)
{
    dst->tv_sec += add.tv_sec - sub.tv_sec;
    dst->tv_usec += add.tv_usec - sub.tv_usec;
    while (dst->tv_usec < 0) {
        dst->tv_usec += 1000000;
        dst->tv_sec--;
    }
    while (dst->tv_usec >= 1000000) {
        dst->tv_usec -= 1000000;
        dst->tv_sec++;
    }
}

} // namespace

void InstrTimeSetCurrent(InstrTime *t)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    t->tv_sec = tv.tv_sec;
    t->tv_usec = tv.tv_usec;
}

void InstrTimeAccumDiff(InstrTime *acc, const InstrTime &a, const InstrTime &b)
{
    add_time(acc, a, b);
}

ExecInstrumentation *InstrAlloc(int count, int instrument_options)
{
    auto *instr = (ExecInstrumentation *) palloc0((Size) count * sizeof(ExecInstrumentation));
    // palloc0 leaves startTime zero, which is the mark for "not started". With neither option set
    // both flags stay false, and only tuples and loops are counted.
    if (instrument_options & (INSTRUMENT_TIMER | INSTRUMENT_BUFFERS)) {
        bool need_timer = (instrument_options & INSTRUMENT_TIMER) != 0;
        bool need_buffers = (instrument_options & INSTRUMENT_BUFFERS) != 0;
        for (int i = 0; i < count; i++) {
            instr[i].needTimer = need_timer;
            instr[i].needBufferUsage = need_buffers;
        }
    }
    return instr;
}

void InstrStartNode(ExecInstrumentation *instr)
{
    if (instr->needTimer) {
        // A pending start is kept, so after a doubled call the interval still runs from the first
        // one.
        if (InstrTimeIsZero(instr->startTime))
            InstrTimeSetCurrent(&instr->startTime);
        else
            elog(DEBUG2, "InstrStartNode called twice in a row");
    }
    if (instr->needBufferUsage)
        instr->bufferUsageStart = qxBufferUsage;
}

void InstrStopNode(ExecInstrumentation *instr, double nTuples)
{
    instr->tupleCount += nTuples;

    if (instr->needTimer) {
        if (InstrTimeIsZero(instr->startTime)) {
            elog(DEBUG2, "InstrStopNode called without start");
            return;
        }
        InstrTime endTime;
        InstrTimeSetCurrent(&endTime);
        add_time(&instr->counter, endTime, instr->startTime);
        // Zeroing startTime closes the interval; otherwise the next InstrStartNode would take the
        // node for already started.
        instr->startTime = {0, 0};
    }

    if (instr->needBufferUsage)
        BufferUsageAccumDiff(&instr->bufferUsage, &qxBufferUsage, &instr->bufferUsageStart);

    // At the first stop of a loop counter holds just one interval, which is the time to the first
    // return. Later stops add to counter but leave firstTuple alone.
    if (!instr->running) {
        instr->running = true;
        instr->firstTuple = InstrTimeGetDouble(instr->counter);
    }
}

void InstrEndLoop(ExecInstrumentation *instr)
{
    // Without a completed stop there is no loop to close, so a node that never ran keeps nloops at
    // zero.
    if (!instr->running)
        return;
    if (!InstrTimeIsZero(instr->startTime))
        elog(DEBUG2, "InstrEndLoop called on running node");

    instr->startup += instr->firstTuple;
    instr->total += InstrTimeGetDouble(instr->counter);
    instr->ntuples += instr->tupleCount;
    instr->nloops += 1;

    // The per-loop figures start again from zero, while bufferUsage is left alone and keeps adding
    // up over all loops.
    instr->running = false;
    instr->startTime = {0, 0};
    instr->counter = {0, 0};
    instr->firstTuple = 0;
    instr->tupleCount = 0;
}

void BufferUsageAccumDiff(BufferUsageCounters *dst, const BufferUsageCounters *add, const BufferUsageCounters *sub)
{
    dst->shared_blks_hit += add->shared_blks_hit - sub->shared_blks_hit;
    dst->shared_blks_read += add->shared_blks_read - sub->shared_blks_read;
    dst->shared_blks_dirtied += add->shared_blks_dirtied - sub->shared_blks_dirtied;
    dst->shared_blks_written += add->shared_blks_written - sub->shared_blks_written;
    dst->local_blks_hit += add->local_blks_hit - sub->local_blks_hit;
    dst->local_blks_read += add->local_blks_read - sub->local_blks_read;
    dst->local_blks_dirtied += add->local_blks_dirtied - sub->local_blks_dirtied;
    dst->local_blks_written += add->local_blks_written - sub->local_blks_written;
    dst->temp_blks_read += add->temp_blks_read - sub->temp_blks_read;
    dst->temp_blks_written += add->temp_blks_written - sub->temp_blks_written;
    add_time(&dst->blk_read_time, add->blk_read_time, sub->blk_read_time);
    add_time(&dst->blk_write_time, add->blk_write_time, sub->blk_write_time);
}
