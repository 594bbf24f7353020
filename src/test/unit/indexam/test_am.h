// A small index access method for the tests of the generic index interface:
// entries of up to two int4-like columns kept in memory, in insertion order.
// The tests and the module (module/test_am_module.cpp) share these records;
// the index's rd_amcache points at its TestAmIndex.
#pragma once

#include "corvex.h"

#include "access/genam.h"

#define TEST_AM_MAX_ENTRIES 64

struct TestAmEntry {
    ItemPointerData tid;
    Datum values[2];
    bool nulls[2];
    bool killed;
};

// What the method holds and what it saw of its callers.
struct TestAmIndex {
    TestAmEntry entries[TEST_AM_MAX_ENTRIES];
    int count;
    bool lossy;                  // every returned entry asks for a recheck
    bool insert_answer;          // what aminsert returns
    UniqueCheckMode last_check;  // the mode of the last insert
    Relation last_heap;          // the heap relation of the last insert
    int killed_by_scans;         // entries marked killed on a kill-prior request
    int endscans;
    int rescans;
    int gettuple_calls;
    bool kill_prior_seen;        // the last amgettuple call came with kill_prior set
    Oid last_collation;          // the collation of the last call
};

// The private state of one scan: the position of the entry returned last.
struct TestAmScan {
    int pos;   // -1 before the first entry
    int mark;
};

// Function identifiers of the method's entry points in the test catalog.
constexpr Oid kTestAmInsert = 75001, kTestAmBeginscan = 75002, kTestAmGettuple = 75003,
              kTestAmGetbitmap = 75004, kTestAmRescan = 75005, kTestAmEndscan = 75006,
              kTestAmMarkpos = 75007, kTestAmRestrpos = 75008, kTestAmBulkdelete = 75009,
              kTestAmVacuumcleanup = 75010, kTestAmCanreturn = 75011;
