// Places a container's children the way anchored controls behave: each child keeps
// its designed distance to the container edges it is anchored to. A child anchored
// left and right stretches with the width, one anchored right only moves with the
// right edge; the same holds vertically for top and bottom.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

class AnchorLayout : public QLayout {
public:
    enum Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    Q_DECLARE_FLAGS(Anchors, Anchor)

    // designSize: the container's size for which the children's current geometries
    // were designed.
    AnchorLayout(QWidget* container, QSize designSize);
    ~AnchorLayout() override;

    // Takes the child's current geometry as its designed one.
    void addAnchored(QWidget* child, Anchors anchors);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // Where a child designed at design lands in a container of the given size.
    static QRect place(const QRect& design, Anchors anchors, QSize designSize, QSize size);

private:
    struct Entry {
        QLayoutItem* item;
        QRect design;
        Anchors anchors;
    };
    QList<Entry> entries;
    QSize designSize;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AnchorLayout::Anchors)
