#pragma once

// The messages of the host's top-level window that the engine acts on, by their Win32 numbers:
// the Windows host passes them on as Windows sends them.
namespace HostWindowMessage {
constexpr unsigned int close = 0x0010;
constexpr unsigned int queryEndSession = 0x0011;
constexpr unsigned int endSession = 0x0016;
}  // namespace HostWindowMessage
