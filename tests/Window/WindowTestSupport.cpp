/*
 * Helpers shared by the window tests. StartTestDesktop starts the desktop session with a fixed
 * argument list, choosing the offscreen platform unless QT_QPA_PLATFORM is already set.
 * CreateQtWindow calls it, binds a RecordingOwner to a backend from CreateDesktopDialog, and
 * returns that backend as a QtDialog. RecordingOwner keeps every message it handles, in arrival
 * order, so tests can count them by type, id and code, and it applies its layout again on each
 * e_Size. SmallTemplate is one template built on first use, and IndicatorPoint finds the centre of
 * a check or radio box's indicator.
 */
#include "WindowTestSupport.h"

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionButton>

#include "Win32Toolbox/DesktopSession.h"

namespace test
{
void StartTestDesktop()
{
    // No window of the tests appears on a developer's screen.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static so the count and argument array stay valid after this call returns; the array ends
    // with a null pointer, as the argv convention expects.
    static int s_Argc = 1;
    static char s_Name[] = "WindowTests";
    static char* s_Argv[] = {s_Name, nullptr};
    // Every call: the session starts once, and the desktop's message boxes and clipboard
    // come back even where an earlier test put its own in their place.
    cv::StartDesktopSession(s_Argc, s_Argv);
}

void ProcessEvents()
{
    // Three rounds of at most 20 ms each, so events posted while an earlier round ran (a layout
    // after a resize, say) are also handled before a test looks at the window.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

intptr_t RecordingOwner::HandleMessage(const cv::DialogMessage& message)
{
    // Recorded before the callback and the layout run, so m_Messages holds every message in
    // arrival order even when m_OnMessage reacts to it; every message gets 0 back.
    m_Messages.push_back(message);
    if (m_OnMessage)
        m_OnMessage(message);
    if (message.m_Type == cv::DialogMessageType::e_Size)
        ApplyLayout(message.m_Width, message.m_Height);
    return 0;
}

// An id or code of -1 matches any, so Count(e_Command, SMALL_Log, NOTIFY_EditChange) counts only
// edit changes of the log view, while a count by type alone takes every message of that type.
int RecordingOwner::Count(cv::DialogMessageType type, int id, int code) const
{
    int count = 0;
    for (const cv::DialogMessage& message : m_Messages)
    {
        if (message.m_Type == type && (id == -1 || message.m_Id == id) && (code == -1 || message.m_Code == code))
            ++count;
    }
    return count;
}

// Gives nullptr when the owner cannot create its window, which the fixtures' ASSERT_NE turns into
// a stopped test; the cast relies on CreateDesktopDialog giving a QtDialog.
cv::QtDialog* CreateQtWindow(RecordingOwner& owner, const cv::DialogTemplate& dialogTemplate)
{
    StartTestDesktop();
    if (!owner.CreateWindow(cv::CreateDesktopDialog(), dialogTemplate))
        return nullptr;
    return static_cast<cv::QtDialog*>(owner.GetBackend());
}

const cv::DialogTemplate& SmallTemplate()
{
    using cv::ControlKind;
    // Built once and shared by every test. Radios A and B form one group and C and D another,
    // because C starts a new group; the group box has no id and so cannot be looked up.
    static const cv::DialogTemplate s_Template = {
        900,
        200,
        130,
        "Small",
        {
            {cv::CONTROL_NoId, ControlKind::e_GroupBox, "Choices", 4, 4, 110, 100, cv::CTRLSTYLE_None},
            {SMALL_Edit, ControlKind::e_Edit, "", 10, 14, 100, 12, cv::CTRLSTYLE_None},
            {SMALL_Check, ControlKind::e_CheckBox, "Check", 10, 30, 60, 10, cv::CTRLSTYLE_None},
            {SMALL_RadioA, ControlKind::e_RadioButton, "A", 10, 44, 40, 10, cv::CTRLSTYLE_GroupStart},
            {SMALL_RadioB, ControlKind::e_RadioButton, "B", 60, 44, 40, 10, cv::CTRLSTYLE_None},
            {SMALL_RadioC, ControlKind::e_RadioButton, "C", 10, 58, 40, 10, cv::CTRLSTYLE_GroupStart},
            {SMALL_RadioD, ControlKind::e_RadioButton, "D", 60, 58, 40, 10, cv::CTRLSTYLE_None},
            {SMALL_List, ControlKind::e_DropDownList, "", 120, 14, 70, 40, cv::CTRLSTYLE_None},
            {SMALL_Time, ControlKind::e_TimePicker, "", 120, 30, 50, 15, cv::CTRLSTYLE_None},
            {SMALL_Link, ControlKind::e_Label, "Click me", 120, 50, 60, 8, cv::CTRLSTYLE_Notify},
            {SMALL_Push, ControlKind::e_PushButton, "Push", 120, 64, 40, 14, cv::CTRLSTYLE_None},
            {SMALL_Log, ControlKind::e_Edit, "", 10, 72, 100, 30,
             cv::CTRLSTYLE_ReadOnly | cv::CTRLSTYLE_MultiLine | cv::CTRLSTYLE_Border | cv::CTRLSTYLE_VerticalScroll},
            {SMALL_CheckLeft, ControlKind::e_CheckBox, "Left", 120, 82, 60, 10, cv::CTRLSTYLE_TextLeft},
            {SMALL_Status, ControlKind::e_StatusBar, "", 0, 118, 200, 12, cv::CTRLSTYLE_Tooltips},
        },
        {
            {"File", SMALL_MenuQuit, "Quit", false},
            {"Options", SMALL_MenuFlag, "Flag", true},
        },
    };
    return s_Template;
}

QPoint IndicatorPoint(QWidget* button)
{
    // initFrom takes the widget's state, size and font into the option, so subElementRect answers
    // for this widget's own style; anything that does not inherit QRadioButton is measured as a
    // check box.
    QStyleOptionButton option;
    option.initFrom(button);
    const bool radio = button->inherits("QRadioButton");
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    return indicator.center();
}
}  // namespace test
