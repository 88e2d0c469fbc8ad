// The CertRep check on arbitrary replies. An input whose first byte is even is a whole reply as a
// server would send it; an odd one is the content of a reply that the target signs itself with the
// right attributes, so the envelope and the certificates inside it are reached too.
//
// Run with CORVANE_CERT_REP_SEEDS=<folder> it writes its seed inputs there and exits.
#include "FuzzHome.h"
#include "enroll/CVCertResponse.h"
#include "enroll/CertRepBuilder.h"

#include <QDir>
#include <QFile>

#include <openssl/pem.h>

#include <cstdlib>

namespace {

// Test-only keys of this target. The client key is short so each run stays quick.
const char kCaKey[] =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEID5BG6HK+grydnEFziF1+kYiqShk6LG2j7RZM5cbWZnfoAoGCCqGSM49\n"
    "AwEHoUQDQgAEOqDedJs2X4BwE4Oq8lLY71oE7GIbCnGVSMsAosyNLuB/cjWTWyhi\n"
    "BvU8o4l54el7+b9li3ETCnL6IOFGH1EDFQ==\n"
    "-----END EC PRIVATE KEY-----\n"
;
const char kCaCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhDCCASugAwIBAgIUb2Z9uvBPWFmYEmaDtENNTpqzotEwCgYIKoZIzj0EAwIw\n"
    "FzEVMBMGA1UEAwwMRnV6eiBTQ0VQIENBMCAXDTI2MTIxNTExMDQyNFoYDzIxMjYx\n"
    "MTIxMTEwNDI0WjAXMRUwEwYDVQQDDAxGdXp6IFNDRVAgQ0EwWTATBgcqhkjOPQIB\n"
    "BggqhkjOPQMBBwNCAAQ6oN50mzZfgHATg6ryUtjvWgTsYhsKcZVIywCizI0u4H9y\n"
    "NZNbKGIG9TyjiXnh6Xv5v2WLcRMKcvog4UYfUQMVo1MwUTAdBgNVHQ4EFgQUeGhM\n"
    "1sipTcyjkm8t1dby/BBTj30wHwYDVR0jBBgwFoAUeGhM1sipTcyjkm8t1dby/BBT\n"
    "j30wDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNHADBEAiBTJw3MKU7p3Nnh\n"
    "jqxuLojyzPY6f9saG7UKctAp0tkScAIgH5yWU5Ll1M8IdG9ZBU+A1lYD2Xk4WvWX\n"
    "hfte8UtjuGM=\n"
    "-----END CERTIFICATE-----\n"
;
const char kClientKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIBUwIBADANBgkqhkiG9w0BAQEFAASCAT0wggE5AgEAAkEAvVVcNoq6NR3uSeW6\n"
    "LE6hArgliXkkOVBUaW1Q61WiH6bQz83wjLjHUBL0R+JxkaEzdc6wV5HuSq9CSzo8\n"
    "PI4pWwIDAQABAkBcyBvsTod5yDUh2YYmeFHG917Nw6PQwmDbWUqySMCuKUUoltz5\n"
    "5me2FupW+CeZlJZ2yKhF2NDA6D4DLcAPjf7BAiEA6tmYHd3bjHlN9+HTdursq5tT\n"
    "PyzXdlu6gGu7G3AYD3kCIQDOYmTXC46fNQfgQvc8kwfwoXKubcXMcf48UFZiyf1m\n"
    "cwIgAZV6Gyl145ql1fgl7vVipz2i8BgjU98GgPs5BdRZtTECIDQRUsuGGOdFo8UK\n"
    "YAGiPoCQ2rPy8dIQeEmTIxgtSYbNAiAQqd8cVDfDkViHqkf4JIIpUdwHqVwBuGAF\n"
    "x+2XqlnhZQ==\n"
    "-----END PRIVATE KEY-----\n"
;
const char kClientCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhTCCAS+gAwIBAgIUVhuW4Xby16YNdMhgPwDEJabYdnwwDQYJKoZIhvcNAQEL\n"
    "BQAwFjEUMBIGA1UEAwwLRnV6eiBjbGllbnQwIBcNMjYxMjE1MTEwNDI0WhgPMjEy\n"
    "NjExMjExMTA0MjRaMBYxFDASBgNVBAMMC0Z1enogY2xpZW50MFwwDQYJKoZIhvcN\n"
    "AQEBBQADSwAwSAJBAL1VXDaKujUd7knluixOoQK4JYl5JDlQVGltUOtVoh+m0M/N\n"
    "8Iy4x1AS9EficZGhM3XOsFeR7kqvQks6PDyOKVsCAwEAAaNTMFEwHQYDVR0OBBYE\n"
    "FEnh6CBkVN4ZIAZCQ6Ut9FJVuaDzMB8GA1UdIwQYMBaAFEnh6CBkVN4ZIAZCQ6Ut\n"
    "9FJVuaDzMA8GA1UdEwEB/wQFMAMBAf8wDQYJKoZIhvcNAQELBQADQQAFc1LaZplb\n"
    "4fCJPD7Q3hGdLput534Pu+7s7XY8JUQLcXdKq7cXN+DrMjk8aZxmfFeG+1TmSs7H\n"
    "p5r98Sil9WSZ\n"
    "-----END CERTIFICATE-----\n"
;

const char kTransId[] = "2F3C88E1A1B04B5E9D0E6F2C7A1B3C4D";
const QByteArray kSenderNonce = QByteArray::fromHex("00112233445566778899aabbccddeeff");

struct Fixture
{
    OpenSsl::Key caKey;
    OpenSsl::Certificate caCertificate;
    OpenSsl::Key clientKey;
    OpenSsl::Certificate clientCertificate;
};

OpenSsl::Key readKey(const char *pem)
{
    OpenSsl::Bio bio(BIO_new_mem_buf(pem, -1));
    return OpenSsl::Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

OpenSsl::Certificate readCertificate(const char *pem)
{
    OpenSsl::Bio bio(BIO_new_mem_buf(pem, -1));
    return OpenSsl::Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

const Fixture &fixture()
{
    static const Fixture keys{readKey(kCaKey), readCertificate(kCaCertificate), readKey(kClientKey),
                              readCertificate(kClientCertificate)};
    return keys;
}

CertRepBuilder::Fields goodFields()
{
    CertRepBuilder::Fields fields;
    fields.transId = kTransId;
    fields.recipientNonce = kSenderNonce;
    return fields;
}

void writeSeed(const QString &folder, const QString &name, char mode, const QByteArray &body)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(1, mode) + body);
}

void writeSeeds(const QString &folder)
{
    const Fixture &keys = fixture();
    QDir().mkpath(folder);
    const QByteArray envelope = CertRepBuilder::envelope({keys.clientCertificate.get()}, keys.clientCertificate.get());
    const auto reply = [&](const CertRepBuilder::Fields &fields) {
        return CertRepBuilder::signedReply(envelope, keys.caCertificate.get(), keys.caKey.get(), fields);
    };
    const QByteArray success = reply(goodFields());
    // The seeds are only worth anything if the good one passes the check.
    const OpenSsl::Pkcs7 parsed = CertRepBuilder::pkcs7Of(success);
    if (!parsed
        || !CVCertResponse::decryptSignedData(parsed.get(), keys.clientKey.get(), keys.clientCertificate.get(),
                                              kTransId, kSenderNonce, keys.caCertificate.get()))
        std::abort();
    writeSeed(folder, QStringLiteral("success"), 0, success);
    CertRepBuilder::Fields pending = goodFields();
    pending.pkiStatus = "3";
    writeSeed(folder, QStringLiteral("pending"), 0, reply(pending));
    CertRepBuilder::Fields twoSigners = goodFields();
    twoSigners.signerCount = 2;
    writeSeed(folder, QStringLiteral("two-signers"), 0, reply(twoSigners));
    writeSeed(folder, QStringLiteral("envelope"), 1, envelope);
    writeSeed(folder, QStringLiteral("envelope-of-nothing"), 1,
              CertRepBuilder::envelope({}, keys.clientCertificate.get()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    const Fixture &keys = fixture();
    if (!keys.caKey || !keys.caCertificate || !keys.clientKey || !keys.clientCertificate)
        std::abort();
    const QString seeds = qEnvironmentVariable("CORVANE_CERT_REP_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Fixture &keys = fixture();
    const QByteArray body = fuzzBytes(data + 1, size - 1);
    QByteArray reply;
    if (data[0] & 1) {
        reply = CertRepBuilder::signedReply(body, keys.caCertificate.get(), keys.caKey.get(), goodFields());
        if (reply.isEmpty())
            return 0;
    } else {
        reply = body;
    }
    const OpenSsl::Pkcs7 parsed = CertRepBuilder::pkcs7Of(reply);
    if (!parsed)
        return 0;
    const OpenSsl::Certificate issued =
        CVCertResponse::decryptSignedData(parsed.get(), keys.clientKey.get(), keys.clientCertificate.get(), kTransId,
                                          kSenderNonce, keys.caCertificate.get());
    // Whatever it returns is a certificate that can be written out again.
    if (issued && i2d_X509(issued.get(), nullptr) <= 0)
        std::abort();
    return 0;
}
