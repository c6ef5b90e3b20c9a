/*
 * Checks cv::IniDocument, which keeps an INI file's text as one string. Load reads the file again
 * only when its write time has changed, GetString and GetBool look entries up in that text, the
 * Set methods edit it, and Save writes it back. Most cases start from a real file through the
 * fixture's Loaded helper. Section names are matched case-sensitively and keys case-insensitively.
 * A set removes every entry of the key in that section and appends a fresh CRLF block at the end,
 * leaving all other bytes as they were; Save will not overwrite an existing file the document has
 * never read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "IO/IniDocument.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace
{
using namespace std::string_literals;

class IniDocumentTest : public ::testing::Test
{
protected:
    // The file sits in folders the temporary folder does not start with, so the first save has to
    // create them.
    std::string IniPath() const { return m_Folder / "Config/WindowsServer/Engine.ini"; }

    // A document that has read the given file content from disk.
    cv::IniDocument Loaded(const std::string& content) const
    {
        // EXPECT rather than ASSERT: gtest's ASSERT macros return from the enclosing function,
        // which only compiles in a function returning void, and this one returns the document.
        EXPECT_TRUE(test::WriteFile(IniPath(), content));
        cv::IniDocument document;
        document.SetPath(IniPath());
        EXPECT_TRUE(document.Load());
        return document;
    }

    // Moves the file's write time, so a change is seen however fast the test runs.
    void TouchFile(int secondsLater) const
    {
        std::error_code error;
        // Both calls report into the same error code, and each successful call clears it, so the
        // check below sees the outcome of the write; a later Load then finds a write time five
        // seconds on.
        const auto time = std::filesystem::last_write_time(IniPath(), error);
        std::filesystem::last_write_time(IniPath(), time + std::chrono::seconds(secondsLater), error);
        ASSERT_FALSE(error) << error.message();
    }

    test::TempFolder m_Folder;
};

TEST_F(IniDocumentTest, ReadsOnlyEntriesThatStartALineInsideTheSection)
{
    struct Case
    {
        std::string m_Content;
        const char* m_Section;
        const char* m_Key;
        std::string m_Value;
    };
    // A single line of over five million bytes must be read whole, and the entry after it must
    // still be found.
    const std::string big(5 * 1024 * 1024, 'x');
    // A line splits at its first '=', so "a=b" is the value. Blanks and tabs around header, key
    // and '=' are trimmed, and a key repeated within one block gives its first value. A header
    // must open its line after blanks only, so the binary bytes before the first [A] leave Key=1
    // in no section, and the answer is Key=2 from the later [A].
    const Case cases[] = {
        {"[A]\r\nKey=1\r\n", "[A]", "key", "1"},                   // the key in another letter case
        {"[A]\r\nKey=1\r\n", "[a]", "Key", ""},                    // the section is case-sensitive
        {"[A]\r\nKey = some value \r\n", "[A]", "Key", "some value"},
        {"[A]\r\nKey=a=b\r\n", "[A]", "Key", "a=b"},
        {"[A]\r\nKey\r\n", "[A]", "Key", ""},                      // no '=': no entry
        {"[A]\r\nKey=\r\n", "[A]", "Key", ""},
        {"[A]\r\n[B]\r\nKey=2\r\n", "[A]", "Key", ""},             // the entry belongs to [B]
        {"[A]\r\n[B]\r\nKey=2\r\n", "[B]", "Key", "2"},
        {"[B]\r\nKey=1\r\n", "[A]", "Key", ""},                    // missing section
        {"[A]\r\nKeyLonger=1\r\nKey=2\r\n", "[A]", "Key", "2"},    // a longer key is another key
        {"[URL]\r\nGameServerQueryPort=27015\r\nPort=7777\r\n", "[URL]", "Port", "7777"},
        {"[A]\r\nOther=Key=5\r\n", "[A]", "Key", ""},              // the key inside a value
        {"X=[A]\r\nKey=1\r\n", "[A]", "Key", ""},                  // the section text inside a line
        {"  [A]\t\r\n\tKey\t = 7\r\n", "[A]", "Key", "7"},         // blanks around header, key and '='
        {"[A]\r\nKey=first\r\nKey=second\r\n", "[A]", "Key", "first"},
        {"[A]\r\n[B]\r\nKey=b\r\n[A]\r\nKey=a2\r\n", "[A]", "Key", "a2"},  // the section's second block
        {"[A]\nX=1\nKey=lf\n", "[A]", "Key", "lf"},
        {"[A]\rX=1\rKey=cr\r", "[A]", "Key", "cr"},
        {"[A]\rX=1\nKey=mixed\r\n[B]\rKey=no", "[A]", "Key", "mixed"},
        {"[A]\r\nKey=end", "[A]", "Key", "end"},                   // no line break at the end
        {"[A]\r\nKey=\xff\xfe\x01\x7f bin\x80\r\n", "[A]", "Key", "\xff\xfe\x01\x7f bin\x80"},
        {"\x01\xff[A]\r\nKey=1\r\n[A]\r\nKey=2", "[A]", "Key", "2"},  // binary bytes before a header
        {"[A]\r\nBig=" + big + "\r\nKey=after\r\n", "[A]", "Big", big},
        {"[A]\r\nBig=" + big + "\r\nKey=after\r\n", "[A]", "Key", "after"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Content.substr(0, 60) + " / " + c.m_Section + " " + c.m_Key);
        const cv::IniDocument document = Loaded(c.m_Content);
        // Loading must keep every byte, line endings and binary values included, because Save
        // writes this string back unchanged.
        EXPECT_EQ(document.GetContent(), c.m_Content);
        EXPECT_EQ(document.GetString(c.m_Section, c.m_Key), c.m_Value);
    }
}

TEST_F(IniDocumentTest, ByteOrderMarkAndNulBytesHideNothingAndAreKept)
{
    struct Case
    {
        std::string m_Content;
        const char* m_Key;
        std::string m_Value;
        std::string m_AfterSet;  // the content after setting Key of [A] to 9
    };
    // The byte-order mark does not stop [A] being read as the first header, and every expected
    // content keeps it in front.
    const std::string bom = "\xEF\xBB\xBF";
    // In the NUL case, the two NULs before [B] read as blanks, so [B] is a header and Password
    // belongs to it, not to [A]. Setting Key removes Key=1, and because [A] then holds nothing its
    // header goes too, leaving the NULs and [B] ahead of the appended block. The "s" suffix keeps
    // the embedded NULs that a plain literal would end at.
    const Case cases[] = {
        {bom + "[A]\r\nKey=1\r\n", "Key", "1", bom + "[A]\r\nKey=9\r\n"},
        {bom + "[A]\r\nKey=1\r\nOther=2\r\n", "Other", "2", bom + "[A]\r\nOther=2\r\n[A]\r\nKey=9\r\n"},
        {bom + "Key=0\r\n[A]\r\nKey=1\r\n", "Key", "1", bom + "Key=0\r\n[A]\r\nKey=9\r\n"},  // before any header
        // What a power cut leaves: a run of NULs. They end nothing and read as blanks.
        {"[A]\r\nKey=1\r\n\0\0[B]\r\nPassword=secret\r\n"s, "Password", "", "\0\0[B]\r\nPassword=secret\r\n[A]\r\nKey=9\r\n"s},
        {"[A]\r\n\0Key\0=1\r\nLast=kept\r\n"s, "Last", "kept", "[A]\r\nLast=kept\r\n[A]\r\nKey=9\r\n"s},
        {"\0[A]\r\nKey=1\r\n"s, "Key", "1", "[A]\r\nKey=9\r\n"},
    };
    for (const Case& c : cases)
    {
        // PrintToString shows NULs and high bytes escaped, so a failing case can be identified in
        // the trace.
        SCOPED_TRACE(testing::PrintToString(c.m_Content));
        cv::IniDocument document = Loaded(c.m_Content);
        EXPECT_EQ(document.GetContent(), c.m_Content);
        EXPECT_EQ(document.GetString("[A]", c.m_Key), c.m_Value);
        document.SetString("[A]", "Key", "9");
        EXPECT_EQ(document.GetContent(), c.m_AfterSet);
        // Save writes exactly the in-memory content, mark and NULs included, as the file read back
        // shows.
        ASSERT_TRUE(document.Save());
        EXPECT_EQ(test::ReadFile(IniPath()), c.m_AfterSet);
    }
}

TEST_F(IniDocumentTest, SetStringRemovesOnlyTheKeysOwnEntriesAndAppendsABlock)
{
    struct Case
    {
        std::string m_Content;
        std::string m_Section;
        std::string m_Key;
        std::string m_Expected;  // after setting the key to 9
    };
    // Blank lines do not count as content of a block, but comments and lines without '=' do. In
    // "[A]\r\nKey=1\r\n\r\n[B]\r\n" the [A] header goes while the blank line stays, giving
    // "\r\n[B]\r\n...". The appended block always uses CRLF, whatever endings the file has, as the
    // LF-only and CR-only cases show.
    const Case cases[] = {
        // An entry goes with its line break; a header whose block that empties goes too.
        {"[A]\r\nKey=1\r\n", "[A]", "Key", "[A]\r\nKey=9\r\n"},
        {"[A]\r\n\r\n[A]\r\nKey=3\r\n", "[A]", "Key", "[A]\r\n\r\n[A]\r\nKey=9\r\n"},  // already empty: kept
        {"[A]\r\nKey=1\r\n\r\n[B]\r\n", "[A]", "Key", "\r\n[B]\r\n[A]\r\nKey=9\r\n"},
        {"[A]\r\n; comment\r\nKey=1\r\n", "[A]", "Key", "[A]\r\n; comment\r\n[A]\r\nKey=9\r\n"},
        {"[B]\r\nKey=1\r\n", "[A]", "Key", "[B]\r\nKey=1\r\n[A]\r\nKey=9\r\n"},
        {"", "[A]", "Key", "[A]\r\nKey=9\r\n"},
        // Neither a longer key of the same section nor another section's entry is touched.
        {"[URL]\r\nGameServerQueryPort=27015\r\nPort=7777\r\n", "[URL]", "Port",
         "[URL]\r\nGameServerQueryPort=27015\r\n[URL]\r\nPort=9\r\n"},
        {"[URL]\r\nPort=7777\r\n[OnlineSubsystemSteam]\r\nGameServerQueryPort=27015\r\n", "[URL]", "Port",
         "[OnlineSubsystemSteam]\r\nGameServerQueryPort=27015\r\n[URL]\r\nPort=9\r\n"},
        {"[A]\r\nKey=1\r\n[B]\r\nKey=2\r\n", "[A]", "Key", "[B]\r\nKey=2\r\n[A]\r\nKey=9\r\n"},
        {"[A]\r\nOther=Key=5\r\n", "[A]", "Key", "[A]\r\nOther=Key=5\r\n[A]\r\nKey=9\r\n"},
        // Every entry of every block of the section goes, in any letter case.
        {"[A]\r\nKey=1\r\n  key = 2\r\n[B]\r\n[A]\r\nKEY=3", "[A]", "Key", "[B]\r\n[A]\r\nKey=9\r\n"},
        {"[A]\r\nKey\r\n", "[A]", "Key", "[A]\r\nKey\r\n[A]\r\nKey=9\r\n"},
        {"[A]\nKey=1\nOther=2\n", "[A]", "Key", "[A]\nOther=2\n[A]\r\nKey=9\r\n"},
        {"[A]\rKey=1\rOther=2\r", "[A]", "Key", "[A]\rOther=2\r[A]\r\nKey=9\r\n"},
        // An unfinished last line gets its line break before the new header.
        {"[A]\r\nOther=2", "[A]", "Key", "[A]\r\nOther=2\r\n[A]\r\nKey=9\r\n"},
        {"[A]\rOther=2", "[B]", "Key", "[A]\rOther=2\r\n[B]\r\nKey=9\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Content);
        cv::IniDocument document = Loaded(c.m_Content);
        document.SetString(c.m_Section, c.m_Key, "9");
        EXPECT_EQ(document.GetContent(), c.m_Expected);
        // Every older entry of the key has been removed, so the appended block is the one
        // GetString finds.
        EXPECT_EQ(document.GetString(c.m_Section, c.m_Key), "9");
    }
}

TEST_F(IniDocumentTest, SettingTheSameValuesAgainGivesTheSameContent)
{
    cv::IniDocument document = Loaded("; the game's own comment\r\n[A]\r\nGameKey=x\r\nKey=1\r\n[B]\r\nOther=2\r\n");
    const auto setAll = [&] {
        document.SetString("[A]", "Key", "3");
        document.SetString("[B]", "Other", "4");
        document.SetString("[A]", "Second", "5");
    };
    setAll();
    const std::string once = document.GetContent();
    // Each later set of Key empties only Key's own appended block. Its header goes with it, and a
    // new block lands at the end. Because the three sets run in the same order every round, they
    // rebuild the same tail. The comment and GameKey keep the first [A] header in place.
    EXPECT_EQ(once, "; the game's own comment\r\n[A]\r\nGameKey=x\r\n[A]\r\nKey=3\r\n[B]\r\nOther=4\r\n[A]\r\nSecond=5\r\n");
    for (int round = 0; round < 3; ++round)
    {
        setAll();
        EXPECT_EQ(document.GetContent(), once);
    }
    EXPECT_EQ(document.GetString("[A]", "Key"), "3");
}

TEST_F(IniDocumentTest, WrittenTextsCannotForgeLinesOrCutTheFile)
{
    cv::IniDocument document;
    document.SetPath(IniPath());
    // Each CR, LF and NUL in a section, key or value is written as one space. The CRLF in this
    // value therefore becomes two spaces, no second line or header can appear, and on reread
    // IsVACEnabled is no entry at all.
    document.SetString("[ServerSettings]", "AdminPassword", "x\r\n[ServerSettings]\r\nIsVACEnabled=True");
    document.SetString("[A]\n[B]", "Key\rKey2", "v");
    document.SetString("[A]", "Nul", "before\0after"s);
    document.SetString("[A]", "Last", "kept");
    EXPECT_EQ(document.GetContent(),
              "[ServerSettings]\r\nAdminPassword=x  [ServerSettings]  IsVACEnabled=True\r\n"
              "[A] [B]\r\nKey Key2=v\r\n"
              "[A]\r\nNul=before after\r\n"
              "[A]\r\nLast=kept\r\n");
    ASSERT_TRUE(document.Save());

    cv::IniDocument reread;
    reread.SetPath(IniPath());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetString("[ServerSettings]", "IsVACEnabled"), "");
    EXPECT_EQ(reread.GetString("[ServerSettings]", "AdminPassword"), "x  [ServerSettings]  IsVACEnabled=True");
    EXPECT_EQ(reread.GetString("[B]", "Key2"), "");
    EXPECT_EQ(reread.GetString("[A] [B]", "Key Key2"), "v");
    EXPECT_EQ(reread.GetString("[A]", "Last"), "kept");  // nothing was cut off by a NUL
}

TEST_F(IniDocumentTest, TypedValues)
{
    cv::IniDocument document;
    document.SetBool("[A]", "On", true);
    document.SetBool("[A]", "Off", false);
    document.SetInt("[A]", "Negative", -5);
    // The lowest 32-bit value must print with its sign: -2147483648.
    document.SetInt("[A]", "Lowest", INT32_MIN);
    // Durations are counted at ten million ticks per second and written as whole seconds plus
    // 86400. So 0 gives 86400, 600 s gives 87000, 21600 s gives 108000, and 19,999,999 ticks
    // truncate to 1 s, giving 86401.
    document.SetDuration("[A]", "Midnight", 0);
    document.SetDuration("[A]", "TenMinutes", 600ull * 10'000'000);
    document.SetDuration("[A]", "SixOClock", 21'600ull * 10'000'000);
    document.SetDuration("[A]", "AlmostTwoSeconds", 19'999'999);
    const struct
    {
        const char* m_Key;
        const char* m_Text;
    } written[] = {
        {"On", "True"}, {"Off", "False"}, {"Negative", "-5"}, {"Lowest", "-2147483648"},
        {"Midnight", "86400"}, {"TenMinutes", "87000"}, {"SixOClock", "108000"}, {"AlmostTwoSeconds", "86401"},
    };
    for (const auto& w : written)
    {
        SCOPED_TRACE(w.m_Key);
        EXPECT_EQ(document.GetString("[A]", w.m_Key), w.m_Text);
        // Each entry must stand on a line of its own, with CRLF on both sides.
        EXPECT_NE(document.GetContent().find("\r\n"s + w.m_Key + "=" + w.m_Text + "\r\n"), std::string::npos);
    }

    // After trimming, only the exact texts True, true and 1 read as true. Other letter cases,
    // other numbers, an empty value and a missing key all read as false.
    const struct
    {
        const char* m_Text;
        bool m_Value;
    } bools[] = {{"True", true}, {"true", true}, {"1", true}, {" True ", true},  // values are trimmed
                 {"TRUE", false}, {"yes", false}, {"2", false}, {"", false}, {"True1", false}};
    for (const auto& b : bools)
    {
        SCOPED_TRACE(b.m_Text);
        document.SetString("[B]", "Flag", b.m_Text);
        EXPECT_EQ(document.GetBool("[B]", "Flag"), b.m_Value);
    }
    EXPECT_FALSE(document.GetBool("[B]", "Missing"));
}

TEST_F(IniDocumentTest, LoadReadsOnlyWhenTheWriteTimeChanged)
{
    cv::IniDocument document;
    document.SetPath(IniPath());
    EXPECT_FALSE(document.Load());  // missing
    EXPECT_EQ(document.GetContent(), "");

    ASSERT_TRUE(test::WriteFile(IniPath(), "[A]\r\nKey=1\r\n"));
    EXPECT_TRUE(document.Load());
    EXPECT_EQ(document.GetString("[A]", "Key"), "1");
    // With the write time unchanged, a second Load reads nothing and returns false.
    EXPECT_FALSE(document.Load());

    // Unchanged file: edits in memory survive a Load.
    document.SetString("[A]", "Edited", "yes");
    EXPECT_FALSE(document.Load());
    EXPECT_EQ(document.GetString("[A]", "Edited"), "yes");

    ASSERT_TRUE(test::WriteFile(IniPath(), "[A]\r\nKey=2\r\n"));
    TouchFile(5);
    // A changed file is read again, replacing the content and dropping the in-memory Edited entry.
    EXPECT_TRUE(document.Load());
    EXPECT_EQ(document.GetContent(), "[A]\r\nKey=2\r\n");
}

TEST_F(IniDocumentTest, SaveThenLoadReadsTheSavedTextBack)
{
    cv::IniDocument document = Loaded("; comment\r\n[A]\r\nKey=1\r\n[B]\nOther=x\n");
    document.SetString("[A]", "Key", "2");
    document.SetInt("[C]", "Number", 42);
    const std::string saved = document.GetContent();
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(test::ReadFile(IniPath()), saved);

    // Even when the save lands in the same tick of the file system's clock as the read.
    EXPECT_TRUE(document.Load());
    EXPECT_EQ(document.GetContent(), saved);
    // Once the document has read its own save, the next Load finds the write time unchanged.
    EXPECT_FALSE(document.Load());

    // A separate document checks the bytes on disk rather than the first document's memory.
    cv::IniDocument other;
    other.SetPath(IniPath());
    ASSERT_TRUE(other.Load());
    EXPECT_EQ(other.GetString("[A]", "Key"), "2");
    EXPECT_EQ(other.GetString("[B]", "Other"), "x");
    EXPECT_EQ(other.GetString("[C]", "Number"), "42");
}

TEST_F(IniDocumentTest, SaveCreatesAMissingFileWithItsFolders)
{
    cv::IniDocument document;
    document.SetPath(IniPath());
    EXPECT_FALSE(document.Load());
    document.SetString("[ServerSettings]", "AdminPassword", "secret");
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(test::ReadFile(IniPath()), "[ServerSettings]\r\nAdminPassword=secret\r\n");
}

TEST_F(IniDocumentTest, SaveFailsWhenTheFolderCannotBeMadeAndKeepsTheContent)
{
    // A regular file named Saved blocks creating the Saved folder, so Save fails, and the content
    // stays in memory.
    ASSERT_TRUE(test::WriteFile(m_Folder / "Saved", "a regular file where the folder should be"));
    cv::IniDocument document;
    document.SetPath(m_Folder / "Saved/Config/WindowsServer/Game.ini");
    EXPECT_FALSE(document.Load());
    document.SetInt("[RconPlugin]", "RconPort", 25575);
    EXPECT_FALSE(document.Save());
    EXPECT_EQ(document.GetContent(), "[RconPlugin]\r\nRconPort=25575\r\n");
    EXPECT_EQ(document.GetString("[RconPlugin]", "RconPort"), "25575");
}

TEST_F(IniDocumentTest, UnreadableFileIsNotSavedOverUntilItHasBeenRead)
{
    // A folder at the file's path: it exists, yet cannot be read as a file.
    std::filesystem::create_directories(IniPath());
    test::LogCapture capture;
    cv::IniDocument document;
    document.SetPath(IniPath());
    EXPECT_FALSE(document.Load());
    EXPECT_EQ(document.GetContent(), "");
    document.SetString("[URL]", "Port", "7777");
    EXPECT_FALSE(document.Save());
    // The refusal is logged with the path under the e_IOFIle category.
    EXPECT_TRUE(capture.Contains(cv::e_IOFIle, "Not saving " + IniPath()));

    // The file becomes readable, with the very write time the folder had: the document
    // has not read it, so it still refuses to write over its entries.
    std::error_code error;
    const auto folderTime = std::filesystem::last_write_time(IniPath(), error);
    std::filesystem::remove(IniPath(), error);
    ASSERT_TRUE(test::WriteFile(IniPath(), "[URL]\r\nPort=7000\r\n[ServerSettings]\r\nAdminPassword=keep\r\n"));
    // The new file gets the folder's write time, so a time check alone would see no change. Save
    // must still refuse because no Load has read this file.
    std::filesystem::last_write_time(IniPath(), folderTime, error);
    ASSERT_FALSE(error);
    EXPECT_FALSE(document.Save());
    EXPECT_EQ(test::ReadFile(IniPath()), "[URL]\r\nPort=7000\r\n[ServerSettings]\r\nAdminPassword=keep\r\n");

    // Only after a successful Load may Save write, and the other entries it read, such as
    // AdminPassword, are kept.
    ASSERT_TRUE(document.Load());
    document.SetString("[URL]", "Port", "7777");
    ASSERT_TRUE(document.Save());
    cv::IniDocument reread;
    reread.SetPath(IniPath());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetString("[URL]", "Port"), "7777");
    EXPECT_EQ(reread.GetString("[ServerSettings]", "AdminPassword"), "keep");
}

TEST_F(IniDocumentTest, UnreadableFileThatDisappearsMayBeCreated)
{
    std::filesystem::create_directories(IniPath());
    cv::IniDocument document;
    document.SetPath(IniPath());
    EXPECT_FALSE(document.Load());
    std::error_code error;
    // With the unreadable path gone there is nothing to overwrite, so Save may create the file
    // despite the failed Load.
    std::filesystem::remove(IniPath(), error);
    document.SetString("[URL]", "Port", "7777");
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(test::ReadFile(IniPath()), "[URL]\r\nPort=7777\r\n");
}
}  // namespace
