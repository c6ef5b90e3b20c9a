// The "Network Configuration" group: adapters, external address, hardware
// address, the multihome choice and the port tests.
#include "DedicatedServerLauncher.h"
#include "ResourceIds.h"
#include "Win32Toolbox/MessageBox.h"

namespace dsl
{
void DedicatedServerLauncher::RefreshNetworkInfo()
{
    // Kept so that list positions can later be mapped back to adapters and addresses without
    // listing them again.
    m_Adapters = ListAdapters();
    const std::vector<std::string> entries = AdapterBoxEntries(m_Adapters);
    ClearItems(IDC_Adapters);
    for (const std::string& entry : entries)
        AddItem(IDC_Adapters, entry);

    const std::string multihomeAddress = GetText(IDC_MultihomeAddress);
    // index runs over every address in the same order AdapterBoxEntries fills the list box, so it
    // equals the box position. The first address equal to the multihome text wins.
    int selected = -1;
    int index = 0;
    for (const AdapterRecord& adapter : m_Adapters)
    {
        for (const std::string& address : adapter.m_Addresses)
        {
            if (selected < 0 && address == multihomeAddress)
                selected = index;
            ++index;
        }
    }
    // With no match, the previous selection is kept while it still lies within the list; otherwise
    // the first entry is chosen.
    if (selected < 0)
        selected = m_SelectedEntry < static_cast<int>(entries.size()) ? m_SelectedEntry : 0;
    SetSelection(IDC_Adapters, selected);
    m_SelectedEntry = selected;

    // Blocks the window thread for the fetch. On any failure the stored address is the unknown
    // marker.
    m_ExternalAddress = FetchExternalAddress(m_Options.m_PortTestServer);
}

void DedicatedServerLauncher::ShowNetworkLabels()
{
    SetText(IDC_ExternalIpLabel, "External IP: " + m_ExternalAddress);
    // Uses the same running index as the list box. Only the address at m_SelectedEntry updates the
    // stored address, the hardware address and the label, so an index past the end leaves them as
    // they were.
    int index = 0;
    for (const AdapterRecord& adapter : m_Adapters)
    {
        for (const std::string& address : adapter.m_Addresses)
        {
            if (index++ != m_SelectedEntry)
                continue;
            m_SelectedAddress = address;
            m_SelectedHardwareAddress = adapter.m_HardwareAddress;
            SetText(IDC_HardwareAddressLabel, "Mac/Hardware Address: " + adapter.m_HardwareAddress);
        }
    }
}

void DedicatedServerLauncher::SelectAdapterAddress()
{
    const std::string entry = GetText(IDC_Adapters);
    // Entries read "address on description", so the text before the first space is the address.
    const std::string address = entry.substr(0, entry.find(' '));
    if (!IsDottedIPv4Address(address))
    {
        cv::ShowMessageBox(cv::MSGBOX_IconError,
                           "Something strange happened: The Adapter selector does not seem to have a valid IP address?");
        return;
    }
    // Picking an adapter ticks Multihome and copies its address. The Save button is then enabled
    // only if the settings now differ.
    Check(IDC_Multihome);
    SetText(IDC_MultihomeAddress, address);
    SetEnabled(IDC_SaveChanges, CheckForChanges());
}

void DedicatedServerLauncher::SelectAdapterByAddress(const std::string& address)
{
    // An invalid or unlisted address leaves the list selection as it is; m_SelectedEntry is not
    // changed here.
    if (!IsDottedIPv4Address(address))
        return;
    int index = 0;
    for (const AdapterRecord& adapter : m_Adapters)
    {
        for (const std::string& candidate : adapter.m_Addresses)
        {
            if (candidate == address)
            {
                SetSelection(IDC_Adapters, index);
                return;
            }
            ++index;
        }
    }
}

void DedicatedServerLauncher::TestPortAccessibility()
{
    PortTestRequest request;
    request.m_Multihome = IsChecked(IDC_Multihome);
    request.m_MultihomeAddress = GetText(IDC_MultihomeAddress);
    // atoi gives 0 for text that is not a number, and the port tests fail such a port at once.
    request.m_GamePort = std::atoi(GetText(IDC_GamePort).c_str());
    request.m_RawUdpPort = std::atoi(GetText(IDC_RawUdpPort).c_str());
    request.m_QueryPort = std::atoi(GetText(IDC_QueryPort).c_str());
    request.m_RconPort = std::atoi(GetText(IDC_RconPort).c_str());
    request.m_RconEnabled = IsChecked(IDC_RconEnabled);
    request.m_Server = m_Options.m_PortTestServer;
    // Runs on this thread inside TestPorts after each port, so the icons change while the test
    // proceeds.
    request.m_OnPortTested = [this](const PortTestOutcome& outcome) {
        m_PortResults = {outcome.m_GamePort, outcome.m_RawUdpPort, outcome.m_QueryPort, outcome.m_RconPort};
        UpdatePortIcons();
    };
    const PortTestOutcome outcome = TestPorts(request);
    m_PortResults = {outcome.m_GamePort, outcome.m_RawUdpPort, outcome.m_QueryPort, outcome.m_RconPort};
    UpdatePortIcons();
    // Only an unreachable port brings the warning; an untested RCON port does not.
    if (outcome.AnyUnreachable())
        cv::ShowMessageBox(cv::MSGBOX_IconWarning,
                           "The testing of the port was not successful, please check that no other application is using "
                           "these ports and that the ports are accessible through your firewall and router");
    else
        cv::ShowMessageBox(cv::MSGBOX_IconInformation,
                           "Success! The specified ports seem to be accessible from outside your local network.");
}
}  // namespace dsl
