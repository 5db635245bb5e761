#pragma once
// The explorer preferences every window shares: the layout, the window look,
// whether hidden files are shown, whether lists show thumbnails, and the view
// mode last chosen in any pane. Read from the user defaults once, when the
// instance is made; every assignment writes its value back at once.
//
// Assigning the layout or the look again does nothing. Every other
// assignment writes and announces even an unchanged value. A new look is
// stored, made the current look (RuduzovaStyle::setCurrentStyle), and then
// "VorelRuduzovaStyleChanged" and "VorelIconStyleChanged" are posted, in
// this order; a thumbnails assignment posts "VorelIconStyleChanged".
// Main thread only.

#include "app/explorer/RuduzovaLayout.h"
#include "app/looks/RuduzovaStyle.h"
#include "core/workspace/FileViewMode.h"

#include <QObject>

class UserDefaults;

class RuduzovaPreferences : public QObject {
    Q_OBJECT
public:
    static inline constexpr const char* layoutKey = "ruduzova.layout";
    static inline constexpr const char* styleKey = "appearance.ruduzovaStyle";
    static inline constexpr const char* showsHiddenFilesKey = "ruduzova.showsHiddenFiles";
    static inline constexpr const char* listThumbnailsKey = "appearance.listThumbnails";
    static inline constexpr const char* viewModeKey = "ruduzova.viewMode";

    // The application's preferences over the standard defaults, made on first use.
    static RuduzovaPreferences& shared();

    // Preferences over other defaults (tests).
    explicit RuduzovaPreferences(UserDefaults& defaults, QObject* parent = nullptr);

    RuduzovaLayout layout() const { return layout_; }
    void setLayout(RuduzovaLayout layout);
    RuduzovaStyle style() const { return style_; }
    void setStyle(RuduzovaStyle style);
    bool showsHiddenFiles() const { return showsHiddenFiles_; }
    void setShowsHiddenFiles(bool shows);
    bool listThumbnails() const { return listThumbnails_; }
    void setListThumbnails(bool shows);
    FileViewMode lastViewMode() const { return lastViewMode_; }
    void setLastViewMode(FileViewMode mode);

Q_SIGNALS:
    void layoutChanged(RuduzovaLayout layout);
    void styleChanged(RuduzovaStyle style);
    void showsHiddenFilesChanged(bool shows);
    void listThumbnailsChanged(bool shows);
    void lastViewModeChanged(FileViewMode mode);

private:
    UserDefaults& defaults_;
    RuduzovaLayout layout_ = RuduzovaLayout::ruduzova;
    RuduzovaStyle style_ = RuduzovaStyle::macOS;
    bool showsHiddenFiles_ = false;
    bool listThumbnails_ = true;
    FileViewMode lastViewMode_ = FileViewMode::details;
};
