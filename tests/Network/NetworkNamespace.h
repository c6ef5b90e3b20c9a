#pragma once
// A network namespace of the test's own (root only), removed with everything in it when
// the object goes away. Code that runs inside sees only the interfaces the test made
// there, and nothing it sends can leave the namespace.

#include <functional>
#include <string>
#include <vector>

namespace test
{
class NetworkNamespace
{
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // False, with the reason in Problem(), when the namespace could not be made (not
    // root, no `ip` program, no namespace support).
    bool IsReady() const { return m_Ready; }
    const std::string& Problem() const { return m_Problem; }
    const std::string& Name() const { return m_Name; }

    // Runs `ip -n <name> arguments...`; false, with its output in Problem(), when it fails.
    bool Ip(const std::vector<std::string>& arguments);
    // Runs the function on a thread of its own that has entered the namespace (threads it
    // starts are inside as well); false when the thread could not enter.
    bool RunInside(const std::function<void()>& function);

private:
    std::string m_IpProgram;
    std::string m_Name;
    std::string m_Problem;
    bool m_Ready = false;
};
}  // namespace test
