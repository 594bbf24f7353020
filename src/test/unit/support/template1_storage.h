// Storage of the hand-made relations that tests register with the relation
// cache (buffer_relation.h, index_relation.h) when they run in template1
// backends: the files stay in the cluster after the backend exits, so the
// next test of the suite removes them before it starts; and a suite whose
// test bodies run that way.
#pragma once

#include "corvex.h"

#include "access/transam.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

// Removes every file of template1's directory (the backend's base/1) whose
// relation file number is at or above FirstNormalObjectId: the bootstrapped
// catalogs all lie below it, so only files that tests made go (suites that
// commit relations of their own for later tests must not call it).
inline void RemoveTestRelationFiles()
{
    DIR *dir = opendir("base/1");
    if (dir == nullptr)
        return;
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        unsigned long relnode = strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || (*end != '\0' && *end != '_' && *end != '.'))
            continue;
        if (relnode >= FirstNormalObjectId)
            unlink((std::string("base/1/") + entry->d_name).c_str());
    }
    closedir(dir);
}

// Tests sharing one template1 cluster (Template1Suite) whose bodies run in a
// backend of it inside a transaction, in a scratch memory context, after the
// files that earlier bodies' hand-made relations left are removed.
template <typename Derived> class Template1StorageSuite : public Template1Suite<Derived> {
  protected:
    static void in_backend(const std::function<void()> &body)
    {
        check_in_template1(*Template1Suite<Derived>::db_, [&] {
            RemoveTestRelationFiles();
            ScratchContext scratch;
            body();
        });
    }
};
