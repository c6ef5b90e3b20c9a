// What the program reads back from the Qt window: texts across the UTF-8 boundary,
// time pickers holding whole moments, the log view's byte limit, status-bar parts and
// their tooltips, and icons that tell the check results apart.

#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

#include "Win32Toolbox/IconPainter.h"
#include "Win32Toolbox/QtStatusBar.h"
#include "WindowTestSupport.h"

namespace
{
using namespace test;

class QtDialogState : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Dialog = CreateQtWindow(m_Owner, SmallTemplate());
        ASSERT_NE(m_Dialog, nullptr);
    }
    void TearDown() override { m_Owner.Destroy(); }

    RecordingOwner m_Owner;
    cv::QtDialog* m_Dialog = nullptr;
};

TEST_F(QtDialogState, TextsRoundTripAsUtf8)
{
    const std::string text = "Grüße – 日本語 🎮";
    for (int id : {SMALL_Edit, SMALL_Link, SMALL_Push, SMALL_Check, SMALL_Log})
    {
        SCOPED_TRACE(id);
        m_Dialog->SetText(id, text);
        EXPECT_EQ(m_Dialog->GetText(id), text);
    }
    EXPECT_EQ(static_cast<QLineEdit*>(m_Dialog->GetWidget(SMALL_Edit))->text(), QString::fromUtf8(text.c_str()));
    // Texts are never read as markup.
    m_Dialog->SetText(SMALL_Link, "<b>bold</b>");
    EXPECT_EQ(static_cast<QLabel*>(m_Dialog->GetWidget(SMALL_Link))->textFormat(), Qt::PlainText);
    // A missing control reads as empty and ignores what it is given.
    EXPECT_EQ(m_Dialog->GetText(4242), "");
    m_Dialog->SetText(4242, "x");
    m_Dialog->SetCueBanner(4242, "x");
    m_Dialog->SetCueBanner(SMALL_Edit, "Default: 7777");
    EXPECT_EQ(static_cast<QLineEdit*>(m_Dialog->GetWidget(SMALL_Edit))->placeholderText(), "Default: 7777");
}

TEST_F(QtDialogState, TimePickerKeepsTheWholeMoment)
{
    struct Case
    {
        cv::Duration m_Value;
        const char* m_Format;
        const char* m_Shown;
    };
    const cv::Duration day = cv::DurationFromSeconds(86400);
    const Case cases[] = {
        {cv::DurationFromSeconds(21600), "", "06:00:00"},
        {day + cv::DurationFromSeconds(21600), "", "06:00:00"},   // one day and six hours
        {cv::DurationFromSeconds(600), "HH:mm", "00:10"},
        {day * 400 + cv::DurationFromSeconds(45296), "HH:mm", "12:34"},
        {0, "HH:mm", "00:00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Shown);
        if (c.m_Format[0] != '\0')
            m_Dialog->SetDateTimeFormat(SMALL_Time, c.m_Format);
        m_Dialog->SetDateTime(SMALL_Time, c.m_Value);
        EXPECT_EQ(m_Dialog->GetDateTime(SMALL_Time), c.m_Value);
        EXPECT_EQ(m_Dialog->GetText(SMALL_Time), c.m_Shown);
    }
    // A new format keeps the value; a value the picker cannot hold changes nothing.
    m_Dialog->SetDateTime(SMALL_Time, day + cv::DurationFromSeconds(21600));
    m_Dialog->SetDateTimeFormat(SMALL_Time, "HH:mm:ss");
    EXPECT_EQ(m_Dialog->GetDateTime(SMALL_Time), day + cv::DurationFromSeconds(21600));
    m_Dialog->SetDateTime(SMALL_Time, ~cv::Duration(0));
    EXPECT_EQ(m_Dialog->GetDateTime(SMALL_Time), day + cv::DurationFromSeconds(21600));
    EXPECT_EQ(m_Owner.Count(cv::DialogMessageType::e_DateTimeChange), 0);
    EXPECT_EQ(m_Dialog->GetDateTime(SMALL_Edit), 0u);
}

// The log view shows only its newest bytes, from a line start, and lays out only what
// is new while it holds its maximum.
TEST_F(QtDialogState, AppendTextKeepsTheNewestLinesWithinTheLimit)
{
    auto* view = static_cast<QPlainTextEdit*>(m_Dialog->GetWidget(SMALL_Log));
    struct Step
    {
        const char* m_Append;
        size_t m_Max;
        const char* m_Held;
    };
    const Step steps[] = {
        {"one\r\ntwo\r\n", 100, "one\r\ntwo\r\n"},
        {"three\r\n", 14, "two\r\nthree\r\n"},         // "one" goes whole
        {"fo", 14, "two\r\nthree\r\nfo"},               // a line can arrive in pieces
        {"ur\r\n", 14, "three\r\nfour\r\n"},
        {"a-very-long-line-without-end", 10, "ithout-end"},  // one line longer than the limit
        {"", 0, ""},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_Append);
        m_Dialog->AppendText(SMALL_Log, step.m_Append, step.m_Max);
        EXPECT_EQ(m_Dialog->GetText(SMALL_Log), step.m_Held);
        QString shown = QString::fromUtf8(step.m_Held).remove('\r');
        EXPECT_EQ(view->toPlainText(), shown);
    }
    EXPECT_EQ(m_Owner.Count(cv::DialogMessageType::e_Command, SMALL_Log, cv::NOTIFY_EditChange) > 0, true);
}

