// Loading an abbreviation set, on its way out: the caller's memory context is
// current again and the load's own context is gone, whether the load returns
// or an error raised inside it travels on.
#include "tz_fixture.h"

#include "storage/fd.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/scope_restore.h"
#include "utils/tzparser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LoadCase {
    const char *name;
    int descriptors;    // max_safe_fds for the load: 1 makes its directory's open raise
    bool raises;
};

TEST(TzParserUnwind, TheCallersContextComesBackAndTheLoadsContextGoes)
{
    const LoadCase cases[] = {
        {"the load returns a table", max_safe_fds, false},
        {"the directory's open raises", 1, true},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryContext caller = AllocSetContextCreate(TopMemoryContext, "tz caller", ALLOCSET_SMALL_SIZES);
        MemoryContext before = MemoryContextSwitchTo(caller);
        MemoryContext current_at_catch = nullptr;
        std::string message;
        TimeZoneAbbrevTable *table = nullptr;
        {
            RestoreOnExit<int> descriptors(max_safe_fds, c.descriptors);
            QX_TRY();
            {
                table = load_tzoffsets("Default");
            }
            QX_CATCH();
            {
                current_at_catch = CurrentMemoryContext;
                MemoryContextSwitchTo(caller);
                message = ErrorDataTop()->message;
                FlushErrorState();
            }
            QX_END_TRY();
        }
        if (c.raises) {
            EXPECT_EQ(current_at_catch, caller);
            EXPECT_NE(message.find("exceeded MAX_ALLOCATED_DESCS"), std::string::npos) << message;
            EXPECT_EQ(table, nullptr);
        } else {
            EXPECT_NE(table, nullptr);
            EXPECT_EQ(message, "");
        }
        EXPECT_EQ(CurrentMemoryContext, caller);
        EXPECT_EQ(caller->firstchild, nullptr);
        free(table);
        MemoryContextSwitchTo(before);
        MemoryContextDelete(caller);
    }
}

} // namespace
