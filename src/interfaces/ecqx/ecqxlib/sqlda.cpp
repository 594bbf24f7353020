/*
 * SQL descriptor areas (sqlda.h): areas built from a result or a
 * description, one malloc block each, and the input values an area holds.
 */
#include "ecqx_int.h"
#include "sqlda.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace ecqx {

namespace {

/* The host type a column's values arrive in; everything without one comes as text. */
int host_type_of(unsigned oid)
{
    // The type chosen here decides both the size reserved by host_size and the conversion that
    // fill_values asks of text_to_host.
    switch (oid) {
        case 21: return ECQXt_short;
        case 23: return ECQXt_int;
        case 20: return ECQXt_long_long;
        case 700: return ECQXt_float;
        case 701: return ECQXt_double;
        case 16: return ECQXt_bool;
        case 1082: return ECQXt_date;
        case 1114: return ECQXt_timestamp;
        case 1186: return ECQXt_interval;
        default: return ECQXt_char;
    }
}

// Returns 0 for characters, whose size depends on the value or the declared length; column_entries
// works it out for them.
size_t host_size(int type)
{
    switch (type) {
        case ECQXt_short: return sizeof(short);
        case ECQXt_int: return sizeof(int);
        case ECQXt_long_long: return sizeof(long long);
        case ECQXt_float: return sizeof(float);
        case ECQXt_double: return sizeof(double);
        case ECQXt_bool: return sizeof(bool);
        case ECQXt_date: return sizeof(date);
        case ECQXt_timestamp: return sizeof(timestamp);
        case ECQXt_interval: return sizeof(interval);
        default: return 0;
    }
}

// Rounds up to the strictest basic alignment, so a value of any host type may start there. With an
// alignment of 16, 17 becomes 32 while 16 stays 16.
size_t align_up(size_t n)
{
    constexpr size_t a = alignof(std::max_align_t);
    return (n + a - 1) / a * a;
}

/* One entry as both layouts need it. */
struct Entry {
    // name and text are borrowed from the Result, so entries must not be used after it is gone.
    int type;
    size_t size;      /* bytes of the value; 0 without values */
    const char *name;
    const char *text; /* the value's text, null for a null or without values */
    int len;
};

/* Where an entry's parts went in the block, for either layout. */
struct Placed {
    // These point into the one block and are never freed by themselves. data and ind are null
    // without values, name is null unless names are kept in the block.
    char *data;
    short *ind;
    char *name;
};

/*
 * Lays out one block: the header of the layout, the entries, the names (in
 * the compat layout), then values and indicators, each aligned. The caller
 * fills the header's own fields.
 */
char *allocate_block(int lineno, size_t header, const std::vector<Entry> &entries, bool names_in_block,
                     bool with_values, std::vector<Placed> &placed, size_t &total)
{
    // Offsets are worked out first, since the block's size must be known before there is an
    // address to add them to. With an alignment of 16, a header of 40, names "id" and "name" and
    // value sizes 4 and 6, the names start at 48 and 51, the values at 64 and 80, the indicators
    // at 96 and 98, and the total is 100.
    size_t off = align_up(header);
    std::vector<size_t> name_at, data_at, ind_at;
    for (const Entry &e : entries) {
        name_at.push_back(off);
        if (names_in_block)
            off += strlen(e.name) + 1;
    }
    off = align_up(off);
    for (const Entry &e : entries) {
        data_at.push_back(off);
        if (with_values)
            off = align_up(off + e.size);
    }
    for (size_t i = 0; i < entries.size(); i++) {
        ind_at.push_back(off);
        if (with_values)
            off += sizeof(short);
    }
    total = off;
    // Zeroed memory matters: nothing sets desc_next on a lone or last area, and free_chain relies
    // on finding null there.
    char *block = static_cast<char *>(calloc(1, total));
    if (block == nullptr) {
        raise(lineno, ECQX_OUT_OF_MEMORY, "53200", "out of memory for a descriptor area");
        return nullptr;
    }
    for (size_t i = 0; i < entries.size(); i++) {
        Placed p{nullptr, nullptr, nullptr};
        if (with_values) {
            p.data = block + data_at[i];
            p.ind = reinterpret_cast<short *>(block + ind_at[i]);
        }
        if (names_in_block) {
            p.name = block + name_at[i];
            strcpy(p.name, entries[i].name);
        }
        placed.push_back(p);
    }
    return block;
}

/* Stores each entry's value (or null) at its place. */
bool fill_values(int lineno, const std::vector<Entry> &entries, const std::vector<Placed> &placed)
{
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry &e = entries[i];
        // Each entry is presented as a single host variable with a short indicator, so the
        // ordinary conversion code does the storing. For characters the size includes the
        // terminator: "abc" has 4 bytes.
        HostVar v;
        v.type = e.type;
        v.addr = placed[i].data;
        v.varcharsize = e.type == ECQXt_char ? long(e.size) : 0;
        v.arrsize = 1;
        v.offset = long(e.size);
        v.ind_type = ECQXt_short;
        v.ind_addr = placed[i].ind;
        v.ind_arrsize = 1;
        v.ind_offset = sizeof(short);
        if (!text_to_host(lineno, v, 0, e.text, e.len, true))
            return false;
    }
    return true;
}

