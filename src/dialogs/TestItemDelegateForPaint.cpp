/*
 * Draws the name column of a filtered property tree. A row whose source node has children is
 * painted as a white title on a fixed dark fill. Every other row gets its cell background from the
 * style and its text laid out in wrapped lines instead of elided. Indexes arrive in proxy terms
 * and are mapped through proxy to reach the tree nodes, and sizeHint keeps every row at least
 * kPropertyRowHeight tall.
 */
#include "dialogs/TestItemDelegateForPaint.h"

#include "dialogs/FilterPropertiesProxy.h"
#include "dialogs/PropertyTreeItemDelegate.h"
#include "dialogs/PropertyTreeModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace vsx::ui_util {

TestItemDelegateForPaint::TestItemDelegateForPaint(FilterPropertiesProxy* proxy, QWidget* dock,
                                                   QObject* parent)
    : QStyledItemDelegate(parent), proxy(proxy), dock(dock)
{
}

void TestItemDelegateForPaint::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // A null node is painted like a leaf name, so rows with no tree node still show their text.
    const PropertyTreeNode* node = PropertyTreeModel::node_of(proxy->mapToSource(index));
    if (!node || node->children.empty()) {
        paintName(painter, option, index);
        return;
    }
    painter->save();
    painter->setPen(Qt::white);
    painter->fillRect(option.rect, QBrush(QColor(0x25, 0x25, 0x26)));
    // The title is one drawText call, so it is neither wrapped nor elided and follows the
    // alignment of the option.
    painter->drawText(option.rect, static_cast<int>(option.displayAlignment), index.data().toString());
    painter->restore();
}

void TestItemDelegateForPaint::paintName(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    // The style draws the cell without its text; the text follows in lines.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    // With the text cleared, the style draws background, selection and focus without its own
    // elided text. The text is put back before subElementRect so the text area is measured for the
    // real text.
    cell.text.clear();
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    cell.text = text;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget)
                           .adjusted(kTextMargin, 0, -kTextMargin, 0);

    // Only the horizontal part of the alignment goes to the layout; the vertical part places the
    // whole block below.
    QTextOption wrap(cell.displayAlignment & Qt::AlignHorizontal_Mask);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, cell.font);
    layout.setTextOption(wrap);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is kept at least 1 pixel so a collapsed column still yields lines.
        line.setLineWidth(std::max(1, area.width()));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();

    // The block is as tall as the summed line heights, rounded up, and sits in the inset text area
    // by vertical alignment.
    const QRect block = QStyle::alignedRect(cell.direction, cell.displayAlignment & Qt::AlignVertical_Mask,
                                            QSize(area.width(), static_cast<int>(std::ceil(height))), area);
    // The pen follows the state: the disabled group when the cell is disabled, otherwise active or
    // inactive by window focus, with the highlighted text colour for selected rows.
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
    painter->save();
    painter->setPen(cell.palette.color(
        group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // Lines that do not fit the row are cut at the cell edge instead of painting over neighbouring
    // rows.
    painter->setClipRect(option.rect);
    layout.draw(painter, block.topLeft());
    painter->restore();
}

QSize TestItemDelegateForPaint::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize hint = QStyledItemDelegate::sizeHint(option, index);
    return {hint.width(), std::max(hint.height(), kPropertyRowHeight)};
}

} // namespace vsx::ui_util
