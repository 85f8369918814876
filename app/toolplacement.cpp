/*
 * Computes where floating tool windows go and remembers where the user leaves them. The free
 * functions are geometry only: FreePlace finds a spot clear of given rectangles, ClearOfPicture
 * moves a tool off a picture, and PlaceOnScreen decides whether a remembered position is usable
 * and clamps the result onto a screen. ToolPlacement watches each dock widget passed to manage
 * through an event filter. On Show it places a floating tool from its stored Left/Top values or
 * from an offset to the work area, and on Move it writes the new position back. placing_ keeps the
 * class's own move from being stored.
 */
#include "app/toolplacement.h"

#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qm {

namespace {

// A title bar's height, for deciding whether a remembered place can be grabbed.
constexpr int kTitleBar = 24;

// Returns the first screen that contains p. The pointer points into screens and is valid only
// while that list lives.
const QRect* screenHolding(QPoint p, const QList<QRect>& screens)
{
    for (const QRect& r : screens)
        if (r.contains(p))
            return &r;
    return nullptr;
}

} // namespace

QPoint FreePlace(QSize size, const QList<QRect>& taken, QRect area, QPoint preferred)
{
    auto fits = [&](QPoint p) {
        const QRect r(p, size);
        if (!area.contains(r))
            return false;
        return std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); });
    };
    if (fits(preferred))
        return preferred;
    // The candidates are the area's top-left corner, then, for each taken rectangle, the points
    // right of it, below it, and at the area's left edge below it. Among those that fit, the
    // highest wins, then the leftmost.
    QList<QPoint> candidates{area.topLeft()};
    for (const QRect& t : taken)
        candidates << QPoint(t.right() + 1, t.top()) << QPoint(t.left(), t.bottom() + 1)
                   << QPoint(area.left(), t.bottom() + 1);
    std::optional<QPoint> best;
    for (const QPoint& c : candidates)
        if (fits(c) && (!best || c.y() < best->y() || (c.y() == best->y() && c.x() < best->x())))
            best = c;
    if (best)
        return *best;
    // No free room: inside the area as far as the size allows, stepped down
    // and right while it would sit exactly on a window's corner.
    QPoint p(std::clamp(preferred.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())),
             std::clamp(preferred.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    // The loop takes up to 40 steps of 24 pixels; after that the point is returned even if it
    // still sits on a corner.
    for (int step = 0; step < 40; ++step) {
        const bool onCorner =
            std::any_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.topLeft() == p; });
        if (!onCorner)
            break;
        p += QPoint(24, 24);
        if (p.x() + size.width() > area.right() + 1)
            p.setX(area.left() + (step + 1) * 24 % std::max(24, area.width() / 2));
        if (p.y() + size.height() > area.bottom() + 1)
            p.setY(area.top() + (step + 1) * 24 % std::max(24, area.height() / 2));
    }
    return p;
}

QPoint ClearOfPicture(QRect tool, QRect picture, QRect screen)
{
    if (!tool.intersects(picture))
        return tool.topLeft();
    // The places are tried in order: right of, left of, below and above the picture. The first
    // that lies wholly on the screen and clear of the picture is used; otherwise the tool stays
    // where it is.
    const QPoint candidates[] = {
        {picture.right() + 1, tool.top()},
        {picture.left() - tool.width(), tool.top()},
        {tool.left(), picture.bottom() + 1},
        {tool.left(), picture.top() - tool.height()},
    };
    for (QPoint c : candidates) {
        // Along the other axis the tool may slide to stay on the screen.
        c.setX(std::clamp(c.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - tool.width())));
        c.setY(std::clamp(c.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - tool.height())));
        const QRect moved(c, tool.size());
        if (screen.contains(moved) && !moved.intersects(picture))
            return c;
    }
    return tool.topLeft();
}

QList<QRect> AvailableScreens()
{
    QList<QRect> out;
    // availableGeometry leaves out the areas the desktop reserves, such as taskbars.
    for (QScreen* s : QGuiApplication::screens())
        out << s->availableGeometry();
    return out;
}

QPoint PlaceOnScreen(QSize size, std::optional<QPoint> remembered, QPoint preferred, const QList<QRect>& screens)
{
    QPoint at = preferred;
    if (remembered) {
        // Usable when a good stretch of its title bar can be grabbed on a screen.
        const QRect bar(*remembered, QSize(size.width(), kTitleBar));
        for (const QRect& r : screens) {
            const QRect seen = r.intersected(bar);
            // Example: a tool 300 wide remembered 20 px from a screen's right edge shows only 20
            // px of bar on that screen, under the 40 needed. r.top() <= bar.top() rejects a bar
            // that starts above the screen's top.
            if (seen.width() >= std::min(size.width(), 40) && seen.height() >= kTitleBar / 2 && r.top() <= bar.top()) {
                at = *remembered;
                break;
            }
        }
    }
    const QRect* screen = screenHolding(at, screens);
    if (!screen)
        screen = screenHolding(preferred, screens);
    // When no screen holds either point, the first screen is used. With no screens at all, the
    // point is returned unclamped.
    if (!screen && !screens.isEmpty())
        screen = &screens.front();
    if (!screen)
        return at;
    // The whole window on that screen; its top-left first when it is larger.
    at.setX(std::max(screen->left(), std::min(at.x(), screen->right() + 1 - size.width())));
    at.setY(std::max(screen->top(), std::min(at.y(), screen->bottom() + 1 - size.height())));
    return at;
}

ToolPlacement::ToolPlacement(QWidget& workArea, SettingsStore& store, QObject* parent)
    : QObject(parent), workArea_(workArea), store_(store)
{
}

void ToolPlacement::manage(QDockWidget* tool, QPoint offset)
{
    // place reads this offset back. The filter sees only events sent after installation, so manage
    // must run before the tool is shown.
    tool->setProperty("qmToolOffset", offset);
    tool->installEventFilter(this);
}

void ToolPlacement::place(QDockWidget* tool)
{
    if (!tool->isFloating())
        return;
    const QString name = tool->objectName();
    std::optional<QPoint> remembered;
    // A position counts as remembered only if both keys exist and both parse as integers.
    const auto left = store_.read(name + QStringLiteral("Left"));
    const auto top = store_.read(name + QStringLiteral("Top"));
    if (left && top) {
        bool okX = false, okY = false;
        const int x = left->toInt(&okX), y = top->toInt(&okY);
        if (okX && okY)
            remembered = QPoint(x, y);
    }
    const QPoint preferred = workArea_.mapToGlobal(QPoint(0, 0)) + tool->property("qmToolOffset").toPoint();
    // In each dimension the size is the larger of the frame size and the size hint.
    const QSize size = tool->frameGeometry().size().expandedTo(tool->sizeHint());
    // The flag is set around the move so that a Move event delivered during it is not written to
    // the store.
    placing_ = true;
    tool->move(PlaceOnScreen(size, remembered, preferred, AvailableScreens()));
    placing_ = false;
}

bool ToolPlacement::eventFilter(QObject* watched, QEvent* event)
{
    auto* tool = qobject_cast<QDockWidget*>(watched);
    if (tool && tool->isFloating()) {
        if (event->type() == QEvent::Show) {
            place(tool);
        } else if (event->type() == QEvent::Move && !placing_ && tool->isVisible()) {
            const QPoint p = tool->pos();
            store_.write(tool->objectName() + QStringLiteral("Left"), QString::number(p.x()));
            store_.write(tool->objectName() + QStringLiteral("Top"), QString::number(p.y()));
        }
    }
    // The event is always passed on and never consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace qm
