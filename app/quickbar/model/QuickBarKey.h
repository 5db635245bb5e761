#pragma once
// The keys the quick bar's query field and panel hand to its model: moving
// the cursor, extending the selection, Return, Ctrl+Return (the results into
// an explorer window), Ctrl+K (the actions list) and Escape.

enum class QuickBarKey { moveUp, moveDown, extendUp, extendDown, submit, expand, toggleActions, cancel };
