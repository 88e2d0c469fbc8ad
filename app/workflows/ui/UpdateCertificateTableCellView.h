#pragma once

#include "records/CorvaneKeychain.h"

#include <QFrame>
#include <QPointer>

class ListUpdateCertificateViewController;
class QHBoxLayout;
class QLabel;
class QPushButton;

// A row of the renewal list: one installed certificate with its store, how long it is valid, and
// a button that renews it. The row keeps its record; what the button opens is the list's choice.
class UpdateCertificateTableCellView : public QFrame
{
    Q_OBJECT
public:
    explicit UpdateCertificateTableCellView(QWidget *parent = nullptr);

    void fillData(const StatusRecord &record, int index);
    StatusRecord dataContext() const { return m_dataContext; }
    int rowIndex() const { return m_index; }
    void setDelegate(ListUpdateCertificateViewController *delegate) { m_delegate = delegate; }

    void pressApplyButton();

    // A row of the list at its height, with its layout of image, texts and button.
    static QHBoxLayout *setUpRow(QFrame *row, const QString &name, int height);

    QLabel *commonNameLabel() const { return m_commonName; }
    QLabel *keychainLabel() const { return m_keychain; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *imageLabel() const { return m_image; }
    QPushButton *applyButton() const { return m_applyButton; }
    // The image the row shows: "CertificateImage" or "CertificateExpired".
    QString imageName() const { return m_imageName; }

private:
    StatusRecord m_dataContext;
    int m_index = -1;
    QPointer<ListUpdateCertificateViewController> m_delegate;
    QString m_imageName;
    QLabel *m_image = nullptr;
    QLabel *m_commonName = nullptr;
    QLabel *m_keychain = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_applyButton = nullptr;
};
