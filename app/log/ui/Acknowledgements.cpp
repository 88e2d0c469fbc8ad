/*
 * Generates an HTML page that credits the linked libraries and prints their licences, and saves it
 * to disk. Two constant tables drive it: one row per library for the overview table, and one entry
 * per licence for the sections below it. The rows point to the sections by anchor name, so the two
 * tables have to agree on those names. document builds the page in memory from the tables and the
 * application's name and version; writeDocument encodes the result as UTF-8 and replaces the saved
 * file in one step.
 */
#include "log/ui/Acknowledgements.h"

#include "platform/AppInfo.h"
#include "platform/AppPaths.h"

#include <QSaveFile>

namespace {

// One row of the overview table. The fields are raw UTF-8 text, not HTML: document escapes each of
// them, so an entity written here would show up literally.
struct Library
{
    const char *name;
    const char *use;
    const char *copyright;
    const char *licence;       // its name
    // Must equal the anchor of an entry in kLicences, because document turns it into a link within
    // the page. Nothing checks this at compile time; a name without a match gives a link that
    // leads nowhere. Several rows may share one anchor, as zlib and minizip do with "zlib".
    const char *licenceAnchor; // the section of the document with its text
    const char *homePage;
};

// What the program links, and under which licence each part is used.
constexpr Library kLibraries[] = {
    {"Qt 6 (Qt Core, Qt GUI, Qt Widgets, Qt Network, Qt D-Bus)", "windows, event loop, networking, D-Bus, translations",
     "Copyright (C) The Qt Company Ltd. and other contributors.", "GNU Lesser General Public License, version 3",
     "lgpl-3", "https://www.qt.io/"},
    {"OpenSSL 3", "keys, certificate requests, SCEP messages, PKCS#12, TLS",
     "Copyright (c) 1998-2024 The OpenSSL Project Authors. Copyright (c) 1995-1998 Eric A. Young, Tim J. Hudson.",
     "Apache License, Version 2.0", "apache-2.0", "https://www.openssl.org/"},
    {"zlib", "compression of the diagnostic archive", "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler.",
     "zlib License", "zlib", "https://zlib.net/"},
    {"minizip", "the diagnostic archive's zip format",
     "Copyright (C) 1998-2010 Gilles Vollant, (C) 2007-2008 Even Rouault, (C) 2010 Daniel Borca, "
     "(C) 2009-2010 Mathias Svensson.",
     "zlib License", "zlib", "https://www.winimage.com/zLibDll/minizip.html"},
    {"libplist", "property lists of the certificate registry",
     "Copyright (C) 2008 Zach C., (C) 2008-2009 Jonathan Beck, (C) 2011 Nikias Bassen, (C) 2011 Joshua Hill.",
     "GNU Lesser General Public License, version 2.1 or later", "lgpl-2.1", "https://libimobiledevice.org/"},
};

// One licence section. A licence used by several libraries is listed once here and so printed
// once.
struct LicenceText
{
    // Becomes the id of the section heading. It has to be unique among the entries, or links would
    // stop at the first of the duplicates.
    const char *anchor;
    const char *title;
    // A function rather than the text itself: the long texts are defined in another source file
    // and are reached through the declarations in the header.
    const char *(*text)();
};

// The order here is the order of the sections. No library row links to "gpl-3"; it is listed
// because the LGPL version 3 builds on its terms, so do not drop it as unused. A new library under
// another licence needs an entry here as well as its row above.
const LicenceText kLicences[] = {
    {"lgpl-3", "GNU Lesser General Public License, version 3", Acknowledgements::lgplv3Text},
    {"gpl-3", "GNU General Public License, version 3 (whose terms the LGPL version 3 adds to)",
     Acknowledgements::gplv3Text},
    {"apache-2.0", "Apache License, Version 2.0", Acknowledgements::apacheLicence20Text},
    {"zlib", "zlib License", Acknowledgements::zlibLicenceText},
    {"lgpl-2.1", "GNU Lesser General Public License, version 2.1", Acknowledgements::lgplv21Text},
};

// Decodes the bytes as UTF-8 and escapes the characters that have a meaning in HTML. The licence
// texts need this: they contain placeholders in angle brackets, such as the one for the year,
// which a browser would otherwise take for tags and leave out. The double quote is escaped too, so
// the result also fits inside the quoted href and id attributes.
QString escaped(const char *text)
{
    return QString::fromUtf8(text).toHtmlEscaped();
}

} // namespace

