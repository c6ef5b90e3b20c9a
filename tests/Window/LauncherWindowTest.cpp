// The launcher's own window on the Qt backend (offscreen): what the operator sees
// and what each edit, click, key and resize does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "DedicatedServerLauncher.h"
#include "ResourceIds.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/DesktopSession.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/QtDialog.h"
#include "WindowTestSupport.h"

using namespace dsl;
using namespace std::chrono_literals;

namespace
{
// Starts a test desktop, answers every message box without waiting, and points the launcher at a
// temporary base folder before any window opens.
class LauncherWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        test::StartTestDesktop();
        // No box may wait for an answer in a test: every question is answered No.
        cv::SetMessageBoxPresenter([](uint32_t style, const std::string&, const std::string&) {
            // The style's button bits choose the answer: a Yes/No box gets No, any other box gets
            // OK.
            return (style & cv::MSGBOX_ButtonMask) == cv::MSGBOX_YesNo ? cv::MSGBOX_AnswerNo : cv::MSGBOX_AnswerOk;
        });
        m_Launcher.GetOptions().m_BaseFolder = m_Base.Path();
        m_Launcher.GetOptions().m_PortTestServer = {"127.0.0.1", 1};
        // Paths are derived only after the options above are set, since DerivePathsFromOptions
        // reads them.
        m_Launcher.DerivePathsFromOptions();
    }
    void TearDown() override
    {
        // The launcher is destroyed and pending events are handled while the presenter is still
        // installed, so a box raised during teardown is still answered.
        m_Launcher.Destroy();
        test::ProcessEvents();
        cv::SetMessageBoxPresenter(nullptr);
    }

    void Open()
    {
        auto window = cv::CreateDesktopDialog();
        // m_Dialog keeps a plain pointer while the owning handle moves into the launcher, so it
        // stays usable only as long as the launcher's window exists.
        m_Dialog = static_cast<cv::QtDialog*>(window.get());
        ASSERT_TRUE(m_Launcher.CreateMainWindow(std::move(window)));
        m_Dialog->Show();
        test::ProcessEvents();
    }
    // Replaces an edit's text by typing, as the operator would.
    void Type(int id, const std::string& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(m_Dialog->GetWidget(id));
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        edit->selectAll();
        // Everything is selected and deleted first, so the typed text replaces the old text
        // instead of being added to it, and each key sends its own edit change.
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
        test::ProcessEvents();
    }
    void Click(int id)
    {
        QWidget* widget = m_Dialog->GetWidget(id);
        ASSERT_NE(widget, nullptr) << id;
        // Checkable buttons are clicked on their indicator, where the operator would aim; other
        // widgets are clicked in their centre.
        const bool toggles = qobject_cast<QAbstractButton*>(widget) != nullptr &&
                             qobject_cast<QAbstractButton*>(widget)->isCheckable();
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                          toggles ? test::IndicatorPoint(widget) : widget->rect().center());
        test::ProcessEvents();
    }
    bool SaveEnabled() { return m_Dialog->IsEnabled(IDC_SaveChanges); }

    test::TempFolder m_Base;
    DedicatedServerLauncher m_Launcher;
    cv::QtDialog* m_Dialog = nullptr;
};
}  // namespace

// No settings files exist yet, so every field shows its default, Save is off and the start/stop
// button shows the not-installed icon.
TEST_F(LauncherWindow, TitleDefaultsAndNoSaveAtCreation)
{
    Open();
    EXPECT_EQ(m_Dialog->GetTitle(), "TarvosDriftlands - DedicatedServerLauncher 1.0.16");
    EXPECT_EQ(m_Dialog->GetText(IDC_GamePort), "7777");
    EXPECT_EQ(m_Dialog->GetText(IDC_RawUdpPort), "7778");
    EXPECT_EQ(m_Dialog->GetText(IDC_Region), "0 - Europe");
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(m_Dialog->GetIcon(IDC_StartStop), IDI_NotInstalled);
}

