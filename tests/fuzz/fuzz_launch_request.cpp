// The request reader of the process that holds the home (the windowless reminder delivery among
// them) on whatever a local process writes to the home's socket, arriving in two pieces cut
// where the input's first byte says. Lines are taken as the socket hands them over: whole lines
// only, after the size check of what waits. A complete request holds only URLs that are non-empty
// lines within the bound; a refused one stays refused.
#include "FuzzHome.h"
#include "platform/LaunchRequest.h"

#include <cstdlib>

namespace {

// What the socket holds: bytes that arrived and were not read yet.
struct Waiting
{
    QByteArray bytes;

    bool canReadLine() const { return bytes.contains('\n'); }
    QByteArray readLine()
    {
        const qsizetype end = bytes.indexOf('\n') + 1;
        const QByteArray line = bytes.left(end);
        bytes.remove(0, end);
        return line;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const qsizetype cut = fuzzCut(bytes);
    LaunchRequest request;
    Waiting socket;
    LaunchRequest::Status status = LaunchRequest::Status::NeedMore;
    for (const QByteArray &piece : {bytes.left(cut), bytes.mid(cut)}) {
        socket.bytes += piece;
        // As UrlEventSource::readRequest does on each arrival.
        if (!request.admits(socket.bytes.size())) {
            status = LaunchRequest::Status::TooLarge;
            break;
        }
        while (status == LaunchRequest::Status::NeedMore && socket.canReadLine())
            status = request.takeLine(socket.readLine());
        if (status != LaunchRequest::Status::NeedMore)
            break;
    }
    if (request.bytes > LaunchRequest::kMaxRequestBytes)
        std::abort();
    if (status == LaunchRequest::Status::Complete) {
        for (const QString &url : std::as_const(request.urls)) {
            if (url.isEmpty() || url.contains(QLatin1Char('\n')) || url.toUtf8().size() > LaunchRequest::kMaxUrlBytes)
                std::abort();
        }
    }
    return 0;
}
