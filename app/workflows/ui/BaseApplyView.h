#pragma once

#include "shell/ui/CVViewController.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

// The base of the enrollment wizard's pages: a heading, a line of explanation and the page's
// fields. Pages live in the wizard's own page stack for as long as the wizard, so they keep what
// the user typed; they do not react to the window's navigation notifications. Every change of a
// field is announced, and Return in a field either moves on to the next field or is announced.
class BaseApplyView : public CVViewController
{
    Q_OBJECT
public:
    BaseApplyView(const char *titleKey, const char *explanationKey, QWidget *parent = nullptr);

    QLabel *headingLabel() const { return m_heading; }
    // The line under the heading; null for a page made without one.
    QLabel *explanationLabel() const { return m_explanation; }
    // The field the caret goes to when the page is shown; null when it has none.
    virtual QWidget *firstField() const { return nullptr; }

    // Puts the caret into the field after the given delay (the platform's 0.3 seconds).
    static void focusLater(QWidget *field, int milliseconds = 300);
    // Makes a field read-only the way interactive links show their values.
    static void setFieldLocked(QLineEdit *field, bool locked);

protected:
    QVBoxLayout *form() const { return m_form; }
    // A labelled field. With next set, Return moves the caret there instead of ending the input.
    QLineEdit *addField(const char *labelKey, const QString &objectName, bool secure = false, int maxLength = 0,
                        QWidget *next = nullptr);
    void setReturnMovesTo(QLineEdit *field, QWidget *next);
    static void postInputChanged();
    static void postEnterKey();

private:
    QLabel *m_heading = nullptr;
    QLabel *m_explanation = nullptr;
    QVBoxLayout *m_form = nullptr;
};