TEST_F(LauncherWindow, ChangeCheckIconsAndSaveButton)
{
    Open();
    Type(IDC_ServerName, "A name long enough");
    Type(IDC_AdminPassword, "secret-admin");
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(m_Dialog->GetIcon(IDC_ServerNameCheck), IDI_Passed);

    // Maximum players 0: invalid, although other settings changed.
    Type(IDC_MaxPlayers, "0");
    EXPECT_EQ(m_Dialog->GetIcon(IDC_MaxPlayersCheck), IDI_Failed);
    EXPECT_FALSE(SaveEnabled());
    Type(IDC_MaxPlayers, "30");
    EXPECT_TRUE(SaveEnabled());

    // A query port equal to the game port + 1: disabled, no icon changes.
    const int iconBefore = m_Dialog->GetIcon(IDC_QueryPortResult);
    // 7778 is the default game port 7777 plus one, the conflicting value.
    Type(IDC_QueryPort, "7778");
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(m_Dialog->GetIcon(IDC_QueryPortResult), iconBefore);
    Type(IDC_QueryPort, "27015");

    // The game port 7800: the raw port follows at once, the test icons go back to untested.
    m_Launcher.SetPortResult(DedicatedServerLauncher::e_PortGame, 1);
    m_Launcher.SetPortResult(DedicatedServerLauncher::e_PortRawUdp, 2);
    Type(IDC_GamePort, "7800");
    // 7800 + 1 = 7801: the raw port is kept one above the game port.
    EXPECT_EQ(m_Dialog->GetText(IDC_RawUdpPort), "7801");
    EXPECT_EQ(m_Dialog->GetIcon(IDC_GamePortResult), IDI_Untested);
    EXPECT_EQ(m_Dialog->GetIcon(IDC_RawUdpPortResult), IDI_Untested);
}

// Save is enabled only while the edits differ from what was loaded from the two ini files, so
// typing the saved name back turns it off again.
TEST_F(LauncherWindow, TypingBackTheSavedTextLeavesNothingToSave)
{
    test::WriteFile(m_Launcher.GetPaths().m_EngineIni, "[OnlineSubsystem]\r\nServerName=Saved name here\r\n");
    test::WriteFile(m_Launcher.GetPaths().m_ServerSettingsIni, "[ServerSettings]\r\nAdminPassword=secret-admin\r\n");
    Open();
    EXPECT_FALSE(SaveEnabled());
    Type(IDC_ServerName, "Another name");
    EXPECT_TRUE(SaveEnabled());
    Type(IDC_ServerName, "Saved name here");
    EXPECT_FALSE(SaveEnabled());

    // The validate box alone is a change.
    Click(IDC_Validate);
    EXPECT_TRUE(m_Dialog->IsChecked(IDC_Validate));
    EXPECT_TRUE(SaveEnabled());
    Click(IDC_Validate);
    EXPECT_FALSE(SaveEnabled());

    // The refresh timer neither enables nor disables "Save Changes".
    Type(IDC_ServerName, "Another name");
    // Before each tick Save is forced to the opposite of what the edits imply, so a tick that
    // recomputed it would show up as a failure.
    m_Dialog->SetEnabled(IDC_SaveChanges, false);
    m_Launcher.HandleMessage({cv::DialogMessageType::e_Timer, TIMER_Refresh});
    EXPECT_FALSE(SaveEnabled());
    m_Dialog->SetEnabled(IDC_SaveChanges, true);
    Type(IDC_ServerName, "Saved name here");
    m_Dialog->SetEnabled(IDC_SaveChanges, true);
    m_Launcher.HandleMessage({cv::DialogMessageType::e_Timer, TIMER_Refresh});
    EXPECT_TRUE(SaveEnabled());
}

// A paste of non-digits inserts nothing and logs a message; a list of IDs is inserted with the
// space after the comma dropped, "42, 17" becoming "42,17".
TEST_F(LauncherWindow, PastingAbcIntoTheModListIsRefused)
{
    Open();
    auto* modList = qobject_cast<QLineEdit*>(m_Dialog->GetWidget(IDC_ModList));
    ASSERT_NE(modList, nullptr);
    QApplication::clipboard()->setText("abc");
    // The capture is created before the paste so the logged refusal is recorded.
    test::LogCapture capture;
    modList->setFocus();
    QTest::keySequence(modList, QKeySequence::Paste);
    test::ProcessEvents();
    EXPECT_EQ(m_Dialog->GetText(IDC_ModList), "");
    EXPECT_TRUE(capture.Contains(cv::e_Server, "You can only paste a mod ID (workshop steam id)"));

    QApplication::clipboard()->setText("42, 17");
    QTest::keySequence(modList, QKeySequence::Paste);
    test::ProcessEvents();
    EXPECT_EQ(m_Dialog->GetText(IDC_ModList), "42,17");
}