namespace Acknowledgements {

// Builds the page in order: head and style, introduction, library table, licence sections. It has
// no side effects and gives the same page for the same name and version.
QString document()
{
    QString html;
    // The style rules pass through arg together with the title. A percent sign followed by a digit
    // in them would be read as a placeholder, so keep such values out of this template.
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>%1 Acknowledgements</title>\n"
                           "<style>body { font-family: sans-serif; max-width: 52em; margin: 2em auto; color: #1F2328; }"
                           " td, th { text-align: left; vertical-align: top; padding: 0.3em 0.8em 0.3em 0; }"
                           " pre { white-space: pre-wrap; font-size: 0.85em; background: #F5F6F6; padding: 1em; }"
                           "</style>\n</head>\n<body>\n")
                .arg(AppInfo::bundleName().toHtmlEscaped());
    // The name fills both places marked %1, the version the one marked %2.
    html += QStringLiteral("<h1>%1 Acknowledgements</h1>\n<p>%1 %2 is built on the following open-source libraries. "
                           "We thank their authors and contributors. Each library is used under the licence named "
                           "here, whose full text follows.</p>\n")
                .arg(AppInfo::bundleName().toHtmlEscaped(), AppInfo::shortVersion().toHtmlEscaped());
    html += QStringLiteral("<table>\n<tr><th>Library</th><th>Used for</th><th>Copyright</th><th>Licence</th></tr>\n");
    for (const Library &library : kLibraries) {
        // All six texts go into one arg call, which replaces the placeholders in a single pass.
        // With chained calls, a percent sign and digit inside an inserted text could be replaced
        // by a later argument. %5 is the anchor behind the "#", %6 the visible licence name; the
        // homepage in %1 is the link around the library's name in %2.
        html += QStringLiteral(
                    "<tr><td><a href=\"%1\">%2</a></td><td>%3</td><td>%4</td><td><a href=\"#%5\">%6</a></td></tr>\n")
                    .arg(escaped(library.homePage), escaped(library.name), escaped(library.use),
                         escaped(library.copyright), escaped(library.licenceAnchor), escaped(library.licence));
    }
    html += QStringLiteral("</table>\n");
    for (const LicenceText &licence : kLicences) {
        // The pre element keeps the line breaks and indentation of the licence, and the pre-wrap
        // style still lets long lines wrap in a narrow window. The text is inserted in the same
        // pass as the other two arguments, so nothing inside it is taken for a placeholder.
        html += QStringLiteral("<h2 id=\"%1\">%2</h2>\n<pre>%3</pre>\n")
                    .arg(escaped(licence.anchor), escaped(licence.title), escaped(licence.text()));
    }
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

// Regenerates the file on each call, so a page saved under an earlier version number does not
// linger. The path is returned only after the new file is in place; a failure at any step gives
// nothing.
std::optional<QString> writeDocument()
{
    const QString directory = AppPaths::libraryDirectory();
    // The directory has to exist before the save, since QSaveFile does not create missing
    // directories.
    if (!AppPaths::makePrivateDirectory(directory))
        return std::nullopt;
    const QString path = directory + QStringLiteral("/Acknowledgements.html");
    // UTF-8 matches the charset declared in the page's head. The byte array is kept because its
    // size, not the number of characters, is what write has to report.
    const QByteArray bytes = document().toUtf8();
    // Writes to a temporary file and puts it at path on commit. If the function leaves before
    // that, the destructor discards the temporary file and an older document stays as it was.
    QSaveFile file(path);
    // The order matters and the checks stop at the first failure: open, then write all bytes, then
    // commit. A short write therefore never reaches commit and cannot replace a good document with
    // a cut one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    return path;
}

} // namespace Acknowledgements
