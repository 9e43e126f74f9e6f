#pragma once

#include <QStyledItemDelegate>

namespace vsx::ui_util {

class FilterPropertiesProxy;

// Paints the name column: category rows as white text on a dark bar, feature
// names wrapped at spaces and inside a word wider than the column (a row has
// room for two lines) rather than elided.
class TestItemDelegateForPaint : public QStyledItemDelegate {
public:
    TestItemDelegateForPaint(FilterPropertiesProxy* proxy, QWidget* dock, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    FilterPropertiesProxy* proxy;
    QWidget* dock;

private:
    static constexpr int kTextMargin = 2;
    void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace vsx::ui_util
