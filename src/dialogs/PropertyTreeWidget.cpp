/*
 * Builds the dock that shows one camera's feature tree: the model sits behind
 * FilterPropertiesProxy, which the view, filter row and info box work through, and each proxy
 * change runs refresh, which reopens an editor in column 1 of every visible row. Signal handlers
 * run inside guard_callback. set_model swaps cameras in a fixed order: end the old editors'
 * notifications, point the proxy at the new model, refresh, describe the same feature name again,
 * then delete the old model. showDevice keeps the grabber in grabberHold_ while its model is
 * shown.
 */
#include "dialogs/PropertyTreeWidget.h"

#include "device/CallbackGuard.h"
#include "device/Grabber.h"
#include "dialogs/IPropControl.h"
#include "dialogs/MyTreeView.h"
#include "dialogs/PropertyInfoBox.h"
#include "dialogs/PropertyTreeModel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>
#include <spdlog/spdlog.h>

namespace vsx::ui_util {

namespace {

const char* const kTreeStyle =
    "QTreeView::branch, QTreeView::item, QTreeView { outline: none; show-decoration-selected: 0;color: "
    "#dcdcdc;background: #2d2d30;font-size: "
    "13px;}QTreeView::branch:open:adjoins-item:has-children{background: "
    "transparent;margin : 0; }QTreeView::branch:closed:adjoins-item:has-children{background: "
    "transparent;margin : "
    "0; }";

} // namespace

PropertyTreeModel* make_property_tree_model(const Grabber& grabber)
{
    return new PropertyTreeModel(grabber.devicePropertyMap().findCategory("Root"));
}

template <typename Base>
PropertyTreeWidget<Base>::PropertyTreeWidget(PropertyTreeModel* initialModel, Grabber* grabber,
                                             PropertyTreeOptions options, QWidget* parent)
    : Base(parent), model(initialModel), itemDelegate(&proxy, grabber), paintDelegate(&proxy, this),
      options(options)
{
    // A category stays visible while any feature below it passes the level and name filter, so
    // matches keep their path to the root.
    proxy.setRecursiveFilteringEnabled(true);
    auto* frame = new QFrame(this);
    auto* layout = new QVBoxLayout;
    if (options.filterRow) {
        auto* row = new QHBoxLayout;
        levelBox = new QComboBox(frame);
        levelBox->addItem(QStringLiteral("Beginner"), 0);
        levelBox->addItem(QStringLiteral("Expert"), 1);
        levelBox->addItem(QStringLiteral("Guru"), 2);
        // Set before the connect below, so this first change does not run update_filter; the proxy
        // keeps its own level until the box or the text changes.
        levelBox->setCurrentIndex(1);
        levelBox->setMinimumWidth(200);
        levelBox->setStyleSheet(QStringLiteral("QComboBox {font-size: 13px;}"));
        QObject::connect(levelBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
            guard_callback("PropertyTreeWidget::update_filter", [this] { update_filter(); });
        });
        filterEdit = new QLineEdit(frame);
        filterEdit->setStyleSheet(QStringLiteral("QLineEdit {font-size: 13px;}"));
        filterEdit->setPlaceholderText(QStringLiteral("Filter"));
        QObject::connect(filterEdit, &QLineEdit::textChanged, this, [this] {
            guard_callback("PropertyTreeWidget::update_filter", [this] { update_filter(); });
        });
        row->addWidget(levelBox);
        row->addWidget(filterEdit);
        layout->addLayout(row);
    }
    view = new MyTreeView(&proxy, frame);
    view->setStyleSheet(QString::fromLatin1(kTreeStyle));
    // The proxy gets its source before the view gets the proxy, so the view sees the model's rows
    // from the start.
    proxy.setSourceModel(model);
    view->setModel(&proxy);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->header()->hide();
    view->header()->setSectionResizeMode(QHeaderView::Stretch);
    view->header()->setStretchLastSection(true);
    view->setItemDelegateForColumn(0, &paintDelegate);
    view->setItemDelegateForColumn(1, &itemDelegate);

