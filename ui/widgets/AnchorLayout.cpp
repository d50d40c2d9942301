/*
 * Keeps each item with its designed rectangle and its anchors. On every resize, setGeometry passes
 * each rectangle through place, which shifts or stretches it by how far the new size differs from
 * the design size.
 */
#include "ui/widgets/AnchorLayout.h"

#include <QWidget>
#include <QWidgetItem>

AnchorLayout::AnchorLayout(QWidget* container, QSize designSize)
    : QLayout(container), designSize(designSize) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns every layout item it holds; the widgets themselves stay children of the
// container.
AnchorLayout::~AnchorLayout() {
    for (const Entry& entry : entries) {
        delete entry.item;
    }
}

void AnchorLayout::addAnchored(QWidget* child, Anchors anchors) {
    addChildWidget(child);
    // The current geometry becomes the design, so the child must already be placed for designSize.
    entries.append(Entry{new QWidgetItem(child), child->geometry(), anchors});
    invalidate();
}

void AnchorLayout::addItem(QLayoutItem* item) {
    QRect design;
    if (item->widget() != nullptr) {
        design = item->widget()->geometry();
    }
    // Items that Qt adds keep their widget's current geometry, or an empty rectangle, and are
    // anchored top-left, so they never move.
    entries.append(Entry{item, design, Left | Top});
}

int AnchorLayout::count() const {
    return static_cast<int>(entries.size());
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < entries.size() ? entries[index].item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= entries.size()) {
        return nullptr;
    }
    return entries.takeAt(index).item;
}

QSize AnchorLayout::sizeHint() const {
    return designSize;
}

QSize AnchorLayout::minimumSize() const {
    // A zero minimum lets the container shrink below the design size.
    return {0, 0};
}

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    for (const Entry& entry : entries) {
        QRect target = place(entry.design, entry.anchors, designSize, rect.size());
        target.translate(rect.topLeft());
        // The designed rectangle exactly, without the size hints a layout item applies.
        if (QWidget* child = entry.item->widget()) {
            child->setGeometry(target);
        } else {
            entry.item->setGeometry(target);
        }
    }
}

QRect AnchorLayout::place(const QRect& design, Anchors anchors, QSize designSize, QSize size) {
    const int dx = size.width() - designSize.width();
    const int dy = size.height() - designSize.height();
    QRect placed = design;
    if (anchors.testFlag(Right)) {
        if (anchors.testFlag(Left)) {
            // When anchored on both sides, a design width of 100 gives 150 in a container 50
            // wider, and 0 rather than -100 in one 200 narrower.
            placed.setWidth(qMax(0, design.width() + dx));
        } else {
            placed.moveLeft(design.left() + dx);
        }
    }
    if (anchors.testFlag(Bottom)) {
        if (anchors.testFlag(Top)) {
            placed.setHeight(qMax(0, design.height() + dy));
        } else {
            placed.moveTop(design.top() + dy);
        }
    }
    return placed;
}
