#pragma once
// The commands of the commander and DOS layouts' keys and function-key bar,
// carried out by RuduzovaModel::performFunctionKey.

enum class PanelCommand { view, edit, copy, move, rename, newFolder, newTextFile, trash, deletePermanently, refresh, terminal };
