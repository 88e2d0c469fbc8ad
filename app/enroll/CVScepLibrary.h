#pragma once

// The one-time OpenSSL preparation of the SCEP messages: the providers the enrollment needs and
// the numeric identifiers of the SCEP attribute types, which the library only knows once they are
// registered. Any thread may call setUp(); the work is done once per process.
class CVScepLibrary
{
public:
    struct AttributeNids
    {
        int messageType = 0;
        int pkiStatus = 0;
        int senderNonce = 0;
        int recipientNonce = 0;
        int transId = 0;
        // Read only from a FAILURE reply, to say why; the exchange does without it.
        int failInfo = 0;

        // True when every identifier is usable, that is positive.
        bool valid() const
        {
            return messageType > 0 && pkiStatus > 0 && senderNonce > 0 && recipientNonce > 0 && transId > 0;
        }
    };

    // Loads the "default" and "legacy" providers into the default library context and registers
    // the six SCEP attribute object identifiers the library does not know yet, once; returns the
    // identifiers (zero where registration failed).
    static const AttributeNids &setUp();

private:
    CVScepLibrary() = delete;
};