TEST_F(QtDialogState, AppendTextNeverSplitsACharacter)
{
    auto* view = static_cast<QPlainTextEdit*>(m_Dialog->GetWidget(SMALL_Log));
    const std::string word = "Grüße\n";  // ü and ß are two bytes each
    // The file is read in pieces that cut through the characters.
    for (size_t at = 0; at < word.size(); ++at)
        m_Dialog->AppendText(SMALL_Log, word.substr(at, 1), 1000);
    EXPECT_EQ(view->toPlainText(), QString::fromUtf8("Grüße\n"));
    // A limit that cuts into a character keeps only whole ones.
    m_Dialog->SetText(SMALL_Log, "");
    m_Dialog->AppendText(SMALL_Log, "ßßß", 5);
    EXPECT_EQ(m_Dialog->GetText(SMALL_Log), "ßß");
    EXPECT_EQ(view->toPlainText(), QString::fromUtf8("ßß"));
}

TEST_F(QtDialogState, AppendTextAtTheLimitStaysCheapAndFollowsTheEnd)
{
    auto* view = static_cast<QPlainTextEdit*>(m_Dialog->GetWidget(SMALL_Log));
    m_Dialog->Show();
    const size_t limit = 64 * 1024;
    std::string line = std::string(60, 'x') + "\r\n";
    std::string block;
    while (block.size() < limit)
        block += line;
    m_Dialog->AppendText(SMALL_Log, block, limit);
    ASSERT_LE(m_Dialog->GetText(SMALL_Log).size(), limit);
    const int blocksAtLimit = view->document()->blockCount();
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "follows the end";

    // Another line in: one line out of the document's top, no new document, and no
    // change that spans the document (which would have all of it laid out again).
    const QTextDocument* document = view->document();
    std::vector<int> changedChars;
    QObject::connect(document, &QTextDocument::contentsChange, view,
                     [&](int, int removed, int added) { changedChars.push_back(removed + added); });
    m_Dialog->AppendText(SMALL_Log, "new line\r\n", limit);
    ASSERT_FALSE(changedChars.empty());
    for (int chars : changedChars)
        EXPECT_LE(chars, 100);
    EXPECT_EQ(view->document(), document);
    EXPECT_EQ(view->document()->blockCount(), blocksAtLimit);
    const std::string held = m_Dialog->GetText(SMALL_Log);
    EXPECT_LE(held.size(), limit);
    EXPECT_EQ(held.substr(held.size() - 10), "new line\r\n");
    EXPECT_EQ(held.substr(0, 62), line) << "starts at a line start";
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

    // Scrolled up by the operator: the view stays where it is.
    view->verticalScrollBar()->setValue(0);
    m_Dialog->AppendText(SMALL_Log, "more\r\n", limit);
    EXPECT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    m_Dialog->ScrollToEnd(SMALL_Log);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(QtDialogState, StatusBarPartsHaveTheirEdgesAndTooltips)
{
    const std::vector<cv::StatusBarPart> parts = {
        {110, 60, "Shows the global CPU usage of the system.", "System Load: 0.0%"},
        {111, 100, "Shows how long the system has been running", "System Uptime: 1 hour"},
        {112, 130, "Information about the server status", "Game server is running"},
    };
    m_Dialog->SetStatusParts(SMALL_Status, parts);
    EXPECT_EQ(m_Dialog->GetStatusParts(SMALL_Status), parts);
    EXPECT_EQ(m_Dialog->GetText(SMALL_Status), "System Load: 0.0%");
    auto* bar = dynamic_cast<cv::QtStatusBar*>(m_Dialog->GetWidget(SMALL_Status));
    ASSERT_NE(bar, nullptr);
    // Right edges at the running sums 60 and 160; the last part reaches the bar's end.
    EXPECT_EQ(bar->PartRect(0).right() + 1, 60);
    EXPECT_EQ(bar->PartRect(1).left(), 60);
    EXPECT_EQ(bar->PartRect(1).right() + 1, 160);
    EXPECT_EQ(bar->PartRect(2).right() + 1, bar->width());
    EXPECT_EQ(bar->ToolTipAt(QPoint(10, 5)), "Shows the global CPU usage of the system.");
    EXPECT_EQ(bar->ToolTipAt(QPoint(100, 5)), "Shows how long the system has been running");
    EXPECT_EQ(bar->ToolTipAt(QPoint(bar->width() - 2, 5)), "Information about the server status");
    EXPECT_TRUE(m_Dialog->GetStatusParts(SMALL_Edit).empty());
}

// The share of an image's visible pixels whose colour is near the given hue.
double HueShare(const QImage& image, int hue, bool grey)
{
    int visible = 0;
    int matching = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor color = image.pixelColor(x, y);
            if (color.alpha() < 200)
                continue;
            ++visible;
            const bool isGrey = color.hsvSaturation() < 40;
            const int distance = std::abs(color.hsvHue() - hue);
            if (grey ? isGrey && color.value() < 250 : !isGrey && std::min(distance, 360 - distance) < 25)
                ++matching;
        }
    }
    return visible == 0 ? 0 : static_cast<double>(matching) / visible;
}

