#pragma once

#include <QByteArray>

#include <cstring>
#include <sys/socket.h>
#include <vector>

// Sends bytes over a Unix socket with descriptors attached to their first byte (SCM_RIGHTS), as
// a peer that passes descriptors would; the result is sendmsg's.
inline ssize_t sendWithDescriptors(int socket, const QByteArray &bytes, const std::vector<int> &fds, int flags = 0)
{
    iovec part{const_cast<char *>(bytes.constData()), std::size_t(bytes.size())};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr *message = CMSG_FIRSTHDR(&header);
    message->cmsg_level = SOL_SOCKET;
    message->cmsg_type = SCM_RIGHTS;
    message->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(message), fds.data(), sizeof(int) * fds.size());
    return ::sendmsg(socket, &header, MSG_NOSIGNAL | flags);
}
