#pragma once

#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseMenuViewController.h"

class QLabel;
class QVBoxLayout;

// The side panels of the approval screens: a title, what the screen is about and, where the
// screen shows one application, that application's five fields (the host without its port).
class ApprovalMenuViewController : public BaseMenuViewController
{
    Q_OBJECT
public:
    explicit ApprovalMenuViewController(const char *descriptionKey, bool showsRecord, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }
    // The five fields, in the order of a row: host, user ID, date, status, keystore.
    QList<QLabel *> recordLabels() const { return m_recordLabels; }

    void viewWillAppear(bool animated) override;

protected:
    void showRecord(const StatusRecord &record);

private:
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QList<QLabel *> m_recordLabels;
};

class ListApprovalConfirmMenuViewController : public ApprovalMenuViewController
{
    Q_OBJECT
public:
    explicit ListApprovalConfirmMenuViewController(QWidget *parent = nullptr);
};

// Describes the status of the application; like its screen it follows the registry when exactly
// one application is left.
class ApprovalConfirmDetailMenuViewController : public ApprovalMenuViewController
{
    Q_OBJECT
public:
    explicit ApprovalConfirmDetailMenuViewController(QWidget *parent = nullptr);
    void viewWillAppear(bool animated) override;

private:
    void setupView(const StatusRecord &record);
};

// Back belongs to the screen, which leaves its invitation step before it leaves itself.
class PasswordMenuViewController : public ApprovalMenuViewController
{
    Q_OBJECT
public:
    explicit PasswordMenuViewController(QWidget *parent = nullptr);
};

// No way back: the outcome leads on, or to the approval root.
class CompletedApprovalConfirmMenuController : public ApprovalMenuViewController
{
    Q_OBJECT
public:
    explicit CompletedApprovalConfirmMenuController(QWidget *parent = nullptr);
    void viewWillAppear(bool animated) override;
};