// The log view must grow and the status bar move down by the same 200 pixels while the Save button
// stays put; the client height goes from 555 to 755.
TEST_F(LauncherWindow, TallerWindowGrowsTheLogViewAndMovesTheStatusBar)
{
    Open();
    const cv::PixelRect log = m_Dialog->GetControlRect(IDC_ServerLog);
    const cv::PixelRect status = m_Dialog->GetControlRect(IDC_StatusBar);
    const cv::PixelRect save = m_Dialog->GetControlRect(IDC_SaveChanges);
    QWidget* window = m_Dialog->GetWindow();
    window->resize(window->width(), window->height() + 200);
    test::ProcessEvents();
    EXPECT_EQ(m_Dialog->GetClientRect().m_Height, 555 + 200);
    EXPECT_EQ(m_Dialog->GetControlRect(IDC_ServerLog), (cv::PixelRect{log.m_X, log.m_Y, log.m_Width, log.m_Height + 200}));
    EXPECT_EQ(m_Dialog->GetControlRect(IDC_StatusBar),
              (cv::PixelRect{status.m_X, status.m_Y + 200, status.m_Width, status.m_Height}));
    EXPECT_EQ(m_Dialog->GetControlRect(IDC_SaveChanges), save);
    // The width is fixed and the height never below the template's.
    window->resize(window->width() + 300, window->height() - 400);
    test::ProcessEvents();
    // Asking for 300 more width and 400 less height gives back the fixed width of 1052 and the
    // minimum height of 555.
    EXPECT_EQ(m_Dialog->GetClientRect().m_Width, 1052);
    EXPECT_EQ(m_Dialog->GetClientRect().m_Height, 555);
}

// Neither key may close the window or enable Save.
TEST_F(LauncherWindow, EnterAndEscapeDoNothing)
{
    Open();
    QWidget* window = m_Dialog->GetWindow();
    QTest::keyClick(m_Dialog->GetWidget(IDC_ServerName), Qt::Key_Escape);
    QTest::keyClick(m_Dialog->GetWidget(IDC_ServerName), Qt::Key_Return);
    test::ProcessEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(SaveEnabled());
}

// The close box raises the question, the fixture's presenter answers No, the log line records that
// answer, and the window stays open.
TEST_F(LauncherWindow, ClosingAsksAndNoKeepsTheLauncher)
{
    Open();
    test::LogCapture capture;
    m_Dialog->GetWindow()->close();
    test::ProcessEvents();
    EXPECT_TRUE(m_Dialog->GetWindow()->isVisible());
    EXPECT_TRUE(capture.Contains(cv::e_Server, "[MessageBox] Message 'Are you sure you want to close the Dedicated Server "
                                               "Launcher?' was answered by '7' "));
}

// With nothing installed, the last part reports the missing executable, and the third part shows
// operating-system text with an info icon.
TEST_F(LauncherWindow, StatusBarWhileTheServerIsStopped)
{
    Open();
    m_Launcher.RefreshStatusBar();
    const std::vector<cv::StatusBarPart> parts = m_Dialog->GetStatusParts(IDC_StatusBar);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(parts[0].m_Text.starts_with("System Load: "));
    EXPECT_TRUE(parts[0].m_Text.ends_with("%"));
    EXPECT_EQ(parts[0].m_Tooltip, "Shows the global CPU usage of the system.");
    EXPECT_EQ(parts[0].m_Width, 130);
    EXPECT_TRUE(parts[1].m_Text.starts_with("System Uptime: "));
    EXPECT_EQ(parts[1].m_Tooltip, "Shows how long the system has been running");
    EXPECT_TRUE(parts[2].m_Text.starts_with("Operating System: "));
    EXPECT_EQ(parts[2].m_IconId, IDI_StatusInfo);
    EXPECT_EQ(parts[3].m_Text, "The game server executable could not be located (Auto restart disabled)");
    EXPECT_EQ(parts[3].m_Tooltip, "Information about the server status");
}

