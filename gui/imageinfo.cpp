#include "gui/imagefields.h"
#include "gui/messagebox.h"
#include "gui/tolvane.h"
#include "image/imagesummary.h"

#include <cstdio>

namespace {

// Shows a mapped image's values; a digest that could not be taken is reported and leaves
// its field as it was.
void showSummary(const ImageSummary &summary, const ImageFields &fields)
{
    fields.moduleName->setText(QString::fromUtf8(summary.moduleName));
    fields.characteristics->setText(QString::number(qulonglong(summary.characteristics), 16));
    fields.sections->setText(QString::number(qulonglong(summary.numberOfSections), 10));
    fields.sizeOfImage->setText(QString::number(qulonglong(summary.sizeOfImage), 16));
    if (summary.md5)
        fields.digest->setText(QString::fromLatin1(*summary.md5));
    else
        showMessage(QString::fromLatin1("Unable to Open ") + fields.path->text());
}

} // namespace

void Tolvane::showImageInfo(const char *firstPath, const char *secondPath)
{
    // Each digest is of the file its path field names; the second image is not looked at
    // when the first does not map.
    const ImageSummary first = readImageSummary(firstPath, ui->lineEdit->text().toUtf8());
    showImageInfo(firstPath, first,
                  first.mapped() ? readImageSummary(secondPath, ui->lineEdit_2->text().toUtf8())
                                 : ImageSummary());
}

void Tolvane::showImageInfo(const char *firstPath, const ImageSummary &firstSummary,
                            const ImageSummary &secondSummary)
{
    const ImageFields first = firstImageFields(*ui), second = secondImageFields(*ui);
    if (!firstSummary.mapped()) {
        std::printf("Unable to locate or load %s\n", firstPath);
        std::fflush(stdout);
        return;
    }
    showSummary(firstSummary, first);
    if (!secondSummary.mapped()) {
        showMessage(QString::fromLatin1("Unable to locate or load file"));
        return;
    }
    showSummary(secondSummary, second);
}
