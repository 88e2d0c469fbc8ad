/*
 * Keeps its text and images in a QTextDocument that it lays out and paints itself. setPieces()
 * rebuilds the document from m_images, so addImage() must come first; a name not yet added is
 * shown as plain text. Measuring and painting share the one document and its wrap width.
 */
#include "controls/CVRichTextLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>

CVRichTextLabel::CVRichTextLabel(QWidget *parent)
    : QWidget(parent)
{
    m_document.setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CVRichTextLabel::addImage(const QString &name, const QPixmap &image)
{
    m_images.insert(name, image);
}

void CVRichTextLabel::setPieces(const QStringList &pieces, qreal lineSpacing, const QColor &color, int pixelSize)
{
    m_document.clear();
    // Clearing the document drops its resources too.
    for (auto it = m_images.cbegin(); it != m_images.cend(); ++it)
        m_document.addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    QFont font = this->font();
    font.setPixelSize(pixelSize);
    m_document.setDefaultFont(font);
    QTextCursor cursor(&m_document);
    QTextBlockFormat block;
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat text;
    text.setForeground(color);
    for (const QString &piece : pieces) {
        if (m_images.contains(piece)) {
            QTextImageFormat image;
            image.setName(piece);
            // Slightly larger than the text: 14-pixel text gets a 16 x 16 image.
            image.setWidth(pixelSize + 2);
            image.setHeight(pixelSize + 2);
            image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(image);
        } else {
            cursor.insertText(piece, text);
        }
    }
    updateGeometry();
    update();
}

int CVRichTextLabel::heightForWidth(int width) const
{
    m_document.setTextWidth(width);
    // Rounded up, so a height of 33.2 becomes 34 and the last line is not cut.
    return qCeil(m_document.size().height());
}

QSize CVRichTextLabel::sizeHint() const
{
    // With no width yet, 200 is assumed, since the height cannot be found without one.
    const int w = width() > 0 ? width() : 200;
    return QSize(w, heightForWidth(w));
}

void CVRichTextLabel::resizeEvent(QResizeEvent *event)
{
    m_document.setTextWidth(width());
    QWidget::resizeEvent(event);
}

void CVRichTextLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // heightForWidth() may have left the document wrapped to another width while measuring.
    m_document.setTextWidth(width());
    m_document.drawContents(&p, QRectF(rect()));
}
