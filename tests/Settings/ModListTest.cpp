/*
 * Checks how a mod list setting is understood and turned into the mod list file, all against a
 * fresh temporary folder per fixture test. Workshop links are reduced to the number after their
 * first id parameter, and the validity checks and normalisers must agree on which texts they
 * accept. GenerateModList expands each id into the .pak files of its downloaded item folder,
 * writes given paths as they are, and overwrites the list file with CRLF-ended lines. All bad
 * entries go into one message box, whose logged form is what the helpers Problem and BoxLogLine
 * rebuild.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ModList.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace
{
// Far past any 64-bit unsigned value, so it can never be read as an id.
const std::string g_ThirtyDigits = "123456789012345678901234567890";
// The largest 64-bit unsigned value: one more, as in the rejected cases, overflows.
const std::string g_LargestId = "18446744073709551615";
// Ends in the id parameter, so appending digits gives a complete item link.
const std::string g_WorkshopPage = "https://steamcommunity.com/sharedfiles/filedetails/?id=";

// Problem texts are joined with no separator in the message box, as the expected messages below
// show.
std::string Problem(const std::string& entry)
{
    return "The entry '" + entry + "' is neither a mod id or valid path to a pak file";
}

// How a message box shows up in the log under test: its text, the answer 0 and a trailing blank.
std::string BoxLogLine(const std::string& text)
{
    return "[MessageBox] Message '" + text + "' was answered by '0' ";
}

// Host and parameter names match without regard to case, and the digits must run to a '&' or to
// the end: '#', blanks or letters after them fail.
TEST(WorkshopUrl, TakesTheNumberAfterTheFirstIdParameter)
{
    struct Case
    {
        std::string m_Entry;
        bool m_Ok;
        std::string m_Id;
    };
    const Case cases[] = {
        {g_WorkshopPage + "456&searchtext=abc", true, "456"},
        {g_WorkshopPage + "456", true, "456"},
        {"HTTPS://SteamCommunity.COM/sharedfiles/filedetails/?ID=789", true, "789"},
        {"https://steamcommunity.com/sharedfiles/filedetails/?searchtext=x&id=321&l=english", true, "321"},
        {g_WorkshopPage + "1&id=2", true, "1"},
        {g_WorkshopPage + "+77&x=1", true, "77"},  // plain decimal: no sign
        {g_WorkshopPage + g_LargestId, true, g_LargestId},  // the largest id
        {g_WorkshopPage + g_ThirtyDigits, false, ""},                             // no Workshop id has 30 digits
        {g_WorkshopPage + "18446744073709551616", false, ""},
        {g_WorkshopPage + "0", false, ""},
        {g_WorkshopPage + "-5", false, ""},
        {"http://mirror.example/?id=5&from=STEAMCOMMUNITY.COM", true, "5"},  // both texts may stand anywhere
        {g_WorkshopPage + "12a", false, ""},
        {g_WorkshopPage + "&searchtext=", false, ""},
        {g_WorkshopPage, false, ""},
        {g_WorkshopPage + "456#comments", false, ""},
        {g_WorkshopPage + "4 5", false, ""},
        {"https://example.com/sharedfiles/filedetails/?id=456", false, ""},
        {"https://steamcommunity.com/workshop/browse/?appid=", false, ""},
        {"", false, ""},
    };
    // Each case checks the result flag and the id together, so a wrong id on success is caught
    // too.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Entry);
        // Seeded with junk to prove that a failed parse empties the id rather than leaving it as
        // it was.
        std::string id = "stale";
        EXPECT_EQ(dsl::ParseWorkshopUrl(c.m_Entry, id), c.m_Ok);
        EXPECT_EQ(id, c.m_Id);
    }
}

// SetUp writes a real local pak and one whose name holds a line break, so path entries can be
// tested against existing files.
class ModListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::WriteFile(LocalPak(), "pak"));
        ASSERT_TRUE(test::WriteFile(m_Folder / "Local/two\nlines.pak", "pak"));
    }

    std::string LocalPak() const { return m_Folder / "Local/A.pak"; }
    std::string BrokenNamePak() const { return m_Folder / "Local/two\nlines.pak"; }
    // Ends in '/', so an item id or "id/file" is appended directly.
    std::string ContentFolder() const { return m_Folder / "steamapps/workshop/content/2432900/"; }
    std::string ModListFile() const { return m_Folder / "Mods/modlist.txt"; }

    // The .pak files of an item folder in the order the file system lists them.
    std::vector<std::string> ListedPaks(const std::string& item) const
    {
        std::vector<std::string> paths;
        std::error_code error;
        // The error_code overload makes a missing item folder give an empty list instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(ContentFolder() + item, error))
        {
            // Folders, even one named like a pak, and other extensions are skipped, and subfolders
            // are not entered.
            if (!entry.is_directory() && entry.path().extension() == ".pak")
                paths.push_back(entry.path().string());
        }
        return paths;
    }

    // Every line, the last one too, ends in CRLF; no lines give an empty text, matching an empty
    // list file.
    static std::string Lines(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        return text;
    }

    test::TempFolder m_Folder;
};

TEST_F(ModListTest, NormalizesIdsLinksAndExistingPaths)
{
    struct Case
    {
        std::string m_Text;
        bool m_Ok;
        std::string m_Normalised;
    };
    // In the first case, blanks around each piece are dropped and the link becomes its id: "123 ,
    // <link>456&...,  <path> " turns into "123,456,<path>".
    const Case cases[] = {
        {"123 , " + g_WorkshopPage + "456&searchtext=abc,  " + LocalPak() + " ", true, "123,456," + LocalPak()},
        {"", true, ""},
        {",,,", true, ""},
        {" 007 ,9", true, "007,9"},  // ids stay as written
        {g_LargestId + "," + g_WorkshopPage + "42", true, g_LargestId + ",42"},
        // Workshop ids are positive and fit 64 bits unsigned: SteamCMD would be asked for no item.
        {"123,-5", false, ""},
        {"0", false, ""},
        {"+9", false, ""},
        {"18446744073709551616", false, ""},
        {g_ThirtyDigits, false, ""},
        {m_Folder / "Local", true, m_Folder / "Local"},  // a folder exists too
        {"\t123\r\n,\n456", true, "123,456"},
        {"123," + g_WorkshopPage + "12a", false, ""},
        {"123," + (m_Folder / "Local/Missing.pak") + ",456", false, ""},
        {"123,abc", false, ""},
        {" , ,", false, ""},  // a piece of blanks only is an empty entry, of no accepted form
        {"123," + BrokenNamePak(), false, ""},  // it would make two lines in the mod list file
    };
    // The three functions must agree on every case: IsValidModList, NormalizeModEntries with
    // false, which only judges and leaves its text alone, and NormalizePastedModText, which
    // rewrites only on success.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Text);
        EXPECT_EQ(dsl::IsValidModList(c.m_Text), c.m_Ok);

        std::string kept = c.m_Text;
        EXPECT_EQ(dsl::NormalizeModEntries(kept, false), c.m_Ok);
        EXPECT_EQ(kept, c.m_Text);

        std::string pasted = c.m_Text;
        EXPECT_EQ(dsl::NormalizePastedModText(pasted), c.m_Ok);
        // A failed paste keeps the user's text as typed.
        EXPECT_EQ(pasted, c.m_Ok ? c.m_Normalised : c.m_Text);
    }
}

TEST_F(ModListTest, GeneratesOneLinePerPakAndPath)
{
    // Files are written out of order on purpose: the expected order comes from the directory
    // listing, not from sorting.
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "111/b.pak", "b"));
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "111/a.pak", "a"));
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "111/c.pak", "c"));
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "111/readme.txt", "not a pak"));
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "111/Sub/deep.pak", "only the first level counts"));
    std::filesystem::create_directories(ContentFolder() + "111/folder.pak");
    ASSERT_TRUE(test::WriteFile(ContentFolder() + g_LargestId + "/long.pak", "long"));
    // An earlier list that must be replaced, not appended to.
    ASSERT_TRUE(test::WriteFile(ModListFile(), "an earlier list\r\n"));

    std::vector<std::string> expected = ListedPaks("111");
    // Guards the setup: only a, b and c count, so the readme, the nested pak and the folder named
    // folder.pak are excluded.
    ASSERT_EQ(expected.size(), 3u);
    // Entry order decides line order: item 111's paks, then the local path, then the item with the
    // largest id.
    expected.push_back(LocalPak());
    expected.push_back(ContentFolder() + g_LargestId + "/long.pak");

    test::LogCapture capture;
    // 222 has not been downloaded yet: it adds nothing and is no problem.
    EXPECT_TRUE(dsl::GenerateModList(" 111 ,222,," + LocalPak() + "," + g_LargestId, ContentFolder(),
                                     ModListFile()));
    EXPECT_EQ(test::ReadFile(ModListFile()), Lines(expected));
    // Empty pieces and the missing item 222 raise no message box.
    EXPECT_TRUE(capture.MessagesOf(cv::e_Server).empty());

    // A Windows server under Wine reads each path in its Z: form.
    EXPECT_TRUE(dsl::GenerateModList(" 111 ,222,," + LocalPak() + "," + g_LargestId, ContentFolder(), ModListFile(),
                                     dsl::ModPathStyle::e_WindowsZDrive));
    std::vector<std::string> windows;
    for (const std::string& path : expected)
        windows.push_back(dsl::ZDrivePath(path));
    EXPECT_EQ(test::ReadFile(ModListFile()), Lines(windows));
    // Worked example: "Z:" is put in front, each '/' becomes '\' and the blank stays.
    EXPECT_EQ(dsl::ZDrivePath("/srv/mods/a b.pak"), "Z:\\srv\\mods\\a b.pak");
}

TEST_F(ModListTest, EmptyListsWriteAnEmptyFile)
{
    // "333" names an item that is not downloaded, so it is valid but adds no line.
    for (const std::string list : {"", ",, ,", "333"})
    {
        SCOPED_TRACE(list);
        ASSERT_TRUE(test::WriteFile(ModListFile(), "an earlier list\r\n"));
        const bool ok = dsl::GenerateModList(list, ContentFolder(), ModListFile());
        // Even when the list is bad, the earlier file is replaced by an empty one.
        EXPECT_EQ(ok, list != ",, ,");  // blanks between commas make one empty, bad entry
        EXPECT_TRUE(test::FileExists(ModListFile()));
        EXPECT_EQ(test::ReadFile(ModListFile()), "");
    }
}

TEST_F(ModListTest, ReportsBadEntriesTogetherAndStillWritesTheGoodOnes)
{
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "111/a.pak", "a"));
    test::LogCapture capture;
    // A link passes the validity test, but only ids and paths make lines.
    const std::string link = g_WorkshopPage + "111";
    // X and " Y " are neither ids nor existing paths; the problem texts show Y trimmed of its
    // blanks.
    EXPECT_FALSE(dsl::GenerateModList("X," + LocalPak() + ", Y ,111," + link, ContentFolder(), ModListFile()));
    // The good entries are still written, in their order: the local pak, then item 111's pak.
    EXPECT_EQ(test::ReadFile(ModListFile()), Lines({LocalPak(), ContentFolder() + "111/a.pak"}));
    EXPECT_EQ(capture.MessagesOf(cv::e_Server),
              std::vector<std::string>{BoxLogLine("Found some issues while generating the list of mods:\r\n " +
                                                  Problem("X") + Problem("Y") + Problem(link))});
}

TEST_F(ModListTest, EntriesWithLineBreaksMakeNoLines)
{
    // A line break may come from a file found in an item folder, not just from a typed path.
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "444/good.pak", "good"));
    ASSERT_TRUE(test::WriteFile(ContentFolder() + "444/evil\r\nname.pak", "bad name"));
    test::LogCapture capture;
    // Both the given path and the found file with a line break are refused, so neither can split a
    // line in the list file.
    EXPECT_FALSE(dsl::GenerateModList(BrokenNamePak() + ",444", ContentFolder(), ModListFile()));
    EXPECT_EQ(test::ReadFile(ModListFile()), Lines({ContentFolder() + "444/good.pak"}));
    const std::string problems = Problem(BrokenNamePak()) + Problem(ContentFolder() + "444/evil\r\nname.pak");
    const std::string box = "Found some issues while generating the list of mods:\r\n " + problems;
    EXPECT_EQ(capture.MessagesOf(cv::e_Server), std::vector<std::string>{BoxLogLine(box)});
}

TEST_F(ModListTest, UnwritableListFileFails)
{
    // A regular file where the Mods folder belongs keeps the list file from being created.
    ASSERT_TRUE(test::WriteFile(m_Folder / "Mods", "a regular file where the folder should be"));
    test::LogCapture capture;
    EXPECT_FALSE(dsl::GenerateModList(LocalPak(), ContentFolder(), ModListFile()));
    // The blocking file is left unchanged.
    EXPECT_EQ(test::ReadFile(m_Folder / "Mods"), "a regular file where the folder should be");
    EXPECT_TRUE(capture.Contains(cv::e_Server, BoxLogLine("Could not save " + ModListFile())));
}
}  // namespace
