/*
 * Drives the dialog through its child widgets, found by object name, which must exist because the
 * lookups are not checked for null. compare goes through fillPaths and then press, so message
 * boxes opened by the click are answered on the way.
 */
#include "tests/support/dialogdriver.h"

#include "gui/tolvane.h"
#include "tests/support/modalanswerer.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

void fillPaths(Tolvane &dialog, const QString &first, const QString &second)
{
    dialog.findChild<QLineEdit *>("lineEdit")->setText(first);
    dialog.findChild<QLineEdit *>("lineEdit_2")->setText(second);
}

QStringList compare(Tolvane &dialog, const QString &first, const QString &second)
{
    fillPaths(dialog, first, second);
    return press(dialog, "pushButton_3");
}

QStringList press(Tolvane &dialog, const char *button)
{
    // Must exist before the click, which does not return while a modal box is open.
    ModalAnswerer answerer;
    QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);
    return answerer.texts;
}

QStringList listTexts(const Tolvane &dialog, const char *list)
{
    QStringList texts;
    const auto *widget = dialog.findChild<QListWidget *>(list);
    for (int row = 0; row < widget->count(); ++row)
        texts << widget->item(row)->text();
    return texts;
}

QByteArray readDiff()
{
    QFile file("Diff");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
