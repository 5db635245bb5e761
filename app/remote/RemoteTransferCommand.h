#pragma once
// Copies or moves between a pane that shows a server and a pane that shows a
// folder, with its own checks and messages. The window model hands it "Copy
// to Other Pane" and "Move to Other Pane" while the other pane shows no
// folder. Until the transfers between servers and folders are built, it does
// nothing; tests install a performer that records the calls. Main thread only.

#include <functional>

class RuduzovaModel;

class RemoteTransferCommand {
public:
    RemoteTransferCommand(RuduzovaModel& window, int fromPane) : window_(window), fromPane_(fromPane) {}

    void perform(bool move) const;

    using Performer = std::function<void(RuduzovaModel& window, int fromPane, bool move)>;
    // Replaces what perform does; an empty performer puts the standard one back.
    static void setPerformer(Performer performer);

private:
    RuduzovaModel& window_;
    int fromPane_;
};
