/*
 * Runs one certificate's settings dialog from opening to saving, with m_setting holding the values
 * and the sheet showing them. An opening loads m_setting, shows the sheet with its boxes locked
 * and asks for the pending reminders; showPending() then fills and unlocks the sheet on the main
 * thread. Closing copies the widgets back into m_setting before m_setting.close(). The sheet
 * belongs to its parent window and can vanish before the controller, so m_sheet is tested for null
 * wherever that may have happened.
 */
#include "notify/ui/IndividualLocalNotificationSettingWindowController.h"

#include "notify/CVLocalNotification.h"
#include "notify/ui/IndividualLocalNotificationSettingSheet.h"
#include "notify/ui/NotificationIntervalEditor.h"
#include "platform/CVUtil.h"
#include "platform/Clock.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/StringFormat.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QLabel>

IndividualLocalNotificationSettingWindowController::IndividualLocalNotificationSettingWindowController(QObject *parent)
    : QObject(parent)
{}

// The QPointer is null if the parent window has already destroyed the sheet, and deleting null
// does nothing; otherwise the sheet would outlive its controller.
IndividualLocalNotificationSettingWindowController::~IndividualLocalNotificationSettingWindowController()
{
    delete m_sheet;
}

// Returns the existing sheet while the top-level window stays the same, and builds a new one when
// it differs. The signals are connected only on creation, so a reused sheet does not call
// dismiss() twice for one request. A null parentWindow gives a sheet without a parent, which is
// reused for the next null one.
IndividualLocalNotificationSettingSheet *
IndividualLocalNotificationSettingWindowController::sheetFor(QWidget *parentWindow)
{
    QWidget *window = parentWindow ? parentWindow->window() : nullptr;
    if (m_sheet && m_sheet->parentWidget() != window) {
        delete m_sheet;
        m_sheet = nullptr;
    }
    if (!m_sheet) {
        // A child of the window, so it goes with the window; the controller keeps only a guard.
        m_sheet = new IndividualLocalNotificationSettingSheet(window);
        connect(m_sheet, &IndividualLocalNotificationSettingSheet::dismissRequested, this,
                &IndividualLocalNotificationSettingWindowController::dismiss);
        connect(m_sheet->beforeExpirationNotificationButton(), &QCheckBox::clicked, this,
                &IndividualLocalNotificationSettingWindowController::onClickBeforeExpirationNotificationButton);
    }
    return m_sheet;
}

// Loads m_setting before touching the widgets, because the interval editor is filled from it. The
// request for pending reminders comes last, so its answer finds the sheet already set up.
void IndividualLocalNotificationSettingWindowController::openWithCertData(QWidget *parentWindow, const QString &cn,
                                                                          const QString &sha1,
                                                                          const QDateTime &validDate, int dateInterval)
{
    m_setting.reset(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("DateInterval")));
    m_setting.open(cn, sha1, validDate, dateInterval);
    const quint64 opening = ++m_opening;
    m_isOpen = true;

    IndividualLocalNotificationSettingSheet *sheet = sheetFor(parentWindow);
    sheet->headingLabel()->setText(cn);
    sheet->headingLabel()->setAccessibleName(cn);
    // An expiry equal to the current moment already counts as expired, and so does an invalid
    // date, which could not be formatted.
    const bool expired = !validDate.isValid() || validDate <= Clock::now();
    sheet->expiryLabel()->setText(
        expired ? CVLocalizedString("Expired")
                : CVFormat(QStringView(CVLocalizedString("Expiration")),
                           CVUtil::dateStringFromDate(validDate, QStringLiteral("yyyy/MM/dd"))));
    // As reset: nothing checked, and nothing to use until the pending reminders are known.
    for (QCheckBox *box : {sheet->expiredNotificationButton(), sheet->beforeExpirationNotificationButton()}) {
        box->setChecked(false);
        box->setEnabled(false);
    }
    sheet->dateIntervalEditor()->setInterval(m_setting.dateInterval());
    sheet->dateIntervalEditor()->setEditable(false);
    sheet->open();

    QPointer<IndividualLocalNotificationSettingWindowController> self(this);
    CVLocalNotification::getLocalNotificationWithCertSHA1(sha1, [self, opening](const QVariantMap &pending) {
        // The checks run inside the main-thread call, so a close, a new opening or the
        // controller's destruction before that moment is noticed. For example, if opening 1 is
        // closed and opening 2 follows, the answer carrying 1 is dropped although m_isOpen is true
        // again, since m_opening is 2.
        MainThread::async([self, opening, pending] {
            if (self && self->m_isOpen && self->m_opening == opening)
                self->showPending(pending);
        });
    });
}

void IndividualLocalNotificationSettingWindowController::showPending(const QVariantMap &pending)
{
    // Comes first because the states read below are taken from m_setting after it has received the
    // answer.
    m_setting.pendingAnswered(pending);
    if (!m_sheet)
        return;
    m_sheet->expiredNotificationButton()->setEnabled(m_setting.isExpireEnabled());
    m_sheet->beforeExpirationNotificationButton()->setEnabled(m_setting.isBeforeEnabled());
    m_sheet->expiredNotificationButton()->setChecked(m_setting.expireNotificationFlg());
    m_sheet->beforeExpirationNotificationButton()->setChecked(m_setting.beforeNotificationFlg());
    m_sheet->dateIntervalEditor()->setInterval(m_setting.dateInterval());
    // setChecked() does not emit clicked(), so the interval editor's lock has to be updated by
    // hand.
    onClickBeforeExpirationNotificationButton();
    emit pendingAnswered();
}

void IndividualLocalNotificationSettingWindowController::onClickBeforeExpirationNotificationButton()
{
    if (m_sheet)
        m_sheet->dateIntervalEditor()->setEditable(m_sheet->beforeExpirationNotificationButton()->isChecked());
}

void IndividualLocalNotificationSettingWindowController::dismiss()
{
    close();
}

// A second call does nothing, so closed() is emitted once per opening.
void IndividualLocalNotificationSettingWindowController::close()
{
    if (!m_isOpen)
        return;
    // Cleared before saving, so a pending answer that arrives later is ignored and a nested
    // close() returns at once.
    m_isOpen = false;
    if (m_sheet) {
        // What the sheet shows is saved, enabled or not.
        m_setting.setExpireNotificationFlg(m_sheet->expiredNotificationButton()->isChecked());
        m_setting.setBeforeNotificationFlg(m_sheet->beforeExpirationNotificationButton()->isChecked());
        m_setting.setDateInterval(m_sheet->dateIntervalEditor()->interval());
        m_sheet->hide();
    }
    // Runs even when the sheet is gone; m_setting then keeps the values it already had.
    m_setting.close();
    emit closed();
}
