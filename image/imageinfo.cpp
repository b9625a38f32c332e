/*
 * Formats the summary values of two images into two groups of line edits and reports images that
 * can't be loaded. readImageSummary has already released each image when it returns, so only
 * copied values are handled here. The images go in turn: the second is read only when the first
 * one mapped.
 */
#include "app/form/ui_tolvane.h"
#include "app/messagebox.h"
#include "app/tolvane.h"
#include "image/imagesummary.h"

#include <cstdio>

namespace {

struct SummaryFields
{
    // showImageInfo fills these by position, so their order must match its braced lists, where
    // sizeOfImage comes before digest.
    QLineEdit *moduleName, *characteristics, *sections, *sizeOfImage, *digest;
};

// Shows a mapped image's values; a digest that could not be taken is reported and leaves
// its field as it was.
void showSummary(const ImageSummary &summary, const QLineEdit *pathField,
                 const SummaryFields &fields)
{
    fields.moduleName->setText(QString::fromUtf8(summary.moduleName));
    // Characteristics and image size appear in hexadecimal without a prefix, so 0x2022 shows as
    // 2022; the section count is decimal.
    fields.characteristics->setText(QString::number(qulonglong(summary.characteristics), 16));
    fields.sections->setText(QString::number(qulonglong(summary.numberOfSections), 10));
    fields.sizeOfImage->setText(QString::number(qulonglong(summary.sizeOfImage), 16));
    if (summary.md5)
        fields.digest->setText(QString::fromLatin1(*summary.md5));
    else
        showMessage(QString::fromLatin1("Unable to Open ") + pathField->text());
}

} // namespace

void Tolvane::showImageInfo(const char *firstPath, const char *secondPath)
{
    const ImageSummary first = readImageSummary(firstPath, ui->lineEdit->text());
    if (!first.mapped()) {
        std::printf("Unable to locate or load %s\n", firstPath);
        std::fflush(stdout);
        return;
    }
    showSummary(first, ui->lineEdit,
                {ui->lineEdit_3, ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_7, ui->lineEdit_6});
    const ImageSummary second = readImageSummary(secondPath, ui->lineEdit_2->text());
    // The first image's values stay on show here, and the second group keeps its earlier contents.
    if (!second.mapped()) {
        showMessage(QString::fromLatin1("Unable to locate or load file"));
        return;
    }
    showSummary(
        second, ui->lineEdit_2,
        {ui->lineEdit_8, ui->lineEdit_9, ui->lineEdit_10, ui->lineEdit_12, ui->lineEdit_11});
}
