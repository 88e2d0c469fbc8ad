#pragma once

#include "log/CVLoggerDelegate.h"
#include "log/DiagnosticSources.h"
#include "shell/ui/BaseViewController.h"

#include <QString>

class CVBusyIndicator;
class QLabel;
class QPushButton;

// The support page of the preferences window: the version, the copyright, the privacy policy, the
// acknowledgements of the libraries Corvane uses, and the diagnostic archive for the help desk.
//
// The archive is made on a worker thread of its own while the page's indicator turns, so the
// window stays responsive however long the log is held; the announcement comes back to the main
// thread and opens the save dialog. The copy the user keeps is written beside its place and
// moved there complete: a save that fails is logged, said in an alert and leaves whatever the
// place held before.
class SupportViewController : public BaseViewController, public CVLoggerDelegate
{
    Q_OBJECT
public:
    // The delay between the notice's OK and the start of the archive.
    static constexpr int kArchiveDelay = 500;
    static inline const QString kPrivacyPolicyURL = QStringLiteral("https://www.velmora.example/corvane/privacy/");

    explicit SupportViewController(QWidget *parent = nullptr);
    ~SupportViewController() override;

    QLabel *versionTextField() const { return m_versionTextField; }
    QLabel *copyrightTextField() const { return m_copyrightTextField; }
    QPushButton *openPolicyButton() const { return m_openPolicyButton; }
    QPushButton *createDiagButton() const { return m_createDiagButton; }
    QPushButton *libraryButton() const { return m_libraryButton; }
    CVBusyIndicator *progressIndicator() const { return m_progressIndicator; }
    // From the notice's OK until the save dialog opens.
    bool isArchiving() const { return m_archiving; }

    // The archive button: the notice, then (OK) the archive.
    void onClickCreateDiag();
    // The acknowledgements document, in the desktop's viewer.
    void showLibraryWindow();
    // The privacy policy, in the default browser.
    void openPrivacyPolicy();

    // The archive is at path (or could not be written there): the save dialog. Runs on the
    // page's thread; the archive's own announcement is carried over to it.
    void didArchive(const QString &path) override;

    // Where the archive reads from: the application's sources unless set otherwise.
    void setArchiveSources(DiagnosticSources sources) { m_archiveSources = std::move(sources); }

private:
    void startArchive();
    void setArchiving(bool archiving);
    void saveArchive(const QString &archive, const QString &destination);
    void showOpenFailure(const QString &what);

    QLabel *m_versionTextField = nullptr;
    QLabel *m_copyrightTextField = nullptr;
    QPushButton *m_openPolicyButton = nullptr;
    QPushButton *m_libraryButton = nullptr;
    QPushButton *m_createDiagButton = nullptr;
    CVBusyIndicator *m_progressIndicator = nullptr;
    bool m_archiving = false;
    DiagnosticSources m_archiveSources;
};
