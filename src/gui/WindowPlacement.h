#pragma once

#include <QRect>
#include <QSize>

namespace pellaro {

// Where 检查结果 goes so that it never hides the main window or its message
// bar. Everything is a window frame (title bar and borders included) in
// screen coordinates; the function only does arithmetic on rectangles, so
// every case can be tried without a screen.
struct PlacementCase
{
    QRect free;      // the screen's area free of panels
    QRect main;      // the main window's frame; its message bar is inside it, at the bottom
    QRect current;   // where 检查结果 is now; null before it is first placed
    QSize wanted;    // the frame size it should have (its content's, or the one the user gave it)
    QSize least;     // the smallest frame that is still a usable list
    int mainLeast = 0; // the main window's smallest useful frame height; 0 when it cannot be made shorter (maximised)
    int barHeight = 0; // how much of the main window's bottom is its message bar (and lower border)
};

struct Placement
{
    enum class How {
        Kept,    // already clear of the main window: left where the user has it
        Beside,  // moved (or first put) to the nearest side with room for its whole size
        Smaller, // no side has room for its size: made smaller on the side with the most
        Docked,  // no free place at all: the main window made shorter, 检查结果 below its bar
        Over,    // nothing else fits (a maximised main window): over the list, above the bar
    };
    How how = How::Kept;
    QRect results; // 检查结果's frame
    QRect main;    // the main window's frame; changed only when docked
};

Placement placeResultsWindow(const PlacementCase &c);

} // namespace pellaro
