#pragma once
// Makes TextCompareView the view of the "textcompare" tool window and
// installs the check the compare opener runs on both files first (which
// reads them once; the view then takes the documents the check read, so a
// file is not read twice). The shell installs both at launch.
// Main thread only.

#include "core/compare/TextCompareModel.h"

class QWidget;

namespace TextCompareViews {

void installMakers();

// The questions of the model as dialogs: alerts and the open panel.
TextCompareModel::Presenter dialogPresenter(QWidget* parent);

} // namespace TextCompareViews
