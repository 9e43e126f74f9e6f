#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

namespace app::QtView {

// A plain-text label that wraps at spaces where it can and inside a word that
// is wider than the label, so a long single name ("SimFrameDropEveryN") or a
// path shows whole on several lines instead of being cut at the edge. text()
// stays the text as set; only the display breaks it. Reports the height its
// lines need through heightForWidth.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

    // Where the lines land inside the label at its current size.
    QRect textRect() const;
    // How many lines the text takes at the label's current width.
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace app::QtView
