// The launcher's window template built on the Qt backend: sizes, positions, kinds of
// widget, menu, keyboard order and stacking, and a screenshot of the whole window.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "MainWindowTemplate.h"
#include "Win32Toolbox/QtLabel.h"
#include "WindowTestSupport.h"

namespace
{
using cv::ControlKind;

// Each test gets a fresh main window built from MainWindowTemplate on the Qt backend; TearDown
// destroys it through the owner, so no window outlives its test.
class MainWindowLayout : public testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT_NE inside SetUp stops the test before any body code runs on a null dialog.
        m_Dialog = test::CreateQtWindow(m_Owner, dsl::MainWindowTemplate());
        ASSERT_NE(m_Dialog, nullptr);
    }
    void TearDown() override { m_Owner.Destroy(); }

    test::RecordingOwner m_Owner;
    cv::QtDialog* m_Dialog = nullptr;
};

// The menu bar sits above the client area rather than inside it: the client rectangle matches
// GetClientRect exactly, and its top edge lies below the menu bar's bottom.
TEST_F(MainWindowLayout, ClientAreaIs1052By555BelowTheMenuBar)
{
    EXPECT_EQ(m_Dialog->GetClientRect(), (cv::PixelRect{0, 0, 1052, 555}));
    QWidget* client = m_Dialog->GetClientArea();
    EXPECT_EQ(client->size(), QSize(1052, 555));
    auto* window = static_cast<QMainWindow*>(m_Dialog->GetWindow());
    const int menuBottom = window->menuBar()->geometry().bottom();
    EXPECT_GT(menuBottom, 0);
    EXPECT_GT(client->geometry().top(), menuBottom);
    // The owner saw the window at this size when it was bound: e_InitDialog came once.
    EXPECT_EQ(m_Owner.Count(cv::DialogMessageType::e_InitDialog), 1);
    EXPECT_EQ(m_Dialog->GetTitle(), "Dedicated Server Launcher");
}

TEST_F(MainWindowLayout, ControlsStandAtTheirConvertedPositions)
{
    // Dialog units: 1.5 px across, 1.625 px down, rounded.
    struct Case
    {
        int m_Id;
        cv::PixelRect m_Rect;
    };
    // Worked through for the log view: 34 × 1.5 = 51, 240 × 1.625 = 390, 602 × 1.5 = 903 and 84 ×
    // 1.625 = 136.5, which becomes 137. Multihome's width, 43 × 1.5 = 64.5, becomes 65, so halves
    // round up.
    const Case cases[] = {
        {1022, {51, 390, 903, 137}},  // log view: 34, 240, 602, 84
        {1012, {144, 94, 362, 20}},   // server name: 96, 58, 241, 12
        {1006, {963, 419, 83, 78}},   // Start/Stop: 642, 258, 55, 48
        {1004, {9, 5, 1035, 13}},     // version label: 6, 3, 690, 8
        {1056, {657, 224, 72, 24}},   // restart time: 438, 138, 48, 15
        {1052, {846, 76, 65, 16}},    // Multihome: 564, 47, 43, 10
        {1024, {515, 94, 30, 33}},    // server name check icon: 343, 58, 20, 20
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Id);
        EXPECT_EQ(m_Dialog->GetControlRect(c.m_Id), c.m_Rect);
    }
    // Every control of the template is there, at the rectangle its units give (the lists
    // keep the height of their closed box; the status bar lies along the bottom).
    for (const cv::ControlTemplate& control : dsl::MainWindowTemplate().m_Controls)
    {
        // Controls with CONTROL_NoId cannot be looked up by id, so they are skipped.
        if (control.m_Id == cv::CONTROL_NoId)
            continue;
        SCOPED_TRACE(control.m_Id);
        ASSERT_TRUE(m_Dialog->HasControl(control.m_Id));
        const cv::PixelRect units = cv::DialogUnitsToPixels(control.m_X, control.m_Y, control.m_Width, control.m_Height);
        const cv::PixelRect rect = m_Dialog->GetControlRect(control.m_Id);
        // The status bar ignores its units: it spans the full 1052 px width and its bottom edge
        // sits at 555.
        if (control.m_Kind == ControlKind::e_StatusBar)
        {
            EXPECT_EQ(rect.m_X, 0);
            EXPECT_EQ(rect.m_Width, 1052);
            EXPECT_EQ(rect.m_Y + rect.m_Height, 555);
            continue;
        }
        EXPECT_EQ(rect.m_X, units.m_X);
        EXPECT_EQ(rect.m_Y, units.m_Y);
        EXPECT_EQ(rect.m_Width, units.m_Width);
        if (control.m_Kind == ControlKind::e_DropDownList)
            EXPECT_LE(rect.m_Height, units.m_Height);
        else
            EXPECT_EQ(rect.m_Height, units.m_Height);
    }
    // An unknown id reads as absent and gives an empty rectangle instead of failing.
    EXPECT_FALSE(m_Dialog->HasControl(9999));
    EXPECT_EQ(m_Dialog->GetControlRect(9999), cv::PixelRect{});
}

