#pragma once

#include "records/CorvaneKeychain.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Where an entry of the start screen leads: the content screen to push, the side panel to post,
// and the record the screen works on (invalid when none).
struct StartApplyRoute
{
    QString screen;
    QString menu;
    QVariant dataContext;
};

// The rules behind the start screen: which screen each entry opens, whether the approval area is
// shown, how the APIDs are shortened and when clicks are ignored. The screen only shows and
// forwards; the registry is reached through replaceable queries.
class StartApplyModel
{
public:
    static constexpr int kApprovalAreaHeight = 285;
    static constexpr int kAPIDDisplayLength = 30;

    struct Queries
    {
        std::function<QString()> getSystemAPID = [] { return CorvaneKeychain::getSystemAPID(); };
        std::function<QString()> getLoginAPID = [] { return CorvaneKeychain::getLoginAPID(); };
        std::function<QList<StatusRecord>()> getApprovalConfirmation = [] { return CorvaneKeychain::getApprovalConfirmation(); };
        std::function<std::optional<StatusRecord>()> checkHasOneApprovalConfirmation = [] {
            return CorvaneKeychain::checkHasOneApprovalConfirmation();
        };
        std::function<bool()> checkHasOrbisvCertificate = [] { return CorvaneKeychain::checkHasOrbisvCertificate(); };
    };

    StartApplyModel() = default;
    explicit StartApplyModel(Queries queries) : m_queries(std::move(queries)) {}

    static QString shortenedAPID(const QString &apid) { return apid.left(kAPIDDisplayLength); }
    QString systemAPIDText() const { return shortenedAPID(m_queries.getSystemAPID()); }
    QString loginAPIDText() const { return shortenedAPID(m_queries.getLoginAPID()); }

    // Applications waiting or decided against; the approval area shows while there is one.
    QList<StatusRecord> approvalRecords() const { return m_queries.getApprovalConfirmation(); }
    static int approvalAreaHeight(qsizetype recordCount) { return recordCount > 0 ? kApprovalAreaHeight : 0; }

    StartApplyRoute routeForStartApply() const;
    StartApplyRoute routeForConfirmApply() const;
    static StartApplyRoute routeForAPID();

    // An entry may open its screen only once until the start screen appears again: true when
    // this click goes ahead (and later ones are ignored), false when it is to be ignored.
    bool beginEntry();
    // The opened screen could not be made: let the next click try again.
    void entryFailed() { m_preventDoubleClick = false; }
    void screenWillAppear() { m_preventDoubleClick = false; }
    void setClickViewEnabled(bool flag) { m_preventDoubleClick = !flag; }
    bool preventDoubleClick() const { return m_preventDoubleClick; }

private:
    Queries m_queries;
    bool m_preventDoubleClick = false;
};
