// An index descriptor for tests of index code: what the relation cache
// will build from the catalogs (the qx_index row, the access-method row,
// the entry-point cache, the per-column operator-class data and the index's
// memory context), with its own storage, registered with the relation cache.
#pragma once

#include "corvex.h"

#include "access/itup.h"
#include "access/tupdesc.h"
#include "miscadmin.h"
#include "support/buffer_relation.h"
#include "utils/memutils.h"
#include "utils/relcache.h"

#include <cstring>
#include <initializer_list>
#include <vector>

class IndexTestRelation {
  public:
    // An index of heap's columns (heap column numbers, in index column order)
    // under the access method am; each column's operator-class input type is
    // the heap column's type, every support procedure 0 until set_support.
    IndexTestRelation(Oid relid, Relation heap, std::initializer_list<int16> heap_columns,
                      const FormData_qx_am &am, const char *name = "t_idx")
        : storage_(relid), am_(am), index_row_(sizeof(FormData_qx_index) + INDEX_MAX_KEYS * sizeof(int16))
    {
        int natts = int(heap_columns.size());
        class_ = *storage_.get()->rd_rel;
        class_.relkind = 'i';
        memset(&aminfo_, 0, sizeof(aminfo_));
        Form_qx_index index = row();
        memset(index, 0, index_row_.size());
        index->indexrelid = relid;
        index->indrelid = RelationGetRelid(heap);
        index->indnatts = int16(natts);
        index->indisvalid = index->indisready = true;
        int i = 0;
        for (int16 column : heap_columns)
            index->indkey.values[i++] = column;
        index->indkey.dim1 = natts;

        Relation rel = storage_.get();
        snprintf(NameStr(class_.relname), NAMEDATALEN, "%s", name);
        rel->rd_id = relid;
        rel->rd_lockInfo.lockRelId = {relid, MyDatabaseId}; // what relation_open locks

        rel->rd_rel = &class_;
        rel->rd_index = index;
        rel->rd_am = &am_;
        rel->rd_aminfo = &aminfo_;
        rel->rd_indexcxt = AllocSetContextCreate(TopMemoryContext, name, ALLOCSET_SMALL_SIZES);
        MemoryContext old = MemoryContextSwitchTo(rel->rd_indexcxt);
        rel->rd_att = CreateTemplateTupleDesc(natts, false);
        i = 0;
        for (int16 column : heap_columns) {
            const FormData_qx_attribute *att = RelationGetDescr(heap)->attrs[column - 1];
            TupleDescInitEntry(rel->rd_att, int16(i + 1), NameStr(att->attname), att->atttypid, -1, 0);
            opcintype_.push_back(att->atttypid);
            i++;
        }
        MemoryContextSwitchTo(old);
        opfamily_.assign(size_t(natts), InvalidOid);
        indoption_.assign(size_t(natts), 0);
        indcollation_.assign(size_t(natts), InvalidOid);
        support_.assign(size_t(natts * am.amsupport), InvalidOid);
        supportinfo_.assign(support_.size(), ResolvedFunction{});
        rel->rd_opfamily = opfamily_.data();
        rel->rd_opcintype = opcintype_.data();
        rel->rd_support = support_.data();
        rel->rd_supportinfo = supportinfo_.data();
        rel->rd_indoption = indoption_.data();
        rel->rd_indcollation = indcollation_.data();
        RelationCacheInsertBuilt(rel);
    }
    ~IndexTestRelation()
    {
        RelationCacheRemoveBuilt(storage_.get()->rd_id);
        MemoryContextDelete(storage_.get()->rd_indexcxt);
    }
    IndexTestRelation(const IndexTestRelation &) = delete;
    IndexTestRelation &operator=(const IndexTestRelation &) = delete;

    Relation rel() { return storage_.get(); }
    Form_qx_index row() { return reinterpret_cast<Form_qx_index>(index_row_.data()); }
    // Support procedure procnum (from 1) of index column attnum (from 1).
    void set_support(int attnum, int procnum, RegProcedure procedure)
    {
        support_[size_t(am_.amsupport * (attnum - 1) + (procnum - 1))] = procedure;
    }
    void set_opfamily(int attnum, Oid opfamily) { opfamily_[size_t(attnum - 1)] = opfamily; }
    void set_opcintype(int attnum, Oid type) { opcintype_[size_t(attnum - 1)] = type; }
    void set_indoption(int attnum, int16 option) { indoption_[size_t(attnum - 1)] = option; }
    void set_collation(int attnum, Oid collation) { indcollation_[size_t(attnum - 1)] = collation; }

  private:
    BufferTestRelation storage_;
    FormData_qx_class class_;
    FormData_qx_am am_;
    RelationAmInfo aminfo_;
    std::vector<char> index_row_;
    std::vector<Oid> opfamily_, opcintype_, indcollation_;
    std::vector<RegProcedure> support_;
    std::vector<ResolvedFunction> supportinfo_;
    std::vector<int16> indoption_;
};