TEST_F(MainWindowLayout, EachKindHasItsWidget)
{
    // qobject_cast gives nullptr for a widget of another class, so each ASSERT_NE checks the kind
    // of widget before it is used.
    auto widget = [this](int id) { return m_Dialog->GetWidget(id); };
    auto* rawPort = qobject_cast<QLineEdit*>(widget(1017));
    ASSERT_NE(rawPort, nullptr);
    EXPECT_TRUE(rawPort->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(widget(1016))->isReadOnly());
    auto* log = qobject_cast<QPlainTextEdit*>(widget(1022));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QFontMetrics metrics(log->font());
    EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("MMMM"));  // monospace
    for (int id : {1028, 1038})
    {
        auto* list = qobject_cast<QComboBox*>(widget(id));
        ASSERT_NE(list, nullptr) << id;
        EXPECT_FALSE(list->isEditable());
    }
    for (int id : {1056, 1059, 1072, 1077, 1078})
        EXPECT_NE(qobject_cast<QDateTimeEdit*>(widget(id)), nullptr) << id;
    EXPECT_NE(qobject_cast<QRadioButton*>(widget(1042)), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(widget(1046)), nullptr);
    EXPECT_EQ(widget(1052)->layoutDirection(), Qt::RightToLeft);  // text on the left
    auto* save = qobject_cast<QPushButton*>(widget(1008));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), "Save Changes");
    // With autoDefault off, taking the focus does not make Save the button that Enter presses.
    EXPECT_FALSE(save->autoDefault());
    // The Start/Stop button carries no text; the screenshot test gives it an icon instead.
    EXPECT_TRUE(qobject_cast<QPushButton*>(widget(1006))->text().isEmpty());
    auto* version = qobject_cast<QLabel*>(widget(1004));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->alignment() & Qt::AlignHCenter);
    EXPECT_NE(qobject_cast<QLabel*>(widget(1024)), nullptr);
}

// Walks the client area's direct children. Every check box and radio button is measured; labels
// are measured only when their text is non-empty and has no ':'. A size hint wider than the widget
// means its text would be clipped. Requiring more than 20 checks stops a walk that finds nothing
// from passing.
TEST_F(MainWindowLayout, EveryFixedTextFitsItsControl)
{
    int checked = 0;
    for (QObject* child : m_Dialog->GetClientArea()->children())
    {
        auto* widget = qobject_cast<QWidget*>(child);
        const bool button = qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr;
        auto* label = qobject_cast<QLabel*>(widget);
        if (!button && (label == nullptr || label->text().isEmpty() || label->text().contains(':')))
            continue;
        SCOPED_TRACE((button ? static_cast<QAbstractButton*>(widget)->text() : label->text()).toStdString());
        EXPECT_LE(widget->sizeHint().width(), widget->width());
        ++checked;
    }
    EXPECT_GT(checked, 20);
    // These push buttons must leave more than 4 px beside their text's advance.
    for (int id : {1008, 1019, 1027, 1033, 1015, 1067})
    {
        auto* push = qobject_cast<QPushButton*>(m_Dialog->GetWidget(id));
        EXPECT_LT(push->fontMetrics().horizontalAdvance(push->text()), push->width() - 4) << id;
    }
}