/* One area in the layout of the mode, from the entries; null (sqlca filled) on failure. */
void *build_area(int lineno, int compat, const std::vector<Entry> &entries, bool with_values)
{
    // Both layouts come from the same entries and live in one block, so a single free releases an
    // area with its values, indicators and names.
    std::vector<Placed> placed;
    size_t total = 0;
    if (informix_mode(compat)) {
        size_t header = sizeof(sqlda_compat) + entries.size() * sizeof(sqlvar_compat);
        char *block = allocate_block(lineno, header, entries, true, with_values, placed, total);
        if (block == nullptr)
            return nullptr;
        auto *area = reinterpret_cast<sqlda_compat *>(block);
        area->sqld = short(entries.size());
        // The entries directly follow the header, in the space that was added to the header size
        // above.
        area->sqlvar = reinterpret_cast<sqlvar_compat *>(block + sizeof(sqlda_compat));
        for (size_t i = 0; i < entries.size(); i++) {
            sqlvar_compat &var = area->sqlvar[i];
            var.sqltype = short(entries[i].type);
            var.sqllen = int(entries[i].size);
            var.sqldata = placed[i].data;
            var.sqlind = placed[i].ind;
            var.sqlname = placed[i].name;
        }
        if (with_values && !fill_values(lineno, entries, placed)) {
            free(block);
            return nullptr;
        }
        return area;
    }
    // The entry array is part of this struct, so the header is measured up to it and the entries
    // are added. Room for one entry is kept even without columns, though sqln and sqld are then 0.
    size_t n = entries.empty() ? 1 : entries.size();
    size_t header = offsetof(sqlda_struct, sqlvar) + n * sizeof(sqlvar_struct);
    char *block = allocate_block(lineno, header, entries, false, with_values, placed, total);
    if (block == nullptr)
        return nullptr;
    auto *area = reinterpret_cast<sqlda_struct *>(block);
    // Exactly eight bytes, padded with blanks; the literal's terminator is not copied.
    memcpy(area->sqldaid, "SQLDA   ", 8);
    area->sqldabc = long(total);
    area->sqln = short(entries.size());
    area->sqld = short(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        sqlvar_struct &var = area->sqlvar[i];
        var.sqltype = short(entries[i].type);
        var.sqllen = short(entries[i].size);
        var.sqldata = placed[i].data;
        var.sqlind = placed[i].ind;
        size_t len = strlen(entries[i].name);
        // Names are held in a fixed field in this layout, so a longer one is cut to leave room for
        // the terminator.
        if (len >= sizeof var.sqlname.data)
            len = sizeof var.sqlname.data - 1;
        memcpy(var.sqlname.data, entries[i].name, len);
        var.sqlname.data[len] = '\0';
        var.sqlname.length = short(len);
    }
    if (with_values && !fill_values(lineno, entries, placed)) {
        free(block);
        return nullptr;
    }
    return area;
}

// desc_next belongs to two unrelated structs, so compat must select the same layout here as when
// the areas were built.
void set_next(int compat, void *area, void *next)
{
    if (informix_mode(compat))
        static_cast<sqlda_compat *>(area)->desc_next = static_cast<sqlda_compat *>(next);
    else
        static_cast<sqlda_struct *>(area)->desc_next = static_cast<sqlda_struct *>(next);
}

void free_chain(int compat, void *area)
{
    while (area != nullptr) {
        // The link is read before the free, as it lies inside the block being released.
        void *next = informix_mode(compat) ? static_cast<void *>(static_cast<sqlda_compat *>(area)->desc_next)
                                           : static_cast<void *>(static_cast<sqlda_struct *>(area)->desc_next);
        free(area);
        area = next;
    }
}

