#pragma once

#include <QHash>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

// A label for text with inline images and a set line spacing; it wraps to its width.
class CVRichTextLabel : public QWidget
{
    Q_OBJECT
public:
    explicit CVRichTextLabel(QWidget *parent = nullptr);

    // Pieces of text and named images in reading order. An image piece is a name added with
    // addImage(); every other piece is plain text.
    void setPieces(const QStringList &pieces, qreal lineSpacing, const QColor &color, int pixelSize);
    void addImage(const QString &name, const QPixmap &image);
    QString plainText() const { return m_document.toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    mutable QTextDocument m_document;
    QHash<QString, QPixmap> m_images;
};
