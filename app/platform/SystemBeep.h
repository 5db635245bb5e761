#pragma once
// The system alert sound: what a command plays when it cannot be carried out
// for lack of something suitable (instead of an alert). One call for the
// whole application; tests replace the sound with a hook that counts.
// Main thread only.

#include <functional>

namespace SystemBeep {

// Plays the alert sound (QApplication::beep), or runs the installed hook.
void beep();

// Replaces the sound; an empty hook puts the sound back.
void setHook(std::function<void()> hook);

} // namespace SystemBeep
