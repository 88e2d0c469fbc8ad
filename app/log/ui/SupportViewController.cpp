/*
 * Builds the page's two cards in the constructor and runs the work behind their buttons. A click
 * on the archive button leads through a notice, a short delay and a worker thread to didArchive()
 * on the main thread, which opens the save panel and passes the chosen place to saveArchive().
 * m_archiving is set when the notice is accepted and cleared in didArchive(), so no second run
 * starts in between. Steps that may outlast the page hold it by QPointer. Failures to save or to
 * open a document end in an alert.
 */
#include "log/ui/SupportViewController.h"

#include "controls/CVArtwork.h"
#include "controls/CVBusyIndicator.h"
#include "controls/CVStyle.h"
#include "log/CVLogger.h"
#include "log/DiagnosticArchiveCopy.h"
#include "log/ui/Acknowledgements.h"
#include "log/ui/ScreenHeading.h"
#include "notify/DiagnosticArchiveSources.h"
#include "platform/AppInfo.h"
#include "platform/Localized.h"
#include "platform/StringFormat.h"
#include "shell/ui/CVSavePanel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Passed through CVLocalizedString() as the key of its translation, so a change of wording here
// has to be matched there.
const char *const kNotice =
    "Diagnostic information that you send includes information of your devices and usage situation of the application. "
    "We do not use those information for identifying users. We use the diagnostic information to improve stability of "
    "our applications and the quality of our services. All of the information is used on the basis of our Privacy "
    "Policy.";

// Takes the archive's announcement on the thread that finished it and hands it to the page on
// the main thread, if the page is still there: the preferences may have closed meanwhile.
class ArchiveRelay : public CVLoggerDelegate
{
public:
    explicit ArchiveRelay(const QPointer<SupportViewController> &page)
        : m_page(page)
    {}
    void didArchive(const QString &path) override
    {
        // The context is the application object, because the page may be gone by now. The pointer
        // is tested inside the functor, on the main thread where widgets are deleted, so the page
        // cannot vanish between the test and the call. The path is captured by value, since the
        // functor runs after this method has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [page = m_page, path] {
                if (page)
                    page->didArchive(path);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<SupportViewController> m_page;
};

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("card"));
    return frame;
}

QLabel *label(const QString &text, const char *role, QWidget *parent)
{
    auto *made = new QLabel(text, parent);
    made->setProperty("role", QString::fromLatin1(role));
    // Wrapping lets a long translation grow downwards instead of widening the page.
    made->setWordWrap(true);
    return made;
}

QPushButton *textButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setProperty("role", QStringLiteral("textButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(title);
    // In line with the texts above it: a link needs no button's side padding.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0 2px; }"));
    return button;
}

} // namespace

