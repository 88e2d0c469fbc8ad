/*
 * Builds the row that offers a new application, with a title and a wrapping explanation beside a
 * button, inside the frame and height that setUpRow() gives, and passes a click on to the
 * delegate.
 */
#include "workflows/ui/AddNewApplyTableCellView.h"

#include "platform/Localized.h"
#include "workflows/ListUpdateCertificateModel.h"
#include "workflows/ui/ListUpdateCertificateViewController.h"
#include "workflows/ui/UpdateCertificateTableCellView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AddNewApplyTableCellView::AddNewApplyTableCellView(QWidget *parent)
    : QFrame(parent)
{
    QHBoxLayout *row = UpdateCertificateTableCellView::setUpRow(this, QStringLiteral("AddNewApplyTableCellView"),
                                                                ListUpdateCertificateModel::kAddNewApplyRowHeight);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch(1);
    auto *title = new QLabel(CVLocalizedString("Apply for a new certificate"), this);
    title->setProperty("role", QStringLiteral("rowTitle"));
    auto *explanation = new QLabel(CVLocalizedString("Request another certificate instead of renewing one of these."), this);
    explanation->setProperty("role", QStringLiteral("rowDetail"));
    explanation->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(explanation);
    texts->addStretch(1);
    // The stretch of 1 gives the texts the spare width; the button keeps its own size.
    row->addLayout(texts, 1);
    m_button = new QPushButton(CVLocalizedString("New application"), this);
    m_button->setObjectName(QStringLiteral("newApplyButton"));
    // Inside a dialog, an auto-default button could be triggered by Return.
    m_button->setAutoDefault(false);
    m_button->setAccessibleDescription(explanation->text());
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // The guarded pointer is null until setDelegate() is called and again once the controller
        // is destroyed; a click then does nothing.
        if (m_delegate)
            m_delegate->pressNewApply();
    });
}
