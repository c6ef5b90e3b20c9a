// The operator's hand on the Qt window: clicks, typing, keys, the close box, resizing,
// menu commands, pastes into an intercepted edit and concealed password boxes. Each
// message must arrive as the window system sends it: after the state changed, and only
// for the operator's own changes where that is the rule.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "MainWindowTemplate.h"
#include "Win32Toolbox/QtLineEdit.h"
#include "WindowTestSupport.h"

namespace
{
using cv::DialogMessageType;
using namespace test;

// Builds the small template window for a recording owner, waits until it is exposed, and clears
// what was recorded during creation so each test counts only its own messages.
class QtDialogInput : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dialog = CreateQtWindow(m_Owner, SmallTemplate());
        ASSERT_NE(m_Dialog, nullptr);
        m_Dialog->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Dialog->GetWindow()));
        m_Owner.Clear();
    }
    void TearDown() override { m_Owner.Destroy(); }

    QWidget* Widget(int id) const { return m_Dialog->GetWidget(id); }

    RecordingOwner m_Owner;
    cv::QtDialog* m_Dialog = nullptr;
};

// The handler reads the box's state when each command arrives: after the first click it must
// already read checked, after the second unchecked.
TEST_F(QtDialogInput, CheckBoxClickReportsAfterTheStateChanged)
{
    std::vector<bool> seen;
    m_Owner.m_OnMessage = [&](const cv::DialogMessage& message) {
        if (message.m_Type == DialogMessageType::e_Command && message.m_Id == SMALL_Check)
            seen.push_back(m_Owner.IsChecked(SMALL_Check));
    };
    QTest::mouseClick(Widget(SMALL_Check), Qt::LeftButton, {}, IndicatorPoint(Widget(SMALL_Check)));
    QTest::mouseClick(Widget(SMALL_Check), Qt::LeftButton, {}, IndicatorPoint(Widget(SMALL_Check)));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_Check, cv::NOTIFY_Clicked), 2);
    // The program's own change sends nothing.
    m_Dialog->SetChecked(SMALL_Check, true);
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_Check), 2);
    EXPECT_TRUE(m_Dialog->IsChecked(SMALL_Check));
}

TEST_F(QtDialogInput, RadioButtonsAreExclusiveWithinTheirGroupOnly)
{
    // RadioC is checked as well, so it must belong to another group; clicking RadioB has to clear
    // RadioA before the command is sent and leave RadioC set.
    m_Dialog->SetChecked(SMALL_RadioA, true);
    m_Dialog->SetChecked(SMALL_RadioC, true);
    std::vector<bool> atMessage;
    m_Owner.m_OnMessage = [&](const cv::DialogMessage& message) {
        if (message.m_Type == DialogMessageType::e_Command && message.m_Id == SMALL_RadioB)
            atMessage = {m_Owner.IsChecked(SMALL_RadioA), m_Owner.IsChecked(SMALL_RadioB)};
    };
    QTest::mouseClick(Widget(SMALL_RadioB), Qt::LeftButton, {}, IndicatorPoint(Widget(SMALL_RadioB)));
    EXPECT_EQ(atMessage, (std::vector<bool>{false, true}));
    EXPECT_TRUE(m_Dialog->IsChecked(SMALL_RadioC)) << "the other group is left alone";
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_RadioB, cv::NOTIFY_Clicked), 1);

    // The program may check and clear buttons freely, as CheckRadioButton does.
    m_Owner.CheckRadioButton(SMALL_RadioA, SMALL_RadioB, SMALL_RadioA);
    EXPECT_TRUE(m_Dialog->IsChecked(SMALL_RadioA));
    EXPECT_FALSE(m_Dialog->IsChecked(SMALL_RadioB));
    // Clearing the only checked button leaves the group with none checked; the dialog does not
    // force one back on.
    m_Dialog->SetChecked(SMALL_RadioA, false);
    EXPECT_FALSE(m_Dialog->IsChecked(SMALL_RadioA));
    EXPECT_FALSE(m_Dialog->IsChecked(SMALL_RadioB));
}

