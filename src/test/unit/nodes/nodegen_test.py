#!/usr/bin/env python3
"""Runs the node generator on fixture descriptions in a scratch tree.

The good fixture uses every field kind, a three-level family (head, member
of the head, member of that), a kind without fields and a custom function;
its generated copy and equality sources must compile warning-free against
the real headers. Each bad fixture must be refused with its message.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

GOOD_DEF = """\
header nodes/fixture.h

node Plan  ops=copy,out
    double      startup_cost  fmt=%.2f
    int32       plan_width
    scalar Cost total_cost  fmt=%.2f
    list        targetlist
    node Plan   lefttree
    bitmapset   extParam

node Scan : Plan plan  ops=copy,out
    Index       scanrelid

node SeqScan : Scan scan  ops=copy,out,read

node Sort : Plan plan  ops=copy,out
    int32       numCols
    array int16 sortColIdx  count=numCols
    array Oid   sortOperators  count=numCols
    array bool  nullsFirst  count=numCols

node MergeJoin : Plan plan  ops=copy,out
    list        mergeclauses
    array Oid   mergeFamilies  count=length(mergeclauses)
    array bool  mergeNullsFirst  count=length(mergeclauses)  fmt=%d
    int16       lo
    int16       hi
    array int32 widths  count=range(lo,hi)

node Join : Plan plan  ops=copy,out  infoname=JoinPlan
    int32       jointype

node NestLoop : Join join  ops=copy,out
    list        nestParams

node Path  ops=out
    custom out in src/backend/nodes/fixture_custom.cpp
    int32       rows

node IndexPath : Path path  ops=out
    int32       indexcols

node RelOptInfo  ops=copy,equal
    int16       min_attr
    int16       max_attr
    array int32 attr_width_cache  count=range(min_attr,max_attr)
    array Bitmapset* attr_needed_rels  count=range(min_attr,max_attr)  copy=skip equal=skip
    shared Plan subplan

node Expr tag=ExprNode ops=none

node Const : Expr xpr  ops=copy,equal
    int32       constlen
    datum       constvalue  len=constlen byval=constbyval isnull=constisnull
    bool        constisnull
    bool        constbyval
    location    location

node RelabelType : Expr xpr  ops=copy,equal
    node Expr   arg
    displayform relabelformat
    opfuncid    opfuncid
    string      name
    enum FixtureKind kind
    shared Const  target
    opaque FixtureCallback* callback  copy=skip equal=skip
    char        code
    int64       big
    uint16      flags
    value       val
    location    location

node A_Star  ops=copy,equal  fname=AStar

node A_Const  ops=copy,equal,out  fname=AConst  outname=AConst
    value       val
    location    location

node RangeTblRef  ops=out,read  outname=RTRef
    int32       rtindex

node Param : Expr xpr  ops=copy,equal,out,read
    int32       len
    bool        byval
    bool        isnull
    datum       value  len=len byval=byval isnull=isnull
    int32       n
    array Oid   oids  count=n
    array bool  flags  count=n
    array int16 cols  count=n
    char        code
    int64       big
    uint16      small
    double      ratio  fmt=%.4f
    scalar Cost cost  fmt=%.2f
    bitmapset   set
    string      name
    string      dbname  out=skip
    node Expr   arg
    list        args
    enum FixtureKind kind
    displayform form
    opfuncid    fn  read=zero
    location    location
    shared Const  target
    opaque FixtureCallback* cb  out=skip copy=skip equal=skip

node CheckpointStmt  ops=copy,equal

node PathKey  ops=copy,equal
    int32       x
    custom copy in src/backend/nodes/fixture_custom.cpp
