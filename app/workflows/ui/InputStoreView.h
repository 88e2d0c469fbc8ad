#pragma once

#include "workflows/ui/BaseApplyView.h"

class CVClickView;

// Page 1: where the certificate goes, the user's login keychain or the System keychain. A
// choice is taken once each time the page appears.
class InputStoreView : public BaseApplyView
{
    Q_OBJECT
public:
    explicit InputStoreView(QWidget *parent = nullptr);

    CVClickView *userKeychainView() const { return m_userKeychainView; }
    CVClickView *systemKeychainView() const { return m_systemKeychainView; }
    QLabel *userLabel() const { return m_userLabel; }
    QLabel *systemLabel() const { return m_systemLabel; }
    // "user", "system", or empty before a choice.
    QString storeType() const { return m_storeType; }

    // By link value: "store1" the login keychain, "store2" the System keychain.
    void selectKeyChainWithType(const QString &type);
    // Leaves only the named choice usable; other values change nothing.
    void enableKeychainViewWithType(const QString &type);

    void viewWillAppear(bool animated) override;

private:
    void chooseUser();
    void chooseSystem();
    static void dim(CVClickView *view, QLabel *label);

    CVClickView *m_userKeychainView = nullptr;
    CVClickView *m_systemKeychainView = nullptr;
    QLabel *m_userLabel = nullptr;
    QLabel *m_systemLabel = nullptr;
    QString m_storeType;
    bool m_selectable = true;
};
