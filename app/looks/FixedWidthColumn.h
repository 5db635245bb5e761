#pragma once
// The column of a dialog that is fixed in width and as high as its content.
//
// A fixed-size constraint on the dialog's own layout sizes the dialog to its
// content's natural width, whatever width was set on the dialog before. So
// the dialog's layout holds one inner widget of exactly `width` and fits the
// dialog to it; the returned layout of that widget takes the rows. Its width
// stays the same whatever the rows would like, and its height follows them
// (wrapped texts are measured at that width). Main thread only.

class QVBoxLayout;
class QWidget;

QVBoxLayout* fixedWidthColumn(QWidget* dialog, int width);