// Keystrokes and SetText both notify, each after the text is updated; only setting the same text
// again is silent.
TEST_F(QtDialogInput, TypingAndSettingTextBothNotifyEditChange)
{
    std::vector<std::string> texts;
    m_Owner.m_OnMessage = [&](const cv::DialogMessage& message) {
        if (message.m_Type == DialogMessageType::e_Command && message.m_Code == cv::NOTIFY_EditChange)
            texts.push_back(m_Owner.GetText(message.m_Id));
    };
    QTest::keyClicks(Widget(SMALL_Edit), "ab");
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "ab"}));
    m_Dialog->SetText(SMALL_Edit, "set");
    EXPECT_EQ(texts.back(), "set");
    const size_t count = texts.size();
    m_Dialog->SetText(SMALL_Edit, "set");  // no change, no notification
    EXPECT_EQ(texts.size(), count);
}

// Program calls to SetSelection send nothing; the operator's Down key moves from Europe to Asia
// and sends one selection change.
TEST_F(QtDialogInput, SelectionNotifiesForTheOperatorOnly)
{
    for (const char* item : {"Europe", "Asia", "Oceania"})
        m_Dialog->AddItem(SMALL_List, item);
    EXPECT_EQ(m_Dialog->GetSelection(SMALL_List), -1) << "adding items selects none";
    m_Dialog->SetSelection(SMALL_List, 0);
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_List), 0);
    Widget(SMALL_List)->setFocus();
    QTest::keyClick(Widget(SMALL_List), Qt::Key_Down);
    EXPECT_EQ(m_Dialog->GetSelection(SMALL_List), 1);
    EXPECT_EQ(m_Dialog->GetText(SMALL_List), "Asia");
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_List, cv::NOTIFY_SelectionChange), 1);
    // Index 7 is past the three items, so the selection is cleared to -1 rather than clamped to
    // the last item.
    m_Dialog->SetSelection(SMALL_List, 7);
    EXPECT_EQ(m_Dialog->GetSelection(SMALL_List), -1) << "an index past the items clears";
    EXPECT_EQ(m_Dialog->GetItems(SMALL_List), (std::vector<std::string>{"Europe", "Asia", "Oceania"}));
    m_Dialog->ClearItems(SMALL_List);
    EXPECT_TRUE(m_Dialog->GetItems(SMALL_List).empty());
}

// 21600 s is 6:00; Up on the hour section makes it 7:00, which is 25200 s, and sends one date-time
// change, whereas SetDateTime sent none.
TEST_F(QtDialogInput, TimePickerChangedByTheOperatorNotifies)
{
    m_Dialog->SetDateTime(SMALL_Time, cv::DurationFromSeconds(21600));
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_DateTimeChange), 0);
    auto* picker = static_cast<QDateTimeEdit*>(Widget(SMALL_Time));
    picker->setFocus();
    picker->setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_DateTimeChange, SMALL_Time), 1);
    EXPECT_EQ(m_Dialog->GetDateTime(SMALL_Time), cv::DurationFromSeconds(25200));
}

TEST_F(QtDialogInput, ClickableLabelAndPushButtonSendCommands)
{
    QTest::mouseClick(Widget(SMALL_Link), Qt::LeftButton);
    QTest::mouseClick(Widget(SMALL_Push), Qt::LeftButton);
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_Link, cv::NOTIFY_Clicked), 1);
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_Push, cv::NOTIFY_Clicked), 1);
    // A click on the disabled button must not add to the single command counted above.
    m_Dialog->SetEnabled(SMALL_Push, false);
    EXPECT_FALSE(m_Dialog->IsEnabled(SMALL_Push));
    QTest::mouseClick(Widget(SMALL_Push), Qt::LeftButton);
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_Push), 1) << "a disabled button stays silent";
}

// Each key goes both to the edit and to the window itself; none may become a command or a close.
TEST_F(QtDialogInput, EnterAndEscapeDoNothingAndTheCloseBoxOnlyAsks)
{
    Widget(SMALL_Edit)->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
    {
        QTest::keyClick(Widget(SMALL_Edit), key);
        QTest::keyClick(m_Dialog->GetWindow(), key);
    }
    test::ProcessEvents();
    EXPECT_TRUE(m_Dialog->GetWindow()->isVisible());
    EXPECT_TRUE(m_Owner.m_Messages.empty()) << "no command, no close";

    // close() returns false because the close event is refused; the owner gets one e_Close message
    // and decides for itself.
    EXPECT_FALSE(m_Dialog->GetWindow()->close());
    test::ProcessEvents();
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Close), 1);
    EXPECT_TRUE(m_Dialog->GetWindow()->isVisible()) << "the owner decides whether to end";
}

