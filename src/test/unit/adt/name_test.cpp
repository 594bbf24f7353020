// Copying strings into fixed-size names.
#include "corvex.h"

#include "utils/name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies a short, an overlong and a null string into one name, checking the return code of each
// call and, where a copy is made, the text and its terminating zeros.
TEST(NameStrcpy, CopiesAtMost63BytesAndTerminates)
{
    NameData name;
    // Stale bytes stay visible as 'x', so the zeros expected from index 7 on can only come from
    // the copy.
    memset(&name, 'x', sizeof(name));
    EXPECT_EQ(namestrcpy(&name, "relname"), 0);
    EXPECT_STREQ(NameStr(name), "relname");
    for (int i = 7; i < NAMEDATALEN; i++)
        EXPECT_EQ(NameStr(name)[i], '\0') << "padding at " << i;

    std::string longer(100, 'a');
    EXPECT_EQ(namestrcpy(&name, longer.c_str()), 0);
    EXPECT_EQ(strlen(NameStr(name)), (size_t) NAMEDATALEN - 1);
    EXPECT_EQ(NameStr(name)[NAMEDATALEN - 1], '\0');

    EXPECT_EQ(namestrcpy(&name, nullptr), -1);
    EXPECT_EQ(namestrcpy(nullptr, "x"), -1);
}

} // namespace
