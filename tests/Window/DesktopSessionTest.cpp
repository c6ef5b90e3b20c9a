// The desktop session's services: message boxes answered as the classic interface
// answers, the desktop's clipboard, the message loop with its timers and quit from any
// thread, and the shell's folder and file dialogs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "Application.h"
#include "Support/TestSupport.h"
#include "Win32Toolbox/Clipboard.h"
#include "Win32Toolbox/DesktopSession.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/ShellDialogs.h"
#include "WindowTestSupport.h"

namespace
{
using namespace test;

// ShowMessageBox's caption is compared with this object's GetWindowTitle, so one exists while the
// boxes are shown.
class BoxApplication : public cv::Application
{
public:
    int GetApplicationType() const override { return cv::e_ApplicationTool; }
    const char* GetProductName() const override { return "Product"; }
    const char* GetApplicationName() const override { return "BoxTest"; }
    const char* GetVersion() const override { return "1.0"; }
};

// Waits (inside the modal loop that is about to run) for a dialog of type T to show,
// then hands it to act. Gives up after about two seconds; a dialog that act left open is
// rejected a second later, so that a failing test cannot hang in the modal loop.
template <typename T>
void ActOnNextWindow(std::function<void(T*)> act)
{
    // The timer has no parent and deletes itself through deleteLater once the dialog is found or
    // the tries run out.
    auto* timer = new QTimer();
    // Shared so every copy of the lambda counts the same ticks.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act]() {
        // Timers fire inside the modal loop the dialog runs, which is why this can be armed before
        // the call that shows the dialog.
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            auto* wanted = qobject_cast<T*>(widget);
            if (wanted == nullptr || !wanted->isVisible())
                continue;
            // Stopping before act runs means a dialog that act leaves open is never handed to act
            // a second time.
            timer->stop();
            timer->deleteLater();
            act(wanted);
            // QPointer becomes null if the dialog was destroyed, so the later check never touches
            // a deleted object.
            QPointer<QDialog> left(wanted);
            QTimer::singleShot(1000, [left]() {
                if (left && left->isVisible())
                    left->done(QDialog::Rejected);
            });
            return;
        }
        // 100 tries at 20 ms make the two-second limit.
        if (++*tries > 100)
        {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

TEST(DesktopMessageBoxes, AnswersComeBackAsTheClassicNumbers)
{
    StartTestDesktop();
    BoxApplication application;
    struct Case
    {
        uint32_t m_Style;
        QMessageBox::StandardButton m_Press;
        int m_Answer;
        QMessageBox::Icon m_Icon;
    };
    // Each case pairs a classic style with the button pressed, the numeric answer expected and the
    // Qt icon the style should map to.
    const Case cases[] = {
        {cv::MSGBOX_YesNo | cv::MSGBOX_IconQuestion, QMessageBox::Yes, cv::MSGBOX_AnswerYes, QMessageBox::Question},
        {cv::MSGBOX_YesNo | cv::MSGBOX_IconWarning, QMessageBox::No, cv::MSGBOX_AnswerNo, QMessageBox::Warning},
        {cv::MSGBOX_Ok | cv::MSGBOX_IconError, QMessageBox::Ok, cv::MSGBOX_AnswerOk, QMessageBox::Critical},
        {cv::MSGBOX_OkCancel | cv::MSGBOX_IconInformation, QMessageBox::Cancel, cv::MSGBOX_AnswerCancel,
         QMessageBox::Information},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Answer);
        std::optional<QMessageBox::Icon> icon;
        QString text;
        QString caption;
        // Armed anew for each case, since the box only appears inside ShowMessageBox's modal loop.
        ActOnNextWindow<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            text = box->text();
            caption = box->windowTitle();
            box->button(c.m_Press)->click();
        });
        // The text is formatted printf-style with the extra argument, as the expected text below
        // shows.
        const int answer =
            cv::ShowMessageBox(c.m_Style, "Are you sure you want to close the %s?", "Dedicated Server Launcher");
        EXPECT_EQ(answer, c.m_Answer);
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(*icon, c.m_Icon);
        EXPECT_EQ(text, "Are you sure you want to close the Dedicated Server Launcher?");
        EXPECT_EQ(caption.toStdString(), application.GetWindowTitle());
    }
}