TEST(IconPainter, CheckResultsDifferAtAGlance)
{
    StartTestDesktop();
    struct Case
    {
        int m_Id;
        int m_Hue;
        bool m_Grey;
    };
    const Case cases[] = {{113, 130, false}, {114, 0, false}, {115, 40, false}, {132, 0, true}};
    std::vector<QImage> images;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Id);
        const QImage image = cv::PaintIconImage(c.m_Id, 20);
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(HueShare(image, c.m_Hue, c.m_Grey), 0.4) << "its colour dominates";
        images.push_back(image);
    }
    for (size_t a = 0; a < images.size(); ++a)
    {
        for (size_t b = a + 1; b < images.size(); ++b)
            EXPECT_NE(images[a], images[b]) << cases[a].m_Id << " and " << cases[b].m_Id;
    }
    // Shape as well as colour: the warning is a triangle, whose top corners stay empty.
    const QImage warning = cv::PaintIconImage(115, 32);
    EXPECT_LT(warning.pixelColor(3, 3).alpha(), 50);
    EXPECT_GT(warning.pixelColor(16, 20).alpha(), 200);
}

TEST(IconPainter, EveryIconTheWindowUsesIsDrawn)
{
    StartTestDesktop();
    const int used[] = {101, 107, 109, 110, 111, 112, 113, 114, 115, 116, 120, 121,
                        122, 124, 127, 128, 129, 130, 131, 132, 133};
    std::vector<QImage> images;
    for (int id : used)
    {
        SCOPED_TRACE(id);
        const QImage image = cv::PaintIconImage(id, 32);
        ASSERT_FALSE(image.isNull());
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                opaque += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        EXPECT_GT(opaque, 60);
        for (const QImage& other : images)
            EXPECT_NE(image, other);
        images.push_back(image);
        EXPECT_FALSE(cv::ResourceIcon(id).isNull());
        EXPECT_EQ(&cv::ResourceIcon(id), &cv::ResourceIcon(id)) << "made once";
    }
    EXPECT_TRUE(cv::PaintIconImage(999, 32).isNull());
    EXPECT_TRUE(cv::ResourceIcon(999).isNull());
}

TEST_F(QtDialogState, IconsGoToIconControlsAndButtons)
{
    m_Dialog->SetIcon(SMALL_Push, 122);
    EXPECT_EQ(m_Dialog->GetIcon(SMALL_Push), 122);
    EXPECT_FALSE(static_cast<QPushButton*>(m_Dialog->GetWidget(SMALL_Push))->icon().isNull());
    EXPECT_TRUE(m_Owner.SetButtonIcon(SMALL_Push, 121));
    EXPECT_EQ(m_Dialog->GetIcon(SMALL_Push), 121);
    EXPECT_FALSE(m_Owner.SetButtonIcon(4242, 121));
    m_Dialog->SetWindowIcon(101);
    EXPECT_FALSE(m_Dialog->GetWindow()->windowIcon().isNull());
    EXPECT_EQ(m_Dialog->GetWindowIcon(), 101);
}
}  // namespace
