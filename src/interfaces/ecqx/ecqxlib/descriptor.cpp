/*
 * Named SQL descriptors: the columns (and the rows) of the last result or
 * description stored into one, and the input values SET DESCRIPTOR gives.
 */
#include "ecqx_int.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace ecqx {

namespace {

struct InputItem {
    std::string data;
    bool isnull = true;
};

struct Descriptor {
    std::unique_ptr<Result> res;
    std::vector<InputItem> inputs;
};

std::mutex lock;
std::map<std::string, std::shared_ptr<Descriptor>> descriptors;

std::shared_ptr<Descriptor> find(int lineno, const char *name)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = name != nullptr ? descriptors.find(name) : descriptors.end();
    if (it == descriptors.end()) {
        raise(lineno, ECQX_UNKNOWN_DESCRIPTOR, "33000", "descriptor \"%s\" does not exist", name != nullptr ? name : "");
        return nullptr;
    }
    return it->second;
}

bool store_number(int lineno, const HostVar &v, long long n)
{
    std::string text = std::to_string(n);
    return text_to_host(lineno, v, 0, text.c_str(), int(text.size()), true);
}

/* The columns of a description are the rows of the parameter-type query. */
class ParameterDescription : public Result {
public:
    explicit ParameterDescription(std::unique_ptr<Result> types) : types_(std::move(types))
    {
        for (int i = 0; i < types_->nrows(); i++)
            names_.push_back("$" + std::to_string(i + 1));
    }
    bool failed() const override { return false; }
    const char *sqlstate() const override { return "00000"; }
    const char *message() const override { return ""; }
    int nrows() const override { return 0; }
    int ncols() const override { return types_->nrows(); }
    const char *value(int, int) const override { return nullptr; }
    int length(int, int) const override { return 0; }
    bool isnull(int, int) const override { return true; }
    const char *colname(int col) const override { return names_[size_t(col)].c_str(); }
    unsigned coltype(int col) const override { return unsigned(strtoul(types_->value(col, 0), nullptr, 10)); }
    int colmod(int) const override { return -1; }
    long affected() const override { return -1; }
    unsigned oid() const override { return 0; }

private:
    std::unique_ptr<Result> types_;
    std::vector<std::string> names_;
};

} // namespace

int declared_length(unsigned type, int mod)
{
    /* char(n) and varchar(n) keep n + 4, bit(n) and varbit(n) n itself. */
    if ((type == 1042 || type == 1043) && mod >= 4)
        return mod - 4;
    if ((type == 1560 || type == 1562) && mod >= 0)
        return mod;
    return -1;
}

std::unique_ptr<Result> parameter_description(std::unique_ptr<Result> types)
{
    return std::make_unique<ParameterDescription>(std::move(types));
}

bool store_into_descriptor(int lineno, const char *name, std::unique_ptr<Result> res)
{
    auto d = find(lineno, name);
    if (d == nullptr)
        return false;
    d->res = std::move(res);
    return true;
}

bool describe_into_descriptor(int lineno, const char *name, std::unique_ptr<Result> res)
{
    return store_into_descriptor(lineno, name, std::move(res));
}

bool descriptor_inputs(int lineno, const char *name, std::vector<std::string> &values, std::vector<bool> &nulls)
{
    auto d = find(lineno, name);
    if (d == nullptr)
        return false;
    for (const InputItem &item : d->inputs) {
        values.push_back(item.data);
        nulls.push_back(item.isnull);
    }
    return true;
}

} // namespace ecqx

using namespace ecqx;

