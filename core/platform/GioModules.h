#pragma once
// GIO loads its modules (the virtual file system of gvfs, the volume
// monitors) on first use. Two threads making that first use at once can
// deadlock inside GLib's type system: one holds a type's one-time set-up
// (GDBusConnection's, as gvfs connects to the session bus) and waits for the
// class lock, while the other holds the class lock, loading a volume monitor
// module that waits for that same type. The application's window then never
// appears.
//
// `load()` makes that first use once, on the thread that calls first, while
// any other caller waits here, outside GLib. A worker given GIO work calls it
// before that work, and so does the volume monitor's maker on the window's
// thread; the application calls it before it starts any worker.

namespace GioModules {

void load();

// Whether `load()` has finished.
bool isLoaded();

} // namespace GioModules
