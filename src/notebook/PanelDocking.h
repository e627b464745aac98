#pragma once

#include <QRect>

// Where the search panel sits against the main window's right edge. main is the main window's rectangle
// (left, top, width, height in screen pixels) at the moment of use; each rule gives the panel's new
// rectangle from its current one.
struct PanelDocking {
    static constexpr int ExpandedWidth = 380;
    static constexpr int Height = 140;
    static constexpr int LoadedWidth = 20;
    // A window cannot be 0 pixels wide, and a collapsed panel must stay a strip the pointer can enter to
    // expand it again; it keeps the width it had after loading, so it looks the same as when first shown.
    static constexpr int CollapsedWidth = LoadedWidth;

    QRect main;

    int mainRight() const { return main.x() + main.width(); }
    // Near the main window's bottom, where every move puts the panel.
    int dockedTop() const { return main.y() + main.height() - Height - 100; }
    // After loading: a narrow strip at the right edge, at the height a move would give it; a window starts
    // at the screen's centre, which on a tall screen lies below the main window.
    QRect loaded(const QRect& panel) const;
    // The main window moved: near its bottom right corner; the size is left alone.
    QRect moved(const QRect& panel) const;
    // The pointer entered the panel: full width, its right edge on the main window's.
    QRect expanded(const QRect& panel) const;
    // Collapsed to the narrowest strip, just inside the main window's right edge.
    QRect collapsed(const QRect& panel) const;
    // The part of a collapsed panel (in its own coordinates) that shows and takes the pointer: the strip stands
    // a few pixels over the grid's right edge, where its vertical scroll bar is, and leaves those to the grid.
    // The whole panel when it is open or covers none of the grid (rectangles in screen pixels).
    static QRect shownPart(const QRect& panel, const QRect& grid);
};
