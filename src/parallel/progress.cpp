#include "parallel/progress.h"

void (*countProgress)(size_t, size_t) = nullptr;
