#include <gtest/gtest.h>

#include "Control/SettingsCatalog.h"

using namespace dsl;

namespace
{
// Saved values that pass every rule, so each case shows what its proposal changes.
ServerSettings SavedSettings()
{
    ServerSettings settings;
    settings.m_ServerName = "A server with a long name";
    settings.m_ServerPassword = "join-password";
    settings.m_AdminPassword = "admin-password";
    settings.m_RconPassword = "rcon-password";
    settings.m_GamePort = 7777;
    settings.m_QueryPort = 27015;
    return settings;
}
}  // namespace

TEST(ProposedChecks, JudgeEachFieldWithTheProposedValuesInPlaceOfTheSavedOnes)
{
    struct Case
    {
        const char* m_Proposal;
        const char* m_Key;  // the field whose verdict the case is about
        const char* m_Icon;
        const char* m_Reason;  // a part of the reason; empty: none
    };
    const Case cases[] = {
        {R"({})", "ServerName", "passed", ""},
        {R"({"ServerName": ""})", "ServerName", "failed", "needs a name"},
        {R"({"ServerName": "Short"})", "ServerName", "warning", "fewer than 10"},
        {R"({"ServerName": "two\nlines of name"})", "ServerName", "failed", "one line"},
        // A rule that reads another field reads the proposed value of it.
        {R"({"Port": 27015})", "GameServerQueryPort", "failed", "differ from the game port"},
        {R"({"Port": "27014"})", "GameServerQueryPort", "failed", "raw UDP port"},
        {R"({"DedicatedServerLauncherMultihomeEnabled": true})", "DedicatedServerLauncherMultihomeIP", "failed", "IPv4"},
        {R"({"DedicatedServerLauncherMultihomeEnabled": false})", "DedicatedServerLauncherMultihomeIP", "untested", ""},
        {R"({"MaxPlayers": 71})", "MaxPlayers", "failed", "1 to 70"},
        {R"({"DedicatedServerLauncherStopTimeoutSeconds": "12s"})", "DedicatedServerLauncherStopTimeoutSeconds", "failed", "whole number"},
        {R"({"DedicatedServerLauncherWebhookUrl": "ftp://alerts"})", "DedicatedServerLauncherWebhookUrl", "failed", "http://"},
        // Values of the wrong type fail with the reason a PATCH would give.
        {R"({"DedicatedServerLauncherAutoRestartTime": "24:00"})", "DedicatedServerLauncherAutoRestartTime", "failed", "HH:MM"},
        {R"({"RconEnabled": "yes"})", "RconEnabled", "failed", "true or false"},
        {R"({"serverRegion": 6})", "serverRegion", "failed", "0 to 5"},
        {R"({"NoSuchKey": 1})", "NoSuchKey", "failed", "no such setting"},
        // A value that cannot be read leaves the saved one to the other fields' rules.
        {R"({"Port": true})", "GameServerQueryPort", "passed", ""},
    };
    const ServerSettings saved = SavedSettings();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Proposal);
        const nlohmann::json checks = ProposedChecksJson(saved, nlohmann::json::parse(c.m_Proposal))["checks"];
        ASSERT_TRUE(checks.contains(c.m_Key));
        EXPECT_EQ(checks[c.m_Key]["icon"], c.m_Icon);
        const std::string reason = checks[c.m_Key]["reason"];
        if (*c.m_Reason == '\0')
            EXPECT_EQ(reason, "");
        else
            EXPECT_NE(reason.find(c.m_Reason), std::string::npos) << reason;
    }
}

TEST(ProposedChecks, WithoutAProposalAgreeWithTheSavedSettingsChecks)
{
    ServerSettings saved = SavedSettings();
    saved.m_AdminPassword = "four";  // a saved value can already be failing
    const nlohmann::json listed = SettingsJson(saved)["settings"];
    const nlohmann::json checks = ProposedChecksJson(saved, nlohmann::json::object())["checks"];
    ASSERT_EQ(checks.size(), listed.size());
    for (const nlohmann::json& field : listed)
    {
        SCOPED_TRACE(field["key"].get<std::string>());
        EXPECT_EQ(checks[field["key"].get<std::string>()], field["check"]);
    }
    EXPECT_EQ(checks["AdminPassword"]["icon"], "failed");
}
