// A seeded mutation run over the access and map files: every mutant of a
// set of good files either loads into rules that keep the parser's
// promises, or fails to load leaving the previous rules; map checks on any
// mutant answer 0 or -1.
#include "hba_fixture.h"

#include "support/text_mutation.h"

#include <gtest/gtest.h>

#include <random>

namespace hbatest {
namespace {

const char *const seeds[] = {
    "local all all peer map=m\nhost all +admins 10.0.0.0/8 md5\n",
    "host \"all\",db1 alice,bob 10.0.0.0 255.0.0.0 password\nhostnossl all all samenet md5\n",
    "host all all ::1/128 reject # comment\nhost all all .example.org md5\n",
    "local @dbs all ident\nhost sameuser all samehost trust\n",
    "hostssl all all 0.0.0.0/0 md5 clientcert=0\n",
};

const char *const map_seeds[] = {
    "m /^(.*)_ext$ \\1\nm root dba\n",
    "m \"/^a(b)?c$\" x\\1y\nn bob bob\n",
};

const char *const tokens[] = {
    " ", ",", "\"", "\"\"", "#", "\n", "@", "@dbs", "+", "/", "/0", "/33", "all", "samehost", "samenet",
    "replication", "local", "host", "hostssl", "trust", "ident", "peer", "cert", "ldap", "map=", "=",
    "clientcert=1", "::ffff:", "255.255.", "\\1", "(", ")", "^", "$", "[", "*",
};

TEST(AccessFileMutation, MutantsLoadSoundlyOrNotAtAll)
{
    HbaFiles files;
    write_file(files.dir() / "dbs", "db1,db2 \"q\"\n");
    std::mt19937 rng(20261228);
    int loaded = 0;
    constexpr int rounds = 1500;
    ReportRecorder rec;
    ASSERT_TRUE(files.load("local all all peer\n", rec));
    for (int round = 0; round < rounds; round++) {
        std::string text = seeds[rng() % std::size(seeds)];
        text = mutate_text(text, rng, tokens);
        if (!files.load(text, rec)) {
            ASSERT_EQ(current_rules(), std::vector<std::string>{"1: local all all peer"}) << text;
            continue;
        }
        loaded++;
        for (ListItem *c = list_head(parsed_hba_lines); c != nullptr; c = lnext(c))
            ASSERT_EQ(rule_broken_promise(static_cast<AccessFileLine *>(lfirst(c))), "") << text;
        ASSERT_TRUE(files.load("local all all peer\n", rec));
    }
    // The run reaches both outcomes.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, rounds);
}

TEST(UserMapMutation, MutantsAnswerEveryCheck)
{
    HbaFiles files;
    std::mt19937 rng(1228);
    for (int round = 0; round < 800; round++) {
        std::string text = mutate_text(map_seeds[rng() % std::size(map_seeds)], rng, tokens);
        write_file(files.ident(), text);
        ReportRecorder rec;
        load_ident();
        for (const char *user : {"alice_ext", "root", "abc", "ac", "bob", ""}) {
            int r = check_usermap(rng() % 2 ? "m" : "n", "alice", user, rng() % 2 == 0);
            ASSERT_TRUE(r == 0 || r == -1) << text;
        }
    }
}

} // namespace
} // namespace hbatest
