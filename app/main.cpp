#include "gui/tolvane.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Tolvane dialog(nullptr);
    dialog.show();
    return QApplication::exec();
}
