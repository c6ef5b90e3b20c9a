#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Support/FreePort.h"
#include "ResourceIds.h"
#include "Support/Launcher/LauncherFixture.h"
#include "Support/LogCapture.h"
#include "Support/ServiceProcess.h"

using namespace dsl;

namespace
{
// The network group of a launcher whose port-test service runs on 127.0.0.1.
class NetworkPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Service.Start("PortTestService"));
        m_Fixture.Launcher().GetOptions().m_PortTestServer = {"127.0.0.1", m_Service.Port()};
        ASSERT_TRUE(m_Fixture.CreateWindow());
        cv::MemoryDialog& window = m_Fixture.Window();
        // Probes go to loopback only: the multihome address is 127.0.0.1.
        window.Click(IDC_Multihome);
        window.Type(IDC_MultihomeAddress, "127.0.0.1");
        const uint16_t game = FreeGamePort();
        window.Type(IDC_GamePort, std::to_string(game));
        window.Type(IDC_QueryPort, std::to_string(test::FreeLoopbackPort(SOCK_DGRAM)));
        window.Type(IDC_RconPort, std::to_string(test::FreeLoopbackPort(SOCK_STREAM)));
    }
    void TearDown() override { m_Service.StopCleanly(); }

    // Picks a free UDP port whose next port can be bound too, trying up to 50 times and returning
    // 0 otherwise. No raw UDP port is ever typed, yet its result is expected to pass.
    static uint16_t FreeGamePort()
    {
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            const uint16_t port = test::FreeLoopbackPort(SOCK_DGRAM);
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in next{};
            next.sin_family = AF_INET;
            next.sin_port = htons(static_cast<uint16_t>(port + 1));
            // The check port < 65534 comes first, so port + 1 never wraps and no bind is tried for
            // such ports; the zeroed sin_addr binds the next port on any address. The socket is
            // closed either way.
            const bool free = port < 65534 && ::bind(fd, reinterpret_cast<sockaddr*>(&next), sizeof(next)) == 0;
            ::close(fd);
            if (free)
                return port;
        }
        return 0;
    }

    test::ServiceProcess m_Service;
    test::LauncherFixture m_Fixture{false};
};
}  // namespace

TEST_F(NetworkPanel, ExternalAddressComesFromTheService)
{
    m_Fixture.Window().Click(IDC_RefreshNetwork);
    EXPECT_EQ(m_Fixture.Launcher().GetExternalAddress(), "127.0.0.1");
    EXPECT_EQ(m_Fixture.Window().GetText(IDC_ExternalIpLabel), "External IP: 127.0.0.1");
}

TEST_F(NetworkPanel, PortTestMarksEachPortAndTellsTheOperator)
{
    cv::MemoryDialog& window = m_Fixture.Window();
    {
        // RCON off: its port is left untested.
        test::LogCapture capture;
        window.Click(IDC_TestPorts);
        EXPECT_EQ(window.GetIcon(IDC_GamePortResult), IDI_Passed);
        EXPECT_EQ(window.GetIcon(IDC_RawUdpPortResult), IDI_Passed);
        EXPECT_EQ(window.GetIcon(IDC_QueryPortResult), IDI_Passed);
        EXPECT_EQ(window.GetIcon(IDC_RconPortResult), IDI_Untested);
        EXPECT_TRUE(capture.Contains(cv::e_Server, "Success! The specified ports seem to be accessible from outside your "
                                                   "local network."));
    }
    {
        // RCON on, and another program holds the query port.
        window.Click(IDC_RconEnabled);
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Reads the query port back from the box, where SetUp typed it.
        address.sin_port = htons(static_cast<uint16_t>(std::atoi(window.GetText(IDC_QueryPort).c_str())));
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        test::LogCapture capture;
        window.Click(IDC_TestPorts);
        ::close(holder);
        EXPECT_EQ(window.GetIcon(IDC_QueryPortResult), IDI_Failed);
        EXPECT_EQ(window.GetIcon(IDC_RconPortResult), IDI_Passed);
        EXPECT_TRUE(capture.Contains(cv::e_Server, "The testing of the port was not successful"));
    }
    // A port that differs from the saved one forgets its result at the next change check.
    window.Type(IDC_QueryPort, std::to_string(test::FreeLoopbackPort(SOCK_DGRAM)));
    EXPECT_EQ(window.GetIcon(IDC_QueryPortResult), IDI_Untested);
    EXPECT_EQ(window.GetIcon(IDC_RconPortResult), IDI_Untested);
}

TEST_F(NetworkPanel, SelectRefusesAnEmptyAdapterBox)
{
    cv::MemoryDialog& window = m_Fixture.Window();
    // With the box emptied, Select has no address to take.
    window.ClearItems(IDC_Adapters);
    test::LogCapture capture;
    window.Click(IDC_SelectAdapter);
    EXPECT_TRUE(capture.Contains(cv::e_Server, "Something strange happened: The Adapter selector does not seem to have a "
                                               "valid IP address?"));
}
