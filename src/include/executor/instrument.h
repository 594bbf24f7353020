/*
 * Instrumentation of plan nodes, triggers and whole queries: rows, loops,
 * time and buffer usage, for EXPLAIN ANALYZE and statistics modules.
 */
#pragma once

#include "corvex.h"

/* A time value, kept normalised: microseconds between 0 and 999999. */
struct InstrTime {
    int64 tv_sec;
    int64 tv_usec;
};

/* Block counts of this process, and the time spent reading and writing blocks under track_io_timing. */
struct BufferUsageCounters {
    int64 shared_blks_hit;
    int64 shared_blks_read;
    int64 shared_blks_dirtied;
    int64 shared_blks_written;
    int64 local_blks_hit;
    int64 local_blks_read;
    int64 local_blks_dirtied;
    int64 local_blks_written;
    int64 temp_blks_read;
    int64 temp_blks_written;
    InstrTime blk_read_time;
    InstrTime blk_write_time;
};

/* The process-wide counters, incremented by the buffer manager and temporary files. */
extern BufferUsageCounters qxBufferUsage;

/* Instrumentation options: any non-zero value counts rows and loops. */
constexpr int32 INSTRUMENT_TIMER = 1;
constexpr int32 INSTRUMENT_BUFFERS = 2;
constexpr int32 INSTRUMENT_ROWS = 4;

struct ExecInstrumentation {
    bool needTimer;
    bool needBufferUsage;
    bool running;          /* the current loop has produced its first interval */
    InstrTime startTime;   /* start of the open interval; zero when none */
    InstrTime counter;     /* time of the current loop */
    double firstTuple;     /* seconds from the loop's start to the end of its first interval */
    double tupleCount;     /* rows of the current loop */
    BufferUsageCounters bufferUsageStart;
    double startup;        /* over finished loops: first-row times */
    double total;          /* over finished loops: loop times */
    double ntuples;
    double nloops;
    double nfiltered1;     /* rows removed by the first filter */
    double nfiltered2;     /* rows removed by the second, node-specific one */
    BufferUsageCounters bufferUsage;
};

/* count zero-filled records in the current memory context, timing and buffers as the options ask. */
ExecInstrumentation *InstrAlloc(int count, int instrument_options);
void InstrStartNode(ExecInstrumentation *instr);
void InstrStopNode(ExecInstrumentation *instr, double nTuples);
void InstrEndLoop(ExecInstrumentation *instr);
/* dst += add - sub, counter by counter. */
void BufferUsageAccumDiff(BufferUsageCounters *dst, const BufferUsageCounters *add, const BufferUsageCounters *sub);

/* The current time of day; the difference a - b added to *acc, normalised. */
void InstrTimeSetCurrent(InstrTime *t);
void InstrTimeAccumDiff(InstrTime *acc, const InstrTime &a, const InstrTime &b);
static inline double InstrTimeGetDouble(const InstrTime &t) { return (double) t.tv_sec + (double) t.tv_usec / 1000000.0; }
static inline bool InstrTimeIsZero(const InstrTime &t) { return t.tv_sec == 0 && t.tv_usec == 0; }
