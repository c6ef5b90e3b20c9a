#pragma once
// The current user's key/value store: text values by key path and value name,
// kept under $XDG_CONFIG_HOME (default ~/.config). Key paths use '\' between
// their parts, as "Software\Veltrane\Corvane".

#include <string>

namespace cv
{
class UserStore
{
public:
    // The folder the store keeps its files in.
    static std::string RootFolder();

    // False when the key or the value does not exist or cannot be read.
    static bool GetValue(const std::string& keyPath, const std::string& name, std::string& value);
    static bool SetValue(const std::string& keyPath, const std::string& name, const std::string& value);
    // True when the value is gone afterwards (also when it never existed).
    static bool DeleteValue(const std::string& keyPath, const std::string& name);

    // The file holding one key; empty when the key path is not acceptable
    // (empty parts, "." or "..", control characters).
    static std::string KeyFile(const std::string& keyPath);
};
}  // namespace cv