TEST_F(QtDialogInput, F5CallsTheRefreshHookOnce)
{
    Widget(SMALL_Edit)->setFocus();
    QTest::keyClick(Widget(SMALL_Edit), Qt::Key_F5);
    EXPECT_EQ(m_Owner.m_RefreshKeys, 1);
}

// The handler records the flag's check mark when its command arrives: it is still clear, so
// triggering never checks it, and only SetMenuCheck does.
TEST_F(QtDialogInput, MenuCommandsArriveAndLeaveTheCheckMarkToTheProgram)
{
    QAction* quit = m_Dialog->GetMenuAction(SMALL_MenuQuit);
    QAction* flag = m_Dialog->GetMenuAction(SMALL_MenuFlag);
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(flag, nullptr);
    quit->trigger();
    bool checkedAtCommand = true;
    m_Owner.m_OnMessage = [&](const cv::DialogMessage&) { checkedAtCommand = m_Owner.IsMenuChecked(SMALL_MenuFlag); };
    flag->trigger();
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_MenuQuit, cv::NOTIFY_Clicked), 1);
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_MenuFlag, cv::NOTIFY_Clicked), 1);
    EXPECT_FALSE(checkedAtCommand);
    EXPECT_FALSE(m_Dialog->IsMenuChecked(SMALL_MenuFlag));
    m_Dialog->SetMenuCheck(SMALL_MenuFlag, true);
    EXPECT_TRUE(flag->isChecked());
    EXPECT_TRUE(m_Dialog->IsMenuChecked(SMALL_MenuFlag));
    // An ID without a menu item reads as unchecked.
    EXPECT_FALSE(m_Dialog->IsMenuChecked(12345));
}

// Ctrl+V, Shift+Insert and the context menu's paste action each send one e_Paste, and none of them
// changes the text or sends a command.
TEST_F(QtDialogInput, InterceptedPastesSendPasteAndInsertNothing)
{
    m_Dialog->InterceptPaste(SMALL_Edit);
    m_Dialog->SetText(SMALL_Edit, "kept");
    m_Owner.Clear();
    QApplication::clipboard()->setText("12345,abc");
    auto* edit = static_cast<QLineEdit*>(Widget(SMALL_Edit));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    QMenu* menu = static_cast<cv::QtLineEdit*>(edit)->CreateContextMenu();
    // The paste entry is found by its object name in the menu built by CreateContextMenu.
    QAction* paste = menu->findChild<QAction*>("edit-paste");
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    delete menu;
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Paste, SMALL_Edit), 3);
    EXPECT_EQ(m_Dialog->GetText(SMALL_Edit), "kept");
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_Edit), 0);

    // The owner's answer: its own text at the caret, replacing the selection, undoable.
    edit->setSelection(1, 2);
    // Selection start 1, length 2 covers "ep", so XY turns "kept" into "kXYt" with one edit
    // change, and one undo restores "kept".
    m_Dialog->ReplaceSelection(SMALL_Edit, "XY");
    EXPECT_EQ(m_Dialog->GetText(SMALL_Edit), "kXYt");
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Command, SMALL_Edit, cv::NOTIFY_EditChange), 1);
    edit->undo();
    EXPECT_EQ(m_Dialog->GetText(SMALL_Edit), "kept");
}

// Without InterceptPaste the clipboard text is inserted and no e_Paste is sent.
TEST_F(QtDialogInput, PastesIntoOtherEditsPasteAsUsual)
{
    QApplication::clipboard()->setText("plain");
    auto* edit = static_cast<QLineEdit*>(Widget(SMALL_Edit));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_Dialog->GetText(SMALL_Edit), "plain");
    EXPECT_EQ(m_Owner.Count(DialogMessageType::e_Paste), 0);
}

