// libFuzzer target of the relation-cache init-file reader (built with clang
// only). The input patches a well-formed file (a table and an index): its
// first two bytes give the offset where the rest overwrites the sample, and
// bytes past the sample's end extend it. The reader must never crash or
// read past what it allocated, whatever it decides.
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_columns.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "utils/elog.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;
Bytes sample;
std::string workdir;

void item(Bytes &out, const void *data, uint64 len)
{
    const auto *l = reinterpret_cast<const unsigned char *>(&len);
    out.insert(out.end(), l, l + sizeof(len));
    const auto *d = static_cast<const unsigned char *>(data);
    out.insert(out.end(), d, d + len);
}

void relation(Bytes &out, Oid relid, char relkind)
{
    unsigned char image[288] = {};
    memcpy(image + 64, &relid, sizeof(relid));
    image[33] = 1;
    item(out, image, sizeof(image));
    FormData_qx_class cls{};
    snprintf(cls.relname.data, NAMEDATALEN, "r%u", relid);
    cls.relkind = relkind;
    cls.relnatts = 1;
    cls.relfilenode = relid;
    cls.relpersistence = 'p';
    item(out, &cls, sizeof(cls));
    FormData_qx_attribute att{};
    att.attrelid = relid;
    att.attnum = 1;
    att.attlen = 4;
    att.attbyval = true;
    att.attalign = 'i';
    item(out, &att, sizeof(att));
    item(out, nullptr, 0);
    if (relkind != 'i')
        return;
    constexpr size_t hoff = MAXALIGN(offsetof(HeapTupleHeaderData, t_bits));
    Bytes tuple(24 + hoff + 64, 0);
    uint32 t_len = uint32(hoff + 64);
    memcpy(tuple.data(), &t_len, sizeof(t_len));
    auto *header = reinterpret_cast<HeapTupleHeaderData *>(tuple.data() + 24);
    header->t_hoff = uint8(hoff);
    auto *index = reinterpret_cast<FormData_qx_index *>(tuple.data() + 24 + hoff);
    index->indexrelid = relid;
    index->indnatts = 1;
    index->indkey.dim1 = 1;
    index->indkey.values[0] = 1;
    item(out, tuple.data(), tuple.size());
    FormData_qx_am am{};
    am.amsupport = 1;
    item(out, &am, sizeof(am));
    Oid one = 1;
    int16 opt = 0;
    for (int i = 0; i < 4; i++)
        item(out, &one, sizeof(one));
    item(out, &opt, sizeof(opt));
}

void remove_workdir()
{
    if (!workdir.empty())
        (void) !system(("rm -rf '" + workdir + "'").c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    InitFileAccess();
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/relcache_fuzz_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr || chdir(buf.data()) != 0)
        abort();
    workdir = buf.data();
    atexit(remove_workdir);
    mkdir("global", 0700);
    MyDatabaseId = 1;
    MyDatabaseTableSpace = 1663;
    SetDatabasePath(".");
    RelationCacheInitialize();
    uint32 magic = 0x573266;
    const auto *m = reinterpret_cast<const unsigned char *>(&magic);
    sample.assign(m, m + sizeof(magic));
    relation(sample, 50000, 'r');
    relation(sample, 50001, 'i');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes file = sample;
    if (size >= 2) {
        size_t at = (size_t(data[0]) << 8 | data[1]) % (file.size() + 1);
        for (size_t i = 2; i < size; i++, at++) {
            if (at < file.size())
                file[at] = data[i];
            else
                file.push_back(data[i]);
        }
    }
    bool shared = size > 0 && (data[0] & 0x80) != 0;
    const char *path = shared ? "global/qx_internal.init" : "./qx_internal.init";
    FILE *fp = fopen(path, "wb");
    if (fp == nullptr || fwrite(file.data(), 1, file.size(), fp) != file.size() || fclose(fp) != 0)
        abort();
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    (void) load_relcache_init_file(shared);
    MemoryContextSwitchTo(old);
    return 0;
}
