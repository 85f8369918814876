#pragma once
// Where floating tool windows go: inside the main window's work area (right of
// the panel, below the tool bar), never over the menu or tool bar, and back
// where the user last put them. A remembered place that lies off every screen
// is not used.

#include "app/settingsstore.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QDockWidget;
class QWidget;

namespace qm {

// The top-left corner for a window of size `size`: the remembered place when
// its title bar lies on one of the screens' available areas, else `preferred`;
// either way moved so that the whole window lies on the screen that holds it
// (its top-left corner first, when it is larger than the screen).
QPoint PlaceOnScreen(QSize size, std::optional<QPoint> remembered, QPoint preferred, const QList<QRect>& screens);

class ToolPlacement : public QObject {
public:
    // workArea: the widget whose top-left, in screen coordinates, is where
    // tool windows first open (the main window's picture area).
    ToolPlacement(QWidget& workArea, SettingsStore& store, QObject* parent = nullptr);
    // Places tool each time it is shown floating, and remembers where the
    // user moves it (settings "<object name>Left" and "<object name>Top").
    // offset: how far from the work area's corner it first opens, so that
    // two tools first opened together do not cover each other.
    void manage(QDockWidget* tool, QPoint offset = {12, 12});
    // Places tool now, as on showing.
    void place(QDockWidget* tool);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& workArea_;
    SettingsStore& store_;
    bool placing_ = false;
};

// Where a new picture window of `size` goes among the windows `taken`
// inside `area`: the preferred place when there it covers none of them and
// lies inside the area; else the first such place in reading order (top to
// bottom, then left to right) beside or under a window or at the area's
// left edge; else, with no free room, the preferred place moved inside the
// area and off any window's exact corner, so it never hides one entirely.
QPoint FreePlace(QSize size, const QList<QRect>& taken, QRect area, QPoint preferred);

// A floating tool at `tool` (its frame, screen coordinates) that covers a
// new `picture`: its top-left moved beside the picture (right, left, then
// under or over it) where it stays on `screen`; as it is when it covers
// nothing or has nowhere to go.
QPoint ClearOfPicture(QRect tool, QRect picture, QRect screen);

// The available areas of every screen.
QList<QRect> AvailableScreens();

} // namespace qm
