/*
 * Lets a replaceable callback decide each paste the base view asks about.
 */
#include "GuardedTerminalView.h"

GuardedTerminalView::GuardedTerminalView(QWidget* parent) : TerminalView(parent) {}

bool GuardedTerminalView::allowsPasteOf(const QString& text)
{
    return !allowsPaste || allowsPaste(text);
}
