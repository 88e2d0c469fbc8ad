#pragma once

#include <QFrame>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QVariantList>

class QLabel;
class QVBoxLayout;
class BaseTableView;

// A row of a BaseTableView: a view filled from one item of the list. It takes focus with Tab
// and the arrow keys, shows a focus ring when focus came from the keyboard, and is tinted while
// selected. Space and Return on it act as a click.
class BaseTableCellView : public QFrame
{
    Q_OBJECT
public:
    explicit BaseTableCellView(QWidget *parent = nullptr);

    virtual void fillData(const QVariant &item, int index);
    int rowIndex() const { return m_index; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    int m_index = -1;

private:
    bool m_selected = false;
    bool m_keyboardFocus = false;
};

// Told about single clicks on rows.
class BaseTableViewDelegate
{
public:
    virtual ~BaseTableViewDelegate() = default;
    virtual void didSelectTableViewRow(int row) { Q_UNUSED(row); }
};

// Where a BaseTableView gets its rows from.
class BaseTableViewDataSource
{
public:
    virtual ~BaseTableViewDataSource() = default;
    virtual int numberOfRowsInTableView(BaseTableView *tableView) = 0;
    virtual int heightOfRow(BaseTableView *tableView, int row) = 0;
    // The view of the row in the column, or null for a column that shows nothing.
    virtual BaseTableCellView *viewForTableColumn(BaseTableView *tableView, const QString &columnIdentifier, int row) = 0;
};

// The application's list view: rows of views in a scrolling column on white, each with a 1 px
// separator, and a message in place of the rows while the list is empty. A single click on a row
// selects it for a moment (0.3 s) and tells the delegate; double clicks are ignored. The up and
// down arrows move between rows.
class BaseTableView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kDeselectDelay = 300;

    explicit BaseTableView(QWidget *parent = nullptr, bool disableNoDataLabel = false);

    BaseTableViewDelegate *baseDelegate() const { return m_baseDelegate; }
    void setBaseDelegate(BaseTableViewDelegate *delegate) { m_baseDelegate = delegate; }
    BaseTableViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(BaseTableViewDataSource *dataSource) { m_dataSource = dataSource; }

    QVariantList &itemsSource() { return m_itemsSource; }
    const QVariantList &itemsSource() const { return m_itemsSource; }
    void setItemsSource(const QVariantList &items) { m_itemsSource = items; }
    QVariantList &headerItemsSource() { return m_headerItemsSource; }

    QString columnIdentifier() const { return m_columnIdentifier; }
    void setColumnIdentifier(const QString &identifier) { m_columnIdentifier = identifier; }

    QLabel *noDataLabel() const { return m_noDataLabel; }
    bool disableNoDataLabel() const { return m_disableNoDataLabel; }
    void setupNoDataLabel();
    // Places the message: 50 px from the top, 100 px high, as wide as the list.
    void setNoDataLabel();
    void setupNoDataLabel(const QString &text);

    // Makes the rows anew from the data source.
    void reloadData();
    int numberOfRows() const { return int(m_rows.size()); }
    BaseTableCellView *viewAtRow(int row) const;
    QList<BaseTableCellView *> rows() const { return m_rows; }
    int selectedRow() const;
    void selectRow(int row);
    void deselectAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A single click on the row: selected now, deselected a moment later, and the delegate told.
    void mouseDown(int row);
    void moveFocus(BaseTableCellView *from, int step);

    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_noDataLabel = nullptr;
    bool m_disableNoDataLabel = false;
    BaseTableViewDelegate *m_baseDelegate = nullptr;
    BaseTableViewDataSource *m_dataSource = nullptr;
    QVariantList m_itemsSource;
    QVariantList m_headerItemsSource;
    QString m_columnIdentifier;
    QList<BaseTableCellView *> m_rows;
    int m_deselectGeneration = 0;
};
