#include "shell/ui/CVSavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QStandardPaths>
#include <QTimer>

namespace {

const char *const kPanelName = "corvaneSavePanel";

struct SeamState
{
    QMutex mutex;
    QQueue<std::optional<QString>> answers;
    QList<SavePanelRequest> shown;
};

SeamState &state()
{
    static SeamState s;
    return s;
}

// The queued answer for the next dialog, taken from the queue; the request is remembered either
// way.
std::optional<std::optional<QString>> takeAnswer(const SavePanelRequest &request)
{
    QMutexLocker locker(&state().mutex);
    state().shown.append(request);
    if (state().answers.isEmpty())
        return std::nullopt;
    return state().answers.dequeue();
}

QString startDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

} // namespace

namespace CVSavePanel {

void beginSheetModalForWindow(QWidget *window, const SavePanelRequest &request, QObject *owner, Completion completion)
{
    const bool hasOwner = owner != nullptr;
    QPointer<QObject> guard(owner);
    auto finish = [hasOwner, guard, completion = std::move(completion)](const std::optional<QString> &path) {
        if (completion && (!hasOwner || guard))
            completion(path);
    };
    if (const std::optional<std::optional<QString>> answer = takeAnswer(request)) {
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
        if (panel->isVisible())
            return panel;
    }
    return nullptr;
}

void answerNext(const std::optional<QString> &path)
{
    QMutexLocker locker(&state().mutex);
    state().answers.enqueue(path);
}

QList<SavePanelRequest> shownPanels()
{
    QMutexLocker locker(&state().mutex);
    return state().shown;
}

int pendingAnswers()
{
    QMutexLocker locker(&state().mutex);
    return static_cast<int>(state().answers.size());
}

void reset()
{
    QMutexLocker locker(&state().mutex);
    state().answers.clear();
    state().shown.clear();
}

} // namespace CVSavePanel