// A path wider than the label is stored whole but shown with an ellipsis (U+2026) in the middle,
// so the leading version and the trailing file name stay visible; a short text is shown as it is.
TEST_F(MainWindowLayout, PathLabelsAreShortenedInTheMiddle)
{
    const std::string path = "Version: 123456/78 " + std::string(300, 'x') + "/Binaries/Win64/Corvane.dll";
    m_Dialog->SetText(1004, path);
    EXPECT_EQ(m_Dialog->GetText(1004), path);
    auto* label = dynamic_cast<cv::QtLabel*>(m_Dialog->GetWidget(1004));
    ASSERT_NE(label, nullptr);
    const QString shown = label->DisplayedText();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
    EXPECT_TRUE(shown.startsWith("Version: 123456/78")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("Corvane.dll")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    m_Dialog->SetText(1004, "Version: 1/2");
    EXPECT_EQ(label->DisplayedText(), "Version: 1/2");
}

// Separators enter the list as "-", so one comparison checks both the order of the Help items and
// where the separator falls.
TEST_F(MainWindowLayout, MenuHasItsPopupsCommandsAndSeparator)
{
    auto* window = static_cast<QMainWindow*>(m_Dialog->GetWindow());
    QStringList titles;
    for (QAction* popup : window->menuBar()->actions())
        titles << popup->text();
    EXPECT_EQ(titles, QStringList({"File", "Preferences", "Help"}));
    QMenu* help = window->menuBar()->actions().at(2)->menu();
    ASSERT_NE(help, nullptr);
    QStringList helpItems;
    for (QAction* item : help->actions())
        helpItems << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(helpItems,
              QStringList({"Documentation", "Support forum thread", "-", "About Dedicated Server Launcher"}));
    ASSERT_NE(m_Dialog->GetMenuAction(40005), nullptr);
    EXPECT_TRUE(m_Dialog->GetMenuAction(40005)->isCheckable());
    EXPECT_FALSE(m_Dialog->GetMenuAction(40001)->isCheckable());
}

// The expected order is every template control whose focus policy includes Tab focus, in template
// order. From each widget the focus chain is followed past widgets outside that list (the menu bar
// and group boxes, say) until a tab stop is reached, and that stop must be the next one in the
// template.
TEST_F(MainWindowLayout, TabOrderFollowsTheTemplate)
{
    std::vector<QWidget*> expected;
    for (const cv::ControlTemplate& control : dsl::MainWindowTemplate().m_Controls)
    {
        QWidget* widget = m_Dialog->GetWidget(control.m_Id);
        if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0)
            expected.push_back(widget);
    }
    // More than 50 tab stops, with 1034 first, so the check covers most of the window.
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(expected.front(), m_Dialog->GetWidget(1034));
    for (size_t i = 0; i + 1 < expected.size(); ++i)
    {
        // The next widget that takes the focus by Tab after each one is the next in the template.
        QWidget* next = expected[i]->nextInFocusChain();
        while (next != nullptr && !expected.empty() &&
               std::find(expected.begin(), expected.end(), next) == expected.end())
            next = next->nextInFocusChain();
        EXPECT_EQ(next, expected[i + 1]) << "after control index " << i;
    }
}

// Records the index of the last group box and of the first other widget among the client area's
// children, skipping children that are not widgets; every group box must come before the first
// other widget.
TEST_F(MainWindowLayout, GroupBoxesLieBelowTheOtherControls)
{
    const QObjectList& children = m_Dialog->GetClientArea()->children();
    int lastGroupBox = -1;
    int firstOther = -1;
    for (int i = 0; i < children.size(); ++i)
    {
        if (!children[i]->isWidgetType())
            continue;
        if (qobject_cast<QGroupBox*>(children[i]) != nullptr)
            lastGroupBox = i;
        else if (firstOther < 0)
            firstOther = i;
    }
    // Children are stacked in list order, the first one lowest.
    ASSERT_GE(lastGroupBox, 0);
    EXPECT_LT(lastGroupBox, firstOther);
}

