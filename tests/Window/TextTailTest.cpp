// The byte limit of a growing text view, shared by both dialog backends, and the
// in-memory dialog's records of appended and concealed text.

#include <gtest/gtest.h>

#include "Win32Toolbox/DialogTools.h"
#include "Win32Toolbox/MemoryDialog.h"
#include "Win32Toolbox/TextTail.h"

namespace
{
TEST(TextTail, KeepsTheNewestBytesFromALineStart)
{
    struct Case
    {
        const char* m_Text;
        size_t m_Max;
        const char* m_Kept;
    };
    const Case cases[] = {
        {"", 10, ""},
        {"abc\n", 4, "abc\n"},                // exactly at the limit
        {"abc\ndef\n", 7, "def\n"},           // the cut falls inside the first line
        {"abc\ndef\n", 4, "def\n"},           // the cut falls on a line start
        {"abc\r\ndef\r\n", 6, "def\r\n"},
        {"abc\ndefgh", 4, "efgh"},            // the newest line alone is too long
        {"abcdef\n", 3, "ef\n"},              // a text that ends with its only line break
        {"abc\n", 0, ""},
        {"x\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},  // never half a character
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        const std::string text = c.m_Text;
        const size_t start = cv::TextTailStart(text, c.m_Max);
        EXPECT_EQ(text.substr(start), c.m_Kept);
        EXPECT_LE(text.size() - start, c.m_Max);
    }
}

class Owner : public cv::FriendlyDialog
{
};

TEST(MemoryDialogAdditions, AppendTextAndConcealedBoxesAreRecorded)
{
    cv::DialogTemplate dialogTemplate{1, 100, 100, "Memory", {
        {5, cv::ControlKind::e_Edit, "", 0, 0, 50, 50, cv::CTRLSTYLE_MultiLine | cv::CTRLSTYLE_ReadOnly},
        {6, cv::ControlKind::e_Edit, "", 0, 60, 50, 12, cv::CTRLSTYLE_None},
    }, {}};
    Owner owner;
    ASSERT_TRUE(owner.CreateWindow(std::make_unique<cv::MemoryDialog>(), dialogTemplate));
    auto* memory = static_cast<cv::MemoryDialog*>(owner.GetBackend());
    owner.AppendText(5, "one\r\ntwo\r\n", 100);
    owner.AppendText(5, "three\r\n", 14);
    EXPECT_EQ(owner.GetText(5), "two\r\nthree\r\n");
    EXPECT_FALSE(memory->IsConcealed(6));
    owner.SetConcealed(6, true);
    EXPECT_TRUE(memory->IsConcealed(6));
    owner.SetConcealed(6, false);
    EXPECT_FALSE(memory->IsConcealed(6));
    owner.SetConcealed(77, true);  // a missing control is left alone
    EXPECT_FALSE(memory->IsConcealed(77));
}
}  // namespace