TEST_F(QtDialogInput, ResizingTallerReportsTheNewClientSize)
{
    m_Owner.AnchorControl(SMALL_Log, cv::ANCHOR_GrowHeight);
    m_Owner.AnchorControl(SMALL_Status, cv::ANCHOR_MoveDown);
    const cv::PixelRect client = m_Dialog->GetClientRect();
    const cv::PixelRect log = m_Dialog->GetControlRect(SMALL_Log);
    const cv::PixelRect status = m_Dialog->GetControlRect(SMALL_Status);
    const cv::PixelRect edit = m_Dialog->GetControlRect(SMALL_Edit);
    // The starting client size becomes the track limit, which the second half relies on for the
    // fixed width and the minimum height.
    m_Owner.LimitTrackSize(client.m_Width, client.m_Height, false, true);
    m_Owner.Clear();

    QWidget* window = m_Dialog->GetWindow();
    window->resize(window->width(), window->height() + 200);
    test::ProcessEvents();
    ASSERT_GE(m_Owner.Count(DialogMessageType::e_Size), 1);
    // Several size messages may arrive; the last one must carry the final client size.
    const cv::DialogMessage& size = m_Owner.m_Messages.back();
    EXPECT_EQ(size.m_Width, client.m_Width);
    EXPECT_EQ(size.m_Height, client.m_Height + 200);
    EXPECT_EQ(m_Dialog->GetClientRect().m_Height, client.m_Height + 200);
    EXPECT_EQ(m_Dialog->GetControlRect(SMALL_Log),
              (cv::PixelRect{log.m_X, log.m_Y, log.m_Width, log.m_Height + 200}));
    EXPECT_EQ(m_Dialog->GetControlRect(SMALL_Status),
              (cv::PixelRect{status.m_X, status.m_Y + 200, status.m_Width, status.m_Height}));
    EXPECT_EQ(m_Dialog->GetControlRect(SMALL_Edit), edit);

    // The width is fixed and the size never goes below the first one.
    window->resize(window->width() + 300, 10);
    test::ProcessEvents();
    EXPECT_EQ(m_Dialog->GetClientRect(), (cv::PixelRect{0, 0, client.m_Width, client.m_Height}));
    EXPECT_EQ(m_Dialog->GetControlRect(SMALL_Log), log);
}

// Uses the launcher's main template; the window is made active because the echo mode here follows
// keyboard focus.
TEST(QtDialogPasswords, ConcealedBoxesShowDotsOnlyWithoutTheFocus)
{
    RecordingOwner owner;
    cv::QtDialog* dialog = CreateQtWindow(owner, dsl::MainWindowTemplate());
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    QApplication::setActiveWindow(dialog->GetWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->GetWindow()));
    for (int id : {1013, 1014, 1064})
    {
        SCOPED_TRACE(id);
        dialog->SetText(id, "s3cret pass");
        dialog->SetConcealed(id, true);
        auto* edit = static_cast<QLineEdit*>(dialog->GetWidget(id));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        // The displayed text differs from the real text only while it is masked.
        EXPECT_NE(edit->displayText(), edit->text());
        EXPECT_EQ(dialog->GetText(id), "s3cret pass");

        // Gaining focus shows the text, so the End key and the typed "!" append to the visible
        // password.
        edit->setFocus(Qt::TabFocusReason);
        test::ProcessEvents();
        ASSERT_TRUE(edit->hasFocus());
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << "shown while being edited";
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, "!");
        EXPECT_EQ(dialog->GetText(id), "s3cret pass!") << "typing keeps what was there";

        // Moving focus to another edit masks the box again without changing its text.
        dialog->GetWidget(1012)->setFocus(Qt::TabFocusReason);
        test::ProcessEvents();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->GetText(id), "s3cret pass!");
    }
    // A box that is not concealed shows its text.
    EXPECT_EQ(static_cast<QLineEdit*>(dialog->GetWidget(1012))->echoMode(), QLineEdit::Normal);
    // With concealment turned off the text is shown even though the box has no focus.
    dialog->SetConcealed(1014, false);
    EXPECT_EQ(static_cast<QLineEdit*>(dialog->GetWidget(1014))->echoMode(), QLineEdit::Normal);
    owner.Destroy();
}
}  // namespace
