#pragma once

#include <QString>

#include <optional>

// The acknowledgements of the libraries Corvane is built on, with their licences: a document that
// ships inside the program and is written out for the desktop's viewer to open.
namespace Acknowledgements {

// The whole document, HTML, in English as the licences are.
QString document();
// Writes the document whole to HOME/Library/Acknowledgements.html, replacing an older one; its
// path, or nothing when it could not be written.
std::optional<QString> writeDocument();

// The licence texts, as published.
const char *zlibLicenceText();
const char *apacheLicence20Text();
const char *lgplv3Text();
const char *gplv3Text();
const char *lgplv21Text();

} // namespace Acknowledgements
