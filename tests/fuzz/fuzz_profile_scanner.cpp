// The key-driven scanner on arbitrary server answers.
#include "FuzzHome.h"
#include "enroll/CorvaneXMLParser.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    // An answer that asks for its saved copy (a "com.apple.mdm" string, as the seeds have) would
    // write and sync a file on every run, milliseconds each, many times the scan itself. A file
    // where the documents folder belongs, in a home of this target's own, makes the save fail at
    // once after the challenge masking it fuzzes has run.
    const QString home = AppPaths::home() + QStringLiteral("/profile-scanner");
    QDir().mkpath(home);
    qputenv("CORVANE_HOME", home.toUtf8());
    QFile blocker(AppPaths::documentsDirectory());
    if (!QFileInfo(blocker.fileName()).isDir())
        blocker.open(QIODevice::WriteOnly);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Each document's end, complete or cut off, clears the scanner's markers and text, so each
    // input starts from the same state and a finding reproduces from its input alone.
    const CorvaneXMLParser parser(fuzzBytes(data, size));
    return 0;
}