TEST(DesktopMessageBoxes, TheMainWindowOwnsTheBox)
{
    StartTestDesktop();
    BoxApplication application;
    RecordingOwner owner;
    // The shown dialog is expected to become the box's parent widget.
    cv::QtDialog* dialog = CreateQtWindow(owner, SmallTemplate());
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    QWidget* parent = nullptr;
    ActOnNextWindow<QMessageBox>([&](QMessageBox* box) {
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(cv::ShowMessageBox(cv::MSGBOX_Ok | cv::MSGBOX_IconInformation, "About"), cv::MSGBOX_AnswerOk);
    EXPECT_EQ(parent, dialog->GetWindow());
    owner.Destroy();
}

TEST(DesktopClipboard, TextGoesToAndComesFromTheDesktop)
{
    StartTestDesktop();
    // Non-ASCII text checks that UTF-8 survives both directions.
    ASSERT_TRUE(cv::CopyTextToClipboard("Grüße 1234"));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("Grüße 1234"));
    QApplication::clipboard()->setText(QString::fromUtf8("from the desktop ✓"));
    std::string text;
    ASSERT_TRUE(cv::ReadClipboardText(text));
    EXPECT_EQ(text, "from the desktop ✓");
    QApplication::clipboard()->clear();
    // An empty clipboard makes ReadClipboardText report false.
    EXPECT_FALSE(cv::ReadClipboardText(text));
}

TEST(QtDialogLoop, TimersTickUntilTheOwnerQuits)
{
    RecordingOwner owner;
    cv::QtDialog* dialog = CreateQtWindow(owner, SmallTemplate());
    ASSERT_NE(dialog, nullptr);
    int ticks = 0;
    owner.m_OnMessage = [&](const cv::DialogMessage& message) {
        // Only timer 7 counts; on its third tick the owner quits with 42, which RunMessageLoop
        // must return.
        if (message.m_Type == cv::DialogMessageType::e_Timer && message.m_Id == 7 && ++ticks == 3)
            owner.QuitMessageLoop(42);
    };
    owner.SetTimer(7, 10);
    // At 60 s timer 8 must not tick during the test, showing each timer keeps its own interval.
    owner.SetTimer(8, 60000);
    EXPECT_EQ(owner.RunMessageLoop(), 42);
    // At least three, because ticks may still arrive between the quit request and the loop's end.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(owner.Count(cv::DialogMessageType::e_Timer, 8), 0);

    // After Destroy no timer reaches the owner any more.
    owner.Destroy();
    // Waiting 60 ms, six periods of timer 7, shows whether any timer still fires after Destroy.
    const int before = owner.Count(cv::DialogMessageType::e_Timer);
    QTest::qWait(60);
    EXPECT_EQ(owner.Count(cv::DialogMessageType::e_Timer), before);
}

TEST(QtDialogLoop, QuitWorksFromAnotherThreadAndBeforeTheLoop)
{
    RecordingOwner owner;
    cv::QtDialog* dialog = CreateQtWindow(owner, SmallTemplate());
    ASSERT_NE(dialog, nullptr);
    // Quit comes from a thread other than the loop's, after the loop has had 50 ms to start.
    std::thread other([dialog]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dialog->Quit(5);
    });
    EXPECT_EQ(dialog->RunMessageLoop(), 5);
    other.join();

    // Asked before the loop runs (events are even handled in between): it ends at once,
    // and the request is used up, so a later loop runs until its own quit.
    dialog->Quit(3);
    // Handling events between Quit and the loop checks the request is kept, not consumed by
    // ordinary event processing.
    test::ProcessEvents();
    EXPECT_EQ(dialog->RunMessageLoop(), 3);
    // Against this 50 ms single shot, the 40 ms lower bound shows the earlier quit did not also
    // end this loop.
    QTimer::singleShot(50, [dialog]() { dialog->Quit(9); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog->RunMessageLoop(), 9);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    owner.Destroy();
}

TEST(DesktopSession, AvailableWhenADisplayOrPlatformIsNamed)
{
    // All three variables are saved and cleared first so the checks see only what the test sets;
    // the saved values are restored afterwards.
    const char* names[] = {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
    {
        const char* value = std::getenv(name);
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    EXPECT_FALSE(cv::DesktopAvailable());
    setenv("DISPLAY", "", 1);
    EXPECT_FALSE(cv::DesktopAvailable()) << "an empty value names no display";
    // Each name is set alone: QT_QPA_PLATFORM to offscreen, WAYLAND_DISPLAY to a socket name,
    // DISPLAY to a display on another host.
    for (const char* name : names)
    {
        // A display on another host is trusted; a local one must answer (next check).
        setenv(name, name[0] == 'Q' ? "offscreen" : name[0] == 'W' ? "wayland-0" : "remote-host:0", 1);
        EXPECT_TRUE(cv::DesktopAvailable()) << name;
        unsetenv(name);
    }
    // A local display number with no server behind it, so availability here depends on the server
    // answering.
    setenv("DISPLAY", ":9876", 1);
    EXPECT_FALSE(cv::DesktopAvailable()) << "no X server answers on :9876";
    EXPECT_FALSE(cv::LocalXServerReachable("not a display"));
    unsetenv("DISPLAY");
    for (size_t i = 0; i < saved.size(); ++i)
    {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
    }
    // With the session running, a second start changes nothing and dialogs can be made.
    StartTestDesktop();
    // The session was started just before this, so a second start must report success.
    int argc = 1;
    char name[] = "again";
    char* argv[] = {name, nullptr};
    EXPECT_TRUE(cv::StartDesktopSession(argc, argv));
    EXPECT_NE(cv::CreateDesktopDialog(), nullptr);
}

// The launcher's order at its end: the window destroyed, the session ended, and only then
// the dialog object gone. Exits with 0 when every step did what it should.
void EndSessionInTheLaunchersOrder()
{
    // The offscreen platform lets the session start without any display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "session";
    char* argv[] = {name, nullptr};
    bool ok = cv::StartDesktopSession(argc, argv);
    {
        RecordingOwner owner;
        ok = ok && owner.CreateWindow(cv::CreateDesktopDialog(), SmallTemplate());
        // Watched through QPointer because Destroy and EndDesktopSession are expected to delete
        // the window.
        const QPointer<QWidget> window = static_cast<cv::QtDialog*>(owner.GetBackend())->GetWindow();
        // A running timer and handled events give the teardown real work, as in the launcher.
        owner.SetTimer(1, 10);
        owner.Show();
        test::ProcessEvents();
        owner.Destroy();
        cv::EndDesktopSession();
        // The window went while the application object still existed.
        ok = ok && window.isNull();
        // After the session ends no application object exists and no new dialog can be made.
        ok = ok && QCoreApplication::instance() == nullptr && cv::CreateDesktopDialog() == nullptr;
        // Without a session and without a display nothing starts.
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Without a session, BrowseForFolder answers with an empty path.
        ok = ok && !cv::StartDesktopSession(argc, argv) && cv::BrowseForFolder("t", "/").empty();
    }
    // The exit code carries the result out of the child process for EXPECT_EXIT to check.
    std::exit(ok ? 0 : 1);
}

// Run in a fresh process, which has no session yet.
TEST(DesktopSessionDeathTest, EndsAfterItsWindowInTheLaunchersOrder)
{
    // The threadsafe style re-runs the test binary for the death test instead of forking, so the
    // child begins without a session from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndSessionInTheLaunchersOrder(), testing::ExitedWithCode(0), "");
}

TEST(ShellDialogs, BrowseForFolderGivesTheChoiceOrNothing)
{
    StartTestDesktop();
    TempFolder folder;
    const std::string chosen = folder / "backups";
    std::filesystem::create_directory(chosen);

    // Standard output is captured to check that BrowseForFolder prints its start folder as a
    // "path: " line.
    testing::internal::CaptureStdout();
    ActOnNextWindow<QFileDialog>([&](QFileDialog* dialog) {
        // The name box is found by its object name; a failed ASSERT_NE only returns from this
        // lambda.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::string result = cv::BrowseForFolder("Select backup folder", folder.Path());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, chosen);
    EXPECT_NE(printed.find("path: " + folder.Path() + "\n"), std::string::npos) << printed;

    // Rejecting the dialog must give an empty string.
    ActOnNextWindow<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(cv::BrowseForFolder("Select backup folder", folder.Path()), "");
}

TEST(ShellDialogs, BrowseForFileOffersTheFiltersAndGivesAnExistingFile)
{
    StartTestDesktop();
    TempFolder folder;
    const std::string script = folder / "start-server";
    ASSERT_TRUE(WriteFile(script, "#!/bin/sh\n"));
    QStringList filters;
    QString selectedFilter;
    ActOnNextWindow<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        // Typed as the operator would: selectFile leaves a focused name box alone.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(script));
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::string result = cv::BrowseForFile(
        "", {{"All", "*.*"}, {"Batch scripts", "*.BAT"}, {"Executable Programs", "*.EXE"}, {"Python Scripts", "*.PY"}});
    EXPECT_EQ(result, script);
    // "*.*" means every file here too, names without a dot included.
    EXPECT_EQ(filters, QStringList({"All (*)", "Batch scripts (*.BAT)", "Executable Programs (*.EXE)",
                                    "Python Scripts (*.PY)"}));
    // The first filter given is the one selected when the dialog opens.
    EXPECT_EQ(selectedFilter, "All (*)");

    ActOnNextWindow<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(cv::BrowseForFile("", {{"All", "*.*"}}), "");
}

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Filled by Open, which setUrlHandler invokes by name and so must be a slot; URLs are kept in
    // call order.
    std::vector<QUrl> m_Urls;
public slots:
    void Open(const QUrl& url) { m_Urls.push_back(url); }
};

TEST(ShellDialogs, RevealInExplorerOpensTheContainingFolder)
{
    StartTestDesktop();
    UrlRecorder recorder;
    // A handler for file URLs keeps openUrl from starting a real file manager and records what
    // would open.
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    cv::RevealInExplorer("/srv/tarvos/Saved/Logs/TarvosSandbox.log");
    cv::RevealInExplorer("C:\\Servers\\Engine.ini");
    // Of the four paths only three give a URL: a bare name with no folder opens nothing, while
    // /top.log opens the root.
    cv::RevealInExplorer("no-folder.log");
    cv::RevealInExplorer("/top.log");
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.m_Urls.size(), 3u);
    EXPECT_EQ(recorder.m_Urls[0], QUrl::fromLocalFile("/srv/tarvos/Saved/Logs"));
    // A backslash path is cut at its last backslash as well.
    EXPECT_EQ(recorder.m_Urls[1], QUrl::fromLocalFile("C:\\Servers"));
    EXPECT_EQ(recorder.m_Urls[2], QUrl::fromLocalFile("/"));
}
}  // namespace

#include "DesktopSessionTest.moc"
