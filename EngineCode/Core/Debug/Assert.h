#pragma once
// Assertions report a broken expectation and return true: the caller then takes
// its failure path. They never stop the program.

#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "Debug/SourcePath.h"

namespace cv
{
bool Assert(const char* expression, std::string_view file, int line);
bool AssertMsgText(const char* expression, std::string_view file, int line, const std::string& message);

template <typename... Args>
bool AssertMsg(const char* expression, std::string_view file, int line, const char* format, const Args&... args)
{
    std::string message;
    if (format != nullptr)
        message = fmt::sprintf(format, args...);
    return AssertMsgText(expression, file, line, message);
}

// What an assertion hands to the crash handling, which sends the report.
struct AssertionReport
{
    const char* m_Expression = "";
    std::string_view m_File;
    int m_Line = -1;
    std::string m_Message;
};
using AssertionReporter = void (*)(const AssertionReport& report);
// Installed by the crash handling; without one an assertion only logs.
void SetAssertionReporter(AssertionReporter reporter);
}  // namespace cv

// Evaluates to true when the expression holds; reports and evaluates to false otherwise.
#define CV_ASSERT(expr) ((expr) ? true : (::cv::Assert(#expr, ::cv::SourcePathOf(__FILE__), __LINE__), false))
#define CV_ASSERT_MSG(expr, ...) \
    ((expr) ? true : (::cv::AssertMsg(#expr, ::cv::SourcePathOf(__FILE__), __LINE__, __VA_ARGS__), false))
// Reports unconditionally, with a given expression text.
#define CV_FAIL(exprText) ::cv::Assert(exprText, ::cv::SourcePathOf(__FILE__), __LINE__)
#define CV_FAIL_MSG(exprText, ...) ::cv::AssertMsg(exprText, ::cv::SourcePathOf(__FILE__), __LINE__, __VA_ARGS__)
