/*
 * Looks up texts under the fixed context "Localizable" and swaps the QTranslator that answers
 * those lookups.
 */
#include "platform/Localized.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

QString CVLocalizedString(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}

namespace Localized {

QString installTranslator(const QStringList &preferredLanguages)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return {};
    // Remembers the installed table between calls, so that the next call can remove it first. It
    // stays null when nothing loads, and lookups then return the key itself.
    static QTranslator *translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    auto *candidate = new QTranslator(app);
    const QStringList languages = preferredLanguages.isEmpty() ? QLocale::system().uiLanguages() : preferredLanguages;
    for (const QString &language : languages) {
        // Only the first two letters choose the table: "de-AT" and "de-DE" both give "de", so
        // regional variants share one file.
        const QString code = language.left(2).toLower();
        if (candidate->load(QStringLiteral(":/i18n/corvane_") + code + QStringLiteral(".qm"))) {
            QCoreApplication::installTranslator(candidate);
            translator = candidate;
            return code;
        }
    }
    if (candidate->load(QStringLiteral(":/i18n/corvane_en.qm"))) {
        QCoreApplication::installTranslator(candidate);
        translator = candidate;
        return QStringLiteral("en");
    }
    delete candidate;
    return {};
}

} // namespace Localized
