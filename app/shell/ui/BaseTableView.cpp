/*
 * Shows the rows of a data source as widgets in a scrolling column and leads mouse and keyboard
 * input on them into one selection path. reloadData asks the source for the count, then for a view
 * and a height per row, and puts the list's event filter on the views. The filter passes left
 * presses, Space and Return to mouseDown, which tints the row briefly and calls the delegate.
 * Selection and focus moves count rows by their position in m_rows.
 */
#include "shell/ui/BaseTableView.h"

#include "controls/CVCardColumn.h"
#include "controls/CVColor.h"
#include "platform/Localized.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

BaseTableCellView::BaseTableCellView(QWidget *parent)
    : QFrame(parent)
{
    setProperty("role", QStringLiteral("listRow"));
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the row when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

// The base keeps just the index; an override that does not call it leaves rowIndex() at -1.
void BaseTableCellView::fillData(const QVariant &, int index)
{
    m_index = index;
}

void BaseTableCellView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void BaseTableCellView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!m_selected && !(hasFocus() && m_keyboardFocus))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tint stops one pixel short of the bottom to leave the separator visible: a 44 px row is
    // filled for 43.
    if (m_selected)
        p.fillRect(rect().adjusted(0, 0, 0, -1), CVColor::colorWithHexString(CVColor::kCardHover));
    if (hasFocus() && m_keyboardFocus) {
        p.setPen(QPen(CVColor::colorWithHexString(CVColor::kAccent), 2));
        // The 2 px pen is centred on a line inset by 2, so the ring lies between 1 and 3 px from
        // the edge and is not clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

void BaseTableCellView::focusInEvent(QFocusEvent *event)
{
    // Focus from a mouse click leaves the ring off; a plain setFocus() call counts as
    // OtherFocusReason and turns it on.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::OtherFocusReason || event->reason() == Qt::ShortcutFocusReason;
    QFrame::focusInEvent(event);
    update();
}

void BaseTableCellView::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    update();
}

BaseTableView::BaseTableView(QWidget *parent, bool disableNoDataLabel)
    : QScrollArea(parent)
    , m_disableNoDataLabel(disableNoDataLabel)
{
    m_rowsLayout = CVCardColumn::install(this, QStringLiteral("tableContent"));
    // On waking: the message (unless disabled) and the empty lists.
    setupNoDataLabel();
    m_itemsSource.clear();
    m_headerItemsSource.clear();
}

void BaseTableView::setupNoDataLabel()
{
    if (m_disableNoDataLabel || m_noDataLabel)
        return;
    // A child of the viewport, not of the rows' card: it does not scroll, and it can be seen while
    // reloadData keeps the empty card hidden.
    m_noDataLabel = new QLabel(CVLocalizedString("No certificates are currently installed"), viewport());
    m_noDataLabel->setObjectName(QStringLiteral("noDataLabel"));
    m_noDataLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_noDataLabel->setAlignment(Qt::AlignCenter);
    m_noDataLabel->setWordWrap(true);
    m_noDataLabel->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = m_noDataLabel->font();
    font.setPixelSize(17);
    m_noDataLabel->setFont(font);
    QPalette palette = m_noDataLabel->palette();
    palette.setColor(QPalette::WindowText, CVColor::colorWithHexString(CVColor::kSecondaryText));
    m_noDataLabel->setPalette(palette);
    // Showing it is left to the owner of the list; reloadData does not touch it.
    m_noDataLabel->hide();
    setNoDataLabel();
}

void BaseTableView::setNoDataLabel()
{
    if (!m_noDataLabel || viewport()->height() <= 0)
        return;
    m_noDataLabel->setGeometry(0, 50, viewport()->width(), 100);
    m_noDataLabel->raise();
}

void BaseTableView::setupNoDataLabel(const QString &text)
{
    if (m_noDataLabel)
        m_noDataLabel->setText(text);
}

void BaseTableView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The message follows the list's width.
    setNoDataLabel();
}

void BaseTableView::reloadData()
{
    // The old rows may be the ones whose action led here: they go once control is back in the
    // event loop, never under their own feet.
    for (BaseTableCellView *row : std::as_const(m_rows)) {
        // Deletion comes later, so the row leaves the layout and is hidden now; otherwise it would
        // take up space beside the new rows.
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // From here on eventFilter no longer recognises the old rows, so input still reaching them
    // selects nothing.
    m_rows.clear();
    // Without a data source the count is 0, and the loop below never uses the null pointer.
    const int count = m_dataSource ? m_dataSource->numberOfRowsInTableView(this) : 0;
    QWidget *card = m_rowsLayout->parentWidget();
    for (int row = 0; row < count; ++row) {
        BaseTableCellView *view = m_dataSource->viewForTableColumn(this, m_columnIdentifier, row);
        if (!view)
            continue;
        view->setParent(card);
        view->setFixedHeight(m_dataSource->heightOfRow(this, row));
        view->installEventFilter(this);
        m_rowsLayout->addWidget(view);
        view->show();
        m_rows.append(view);
    }
    m_rowsLayout->parentWidget()->setVisible(!m_rows.isEmpty());
}

BaseTableCellView *BaseTableView::viewAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int BaseTableView::selectedRow() const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i)->isSelected())
            return int(i);
    }
    return -1;
}

// A number that matches no row clears the selection, which is how deselectAll uses it with -1.
void BaseTableView::selectRow(int row)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setSelected(i == row);
}

void BaseTableView::deselectAll()
{
    selectRow(-1);
}

void BaseTableView::mouseDown(int row)
{
    selectRow(row);
    // Lets only the latest click's timer deselect: after clicks at 0 and 200 ms, the timer at 300
    // ms finds a newer generation and does nothing, and the one at 500 ms clears the tint.
    const int generation = ++m_deselectGeneration;
    QTimer::singleShot(kDeselectDelay, this, [this, generation] {
        if (generation == m_deselectGeneration)
            deselectAll();
    });
    // Comes last because the delegate may reload the list and so replace the rows.
    if (m_baseDelegate)
        m_baseDelegate->didSelectTableViewRow(row);
}

void BaseTableView::moveFocus(BaseTableCellView *from, int step)
{
    const qsizetype index = m_rows.indexOf(from);
    if (index < 0)
        return;
    // Past either end viewAtRow gives null and the focus stays where it is.
    if (BaseTableCellView *next = viewAtRow(int(index + step))) {
        // The Tab reason makes the next row draw its focus ring.
        next->setFocus(Qt::TabFocusReason);
        ensureWidgetVisible(next, 0, 0);
    }
}

bool BaseTableView::eventFilter(QObject *watched, QEvent *event)
{
    auto *row = qobject_cast<BaseTableCellView *>(watched);
    if (!row || !m_rows.contains(row))
        return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A double click arrives as a press followed by MouseButtonDblClick, which is ignored.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            mouseDown(int(m_rows.indexOf(row)));
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Combinations with Ctrl, Shift or Alt pass through; the keypad flag is let by so that the
        // keypad's Enter and arrows work too.
        if (key->modifiers() & ~Qt::KeypadModifier)
            break;
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            moveFocus(row, key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held key acts once; its repeats are swallowed.
            if (!key->isAutoRepeat())
                mouseDown(int(m_rows.indexOf(row)));
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}
