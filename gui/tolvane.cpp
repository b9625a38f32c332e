#include "gui/tolvane.h"

#include "gui/exporttooltips.h"
#include "gui/filedrop.h"
#include "gui/form/ui_tolvane.h"
#include "gui/messagebox.h"
#include "gui/resultlist.h"
#include "gui/resultlistactions.h"

#include <QFileDialog>

Tolvane::Tolvane(QWidget *parent) : QDialog(parent), ui(new Ui_Tolvane)
{
    ui->setupUi(this);
    for (QListWidget *list : {ui->listWidget, ui->listWidget_2, ui->listWidget_3})
        setUpResultList(list);
    acceptFileDrops(this, ui->lineEdit, ui->lineEdit_2);
    // A child of the dialog, so that the dialog itself keeps no state beyond its form.
    new ExportToolTips(this, ui->listWidget, ui->listWidget_2, ui->listWidget_3);
    new ResultListActions(this, ui->listWidget, ui->listWidget_2, ui->listWidget_3);
}

Tolvane::~Tolvane()
{
    delete ui;
}

void Tolvane::on_pushButton_5_clicked()
{
    showMessage(
        QString::fromLatin1("Tolvane " TOLVANE_VERSION ", by the Tolvane developers\n"
                            "https://tolvane.example.org  https://docs.example.org/tolvane"));
}

void Tolvane::on_pushButton_6_clicked()
{
    close();
}

// A cancelled dialog returns an empty string, which empties the field on purpose.
void Tolvane::on_pushButton_2_clicked()
{
    ui->lineEdit_2->setText(QFileDialog::getOpenFileName(
        this, tr("Choise Second DLL"), QStringLiteral("C:/"), tr("Image Files (*.dll)")));
}

void Tolvane::on_pushButton_clicked()
{
    ui->lineEdit->setText(QFileDialog::getOpenFileName(
        this, tr("Choise First DLL"), QStringLiteral("C:/"), tr("Image Files (*.dll)")));
}
