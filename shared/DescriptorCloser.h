#pragma once

// Closes descriptors that another process may have a say over, on a thread of their own.
//
// Closing can block: a TCP socket with unsent data and SO_LINGER set waits in close() for its
// peer, and a socket that still holds descriptors in flight releases them (and may wait for them)
// when it is closed. A peer could freeze a serving thread that way, so a process that serves
// others hands such descriptors here instead of closing them itself.
namespace DescriptorCloser {

// A socket's linger is turned off first (a non-blocking call), so its close cannot wait for a
// peer; then the descriptor is closed on the closing thread, soon. Negative descriptors are ignored.
void closeLater(int fd);

} // namespace DescriptorCloser
