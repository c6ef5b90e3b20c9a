// Call stacks of the calling thread, symbolised in this very test program.

#include "Support/AssertionCapture.h"

#include "Crypt/md5.h"
#include "Debug/Callstack.h"
#include "Debug/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <regex>
#include <sstream>

namespace
{
// Initialises call stacks only when no earlier test in this process has done so, so InitCallStacks
// runs a second time only where ASecondInitialisationIsReported calls it on purpose.
void EnsureCallStacks()
{
    if (!cv::AreCallStacksInitialized())
    {
        ASSERT_TRUE(cv::InitCallStacks());
    }
}

// Two different ways to the same capture; the empty asm keeps each call a real call.
__attribute__((noinline)) std::string CallstackTestCapture(cv::CallStackContext& context)
{
    cv::CaptureCallStack(context);
    asm volatile("");
    return context.m_Identifier;
}

__attribute__((noinline)) std::string CallstackTestFirstCaller(cv::CallStackContext& context)
{
    std::string identifier = CallstackTestCapture(context);
    asm volatile("");
    return identifier;
}

__attribute__((noinline)) std::string CallstackTestSecondCaller(cv::CallStackContext& context)
{
    std::string identifier = CallstackTestFirstCaller(context);
    asm volatile("");
    return identifier;
}

// Splits text at line feeds; a final line feed adds no empty line, so "a\nb\n" gives two lines.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

TEST(Callstack, TheSameCallStackGivesTheSameIdentifier)
{
    EnsureCallStacks();
    auto context = std::make_unique<cv::CallStackContext>();
    std::string identifiers[2];
    std::string texts[2];
    // One call site for both: the return addresses are part of the call stack.
    volatile int round = 0;
    while (round < 2)
    {
        identifiers[round] = CallstackTestFirstCaller(*context);
        texts[round] = context->m_Text;
        round = round + 1;
    }
    EXPECT_EQ(identifiers[0], identifiers[1]);
    // The identifier is 32 uppercase hex digits, never the value a capture with no named frames
    // gives.
    EXPECT_TRUE(std::regex_match(identifiers[0], std::regex("[0-9A-F]{32}"))) << identifiers[0];
    EXPECT_NE(identifiers[0], cv::CALLSTACK_EmptyIdentifier);

    // One frame more is another call stack.
    EXPECT_NE(CallstackTestSecondCaller(*context), identifiers[0]);
    EXPECT_NE(context->m_Text.find("CallstackTestSecondCaller"), std::string::npos) << context->m_Text;

    // Each frame on a line of its own, preceded by a line feed, callers after callees.
    ASSERT_FALSE(texts[0].empty());
    EXPECT_EQ(texts[0][0], '\n');
    const std::regex frame(R"(\[0x[0-9A-F]{16}\] (.+ \+ 0x[0-9a-f]+( in .+ line [0-9]+)?|Symbol not found\. \(-?[0-9]+\)))");
    // The leading line feed is dropped first, or the first line would be empty and fail the
    // pattern.
    const std::vector<std::string> lines = LinesOf(texts[0].substr(1));
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, frame)) << line;
    const size_t capture = texts[0].find("CallstackTestCapture");
    const size_t caller = texts[0].find("CallstackTestFirstCaller");
    ASSERT_NE(capture, std::string::npos) << texts[0];
    ASSERT_NE(caller, std::string::npos) << texts[0];
    // The callee is printed before its caller, so the capture function's name comes first.
    EXPECT_LT(capture, caller);
    EXPECT_NE(texts[0].find("CallstackTest.cpp line "), std::string::npos) << texts[0];
}

TEST(Callstack, FramesWithoutSymbolsDoNotCount)
{
    EnsureCallStacks();
    cv::Md5Context digest;
    cv::Md5Init(digest);
    // An address with no symbol feeds nothing into the digest, so finishing it gives the same hex
    // as a digest that was only initialised: CALLSTACK_EmptyIdentifier.
    const std::string text = cv::SymbolizeFrame(0x10, digest);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[0x0000000000000010\] Symbol not found\. \(-?[0-9]+\))"))) << text;
    EXPECT_EQ(cv::DigestToHex(cv::Md5Final(digest), cv::HexCase::e_Upper), cv::CALLSTACK_EmptyIdentifier);

    // A named frame feeds its name and its displacement from the function's start.
    cv::Md5Init(digest);
    // Five bytes into the function, so the frame shows displacement 0x5 from its start.
    const uintptr_t address = reinterpret_cast<uintptr_t>(&CallstackTestCapture) + 5;
    const std::string named = cv::SymbolizeFrame(address, digest);
    EXPECT_NE(named.find("] (anonymous namespace)::CallstackTestCapture(cv::CallStackContext&) + 0x5"), std::string::npos)
        << named;
    cv::Md5Context expected;
    cv::Md5Init(expected);
    const std::string name = "(anonymous namespace)::CallstackTestCapture(cv::CallStackContext&)";
    cv::Md5Update(expected, name.data(), name.size());
    // The displacement is fed as eight bytes, lowest first, so 5 becomes 05 followed by seven zero
    // bytes, after the demangled name.
    const uint8_t displacement[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    cv::Md5Update(expected, displacement, sizeof(displacement));
    EXPECT_EQ(cv::Md5Final(digest), cv::Md5Final(expected));
}

TEST(Callstack, AnotherThreadIsNotWalked)
{
    EnsureCallStacks();
    auto context = std::make_unique<cv::CallStackContext>();
    // A nonzero m_Thread names a thread for the capture to walk; the test expects it to fail, with
    // no frames and the empty identifier left in the context.
    context->m_Thread = 12345;
    EXPECT_FALSE(cv::CaptureCallStack(*context));
    EXPECT_EQ(context->m_FrameCount, 0u);
    EXPECT_EQ(context->m_Identifier, cv::CALLSTACK_EmptyIdentifier);
}

TEST(Callstack, ASecondInitialisationIsReported)
{
    EnsureCallStacks();
    test::AssertionCapture assertions;
    EXPECT_TRUE(cv::InitCallStacks());
    // A second InitCallStacks still returns true but raises exactly one assertion with this text.
    EXPECT_EQ(assertions.Reported(), std::vector<std::string>{"m_DbgHelpDll == NULL"});
}

TEST(SystemError, GivesTheSystemsText)
{
    // The text is the C library's message for each errno value.
    EXPECT_EQ(cv::GetSystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(cv::GetSystemErrorText(ECONNREFUSED), "Connection refused");
}
}  // namespace
