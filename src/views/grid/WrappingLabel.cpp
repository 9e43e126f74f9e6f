#include "views/grid/WrappingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace app::QtView {

namespace {

// Lays the text out in lines no wider than width; returns the size the lines
// take (their height and the widest line).
QSizeF layOut(QTextLayout& layout, qreal width, Qt::Alignment alignment)
{
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, height};
}

// The room for the lines inside a label of the given size.
QRect textArea(const QLabel& label, const QRect& contents)
{
    const int m = label.margin();
    return contents.adjusted(m, m, -m, -m);
}

} // namespace

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int frame = 2 * frameWidth() + 2 * margin();
    const int room = std::max(1, width - margins.left() - margins.right() - frame);
    QTextLayout layout(text(), font());
    const QSizeF size = layOut(layout, room, alignment());
    return static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom() + frame;
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width down to one character: the text breaks inside words.
    const QSize hint = QLabel::minimumSizeHint();
    const int oneLetter = fontMetrics().averageCharWidth();
    const QMargins margins = contentsMargins();
    return {oneLetter + margins.left() + margins.right() + 2 * frameWidth() + 2 * margin(), hint.height()};
}

QRect WrappingLabel::textRect() const
{
    const QRect area = textArea(*this, contentsRect());
    QTextLayout layout(text(), font());
    const QSizeF size = layOut(layout, area.width(), alignment());
    const int height = static_cast<int>(std::ceil(size.height()));
    const int width = static_cast<int>(std::ceil(size.width()));
    const QRect lines = QStyle::alignedRect(layoutDirection(), alignment(), QSize(width, height), area);
    return lines;
}

int WrappingLabel::lineCount() const
{
    QTextLayout layout(text(), font());
    layOut(layout, textArea(*this, contentsRect()).width(), alignment());
    return layout.lineCount();
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = textArea(*this, contentsRect());
    QTextLayout layout(text(), font());
    const QSizeF size = layOut(layout, area.width(), alignment());
    // Lines keep the label's horizontal alignment within the area; the block of
    // lines takes its vertical alignment.
    const QRect block =
        QStyle::alignedRect(layoutDirection(), alignment() & Qt::AlignVertical_Mask,
                            QSize(area.width(), static_cast<int>(std::ceil(size.height()))), area);
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    painter.setPen(palette().color(group, foregroundRole()));
    layout.draw(&painter, block.topLeft());
}

} // namespace app::QtView
