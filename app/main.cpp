#include "gui/tolvane.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Without any display to connect to, Qt aborts with advice to reinstall; say what is
// wrong instead. Where a platform is named or a display is set, Qt decides as ever.
bool noGraphicalSession()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return false;
    }
    return true;
#else
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    if (noGraphicalSession()) {
        std::fputs("tolvane: its window needs a graphical session, and neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set; in a terminal, tolvane-diff compares two DLLs\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    Tolvane dialog(nullptr);
    dialog.show();
    return QApplication::exec();
}