    // Changes of the proxy's data, layout, rows or whole model all end in refresh, so the tree
    // stays expanded and every row keeps its editor.
    auto guardedRefresh = [this] { guard_callback("PropertyTreeWidget::refresh", [this] { refresh(); }); };
    QObject::connect(view, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        guard_callback("PropertyTreeWidget::on_clicked", [&] { on_clicked(index); });
    });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         guard_callback("PropertyTreeWidget::on_selection_changed",
                                        [&] { on_selection_changed(selected, deselected); });
                     });
    QObject::connect(&proxy, &QAbstractItemModel::dataChanged, this, guardedRefresh);
    QObject::connect(&proxy, &QAbstractItemModel::layoutChanged, this, guardedRefresh);
    // A row a filter or an availability change brings back gets its editor.
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, this, guardedRefresh);
    QObject::connect(&proxy, &QAbstractItemModel::modelReset, this, guardedRefresh);

    if (options.infoBox) {
        infoView = new PropertyInfoBox(this);
        infoView->setReadOnly(true);
        infoView->setTextInteractionFlags(Qt::NoTextInteraction);
        auto* splitter = new QSplitter(Qt::Vertical, this);
        splitter->addWidget(view);
        splitter->addWidget(infoView);
        splitter->setStretchFactor(0, 3);
        layout->addWidget(splitter);
    } else {
        layout->addWidget(view);
    }
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->setLayout(layout);
    this->setWidget(frame);
    // No proxy signal has fired yet, so refresh runs once by hand; with a null model it disables
    // the widgets.
    refresh();
}

template <typename Base> PropertyTreeWidget<Base>::~PropertyTreeWidget()
{
    // The model with its nodes first; the view with its editors goes before
    // the proxy and the delegates it uses.
    proxy.setSourceModel(nullptr);
    // The proxy has let go first, so it holds no pointer to the deleted model.
    delete model;
    model = nullptr;
    // Members such as proxy and the delegates are destroyed only after this body, so the view and
    // its editors go while they still exist.
    delete view;
    view = nullptr;
}

template <typename Base> void PropertyTreeWidget<Base>::refresh()
{
    // Not while the proxy changes over to a new model (set_model refreshes after it).
    if (proxy.sourceModel() != model)
        return;
    if (!options.showRoot)
        view->setRootIndex(model ? proxy.mapFromSource(model->index(0, 0)) : QModelIndex());
    open_editors(QModelIndex());
    view->expandAll();
    const bool enabled = model != nullptr;
    // Null entries are skipped: the level box and filter exist only with filterRow, the info box
    // only with infoBox.
    for (QWidget* widget : {static_cast<QWidget*>(infoView), static_cast<QWidget*>(levelBox),
                            static_cast<QWidget*>(filterEdit), static_cast<QWidget*>(view)})
        if (widget)
            widget->setEnabled(enabled);
    if (model) {
        view->header()->setSectionResizeMode(QHeaderView::Stretch);
        view->header()->setStretchLastSection(true);
        view->setItemDelegateForColumn(0, &paintDelegate);
        view->setItemDelegateForColumn(1, &itemDelegate);
        view->resizeColumnToContents(0);
    }
}

template <typename Base> void PropertyTreeWidget<Base>::open_editors(const QModelIndex& parent)
{
    // Depth first: each row's editor, then its children under the column-0 index. proxy.rowCount
    // reaches the model's rowCount, which loads categories as it goes.
    for (int row = 0; row < proxy.rowCount(parent); ++row) {
        view->openPersistentEditor(proxy.index(row, 1, parent));
        open_editors(proxy.index(row, 0, parent));
    }
}

template <typename Base> void PropertyTreeWidget<Base>::update_filter()
{
    if (!levelBox || !filterEdit)
        return;
    proxy.level = levelBox->currentData(Qt::UserRole).toInt();
    // The text is not escaped: "a.c" also matches "abc".
    proxy.pattern = QRegularExpression(filterEdit->text(), QRegularExpression::CaseInsensitiveOption);
    proxy.invalidate();
}