// With focus on another edit the admin password is masked, yet GetText and the copy button both
// give the full text.
TEST_F(LauncherWindow, PasswordsAreHiddenUnlessEditedButCopiedInFull)
{
    test::WriteFile(m_Launcher.GetPaths().m_ServerSettingsIni, "[ServerSettings]\r\nAdminPassword=secret-admin\r\n");
    Open();
    auto* admin = qobject_cast<QLineEdit*>(m_Dialog->GetWidget(IDC_AdminPassword));
    ASSERT_NE(admin, nullptr);
    m_Dialog->GetWidget(IDC_ServerName)->setFocus();
    test::ProcessEvents();
    EXPECT_NE(admin->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(m_Dialog->GetText(IDC_AdminPassword), "secret-admin");
    Click(IDC_CopyAdminPassword);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "secret-admin");
}

// Saves a picture of the loaded window in the folder above the test binaries; only its width and
// the save itself are checked.
TEST_F(LauncherWindow, ScreenshotAfterTheSettingsLoad)
{
    test::WriteFile(m_Launcher.GetPaths().m_EngineIni, "[OnlineSubsystem]\r\nServerName=Screenshot server\r\n");
    test::WriteFile(m_Launcher.GetPaths().m_ServerSettingsIni,
                    "[ServerSettings]\r\nAdminPassword=secret-admin\r\n[ServerSettings]\r\n"
                    "DedicatedServerLauncherModList=123,456\r\n");
    test::WriteFile(m_Launcher.GetPaths().m_ServerLogFile, "[2026.12.13-10.00.00:000] Server started (run 1)\r\nmore\r\n");
    Open();
    m_Launcher.RefreshStatusBar();
    test::ProcessEvents();
    const QPixmap picture = m_Dialog->GetWindow()->grab();
    EXPECT_GE(picture.width(), 1052);
    const QString path = QStringLiteral(TEST_BIN_DIR "/../launcher-window.png");
    EXPECT_TRUE(picture.save(path));
}

// Installs a server through RunSteamCmd on free ports, starts it, and delivers supervisor ticks by
// hand until the status text says it is running.
TEST_F(LauncherWindow, StatusBarWhileTheServerRuns)
{
    test::InstallationSettings settings;
    settings.m_Ports = test::FindFreeServerPorts();
    test::WriteInstallationSettings(m_Launcher.GetPaths().m_SavedFolder, settings);
    Open();
    // Whatever happens, the server started here does not outlive the test.
    struct ServerKiller
    {
        std::string m_Executable;
        // Its destructor runs on every way out of the test, including a failed ASSERT, and kills
        // any process running the server executable.
        ~ServerKiller() { test::KillProcessesRunning(m_Executable); }
    } killer{m_Launcher.GetPaths().m_ServerExecutable};
    ASSERT_TRUE(m_Launcher.RunSteamCmd());
    ASSERT_TRUE(test::WaitFor([&] { return test::FileExists(m_Launcher.GetPaths().m_ServerExecutable); }, 30s));
    m_Launcher.StartGameServer();
    const bool running = test::WaitFor(
        [&] {
            // Each poll first delivers a supervisor tick so the launcher can update its status
            // text.
            m_Launcher.HandleMessage({cv::DialogMessageType::e_Timer, TIMER_Supervisor});
            return m_Launcher.GetStatusText() == "Game server is running";
        },
        30s);
    ASSERT_TRUE(running) << m_Launcher.GetStatusText();

    // Sixteen refreshes: the uptime part takes turns every eight, memory shows throughout.
    bool serverUptime = false;
    bool systemUptime = false;
    for (int refresh = 0; refresh < 16; ++refresh)
    {
        m_Launcher.HandleMessage({cv::DialogMessageType::e_Timer, TIMER_Supervisor});
        const std::vector<cv::StatusBarPart> parts = m_Dialog->GetStatusParts(IDC_StatusBar);
        ASSERT_EQ(parts.size(), 4u);
        // The flags are ORed over all sixteen refreshes, so each uptime form only needs to appear
        // once.
        serverUptime |= parts[1].m_Text.starts_with("Server Uptime: ") &&
                        parts[1].m_Tooltip == "Shows how long the server has been running";
        systemUptime |= parts[1].m_Text.starts_with("System Uptime: ");
        EXPECT_TRUE(parts[2].m_Text.starts_with(" Memory usage: ")) << parts[2].m_Text;
        EXPECT_NE(parts[2].m_Text.find("(Peak:"), std::string::npos);
        EXPECT_EQ(parts[2].m_Width, 240);
        EXPECT_EQ(parts[3].m_Text, "Game server is running (Auto restart disabled)");
    }
    EXPECT_TRUE(serverUptime);
    EXPECT_TRUE(systemUptime);
}
