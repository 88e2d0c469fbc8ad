#pragma once

#include "records/CorvaneKeychain.h"

#include <QFrame>

class QLabel;

// One application in the list: host (without port), user ID, date of the application, status and
// target keystore. The row is a focusable, clickable strip of a white card; a click, Space or
// Return chooses it. Shown without click handling on the detail screen.
class ApprovalConfirmationTableCellView : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;

    explicit ApprovalConfirmationTableCellView(QWidget *parent = nullptr);

    void setRecord(const StatusRecord &record);
    const StatusRecord &record() const { return m_record; }
    void setClickable(bool clickable);

    QLabel *hostLabel() const { return m_host; }
    QLabel *userIDLabel() const { return m_userID; }
    QLabel *applyDateLabel() const { return m_applyDate; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *keyChainLabel() const { return m_keyChain; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    StatusRecord m_record;
    bool m_clickable = true;
    bool m_hovered = false;
    bool m_pressed = false;
    QLabel *m_icon = nullptr;
    QLabel *m_host = nullptr;
    QLabel *m_userID = nullptr;
    QLabel *m_applyDate = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_keyChain = nullptr;
};
