// Reporting parameter values to the client: only to a protocol-3 client,
// once the session is ready, and again whenever a reported value changes,
// also when a level's end restores it.
#include "guc_support.h"

#include "access/xact.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "support/local_xact.h"
#include "tcop/dest.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

class GucReport : public GucTest {
  protected:
    void SetUp() override
    {
        GucTest::SetUp();
        saved_dest_ = whereToSendOutput;
        saved_protocol_ = FrontendProtocol;
        zq_standin_reset();
    }
    void TearDown() override
    {
        whereToSendOutput = saved_dest_;
        FrontendProtocol = saved_protocol_;
        reporting_enabled = false;
        zq_standin_reset();
        GucTest::TearDown();
    }

  private:
    CommandDest saved_dest_;
    ProtocolVersion saved_protocol_;
};

// The parameter-status messages sent so far, as "name=value"; anything else as "?".
std::vector<std::string> sent_reports()
{
    std::vector<std::string> out;
    StringInfo sent = zq_standin_sent();
    int pos = 0;
    while (pos + 5 <= sent->len) {
        char type = sent->data[pos];
        uint32 n32;
        memcpy(&n32, sent->data + pos + 1, 4);
        int len = (int) ntohl(n32);
        const char *body = sent->data + pos + 5;
        if (type != 'S') {
            out.push_back("?");
        } else {
            std::string name(body);
            std::string value(body + name.size() + 1);
            EXPECT_EQ((int) (name.size() + value.size() + 2 + 4), len);
            out.push_back(name + "=" + value);
        }
        pos += 1 + len;
    }
    zq_standin_reset();
    return out;
}

bool has(const std::vector<std::string> &v, const std::string &s)
{
    for (const std::string &x : v)
        if (x == s)
            return true;
    return false;
}

TEST_F(GucReport, OnlyARemoteClientOfProtocolThreeIsToldValues)
{
    whereToSendOutput = DestDebug;
    BeginReportingGUCOptions();
    EXPECT_FALSE(reporting_enabled);
    whereToSendOutput = DestRemote;
    FrontendProtocol = QX_PROTOCOL(2, 0);
    BeginReportingGUCOptions();
    EXPECT_FALSE(reporting_enabled);
    set_session("DateStyle", "SQL, DMY");
    EXPECT_TRUE(sent_reports().empty());
}

TEST_F(GucReport, EveryReportedParameterAtStartThenEachChange)
{
    whereToSendOutput = DestRemote;
    FrontendProtocol = QX_PROTOCOL(3, 0);
    BeginReportingGUCOptions();
    EXPECT_TRUE(reporting_enabled);
    std::vector<std::string> first = sent_reports();
    EXPECT_TRUE(has(first, "DateStyle=ISO, MDY"));
    EXPECT_TRUE(has(first, "integer_datetimes=on"));
    EXPECT_FALSE(has(first, "work_mem=1MB"));
    int reported = 0;
    for (int i = 0; i < GetNumConfigOptions(); i++)
        if (get_guc_variables()[i]->flags & GUC_FLAG_REPORT)
            reported++;
    EXPECT_EQ((int) first.size(), reported);

    // A parameter that is not reported stays quiet.
    set_session("work_mem", "2MB");
    EXPECT_TRUE(sent_reports().empty());

    LocalTransaction xact;
    set_config_option("DateStyle", "SQL, DMY", QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_LOCAL, true, 0);
    EXPECT_EQ(sent_reports(), (std::vector<std::string>{"DateStyle=SQL, DMY"}));
    CommitTransactionCommand();
    // The end of the transaction put the old value back: the client hears of it.
    EXPECT_EQ(sent_reports(), (std::vector<std::string>{"DateStyle=ISO, MDY"}));
    StartTransactionCommand();
    // An end that restores nothing changed says nothing.
    CommitTransactionCommand();
    EXPECT_TRUE(sent_reports().empty());
    StartTransactionCommand();
}

} // namespace
