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
    showImageInfo(firstPath, secondPath, nullptr, nullptr);
}

void Tolvane::showImageInfo(const char *firstPath, const char *secondPath,
                            DigestInBackground *firstDigest, DigestInBackground *secondDigest)
{
    const ImageFields first = firstImageFields(*ui), second = secondImageFields(*ui);
    const auto summary = [](const char *path, const ImageFields &fields,
                            DigestInBackground *digest) {
        return digest ? readImageSummary(path, *digest)
                      : readImageSummary(path, fields.path->text().toUtf8());
    };
    const ImageSummary firstSummary = summary(firstPath, first, firstDigest);
    if (!firstSummary.mapped()) {
        std::printf("Unable to locate or load %s\n", firstPath);
        std::fflush(stdout);
        return;
    }
    showSummary(firstSummary, first);
    const ImageSummary secondSummary = summary(secondPath, second, secondDigest);
    if (!secondSummary.mapped()) {
        showMessage(QString::fromLatin1("Unable to locate or load file"));
        return;
    }
    showSummary(secondSummary, second);
}
