#pragma once

#include "workflows/ui/BaseApplyView.h"

#include <QVariantMap>

class QFormLayout;
class QScrollArea;

// Page 6: everything the application will send, read-only, before it is sent.
class ConfirmApplyView : public BaseApplyView
{
    Q_OBJECT
public:
    explicit ConfirmApplyView(QWidget *parent = nullptr);

    void initViewWithContact(const QVariantMap &contact);

    QLabel *valueLabel(const QString &key) const;
    // The device note's value; hidden with its label when the server named no note field.
    QWidget *noteSection() const { return m_noteSection; }
    QLabel *noteFormNameLabel() const { return m_noteFormNameLabel; }

    void viewWillAppear(bool animated) override;

private:
    QLabel *addRow(const char *captionKey, const QString &key, QWidget *parent);

    QScrollArea *m_scroll = nullptr;
    QFormLayout *m_rows = nullptr;
    QWidget *m_noteSection = nullptr;
    QLabel *m_noteFormNameLabel = nullptr;
    QMap<QString, QLabel *> m_values;
};
