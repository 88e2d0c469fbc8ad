#include "shell/ui/CVSheetQueue.h"

#include "controls/CVArtwork.h"
#include "controls/CVStyle.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
const char *const kResponseProperty = "corvaneResponse";
}

CVSheetQueue::CVSheetQueue(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("corvaneSheetQueue"));
}

CVSheetQueue *CVSheetQueue::forWindow(QWidget *window)
{
    if (CVSheetQueue *queue = existingForWindow(window))
        return queue;
    return new CVSheetQueue(window);
}

CVSheetQueue *CVSheetQueue::existingForWindow(const QWidget *window)
{
    return window ? window->findChild<CVSheetQueue *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QObject *CVSheetQueue::currentOwner() const
{
    return m_current ? m_current->owner.data() : nullptr;
}

void CVSheetQueue::enqueue(const AlertRequest &alert, QObject *owner, Completion completion)
{
    m_waiting.enqueue(Entry{alert, owner, owner != nullptr, std::move(completion)});
    openNext();
}

void CVSheetQueue::openNext()
{
    if (m_current || m_waiting.isEmpty())
        return;
    m_current = m_waiting.dequeue();
    // The answer is taken when the alert's turn comes, so answers given in advance meet the
    // alerts in the order they open.
    if (const std::optional<int> answer = AlertSeam::takeAnswer(m_current->alert)) {
        // Ended from the event loop, as a clicked sheet would be.
        QTimer::singleShot(0, this, [this, response = *answer] { finish(response); });
        return;
    }
    openSheet(m_current->alert);
}

void CVSheetQueue::openSheet(const AlertRequest &alert)
{
    auto *box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(m_window->windowTitle());
    box->setIconPixmap(CVArtwork::appIcon(64, m_window->devicePixelRatioF()));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    box->setProperty(kResponseProperty, kModalResponseStop);
    QList<QPushButton *> buttons;
    for (int i = 0; i < alert.buttonTitles.size(); ++i) {
        auto *button = new QPushButton(alert.buttonTitles.at(i), box);
        button->setProperty(kResponseProperty, kAlertFirstButtonReturn + i);
        // Before the box takes it in, so the stylesheet sees it when it styles the button.
        if (i == 0)
            button->setProperty(CVStyle::kPrimaryProperty, true);
        box->addButton(button, i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons << button;
    }
    if (!buttons.isEmpty()) {
        box->setDefaultButton(buttons.first());
        // Escape answers as the second button (the way out); a sheet with one button has only
        // that answer, so Escape gives it, exactly as Return does, and nothing is left waiting.
        box->setEscapeButton(buttons.size() > 1 ? buttons.at(1) : buttons.first());
    }
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box](QAbstractButton *button) {
        box->setProperty(kResponseProperty, button->property(kResponseProperty));
    });
    QObject::connect(box, &QDialog::finished, this, [this, box](int) { finish(box->property(kResponseProperty).toInt()); });
    m_sheet = box;
    box->open();
}

void CVSheetQueue::finish(int response)
{
    if (!m_current)
        return;
    Entry ended = std::move(*m_current);
    m_current.reset();
    m_sheet = nullptr;
    // A completion that asks for another alert finds this one ended; its alert queues behind
    // those already waiting.
    if (ended.completion && (!ended.hasOwner || ended.owner))
        ended.completion(response);
    openNext();
}

void CVSheetQueue::dismissAll()
{
    m_waiting.clear();
    if (m_sheet)
        m_sheet->done(0);
}
