#include "gui/exporttooltips.h"
#include "gui/imagefields.h"
#include "gui/messagebox.h"
#include "gui/resultlist.h"
#include "gui/tolvane.h"
#include "compare/comparison.h"
#include "image/imagesummary.h"

void Tolvane::on_pushButton_3_clicked()
{
    const ImageFields first = firstImageFields(*ui), second = secondImageFields(*ui);
    if (first.path->text().isEmpty() || second.path->text().isEmpty()) {
        showMessage(QString::fromLatin1("Both path fields need to be filled"));
        return;
    }
    const QByteArray firstPath = first.path->text().toUtf8();
    const QByteArray secondPath = second.path->text().toUtf8();
    // The window shows no ordinal or forwarder changes.
    ExportComparison result =
        compareExports(firstPath.constData(), secondPath.constData(), Changes::Skip);
    if (!result.complete()) {
        showReadFailure((result.second ? *result.second : result.first).status);
        return;
    }

    // Digesting takes as long as filling the lists; both files are digested meanwhile.
    DigestInBackground firstDigest(firstPath), secondDigest(secondPath);

    ui->listWidget->clear();
    ui->listWidget_2->clear();
    ui->listWidget_3->clear();
    // Each name becomes two separate items, one in its own list and one in the common
    // list; adding them a list at a time saves a model update per item, and the names are
    // measured once for both lists.
    addResultNames({ui->listWidget, ui->listWidget_3}, result.firstOnly);
    addResultNames({ui->listWidget_2, ui->listWidget_3}, result.secondOnly);
    findChild<ExportToolTips *>(QString(), Qt::FindDirectChildrenOnly)
        ->setDetails(std::move(result.firstOnlyDetails), std::move(result.secondOnlyDetails));

    showImageInfo(firstPath.constData(), secondPath.constData(), &firstDigest, &secondDigest);
    // The digest fields decide, also when a digest could not be taken and its field kept
    // an earlier text.
    ui->label_14->setText(QString::compare(first.digest->text(), second.digest->text()) != 0
                              ? QString::fromLatin1("Hash Check: DLL Differs")
                              : QString::fromLatin1("Hash Check: DLL are Equal"));
}
