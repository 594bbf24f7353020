// The checks a prepared transaction's state file passes before anything of
// it is trusted: its size limits, magic, recorded length, checksum, and the
// bounds of its sections and records.
#include "corvex.h"

#include "access/twophase.h"
#include "utils/qx_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A state file: the header, extra section bytes, the records (each given whole), the end record, the checksum.
std::string make_file(int32 subxacts, const std::string &records = "", uint32 extraLength = 0)
{
    PreparedXactFileHeader hdr;
    memset(&hdr, 0, sizeof(hdr));
    hdr.magic = TWOPHASE_MAGIC;
    hdr.xid = 1234;
    hdr.subxactCount = subxacts;
    snprintf(hdr.gid, sizeof(hdr.gid), "g");
    std::string body(reinterpret_cast<const char *>(&hdr), sizeof(hdr));
    if (subxacts > 0)
        body.append(size_t((subxacts * 4 + 7) & ~7), '\0');
    body += records;
    TwoPhaseRecordHeader end = {0, TWOPHASE_RM_END_ID, 0, 0};
    body.append(reinterpret_cast<const char *>(&end), sizeof(end));
    uint32 total = uint32(body.size() + 4) + extraLength;
    memcpy(&body[4], &total, 4);
    uint32 crc = qx_crc32(body.data(), body.size());
    body.append(reinterpret_cast<const char *>(&crc), 4);
    return body;
}

// Recomputes the checksum after an edit, so that only the edited field can be wrong.
void reseal(std::string &file)
{
    uint32 crc = qx_crc32(file.data(), file.size() - 4);
    memcpy(&file[file.size() - 4], &crc, 4);
}

std::string record(uint8 rmid, uint32 length)
{
    TwoPhaseRecordHeader rec = {length, rmid, 0, 0};
    std::string out(reinterpret_cast<const char *>(&rec), sizeof(rec));
    out.append(size_t((length + 7) & ~7u), '\0');
    return out;
}

bool valid(const std::string &file)
{
    return TwoPhaseFileContentIsValid(file.data(), uint32(file.size()));
}

TEST(StateFile, SizeLimits)
{
    struct Case {
        int64 size;
        bool ok;
    } cases[] = {
        {259, false}, {260, true}, {268, true}, {261, false}, {264, false},
        {0x3FFFFFFC, true}, {0x3FFFFFFF + 5, false}, {0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TwoPhaseFileSizeIsValid(c.size), c.ok) << c.size;
}

TEST(StateFile, TheSmallestFileIsValidAndEachDamageIsCaught)
{
    std::string file = make_file(0);
    ASSERT_EQ(file.size(), 260u);
    EXPECT_TRUE(valid(file));

    std::string magic = file;
    magic[0] ^= 1;
    reseal(magic);
    EXPECT_FALSE(valid(magic));

    std::string length = file;
    uint32 wrong = 268;
    memcpy(&length[4], &wrong, 4);
    reseal(length);
    EXPECT_FALSE(valid(length));

    std::string crc = file;
    crc[100] ^= 1;
    EXPECT_FALSE(valid(crc));

    // One byte short of the minimum, even with a matching length and checksum.
    std::string shortFile = file.substr(0, 255);
    uint32 len = 259;
    memcpy(&shortFile[4], &len, 4);
    shortFile.append(4, '\0');
    reseal(shortFile);
    EXPECT_FALSE(valid(shortFile));
}

TEST(StateFile, SectionsAndRecordsMustLieInsideTheFile)
{
    EXPECT_TRUE(valid(make_file(3, record(TWOPHASE_RM_LOCK_ID, 20) + record(TWOPHASE_RM_MULTIXACT_ID, 4))));

    // A count that claims more children than the file holds: the checksum matches, the reader must still refuse.
    std::string lying = make_file(2);
    int32 many = 1000;
    memcpy(&lying[28], &many, 4);
    reseal(lying);
    EXPECT_FALSE(valid(lying));

    std::string negative = make_file(0);
    int32 minus = -1;
    memcpy(&negative[32], &minus, 4);
    reseal(negative);
    EXPECT_FALSE(valid(negative));

    // A record whose length runs past the end record.
    std::string longRecord = make_file(0, record(TWOPHASE_RM_LOCK_ID, 20));
    uint32 huge = 4000;
    memcpy(&longRecord[248], &huge, 4);
    reseal(longRecord);
    EXPECT_FALSE(valid(longRecord));

    // An unknown resource manager id.
    std::string unknown = make_file(0, record(TWOPHASE_RM_MAX_ID, 8));
    unknown[252] = char(TWOPHASE_RM_MAX_ID + 1);
    reseal(unknown);
    EXPECT_FALSE(valid(unknown));
    std::string known = make_file(0, record(TWOPHASE_RM_MAX_ID, 8));
    EXPECT_TRUE(valid(known));

    // No end record: the last record's header is overwritten with data.
    std::string endless = make_file(0);
    uint32 notEnd = 8;
    memcpy(&endless[248], &notEnd, 4);
    endless[252] = char(TWOPHASE_RM_LOCK_ID);
    reseal(endless);
    EXPECT_FALSE(valid(endless));
}

} // namespace
