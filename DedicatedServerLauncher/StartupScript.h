#pragma once
// The startup script box holds a program and its parameters in one line.

#include <string>

namespace dsl
{
struct StartupCommand
{
    std::string m_Program;
    std::string m_Parameters;
};

// A leading double quote encloses the program (the parameters follow the closing
// quote, leading blank included); otherwise the program ends at the first blank
// after the first character.
StartupCommand SplitStartupCommand(const std::string& text);
}  // namespace dsl
