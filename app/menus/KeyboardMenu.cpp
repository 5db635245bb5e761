#include "KeyboardMenu.h"

namespace KeyboardMenu {

namespace {
int openings = 0;
}

bool isOpening()
{
    return openings > 0;
}

Scope::Scope()
{
    ++openings;
}

Scope::~Scope()
{
    --openings;
}

} // namespace KeyboardMenu
