#include "app/form/ui_tolvane.h"
#include "app/messagebox.h"
#include "app/tolvane.h"
#include "image/loadedimage.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstdio>

namespace {

struct SummaryFields
{
    QLineEdit *moduleName, *characteristics, *sections, *sizeOfImage;
};

// Writes the image's four summary values; false when it cannot be mapped.
bool showSummary(const char *path, const SummaryFields &fields)
{
    pe::LOADED_IMAGE image;
    if (!pe::MapAndLoad(path, "", &image, true, true))
        return false;
    // The path is UTF-8 on every platform (see MapAndLoad).
    fields.moduleName->setText(QString::fromUtf8(image.ModuleName));
    fields.characteristics->setText(QString::number(qulonglong(image.Characteristics), 16));
    fields.sections->setText(QString::number(qulonglong(image.NumberOfSections), 10));
    fields.sizeOfImage->setText(QString::number(qulonglong(image.SizeOfImage), 16));
    pe::UnMapAndLoad(&image);
    return true;
}

// Digests the file named by the path field's text, streaming it so that the file's size
// never becomes the size of an allocation.
void showDigest(const QLineEdit *pathField, QLineEdit *digestField)
{
    QFile file(pathField->text());
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        showMessage(QString::fromLatin1("Unable to Open ") + pathField->text());
        return;
    }
    digestField->setText(QString::fromLatin1(hash.result().toHex()));
}

} // namespace

void Tolvane::showImageInfo(const char *firstPath, const char *secondPath)
{
    if (!showSummary(firstPath, {ui->lineEdit_3, ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_7})) {
        std::printf("Unable to locate or load %s\n", firstPath);
        std::fflush(stdout);
        return;
    }
    showDigest(ui->lineEdit, ui->lineEdit_6);
    if (!showSummary(secondPath,
                     {ui->lineEdit_8, ui->lineEdit_9, ui->lineEdit_10, ui->lineEdit_12})) {
        showMessage(QString::fromLatin1("Unable to locate or load file"));
        return;
    }
    showDigest(ui->lineEdit_2, ui->lineEdit_11);
}
