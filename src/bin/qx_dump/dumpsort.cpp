/*
 * The dependency order of a logical dump (see dumpsort.h). Each entry
 * carries the catalog rows it makes (Entry.objects); qx_depend says what
 * each row depends on. A row no entry makes belongs to the entry of the row
 * it is part of: an array type to its element type, a row type to its
 * table, a column default to its table, a view's rule to its view, an
 * extension's member to the extension.
 */
#include "corvex_fe.h"

#include "dumpsort.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace dumpcat {

namespace {

struct Link {
    std::string ref;
    char type;
};

struct Graph {
    std::vector<Entry> &entries;
    std::map<std::string, std::vector<Link>> links; /* each row's dependencies */
    std::map<std::string, int> made;                /* each row's entry, for the rows entries make */
    std::map<std::string, int> belongs;             /* found by owner(), for the others */
    std::vector<std::set<int>> before;              /* the entries each must follow */
    std::set<std::pair<int, int>> through_body;     /* those a view needs for its body only */

    explicit Graph(std::vector<Entry> &e) : entries(e), before(e.size()) {}

    /* The entry that makes a row, or the row it belongs to; -1 for none (a built-in or an object left out). */
    int owner(const std::string &key, int depth = 0)
    {
        auto m = made.find(key);
        if (m != made.end())
            return m->second;
        auto b = belongs.find(key);
        if (b != belongs.end())
            return b->second;
        int found = -1;
        auto l = links.find(key);
        if (l != links.end() && depth < 32)
            for (char type : {'i', 'e', 'a'})
                for (const Link &k : l->second)
                    if (found < 0 && k.type == type)
                        found = owner(k.ref, depth + 1);
        belongs[key] = found;
        return found;
    }

    void add(int from, int to, bool body = false)
    {
        if (from < 0 || to < 0 || from == to ||
            entries.at(static_cast<size_t>(to)).section > entries.at(static_cast<size_t>(from)).section)
            return;
        before.at(static_cast<size_t>(from)).insert(to);
        if (body)
            through_body.insert({from, to});
    }

    /*
     * A type's support function is made while the type is a shell: it
     * follows the shell, and the type follows the function.
     */
    int target(const std::string &from_key, const std::string &ref)
    {
        auto shell = made.find("shell " + ref);
        if (shell != made.end()) {
            auto l = links.find(ref);
            if (l != links.end())
                for (const Link &k : l->second)
                    if (k.ref == from_key)
                        return shell->second;
        }
        return owner(ref);
    }

    void read(const std::vector<DependLink> &depends)
    {
        int index = 0;
        for (const Entry &e : entries) {
            for (const std::string &key : e.objects)
                made.emplace(key, index);
            index++;
        }
        for (const DependLink &d : depends)
            links[d.obj].push_back({d.ref, d.type});
        for (const auto &[key, list] : links) {
            int from = owner(key);
            if (from < 0)
                continue;
            const Entry &source = entries.at(static_cast<size_t>(from));
            bool own = made.count(key) > 0;
            /* A view's rule is its body; a domain's checks can come later too. */
            bool body = !own && ((key.compare(0, 11, "qx_rewrite:") == 0 && source.desc == "VIEW") ||
                                 (key.compare(0, 14, "qx_constraint:") == 0 && source.desc == "DOMAIN"));
            for (const Link &k : list) {
                if (k.type == 'e' || (k.type != 'n' && !own))
                    continue;
                /* A sequence belongs to its column's table, but is made before it (the column's default uses it). */
                if (k.type == 'a' && source.desc == "SEQUENCE")
                    continue;
                add(from, target(key, k.ref), body);
            }
        }
        index = 0;
        for (Entry &e : entries) {
            bool about = e.desc == "COMMENT" || e.desc == "SECURITY LABEL" || e.desc == "ACL";
            for (const std::string &key : e.needs) {
                int on = owner(key);
                /* A comment, label or member's privileges on an object the dump leaves out are left out too. */
                if (about && on < 0) {
                    e.section = Section::none;
                } else if (about) {
                    const Entry &object = entries.at(static_cast<size_t>(on));
                    e.nspname = object.desc == "SCHEMA" ? object.tag : object.nspname;
                }
                add(index, on);
            }
            index++;
        }
    }

    /* A loop among the entries not placed, starting from the first of them. */
    std::vector<int> find_loop(const std::vector<int> &members, const std::vector<bool> &placed)
    {
        std::vector<int> path;
        std::map<int, size_t> at;
        int v = members.front();
        while (at.find(v) == at.end()) {
            at[v] = path.size();
            path.push_back(v);
            int next = -1;
            for (int u : before.at(static_cast<size_t>(v)))
                if (!placed.at(static_cast<size_t>(u))) {
                    next = u;
                    break;
                }
            v = next;
        }
        return std::vector<int>(path.begin() + static_cast<long>(at[v]), path.end());
    }

