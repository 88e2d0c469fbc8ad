/*
 * Connects a list of items to a table by serving as the table's data source and delegate. loadData
 * makes the table call back for count, heights and views, and viewForTableColumn fills each view
 * that makeCellView returns. A subclass has to override makeCellView to get rows, since the one
 * here returns null.
 */
#include "shell/ui/BaseTableViewController.h"

#include <QLabel>
#include <QVBoxLayout>

BaseTableViewController::BaseTableViewController(QWidget *parent)
    : BaseViewController(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(32, 24, 32, 24);
    m_column->setSpacing(0);
    m_tableView = new BaseTableView(this);
    m_tableView->setDataSource(this);
    m_tableView->setBaseDelegate(this);
    m_column->addWidget(m_tableView, 1);
}

void BaseTableViewController::setTableViewCellIdentifier(const QString &identifier)
{
    m_tableViewCellIdentifier = identifier;
    // Both copies must agree, because viewForTableColumn returns null for any identifier other
    // than this screen's.
    m_tableView->setColumnIdentifier(identifier);
}

void BaseTableViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    loadData();
}

void BaseTableViewController::loadData()
{
    m_tableView->reloadData();
    if (QLabel *message = m_tableView->noDataLabel()) {
        m_tableView->setNoDataLabel();
        message->setVisible(m_tableView->itemsSource().isEmpty());
    }
}

int BaseTableViewController::numberOfRowsInTableView(BaseTableView *tableView)
{
    return int(tableView->itemsSource().size());
}

int BaseTableViewController::heightOfRow(BaseTableView *, int)
{
    return tableViewCellHeight();
}

BaseTableCellView *BaseTableViewController::viewForTableColumn(BaseTableView *tableView, const QString &columnIdentifier,
                                                               int row)
{
    if (columnIdentifier != m_tableViewCellIdentifier)
        return nullptr;
    BaseTableCellView *view = makeCellView(columnIdentifier);
    // value() yields an invalid QVariant for a row outside the list, where at() would assert.
    if (view)
        view->fillData(tableView->itemsSource().value(row), row);
    return view;
}

BaseTableCellView *BaseTableViewController::makeCellView(const QString &)
{
    return nullptr;
}