extern "C" {

int ECQXallocate_desc(int lineno, const char *name)
{
    reset_sqlca(lineno);
    if (name == nullptr) {
        raise(lineno, ECQX_UNKNOWN_DESCRIPTOR, "33000", "descriptor name is missing");
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    descriptors[name] = std::make_shared<Descriptor>();
    return 1;
}

int ECQXdeallocate_desc(int lineno, const char *name)
{
    reset_sqlca(lineno);
    if (find(lineno, name) == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(lock);
    descriptors.erase(name);
    return 1;
}

int ECQXget_desc_header(int lineno, const char *desc_name, int *count)
{
    reset_sqlca(lineno);
    auto d = find(lineno, desc_name);
    if (d == nullptr)
        return 0;
    *count = d->res != nullptr ? d->res->ncols() : int(d->inputs.size());
    return 1;
}

int ECQXset_desc_header(int lineno, const char *desc_name, int count)
{
    reset_sqlca(lineno);
    auto d = find(lineno, desc_name);
    if (d == nullptr)
        return 0;
    if (count < 0) {
        raise(lineno, ECQX_INVALID_DESCRIPTOR_INDEX, "07009", "invalid descriptor count %d", count);
        return 0;
    }
    d->inputs.resize(size_t(count));
    return 1;
}

int ECQXget_desc(int lineno, const char *desc_name, int index, ...)
{
    reset_sqlca(lineno);
    auto d = find(lineno, desc_name);
    if (d == nullptr)
        return 0;
    const Result *res = d->res.get();
    if (res == nullptr || index < 1 || index > res->ncols()) {
        raise(lineno, ECQX_INVALID_DESCRIPTOR_INDEX, "07009", "invalid descriptor index %d", index);
        return 0;
    }
    int col = index - 1;
    bool have_row = res->nrows() > 0;
    bool null = !have_row || res->isnull(0, col);
    const char *value = null ? nullptr : res->value(0, col);
    int vlen = null ? 0 : res->length(0, col);
    va_list ap;
    va_start(ap, index);
    bool ok = true;
    for (;;) {
        int item = va_arg(ap, int);
        if (item == ECQXd_EODT)
            break;
        HostVar v;
        read_var(&ap, va_arg(ap, int), v);
        if (!ok)
            continue;
        switch (item) {
            case ECQXd_data:
                /* A null leaves the variable alone: the INDICATOR item tells it. */
                if (!null)
                    ok = text_to_host(lineno, v, 0, value, vlen, true);
                break;
            case ECQXd_indicator: ok = store_number(lineno, v, null ? -1 : 0); break;
            case ECQXd_name: {
                const char *n = res->colname(col);
                ok = text_to_host(lineno, v, 0, n, int(strlen(n)), true);
                break;
            }
            case ECQXd_type: ok = store_number(lineno, v, sql_type_code(res->coltype(col))); break;
            case ECQXd_length: {
                int len = declared_length(res->coltype(col), res->colmod(col));
                ok = store_number(lineno, v, len >= 0 ? len : vlen);
                break;
            }
            case ECQXd_octet:
            case ECQXd_ret_length:
            case ECQXd_ret_octet: ok = store_number(lineno, v, vlen); break;
            case ECQXd_precision:
                ok = store_number(lineno, v,
                                  res->coltype(col) == 1700 && res->colmod(col) >= 4 ? (res->colmod(col) - 4) >> 16 : 0);
                break;
            case ECQXd_scale:
                ok = store_number(lineno, v,
                                  res->coltype(col) == 1700 && res->colmod(col) >= 4 ? (res->colmod(col) - 4) & 0xffff
                                                                                      : 0);
                break;
            case ECQXd_nullable: ok = store_number(lineno, v, 1); break;
            case ECQXd_key_member: ok = store_number(lineno, v, 0); break;
            case ECQXd_cardinality: ok = store_number(lineno, v, res->nrows()); break;
            case ECQXd_di_code:
            case ECQXd_di_precision: ok = store_number(lineno, v, 0); break;
            default:
                raise(lineno, ECQX_UNSUPPORTED, "0A000", "unknown descriptor item %d", item);
                ok = false;
                break;
        }
    }
    va_end(ap);
    if (ok)
        sqlca.sqlerrd[2] = res->nrows();
    return ok ? 1 : 0;
}

int ECQXset_desc(int lineno, const char *desc_name, int index, ...)
{
    reset_sqlca(lineno);
    auto d = find(lineno, desc_name);
    if (d == nullptr)
        return 0;
    if (index < 1 || index > 65535) {
        raise(lineno, ECQX_INVALID_DESCRIPTOR_INDEX, "07009", "invalid descriptor index %d", index);
        return 0;
    }
    if (size_t(index) > d->inputs.size())
        d->inputs.resize(size_t(index));
    InputItem &target = d->inputs[size_t(index - 1)];
    va_list ap;
    va_start(ap, index);
    bool ok = true;
    for (;;) {
        int item = va_arg(ap, int);
        if (item == ECQXd_EODT)
            break;
        HostVar v;
        read_var(&ap, va_arg(ap, int), v);
        if (!ok)
            continue;
        std::string text;
        bool isnull;
        switch (item) {
            case ECQXd_data:
                ok = host_to_text(lineno, v, 0, text, isnull);
                if (ok) {
                    target.data = text;
                    target.isnull = isnull;
                }
                break;
            case ECQXd_indicator:
                ok = host_to_text(lineno, v, 0, text, isnull);
                if (ok && atol(text.c_str()) < 0)
                    target.isnull = true;
                break;
            default:
                /* LENGTH and TYPE: values travel as text, the server types them. */
                break;
        }
    }
    va_end(ap);
    return ok ? 1 : 0;
}

} // extern "C"
