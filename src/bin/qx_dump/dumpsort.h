/*
 * The order of a logical dump: each entry after the entries it depends on,
 * by qx_depend and by what the catalog reader records (see tie()), within
 * its section; where nothing orders two entries they keep the reader's
 * order, by kind and name, so that a dump of the same database is the same.
 */
#pragma once

#include "dumpcatalog.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dumpcat {

/*
 * Puts the entries in that order and fills in each one's deps. A loop
 * through a view's body is broken by making the view first as a stand-in
 * with its columns and giving it its body in a later entry, one through a
 * domain's checks by adding them in a later entry; another loop is
 * reported and its entries keep the reader's order.
 */
void sort_entries(ZQconn *conn, std::vector<Entry> &entries);

/* A row of qx_depend: row obj depends on row ref ("catalog:oid") in the way type says ('n', 'a', 'i', 'e'). */
struct DependLink {
    std::string obj, ref;
    char type;
};

/* The same, with the dependencies given. */
void sort_entries(std::vector<Entry> &entries, const std::vector<DependLink> &links);

} // namespace dumpcat

namespace dumpcat {

/*
 * What a parallel restore may start next among its items (entries of one
 * phase, in their order): an item whose dependencies among the items are
 * done, and which works on no object that a running item works on (the
 * objects an entry depends on, other than the shared ones given, such as
 * schemas): two entries on one table, an index and a key, a comment and
 * privileges, are not run at once. Of those it may start, the first in
 * order. An item that alone() takes runs alone, in its place: after every
 * item before it, and before every item after it, for the kinds whose
 * dependencies the dump does not record in full. When nothing runs and
 * nothing may start (a loop the dump could not break), the first item not
 * started, so that the restore goes on as the plain order would.
 */
class ReadyQueue {
  public:
    ReadyQueue(const std::vector<const Entry *> &items, const std::set<int> &shared,
               const std::function<bool(const Entry &)> &alone);

    /* The index of an item to start (now counted as running), or -1 for none until a running one is done. */
    int next();
    void done(int index);
    bool finished() const { return finished_ == items_.size(); }
    size_t running() const { return running_; }

  private:
    bool conflicts(int index, int &key) const;

    const std::vector<const Entry *> &items_;
    std::vector<std::vector<int>> keys_;      /* the objects each item works on */
    std::vector<std::vector<int>> followers_; /* the items that wait for each */
    std::vector<int> waiting_;                /* how many of its dependencies each still waits for */
    std::vector<bool> started_;
    std::set<int> ready_;                     /* may start as far as their dependencies go */
    std::map<int, int> held_;                 /* object: the running item that works on it */
    std::map<int, std::vector<int>> parked_;  /* object: the ready items that wait for it to be free */
    size_t finished_ = 0, running_ = 0, first_unstarted_ = 0;
};

} // namespace dumpcat
