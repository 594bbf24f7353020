// Reporting parameter values to the client: only to a protocol-3 client,
// once the session is ready, and again whenever a reported value changes,
// also when a level's end restores it.
#include "guc_support.h"

#include "access/xact.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "support/local_xact.h"
#include "support/raw_protocol.h"
#include "tcop/dest.h"

#include <arpa/inet.h>

#include <memory>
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
        client_ = std::make_unique<RawClient>();
        current_client = client_.get();
    }
    void TearDown() override
    {
        whereToSendOutput = saved_dest_;
        FrontendProtocol = saved_protocol_;
        reporting_enabled = false;
        current_client = nullptr;
        client_.reset();
        GucTest::TearDown();
    }

  public:
    static inline RawClient *current_client = nullptr;

  private:
    std::unique_ptr<RawClient> client_;
    CommandDest saved_dest_;
    ProtocolVersion saved_protocol_;
};

// The parameter-status messages sent so far, as "name=value"; anything else as "?".
std::vector<std::string> sent_reports()
{
    std::vector<std::string> out;
    for (const RawMessage &m : split_messages(GucReport::current_client->take_sent())) {
        if (m.type != 'S') {
            out.push_back("?");
            continue;
        }
        std::string name(m.body.c_str());
        std::string value(m.body.c_str() + name.size() + 1);
        EXPECT_EQ(name.size() + value.size() + 2, m.body.size());
        out.push_back(name + "=" + value);
    }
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
