/*
 * A tab widget whose pages hold grouped buttons, found by ribbon_names_match on the tab text
 * rather than by index. A button goes to a named group of a named tab, and the tab is made on its
 * first button and removed once its last group is gone.
 */
#include "views/window/Ribbon.h"

#include "views/window/RibbonButtonGroup.h"
#include "views/window/RibbonTabContent.h"

#include <QTabBar>

namespace QtGui {

Ribbon::Ribbon(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("Ribbon"));
    setAutoFillBackground(true);
    // Choosing a tab leaves the keys with the live view.
    setFocusPolicy(Qt::NoFocus);
    tabBar()->setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(0, 0));
}

RibbonTabContent* Ribbon::addTab(const QString& text)
{
    auto* page = new RibbonTabContent();
    QTabWidget::addTab(page, text);
    return page;
}

int Ribbon::tabIndex(const QString& tab) const
{
    for (int i = 0; i < count(); ++i)
        if (ribbon_names_match(tabText(i), tab))
            return i;
    return -1;
}

RibbonTabContent* Ribbon::tabContent(const QString& tab) const
{
    const int index = tabIndex(tab);
    // qobject_cast gives null for a page that is not a RibbonTabContent, so such a tab counts as
    // none.
    return index < 0 ? nullptr : qobject_cast<RibbonTabContent*>(widget(index));
}

void Ribbon::addButton(const QString& tab, const QString& group, QToolButton* button)
{
    RibbonTabContent* page = tabContent(tab);
    if (!page) {
        addTab(tab);
        page = tabContent(tab);
    }
    if (page)
        page->addButton(group, button);
}

void Ribbon::removeButton(const QString& tab, const QString& group, const QString& name)
{
    RibbonTabContent* page = tabContent(tab);
    if (!page)
        return;
    page->removeButton(group, name);
    if (page->groupCount() == 0) {
        const int index = tabIndex(tab);
        if (index >= 0) {
            QWidget* emptied = widget(index);
            // removeTab takes the page out but leaves it alive, so deleteLater frees it once
            // control is back in the event loop.
            removeTab(index);
            emptied->deleteLater();
        }
    }
}

} // namespace QtGui
