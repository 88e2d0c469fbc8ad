// The frame reader the helper and the broker run on whatever a peer sends, fed in two pieces
// cut at a point the input chooses. Every message it takes must encode and read back the same,
// and a stream it refused must stay refused.
#include "FuzzHome.h"
#include "shared/HelperMessage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const qsizetype cut = fuzzCut(bytes);
    HelperMessageReader reader;
    HelperMessageReader::Status status = HelperMessageReader::Status::NeedMore;
    for (const QByteArray &piece : {bytes.left(cut), bytes.mid(cut)}) {
        reader.append(piece);
        HelperMessage message;
        while ((status = reader.next(&message)) == HelperMessageReader::Status::Message) {
            if (message.operation.isEmpty())
                std::abort();
            const QByteArray frame = message.encode();
            if (frame.isEmpty() || frame.size() > HelperMessage::kMaxFrameSize)
                std::abort();
            const std::optional<HelperMessage> again = HelperMessage::decode(frame.mid(HelperMessage::kHeaderSize));
            if (!again || again->requestId != message.requestId || again->operation != message.operation
                || again->arguments != message.arguments)
                std::abort();
        }
    }
    if (status == HelperMessageReader::Status::Failed && reader.next(nullptr) != HelperMessageReader::Status::Failed)
        std::abort();
    return 0;
}
