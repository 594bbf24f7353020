// Drives a B-tree scan the way the access method's entry points do: a scan
// handle with the B-tree's private state (tuple workspace included), the
// array keys expanded at rescan, then _bt_first/_bt_next per combination of
// array elements. Results are the int4 keys (or heap positions) returned.
#pragma once

#include "nbtree/btree_index.h"

#include <functional>
#include <optional>
#include <vector>

// Scan-key flags, strategy and argument for one condition on column attno.
struct KeySpec {
    int16 attno = 1;
    uint16 strategy = BTEqualStrategyNumber;
    Datum argument = 0;
    int flags = 0;
    Oid subtype = InvalidOid;
};

class BtreeTestScan {
  public:
    BtreeTestScan(Relation index, const std::vector<KeySpec> &keys)
    {
        scan_ = RelationGetIndexScan(index, int(keys.size()), 0);
        so_ = palloc0_object<BTreeScanState>();
        if (!keys.empty())
            so_->prep_keys = static_cast<ScanKey>(palloc(keys.size() * sizeof(ScanKeyData)));
        so_->current_tuples = static_cast<char *>(palloc(2 * BLCKSZ));
        so_->marked_tuples = so_->current_tuples + BLCKSZ;
        so_->mark_item_index = -1;
        scan_->am_state = so_;
        scan_->want_index_tuple = true;
        for (size_t i = 0; i < keys.size(); i++)
            init_key(index, &scan_->keys[i], keys[i]);
    }
    ~BtreeTestScan() { drop_position(); }
    BtreeTestScan(const BtreeTestScan &) = delete;
    BtreeTestScan &operator=(const BtreeTestScan &) = delete;

    IndexScanDesc scan() { return scan_; }
    BTScanOpaque state() { return so_; }

    // The operator of the column's family for (column type, key type) and the strategy, as the planner finds it.
    static void init_key(Relation index, ScanKey key, const KeySpec &k)
    {
        Oid opcintype = index->rd_opcintype[k.attno - 1];
        Oid right = OidIsValid(k.subtype) ? k.subtype : opcintype;
        Oid proc = InvalidOid;
        if (!(k.flags & SK_ISNULL) || (k.flags & SK_SEARCHARRAY)) {
            Oid op = get_opfamily_member(index->rd_opfamily[k.attno - 1], opcintype, right, int16(k.strategy));
            proc = OidIsValid(op) ? get_opcode(op) : InvalidOid;
        }
        ScanKeyEntryInitialize(key, k.flags, k.attno, k.strategy, k.subtype, index->rd_indcollation[k.attno - 1], proc,
                               k.argument);
    }

    // Every key the scan returns in dir, array combinations included (null keys as INT32_MIN);
    // those kill accepts are reported dead, as the executor reports entries of dead rows.
    std::vector<int32> keys(ScanDirectionKind dir, const std::function<bool(int32)> &kill = nullptr)
    {
        std::vector<int32> out;
        run(dir, [&] {
            bool isnull;
            Datum d = index_getattr(scan_->index_tuple, 1, RelationGetDescr(scan_->index_relation), &isnull);
            out.push_back(isnull ? INT32_MIN : DatumGetInt32(d));
            if (kill && kill(out.back())) {
                if (so_->killed_items == nullptr)
                    so_->killed_items = static_cast<int *>(palloc(MaxIndexTuplesPerPage * sizeof(int)));
                so_->killed_items[so_->killed_count++] = so_->current_pos.item_index;
            }
        });
        return out;
    }
    // The column-1 and column-2 keys returned, for two-column indexes.
    std::vector<std::pair<int32, int32>> pairs(ScanDirectionKind dir)
    {
        std::vector<std::pair<int32, int32>> out;
        TupleDesc desc = RelationGetDescr(scan_->index_relation);
        run(dir, [&] {
            bool n1, n2;
            int32 a = DatumGetInt32(index_getattr(scan_->index_tuple, 1, desc, &n1));
            int32 b = DatumGetInt32(index_getattr(scan_->index_tuple, 2, desc, &n2));
            out.emplace_back(a, b);
        });
        return out;
    }

    template <typename F> void run(ScanDirectionKind dir, F each)
    {
        _bt_preprocess_array_keys(scan_);
        if (so_->array_key_count < 0)
            return;
        if (so_->array_key_count > 0)
            _bt_start_array_keys(scan_, dir);
        do {
            drop_position();
            bool found = _bt_first(scan_, dir);
            while (found) {
                each();
                found = _bt_next(scan_, dir);
            }
        } while (so_->array_key_count > 0 && _bt_advance_array_keys(scan_, dir));
        drop_position();
    }

  private:
    void drop_position()
    {
        if (BTScanPosIsValid(so_->current_pos))
            ReleaseBuffer(so_->current_pos.buffer);
        so_->current_pos.buffer = InvalidBuffer;
    }

    IndexScanDesc scan_;
    BTScanOpaque so_;
};

// The heap position the tests give the n-th entry.
inline ItemPointerData test_tid(uint32 n)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, n / 200, OffsetNumber(n % 200 + 1));
    return tid;
}
