#pragma once
// Ports on 127.0.0.1 that were free a moment ago, for tests that need a port nobody uses.

#include <cstdint>

namespace test
{
// A port of the system's choice for sockets of that type (SOCK_STREAM, SOCK_DGRAM),
// released again at once; 0 when none could be had.
uint16_t FreeLoopbackPort(int type);
}  // namespace test
