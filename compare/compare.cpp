#include "app/form/ui_tolvane.h"
#include "app/messagebox.h"
#include "app/tolvane.h"
#include "compare/matching.h"
#include "image/exportnamelist.h"

#include <QFile>

namespace {

// Appends every unmarked name twice, as separate items: to its own list and to the common one.
void listUnmatched(const ExportNameList &names, QListWidget *own, QListWidget *common)
{
    for (ExportNameEntry *e = nextEntry(&names, nullptr); e; e = nextEntry(&names, e)) {
        if (e->flags != 0)
            continue;
        const QString text = QString::fromLatin1(e->name);
        own->insertItem(own->count(), new QListWidgetItem(text));
        common->insertItem(common->count(), new QListWidgetItem(text));
    }
}

} // namespace

void Tolvane::on_pushButton_3_clicked()
{
    if (ui->lineEdit->text().isEmpty() || ui->lineEdit_2->text().isEmpty()) {
        showMessage(QString::fromLatin1("Both path fields need to be filled"));
        return;
    }
    const QByteArray firstPath = QFile::encodeName(ui->lineEdit->text());
    const QByteArray secondPath = QFile::encodeName(ui->lineEdit_2->text());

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
    listUnmatched(first.list, ui->listWidget, ui->listWidget_3);
    listUnmatched(second.list, ui->listWidget_2, ui->listWidget_3);

    showImageInfo(firstPath.constData(), secondPath.constData());
    ui->label_14->setText(QString::compare(ui->lineEdit_6->text(), ui->lineEdit_11->text()) != 0
                              ? QString::fromLatin1("Hash Check: DLL Differs")
                              : QString::fromLatin1("Hash Check: DLL are Equal"));
}
