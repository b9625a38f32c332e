// Built only by the core_has_no_widgets test, which expects this not to compile.
#include "compare/comparison.h"

#include <QWidget>
