#pragma once
// Collects the expressions of failed assertions while it lives, so a test can check
// that a misuse was reported. One at a time, on the test's own thread.

#include <string>
#include <vector>

#include "Debug/Assert.h"

namespace test
{
class AssertionCapture
{
public:
    AssertionCapture()
    {
        Expressions().clear();
        cv::SetAssertionReporter(&Record);
    }
    ~AssertionCapture() { cv::SetAssertionReporter(nullptr); }
    AssertionCapture(const AssertionCapture&) = delete;
    AssertionCapture& operator=(const AssertionCapture&) = delete;

    const std::vector<std::string>& Reported() const { return Expressions(); }

private:
    static std::vector<std::string>& Expressions()
    {
        static std::vector<std::string> s_Expressions;
        return s_Expressions;
    }
    static void Record(const cv::AssertionReport& report) { Expressions().push_back(report.m_Expression); }
};
}  // namespace test