    /*
     * Breaks a loop: through a view's body by making the view first as a
     * stand-in and giving it its body later, through a domain's checks by
     * adding them later; else by taking out one link, with a warning.
     */
    void break_loop(const std::vector<int> &loop, std::vector<bool> &placed)
    {
        /* Each member with the one after it (the last with the first). */
        for (auto it = loop.begin(); it != loop.end(); ++it) {
            int from = *it, u = std::next(it) == loop.end() ? loop.front() : *std::next(it);
            if (through_body.count({from, u}) == 0 || entries.at(static_cast<size_t>(from)).placeholder.empty())
                continue;
            make_body_later(from, placed);
            return;
        }
        fprintf(stderr, "%s: warning: could not resolve a dependency loop among these items:\n", progname);
        for (int member : loop) {
            const Entry &e = entries.at(static_cast<size_t>(member));
            fprintf(stderr, "%s:   %s %s\n", progname, e.desc.c_str(), one_line_name(e).c_str());
        }
        auto first = std::min_element(loop.begin(), loop.end());
        auto next = std::next(first) == loop.end() ? loop.begin() : std::next(first);
        before.at(static_cast<size_t>(*first)).erase(*next);
    }

    /* Makes entry v its stand-in and gives its body to a new entry, which takes over what only the body needs. */
    void make_body_later(int v, std::vector<bool> &placed)
    {
        Entry &stand_in = entries.at(static_cast<size_t>(v));
        Entry body;
        body.section = stand_in.section;
        body.desc = stand_in.desc;
        body.nspname = stand_in.nspname;
        body.tag = stand_in.tag;
        body.owner = stand_in.owner;
        body.defn = stand_in.replacement;
        body.drop = stand_in.replacement_drop;
        int last_id = 0;
        for (const Entry &e : entries)
            last_id = std::max(last_id, e.id);
        body.id = last_id + 1;
        stand_in.defn = stand_in.placeholder;
        stand_in.placeholder.clear();
        entries.push_back(std::move(body)); /* stand_in is not used after this */
        before.emplace_back();
        placed.push_back(false);
        std::set<int> &from = before.at(static_cast<size_t>(v)), &to = before.back();
        for (auto it = from.begin(); it != from.end();) {
            if (through_body.count({v, *it}) > 0) {
                to.insert(*it);
                it = from.erase(it);
            } else {
                ++it;
            }
        }
        to.insert(v);
    }

    static std::string one_line_name(const Entry &e)
    {
        std::string name = (e.nspname.empty() ? "" : e.nspname + " ") + e.tag;
        std::replace(name.begin(), name.end(), '\n', ' ');
        std::replace(name.begin(), name.end(), '\r', ' ');
        return name;
    }

    /* The entries in order: section by section, each after what it must follow, else in the reader's order. */
    std::vector<int> order()
    {
        std::vector<int> placed_order;
        std::vector<bool> placed(entries.size(), false);
        for (int s = 1; s <= 3; s++) {
            for (;;) {
                std::vector<int> members;
                int index = 0;
                for (const Entry &e : entries) {
                    if (!placed.at(static_cast<size_t>(index)) && static_cast<int>(e.section) == s)
                        members.push_back(index);
                    index++;
                }
                if (members.empty())
                    break;
                std::map<int, int> waiting;
                std::map<int, std::vector<int>> followers;
                std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
                for (int i : members) {
                    int count = 0;
                    for (int u : before.at(static_cast<size_t>(i)))
                        if (!placed.at(static_cast<size_t>(u))) {
                            count++;
                            followers[u].push_back(i);
                        }
                    waiting[i] = count;
                    if (count == 0)
                        ready.push(i);
                }
                size_t done = 0;
                while (!ready.empty()) {
                    int i = ready.top();
                    ready.pop();
                    placed.at(static_cast<size_t>(i)) = true;
                    placed_order.push_back(i);
                    done++;
                    for (int f : followers[i])
                        if (--waiting[f] == 0)
                            ready.push(f);
                }
                if (done == members.size())
                    break;
                std::vector<int> left;
                for (int i : members)
                    if (!placed.at(static_cast<size_t>(i)))
                        left.push_back(i);
                break_loop(find_loop(left, placed), placed);
            }
        }
        return placed_order;
    }
};

} // namespace

void sort_entries(ZQconn *conn, std::vector<Entry> &entries)
{
    Rows rows(run(conn, "SELECT d.classid::qx_catalog.regclass::qx_catalog.text || ':' || d.objid::qx_catalog.text AS obj, "
                        "d.refclassid::qx_catalog.regclass::qx_catalog.text || ':' || d.refobjid::qx_catalog.text AS ref, "
                        "d.deptype FROM qx_catalog.qx_depend d WHERE d.objid >= 16384 AND d.refobjid >= 16384 "
                        "AND d.deptype IN ('n', 'a', 'i', 'e')"));
    std::vector<DependLink> links;
    links.reserve(static_cast<size_t>(rows.count()));
    for (int i = 0; i < rows.count(); i++)
        links.push_back({rows.get(i, "obj"), rows.get(i, "ref"), rows.get(i, "deptype")[0]});
    sort_entries(entries, links);
}

