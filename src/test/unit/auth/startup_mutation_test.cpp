// A seeded mutation run over start-up, SSL and cancel packets: every
// mutated packet ends the child with a report or a close (status 0 or 1),
// never with a crash or a hang.
#include "corvex.h"

#include "auth/startup_child.h"

#include "qxmaster/backend_startup.h"
#include "qxmaster/qxmaster.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One to four edits of bytes: replaced, inserted, deleted, or a length word rewritten.
std::string mutate_bytes(std::string s, std::mt19937 &rng)
{
    int edits = 1 + (int) (rng() % 4);
    for (int i = 0; i < edits; i++) {
        size_t pos = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 5) {
        case 0:
            if (!s.empty())
                s[pos] = (char) rng();
            break;
        case 1: s.insert(pos, 1, (char) (rng() % 3 == 0 ? 0 : rng())); break;
        case 2:
            if (!s.empty())
                s.erase(pos, 1 + rng() % 4);
            break;
        case 3:
            if (s.size() >= 4) {
                // Lengths near the limits and the packet's own size.
                static const uint32_t lengths[] = {0, 7, 8, 9, 16, 296, 10004, 10005, 0x7fffffff, 0xffffffff};
                uint32_t len = htonl(rng() % 2 ? lengths[rng() % std::size(lengths)] : (uint32_t) s.size());
                memcpy(&s[0], &len, 4);
            }
            break;
        default:
            if (!s.empty())
                s.erase(pos);
            break;
        }
    }
    return s;
}

std::string step(ClientPort *port)
{
    return "rc=" + std::to_string(ProcessStartupPacket(port, false));
}

TEST(StartupMutation, MutatedPacketsGetAReportOrAClose)
{
    uint32_t cancel_words[2] = {htonl(4242), htonl(0x12345678)};
    std::string record(288, '\0');
    record.replace(0, 2, "db");
    record.replace(64, 3, "bob");
    const std::vector<std::string> seeds = {
        startup_packet({{"user", "alice"}, {"database", "db"}, {"options", "-c a=b"}, {"x", "y"}}),
        raw_packet(NEGOTIATE_SSL_CODE, "") + startup_packet({{"user", "alice"}, {"replication", "off"}}),
        raw_packet(CANCEL_REQUEST_CODE, std::string((const char *) cancel_words, 8)),
        raw_packet(2u << 16, record),
    };
    // A child table with one entry the cancel seed names, and a key it does not give.
    auto setup = [](ClientPort *) {
        auto *entry = (ChildEntry *) malloc(sizeof(ChildEntry));
        *entry = ChildEntry{};
        entry->pid = 0x3ffffff0; // beyond any process id the kernel hands out
        entry->cancel_key = 99;
        AddChildEntry(entry);
    };
    std::mt19937 rng(1);
    int reported = 0;
    for (int i = 0; i < 300; i++) {
        std::string input = mutate_bytes(seeds[(size_t) i % seeds.size()], rng);
        ChildOutcome out = run_backend_step(input, step, setup);
        ASSERT_TRUE(out.status == 0 || out.status == 1) << "status " << out.status << " for input " << i << "\n"
                                                        << out.log;
        reported += out.status == 1;
    }
    // The run reaches the FATAL refusals, not only the silent closes.
    EXPECT_GT(reported, 0);
}

} // namespace
