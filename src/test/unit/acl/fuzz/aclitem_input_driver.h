// One fuzz step over the aclitem text parser: any text is either read or
// refused with an ordinary ERROR of the text form's SQLSTATEs, and what is
// read carries only privilege bits and grant options of privileges it holds.
// Roles are named through a lookup that needs no catalog. Shared by the
// seeded mutation test and the libFuzzer target.
#pragma once

#include "corvex.h"

#include "test_support.h"
#include "utils/acl.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace aclitem_fuzz {

// Names beginning with "x" do not exist; others map to an identifier of their own.
inline Oid fuzz_role_lookup(const char *name)
{
    if (name[0] == 'x')
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("role \"%s\" does not exist", name)));
    uint32 h = 2166136261u;
    for (const char *p = name; *p != '\0'; p++)
        h = (h ^ (unsigned char) *p) * 16777619u;
    return h | 1u;
}

inline bool acceptable(const CaughtError &e)
{
    static const std::set<std::string> codes = {"22P02", "42622", "42704"};
    return e.level == ERROR && codes.count(e.sqlstate_text()) > 0;
}

// Empty when the text was read or refused properly; else what went wrong.
inline std::string step(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *cstr = text.c_str(); // an embedded NUL ends the text
    AclItem item{};
    const char *rest = nullptr;
    auto err = catch_error([&] { rest = aclparse(cstr, &item, fuzz_role_lookup); });
    if (err)
        return acceptable(*err) ? "" : "raised " + err->sqlstate_text() + " " + err->message;
    if (rest < cstr || rest > cstr + strlen(cstr))
        return "the rest of the text lies outside it";
    constexpr AclMode valid = 0xFFFu | (0xFFFu << 16);
    if ((item.ai_privs & ~valid) != 0)
        return "bits outside the privileges and their grant options";
    if ((ACLITEM_GET_GOPTIONS(item) & ~ACLITEM_GET_PRIVS(item)) != 0)
        return "a grant option without its privilege";
    return "";
}

} // namespace aclitem_fuzz
