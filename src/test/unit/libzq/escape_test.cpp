// Quoting for SQL text and the md5 password form.
#include "fake_server.h"

#include "libzq/libzq-fe.h"
#include "libzq/md5.h"

#include <gtest/gtest.h>

#include <string>

TEST(ZQescape, LiteralsAndIdentifiers)
{
    fake::Server server({});
    ZQconn *conn = ZQconnectdb(server.conninfo().c_str());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK);
    struct Case {
        std::string in;
        const char *literal;
        const char *ident;
    } cases[] = {
        {"plain", "'plain'", "\"plain\""},
        {"a\"b", "'a\"b'", "\"a\"\"b\""},
        {"it's", "'it''s'", "\"it's\""},
        {"back\\slash", " E'back\\\\slash'", "\"back\\slash\""},
        {"", "''", "\"\""},
        {"\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'", "\"\xc3\xa9t\xc3\xa9\""},
    };
    for (const Case &c : cases) {
        char *lit = ZQescapeLiteral(conn, c.in.data(), c.in.size());
        char *id = ZQescapeIdentifier(conn, c.in.data(), c.in.size());
        EXPECT_STREQ(lit, c.literal) << c.in;
        EXPECT_STREQ(id, c.ident) << c.in;
        ZQfreemem(lit);
        ZQfreemem(id);
    }
    /* The length limits what is quoted. */
    char *cut = ZQescapeLiteral(conn, "abcdef", 3);
    EXPECT_STREQ(cut, "'abc'");
    ZQfreemem(cut);
    /* A character cut by the length cannot eat the closing quote. */
    EXPECT_EQ(ZQescapeLiteral(conn, "a\xc3\xa9", 2), nullptr);
    EXPECT_STREQ(ZQerrorMessage(conn), "incomplete multibyte character\n");
    EXPECT_EQ(ZQescapeIdentifier(conn, "\xe4\xb8", 2), nullptr);

    char buf[64];
    int error = -1;
    size_t n = ZQescapeStringConn(conn, buf, "o'k\\", 4, &error);
    EXPECT_STREQ(buf, "o''k\\"); /* standard_conforming_strings is on: backslashes stay single */
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(error, 0);
    n = ZQescapeStringConn(conn, buf, "x\xc3", 2, &error);
    EXPECT_EQ(error, 1);
    EXPECT_LE(n, 4u); /* never more than twice the input */
    ZQfinish(conn);
}

TEST(ZQescape, EncryptedPasswordIsMd5OfPasswordAndUser)
{
    char *crypt = ZQencryptPassword("secret", "bob");
    EXPECT_STREQ(crypt, "md521f3163f8f86fa10bdefbfbd502a8f06");
    ZQfreemem(crypt);
}

TEST(Md5, KnownDigestsAcrossThePaddingBoundaries)
{
    struct Case {
        std::string in;
        const char *hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"}, /* padding fits one block */
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"}, /* padding needs a second block */
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    for (const Case &c : cases) {
        char hex[33];
        ASSERT_TRUE(qx_md5_hash(c.in.data(), c.in.size(), hex));
        EXPECT_STREQ(hex, c.hex) << c.in.size();
    }
    /* Salts may contain NUL bytes. */
    char a[36], b[36];
    ASSERT_TRUE(qx_md5_encrypt("pw", "x\0y", 3, a));
    ASSERT_TRUE(qx_md5_encrypt("pw", "x\0z", 3, b));
    EXPECT_STRNE(a, b);
    EXPECT_EQ(strlen(a), 35u);
}
