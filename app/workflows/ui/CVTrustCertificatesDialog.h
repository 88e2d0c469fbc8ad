#pragma once

#include "workflows/CATrustModel.h"

#include <QDialog>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Asks the user what to do about a server whose certificate authority is not trusted: trust the
// downloaded certificates for this application, install them from the server's download page in
// the browser, or leave it. Shown as a window-modal sheet that deletes itself when it ends; the
// completion gets exactly one outcome, also when the window goes away first (then Cancelled, or
// TrustFailed when the sheet was already saying that trusting failed). A failed trust is reported
// on the sheet itself, which then only closes. Main thread only.
class CVTrustCertificatesDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Outcome { Trusted, OpenedDownloadPage, Cancelled, TrustFailed };
    using Completion = std::function<void(Outcome)>;

    // Opens the sheet on the window of parent. When an answer was queued (answerNext), no sheet
    // opens: the answer's effect is carried out (Trusted writes the anchors and becomes
    // TrustFailed when that fails) and the completion runs from the event loop; the result is
    // then null. Only http and https download pages are offered.
    static CVTrustCertificatesDialog *beginSheet(QWidget *parent, const QList<QSslCertificate> &certificates,
                                                 const QUrl &downloadPage, Completion completion);

    // Answers given in advance, taken one per beginSheet, and the certificate lists of every
    // beginSheet since the last reset, answered or shown.
    static void answerNext(Outcome outcome);
    static QList<QList<QSslCertificate>> shown();
    static int pendingAnswers();
    static void reset();

    ~CVTrustCertificatesDialog() override;

    void done(int result) override;

private:
    CVTrustCertificatesDialog(QWidget *parent, const QList<QSslCertificate> &certificates, const QUrl &downloadPage,
                              Completion completion);

    void build();
    // The scrolling list of certificates, added to the sheet's column; the result takes the focus.
    QWidget *addCertificateList(QVBoxLayout *column);
    QHBoxLayout *makeButtons();
    QWidget *makeCertificateCard(const CATrustModel::Row &row, QWidget *parent);
    void trust();
    void openDownloadPage();
    void showMessage(const QString &text);
    void deliver();

    static bool isOfferable(const QUrl &downloadPage);

    CATrustModel m_model;
    QUrl m_downloadPage;
    Completion m_completion;
    Outcome m_outcome = Outcome::Cancelled;
    QLabel *m_message = nullptr;
    QPushButton *m_trustButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
