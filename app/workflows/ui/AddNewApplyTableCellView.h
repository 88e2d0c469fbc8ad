#pragma once

#include <QFrame>
#include <QPointer>

class ListUpdateCertificateViewController;
class QPushButton;

// The last row of the renewal list: a new application instead of a renewal.
class AddNewApplyTableCellView : public QFrame
{
    Q_OBJECT
public:
    explicit AddNewApplyTableCellView(QWidget *parent = nullptr);

    void setDelegate(ListUpdateCertificateViewController *delegate) { m_delegate = delegate; }
    QPushButton *newApplyButton() const { return m_button; }

private:
    QPointer<ListUpdateCertificateViewController> m_delegate;
    QPushButton *m_button = nullptr;
};