"""

FIXTURE_H = """\
#pragma once
#include "corvex.h"
#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "nodes/value.h"
enum CallDisplayForm : int32 { COERCIONFORM_CALL = 0, COERCIONFORM_DONTCARE = 3 };
enum FixtureKind : int32 { FIXTURE_A = 0 };
using FixtureCallback = void (*)(int);
using Cost = double;
#include "nodes/fixture_structs.h"
"""

CUSTOM_CPP = ("PathKey *_copyPathKey(const PathKey *from);\n"
              "void _outPath();\nvoid _outPathInfo();\n")


def read(path):
    with open(path) as f:
        return f.read()


class Generator(unittest.TestCase):
    def make_tree(self, defs, custom=CUSTOM_CPP):
        root = tempfile.mkdtemp(prefix='nodegen')
        self.addCleanup(shutil.rmtree, root)
        defdir = os.path.join(root, 'src', 'include', 'nodes', 'defs')
        os.makedirs(defdir)
        shutil.copy(os.path.join(ARGS.srcdir, 'src', 'include', 'nodes', 'defs', 'tags.def'), defdir)
        for name, text in defs.items():
            with open(os.path.join(defdir, name), 'w') as f:
                f.write(text)
        with open(os.path.join(root, 'src', 'include', 'nodes', 'fixture.h'), 'w') as f:
            f.write(FIXTURE_H)
        os.makedirs(os.path.join(root, 'src', 'backend', 'nodes'))
        with open(os.path.join(root, 'src', 'backend', 'nodes', 'fixture_custom.cpp'), 'w') as f:
            f.write(custom)
        return root

    def run_gen(self, root):
        gen = os.path.join(ARGS.srcdir, 'src', 'backend', 'nodes', 'gen', 'gen_nodes.py')
        return subprocess.run([sys.executable, gen, '--srcdir', root,
                               '--include-dir', os.path.join(root, 'inc'),
                               '--source-dir', os.path.join(root, 'out'),
                               '--test-dir', os.path.join(root, 'test')],
                              capture_output=True, text=True)

    def test_good_descriptions_compile(self):
        root = self.make_tree({'fixture.def': GOOD_DEF})
        r = self.run_gen(root)
        self.assertEqual(r.returncode, 0, r.stderr)
        copy = read(os.path.join(root, 'out', 'nodes', 'copyfuncs.gen.cpp'))
        equal = read(os.path.join(root, 'out', 'nodes', 'equalfuncs.gen.cpp'))
        # Family heads are copied by their helpers, innermost head last.
        self.assertIn('static void CopyPlanFields(const Plan *from, Plan *newnode)', copy)
        self.assertIn('CopyPlanFields(&from->plan, &newnode->plan);', copy)
        self.assertIn('CopyScanFields(&from->scan, &newnode->scan);', copy)
        self.assertIn('newnode->sortColIdx = palloc_array<int16>(from->numCols);', copy)
        self.assertIn('newnode->target = from->target;', copy)
        self.assertNotIn('newnode->callback', copy)
        # Counts given as a list's length or a span of two fields.
        self.assertIn('newnode->mergeFamilies = palloc_array<Oid>(list_length(from->mergeclauses));', copy)
        self.assertIn('palloc_array<int32>((from->max_attr - from->min_attr + 1))', copy)
        self.assertIn('if ((a->max_attr - a->min_attr + 1) != (b->max_attr - b->min_attr + 1))', equal)
        structs = read(os.path.join(root, 'inc', 'nodes', 'fixture_structs.h'))
        self.assertIn('    FixtureCallback *callback;', structs)
        self.assertIn('    Cost total_cost;', structs)
        self.assertIn('    Bitmapset **attr_needed_rels;', structs)
        self.assertIn('    Plan plan;', structs)
        self.assertNotIn('PathKey *_copyPathKey(const PathKey *from)\n{', copy)
        self.assertIn('return _copyPathKey((const PathKey *) from);', copy)
        self.assertNotIn('_equalPlan', equal)
        self.assertNotIn('->location', equal)
        # A value held inside the node: its text copied, compared by the value rule.
        self.assertIn('newnode->val.val.str = from->val.val.str ? pstrdup(from->val.val.str) : nullptr;', copy)
        self.assertIn('if (!_equalValue(&a->val, &b->val))', equal)
        # fname= gives the documented function names.
        self.assertIn('A_Star *_copyAStar(', copy)
        self.assertIn('return _equalAStar((const A_Star *) a, (const A_Star *) b);', equal)
        out = read(os.path.join(root, 'out', 'nodes', 'outfuncs.gen.cpp'))
        rd = read(os.path.join(root, 'out', 'nodes', 'readfuncs.gen.cpp'))
        # Families write their shared run through one routine; readers take
        # the head fields in place.
        self.assertIn('static void _outPlanInfo(StringInfo str, const Plan *node)', out)
        self.assertIn('_outScanInfo(str, &node->scan);', out)
        # infoname= gives a head's run writer its documented name.
        self.assertIn('static void _outJoinPlanInfo(StringInfo str, const Join *node)\n{\n'
                      '    _outPlanInfo(str, &node->plan);', out)
        self.assertIn('_outJoinPlanInfo(str, &node->join);', out)
        self.assertNotIn('_outJoinInfo', out)
        self.assertIn('local_node->scan.plan.plan_width = (int32) read_int_field();', rd)
        self.assertIn('if (match("SEQSCAN", 7))', rd)
        self.assertNotIn('match("SORT"', rd)
        self.assertNotIn('dbname', rd)
        self.assertNotIn('cb', out.split('_outParam(')[1].split('}')[0])
        self.assertIn('local_node->fn = {};', rd)
        # Array counts from a list's length and a span; fmt= on the elements.
        self.assertIn('i < (int32) list_length(node->mergeclauses); i++)', out)
        self.assertIn('appendStringInfo(str, " %d", (int) node->mergeNullsFirst[i]);', out)
        self.assertIn('i < (int32) (node->hi - node->lo + 1); i++)', out)
        self.assertIn('local_node->oids = read_array_field<Oid>((int32) local_node->n, false);', rd)
        self.assertIn('local_node->flags = read_array_field<bool>((int32) local_node->n, true);', rd)
        # A head written by hand: its members call the hand-written run.
        hdr = read(os.path.join(root, 'inc', 'nodes', 'outfuncs_gen.h'))
        self.assertIn('void _outPathInfo(StringInfo str, const Path *node);', hdr)
        self.assertNotIn('static void _outPathInfo', out)
        self.assertIn('_outPathInfo(str, &node->path);', out)
        # The samples give the counts of their two-element arrays.
        samples = read(os.path.join(root, 'test', 'nodesamples.gen.cpp'))
        mj = samples.split('static Node *sample_MergeJoin(int depth)\n{')[1].split('\n}')[0]
        self.assertIn('node->mergeclauses = list_make2(makeInteger(1), makeInteger(2));', mj)
        self.assertIn('node->lo = 0;', mj)
        self.assertIn('node->hi = 1;', mj)
        self.assertIn('node->widths = palloc_array<int32>(2);', mj)
        # outname= gives the documented writer and reader names, also in the
        # dispatchers; a value field is written bare, the Null value as NULL.
        self.assertIn('void _outAConst(StringInfo str, const A_Const *node)', out)
        self.assertIn('_outAConst(str, (const A_Const *) obj);', out)
        self.assertIn('    if (node->val.type == T_Null)\n        appendStringInfoString(str, "NULL");\n'
                      '    else\n        _outValue(str, &node->val);', out)
        self.assertIn('RangeTblRef *_readRTRef()', rd)
        self.assertIn('return (Node *) _readRTRef();', rd)
        self.assertNotIn('_outA_Const', out)
        sources = [os.path.join(root, 'out', 'nodes', src)
                   for src in ('copyfuncs.gen.cpp', 'equalfuncs.gen.cpp', 'outfuncs.gen.cpp',
                               'readfuncs.gen.cpp')]
        sources.append(os.path.join(root, 'test', 'nodesamples.gen.cpp'))
        for src in sources:
            cmd = [ARGS.cxx, '-std=c++20', '-fsyntax-only', '-Wall', '-Wextra', '-Werror',
                   '-Wno-missing-field-initializers',
                   '-I', os.path.join(root, 'inc'), '-I', os.path.join(root, 'src', 'include'),
                   '-I', os.path.join(root, 'test'),
                   '-I', os.path.join(ARGS.srcdir, 'src', 'include'),
                   '-I', os.path.join(ARGS.builddir, 'include'),
                   # the settings' declarations the server headers include
                   '-I', os.path.join(ARGS.builddir, 'include', 'generated'),
                   src]
            c = subprocess.run(cmd, capture_output=True, text=True)
            self.assertEqual(c.returncode, 0, c.stderr)

    def test_listing_names_one_header_per_file(self):
        root = self.make_tree({'fixture.def': GOOD_DEF})
        gen = os.path.join(ARGS.srcdir, 'src', 'backend', 'nodes', 'gen', 'gen_nodes.py')
        r = subprocess.run([sys.executable, gen, '--srcdir', root, '--list-outputs'],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('header nodes/fixture_structs.h', r.stdout.splitlines())
        self.assertIn('source nodes/copyfuncs.gen.cpp', r.stdout.splitlines())

    def test_bad_descriptions_are_refused(self):
        head = 'header nodes/fixture.h\n'
        cases = [
            ('node Var\n    int32 x\n', 'needs ops='),
            ('node Var ops=copy\n    widget x\n', 'unknown field kind or type widget'),
            ('node Var ops=copy\n    int32 x  colour=red\n', 'unknown attribute colour'),
            ('node Var ops=copy\n    int32 x\n    int32 x\n', 'field x twice'),
            ('node Var ops=copy\n    datum v len=l\n    int32 l\n', 'datum needs byval='),
            ('node Var ops=copy\n    array int16 a\n', 'array needs count='),
            ('node Var ops=copy\n    array int16 a count=length(l)\n', 'array needs count='),
            ('node Var ops=copy\n    int32 n\n    array int16 a count=length(n)\n',
             'length() of a field that is not a list'),
            ('node Var ops=copy\n    int32 lo\n    array int16 a count=range(lo,hi)\n',
             'array needs count='),
            ('node Var ops=out\n    double d\n', 'a written double needs fmt='),
            ('node Widget ops=copy\n', 'no tag number for Widget'),
            ('node Var ops=out\n    scalar Cost c\n', 'a written scalar Cost needs fmt='),
            ('node Var : Plan plan ops=copy\nnode Plan ops=copy\n', 'must be described first'),
            ('node Var ops=copy\n    custom copy in src/backend/nodes/nowhere.cpp\n', 'does not exist'),
            ('node Var ops=copy\n    custom copy in src/backend/nodes/fixture_custom.cpp\n',
             '_copyVar not found'),
            ('node Var ops=equal\n    custom copy in src/backend/nodes/fixture_custom.cpp\n',
             'custom copy for a kind without copy'),
            ('node Var ops=copy,equal\nhandmade Var tags=Var copy=_copyVar\n', 'already dispatched'),
            ('node Var ops=copy\nnode Var ops=copy\n', 'described twice'),
            ('node A_Star ops=copy fname=AStar\n    custom copy in src/backend/nodes/fixture_custom.cpp\n',
             '_copyAStar not found'),
            ('node Var ops=out,read\n    datum v len=l byval=b isnull=n\n    int32 l\n'
             '    bool b\n    bool n\n', 'b must come before v for the reader'),
            ('node Var ops=out,read\n    int16 a\n    array int16 c count=n\n    int32 n\n',
             'n must come before c for the reader'),
            ('node Var ops=out\n    opaque Widget* w\n', 'an opaque field has no text form'),
            ('node A_Const ops=out,read\n    value val\n', 'a value field has no reader'),
            ('node A_Const ops=out outname=AConst\n    custom out in src/backend/nodes/fixture_custom.cpp\n',
             '_outAConst not found'),
            ('node Var ops=out\n    int32 n\n    array Bitmapset* a count=n\n',
             'an array of pointers has no text form'),
            ('node Var ops=out\n    int32 n\n    array bool a count=n fmt=%.2f\n',
             'unsupported array element fmt'),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                root = self.make_tree({'fixture.def': head + text})
                r = self.run_gen(root)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)

    def test_hand_written_head_needs_its_run(self):
        text = ('header nodes/fixture.h\n'
                'node Path ops=out\n    custom out in src/backend/nodes/fixture_custom.cpp\n'
                '    int32 rows\nnode IndexPath : Path path ops=out\n')
        r = self.run_gen(self.make_tree({'fixture.def': text}, custom='void _outPath();\n'))
        self.assertNotEqual(r.returncode, 0)
        self.assertIn('_outPathInfo not found', r.stderr)


if __name__ == '__main__':
    ap = argparse.ArgumentParser()
    ap.add_argument('--srcdir', required=True)
    ap.add_argument('--builddir', required=True)
    ap.add_argument('--cxx', required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
