/*
 * Shows two clickable cards and turns a choice into notifications. A click and
 * selectKeyChainWithType end in the same chooseUser or chooseSystem, so both obey the same guards.
 * The first choice clears m_selectable, and further ones are ignored until viewWillAppear sets it
 * again. enableKeychainViewWithType can shut one card out before a choice is made.
 */
#include "workflows/ui/InputStoreView.h"

#include "controls/CVArtwork.h"
#include "controls/CVClickView.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "workflows/OrbisvApplyNotifications.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Builds one card and hands its title label back through titleOut, which must not be null, so that
// dim can later disable the title together with the card.
CVClickView *storeCard(const QPixmap &icon, const char *titleKey, const char *explanationKey, const QString &name,
                       QLabel **titleOut, QWidget *parent)
{
    auto *card = new CVClickView(parent);
    card->setObjectName(name);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    auto *image = new QLabel(card);
    image->setPixmap(icon);
    image->setFixedSize(48, 48);
    // Aligned to the top, the icon stays level with the title when the explanation wraps to
    // several lines.
    row->addWidget(image, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(CVLocalizedString(titleKey), card);
    title->setProperty("role", QStringLiteral("cardTitle"));
    auto *explanation = new QLabel(CVLocalizedString(explanationKey), card);
    explanation->setProperty("role", QStringLiteral("cardText"));
    explanation->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    // The card is the thing that is clicked, so it carries the title and explanation for screen
    // readers itself.
    card->setAccessibleName(title->text());
    card->setAccessibleDescription(explanation->text());
    *titleOut = title;
    return card;
}

} // namespace

InputStoreView::InputStoreView(QWidget *parent)
    : BaseApplyView("Where should the certificate go?", "Choose the keychain that receives the certificate and its private key.", parent)
{
    const qreal dpr = devicePixelRatioF();
    m_userKeychainView = storeCard(CVArtwork::certificateImage(48, dpr), "Login keychain",
                                   "For you only. Applications you run use it.", QStringLiteral("userKeychainView"),
                                   &m_userLabel, this);
    m_systemKeychainView = storeCard(CVArtwork::certificateImage(48, dpr), "System keychain",
                                     "For every user of this computer. An administrator approves the installation.",
                                     QStringLiteral("systemKeychainView"), &m_systemLabel, this);
    form()->addWidget(m_userKeychainView);
    form()->addSpacing(8);
    form()->addWidget(m_systemKeychainView);
    connect(m_userKeychainView, &CVClickView::clicked, this, &InputStoreView::chooseUser);
    connect(m_systemKeychainView, &CVClickView::clicked, this, &InputStoreView::chooseSystem);
}

void InputStoreView::viewWillAppear(bool animated)
{
    BaseApplyView::viewWillAppear(animated);
    // Without this, a user who comes back to the page could not choose again. The previous
    // m_storeType stays until a new choice replaces it.
    m_selectable = true;
}

void InputStoreView::chooseUser()
{
    if (!m_selectable || !m_userKeychainView->isEnabled())
        return;
    // Cleared before the post, so a handler that calls back into this page cannot start a second
    // choice.
    m_selectable = false;
    m_storeType = QStringLiteral("user");
    // The keychain value is false for the login keychain and true for the System keychain.
    NotificationCenter::defaultCenter().post(SelectedKeychainStoreNotification, QVariantMap{{QStringLiteral("keychain"), false}});
}

void InputStoreView::chooseSystem()
{
    if (!m_selectable || !m_systemKeychainView->isEnabled())
        return;
    // Cleared at once rather than in the timer, so neither card can be chosen in the gap before
    // the timer runs.
    m_selectable = false;
    NotificationCenter::defaultCenter().post(WillSelectKeychainStoreNotification);
    // The selection itself waits for the next turn of the event loop, after the handlers of the
    // first notification have returned. Until then storeType() still gives the old value. With
    // this as the context object, the timer's block does not run if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_storeType = QStringLiteral("system");
        NotificationCenter::defaultCenter().post(SelectedKeychainStoreNotification, QVariantMap{{QStringLiteral("keychain"), true}});
    });
}

void InputStoreView::selectKeyChainWithType(const QString &type)
{
    if (type == QLatin1String("store1"))
        chooseUser();
    else if (type == QLatin1String("store2"))
        chooseSystem();
}

// Nothing in this class reverses this, and viewWillAppear resets only m_selectable, so a dimmed
// card stays unusable on later visits.
void InputStoreView::dim(CVClickView *view, QLabel *label)
{
    auto *opacity = new QGraphicsOpacityEffect(view);
    opacity->setOpacity(0.2);
    // The view takes ownership of the effect and deletes one set earlier, so repeated calls do not
    // pile up.
    view->setGraphicsEffect(opacity);
    view->setEnabled(false);
    label->setEnabled(false);
}

// The type names the card to keep, so the other one is dimmed: "store1" dims the System keychain.
void InputStoreView::enableKeychainViewWithType(const QString &type)
{
    if (type == QLatin1String("store1"))
        dim(m_systemKeychainView, m_systemLabel);
    else if (type == QLatin1String("store2"))
        dim(m_userKeychainView, m_userLabel);
}
