#pragma once

#include "shell/ui/BaseTableView.h"
#include "shell/ui/BaseViewController.h"

class QVBoxLayout;

// A content screen that owns one BaseTableView and is its data source and delegate: one row per
// item of the list's itemsSource, made for the cell identifier and filled with its item.
class BaseTableViewController : public BaseViewController, public BaseTableViewDataSource, public BaseTableViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kDefaultCellHeight = 44;

    explicit BaseTableViewController(QWidget *parent = nullptr);

    BaseTableView *tableView() const { return m_tableView; }
    QString tableViewCellIdentifier() const { return m_tableViewCellIdentifier; }
    void setTableViewCellIdentifier(const QString &identifier);
    // 44 when none (0 or less) was set.
    int tableViewCellHeight() const { return m_tableViewCellHeight > 0 ? m_tableViewCellHeight : kDefaultCellHeight; }
    void setTableViewCellHeight(int height) { m_tableViewCellHeight = height; }

    // Makes the rows from itemsSource and shows the empty-list message exactly when it is empty.
    virtual void loadData();

    int numberOfRowsInTableView(BaseTableView *tableView) override;
    int heightOfRow(BaseTableView *tableView, int row) override;
    BaseTableCellView *viewForTableColumn(BaseTableView *tableView, const QString &columnIdentifier, int row) override;

protected:
    // A new, empty row view for the identifier; null when the screen has none of that kind.
    virtual BaseTableCellView *makeCellView(const QString &identifier);
    // Where a screen puts what goes above the list (its heading).
    QVBoxLayout *columnLayout() const { return m_column; }
    void viewDidLoad() override;

private:
    BaseTableView *m_tableView = nullptr;
    QVBoxLayout *m_column = nullptr;
    QString m_tableViewCellIdentifier;
    int m_tableViewCellHeight = 0;
};
