#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Crypt/md5.h"
#include "Support/AssertionCapture.h"

namespace
{
struct Vector
{
    const char* m_Input;
    const char* m_Digest;
};
// The RFC 1321 test suite, written in upper case.
const Vector g_RfcVectors[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};
}  // namespace

TEST(Md5, RfcTestSuite)
{
    for (const Vector& v : g_RfcVectors)
    {
        SCOPED_TRACE(v.m_Input);
        EXPECT_EQ(cv::Md5Hex(v.m_Input), v.m_Digest);
        const std::vector<uint8_t> bytes(v.m_Input, v.m_Input + std::strlen(v.m_Input));
        EXPECT_EQ(cv::Md5Hex(bytes), v.m_Digest);
    }
}

TEST(Md5, PaddingAroundTheBlockBoundary)
{
    // 55 bytes fit the length in the same block, 56 need a second one; digests from
    // the coreutils md5sum of that many 'a' bytes.
    struct Case { size_t m_Length; const char* m_Digest; };
    const Case cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"},
        {56, "3B0C8AC703F828B04C6C197006D17218"},
        {63, "B06521F39153D618550606BE297466D5"},
        {64, "014842D480B571495A4A0363793F7367"},
        {65, "C743A45E0D2E6A95CB859ADAE0248435"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Length);
        EXPECT_EQ(cv::Md5Hex(std::string(c.m_Length, 'a')), c.m_Digest);
    }
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest)
{
    std::string data;
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i * 7 + 3);
    const cv::Md5Bytes whole = cv::Md5Digest(data.data(), data.size());

    for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(130)})
    {
        SCOPED_TRACE(piece);
        cv::Md5Context context;
        cv::Md5Init(context);
        cv::Md5Update(context, nullptr, 10);     // ignored
        cv::Md5Update(context, data.data(), 0);  // ignored
        for (size_t at = 0; at < data.size(); at += piece)
            cv::Md5Update(context, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(cv::Md5Final(context), whole);

        // Nothing of the message stays behind in the context.
        const cv::Md5Context zero{};
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);
    }
}

TEST(Md5, HexForms)
{
    const cv::Md5Bytes digest = cv::Md5Digest("abc", 3);
    EXPECT_EQ(cv::DigestToHex(digest, cv::HexCase::e_Upper), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(cv::DigestToHex(digest, cv::HexCase::e_Lower), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(cv::HexToDigest("900150983CD24FB0D6963F7D28E17F72"), digest);
    EXPECT_EQ(cv::HexToDigest("900150983cd24fb0d6963f7d28e17f72"), digest);

    // A pair of two non-hexadecimal characters reads as a zero byte.
    const cv::Md5Bytes withZero = cv::HexToDigest("zz0150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(withZero[0], 0);
    EXPECT_TRUE(std::equal(withZero.begin() + 1, withZero.end(), digest.begin() + 1));
}

TEST(Md5, HexToDigestReportsAWrongLength)
{
    test::AssertionCapture capture;
    // Too short: only the pairs there are read, a lone last character is not.
    const cv::Md5Bytes shortDigest = cv::HexToDigest("0A0b0");
    const cv::Md5Bytes expectedShort = {0x0A, 0x0B};
    EXPECT_EQ(shortDigest, expectedShort);
    // Too long: the first 32 characters count.
    EXPECT_EQ(cv::HexToDigest("900150983CD24FB0D6963F7D28E17F72FFFF"), cv::Md5Digest("abc", 3));
    EXPECT_EQ(cv::HexToDigest(""), cv::Md5Bytes{});
    EXPECT_EQ(capture.Reported(), std::vector<std::string>(3, "hexString.size() == 32"));
}