// Widgets are built from top to bottom, then the buttons are connected and the two remaining texts
// filled in. Each widget has a parent, and the layouts made without one get theirs from
// addLayout(), so the members are plain pointers that need no deleting. The archive sources are
// the application's until setArchiveSources() replaces them.
SupportViewController::SupportViewController(QWidget *parent)
    : BaseViewController(parent)
    , m_archiveSources(DiagnosticArchiveSources::application())
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    // The layout adds no spacing of its own, so the gaps are just the explicit addSpacing() calls,
    // here and in ScreenHeading::add().
    column->setSpacing(0);
    ScreenHeading::add(
        this, column, CVLocalizedString("Support"),
        CVLocalizedString(
            "The version of Corvane, the libraries it is built on, and diagnostic information for your help desk."));

    // The application: icon, name, version, copyright, policy and acknowledgements.
    QFrame *about = card(this);
    auto *aboutRow = new QHBoxLayout(about);
    aboutRow->setContentsMargins(20, 18, 20, 14);
    aboutRow->setSpacing(16);
    auto *icon = new QLabel(about);
    // The artwork is told the screen's pixel ratio, as the label's size is in logical pixels: at a
    // ratio of 2, its 64 by 64 square covers 128 by 128 physical ones.
    icon->setPixmap(CVArtwork::appIcon(64, devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    icon->setAccessibleName(AppInfo::bundleName());
    aboutRow->addWidget(icon, 0, Qt::AlignTop);
    auto *aboutTexts = new QVBoxLayout;
    aboutTexts->setSpacing(2);
    aboutTexts->addWidget(label(AppInfo::bundleName(), "cardTitle", about));
    // Empty for now: the text and the accessible name are set at the end of the constructor.
    m_versionTextField = label(QString(), "fieldValue", about);
    m_versionTextField->setObjectName(QStringLiteral("versionTextField"));
    m_versionTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    aboutTexts->addWidget(m_versionTextField);
    m_copyrightTextField = label(QString(), "rowDetail", about);
    m_copyrightTextField->setObjectName(QStringLiteral("copyrightTextField"));
    aboutTexts->addWidget(m_copyrightTextField);
    aboutTexts->addSpacing(8);
    auto *links = new QHBoxLayout;
    links->setSpacing(20);
    m_openPolicyButton = textButton(CVLocalizedString("Privacy Policy"), about);
    m_openPolicyButton->setObjectName(QStringLiteral("openPolicyButton"));
    m_openPolicyButton->setAccessibleDescription(CVLocalizedString("Opens the privacy policy in your web browser."));
    // The underline is set on a copy of the button's own font, which keeps its family and size.
    QFont underlined = m_openPolicyButton->font();
    underlined.setUnderline(true);
    m_openPolicyButton->setFont(underlined);
    m_libraryButton = textButton(CVLocalizedString("Acknowledgements"), about);
    m_libraryButton->setObjectName(QStringLiteral("libraryButton"));
    m_libraryButton->setAccessibleDescription(
        CVLocalizedString("Opens the list of the libraries Corvane uses, with their licences."));
    links->addWidget(m_openPolicyButton);
    links->addWidget(m_libraryButton);
    links->addStretch(1);
    aboutTexts->addLayout(links);
    // The stretch of 1 gives the texts all the width the icon leaves.
    aboutRow->addLayout(aboutTexts, 1);
    column->addWidget(about);
    column->addSpacing(16);

    // The diagnostic archive.
    QFrame *diagnostics = card(this);
    auto *diagnosticsColumn = new QVBoxLayout(diagnostics);
    diagnosticsColumn->setContentsMargins(20, 18, 20, 18);
    diagnosticsColumn->setSpacing(4);
    diagnosticsColumn->addWidget(label(CVLocalizedString("Diagnostic information"), "cardTitle", diagnostics));
    diagnosticsColumn->addWidget(
        label(CVLocalizedString("Makes an archive of the activity log and of this device's details for your help desk. "
                                "It holds no passwords and no keys."),
              "cardText", diagnostics));
    diagnosticsColumn->addSpacing(8);
    auto *action = new QHBoxLayout;
    m_progressIndicator = new CVBusyIndicator(diagnostics);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setAccessibleName(CVLocalizedString("Making the diagnostic information"));
    // The row keeps its height while the indicator is hidden, so nothing moves when it turns.
    QSizePolicy keepPlace = m_progressIndicator->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_progressIndicator->setSizePolicy(keepPlace);
    m_progressIndicator->hide();
    action->addWidget(m_progressIndicator);
    action->addStretch(1);
    m_createDiagButton = new QPushButton(CVLocalizedString("Create diagnostic information"), diagnostics);
    m_createDiagButton->setObjectName(QStringLiteral("createDiagButton"));
    m_createDiagButton->setProperty(CVStyle::kPrimaryProperty, true);
    m_createDiagButton->setAccessibleName(m_createDiagButton->text());
    action->addWidget(m_createDiagButton, 0, Qt::AlignVCenter);
    diagnosticsColumn->addLayout(action);
    column->addWidget(diagnostics);
    // Takes up the spare height, so the cards stay at the top of a tall window.
    column->addStretch(1);

    connect(m_openPolicyButton, &QPushButton::clicked, this, &SupportViewController::openPrivacyPolicy);
    connect(m_libraryButton, &QPushButton::clicked, this, &SupportViewController::showLibraryWindow);
    connect(m_createDiagButton, &QPushButton::clicked, this, &SupportViewController::onClickCreateDiag);

    m_versionTextField->setText(CVFormat(CVLocalizedString("Version Format"), AppInfo::shortVersion()));
    // The accessible name is a copy of the text, so it is set after it and would have to be set
    // again if the text changed.
    m_versionTextField->setAccessibleName(m_versionTextField->text());
    m_copyrightTextField->setText(CVLocalizedString("Copyright"));
    m_copyrightTextField->setAccessibleName(m_copyrightTextField->text());
}

SupportViewController::~SupportViewController() = default;

void SupportViewController::onClickCreateDiag()
{
    // The button is disabled during an archive, but this method is public and can also be called
    // without it.
    if (m_archiving)
        return;
    AlertRequest notice;
    notice.informativeText = CVLocalizedString(kNotice);
    notice.buttonTitles = {CVLocalizedString("OK"), CVLocalizedString("cancel")};
    QPointer<SupportViewController> self(this);
    // m_archiving is not yet set while the notice is open, so a second notice could have been
    // accepted before this one is answered. That is why the flag is tested again here, along with
    // the page's existence.
    beginSheetModalAlert(notice, [self](int response) {
        if (!self || response != kAlertFirstButtonReturn || self->m_archiving)
            return;
        // Set before the delay, so the button is already disabled during those 500 ms.
        self->setArchiving(true);
        // The page is the timer's context: if it is destroyed during the delay, the functor is not
        // called, so it can use self without a test.
        QTimer::singleShot(kArchiveDelay, self, [self] { self->startArchive(); });
    });
}

// Expects setArchiving(true) to have been called. That call leaves the indicator alone, so it is
// shown here and stays hidden during the delay.
void SupportViewController::startArchive()
{
    m_progressIndicator->show();
    m_progressIndicator->startAnimation();
    CVLogger::logCenter()->info("Diag: Create Diagnostics Snapshot");
    // The archive holds the log while it is made and may wait for the pending reminders: a
    // thread of its own waits for it, and the event loop goes on turning meanwhile.
    const QPointer<SupportViewController> page(this);
    // The functor carries its own copy of the sources and does not touch the page's members from
    // the worker thread. A later setArchiveSources() therefore counts for the next archive.
    QThread *worker = QThread::create([page, sources = m_archiveSources] {
        // The relay lives on the worker's stack, so zipArchive() has to make its announcement
        // before it returns.
        ArchiveRelay relay(page);
        CVLogger::logCenter()->zipArchive(&relay, sources);
    });
    worker->setObjectName(QStringLiteral("DiagnosticArchive"));
    // The thread object has no parent and deletes itself once it has finished. Closing the page
    // neither stops the archive nor waits for it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// The two directions differ: false also stops and hides the indicator, while true just disables
// the button.
void SupportViewController::setArchiving(bool archiving)
{
    m_archiving = archiving;
    m_createDiagButton->setEnabled(!archiving);
    if (!archiving) {
        m_progressIndicator->stopAnimation();
        m_progressIndicator->hide();
    }
}

void SupportViewController::didArchive(const QString &path)
{
    // The page is ready for another archive before the panel opens, so a cancelled panel leaves no
    // state to reset.
    setArchiving(false);
    CVLogger::logCenter()->info("Diag: Zip archiving successful");
    SavePanelRequest request;
    // Proposes the archive's own file name: "/a/b/log.zip" gives "log.zip", and a path without a
    // slash is taken whole.
    request.nameFieldStringValue = path.section(QLatin1Char('/'), -1);
    request.allowedFileTypes = {QStringLiteral("zip")};
    request.canCreateDirectories = true;
    QPointer<SupportViewController> self(this);
    CVSavePanel::beginSheetModalForWindow(window(), request, this, [self, path](const std::optional<QString> &chosen) {
        // An empty optional means the panel was cancelled, which is logged even if the page has
        // gone. Saving does need the page, as a failure is shown in its alert.
        if (!chosen) {
            CVLogger::logCenter()->info("Diag: Cancel");
            return;
        }
        if (self)
            self->saveArchive(path, *chosen);
    });
}

void SupportViewController::saveArchive(const QString &archive, const QString &destination)
{
    // The result is the reason for a failure, so an empty optional is the good case.
    const std::optional<QString> failure = DiagnosticArchiveCopy::copyArchive(archive, destination);
    if (!failure) {
        CVLogger::logCenter()->info("Diag: Save");
        return;
    }
    CVLogger::logCenter()->error("Diag: Save Error: %@", *failure);
    // The user is told, so nobody believes an archive is there that is not.
    AlertRequest alert;
    alert.messageText = CVLocalizedString("The diagnostic information could not be saved");
    alert.informativeText =
        CVLocalizedString("Nothing was changed there. Choose a folder you can write to and try again.")
        + QStringLiteral("\n\n") + *failure;
    alert.buttonTitles = {CVLocalizedString("OK")};
    alert.style = AlertRequest::Style::Critical;
    // There is nothing to decide after this alert, hence the empty callback.
    beginSheetModalAlert(alert, {});
}

void SupportViewController::showLibraryWindow()
{
    const std::optional<QString> document = Acknowledgements::writeDocument();
    // Without a document the URL stays empty, and the test below stops before handing it to the
    // desktop.
    const QUrl url = document ? QUrl::fromLocalFile(*document) : QUrl();
    // Two failures end here, and the alert tells them apart: if no document was written it names
    // the acknowledgements, and if the desktop did not open it, it shows the file's path so the
    // user can find it.
    if (!document || !QDesktopServices::openUrl(url))
        showOpenFailure(document ? *document : CVLocalizedString("Acknowledgements"));
}

void SupportViewController::openPrivacyPolicy()
{
    // True means that the desktop accepted the request, not that the page has loaded. On false the
    // alert shows the address, which the user can then open by other means.
    if (!QDesktopServices::openUrl(QUrl(kPrivacyPolicyURL)))
        showOpenFailure(kPrivacyPolicyURL);
}

// The text is shown as given, so callers pass something the user can act on or recognise: a path,
// an address or a translated title.
void SupportViewController::showOpenFailure(const QString &what)
{
    AlertRequest alert;
    alert.messageText = CVLocalizedString("It could not be opened");
    alert.informativeText = what;
    alert.buttonTitles = {CVLocalizedString("OK")};
    beginSheetModalAlert(alert, {});
}
