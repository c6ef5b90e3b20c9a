// Every request of these tests goes to 127.0.0.1 directly: a proxy named in the
// environment would otherwise carry them off the machine.

#include <cstdlib>
#include <initializer_list>

namespace
{
[[maybe_unused]] const bool s_ProxiesCleared = [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    return true;
}();
}  // namespace