/* The entries of a result's columns, with row `row`'s values when row >= 0. */
std::vector<Entry> column_entries(const Result &res, int row)
{
    std::vector<Entry> entries;
    for (int col = 0; col < res.ncols(); col++) {
        Entry e;
        e.type = host_type_of(res.coltype(col));
        e.name = res.colname(col);
        e.text = nullptr;
        e.len = 0;
        e.size = host_size(e.type);
        if (row >= 0) {
            // A null keeps text null and len 0, so a character column still gets one byte, for the
            // terminator.
            if (!res.isnull(row, col)) {
                e.text = res.value(row, col);
                e.len = res.length(row, col);
            }
            if (e.type == ECQXt_char)
                e.size = size_t(e.len) + 1;
        } else if (e.type == ECQXt_char) {
            // Without a row the size comes from the declaration: a declared length of 20 gives 21
            // with the terminator, and a negative answer, meaning no known length, gives 0.
            int declared = declared_length(res.coltype(col), res.colmod(col));
            e.size = declared >= 0 ? size_t(declared) + 1 : 0;
        }
        entries.push_back(e);
    }
    return entries;
}

} // namespace

// Selects the area layout throughout: 1 and 2 mean sqlda_compat, anything else sqlda_struct. An
// area must be read and freed under the same choice it was built with.
bool informix_mode(int compat)
{
    return compat == 1 || compat == 2;
}

bool describe_into_sqlda(int lineno, int compat, void *addr, const Result &res)
{
    // Row -1 asks for types, names and sizes only, so sqldata and sqlind stay null. The program's
    // pointer is written only on success.
    void *area = build_area(lineno, compat, column_entries(res, -1), false);
    if (area == nullptr)
        return false;
    *static_cast<void **>(addr) = area;
    return true;
}

// Builds one area per row and links them in row order; a result without rows stores null. If a row
// fails, the areas built so far are freed and the program's pointer is left untouched.
bool store_into_sqlda(int lineno, int compat, void *addr, const Result &res)
{
    void *first = nullptr, *last = nullptr;
    for (int row = 0; row < res.nrows(); row++) {
        void *area = build_area(lineno, compat, column_entries(res, row), true);
        if (area == nullptr) {
            free_chain(compat, first);
            return false;
        }
        if (last != nullptr)
            set_next(compat, last, area);
        else
            first = area;
        last = area;
    }
    *static_cast<void **>(addr) = first;
    return true;
}

// Appends one element to values and one to nulls for each entry, so the two stay in step. After a
// failure the entries already converted remain in them.
bool sqlda_inputs(int lineno, int compat, void *addr, std::vector<std::string> &values, std::vector<bool> &nulls)
{
    // addr is the address of the program's pointer to the area, so both it and the pointer found
    // there are checked.
    void *area = addr != nullptr ? *static_cast<void **>(addr) : nullptr;
    if (area == nullptr) {
        raise(lineno, ECQX_UNKNOWN_DESCRIPTOR, "33000", "the input descriptor area is null");
        return false;
    }
    int n = informix_mode(compat) ? static_cast<sqlda_compat *>(area)->sqld : static_cast<sqlda_struct *>(area)->sqld;
    for (int i = 0; i < n; i++) {
        HostVar v;
        long len;
        short *ind;
        if (informix_mode(compat)) {
            const sqlvar_compat &var = static_cast<sqlda_compat *>(area)->sqlvar[i];
            v.type = var.sqltype;
            v.addr = var.sqldata;
            len = var.sqllen;
            ind = var.sqlind;
        } else {
            const sqlvar_struct &var = static_cast<sqlda_struct *>(area)->sqlvar[i];
            v.type = var.sqltype;
            v.addr = var.sqldata;
            len = var.sqllen;
            ind = var.sqlind;
        }
        // The indicator is tested before the data pointer, so an entry marked null may come
        // without data. The empty string only holds its place in values.
        if (ind != nullptr && *ind < 0) {
            values.emplace_back();
            nulls.push_back(true);
            continue;
        }
        if (v.addr == nullptr) {
            raise(lineno, ECQX_INVALID_DESCRIPTOR_INDEX, "07009", "entry %d of the input descriptor area has no data",
                  i + 1);
            return false;
        }
        /* Characters run to the terminator or sqllen bytes, whichever comes first. */
        bool chars = v.type == ECQXt_char || v.type == ECQXt_unsigned_char || v.type == ECQXt_string;
        // A positive sqllen is taken as it is; with 0 or less the text is measured, so "abc" with
        // sqllen 0 gives 3.
        v.varcharsize = chars ? (len > 0 ? len : long(strlen(static_cast<char *>(v.addr)))) : len;
        // An empty text is a value, not a null, and is recorded directly without going through
        // host_to_text.
        if (chars && v.varcharsize == 0) {
            values.emplace_back();
            nulls.push_back(false);
            continue;
        }
        v.arrsize = 1;
        v.offset = len;
        std::string text;
        bool isnull = false;
        if (!host_to_text(lineno, v, 0, text, isnull))
            return false;
        values.push_back(text);
        nulls.push_back(false);
    }
    return true;
}

} // namespace ecqx
