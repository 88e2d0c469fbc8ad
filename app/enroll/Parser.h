#pragma once

#include <QByteArray>
#include <QString>

// Takes the PKCS#7 signature wrapper off a signed configuration profile by walking its DER
// elements, without any cryptography: the CA download needs only the profile text inside, and
// the signature is not what makes a CA certificate trusted. None of these fails, logs or posts.
class Parser
{
public:
    // True when the first byte opens a DER SEQUENCE (0x30); false for empty input.
    static bool isPkcs7SignedData(const QByteArray &data);

    // The values of the primitive DER elements of data, concatenated in order; constructed
    // elements (SEQUENCE, SET, context-specific) are replaced by the flattening of their value.
    // Where an OBJECT IDENTIFIER of the PKCS#7 data type appears, that level keeps only the
    // flattening of what follows it, so a signed profile yields its whole text as one run.
    // Elements with an indefinite or zero length, or a length beyond the end, are stepped into
    // rather than taken; the walk never reads past the end of data.
    static QByteArray parsePkcs7SignedData(const QByteArray &data);

    // Lower-case hexadecimal, two digits a byte, no separators: 0x2A 0x86 gives "2a86".
    static QString hexStringFromData(const QByteArray &data);

    // Constructed elements nested deeper than this are taken as they stand instead of being
    // flattened, so hostile input cannot exhaust the stack. Real signed profiles nest about a
    // dozen levels.
    static constexpr int kMaxNestingDepth = 64;

private:
    Parser() = delete;
};