// Fills the window as the launcher does when it starts, and saves what it shows.
TEST_F(MainWindowLayout, ScreenshotOfTheFilledWindow)
{
    // The icons are the ones the launcher sets: 122 on the listed controls, and check results use
    // 113, 114, 115 or 132.
    m_Dialog->SetWindowIcon(101);
    for (int id : {1032, 1047, 1037, 1034, 1035, 1036, 1048, 1065})
        m_Dialog->SetIcon(id, 122);
    m_Dialog->SetIcon(1007, 124);
    m_Dialog->SetIcon(1005, 116);
    m_Dialog->SetIcon(1006, 120);
    m_Dialog->SetIcon(1045, 133);
    const std::pair<int, int> checks[] = {{1024, 113}, {1025, 115}, {1026, 114}, {1050, 113}, {1040, 113},
                                          {1055, 113}, {1029, 113}, {1030, 114}, {1031, 132}, {1060, 132},
                                          {1051, 132}};
    for (const auto& [id, icon] : checks)
        m_Dialog->SetIcon(id, icon);
    m_Dialog->SetText(1004, "Version: 123456/78 (C:/Servers/Tarvos/TarvosSandbox/Binaries/Win64/Corvane.dll)");
    m_Dialog->SetText(1012, "Friendly Server – Ünïcode");
    m_Dialog->SetText(1013, "joinme123");
    // Each concealed box has its text set first, so the screenshot shows it masked.
    m_Dialog->SetConcealed(1013, true);
    m_Dialog->SetText(1014, "admin-secret");
    m_Dialog->SetConcealed(1014, true);
    m_Dialog->SetCueBanner(1049, "Comma separated list of mod id (from the Workshop), or local .pak path");
    for (const auto& [id, text] : std::vector<std::pair<int, const char*>>{
             {1016, "7777"}, {1017, "7778"}, {1018, "27015"}, {1039, "40"}, {1053, "30"}, {1041, "25575"},
             {1062, "100"}, {1069, "7"}, {1009, "External IP: 203.0.113.7"},
             {1011, "MAC/Hardware address: 00-11-22-33-44-55"}})
        m_Dialog->SetText(id, text);
    for (const char* region : {"Europe", "North America", "Asia"})
        m_Dialog->AddItem(1038, region);
    m_Dialog->SetSelection(1038, 0);
    m_Dialog->AddItem(1028, "eth0 - 192.168.1.20");
    m_Dialog->SetSelection(1028, 0);
    for (int id : {1072, 1077, 1078})
        m_Dialog->SetDateTimeFormat(id, "HH:mm");
    m_Dialog->SetDateTime(1056, cv::DurationFromSeconds(21600));
    m_Dialog->SetDateTime(1059, cv::DurationFromSeconds(7200));
    m_Dialog->SetDateTime(1072, cv::DurationFromSeconds(600));
    m_Dialog->SetChecked(1042, true);
    m_Dialog->SetChecked(1063, true);
    m_Dialog->SetEnabled(1019, false);
    // The limit, 1 << 20 = 1,048,576 bytes, is far above these two lines, so nothing is cut.
    m_Dialog->AppendText(1022, "[2024.05.01-10.00.00] Log file open\r\n[2024.05.01-10.00.01] Server started\r\n",
                         1 << 20);
    // Widths 130, 300, 300 and 130 put the right edges at the running sums 130, 430 and 730; the
    // last part reaches the bar's end.
    m_Dialog->SetStatusParts(1023, {{110, 130, "Shows the global CPU usage of the system.", "System Load: 3.5%"},
                                    {111, 300, "Shows how long the system has been running",
                                     "System Uptime: 2 days, 3 hours, 4 minutes, 5 seconds"},
                                    {112, 300, "Shows the operating system version", "Operating System: Debian 12"},
                                    {112, 130, "Information about the server status", "Game server is not running"}});
    // Showing and then processing events lets layout and painting finish before grab reads the
    // window.
    m_Dialog->Show();
    test::ProcessEvents();
    const QPixmap shot = m_Dialog->GetWindow()->grab();
    EXPECT_EQ(shot.size(), m_Dialog->GetWindow()->size());
    // TEST_BIN_DIR must be defined as a string literal by the build; the image goes in its parent
    // directory, and a failed save reports the path.
    const QString path = QStringLiteral(TEST_BIN_DIR "/../window-toolkit.png");
    EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
}
}  // namespace