template <typename Base>
void PropertyTreeWidget<Base>::set_model(PropertyTreeModel* newModel, Grabber* newGrabber)
{
    // The view lets go of the old editors only at the next turn of the event
    // loop; their notifications end now, before the old model goes.
    for (QWidget* widget : view->findChildren<QWidget*>())
        if (auto* editor = dynamic_cast<IPropControl*>(widget))
            editor->remove_notification();
    // Deleting old comes last, after proxy, view and info box have moved off its nodes.
    PropertyTreeModel* old = model;
    model = newModel;
    itemDelegate.grabber = newGrabber;
    proxy.setSourceModel(model);
    refresh();
    // Never the feature of a camera the tree no longer shows.
    describe_feature(described_);
    delete old;
}

namespace {

// The node of the feature with that name at or below the index, or null.
PropertyTreeNode* find_feature(const QAbstractItemModel& model, const QModelIndex& index,
                               const std::string& name)
{
    PropertyTreeNode* node = PropertyTreeModel::node_of(index);
    if (!node)
        return nullptr;
    vsx::Error record(vsx::Error::Record);
    // A failed name read is not a match, but the node's children are still searched.
    if (node->property.name(record) == name && record.code == vsx::Error::kNoError)
        return node;
    // Depth first in model order, so the first match wins; rowCount loads categories, so the
    // search can fill the whole tree.
    for (int row = 0; row < model.rowCount(index); ++row)
        if (PropertyTreeNode* found = find_feature(model, model.index(row, 0, index), name))
            return found;
    return nullptr;
}

} // namespace

template <typename Base> void PropertyTreeWidget<Base>::describe_feature(const std::string& name)
{
    if (!infoView)
        return;
    PropertyTreeNode* node =
        model && !name.empty() ? find_feature(*model, model->index(0, 0), name) : nullptr;
    if (node) {
        try {
            infoView->show_property(node->property);
            described_ = name;
            return;
        } catch (const std::exception& e) {
            spdlog::error("PropertyTreeWidget::describe_feature() failed: {}", e.what());
        }
    }
    infoView->setMarkdown(QString());
    described_.clear();
}

template <typename Base> void PropertyTreeWidget<Base>::clear_model()
{
    set_model(nullptr, nullptr);
}

template <typename Base> void PropertyTreeWidget<Base>::on_clicked(const QModelIndex& index)
{
    if (!infoView)
        return;
    // Clicks and selections give proxy indexes; mapToSource turns them into model indexes whose
    // internal pointer is the node.
    const PropertyTreeNode* node = PropertyTreeModel::node_of(proxy.mapToSource(index));
    if (!node) {
        infoView->setMarkdown(QString());
        described_.clear();
        return;
    }
    try {
        infoView->show_property(node->property);
        // The name, not the node, is kept, so set_model can find the feature again in a new
        // camera's model.
        described_ = node->property.name();
    } catch (const std::exception& e) {
        spdlog::error("PropertyTreeWidget::on_clicked() failed: {}", e.what());
        infoView->setMarkdown(QString());
        described_.clear();
    }
}

template <typename Base>
void PropertyTreeWidget<Base>::on_selection_changed(const QItemSelection& selected, const QItemSelection&)
{
    // The first index of the first selected range is used; an empty selection gives the invalid
    // index, which empties the box.
    const QModelIndex first = selected.isEmpty() || selected.first().indexes().isEmpty()
                                  ? QModelIndex()
                                  : selected.first().indexes().first();
    on_clicked(first);
}

template <typename Base> void PropertyTreeWidget<Base>::showDevice(const std::shared_ptr<Grabber>& grabber)
{
    // The new model is built before anything is replaced, so a throw from make_property_tree_model
    // leaves the old camera shown; grabberHold_ changes only after the old model is deleted.
    set_model(make_property_tree_model(*grabber), grabber.get());
    grabberHold_ = grabber;
}

template <typename Base> void PropertyTreeWidget<Base>::clearDevice()
{
    clear_model();
    grabberHold_.reset();
}

template <typename Base> void PropertyTreeWidget<Base>::raiseView()
{
    this->show();
    this->raise();
}

template <typename Base> void PropertyTreeWidget<Base>::closeView()
{
    clearDevice();
    this->close();
}

// Matches the extern template in the header, so the members are compiled only here.
template class PropertyTreeWidget<QDockWidget>;

} // namespace vsx::ui_util
