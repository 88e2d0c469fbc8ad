/*
 * Runs save dialogs on a window and gives the chosen path, or nothing, to a completion. A request
 * first goes to the shared store of prepared answers; when that has one, no dialog is built,
 * otherwise a QFileDialog opens. Both ways end in the same finish function, which checks the
 * owner.
 */
#include "shell/ui/CVSavePanel.h"

#include "shell/PreparedAnswers.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

namespace {

const char *const kPanelName = "corvaneSavePanel";

PreparedAnswers<SavePanelRequest, std::optional<QString>> &answers()
{
    static PreparedAnswers<SavePanelRequest, std::optional<QString>> prepared;
    return prepared;
}

QString startDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The empty path is ruled out separately because QDir takes it as the current directory, which
    // would pass the exists test.
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

} // namespace

namespace CVSavePanel {

void beginSheetModalForWindow(QWidget *window, const SavePanelRequest &request, QObject *owner, Completion completion)
{
    // Kept apart from the guard, which is null both when no owner was given and when the owner has
    // been destroyed.
    const bool hasOwner = owner != nullptr;
    QPointer<QObject> guard(owner);
    auto finish = [hasOwner, guard, completion = std::move(completion)](const std::optional<QString> &path) {
        if (completion && (!hasOwner || guard))
            completion(path);
    };
    // The outer optional tells whether an answer was queued; the inner one is the answer itself, a
    // path for Save or nothing for Cancel.
    if (const std::optional<std::optional<QString>> answer = answers().takeAnswer(request)) {
        // Ended from the event loop, as a dialog the user answered would be.
        QTimer::singleShot(0, window, [finish, path = *answer] { finish(path); });
        return;
    }

    auto *panel = new QFileDialog(window);
    panel->setObjectName(QString::fromLatin1(kPanelName));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    // For the types zip and tar the filter becomes "*.zip *.tar" and the default suffix zip. The
    // check also protects first(), which needs a list with an element.
    if (!request.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString &type : request.allowedFileTypes)
            patterns << QStringLiteral("*.") + type;
        panel->setNameFilter(patterns.join(QLatin1Char(' ')));
        panel->setDefaultSuffix(request.allowedFileTypes.first());
    }
    panel->setDirectory(startDirectory());
    panel->selectFile(request.nameFieldStringValue);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, finish](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            finish(chosen.first());
        else
            finish(std::nullopt);
    });
    panel->open();
}

QFileDialog *currentPanel(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (QFileDialog *panel :
         window->findChildren<QFileDialog *>(QString::fromLatin1(kPanelName), Qt::FindDirectChildrenOnly)) {
        // A closed panel stays a child until the event loop deletes it, so a hidden one is passed
        // over.
        if (panel->isVisible())
            return panel;
    }
    return nullptr;
}

void answerNext(const std::optional<QString> &path)
{
    answers().answerNext(path);
}

QList<SavePanelRequest> shownPanels()
{
    return answers().asked();
}

int pendingAnswers()
{
    return answers().pending();
}

void reset()
{
    answers().reset();
}

} // namespace CVSavePanel
