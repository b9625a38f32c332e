#include "app/form/ui_tolvane.h"
#include "app/messagebox.h"
#include "app/tolvane.h"
#include "compare/matching.h"
#include "image/exportnamelist.h"

#include <QFile>

void Tolvane::on_pushButton_3_clicked()
{
    if (ui->lineEdit->text().isEmpty() || ui->lineEdit_2->text().isEmpty()) {
        showMessage(QString::fromLatin1("Both path fields need to be filled"));
        return;
    }
    const QByteArray firstPath = ui->lineEdit->text().toUtf8();
    const QByteArray secondPath = ui->lineEdit_2->text().toUtf8();

    // Declared in this order so that the second list is released first, on every way out.
    ScopedNameList first;
    if (!readExportNames(firstPath.constData(), &first.list))
        return;
    ScopedNameList second;
    if (!readExportNames(secondPath.constData(), &second.list))
        return;

    markCommonNames(&first.list, &second.list);
    ui->listWidget->clear();
    ui->listWidget_2->clear();
    ui->listWidget_3->clear();
    // Each name becomes two separate items, one in its own list and one in the common
    // list; adding them a list at a time saves a model update per item.
    const QStringList firstOnly = unmatchedNames(first.list);
    ui->listWidget->addItems(firstOnly);
    ui->listWidget_3->addItems(firstOnly);
    const QStringList secondOnly = unmatchedNames(second.list);
    ui->listWidget_2->addItems(secondOnly);
    ui->listWidget_3->addItems(secondOnly);

    showImageInfo(firstPath.constData(), secondPath.constData());
    ui->label_14->setText(QString::compare(ui->lineEdit_6->text(), ui->lineEdit_11->text()) != 0
                              ? QString::fromLatin1("Hash Check: DLL Differs")
                              : QString::fromLatin1("Hash Check: DLL are Equal"));
}