void sort_entries(std::vector<Entry> &entries, const std::vector<DependLink> &links)
{
    /*
     * Where nothing else orders them, kinds keep the reader's order and the
     * entries of a kind go by schema and name, not by when the objects were
     * made: a restored copy then dumps the same.
     */
    std::map<std::string, size_t> rank;
    for (const Entry &e : entries)
        rank.emplace(e.desc, rank.size());
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.section != b.section)
            return a.section < b.section;
        size_t ra = rank[a.desc], rb = rank[b.desc];
        if (ra != rb)
            return ra < rb;
        if (a.nspname != b.nspname)
            return a.nspname < b.nspname;
        return a.tag < b.tag;
    });
    Graph g(entries);
    g.read(links);
    std::vector<int> order = g.order();
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (int i : order) {
        Entry &e = entries.at(static_cast<size_t>(i));
        e.deps.clear();
        for (int u : g.before.at(static_cast<size_t>(i)))
            e.deps.push_back(entries.at(static_cast<size_t>(u)).id);
        std::sort(e.deps.begin(), e.deps.end());
        sorted.push_back(std::move(e));
    }
    entries.swap(sorted);
}

} // namespace dumpcat

namespace dumpcat {

ReadyQueue::ReadyQueue(const std::vector<const Entry *> &items, const std::set<int> &shared,
                       const std::function<bool(const Entry &)> &alone)
    : items_(items), keys_(items.size()), followers_(items.size()), waiting_(items.size(), 0),
      started_(items.size(), false)
{
    std::map<int, int> at;
    for (size_t i = 0; i < items.size(); i++)
        at.emplace(items[i]->id, static_cast<int>(i));
    auto wait_for = [&](int before, size_t i) {
        followers_[static_cast<size_t>(before)].push_back(static_cast<int>(i));
        waiting_[i]++;
    };
    /* One that runs alone waits for every item since the one before it that did, each later item for it. */
    int last_alone = -1;
    for (size_t i = 0; i < items.size(); i++) {
        std::set<int> before;
        for (int d : items[i]->deps) {
            if (shared.count(d) == 0)
                keys_[i].push_back(d);
            auto f = at.find(d);
            if (f != at.end() && f->second != static_cast<int>(i))
                before.insert(f->second);
        }
        std::sort(keys_[i].begin(), keys_[i].end());
        keys_[i].erase(std::unique(keys_[i].begin(), keys_[i].end()), keys_[i].end());
        bool by_itself = alone(*items[i]);
        if (by_itself)
            for (int k = last_alone + 1; k < static_cast<int>(i); k++)
                before.insert(k);
        if (last_alone >= 0)
            before.insert(last_alone);
        for (int b : before)
            wait_for(b, i);
        if (by_itself)
            last_alone = static_cast<int>(i);
        if (waiting_[i] == 0)
            ready_.insert(static_cast<int>(i));
    }
}

bool ReadyQueue::conflicts(int index, int &key) const
{
    for (int k : keys_[static_cast<size_t>(index)])
        if (held_.count(k) > 0) {
            key = k;
            return true;
        }
    return false;
}

int ReadyQueue::next()
{
    int chosen = -1;
    while (chosen < 0 && !ready_.empty()) {
        int i = *ready_.begin();
        ready_.erase(ready_.begin());
        int key = 0;
        if (conflicts(i, key))
            parked_[key].push_back(i);
        else
            chosen = i;
    }
    if (chosen < 0 && running_ == 0 && !finished()) {
        /* Nothing runs, so nothing is parked: what is left waits in a loop. */
        while (started_[first_unstarted_])
            first_unstarted_++;
        chosen = static_cast<int>(first_unstarted_);
    }
    if (chosen < 0)
        return -1;
    started_[static_cast<size_t>(chosen)] = true;
    running_++;
    for (int k : keys_[static_cast<size_t>(chosen)])
        held_[k] = chosen;
    return chosen;
}

void ReadyQueue::done(int index)
{
    running_--;
    finished_++;
    for (int k : keys_[static_cast<size_t>(index)]) {
        held_.erase(k);
        auto p = parked_.find(k);
        if (p != parked_.end()) {
            ready_.insert(p->second.begin(), p->second.end());
            parked_.erase(p);
        }
    }
    for (int f : followers_[static_cast<size_t>(index)])
        if (--waiting_[static_cast<size_t>(f)] == 0 && !started_[static_cast<size_t>(f)])
            ready_.insert(f);
}

} // namespace dumpcat
